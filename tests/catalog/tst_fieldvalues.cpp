/*
 * Runs the catalog's field definition and field value functions against a real test database and
 * checks both the returned slots and the rows left in the tables. Most tests follow one path: trim
 * the starter definitions to a layout, add rows for a product, load the definitions, load the
 * values into EditedText slots, edit and save them, then read the table directly. The order
 * matters, because definitions and slots are snapshots that do not follow later SQL. A catalog
 * fixture is local to each test run, so no rows carry over. The last tests check the text
 * encodings and the classification of changes on plain values, without a database.
 */
#include "support/TestCatalog.h"
#include "support/TestMain.h"

#include "catalog/CatalogQueries.h"
#include "catalog/CatalogTransaction.h"
#include "catalog/FieldDefinitions.h"

#include <QSqlRecord>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kProduct = 10001;
// A second product whose rows must stay as they were, so that a statement lacking its product
// condition shows up as a failed comparison.
constexpr qint64 kNeighbour = 10002;

// Both ends are included, so range(0, 7) gives eight ids. When last is below first the list is
// empty.
QList<int> range(int first, int last)
{
    QList<int> ids;
    for (int id = first; id <= last; ++id)
        ids << id;
    return ids;
}

// Trims the starter catalog's definitions: "starter" keeps 8 public and 13 internal
// fields, "twoInternal" 8 public and 2 internal, "sixPublic" 6 public and none
// internal, "nullType" the same six with the last one without a type.
bool applyLayout(TestCatalog &fixture, const QString &layout)
{
    // The starter ids run from 0 to 20, with 0 to 7 public. Deleting from 10 upwards therefore
    // leaves the internal fields 8 and 9, and deleting from 6 upwards leaves only public ones.
    const QString remove = u"DELETE FROM \"ProductFieldDef\" WHERE \"FieldDefId\" >= ?"_s;
    if (layout == u"twoInternal")
        return fixture.exec(remove, {10});
    if (layout == u"sixPublic")
        return fixture.exec(remove, {6});
    // The delete runs first, and a failure there skips the update. Field 5 is then the highest one
    // left, so the null type sits on the last definition.
    if (layout == u"nullType")
        return fixture.exec(remove, {6}) &&
               fixture.exec(u"UPDATE \"ProductFieldDef\" SET \"Type\" = NULL WHERE \"FieldDefId\" = 5"_s);
    // The starter layout needs no SQL. A misspelt layout name gives false, so the calling test
    // fails instead of running on the wrong definitions.
    return layout == u"starter";
}

// Reports failure by its return value because QVERIFY would only leave this helper, not the test.
// It stops at the first row that cannot be added. The text "v<id>" differs for each field, so a
// value that lands in the wrong row is noticed.
bool addRows(TestCatalog &fixture, qint64 productId, const QList<int> &fieldDefIds)
{
    for (const int id : fieldDefIds)
        if (!fixture.addFieldValue(productId, id, u"v%1"_s.arg(id)))
            return false;
    return true;
}

// Keeps the order in which the query returns the rows. Tests compare the result with ascending
// ranges, so they check that order as well as the set of ids.
QList<int> storedIds(TestCatalog &fixture, qint64 productId)
{
    QList<int> ids;
    for (const QSqlRecord &row : CatalogQueries(fixture.catalog()).productFieldRows(productId).value())
        ids << row.value(u"FieldDefId"_s).toInt();
    return ids;
}

// Returns the raw QVariant, not a string, so that callers can tell a stored null from a stored
// empty text. Reading past the slots shows what really reached the table.
QVariant storedValue(TestCatalog &fixture, qint64 productId, int fieldDefId)
{
    return CatalogQueries(fixture.catalog())
        .scalar(u"SELECT \"FieldValue\" FROM \"ProductFields\" WHERE \"ProductId\" = ? AND \"FieldDefId\" = ?"_s,
                {productId, fieldDefId}, u"read"_s)
        .value();
}

QList<int> idsOf(const QList<EditedText> &slots)
{
    QList<int> ids;
    for (const EditedText &slot : slots)
        ids << slot.fieldDefId;
    return ids;
}

// On failure the reason is logged and an empty set of definitions is returned, so the test goes on
// and fails at its next comparison. Each call reads the table again, which a test needs after
// changing a definition.
FieldDefinitions loadDefinitions(TestCatalog &fixture)
{
    const auto definitions = FieldDefinitions::LoadFieldDefinitions(fixture.catalog());
    if (!definitions)
        qWarning("Field definitions not read: %s", qPrintable(definitions.error().driverText));
    return definitions.ok() ? *definitions : FieldDefinitions();
}

// The layout applied, product kProduct with rows 0 to lastFieldDefId ("v<id>"), loaded.
QList<EditedText> loadedProduct(TestCatalog &fixture, const QString &layout, int lastFieldDefId)
{
    // The layout has to be in place before the definitions are loaded below, since loading reads
    // whatever the table holds at that moment.
    if (!applyLayout(fixture, layout) || !addRows(fixture, kProduct, range(0, lastFieldDefId))) {
        qWarning("Fixture not built: %s", qPrintable(fixture.lastError()));
        // A failed fixture looks like a product without slots. Callers compare the size first,
        // before they index into the list, so they stop there instead of reading out of range.
        return {};
    }
    const auto loaded = LoadFieldValues(fixture.catalog(), loadDefinitions(fixture), kProduct);
    return loaded.ok() ? *loaded : QList<EditedText>();
}

} // namespace

// Qt Test runs the private slots by name: for each test it first calls the function with the
// suffix _data, then the test body once for each row added there. A failed QVERIFY or QCOMPARE
// leaves the current function, so later checks of that row are not run.
class FieldValuesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void definitionCounts_data()
    {
        // Values are streamed into a row in the order in which the columns were added, so the
        // engine column comes first here and the engine is the first value of each row below.
        TestCatalog::addEngineColumn();
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("definitionCount");
        QTest::addColumn<int>("publicCount");
        QTest::addColumn<int>("highest");
        QTest::addColumn<bool>("internal");
        const QList<std::tuple<QString, int, int, int, bool>> layouts{
            {u"starter"_s, 21, 8, 20, true},
            {u"twoInternal"_s, 10, 8, 9, true},
            {u"sixPublic"_s, 6, 6, 5, false},
            {u"nullType"_s, 6, 6, 5, false},
        };
        // Four layouts on two engines give eight rows, each named after both, such as
        // "sqlite/twoInternal".
        for (const auto &[layout, definitions, publicCount, highest, internal] : layouts)
            for (const QString &engine : {u"sqlite"_s, u"postgres"_s})
                QTest::newRow(qPrintable(engine + u'/' + layout))
                    << engine << layout << definitions << publicCount << highest << internal;
    }
    void definitionCounts()
    {
        QFETCH(QString, layout);
        QFETCH(int, definitionCount);
        QFETCH(int, publicCount);
        QFETCH(int, highest);
        QFETCH(bool, internal);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY2(applyLayout(fixture, layout), qPrintable(fixture.lastError()));

        const auto definitions = FieldDefinitions::LoadFieldDefinitions(fixture.catalog());
        QVERIFY2(definitions.ok(), qPrintable(definitions.error().driverText));
        // With "twoInternal" the ids 0 to 9 remain, which means 10 definitions, 8 of them public,
        // and a highest id of 9. The count and the highest id differ by one because ids start at
        // 0.
        QCOMPARE(definitions->definitions().size(), definitionCount);
        QCOMPARE(definitions->PublicFieldCount(), publicCount);
        QCOMPARE(definitions->HighestFieldDefId(), highest);
        QCOMPARE(definitions->hasInternalFields(), internal);
        QList<int> ids;
        for (const FieldDefinition &definition : definitions->definitions())
            ids << definition.FieldDefId;
        // Checks order and completeness at once: the definitions must come sorted by id, without
        // gaps or duplicates.
        QCOMPARE(ids, range(0, highest));
        // An id without a definition gives a null pointer, so callers have to test the result of
        // find() before using it.
        QCOMPARE(definitions->find(highest + 1), nullptr);
        // A definition without a type counts as public, which is why this layout expects the same
        // public count of 6 as "sixPublic".
        if (layout == u"nullType") {
            QVERIFY(definitions->find(5)->Type.isNull());
            QVERIFY(!definitions->find(5)->isInternal());
        }
    }

    void captionsAndOptions_data() { TestCatalog::addEngineRows(); }
    void captionsAndOptions()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        // Options are separated by "|" and the languages of one option by "#", each text led by
        // its language code. The second option names EN before ES, so a reader that took the first
        // text instead of the ES one would return "House" in place of "Casa".
        QVERIFY(fixture.exec(u"UPDATE \"ProductFieldDef\" SET \"Choices\" = ? WHERE \"FieldDefId\" = 1"_s,
                             {u"ESPiso#ENFlat|ENHouse#ESCasa|ESLocal#ENShop"_s}));
        const FieldDefinitions definitions = loadDefinitions(fixture);

        QCOMPARE(definitions.caption(0), u"Superficie (m²)"_s);
        QCOMPARE(definitions.caption(1), u"Tipo"_s);
        QCOMPARE(definitions.caption(6), u"Garaje"_s);
        QCOMPARE(definitions.caption(8), u"Propietario"_s); // internal: as stored
        // The starter's highest id is 20, so 21 has no definition and yields an empty caption.
        QCOMPARE(definitions.caption(21), QString());
        QCOMPARE(definitions.find(0)->ToolTipText, u"Superficie construida en metros cuadrados"_s);
        QVERIFY(definitions.find(6)->isYesNo());

        QCOMPARE(definitions.options(1), (QStringList{u"Piso"_s, u"Casa"_s, u"Local"_s}));
        QCOMPARE(definitions.options(0), QStringList()); // free text
        QCOMPARE(definitions.options(6), QStringList()); // yes/no

        QVERIFY(fixture.exec(u"UPDATE \"ProductFieldDef\" SET \"Choices\" = NULL WHERE \"FieldDefId\" = 1"_s));
        // The definitions loaded earlier still hold the old choices, so they are read again. Null
        // choices give an empty list, the same result as for a free text field.
        QCOMPARE(loadDefinitions(fixture).options(1), QStringList());
    }

    void definitionsBuiltInMemory_data()
    {
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QStringList>("types"); // "-" for a null type
        QTest::addColumn<int>("publicCount");
        QTest::addColumn<int>("highest");
        QTest::addColumn<bool>("internal");
        // Without definitions the highest id is -1, not 0, because 0 is a valid field id.
        QTest::newRow("none") << QList<int>() << QStringList() << 0 << -1 << false;
        QTest::newRow("public only") << QList<int>{0, 1, 2} << QStringList{u"T"_s, u"B"_s, u"O"_s} << 3 << 2 << false;
        QTest::newRow("null type is public") << QList<int>{0, 1} << QStringList{u"-"_s, u"I"_s} << 1 << 1 << true;
        // The internal field 2 is given first. Sorting must move it behind 0 and 1, leaving two
        // public fields and a highest id of 2.
        QTest::newRow("unsorted") << QList<int>{2, 0, 1} << QStringList{u"I"_s, u"T"_s, u"T"_s} << 2 << 2 << true;
        // Only the capital "I" marks an internal field; the comparison is case-sensitive.
        QTest::newRow("lower-case i is public") << QList<int>{0} << QStringList{u"i"_s} << 1 << 0 << false;
    }
    void definitionsBuiltInMemory()
    {
        QFETCH(QList<int>, ids);
        QFETCH(QStringList, types);
        QFETCH(int, publicCount);
        QFETCH(int, highest);
        QFETCH(bool, internal);
        QList<FieldDefinition> list;
        for (qsizetype i = 0; i < ids.size(); ++i) {
            FieldDefinition definition;
            definition.FieldDefId = ids.at(i);
            // The "-" of the table is turned into a null QString, because a null type and a type
            // with text are different cases.
            definition.Type = types.at(i) == u"-" ? QString() : types.at(i);
            list << definition;
        }
        const FieldDefinitions definitions(list);
        QCOMPARE(definitions.PublicFieldCount(), publicCount);
        QCOMPARE(definitions.HighestFieldDefId(), highest);
        QCOMPARE(definitions.hasInternalFields(), internal);
        QList<int> order;
        for (const FieldDefinition &definition : definitions.definitions())
            order << definition.FieldDefId;
        // The expected order is sorted from the input here, so the check does not depend on the
        // order in which a row lists its ids.
        QList<int> sorted = ids;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(order, sorted);
    }

    void completesMissingInternalRows_data()
    {
        TestCatalog::addEngineColumn();
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QList<int>>("existing");
        QTest::addColumn<QList<int>>("expected");
        // Loading adds rows for internal fields only. In the gap case 10 and 15 exist, so 8, 9, 11
        // to 14 and 16 to 20 are added. A public gap such as 7 is left alone, and a product
        // without a single row stays empty instead of gaining internal rows.
        const QList<std::tuple<const char *, QString, QList<int>, QList<int>>> cases{
            {"one of two internal rows missing", u"twoInternal"_s, range(0, 8), range(0, 9)},
            {"internal rows with gaps", u"starter"_s, range(0, 7) + QList<int>{10, 15}, range(0, 20)},
            {"a missing public row stays missing", u"starter"_s, range(0, 6), range(0, 6) + range(8, 20)},
            {"complete product", u"twoInternal"_s, range(0, 9), range(0, 9)},
            {"no internal fields", u"sixPublic"_s, range(0, 4), range(0, 4)},
            {"no rows at all", u"starter"_s, {}, {}},
        };
        for (const QString &engine : {u"sqlite"_s, u"postgres"_s})
            for (const auto &[name, layout, existing, expected] : cases)
                QTest::newRow(qPrintable(engine + u'/' + QString::fromLatin1(name)))
                    << engine << layout << existing << expected;
    }
    void completesMissingInternalRows()
    {
        QFETCH(QString, layout);
        QFETCH(QList<int>, existing);
        QFETCH(QList<int>, expected);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY2(applyLayout(fixture, layout), qPrintable(fixture.lastError()));
        QVERIFY2(addRows(fixture, kProduct, existing), qPrintable(fixture.lastError()));
        // The neighbour lacks its internal rows too, so completing more than the requested product
        // would add rows here and break the later check on it.
        QVERIFY2(addRows(fixture, kNeighbour, range(0, 7)), qPrintable(fixture.lastError()));
        const FieldDefinitions definitions = loadDefinitions(fixture);

        const auto loaded = LoadFieldValues(fixture.catalog(), definitions, kProduct);
        QVERIFY2(loaded.ok(), qPrintable(loaded.error().driverText));
        // The returned slots and the table must agree: added rows appear in their place by id, not
        // at the end, and they are really stored.
        QCOMPARE(idsOf(*loaded), expected);
        QCOMPARE(storedIds(fixture, kProduct), expected);
        for (const EditedText &slot : *loaded) {
            // Rows that existed keep their "v<id>" text, while added ones show an empty value.
            // Neither kind may count as an edit, or the next save would write rows the user did
            // not touch.
            const bool added = !existing.contains(slot.fieldDefId);
            QCOMPARE(slot.value, added ? QString() : u"v%1"_s.arg(slot.fieldDefId));
            QVERIFY(!slot.changed());
            if (added) { // an empty text, not null
                QCOMPARE(storedValue(fixture, kProduct, slot.fieldDefId).isNull(), false);
                QCOMPARE(storedValue(fixture, kProduct, slot.fieldDefId).toString(), QString());
            }
        }
        QCOMPARE(storedIds(fixture, kNeighbour), range(0, 7));

        // A second load finds the product complete.
        const auto again = LoadFieldValues(fixture.catalog(), definitions, kProduct);
        QVERIFY(again.ok());
        QCOMPARE(idsOf(*again), expected);
    }

    void optionField_data() { TestCatalog::addEngineRows(); }
    void optionField()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(applyLayout(fixture, u"sixPublic"_s));
        QVERIFY(fixture.exec(u"UPDATE \"ProductFieldDef\" SET \"Choices\" = ? WHERE \"FieldDefId\" = 1"_s,
                             {u"ESPiso#ENFlat|ESCasa#ENHouse|ESLocal#ENShop"_s}));
        // Field 1 is left out here because it gets its own text below. Together the two calls give
        // rows 0 to 5, so a slot's position equals its field id.
        QVERIFY(addRows(fixture, kProduct, {0, 2, 3, 4, 5}));
        QVERIFY(fixture.addFieldValue(kProduct, 1, u" 2 "_s));
        const FieldDefinitions definitions = loadDefinitions(fixture);
        const QStringList options = definitions.options(1);
        QCOMPARE(options.size(), 3);

        auto loaded = LoadFieldValues(fixture.catalog(), definitions, kProduct);
        QVERIFY(loaded.ok());
        QList<EditedText> slots = *loaded;
        QCOMPARE(slots.at(1).value, u"2"_s);
        // The stored text is an index counted from 0, so "2" picks the third option. For an index
        // of -1, value() would give an empty string instead of reading out of range.
        QCOMPARE(options.value(DecodeOption(slots.at(1).value)), u"Local"_s);
        QVERIFY(slots.at(1).changed()); // stored with blanks: saved trimmed at the next save

        QVERIFY(SaveFieldValues(fixture.catalog(), kProduct, slots).ok);
        QCOMPARE(storedValue(fixture, kProduct, 1).toString(), u"2"_s);

        // Replacing the value alone makes the slot differ from its stored text, which is what
        // causes the save to write it. Reloading then shows index 0, the first option, without a
        // pending change.
        slots[1].value = EncodeOption(0);
        QVERIFY(SaveFieldValues(fixture.catalog(), kProduct, slots).ok);
        slots = *LoadFieldValues(fixture.catalog(), definitions, kProduct);
        QCOMPARE(slots.at(1).value, u"0"_s);
        QVERIFY(!slots.at(1).changed());
        QCOMPARE(options.value(DecodeOption(slots.at(1).value)), u"Piso"_s);
    }

    void yesNoField_data() { TestCatalog::addEngineRows(); }
    void yesNoField()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        // The starter layout is used as it is, so all 21 fields need rows. Field 6 is skipped here
        // and added next with a yes/no value in place of "v6".
        QVERIFY(addRows(fixture, kProduct, QList<int>{0, 1, 2, 3, 4, 5, 7} + range(8, 20)));
        QVERIFY(fixture.addFieldValue(kProduct, 6, u"1"_s));
        const FieldDefinitions definitions = loadDefinitions(fixture);
        QVERIFY(definitions.find(6)->isYesNo());

        QList<EditedText> slots = *LoadFieldValues(fixture.catalog(), definitions, kProduct);
        QVERIFY(DecodeYesNo(slots.at(6).value));
        slots[6].value = EncodeYesNo(false);
        // Field 6 lies below the public count of 8, so the edit is a public change and the
        // internal flag stays false.
        QCOMPARE(ClassifyFieldChanges(slots, definitions.PublicFieldCount()), (FieldChanges{true, false}));
        QVERIFY(SaveFieldValues(fixture.catalog(), kProduct, slots).ok);
        QCOMPARE(storedValue(fixture, kProduct, 6).toString(), u"0"_s);
        QVERIFY(!DecodeYesNo(LoadFieldValues(fixture.catalog(), definitions, kProduct)->at(6).value));
    }

    void trimmedOnLoadSavedTrimmed_data() { TestCatalog::addEngineRows(); }
    void trimmedOnLoadSavedTrimmed()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(applyLayout(fixture, u"sixPublic"_s));
        // One row for each case: blanks and a tab around text, null, empty text, text without
        // blanks, blanks inside and around, and blanks only. The position in this list is the
        // field id, and the two lists below follow the same order.
        const QVariantList stored{u"  120 m² \t"_s, QVariant(), u""_s, u"sin blancos"_s, u" a  b "_s, u"   "_s};
        for (int k = 0; k < 6; ++k)
            QVERIFY(fixture.addFieldValue(kProduct, k, stored.at(k)));
        const FieldDefinitions definitions = loadDefinitions(fixture);

        QList<EditedText> slots = *LoadFieldValues(fixture.catalog(), definitions, kProduct);
        QCOMPARE(slots.size(), 6);
        const QStringList shown{u"120 m²"_s, QString(), QString(), u"sin blancos"_s, u"a  b"_s, QString()};
        // A slot counts as changed when trimming altered its stored text. Null and empty text both
        // show as an empty value and are not changes, while three blanks shown as empty are one.
        const QList<bool> changed{true, false, false, false, true, true};
        for (int k = 0; k < 6; ++k) {
            QCOMPARE(slots.at(k).value, shown.at(k));
            QCOMPARE(slots.at(k).changed(), changed.at(k));
        }
        // The slot keeps the raw database value beside the trimmed one, which is how it can tell
        // that a row still needs saving.
        QVERIFY(slots.at(1).stored.isNull());
        QCOMPARE(slots.at(0).stored.toString(), u"  120 m² \t"_s);

        QVERIFY(SaveFieldValues(fixture.catalog(), kProduct, slots).ok);
        QCOMPARE(storedValue(fixture, kProduct, 0).toString(), u"120 m²"_s);
        QVERIFY(storedValue(fixture, kProduct, 1).isNull()); // unchanged: not written
        // Only the outer blanks go; the two between "a" and "b" are part of the text and are kept.
        QCOMPARE(storedValue(fixture, kProduct, 4).toString(), u"a  b"_s);
        // Blanks only become an empty text in the table, not a null.
        QCOMPARE(storedValue(fixture, kProduct, 5).isNull(), false);
        QCOMPARE(storedValue(fixture, kProduct, 5).toString(), QString());
        // Saving updates the caller's slots as well, so the same list can be edited and saved
        // again without being reloaded.
        for (const EditedText &slot : slots)
            QVERIFY(!slot.changed());
    }

    void saveWritesOnlyChangedRows_data() { TestCatalog::addEngineRows(); }
    void saveWritesOnlyChangedRows()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QList<EditedText> slots = loadedProduct(fixture, u"twoInternal"_s, 9);
        QCOMPARE(slots.size(), 10);
        QVERIFY(addRows(fixture, kNeighbour, range(0, 9)));

        // Another writer changes a row this program did not touch.
        QVERIFY(fixture.exec(u"UPDATE \"ProductFields\" SET \"FieldValue\" = 'otro' "
                             u"WHERE \"ProductId\" = ? AND \"FieldDefId\" = 3"_s,
                             {kProduct}));
        // One public and one internal field are edited, so the save has to handle both kinds. Slot
        // 3 still holds "v3" and is left alone, although the table now says "otro".
        slots[2].value = u"nuevo"_s;
        slots[9].value = u"interno"_s;
        {
            // The save runs inside a transaction opened by the caller and reaches the table for
            // good only with the commit, which comes before the reads below.
            CatalogTransaction transaction(fixture.catalog().database(), fixture.catalog().engine());
            const CatalogStatus saved = SaveFieldValues(fixture.catalog(), kProduct, slots);
            QVERIFY2(saved.ok, qPrintable(saved.error.driverText));
            QVERIFY(transaction.commit().ok);
        }
        QCOMPARE(storedValue(fixture, kProduct, 2).toString(), u"nuevo"_s);
        QCOMPARE(storedValue(fixture, kProduct, 9).toString(), u"interno"_s);
        // Writing back all ten slots would have put "v3" here and lost the other writer's text.
        QCOMPARE(storedValue(fixture, kProduct, 3).toString(), u"otro"_s);
        QCOMPARE(storedValue(fixture, kNeighbour, 2).toString(), u"v2"_s);
        QCOMPARE(storedValue(fixture, kNeighbour, 9).toString(), u"v9"_s);
        // After the save the slot's stored text follows its value, so classifying the slots finds
        // nothing pending.
        QCOMPARE(slots.at(2).storedText(), u"nuevo"_s);
        QCOMPARE(ClassifyFieldChanges(slots, 8), FieldChanges());

        // Nothing changed: nothing written.
        QVERIFY(fixture.exec(u"UPDATE \"ProductFields\" SET \"FieldValue\" = 'otro' "
                             u"WHERE \"ProductId\" = ? AND \"FieldDefId\" = 2"_s,
                             {kProduct}));
        // The slots still say "nuevo" for field 2 but hold no change, so the save succeeds without
        // touching the row and "otro" survives.
        QVERIFY(SaveFieldValues(fixture.catalog(), kProduct, slots).ok);
        QCOMPARE(storedValue(fixture, kProduct, 2).toString(), u"otro"_s);
    }

    void saveBelongsToCallersTransaction_data() { TestCatalog::addEngineRows(); }
    void saveBelongsToCallersTransaction()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QList<EditedText> slots = loadedProduct(fixture, u"sixPublic"_s, 5);
        QCOMPARE(slots.size(), 6);
        // The first and the last field are edited, so a save that committed part of its work by
        // itself would be seen at either end.
        slots[0].value = u"a"_s;
        slots[5].value = u"b"_s;
        {
            CatalogTransaction transaction(fixture.catalog().database(), fixture.catalog().engine());
            QVERIFY(transaction.isActive());
            QVERIFY(SaveFieldValues(fixture.catalog(), kProduct, slots).ok);
            // The save has already reported success, yet the rollback must undo both rows. That
            // works only if the save leaves the commit to its caller.
            transaction.rollback();
        }
        QCOMPARE(storedValue(fixture, kProduct, 0).toString(), u"v0"_s);
        QCOMPARE(storedValue(fixture, kProduct, 5).toString(), u"v5"_s);
    }

    void saveIntoVanishedRowsFails_data() { TestCatalog::addEngineRows(); }
    void saveIntoVanishedRowsFails()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QList<EditedText> slots = loadedProduct(fixture, u"sixPublic"_s, 5);
        QCOMPARE(slots.size(), 6);

        // Another user deleted the product meanwhile.
        QVERIFY(fixture.exec(u"DELETE FROM \"ProductFields\" WHERE \"ProductId\" = ?"_s, {kProduct}));
        slots[0].value = u"cambio"_s;
        const CatalogStatus saved = SaveFieldValues(fixture.catalog(), kProduct, slots);
        // An update that matches no row is not an SQL error by itself, so the save has to notice
        // it and report a failure with a message. Otherwise the user's edit would be lost
        // silently.
        QVERIFY(!saved.ok);
        QVERIFY(!saved.error.message.isEmpty());
        QVERIFY(slots.at(0).changed()); // still pending
        // The save only updates rows and must not insert them again, or a deleted product would
        // get stray field rows back.
        QCOMPARE(storedIds(fixture, kProduct), QList<int>());
    }

    void createFieldValues_data()
    {
        TestCatalog::addEngineColumn();
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("createdRows");
        QTest::addColumn<int>("rowsAfterLoad");
        for (const QString &engine : {u"sqlite"_s, u"postgres"_s}) {
            // Creation writes only the 8 public rows; the 13 internal ones follow with the first
            // load, which makes 21. With "sixPublic" there is nothing to complete, so the count
            // stays at 6.
            QTest::newRow(qPrintable(engine + u"/starter"_s)) << engine << u"starter"_s << 8 << 21;
            QTest::newRow(qPrintable(engine + u"/sixPublic"_s)) << engine << u"sixPublic"_s << 6 << 6;
        }
    }
    void createFieldValues()
    {
        QFETCH(QString, layout);
        QFETCH(int, createdRows);
        QFETCH(int, rowsAfterLoad);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(applyLayout(fixture, layout));
        // The product is added without field rows, which leaves their creation to the function
        // under test.
        QVERIFY(fixture.addProduct(kProduct, u"10001"_s));
        const FieldDefinitions definitions = loadDefinitions(fixture);

        const auto created = CreateFieldValues(fixture.catalog(), definitions, kProduct);
        QVERIFY2(created.ok(), qPrintable(created.error().driverText));
        QCOMPARE(idsOf(*created), range(0, createdRows - 1));
        QCOMPARE(storedIds(fixture, kProduct), range(0, createdRows - 1));
        for (const EditedText &slot : *created) {
            const QString defaultValue = definitions.find(slot.fieldDefId)->DefaultValue;
            QCOMPARE(slot.value, defaultValue);
            QVERIFY(!slot.changed());
            QCOMPARE(storedValue(fixture, kProduct, slot.fieldDefId).toString(), defaultValue);
            // The default is stored as it is defined: a null default becomes a null in the table,
            // not an empty text.
            QCOMPARE(storedValue(fixture, kProduct, slot.fieldDefId).isNull(), defaultValue.isNull());
        }
        QCOMPARE(created->at(1).value, u"1"_s); // the starter's default property type
        QCOMPARE(created->at(0).value, QString());

        // The first load completes the internal rows.
        const auto loaded = LoadFieldValues(fixture.catalog(), definitions, kProduct);
        QCOMPARE(idsOf(*loaded), range(0, rowsAfterLoad - 1));
        QCOMPARE(ClassifyFieldChanges(*loaded, definitions.PublicFieldCount()), FieldChanges());

        // Creating the rows twice is refused.
        QVERIFY(!CreateFieldValues(fixture.catalog(), definitions, kProduct).ok());
    }

    void decodeYesNo_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("ticked");
        // The text is read as a number, and anything other than zero is a yes. "0.5" is therefore
        // ticked, not cut down to 0, while empty or non-numeric text counts as no.
        QTest::newRow("1") << u"1"_s << true;
        QTest::newRow("0") << u"0"_s << false;
        QTest::newRow("-1") << u"-1"_s << true;
        QTest::newRow("2") << u"2"_s << true;
        QTest::newRow("0.0") << u"0.0"_s << false;
        QTest::newRow("0.5") << u"0.5"_s << true;
        QTest::newRow("blanks around") << u" 1 "_s << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("text") << u"sí"_s << false;
    }
    void decodeYesNo()
    {
        QFETCH(QString, stored);
        QFETCH(bool, ticked);
        QCOMPARE(DecodeYesNo(stored), ticked);
    }

    void decodeOption_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("index");
        QTest::newRow("first") << u"0"_s << 0;
        QTest::newRow("third") << u"2"_s << 2;
        // -1 stands for no selection. Text that is not a whole, non-negative number within the
        // range of an int gives -1 too: "1.0" is accepted as 1, while "1.5", "-4" and "1e30" are
        // not.
        QTest::newRow("none") << u"-1"_s << -1;
        QTest::newRow("blanks around") << u" 3 "_s << 3;
        QTest::newRow("whole decimal") << u"1.0"_s << 1;
        QTest::newRow("fraction") << u"1.5"_s << -1;
        QTest::newRow("other negative") << u"-4"_s << -1;
        QTest::newRow("empty") << QString() << -1;
        QTest::newRow("text") << u"Pisos"_s << -1;
        QTest::newRow("huge") << u"1e30"_s << -1;
    }
    void decodeOption()
    {
        QFETCH(QString, stored);
        QFETCH(int, index);
        QCOMPARE(DecodeOption(stored), index);
    }

    void encodings()
    {
        QCOMPARE(EncodeYesNo(true), u"1"_s);
        QCOMPARE(EncodeYesNo(false), u"0"_s);
        QCOMPARE(EncodeOption(0), u"0"_s);
        QCOMPARE(EncodeOption(7), u"7"_s);
        QCOMPARE(EncodeOption(-1), u"-1"_s);
        // Negative indexes are all written as "-1", so the table holds a single form of "no
        // option".
        QCOMPARE(EncodeOption(-3), u"-1"_s);
        // Encoding and decoding must undo each other, including for the "no option" index.
        for (int index : {-1, 0, 5})
            QCOMPARE(DecodeOption(EncodeOption(index)), index);
    }

    void classifyFieldChanges_data()
    {
        QTest::addColumn<QList<int>>("walk");    // FieldDefIds in the order of the slots
        QTest::addColumn<QList<int>>("changed"); // the slots whose value differs
        QTest::addColumn<int>("publicCount");
        QTest::addColumn<bool>("publicChanged");
        QTest::addColumn<bool>("internalChanged");
        QTest::newRow("nothing changed") << range(0, 10) << QList<int>() << 8 << false << false;
        QTest::newRow("public") << range(0, 10) << QList<int>{2} << 8 << true << false;
        QTest::newRow("last public") << range(0, 10) << QList<int>{7} << 8 << true << false;
        QTest::newRow("internal") << range(0, 10) << QList<int>{8, 10} << 8 << false << true;
        // The walk stops at the first changed public field. Field 3 is met before 9, so the
        // internal change is not reported; a false internal flag beside a true public one does not
        // prove that internal fields are unchanged.
        QTest::newRow("public ends the walk") << range(0, 10) << QList<int>{3, 9} << 8 << true << false;
        // Here field 8 is met first and noted as internal. The walk goes on past the unchanged 0
        // to the changed 1, so both flags are set.
        QTest::newRow("internal before public") << QList<int>{8, 0, 1} << QList<int>{8, 1} << 8 << true << true;
        // A field is internal when its id is not below the public count, so with a count of 0 even
        // field 0 is internal.
        QTest::newRow("no public fields") << range(0, 2) << QList<int>{0} << 0 << false << true;
        QTest::newRow("no slots") << QList<int>() << QList<int>() << 8 << false << false;
    }
    void classifyFieldChanges()
    {
        QFETCH(QList<int>, walk);
        QFETCH(QList<int>, changed);
        QFETCH(int, publicCount);
        QFETCH(bool, publicChanged);
        QFETCH(bool, internalChanged);
        QList<EditedText> slots;
        for (const int id : walk) {
            EditedText slot;
            slot.fieldDefId = id;
            // Unchanged slots hold a stored null beside an empty box.
            if (changed.contains(id)) {
                slot.stored = u"antes"_s;
                slot.value = u"después"_s;
            }
            slots << slot;
        }
        const FieldChanges changes = ClassifyFieldChanges(slots, publicCount);
        QCOMPARE(changes.publicChanged, publicChanged);
        QCOMPARE(changes.internalChanged, internalChanged);
        QCOMPARE(changes.any(), publicChanged || internalChanged);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the code that moc generates for it has to be
// included below, after the class is complete. Without it the program would not link.
QV_TEST_GUILESS_MAIN(FieldValuesTest)
#include "tst_fieldvalues.moc"
