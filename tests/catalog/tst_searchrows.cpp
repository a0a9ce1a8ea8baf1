// The word search runs as one statement; these cases hold its rows against the
// earlier two-step search (the texts' product ids looked up first, then listed
// among the reference matches), on the demo catalog and on a generated one of
// 10,000 products, on both engines.

#include "support/GeneratedCatalog.h"
#include "support/TestCatalog.h"
#include "support/TestMain.h"

#include "catalog/CatalogQueries.h"
#include "catalog/CatalogSchema.h"
#include "catalog/CatalogTextFolding.h"
#include "demo/DemoCatalog.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <set>

using namespace Qt::StringLiterals;

namespace {

// One case of the comparison. The defaults mean no price limits and ascending order by reference,
// so an entry in searches() names only what differs. Those entries are filled by position, so a
// new field belongs at the end, or the entries with prices or sorting shift.
struct Search
{
    QStringList zones;
    QStringList words;
    std::optional<double> minPrice = {};
    std::optional<double> maxPrice = {};
    ProductListSort sort = ProductListSort::ProductRef;
    bool ascending = true;
};

// Builds the query for both sides of a comparison. With withWords false the words stay out while
// zones, prices and order remain, so the two lists can differ only through the word search.
ProductListQuery queryFor(const Search &search, bool withWords)
{
    ProductListQuery query;
    query.filter.zones = search.zones;
    if (withWords)
        query.filter.words = search.words;
    query.filter.minPrice = search.minPrice;
    query.filter.maxPrice = search.maxPrice;
    query.sortColumn = search.sort;
    query.ascending = search.ascending;
    return query;
}

// The two-step search: the ids of the products whose texts contain a word, read
// first; then the list without the word group, keeping the rows whose reference
// contains a word or whose id was found.
CatalogResult<QList<ProductListRow>> twoStepSearch(const Catalog &catalog, const Search &search)
{
    // Ids from all words go into one set, so the words are alternatives: for "PISCINA jardín" a
    // product is kept when its texts contain either one. A product found by several words or in
    // several languages counts once.
    std::set<qint64> found;
    for (const QString &word : search.words) {
        QSqlQuery query(catalog.database());
        // The fold is computed here from the original text, not read from the stored folded copy.
        // A stale or missing copy therefore shows up as a difference between the two searches.
        query.prepare(u"SELECT DISTINCT \"ItemId\" FROM \"MultiLangFields\" WHERE \"TableName\" = 'Products' "
                      u"AND qv_fold(\"FieldValue\") LIKE ?"_s +
                      LikeEscapeClause);
        query.addBindValue(LikeContainsPattern(word));
        if (!query.exec())
            return CatalogError{u"lookup"_s, {}, query.lastError().text()};
        while (query.next()) {
            bool numeric = false;
            // ItemId is read as text and turned into a number to match productId. An id that is
            // not a number is left out instead of entering the set as 0.
            const qint64 id = query.value(0).toString().toLongLong(&numeric);
            if (numeric)
                found.insert(id);
        }
    }
    // This list is already filtered by zone and price and sorted. The loop below only drops rows,
    // so the expected result keeps the order that productList gives.
    const auto rows = CatalogQueries(catalog).productList(queryFor(search, false));
    // Without words the whole list is the answer. Going on would drop every row, because any_of
    // over no words is false and nothing was looked up.
    if (!rows || search.words.isEmpty())
        return rows;
    QList<ProductListRow> kept;
    for (const ProductListRow &row : *rows) {
        // Reference and word are both folded, so "-v1" also matches a reference written with
        // "-V1".
        const QString ref = FoldCase(row.productRef);
        const bool inRef = std::any_of(search.words.begin(), search.words.end(),
                                       [&](const QString &word) { return ref.contains(FoldCase(word)); });
        // A single test joins the two ways of matching, so a row that matches by reference and by
        // text appears once.
        if (inRef || found.count(row.productId))
            kept << row;
    }
    return kept;
}

QString describe(const ProductListRow &row)
{
    // Zone and text go in through one arg call, which fills both places in a single pass. A "%6"
    // inside a zone therefore stays plain text and does not take the place of the description.
    return u"%1 %2 %3 %4 %5 [%6]"_s.arg(row.productId)
        .arg(row.productRef)
        .arg(row.priceAmount)
        .arg(row.isNew)
        .arg(row.saleZone, row.shortDesc);
}

// Every product and product text of the demo catalog, copied into the fixture's catalog.
QString copyDemoRows(const QString &demoFile, TestCatalog &fixture)
{
    const QString name = u"demo-source"_s;
    QString problem;
    {
        QSqlDatabase demo = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        demo.setDatabaseName(demoFile);
        if (!demo.open())
            return demo.lastError().text();
        QSqlQuery products(demo);
        products.exec(uR"(SELECT "ProductId", "ProductRef", "SaleZone", "PriceAmount", "IsNew" FROM "Products")"_s);
        // The first failed insert fills problem, which ends this loop and keeps the next one from
        // starting. An empty return value means that no insert failed.
        while (problem.isEmpty() && products.next()) {
            if (!fixture.addProduct(products.value(0).toLongLong(), products.value(1).toString(), products.value(2),
                                    products.value(3), products.value(4)))
                problem = fixture.lastError();
        }
        QSqlQuery texts(demo);
        texts.exec(uR"(SELECT "ItemId", "LangCode", "FieldDefId", "FieldValue" FROM "MultiLangFields" )"
                   uR"(WHERE "TableName" = 'Products')"_s);
        while (problem.isEmpty() && texts.next()) {
            if (!fixture.addText(u"Products"_s, texts.value(0).toString(), texts.value(1).toString(),
                                 texts.value(2).toInt(), texts.value(3)))
                problem = fixture.lastError();
        }
    }
    // The database object and its queries ended with the block above. Qt needs that before a
    // connection is removed by name, or it warns that the connection is still in use.
    QSqlDatabase::removeDatabase(name);
    return problem;
}

// The order of the entries matters: generatedCatalog picks some by index, so new ones go at the
// end. "ático", "ÁTICO" and "atico" try case and accents, "100%" and "_" hold characters that LIKE
// treats as wildcards, and "l'eliana" holds a quote.
QList<Search> searches()
{
    // Splits at spaces and drops empty parts, so "sea views" becomes two separate words, not a
    // phrase.
    const auto words = [](const QString &text) { return text.split(u' ', Qt::SkipEmptyParts); };
    return {
        {{}, words(u"vistas"_s)},
        {{}, words(u"piscina"_s)},
        {{}, words(u"PISCINA jardín"_s)},
        {{}, words(u"ático"_s)},
        {{}, words(u"ÁTICO"_s)},
        {{}, words(u"atico"_s)},
        {{}, words(u"sea views"_s)},
        {{}, words(u"100%"_s)},
        {{}, words(u"m²"_s)},
        {{}, words(u"l'eliana"_s)},
        {{}, words(u"_"_s)},
        {{}, words(u"a"_s)},
        {{}, words(u"castillo"_s)},
        {{}, words(u"val"_s)},
        {{}, words(u"-v1"_s)},
        {{}, words(u"vistas"_s), std::nullopt, std::nullopt, ProductListSort::ShortDesc, false},
        {{}, words(u"terraza garaje"_s), std::nullopt, std::nullopt, ProductListSort::PriceAmount, true},
        {{u"Dénia"_s, u"Xàbia"_s, u""_s}, words(u"piscina"_s)},
        {{u"Gandia"_s}, words(u"vistas mar"_s), 100000.0, 600000.0},
        {{}, words(u"reformado"_s), std::nullopt, 250000.0},
    };
}

} // namespace

// Qt Test calls each _data slot before the slot of the same name and runs that slot once per
// engine row. Each test opens its own fixture, so no rows pass from one test to another.
class SearchRowsTest : public QObject
{
    Q_OBJECT

private:
    // Runs each search both ways and compares the rows as text. A failed check returns from this
    // helper only, not from the slot that called it, so the slots call it as their last step.
    void compareSearches(const Catalog &catalog, const QList<Search> &list, int expectSomeWith)
    {
        const CatalogQueries queries(catalog);
        int withRows = 0;
        for (const Search &search : list) {
            const QString label = search.words.join(u' ') + u" / "_s + search.zones.join(u',');
            const auto expected = twoStepSearch(catalog, search);
            QVERIFY2(expected.ok(), qPrintable(label + u": "_s + expected.error().driverText));
            const auto rows = queries.productList(queryFor(search, true));
            QVERIFY2(rows.ok(), qPrintable(label + u": "_s + rows.error().driverText));
            QStringList got;
            QStringList want;
            for (const ProductListRow &row : *rows)
                got << describe(row);
            for (const ProductListRow &row : *expected)
                want << describe(row);
            // Sizes are compared first, so a missing or extra row is reported as a count. The list
            // comparison after it also covers the order of the rows.
            QCOMPARE_EQ(got.size(), want.size());
            QCOMPARE(got, want);
            // Counts searches with results, not rows: a search that finds 300 products adds 1.
            withRows += rows->isEmpty() ? 0 : 1;
        }
        // The searches find something, or the comparison proves little.
        QVERIFY2(withRows >= expectSomeWith, qPrintable(QString::number(withRows)));
    }

private Q_SLOTS:
    void demoCatalog_data() { TestCatalog::addEngineRows(); }
    void demoCatalog()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        DemoFolderOptions options;
        options.threadCount = 2;
        // The demo catalog is created as an SQLite file and its rows are then copied into the
        // fixture. This way the same data is searched on PostgreSQL too.
        const DemoFolderResult demo = CreateDemoDataFolder(folder.filePath(u"demo"_s), options);
        QVERIFY2(demo.ok, qPrintable(demo.message));
        const QString problem = copyDemoRows(demo.catalogPath, fixture);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // Proves that all products arrived before anything is searched. Both searches read the
        // same fixture, so they would agree on an incomplete copy as well.
        QCOMPARE(CatalogQueries(fixture.catalog()).productCount().value(), DemoProductCount);
        compareSearches(fixture.catalog(), searches(), 6);
    }

    // Each letter alone: the quick paths of PostgreSQL's functions (no letter to change,
    // Latin-1 letters only) must give what the program's own folding gives.
    void foldingMatchesTheProgram_data() { TestCatalog::addEngineRows(); }
    void foldingMatchesTheProgram()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QStringList texts{u"Ávila"_s, u"ávila"_s, u"PISO Ático"_s, u"Ωμέγα Ѐлка Ŀl"_s, u"VAL-P10001"_s, u""_s};
        // Covers 0x20 to 0x4FF without the control characters 0x7F to 0x9F: 1248 - 33 = 1215
        // characters. Each stands between "aB" and "z", as in "aBÉz", so every text also has a
        // plain capital to fold.
        for (char16_t c = 0x20; c < 0x500; ++c) {
            if (c < 0x7F || c >= 0xA0)
                texts << u"aB"_s + QChar(c) + u'z';
        }
        QSqlQuery query(fixture.catalog().database());
        // Prepared once and run for each text. The statement has two placeholders for the same
        // text, which is why the loop binds it twice.
        QVERIFY(query.prepare(u"SELECT qv_fold(?), qv_sortkey(?)"_s));
        for (const QString &text : std::as_const(texts)) {
            query.addBindValue(text);
            query.addBindValue(text);
            QVERIFY2(query.exec() && query.next(), qPrintable(query.lastError().text()));
            QCOMPARE(query.value(0).toString(), FoldCase(text));
            QCOMPARE(query.value(1).toString(), SortKey(text));
        }
    }

    // Texts written, changed and carried over from a catalog made before the folded
    // copy existed are all found by their new words, and no longer by the old ones.
    void foldedCopyFollowsEveryWrite_data() { TestCatalog::addEngineRows(); }
    void foldedCopyFollowsEveryWrite()
    {
        QFETCH(QString, engine);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(fixture.addProduct(10001, u"A-1"_s));
        QVERIFY(fixture.addProduct(10002, u"A-2"_s));
        QVERIFY(fixture.addProduct(10003, u"A-3"_s));
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"ES"_s, 1, u"Casa con PISCINA"_s));
        QVERIFY(fixture.addText(u"Products"_s, u"10002"_s, u"ES"_s, 1, u"Ático con terraza"_s));
        // The older catalog: no folded copy, its texts written meanwhile.
        const bool sqlite = engine == u"sqlite"_s;
        // The triggers go before the column, because SQLite refuses to drop a column that a
        // trigger still uses. SQLite has one trigger for inserts and one for updates; PostgreSQL
        // has a single trigger and an index that may be absent, hence IF EXISTS.
        for (const QString &statement :
             sqlite ? QStringList{u"DROP TRIGGER \"TextFoldedOnInsert\""_s, u"DROP TRIGGER \"TextFoldedOnUpdate\""_s}
                    : QStringList{u"DROP TRIGGER \"TextFolded\" ON \"MultiLangFields\""_s,
                                  u"DROP INDEX IF EXISTS \"TextsByFoldedTrigrams\""_s}) {
            QSqlQuery drop(fixture.catalog().database());
            QVERIFY2(drop.exec(statement), qPrintable(drop.lastError().text()));
        }
        QSqlQuery drop(fixture.catalog().database());
        QVERIFY2(drop.exec(u"ALTER TABLE \"MultiLangFields\" DROP COLUMN \"FoldedValue\""_s),
                 qPrintable(drop.lastError().text()));
        // With the versions above 5 gone, the catalog counts as an older one. Opening it again
        // then has to run the later schema steps, and the schemaVersion check below confirms that
        // it did.
        QVERIFY(fixture.exec(u"DELETE FROM \"SchemaVersion\" WHERE \"Version\" > 5"_s));
        // Written while neither trigger nor column exists, so "junto" can be found later only if
        // the upgrade fills the copy for existing texts.
        QVERIFY(fixture.addText(u"Products"_s, u"10003"_s, u"ES"_s, 1, u"Chalet JUNTO al río"_s));
        fixture.catalog().CloseCatalog();
        QVERIFY(fixture.catalog().OpenCatalog(fixture.location(), fixture.password()).ok);
        QCOMPARE(fixture.catalog().schemaVersion(), CatalogSchemaVersion);

        // Searches one word and returns the product ids in the default order by reference. A
        // failed query gives an empty list, like a word that nothing contains.
        const auto found = [&](const QString &word) {
            ProductListQuery query;
            query.filter.words = {word};
            QList<qint64> ids;
            const auto rows = CatalogQueries(fixture.catalog()).productList(query);
            if (rows) {
                for (const ProductListRow &row : *rows)
                    ids << row.productId;
            }
            return ids;
        };
        QCOMPARE(found(u"piscina"_s), QList<qint64>{10001});
        QCOMPARE(found(u"ÁTICO"_s), QList<qint64>{10002});
        QCOMPARE(found(u"junto"_s), QList<qint64>{10003});

        // Changes the text by plain SQL, so the folded copy can follow only through the database
        // itself. "piscina" must stop finding 10001 and "jardín" must start to.
        QVERIFY(fixture.exec(u"UPDATE \"MultiLangFields\" SET \"FieldValue\" = 'Casa con JARDÍN' "
                             u"WHERE \"ItemId\" = '10001'"_s));
        // A second language for 10002 checks that inserts are followed again after the upgrade.
        QVERIFY(fixture.addText(u"Products"_s, u"10002"_s, u"EN"_s, 1, u"Penthouse with a GARDEN"_s));
        QCOMPARE(found(u"piscina"_s), QList<qint64>{});
        QCOMPARE(found(u"jardín"_s), QList<qint64>{10001});
        QCOMPARE(found(u"garden"_s), QList<qint64>{10002});
    }

    void generatedCatalog_data() { TestCatalog::addEngineRows(); }
    void generatedCatalog()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        const QString problem = FillGeneratedCatalog(fixture.catalog(), 10000);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(CatalogQueries(fixture.catalog()).productCount().value(), 10000);
        // A few of the searches: on PostgreSQL each one reads every text of 10,000 products.
        const QList<Search> all = searches();
        // These are "vistas", "ÁTICO", "100%", "-v1", "vistas" by descending text, and "piscina"
        // within zones. With six searches and a minimum of 6, every one of them has to find rows.
        compareSearches(fixture.catalog(), {all.at(0), all.at(4), all.at(7), all.at(14), all.at(15), all.at(17)}, 6);
    }
};

QV_TEST_GUILESS_MAIN(SearchRowsTest)
#include "tst_searchrows.moc"
