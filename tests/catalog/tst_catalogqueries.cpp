/*
 * Runs CatalogQueries against a catalog that each test fills itself, and compares the answers with
 * literal lists of ids, texts and counts. Each test slot is paired with a _data slot that supplies
 * the engine and, in the larger tests, the cases, so one body checks that SQLite and PostgreSQL
 * answer alike. A test opens its fixture first, inserts rows through it, builds the queries on the
 * fixture's catalog and then compares. The small helpers flatten result rows into plain lists
 * without reordering them, so a single comparison covers content, duplicates and sort order.
 */
#include "support/TestCatalog.h"
#include "support/TestMain.h"

#include "catalog/CatalogQueries.h"

#include <QSqlRecord>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Keeps the order of the rows, so comparing with a literal list also checks the sorting and shows
// missing or repeated products.
QList<qint64> idsOf(const QList<ProductListRow> &rows)
{
    QList<qint64> ids;
    for (const ProductListRow &row : rows)
        ids << row.productId;
    return ids;
}

// Drops the counts. A null zone and an empty one compare equal in the resulting list, because
// QString treats them as equal.
QStringList zonesOf(const QList<ZoneCount> &zones)
{
    QStringList names;
    for (const ZoneCount &zone : zones)
        names << zone.zone;
    return names;
}

// A NULL, or a name the record does not have, reads as 0 here, so an expected 0 does not tell them
// apart from a stored 0. QSqlRecord also looks names up without regard to case, which is why
// spelling is checked with fieldNames instead.
QList<qint64> column(const QList<QSqlRecord> &rows, const QString &name)
{
    QList<qint64> values;
    for (const QSqlRecord &row : rows)
        values << row.value(name).toLongLong();
    return values;
}

// Goes through QVariant, so numeric columns can be read as text too: itemTexts() compares
// FieldDefId as "0", "1" and so on. NULL becomes an empty string.
QStringList textColumn(const QList<QSqlRecord> &rows, const QString &name)
{
    QStringList values;
    for (const QSqlRecord &row : rows)
        values << row.value(name).toString();
    return values;
}

// Lists the names by position, so a comparison fails on a changed column order as well as on a
// changed spelling.
QStringList fieldNames(const QSqlRecord &record)
{
    QStringList names;
    for (int i = 0; i < record.count(); ++i)
        names << record.fieldName(i);
    return names;
}

// The default filter has no zones, words or price limits and restricts nothing: productList() uses
// it and expects every product it inserted.
ProductListQuery listBy(ProductListSort column, bool ascending, const ProductListFilter &filter = {})
{
    ProductListQuery query;
    query.sortColumn = column;
    query.ascending = ascending;
    query.filter = filter;
    return query;
}

} // namespace

// Qt Test runs each private slot once for each row of the slot with the same name plus _data. The
// fixture is a local of the test body, which is why the tests can reuse ids such as 10001.
class CatalogQueriesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyCatalog_data() { TestCatalog::addEngineRows(); }
    void emptyCatalog()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        const CatalogQueries queries(fixture.catalog());

        // Two layers are tested here: the result says whether the query ran, the optional inside
        // it whether there was a value. An empty catalog is a success without a value, so the
        // first id to use is left to the caller.
        const auto nextId = queries.nextProductId();
        QVERIFY2(nextId.ok(), qPrintable(nextId.error().driverText));
        QVERIFY(!nextId->has_value());
        const auto nextPicture = queries.nextProdPictureId(10001);
        QVERIFY(nextPicture.ok());
        QVERIFY(!nextPicture->has_value());
        QCOMPARE(queries.productCount().value(), 0);
        QCOMPARE(queries.countProductsWithStatus(ProductStatus::Published).value(), 0);
        // An unknown product is likewise no error: the result holds an empty optional. The list
        // queries below answer with an empty list in the same situation.
        QVERIFY(!queries.product(10001)->has_value());
        QVERIFY(!queries.oldestFeatured()->has_value());
        QVERIFY(queries.productList(ProductListQuery{})->isEmpty());
        QVERIFY(queries.zoneSuggestions({})->isEmpty());
        QVERIFY(queries.distinctZones()->isEmpty());
        QVERIFY(queries.productFieldRows(10001)->isEmpty());
        QVERIFY(queries.pictureRows(10001)->isEmpty());
    }

    void productRows_data() { TestCatalog::addEngineRows(); }
    void productRows()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        const CatalogQueries queries(fixture.catalog());
        // The ids leave a gap between 10001 and 10007, so that the next id can be seen to come
        // from the highest id and not from the number of products.
        QVERIFY(fixture.addProduct(10001, u"AB1"_s, u"Centro"_s, 150000.5, 0, u"2024-03-01T10:00:00"_s));
        QVERIFY(fixture.addProduct(10007, u"AB7"_s));
        // Inserted as 2, 0, 1 so that the ascending order expected below has to come from the
        // query and not from the order of insertion.
        for (const int field : {2, 0, 1})
            QVERIFY(fixture.addFieldValue(10001, field, QString::number(field * 10)));
        // The arguments are product, picture number and position in the form. The picture id joins
        // the first two: product 10001 with number 3 gives 10001 * 100 + 3 = 1000103. Numbers and
        // positions differ on purpose, to show which of them a query uses.
        QVERIFY(fixture.addPicture(10001, 0, 2));
        QVERIFY(fixture.addPicture(10001, 1, 0));
        QVERIFY(fixture.addPicture(10001, 3, 1));

        const auto product = queries.product(10001);
        QVERIFY(product->has_value());
        // The first star unwraps the result, the second the optional. The reference points into
        // product, which therefore has to stay alive while row is used.
        const QSqlRecord &row = **product;
        // Column names come back with their catalog spelling on both engines.
        QCOMPARE(fieldNames(row), (QStringList{u"ProductId"_s, u"ProductRef"_s, u"PriceAmount"_s, u"PriceCurrency"_s,
                                               u"IsNew"_s, u"SaleZone"_s, u"LastUpdate"_s}));
        QCOMPARE(row.value(u"ProductRef"_s).toString(), u"AB1"_s);
        QCOMPARE(row.value(u"PriceAmount"_s).toDouble(), 150000.5);
        QCOMPARE(row.value(u"LastUpdate"_s).toString(), u"2024-03-01T10:00:00"_s);

        // Highest id plus one: 10007 + 1 = 10008. Counting the two products from 10001 would give
        // 10003.
        QCOMPARE(queries.nextProductId()->value(), 10008);
        QCOMPARE(queries.productCount().value(), 2);
        QCOMPARE(column(*queries.productFieldRows(10001), u"FieldDefId"_s), (QList<qint64>{0, 1, 2}));
        // Sorted by position, not by id: positions 0, 1 and 2 belong to picture numbers 1, 3 and
        // 0.
        QCOMPARE(column(*queries.pictureRows(10001), u"PictureId"_s), (QList<qint64>{1000101, 1000103, 1000100}));
        // Highest number plus one, 3 + 1 = 4. The unused number 2 in between is not filled.
        QCOMPARE(queries.nextProdPictureId(10001)->value(), 4);
        // The product exists but has no pictures, and the answer is the same empty optional as for
        // an unknown product.
        QVERIFY(!queries.nextProdPictureId(10007)->has_value());
        // The second argument is a position and the comparison is strict: after 0 come positions 1
        // and 2, after 2 comes nothing. Filtering on picture numbers would have returned positions
        // 0 and 1.
        QCOMPARE(column(*queries.picturesAfter(10001, 0), u"OrderInForm"_s), (QList<qint64>{1, 2}));
        QVERIFY(queries.picturesAfter(10001, 2)->isEmpty());

        // Reference uniqueness ignores letter case and the product itself.
        QCOMPARE(queries.countOtherProductsWithRef(u"AB1"_s, 10001).value(), 0);
        QCOMPARE(queries.countOtherProductsWithRef(u"ab1"_s, 10007).value(), 1);
        // The whole reference has to match: "AB" is merely the beginning of "AB1" and does not
        // count.
        QCOMPARE(queries.countOtherProductsWithRef(u"AB"_s, 10007).value(), 0);
    }

    void statusQueries_data() { TestCatalog::addEngineRows(); }
    void statusQueries()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        const CatalogQueries queries(fixture.catalog());
        // The arguments are id, reference, zone, price, status and last change. The empty braces
        // make a null QVariant, so these products have no zone.
        QVERIFY(fixture.addProduct(10001, u"P1"_s, {}, 0.0, 0));
        QVERIFY(fixture.addProduct(10002, u"P2"_s, {}, 0.0, QVariant())); // never saved: status reads as 0
        QVERIFY(fixture.addProduct(10003, u"F1"_s, {}, 0.0, 1, u"2024-05-02T09:00:00"_s));
        QVERIFY(fixture.addProduct(10004, u"F2"_s, {}, 0.0, 1, u"2023-12-31T23:59:59"_s));
        QVERIFY(fixture.addProduct(10005, u"A1"_s, {}, 0.0, 2));
        // Products 10001 (status 0) and 10002 (status NULL) make two. A plain comparison with 0 in
        // SQL would miss the second, since NULL equals nothing.
        QCOMPARE(queries.countProductsWithStatus(ProductStatus::Published).value(), 2);
        QCOMPARE(queries.countProductsWithStatus(ProductStatus::Featured).value(), 2);
        QCOMPARE(queries.countProductsWithStatus(ProductStatus::Archived).value(), 1);

        // Not const because the query is repeated below, after a third featured product has been
        // added.
        auto oldest = queries.oldestFeatured();
        QVERIFY(oldest->has_value());
        // A shorter row than the one product() returns: callers can count on these three columns
        // and no others.
        QCOMPARE(fieldNames(**oldest), (QStringList{u"ProductId"_s, u"IsNew"_s, u"LastUpdate"_s}));
        QCOMPARE((*oldest)->value(u"ProductId"_s).toLongLong(), 10004);

        // A featured product never stamped counts as the oldest.
        QVERIFY(fixture.addProduct(10006, u"F3"_s, {}, 0.0, 1));
        oldest = queries.oldestFeatured();
        QCOMPARE((*oldest)->value(u"ProductId"_s).toLongLong(), 10006);
    }

    void productList_data()
    {
        // Columns have to be added in the order in which the rows stream their values: engine,
        // sort column, direction, expected ids.
        TestCatalog::addEngineColumn();
        QTest::addColumn<int>("sortColumn");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QList<qint64>>("expected");
        // Each descending list is the exact reverse of its ascending one. Product 10004 has no
        // price and sorts as the cheapest. Without case and accents the descriptions read
        // "adosado" (10002), "apartamento" (10004) and "atico" (10001), while 10003 has none in
        // Spanish and goes before them.
        const QList<std::tuple<const char *, ProductListSort, bool, QList<qint64>>> cases{
            {"ref asc", ProductListSort::ProductRef, true, {10004, 10001, 10002, 10003}},
            {"ref desc", ProductListSort::ProductRef, false, {10003, 10002, 10001, 10004}},
            // No description sorts first, then letters without regard to case or accents.
            {"description asc", ProductListSort::ShortDesc, true, {10003, 10002, 10004, 10001}},
            {"description desc", ProductListSort::ShortDesc, false, {10001, 10004, 10002, 10003}},
            {"price asc", ProductListSort::PriceAmount, true, {10004, 10002, 10001, 10003}},
            {"price desc", ProductListSort::PriceAmount, false, {10003, 10001, 10002, 10004}},
        };
        for (const QString &engine : {u"sqlite"_s, u"postgres"_s}) {
            for (const auto &[name, sort, ascending, expected] : cases) {
                // The sort column travels as an int, matching the column declared above, and is
                // cast back to the enum in the test. The engine is part of the row name because
                // the case names repeat for each engine.
                QTest::addRow("%s %s", qPrintable(engine), name) << engine << int(sort) << ascending << expected;
            }
        }
    }

    void productList()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QFETCH(int, sortColumn);
        QFETCH(bool, ascending);
        QFETCH(QList<qint64>, expected);
        // References, prices and descriptions each put the four products in a different order, so
        // sorting by the wrong column cannot pass unnoticed.
        QVERIFY(fixture.addProduct(10001, u"B2"_s, u"Centro"_s, 200000.0, 1));
        QVERIFY(fixture.addProduct(10002, u"C3"_s, u"Centro"_s, 90000.0, 2));
        QVERIFY(fixture.addProduct(10003, u"D4"_s, {}, 350000.0, 0));
        QVERIFY(fixture.addProduct(10004, u"A1"_s, {}, QVariant(), 0));
        // The arguments are table, item id, language, field and text. Field 0 in Spanish is what
        // the list shows as the short description.
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"ES"_s, 0, u"Ático con terraza"_s));
        QVERIFY(fixture.addText(u"Products"_s, u"10002"_s, u"ES"_s, 0, u"Adosado"_s));
        QVERIFY(fixture.addText(u"Products"_s, u"10004"_s, u"ES"_s, 0, u"apartamento"_s));
        // A second Spanish text for the same product. If the list did not restrict the field,
        // 10004 could appear twice or show this text.
        QVERIFY(fixture.addText(u"Products"_s, u"10004"_s, u"ES"_s, 1, u"Not the short description"_s));
        // This product has no Spanish text. It must still be listed, so a missing description may
        // not drop the product.
        QVERIFY(fixture.addText(u"Products"_s, u"10003"_s, u"EN"_s, 0, u"Only in English"_s));

        // The CatalogQueries is a temporary that is gone after this statement, while the rows are
        // used until the end of the test.
        const auto rows = CatalogQueries(fixture.catalog()).productList(listBy(ProductListSort(sortColumn), ascending));
        QVERIFY2(rows.ok(), qPrintable(rows.error().driverText));
        QCOMPARE(idsOf(*rows), expected);

        // Returns a default row for an unknown id, which some checks below could not tell from a
        // real one. The comparison of ids above has to come first: it establishes that the four
        // products are there.
        const auto at = [&rows](qint64 id) {
            for (const ProductListRow &row : *rows) {
                if (row.productId == id)
                    return row;
            }
            return ProductListRow{};
        };
        // Listed without a short description in the default language; archived listed as well.
        QCOMPARE(at(10003).shortDesc, QString());
        QCOMPARE(at(10003).priceAmount, 350000.0);
        // Status 2, archived, is passed through as stored.
        QCOMPARE(at(10002).isNew, 2);
        QCOMPARE(at(10001).shortDesc, u"Ático con terraza"_s);
        QCOMPARE(at(10001).saleZone, u"Centro"_s);
        // The price was stored as NULL and reads as 0.0, so the row alone does not show whether a
        // price was ever set.
        QCOMPARE(at(10004).priceAmount, 0.0);
        QCOMPARE(at(10004).productRef, u"A1"_s);
    }

    void productListFilter_data()
    {
        TestCatalog::addEngineColumn();
        QTest::addColumn<ProductListFilter>("filter");
        QTest::addColumn<QList<qint64>>("expected");
        // Turns four plain arguments into a filter. Empty braces in a price place give an empty
        // optional, meaning no limit on that side.
        const auto filter = [](QStringList zones, QStringList words, std::optional<double> min,
                               std::optional<double> max) {
            return ProductListFilter{std::move(zones), std::move(words), min, max};
        };
        // Values inside a group are alternatives, while the groups have to hold together. In "all
        // groups" the two zones leave 10001, 10002 and 10003; the words C or garden leave 10001
        // and 10002, and both cost less than 210000. In "all groups, minimum" products 10003 and
        // 10004 match zone and word, but 10004 has no price and fails the minimum of 1.
        const QList<std::tuple<const char *, ProductListFilter, QList<qint64>>> cases{
            {"one zone", filter({u"Centro"_s}, {}, {}, {}), {10001, 10002}},
            {"two zones", filter({u"Centro"_s, u"Playa"_s}, {}, {}, {}), {10001, 10002, 10003}},
            {"zone is exact", filter({u"centro"_s}, {}, {}, {}), {}},
            {"reference word", filter({}, {u"pl"_s}, {}, {}), {10003, 10004}},
            {"word in a reference or a text", filter({}, {u"PL-3"_s, u"HUERTO"_s}, {}, {}), {10001, 10003}},
            {"word in texts only", filter({}, {u"garden"_s}, {}, {}), {10002, 10004}},
            {"text of another table", filter({}, {u"almacén"_s}, {}, {}), {}},
            {"minimum price", filter({}, {}, 100000.0, {}), {10001, 10003}},
            {"price range", filter({}, {}, 100000.0, 250000.0), {10001}},
            {"all groups", filter({u"Centro"_s, u"Playa"_s}, {u"C"_s, u"garden"_s}, {}, 210000.0), {10001, 10002}},
            {"all groups, minimum", filter({u"Playa"_s, u"Montaña"_s}, {u"pl"_s}, 1.0, {}), {10003}},
            {"empty zone: stored empty or never set", filter({QString()}, {}, {}, {}), {10005, 10006}},
            {"empty zone or another", filter({u""_s, u"Playa"_s}, {}, {}, {}), {10003, 10005, 10006}},
        };
        for (const QString &engine : {u"sqlite"_s, u"postgres"_s}) {
            // Thirteen cases for two engines make 26 rows, each run on a fixture of its own.
            for (const auto &[name, value, expected] : cases)
                QTest::addRow("%s %s", qPrintable(engine), name) << engine << value << expected;
        }
    }

    void productListFilter()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QFETCH(ProductListFilter, filter);
        QFETCH(QList<qint64>, expected);
        QVERIFY(fixture.addProduct(10001, u"CE-1"_s, u"Centro"_s, 200000.0));
        QVERIFY(fixture.addProduct(10002, u"CE-2"_s, u"Centro"_s, 90000.0));
        QVERIFY(fixture.addProduct(10003, u"PL-3"_s, u"Playa"_s, 300000.0));
        // No price at all, not a price of zero: a minimum leaves this product out however low it
        // is.
        QVERIFY(fixture.addProduct(10004, u"PL-4"_s, u"Montaña"_s, QVariant()));
        // This zone is an empty string and the next one is NULL. A filter with an empty zone has
        // to find both, whether the filter's own string is null or just empty.
        QVERIFY(fixture.addProduct(10005, u"SZ-5"_s, u""_s, 1000.0));
        QVERIFY(fixture.addProduct(10006, u"SZ-6"_s, QVariant(), 1000.0));
        // Field 1, not the short description: the word search covers the other text fields as
        // well.
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"ES"_s, 1, u"Casa con huerto"_s));
        // An English text found by the same search, so words are not limited to the default
        // language.
        QVERIFY(fixture.addText(u"Products"_s, u"10002"_s, u"EN"_s, 0, u"Garden flat"_s));
        QVERIFY(fixture.addText(u"Products"_s, u"10004"_s, u"ES"_s, 1, u"Jardín (garden)"_s));
        // A picture's text names a picture id, not a product: 10005 is no match.
        QVERIFY(fixture.addText(u"Pictures"_s, u"10005"_s, u"ES"_s, 0, u"Almacén"_s));
        // The references sort in the same order as the ids, so the expected lists can be written
        // with ascending ids.
        const auto rows =
            CatalogQueries(fixture.catalog()).productList(listBy(ProductListSort::ProductRef, true, filter));
        QVERIFY2(rows.ok(), qPrintable(rows.error().driverText));
        QCOMPARE(idsOf(*rows), expected);
    }

    // Text that would break quoted SQL or act as a wildcard is looked for as typed.
    void hostileTextSearchedLiterally_data()
    {
        TestCatalog::addEngineColumn();
        QTest::addColumn<QString>("hostile");
        // An apostrophe ends an SQL string, % and _ are LIKE wildcards, and a backslash is
        // PostgreSQL's default LIKE escape. The bare "%" and "_" are the strictest cases:
        // unescaped, the first would match every text and the second every text that is not empty.
        const QStringList texts{u"L'Eixample"_s, u"Zona \"Centro\""_s,
                                u"100%"_s,       u"a_b"_s,
                                u"C:\\Ruta"_s,   u"'; DROP TABLE Products; --"_s,
                                u"¡Oferta!"_s,   u"%"_s,
                                u"_"_s};
        for (const QString &engine : {u"sqlite"_s, u"postgres"_s}) {
            for (const QString &text : texts)
                QTest::addRow("%s %s", qPrintable(engine), qPrintable(text)) << engine << text;
        }
    }

    void hostileTextSearchedLiterally()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QFETCH(QString, hostile);
        // The decoy replaces every special character by a letter: a wildcard would match it.
        QString decoy = hostile;
        // Letters, digits and spaces stay, so the decoy differs just where the special characters
        // were: "100%" becomes "100x" and "a_b" becomes "axb". As patterns the originals would
        // match these; as plain text they do not.
        for (QChar &ch : decoy) {
            if (!ch.isLetterOrNumber() && ch != u' ')
                ch = u'x';
        }
        // The prefix puts the searched text in the middle or at the end of the zone, so a search
        // for it alone has to match inside the value.
        const QString zone = u"Zona "_s + hostile;
        QVERIFY(fixture.addProduct(10001, u"R1"_s, zone));
        QVERIFY(fixture.addProduct(10002, u"R2"_s, QString(u"Zona "_s + decoy)));
        // The matching text and the decoy are in different languages and both in field 1, places
        // the word search covers, so the decoy is left out for its content alone.
        QVERIFY(
            fixture.addText(u"Products"_s, u"10001"_s, u"ES"_s, 1, QString(u"Piso "_s + hostile + u" junto al mar"_s)));
        QVERIFY(fixture.addText(u"Products"_s, u"10002"_s, u"EN"_s, 1, QString(u"Flat "_s + decoy + u" by the sea"_s)));
        const CatalogQueries queries(fixture.catalog());

        // Without a second argument the search finds text anywhere in the zone: here the text
        // comes after "Zona ".
        const auto suggestions = queries.zoneSuggestions(hostile);
        QVERIFY2(suggestions.ok(), qPrintable(suggestions.error().driverText));
        QCOMPARE(zonesOf(*suggestions), QStringList{zone});
        // Matching from the start goes through the same characters, so it is given the whole zone,
        // prefix included.
        QCOMPARE(zonesOf(*queries.zoneSuggestions(zone, ZoneMatch::StartsWith)), QStringList{zone});

        ProductListFilter byZone;
        // The zone filter compares whole values, unlike the suggestions above, and takes the same
        // characters.
        byZone.zones = {zone};
        QCOMPARE(idsOf(*queries.productList(listBy(ProductListSort::ProductRef, true, byZone))), QList<qint64>{10001});
        ProductListFilter byWord;
        byWord.words = {hostile};
        const auto byWordRows = queries.productList(listBy(ProductListSort::ProductRef, true, byWord));
        QVERIFY2(byWordRows.ok(), qPrintable(byWordRows.error().driverText));
        // Found in the first product's text only: the decoy's text would match a wildcard.
        QCOMPARE(idsOf(*byWordRows), QList<qint64>{10001});

        // No product has id 0, so none is excluded and both references are compared. Read as a
        // wildcard, "%" would count 2.
        QCOMPARE(queries.countOtherProductsWithRef(hostile, 0).value(), 0);
        // The text also goes through as an item id, where it has to match nothing and still be a
        // valid query.
        QCOMPARE(queries.itemTexts(u"Products"_s, hostile, u"ES"_s)->size(), 0);
        // Both products are still there after the text that contains a DROP TABLE has passed
        // through each of the queries above.
        QCOMPARE(queries.productCount().value(), 2);
    }

    void hostileReferenceWords_data()
    {
        TestCatalog::addEngineColumn();
        QTest::addColumn<QString>("word");
        QTest::addColumn<QList<qint64>>("expected");
        for (const QString &engine : {u"sqlite"_s, u"postgres"_s}) {
            // Read as a wildcard, "A%" would also find A_1, AX1 and AZZ1, that is 10002, 10007 and
            // 10008.
            QTest::addRow("%s percent", qPrintable(engine)) << engine << u"A%"_s << QList<qint64>{10001};
            // Read as a wildcard, "A_" would match an A followed by one more character and find
            // the same four references as "A%" would.
            QTest::addRow("%s underscore", qPrintable(engine)) << engine << u"A_"_s << QList<qint64>{10002};
            QTest::addRow("%s apostrophe", qPrintable(engine)) << engine << u"o'n"_s << QList<qint64>{10003};
            // If the backslash acted as an escape, the word would mean a plain 1 and find every
            // reference in the list except O'NEIL. The same goes for the exclamation mark in the
            // next row but one line below.
            QTest::addRow("%s backslash", qPrintable(engine)) << engine << u"\\1"_s << QList<qint64>{10004};
            QTest::addRow("%s escape char", qPrintable(engine)) << engine << u"!1"_s << QList<qint64>{10005};
            QTest::addRow("%s quote", qPrintable(engine)) << engine << u"\"Q"_s << QList<qint64>{10006};
        }
    }

    void hostileReferenceWords()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QFETCH(QString, word);
        QFETCH(QList<qint64>, expected);
        // The position in the list decides the id: A%1 is 10001 and AZZ1 is 10008. AX1 and AZZ1
        // are not expected by any row; they are there to be caught by a wildcard.
        const QStringList refs{u"A%1"_s, u"A_1"_s, u"O'NEIL"_s, u"B\\1"_s, u"D!1"_s, u"\"Q\"1"_s, u"AX1"_s, u"AZZ1"_s};
        for (qsizetype i = 0; i < refs.size(); ++i)
            QVERIFY2(fixture.addProduct(10001 + i, refs.at(i)), qPrintable(fixture.lastError()));
        ProductListFilter filter;
        filter.words = {word};
        const auto rows =
            CatalogQueries(fixture.catalog()).productList(listBy(ProductListSort::ProductRef, true, filter));
        QVERIFY2(rows.ok(), qPrintable(rows.error().driverText));
        QCOMPARE(idsOf(*rows), expected);
    }

    void caseFoldingWithAccents_data()
    {
        TestCatalog::addEngineColumn();
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("found");
        // Folding changes case and nothing else: "avila" does not find "Ávila", although sorting
        // by description ignores accents. In the German case just the first word is searched, and
        // the capital sharp s merely has to be present in the stored text without disturbing the
        // match.
        const QList<std::tuple<const char *, QString, QString, bool>> cases{
            {"lower finds capital", u"Ávila"_s, u"ávila"_s, true},
            {"capitals find lower", u"ávila"_s, u"ÁVILA"_s, true},
            {"eñe", u"ÑANDÚ"_s, u"ñandú"_s, true},
            {"cedilla", u"Çà"_s, u"çÀ"_s, true},
            {"german", u"ÖSTERREICH STRAẞE"_s, u"österreich"_s, true},
            {"greek", u"ΑΘΗΝΑ"_s, u"αθηνα"_s, true},
            {"ascii", u"MADRID"_s, u"madrid"_s, true},
            {"accents are kept", u"Ávila"_s, u"avila"_s, false},
        };
        for (const QString &engine : {u"sqlite"_s, u"postgres"_s}) {
            for (const auto &[name, stored, typed, found] : cases)
                QTest::addRow("%s %s", qPrintable(engine), name) << engine << stored << typed << found;
        }
    }

    void caseFoldingWithAccents()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, found);
        // The same text is stored as a zone and inside a description, so that suggestions and word
        // search are tested on equal data.
        QVERIFY(fixture.addProduct(10001, u"R1"_s, stored));
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"ES"_s, 0, QString(u"Casa en "_s + stored)));
        const CatalogQueries queries(fixture.catalog());
        // A search that finds nothing gives an empty list. The three comparisons cover matching
        // anywhere, matching from the start and the word filter, which must agree on what counts
        // as the same letter.
        QCOMPARE(zonesOf(*queries.zoneSuggestions(typed)), found ? QStringList{stored} : QStringList{});
        QCOMPARE(zonesOf(*queries.zoneSuggestions(typed, ZoneMatch::StartsWith)),
                 found ? QStringList{stored} : QStringList{});
        ProductListFilter byWord;
        byWord.words = {typed};
        QCOMPARE(idsOf(*queries.productList(listBy(ProductListSort::ProductRef, true, byWord))),
                 found ? QList<qint64>{10001} : QList<qint64>{});
    }

    void zoneSuggestions_data() { TestCatalog::addEngineRows(); }
    void zoneSuggestions()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        qint64 id = 10001;
        // The id is captured by reference and goes on from call to call, so no two products share
        // one. A failing QVERIFY returns from the lambda, not from the test: the test is marked as
        // failed but continues.
        const auto add = [&](const QVariant &zone, int count, int isNew = 0) {
            for (int i = 0; i < count; ++i, ++id)
                QVERIFY(fixture.addProduct(id, u"R%1"_s.arg(id), zone, 0.0, isNew));
        };
        add(u"A"_s, 5);
        add(u"B"_s, 4);
        add(u"B"_s, 1, 2); // archived products count for the editor's suggestions
        add(u"C"_s, 9);
        // Three products without a zone and two with an empty one. Neither group may show up among
        // the suggestions, though distinctZones() lists both.
        add(QVariant(), 3);
        add(u""_s, 2);
        const CatalogQueries queries(fixture.catalog());
        const auto all = queries.zoneSuggestions({});
        QVERIFY2(all.ok(), qPrintable(all.error().driverText));
        // Most used first, then by name. A has 5 and B has 4 + 1 = 5, so the tie is there just
        // because the archived product counts, and the name puts A first.
        QCOMPARE(*all, (QList<ZoneCount>{{u"C"_s, 9}, {u"A"_s, 5}, {u"B"_s, 5}}));

        // Added after the queries object was made and after its first search: the later calls have
        // to see these rows, so zones may not be remembered between calls.
        add(u"Barcelona"_s, 1);
        add(u"Albacete"_s, 1);
        QCOMPARE(zonesOf(*queries.zoneSuggestions(u"b"_s, ZoneMatch::StartsWith)),
                 (QStringList{u"B"_s, u"Barcelona"_s}));
        // "Albacete" has its b inside, so it joins here but not above. It ties with "Barcelona" at
        // one product and goes first by name, while B leads with 5.
        QCOMPARE(zonesOf(*queries.zoneSuggestions(u"b"_s, ZoneMatch::Contains)),
                 (QStringList{u"B"_s, u"Albacete"_s, u"Barcelona"_s}));
        QVERIFY(queries.zoneSuggestions(u"xyz"_s)->isEmpty());

        const auto zones = queries.distinctZones();
        QVERIFY(zones.ok());
        // Null, empty, A, Albacete, B, Barcelona and C: null and empty are two entries here, not
        // one.
        QCOMPARE(zones->size(), 7);
        // Checked with isNull() because comparing with an empty string would succeed for a null
        // one too.
        QVERIFY(zones->at(0).isNull());
        QCOMPARE(zones->mid(1), (QStringList{u""_s, u"A"_s, u"Albacete"_s, u"B"_s, u"Barcelona"_s, u"C"_s}));
    }

    void itemTexts_data() { TestCatalog::addEngineRows(); }
    void itemTexts()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        // Field 1 goes in before field 0, so the order expected below has to come from the query.
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"ES"_s, 1, u"Largo"_s));
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"ES"_s, 0, u"Corto"_s));
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"EN"_s, 0, u"Short"_s));
        // Same item id in another table: the table name has to be part of the condition, or this
        // text would be returned as well.
        QVERIFY(fixture.addText(u"Pictures"_s, u"10001"_s, u"ES"_s, 0, u"Not a product text"_s));
        const auto rows = CatalogQueries(fixture.catalog()).itemTexts(u"Products"_s, u"10001"_s, u"ES"_s);
        QCOMPARE(textColumn(*rows, u"FieldValue"_s), (QStringList{u"Corto"_s, u"Largo"_s}));
        QCOMPARE(fieldNames(rows->first()),
                 (QStringList{u"TableName"_s, u"ItemId"_s, u"LangCode"_s, u"FieldDefId"_s, u"FieldValue"_s}));
        // This test inserts no CorpInfo texts: a fresh catalog already has fields 0 to 4 for item
        // 0 in Spanish. The snapshot tests count on these five rows too.
        QCOMPARE(
            textColumn(*CatalogQueries(fixture.catalog()).itemTexts(u"CorpInfo"_s, u"0"_s, u"ES"_s), u"FieldDefId"_s),
            (QStringList{u"0"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s}));
    }

    void productTextsKeepToTheirProduct_data() { TestCatalog::addEngineRows(); }
    void productTextsKeepToTheirProduct()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        // Pictures of product 10001 have ids from 1000100 to 1000199: the product's digits and two
        // more. The other rows come close without belonging: product 100010 and its pictures begin
        // with the same digits, picture 100010 is one digit short, 10001AB does not end in digits,
        // and 1000100 is also used as a product.
        const QList<std::pair<QString, QString>> rows{
            {u"Products"_s, u"10001"_s},   {u"Pictures"_s, u"1000100"_s},  {u"Pictures"_s, u"1000199"_s},
            {u"Products"_s, u"100010"_s},  {u"Pictures"_s, u"10001000"_s}, {u"Pictures"_s, u"10001001"_s},
            {u"Pictures"_s, u"100010"_s},  {u"Pictures"_s, u"10001AB"_s},  {u"Pictures"_s, u"1000101"_s},
            {u"Products"_s, u"1000100"_s}, {u"CorpInfo"_s, u"10001"_s},
        };
        // Two languages for each of the eleven items make 22 rows. The text repeats table and
        // item, so a stray row can be recognised.
        for (const auto &[table, item] : rows) {
            for (const QString &lang : {u"ES"_s, u"EN"_s})
                QVERIFY2(fixture.addText(table, item, lang, 0, QString(table + item)), qPrintable(fixture.lastError()));
        }
        const CatalogQueries queries(fixture.catalog());
        const auto texts = queries.productTextsWithPictureTexts(10001);
        QVERIFY2(texts.ok(), qPrintable(texts.error().driverText));
        QStringList found;
        for (const QSqlRecord &row : *texts)
            found << row.value(u"TableName"_s).toString() + u' ' + row.value(u"ItemId"_s).toString();
        // Each item occurs once for each language. removeDuplicates() keeps the first occurrence,
        // so the order of the query is still what gets compared.
        found.removeDuplicates();
        QCOMPARE(found, (QStringList{u"Pictures 1000100"_s, u"Pictures 1000101"_s, u"Pictures 1000199"_s,
                                     u"Products 10001"_s}));
        // One product and three pictures, each in two languages: 4 * 2 = 8 rows.
        QCOMPARE(texts->size(), 8);

        QStringList ofBigger;
        for (const QSqlRecord &row : *queries.productTextsWithPictureTexts(100010))
            ofBigger << row.value(u"ItemId"_s).toString();
        ofBigger.removeDuplicates();
        // The product with the longer id gets its own two pictures and its own texts. Picture
        // 100010 has the product's very number, but not the two extra digits, and stays out.
        QCOMPARE(ofBigger, (QStringList{u"10001000"_s, u"10001001"_s, u"100010"_s}));

        // Ordered by language code: the Spanish text was inserted first but comes second.
        QCOMPARE(textColumn(*queries.pictureTexts(1000100), u"LangCode"_s), (QStringList{u"EN"_s, u"ES"_s}));

        // Deleting a product's texts with the same condition leaves every other item's texts.
        const SqlCondition condition = CatalogQueries::productTextsCondition(10001);
        // The condition brings SQL with its values apart, so the values are handed to execute()
        // alongside the statement and not pasted into it.
        const auto deleted = queries.execute(u"DELETE FROM \"MultiLangFields\" WHERE "_s + condition.sql,
                                             condition.values, u"No borrado"_s);
        QVERIFY2(deleted.ok(), qPrintable(deleted.error().driverText));
        // The number of deleted rows equals the number read above: reading and deleting agree on
        // what belongs to the product.
        QCOMPARE(*deleted, 8);
        QVERIFY(queries.productTextsWithPictureTexts(10001)->isEmpty());
        // Three items in two languages remain for the product with the longer id: 3 * 2 = 6.
        QCOMPARE(queries.productTextsWithPictureTexts(100010)->size(), 6);
        // Five rows of a fresh catalog plus 22 inserted minus 8 deleted leaves 19. The 8 in the
        // call is the field limit of the snapshot and has nothing to do with the 8 deleted rows.
        QCOMPARE(queries.snapshotRows(SnapshotQuery::MLFields, 8)->size(), 5 + 2 * int(rows.size()) - 8);
    }

    void textInOtherLanguage_data() { TestCatalog::addEngineRows(); }
    void textInOtherLanguage()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        // Field 0 has an empty Spanish text, a blank German one and a NULL Italian one; French and
        // English are the real texts. French goes in before English, so insertion order cannot
        // explain the expected answer.
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"ES"_s, 0, u""_s));
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"FR"_s, 0, u"Appartement"_s));
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"EN"_s, 0, u"Flat"_s));
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"DE"_s, 0, u"   "_s));
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"IT"_s, 0, QVariant()));
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"ES"_s, 1, u"   "_s));
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"EN"_s, 1, u"  "_s));
        const CatalogQueries queries(fixture.catalog());

        // The last argument is the language to leave out; the answer is a text with real content
        // in one of the others.
        const auto forSpanish = queries.textInOtherLanguage(u"Products"_s, u"10001"_s, 0, u"ES"_s);
        QVERIFY2(forSpanish.ok(), qPrintable(forSpanish.error().driverText));
        QVERIFY(forSpanish->has_value());
        QCOMPARE((*forSpanish)->text, u"Flat"_s); // English comes before French in priority
        QCOMPARE((*forSpanish)->langCode, u"EN"_s);
        // With English left out the answer is French: the empty, blank and NULL texts are passed
        // over.
        QCOMPARE(queries.textInOtherLanguage(u"Products"_s, u"10001"_s, 0, u"EN"_s).value()->langCode, u"FR"_s);
        // Field 1 has nothing but spaces in both languages, which counts as no text.
        QVERIFY(!queries.textInOtherLanguage(u"Products"_s, u"10001"_s, 1, u"ES"_s)->has_value());
        QVERIFY(!queries.textInOtherLanguage(u"Pictures"_s, u"10001"_s, 0, u"ES"_s)->has_value());
    }

    void snapshotQueries_data() { TestCatalog::addEngineRows(); }
    void snapshotQueries()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        // Insertion order, ids and dates disagree on purpose. The archived 10003 has the latest
        // change of all and must not appear, and 10006 was changed after both featured products
        // but still comes behind them.
        QVERIFY(fixture.addProduct(10001, u"PUB-OLD"_s, u"Valencia"_s, 1.0, 0, u"2023-01-01T00:00:00"_s));
        QVERIFY(fixture.addProduct(10002, u"FEAT-OLD"_s, u"Ávila"_s, 1.0, 1, u"2023-06-01T00:00:00"_s));
        QVERIFY(fixture.addProduct(10003, u"ARCH"_s, u"Zamora"_s, 1.0, 2, u"2025-01-01T00:00:00"_s));
        QVERIFY(fixture.addProduct(10004, u"FEAT-NEW"_s, u"Barcelona"_s, 1.0, 1, u"2024-06-01T00:00:00"_s));
        QVERIFY(fixture.addProduct(10005, u"PUB-NEVER"_s, u""_s, 1.0, 0));
        QVERIFY(fixture.addProduct(10006, u"PUB-NEW"_s, u"Ávila"_s, 1.0, 0, u"2024-12-24T18:30:00"_s));
        QVERIFY(fixture.addProduct(10007, u"PUB-NULL"_s, QVariant(), 1.0, 0, u"2022-01-01T00:00:00"_s));
        for (const qint64 product : {10001, 10003}) {
            // Numbers 8 and 9 lie at and above the limit of 8 passed to snapshot() below, and 0
            // and 7 lie under it, so both sides of the limit are tested.
            for (const int field : {9, 0, 7, 8})
                QVERIFY(fixture.addFieldValue(product, field, u"v"_s));
        }
        QVERIFY(fixture.addPicture(10003, 0, 0));
        QVERIFY(fixture.addPicture(10001, 1, 1));
        QVERIFY(fixture.addPicture(10001, 0, 0));
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"ES"_s, 1, u"largo"_s));
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"ES"_s, 0, u"corto"_s));

        const CatalogQueries queries(fixture.catalog());
        // The argument is an exclusive limit on field numbers: field 7 is included, field 8 is
        // not.
        const auto snapshot = queries.snapshot(8);
        QVERIFY2(snapshot.ok(), qPrintable(snapshot.error().message + u' ' + snapshot.error().driverText));
        const SnapshotRowSets &sets = *snapshot;

        // Featured first, newest change first, never archived; a product never changed comes last.
        QCOMPARE(column(sets[0], u"ProductId"_s), (QList<qint64>{10004, 10002, 10006, 10001, 10007, 10005}));
        // The product rows of a snapshot have the same columns in the same order as the row
        // product() returns.
        QCOMPARE(fieldNames(sets[0].first()), fieldNames(**queries.product(10001)));
        // Public values only, of shown products only.
        QCOMPARE(column(sets[1], u"ProductId"_s), (QList<qint64>{10001, 10001}));
        // Of the stored fields 9, 0, 7 and 8, those below 8 remain, in ascending order. Product
        // 10003 has the same values but is archived.
        QCOMPARE(column(sets[1], u"FieldDefId"_s), (QList<qint64>{0, 7}));
        // Every picture, archived products' included, by product and album position.
        QCOMPARE(column(sets[2], u"PictureId"_s), (QList<qint64>{1000100, 1000101, 1000300}));
        // Non-empty zones of shown products, in alphabetical order, with their count.
        QCOMPARE(textColumn(sets[3], u"SaleZone"_s), (QStringList{u"Ávila"_s, u"Barcelona"_s, u"Valencia"_s}));
        // Read by position: the second column is the count. Ávila has 10002 and 10006. It sorts
        // before Barcelona, which an order by plain character codes would not give, and Zamora is
        // missing because its one product is archived.
        QCOMPARE(sets[3].first().value(1).toInt(), 2);
        QCOMPARE(column(sets[4], u"FieldDefId"_s), (QList<qint64>{0, 1, 2, 3, 4, 5, 6, 7}));
        QCOMPARE(sets[5].size(), 1);
        QCOMPARE(sets[5].first().value(u"MRinfo6"_s).toString(), QString(u""_s));
        const QList<qint64> textFields = column(sets[6], u"FieldDefId"_s);
        QVERIFY(std::is_sorted(textFields.begin(), textFields.end()));
        // The five texts of a fresh catalog plus the two inserted here.
        QCOMPARE(textFields.size(), 7);
        QCOMPARE(column(sets[7], u"FieldDefId"_s), (QList<qint64>{0, 0, 0, 1, 1, 1, 2, 3, 4}));

        // The enum values run from 0 and serve as indexes into the snapshot. Fetching one set
        // alone must give the same rows in the same order as fetching them together.
        for (int i = 0; i < SnapshotQueryCount; ++i) {
            const auto single = queries.snapshotRows(SnapshotQuery(i), 8);
            QVERIFY(single.ok());
            QCOMPARE(*single, sets[std::size_t(i)]);
        }
    }
};

// The class with Q_OBJECT is defined in this .cpp and not in a header, so the output of moc has to
// be included after it, or its meta-object would be missing at link time.
QV_TEST_GUILESS_MAIN(CatalogQueriesTest)
#include "tst_catalogqueries.moc"
