#pragma once

#include "catalog/Catalog.h"
#include "catalog/CorporateInfo.h"
#include "catalog/FieldDefinitions.h"
#include "catalog/TextRecords.h"
#include "core/Settings.h"
#include "core/Vocabulary.h"

#include <QString>

#include <memory>

class IniSettingsStore;
#include "platform/SecretStore.h"
class SecretVault;
class SettingsService;

// Owns what the running program shares: the sector's words, the settings and
// their stores, and the catalog. Windows and services get references from it.
// The password of a catalog on a database server: QUORVIA_DB_PASSWORD when set (for
// scripts, where no one can unlock the keyring), otherwise the one the Secret
// Service keeps for the settings (DBpass).
QString CatalogPassword(const Settings &settings);

class Application
{
public:
    // programFolder holds what ships next to the executable ("sector.dat", "quorvia.ico").
    // secretStore defaults to the desktop's Secret Service.
    explicit Application(QString programFolder, std::unique_ptr<SecretStore> secretStore = {});
    ~Application();
    Application(const Application &) = delete;
    Application &operator=(const Application &) = delete;

    // Where the files that ship with the program are: next to the executable in a build
    // folder, or the share folder of an installed program (<prefix>/bin/../share/<name>).
    // Without either, the executable's folder (the built-in vocabulary then applies).
    static QString ProgramFolder();
    static QString ProgramFolderFor(const QString &executableFolder);

    const QString &programFolder() const { return m_programFolder; }

    // Start-up steps, in this order.
    void LoadSectorVocabulary();
    void LoadSettings();
    // Opens the catalog the settings name. On the very first start (the default data
    // folder holds no catalog yet) it creates the folder with a starter catalog.
    // Also copies the shipped design templates into the data folder when missing,
    // and reads what the editor needs for the whole run: languages and field definitions.
    CatalogOpenResult OpenCatalog();
    void CloseCatalog();
    // The agency's own data, for its window and the generator; after OpenCatalog.
    CatalogStatus LoadCorpInfo();
    bool SaveSettings();

    const Vocabulary &vocabulary() const { return m_vocabulary; }
    const QString &applicationName() const { return m_vocabulary.words().ApplicationName; }
    // Valid once LoadSettings ran.
    Settings &settings();
    SettingsService &settingsService() { return *m_settingsService; }
    SecretVault &secrets() { return *m_vault; }
    Catalog &catalog() { return m_catalog; }
    // Valid while the catalog is open.
    const LanguageTable &languages() const { return m_languages; }
    const FieldDefinitions &fieldDefinitions() const { return m_fieldDefinitions; }
    // Valid once LoadSettings ran; loaded by LoadCorpInfo.
    CorporateInfoStore &corporateInfo();

    // DBpath + DBname, as the open-failure question shows it.
    QString catalogPath() const;
    // The per-user data folder used when the settings name none.
    QString defaultDataFolder() const;

private:
    void copyShippedTemplates();

    QString m_programFolder;
    Vocabulary m_vocabulary;
    std::unique_ptr<SecretStore> m_secretStore;
    std::unique_ptr<SecretVault> m_vault;
    std::unique_ptr<IniSettingsStore> m_store;
    std::unique_ptr<SettingsService> m_settingsService;
    Catalog m_catalog;
    LanguageTable m_languages;
    FieldDefinitions m_fieldDefinitions;
    std::unique_ptr<CorporateInfoStore> m_corporateInfo;
};
