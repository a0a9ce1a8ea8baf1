/*
 * Carries site settings into editable copies and back. Each FromSettings brings stored values into
 * the range the window can show, and each ApplyTo writes the edited copy to the settings.
 * HostingOptions::ApplyTo does not call Validate, so the caller has to do that first and stop on a
 * non-empty text. GivenFolder is shared by loading, checking and saving, so that an empty folder
 * means the same in all three.
 */
#include "config/SiteOptions.h"

#include "core/PathText.h"
#include "core/Settings.h"

#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

QList<BuiltInDesign> BuiltInDesigns(const QString &dataFolder)
{
    // The position in this array is the number stored as TemplateNum, so reordering the rows would
    // change the design of existing settings. The four rows take 0 to 3, just below kCustomDesign.
    const struct
    {
        const char16_t *caption;
        const char16_t *file;
    } designs[] = {{u"Estándar", u"Default.qvt"},
                   {u"Moderno", u"Modern.qvt"},
                   {u"Clásico", u"Classic.qvt"},
                   {u"Corporativo", u"Corp01.qvt"}};
    QList<BuiltInDesign> list;
    for (int index = 0; index < 4; ++index) {
        BuiltInDesign design;
        design.index = index;
        design.caption = QString::fromUtf16(designs[index].caption);
        design.fileName = QString::fromUtf16(designs[index].file);
        design.path = FolderWithSlash(dataFolder) + design.fileName;
        // With no data folder the design counts as missing without a look at the disk, where the
        // bare file name could match something unrelated.
        design.available = !dataFolder.isEmpty() && QFileInfo(design.path).isFile();
        if (!design.available)
            design.reason =
                u"No se encuentra el diseño %1 en la carpeta de datos (%2)."_s.arg(design.fileName, dataFolder);
        list << design;
    }
    return list;
}

bool HasTemplateExtension(const QString &path)
{
    // Only the ending counts: "mine.QVT" passes, and the file need not exist.
    return path.endsWith(u".qvt"_s, Qt::CaseInsensitive);
}

QString WrongTemplateExtensionMessage()
{
    return u"Tipo de archivo incorrecto. Asegúrese que ha seleccionado un fichero de Plantilla de Diseño, con "
           u"extensión "_s +
           u".qvt"_s;
}

// A stored number out of range is pulled to the nearest end: 7 becomes 4, the custom design, and
// -1 becomes 0. customPath is filled only for the custom design, while templatePath always holds
// the one in use.
DesignOptions DesignOptions::FromSettings(const Settings &settings)
{
    DesignOptions options;
    options.templateNum = std::clamp<int>(settings.TemplateNum, 0, kCustomDesign);
    options.templatePath = settings.TemplPath;
    if (options.templateNum == kCustomDesign)
        options.customPath = settings.TemplPath;
    options.maxFeatured = settings.TemplMaxEmph;
    options.templateLangs = settings.TemplateLangs;
    options.userLangs = settings.UserLangs;
    options.defaultLang = settings.DefaultLang;
    return options;
}

// With languages "es|en", default "es" and editing language "fr", the last step sets the editing
// language to "es". The list is split first, so that whole codes are compared and not parts of the
// text.
void DesignOptions::ApplyTo(Settings &settings, bool withLanguages) const
{
    // Has to come before TemplPath is overwritten, or the two would always be equal and
    // LastWebUpdate would never be cleared.
    if (templatePath != settings.TemplPath)
        settings.LastWebUpdate.clear();
    settings.TemplPath = templatePath;
    settings.TemplMaxEmph = qint16(maxFeatured);
    settings.TemplateNum = qint16(templateNum);
    if (!withLanguages)
        return;
    // The template's languages are stored even when empty, whereas an empty user list or default
    // keeps what the settings had.
    settings.TemplateLangs = templateLangs;
    if (!userLangs.isEmpty())
        settings.UserLangs = userLangs;
    if (!defaultLang.isEmpty())
        settings.DefaultLang = defaultLang;
    // The editing language must be one the site publishes.
    if (!settings.UserLangs.split(u'|').contains(settings.UICurrentLang))
        settings.UICurrentLang = settings.DefaultLang;
}

namespace {

// The lone "/" that an empty folder setting reads as is no folder.
QString GivenFolder(const QString &folder)
{
    // " / " gives an empty text, while "/srv/web/" passes unchanged.
    const QString trimmed = folder.trimmed();
    return trimmed == u"/"_s ? QString() : trimmed;
}

// Returns the first problem found, or an empty text. The absolute path test comes first because a
// relative one would be looked up from the current working folder.
QString FolderProblem(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.isAbsolute())
        return u"La carpeta '%1' no es válida: indique la ruta completa, empezando por '/'."_s.arg(folder);
    if (!info.exists())
        return u"La carpeta '%1' no existe. Créela o escoja otra."_s.arg(folder);
    if (!info.isDir())
        return u"'%1' no es una carpeta."_s.arg(folder);
    // Permission bits do not tell about read-only mounts: a real file says it.
    QTemporaryFile probe(FolderWithSlash(folder) + u".qvprobe-XXXXXX"_s);
    // open creates the file under a unique name, and the destructor of probe removes it on return.
    if (!probe.open())
        return u"No se puede escribir en la carpeta '%1'. Escoja una carpeta en la que tenga permiso de "
               u"escritura."_s.arg(folder);
    return {};
}

QString ServerProblem(const QString &server)
{
    if (server.isEmpty())
        return u"Indique el nombre del servidor al que se enviará el Sitio Web."_s;
    if (server.contains(u"://"_s))
        return u"Escriba solo el nombre del servidor, sin 'ftp://', 'sftp://' ni 'http://' delante "
               u"(por ejemplo: ftp.miagencia.es)."_s;
    if (std::any_of(server.begin(), server.end(), [](QChar c) { return c.isSpace(); }))
        return u"El nombre del servidor '%1' no puede contener espacios."_s.arg(server);
    if (server.contains(u'/'))
        return u"Escriba la carpeta del servidor en 'Directorio:', no en el nombre del servidor."_s;
    // "host:port"; a bare IPv6 address has more than one colon and no port.
    const qsizetype colon = server.lastIndexOf(u':');
    // Equal first and last positions mean exactly one colon. "host:2121" gives port 2121, "host:"
    // fails because an empty text is no number, and "2001:db8::1" skips the port check.
    if (colon >= 0 && server.indexOf(u':') == colon) {
        if (colon == 0)
            return u"Falta el nombre del servidor delante de ':'."_s;
        bool numeric = false;
        const int port = server.mid(colon + 1).toInt(&numeric);
        if (!numeric || port < 1 || port > 65535)
            return u"El puerto '%1' no es válido: debe ser un número entre 1 y 65535."_s.arg(server.mid(colon + 1));
    }
    return {};
}

} // namespace

// A storage method other than 1 reads as 0, the folder. Connections are held between 1 and 4, so a
// stored 0 becomes 1 and a 9 becomes 4.
HostingOptions HostingOptions::FromSettings(const Settings &settings)
{
    HostingOptions options;
    options.storageMethod = settings.StorageMethod == 1 ? 1 : 0;
    options.storagePath = GivenFolder(settings.StoragePath);
    options.server = settings.FTPServer;
    options.path = settings.FTPPath;
    options.user = settings.FTPUser;
    options.password = settings.FTPPass;
    options.security = std::clamp<int>(settings.FTPSecurity, 0, 2);
    options.keyFile = settings.FTPKeyFile;
    options.connections = std::clamp<int>(settings.FTPConnections, 1, 4);
    options.siteAddress = settings.SiteAddress;
    return options;
}

// Only the chosen storage method is checked, so a wrong server name does not block saving to a
// folder. The site address is checked for both methods.
QString HostingOptions::Validate() const
{
    if (storageMethod == 0) {
        const QString folder = GivenFolder(storagePath);
        if (folder.isEmpty())
            return u"Indique la carpeta en la que se almacenará su Página Web."_s;
        if (QString problem = FolderProblem(folder); !problem.isEmpty())
            return problem;
    } else {
        if (QString problem = ServerProblem(server.trimmed()); !problem.isEmpty())
            return problem;
        // The key file matters for SFTP alone, and an empty one is accepted because the password
        // is used then.
        if (security == int(UploadSecurity::Sftp) && !keyFile.trimmed().isEmpty() &&
            !QFileInfo(keyFile.trimmed()).isFile())
            return u"No se encuentra el fichero de clave '%1'."_s.arg(keyFile.trimmed());
    }
    const QString address = siteAddress.trimmed();
    if (!address.isEmpty()) {
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid() || (url.scheme() != u"https"_s && url.scheme() != u"http"_s) || url.host().isEmpty())
            return u"La dirección pública del sitio '%1' no es válida: debe empezar por https:// (por ejemplo: "
                   u"https://www.miagencia.es/)."_s.arg(address);
    }
    return {};
}

// Trims and clamps again, since the fields may have been edited after loading. The password is
// stored exactly as typed, because spaces can belong to it.
void HostingOptions::ApplyTo(Settings &settings) const
{
    settings.StorageMethod = qint16(storageMethod == 1 ? 1 : 0);
    settings.StoragePath = WithTrailingSlash(GivenFolder(storagePath));
    settings.FTPServer = server.trimmed();
    settings.FTPPath = path.trimmed().isEmpty() ? u"/"_s : path.trimmed();
    settings.FTPUser = user.trimmed();
    settings.FTPPass = password;
    settings.FTPSecurity = qint16(std::clamp(security, 0, 2));
    settings.FTPKeyFile = keyFile.trimmed();
    settings.FTPConnections = qint16(std::clamp(connections, 1, 4));
    settings.SiteAddress = FolderWithSlash(siteAddress.trimmed());
}

QString PlainFtpWarning()
{
    return u"Atención: sin cifrado la contraseña y los ficheros viajan legibles por la red. Úselo solo si su "
           u"proveedor no admite FTP con TLS ni SFTP."_s;
}

PortalOptions PortalOptions::FromSettings(const Settings &settings, const QString &corporateEmail)
{
    // Saving the shown e-mail unchanged makes it the stored PZuser, and from then on
    // corporateEmail is no longer consulted.
    return {settings.PZuser.isEmpty() ? corporateEmail : settings.PZuser, settings.PZpass};
}

void PortalOptions::ApplyTo(Settings &settings) const
{
    settings.PZuser = user.trimmed();
    settings.PZpass = password;
}
