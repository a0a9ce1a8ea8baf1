#pragma once

#include "update/ProgramUpdater.h"

#include <QObject>
#include <QTimer>

#include <functional>

class QFrame;
class QLabel;
class QMainWindow;

// The update's place in the main window: six seconds after the window appears, one
// check; the question; the notice panel with the download's progress in the status bar
// while the window's controls are locked; the program closed once the package installs.
class ProgramUpdateUi : public QObject
{
    Q_OBJECT
public:
    using WindowLock = std::function<void(bool locked)>;

    ProgramUpdateUi(QMainWindow &window, ProgramUpdater::Setup setup, WindowLock lock,
                    ProgramUpdater::Installer installer = {});

    static constexpr int kCheckDelayMs = 6000;

    QTimer &checkTimer() { return m_timer; }    // tmrUpdate
    QFrame *notice() const { return m_notice; } // fraUpdateInfo

private:
    QMainWindow &m_window;
    WindowLock m_lock;
    ProgramUpdater m_updater;
    QTimer m_timer;
    QFrame *m_notice;
    QLabel *m_text;
};
