#pragma once

#include <QString>

#include <optional>
#include <span>
#include <variant>

class IniSettingsStore;
class SecretVault;

// Every preference and piece of state that survives a restart, apart from the
// catalog. Folder paths end with "/" so that file names are appended directly.
// Build one with SettingsService (LoadSettings or DefaultSettings): the defaults
// live in the key table of Settings.cpp, not here.
struct Settings
{
    QString DBpath;           // data folder
    QString DBname;           // catalog file in DBpath, or a postgresql:// address
    QString DBpass;           // secret: password of a catalog on a database server
    qint16 StorageMethod = 0; // 0 local or network folder, 1 FTP
    QString StoragePath;      // target folder of storage method 0
    QString FTPUser;
    QString FTPPass; // secret
    QString FTPServer;
    QString FTPPath;
    qint16 FTPSecurity = 1;    // 0 plain FTP (the user's explicit choice), 1 FTP with TLS required, 2 SFTP
    QString FTPKeyFile;        // SFTP: private key file; empty: the password
    qint16 FTPConnections = 2; // parallel uploads, 1 to 4
    qint16 FTPDeleteMax = 200; // most stale files an update removes from the server without asking
    qint16 TemplateNum = 0;    // 0 Estándar, 1 Moderno, 2 Clásico, 3 Corporativo, 4 Otro
    QString TemplPath;         // design template in use
    qint16 TemplMaxEmph = 0;   // most featured products
    QString UIDefPictPath;     // first folder offered for pictures; empty or ending with "/"
    bool UIAutoSave = false;   // carried over unchanged
    QString UIPassword;        // secret: application password, empty for none
    QString LastWebUpdate;     // empty: never, the next update regenerates everything
    QString DeletedItems;      // "P<ProductId>" and "I<PictureId>" joined by "|"
    QString UICurrentLang;     // language being edited
    QString DefaultLang;       // default language of the site
    QString UserLangs;         // codes joined by "|"
    QString TemplateLangs;     // codes joined by "|"
    QString AppPath;           // program folder, holds the manual
    bool MultiUser = false;    // shared catalog: the product list refreshes itself
    QString PZuser;
    QString PZpass; // secret
    QString PZurl;
    QString PZname;
    qint16 LoanPerc = 0;
    QString LoanInterest; // percent, with a decimal point
    qint16 LoanYears = 0;
    QString MakerWebAddress;   // opened by the maker's logo; empty: the logo opens nothing
    QString SiteAddress;       // public address of the published site ("https://…/"); empty: no absolute links
    QString UpdateBaseAddress; // the maker's folder of program updates (read only)
    QString UpdatePublicKey;   // hexadecimal Ed25519 key replacing the built-in one (read only); empty: built-in
    // The maker's page of design templates, its design service's e-mail and its
    // telephone: the configuration window hides what they serve while they are empty.
    QString MakerTemplatesAddress;
    QString MakerDesignEmail;
    QString MakerPhone;
    QString UIWindowPlace; // the main window's place, size and maximised state (Qt's saved geometry, base64)
    QString UIListColumns; // widths of the list's reference and price columns ("60,93"); empty: the defaults

    friend bool operator==(const Settings &, const Settings &) = default;
};

// One key of the store, in the order LoadSettings reads and SaveSettings writes.
struct SettingKey
{
    enum class Default { Fixed, DataFolder, TemplateInDataFolder, ProgramFolder };
    enum class TrailingSeparator { Never, Always, UnlessEmpty };
    using Field = std::variant<QString Settings::*, qint16 Settings::*, bool Settings::*>;

    const char16_t *section;
    const char16_t *name;
    Field field;
    const char16_t *fixedDefault = u""; // as stored text, used with Default::Fixed
    Default defaultRule = Default::Fixed;
    TrailingSeparator trailing = TrailingSeparator::Never;
    bool secret = false; // kept in the SecretVault, never in the file
    bool written = true; // false: read only, a stored value is honoured
};

std::span<const SettingKey> SettingKeys();

// The settings of one application name: the text values in its IniSettingsStore,
// the secrets (FTPPass, UIPassword, PZpass, DBpass) in its SecretVault.
class SettingsService
{
public:
    // The name under which the installer records the installed version.
    static constexpr char16_t kInstallerApplicationName[] = u"Quorvia Doredididoziv";

    SettingsService(QString applicationName, QString programFolder, IniSettingsStore &store, SecretVault &vault);

    // Reads every key into settings(), with defaults for absent or unreadable values.
    // A secret found in clear text in the file moves into the vault (which keeps it
    // for this session only when it has no service) and is removed from the file.
    const Settings &LoadSettings();
    // What the last LoadSettings did with clear-text secrets, once; nullopt when
    // the file held none.
    std::optional<QString> takeClearTextSecretsNotice();
    // Writes settings() (after taking `values`); false when the file cannot be written.
    // A secret the service cannot take stays in the vault for this session only
    // (the vault's notice tells the user), which does not make this fail.
    bool SaveSettings(const Settings &values);
    bool SaveSettings();

    // Adds kind ("P" or "I") + id to DeletedItems unless listed already, and writes
    // that key to the file at once. False when the file cannot be written.
    bool RecordDeletedItem(const QString &kind, const QString &id);
    // Replaces DeletedItems and writes that key to the file at once.
    bool StoreDeletedItems(const QString &list);

    // Keys loaded and saved elsewhere.
    QString ShowAPIlogo() const;
    bool setShowAPIlogo(const QString &value);
    // Read from the installer's application name, whatever this service's name.
    QString UpdateCompiledVersion() const;

    Settings DefaultSettings() const;
    Settings &settings() { return m_settings; }
    const Settings &settings() const { return m_settings; }
    const QString &applicationName() const { return m_applicationName; }
    QString defaultDataFolder() const;

private:
    QString defaultText(const SettingKey &key, const Settings &loaded) const;

    QString m_applicationName;
    QString m_programFolder;
    IniSettingsStore &m_store;
    SecretVault &m_vault;
    Settings m_settings;
    QString m_clearTextNotice;
};

// "1"/"0", any other number (true) and "True"/"False" in any case.
std::optional<bool> ParseStoredBoolean(const QString &text);
std::optional<qint16> ParseStoredInt16(const QString &text);
