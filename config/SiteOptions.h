#pragma once

#include <QList>
#include <QString>

#include <optional>

struct Settings;

// The copies that the "Aspecto Web", "Alojamiento Web" and "Otras Webs" tabs edit,
// the checks they get before "Aceptar" closes the window, and the rules that carry
// them into the settings.

// One of the four built-in designs, found in the data folder.
struct BuiltInDesign
{
    int index = 0;    // TemplateNum
    QString caption;  // "Estándar", "Moderno", ...
    QString fileName; // "Default.qvt", ...
    QString path;     // data folder + fileName
    bool available = false;
    QString reason; // Spanish, why it cannot be chosen; empty when available
};
inline constexpr int kCustomDesign = 4; // "Otro:"
QList<BuiltInDesign> BuiltInDesigns(const QString &dataFolder);

// A template chosen with "Otro:" must end in ".qvt".
bool HasTemplateExtension(const QString &path);
QString WrongTemplateExtensionMessage();

struct DesignOptions
{
    int templateNum = 0;
    QString templatePath;  // txtTemplPath: the design in use
    QString customPath;    // txtTemplCustPath: the user's own template, when chosen
    int maxFeatured = 0;   // txtTemplMaxEmph
    QString templateLangs; // what the template offers
    QString userLangs;     // codes of the ticked boxes joined by "|"
    QString defaultLang;

    static DesignOptions FromSettings(const Settings &settings);
    // Another design clears LastWebUpdate, so that the next update rebuilds every page.
    // The languages are written only when the boxes were filled from the template.
    void ApplyTo(Settings &settings, bool withLanguages) const;
};

// Plain FTP sends the password in clear: only as the user's explicit choice.
enum class UploadSecurity { PlainFtp = 0, FtpWithTls = 1, Sftp = 2 };

struct HostingOptions
{
    int storageMethod = 0; // 0 folder, 1 server
    QString storagePath;
    QString server; // "host" or "host:port"
    QString path;
    QString user;
    QString password;
    int security = int(UploadSecurity::FtpWithTls);
    QString keyFile; // SFTP key; empty: the password
    int connections = 2;
    QString siteAddress; // public https address of the site

    static HostingOptions FromSettings(const Settings &settings);

    // Empty when the values can be saved; otherwise the Spanish reason: a folder that
    // cannot be written, a server name with spaces or an address scheme, a port
    // outside 1 to 65535, a missing key file, a site address that is no web address.
    QString Validate() const;
    // The folder gets a final "/"; an empty site folder on the server becomes "/".
    void ApplyTo(Settings &settings) const;
};

// The text beside the plain FTP choice.
QString PlainFtpWarning();

struct PortalOptions
{
    QString user;
    QString password;

    // An empty PZuser shows the agency's contact e-mail.
    static PortalOptions FromSettings(const Settings &settings, const QString &corporateEmail);
    void ApplyTo(Settings &settings) const;
};
