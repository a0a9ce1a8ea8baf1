// Pages made on several threads: a site of a few hundred products, with photos,
// zones, featured places, two languages and a public address, gives the same list
// (names, languages, order, digests, bytes) on one thread and on several, and the
// same again when written. Part of the ThreadSanitizer run.

#include "core/Md5.h"
#include "generator/OutputFileList.h"
#include "generator/SiteGenerator.h"
#include "generator/TemplateSource.h"
#include "support/SiteRun.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Divisible by both 3 and 4, so the zone counts below come out exact (300 / 4 = 75) and the photo
// loop ends on the last product.
constexpr int Products = 300;

// Uses neither the clock nor random values, so every call returns equal rows and two runs can
// differ only through their options.
SnapshotRows manyProducts()
{
    SnapshotRows rows;
    const QStringList zones{u"Centro"_s, u"Playa"_s, u"L'Eixample"_s, u"Norte"_s};
    for (int i = 1; i <= Products; ++i) {
        // The index wraps round the four zones: product 1 gets Playa, product 4 gets Centro again,
        // and each zone ends with 75 products.
        const QString zone = zones.at(i % zones.size());
        // A third changed since the last update, the rest not.
        rows.products << TestSupport::Product(
            i, zone, 1000.0 * i, i % 3 == 0 ? u"2026-12-20T10:00:00"_s : u"2026-11-01T10:00:00"_s, i % 7 == 0 ? 1 : 0);
        rows.fieldValues << FieldValueRow{i, 0, QString::number(50 + i)} << FieldValueRow{i, 1, QString::number(i % 3)}
                         << FieldValueRow{i, 2, i % 2 ? u"1"_s : u"0"_s};
        // Picture numbers are ten times the product plus the order, so product 12 owns 120, 121
        // and 122 and no two products share one. The test names its Pic files by the same sum;
        // change both together.
        for (int order = 0; order < 3; ++order)
            rows.pictures << TestSupport::Picture(10 * i + order, i, order);
        for (const QString &lang : {u"ES"_s, u"EN"_s}) {
            rows.texts << TextRow{u"Products"_s, QString::number(i), lang, 0,
                                  lang + u" inmueble número "_s + QString::number(i)}
                       << TextRow{u"Products"_s, QString::number(i), lang, 1, u"Luminoso, con \"vistas\""_s};
            // Only the picture of order 0 gets a title; the other two of each product have no text
            // row.
            rows.texts << TextRow{u"Pictures"_s, QString::number(10 * i), lang, 0, u"Salón "_s + lang};
        }
    }
    for (const QString &zone : zones)
        rows.zones << ZoneCount{zone, Products / int(zones.size())};
    rows.fieldDefinitions = TestSupport::ThreeFields();
    rows.textNames = {{u"Products"_s, 0, u"ShortDesc"_s},
                      {u"Products"_s, 1, u"LONGDESC"_s},
                      {u"Pictures"_s, 0, u"PICTITLE"_s},
                      {u"CorpInfo"_s, 0, u"CORPPRESENT"_s}};
    rows.corpInfo = {TestSupport::Agency()};
    return rows;
}

struct Run
{
    QStringList listing; // name, language and digest of the content, in list order
    QStringList notices;
    QStringList written; // name and bytes of every file written
};

// Builds a fresh snapshot and generator for each run and reduces the result to text lines that can
// be compared. Runs share the data folder under work but not the output folder.
Run generate(const QString &work, const QString &templatePath, int pageThreads, const QString &lastWebUpdate)
{
    Run run;
    GenerationOptions options = TestSupport::RunOptions(work + u"/data/"_s, u"ES|EN"_s);
    options.pageThreads = pageThreads;
    options.lastWebUpdate = lastWebUpdate;
    options.siteAddress = u"https://www.example.com/"_s;
    SiteGenerator generator{GenerationSnapshot(manyProducts()), options};
    const GenerationResult result = generator.GenerateSite(templatePath);
    if (!result.ok) {
        // The failure message goes into the notices, so a failed threaded run shows up in the
        // comparison of notices with its reason.
        run.notices << u"failed: "_s + result.message;
        return run;
    }
    run.notices = result.notices;
    for (const OutputFile &file : generator.output().files())
        run.listing << file.fileName + u'\t' + file.langCode + u'\t' + file.digest;
    // One folder for each thread count (sitio-1, sitio-2, sitio-5), so files left by an earlier
    // run cannot enter the listing of a later one.
    const QString site = work + u"/sitio-"_s + QString::number(pageThreads);
    const WriteOutputResult written = WriteOutputFiles(generator.output(), site);
    if (!written.ok)
        run.notices << u"not written: "_s + written.message;
    // Digests are taken from the files read back from disk, which checks the writing step
    // separately from the digests held in memory.
    for (const QString &name : TestSupport::FilesUnder(site))
        run.written << name + u'\t' + Md5Hex(TestSupport::ReadFile(site + u'/' + name));
    return run;
}

} // namespace

class PageThreadsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameSiteOnAnyNumberOfThreads_data()
    {
        QTest::addColumn<QString>("lastWebUpdate");
        QTest::newRow("whole site") << QString();
        // This date falls between the two used in manyProducts, so products divisible by 3 (20
        // December) are newer than it and the rest (1 November) older.
        QTest::newRow("changed only") << u"2026-12-01T00:00:00"_s;
    }

    void sameSiteOnAnyNumberOfThreads()
    {
        QFETCH(QString, lastWebUpdate);
        QTemporaryDir work;
        const QString data = work.filePath(u"data/"_s);
        QVERIFY(QDir().mkpath(data));
        // Photos for one product in three; the others' are missing and leave notices.
        const QByteArray photo = TestSupport::ReadFile(TestSupport::SourceDir() + u"/tests/fixtures/photos/gray.jpg"_s);
        QVERIFY(!photo.isEmpty());
        // Product 3 gets Pic30.dat to Pic32.dat, and so on up to product 300. These are the same
        // products that carry the later change date.
        for (int i = 3; i <= Products; i += 3)
            for (int order = 0; order < 3; ++order)
                QVERIFY(TestSupport::WriteFile(data + u"Pic"_s + QString::number(10 * i + order) + u".dat"_s, photo));
        const TemplatePackResult packed =
            PackTemplateSource(TestSupport::SourceDir() + u"/tests/fixtures/site/template"_s);
        QVERIFY2(packed.ok, qPrintable(packed.message));
        const QString templatePath = work.filePath(u"Completa.qvt"_s);
        QVERIFY(TestSupport::WriteFile(templatePath, packed.bytes));

        const Run one = generate(work.path(), templatePath, 1, lastWebUpdate);
        // Guards the comparisons below: two empty or nearly empty lists would also be equal.
        QVERIFY(one.listing.size() > Products);
        QVERIFY(!one.written.isEmpty());
        for (const int threads : {2, 5}) {
            const Run many = generate(work.path(), templatePath, threads, lastWebUpdate);
            // Notices come first because generate() stores its failure messages there; otherwise a
            // failed run would only show as a difference in size.
            QCOMPARE(many.notices, one.notices);
            // Must precede the loop, which indexes both lists by the size of the first.
            QCOMPARE(many.listing.size(), one.listing.size());
            for (qsizetype i = 0; i < one.listing.size(); ++i)
                QCOMPARE(many.listing.at(i), one.listing.at(i));
            QCOMPARE(many.written, one.written);
        }
    }
};

QV_TEST_GUILESS_MAIN(PageThreadsTest)
#include "tst_pagethreads.moc"
