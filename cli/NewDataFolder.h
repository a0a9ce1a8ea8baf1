#pragma once

#include "cli/Commands.h"
#include "core/ShippedTemplates.h"

namespace cli {

// The first step of a command that makes a data folder: the folder itself and the
// shipped design templates in it. A folder that could not publish is never left
// behind: without a design begin() fails, and undo() takes back what begin() made
// when a later step fails.
class NewDataFolder
{
public:
    // Prints why it failed on io.err.
    bool begin(const QString &folder, Streams io);
    void undo();
    // Names the templates begin() put into the folder, once the command has succeeded.
    void reportInstalled(Streams io) const;

private:
    QString m_folder;
    bool m_existed = false;
    TemplateInstallResult m_design;
};

} // namespace cli
