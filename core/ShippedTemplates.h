#pragma once

#include <QString>
#include <QStringList>

// The design templates that ship in the "templates" subfolder of the program
// folder, and their installation into a data folder. A data folder without
// "Default.qvt" cannot publish with the default settings, so the commands that
// make a data folder install the templates first and refuse to go on without one.

inline constexpr QStringView DefaultTemplateFileName = u"Default.qvt";

struct TemplateInstallResult
{
    bool ok = false;
    QString message;         // Spanish, why it failed; empty on success
    QStringList copiedPaths; // files this call added to the data folder
};

QString ShippedTemplatesFolder(const QString &programFolder);

// Copies every shipped "*.qvt" that the data folder lacks; a template already there
// is the agency's and is never replaced. Succeeds when the data folder holds
// "Default.qvt" afterwards. On failure nothing this call copied is left behind.
TemplateInstallResult InstallShippedTemplates(const QString &programFolder, const QString &dataFolder);

// Removes what an installation copied, for a caller whose next step failed.
void RemoveInstalledTemplates(const TemplateInstallResult &installed);
