#pragma once

#include <QString>

struct Settings;

// The copies that the configuration window's "Avanzadas" tab edits, and the
// rules that carry them into the settings.
struct AdvancedOptions
{
    QString dataFolder;    // txtDBdir
    QString pictureFolder; // txtDefPictPath
    QString password;      // txtUIPassword
    QString templatePath;  // txtTemplPath: follows the data folder when it moves

    static AdvancedOptions FromSettings(const Settings &settings);

    // A data folder chosen with the folder chooser: it gets a final separator and
    // the template in use moves with it (new folder + the template's file name).
    void ChooseDataFolder(const QString &folder);
    void ChoosePictureFolder(const QString &folder);

    // Applies the fields to the settings in memory; true when the data folder changed,
    // so that the caller closes the catalog and opens it from the new folder.
    bool ApplyTo(Settings &settings) const;
};
