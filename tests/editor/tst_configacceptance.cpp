/*
 * Drives the whole program through its windows: a demo data folder is copied, the program is
 * started on it, and controls found by object name are clicked and filled in. Program makes the
 * start and owns the folder and the program's objects; Configure() runs one visit to the modal
 * configuration window, and RunUpdate() publishes the site and waits for the result. The tests
 * then compare live settings, catalog counts, published files and main window labels. The data
 * path reaches the program through a settings file, which has to be written before the start and
 * is removed after each test.
 */
#include "catalog/CatalogQueries.h"
#include "config/ConfigWindow.h"
#include "editor/MainWindow.h"
#include "editor/ProductListWidget.h"
#include "editor/ProgramUi.h"
#include "platform/DialogsUi.h"
#include "platform/IniSettingsStore.h"
#include "program/Application.h"
#include "publish/UpdateTab.h"
#include "publish/WebUpdate.h"
#include "support/DemoMaster.h"
#include "support/FixtureDesign.h"
#include "support/FtpServer.h"
#include "support/ModalWindows.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Shared by the start, which writes the settings file, by the password check, which reads it, and
// by cleanup(), which deletes it. The three have to use the same name to meet in the same file.
const QString kName = u"Quorvia Doredididoziv"_s;

// A missing control gives a null pointer and a warning with its name, so the log shows which
// object name no longer matches the window.
template <typename T = QWidget> T *Child(const QObject *window, const QString &name)
{
    T *child = window->findChild<T *>(name);
    if (!child)
        qWarning("no control %s", qPrintable(name));
    return child;
}

// Opens the configuration from the menu entry of `tab` and lets `edit` work on it.
void Configure(MainWindow *window, int tab, const std::function<void(ConfigWindow *)> &edit)
{
    // Stays false if the configuration does not appear. The checks inside the callback would then
    // not run at all, and the test would pass without having tested anything.
    bool shown = false;
    // Registered before the trigger, because `shown` is checked as soon as trigger() returns. The
    // callback holds references to locals of this function, so it has to run before then.
    WhenModalAppears<ConfigWindow>([&](ConfigWindow *config) {
        shown = true;
        QCOMPARE(Child<QTabWidget>(config, u"tabConfig"_s)->currentIndex(), tab);
        edit(config);
        // An edit that clicks "cmdOK" has closed the window already. One that just looks at a
        // field leaves it open, and it is dismissed here without accepting anything.
        if (config->isVisible())
            config->reject();
    });
    Child<QAction>(window, u"mnuConfig_%1"_s.arg(tab))->trigger();
    QVERIFY(shown);
}

bool RunUpdate(MainWindow *window)
{
    // The button sits on the update tab, so that page is brought to the front before the click.
    window->SelectTab(MainWindow::UpdateTabIndex);
    // The spy exists before the click so that the signal cannot be missed. Its first argument is
    // the outcome: the function gives false both for a failed update and for none finished within
    // three minutes.
    QSignalSpy finished(window->updateTab(), &UpdateTab::updateFinished);
    QTest::mouseClick(Child<QPushButton>(window, u"cmdUpdateWeb_0"_s), Qt::LeftButton);
    return finished.wait(180000) && finished.first().first().toBool();
}

// The real program started on a copy of the demo data folder.
struct Program
{
    // The order of the members matters. `data` is built from `dir`, and destruction runs
    // backwards: the startup object goes before the application it refers to, and the folder is
    // deleted last.
    QTemporaryDir dir;
    QString data = dir.filePath(u"datos/"_s);
    std::unique_ptr<Application> application;
    std::unique_ptr<ProgramStartup> startup;
    // Borrowed from the startup object, not owned; null until start() has got that far.
    MainWindow *window = nullptr;

    // prepare: what goes into the data folder before the start.
    bool start(const std::function<bool(const QString &data)> &prepare = {})
    {
        // The extra files go in after the copy and before any program object exists, so the
        // program finds them in its data folder from the beginning.
        if (!CopyDemoMaster(data) || (prepare && !prepare(data)))
            return false;
        // The program learns its data folder from this stored value. It is synced to disk before
        // Application is created; a failed sync ends the start.
        IniSettingsStore store = IniSettingsStore::forApplication(kName);
        store.write(u"Params"_s, u"DBpath"_s, data);
        if (!store.sync())
            return false;
        application = std::make_unique<Application>(TestSupport::ProgramDir() + u'/');
        startup = std::make_unique<ProgramStartup>(*application);
        if (!startup->start())
            return false;
        window = startup->mainWindow();
        // A successful start means a visible main window, for which up to a minute is allowed.
        return QTest::qWaitFor([this] { return window->isVisible(); }, 60000);
    }
};

} // namespace

class ConfigAcceptanceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function, failed ones included, so the next start writes
    // its settings into a new file.
    void cleanup() { QFile::remove(IniSettingsStore::filePathFor(kName)); }

    // Publishes the same catalog twice from one running program, first to a folder and then to an
    // FTP server, to show that a change of target takes effect without a restart.
    void firstSetUpPublishesToAFolderThenToAServer()
    {
        // Lives through the whole test and collects the messages shown; the result of the
        // connection test is looked up in it further down.
        Dialogs::ScriptedAnswers script;
        Program program;
        QVERIFY(program.start());
        // A reference to the program's live settings, so the comparisons below see what the
        // configuration window has just stored.
        const Settings &settings = program.application->settings();
        MainWindow *window = program.window;
        const QString web = program.dir.filePath(u"web"_s);
        const QString serverRoot = program.dir.filePath(u"servidor"_s);
        QVERIFY(QDir().mkpath(web) && QDir().mkpath(serverRoot));

        // A local folder, typed without its final separator.
        Configure(window, ConfigWindow::HostingTab, [&](ConfigWindow *config) {
            // Clicked near the left corner, on the indicator. A radio button reacts on its
            // indicator and text, and the centre of a wide one can miss both.
            QTest::mouseClick(Child<QRadioButton>(config, u"optStorageMethod_0"_s), Qt::LeftButton, {}, QPoint(6, 6));
            Child<QLineEdit>(config, u"txtStoragePath"_s)->setText(web);
            QTest::mouseClick(Child<QPushButton>(config, u"cmdOK"_s), Qt::LeftButton);
        });
        QCOMPARE(settings.StorageMethod, qint16(0));
        // Accepting adds the separator: a typed ".../web" is stored as ".../web/".
        QCOMPARE(settings.StoragePath, web + u'/');
        // The update tab names the new target at once.
        QCOMPARE(Child<QLabel>(window, u"lblWhereSave_1"_s)->text(), ShortenedTargetText(web));

        QVERIFY(RunUpdate(window));
        QVERIFY(QFileInfo::exists(web + u"/index.html"_s));
        QVERIFY2(Child<QLabel>(window, u"lblSummary"_s)->text().contains(u"guardados en la carpeta"_s),
                 qPrintable(Child<QLabel>(window, u"lblSummary"_s)->text()));
        // Offered after publishing to a folder; after the upload to the server further down it has
        // to be hidden.
        QVERIFY(Child<QPushButton>(window, u"cmdOpenSite"_s)->isVisible());

        // Then the loopback server, with its password.
        TestFtpServer server;
        QVERIFY2(server.start(serverRoot, false), qPrintable(server.problem()));
        bool tested = false;
        Configure(window, ConfigWindow::HostingTab, [&](ConfigWindow *config) {
            QTest::mouseClick(Child<QRadioButton>(config, u"optStorageMethod_1"_s), Qt::LeftButton, {}, QPoint(6, 6));
            Child<QLineEdit>(config, u"txtFTPServer"_s)->setText(u"127.0.0.1:%1"_s.arg(server.port()));
            Child<QLineEdit>(config, u"txtFTPPath"_s)->setText(u"/sitio"_s);
            Child<QLineEdit>(config, u"txtFTPUser"_s)->setText(server.user());
            Child<QLineEdit>(config, u"txtFTPPass"_s)->setText(server.password());
            Child<QComboBox>(config, u"cboFTPSecurity"_s)->setCurrentIndex(0); // the test server speaks plain FTP
            QSignalSpy tests(config, &ConfigWindow::connectionTested);
            auto *check = Child<QPushButton>(config, u"cmdCheckFTP"_s);
            QTest::mouseClick(check, Qt::LeftButton);
            // The window stays usable while the test runs on its own thread.
            if (config->isTestingConnection())
                QVERIFY(!check->isEnabled());
            QVERIFY(tests.wait(60000));
            // A failed check in here leaves just this lambda, so the outcome is carried out in
            // `tested` and checked again by the test itself.
            tested = tests.first().first().toBool();
            QVERIFY(check->isEnabled());
            // The test applied the values: they can only be kept.
            QVERIFY(!Child<QPushButton>(config, u"cmdCancel"_s)->isEnabled());
            QTest::mouseClick(Child<QPushButton>(config, u"cmdOK"_s), Qt::LeftButton);
        });
        QVERIFY(tested);
        // Searches all messages instead of expecting one at a fixed place, since other messages
        // may have been shown before or after it.
        QVERIFY(std::any_of(script.messages().begin(), script.messages().end(), [](const Dialogs::ShownMessage &m) {
            return m.title == u"Probar conexión"_s && m.text == u"Prueba de conexión finalizada con éxito."_s;
        }));
        QCOMPARE(Child<QLabel>(window, u"lblWhereSave_1"_s)->text(),
                 ShortenedTargetText(u"ftp://127.0.0.1:%1/sitio"_s.arg(server.port())));

        QVERIFY(RunUpdate(window));
        QVERIFY(QFileInfo::exists(serverRoot + u"/sitio/index.html"_s));
        QVERIFY(Child<QLabel>(window, u"lblSummary"_s)->text().contains(u"enviados al servidor"_s));
        QVERIFY(!Child<QPushButton>(window, u"cmdOpenSite"_s)->isVisible());

        // The password lives in the desktop's password service, never in the file.
        QFile ini(IniSettingsStore::filePathFor(kName));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray stored = ini.readAll();
        // Shows first that this is the file holding the server settings; without it, the absence
        // of the password would prove nothing.
        QVERIFY(stored.contains("FTPServer=127.0.0.1"));
        QVERIFY(!stored.contains(server.password().toUtf8()));
        QVERIFY(window->close());
        server.stop();
    }

    // Starts with several featured products and accepts a design that has one featured place. The
    // surplus products must lose that status in the catalog, and the list and the update tab must
    // follow.
    void aDesignWithFewerFeaturedPlacesDemotesTheOldest()
    {
        Dialogs::ScriptedAnswers script;
        Program program;
        QVERIFY(program.start([](const QString &data) {
            // The 1 is the number of featured places; it comes back as TemplMaxEmph once the
            // design is accepted.
            return WriteFixtureDesign(data, u"Modern.qvt"_s, u"Moderno de prueba"_s, 1, 0, u"ES|EN"_s);
        }));
        const Settings &settings = program.application->settings();
        MainWindow *window = program.window;
        const CatalogQueries queries(program.application->catalog());
        const int featuredBefore = queries.countProductsWithStatus(ProductStatus::Featured).value();
        // Counts published and featured products together, a sum that demoting must not change.
        // With 10 published and 3 featured it is 13; afterwards 12 published and 1 featured give
        // 13 again.
        const int publishedBefore = queries.countProductsWithStatus(ProductStatus::Published).value() + featuredBefore;
        QVERIFY2(featuredBefore > 1, "the demo catalog features several products");

        // No portal user yet: the agency's e-mail, as start-up read it, is offered.
        const QString email = program.application->corporateInfo().record().ContactEmail;
        QVERIFY(!email.isEmpty());
        QVERIFY(settings.PZuser.isEmpty());
        // This visit does not press "cmdOK", so Configure() rejects the window and the offered
        // address is not accepted.
        Configure(window, ConfigWindow::OtherWebsTab,
                  [&](ConfigWindow *config) { QCOMPARE(Child<QLineEdit>(config, u"txtPzUser"_s)->text(), email); });

        Configure(window, ConfigWindow::DesignTab, [&](ConfigWindow *config) {
            QTest::mouseClick(Child<QRadioButton>(config, u"optTemplate_1"_s), Qt::LeftButton, {}, QPoint(6, 6));
            // Confirms that the second option is the fixture design before it is accepted.
            QCOMPARE(Child<QLabel>(config, u"txtTemplName"_s)->text(), u"Moderno de prueba"_s);
            QTest::mouseClick(Child<QPushButton>(config, u"cmdOK"_s), Qt::LeftButton);
        });
        QCOMPARE(settings.TemplMaxEmph, qint16(1));
        QVERIFY(settings.LastWebUpdate.isEmpty());
        QCOMPARE(queries.countProductsWithStatus(ProductStatus::Featured).value(), 1);
        // Demoted, not archived: they stay on the site.
        QCOMPARE(queries.countProductsWithStatus(ProductStatus::Published).value() + 1, publishedBefore);
        // The list keeps a count of its own, so it is checked apart from the catalog.
        QCOMPARE(window->productList()->model().FeaturedCount(), 1);
        // The update tab shows the new design and its counts at once.
        QVERIFY(Child<QLabel>(window, u"lblNumProducts_1"_s)->text().endsWith(u"1 de 1"_s));
        QCOMPARE(Child<QLabel>(window, u"lblTemplName_1"_s)->text(), u"Moderno de prueba"_s);

        QVERIFY(window->close());
    }
};

QV_TEST_MAIN(ConfigAcceptanceTest)
#include "tst_configacceptance.moc"
