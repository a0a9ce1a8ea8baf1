/*
 * Checks how typed search criteria become the product list's filter, at two levels. The smaller
 * tests look at the parsing alone: splitting words, reading prices, rounding them to a bound and
 * the text shown afterwards. The search test sends the finished filter through CatalogQueries and
 * compares product ids, with the same cases on SQLite and PostgreSQL. Rows come from the _data
 * functions, whose streamed values must follow the order of their columns.
 */
#include "support/TestCatalog.h"
#include "support/TestMain.h"

#include "catalog/CatalogQueries.h"
#include "editor/SearchCriteria.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Lets SearchCriteria travel in a test data column. It specialises a Qt template, so it has to
// stay outside the unnamed namespace.
Q_DECLARE_METATYPE(SearchCriteria)

namespace {

// Groups thousands with a point, so 150000 is shown as 150.000. It governs the shown text only:
// typed prices are read without regard to the locale.
const QLocale Spanish(QLocale::Spanish, QLocale::Spain);

// Six products whose zones, references and texts hold the characters that SQL
// and LIKE give a meaning to, and decoys that would match if they kept it.
bool addSearchProducts(TestCatalog &fixture)
{
    // The chain stops at the first insert that fails, so lastError() in the caller belongs to that
    // one. Decoys by example: with _ as a wildcard, a_b would also find AXB-5, and 100% would also
    // find the "100 natural" of product 10006.
    return fixture.addProduct(10001, u"EIX-1"_s, u"L'Eixample"_s, 150000.0) &&
           fixture.addText(u"Products"_s, u"10001"_s, u"ES"_s, 0, u"Piso luminoso"_s) &&
           fixture.addProduct(10002, u"GRA-2"_s, u"Gràcia"_s, 90000.0) &&
           fixture.addText(u"Products"_s, u"10002"_s, u"ES"_s, 0, u"Ático"_s) &&
           fixture.addText(u"Products"_s, u"10002"_s, u"EN"_s, 1, u"Loft with 100% natural light"_s) &&
           fixture.addProduct(10003, u"SAR-3"_s, u"Sarrià"_s, 350000.0) &&
           fixture.addText(u"Products"_s, u"10003"_s, u"ES"_s, 1, u"Casa de O'Brien con jardín_grande"_s) &&
           fixture.addProduct(10004, u"A_B-4"_s, u"Gràcia"_s, 200000.0) &&
           fixture.addProduct(10005, u"AXB-5"_s, u"Sarrià"_s, 120000.0) &&
           fixture.addProduct(10006, u"DEC-6"_s, u"Eixample"_s, 50000.0) &&
           fixture.addText(u"Products"_s, u"10006"_s, u"ES"_s, 1, u"Estudio 100 natural, jardínXgrande, OBrien"_s);
}

// An omitted price is a null string, which reads as 0 and so sets no bound.
SearchCriteria criteria(const QStringList &zones, const QString &words, const QString &minPrice = {},
                        const QString &maxPrice = {})
{
    return {zones, words, minPrice, maxPrice};
}

// On failure the list is empty and problem is filled; on success problem is left untouched.
// Callers must look at problem first, because an empty list is also the right answer in some
// cases.
QList<qint64> listedIds(const CatalogQueries &queries, const ProductListFilter &filter, QString *problem)
{
    ProductListQuery query;
    query.filter = filter;
    const auto rows = queries.productList(query);
    if (!rows) {
        *problem = rows.error().message + u' ' + rows.error().driverText;
        return {};
    }
    QList<qint64> ids;
    for (const ProductListRow &row : *rows)
        ids << row.productId;
    // Expected ids are written in ascending order, whatever order the list's query returns.
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

class SearchCriteriaTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The criteria made into the list's filter and run against a catalog on each engine.
    void search_data()
    {
        // Adds the engine as first column, so each row below starts with the engine's name.
        TestCatalog::addEngineColumn();
        QTest::addColumn<SearchCriteria>("search");
        QTest::addColumn<QList<qint64>>("expected");

        // Zones, words and prices narrow each other, while several words or zones widen the match.
        // In the last case a_b finds 10004, o'brien 10003 and axb 10005; all three lie in the two
        // zones, but 10005 costs 120000 and falls below the minimum of 150000. Bounds are
        // inclusive: a minimum of 150000 keeps 10001, which costs exactly that. An empty zone
        // entry is still a criterion and matches none of these products.
        const QList<std::pair<const char *, std::pair<SearchCriteria, QList<qint64>>>> cases{
            {"zone with an apostrophe", {criteria({u"L'Eixample"_s}, {}), {10001}}},
            {"two zones", {criteria({u"L'Eixample"_s, u"Gràcia"_s}, {}), {10001, 10002, 10004}}},
            {"empty zone entry", {criteria({QString()}, {}), {}}},
            {"word in a short description", {criteria({}, u"luminoso"_s), {10001}}},
            {"word only in an English long description", {criteria({}, u"LOFT"_s), {10002}}},
            {"word with a percent sign", {criteria({}, u"100%"_s), {10002}}},
            {"word with an underscore", {criteria({}, u"jardín_grande"_s), {10003}}},
            {"word with a quote", {criteria({}, u"o'brien"_s), {10003}}},
            {"underscore in a reference", {criteria({}, u"a_b"_s), {10004}}},
            {"part of a reference", {criteria({}, u"ax"_s), {10005}}},
            {"two blanks between words", {criteria({}, u"piso  loft"_s), {10001, 10002}}},
            {"word found nowhere", {criteria({}, u"castillo"_s), {}}},
            {"minimum price", {criteria({}, {}, u"150000"_s), {10001, 10003, 10004}}},
            {"maximum price", {criteria({}, {}, {}, u"120000"_s), {10002, 10005, 10006}}},
            {"price range", {criteria({}, {}, u"100000"_s, u"200000"_s), {10001, 10004, 10005}}},
            {"point read as decimal point",
             {criteria({}, {}, u"150.000"_s), {10001, 10002, 10003, 10004, 10005, 10006}}},
            {"maximum of 0 sets no bound", {criteria({}, {}, u"100000"_s, u"0"_s), {10001, 10003, 10004, 10005}}},
            {"zone, word and minimum price",
             {criteria({u"Gràcia"_s, u"Sarrià"_s}, u"a_b o'brien axb"_s, u"150000"_s), {10003, 10004}}},
        };
        // The engines treat LIKE differently: SQLite ignores ASCII case and has no default escape
        // character, while PostgreSQL minds case and escapes with a backslash. Both must still
        // give the same ids.
        for (const char *engine : {"sqlite", "postgres"})
            for (const auto &[name, expectation] : cases)
                QTest::addRow("%s: %s", engine, name)
                    << QString::fromLatin1(engine) << expectation.first << expectation.second;
    }
    void search()
    {
        QFETCH(SearchCriteria, search);
        QFETCH(QList<qint64>, expected);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY2(addSearchProducts(fixture), qPrintable(fixture.lastError()));
        const CatalogQueries queries(fixture.catalog());

        const SearchFilter result = search.toFilter(NumberFormat(Spanish));
        // Holds for the cases that expect no rows too: a criterion without matches must not turn
        // into an empty filter, which would list the whole catalog.
        QVERIFY(!result.filter.isEmpty());
        QString problem;
        const QList<qint64> ids = listedIds(queries, result.filter, &problem);
        // Comes before the comparison, or a failed query would pass as a correct empty result.
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(ids, expected);
    }

    // What the filter holds for the list's query, and what the price boxes show afterwards.
    void filterContents()
    {
        // Blanks around and between the words, a blank before the minimum and an unreadable
        // maximum, all in one search.
        const SearchCriteria search{{u"L'Eixample"_s}, u"  100%  natural "_s, u" 150000"_s, u"abc"_s};
        const SearchFilter result = search.toFilter(NumberFormat(Spanish));
        QCOMPARE(result.filter.zones, QStringList{u"L'Eixample"_s});
        // The percent sign leaves toFilter as it was typed, so making it literal for LIKE is up to
        // the list's query.
        QCOMPARE(result.filter.words, (QStringList{u"100%"_s, u"natural"_s}));
        QCOMPARE(result.filter.minPrice, std::optional<double>(150000));
        QVERIFY(!result.filter.maxPrice);
        QCOMPARE(result.minPriceText, u"150.000"_s);
        // A maximum that cannot be read is shown as 0, the same text as for no bound.
        QCOMPARE(result.maxPriceText, u"0"_s);
    }

    void noCriterion_data()
    {
        QTest::addColumn<SearchCriteria>("search");
        QTest::newRow("nothing") << criteria({}, {});
        QTest::newRow("blanks and zero prices") << criteria({}, u"   "_s, u"0"_s, u"  "_s);
        QTest::newRow("unreadable prices") << criteria({}, {}, u"abc"_s, u"-500"_s);
        // Two ways to end at 0: 0.4 is rounded down, while 0,9 is cut at the comma and read as 0
        // before rounding.
        QTest::newRow("prices below one") << criteria({}, {}, u"0.4"_s, u"0,9"_s);
    }
    void noCriterion()
    {
        QFETCH(SearchCriteria, search);
        const SearchFilter result = search.toFilter(NumberFormat(Spanish));
        QVERIFY(result.filter.isEmpty());
        QCOMPARE(result.minPriceText, u"0"_s);
        QCOMPARE(result.maxPriceText, u"0"_s);
    }

    void splitWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("one") << u"piso"_s << QStringList{u"piso"_s};
        QTest::newRow("two blanks") << u"piso  playa"_s << QStringList{u"piso"_s, u"playa"_s};
        QTest::newRow("around") << u"  piso playa "_s << QStringList{u"piso"_s, u"playa"_s};
        // Only blanks separate words. Quotes neither group nor disappear, so "x" keeps its
        // quotation marks.
        QTest::newRow("quotes and wildcards kept")
            << u"l'eix 50% a_b \"x\""_s << QStringList{u"l'eix"_s, u"50%"_s, u"a_b"_s, u"\"x\""_s};
        // Blank input gives no words at all; one empty word would be contained in each text and
        // match far too much.
        QTest::newRow("blank") << u"   "_s << QStringList{};
        QTest::newRow("empty") << QString() << QStringList{};
    }
    void splitWords()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QCOMPARE(SearchCriteria::splitWords(text), words);
    }

    // The reader takes the longest number at the start, after leading blanks, with at most one
    // decimal point, and ignores the rest. 1.2.3 gives 1.2, and 1,5 gives 1. Where no number
    // starts the text, as with a sign or a letter, the result is 0.
    void readPrice_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("digits") << u"150000"_s << 150000.0;
        QTest::newRow("grouping point is a decimal point") << u"150.000"_s << 150.0;
        QTest::newRow("leading blanks") << u"   2500"_s << 2500.0;
        QTest::newRow("stops at a letter") << u"1234.5abc"_s << 1234.5;
        QTest::newRow("second point stops") << u"1.2.3"_s << 1.2;
        QTest::newRow("comma stops") << u"1,5"_s << 1.0;
        QTest::newRow("point first") << u".5"_s << 0.5;
        QTest::newRow("letters") << u"abc"_s << 0.0;
        QTest::newRow("sign") << u"-500"_s << 0.0;
        QTest::newRow("empty") << QString() << 0.0;
        QTest::newRow("point alone") << u"."_s << 0.0;
    }
    void readPrice()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        // QCOMPARE allows doubles a small relative difference, so values such as 1234.5 need not
        // match bit for bit.
        QCOMPARE(SearchCriteria::readPrice(text), value);
    }

    // The box shows the whole number that bounds the price.
    void priceBound_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<double>("bound"); // 0: no bound
        QTest::newRow("typed without separators") << u"150000"_s << u"150.000"_s << 150000.0;
        QTest::newRow("typed with a grouping point") << u"150.000"_s << u"150"_s << 150.0;
        // Rounding happens before the bound is set: 149999.5 becomes 150000, and both the box and
        // the filter use that value.
        QTest::newRow("half rounds up") << u"149999.5"_s << u"150.000"_s << 150000.0;
        QTest::newRow("below half rounds down") << u"1000.49"_s << u"1.000"_s << 1000.0;
        QTest::newRow("rounds to zero") << u"0.4"_s << u"0"_s << 0.0;
        QTest::newRow("blank") << u" "_s << u"0"_s << 0.0;
    }
    void priceBound()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(double, bound);
        const SearchPrice price = SearchCriteria::priceBound(typed, NumberFormat(Spanish));
        QCOMPARE(price.shownText, shown);
        // The column holds a plain double, so 0 stands for no bound and is turned into nullopt
        // here. Optionals are compared exactly, which works because the bounds are whole numbers.
        QCOMPARE(price.bound, bound > 0 ? std::optional<double>(bound) : std::nullopt);
    }
};

// No widgets are created in these tests, so they need no GUI application.
QV_TEST_GUILESS_MAIN(SearchCriteriaTest)
#include "tst_searchcriteria.moc"
