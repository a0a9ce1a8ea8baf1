/*
 * Runs whole web updates against a temporary data folder and compares what is left behind: files,
 * step rows, settings, catalog backups and the requests that local FTP and portal servers
 * received. A Site prepares the folder, template, settings and open catalog; a Run owns the
 * tracker and the update and waits in the event loop for finished. Tests change the live settings
 * first and build the request from them afterwards, since a request takes its values at that
 * moment. Many checks look at the settings twice, in memory and read again from the store, to show
 * that both were updated or both left alone.
 */
#include "publish/WebUpdate.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogDate.h"
#include "core/SecretVault.h"
#include "core/Settings.h"
#include "demo/DemoCatalog.h"
#include "generator/GenerationSnapshot.h"
#include "generator/TemplateSource.h"
#include "platform/IniSettingsStore.h"
#include "platform/LibsecretStore.h"
#include "publish/StepTracker.h"
#include "publish/UpdateLock.h"

#include "support/CliRun.h"
#include "support/FtpServer.h"
#include "support/PortalServer.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QXmlStreamReader>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

using Picture = StepTracker::StepPicture;

// Gives paths relative to the folder, so that two trees in different places can be compared.
// Sorted, because QDirIterator promises no order. A folder that does not exist gives an empty
// list, which the cancelled runs rely on.
QStringList filesBelow(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

// Pages of one product are named after its id ("...-10003_ES.html").
QStringList productPages(const QStringList &files, qint64 productId)
{
    QStringList pages;
    // The underscore closes the id, so 10003 does not match a page of 100031.
    const QString mark = QString::number(productId) + u"_"_s;
    for (const QString &name : files) {
        if (name.endsWith(u".html"_s) && name.contains(mark))
            pages << name;
    }
    return pages;
}

// One demo data folder for the whole test, copied for each case.
QString DemoMaster()
{
    // Static, so the folder lives until the program ends and the costly creation happens once. The
    // path is remembered on success alone: after a failure the result is empty and the next call
    // tries again.
    static QTemporaryDir master;
    static QString made;
    if (!made.isEmpty())
        return made;
    DemoFolderOptions options;
    // Long before any run, so that no demo product counts as changed by date.
    options.now = QDateTime::currentDateTime().addDays(-2);
    const QString folder = master.filePath(u"datos/"_s);
    if (CreateDemoDataFolder(folder, options).ok)
        made = folder;
    return made;
}

// Both paths need their final slash, as names are simply appended. Files directly in the folder
// are copied, subfolders are not, and QFile::copy refuses to overwrite, so the target has to be
// new.
bool CopyFolder(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    for (const QString &name : QDir(from).entryList(QDir::Files)) {
        if (!QFile::copy(from + name, to + name))
            return false;
    }
    return true;
}

// A demo data folder with the fixture site template, a settings service of its
// own and an open catalog.
struct Site
{
    // The order of the members matters. They are destroyed from the bottom up: the catalog goes
    // before the folder that holds its file, and the service before the store and the vault it was
    // given by reference.
    QTemporaryDir dir;
    QString data;
    QString templatePath;
    LibsecretStore secrets;
    std::unique_ptr<SecretVault> vault;
    std::unique_ptr<IniSettingsStore> store;
    std::unique_ptr<SettingsService> service;
    Catalog catalog;
    QString problem;

    // Builds the site in order of need: data folder, template inside it, settings naming both,
    // then the catalog. On failure problem says which part went wrong, and QV_CREATE_SITE prints
    // it.
    bool create()
    {
        data = dir.filePath(u"datos/"_s);
        const QString master = DemoMaster();
        if (master.isEmpty() || !CopyFolder(master, data)) {
            problem = u"no demo data folder"_s;
            return false;
        }
        const TemplatePackResult packed =
            PackTemplateSource(TestSupport::SourceDir() + u"/tests/fixtures/site/template"_s);
        templatePath = data + u"Completa.qvt"_s;
        // QSaveFile puts the template in place at commit(), so a short write leaves no half
        // template behind.
        QSaveFile file(templatePath);
        if (!packed.ok || !file.open(QIODevice::WriteOnly) || file.write(packed.bytes) != packed.bytes.size() ||
            !file.commit()) {
            problem = u"template: "_s + packed.message;
            return false;
        }
        const QString name = u"Prueba Publicar"_s;
        vault = std::make_unique<SecretVault>(secrets, name);
        store = std::make_unique<IniSettingsStore>(dir.filePath(u"settings.ini"_s));
        service = std::make_unique<SettingsService>(name, dir.path(), *store, *vault);
        service->LoadSettings();
        Settings &values = service->settings();
        values.DBpath = data;
        values.DBname = u"Quorvia.qdb"_s;
        values.TemplPath = templatePath;
        values.StorageMethod = 0;
        // The folder is named but not made. The run has to create it, and its absence afterwards
        // proves that a stopped run wrote nothing.
        values.StoragePath = dir.filePath(u"web/"_s);
        values.UserLangs = u"ES|EN"_s;
        values.DefaultLang = u"ES"_s;
        // A marker for the tests: one product and one photo, separated by a bar. Whether this text
        // survives shows if a run cleared the deletions. Product 10001 is still in the catalog.
        values.DeletedItems = u"P10001|I1000100"_s;
        values.LastWebUpdate.clear();
        // Saved so that reloaded() starts from the same values as the service in memory.
        if (!service->SaveSettings()) {
            problem = u"settings not saved"_s;
            return false;
        }
        const CatalogOpenResult opened = catalog.OpenCatalog(CatalogLocation::sqliteFile(data + u"Quorvia.qdb"_s));
        problem = opened.message;
        return opened.ok;
    }

    Settings &settings() { return service->settings(); }

    // What the store holds, read by a fresh service.
    Settings reloaded()
    {
        // A second store on the same file with its own service sees what was written, not what the
        // first service holds in memory. The vault is shared, and the settings are returned as a
        // copy because the service ends here.
        IniSettingsStore again(dir.filePath(u"settings.ini"_s));
        SettingsService fresh(u"Prueba Publicar"_s, dir.path(), again, *vault);
        return fresh.LoadSettings();
    }

    WebUpdateRequest request(bool generateAll = false)
    {
        // The request carries a pointer to the site's catalog, so the Site has to outlive the run.
        // Changes made to settings() after this call do not belong to it.
        return WebUpdateRequestFrom(settings(), generateAll, &catalog);
    }
};

// A macro and not a function, because QVERIFY2 leaves the function it stands in: a failed set-up
// has to end the test itself, and the site has to live in the test's scope.
#define QV_CREATE_SITE(site)                                                                                           \
    Site site;                                                                                                         \
    QVERIFY2(site.create(), qPrintable(site.problem))

struct Run
{
    // Declared before the update, which is built with a reference to it, and therefore destroyed
    // after it.
    StepTracker tracker;
    WebUpdate update;
    explicit Run(SettingsService *settings) : update(tracker, settings) {}

    // True means that the run came to its end and reported it once, not that it succeeded; for
    // that the tests look at outcome(). False stands for a refused start, a timeout or a repeated
    // signal.
    bool go(WebUpdateRequest request)
    {
        // Connected before the start, so no signal can be missed. wait() runs the event loop,
        // which the signals from the worker need in order to arrive.
        QSignalSpy finished(&update, &WebUpdate::finished);
        if (!update.start(std::move(request)))
            return false;
        return finished.wait(120000) && finished.size() == 1;
    }
    QList<Picture> rows() const
    {
        QList<Picture> pictures;
        for (int row = 0; row < StepTracker::StepCount; ++row)
            pictures << tracker.stepPicture(row);
        return pictures;
    }
};

} // namespace

class WebUpdateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void localFolderRunPublishesAndRecords()
    {
        QV_CREATE_SITE(site);
        Run run(site.service.get());
        // A spy of its own, since the one inside go() is gone when go() returns. Its entry also
        // shows the arguments: true for success, then false for cancelled.
        QSignalSpy finished(&run.update, &WebUpdate::finished);
        // Two seconds of slack, so that a recorded time cut to whole seconds still falls inside
        // the range.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
        QVERIFY(run.go(site.request()));
        const WebUpdateOutcome &outcome = run.update.outcome();
        QVERIFY2(outcome.ok, qPrintable(outcome.message));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).toBool(), true);
        QCOMPARE(finished.first().at(1).toBool(), false);

        const QString web = site.settings().StoragePath;
        const QStringList files = filesBelow(web);
        QVERIFY(files.contains(u"index.html"_s));
        QVERIFY(files.contains(u"estilos.css"_s));
        QVERIFY(!productPages(files, 10003).isEmpty());
        // A name the list holds twice is written twice.
        QVERIFY(outcome.filesPublished >= files.size());

        // Rows: listed, generated, saved; the portal row (3) fails without an account, row 4 is unused.
        QCOMPARE(run.rows(),
                 (QList<Picture>{Picture::Done, Picture::Done, Picture::Done, Picture::Failed, Picture::ToDo}));
        // The portal keeps a result of its own: its message explains the failed row while the
        // update as a whole is ok.
        QVERIFY(!outcome.portal.message.isEmpty());
        QCOMPARE(run.tracker.progress(ProgressBar::Overall).value, 10);

        // The deletions are cleared here although the portal row failed, because no account is
        // set. With an account that gets no answer they are kept, see
        // portalFailureKeepsTheDeletions.
        for (const Settings &values : {site.settings(), site.reloaded()}) {
            QVERIFY(values.DeletedItems.isEmpty());
            const QDateTime recorded = CatalogDateFromText(values.LastWebUpdate);
            QVERIFY2(recorded.isValid(), qPrintable(values.LastWebUpdate));
            QVERIFY(recorded >= before && recorded <= QDateTime::currentDateTime());
        }

        // The catalog was backed up first, beside itself.
        const QStringList backups = QDir(site.data).entryList({u"Quorvia.qdb.bak-*"_s}, QDir::Files);
        QCOMPARE(backups.size(), 1);
        Catalog copy;
        // Opening the copy as a catalog shows that it is a usable database and not just a file
        // with the right name.
        QVERIFY(copy.OpenCatalog(CatalogLocation::sqliteFile(site.data + backups.first())).ok);
    }

    // The window's update and the command line's generate build the site one way.
    void commandLineGeneratesTheSameSite()
    {
        QV_CREATE_SITE(site);
        const QString generated = site.dir.filePath(u"generado"_s);
        // The options repeat what Site::create() put into the settings: same data, template,
        // languages and default language. A setting added there that changes the pages has to be
        // passed here too.
        const TestSupport::CliRun cli =
            TestSupport::RunCli({u"generate"_s, u"--data"_s, site.data, u"--template"_s, site.templatePath,
                                 u"--langs"_s, u"ES|EN"_s, u"--default-lang"_s, u"ES"_s, u"--out"_s, generated});
        QVERIFY2(cli.ok(), qPrintable(cli.out + cli.err));

        Run run(site.service.get());
        QVERIFY(run.go(site.request()));
        QVERIFY2(run.update.outcome().ok, qPrintable(run.update.outcome().message));

        const QString web = site.settings().StoragePath;
        const QStringList files = filesBelow(web);
        QVERIFY(files.contains(u"index.html"_s));
        // Comparing the lists first catches a file made by one side alone, in either direction;
        // the loop then needs to walk just one list.
        QCOMPARE(filesBelow(generated), files);
        for (const QString &name : files) {
            QFile ours(web + name);
            QFile theirs(generated + u'/' + name);
            QVERIFY(ours.open(QIODevice::ReadOnly) && theirs.open(QIODevice::ReadOnly));
            // Compared byte for byte, so page content that depended on the moment of the run would
            // fail here.
            QVERIFY2(ours.readAll() == theirs.readAll(), qPrintable(name));
        }
    }

    void failingRunsChangeNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("unwritable folder") << u"folder"_s;
        QTest::newRow("missing template") << u"template"_s;
        QTest::newRow("cancel while generating") << u"cancel"_s;
        QTest::newRow("cancel at once") << u"cancelAtOnce"_s;
    }
    void failingRunsChangeNothing()
    {
        QFETCH(QString, how);
        QV_CREATE_SITE(site);
        // A date far in the past makes a wrongly recorded run visible, which the empty value from
        // create() would not do as clearly for a run that clears it.
        site.settings().LastWebUpdate = u"2020-01-01T10:00:00"_s;
        QVERIFY(site.service->SaveSettings());
        Run run(site.service.get());
        WebUpdateRequest request = site.request();
        if (how == u"folder"_s) {
            // Below a plain file no folder can be made, whoever runs the test.
            QFile blocker(site.dir.filePath(u"blocker"_s));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            // Changed in the request alone; the settings still name the usual folder. The run can
            // generate its pages and fails when it comes to storing them.
            request.storagePath = site.dir.filePath(u"blocker/web/"_s);
        } else if (how == u"template"_s) {
            request.templatePath = site.data + u"NoExiste.qvt"_s;
        } else if (how == u"cancel"_s) {
            // Pressed while the pages are being finished, on the worker itself.
            connect(
                &run.tracker, &StepTracker::stepPictureChanged, &run.tracker,
                [&run](int row, Picture picture) {
                    // Row 1 becomes current after the listing step. The direct connection runs
                    // this on the thread that sent the signal, so the request is there before the
                    // worker goes on; a queued call could arrive after the run was over.
                    if (row == 1 && picture == Picture::Current)
                        run.update.CancelWebUpdate();
                },
                Qt::DirectConnection);
        }
        QSignalSpy finished(&run.update, &WebUpdate::finished);
        // Passed as a copy, since request.storagePath is needed again below.
        QVERIFY(run.update.start(request));
        if (how == u"cancelAtOnce"_s)
            run.update.CancelWebUpdate();
        QVERIFY(finished.wait(120000));
        const WebUpdateOutcome &outcome = run.update.outcome();
        QVERIFY(!outcome.ok);

        if (how == u"folder"_s) {
            QVERIFY(!outcome.cancelled);
            QVERIFY(!outcome.message.isEmpty());
            // The failure belongs to the saving row: generating, row 1, was finished before it.
            QCOMPARE(run.tracker.stepPicture(2), Picture::Failed);
            QCOMPARE(run.tracker.stepPicture(1), Picture::Done);
        } else if (how == u"template"_s) {
            QVERIFY(outcome.message.contains(u"NoExiste.qvt"_s));
            // Nothing moved: the run never started its steps.
            QCOMPARE(run.rows(), QList<Picture>(5, Picture::ToDo));
        } else {
            QVERIFY(outcome.cancelled);
            // Being cancelled is no error to explain, so the message stays empty; the row that was
            // interrupted shows as failed.
            QVERIFY(outcome.message.isEmpty());
            QVERIFY(run.rows().contains(Picture::Failed));
            QCOMPARE(filesBelow(request.storagePath), QStringList());
        }
        // After any of these endings the date and the deletions are as before, in memory and in
        // the store, so the next run covers the same changes again.
        for (const Settings &values : {site.settings(), site.reloaded()}) {
            QCOMPARE(values.LastWebUpdate, u"2020-01-01T10:00:00"_s);
            QCOMPARE(values.DeletedItems, u"P10001|I1000100"_s);
        }
    }

    void changedOnlyRunRebuildsTheChangedProduct()
    {
        QV_CREATE_SITE(site);
        {
            // In a scope of its own, so the first update and its tracker are gone before the
            // second begins.
            Run first(site.service.get());
            QVERIFY(first.go(site.request()));
            QVERIFY2(first.update.outcome().ok, qPrintable(first.update.outcome().message));
        }
        const QString web = site.settings().StoragePath;
        const QStringList everything = filesBelow(web);
        const QStringList changedPages = productPages(everything, 10003);
        QVERIFY(!changedPages.isEmpty());
        // Product 10001 is the counterexample: it has pages too, so finding just those of 10003
        // rewritten later means something.
        QVERIFY(!productPages(everything, 10001).isEmpty());

        // Mark every file old, then change one product after the recorded update.
        const QDateTime old = QDateTime::currentDateTime().addDays(-30);
        for (const QString &name : everything) {
            QFile file(web + name);
            // setFileTime needs an open file, and ReadWrite keeps the content where WriteOnly
            // would truncate it.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
        }
        const QDateTime recorded = CatalogDateFromText(site.settings().LastWebUpdate);
        QSqlQuery change(site.catalog.database());
        QVERIFY(change.prepare(u"UPDATE Products SET LastUpdate = ? WHERE ProductId = ?"_s));
        // Thirty seconds after the recorded update, so the product counts as changed however
        // finely the dates are compared. The other demo products are dated two days back, before
        // that update.
        change.addBindValue(CatalogDateText(recorded.addSecs(30)));
        change.addBindValue(10003);
        QVERIFY(change.exec());

        Run second(site.service.get());
        QVERIFY(second.go(site.request(false)));
        QVERIFY2(second.update.outcome().ok, qPrintable(second.update.outcome().message));

        QStringList rewrittenPages;
        for (const QString &name : filesBelow(web)) {
            // The files were set 30 days back, so a time later than old plus one day means written
            // by the second run. The pattern picks product pages by five digits and a language, as
            // in 10003_ES.html, and leaves out the index and other pages.
            if (QFileInfo(web + name).lastModified() > old.addDays(1) && name.endsWith(u".html"_s) &&
                QRegularExpression(u"\\d{5}_[A-Z]{2}\\.html$"_s).match(name).hasMatch())
                rewrittenPages << name;
        }
        rewrittenPages.sort();
        QStringList expected = changedPages;
        expected.sort();
        QCOMPARE(rewrittenPages, expected);
        QVERIFY(QFileInfo(web + u"index.html"_s).lastModified() > old.addDays(1));
        // The static files are not sent again by a changed-only run.
        QVERIFY(QFileInfo(web + u"estilos.css"_s).lastModified() < old.addDays(1));
    }

    void ftpRunSendsOnlyWhatChanged()
    {
        QV_CREATE_SITE(site);
        // Declared before the server, so the server is stopped before its folder is removed.
        QTemporaryDir serverRoot;
        TestFtpServer server;
        QVERIFY2(server.start(serverRoot.path(), false), qPrintable(server.problem()));
        Settings &values = site.settings();
        values.StorageMethod = 1;
        values.FTPServer = u"127.0.0.1:%1"_s.arg(server.port());
        values.FTPPath = u"/sitio/"_s;
        values.FTPUser = server.user();
        values.FTPPass = server.password();
        values.FTPSecurity = 0; // the test server offers no TLS

        Run first(site.service.get());
        QVERIFY(first.go(site.request()));
        const WebUpdateOutcome &sent = first.update.outcome();
        QVERIFY2(sent.ok, qPrintable(sent.message));
        QVERIFY(sent.filesPublished > 0);
        const QStringList onServer = filesBelow(serverRoot.filePath(u"sitio"_s));
        QVERIFY(onServer.contains(u"index.html"_s));
        QVERIFY(!productPages(onServer, 10003).isEmpty());
        // An FTP run has one row more before the portal: the upload takes row 3 and the portal
        // moves to row 4, which fails here for lack of an account. In a local run the portal is
        // row 3.
        QCOMPARE(first.rows(),
                 (QList<Picture>{Picture::Done, Picture::Done, Picture::Done, Picture::Done, Picture::Failed}));
        QVERIFY(QFileInfo::exists(site.data + u"md5control.txt"_s));
        // The reference still shows the settings the service works with, so the recorded date
        // appears in it without reading anything again.
        QVERIFY(!values.LastWebUpdate.isEmpty());

        Run second(site.service.get());
        QVERIFY(second.go(site.request()));
        QVERIFY2(second.update.outcome().ok, qPrintable(second.update.outcome().message));
        // Nothing changed between the two runs, so the second one succeeds with no file sent.
        QCOMPARE(second.update.outcome().filesPublished, 0);
    }

    // The whole road to the portal: every published product with its photos,
    // then the deletions; the next run finds it all there and sends nothing.
    void portalReceivesTheCatalog()
    {
        QV_CREATE_SITE(site);
        TestPortalServer portal;
        QVERIFY(portal.start());
        const TestPortalServer::Behaviour behaviour;
        portal.setBehaviour(behaviour);
        Settings &values = site.settings();
        values.PZuser = behaviour.user;
        values.PZpass = behaviour.password;
        values.PZurl = portal.address();

        // A product deleted since the last update, and a photo of one that stays.
        const CatalogResult<GenerationSnapshot> before = TakeSnapshot(site.catalog);
        QVERIFY(before.ok());
        const qint64 goneProduct = before.value().products().constLast().ProductId;
        const QList<const PictureRow *> keptPhotos =
            before.value().picturesOfProduct(before.value().products().constFirst().ProductId);
        // With more than one photo the product keeps at least one after the last is removed, so it
        // still has an upload to check.
        QVERIFY(keptPhotos.size() > 1);
        const qint64 gonePhoto = keptPhotos.constLast()->PictureId;
        QSqlQuery remove(site.catalog.database());
        // The rows that refer to the product go first and the product itself after them. The photo
        // in the last statement belongs to another product, which stays.
        for (const QString &statement : {u"DELETE FROM Pictures WHERE ProductId = %1"_s.arg(goneProduct),
                                         u"DELETE FROM ProductFields WHERE ProductId = %1"_s.arg(goneProduct),
                                         u"DELETE FROM Products WHERE ProductId = %1"_s.arg(goneProduct),
                                         u"DELETE FROM Pictures WHERE PictureId = %1"_s.arg(gonePhoto)})
            QVERIFY2(remove.exec(statement), qPrintable(statement));
        // Empties the list made by Site::create(), which names a product still in the catalog. The
        // two entries recorded next are then the whole list, in the order in which the removals
        // are expected.
        QVERIFY(site.service->StoreDeletedItems(QString()));
        QVERIFY(site.service->RecordDeletedItem(u"P"_s, QString::number(goneProduct)));
        QVERIFY(site.service->RecordDeletedItem(u"I"_s, QString::number(gonePhoto)));

        Run first(site.service.get());
        QVERIFY(first.go(site.request()));
        const WebUpdateOutcome &outcome = first.update.outcome();
        QVERIFY2(outcome.ok, qPrintable(outcome.message));
        QVERIFY2(outcome.portal.ok, qPrintable(outcome.portal.message));
        // With an account the portal row 3 is done. Row 4 stays to do, as a local run has no use
        // for it.
        QCOMPARE(first.rows(),
                 (QList<Picture>{Picture::Done, Picture::Done, Picture::Done, Picture::Done, Picture::ToDo}));
        QCOMPARE(first.tracker.progress(ProgressBar::CurrentTask).value, 5);

        // A new snapshot after the deletions is the reference from here on; the earlier one still
        // lists the removed product and photo.
        const CatalogResult<GenerationSnapshot> taken = TakeSnapshot(site.catalog);
        QVERIFY(taken.ok());
        const GenerationSnapshot &snapshot = taken.value();
        QVERIFY(snapshot.products().size() > 3);
        const QList<PortalForm> listings = portal.listings();
        const QList<PortalPhotoUpload> uploads = portal.photoUploads();
        // Equal counts together with the search by id below mean one listing and one upload for
        // each product, with none repeated or left over.
        QCOMPARE(listings.size(), snapshot.products().size());
        QCOMPARE(uploads.size(), snapshot.products().size());
        int photos = 0;
        for (const ProductRow &product : snapshot.products()) {
            const QString id = QString::number(product.ProductId);
            const auto listing = std::find_if(listings.cbegin(), listings.cend(), [&](const PortalForm &form) {
                return FormValue(form, u"ProductId"_s) == id;
            });
            QVERIFY2(listing != listings.cend(), qPrintable(id));
            QCOMPARE(FormValue(*listing, u"ProductRef"_s), product.ProductRef);
            QCOMPARE(FormValue(*listing, u"SaleZoneUsr"_s), product.SaleZone);
            QCOMPARE(FormValue(*listing, u"AgentId"_s), behaviour.agentId);
            const TextRow *shortText = snapshot.text(u"Products"_s, id, u"ES"_s, 0);
            // A product without a short Spanish text gives a null pointer and is passed over here.
            if (shortText)
                QCOMPARE(FormValue(*listing, u"ShortDesc"_s), shortText->FieldValue);
            const auto upload = std::find_if(uploads.cbegin(), uploads.cend(), [&](const PortalPhotoUpload &one) {
                return FormValue(one.fields, u"ProductId"_s) == id;
            });
            QVERIFY2(upload != uploads.cend(), qPrintable(id));
            QCOMPARE(upload->photos.size(), snapshot.picturesOfProduct(product.ProductId).size());
            for (qsizetype i = 0; i < upload->photos.size(); ++i) {
                const PortalPhotoPart &part = upload->photos.at(i);
                // The part names count from 0 within each upload: image0, image1 and so on.
                QCOMPARE(part.name, u"image%1"_s.arg(i));
                const QImage image = QImage::fromData(part.bytes, "JPEG");
                QVERIFY2(!image.isNull(), qPrintable(id));
                // Fitted into 460 x 345, touching the box on one side.
                QVERIFY(image.width() <= 460 && image.height() <= 345);
                // Scaling keeps the proportions, so at least one side reaches its limit. A picture
                // of 800 x 400 becomes 460 x 230; one of 1600 x 1200 fills the box with 460 x 345.
                QVERIFY(image.width() == 460 || image.height() == 345);
                ++photos;
            }
        }
        // Guards against a demo catalog without photos, with which the loops above would check
        // nothing.
        QVERIFY(photos > 0);
        QCOMPARE(outcome.portal.listings, int(snapshot.products().size()));
        // The deletions, after every listing and photo.
        QCOMPARE(portal.removals(),
                 (QStringList{u"inmueble:A4711-%1"_s.arg(goneProduct), u"foto:A4711-%1"_s.arg(gonePhoto)}));
        for (const Settings &stored : {site.settings(), site.reloaded()})
            QCOMPARE(stored.DeletedItems, QString());

        // The server keeps its list over both runs, so the requests of the second one start at
        // this index.
        const qsizetype received = portal.received().size();
        Run second(site.service.get());
        // Asking for all pages again does not mean sending all listings again: what the portal
        // already has decides that part.
        QVERIFY(second.go(site.request(true)));
        QVERIFY2(second.update.outcome().portal.ok, qPrintable(second.update.outcome().portal.message));
        // Only the login: every product is on the portal, nothing was deleted.
        QStringList after;
        for (const PortalReceived &request : portal.received().mid(received))
            after << request.target;
        // Joined into one text, so a failure prints each extra request and not just a different
        // count.
        QCOMPARE(after.join(u" "_s), u"/area_privada.php"_s);
        QCOMPARE(portal.received().constLast().target, u"/area_privada.php"_s);
        QCOMPARE(portal.listings().size(), listings.size());
    }

    // kyero.xml: every published product with its photos at absolute addresses
    // of the site; archived ones are not in it.
    void propertyFeedListsThePublishedCatalog()
    {
        QV_CREATE_SITE(site);
        const QString address = u"https://www.agencia.example/"_s;
        Run withoutAddress(site.service.get());
        QVERIFY(withoutAddress.go(site.request(true)));
        // Without a site address there is nothing to build absolute addresses from, so no feed is
        // written, even by a run that makes everything.
        QVERIFY(!QFileInfo::exists(site.settings().StoragePath + u"kyero.xml"_s));

        // Set between the two runs; the request built below picks it up.
        site.settings().SiteAddress = address;
        Run run(site.service.get());
        QVERIFY(run.go(site.request(true)));
        QVERIFY2(run.update.outcome().ok, qPrintable(run.update.outcome().message));
        const QString web = site.settings().StoragePath;
        QFile feed(web + u"kyero.xml"_s);
        QVERIFY(feed.open(QIODevice::ReadOnly));

        const CatalogResult<GenerationSnapshot> taken = TakeSnapshot(site.catalog);
        QVERIFY(taken.ok());
        const GenerationSnapshot &snapshot = taken.value();
        // id -> (element texts, image addresses)
        QMap<qint64, std::pair<QMap<QString, QString>, QStringList>> properties;
        QXmlStreamReader xml(&feed);
        QVERIFY(xml.readNextStartElement());
        QCOMPARE(xml.name(), u"root"_s);
        QString version;
        // readNextStartElement() goes to the next child and gives false at the end of the parent.
        // Each branch therefore has to consume its element completely, or the loop would go on at
        // the wrong depth.
        while (xml.readNextStartElement()) {
            if (xml.name() == u"kyero"_s) {
                QVERIFY(xml.readNextStartElement());
                version = xml.readElementText();
                // readElementText() stops at the end of the inner element; this skips the rest of
                // kyero, so the loop is back below root.
                xml.skipCurrentElement();
                continue;
            }
            QCOMPARE(xml.name(), u"property"_s);
            QMap<QString, QString> texts;
            QStringList images;
            while (xml.readNextStartElement()) {
                const QString name = xml.name().toString();
                if (name == u"images"_s) {
                    // Two levels: the outer loop enters each image entry, the inner call its first
                    // child, whose text is the address. Skipping the rest returns to the images
                    // level.
                    while (xml.readNextStartElement()) {
                        QVERIFY(xml.readNextStartElement());
                        images << xml.readElementText();
                        xml.skipCurrentElement();
                    }
                } else if (name == u"surface_area"_s || name == u"desc"_s || name == u"url"_s) {
                    // These elements hold children, which are stored under a joined key, so the
                    // Spanish description is found as desc/es.
                    while (xml.readNextStartElement())
                        texts.insert(name + u'/' + xml.name().toString(), xml.readElementText());
                } else {
                    texts.insert(name, xml.readElementText());
                }
            }
            // An id that came twice would replace its first entry, and the comparison with the
            // number of products would then fail.
            properties.insert(texts.value(u"id"_s).toLongLong(), {texts, images});
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(version, u"3"_s);
        QCOMPARE(properties.size(), snapshot.products().size());
        int photos = 0;
        for (const ProductRow &product : snapshot.products()) {
            QVERIFY(properties.contains(product.ProductId));
            const auto &[texts, images] = properties.value(product.ProductId);
            QCOMPARE(texts.value(u"ref"_s), product.ProductRef.trimmed());
            // The feed has whole amounts: 250000.5 would be written as 250001, as llround rounds
            // halves away from zero.
            QCOMPARE(texts.value(u"price"_s), QString::number(qint64(std::llround(product.PriceAmount))));
            QVERIFY(texts.value(u"price_freq"_s) == u"sale"_s || texts.value(u"price_freq"_s) == u"month"_s);
            QCOMPARE(texts.value(u"town"_s), product.SaleZone.trimmed());
            QVERIFY(QDateTime::fromString(texts.value(u"date"_s), u"yyyy-MM-dd HH:mm:ss"_s).isValid());
            QVERIFY(texts.contains(u"desc/es"_s));
            QVERIFY(texts.contains(u"desc/en"_s));
            QVERIFY(texts.value(u"url/es"_s).startsWith(address));
            QCOMPARE(images.size(), snapshot.picturesOfProduct(product.ProductId).size());
            // Turns each address back into a file of the site: the site address is cut off, the
            // percent codes are decoded, and the rest is a path below the web folder.
            for (const QString &image : images) {
                QVERIFY2(image.startsWith(address), qPrintable(image));
                // Every address names a photo the site holds.
                QVERIFY2(QFileInfo::exists(web + QUrl::fromPercentEncoding(image.mid(address.size()).toUtf8())),
                         qPrintable(image));
                ++photos;
            }
        }
        QVERIFY(photos > 0);
        QSqlQuery archived(site.catalog.database());
        QVERIFY(archived.exec(u"SELECT ProductId FROM Products WHERE IsNew = 2"_s));
        int archivedCount = 0;
        while (archived.next()) {
            QVERIFY(!properties.contains(archived.value(0).toLongLong()));
            ++archivedCount;
        }
        // Without an archived product in the demo data the loop would pass without checking
        // anything.
        QVERIFY(archivedCount > 0);
    }

    // A portal that does not answer fails its row, not the update, and keeps the
    // deletions for the next one; so does an update that leaves the portal out.
    void portalFailureKeepsTheDeletions_data()
    {
        QTest::addColumn<bool>("skipped");
        QTest::newRow("no answer") << false;
        QTest::newRow("left out") << true;
    }
    void portalFailureKeepsTheDeletions()
    {
        QFETCH(bool, skipped);
        QV_CREATE_SITE(site);
        TestPortalServer portal;
        QVERIFY(portal.start());
        TestPortalServer::Behaviour behaviour;
        behaviour.neverAnswer = true;
        portal.setBehaviour(behaviour);
        Settings &values = site.settings();
        values.PZuser = behaviour.user;
        values.PZpass = behaviour.password;
        values.PZurl = portal.address();

        WebUpdateRequest request = site.request();
        // Shortens the wait for the silent server to a second and a half, so the failure comes
        // quickly.
        request.portal.limits.requestMs = 1500;
        if (skipped)
            request.portal.mode = PortalStep::Mode::Skipped;
        Run run(site.service.get());
        QVERIFY(run.go(std::move(request)));
        const WebUpdateOutcome &outcome = run.update.outcome();
        QVERIFY2(outcome.ok, qPrintable(outcome.message));
        QVERIFY(!outcome.portal.ok);
        // A portal left out leaves its row untouched, while one that does not answer marks it
        // failed. Neither changes the result of the update.
        QCOMPARE(run.tracker.stepPicture(3), skipped ? Picture::ToDo : Picture::Failed);
        // In the silent case the server did receive a request, which shows that the failure comes
        // from the missing answer and not from a portal step that was passed over.
        QCOMPARE(portal.received().isEmpty(), skipped);
        for (const Settings &stored : {site.settings(), site.reloaded()}) {
            QCOMPARE(stored.DeletedItems, u"P10001|I1000100"_s);
            // The site itself was published, so the date is recorded even though the deletions
            // wait for a later run.
            QVERIFY(!stored.LastWebUpdate.isEmpty());
        }
    }

    void ftpFailureKeepsTheSettings()
    {
        QV_CREATE_SITE(site);
        Settings &values = site.settings();
        values.StorageMethod = 1;
        // A port with nothing listening refuses the connection, so the run fails without waiting
        // for a server.
        values.FTPServer = u"127.0.0.1:%1"_s.arg(freeLoopbackPort());
        values.FTPPath = u"/"_s;
        values.FTPUser = u"nadie"_s;
        QVERIFY(site.service->SaveSettings());
        Run run(site.service.get());
        QVERIFY(run.go(site.request()));
        const WebUpdateOutcome &outcome = run.update.outcome();
        QVERIFY(!outcome.ok);
        QVERIFY(!outcome.cancelled);
        // Reported as a warning, with the server named in the message so that the user can see
        // which address failed.
        QVERIFY(outcome.isWarning);
        QVERIFY(outcome.message.contains(u"127.0.0.1"_s));
        QCOMPARE(run.tracker.stepPicture(2), Picture::Failed);
        QVERIFY(site.reloaded().LastWebUpdate.isEmpty());
        QCOMPARE(site.reloaded().DeletedItems, u"P10001|I1000100"_s);
    }

    void backupsKeepTheNewestThree()
    {
        QV_CREATE_SITE(site);
        const QDateTime start(QDate(2024, 5, 1), QTime(10, 0));
        QStringList made;
        for (int run = 0; run < 5; ++run) {
            // The time is passed in, one minute apart, so the five names differ without waiting
            // for the clock.
            const CatalogBackupResult backup = BackUpCatalog(site.catalog, 3, start.addSecs(run * 60));
            QVERIFY2(backup.ok, qPrintable(backup.message));
            made << QFileInfo(backup.backupFile).fileName();
        }
        QStringList left = QDir(site.data).entryList({u"Quorvia.qdb.bak-*"_s}, QDir::Files, QDir::Name);
        // Of the backups from 10:00 to 10:04 the last three stay, which is the list from index 2
        // on. Sorting by name gives the order in time because the names begin with year, month and
        // day.
        QCOMPARE(left, made.mid(2));
        QVERIFY(made.first().startsWith(u"Quorvia.qdb.bak-20240501-100000"_s));
    }

    void targetTexts_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("local, final slash dropped") << 0 << QString() << u"/srv/web/"_s << u"/srv/web"_s;
        const QString exactly47 = u"/srv/"_s + QString(41, u'a') + u"/"_s; // 47 without its final slash
        QTest::newRow("local, 47 shown whole") << 0 << QString() << exactly47 << exactly47.chopped(1);
        const QString path60 = u"/"_s + QString(25, u'p') + u"/"_s + QString(20, u'q') + u"/"_s;
        const QString full = u"ftp://ftp.ejemplo.es"_s + path60;
        // Without its final slash the address has 67 characters. The first 22, three dots and the
        // last 22 make 47, the longest text allowed.
        QTest::newRow("ftp, long, shortened")
            << 1 << u"ftp.ejemplo.es"_s << path60 << full.chopped(1).left(22) + u"..."_s + full.chopped(1).right(22);
    }
    void targetTexts()
    {
        QFETCH(int, method);
        QFETCH(QString, server);
        QFETCH(QString, path);
        QFETCH(QString, shown);
        Settings settings;
        settings.StorageMethod = qint16(method);
        if (method == 1) {
            settings.FTPServer = server;
            settings.FTPPath = path;
        } else {
            settings.StoragePath = path;
        }
        // Both steps are checked together: the first builds the address from the settings, the
        // second shortens it from the middle, so the server and the last folder stay readable.
        const QString text = ShortenedTargetText(StorageTargetText(settings));
        QCOMPARE(text, shown);
        QVERIFY(text.size() <= 47);
    }

    // The window's update does not wait: while another update of the data folder
    // runs it fails at once, saying so, and touches nothing. A lock left by an update
    // that died is taken over.
    void anotherUpdateOfTheDataFolderStopsTheWindowsRun()
    {
        QV_CREATE_SITE(site);
        const QString web = site.settings().StoragePath;
        {
            // Holds the lock for this block. It is released at the closing brace, before the
            // second half prepares a lock of its own.
            UpdateLock other(site.data);
            QVERIFY(other.acquire(false).ok);
            Run run(site.service.get());
            // go() is still true: being turned away is a finished run with a failed outcome, not a
            // refused start.
            QVERIFY(run.go(site.request()));
            const WebUpdateOutcome &outcome = run.update.outcome();
            QVERIFY(!outcome.ok && !outcome.cancelled);
            QVERIFY2(outcome.message.startsWith(u"Ya hay otra actualización del Sitio Web en marcha con la carpeta "
                                                u"de datos"_s),
                     qPrintable(outcome.message));
            QVERIFY2(outcome.message.contains(QDir::toNativeSeparators(QDir::cleanPath(site.data))),
                     qPrintable(outcome.message));
            // Neither the web folder nor a catalog backup was made, so the lock is tried before
            // anything is written.
            QVERIFY(!QFileInfo::exists(web));
            QVERIFY(QDir(site.data).entryList({u"Quorvia.qdb.bak-*"_s}).isEmpty());
            QVERIFY(site.reloaded().LastWebUpdate.isEmpty());
        }

        // The lock file of a process that has ended.
        const QString lockPath = site.data + UpdateLock::FileName.toString();
        QByteArray lockText;
        {
            // Lets QLockFile write a genuine lock file to copy, as it records more than the
            // process id. The file disappears with the lock at the end of the block, and the copy
            // is written back below with another id.
            QLockFile mine(lockPath);
            QVERIFY(mine.tryLock(0));
            QFile held(lockPath);
            QVERIFY(held.open(QIODevice::ReadOnly));
            lockText = held.readAll();
        }
        QProcess ended;
        ended.start(u"/bin/true"_s);
        QVERIFY(ended.waitForStarted(30000));
        // Read before waitForFinished(), because QProcess gives 0 once it knows that the program
        // has ended. Waiting for the end then makes sure that no running process has this id.
        const qint64 deadPid = ended.processId();
        QVERIFY(ended.waitForFinished(30000));
        // The first line is the process id. The remaining lines stay as they are, so the lock
        // looks like one from this machine whose owner is gone.
        lockText.replace(0, lockText.indexOf('\n'), QByteArray::number(deadPid));
        QFile stale(lockPath);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write(lockText);
        // Closed before the run, so that the complete text is on disk when the lock is examined.
        stale.close();

        Run run(site.service.get());
        QVERIFY(run.go(site.request()));
        QVERIFY2(run.update.outcome().ok, qPrintable(run.update.outcome().message));
        QVERIFY(QFileInfo::exists(web + u"index.html"_s));
        QVERIFY(!QFileInfo::exists(lockPath)); // released when the run was recorded
    }

    void ftpSettingsFromTheSettings()
    {
        Settings settings;
        settings.FTPServer = u"ftp.ejemplo.es:2121"_s;
        settings.FTPPath = u"/www/"_s;
        settings.FTPUser = u"agencia"_s;
        settings.FTPPass = u"secreto"_s;
        FtpSettings ftp = FtpSettingsFrom(settings);
        QCOMPARE(ftp.server, u"ftp.ejemplo.es"_s);
        // The port is split off the server name at the colon. Without one, as below, port is 0,
        // which means that none was given.
        QCOMPARE(ftp.port, 2121);
        QCOMPARE(ftp.path, u"/www/"_s);
        QCOMPARE(ftp.user, u"agencia"_s);
        QCOMPARE(ftp.password, u"secreto"_s);
        QCOMPARE(ftp.security, TransferSecurity::ExplicitTls); // the default: no password in the clear
        QCOMPARE(ftp.connections, 2);
        settings.FTPServer = u"ftp.ejemplo.es"_s;
        QCOMPARE(FtpSettingsFrom(settings).port, 0);
        settings.FTPSecurity = 0;
        settings.FTPConnections = 9;
        QCOMPARE(FtpSettingsFrom(settings).security, TransferSecurity::PlainFtp);
        // The number of connections is limited: 9 comes out as 4, while untouched settings give 2.
        QCOMPARE(FtpSettingsFrom(settings).connections, 4);
        settings.FTPSecurity = 2;
        settings.FTPKeyFile = u"/home/agencia/.ssh/id_ed25519"_s;
        QCOMPARE(FtpSettingsFrom(settings).security, TransferSecurity::Sftp);
        QCOMPARE(FtpSettingsFrom(settings).privateKeyFile, settings.FTPKeyFile);
        // The position of the portal caption has to match the row the tracker uses: index 3 for a
        // local folder, index 4 for FTP, where the upload has a row of its own.
        QCOMPARE(StepCaptions(StorageKind::LocalFolder, u"Portanza"_s).at(3), u"Sincronizar con Portanza (opcional)"_s);
        QCOMPARE(StepCaptions(StorageKind::Ftp, u"Portanza"_s).at(4), u"Sincronizar con Portanza (opcional)"_s);
    }
};

QV_TEST_GUILESS_MAIN(WebUpdateTest)
#include "tst_webupdate.moc"
