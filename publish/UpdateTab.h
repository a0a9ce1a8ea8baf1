#pragma once

#include "core/Vocabulary.h"
#include "publish/StepTracker.h"
#include "publish/WebUpdate.h"

#include <QWidget>

#include <array>
#include <functional>

class Catalog;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class SettingsService;

// The "Actualizar Web" tab (fraMain_1's content): what the update will use
// (template, product counts, target), the update and cancel buttons, and the
// step rows and progress bars of a running update.
class UpdateTab : public QWidget
{
    Q_OBJECT
public:
    // Which configuration tab the two "go to configuration" buttons ask for.
    enum ConfigurationTab { DesignTab = 0, HostingTab = 1 };

    UpdateTab(SettingsService &settings, const Catalog &catalog, const SectorVocabulary &words,
              QWidget *parent = nullptr);
    ~UpdateTab() override;

    // Locks (true) or unlocks the rest of the window around a run; the two update
    // buttons must stay usable.
    void setWindowLock(std::function<void(bool locked)> lock) { m_windowLock = std::move(lock); }

    // Fills the tab from the settings and the catalog; reloadTemplate reads the
    // design template's name and preview again.
    void RefreshUpdateTab(bool reloadTemplate);
    // "Actualizar ahora" and the menu's "&Actualizar Ahora".
    void RunWebUpdate();
    // "Cancelar".
    void CancelWebUpdate();
    bool isRunning() const;

    StepTracker &tracker() { return m_tracker; }
    WebUpdate &webUpdate() { return *m_update; }

Q_SIGNALS:
    // "Otros Diseños" (DesignTab) and "Cambiar" (HostingTab).
    void configurationRequested(int tab);
    // A run ended, after its message (if any) was shown and the window unlocked.
    void updateFinished(bool ok);

private:
    void buildControls();
    void showStepPicture(int row, StepTracker::StepPicture picture);
    void showProgress(ProgressBar bar, int value, int maximum, int minimum);
    void runEnded(bool ok, bool cancelled, const QString &message, bool isWarning);
    void setRunning(bool running);
    void openSite();

    SettingsService &m_settings;
    const Catalog &m_catalog;
    SectorVocabulary m_words;
    StepTracker m_tracker;
    WebUpdate *m_update = nullptr;
    std::function<void(bool)> m_windowLock;

    QRadioButton *m_changedOnly = nullptr;
    QRadioButton *m_everything = nullptr;
    QPushButton *m_updateButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    std::array<QLabel *, StepTracker::StepCount> m_stepPictures{};
    std::array<QLabel *, StepTracker::StepCount> m_stepCaptions{};
    std::array<QProgressBar *, 2> m_bars{};
    QLabel *m_remaining = nullptr;
    QLabel *m_summary = nullptr;       // what the last successful run did
    QPushButton *m_openSite = nullptr; // after a run into a local folder
    QString m_siteIndex;
    QLabel *m_templateName = nullptr;
    QLabel *m_templatePreview = nullptr;
    std::array<QLabel *, 3> m_productCounts{};
    std::array<QLabel *, 3> m_whereSave{};
    QPushButton *m_templatesButton = nullptr;
    QPushButton *m_hostingButton = nullptr;
};
