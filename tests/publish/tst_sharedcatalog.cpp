/*
 * Checks what several offices can rely on when they work on one PostgreSQL catalog, with each
 * office played by its own data folder and database connection inside this process. A test creates
 * the database, opens one or two offices on it, and then works through picture stores and albums
 * or hands a publish request to a run driven by the event loop. Generated sites and server folders
 * are read back as maps of name to bytes and compared, so equality means the same files with the
 * same content. The last test first fills an empty database through the command line and then
 * compares the site of the copy with that of its source.
 */
#include "catalog/Catalog.h"
#include "catalog/CatalogDate.h"
#include "catalog/CatalogQueries.h"
#include "catalog/CatalogTransaction.h"
#include "catalog/PictureAlbum.h"
#include "catalog/PictureFileStore.h"
#include "core/Vocabulary.h"
#include "demo/DemoCatalog.h"
#include "generator/TemplateSource.h"
#include "publish/SharedUpdateLock.h"
#include "publish/StepTracker.h"
#include "publish/WebUpdate.h"

#include "support/CliRun.h"
#include "support/FtpServer.h"
#include "support/TestCatalog.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The product that albums load. A test adds it to the catalog before it asks an office for an
// album.
constexpr qint64 kProduct = 10001;

// A missing or unreadable file gives the same empty array as an empty file. Where that matters,
// presence has to be checked by name, as FirstDifference does with the keys that filesBelow
// collects.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QSaveFile writes to a temporary file and puts it in place on commit, so the target holds either
// its old bytes or all the new ones. A short write ends the chain before commit and the temporary
// file is dropped. The folder must exist already, since QSaveFile does not make one.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// Every file below folder with its bytes, by relative name.
QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    QMap<QString, QByteArray> found;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are relative to the folder, so maps taken from two different places can be compared
        // entry by entry.
        found.insert(QDir(folder).relativeFilePath(path), readAll(path));
    }
    return found;
}

// Two photographs of the demo catalog: real JPEG files the generator can scale.
const QList<QByteArray> &DemoPhotos()
{
    // Kept for the whole process, because building a demo folder is needed just once. When the
    // build fails the list stays empty and the next call tries again, so callers that index into
    // it check its size first.
    static QList<QByteArray> photos;
    if (photos.isEmpty()) {
        QTemporaryDir dir;
        if (CreateDemoDataFolder(dir.filePath(u"demo/"_s)).ok) {
            const QDir demo(dir.filePath(u"demo/"_s));
            // Sorting by name makes the same two photos come up on each run, and mid copes with
            // fewer than two matches. The bytes are read here because the temporary folder goes
            // away at the end of this block.
            for (const QString &name : demo.entryList({u"Pic*.dat"_s}, QDir::Files, QDir::Name).mid(0, 2))
                photos << readAll(demo.filePath(name));
        }
    }
    return photos;
}

// One office: its own data folder (with the test template) and its own connection
// to the shared catalog.
struct Office
{
    // Declared first and so destroyed last: the catalog below closes before the folder it may be
    // working beside is deleted.
    QTemporaryDir dir;
    QString data;
    QString templatePath;
    Catalog catalog;
    const MessageTable messages = BuildMessageTable(SectorVocabulary{});
    QString problem;

    // Runs once per office and must succeed before album() or request() is used, since both depend
    // on the paths and the connection made here. After a failure the text is in problem. The data
    // folder holds nothing but the template, so pictures found there later came through the
    // catalog or were written by the test.
    bool open(const TestCatalog &shared)
    {
        data = dir.filePath(u"datos/"_s);
        // Has to come before the template is written, because writeFile does not create folders.
        QDir().mkpath(data);
        const TemplatePackResult packed =
            PackTemplateSource(TestSupport::SourceDir() + u"/tests/fixtures/site/template"_s);
        // Plain concatenation works because data ends in a slash; whoever reassigns data must keep
        // that.
        templatePath = data + u"Completa.qvt"_s;
        if (!packed.ok || !writeFile(templatePath, packed.bytes)) {
            problem = u"template: "_s + packed.message;
            return false;
        }
        const CatalogOpenResult opened = catalog.OpenCatalog(shared.location(), shared.password());
        problem = opened.message;
        return opened.ok;
    }

    // Each call builds a new album and loads it from the catalog at once. That is how a test makes
    // an office look again after the other one changed something.
    std::unique_ptr<PictureAlbum> album()
    {
        auto made = std::make_unique<PictureAlbum>(
            catalog, messages, data, [] { return QDateTime::currentDateTime(); }, u"ES"_s, nullptr, nullptr);
        made->LoadProductPictures(kProduct);
        return made;
    }

    // The request carries a pointer to this office's catalog, so the office has to outlive the run
    // that uses it. As built it publishes to a local folder; ToFtp turns it into an upload, which
    // is why the FTP tests pass an empty target.
    WebUpdateRequest request(const QString &target, bool generateAll = true) const
    {
        WebUpdateRequest request;
        request.catalog = &catalog;
        request.templatePath = templatePath;
        request.options.dataFolder = data;
        request.options.generateAll = generateAll;
        request.options.pictureThreads = 2;
        request.storage = StorageKind::LocalFolder;
        request.storagePath = target;
        request.dataFolder = data;
        return request;
    }
};

// Member order matters: the update takes the tracker by reference, and both spies are connected
// before start() can be called, so a signal sent early in the run is still counted. Destruction
// goes the other way round, with the tracker last.
struct Run
{
    StepTracker tracker;
    WebUpdate update{tracker};
    QSignalSpy finished{&update, &WebUpdate::finished};
    QSignalSpy waiting{&update, &WebUpdate::waitingForOtherUpdate};

    bool start(WebUpdateRequest request) { return update.start(std::move(request)); }
    // QSignalSpy::wait only notices signals that arrive after it is called, so a run that ended
    // earlier, for instance while the test waited for another run, has to be recognised by its
    // count. The wait runs the event loop for up to 240000 ms, four minutes.
    bool done() { return finished.size() == 1 || finished.wait(240000); }
    const WebUpdateOutcome &outcome() const { return update.outcome(); }
};

// The first file name whose presence or bytes differ between two sites; empty when equal.
QString FirstDifference(const QMap<QString, QByteArray> &expected, const QMap<QString, QByteArray> &actual)
{
    // A name present on both sides appears twice here, which does no harm as the second comparison
    // gives the same answer. Sorting makes the reported name the lowest one that differs.
    QStringList names = expected.keys() + actual.keys();
    names.sort();
    for (const QString &name : std::as_const(names)) {
        // The contains checks are needed because value() gives an empty array for an absent name:
        // an empty file on one side and no file on the other would otherwise pass as equal.
        if (!expected.contains(name) || !actual.contains(name) || expected.value(name) != actual.value(name))
            return name;
    }
    return {};
}

// Publishes into a local folder and gives what it holds afterwards (empty on failure).
QMap<QString, QByteArray> PublishedSite(WebUpdateRequest request, QString *message)
{
    // Copied before the request is moved into the run, since the path is needed afterwards.
    const QString folder = request.storagePath;
    Run run;
    if (!run.start(std::move(request)) || !run.done() || !run.outcome().ok) {
        *message = run.outcome().message;
        // An empty map stands for failure, so callers check isEmpty() and show the message before
        // they compare sites; two empty maps would count as equal.
        return {};
    }
    return filesBelow(folder);
}

// Works on its own copy and replaces only the storage settings, so the catalog, template and
// generation options stay those of the office that made the request.
WebUpdateRequest ToFtp(WebUpdateRequest request, const TestFtpServer &server)
{
    request.storage = StorageKind::Ftp;
    request.ftp.server = u"127.0.0.1"_s;
    request.ftp.port = server.port();
    request.ftp.path = u"/sitio/"_s;
    request.ftp.user = server.user();
    request.ftp.password = server.password();
    request.ftp.security = TransferSecurity::PlainFtp; // the test server offers no TLS
    request.ftp.connections = 2;
    return request;
}

// A macro and not a function because QSKIP and QFAIL return from the function they stand in, and
// here that must be the test itself. The same return keeps the Skip case from running on into
// Fail. The fixture is declared in the caller's scope and lives to the end of the test.
#define QV_CREATE_SHARED(fixture, contents)                                                                            \
    TestCatalog fixture;                                                                                               \
    switch (fixture.create(CatalogEngine::Postgres, (contents))) {                                                     \
    case TestCatalog::Setup::Ready:                                                                                    \
        break;                                                                                                         \
    case TestCatalog::Setup::Skip:                                                                                     \
        QSKIP(qPrintable(fixture.problem()));                                                                          \
    case TestCatalog::Setup::Fail:                                                                                     \
        QFAIL(qPrintable(fixture.problem()));                                                                          \
    }

// The offices are declared after the fixture, so their connections close before it is destroyed.
// The last check has no semicolon; the line that uses the macro supplies it.
#define QV_OPEN_SHARED(fixture, a, b)                                                                                  \
    QV_CREATE_SHARED(fixture, TestCatalog::Contents::Starter);                                                         \
    Office a;                                                                                                          \
    Office b;                                                                                                          \
    QVERIFY2(a.open(fixture), qPrintable(a.problem));                                                                  \
    QVERIFY2(b.open(fixture), qPrintable(b.problem))

} // namespace

// Each slot sets up its own database and offices, so no slot depends on what an earlier one left.
// Only the cached demo photos are shared.
class SharedCatalogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A file larger than several chunks goes whole, and a copy that differs from
    // the stored digest is fetched again.
    void largeFileTravelsInChunks()
    {
        QV_OPEN_SHARED(fixture, a, b);
        // Three full chunks and a remainder of 12345 bytes make four rows, the number checked
        // below. The array may start uninitialised because the loop fills each byte.
        QByteArray bytes(3 * PictureFileStore::ChunkSize + 12345, Qt::Uninitialized);
        // The fixed seed gives the same bytes on each run, so a failure can be repeated.
        QRandomGenerator generator(24);
        for (char &c : bytes)
            c = char(generator.bounded(256));
        const QString name = u"Pic1000100.dat"_s;
        QVERIFY(writeFile(a.data + name, bytes));
        const PictureFileStore storeA(a.catalog, a.data);
        QVERIFY(storeA.shared());
        // Upload runs inside a write transaction, and the status the lambda returns decides
        // whether its rows stay; the rollback case at the end of this test depends on that.
        QVERIFY(WithWriteTransaction(a.catalog, [&] { return storeA.Upload(name); }).ok);
        const auto chunks = CatalogQueries(a.catalog).scalar(
            u"SELECT count(*) FROM \"PictureFileChunks\" WHERE \"FileName\" = ?"_s, {name}, {});
        QVERIFY(chunks);
        QCOMPARE(chunks->toInt(), 4);

        const PictureFileStore storeB(b.catalog, b.data);
        // B's folder has no such file yet, so this fetch has to build it from the stored chunks.
        QVERIFY(storeB.Fetch({name}).ok);
        QVERIFY(readAll(b.data + name) == bytes);

        // A damaged copy (one byte changed, same size) is replaced by the stored file.
        QByteArray damaged = bytes;
        // Flipping the lowest bit always changes the byte and never the length, so a comparison of
        // sizes alone could not notice the damage.
        damaged[damaged.size() - 1] = char(damaged.back() ^ 0x01);
        QVERIFY(writeFile(b.data + name, damaged));
        QVERIFY(storeB.Fetch({name}).ok);
        QVERIFY(readAll(b.data + name) == bytes);

        // A write that is rolled back leaves the server's file as it was.
        QVERIFY(writeFile(a.data + name, QByteArray("otro contenido")));
        // The upload itself goes through and the failure returned after it undoes the transaction.
        QVERIFY(!WithWriteTransaction(a.catalog, [&] {
                     if (const CatalogStatus up = storeA.Upload(name); !up.ok)
                         return up;
                     return CatalogStatus::failure(CatalogError{u"anulado"_s, {}, {}});
                 }).ok);
        // B already holds the right bytes. Had the rolled back upload stayed on the server, this
        // fetch would replace them with the short text and the next check would fail.
        QVERIFY(storeB.Fetch({name}).ok);
        QVERIFY(readAll(b.data + name) == bytes);
    }

    // A photo added or replaced by A is in B's album and in B's site, byte for byte.
    void photoAddedByOneOfficeIsSeenByTheOther()
    {
        QV_OPEN_SHARED(fixture, a, b);
        // Both photos are taken with at() further down, which needs an index that exists.
        QCOMPARE(DemoPhotos().size(), 2);
        QVERIFY(fixture.addProduct(kProduct, u"R1"_s, u"Centro"_s, 150000.0, 0,
                                   CatalogDateText(QDateTime::currentDateTime())));
        QVERIFY(fixture.addText(u"Products"_s, QString::number(kProduct), u"ES"_s, 0, u"Piso en el centro"_s));
        // Lies beside A's data folder and not in it, so the album has to bring the photo in
        // itself.
        const QString source = a.dir.filePath(u"foto.jpg"_s);
        QVERIFY(writeFile(source, DemoPhotos().at(0)));
        auto albumA = a.album();
        QVERIFY(albumA->AddPicture(source).done());
        // The name the album gave the file. It is the same below both data folders and is the key
        // in the PictureFiles table.
        const QString fileName = albumA->pictures().at(0).PicturePath;

        auto albumB = b.album();
        QCOMPARE(albumB->count(), 1);
        QVERIFY(readAll(albumB->pictureFilePath(albumB->pictures().at(0))) == DemoPhotos().at(0));

        // Replaced in A ("Cambiar"): B's next look at the album brings the new file.
        QVERIFY(writeFile(source, DemoPhotos().at(1)));
        QVERIFY(albumA->StorePictureFile(source).done());
        albumB = b.album();
        QVERIFY(readAll(b.data + fileName) == DemoPhotos().at(1));

        // B's generation, from a data folder that lost the file, equals A's.
        QVERIFY(QFile::remove(b.data + fileName));
        QTemporaryDir sites;
        QString message;
        const auto siteA = PublishedSite(a.request(sites.filePath(u"a/"_s)), &message);
        QVERIFY2(!siteA.isEmpty(), qPrintable(message));
        const auto siteB = PublishedSite(b.request(sites.filePath(u"b/"_s)), &message);
        QVERIFY2(!siteB.isEmpty(), qPrintable(message));
        QCOMPARE(FirstDifference(siteA, siteB), QString());
        // Keeps the comparison above from passing on two sites that both lack the photo: a .jpg
        // named with this picture's id must be in A's site, and so in B's equal one.
        const QString pictureId = QString::number(albumA->pictures().at(0).PictureId);
        const QStringList names = siteA.keys();
        QVERIFY(std::any_of(names.begin(), names.end(),
                            [&](const QString &name) { return name.contains(pictureId) && name.endsWith(u".jpg"_s); }));

        // Deleted in B: gone from the server, and from A's next generation.
        QVERIFY(albumB->DeletePicture().done());
        // Asked over A's connection, so the deletion made by B has to be committed to be seen.
        const auto left = CatalogQueries(a.catalog).scalar(
            u"SELECT count(*) FROM \"PictureFiles\" WHERE \"FileName\" = ?"_s, {fileName}, {});
        QVERIFY(left);
        QCOMPARE(left->toInt(), 0);
    }

    // What A sent is known to B: B's publish sends nothing; and two publishes of the
    // catalog run one after the other, the second office told who publishes.
    void publishingStateIsShared()
    {
        QV_OPEN_SHARED(fixture, a, b);
        QVERIFY(fixture.addProduct(kProduct, u"R1"_s, u"Centro"_s, 150000.0, 0,
                                   CatalogDateText(QDateTime::currentDateTime())));
        QVERIFY(fixture.addText(u"Products"_s, QString::number(kProduct), u"ES"_s, 0, u"Piso en el centro"_s));
        const QString source = a.dir.filePath(u"foto.jpg"_s);
        QVERIFY(writeFile(source, DemoPhotos().value(0)));
        QVERIFY(a.album()->AddPicture(source).done());

        // Declared before the server so that the folder is removed only after the server object is
        // gone.
        QTemporaryDir serverRoot;
        TestFtpServer server;
        QVERIFY2(server.start(serverRoot.path(), false), qPrintable(server.problem()));
        {
            Run runA;
            QVERIFY(runA.start(ToFtp(a.request({}), server)));
            QVERIFY(runA.done());
            QVERIFY2(runA.outcome().ok, qPrintable(runA.outcome().message));
            QVERIFY(runA.outcome().filesPublished > 0);
            Run runB;
            // B has sent nothing from its own data folder and does not ask for everything to be
            // generated again. Zero files published therefore means that it read A's record of
            // sent files from the catalog.
            QVERIFY(runB.start(ToFtp(b.request({}, false), server)));
            QVERIFY(runB.done());
            QVERIFY2(runB.outcome().ok, qPrintable(runB.outcome().message));
            QCOMPARE(runB.outcome().filesPublished, 0);
            // With a shared catalog the record of sent files is not kept in a file of the data
            // folder.
            QVERIFY(!QFile::exists(b.data + u"md5control.txt"_s));
        }

        // While another computer publishes: refused at once, or waited for.
        {
            // Held through a pointer so that reset() can release the lock in the middle of the
            // test.
            auto other = std::make_unique<SharedUpdateLock>(a.catalog);
            QVERIFY(other->acquire(false).ok);
            Run refused;
            // The run does start; the refusal arrives afterwards as its outcome.
            QVERIFY(refused.start(ToFtp(b.request({}), server)));
            QVERIFY(refused.done());
            QVERIFY(!refused.outcome().ok);
            // Lock and run live in one process here, so ThisHolder() gives the very text the
            // message must name as holder.
            QVERIFY2(refused.outcome().message.contains(SharedUpdateLock::ThisHolder()),
                     qPrintable(refused.outcome().message));

            Run waits;
            WebUpdateRequest request = ToFtp(b.request({}), server);
            request.waitIfBusy = true;
            QVERIFY(waits.start(std::move(request)));
            QVERIFY(waits.waiting.wait(240000) || waits.waiting.size() == 1);
            // It has reported that it waits and must not finish while the lock is held; the reset
            // below is what lets it go on.
            QVERIFY(waits.finished.isEmpty());
            other.reset();
            QVERIFY(waits.done());
            QVERIFY2(waits.outcome().ok, qPrintable(waits.outcome().message));
        }

        // Both at once, each with everything to send: one after the other, and the
        // server ends with the site.
        QTemporaryDir local;
        QString message;
        // The reference copy, generated locally, that the server folder is compared with at the
        // end.
        const auto site = PublishedSite(a.request(local.filePath(u"site/"_s)), &message);
        QVERIFY2(!site.isEmpty(), qPrintable(message));
        QVERIFY(QDir(serverRoot.filePath(u"sitio"_s)).removeRecursively());
        // The record has to be emptied along with the server folder. If it stayed, both runs would
        // take the files as sent already and the folder would remain empty.
        QVERIFY(CatalogQueries(a.catalog).execute(u"DELETE FROM \"SentFiles\""_s, {}, {}));
        Run first;
        Run second;
        WebUpdateRequest fromA = ToFtp(a.request({}), server);
        WebUpdateRequest fromB = ToFtp(b.request({}), server);
        // Without this the run that finds the lock taken would be refused instead of waiting its
        // turn.
        fromA.waitIfBusy = fromB.waitIfBusy = true;
        QVERIFY(first.start(std::move(fromA)));
        QVERIFY(second.start(std::move(fromB)));
        QVERIFY(first.done());
        QVERIFY(second.done());
        QVERIFY2(first.outcome().ok, qPrintable(first.outcome().message));
        QVERIFY2(second.outcome().ok, qPrintable(second.outcome().message));
        // Whichever ran second found everything sent by the first.
        QCOMPARE(qMin(first.outcome().filesPublished, second.outcome().filesPublished), 0);
        QVERIFY(qMax(first.outcome().filesPublished, second.outcome().filesPublished) > 0);
        const auto onServer = filesBelow(serverRoot.filePath(u"sitio"_s));
        QCOMPARE(FirstDifference(site, onServer), QString());
    }

    // The demo catalog copied by the command line into a new database: the source
    // stays as it was, and the copy gives the same site, byte for byte.
    void copiedDemoCatalogGivesTheSameSite()
    {
        // No catalog is put into the database, because creating one there is the job of the copy
        // command.
        QV_CREATE_SHARED(fixture, TestCatalog::Contents::EmptyDatabase);
        QTemporaryDir dir;
        const QString demo = dir.filePath(u"demo/"_s);
        DemoFolderOptions options;
        options.now = QDateTime::currentDateTime().addDays(-2);
        QVERIFY(CreateDemoDataFolder(demo, options).ok);
        // The WAL journal's shared-memory index ("-shm") is rewritten by every reader, and a
        // reader makes the journal ("-wal") when it is missing: empty, it holds no data.
        const auto contents = [&demo] {
            auto files = filesBelow(demo);
            files.remove(u"Quorvia.qdb-shm"_s);
            // Only an empty journal is left out. One with content stays in the map, so a write
            // that the copy left in it would show as a difference.
            if (files.value(u"Quorvia.qdb-wal"_s).isEmpty())
                files.remove(u"Quorvia.qdb-wal"_s);
            return files;
        };
        const auto before = contents();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The password travels in the environment and not in the arguments; the check below makes
        // sure the output does not show it either.
        environment.insert(u"QUORVIA_DB_PASSWORD"_s, fixture.password());
        const QStringList copy{u"catalog"_s, u"copy"_s, u"--to"_s, fixture.location().displayName(), u"--data"_s, demo};
        const TestSupport::CliRun copied = TestSupport::RunCli(copy, environment);
        QVERIFY2(copied.ok(), qPrintable(copied.err + copied.out));
        QVERIFY2(!copied.out.contains(fixture.password()), qPrintable(copied.out));
        QCOMPARE(FirstDifference(before, contents()), QString());
        // A database that holds a catalog already is never copied into.
        const TestSupport::CliRun again = TestSupport::RunCli(copy, environment);
        QCOMPARE(again.exitCode, 1);

        // open() is used for its template and folder; afterwards the connection is swapped for the
        // demo's SQLite file and data is pointed at the demo folder. That must come after open(),
        // which sets both itself.
        Office original;
        QVERIFY2(original.open(fixture), qPrintable(original.problem)); // template, data folder
        original.catalog.CloseCatalog();
        QVERIFY(original.catalog.OpenCatalog(CatalogLocation::sqliteFile(demo + u"Quorvia.qdb"_s)).ok);
        original.data = demo;
        // Its data folder starts without pictures, so those in its site have to come out of the
        // copied catalog.
        Office copy2;
        QVERIFY2(copy2.open(fixture), qPrintable(copy2.problem));
        QTemporaryDir sites;
        QString message;
        const auto siteOriginal = PublishedSite(original.request(sites.filePath(u"original/"_s)), &message);
        QVERIFY2(!siteOriginal.isEmpty(), qPrintable(message));
        const auto siteCopy = PublishedSite(copy2.request(sites.filePath(u"copy/"_s)), &message);
        QVERIFY2(!siteCopy.isEmpty(), qPrintable(message));
        // Guards against two sites that are equal only because hardly anything was generated.
        QVERIFY(siteOriginal.size() > 50);
        QCOMPARE(FirstDifference(siteOriginal, siteCopy), QString());
    }
};

// A class with Q_OBJECT that is defined in a .cpp file needs the moc output included at the end of
// that same file.
QV_TEST_GUILESS_MAIN(SharedCatalogTest)
#include "tst_sharedcatalog.moc"
