// The whole site of a small fixture catalog with a fixture template that holds
// every entry kind, compared file by file with the expected folder in
// tests/fixtures/site/expected: names, order, languages, digests and bytes.
//
// After a deliberate change of the output, QV_UPDATE_FIXTURES=1 rewrites the
// expected folders; read the difference before committing it.

#include "core/Md5.h"
#include "generator/OutputFileList.h"
#include "generator/SiteGenerator.h"
#include "generator/TemplateSource.h"
#include "support/SiteRun.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString sourceDir()
{
    return TestSupport::SourceDir();
}

// The name is joined as given, without a closing slash. A caller that appends a file name must
// pass one, as fillDataFolder does with "photos/", while a bare folder such as "site/template"
// goes without.
QString fixtureDir(const QString &name)
{
    return sourceDir() + u"/tests/fixtures/"_s + name;
}

TextRow text(const QString &table, const QString &item, const QString &lang, int id, const QString &value)
{
    return {table, item, lang, id, value};
}

// Takes the fields in the order the catalog below reads best and reorders them for
// TestSupport::Product, where zone and price come before the date and the reference is last. The
// zone, date and reference are all strings, so a swap here would still compile.
ProductRow product(qint64 id, const QString &ref, double price, int isNew, const QString &zone, const QString &changed)
{
    return TestSupport::Product(id, zone, price, changed, isNew, ref);
}

// The date and its null flag are separate members, so both are set. The date is nine hours after
// the lastWebUpdate of the "changed only" row.
PictureRow picture(qint64 id, qint64 productId, int order)
{
    PictureRow row = TestSupport::Picture(id, productId, order);
    row.LastUpdate = u"2026-12-01T09:00:00"_s;
    row.lastUpdateNull = false;
    return row;
}

// Three products (one featured, one on request with quotes in its texts, one
// unchanged since the last update), two zones, three field kinds, pictures
// with one missing file, corporate data with register texts and a long text.
SnapshotRows fixtureRows()
{
    SnapshotRows rows;
    // The products are in neither ascending nor descending id order (12, 7, 30). The expected
    // list.txt fixes the resulting file order, so moving a row here can change the expected
    // output.
    rows.products = {
        product(12, u"A-12"_s, 1234.5, 1, u"Centro"_s, u"2026-12-20T10:00:00"_s),
        product(7, u"O'Neil 7"_s, 0, 0, u"L'Eixample"_s, u"2026-12-19T18:30:00"_s),
        product(30, u"B\\30"_s, 250000, 0, u"Centro"_s, u"2026-11-01T08:00:00"_s),
    };
    // Product 30 covers two gaps at once: its field 0 is stored but empty, and it has no row at
    // all for field 2. Products 12 and 7 have a value for each of the three fields.
    rows.fieldValues = {
        {7, 0, u"85"_s}, {7, 1, u"1"_s},  {7, 2, u"0"_s},     {12, 0, u"120"_s},
        {12, 1, u"0"_s}, {12, 2, u"1"_s}, {30, 0, QString()}, {30, 1, u"0"_s},
    };
    rows.pictures = {
        picture(60, 7, 0), picture(61, 7, 1), picture(57, 12, 0), picture(58, 12, 1), picture(59, 12, 2),
    };
    // The counts are kept by hand and must follow rows.products: Centro has products 12 and 30,
    // L'Eixample has product 7.
    rows.zones = {{u"Centro"_s, 2}, {u"L'Eixample"_s, 1}};

    rows.fieldDefinitions = TestSupport::ThreeFields();

    CorpInfoRow corp = TestSupport::Agency();
    corp.Address = u"Calle Mayor's 3\r\nMadrid"_s;
    corp.CorpLogo = u"CorpLogo.dat"_s;
    corp.FindUsMap = u"FindUsMap.dat"_s;
    corp.MRinfo0 = u"Registro Mercantil de Madrid"_s;
    rows.corpInfo = {corp};

    // The sentence is 29 characters with its closing blank, and 29 times 14 is 406. That is above
    // the 350 from which a .SHORT placeholder cuts a corporate text, so the fixture can show the
    // cut form.
    const QString longText = QString(u"Somos una agencia de barrio. "_s).repeated(14); // 406 characters
    rows.texts = {
        text(u"Products"_s, u"12"_s, u"ES"_s, 0, u"Piso en Málaga"_s),
        text(u"Products"_s, u"12"_s, u"EN"_s, 0, u"Flat in Málaga"_s),
        text(u"Products"_s, u"7"_s, u"ES"_s, 0, u"Casa de l'Eixample"_s),
        text(u"Products"_s, u"7"_s, u"EN"_s, 0, u"House"_s),
        text(u"Products"_s, u"30"_s, u"ES"_s, 0, u"Ático"_s),
        text(u"Pictures"_s, u"57"_s, u"ES"_s, 0, u"Salón"_s),
        text(u"Pictures"_s, u"58"_s, u"EN"_s, 0, u"Kitchen"_s),
        text(u"CorpInfo"_s, u"0"_s, u"ES"_s, 0, longText),
        text(u"CorpInfo"_s, u"0"_s, u"ES"_s, 1, u"Bienvenidos"_s),
        text(u"Products"_s, u"12"_s, u"ES"_s, 1, u"Luminoso\r\ncon \"vistas\", barra \\ y </script>"_s),
        text(u"Products"_s, u"7"_s, u"ES"_s, 1, u"Jardín de 'cien' metros"_s),
        text(u"Pictures"_s, u"57"_s, u"ES"_s, 1, u"Con chimenea"_s),
    };
    // The number ties a name to the rows of rows.texts and counts per table: 0 is ShortDesc for
    // Products but PICTITLE for Pictures. CorpInfo 2 to 4 have a name and no text, which covers
    // texts nobody has filled in.
    rows.textNames = {
        {u"Products"_s, 0, u"ShortDesc"_s}, {u"Pictures"_s, 0, u"PICTITLE"_s},    {u"CorpInfo"_s, 0, u"CORPPRESENT"_s},
        {u"Products"_s, 1, u"LONGDESC"_s},  {u"Pictures"_s, 1, u"PICCOMMENT"_s},  {u"CorpInfo"_s, 1, u"HOMETITLE"_s},
        {u"CorpInfo"_s, 2, u"CORPTITLE"_s}, {u"CorpInfo"_s, 3, u"FINDUSTITLE"_s}, {u"CorpInfo"_s, 4, u"CORPLOCATION"_s},
    };
    return rows;
}

// QFile::copy refuses to overwrite, so an existing target is removed first. The result of the
// removal can be ignored: if the old file is still there, the copy fails and reports it.
bool copyFile(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

// The data folder: photos for every picture but 61, corporate pictures, a custom file.
bool fillDataFolder(const QString &folder)
{
    const QString photos = fixtureDir(u"photos/"_s);
    // Each pair is a file of the photos fixture and the name it gets in the data folder. gray.jpg
    // serves twice, as picture 57 and as the map that fixtureRows names in FindUsMap.
    const std::pair<const char *, const char *> files[] = {
        {"gray.jpg", "Pic57.dat"},           {"rotated6.jpg", "Pic58.dat"},    {"oddwidth.bmp", "Pic59.dat"},
        {"progressive444.jpg", "Pic60.dat"}, {"oddwidth.gif", "CorpLogo.dat"}, {"gray.jpg", "FindUsMap.dat"},
    };
    for (const auto &[from, to] : files)
        if (!copyFile(photos + QLatin1StringView(from), folder + QLatin1StringView(to)))
            return false;
    QFile banner(folder + u"banner.txt"_s);
    if (!banner.open(QIODevice::WriteOnly) || banner.write("Oferta de la semana\n") < 0)
        return false;
    QFile empty(folder + u"nofile.txt"_s); // empty: skipped
    // Opening for writing is enough to create the file with no bytes in it.
    return empty.open(QIODevice::WriteOnly);
}

// One line per list entry: name, language and digest, in list order.
QByteArray listing(const OutputFileList &list)
{
    QByteArray text;
    for (const OutputFile &file : list.files())
        text += (file.fileName + u'\t' + file.langCode + u'\t' + file.digest + u'\n').toUtf8();
    return text;
}

} // namespace

// Qt Test runs the private slots as tests and finds the table of a test by its name plus _data, so
// the two slots have to be renamed together.
class SiteFixtureTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void siteMatchesTheExpectedFolder_data()
    {
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("lastWebUpdate");
        QTest::addColumn<bool>("generateAll");
        QTest::newRow("first run") << u"full"_s << QString() << false;
        // Product 30 has not changed since: no page, no photos, no static files.
        QTest::newRow("changed only") << u"changed"_s << u"2026-12-01T00:00:00"_s << false;
    }

    // The steps build on each other: fill a data folder, pack the template, generate, write the
    // site, then compare the list and the files. Everything but the expected folder lives in a
    // temporary directory that goes with the test.
    void siteMatchesTheExpectedFolder()
    {
        QFETCH(QString, expected);
        QFETCH(QString, lastWebUpdate);
        QFETCH(bool, generateAll);

        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString data = work.filePath(u"data/"_s);
        QVERIFY(QDir().mkpath(data));
        QVERIFY(fillDataFolder(data));

        const TemplatePackResult packed = PackTemplateSource(fixtureDir(u"site/template"_s));
        QVERIFY2(packed.ok, qPrintable(packed.message));
        const QString templatePath = work.filePath(u"Completa.qvt"_s);
        QFile templateFile(templatePath);
        QVERIFY(templateFile.open(QIODevice::WriteOnly));
        QCOMPARE(templateFile.write(packed.bytes), packed.bytes.size());
        // The generator opens the template by its path, so the buffered bytes must be on disk
        // before GenerateSite runs.
        templateFile.close();

        GenerationOptions options = TestSupport::RunOptions(data, u"ES|EN"_s);
        options.lastWebUpdate = lastWebUpdate;
        options.generateAll = generateAll;
        // With several picture threads, a list order that depended on which thread finished first
        // would show up as a difference from list.txt.
        options.pictureThreads = 4;

        SiteGenerator generator{GenerationSnapshot(fixtureRows()), options};
        const GenerationResult result = generator.GenerateSite(templatePath);
        QVERIFY2(result.ok, qPrintable(result.message));
        // The missing photo of picture 61 and the custom file outside the data folder are reported.
        QVERIFY2(result.notices.join(u'\n').contains(u"Pic61.dat"_s), qPrintable(result.notices.join(u'\n')));
        QVERIFY2(result.notices.join(u'\n').contains(u"../fuera.txt"_s), qPrintable(result.notices.join(u'\n')));

        const QString site = work.filePath(u"site"_s);
        const WriteOutputResult written = WriteOutputFiles(generator.output(), site);
        QVERIFY2(written.ok, qPrintable(written.message));

        // Every digest is the digest of what was written.
        for (const OutputFile &file : generator.output().files()) {
            // This runs after WriteOutputFiles, which may have moved staged photos into the site.
            // Reading them back through the list therefore also checks that the entries still lead
            // to their bytes.
            const std::optional<QByteArray> bytes = OutputFileList::contents(file);
            QVERIFY(bytes);
            QCOMPARE(file.digest, Md5Hex(*bytes));
        }

        const QString expectedDir = fixtureDir(u"site/expected/"_s + expected);
        const QByteArray list = listing(generator.output());
        // An unset or non-numeric variable reads as 0, so an ordinary run goes on to the
        // comparison.
        if (qEnvironmentVariableIntValue("QV_UPDATE_FIXTURES") == 1) {
            // The old folder goes first, so files the site no longer produces do not stay behind
            // as expected ones, and QFile::copy finds no target in its way.
            QDir(expectedDir).removeRecursively();
            QVERIFY(QDir().mkpath(expectedDir + u"/files"_s));
            QFile index(expectedDir + u"/list.txt"_s);
            QVERIFY(index.open(QIODevice::WriteOnly));
            index.write(list);
            for (const QString &name : TestSupport::FilesUnder(site)) {
                QVERIFY(QDir().mkpath(QFileInfo(expectedDir + u"/files/"_s + name).absolutePath()));
                QVERIFY(QFile::copy(site + u'/' + name, expectedDir + u"/files/"_s + name));
            }
            // Skipping keeps a run that compared nothing from counting as a pass.
            QSKIP("expected folder rewritten");
        }

        // The list is compared before the files, as text, so a changed name, language, digest or
        // order is printed readably before any byte comparison fails.
        QCOMPARE(QString::fromUtf8(list), QString::fromUtf8(TestSupport::ReadFile(expectedDir + u"/list.txt"_s)));
        const QStringList names = TestSupport::FilesUnder(site);
        // Comparing the whole name lists catches a file missing on either side; the loop below can
        // then look up each name in both folders.
        QCOMPARE(names, TestSupport::FilesUnder(expectedDir + u"/files"_s));
        for (const QString &name : names) {
            const QByteArray actual = TestSupport::ReadFile(site + u'/' + name);
            const QByteArray wanted = TestSupport::ReadFile(expectedDir + u"/files/"_s + name);
            QVERIFY2(actual == wanted, qPrintable(u"differs: "_s + name));
        }
    }
};

QV_TEST_GUILESS_MAIN(SiteFixtureTest)
#include "tst_sitefixture.moc"
