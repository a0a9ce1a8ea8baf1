// Files of products deleted or archived since they were sent are removed from the
// server after a complete upload, and their records dropped; nothing else is.

#include "core/Md5.h"
#include "generator/DesignTemplate.h"
#include "generator/GenerationSnapshot.h"
#include "generator/OutputFileList.h"
#include "generator/StaleFiles.h"
#include "publish/SendControl.h"
#include "publish/SiteUpload.h"
#include "publish/StepTracker.h"

#include "support/CliRun.h"
#include "support/SftpServer.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using Kind = TestTransferServer::Kind;

namespace {

// Adds one file and fills in its digest by hand. The digest goes on the last entry, so this relies
// on AddOutputFile having appended the new file at the end. A failed QVERIFY returns from this
// helper only: the calling test runs on, although it is already marked as failed.
void addPage(OutputFileList &list, const QString &name, const QByteArray &bytes)
{
    QVERIFY(list.AddOutputFile(name, {}, bytes));
    list.at(list.size() - 1).digest = Md5Hex(bytes);
}

// The version is part of the content, so two lists with the same names and different versions have
// different digests. For example, index.html with version 2 holds "<html>index.html 2</html>",
// which an upload after version 1 must see as changed.
OutputFileList siteOf(const QStringList &names, const QByteArray &version)
{
    OutputFileList list;
    for (const QString &name : names)
        addPage(list, name, "<html>" + name.toUtf8() + ' ' + version + "</html>");
    return list;
}

// Names come out in the order of the records; callers wrap the result in asSet because that order
// is not what they check.
QStringList recordedNames(SendControl &control)
{
    QStringList names;
    for (const SendControlEntry &entry : control.entries())
        names << entry.name;
    return names;
}

// Brings a new tracker to the state in which this test hands it to SendFilesByFtp: reset, started
// and advanced twice. Each direct upload below uses its own tracker prepared this way.
void prepareTracker(StepTracker &tracker)
{
    tracker.ResetSteps();
    tracker.StartSteps();
    tracker.NextStep();
    tracker.NextStep();
}

// Drops order and duplicates, so comparisons made through it check only which names are present.
QSet<QString> asSet(const QStringList &names)
{
    return {names.cbegin(), names.cend()};
}

// QSet has no stable iteration order. Sorting gives lists that compare equal when the sets do, and
// a failure message that can be read.
QStringList sorted(QSet<QString> names)
{
    QStringList list(names.cbegin(), names.cend());
    list.sort();
    return list;
}

} // namespace

// Checks the same rule at three levels: the choice of stale names alone, the upload called
// in-process with a given stale list, and the command line program on a real catalog, where the
// list comes from the program itself.
class StaleFilesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test skips the test functions when initTestCase fails, so a missing command line program
    // is reported once, here.
    void initTestCase() { QVERIFY(QFileInfo::exists(TestSupport::CliPath())); }

    // Which recorded names of the shipped design are stale, on a site of products 5,
    // 7 and 45 (7 rebuilt under a new name in this run) and pictures 100 (of 45),
    // 101 (of product 99, deleted) and 102 (of 5).
    void staleNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("stale");
        // The digits can be read as product 99 or 9, and neither is among 5, 7 and 45.
        QTest::newRow("page of a deleted product") << u"piso-99_ES.html"_s << true;
        QTest::newRow("its other language") << u"piso-99_EN.html"_s << true;
        // This page is not in the output list of the run and still has to stay: absence from the
        // output is not enough while its product is on the site.
        QTest::newRow("page of a product on the site") << u"piso-45_ES.html"_s << false;
        // The slug may end in digits: read as product 245, 45 or 5, and 45 is on the site.
        QTest::newRow("a reading on the site keeps it") << u"atico-245_ES.html"_s << false;
        // Product 7 is on the site, but the output holds its Spanish page as
        // titulo-nuevo7_ES.html, so the page under the older title has been replaced.
        QTest::newRow("old name of a rebuilt product") << u"titulo-viejo7_ES.html"_s << true;
        QTest::newRow("the rebuilt page itself") << u"titulo-nuevo7_ES.html"_s << false;
        // Picture 101 still has a row in the snapshot; it is stale because its product, 99, has
        // none.
        QTest::newRow("photo of a deleted product") << u"101_g.jpg"_s << true;
        // Here the picture itself has no row, the other way for a photo to become stale.
        QTest::newRow("photo deleted from the album") << u"999_p.jpg"_s << true;
        QTest::newRow("photo on the site") << u"100_x.jpg"_s << false;
        QTest::newRow("picture page of a deleted product") << u"f101_EN.html"_s << true;
        QTest::newRow("picture page on the site") << u"f100_ES.html"_s << false;
        // Same shape as the first row, but XX is not one of the snapshot's language codes, so the
        // name is not taken for a product page.
        QTest::newRow("not a site language") << u"piso-99_XX.html"_s << false;
        // Contains 99 but has a hyphen and a lower-case language at the end, so it does not follow
        // the product page pattern.
        QTest::newRow("zone page") << u"piso-zona-99-es.html"_s << false;
        QTest::newRow("home page") << u"index.html"_s << false;
        QTest::newRow("design file") << u"estilos.css"_s << false;
        QTest::newRow("list page") << u"listaES.html"_s << false;
    }
    void staleNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, stale);
        DesignTemplate design;
        const TemplateOpenResult opened = design.OpenTemplate(TestSupport::ProgramDir() + u"/templates/Default.qvt"_s);
        QVERIFY2(opened.ok, qPrintable(opened.message));
        SnapshotRows rows;
        // Only the ids are filled in; the other product fields keep their defaults.
        for (const qint64 id : {5, 7, 45}) {
            ProductRow product;
            product.ProductId = id;
            rows.products << product;
        }
        // Pairs of picture and product. The second one points to product 99, which was left out of
        // the products above on purpose.
        for (const auto &[picture, product] : {std::pair{100, 45}, {101, 99}, {102, 5}}) {
            PictureRow row;
            row.PictureId = picture;
            row.ProductId = product;
            rows.pictures << row;
        }
        rows.languageCodes = {u"ES"_s, u"EN"_s};
        // The rows are moved into the snapshot and must not be used after this line.
        const GenerationSnapshot snapshot(std::move(rows));
        const OutputFileList output = siteOf({u"index.html"_s, u"titulo-nuevo7_ES.html"_s}, "1");
        // The recorded names are the one under test plus index.html, which must stay in each case.
        // The exact comparison below therefore also catches a home page wrongly reported as stale.
        const QStringList found = StaleProductFiles(design, snapshot, output, {name, u"index.html"_s});
        QCOMPARE(found, stale ? QStringList{name} : QStringList());
    }

    // In-process, the upload's last step: what the records name and the site lost goes,
    // a refused delete keeps its record and is said, a failed upload removes nothing.
    void removedAfterUpload_data() { TestTransferServer::addKindRows(); }
    void removedAfterUpload()
    {
        TestTransferServer fixture;
        START_FIXTURE(fixture);
        const QString data = fixture.scratch(u"data"_s);
        QVERIFY(QDir().mkpath(data));
        const FtpSettings settings = fixture.settings(u"sitio"_s);
        const QString site = fixture.root() + u"/sitio"_s;
        const QStringList all{u"index.html"_s,    u"casa-1_ES.html"_s, u"casa-2_ES.html"_s,     u"fotos/1_g.jpg"_s,
                              u"fotos/2_g.jpg"_s, u"fotos/3_g.jpg"_s,  u"otra/casa-3_ES.html"_s};
        {
            // The control and tracker live only inside this block. The later uploads build new
            // ones on the same data folder, so what they know of this upload comes from the
            // records it left there.
            SendControl control(data);
            StepTracker tracker;
            prepareTracker(tracker);
            OutputFileList first = siteOf(all, "1");
            const SiteUploadResult sent = SendFilesByFtp(first, settings, control, tracker);
            QVERIFY2(sent.ok, qPrintable(sent.message));
        }
        // Gone from the site: casa-2 and its photo, photo 3, and the page of another folder.
        const QStringList kept{u"index.html"_s, u"casa-1_ES.html"_s, u"fotos/1_g.jpg"_s};
        // With the kept names these make up the seven files of the first upload, four of them
        // stale. The two changes below make one impossible to delete and one already missing.
        const QStringList stale{u"casa-2_ES.html"_s, u"fotos/2_g.jpg"_s, u"fotos/3_g.jpg"_s, u"otra/casa-3_ES.html"_s};
        // The server refuses one delete: where the file was, a folder that is not empty.
        QVERIFY(QFile::remove(site + u"/fotos/3_g.jpg"_s));
        QVERIFY(writeFile(site + u"/fotos/3_g.jpg/dentro.txt"_s, "x"));
        // One is no longer there at all: it just loses its record.
        QVERIFY(QFile::remove(site + u"/otra/casa-3_ES.html"_s));

        // A failed upload removes nothing: a name the server cannot take stops it.
        {
            SendControl control(data);
            StepTracker tracker;
            prepareTracker(tracker);
            OutputFileList broken = siteOf(kept, "2");
            // The prefixed name is what makes this upload fail. The other three files are valid,
            // so the stale list is the only reason anything could be removed.
            addPage(broken, FtpTemporaryPrefix + u"roto.html"_s, "<html>");
            const SiteUploadResult failed = SendFilesByFtp(broken, settings, control, tracker, stale);
            QVERIFY(!failed.ok);
            QCOMPARE(failed.removed, 0);
            QVERIFY(QFileInfo::exists(site + u"/casa-2_ES.html"_s));
            QVERIFY(QFileInfo::exists(site + u"/fotos/2_g.jpg"_s));
            QCOMPARE(asSet(recordedNames(control)), asSet(all));
        }

        SendControl control(data);
        StepTracker tracker;
        prepareTracker(tracker);
        OutputFileList second = siteOf(kept, "2");
        const SiteUploadResult sent = SendFilesByFtp(second, settings, control, tracker, stale);
        QVERIFY2(sent.ok, qPrintable(sent.message));
        // The three kept files have version 2 content, so their digests differ from the recorded
        // ones and they are sent again.
        QCOMPARE(sent.sent, 3);
        // Of four stale names, casa-2 and photo 2 are deleted, and the page already missing from
        // the server counts as removed too. Photo 3 is refused and does not count: 4 - 1 = 3.
        QCOMPARE(sent.removed, 3);
        QVERIFY(!QFileInfo::exists(site + u"/casa-2_ES.html"_s));
        QVERIFY(!QFileInfo::exists(site + u"/fotos/2_g.jpg"_s));
        for (const QString &name : kept)
            QCOMPARE(readAll(site + u'/' + name), "<html>" + name.toUtf8() + " 2</html>");
        QCOMPARE(sent.removalNotices.size(), 1);
        QVERIFY2(sent.removalNotices.first().startsWith(u"El servidor no ha borrado «fotos/3_g.jpg»: "_s),
                 qPrintable(sent.removalNotices.first()));
        // Only the refused file keeps its record, beside the site's own; the file says the same.
        const QStringList expected = kept + QStringList{u"fotos/3_g.jpg"_s};
        QCOMPARE(asSet(recordedNames(control)), asSet(expected));
        // A second object reads the records back from disk, which shows that the removals were
        // saved and not only made in memory.
        SendControl reread(data);
        QVERIFY(reread.LoadSendControl().ok);
        QCOMPARE(asSet(recordedNames(reread)), asSet(expected));
        // Records have a fixed size and the file holds nothing else: three kept names and the
        // refused one give exactly four records, with no remains of the dropped ones.
        QCOMPARE(QFileInfo(data + u"/md5control.txt"_s).size(), qint64(SendControl::RecordSize * expected.size()));
    }

    // The whole road from the command line, on the demo catalog: a product deleted and
    // another archived after a first upload. --dry-run says what would go and touches
    // nothing; an update with a lower limit leaves them and says so; the next removes
    // exactly their pages, picture pages and photos, and the server keeps every other file.
    void deletedAndArchivedProducts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("ftp") << int(Kind::Plain);
        QTest::newRow("sftp") << int(Kind::Sftp);
    }
    void deletedAndArchivedProducts()
    {
        TestTransferServer fixture;
        START_FIXTURE(fixture);
        const QString data = fixture.scratch(u"datos"_s);
        const TestSupport::CliRun demo = TestSupport::RunCli({u"demo"_s, data});
        QVERIFY2(demo.ok(), qPrintable(demo.err));

        const FtpSettings ftp = fixture.settings(u"sitio"_s);
        const QString site = fixture.root() + u"/sitio"_s;
        QMap<QString, QString> params{
            {u"DBpath"_s, data + u'/'},
            {u"TemplPath"_s, TestSupport::ProgramDir() + u"/templates/Default.qvt"_s},
            {u"StorageMethod"_s, u"1"_s},
            {u"FTPServer"_s, u"127.0.0.1:%1"_s.arg(ftp.port)},
            {u"FTPPath"_s, ftp.path},
            {u"FTPUser"_s, ftp.user},
            {u"FTPSecurity"_s, kind == int(Kind::Sftp) ? u"2"_s : u"0"_s},
        };
        // The program runs with its own HOME, so for SFTP it finds the fixture's host key in
        // .ssh/known_hosts and does not depend on the user's files.
        QString home = fixture.scratch(u"casa"_s);
        if (kind == int(Kind::Sftp)) {
            params.insert(u"FTPKeyFile"_s, ftp.privateKeyFile);
            QVERIFY(QDir().mkpath(home + u"/.ssh"_s));
            QVERIFY(QFile::copy(ftp.knownHostsFile, home + u"/.ssh/known_hosts"_s));
        }
        QProcessEnvironment environment = TestSupport::WithSettings(fixture.scratch(u"config"_s), params);
        environment.insert(u"HOME"_s, home);
        if (!ftp.password.isEmpty())
            environment.insert(u"QUORVIA_FTP_PASSWORD"_s, ftp.password);

        const TestSupport::CliRun first = TestSupport::RunCli({u"publish"_s}, environment);
        QVERIFY2(first.ok(), qPrintable(first.out + first.err));
        // The names on the server after the first upload are the baseline for the later
        // comparisons.
        const QSet<QString> published = asSet(filesBelow(site));

        // One product deleted, one archived, both with photos; names read from the server.
        qint64 deleted = 0;
        qint64 archived = 0;
        QSet<QString> stale;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"demo"_s);
            db.setDatabaseName(data + u"/Quorvia.qdb"_s);
            QVERIFY(db.open());
            QSqlQuery query(db);
            // Takes the two lowest ids that have pictures and an IsNew below 2, the value set
            // further down to archive a product. The first will be deleted, the second archived.
            QVERIFY(query.exec(u"SELECT \"ProductId\" FROM \"Products\" WHERE \"IsNew\" < 2 AND \"ProductId\" IN "
                               u"(SELECT \"ProductId\" FROM \"Pictures\") ORDER BY \"ProductId\" LIMIT 2"_s));
            QVERIFY(query.next());
            deleted = query.value(0).toLongLong();
            QVERIFY(query.next());
            archived = query.value(0).toLongLong();
            QVERIFY(
                query.exec(u"SELECT \"PictureId\" FROM \"Pictures\" WHERE \"ProductId\" IN (%1, %2)"_s.arg(deleted).arg(
                    archived)));
            QStringList patterns;
            while (query.next()) {
                const QString picture = query.value(0).toString();
                patterns << u"%1_[a-z]\\.jpg"_s.arg(picture) << u"f%1_[A-Z]{2}\\.html"_s.arg(picture);
            }
            // The product id must follow a character that is not a digit, so for product 7
            // casa-17_ES.html does not match. The lookahead leaves out picture pages: without it
            // f7_ES.html, which belongs to picture 7, would pass for a page of product 7.
            for (const qint64 product : {deleted, archived})
                patterns << u"(?!f[0-9]+_)[^/]*[^0-9/]%1_[A-Z]{2}\\.html"_s.arg(product);
            // The group makes both anchors apply to each alternative; otherwise the pattern for
            // photo 12 would also match 112_g.jpg.
            const QRegularExpression theirs(u"^(?:"_s + patterns.join(u'|') + u")$"_s);
            for (const QString &name : published) {
                if (theirs.match(name).hasMatch())
                    stale.insert(name);
            }
            QVERIFY(query.exec(u"DELETE FROM \"Products\" WHERE \"ProductId\" = %1"_s.arg(deleted)));
            QVERIFY(query.exec(u"UPDATE \"Products\" SET \"IsNew\" = 2 WHERE \"ProductId\" = %1"_s.arg(archived)));
        }
        // Qt requires that no query or database object still uses a connection when it is removed,
        // hence the block above that ends their lives first.
        QSqlDatabase::removeDatabase(u"demo"_s);
        // Pages of both products and every size of their photos.
        QVERIFY2(stale.size() >= 8, qPrintable(sorted(stale).join(u' ')));

        const QByteArray records = readAll(data + u"/md5control.txt"_s);
        const TestSupport::CliRun dry = TestSupport::RunCli({u"publish"_s, u"--dry-run"_s}, environment);
        QVERIFY2(dry.ok(), qPrintable(dry.out + dry.err));
        // Keeps the text after the first "Se borrarían", so the names are looked for in the
        // removal list and not elsewhere in the output.
        const QString listed = dry.out.section(u"Se borrarían"_s, 1);
        QVERIFY2(listed.startsWith(u" %1 ficheros que el sitio ya no usa:\n"_s.arg(stale.size())), qPrintable(dry.out));
        for (const QString &name : stale)
            QVERIFY2(listed.contains(u"\n  "_s + name + u'\n'), qPrintable(name + u'\n' + dry.out));
        QVERIFY(dry.out.contains(u"Simulación: no se ha enviado, escrito ni borrado nada."_s));
        QCOMPARE(asSet(filesBelow(site)), published);
        QCOMPARE(readAll(data + u"/md5control.txt"_s), records);

        // A limit of 1 is below the stale count, which is at least 8. The run still succeeds,
        // removes none of them, and its message gives the limit that would be needed.
        const TestSupport::CliRun limited = TestSupport::RunCli({u"publish"_s, u"--delete-max"_s, u"1"_s}, environment);
        QVERIFY2(limited.ok(), qPrintable(limited.out + limited.err));
        QVERIFY2(limited.err.contains(u"%1 ficheros que el sitio ya no usa"_s.arg(stale.size())) &&
                     limited.err.contains(u"--delete-max %1"_s.arg(stale.size())),
                 qPrintable(limited.err));
        QCOMPARE(asSet(filesBelow(site)), published);

        const TestSupport::CliRun removing = TestSupport::RunCli({u"publish"_s}, environment);
        QVERIFY2(removing.ok(), qPrintable(removing.out + removing.err));
        QVERIFY2(removing.out.contains(u"Borrados del servidor: %1 ficheros"_s.arg(stale.size())),
                 qPrintable(removing.out));
        // Compares whole sets, so a file removed by mistake, a stale one left behind or an
        // unexpected new one would each fail here.
        QCOMPARE(sorted(asSet(filesBelow(site))), sorted(published - stale));
        SendControl control(data);
        QVERIFY(control.LoadSendControl().ok);
        QCOMPARE(sorted(asSet(recordedNames(control)) & stale), QStringList());
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// after it.
QV_TEST_GUILESS_MAIN(StaleFilesTest)
#include "tst_stalefiles.moc"
