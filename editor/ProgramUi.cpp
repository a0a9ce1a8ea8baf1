/*
 * Takes the program from launch to a visible main window and, at the end, closes it down. start()
 * runs its steps in a fixed order and returns false at the first one that rules out going on; the
 * main window is built early but stays hidden. openCatalogLoop() puts up a splash before each
 * attempt at the catalog, and the splash's timer, not start(), later shows the window and creates
 * the updater. The settings loaded midway feed the layout, the password check and the update
 * setup, and shutdown() writes them back.
 */
#include "editor/ProgramUi.h"

#include "config/ConfigWindow.h"
#include "core/ArtworkUi.h"
#include "core/InterfaceTextsUi.h"
#include "core/LoginDialog.h"
#include "core/SecretVault.h"
#include "core/SingleInstance.h"
#include "core/SplashWindow.h"
#include "core/Startup.h"
#include "editor/CatalogEditorUi.h"
#include "editor/MainWindow.h"
#include "platform/DialogsUi.h"
#include "program/Application.h"
#include "publish/UpdateTab.h"
#include "update/ProgramUpdateUi.h"
#include "update/UpdateCheck.h"
#include "update/UpdateSignature.h"

#include <QApplication>
#include <QFileInfo>
#include <QScreen>

using namespace Qt::StringLiterals;

ProgramStartup::ProgramStartup(Application &application, QObject *parent) : QObject(parent), m_application(application)
{
}

// Defaulted here, where the held types' headers are included: a unique_ptr can only delete a
// complete type, and the class header merely declares these.
ProgramStartup::~ProgramStartup() = default;

// The file name is appended as it is, so programFolder must end with a separator: "/opt/app/"
// gives "/opt/app/quorvia.ico".
QIcon ProgramStartup::ProgramIcon(const QString &programFolder)
{
    const QString iconPath = programFolder + u"quorvia.ico"_s;
    if (QFileInfo::exists(iconPath)) {
        QIcon icon(iconPath);
        // A file that exists may still hold no readable picture, and an icon made from a file name
        // need not be null then; the empty list of sizes gives it away.
        if (!icon.isNull() && !icon.availableSizes().isEmpty())
            return icon;
    }
    return artwork::ProgramIcon();
}

bool ProgramStartup::start()
{
    m_application.LoadSectorVocabulary();
    const QString &name = m_application.applicationName();

    m_icon = ProgramIcon(m_application.programFolder());
    m_mainWindow = std::make_unique<MainWindow>();
    m_mainWindow->setWindowIcon(m_icon);
    ApplyInterfaceTexts(m_mainWindow.get(), m_application.vocabulary().words());
    m_mainWindow->setWindowTitle(name);

    // A copy already running comes to the front; this one ends touching nothing.
    m_singleInstance = std::make_unique<SingleInstance>(name);
    // This comes before the settings are loaded and the catalog opened, so a second copy returns
    // without doing either.
    if (!m_singleInstance->tryBecomePrimary())
        return false;
    connect(m_singleInstance.get(), &SingleInstance::activationRequested, m_mainWindow.get(),
            &MainWindow::bringToFront);

    const QScreen *screen = QGuiApplication::primaryScreen();
    // With no primary screen the width checked is 0.
    switch (startup::CheckScreenWidth(screen ? screen->geometry().width() : 0)) {
    case startup::ScreenFit::TooNarrow:
        Dialogs::Warning(nullptr, startup::ScreenTooNarrowTitle(), startup::ScreenTooNarrowMessage(name));
        return false;
    case startup::ScreenFit::Maximised:
        m_mainWindow->setWindowState(Qt::WindowMaximized);
        break;
    case startup::ScreenFit::Normal:
        break;
    }

    m_application.LoadSettings();
    m_mainWindow->restoreUserLayout(m_application.settings());
    // Both notices are collected first, so the user gets one dialog with a blank line between them
    // instead of two in a row.
    QStringList notices;
    if (std::optional<QString> moved = m_application.settingsService().takeClearTextSecretsNotice())
        notices << *moved;
    if (std::optional<QString> notice = m_application.secrets().takeUnavailableNotice())
        notices << *notice;
    if (!notices.isEmpty())
        Dialogs::Information(nullptr, name, notices.join(u"\n\n"_s));

    // An empty UIPassword means that no login dialog appears at all.
    if (!m_application.settings().UIPassword.isEmpty() && !askForPassword())
        return false;
    if (!openCatalogLoop())
        return false;

    // Made only after the loop returned true, so the editor starts on an open catalog.
    m_catalogEditor = std::make_unique<CatalogEditor>(m_application, *m_mainWindow);
    // The window tries again when it opens, so a failure here only costs a notice.
    if (const CatalogStatus corporate = m_application.LoadCorpInfo(); !corporate.ok)
        Dialogs::Warning(nullptr, name, corporate.error.message);
    m_catalogEditor->start();
    // The main window's layout takes ownership of the tab.
    m_mainWindow->setUpdateTab(
        new UpdateTab(m_application.settingsService(), m_application.catalog(), m_application.vocabulary().words()));

    m_mainWindow->setShutdownHandler([this] { return shutdown(); });
    return true;
}

ProgramUpdateUi *ProgramStartup::startProgramUpdate()
{
    const Settings &settings = m_application.settings();
    ProgramUpdater::Setup setup;
    setup.baseAddress = QUrl(settings.UpdateBaseAddress);
    setup.installedVersion = update::InstalledVersion(m_application.settingsService().UpdateCompiledVersion());
    setup.dataFolder = settings.DBpath;
    // A key in the settings that is not a key leaves none: every package is then refused.
    setup.publicKey = settings.UpdatePublicKey.isEmpty() ? update::BuiltInPublicKey()
                                                         : update::PublicKeyFromHex(settings.UpdatePublicKey);
    MainWindow *window = m_mainWindow.get();
    return new ProgramUpdateUi(*window, setup,
                               [window](bool locked) { SetControlsEnabled(window, !locked, u"cmdUpdateWeb"_s); });
}

bool ProgramStartup::askForPassword()
{
    LoginDialog login(m_application.applicationName(), m_application.settings().UIPassword, m_icon);
    login.exec();
    // The dialog's own flag decides, not the result of exec(): leaving it without an accepted
    // password makes start() return false.
    return login.passwordAccepted();
}

void ProgramStartup::showSplash()
{
    auto *splash = new SplashWindow(startup::ProgramVersionText());
    // The splash of the attempt that opened the catalog shows the main window when
    // its timer fires; a splash whose attempt failed just closes.
    connect(splash, &SplashWindow::timedOut, m_mainWindow.get(), [this] {
        // The timer can fire while a failed attempt's question or configuration window is still
        // up; with no catalog open the main window must stay hidden.
        if (!m_application.catalog().CatalogOpen())
            return;
        m_mainWindow->show();
        // A splash from an earlier attempt can still time out after a later attempt succeeded, so
        // this may run twice; the test keeps it to one updater.
        if (!m_programUpdate)
            m_programUpdate = startProgramUpdate();
    });
    splash->show();
}

// Leaves in two ways only: the catalog opened, even with a warning, or the user declined the
// question. Otherwise the configuration window is shown and the next pass tries again with a new
// splash.
bool ProgramStartup::openCatalogLoop()
{
    for (;;) {
        showSplash();
        // Let the splash paint before the open, which may take a moment on a server.
        QCoreApplication::processEvents();
        const CatalogOpenResult result = m_application.OpenCatalog();
        if (result.ok) {
            if (!result.warning.isEmpty())
                Dialogs::Warning(nullptr, m_application.applicationName(), result.warning);
            return true;
        }
        QString question = CatalogOpenFailureQuestion(m_application.catalogPath());
        if (!result.message.isEmpty())
            question += u"\n\n"_s + result.message;
        if (!Dialogs::Question(nullptr, QString::fromUtf16(startup::kProgramTitle), question, QMessageBox::Critical))
            return false;
        ConfigWindow config(m_application.settings(), m_application.vocabulary().words(), false,
                            ConfigWindow::AdvancedTab);
        config.setWindowIcon(m_icon);
        if (config.exec() == QDialog::Accepted)
            m_application.SaveSettings();
        // Runs whether the configuration was accepted or cancelled, so the next attempt starts
        // after a close; cancelling retries too, and only the question above ends the loop.
        m_application.CloseCatalog();
    }
}

// The editor goes first because it can refuse to close, and then nothing has been saved or ended.
// The layout is put into the settings before they are saved, or it would be lost. The quit is
// queued, so it takes effect only after this call has returned to the window.
bool ProgramStartup::shutdown()
{
    if (m_catalogEditor && !m_catalogEditor->close())
        return false;
    m_mainWindow->saveUserLayout(m_application.settings());
    m_application.SaveSettings();
    // The program ends with its main window, whatever other window is still around.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    return true;
}
