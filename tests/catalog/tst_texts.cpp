/*
 * Checks how translated texts of catalog items are picked, created, loaded, trimmed and saved. The
 * database tests open a TestCatalog of their own, seed it, run the text functions on it and then
 * read "MultiLangFields" back, so that the loaded ItemTexts and the stored rows are compared
 * separately. A loaded slot holds both the value shown and the value stored, and the difference
 * between them decides what a save writes. Saving is tested as one call and also as its steps
 * inside a caller's transaction: write, commit, then mark as saved.
 */
#include "support/TestCatalog.h"
#include "support/TestMain.h"

#include "catalog/CatalogQueries.h"
#include "catalog/CatalogTransaction.h"
#include "catalog/TextRecords.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// QString copies, because a test data column declared as QString accepts only a value of exactly
// that type from operator<<.
const QString kProducts = kProductTexts.toString();
const QString kPictures = kPictureTexts.toString();
const QString kCorpInfo = kCorpInfoTexts.toString();

// The stored rows of an item in a language, by FieldDefId: null stays a null QVariant.
QList<QVariant> storedTexts(TestCatalog &fixture, const QString &tableName, const QString &itemId,
                            const QString &langCode)
{
    QList<QVariant> values;
    const auto rows = CatalogQueries(fixture.catalog()).itemTexts(tableName, itemId, langCode);
    // A failed read becomes a one-entry list with the driver's text, so the comparison in the test
    // fails and shows the reason instead of looking like an item without rows.
    if (!rows)
        return {QVariant(u"<read failed: "_s + rows.error().driverText + u'>')};
    // The null check comes first because toString() would turn a database null into an empty text,
    // and nullMeansEmpty has to tell the two apart.
    for (const QSqlRecord &row : *rows)
        values << (row.isNull(u"FieldValue"_s) ? QVariant() : QVariant(row.value(u"FieldValue"_s).toString()));
    return values;
}

// Counts the rows in all languages together. A failed query gives -1, which can't be mistaken for
// an item with no rows.
int textRowsOf(TestCatalog &fixture, const QString &tableName, const QString &itemId)
{
    const auto count =
        CatalogQueries(fixture.catalog())
            .scalar(uR"(SELECT count(*) FROM "MultiLangFields" WHERE "TableName" = ? AND "ItemId" = ?)"_s,
                    {tableName, itemId}, u"count"_s);
    return count ? count->toInt() : -1;
}

// Keeps the order of the entries, so comparing with firstIds() checks the sorting and the absence
// of duplicates as well as the ids.
QList<int> fieldDefIdsOf(const ItemTexts &texts)
{
    QList<int> ids;
    for (const EditedText &slot : texts.entries)
        ids << slot.fieldDefId;
    return ids;
}

// Takes the edited value of each slot, not the stored one; storedTexts() gives the database side.
QStringList valuesOf(const ItemTexts &texts)
{
    QStringList values;
    for (const EditedText &slot : texts.entries)
        values << slot.value;
    return values;
}

// What another copy of the program writes behind the loaded texts.
bool writeBehind(TestCatalog &fixture, const QString &tableName, const QString &itemId, const QString &langCode,
                 int fieldDefId, const QString &value)
{
    // An UPDATE adds no row, so the row has to exist already. ItemTexts loaded earlier keep the
    // old stored value, which is the situation the tests want.
    return fixture.exec(uR"(UPDATE "MultiLangFields" SET "FieldValue" = ? WHERE "TableName" = ? AND "ItemId" = ? )"
                        uR"(AND "LangCode" = ? AND "FieldDefId" = ?)"_s,
                        {value, tableName, itemId, langCode, fieldDefId});
}

// The ids that a complete set of rows must have: 5 gives 0, 1, 2, 3, 4, and 0 gives an empty list.
QList<int> firstIds(int count)
{
    QList<int> ids;
    for (int id = 0; id < count; ++id)
        ids << id;
    return ids;
}

} // namespace

// These checks are macros because QVERIFY2 leaves the function it stands in when it fails. In a
// helper function it would leave only the helper, and the test would go on with a failed result.
#define QV_VERIFY_OK(result)                                                                                           \
    QVERIFY2((result).ok(), qPrintable((result).error().message + u' ' + (result).error().driverText))
#define QV_VERIFY_STATUS(status)                                                                                       \
    QVERIFY2((status).ok, qPrintable((status).error.message + u' ' + (status).error.driverText))
// Variadic so that bind values can follow the statement, and so that commas in the arguments don't
// break the macro call.
#define QV_EXEC(fixture, ...) QVERIFY2((fixture).exec(__VA_ARGS__), qPrintable((fixture).lastError()))

// Qt Test runs each test slot once per row of the slot with the same name plus "_data". The
// database tests create their fixture inside the slot, so rows don't see each other's changes, and
// QV_OPEN_TEST_CATALOG has to come before any other use of the fixture.
class TextsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // In a list, '|' separates entries and '#' separates the translations of one entry, each
    // starting with a two-letter language code. For "EN" and index 1, the sample list gives the
    // entry "ESCasa#ENHouse" and from it "House". Whatever can't be found gives an empty text, not
    // an error.
    void pickTranslation_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("expected");

        const QString options = u"ESPiso#ENFlat|ESCasa#ENHouse"_s;
        QTest::newRow("second entry in English") << options << u"EN"_s << 1 << u"House"_s;
        QTest::newRow("first entry in Spanish") << options << u"ES"_s << 0 << u"Piso"_s;
        QTest::newRow("missing language") << options << u"FR"_s << 0 << QString();
        QTest::newRow("index past the end") << options << u"ES"_s << 2 << QString();
        QTest::newRow("negative index") << options << u"ES"_s << -1 << QString();
        // Codes are compared with case on both sides: this row has the lower case in the request,
        // the next one in the list.
        QTest::newRow("language in lower case") << options << u"en"_s << 1 << QString();
        QTest::newRow("code in lower case in the list") << u"ESPiso#enFlat"_s << u"EN"_s << 0 << QString();
        QTest::newRow("caption with one entry") << u"ESSuperficie#ENArea"_s << u"ES"_s << 0 << u"Superficie"_s;
        QTest::newRow("accented text") << u"ESÁtico con terraza#ENPenthouse"_s << u"ES"_s << 0
                                       << u"Ático con terraza"_s;
        // "E" has fewer than two characters and so holds no code; the search goes on to "ENFlat".
        QTest::newRow("translation shorter than the code is skipped") << u"E#ENFlat"_s << u"EN"_s << 0 << u"Flat"_s;
        // Here the code matches and nothing follows it, so the search ends with an empty text and
        // doesn't go on to "Flat".
        QTest::newRow("bare code is an empty translation") << u"EN#ENFlat"_s << u"EN"_s << 0 << QString();
        QTest::newRow("first matching translation wins") << u"ENOne#ENTwo"_s << u"EN"_s << 0 << u"One"_s;
        QTest::newRow("three letters never match") << u"ESPiso"_s << u"ESP"_s << 0 << QString();
        // An empty entry keeps its position: "ESA||ESC" has "ESA" at 0, nothing at 1 and "ESC" at
        // 2. Dropping empty entries would shift every later index.
        QTest::newRow("empty entry") << u"ESA||ESC"_s << u"ES"_s << 1 << QString();
        QTest::newRow("entry after an empty one") << u"ESA||ESC"_s << u"ES"_s << 2 << u"C"_s;
        QTest::newRow("empty list") << QString() << u"ES"_s << 0 << QString();
        // Picking doesn't trim, unlike LoadItemTexts.
        QTest::newRow("text with spaces kept") << u"ES Piso #ENFlat"_s << u"ES"_s << 0 << u" Piso "_s;
    }
    void pickTranslation()
    {
        QFETCH(QString, list);
        QFETCH(QString, language);
        QFETCH(int, index);
        QFETCH(QString, expected);
        // QCOMPARE treats a null and an empty QString as equal, so the rows that expect QString()
        // accept either.
        QCOMPARE(PickTranslation(list, language, index), expected);
    }

    // The row count of a kind decides which ids a complete set has, from 0 to count - 1. An
    // unknown kind has 0 rows, and the kind is matched with case.
    void textRowCount_data()
    {
        QTest::addColumn<QString>("tableName");
        QTest::addColumn<int>("expected");
        QTest::newRow("products") << kProducts << 2;
        QTest::newRow("pictures") << kPictures << 2;
        QTest::newRow("corporate") << kCorpInfo << 5;
        QTest::newRow("kind in lower case") << u"products"_s << 0;
        QTest::newRow("other kind") << u"Zones"_s << 0;
        QTest::newRow("no kind") << QString() << 0;
    }
    void textRowCount()
    {
        QFETCH(QString, tableName);
        QFETCH(int, expected);
        QCOMPARE(TextRowCount(tableName), expected);
    }

    void loadLanguages_data() { TestCatalog::addEngineRows(); }
    void loadLanguages()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        // Empties the table first so that the order and the lookups below depend only on the four
        // rows of this test.
        QV_EXEC(fixture, u"DELETE FROM \"Languages\""_s);
        // Inserted neither by priority nor by code, so the expected order can only come from
        // sorting. The 200 also tells numbers from text: sorted as text it would come between 2
        // and 3, while here DE has to be last.
        QV_EXEC(fixture, u"INSERT INTO \"Languages\" VALUES ('FR', 'Francés', 3), ('ES', 'Español', 1), "
                         u"('DE', 'Alemán', 200), ('EN', 'Inglés', 2)"_s);

        const auto table = LanguageTable::LoadLanguages(fixture.catalog());
        QV_VERIFY_OK(table);
        QStringList codes;
        QList<int> priorities;
        for (const Language &language : table->languages()) {
            codes << language.LangCode;
            priorities << language.Priority;
        }
        QCOMPARE(codes, (QStringList{u"ES"_s, u"EN"_s, u"FR"_s, u"DE"_s}));
        QCOMPARE(priorities, (QList<int>{1, 2, 3, 200}));
        QVERIFY(table->find(u"DE"_s));
        QCOMPARE(table->find(u"DE"_s)->Caption, u"Alemán"_s);
        // The lookup takes case into account, and a code that isn't in the table finds nothing.
        QVERIFY(!table->find(u"de"_s));
        QVERIFY(!table->find(u"IT"_s));
    }

    // An item shown for the first time in a language gets its empty rows there and
    // in no other language; a second language gets its own rows.
    void firstShownInLanguage_data()
    {
        TestCatalog::addEngineColumn();
        QTest::addColumn<QString>("tableName");
        QTest::addColumn<QString>("itemId");
        QTest::addColumn<QString>("firstLang");
        QTest::addColumn<QString>("secondLang");
        QTest::addColumn<int>("rowCount");
        for (const QString &engine : {u"sqlite"_s, u"postgres"_s}) {
            // Kept in a variable because constData() points into it while the row names are
            // formatted.
            const QByteArray tag = engine.toLatin1();
            QTest::addRow("%s product", tag.constData())
                << engine << kProducts << u"10001"_s << u"ES"_s << u"EN"_s << 2;
            QTest::addRow("%s picture", tag.constData())
                << engine << kPictures << u"1000100"_s << u"ES"_s << u"EN"_s << 2;
            // The starter catalog has the corporate texts in Spanish already.
            QTest::addRow("%s corporate", tag.constData()) << engine << kCorpInfo << u"0"_s << u"EN"_s << u"FR"_s << 5;
            // A kind without text rows is no error: loading succeeds with no entries and adds
            // nothing to the table.
            QTest::addRow("%s other kind", tag.constData())
                << engine << u"Zones"_s << u"1"_s << u"ES"_s << u"EN"_s << 0;
        }
    }
    void firstShownInLanguage()
    {
        QFETCH(QString, tableName);
        QFETCH(QString, itemId);
        QFETCH(QString, firstLang);
        QFETCH(QString, secondLang);
        QFETCH(int, rowCount);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(fixture.addProduct(10001, u"REF1"_s));
        QVERIFY(fixture.addPicture(10001, 0, 1));
        // The corporate item has Spanish rows from the start, so the counts below are relative:
        // with 5 rows per language, the first load must add 5 and the second brings the total to
        // 10 more than before.
        const int rowsBefore = textRowsOf(fixture, tableName, itemId);

        const auto first = LoadItemTexts(fixture.catalog(), tableName, itemId, firstLang);
        QV_VERIFY_OK(first);
        QCOMPARE(first->tableName, tableName);
        QCOMPARE(first->itemId, itemId);
        QCOMPARE(first->langCode, firstLang);
        QCOMPARE(fieldDefIdsOf(*first), firstIds(rowCount));
        QCOMPARE(valuesOf(*first), QStringList(rowCount, QString()));
        // Rows just created must not look like edits, or merely showing an item would make it seem
        // unsaved.
        QVERIFY(!first->changed());
        // New rows hold an empty text and not null; storedTexts() would return a null QVariant for
        // null, and the comparison would fail.
        QCOMPARE(storedTexts(fixture, tableName, itemId, firstLang), QList<QVariant>(rowCount, QVariant(u""_s)));
        QCOMPARE(textRowsOf(fixture, tableName, itemId), rowsBefore + rowCount);
        // Read directly from the table, because LoadItemTexts would itself create the rows whose
        // absence is checked here.
        QCOMPARE(storedTexts(fixture, tableName, itemId, secondLang), QList<QVariant>());

        const auto second = LoadItemTexts(fixture.catalog(), tableName, itemId, secondLang);
        QV_VERIFY_OK(second);
        QCOMPARE(fieldDefIdsOf(*second), firstIds(rowCount));
        QCOMPARE(textRowsOf(fixture, tableName, itemId), rowsBefore + 2 * rowCount);

        // Shown again: the rows are read, never added twice.
        const auto again = LoadItemTexts(fixture.catalog(), tableName, itemId, firstLang);
        QV_VERIFY_OK(again);
        QCOMPARE(fieldDefIdsOf(*again), firstIds(rowCount));
        // Asking directly for rows that exist must succeed too, and leave the count as it is.
        const auto created = CreateTextRows(fixture.catalog(), tableName, itemId, firstLang);
        QV_VERIFY_OK(created);
        QCOMPARE(textRowsOf(fixture, tableName, itemId), rowsBefore + 2 * rowCount);
    }

    // Rows that exist are kept with their texts; only the missing ones are added.
    void missingRowsAdded_data() { TestCatalog::addEngineRows(); }
    void missingRowsAdded()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        // Of the rows 0 to 4 only 1 and 3 exist, so loading has to fill the gaps 0, 2 and 4. The
        // spaces around "Horario" show whether an existing row gets rewritten on the way.
        QVERIFY(fixture.addText(kCorpInfo, u"0"_s, u"EN"_s, 1, u" Horario "_s));
        QVERIFY(fixture.addText(kCorpInfo, u"0"_s, u"EN"_s, 3, u"How to find us"_s));

        const auto texts = LoadItemTexts(fixture.catalog(), kCorpInfo, u"0"_s, u"EN"_s);
        QV_VERIFY_OK(texts);
        QCOMPARE(fieldDefIdsOf(*texts), firstIds(5));
        QCOMPARE(valuesOf(*texts), (QStringList{{}, u"Horario"_s, {}, u"How to find us"_s, {}}));
        // Trimming affects only the value shown. The stored value keeps its spaces, and so does
        // the row in the table, because loading doesn't save.
        QCOMPARE(texts->entries.at(1).stored, QVariant(u" Horario "_s));
        QCOMPARE(storedTexts(fixture, kCorpInfo, u"0"_s, u"EN"_s),
                 (QList<QVariant>{u""_s, u" Horario "_s, u""_s, u"How to find us"_s, u""_s}));

        // Called directly on a complete set it changes nothing.
        QVERIFY(writeBehind(fixture, kCorpInfo, u"0"_s, u"EN"_s, 0, u"Presentación"_s));
        const auto created = CreateTextRows(fixture.catalog(), kCorpInfo, u"0"_s, u"EN"_s);
        QV_VERIFY_OK(created);
        QCOMPARE(created->entries.size(), 5);
        QCOMPARE(created->entries.at(0).value, u"Presentación"_s);
        QCOMPARE(storedTexts(fixture, kCorpInfo, u"0"_s, u"EN"_s).at(0), QVariant(u"Presentación"_s));
    }

    // Creating the rows of an item is all or nothing: when one insert is refused, the others must
    // be undone as well.
    void createFailsWithoutHalfRows_data() { TestCatalog::addEngineRows(); }
    void createFailsWithoutHalfRows()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        // Row 1 is the one that the catalog refuses: row 0 must not stay behind.
        QSqlQuery ddl(fixture.catalog().database());
        // SQLite takes the trigger body inline. PostgreSQL needs a function, created before the
        // trigger that names it, and its RETURN NEW is what lets the other rows through: a BEFORE
        // row trigger that returns null skips the insert.
        const QStringList statements =
            fixture.catalog().engine() == CatalogEngine::Sqlite
                ? QStringList{uR"(CREATE TRIGGER "refuse_second_text" BEFORE INSERT ON "MultiLangFields" )"
                              uR"(FOR EACH ROW WHEN NEW."FieldDefId" = 1 BEGIN SELECT RAISE(ABORT, 'refused'); END)"_s}
                : QStringList{
                      uR"(CREATE FUNCTION "refuse_second_text"() RETURNS trigger LANGUAGE plpgsql AS $$ )"
                      uR"(BEGIN IF NEW."FieldDefId" = 1 THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$)"_s,
                      uR"(CREATE TRIGGER "refuse_second_text" BEFORE INSERT ON "MultiLangFields" )"
                      uR"(FOR EACH ROW EXECUTE FUNCTION "refuse_second_text"())"_s};
        for (const QString &statement : statements)
            QVERIFY2(ddl.exec(statement), qPrintable(ddl.lastError().text()));

        // A product has the rows 0 and 1. ABORT in SQLite undoes only the refused statement, so a
        // row 0 inserted by an earlier statement disappears only if the whole transaction is
        // rolled back.
        const auto created = CreateTextRows(fixture.catalog(), kProducts, u"10001"_s, u"ES"_s);
        QVERIFY(!created.ok());
        QVERIFY(!created.error().message.isEmpty());
        // The count also shows that the connection still works: PostgreSQL refuses queries in a
        // failed transaction until it is rolled back, and the count would then be -1.
        QCOMPARE(textRowsOf(fixture, kProducts, u"10001"_s), 0);
    }

    // Texts are shown without surrounding spaces; saving writes them so.
    void trimmedOnLoadSavedTrimmed_data()
    {
        TestCatalog::addEngineColumn();
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        for (const QString &engine : {u"sqlite"_s, u"postgres"_s}) {
            const QByteArray tag = engine.toLatin1();
            QTest::addRow("%s spaces around", tag.constData())
                << engine << u"  Piso luminoso  "_s << u"Piso luminoso"_s;
            // Only spaces are trimmed. In " Uno\nDos\n " the outer spaces go, and the line break
            // before the last one stays.
            QTest::addRow("%s line breaks kept", tag.constData()) << engine << u" Uno\nDos\n "_s << u"Uno\nDos\n"_s;
            QTest::addRow("%s only spaces", tag.constData()) << engine << u"   "_s << QString();
            QTest::addRow("%s no spaces", tag.constData()) << engine << u"Casa"_s << u"Casa"_s;
        }
    }
    void trimmedOnLoadSavedTrimmed()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(fixture.addText(kProducts, u"10001"_s, u"ES"_s, 0, stored));
        QVERIFY(fixture.addText(kProducts, u"10001"_s, u"ES"_s, 1, u"Largo"_s));

        auto texts = LoadItemTexts(fixture.catalog(), kProducts, u"10001"_s, u"ES"_s).value();
        QCOMPARE(texts.entries.size(), 2);
        QCOMPARE(texts.entries.at(0).value, shown);
        QCOMPARE(texts.entries.at(0).stored, QVariant(stored));
        // Trimming alone already counts as a change: "  Piso luminoso  " is shown as "Piso
        // luminoso", so the next save writes the trimmed text without any edit by the user. "Casa"
        // stays unchanged.
        QCOMPARE(texts.changed(), stored != shown);

        const CatalogStatus saved = SaveItemTexts(fixture.catalog(), texts);
        QV_VERIFY_STATUS(saved);
        QVERIFY(!texts.changed());
        // A text of only spaces must end up as an empty text and not as null, hence the
        // replacement of a null "shown". Row 1 needed no trimming and must be as before.
        QCOMPARE(storedTexts(fixture, kProducts, u"10001"_s, u"ES"_s),
                 (QList<QVariant>{shown.isNull() ? u""_s : shown, u"Largo"_s}));
    }

    // A stored null and an empty slot are the same text; a cleared slot is stored
    // as an empty text, never as null.
    void nullMeansEmpty_data() { TestCatalog::addEngineRows(); }
    void nullMeansEmpty()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        // An invalid QVariant is stored as a database null.
        QVERIFY(fixture.addText(kPictures, u"1000100"_s, u"ES"_s, 0, QVariant()));
        QVERIFY(fixture.addText(kPictures, u"1000100"_s, u"ES"_s, 1, u"Comentario"_s));

        auto texts = LoadItemTexts(fixture.catalog(), kPictures, u"1000100"_s, u"ES"_s).value();
        QCOMPARE(texts.entries.size(), 2);
        QVERIFY(texts.entries.at(0).stored.isNull());
        QCOMPARE(texts.entries.at(0).value, QString());
        QVERIFY(!texts.changed());
        texts.entries[0].value = u""_s;
        QVERIFY(!texts.changed());
        QV_VERIFY_STATUS(SaveItemTexts(fixture.catalog(), texts));
        // The slot didn't count as changed, so the save must leave the null alone and not replace
        // it with an empty text.
        QVERIFY(storedTexts(fixture, kPictures, u"1000100"_s, u"ES"_s).at(0).isNull());

        // changed() compares the present value with the stored one and doesn't remember edits, so
        // typing a title and clearing it again leaves nothing to save.
        texts.entries[0].value = u"Título"_s;
        QVERIFY(texts.changed());
        texts.entries[0].value.clear();
        QVERIFY(!texts.changed());

        texts.entries[1].value = QString(); // what a cleared text box gives
        QVERIFY(texts.changed());
        // Qt binds a null QString as a database null, so the save has to turn it into an empty
        // text, which the checks below tell apart from null.
        QV_VERIFY_STATUS(SaveItemTexts(fixture.catalog(), texts));
        QVERIFY(!texts.changed());
        const QList<QVariant> stored = storedTexts(fixture, kPictures, u"1000100"_s, u"ES"_s);
        QVERIFY(stored.at(0).isNull());
        QVERIFY(!stored.at(1).isNull());
        QCOMPARE(stored.at(1).toString(), QString());
    }

    // Only the changed slots are written, and only the rows of that item and language.
    void onlyChangedRowsWritten_data() { TestCatalog::addEngineRows(); }
    void onlyChangedRowsWritten()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        // The other four items differ from the first one in a single part of the key: language, id
        // or table. The id 100010 begins with 10001, so a match by prefix instead of the whole id
        // would show up.
        for (const auto &[table, id, lang] :
             {std::tuple{kProducts, u"10001"_s, u"ES"_s}, std::tuple{kProducts, u"10001"_s, u"EN"_s},
              std::tuple{kProducts, u"10002"_s, u"ES"_s}, std::tuple{kProducts, u"100010"_s, u"ES"_s},
              std::tuple{kPictures, u"10001"_s, u"ES"_s}}) {
            QVERIFY(fixture.addText(table, id, lang, 0, QString(u"Breve "_s + table + id + lang)));
            QVERIFY(fixture.addText(table, id, lang, 1, QString(u"Largo "_s + table + id + lang)));
        }
        // Reads the four other items anew at each call, for a snapshot before the save and one
        // after it.
        const auto others = [&fixture] {
            return QList<QList<QVariant>>{storedTexts(fixture, kProducts, u"10001"_s, u"EN"_s),
                                          storedTexts(fixture, kProducts, u"10002"_s, u"ES"_s),
                                          storedTexts(fixture, kProducts, u"100010"_s, u"ES"_s),
                                          storedTexts(fixture, kPictures, u"10001"_s, u"ES"_s)};
        };
        const auto othersBefore = others();

        auto texts = LoadItemTexts(fixture.catalog(), kProducts, u"10001"_s, u"ES"_s).value();
        // Another copy of the program changes the long description meanwhile.
        QVERIFY(writeBehind(fixture, kProducts, u"10001"_s, u"ES"_s, 1, u"Largo de otro"_s));
        texts.entries[0].value = u"Breve nuevo"_s;
        QV_VERIFY_STATUS(SaveItemTexts(fixture.catalog(), texts));
        QVERIFY(!texts.changed());
        // Slot 1 wasn't edited here, so the other copy's text survives. Writing both slots would
        // have put the old long text back.
        QCOMPARE(storedTexts(fixture, kProducts, u"10001"_s, u"ES"_s),
                 (QList<QVariant>{u"Breve nuevo"_s, u"Largo de otro"_s}));
        QCOMPARE(others(), othersBefore);

        // Nothing changed: nothing written, not even the value that was saved last.
        QVERIFY(writeBehind(fixture, kProducts, u"10001"_s, u"ES"_s, 0, u"Breve de otro"_s));
        QV_VERIFY_STATUS(SaveItemTexts(fixture.catalog(), texts));
        QCOMPARE(storedTexts(fixture, kProducts, u"10001"_s, u"ES"_s).at(0), QVariant(u"Breve de otro"_s));
    }

    // A row deleted meanwhile fails the save, and the other slot is not half saved.
    void saveOfVanishedRowFails_data() { TestCatalog::addEngineRows(); }
    void saveOfVanishedRowFails()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(fixture.addText(kProducts, u"10001"_s, u"ES"_s, 0, u"Breve"_s));
        QVERIFY(fixture.addText(kProducts, u"10001"_s, u"ES"_s, 1, u"Largo"_s));
        auto texts = LoadItemTexts(fixture.catalog(), kProducts, u"10001"_s, u"ES"_s).value();
        QV_EXEC(fixture, uR"(DELETE FROM "MultiLangFields" WHERE "ItemId" = '10001' AND "FieldDefId" = 1)"_s);
        // Both slots are edited, so the update of row 0 can succeed while row 1 is gone. An UPDATE
        // that matches no row is no database error; the save has to notice it from the number of
        // rows affected.
        texts.entries[0].value = u"Breve nuevo"_s;
        texts.entries[1].value = u"Largo nuevo"_s;

        const CatalogStatus saved = SaveItemTexts(fixture.catalog(), texts);
        QVERIFY(!saved.ok);
        // The exact text shown to the user is part of the check, so a new wording has to be
        // changed here too.
        QCOMPARE(saved.error.message, u"No se han podido guardar los textos: ya no están en la Base de Datos."_s);
        // A failed save must leave both slots marked as changed, so that the edits aren't lost and
        // can be saved again.
        QVERIFY(texts.entries.at(0).changed());
        QVERIFY(texts.entries.at(1).changed());
        // One row is left, with its old text: the update of row 0 was rolled back.
        QCOMPARE(storedTexts(fixture, kProducts, u"10001"_s, u"ES"_s), (QList<QVariant>{u"Breve"_s}));
    }

    // Inside the caller's transaction the texts become saved only with its commit.
    void writeInCallersTransaction_data() { TestCatalog::addEngineRows(); }
    void writeInCallersTransaction()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        {
            CatalogTransaction transaction(fixture.catalog().database(), fixture.catalog().engine());
            QVERIFY(transaction.isActive());
            // AddMissingTextRows works in the transaction that is already open and leaves the
            // commit to the caller; that is why the rows are gone after the block.
            QV_VERIFY_OK(AddMissingTextRows(fixture.catalog(), kProducts, u"10001"_s, u"ES"_s));
            // rolled back when it goes out of scope
        }
        QCOMPARE(textRowsOf(fixture, kProducts, u"10001"_s), 0);

        // This load creates the two rows again, this time for good, so that the writes below have
        // rows to update.
        auto texts = LoadItemTexts(fixture.catalog(), kProducts, u"10001"_s, u"ES"_s).value();
        texts.entries[1].value = u"Observaciones"_s;
        {
            CatalogTransaction transaction(fixture.catalog().database(), fixture.catalog().engine());
            QV_VERIFY_STATUS(WriteChangedTexts(fixture.catalog(), texts));
            transaction.rollback();
        }
        // WriteChangedTexts must not mark anything as saved by itself: after the rollback the
        // table still has the old texts, and a slot marked as saved would be skipped by the next
        // save.
        QVERIFY(texts.changed());
        QCOMPARE(storedTexts(fixture, kProducts, u"10001"_s, u"ES"_s), (QList<QVariant>{u""_s, u""_s}));
        {
            CatalogTransaction transaction(fixture.catalog().database(), fixture.catalog().engine());
            QV_VERIFY_STATUS(WriteChangedTexts(fixture.catalog(), texts));
            QV_VERIFY_STATUS(transaction.commit());
            // Only after the commit has succeeded. If it fails, the check above leaves the
            // function and the texts stay marked as changed.
            MarkTextsSaved(texts);
        }
        QVERIFY(!texts.changed());
        QCOMPARE(storedTexts(fixture, kProducts, u"10001"_s, u"ES"_s), (QList<QVariant>{u""_s, u"Observaciones"_s}));
    }

    // Texts and ids are data, never part of a statement.
    void hostileTextStoredExactly_data()
    {
        TestCatalog::addEngineColumn();
        QTest::addColumn<QString>("text");
        for (const QString &engine : {u"sqlite"_s, u"postgres"_s}) {
            const QByteArray tag = engine.toLatin1();
            QTest::addRow("%s quotes", tag.constData()) << engine << u"O'Brien dijo \"hola\" y '' también"_s;
            // "%1" is a placeholder for QString::arg and "%%" an escape in printf formats, so a
            // text that passed through either would come back altered.
            QTest::addRow("%s percent", tag.constData()) << engine << u"100% %1 %% %PRODSING%"_s;
            QTest::addRow("%s statement", tag.constData()) << engine << u"x'; DELETE FROM \"MultiLangFields\"; --"_s;
            // Characters with a meaning in LIKE and GLOB patterns, which must be stored and
            // compared as plain characters.
            QTest::addRow("%s wildcards and backslash", tag.constData()) << engine << u"C:\\ruta\\_*?[a]"_s;
            QTest::addRow("%s accents and symbols", tag.constData()) << engine << u"Ático ñandú 25 m² 120.000 €"_s;
        }
    }
    void hostileTextStoredExactly()
    {
        QFETCH(QString, text);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        // A neighbour that would be lost if the DELETE in one of the texts were ever run as a
        // statement.
        QVERIFY(fixture.addText(kProducts, u"10002"_s, u"ES"_s, 0, u"Vecino"_s));

        auto texts = LoadItemTexts(fixture.catalog(), kProducts, u"10001"_s, u"ES"_s).value();
        texts.entries[0].value = text;
        texts.entries[1].value = text + u"\n"_s + text;
        QV_VERIFY_STATUS(SaveItemTexts(fixture.catalog(), texts));
        const auto reloaded = LoadItemTexts(fixture.catalog(), kProducts, u"10001"_s, u"ES"_s);
        QV_VERIFY_OK(reloaded);
        // None of the sample texts starts or ends with a space, so trimming on load doesn't alter
        // them and they must come back exactly, with nothing left to save.
        QCOMPARE(valuesOf(*reloaded), (QStringList{text, text + u"\n"_s + text}));
        QVERIFY(!reloaded->changed());
        QCOMPARE(storedTexts(fixture, kProducts, u"10002"_s, u"ES"_s), (QList<QVariant>{u"Vecino"_s}));

        // An id made of the same text names one item of its own.
        const auto odd = LoadItemTexts(fixture.catalog(), kProducts, text, u"ES"_s);
        QV_VERIFY_OK(odd);
        QCOMPARE(valuesOf(*odd), QStringList(2, QString()));
        QCOMPARE(textRowsOf(fixture, kProducts, text), 2);
        QCOMPARE(textRowsOf(fixture, kProducts, u"10001"_s), 2);
    }
};

// The .moc include has to follow the class, because a Q_OBJECT class defined in a .cpp file needs
// its generated code compiled in the same file.
QV_TEST_GUILESS_MAIN(TextsTest)
#include "tst_texts.moc"
