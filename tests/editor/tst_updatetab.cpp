/*
 * Drives the update tab of the real main window, from the click on "Actualizar ahora" to the
 * files, messages and settings a run leaves behind. Program prepares a temporary demo folder, a
 * packed template and known settings, then opens the catalog and the window. The tests alter
 * settings, press buttons or menu actions, and wait for the run through the event loop. Scripted
 * dialogs take the place of message boxes, and local FTP and portal servers take the place of
 * remote ones. Results are read from named child widgets, from the tab's own objects and from
 * disk.
 */
#include "support/DemoMaster.h"
#include "support/FtpServer.h"
#include "support/ModalWindows.h"
#include "support/PortalServer.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include "catalog/CatalogDate.h"
#include "catalog/CatalogQueries.h"
#include "config/ConfigWindow.h"
#include "core/Settings.h"
#include "demo/DemoCatalog.h"
#include "editor/MainWindow.h"
#include "generator/TemplateSource.h"
#include "platform/DialogsUi.h"
#include "program/Application.h"
#include "publish/StepTracker.h"
#include "publish/UpdateTab.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Takes the addresses the program asks the desktop to open.
class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    // Handlers are registered per scheme for the whole process, and the slot is called by its
    // name. While this object lives, file addresses land in the list and no browser opens.
    OpenedUrls() { QDesktopServices::setUrlHandler(u"file"_s, this, "open"); }
    // Unregistered before the object goes, so that no later file address is delivered to it.
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(u"file"_s); }
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};

using Picture = StepTracker::StepPicture;

// The program's main window with its update tab, on a copy of the demo folder,
// publishing into a local folder with the fixture site template.
struct Program
{
    // Declared first and so destroyed last: the window goes before the application it refers to,
    // and both go before the folder that holds their catalog is removed.
    QTemporaryDir dir;
    QString data;
    QString web;
    Application application{TestSupport::ProgramDir()};
    std::unique_ptr<MainWindow> window;
    UpdateTab *tab = nullptr;
    // Reason shown by QV_START_PROGRAM when start() gives false. It stays empty if all that failed
    // was the window appearing in time.
    QString problem;

    // Files first, then settings, then the catalog, then the window. OpenCatalog() takes no
    // arguments, so DBpath and DBname have to be in place before it, and the tab is built on the
    // opened catalog.
    bool start()
    {
        data = dir.filePath(u"datos/"_s);
        web = dir.filePath(u"web/"_s);
        if (!CopyDemoMaster(data)) {
            problem = u"no demo folder"_s;
            return false;
        }
        const TemplatePackResult packed =
            PackTemplateSource(TestSupport::SourceDir() + u"/tests/fixtures/site/template"_s);
        // QSaveFile puts the file under its final name at commit(), so the template counts as
        // written when the open, the full write and the commit have all succeeded.
        QSaveFile file(data + u"Completa.qvt"_s);
        if (!packed.ok || !file.open(QIODevice::WriteOnly) || file.write(packed.bytes) != packed.bytes.size() ||
            !file.commit()) {
            problem = u"template not packed"_s;
            return false;
        }

        application.LoadSectorVocabulary();
        // Loaded before the assignments below, which replace whatever the stored settings said.
        application.LoadSettings();
        Settings &settings = application.settings();
        settings.DBpath = data;
        settings.DBname = u"Quorvia.qdb"_s;
        settings.TemplPath = data + u"Completa.qvt"_s;
        settings.TemplMaxEmph = 6;
        // 0 publishes into the folder in StoragePath; 1, used by the FTP cases, sends to a server.
        settings.StorageMethod = 0;
        settings.StoragePath = web;
        settings.UserLangs = u"ES|EN"_s;
        settings.PZname = u"Portanza"_s;
        // No portal account unless a case gives one: what an earlier case saved does not count.
        settings.PZuser.clear();
        settings.PZurl.clear();
        // A deletion still waiting to be published. Runs that succeed must empty this list, and
        // runs that fail or are cancelled must leave it as it is.
        settings.DeletedItems = u"P10002"_s;
        // Cleared so that a date found after a run can only come from that run.
        settings.LastWebUpdate.clear();
        const CatalogOpenResult opened = application.OpenCatalog();
        if (!opened.ok) {
            problem = opened.message;
            return false;
        }
        window = std::make_unique<MainWindow>(application);
        tab = new UpdateTab(application.settingsService(), application.catalog(), application.vocabulary().words());
        window->setUpdateTab(tab);
        window->show();
        window->SelectTab(MainWindow::UpdateTabIndex);
        // The tests ask isVisible(), which is false for the children of a window that is not
        // shown.
        return QTest::qWaitForWindowExposed(window.get());
    }

    // Gives null when the window has no child of that type and name. The configuration test uses
    // this to tell a button from a menu action.
    template <typename T = QWidget> T *find(const QString &name) const { return window->findChild<T *>(name); }
    QString text(const QString &name) const { return find<QLabel>(name)->text(); }
    Picture row(int index) const
    {
        // The state of a step is kept as a property of its picture label, so no image has to be
        // compared. Rows count from 0: row(3) reads "imgStep_3", the fourth one.
        return find<QLabel>(u"imgStep_%1"_s.arg(index))->property("stepPicture").value<Picture>();
    }
};

// A macro because QVERIFY2 returns from the function it stands in; inside a helper it would leave
// the helper and the test would carry on. It declares the variable in the test's own scope.
#define QV_START_PROGRAM(program)                                                                                      \
    Program program;                                                                                                   \
    QVERIFY2(program.start(), qPrintable(program.problem))

} // namespace

class UpdateTabTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // "Actualizar ahora" with a portal account: the portal row runs after the
    // folder's, the portal gets every published listing with its photos and the
    // deletions; the next update finds them there and sends nothing.
    void updateNowSyncsThePortal()
    {
        QV_START_PROGRAM(program);
        // In place before the click, so that a message box raised by the run is recorded here and
        // does not wait for a user.
        Dialogs::ScriptedAnswers script;
        TestPortalServer portal;
        QVERIFY(portal.start());
        // The default behaviour carries the user and password the server accepts; copying them
        // into the settings lets the login succeed.
        const TestPortalServer::Behaviour behaviour;
        portal.setBehaviour(behaviour);
        Settings &settings = program.application.settings();
        settings.PZuser = behaviour.user;
        settings.PZpass = behaviour.password;
        settings.PZurl = portal.address();
        QVERIFY(program.application.settingsService().StoreDeletedItems(u"P99001|I9900100"_s));

        auto *update = program.find<QPushButton>(u"cmdUpdateWeb_0"_s);
        QTest::mouseClick(update, Qt::LeftButton);
        QVERIFY(program.tab->isRunning());
        // The macro keeps processing events while it polls, which lets the run advance, and gives
        // up after 120000 ms, two minutes.
        QTRY_VERIFY_WITH_TIMEOUT(!program.tab->isRunning(), 120000);
        for (int row = 0; row < 4; ++row)
            QCOMPARE(program.row(row), Picture::Done);
        // Value and maximum are both compared, as 5 alone would not show that the bar is full.
        QCOMPARE(program.find<QProgressBar>(u"prbProgress_0"_s)->value(), 5);
        QCOMPARE(program.find<QProgressBar>(u"prbProgress_0"_s)->maximum(), 5);

        QSqlQuery published(program.application.catalog().database());
        // IsNew 0 and 1 are the products that go to the site. The count is taken from the catalog
        // itself, so the test follows the demo data.
        QVERIFY(published.exec(u"SELECT COUNT(*) FROM Products WHERE IsNew IN (0, 1)"_s) && published.next());
        const QList<PortalForm> listings = portal.listings();
        QVERIFY(!listings.isEmpty());
        QCOMPARE(listings.size(), published.value(0).toLongLong());
        // One upload request per listing, but a request can carry several photos, so these are
        // added up separately.
        QCOMPARE(portal.photoUploads().size(), listings.size());
        qsizetype photos = 0;
        for (const PortalPhotoUpload &upload : portal.photoUploads())
            photos += upload.photos.size();
        QVERIFY(photos >= listings.size());
        // A "P" entry becomes an "inmueble" removal and an "I" entry a "foto" one, with the number
        // kept: P99001 ends in 99001, I9900100 in 9900100. The P10002 set by start() is not among
        // them, since the stored list took its place.
        QCOMPARE(portal.removals(), (QStringList{u"inmueble:A4711-99001"_s, u"foto:A4711-9900100"_s}));
        QVERIFY(settings.DeletedItems.isEmpty());

        // The server goes on adding to its record, so the second run is measured as the difference
        // from this count.
        const qsizetype received = portal.received().size();
        QTest::mouseClick(update, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!program.tab->isRunning(), 120000);
        QCOMPARE(program.row(3), Picture::Done);
        QCOMPARE(portal.received().size(), received + 1); // the login only
    }

    // Looks at the controls before, during and after one run. The click returns with the run still
    // going, which leaves room to check the locked state before waiting for the end.
    void updateNowRunsWithTheWindowLocked()
    {
        QV_START_PROGRAM(program);
        Dialogs::ScriptedAnswers script;
        auto *update = program.find<QPushButton>(u"cmdUpdateWeb_0"_s);
        auto *cancel = program.find<QPushButton>(u"cmdUpdateWeb_1"_s);
        QVERIFY(update->isVisible());
        QVERIFY(!cancel->isVisible());
        QCOMPARE(update->text(), u"Actualizar ahora"_s);

        QTest::mouseClick(update, Qt::LeftButton);
        QVERIFY(program.tab->isRunning());
        QVERIFY(!update->isVisible());
        QVERIFY(cancel->isVisible());
        QVERIFY(cancel->isEnabled());
        // find() looks for a plain QWidget by default, so one loop covers radio buttons, push
        // buttons and the product list alike.
        for (const char *name :
             {"optAllOrChanged_0", "optAllOrChanged_1", "cmdTemplates", "cmdHosting", "fraProductList"})
            QVERIFY2(!program.find(QString::fromLatin1(name))->isEnabled(), name);
        // Menu actions reach the same commands as the buttons, so they have to be locked as well.
        QVERIFY(!program.find<QAction>(u"mnuTabs_0"_s)->isEnabled());
        QVERIFY(!program.find<QAction>(u"mnuActionsGen_0"_s)->isEnabled());
        // Closing the window waits for the run.
        QVERIFY(!program.window->close());

        QTRY_VERIFY_WITH_TIMEOUT(!program.tab->isRunning(), 120000);
        QVERIFY(update->isVisible());
        QVERIFY(!cancel->isVisible());
        QVERIFY(program.find(u"optAllOrChanged_0"_s)->isEnabled());
        QVERIFY(program.find<QAction>(u"mnuActionsGen_0"_s)->isEnabled());
        for (int row = 0; row < 3; ++row)
            QCOMPARE(program.row(row), Picture::Done);
        // This row may fail without failing the update: the summary, the date and the emptied
        // deletion list checked below are those of a successful run.
        QCOMPARE(program.row(3), Picture::Failed); // no portal account
        QCOMPARE(program.find<QProgressBar>(u"prbProgress_1"_s)->value(), 10);
        // What the run did, in a few words, and the way to look at it.
        const QString summary = program.text(u"lblSummary"_s);
        // The size may read "B", "Bytes", "KB" or "MB", with digits, points and commas before it.
        QVERIFY2(summary.contains(QRegularExpression(u"^Sitio Web actualizado: \\d+ ficheros guardados en la "
                                                     u"carpeta \\([0-9.,]+ [KM]?B(ytes)?\\), en .*\\.$"_s)),
                 qPrintable(summary));
        auto *openSite = program.find<QPushButton>(u"cmdOpenSite"_s);
        QVERIFY(openSite->isVisible());
        {
            // Lives in its own block: the handler is there before the click and gone right after
            // the comparison.
            OpenedUrls opened;
            QTest::mouseClick(openSite, Qt::LeftButton);
            QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(program.web + u"index.html"_s)});
        }

        const QStringList files = QDir(program.web).entryList(QDir::Files);
        QVERIFY(files.contains(u"index.html"_s));
        // The pattern is tied to the end of the name, so any prefix is accepted, but there must be
        // exactly one Spanish page for 10003.
        QVERIFY(files.filter(QRegularExpression(u"10003_ES\\.html$"_s)).size() == 1);
        const Settings &settings = program.application.settings();
        QVERIFY(CatalogDateFromText(settings.LastWebUpdate).isValid());
        QVERIFY(settings.DeletedItems.isEmpty());
        // The template names a custom file outside the site: the user is told.
        QCOMPARE(script.messages().size(), 1);
        QCOMPARE(script.messages().first().icon, QMessageBox::Information);
        QVERIFY(script.messages().first().text.contains(u"fuera.txt"_s));
    }

    void failedRunIsReportedAndRecordsNothing()
    {
        QV_START_PROGRAM(program);
        // A plain file takes the place of a folder. "blocker/web/" cannot be created beneath it,
        // which makes the saving step fail without depending on folder permissions.
        QFile blocker(program.dir.filePath(u"blocker"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        program.application.settings().StoragePath = program.dir.filePath(u"blocker/web/"_s);
        Dialogs::ScriptedAnswers script;
        // Created before the command is triggered, because a spy records only what is emitted
        // while it exists.
        QSignalSpy finished(program.tab, &UpdateTab::updateFinished);
        // The menu's "&Actualizar Ahora" runs the same command.
        program.find<QAction>(u"mnuActionsGen_0"_s)->trigger();
        // wait() looks for an emission after it is called, so the run has to end later than
        // trigger() returns.
        QVERIFY(finished.wait(120000));
        QCOMPARE(finished.first().first().toBool(), false);
        // Row 2 is the step that saves the files into the folder.
        QCOMPARE(program.row(2), Picture::Failed);
        // The bars stay where the run stopped.
        auto *overall = program.find<QProgressBar>(u"prbProgress_1"_s);
        QVERIFY(overall->value() < overall->maximum());
        QVERIFY(program.text(u"lblSummary"_s).isEmpty());
        QVERIFY(!program.find<QPushButton>(u"cmdOpenSite"_s)->isVisible());
        QVERIFY(!script.messages().isEmpty());
        QCOMPARE(script.messages().first().icon, QMessageBox::Warning);
        QCOMPARE(script.messages().first().title, program.application.applicationName());
        QVERIFY(program.application.settings().LastWebUpdate.isEmpty());
        // The deletion is still pending, so the next run can publish it.
        QCOMPARE(program.application.settings().DeletedItems, u"P10002"_s);
    }

    // "method" is the StorageMethod value, 0 for a folder and 1 for a server. "openHosting" is the
    // answer to the question: Yes opens the configuration, No leaves things as they are.
    void withoutDestinationNothingIsTried_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<bool>("openHosting");
        QTest::newRow("no folder, opens the tab") << 0 << true;
        QTest::newRow("no server, opens the tab") << 1 << true;
        QTest::newRow("no folder, later") << 0 << false;
    }
    void withoutDestinationNothingIsTried()
    {
        QFETCH(int, method);
        QFETCH(bool, openHosting);
        QV_START_PROGRAM(program);
        Settings &settings = program.application.settings();
        settings.StorageMethod = qint16(method);
        settings.StoragePath = u"/"_s; // what an empty setting reads as
        settings.FTPServer.clear();
        // Stays at -1 if the configuration never appears, which is what the "later" row expects.
        int openedOn = -1;
        if (openHosting) {
            // The modal window holds up the click that opens it, so the callback is registered
            // beforehand. It notes the current tab and then rejects the window, which lets the
            // click return.
            WhenModalAppears<ConfigWindow>([&openedOn](ConfigWindow *config) {
                openedOn = config->findChild<QTabWidget *>(u"tabConfig"_s)->currentIndex();
                config->reject();
            });
        }
        Dialogs::ScriptedAnswers script;
        script.setNextAnswers({openHosting ? Dialogs::Reply::Yes : Dialogs::Reply::No});
        QTest::mouseClick(program.find<QPushButton>(u"cmdUpdateWeb_0"_s), Qt::LeftButton);
        QVERIFY(!program.tab->isRunning());
        QCOMPARE(script.messages().size(), 1);
        QCOMPARE(script.messages().first().text, NoStorageTargetMessage());
        QCOMPARE(script.messages().first().icon, QMessageBox::Question);
        QCOMPARE(openedOn, openHosting ? int(ConfigWindow::HostingTab) : -1);
        // Neither the pictures nor the overall bar may move, since the question comes before any
        // step starts.
        for (int row = 0; row < 4; ++row)
            QCOMPARE(program.row(row), Picture::ToDo);
        QCOMPARE(program.find<QProgressBar>(u"prbProgress_1"_s)->value(), 0);
        // With "/" as the folder, a run that went ahead would write its front page at the root of
        // the disk.
        QVERIFY(!QFileInfo::exists(u"/index.html"_s));
    }

    // Both clicks come one after the other with no wait between them. Cancelling is a request: the
    // run ends afterwards and reports it through updateFinished with false.
    void cancelStopsTheRun()
    {
        QV_START_PROGRAM(program);
        Dialogs::ScriptedAnswers script;
        QSignalSpy finished(program.tab, &UpdateTab::updateFinished);
        QTest::mouseClick(program.find<QPushButton>(u"cmdUpdateWeb_0"_s), Qt::LeftButton);
        QTest::mouseClick(program.find<QPushButton>(u"cmdUpdateWeb_1"_s), Qt::LeftButton);
        QVERIFY(finished.wait(120000));
        QCOMPARE(finished.first().first().toBool(), false);
        QVERIFY(program.tab->webUpdate().outcome().cancelled);
        // Which row fails depends on how far the run got, so any of the four will do. Each picture
        // on screen must still agree with the tracker.
        bool failedRow = false;
        for (int row = 0; row < 4; ++row) {
            QCOMPARE(program.row(row), program.tab->tracker().stepPicture(row));
            failedRow = failedRow || program.row(row) == Picture::Failed;
        }
        QVERIFY(failedRow);
        QVERIFY(program.application.settings().LastWebUpdate.isEmpty());
        QCOMPARE(program.application.settings().DeletedItems, u"P10002"_s);
        QVERIFY(!QFileInfo::exists(program.web + u"index.html"_s));
    }

    // With a local folder the portal is the row at index 3 and the one at index 4 is hidden. With
    // a server, connecting and sending take indexes 2 and 3, and the row at index 4 is shown.
    void refreshShowsTheSummary_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("row2");
        QTest::addColumn<QString>("row3");
        QTest::addColumn<bool>("row4Shown");
        const QString ftpRow3 = u"Enviar los Ficheros al Servidor Web"_s;
        const QString portal = u"Sincronizar con Portanza (opcional)"_s;
        QTest::newRow("local, final slash dropped")
            << 0 << QString() << u"/srv/web/"_s << u"Carpeta de acceso local:"_s << u"/srv/web"_s
            << u"Guardar los Ficheros en Carpeta Local"_s << portal << false;
        // "ftp://" + server + path: 60 characters.
        const QString path = u"/"_s + QString(38, u'p') + u"/"_s;
        const QString server = u"ftp.agencia.es"_s;
        const QString full = u"ftp://"_s + server + path;
        QVERIFY(full.size() == 60);
        QTest::newRow("ftp, 60 characters") << 1 << server << path << u"Servidor de Internet:"_s
                                            << full.chopped(1).left(22) + u"..."_s + full.chopped(1).right(22)
                                            << u"Conectar con el Servidor Web"_s << ftpRow3 << true;
        // Exactly at the limit, so it must appear uncut. One character more would be shortened.
        const QString path37 = u"/"_s + QString(36, u'w'); // "ftp://f.es" + 37: 47 characters
        QTest::newRow("ftp, 47 characters whole")
            << 1 << u"f.es"_s << path37 << u"Servidor de Internet:"_s << u"ftp://f.es"_s + path37
            << u"Conectar con el Servidor Web"_s << ftpRow3 << true;
    }
    void refreshShowsTheSummary()
    {
        QFETCH(int, method);
        QFETCH(QString, server);
        QFETCH(QString, path);
        QFETCH(QString, kind);
        QFETCH(QString, target);
        QFETCH(QString, row2);
        QFETCH(QString, row3);
        QFETCH(bool, row4Shown);
        QV_START_PROGRAM(program);
        Settings &settings = program.application.settings();
        settings.StorageMethod = qint16(method);
        settings.FTPServer = server;
        settings.FTPPath = path;
        if (method == 0)
            settings.StoragePath = path;
        // The settings were changed after start() had built the tab, so it has to be told to read
        // them again.
        program.tab->RefreshUpdateTab(true);

        QCOMPARE(program.text(u"lblWhereSave_0"_s), kind);
        QCOMPARE(program.text(u"lblWhereSave_1"_s), target);
        QVERIFY(program.text(u"lblWhereSave_1"_s).size() <= 47);
        QCOMPARE(program.text(u"lblSteps_0"_s), u"Comprobar y Listar los cambios"_s);
        QCOMPARE(program.text(u"lblSteps_1"_s), u"Generar el Contenido Web"_s);
        QCOMPARE(program.text(u"lblSteps_2"_s), row2);
        QCOMPARE(program.text(u"lblSteps_3"_s), row3);
        QCOMPARE(program.find(u"lblSteps_4"_s)->isVisible(), row4Shown);
        QCOMPARE(program.find(u"imgStep_4"_s)->isVisible(), row4Shown);
        for (int row = 0; row < 4; ++row)
            QCOMPARE(program.row(row), Picture::ToDo);

        QCOMPARE(program.text(u"lblTemplName_1"_s), u"Fixture Completa"_s);
        QVERIFY(!program.find<QLabel>(u"imgTemplPreview"_s)->pixmap().isNull());
        const CatalogQueries queries(program.application.catalog());
        // The expected numbers are asked of the catalog, not written down, so the demo data can
        // change without touching this test.
        const int published = queries.countProductsWithStatus(ProductStatus::Published).value();
        const int featured = queries.countProductsWithStatus(ProductStatus::Featured).value();
        const int archived = queries.countProductsWithStatus(ProductStatus::Archived).value();
        // With no featured products the sum below would equal the published count alone and prove
        // nothing.
        QVERIFY(featured > 0 && archived > 0);
        // Featured products are on the site too, so they count as published: 10 published and 4
        // featured would read 14.
        QCOMPARE(program.text(u"lblNumProducts_0"_s), u"Inmuebles \nPublicados: %1"_s.arg(published + featured));
        // The 6 is the TemplMaxEmph given in start().
        QCOMPARE(program.text(u"lblNumProducts_1"_s), u"Inmuebles Destacados: %1 de 6"_s.arg(featured));
        QCOMPARE(program.text(u"lblNumProducts_2"_s), u"Inmuebles Archivados: %1"_s.arg(archived));
        QCOMPARE(program.text(u"lblTitle_4"_s), u"¿Qué desea hacer?"_s);
        QCOMPARE(program.find<QRadioButton>(u"optAllOrChanged_0"_s)->toolTip(),
                 u"Genera solamente el contenido de los Inmuebles modificados o añadidos"_s);
        QVERIFY(program.find<QRadioButton>(u"optAllOrChanged_0"_s)->isChecked());
    }

    // A deleted product's pages and photos leave the server after the upload; more of
    // them than FTPDeleteMax only when the user answers "Sí" to the question.
    void staleFilesAboveTheLimitAreAskedFor()
    {
        // Three runs against one local server: the first fills it, the second finds files of a
        // deleted product and is told "No", the third is told "Yes".
        QV_START_PROGRAM(program);
        QTemporaryDir served;
        TestFtpServer server;
        QVERIFY2(server.start(served.path(), false), qPrintable(server.problem()));
        Settings &settings = program.application.settings();
        settings.TemplPath = TestSupport::ProgramDir() + u"/templates/Default.qvt"_s;
        settings.StorageMethod = 1;
        // The test server says which port it listens on, so the port is joined to the address in
        // the setting.
        settings.FTPServer = u"127.0.0.1:%1"_s.arg(server.port());
        settings.FTPPath = u"sitio"_s;
        settings.FTPUser = server.user();
        settings.FTPPass = server.password();
        settings.FTPSecurity = 0;
        // A limit of 1 is passed by deleting a single product, which leaves behind at least one
        // photo and a page.
        settings.FTPDeleteMax = 1;
        // The same place seen from the disk: FTPPath is relative to the folder being served.
        const QString site = served.filePath(u"sitio/"_s);
        Dialogs::ScriptedAnswers script;
        QSignalSpy finished(program.tab, &UpdateTab::updateFinished);
        // Runs one update and tells whether it succeeded. Clearing the spy makes first() belong to
        // this run and not to an earlier one; a run that does not end within 180000 ms counts as
        // failed.
        const auto update = [&] {
            finished.clear();
            QTest::mouseClick(program.find<QPushButton>(u"cmdUpdateWeb_0"_s), Qt::LeftButton);
            return finished.wait(180000) && finished.first().first().toBool();
        };
        QVERIFY(update());

        QSqlQuery query(program.application.catalog().database());
        // Photos of the products on the site, ordered by product. The product of the first record
        // is the one to be deleted.
        QVERIFY(query.exec(u"SELECT \"ProductId\", \"PictureId\" FROM \"Pictures\" WHERE \"ProductId\" IN (SELECT "
                           u"\"ProductId\" FROM \"Products\" WHERE \"IsNew\" < 2) ORDER BY \"ProductId\""_s));
        QVERIFY(query.next());
        const qint64 deleted = query.value(0).toLongLong();
        QStringList photos;
        QString otherPhoto;
        // next() already stands on the first record, so the loop handles it before moving on.
        // Photos of the chosen product go to the list; the first photo of another product is kept
        // as the one that must survive.
        do {
            if (query.value(0).toLongLong() == deleted)
                photos << site + query.value(1).toString() + u"_g.jpg"_s;
            else if (otherPhoto.isEmpty())
                otherPhoto = site + query.value(1).toString() + u"_g.jpg"_s;
        } while (query.next());
        QVERIFY(!otherPhoto.isEmpty());
        // All of them are on the server now, so a photo missing later has been removed by a run.
        for (const QString &photo : std::as_const(photos) + QStringList{otherPhoto})
            QVERIFY2(QFileInfo::exists(photo), qPrintable(photo));
        QVERIFY(query.exec(u"DELETE FROM \"Products\" WHERE \"ProductId\" = %1"_s.arg(deleted)));

        // Forgets the messages of the first run, so that first() is the question asked by this
        // one.
        script.clearRecords();
        script.setNextAnswers({Dialogs::Reply::No});
        // Declining the removal does not make the update fail.
        QVERIFY(update());
        // Zero means that the question was asked and took the prepared answer.
        QCOMPARE(script.pendingAnswers(), 0);
        const Dialogs::ShownMessage asked = script.messages().first();
        QCOMPARE(asked.icon, QMessageBox::Question);
        QVERIFY2(asked.text.startsWith(u"El servidor tiene "_s) && asked.text.contains(u"más de los 1 que se borran"_s),
                 qPrintable(asked.text));
        // Words split at spaces count from 0, so in "El servidor tiene 12 ..." section 3 is "12".
        // It must exceed the number of photos because pages are stale as well.
        const qsizetype count = asked.text.section(u' ', 3, 3).toLongLong();
        QVERIFY2(count > qsizetype(photos.size()), qPrintable(asked.text));
        QCOMPARE(asked.text, StaleRemovalQuestion(int(count), 1));
        // "No" leaves them, and the run says so.
        QCOMPARE(script.messages().size(), 2);
        QVERIFY2(script.messages().at(1).text.contains(StaleWithheldNotice(int(count), 1)),
                 qPrintable(script.messages().at(1).text));
        for (const QString &photo : std::as_const(photos))
            QVERIFY(QFileInfo::exists(photo));

        script.clearRecords();
        script.setNextAnswers({Dialogs::Reply::Yes});
        QVERIFY(update());
        QCOMPARE(script.messages().size(), 1);
        // The same text means the same count: the run answered with "No" removed nothing.
        QCOMPARE(script.messages().first().text, asked.text);
        for (const QString &photo : std::as_const(photos))
            QVERIFY2(!QFileInfo::exists(photo), qPrintable(photo));
        // The removal keeps to the deleted product: another product's photo and the front page
        // remain.
        QVERIFY(QFileInfo::exists(otherPhoto));
        QVERIFY(QFileInfo::exists(site + u"index.html"_s));
        QCOMPARE(program.tab->webUpdate().outcome().filesRemoved, int(count));
    }

    void configurationButtonsOpenTheConfiguration_data()
    {
        QTest::addColumn<QString>("control");
        // Two buttons and two menu actions, each given by its object name; the row names are what
        // the user sees or types.
        QTest::newRow("Otros Diseños") << u"cmdTemplates"_s;
        QTest::newRow("Cambiar") << u"cmdHosting"_s;
        QTest::newRow("Ctrl+D") << u"mnuActionsGen_1"_s;
        QTest::newRow("Ctrl+O") << u"mnuActionsGen_2"_s;
    }
    void configurationButtonsOpenTheConfiguration()
    {
        QFETCH(QString, control);
        QV_START_PROGRAM(program);
        bool opened = false;
        WhenModalAppears<ConfigWindow>([&opened](ConfigWindow *config) {
            opened = true;
            config->reject();
        });
        // A name that is not a push button gives null here and is then looked up as a menu action.
        if (auto *button = program.find<QPushButton>(control))
            QTest::mouseClick(button, Qt::LeftButton);
        else
            program.find<QAction>(control)->trigger();
        // Can be checked at once, because the click or trigger returns after the modal window has
        // been rejected.
        QVERIFY(opened);
    }
};

QV_TEST_MAIN(UpdateTabTest)
#include "tst_updatetab.moc"
