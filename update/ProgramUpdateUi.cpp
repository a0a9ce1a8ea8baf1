/*
 * Connects the updater's signals to a status bar panel, a question box and the window lock. A
 * single-shot timer starts the check, and a yes to the question starts the download. The start of
 * the download shows the panel and locks the window; abandoning it hides the panel and unlocks.
 */
#include "update/ProgramUpdateUi.h"

#include "platform/DialogsUi.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

using namespace Qt::StringLiterals;

ProgramUpdateUi::ProgramUpdateUi(QMainWindow &window, ProgramUpdater::Setup setup, WindowLock lock,
                                 ProgramUpdater::Installer installer)
    : QObject(&window), m_window(window), m_lock(std::move(lock)),
      m_updater(std::move(setup), std::move(installer), this), m_notice(new QFrame(&window)),
      m_text(new QLabel(m_notice))
{
    m_notice->setObjectName(u"fraUpdateInfo"_s);
    m_notice->setFrameShape(QFrame::StyledPanel);
    m_text->setObjectName(u"lblUpdate"_s);
    QFont bold = m_text->font();
    bold.setBold(true);
    m_text->setFont(bold);
    auto *layout = new QHBoxLayout(m_notice);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->addWidget(m_text);
    window.statusBar()->addPermanentWidget(m_notice, 1);
    // Status texts still reach the label while the panel is hidden, so the check itself goes on
    // unseen.
    m_notice->hide();

    m_timer.setObjectName(u"tmrUpdate"_s);
    m_timer.setSingleShot(true);
    m_timer.setInterval(kCheckDelayMs);
    connect(&m_timer, &QTimer::timeout, &m_updater, &ProgramUpdater::CheckForProgramUpdate);
    connect(&m_updater, &ProgramUpdater::statusChanged, m_text, &QLabel::setText);
    connect(&m_updater, &ProgramUpdater::newVersionAvailable, this, [this] {
        if (Dialogs::Question(&m_window, u"Actualización Quorvia Doredididoziv"_s,
                              u"Hay una nueva versión de Quorvia Doredididoziv. ¿Deseas actualizar la aplicación?"_s,
                              QMessageBox::Information))
            m_updater.startDownload();
    });
    connect(&m_updater, &ProgramUpdater::downloadStarted, this, [this] {
        m_notice->show();
        m_notice->raise();
        if (m_lock)
            m_lock(true);
    });
    // A missing or wrong-sized signature abandons the download before downloadStarted, so
    // m_lock(false) can arrive without an earlier m_lock(true).
    connect(&m_updater, &ProgramUpdater::downloadAbandoned, this, [this] {
        m_notice->hide();
        if (m_lock)
            m_lock(false);
    });
    // Emitted once the installer has been started; the lock is not released on this path.
    connect(&m_updater, &ProgramUpdater::installing, &m_window, &QWidget::close);
    m_timer.start();
}
