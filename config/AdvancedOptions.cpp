/*
 * Holds an editable copy of four settings and carries it back on request. The choosers change the
 * copy alone, and the settings stay untouched until ApplyTo runs.
 */
#include "config/AdvancedOptions.h"

#include "core/PathText.h"
#include "core/Settings.h"

using namespace Qt::StringLiterals;

AdvancedOptions AdvancedOptions::FromSettings(const Settings &settings)
{
    return {settings.DBpath, settings.UIDefPictPath, settings.UIPassword, settings.TemplPath};
}

void AdvancedOptions::ChooseDataFolder(const QString &folder)
{
    if (folder.isEmpty())
        return;
    dataFolder = FolderWithSlash(folder);
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole name. With "/old/a.qvt" and
    // the new folder "/new" the template becomes "/new/a.qvt".
    const QString templateFile = templatePath.mid(templatePath.lastIndexOf(u'/') + 1);
    if (!templateFile.isEmpty())
        templatePath = dataFolder + templateFile;
}

void AdvancedOptions::ChoosePictureFolder(const QString &folder)
{
    if (!folder.isEmpty())
        pictureFolder = FolderWithSlash(folder);
}

bool AdvancedOptions::ApplyTo(Settings &settings) const
{
    const QString newDataFolder = FolderWithSlash(dataFolder);
    // Compared before DBpath is overwritten below, or the result would be false every time.
    const bool dataFolderChanged = newDataFolder != settings.DBpath;
    if (templatePath != settings.TemplPath) {
        // Another template: the next web update must rebuild every page.
        settings.LastWebUpdate.clear();
        settings.TemplPath = templatePath;
    }
    settings.DBpath = newDataFolder;
    settings.UIDefPictPath = FolderWithSlash(pictureFolder);
    settings.UIPassword = password;
    return dataFolderChanged;
}
