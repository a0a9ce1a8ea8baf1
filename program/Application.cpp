/*
 * Builds the objects the running program shares, each step from what the last one left in the
 * members: the vocabulary gives the application name, the name selects the settings and their
 * stores, and the settings name the catalog to open. LoadSectorVocabulary therefore comes before
 * LoadSettings, and LoadSettings before whatever goes through m_settingsService, such as opening
 * the catalog, saving or asking for a path.
 */
#include "program/Application.h"

#include "catalog/StarterCatalog.h"
#include "core/PathText.h"
#include "core/SecretVault.h"
#include "core/ShippedTemplates.h"
#include "platform/IniSettingsStore.h"
#include "platform/LibsecretStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

Application::Application(QString programFolder, std::unique_ptr<SecretStore> secretStore)
    : m_programFolder(std::move(programFolder)), m_secretStore(std::move(secretStore))
{
    m_programFolder = WithTrailingSlash(m_programFolder);
    if (!m_secretStore)
        m_secretStore = std::make_unique<LibsecretStore>();
}

Application::~Application()
{
    // The body runs before the members are destroyed, so the catalog closes while the objects
    // built around it still exist.
    m_catalog.CloseCatalog();
}

QString Application::ProgramFolder()
{
    return ProgramFolderFor(QCoreApplication::applicationDirPath());
}

QString Application::ProgramFolderFor(const QString &executableFolder)
{
    const QDir beside(executableFolder);
    if (beside.exists(u"sector.dat"_s))
        return WithTrailingSlash(beside.absolutePath());
    const QDir installed(beside.filePath(QStringLiteral(QV_SHARE_FROM_BIN)));
    // The file was just found inside, so the folder exists and canonicalPath can resolve its ".."
    // steps and symbolic links.
    if (installed.exists(u"sector.dat"_s))
        return WithTrailingSlash(installed.canonicalPath());
    return WithTrailingSlash(beside.absolutePath());
}

void Application::LoadSectorVocabulary()
{
    m_vocabulary = Vocabulary::load(m_programFolder);
}

void Application::LoadSettings()
{
    // Settings live under the sector's application name, known only now.
    const QString &name = applicationName();
    m_vault = std::make_unique<SecretVault>(*m_secretStore, name);
    m_store = std::make_unique<IniSettingsStore>(IniSettingsStore::forApplication(name));
    // The service is handed the vault and the store, so both are created first.
    m_settingsService = std::make_unique<SettingsService>(name, m_programFolder, *m_store, *m_vault);
    m_settingsService->LoadSettings();
}

Settings &Application::settings()
{
    return m_settingsService->settings();
}

bool Application::SaveSettings()
{
    return m_settingsService->SaveSettings();
}

QString Application::catalogPath() const
{
    const Settings &values = m_settingsService->settings();
    // Plain joining: no separator is added between the two parts.
    return values.DBpath + values.DBname;
}

QString Application::defaultDataFolder() const
{
    return m_settingsService->defaultDataFolder();
}

QString CatalogPassword(const Settings &settings)
{
    const QString given = qEnvironmentVariable("QUORVIA_DB_PASSWORD");
    // A variable that is set but empty counts as not set.
    return given.isEmpty() ? settings.DBpass : given;
}

CatalogOpenResult Application::OpenCatalog()
{
    const Settings &values = settings();
    const CatalogLocation location = CatalogLocation::fromSettings(values.DBpath, values.DBname);

    // First start: nothing in the default data folder yet. A folder the user chose
    // is never filled behind their back; a missing catalog there is a question.
    const bool firstStart = location.engine == CatalogEngine::Sqlite && values.DBpath == defaultDataFolder() &&
                            !QFileInfo::exists(location.filePath);
    if (firstStart) {
        QDir().mkpath(values.DBpath);
        const StarterCatalogResult created = CreateStarterCatalog(location);
        if (!created.ok)
            return {false, created.message, {}, CatalogOpenFailure::Connection};
    }

    CatalogOpenResult result = m_catalog.OpenCatalog(location, CatalogPassword(values));
    if (!result.ok)
        return result;
    // Both tables go into locals first and replace the members only when both loaded. Otherwise
    // the catalog is closed again, so a failed call does not leave it open without its tables.
    // When both fail, the error of the languages is the one reported.
    CatalogResult<LanguageTable> languages = LanguageTable::LoadLanguages(m_catalog);
    CatalogResult<FieldDefinitions> definitions = FieldDefinitions::LoadFieldDefinitions(m_catalog);
    if (!languages || !definitions) {
        m_catalog.CloseCatalog();
        const CatalogError &error = languages ? definitions.error() : languages.error();
        return {false, error.message, {}, CatalogOpenFailure::Probe};
    }
    m_languages = std::move(languages.value());
    m_fieldDefinitions = std::move(definitions.value());
    copyShippedTemplates();
    return result;
}

void Application::CloseCatalog()
{
    m_catalog.CloseCatalog();
}

CorporateInfoStore &Application::corporateInfo()
{
    // Made on first use because it needs the settings service, which does not exist before
    // LoadSettings.
    if (!m_corporateInfo)
        m_corporateInfo = std::make_unique<CorporateInfoStore>(m_catalog, *m_settingsService);
    return *m_corporateInfo;
}

CatalogStatus Application::LoadCorpInfo()
{
    return corporateInfo().LoadCorpInfo();
}

void Application::copyShippedTemplates()
{
    // The program opens without a design too: the update tab says which template is missing.
    InstallShippedTemplates(m_programFolder, settings().DBpath);
}
