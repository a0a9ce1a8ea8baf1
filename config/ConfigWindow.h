#pragma once

#include "config/AdvancedOptions.h"
#include "config/MaintenanceToolsUi.h"

#include <QDialog>

class QLineEdit;
class QTabWidget;
#include "core/Vocabulary.h"
struct Settings;

// frmConfig ("Configuración"). Edits copies of the settings; "Aceptar" applies
// them to the settings in memory and the caller saves them.
class ConfigWindow : public QDialog
{
    Q_OBJECT
public:
    enum Tab { DesignTab = 0, HostingTab = 1, AdvancedTab = 2, OtherWebsTab = 3 };

    ConfigWindow(Settings &settings, const SectorVocabulary &vocabulary, bool catalogOpen, int initialTab,
                 QWidget *parent = nullptr);

    // After "Aceptar": whether the data folder changed (the catalog must be reopened).
    bool dataFolderChanged() const { return m_dataFolderChanged; }
    // The steps around a maintenance tool run, given by the window that holds the catalog.
    void setMaintenanceHost(MaintenanceHost host);

private:
    QWidget *buildAdvancedTab();
    void browseFolder(int index);
    void applyAndAccept();

    Settings &m_settings;
    SectorVocabulary m_vocabulary; // a copy: the window may outlive the caller's value
    AdvancedOptions m_options;
    QTabWidget *m_tabs = nullptr;
    QLineEdit *m_dataFolderEdit = nullptr;
    QLineEdit *m_pictureFolderEdit = nullptr;
    QLineEdit *m_passwordEdit = nullptr;
    bool m_dataFolderChanged = false;
    MaintenanceToolsUi *m_tools = nullptr;
};
