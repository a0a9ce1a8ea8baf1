#pragma once

#include "config/AdvancedOptions.h"
#include "config/MaintenanceToolsUi.h"
#include "config/SiteOptions.h"
#include "core/Vocabulary.h"

#include <QDialog>

#include <array>
#include <memory>

class LanguageTable;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QThread;
struct FtpResult;
struct Settings;

// What the window needs to know beyond the settings.
struct ConfigContext
{
    bool catalogOpen = false;
    const LanguageTable *languages = nullptr; // the language captions of the boxes' tips
    QString corporateEmail;                   // shown as portal user while PZuser is empty
};

// frmConfig ("Configuración"). Edits copies of the settings; "Aceptar" checks them,
// applies them to the settings in memory and the caller saves them.
class ConfigWindow : public QDialog
{
    Q_OBJECT
public:
    enum Tab { DesignTab = 0, HostingTab = 1, AdvancedTab = 2, OtherWebsTab = 3 };

    ConfigWindow(Settings &settings, const SectorVocabulary &vocabulary, const ConfigContext &context, int initialTab,
                 QWidget *parent = nullptr);
    ConfigWindow(Settings &settings, const SectorVocabulary &vocabulary, bool catalogOpen, int initialTab,
                 QWidget *parent = nullptr);
    ~ConfigWindow() override;

    // After "Aceptar": whether the data folder changed (the catalog must be reopened).
    bool dataFolderChanged() const { return m_dataFolderChanged; }
    // The steps around a maintenance tool run, given by the window that holds the catalog.
    void setMaintenanceHost(MaintenanceHost host);

    // Whether "Probar conexión" is still waiting for the server.
    bool isTestingConnection() const { return m_testThread != nullptr; }

    // Window → settings in memory ("Aceptar" and "Probar conexión"). False, with the
    // reason shown and nothing applied, when a value cannot be used.
    bool ApplyConfiguration();

Q_SIGNALS:
    // "Probar conexión" has ended (its message was shown).
    void connectionTested(bool ok);

private:
    QWidget *buildDesignTab();
    QWidget *buildHostingTab();
    QWidget *buildAdvancedTab();
    QWidget *buildOtherWebsTab();
    void loadDesign();
    void templateChosen(int index);
    void browseTemplate();
    void templatePathChanged();
    void fillLanguageBoxes();
    void languageBoxClicked(int index);
    void updateLanguageBoxes();
    QString tickedLanguages() const;
    QString selectedDefaultLanguage() const;
    void storageMethodChanged();
    void securityChanged();
    void browseFolder(int index);
    void browseKeyFile();
    HostingOptions hostingFromFields() const;
    void testConnection();
    void connectionTestEnded(const FtpResult &result);
    void featuredCompanyClicked();
    void applyAndAccept();
    void openHelp();

    Settings &m_settings;
    SectorVocabulary m_vocabulary; // a copy: the window may outlive the caller's value
    ConfigContext m_context;
    AdvancedOptions m_options;
    DesignOptions m_design;
    HostingOptions m_loadedHosting;
    QTabWidget *m_tabs = nullptr;
    QPushButton *m_cancel = nullptr;

    // Aspecto Web
    std::array<QRadioButton *, 5> m_templateOptions{};
    int m_lastBuiltIn = 0; // the design to go back to when "Otro:" finds no template
    bool m_choosingTemplate = false;
    QLabel *m_customName = nullptr;
    QLabel *m_preview = nullptr;
    QLabel *m_templateName = nullptr;
    QLabel *m_templateFeatured = nullptr;
    std::array<QCheckBox *, 5> m_languageBoxes{};
    std::array<QRadioButton *, 5> m_defaultLanguages{};
    QButtonGroup *m_defaultGroup = nullptr;
    bool m_languagesFilled = false;

    // Alojamiento Web
    QRadioButton *m_folderMethod = nullptr;
    QRadioButton *m_serverMethod = nullptr;
    QLineEdit *m_storagePathEdit = nullptr;
    QLineEdit *m_serverEdit = nullptr;
    QLineEdit *m_serverPathEdit = nullptr;
    QLineEdit *m_userEdit = nullptr;
    QLineEdit *m_serverPasswordEdit = nullptr;
    QComboBox *m_security = nullptr;
    QLabel *m_plainWarning = nullptr;
    QLineEdit *m_keyFileEdit = nullptr;
    QSpinBox *m_connections = nullptr;
    QLineEdit *m_siteAddressEdit = nullptr;
    QPushButton *m_testButton = nullptr;
    QList<QWidget *> m_folderControls;
    QList<QWidget *> m_serverControls;
    QList<QWidget *> m_keyControls;
    QThread *m_testThread = nullptr;
    std::shared_ptr<FtpResult> m_testResult;

    // Avanzadas
    QLineEdit *m_dataFolderEdit = nullptr;
    QLineEdit *m_pictureFolderEdit = nullptr;
    QLineEdit *m_passwordEdit = nullptr;

    // Otras Webs
    QLineEdit *m_portalUserEdit = nullptr;
    QLineEdit *m_portalPasswordEdit = nullptr;

    bool m_dataFolderChanged = false;
    MaintenanceToolsUi *m_tools = nullptr;
};
