/*
 * Moves the program's preferences between a plain settings object, an ini file and the secret
 * vault, driven by one table that gives each key its section, field, default and rules. Loading
 * walks the table in order, takes the stored text or the default, and lets a visitor convert it to
 * the field's type; saving walks the same table with the reverse visitor. Table order matters,
 * because one default is built from a field loaded earlier. The deleted-items list can also be
 * written by itself, and two values outside the table have their own methods.
 */
#include "core/Settings.h"

#include "core/PathText.h"
#include "core/SecretVault.h"
#include "platform/IniSettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

using Default = SettingKey::Default;
using Trailing = SettingKey::TrailingSeparator;

constexpr auto kParams = u"Params";
constexpr auto kTemplates = u"Templates";
constexpr auto kUi = u"UI";
constexpr auto kPortanza = u"Portanza";
constexpr auto kLoanCalc = u"LoanCalc";

// In load and save order. DBpass (the password of a catalog on a database server)
// follows DBname. PZurl defaults to the portal's public host, www.portanza.es;
// PZurl and PZname are never written, so a value placed in the file by hand wins.
const std::array<SettingKey, 43> kKeys = {{
    {kParams, u"DBpath", &Settings::DBpath, u"", Default::DataFolder},
    {kParams, u"DBname", &Settings::DBname, u"Quorvia.qdb"},
    {kParams, u"DBpass", &Settings::DBpass, u"", Default::Fixed, Trailing::Never, true},
    {kParams, u"StorageMethod", &Settings::StorageMethod, u"1"},
    {kParams, u"StoragePath", &Settings::StoragePath, u"", Default::Fixed, Trailing::Always},
    {kParams, u"FTPUser", &Settings::FTPUser},
    {kParams, u"FTPPass", &Settings::FTPPass, u"", Default::Fixed, Trailing::Never, true},
    {kParams, u"FTPServer", &Settings::FTPServer},
    {kParams, u"FTPPath", &Settings::FTPPath, u"/"},
    {kTemplates, u"TemplateNum", &Settings::TemplateNum, u"0"},
    {kTemplates, u"TemplPath", &Settings::TemplPath, u"", Default::TemplateInDataFolder},
    {kTemplates, u"TemplMaxEmph", &Settings::TemplMaxEmph, u"6"},
    {kUi, u"UIDefPictPath", &Settings::UIDefPictPath, u"", Default::Fixed, Trailing::UnlessEmpty},
    {kUi, u"UIAutoSave", &Settings::UIAutoSave, u"1"},
    {kUi, u"UIPassword", &Settings::UIPassword, u"", Default::Fixed, Trailing::Never, true},
    {kParams, u"LastWebUpdate", &Settings::LastWebUpdate},
    {kParams, u"DeletedItems", &Settings::DeletedItems},
    {kUi, u"UICurrentLang", &Settings::UICurrentLang, u"ES"},
    {kParams, u"DefaultLang", &Settings::DefaultLang, u"ES"},
    {kParams, u"UserLangs", &Settings::UserLangs, u"ES"},
    {kParams, u"TemplateLangs", &Settings::TemplateLangs, u"ES"},
    {kParams, u"AppPath", &Settings::AppPath, u"", Default::ProgramFolder},
    {kParams, u"MultiUser", &Settings::MultiUser, u"0"},
    {kPortanza, u"PZuser", &Settings::PZuser},
    {kPortanza, u"PZpass", &Settings::PZpass, u"", Default::Fixed, Trailing::Never, true},
    {kPortanza, u"PZurl", &Settings::PZurl, u"www.portanza.es", Default::Fixed, Trailing::Never, false, false},
    {kPortanza, u"PZname", &Settings::PZname, u"Portanza", Default::Fixed, Trailing::Never, false, false},
    {kLoanCalc, u"LoanPerc", &Settings::LoanPerc, u"100"},
    {kLoanCalc, u"LoanInterest", &Settings::LoanInterest, u"3.5"},
    {kLoanCalc, u"LoanYears", &Settings::LoanYears, u"35"},
    // Like PZurl: read only, so an address placed in the file (by an installer) wins.
    {kParams, u"MakerWebAddress", &Settings::MakerWebAddress, u"", Default::Fixed, Trailing::Never, false, false},
    // How uploads reach the server. Plain FTP sends the password in the clear, so
    // it is only used when chosen: TLS, required of the server, is the default.
    {kParams, u"FTPSecurity", &Settings::FTPSecurity, u"1"},
    {kParams, u"FTPKeyFile", &Settings::FTPKeyFile},
    {kParams, u"FTPConnections", &Settings::FTPConnections, u"2"},
    // Removing more than this many files of deleted products asks first: a wrong data
    // folder or design could otherwise empty the site.
    {kParams, u"FTPDeleteMax", &Settings::FTPDeleteMax, u"200"},
    // Sitemaps, canonical links and social cards need the site's own absolute address.
    {kParams, u"SiteAddress", &Settings::SiteAddress, u"", Default::Fixed, Trailing::UnlessEmpty},
    // Read only, like PZurl: where program updates come from and the key they are signed with.
    {kParams, u"UpdateBaseAddress", &Settings::UpdateBaseAddress, u"https://actualizaciones.talvena.es/quorvia/",
     Default::Fixed, Trailing::Always, false, false},
    {kParams, u"UpdatePublicKey", &Settings::UpdatePublicKey, u"", Default::Fixed, Trailing::Never, false, false},
    // Read only, like MakerWebAddress.
    {kParams, u"MakerTemplatesAddress", &Settings::MakerTemplatesAddress, u"", Default::Fixed, Trailing::Never, false,
     false},
    {kParams, u"MakerDesignEmail", &Settings::MakerDesignEmail, u"", Default::Fixed, Trailing::Never, false, false},
    {kParams, u"MakerPhone", &Settings::MakerPhone, u"", Default::Fixed, Trailing::Never, false, false},
    // The window and the list as the user left them.
    {kUi, u"UIWindowPlace", &Settings::UIWindowPlace},
    {kUi, u"UIListColumns", &Settings::UIListColumns},
}};

QString Text(const char16_t *literal)
{
    return QString::fromUtf16(literal);
}

QString ApplyTrailingRule(const QString &value, Trailing rule)
{
    switch (rule) {
    case Trailing::Always:
        return WithTrailingSlash(value);
    case Trailing::UnlessEmpty:
        return FolderWithSlash(value);
    case Trailing::Never:
        break;
    }
    return value;
}

// Stores `stored` into the key's field, falling back to `fallback` when it is
// absent or does not convert to the field's type.
struct FieldAssigner
{
    // These are references, some of them to temporaries of the caller, so an assigner must not
    // outlive the std::visit expression that creates it.
    Settings &settings;
    const SettingKey &key;
    const std::optional<QString> &stored;
    const QString &fallback;

    void operator()(QString Settings::*field) const
    {
        // A stored empty text counts as a value and is kept; the fallback serves only an absent
        // key. Secrets therefore never take their default on loading, since the vault's lookup
        // gives a text, possibly empty, in every case.
        settings.*field = ApplyTrailingRule(stored.value_or(fallback), key.trailing);
    }
    void operator()(qint16 Settings::*field) const { settings.*field = ConvertedOrDefault(ParseStoredInt16); }
    void operator()(bool Settings::*field) const { settings.*field = ConvertedOrDefault(ParseStoredBoolean); }

    // With FTPConnections stored as "abc" the parser gives nothing and the table's "2" is parsed
    // instead, giving 2; a stored "3" gives 3. T{} (0 or false) is left for a default text that
    // does not parse either.
    template <typename T> T ConvertedOrDefault(std::optional<T> (*parse)(const QString &)) const
    {
        if (stored) {
            if (const std::optional<T> value = parse(*stored))
                return *value;
        }
        return parse(fallback).value_or(T{});
    }
};

struct FieldFormatter
{
    const Settings &settings;

    QString operator()(QString Settings::*field) const { return settings.*field; }
    QString operator()(qint16 Settings::*field) const { return QString::number(settings.*field); }
    QString operator()(bool Settings::*field) const { return settings.*field ? u"1"_s : u"0"_s; }
};

// How a notice names the secret of a key.
QString SecretDescription(const QString &key)
{
    if (key == u"FTPPass")
        return u"la contraseña del servidor FTP"_s;
    if (key == u"UIPassword")
        return u"la contraseña del programa"_s;
    if (key == u"PZpass")
        return u"la contraseña del portal"_s;
    if (key == u"DBpass")
        return u"la contraseña de la Base de Datos"_s;
    return key;
}

QString JoinedDescriptions(const QStringList &descriptions)
{
    if (descriptions.size() <= 1)
        return descriptions.value(0);
    return descriptions.first(descriptions.size() - 1).join(u", "_s) + u" y "_s + descriptions.last();
}

QString ClearTextSecretsNotice(const QString &iniPath, const QStringList &moved, const QStringList &kept)
{
    if (moved.isEmpty() && kept.isEmpty())
        return {};
    QStringList all = moved;
    all << kept;
    // The participle agrees with all the secrets together, the verb for the kept ones further down
    // with those alone: one moved and one kept give "escritas" here but "conserva" there. Path and
    // names go in through a single arg call, so a "%2" within the path is left as it is.
    QString text = (all.size() == 1 ? u"El fichero de configuración «%1» tenía %2 escrita sin protección. "_s
                                    : u"El fichero de configuración «%1» tenía %2 escritas sin protección. "_s)
                       .arg(QDir::toNativeSeparators(iniPath), JoinedDescriptions(all));
    text += all.size() == 1 ? u"Se ha quitado del fichero"_s : u"Se han quitado del fichero"_s;
    if (!moved.isEmpty() && kept.isEmpty()) {
        text += u" y se guarda en el servicio de contraseñas del escritorio."_s;
    } else {
        if (!moved.isEmpty())
            text += u"; %1 se guarda en el servicio de contraseñas del escritorio"_s.arg(JoinedDescriptions(moved));
        text += (kept.size() == 1 ? u". Como no se encuentra el servicio de contraseñas del escritorio, %1 se "
                                    u"conserva sólo durante esta sesión; escríbala de nuevo en Configuración "
                                    u"cuando el servicio esté disponible."_s
                                  : u". Como no se encuentra el servicio de contraseñas del escritorio, %1 se "
                                    u"conservan sólo durante esta sesión; escríbalas de nuevo en Configuración "
                                    u"cuando el servicio esté disponible."_s)
                    .arg(JoinedDescriptions(kept));
    }
    return text;
}

} // namespace

std::span<const SettingKey> SettingKeys()
{
    return kKeys;
}

std::optional<bool> ParseStoredBoolean(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(u"true"_s, Qt::CaseInsensitive) == 0)
        return true;
    if (trimmed.compare(u"false"_s, Qt::CaseInsensitive) == 0)
        return false;
    bool isNumber = false;
    const double number = trimmed.toDouble(&isNumber);
    if (!isNumber)
        return std::nullopt;
    return number != 0.0;
}

// Surrounding blanks are accepted, but not a fraction or a value outside -32768 to 32767: "40000"
// gives nullopt and, on loading, the key's default instead of a wrapped number.
std::optional<qint16> ParseStoredInt16(const QString &text)
{
    bool ok = false;
    const qint16 value = text.trimmed().toShort(&ok);
    return ok ? std::optional<qint16>(value) : std::nullopt;
}

// m_settings is initialised by calling DefaultSettings, which uses the application name and the
// program folder, so both must stay declared before it in the class. settings() thus holds
// defaults before LoadSettings has run; neither the file nor the vault is read here.
SettingsService::SettingsService(QString applicationName, QString programFolder, IniSettingsStore &store,
                                 SecretVault &vault)
    : m_applicationName(std::move(applicationName)), m_programFolder(std::move(programFolder)), m_store(store),
      m_vault(vault), m_settings(DefaultSettings())
{
}

QString SettingsService::defaultDataFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/' +
           ApplicationFileName(m_applicationName) + u"/Data/"_s;
}

// Gives text even for numbers and flags, since the result passes through the same parsers as a
// stored value. loaded is the object still being filled: with DBpath already read as "/srv/casa/",
// TemplPath defaults to "/srv/casa/Default.qvt". Placing TemplPath before DBpath in the table
// would leave the folder part empty.
QString SettingsService::defaultText(const SettingKey &key, const Settings &loaded) const
{
    switch (key.defaultRule) {
    case Default::DataFolder:
        return defaultDataFolder();
    case Default::TemplateInDataFolder:
        return loaded.DBpath + u"Default.qvt"_s;
    case Default::ProgramFolder:
        return WithTrailingSlash(m_programFolder);
    case Default::Fixed:
        break;
    }
    return Text(key.fixedDefault);
}

// Also runs while the constructor is still initialising m_settings, so it must fill a local object
// and leave the member alone.
Settings SettingsService::DefaultSettings() const
{
    Settings defaults;
    for (const SettingKey &key : kKeys)
        std::visit(FieldAssigner{defaults, key, std::nullopt, defaultText(key, defaults)}, key.field);
    return defaults;
}

const Settings &SettingsService::LoadSettings()
{
    // Filled apart from m_settings and moved in at the end, so defaults are computed from this
    // load's values and never from those of the previous one.
    Settings loaded;
    bool fileChanged = false;
    QStringList movedToService;
    QStringList keptForSession;
    for (const SettingKey &key : kKeys) {
        const QString section = Text(key.section);
        const QString name = Text(key.name);
        std::optional<QString> stored;
        if (key.secret) {
            // A clear-text copy put in the file by hand is the newest value the user
            // gave: it moves into the vault (for this session only when the vault has
            // no service) and then leaves the file.
            if (const std::optional<QString> clearText = m_store.read(section, name)) {
                // An empty copy is only removed from the file. Passing it to the vault would erase
                // the secret held there, since storing an empty value means removal.
                if (!clearText->isEmpty()) {
                    const bool kept = m_vault.store(name, *clearText);
                    (kept ? movedToService : keptForSession).append(SecretDescription(name));
                }
                // Done whether or not the service took the secret: one kept for the session is
                // lost at exit rather than left readable in the file.
                m_store.remove(section, name);
                fileChanged = true;
            }
            stored = m_vault.lookup(name);
        } else {
            stored = m_store.read(section, name);
        }
        std::visit(FieldAssigner{loaded, key, stored, defaultText(key, loaded)}, key.field);
    }
    if (fileChanged)
        m_store.sync();
    m_clearTextNotice = ClearTextSecretsNotice(m_store.filePath(), movedToService, keptForSession);
    m_settings = std::move(loaded);
    return m_settings;
}

std::optional<QString> SettingsService::takeClearTextSecretsNotice()
{
    if (m_clearTextNotice.isEmpty())
        return std::nullopt;
    return std::exchange(m_clearTextNotice, QString());
}

bool SettingsService::SaveSettings(const Settings &values)
{
    // The new values stay in memory even when writing the file fails and false is returned.
    m_settings = values;
    return SaveSettings();
}

bool SettingsService::SaveSettings()
{
    for (const SettingKey &key : kKeys) {
        // Writing a read-only key would put its default into the file, where it would count as a
        // stored value and override any later default in the table.
        if (!key.written)
            continue;
        const QString section = Text(key.section);
        const QString name = Text(key.name);
        const QString text = std::visit(FieldFormatter{m_settings}, key.field);
        if (key.secret) {
            // An empty field removes the secret from the vault. The file entry goes too, so that a
            // clear-text copy added by hand since the load does not survive the save.
            m_vault.store(name, text);
            m_store.remove(section, name);
        } else {
            m_store.write(section, name, text);
        }
    }
    return m_store.sync();
}

bool SettingsService::RecordDeletedItem(const QString &kind, const QString &id)
{
    const QString item = kind + id;
    QString &list = m_settings.DeletedItems;
    // Whole items are compared, not substrings: with "P12|I7" listed, "P1" is new and the list
    // becomes "P12|I7|P1". A repeated item returns true without writing. An empty list is treated
    // apart so that the text does not start with a separator.
    if (list.split(u'|').contains(item))
        return true;
    return StoreDeletedItems(list.isEmpty() ? item : list + u'|' + item);
}

bool SettingsService::StoreDeletedItems(const QString &list)
{
    // Only this key is written below; other fields changed through settings() stay in memory until
    // SaveSettings.
    m_settings.DeletedItems = list;
    m_store.write(Text(kParams), u"DeletedItems"_s, list);
    return m_store.sync();
}

QString SettingsService::ShowAPIlogo() const
{
    // Goes straight to the store and has no field in Settings, so LoadSettings and SaveSettings do
    // not touch it. An absent key reads as "0".
    return m_store.read(Text(kParams), u"ShowAPIlogo"_s).value_or(u"0"_s);
}

bool SettingsService::setShowAPIlogo(const QString &value)
{
    m_store.write(Text(kParams), u"ShowAPIlogo"_s, value);
    return m_store.sync();
}

QString SettingsService::UpdateCompiledVersion() const
{
    const QString installerName = QString::fromUtf16(kInstallerApplicationName);
    const QString key = u"UpdateCompiledVersion"_s;
    // Under the installer's own name the value is read from this store; otherwise a temporary
    // store is opened on the installer's file for this one read. An unrecorded version gives an
    // empty text.
    if (m_applicationName == installerName)
        return m_store.read(Text(kParams), key).value_or(QString());
    // Beside this store's own file, so that a store kept elsewhere (tests) keeps
    // its installer file there too.
    const QString installerFile =
        QFileInfo(m_store.filePath()).dir().filePath(ApplicationFileName(installerName) + u".ini"_s);
    return IniSettingsStore(installerFile).read(Text(kParams), key).value_or(QString());
}
