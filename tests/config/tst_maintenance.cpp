/*
 * Runs the maintenance tools on temporary folders and catalogs: shrinking pictures, compacting the
 * catalog, moving the data folder, and making and restoring backups. The usual pattern is to take
 * digests of a folder, run the tool and compare, which shows both the wanted changes and anything
 * altered by accident. Progress is followed through a ToolMonitor, whose step names let a test
 * check the order of the work or cancel it midway. Failures are provoked on purpose, and the data
 * must then be exactly what it was before.
 */
#include "catalog/Catalog.h"
#include "catalog/StarterCatalog.h"
#include "config/CompactCatalog.h"
#include "config/DataBackup.h"
#include "config/MoveDataFolder.h"
#include "config/NormalisePictures.h"
#include "config/SafeFiles.h"
#include "demo/DemoPhotos.h"
#include "generator/PhotoDecoder.h"
#include "publish/WebUpdate.h"
#include "support/TestCatalog.h"
#include "support/TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <archive.h>
#include <archive_entry.h>

using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened gives an invalid size, which differs from the sizes the tests
// expect, so the comparison in the caller fails. The size is the upright one, with the orientation
// of the header applied.
QSize photoSize(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ReadPhotoHeader(file.readAll(), path).uprightSize();
}

// Replaces an existing file. A failed QVERIFY leaves this helper but not its caller, so the test
// is marked as failed while its remaining lines still run.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Relative path -> MD5 of every file under folder.
QMap<QString, QByteArray> folderDigests(const QString &folder)
{
    // Comparing two of these maps shows files that were added, removed, renamed or changed. Empty
    // folders leave no trace in them, so tests that care about those check separately.
    QMap<QString, QByteArray> digests;
    // Links to folders are not followed, so a linked data folder is not listed twice.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Relative names make the map of a moved folder comparable with that of the original.
        digests.insert(QDir(folder).relativeFilePath(path), FileMd5(path));
    }
    return digests;
}

// Scene and last value are fixed, so two pictures differ by the size and format asked for.
QByteArray photo(QSize size, demo::PhotoFormat format = demo::PhotoFormat::Jpeg)
{
    return demo::MakePhoto({demo::PhotoScene::HouseFront, size, format, 7});
}

// Gives -1 when the catalog cannot be opened or read, which stays apart from 0 for an empty table.
qint64 productCount(const QString &catalogFile)
{
    Catalog catalog;
    if (!catalog.OpenCatalog(CatalogLocation::sqliteFile(catalogFile)).ok)
        return -1;
    // Declared after the catalog and so destroyed before it: Qt wants no query left on a
    // connection that is being closed.
    QSqlQuery query(catalog.database());
    if (!query.exec(u"SELECT COUNT(*) FROM Products"_s) || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

} // namespace

// Each test works in its own temporary folder or TestCatalog; the one thing they share is the
// locale set at the start.
class MaintenanceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected messages use the Spanish decimal comma, as in 6,0MB, whatever the locale of the
    // machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain)); }

    void normalisePicture_data()
    {
        // The format travels as an int and is cast back in the test. The last two columns say
        // whether the file is replaced and which size it must have afterwards.
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("rewritten");
        QTest::addColumn<QSize>("result");
        // Halved to the limit: 1536 * 1024 / 2048 = 768.
        QTest::newRow("wide jpeg") << QSize(2048, 1536) << int(demo::PhotoFormat::Jpeg) << true << QSize(1024, 768);
        // Wider than 1024, so it is scaled, and for a tall picture the height is what ends at
        // 1024: 1200 * 1024 / 1600 = 768.
        QTest::newRow("tall jpeg wider than 1024")
            << QSize(1200, 1600) << int(demo::PhotoFormat::Jpeg) << true << QSize(768, 1024);
        // The width decides whether to scale. At 800 it is below the limit, so a height of 1600 is
        // left alone.
        QTest::newRow("tall jpeg not wider than 1024")
            << QSize(800, 1600) << int(demo::PhotoFormat::Jpeg) << false << QSize(800, 1600);
        // The limit itself is still allowed; scaling starts above it.
        QTest::newRow("1024 wide is not scaled")
            << QSize(1024, 700) << int(demo::PhotoFormat::Jpeg) << false << QSize(1024, 700);
        // Small enough to keep its size, but a bitmap is stored again as JPEG.
        QTest::newRow("small bitmap re-encoded")
            << QSize(800, 600) << int(demo::PhotoFormat::Bmp) << true << QSize(800, 600);
        // Both reasons at once, format and width: 900 * 1024 / 1600 = 576.
        QTest::newRow("wide gif") << QSize(1600, 900) << int(demo::PhotoFormat::Gif) << true << QSize(1024, 576);
    }

    void normalisePicture()
    {
        QFETCH(QSize, stored);
        QFETCH(int, format);
        QFETCH(bool, rewritten);
        QFETCH(QSize, result);
        QTemporaryDir dir;
        // The name is the same for each format, so the tool has to recognise the picture by its
        // content.
        const QString path = dir.filePath(u"Pic1000101.dat"_s);
        const QByteArray original = photo(stored, demo::PhotoFormat(format));
        writeFile(path, original);

        // The folder for the originals does not exist yet; it should appear only if there is
        // something to keep.
        const NormalisedPicture done = NormalisePicture(path, dir.filePath(u"OriginalPics"_s));
        // Reduced to a yes or no, because there is more than one way for a picture to stay
        // unwritten.
        QCOMPARE(done.outcome == NormaliseOutcome::Rewritten, rewritten);
        QCOMPARE(photoSize(path), result);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray now = file.readAll();
        if (rewritten) {
            // FF D8 starts every JPEG stream, so this also proves the conversion in the bitmap and
            // GIF rows.
            QVERIFY(now.startsWith("\xFF\xD8"));
            // No metadata: a JFIF header and nothing of the original's.
            QVERIFY(!now.contains("Exif"));
            // The copy has to match the first file byte for byte, not just show the same picture.
            QCOMPARE(FileMd5(dir.filePath(u"OriginalPics/Pic1000101.dat"_s)),
                     QCryptographicHash::hash(original, QCryptographicHash::Md5));
        } else {
            QCOMPARE(now, original);
            QVERIFY(!QFileInfo::exists(dir.filePath(u"OriginalPics/Pic1000101.dat"_s)));
        }
        // Folders are not listed here, so OriginalPics does not count; a temporary file left
        // behind would.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"Pic1000101.dat"_s});
    }

    void normalisePicturesTwice()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(u"Pic1000101.dat"_s), photo({2048, 1536}));
        // Lower and upper case are mixed on purpose: the file must be found as a product photo and
        // keep its spelling.
        writeFile(dir.filePath(u"pic1000102.DAT"_s), photo({1200, 1600}));
        writeFile(dir.filePath(u"Pic1000103.dat"_s), photo({800, 1600}));
        // Named like a photo but unreadable. It must be reported by name and left untouched
        // without failing the run.
        writeFile(dir.filePath(u"Pic1000104.dat"_s), "not a picture at all");
        // Wide enough to be scaled, so its name alone protects it.
        writeFile(dir.filePath(u"CorpLogo.dat"_s), photo({2048, 1536}));
        const QMap<QString, QByteArray> before = folderDigests(dir.path());

        const NormaliseSummary first = NormalisePictures(dir.path());
        QVERIFY(first.ok);
        // The 2048 and the 1200 wide pictures; the 800 wide one needs no work.
        QCOMPARE(first.rewritten, 2);
        QCOMPARE(first.undecodable, QStringList{u"Pic1000104.dat"_s});
        QVERIFY2(first.message.startsWith(u"Normalizadas 2 fotografías. Ahorro de "_s), qPrintable(first.message));
        QVERIFY2(first.message.contains(u"Pic1000104.dat"_s), qPrintable(first.message));
        // The first line is the summary, and the names of unreadable files follow on later lines.
        QCOMPARE(first.message.section(u'\n', 0, 0), NormaliseSummaryText(2, first.bytesBefore, first.bytesAfter));
        QVERIFY(first.bytesAfter < first.bytesBefore);
        QCOMPARE(photoSize(dir.filePath(u"pic1000102.DAT"_s)), QSize(768, 1024));
        // The corporate pictures are not product photos.
        QCOMPARE(FileMd5(dir.filePath(u"CorpLogo.dat"_s)), before.value(u"CorpLogo.dat"_s));
        QCOMPARE(FileMd5(dir.filePath(u"Pic1000104.dat"_s)), before.value(u"Pic1000104.dat"_s));

        // Taken after the first run, so it includes the copies in OriginalPics.
        const QMap<QString, QByteArray> afterFirst = folderDigests(dir.path());
        // The rewritten pictures are now JPEG files within the limit and no longer qualify. The
        // copies in OriginalPics are still too wide, so the tool must not go down into that
        // folder.
        const NormaliseSummary second = NormalisePictures(dir.path());
        QCOMPARE(second.rewritten, 0);
        QVERIFY2(second.message.startsWith(u"Normalizadas 0 fotografías. Ahorro de 0,0MB (0%)"_s),
                 qPrintable(second.message));
        QCOMPARE(folderDigests(dir.path()), afterFirst);
        // The kept copy is still the first picture; a second run that saved the reduced one over
        // it would lose the original for good.
        QCOMPARE(afterFirst.value(u"OriginalPics/Pic1000101.dat"_s), before.value(u"Pic1000101.dat"_s));
        QCOMPARE(afterFirst.value(u"OriginalPics/pic1000102.DAT"_s), before.value(u"pic1000102.DAT"_s));
    }

    void normaliseWithoutPhotos()
    {
        QTemporaryDir dir;
        // The folder is not empty, but nothing in it is named like a photo. That counts as success
        // with its own message.
        writeFile(dir.filePath(u"Quorvia.qdb"_s), "x");
        const NormaliseSummary summary = NormalisePictures(dir.path());
        QVERIFY(summary.ok);
        QCOMPARE(summary.message, u"No hay fotografías en la carpeta de datos: no hay nada que normalizar."_s);
    }

    void summaryText_data()
    {
        QTest::addColumn<qint64>("before");
        QTest::addColumn<qint64>("after");
        QTest::addColumn<QString>("text");
        // A megabyte is a million bytes here: 6,000,000 saved gives 6,0MB, where 1,048,576 to the
        // megabyte would give 5,7.
        QTest::newRow("plain") << qint64(10'000'000) << qint64(4'000'000) << u"Ahorro de 6,0MB (60%)"_s;
        // 25 of 1000 bytes is 2.5%, and the nearest even number is 2.
        QTest::newRow("half rounds to even, down") << qint64(1000) << qint64(975) << u"Ahorro de 0,0MB (2%)"_s;
        // 35 of 1000 bytes is 3.5%, which goes up to 4. Together with the row above this rules out
        // plain rounding half up.
        QTest::newRow("half rounds to even, up") << qint64(1000) << qint64(965) << u"Ahorro de 0,0MB (4%)"_s;
        // Nothing before means a division by zero in the percentage unless that case is handled;
        // 0% is expected.
        QTest::newRow("nothing") << qint64(0) << qint64(0) << u"Ahorro de 0,0MB (0%)"_s;
    }

    void summaryText()
    {
        QFETCH(qint64, before);
        QFETCH(qint64, after);
        QFETCH(QString, text);
        QCOMPARE(NormaliseSummaryText(3, before, after), u"Normalizadas 3 fotografías. "_s + text);
    }

    void compactTwiceKeepsOneBackup()
    {
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        // Products 10001 to 10050; the delete below takes those above 10020, so 20 remain and
        // there is free space to reclaim.
        for (int id = 1; id <= 50; ++id)
            QVERIFY2(fixture.addProduct(10000 + id, u"R%1"_s.arg(id)), qPrintable(fixture.lastError()));
        QVERIFY(fixture.exec(u"DELETE FROM Products WHERE ProductId > 10020"_s));
        const QString path = fixture.location().filePath;
        // The tool replaces the file, so the fixture must not hold it open.
        fixture.catalog().CloseCatalog();

        QStringList steps;
        ToolMonitor monitor;
        // The view may not outlive the call, so the step is copied into a string.
        monitor.onStep = [&](QStringView step) { steps << step.toString(); };
        const ToolResult first = CompactCatalog(fixture.location(), {}, monitor);
        QVERIFY2(first.ok, qPrintable(first.message));
        QVERIFY2(first.message.startsWith(u"El Compactado/Reparado de la Base de Datos finalizado con éxito"_s),
                 qPrintable(first.message));
        QVERIFY2(first.message.contains(u"no ha encontrado ningún daño"_s), qPrintable(first.message));
        // The backup comes before the rename, so the old catalog is already saved when the new
        // file takes its place.
        QCOMPARE(steps, (QStringList{u"copied"_s, u"checked"_s, u"backedup"_s, u"renamed"_s}));
        // This state is what the second run should put into the backup.
        const QByteArray afterFirst = FileMd5(path);
        const ToolResult second = CompactCatalog(fixture.location(), {});
        QVERIFY2(second.ok, qPrintable(second.message));

        // The pattern would also catch working copies or journal files next to the catalog. The
        // single .bak shows that the second run replaced the first one's.
        const QStringList companions = QDir(fixture.folder()).entryList({u"Quorvia.qdb*"_s}, QDir::Files);
        QCOMPARE(companions, (QStringList{u"Quorvia.qdb"_s, u"Quorvia.qdb.bak"_s}));
        // The backup is the catalog as it was before the last compaction.
        QCOMPARE(FileMd5(path + u".bak"_s), afterFirst);
        QCOMPARE(productCount(path), 20);
        QCOMPARE(productCount(path + u".bak"_s), 20);
    }

    void compactRefusesADamagedCopy()
    {
        // A file that is not a database at all: the catalog stays as it was and no copy is left.
        QTemporaryDir dir;
        const QString path = dir.filePath(u"Quorvia.qdb"_s);
        writeFile(path, QByteArray(8192, 'x'));
        const QByteArray digest = FileMd5(path);
        const ToolResult result = CompactCatalog(CatalogLocation::sqliteFile(path), {});
        QVERIFY(!result.ok);
        QVERIFY2(result.message.startsWith(u"No se ha podido Compactar/Reparar la Base de Datos"_s),
                 qPrintable(result.message));
        QCOMPARE(FileMd5(path), digest);
        // Neither a working copy nor a .bak may remain: a failed run must not leave a bad file
        // that looks like a backup.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"Quorvia.qdb"_s});
    }

    void compactOnServer_data() { TestCatalog::addEngineRows(); }
    void compactOnServer()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(fixture.addProduct(10001, u"R1"_s));
        // Closed before compacting and opened again afterwards, which also shows that the catalog
        // still accepts its password.
        fixture.catalog().CloseCatalog();
        const ToolResult result = CompactCatalog(fixture.location(), fixture.password());
        QVERIFY2(result.ok, qPrintable(result.message));
        QVERIFY(fixture.catalog().OpenCatalog(fixture.location(), fixture.password()).ok);
        QSqlQuery query(fixture.catalog().database());
        // PostgreSQL folds unquoted names to lower case, so the mixed-case names have to be
        // quoted.
        QVERIFY2(query.exec(u"SELECT \"ProductRef\" FROM \"Products\" WHERE \"ProductId\" = 10001"_s),
                 qPrintable(query.lastError().text()));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), u"R1"_s);
    }

    void moveToTheCurrentFolderMovesNothing_data()
    {
        // A marker rather than a path, since the temporary folder is not known until the test
        // runs. Empty means the same text as the source.
        QTest::addColumn<QString>("target");
        QTest::newRow("same text") << QString();
        QTest::newRow("without the final slash") << u"noslash"_s;
        QTest::newRow("through a link") << u"link"_s;
    }

    void moveToTheCurrentFolderMovesNothing()
    {
        QFETCH(QString, target);
        QTemporaryDir dir;
        const QString data = dir.filePath(u"data/"_s);
        QVERIFY(QDir().mkpath(data));
        writeFile(data + u"Quorvia.qdb"_s, "catalog");
        writeFile(data + u"Pic1000101.dat"_s, "photo");
        QString to = data;
        // Gives .../data against .../data/, the same folder in different text.
        if (target == u"noslash"_s)
            to.chop(1);
        if (target == u"link"_s) {
            to = dir.filePath(u"link"_s);
            // Here the texts have nothing in common, so the tool has to resolve the link to notice
            // that source and target are one folder. Copying and then removing would otherwise
            // destroy the data.
            QVERIFY(QFile::link(data, to));
        }
        const QMap<QString, QByteArray> before = folderDigests(dir.path());
        bool switched = false;
        // The callback assigns and returns in one expression. It must not run at all, as there are
        // no new settings to store.
        const ToolResult result = MoveDataFolder({data, to, false, data + u"Default.qvt"_s},
                                                 [&](const MovedSettings &, QString *) { return switched = true; });
        QVERIFY(result.ok);
        QVERIFY(!switched);
        QCOMPARE(result.message,
                 u"No se ha movido la Base de Datos, dado que esta ya se encuentra en el Directorio \n"_s +
                     QDir::toNativeSeparators(data));
        QCOMPARE(folderDigests(dir.path()), before);
    }

    void moveCopiesVerifiesAndSwitches_data()
    {
        // Tells whether the catalog lives on a database server, in which case the files tied to it
        // stay behind.
        QTest::addColumn<bool>("server");
        QTest::newRow("sqlite catalog: everything") << false;
        QTest::newRow("server catalog: pictures and template") << true;
    }

    void moveCopiesVerifiesAndSwitches()
    {
        QFETCH(bool, server);
        QTemporaryDir dir;
        const QString data = dir.filePath(u"data/"_s);
        QVERIFY(QDir().mkpath(data + u"OriginalPics"_s));
        QVERIFY(QDir().mkpath(data + u"temp"_s));
        writeFile(data + u"Quorvia.qdb"_s, "catalog");
        writeFile(data + u"Pic1000101.dat"_s, photo({640, 480}));
        writeFile(data + u"CorpLogo.dat"_s, "logo");
        writeFile(data + u"Mine.qvt"_s, "template");
        writeFile(data + u"md5control.txt"_s, "control");
        // Shares its name with a photo one level up; the relative path keeps the two apart in the
        // digests.
        writeFile(data + u"OriginalPics/Pic1000101.dat"_s, "original");
        writeFile(data + u"temp/page.html"_s, "preview");
        const QMap<QString, QByteArray> before = folderDigests(data);
        // Neither this folder nor its parent exists, and the final slash is missing; the tool has
        // to supply all of it.
        const QString to = dir.filePath(u"elsewhere/new"_s);

        MovedSettings moved;
        QStringList steps;
        ToolMonitor monitor;
        // The monitor is called from inside the move, which makes it possible to look at the old
        // folder between two steps.
        monitor.onStep = [&](QStringView step) {
            steps << step.toString();
            // Nothing of the old folder is removed before the settings are switched.
            if (step == u"switched")
                QCOMPARE(folderDigests(data), before);
        };
        const ToolResult result = MoveDataFolder(
            {data, to, server, data + u"Mine.qvt"_s},
            [&](const MovedSettings &values, QString *) {
                // Returning true reports the settings as stored, and from then on the old files
                // may be removed.
                moved = values;
                return true;
            },
            monitor);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.message, u"Los archivos de la Base de Datos se han movido con éxito"_s);
        QCOMPARE(moved.dataFolder, to + u'/');
        // The template lay in the data folder, so its path is rewritten along with it.
        QCOMPARE(moved.templatePath, to + u"/Mine.qvt"_s);
        QCOMPARE(steps, (QStringList{u"copying"_s, u"copied"_s, u"switched"_s, u"removing"_s, u"removed"_s}));
        const QMap<QString, QByteArray> after = folderDigests(to);
        QMap<QString, QByteArray> expected = before;
        if (server) {
            // With a server the local catalog file, the control file and the temporary pages are
            // not taken along; pictures, originals and template are.
            for (const QString &stays : {u"Quorvia.qdb"_s, u"md5control.txt"_s, u"temp/page.html"_s})
                expected.remove(stays);
        }
        QCOMPARE(after, expected);
        // What remains in the old folder is the starting content minus what was moved: nothing
        // without a server, three files with one.
        QMap<QString, QByteArray> left = before;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            left.remove(it.key());
        QCOMPARE(folderDigests(data), left);
        // Once emptied, the old folder itself goes. The digests cannot show this, because a
        // missing folder and an empty one both give an empty map.
        QCOMPARE(QFileInfo::exists(data), server);
    }

    void moveFailureOrCancelLeavesTheOldFolder_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("settings cannot be saved") << u"switch"_s;
        QTest::newRow("cancelled while copying") << u"cancel"_s;
        QTest::newRow("a name already in the target") << u"conflict"_s;
    }

    void moveFailureOrCancelLeavesTheOldFolder()
    {
        QFETCH(QString, how);
        QTemporaryDir dir;
        const QString data = dir.filePath(u"data/"_s);
        QVERIFY(QDir().mkpath(data + u"OriginalPics"_s));
        // Pic1000100.dat to Pic1000104.dat, each with its own length and letter, so mixed-up
        // copies would show in the digests.
        for (int index = 0; index < 5; ++index)
            writeFile(data + u"Pic100010%1.dat"_s.arg(index), QByteArray(1000 + index, char('a' + index)));
        writeFile(data + u"OriginalPics/Pic1000101.dat"_s, "original");
        const QMap<QString, QByteArray> before = folderDigests(data);
        const QString to = dir.filePath(u"target/"_s);
        // The target exists beforehand and must still be there afterwards, with its content
        // unchanged.
        QVERIFY(QDir().mkpath(to));
        // Clashes with the photo of index 3. The foreign file may be neither overwritten nor
        // removed during the cleanup.
        if (how == u"conflict"_s)
            writeFile(to + u"Pic1000103.dat"_s, "someone else's");
        const QMap<QString, QByteArray> targetBefore = folderDigests(to);

        // An atomic because the flag is raised by one party and polled by another while the tool
        // runs.
        std::atomic_bool cancel = false;
        ToolMonitor monitor;
        monitor.cancel = &cancel;
        monitor.onStep = [&](QStringView step) {
            // Raised at the very start of the copying, so the tool has to look at the flag after
            // reporting this step.
            if (step == u"copying" && how == u"cancel"_s)
                cancel = true;
        };
        bool switchCalled = false;
        const ToolResult result = MoveDataFolder(
            {data, to, false, u"/elsewhere/Default.qvt"_s},
            [&](const MovedSettings &, QString *error) {
                // Plays a settings file that cannot be written: an error text and false. By then
                // the copies are complete and have to be taken back.
                switchCalled = true;
                *error = u"disco lleno"_s;
                return false;
            },
            monitor);
        QVERIFY(!result.ok);
        // The other two rows must stop before the settings are touched.
        QCOMPARE(switchCalled, how == u"switch"_s);
        if (how == u"cancel"_s) {
            QVERIFY(result.cancelled);
            QCOMPARE(result.message, u"Se ha cancelado la operación de mover la Base de Datos"_s);
        } else {
            QVERIFY2(result.message.startsWith(u"No se ha podido mover la Base de Datos"_s),
                     qPrintable(result.message));
        }
        QCOMPARE(folderDigests(data), before);
        QCOMPARE(folderDigests(to), targetBefore);
        // An empty folder would slip past the digests, so the one created for the originals is
        // checked by itself.
        QVERIFY(!QFileInfo::exists(to + u"OriginalPics"_s));
    }
    void backupRoundTripAndDamagedArchives()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(u"data/"_s);
        QVERIFY(QDir().mkpath(data + u"OriginalPics"_s));
        // A real catalog, unlike the plain text used in the move tests, because its products are
        // counted after the restore.
        QVERIFY(CreateStarterCatalog(CatalogLocation::sqliteFile(data + u"Quorvia.qdb"_s)).ok);
        writeFile(data + u"Pic1000101.dat"_s, photo({640, 480}));
        writeFile(data + u"OriginalPics/Pic1000101.dat"_s, "original");
        writeFile(data + u"Default.qvt"_s, "template");
        // Named like an automatic copy, which the archive must leave out.
        writeFile(data + u"Quorvia.qdb.bak-20260101-100000000"_s, "an old automatic copy");
        const CatalogLocation location = CatalogLocation::sqliteFile(data + u"Quorvia.qdb"_s);
        const qint64 products = productCount(location.filePath);

        // A fixed moment makes the archive name predictable: 21 December 2026, 20:15:07 becomes
        // 20261221-201507.
        const QDateTime moment(QDate(2026, 12, 21), QTime(20, 15, 7));
        QStringList steps;
        ToolMonitor monitor;
        monitor.onStep = [&](QStringView step) { steps << step.toString(); };
        const BackupResult backup = CreateBackup(location, {}, data, dir.filePath(u"copias"_s), moment, monitor);
        QVERIFY2(backup.ok, qPrintable(backup.message));
        QCOMPARE(QFileInfo(backup.archivePath).fileName(), u"Quorvia-copia-20261221-201507.tar.zst"_s);
        QCOMPARE(steps, (QStringList{u"catalog"_s, u"written"_s}));
        // Hidden files are listed too, so a partial archive under a dotted name would be noticed.
        QCOMPARE(QDir(dir.filePath(u"copias"_s)).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"Quorvia-copia-20261221-201507.tar.zst"_s});

        // Into a folder that does not exist yet.
        const QString fresh = dir.filePath(u"nueva/Datos"_s);
        // Both nueva and Datos are missing and have to be created.
        const ToolResult restored =
            RestoreBackup(backup.archivePath, fresh, CatalogLocation::sqliteFile(fresh + u"/Quorvia.qdb"_s), {});
        QVERIFY2(restored.ok, qPrintable(restored.message));
        // The expected result is the source without two files: the catalog, which is checked by
        // its product count instead of its bytes, and the old automatic copy.
        QMap<QString, QByteArray> expected = folderDigests(data);
        expected.remove(u"Quorvia.qdb"_s);
        expected.remove(u"Quorvia.qdb.bak-20260101-100000000"_s);
        QMap<QString, QByteArray> got = folderDigests(fresh);
        QVERIFY(got.contains(u"Quorvia.qdb"_s));
        got.remove(u"Quorvia.qdb"_s);
        QCOMPARE(got, expected);
        QCOMPARE(productCount(fresh + u"/Quorvia.qdb"_s), products);

        // An archive cut short, or one whose entry leaves the folder, changes nothing.
        const QString cut = dir.filePath(u"cortada.tar.zst"_s);
        {
            QFile whole(backup.archivePath);
            QVERIFY(whole.open(QIODevice::ReadOnly));
            // Half of the archive: it starts correctly, so the damage shows up only once reading
            // has begun.
            writeFile(cut, whole.readAll().left(int(whole.size() / 2)));
        }
        const QString hostile = dir.filePath(u"hostil.tar.zst"_s);
        {
            // Built by hand with libarchive, since CreateBackup would not produce such an entry.
            // Filter and format have to be set before the file is opened, and the header goes
            // before the data.
            archive *a = archive_write_new();
            archive_write_add_filter_zstd(a);
            archive_write_set_format_pax_restricted(a);
            QCOMPARE(archive_write_open_filename(a, QFile::encodeName(hostile).constData()), ARCHIVE_OK);
            archive_entry *entry = archive_entry_new();
            archive_entry_set_pathname(entry, "../fuera.txt");
            // Has to match the four bytes written below, or the archive would be wrong in a second
            // way.
            archive_entry_set_size(entry, 4);
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_write_header(a, entry);
            archive_write_data(a, "mal\n", 4);
            archive_entry_free(entry);
            archive_write_close(a);
            archive_write_free(a);
        }
        // Taken once both archives exist, and from the parent folder: ../fuera.txt would land
        // beside data, where digests of data alone would miss it.
        const QMap<QString, QByteArray> before = folderDigests(dir.path());
        for (const QString &bad : {cut, hostile}) {
            // The target holds a working catalog and photos, so anything replaced before the
            // refusal would show.
            const ToolResult refused = RestoreBackup(bad, data, location, {});
            QVERIFY(!refused.ok);
            QVERIFY2(refused.message.startsWith(u"No se ha podido restaurar la copia de seguridad"_s),
                     qPrintable(refused.message));
            QCOMPARE(folderDigests(dir.path()), before);
            // Lists folders and hidden entries as well, to catch an empty working folder that the
            // digests ignore.
            QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     (QStringList{u"copias"_s, u"cortada.tar.zst"_s, u"data"_s, u"hostil.tar.zst"_s, u"nueva"_s}));
        }
    }

    void automaticCatalogBackupsCanBeRestored()
    {
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        QVERIFY(fixture.addProduct(10001, u"R1"_s));
        const QDateTime start(QDate(2026, 12, 1), QTime(9, 0));
        // The given time ends up in the name of the copy, so the copies can be addressed exactly
        // further down.
        QVERIFY(BackUpCatalog(fixture.catalog(), 3, start).ok);
        QVERIFY(fixture.addProduct(10002, u"R2"_s));
        // One minute later, so the second copy gets a name of its own. It holds two products and
        // the first copy one.
        QVERIFY(BackUpCatalog(fixture.catalog(), 3, start.addSecs(60)).ok);
        QVERIFY(fixture.addProduct(10003, u"R3"_s));
        const QString path = fixture.location().filePath;
        fixture.catalog().CloseCatalog();

        // The third product was added after the last copy, so it exists in the catalog alone.
        const QList<CatalogBackupFile> backups = ListCatalogBackups(path);
        QCOMPARE(backups.size(), 2);
        const QString oldest = path + u".bak-20261201-090000000"_s;
        // Accepts either order of the list, newest first or oldest first.
        QVERIFY(backups.last().path == oldest || backups.first().path == oldest);

        // The time passed here names the copy made of the current catalog: one day after the start
        // gives 20261202-090000000.
        const ToolResult restored = RestoreCatalogBackup(oldest, path, start.addDays(1));
        QVERIFY2(restored.ok, qPrintable(restored.message));
        QCOMPARE(productCount(path), 1);
        // The catalog as it was stays among the copies.
        QCOMPARE(productCount(path + u".bak-20261202-090000000"_s), 3);
        // The two earlier copies plus the one made by the restore; the copy that was restored from
        // is still there.
        QCOMPARE(ListCatalogBackups(path).size(), 3);

        // A name that fits the pattern but content that is no database. The restore has to look
        // inside before it replaces the catalog.
        writeFile(path + u".bak-20261203-090000000"_s, QByteArray(4096, 'x'));
        const ToolResult refused = RestoreCatalogBackup(path + u".bak-20261203-090000000"_s, path, start.addDays(3));
        QVERIFY(!refused.ok);
        QCOMPARE(productCount(path), 1);
    }
    void backupOnServer()
    {
        TestCatalog fixture;
        // Without a usable server the test is skipped, while a server that fails counts as an
        // error. QSKIP and QFAIL return from the test, so those cases need no break.
        switch (fixture.create(CatalogEngine::Postgres)) {
        case TestCatalog::Setup::Ready:
            break;
        case TestCatalog::Setup::Skip:
            QSKIP(qPrintable(fixture.problem()));
        case TestCatalog::Setup::Fail:
            QFAIL(qPrintable(fixture.problem()));
        }
        QVERIFY(fixture.addProduct(10001, u"R1"_s));
        QTemporaryDir dir;
        const QString data = dir.filePath(u"data/"_s);
        QVERIFY(QDir().mkpath(data));
        writeFile(data + u"Pic1000101.dat"_s, photo({320, 240}));
        const QByteArray picture = FileMd5(data + u"Pic1000101.dat"_s);

        // The catalog is still open here: a backup must work while the program is using it.
        const BackupResult backup = CreateBackup(fixture.location(), fixture.password(), data,
                                                 dir.filePath(u"copias"_s), QDateTime::currentDateTime());
        QVERIFY2(backup.ok, qPrintable(backup.message));
        // One product more and the picture gone, so a restore that merely adds or merely skips
        // would be found out.
        QVERIFY(fixture.addProduct(10002, u"R2"_s));
        QVERIFY(QFile::remove(data + u"Pic1000101.dat"_s));
        // Closed first, as restoring replaces the content of the database under any open
        // connection.
        fixture.catalog().CloseCatalog();

        const ToolResult restored = RestoreBackup(backup.archivePath, data, fixture.location(), fixture.password());
        QVERIFY2(restored.ok, qPrintable(restored.message));
        QCOMPARE(FileMd5(data + u"Pic1000101.dat"_s), picture);
        QVERIFY(fixture.catalog().OpenCatalog(fixture.location(), fixture.password()).ok);
        QSqlQuery query(fixture.catalog().database());
        QVERIFY2(query.exec(u"SELECT \"ProductRef\" FROM \"Products\" ORDER BY \"ProductId\""_s),
                 qPrintable(query.lastError().text()));
        QStringList refs;
        while (query.next())
            refs << query.value(0).toString();
        // R2 has disappeared: the restore brings back the saved state instead of merging it with
        // the newer one.
        QCOMPARE(refs, QStringList{u"R1"_s});
    }
};

QV_TEST_GUILESS_MAIN(MaintenanceTest)
#include "tst_maintenance.moc"
