/*
 * Checks that a snapshot of the catalog holds the right rows in the right order, and that its
 * lookups answer as a plain scan of those rows would. The tests write products, pictures, values
 * and texts into a temporary catalog, take a snapshot and compare it with fixed lists or with
 * expectations computed from what was written. Lookup results are compared by address in the scan
 * test, so a lookup has to return the snapshot's own row and not an equal copy. Other tests take
 * the snapshot through a worker task, provoke failed reads, and build a snapshot from rows in
 * memory without a database.
 */
#include "support/TestCatalog.h"
#include "support/TestMain.h"

#include "catalog/CatalogTextFolding.h"
#include "generator/GenerationSnapshot.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Collects one member of each row, in row order, so a whole row set can be compared with a short
// list of ids. Passing a list of pointers makes deduction of Row conflict between the two
// arguments, which leaves only the overload below.
template <typename Row, typename Key> QList<Key> keysOf(const QList<Row> &rows, Key Row::*member)
{
    QList<Key> keys;
    for (const Row &row : rows)
        keys << row.*member;
    return keys;
}

// The same for the pointer lists that lookups and scan() return. The pointers are dereferenced
// without a check, so the list must not contain null.
template <typename Row, typename Key> QList<Key> keysOf(const QList<const Row *> &rows, Key Row::*member)
{
    QList<Key> keys;
    for (const Row *row : rows)
        keys << row->*member;
    return keys;
}

// The rows a filter would show: every row that matches, in row set order.
template <typename Row, typename Match> QList<const Row *> scan(const QList<Row> &rows, Match match)
{
    // The result points into the caller's list, which must outlive it and stay unmodified. Keeping
    // addresses is what lets QCOMPARE check that a lookup found the very same row.
    QList<const Row *> found;
    for (const Row &row : rows)
        if (match(row))
            found << &row;
    return found;
}

// The expected answer of a lookup for a single row: the earliest match when several rows share a
// key, and null when there is none.
template <typename Row, typename Match> const Row *scanFirst(const QList<Row> &rows, Match match)
{
    const QList<const Row *> found = scan(rows, match);
    return found.isEmpty() ? nullptr : found.first();
}

// Both sides are folded, so the scans ignore case in the same way for accented letters, as with
// "Ávila" and "ÁVILA".
bool sameText(const QString &a, const QString &b)
{
    return FoldCase(a) == FoldCase(b);
}

// Prints the message and the driver's text before handing the result on, because a failed QVERIFY
// on ok() would show only the expression. The tests that expect an error call TakeSnapshot
// directly.
CatalogResult<GenerationSnapshot> takeChecked(const Catalog &catalog)
{
    CatalogResult<GenerationSnapshot> result = TakeSnapshot(catalog);
    if (!result)
        qWarning("%s %s", qPrintable(result.error().message), qPrintable(result.error().driverText));
    return result;
}

// What the catalog holds for one product of the random fixture.
struct FixtureProduct
{
    // isNew and saleZone are variants so that NULL can be written to the database as something
    // distinct from 0 or an empty string. An empty lastUpdate stands for a product that was never
    // changed.
    qint64 id = 0;
    QVariant isNew;
    QVariant saleZone;
    QString lastUpdate;
    // NULL counts as 0, so such a product is filtered and sorted together with the published ones.
    int status() const { return isNew.isNull() ? 0 : isNew.toInt(); }
};

} // namespace

// Qt Test runs the private slots as tests. A slot with the suffix _data fills the table for the
// test of the same name, which then runs once for each row; builtFromRows has no table and runs
// once.
class SnapshotTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowSets_data() { TestCatalog::addEngineRows(); }
    void rowSets()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        // The arguments after the id are reference, zone, price, status and last change. Status 1
        // is featured, 0 published and 2 archived. The archived products carry the newest dates,
        // so they would stand out near the top if the status filter let them through.
        QVERIFY(fixture.addProduct(101, u"FEAT-OLD"_s, u"Centro"_s, 150000.0, 1, u"2024-01-10T10:00:00"_s));
        QVERIFY(fixture.addProduct(102, u"FEAT-NEW"_s, u"Norte"_s, QVariant(), 1, u"2024-02-01T09:00:00"_s));
        QVERIFY(fixture.addProduct(103, u"PUB-NEW"_s, u"Centro"_s, 99.5, 0, u"2024-03-01T00:00:00"_s));
        QVERIFY(fixture.addProduct(104, u"PUB-OLD"_s, u""_s, 1.0, 0, u"2023-12-31T23:59:59"_s));
        QVERIFY(fixture.addProduct(105, u"PUB-NULL"_s, QVariant(), 1.0, QVariant(), u"2024-02-15T12:00:00"_s));
        QVERIFY(fixture.addProduct(106, u"ARCH"_s, u"Centro"_s, 1.0, 2, u"2025-01-01T00:00:00"_s));
        QVERIFY(fixture.addProduct(107, u"ARCH-ZONE"_s, u"Oeste"_s, 1.0, 2, u"2025-01-02T00:00:00"_s));
        QVERIFY(fixture.addProduct(108, u"NEVER"_s, u"Ávila"_s, 1.0, 0));
        for (qint64 product = 101; product <= 108; ++product) {
            // The fields are inserted out of order, and 8 and 12 lie outside the public range 0 to
            // 7. Of the five values written for each product only 0, 3 and 7 may come back, in
            // that order.
            for (const int field : {8, 3, 0, 12, 7})
                QVERIFY(fixture.addFieldValue(product, field, u"v%1-%2"_s.arg(product).arg(field)));
        }
        // Album positions inserted out of order.
        QVERIFY(fixture.addPicture(101, 2, 0));
        QVERIFY(fixture.addPicture(106, 0, 0));
        QVERIFY(fixture.addPicture(101, 0, 2));
        QVERIFY(fixture.addPicture(103, 0, 0));
        QVERIFY(fixture.addPicture(101, 1, 1));
        QVERIFY(fixture.addPicture(106, 1, 1));
        QVERIFY(fixture.addText(u"Products"_s, u"101"_s, u"EN"_s, 0, u"Flat in Málaga"_s));
        QVERIFY(fixture.addText(u"Products"_s, u"101"_s, u"ES"_s, 0, u"Piso en Málaga"_s));
        // A row whose value is NULL, used further down to tell a text that exists without content
        // from a text that does not exist.
        QVERIFY(fixture.addText(u"Products"_s, u"101"_s, u"ES"_s, 1, QVariant()));
        QVERIFY(fixture.exec(uR"(UPDATE "CorpInfo" SET "CIF" = ?, "MRinfo3" = ?, "Phone" = NULL)"_s,
                             {u"B12345678"_s, u"Tomo 12"_s}));

        const auto taken = takeChecked(fixture.catalog());
        QVERIFY(taken.ok());
        // The reference points into the result, so taken has to stay alive for as long as the
        // snapshot or any row pointer from it is used.
        const GenerationSnapshot &snapshot = *taken;

        // Featured first, newest change first; a null status is published; never changed comes last.
        QCOMPARE(keysOf(snapshot.products(), &ProductRow::ProductId), (QList<qint64>{102, 101, 103, 105, 104, 108}));
        // The codes a site may be published in, as the catalog's Languages holds them.
        QVERIFY2(snapshot.languageCodes().contains(u"ES"_s) && snapshot.languageCodes().contains(u"EN"_s),
                 qPrintable(snapshot.languageCodes().join(u'|')));
        QCOMPARE(keysOf(snapshot.products(), &ProductRow::IsNew),
                 (QList<ProductStatus>{ProductStatus::Featured, ProductStatus::Featured, ProductStatus::Published,
                                       ProductStatus::Published, ProductStatus::Published, ProductStatus::Published}));
        // Archived products are left out of the index as well as the list, so looking one up gives
        // null.
        QVERIFY(!snapshot.product(106));
        QVERIFY(!snapshot.product(107));
        const ProductRow *featured = snapshot.product(101);
        QVERIFY(featured);
        QCOMPARE(featured->ProductRef, u"FEAT-OLD"_s);
        QCOMPARE(featured->PriceAmount, 150000.0);
        QCOMPARE(featured->PriceCurrency, u"EUR"_s);
        QCOMPARE(featured->SaleZone, u"Centro"_s);
        QCOMPARE(featured->LastUpdate, u"2024-01-10T10:00:00"_s);
        QVERIFY(!featured->lastUpdateNull);
        // NULL columns arrive as plain defaults: no price becomes 0.0 and no zone becomes an empty
        // string. For the date, lastUpdateNull keeps the difference.
        QCOMPARE(snapshot.product(102)->PriceAmount, 0.0);
        QVERIFY(snapshot.product(105)->SaleZone.isEmpty());
        QVERIFY(snapshot.product(108)->lastUpdateNull);

        // Public values of shown products only, by product and field.
        QList<qint64> valueProducts;
        QList<int> valueFields;
        // Builds the expected columns of 18 rows, six shown products with three public fields
        // each, sorted by product and then by field.
        for (const qint64 product : {101, 102, 103, 104, 105, 108}) {
            for (const int field : {0, 3, 7}) {
                valueProducts << product;
                valueFields << field;
            }
        }
        QCOMPARE(keysOf(snapshot.fieldValues(), &FieldValueRow::ProductId), valueProducts);
        QCOMPARE(keysOf(snapshot.fieldValues(), &FieldValueRow::FieldDefId), valueFields);
        QCOMPARE(snapshot.fieldValues().first().FieldValue, u"v101-0"_s);
        // Values were written for product 106 and for field 8, so these two checks prove filtering
        // and not just missing data.
        QVERIFY(snapshot.fieldValuesOfProduct(106).isEmpty());
        QVERIFY(snapshot.valuesOfField(8).isEmpty());
        QCOMPARE(keysOf(snapshot.valuesOfField(3), &FieldValueRow::ProductId),
                 (QList<qint64>{101, 102, 103, 104, 105, 108}));

        // Every picture, the archived product's too, in album order.
        QCOMPARE(keysOf(snapshot.pictures(), &PictureRow::PictureId),
                 (QList<qint64>{10102, 10101, 10100, 10300, 10600, 10601}));
        QCOMPARE(keysOf(snapshot.picturesOfProduct(101), &PictureRow::OrderInForm), (QList<int>{0, 1, 2}));
        QCOMPARE(snapshot.picturesOfProduct(106).size(), 2);
        QVERIFY(snapshot.picturesOfProduct(102).isEmpty());
        // The second argument is the album position, not the picture number: position 0 of product
        // 101 holds picture number 2.
        QCOMPARE(snapshot.pictureAt(101, 0)->PictureId, qint64(10102));
        QCOMPARE(snapshot.pictureAt(101, 0)->ProdPictureId, 2);
        QCOMPARE(snapshot.pictureAt(101, 0)->PicturePath, u"Pic10102.dat"_s);
        QCOMPARE(snapshot.pictureAt(101, 2)->PictureId, qint64(10100));
        // Product 101 fills positions 0 to 2 and product 103 only 0, so both requests are one past
        // the end and give null.
        QVERIFY(!snapshot.pictureAt(101, 3));
        QVERIFY(!snapshot.pictureAt(103, 1));

        // Zones of published and featured products only, counted over them, in alphabetical order.
        QCOMPARE(snapshot.zones(), (QList<ZoneCount>{{u"Ávila"_s, 1}, {u"Centro"_s, 2}, {u"Norte"_s, 1}}));
        QCOMPARE(keysOf(snapshot.productsOfZone(u"Centro"_s), &ProductRow::ProductId), (QList<qint64>{101, 103}));
        QCOMPARE(keysOf(snapshot.productsOfZone(u"CENTRO"_s), &ProductRow::ProductId), (QList<qint64>{101, 103}));
        QVERIFY(snapshot.productsOfZone(u"Oeste"_s).isEmpty());
        // An empty key selects the products without a zone, whether the column held an empty
        // string (104) or NULL (105). They keep the product order, in which 105 has the newer
        // date.
        QCOMPARE(keysOf(snapshot.productsOfZone(QString()), &ProductRow::ProductId), (QList<qint64>{105, 104}));

        // Public field definitions only.
        QCOMPARE(keysOf(snapshot.fieldDefinitions(), &FieldDefinition::FieldDefId),
                 (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
        QVERIFY(!snapshot.fieldDefinition(8));
        const FieldDefinition *type = snapshot.fieldDefinition(1);
        QVERIFY(type);
        QVERIFY(type->isOption());
        QVERIFY(type->Choices.startsWith(u"ESObra Nueva#ENNew Build|"_s));
        QCOMPARE(type->Caption, u"ESTipo#ENType"_s);
        QCOMPARE(type->DefaultValue, u"1"_s);
        QVERIFY(snapshot.fieldDefinition(6)->isYesNo());

        QCOMPARE(snapshot.rows().corpInfo.size(), 1);
        const CorpInfoRow *corp = snapshot.corpInfo();
        QVERIFY(corp);
        QCOMPARE(corp->Name, u"Mi Inmobiliaria"_s);
        QCOMPARE(corp->CIF, u"B12345678"_s);
        // QString's comparison treats null and empty as equal, so this accepts either for the NULL
        // written above.
        QCOMPARE(corp->Phone, QString());
        QCOMPARE(corp->MRinfo3, u"Tomo 12"_s);
        // registerText(3) reads the same text as the MRinfo3 member; a number with no text yields
        // an empty string.
        QCOMPARE(corp->registerText(3), u"Tomo 12"_s);
        QCOMPARE(corp->registerText(7), QString());
        QVERIFY(!corp->LastUpdate.isEmpty());

        // Texts: the starter's five corporate ones plus ours, by field.
        QCOMPARE(snapshot.texts().size(), 8);
        const QList<int> textFields = keysOf(snapshot.texts(), &TextRow::FieldDefId);
        QVERIFY(std::is_sorted(textFields.begin(), textFields.end()));
        QCOMPARE(snapshot.text(u"Products"_s, u"101"_s, u"ES"_s, 0)->FieldValue, u"Piso en Málaga"_s);
        QCOMPARE(snapshot.text(u"Products"_s, u"101"_s, u"EN"_s, 0)->FieldValue, u"Flat in Málaga"_s);
        // Table name and language are matched without regard to case.
        QCOMPARE(snapshot.text(u"products"_s, u"101"_s, u"es"_s, 0)->FieldValue, u"Piso en Málaga"_s);
        // The pointer must be valid although the value is NULL. Only a missing row gives a null
        // pointer, as the FR lookup below shows.
        const TextRow *nullText = snapshot.text(u"Products"_s, u"101"_s, u"ES"_s, 1);
        QVERIFY(nullText);
        QCOMPARE(nullText->FieldValue, QString());
        QVERIFY(!snapshot.text(u"Products"_s, u"101"_s, u"FR"_s, 0));
        QVERIFY(!snapshot.text(u"Pictures"_s, u"101"_s, u"ES"_s, 0));
        QCOMPARE(snapshot.text(u"CorpInfo"_s, u"0"_s, u"ES"_s, 2)->FieldValue, u"Quiénes somos"_s);

        QCOMPARE(snapshot.textNames().size(), 9);
        QCOMPARE(keysOf(snapshot.textNamesOf(u"Products"_s), &TextNameRow::FieldName),
                 (QStringList{u"SHORTDESC"_s, u"LONGDESC"_s}));
        QCOMPARE(keysOf(snapshot.textNamesOf(u"CorpInfo"_s), &TextNameRow::FieldDefId), (QList<int>{0, 1, 2, 3, 4}));
        QCOMPARE(snapshot.textName(u"Pictures"_s, 1)->FieldName, u"PICCOMMENT"_s);
        QVERIFY(!snapshot.textName(u"Pictures"_s, 2));
        // A table without text names gives an empty list, not an error.
        QVERIFY(snapshot.textNamesOf(u"Languages"_s).isEmpty());
    }

    // A few hundred products with every kind of row; each lookup must show what a
    // plain scan of the row set shows, in the same order.
    void lookupsAgreeWithScans_data() { TestCatalog::addEngineRows(); }
    void lookupsAgreeWithScans()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        // A fixed seed makes a failure repeatable. The expectations are derived from the data, so
        // another seed would change no expected list, only the sizes that the two plausibility
        // checks below look at.
        QRandomGenerator random(20240305);
        // Pairs that differ only in case test folding, the apostrophe tests quoting, and the empty
        // string and NULL both mean no zone.
        const QList<QVariant> zones{u"Centro"_s, u"centro"_s,    u"Norte"_s, u"Ávila"_s,
                                    u"ávila"_s,  u"O'Donnell"_s, u""_s,      QVariant()};
        // "ES" and "es" are stored as separate rows but fold to the same key, so many texts have a
        // duplicate and the lookup has to settle on the first.
        const QStringList languages{u"ES"_s, u"EN"_s, u"es"_s};
        QList<FixtureProduct> products;
        {
            // One transaction spans several thousand inserts, sparing the engine a commit for
            // each. The block also limits the life of this database handle.
            QSqlDatabase db = fixture.catalog().database();
            QVERIFY(db.transaction());
            for (qint64 id = 10001; id <= 10300; ++id) {
                FixtureProduct product;
                product.id = id;
                // One product in ten gets a NULL status, and the rest draw 0, 1 or 2.
                product.isNew = random.bounded(10) == 0 ? QVariant() : QVariant(random.bounded(3));
                product.saleZone = zones.at(random.bounded(int(zones.size())));
                // Three months by five days give only 15 different moments, so ties are frequent.
                // Draws of 1 and 4 make "2024-02-05T10:00:00".
                if (random.bounded(8) != 0) // some never changed, many sharing a moment
                    product.lastUpdate = u"2024-%1-%2T10:00:00"_s.arg(1 + random.bounded(3), 2, 10, QChar(u'0'))
                                             .arg(1 + random.bounded(5), 2, 10, QChar(u'0'));
                products << product;
                QVERIFY2(fixture.addProduct(id, u"R%1"_s.arg(id), product.saleZone, double(random.bounded(500000)),
                                            product.isNew, product.lastUpdate),
                         qPrintable(fixture.lastError()));
                // Fields 8 to 20 are written only to be filtered out. About a third of the values
                // are skipped, so products differ in which fields they have.
                for (int field = 0; field <= 20; ++field) {
                    if (random.bounded(3) != 0)
                        QVERIFY(fixture.addFieldValue(id, field, QString::number(random.bounded(4))));
                }
                // Between 0 and 8 pictures, whose positions are a shuffled 0 to n - 1. Positions
                // are therefore unique within a product but unrelated to insertion order.
                const int pictures = random.bounded(9);
                QList<int> order;
                for (int k = 0; k < pictures; ++k)
                    order << k;
                std::shuffle(order.begin(), order.end(), random);
                for (int k = 0; k < pictures; ++k)
                    QVERIFY(fixture.addPicture(id, k, order.at(k)));
                for (const QString &lang : languages) {
                    for (int field = 0; field < 2; ++field) {
                        if (random.bounded(2) != 0)
                            QVERIFY(fixture.addText(u"Products"_s, QString::number(id), lang, field,
                                                    u"%1 %2 %3"_s.arg(id).arg(lang).arg(field)));
                    }
                }
                // id * 100 is the id of picture number 0, which exists as soon as there is at
                // least one picture.
                if (pictures > 0)
                    QVERIFY(fixture.addText(u"Pictures"_s, QString::number(id * 100), u"ES"_s, 0, u"Foto"_s));
            }
            QVERIFY(db.commit());
        }

        const auto taken = takeChecked(fixture.catalog());
        QVERIFY(taken.ok());
        const GenerationSnapshot &snapshot = *taken;

        // The row sets themselves, worked out from what was written.
        QList<FixtureProduct> shown;
        std::copy_if(products.begin(), products.end(), std::back_inserter(shown),
                     [](const FixtureProduct &p) { return p.status() < 2; });
        // Status descending, then dated before undated, then newest first. The dates have a fixed
        // width, so comparing them as text is comparing them in time. Products were appended by
        // ascending id and the sort is stable, so ties expect ascending ids from the snapshot.
        std::stable_sort(shown.begin(), shown.end(), [](const FixtureProduct &a, const FixtureProduct &b) {
            if (a.status() != b.status())
                return a.status() > b.status();
            if (a.lastUpdate.isEmpty() != b.lastUpdate.isEmpty())
                return b.lastUpdate.isEmpty();
            return a.lastUpdate > b.lastUpdate;
        });
        QCOMPARE(keysOf(shown, &FixtureProduct::id), keysOf(snapshot.products(), &ProductRow::ProductId));
        // Guards against a test that passes on nothing: about 70 percent of the 300 products
        // should be shown, and at least one must have been filtered out.
        QVERIFY(shown.size() > 100 && shown.size() < products.size());

        // Counts by exact spelling, so "Centro" and "centro" are separate entries in zones(),
        // although productsOfZone() finds both with either name.
        QMap<QString, int> counted;
        for (const FixtureProduct &p : std::as_const(shown)) {
            if (!p.saleZone.toString().isEmpty())
                ++counted[p.saleZone.toString()];
        }
        QList<ZoneCount> expectedZones;
        for (auto it = counted.cbegin(); it != counted.cend(); ++it)
            expectedZones << ZoneCount{it.key(), it.value()};
        // The map iterates in code point order. A stable sort keeps that order for zones with
        // equal sort keys.
        std::stable_sort(expectedZones.begin(), expectedZones.end(),
                         [](const ZoneCount &a, const ZoneCount &b) { return SortKey(a.zone) < SortKey(b.zone); });
        QCOMPARE(snapshot.zones(), expectedZones);

        // A value must belong to a public field and to a product that is itself in the snapshot,
        // so no value is left without its product.
        for (const FieldValueRow &row : snapshot.fieldValues()) {
            QVERIFY(row.FieldDefId < 8);
            QVERIFY(snapshot.product(row.ProductId));
        }
        QVERIFY(std::is_sorted(snapshot.fieldValues().begin(), snapshot.fieldValues().end(),
                               [](const FieldValueRow &a, const FieldValueRow &b) {
                                   return std::pair(a.ProductId, a.FieldDefId) < std::pair(b.ProductId, b.FieldDefId);
                               }));
        QVERIFY(std::is_sorted(snapshot.pictures().begin(), snapshot.pictures().end(),
                               [](const PictureRow &a, const PictureRow &b) {
                                   return std::pair(a.ProductId, a.OrderInForm) < std::pair(b.ProductId, b.OrderInForm);
                               }));

        // Every lookup against a scan, for every product written and one that does not exist.
        QList<qint64> ids = keysOf(products, &FixtureProduct::id);
        // An id that was never written. Together with the archived products already in the list,
        // it covers lookups that must find nothing.
        ids << 99999;
        for (const qint64 id : std::as_const(ids)) {
            // Both sides are pointers, so this compares addresses, and null with null for a
            // product that is not shown.
            QCOMPARE(snapshot.product(id),
                     scanFirst(snapshot.products(), [id](const ProductRow &r) { return r.ProductId == id; }));
            QCOMPARE(snapshot.fieldValuesOfProduct(id),
                     scan(snapshot.fieldValues(), [id](const FieldValueRow &r) { return r.ProductId == id; }));
            QCOMPARE(snapshot.picturesOfProduct(id),
                     scan(snapshot.pictures(), [id](const PictureRow &r) { return r.ProductId == id; }));
            // With at most eight pictures the highest position is 7, so -1 and 8 probe just
            // outside both ends.
            for (int order = -1; order <= 8; ++order) {
                QCOMPARE(snapshot.pictureAt(id, order), scanFirst(snapshot.pictures(), [=](const PictureRow &r) {
                             return r.ProductId == id && r.OrderInForm == order;
                         }));
            }
            const QString item = QString::number(id);
            // FR and field 2 were never written for products, so they exercise misses; the
            // lower-case codes exercise folding.
            for (const QString &lang : {u"ES"_s, u"en"_s, u"es"_s, u"FR"_s}) {
                for (int field = 0; field <= 2; ++field) {
                    QCOMPARE(snapshot.text(u"Products"_s, item, lang, field),
                             scanFirst(snapshot.texts(), [&](const TextRow &r) {
                                 return sameText(r.TableName, u"Products"_s) && sameText(r.ItemId, item) &&
                                        sameText(r.LangCode, lang) && r.FieldDefId == field;
                             }));
                }
            }
        }
        QList<QString> zoneKeys;
        for (const QVariant &zone : zones)
            zoneKeys << zone.toString();
        // Adds spellings that no product has, plus a zone that matches nothing. The empty key
        // occurs twice, once from "" and once from NULL, which does no harm.
        zoneKeys << u"CENTRO"_s << u"ÁVILA"_s << u"Nowhere"_s;
        for (const QString &zone : std::as_const(zoneKeys)) {
            QCOMPARE(snapshot.productsOfZone(zone),
                     scan(snapshot.products(), [&](const ProductRow &r) { return sameText(r.SaleZone, zone); }));
        }
        // Makes sure the zone comparisons above worked on real matches and not on two empty lists.
        QVERIFY(snapshot.productsOfZone(u"centro"_s).size() > 10);
        // Runs past both ends of the written fields. From 8 up both sides must be empty, because
        // neither definitions nor values of those fields are loaded.
        for (int field = -1; field <= 21; ++field) {
            QCOMPARE(snapshot.fieldDefinition(field),
                     scanFirst(snapshot.fieldDefinitions(),
                               [=](const FieldDefinition &r) { return r.FieldDefId == field; }));
            QCOMPARE(snapshot.valuesOfField(field),
                     scan(snapshot.fieldValues(), [=](const FieldValueRow &r) { return r.FieldDefId == field; }));
        }
        for (const QString &table : {u"Products"_s, u"pictures"_s, u"CorpInfo"_s, u"Nothing"_s}) {
            QCOMPARE(snapshot.textNamesOf(table),
                     scan(snapshot.textNames(), [&](const TextNameRow &r) { return sameText(r.TableName, table); }));
            for (int field = 0; field <= 5; ++field) {
                QCOMPARE(snapshot.textName(table, field), scanFirst(snapshot.textNames(), [&](const TextNameRow &r) {
                             return sameText(r.TableName, table) && r.FieldDefId == field;
                         }));
            }
        }
        // 1000100 is picture 0 of product 10001. The scan can match on the item id alone, since
        // product ids end at 10300. If that product drew no pictures, both sides are null.
        QCOMPARE(snapshot.text(u"Pictures"_s, u"1000100"_s, u"ES"_s, 0),
                 scanFirst(snapshot.texts(), [](const TextRow &r) { return r.ItemId == u"1000100"_s; }));
    }

    void takenOnWorker_data() { TestCatalog::addEngineRows(); }
    void takenOnWorker()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(fixture.addProduct(201, u"A"_s, u"Sur"_s, 10.0, 1, u"2024-05-01T00:00:00"_s));
        QVERIFY(fixture.addProduct(202, u"B"_s, u"Sur"_s, 20.0, 0, u"2024-06-01T00:00:00"_s));
        QVERIFY(fixture.addPicture(202, 0, 0));
        QVERIFY(fixture.addFieldValue(202, 1, u"2"_s));
        // The reference for the worker's result: the same catalog read on the calling thread.
        const auto onThisThread = takeChecked(fixture.catalog());
        QVERIFY(onThisThread.ok());
        // Recorded before the task runs, so that a connection left behind by the worker shows up
        // as an extra name.
        const QStringList connectionsBefore = QSqlDatabase::connectionNames();

        SnapshotTask task(fixture.catalog());
        // The spy has to be attached before start(), or it could miss the signal.
        QSignalSpy finished(&task, &SnapshotTask::finished);
        QVERIFY(!task.takeResult()); // nothing taken yet
        QVERIFY(task.start());
        QVERIFY(!task.start()); // one at a time
        // QSignalSpy::wait() runs the event loop, which lets a signal from another thread be
        // delivered here.
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
        QVERIFY(!task.isRunning());

        // Two levels to check: the optional says whether a result is waiting, and the inner result
        // says whether the read succeeded.
        std::optional<CatalogResult<GenerationSnapshot>> result = task.takeResult();
        QVERIFY(result);
        QVERIFY(result->ok());
        const GenerationSnapshot &snapshot = result->value();
        // These are separate snapshots, so rows are compared by value and not by address.
        QCOMPARE(snapshot.products(), onThisThread->products());
        QCOMPARE(snapshot.fieldValues(), onThisThread->fieldValues());
        QCOMPARE(snapshot.pictures(), onThisThread->pictures());
        QCOMPARE(snapshot.zones(), (QList<ZoneCount>{{u"Sur"_s, 2}}));
        QCOMPARE(keysOf(snapshot.fieldDefinitions(), &FieldDefinition::FieldDefId),
                 keysOf(onThisThread->fieldDefinitions(), &FieldDefinition::FieldDefId));
        QCOMPARE(snapshot.rows().corpInfo, onThisThread->rows().corpInfo);
        QCOMPARE(snapshot.texts(), onThisThread->texts());
        QCOMPARE(snapshot.textNames(), onThisThread->textNames());
        QCOMPARE(snapshot.pictureAt(202, 0)->PictureId, qint64(20200));
        QVERIFY(!task.takeResult()); // handed out once

        // The worker's connection went with it.
        QCOMPARE(QSqlDatabase::connectionNames(), connectionsBefore);

        // The same task serves the next run, and sees what changed meanwhile.
        QVERIFY(fixture.exec(uR"(UPDATE "Products" SET "IsNew" = 2 WHERE "ProductId" = 201)"_s));
        QVERIFY(task.start());
        // task.wait() holds this thread until the run ends. The spy's wait() counts only signals
        // that arrive while it is waiting, so it succeeds because the notification is still to be
        // delivered at that point.
        QVERIFY(task.wait(60000));
        QVERIFY(finished.wait(60000));
        const auto again = task.takeResult();
        QVERIFY(again && again->ok());
        // Product 201 is now archived and drops out, which shows that the second run read the
        // database again.
        QCOMPARE(keysOf(again->value().products(), &ProductRow::ProductId), (QList<qint64>{202}));
        QCOMPARE(QSqlDatabase::connectionNames(), connectionsBefore);
    }

    void failures_data() { TestCatalog::addEngineRows(); }
    void failures()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        {
            // The inner block destroys the query before the snapshot is taken and the catalog is
            // closed, so it no longer holds on to the connection.
            QSqlQuery drop(fixture.catalog().database());
            QVERIFY2(drop.exec(uR"(DROP TABLE "MultiLangFieldDef")"_s), qPrintable(drop.lastError().text()));
        }
        // One missing table is enough to fail the whole snapshot. The failed result still gives
        // access to a snapshot, which must be empty and not partly filled.
        const auto broken = TakeSnapshot(fixture.catalog(), 8);
        QVERIFY(!broken.ok());
        QCOMPARE(broken.error().message, u"No se han podido leer los datos para generar la web."_s);
        QVERIFY(broken->products().isEmpty());

        fixture.catalog().CloseCatalog();
        // A closed catalog reports its own message, distinct from the one for a failed read.
        const auto closed = TakeSnapshot(fixture.catalog());
        QVERIFY(!closed.ok());
        QCOMPARE(closed.error().message, u"La Base de Datos no está abierta."_s);

        SnapshotTask task(fixture.catalog());
        QSignalSpy finished(&task, &SnapshotTask::finished);
        // start() succeeds even with the catalog closed. The failure arrives later, as false in
        // the signal and as an error in the result, which therefore still has to be taken.
        QVERIFY(task.start());
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.first().first().toBool(), false);
        const auto result = task.takeResult();
        QVERIFY(result);
        QVERIFY(!result->ok());
        QCOMPARE(result->error().message, u"La Base de Datos no está abierta."_s);
    }

    // Rows built in memory, as the generator's own tests do.
    void builtFromRows()
    {
        SnapshotRows rows;
        // The rows are initialised by position, so a change in the order of the struct members has
        // to be repeated here. Two spellings of one zone and one empty zone prepare the zone
        // lookups below.
        rows.products = {{1, u"A"_s, 0, u"EUR"_s, ProductStatus::Featured, u"Centro"_s, {}, true},
                         {2, u"B"_s, 0, u"EUR"_s, ProductStatus::Published, u"centro"_s, {}, true},
                         {3, u"C"_s, 0, u"EUR"_s, ProductStatus::Published, QString(), {}, true}};
        rows.pictures = {{50, 0, 1, 0, u"Pic50.dat"_s, {}, true},
                         {51, 1, 1, 0, u"Pic51.dat"_s, {}, true}, // a second row at the same position
                         {52, 2, 1, -1, u"Pic52.dat"_s, {}, true}};
        // Both rows fold to the same key, so the lookup must return the first, "primero".
        rows.texts = {{u"Products"_s, u"1"_s, u"ES"_s, 0, u"primero"_s},
                      {u"products"_s, u"1"_s, u"es"_s, 0, u"otro"_s}};

        // A default snapshot must answer lookups with null or an empty list, without any rows
        // behind it.
        GenerationSnapshot copy;
        QVERIFY(!copy.product(1));
        QVERIFY(!copy.corpInfo());
        QVERIFY(copy.productsOfZone(QString()).isEmpty());
        {
            // The original is destroyed at the end of this block. The copy's lookups must keep
            // working afterwards, so they may not depend on the original object being alive.
            const GenerationSnapshot original(rows);
            copy = original;
        }
        QCOMPARE(keysOf(copy.productsOfZone(u"CENTRO"_s), &ProductRow::ProductId), (QList<qint64>{1, 2}));
        QCOMPARE(keysOf(copy.productsOfZone(QString()), &ProductRow::ProductId), (QList<qint64>{3}));
        QCOMPARE(copy.pictureAt(1, 0)->PictureId, qint64(50)); // the first row, as the filter showed it
        // Position 1 stays empty: picture 51 shares position 0 and picture 52 is at -1. All three
        // still belong to the product's list.
        QVERIFY(!copy.pictureAt(1, 1));
        QCOMPARE(copy.picturesOfProduct(1).size(), 3);
        QCOMPARE(copy.text(u"PRODUCTS"_s, u"1"_s, u"Es"_s, 0)->FieldValue, u"primero"_s);
        QVERIFY(!copy.corpInfo());
        // Compares addresses: the lookup must lead to the element of the list that the copy itself
        // exposes.
        QCOMPARE(copy.product(2), &copy.products().at(1));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated moc code has to be included
// here, after the definition, for its slots to be found.
QV_TEST_GUILESS_MAIN(SnapshotTest)
#include "tst_snapshot.moc"
