#pragma once

#include <QString>

#include <memory>
#include <optional>

class QSettings;

// The per-user settings of one application name: text values addressed by
// section and key, kept in "<XDG config folder>/<name>.ini".
class IniSettingsStore
{
public:
    // The store of an application name in the user's XDG config folder.
    static IniSettingsStore forApplication(const QString &applicationName);
    static QString filePathFor(const QString &applicationName);

    // A store kept in the given file (which need not exist yet).
    explicit IniSettingsStore(const QString &filePath);
    ~IniSettingsStore();
    IniSettingsStore(IniSettingsStore &&) noexcept;
    IniSettingsStore &operator=(IniSettingsStore &&) noexcept;

    // nullopt when the key is absent.
    std::optional<QString> read(const QString &section, const QString &key) const;
    void write(const QString &section, const QString &key, const QString &value);
    void remove(const QString &section, const QString &key);
    // Writes pending changes to the file; false when it cannot be written.
    bool sync();
    QString filePath() const;

private:
    std::unique_ptr<QSettings> m_settings;
};

// An application name made fit to be one file or folder name: the sector file
// that supplies it is outside input, so no separator may lead elsewhere.
QString ApplicationFileName(const QString &applicationName);
