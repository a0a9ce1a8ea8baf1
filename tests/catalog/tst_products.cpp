/*
 * Runs the product store through creating, loading, saving, deleting and demoting products, on
 * both SQLite and PostgreSQL. A test fills a catalog through the fixture, acts through the store,
 * then reads the tables directly, so the store's copy in memory is never the sole witness. Much of
 * it turns on the edit lock: loading takes it, a successful save gives it up, and a product held
 * by another program can be shown but not written. Failure tests plant a trigger that breaks a
 * statement half-way and compare the data before and after. The store's clock is fixed, which lets
 * stamps be compared as exact text.
 */
#include "ProductStoreFixture.h"
#include "support/TestCatalog.h"
#include "support/TestMain.h"

#include "catalog/CatalogDate.h"
#include "catalog/CatalogQueries.h"
#include "catalog/EditLock.h"
#include "catalog/FieldDefinitions.h"
#include "catalog/ProductRef.h"
#include "catalog/ProductStore.h"
#include "core/Vocabulary.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The id that the first product created in an empty catalog receives. Several tests count on from
// it, and the literals '10001' and 1000100 in the SQL and file names below are derived from it, so
// changing it means changing them too.
constexpr qint64 kProduct = 10001;
// Its id starts with kProduct's digits: its pictures must survive kProduct's deletion.
constexpr qint64 kLongerId = 100010;
// Directly follows kProduct, so it is also the id expected for the second product that newProducts
// creates.
constexpr qint64 kOther = 10002;
// Has to differ from the text of kNow, or a stamp that moved could not be told from one that
// stayed.
const QString kOldStamp = u"2020-01-01T00:00:00"_s;
// 37230.67 seconds after midnight: the clock's hundredths end in 67 (and 067).
const QDateTime kNow = ProgramStore::morning();

// A failed read is logged and comes back as an invalid QVariant, which turns into an empty text or
// 0 just as a null does. When a comparison with null, empty or 0 gives a surprise, look for the
// warning in the test log first.
QVariant scalar(TestCatalog &fixture, const QString &sql, const QVariantList &values = {})
{
    const auto value = CatalogQueries(fixture.catalog()).scalar(sql, values, u"test read"_s);
    if (!value)
        qWarning("%s: %s", qPrintable(sql), qPrintable(value.error().driverText));
    return value.ok() ? *value : QVariant();
}

// Placeholders can bind values but not identifiers, so the column name is joined into the
// statement while the id is bound. Pass fixed column names here.
QVariant productColumn(TestCatalog &fixture, qint64 productId, const QString &column)
{
    return scalar(fixture, u"SELECT \""_s + column + u"\" FROM \"Products\" WHERE \"ProductId\" = ?"_s, {productId});
}

QVariant fieldValue(TestCatalog &fixture, qint64 productId, int fieldDefId)
{
    return scalar(fixture,
                  u"SELECT \"FieldValue\" FROM \"ProductFields\" WHERE \"ProductId\" = ? AND \"FieldDefId\" = ?"_s,
                  {productId, fieldDefId});
}

// A null or a failed read counts as 0, because toInt() gives 0 for both.
int count(TestCatalog &fixture, const QString &sql, const QVariantList &values = {})
{
    return scalar(fixture, sql, values).toInt();
}

// Fills fields 0 to 7 with "v0" to "v7"; later tests expect "v2" and "v3" where a field was left
// alone. The 8 has to agree with PublicFieldCount(), which newProducts checks. The internal fields
// are left out on purpose, so that a load has rows to complete.
bool addPublicRows(TestCatalog &fixture, qint64 productId)
{
    for (int k = 0; k < 8; ++k)
        if (!fixture.addFieldValue(productId, k, u"v%1"_s.arg(k)))
            return false;
    return true;
}

// Published products without zone, priced 1, reference "R" + the last digit of the id, stamped long ago.
bool addPlainProducts(TestCatalog &fixture, const QList<qint64> &ids)
{
    // The last digit keeps the references apart only for ids that differ in it: 10001 gives R1 and
    // 10002 gives R2, but 10011 would give R1 again.
    for (const qint64 id : ids)
        if (!fixture.addProduct(id, u"R%1"_s.arg(id % 10), QVariant(), 1.0, 0, kOldStamp))
            return false;
    return true;
}

// Every table the catalog holds, whoever added it.
QStringList tableNames(TestCatalog &fixture)
{
    // SQLite keeps tables of its own under names starting with sqlite_, which are no part of the
    // catalog's data. On PostgreSQL the current schema and the table type play that part, leaving
    // out system tables and views.
    const QString sql = fixture.catalog().engine() == CatalogEngine::Sqlite
                            ? u"SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"_s
                            : u"SELECT table_name FROM information_schema.tables WHERE table_schema = "
                              u"current_schema() AND table_type = 'BASE TABLE'"_s;
    QStringList names;
    for (const QSqlRecord &row : CatalogQueries(fixture.catalog()).records(sql, {}, u"tables"_s).value())
        names << row.value(0).toString();
    names.sort();
    return names;
}

// Every row of every table as "Table|value|value...", sorted. The edit lock's
// leases, whose heartbeat moves with every save point, only when asked for.
enum class Leases { Included, Left };
// Two of these lists, taken before and after an action, show whether anything changed anywhere,
// including in tables a test does not think of. Sorting is needed because a SELECT without ORDER
// BY promises no order, and equal rows stay in the list as often as they occur.
QStringList everyRow(TestCatalog &fixture, Leases leases = Leases::Included)
{
    QStringList rows;
    for (const QString &table : tableNames(fixture)) {
        if (leases == Leases::Left && table == u"EditLocks")
            continue;
        const auto records =
            CatalogQueries(fixture.catalog()).records(u"SELECT * FROM \""_s + table + u'"', {}, u"dump"_s);
        for (const QSqlRecord &record : records.value()) {
            QStringList values{table};
            // Null gets a mark of its own, otherwise a null replaced by an empty text would go
            // unnoticed.
            for (int i = 0; i < record.count(); ++i)
                values << (record.isNull(i) ? u"<null>"_s : record.value(i).toString());
            // deleteLeavesNothingBehind splits the rows at this same character to get the values
            // back, so the two have to change together.
            rows << values.join(u'|');
        }
    }
    rows.sort();
    return rows;
}

// Sorted by name, so two listings can be compared as lists. Files without the .dat ending are not
// seen.
QStringList pictureFiles(const QString &folder)
{
    return QDir(folder).entryList({u"*.dat"_s}, QDir::Files, QDir::Name);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure too. The file is closed when the function returns, so the
    // bytes are in place before the store looks at the folder.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// DDL as it stands: the PostgreSQL driver cannot prepare every statement.
bool execDirect(TestCatalog &fixture, const QString &sql)
{
    QSqlQuery query(fixture.catalog().database());
    if (query.exec(sql))
        return true;
    qWarning("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    return false;
}

// A statement that fails when the catalog runs `event` on `table`, for a failure half-way.
bool injectFailure(TestCatalog &fixture, const QString &event, const QString &table)
{
    // Both triggers fire per row, so the statement fails only if it touches at least one row of
    // the table; a test has to make sure such a row exists. SQLite can raise the error in the
    // trigger body, while PostgreSQL needs a function, which must exist before the trigger that
    // names it. The trigger's name is fixed, so on SQLite a second failure cannot be planted until
    // removeFailure has run.
    if (fixture.catalog().engine() == CatalogEngine::Sqlite)
        return execDirect(fixture, u"CREATE TRIGGER \"InjectedFailure\" BEFORE "_s + event + u" ON \""_s + table +
                                       u"\" BEGIN SELECT RAISE(ABORT, 'injected failure'); END"_s);
    return execDirect(fixture, u"CREATE OR REPLACE FUNCTION injected_failure() RETURNS trigger LANGUAGE plpgsql AS "
                               u"$$ BEGIN RAISE EXCEPTION 'injected failure'; END $$"_s) &&
           execDirect(fixture, u"CREATE TRIGGER \"InjectedFailure\" BEFORE "_s + event + u" ON \""_s + table +
                                   u"\" FOR EACH ROW EXECUTE FUNCTION injected_failure()"_s);
}

// PostgreSQL trigger names belong to their table, hence the ON part, which SQLite does not accept.
// The PostgreSQL function stays behind; OR REPLACE in injectFailure allows for that.
bool removeFailure(TestCatalog &fixture, const QString &table)
{
    return fixture.catalog().engine() == CatalogEngine::Sqlite
               ? execDirect(fixture, u"DROP TRIGGER \"InjectedFailure\""_s)
               : execDirect(fixture, u"DROP TRIGGER \"InjectedFailure\" ON \""_s + table + u'"');
}

} // namespace

// Qt Test calls a slot once for each row of the slot with the same name plus _data. Every test
// body builds its own fixture, so no test relies on what another left in the catalog, and they can
// be run singly or in a different order.
class ProductsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newProducts_data() { TestCatalog::addEngineRows(); }
    void newProducts()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        // Declared after the fixture and therefore destroyed before it, while the catalog it works
        // on still exists; the other tests keep the same order. The arrow reaches the product
        // store itself, the dot reaches what the helper keeps around it: the lock, the field
        // definitions and the clock.
        ProgramStore store(fixture.catalog());

        const ProductLoadResult first = store->CreateProduct();
        QVERIFY2(first.outcome == ProductLoadOutcome::Loaded, qPrintable(first.error.driverText));
        const LoadedProduct *shown = store->product();
        QVERIFY(shown);
        QCOMPARE(shown->stored.ProductId, kProduct);
        QCOMPARE(shown->stored.ProductRef, u"10001"_s);
        // The edited copy starts out equal to the stored one. Later saves are decided by the
        // difference between the two, so a product just created must not look edited.
        QCOMPARE(shown->edited, shown->stored);
        QVERIFY(!store->ProductReadOnly());
        QVERIFY(store.lock().holds(kProduct));

        // Only id, reference and currency are written; a null LastUpdate makes the first save point save it.
        QCOMPARE(productColumn(fixture, kProduct, u"ProductRef"_s).toString(), u"10001"_s);
        QCOMPARE(productColumn(fixture, kProduct, u"PriceCurrency"_s).toString(), u"EUR"_s);
        for (const QString &column : {u"PriceAmount"_s, u"IsNew"_s, u"SaleZone"_s, u"LastUpdate"_s})
            QVERIFY2(productColumn(fixture, kProduct, column).isNull(), qPrintable(column));

        // One row per public field with its default, none for the internal ones.
        const int publicCount = store.fields().PublicFieldCount();
        // The number is spelled out because addPublicRows and the field indexes used further down
        // depend on it: 0 to 7 are public, and 9 and 10 are used as internal fields.
        QCOMPARE(publicCount, 8);
        QCOMPARE(count(fixture, u"SELECT count(*) FROM \"ProductFields\" WHERE \"ProductId\" = ?"_s, {kProduct}),
                 publicCount);
        QCOMPARE(shown->fieldValues.size(), publicCount);
        // Here k is the field's id in the definitions and in the table, and at the same time its
        // position in fieldValues. That holds as long as the public fields are numbered from 0
        // without gaps and loaded in that order.
        for (int k = 0; k < publicCount; ++k) {
            const QString expected = store.fields().find(k)->DefaultValue;
            QCOMPARE(fieldValue(fixture, kProduct, k).toString(), expected);
            QCOMPARE(shown->fieldValues.at(k).value, expected);
        }
        // Two empty texts in the editing language and none in any other.
        QCOMPARE(count(fixture, u"SELECT count(*) FROM \"MultiLangFields\" WHERE \"TableName\" = 'Products' AND "
                                u"\"ItemId\" = '10001' AND \"LangCode\" = 'ES' AND \"FieldValue\" = ''"_s),
                 2);
        QCOMPARE(count(fixture, u"SELECT count(*) FROM \"MultiLangFields\" WHERE \"ItemId\" = '10001'"_s), 2);
        QCOMPARE(shown->texts.entries.size(), 2);

        const ProductSaveResult firstSave = store->SaveProductIfChanged();
        QCOMPARE(firstSave.outcome, ProductSaveOutcome::Saved);
        QCOMPARE(productColumn(fixture, kProduct, u"LastUpdate"_s).toString(), CatalogDateText(kNow));

        QVERIFY(store->CreateProduct().shown());
        QCOMPARE(store->product()->stored.ProductId, kOther);
        QCOMPARE(store->product()->stored.ProductRef, u"10002"_s);
        QVERIFY(!store.lock().holds(kProduct));
        QVERIFY(store.lock().holds(kOther));
    }

    // The new product's id serves as its reference when no other product uses it. Otherwise the
    // reference is REF plus two digits, starting at the clock's hundredths, here 67, and counting
    // up to the first free one. After 99 it goes on at 00, and when all hundred are taken it falls
    // back to REF067, the clock's fraction in three digits. Letter case does not make a reference
    // free: ref67 blocks REF67.
    void provisionalReference_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QStringList>("refsInUse"); // "{next}": the id the new product gets
        QTest::addColumn<QString>("expected");
        QStringList wrap;
        // Takes REF67 to REF99, which is 33 references, and the id itself as the 34th. The 34
        // products get the ids 10001 to 10034, so the new one is 10035 and the search has to pass
        // 99 to find REF00.
        for (int n = 67; n <= 99; ++n)
            wrap << u"REF%1"_s.arg(n);
        wrap << u"{next}"_s;
        QStringList all;
        // Padded to two digits, so 5 becomes REF05; an unpadded REF5 would leave REF05 free and
        // the case would no longer be the full one.
        for (int n = 0; n <= 99; ++n)
            all << u"REF%1"_s.arg(n, 2, 10, QChar(u'0'));
        all << u"{next}"_s;
        for (const QString &engine : {u"sqlite"_s, u"postgres"_s}) {
            // Returns a pointer because a lambda with a deduced return type drops the reference
            // that newRow gives, and a QTestData cannot be copied. The engine goes in front of the
            // name, as in "sqlite/id free", to keep row names distinct.
            const auto row = [&](const char *name) {
                return &QTest::newRow(qPrintable(engine + u'/' + QString::fromUtf8(name)));
            };
            *row("id free") << engine << QStringList{u"A1"_s} << u"10002"_s;
            *row("id in use") << engine << QStringList{u"{next}"_s} << u"REF67"_s;
            *row("clock's number in use") << engine << QStringList{u"REF67"_s, u"{next}"_s} << u"REF68"_s;
            *row("in use in lower case") << engine << QStringList{u"ref67"_s, u"{next}"_s} << u"REF68"_s;
            *row("wraps past 99") << engine << wrap << u"REF00"_s;
            *row("all hundred in use") << engine << all << u"REF067"_s;
        }
    }
    void provisionalReference()
    {
        QFETCH(QStringList, refsInUse);
        QFETCH(QString, expected);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        // Ids are handed out without gaps from kProduct, so the next one is known before any
        // product exists. With REF67 and {next} in use, the products are 10001 and 10002, next is
        // 10003, and the second product carries "10003" as its reference.
        const qint64 next = kProduct + refsInUse.size();
        for (qsizetype i = 0; i < refsInUse.size(); ++i) {
            QString ref = refsInUse.at(i);
            ref.replace(u"{next}"_s, QString::number(next));
            QVERIFY2(fixture.addProduct(kProduct + i, ref), qPrintable(fixture.lastError()));
        }
        ProgramStore store(fixture.catalog());

        const ProductLoadResult created = store->CreateProduct();
        QVERIFY2(created.shown(), qPrintable(created.error.message + created.error.driverText));
        QCOMPARE(store->product()->stored.ProductId, next);
        QCOMPARE(store->product()->stored.ProductRef, expected);
        QCOMPARE(productColumn(fixture, next, u"ProductRef"_s).toString(), expected);
        const CatalogQueries queries(fixture.catalog());
        // The provisional reference has to pass the same check as a typed one. The product's own
        // id goes along so that its own row does not count as a duplicate.
        QVERIFY(CheckProductRef(expected, next, queries).valid());
        QCOMPARE(*queries.countOtherProductsWithRef(expected, next), 0);
    }

    // The rows also fix the order of the checks: eleven characters with a blank among them are
    // reported as bad characters, not as too long. Letters mean A to Z without accents, so ñ is
    // refused. Ten characters is the longest accepted length.
    void referenceRules_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("message");
        const QString bad = u"El campo Referencia debe estar formado por letras, números y/o los caracteres guion(-) "
                            u"o guion bajo(_)"_s;
        for (const QString &engine : {u"sqlite"_s, u"postgres"_s}) {
            const auto row = [&](const char *name) {
                return &QTest::newRow(qPrintable(engine + u'/' + QString::fromUtf8(name)));
            };
            *row("lower case") << engine << u"ab-_9z"_s << int(ProductRefVerdict::Valid) << QString();
            *row("own reference") << engine << u"mine"_s << int(ProductRefVerdict::Valid) << QString();
            *row("ten characters") << engine << u"ABCDEFGHIJ"_s << int(ProductRefVerdict::Valid) << QString();
            *row("empty") << engine << QString() << int(ProductRefVerdict::Empty)
                          << u"El campo Referencia es obligatorio"_s;
            *row("blank") << engine << u"A B"_s << int(ProductRefVerdict::BadCharacters) << bad;
            *row("quote") << engine << u"O'BRIEN"_s << int(ProductRefVerdict::BadCharacters) << bad;
            *row("accented") << engine << u"ñ1"_s << int(ProductRefVerdict::BadCharacters) << bad;
            *row("eleven") << engine << u"ABCDEFGHIJK"_s << int(ProductRefVerdict::TooLong)
                           << u"El campo Referencia debe tener como máximo 10 caracteres"_s;
            *row("eleven with a blank") << engine << u"ABCDE GHIJK"_s << int(ProductRefVerdict::BadCharacters) << bad;
            *row("another's, other case") << engine << u"taken"_s << int(ProductRefVerdict::Duplicate)
                                          << u"Ya existe un registro con la Referencia TAKEN\n\nEs necesaria una "
                                             u"Referencia que identifique el Inmueble de manera única"_s;
        }
    }
    void referenceRules()
    {
        QFETCH(QString, typed);
        QFETCH(int, verdict);
        QFETCH(QString, message);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(fixture.addProduct(kProduct, u"MINE"_s));
        QVERIFY(fixture.addProduct(kOther, u"TAKEN"_s));

        // The check runs for kProduct, which owns MINE. Typing "mine" is therefore valid, while
        // "taken" meets the reference of the other product although the case differs.
        const ProductRefCheck check = CheckProductRef(typed, kProduct, CatalogQueries(fixture.catalog()));
        QCOMPARE(int(check.verdict), verdict);
        // The reference comes back in upper case whatever the verdict, refused ones included; the
        // message for a duplicate relies on it to show TAKEN for a typed "taken".
        QCOMPARE(check.ref, typed.toUpper());
        QCOMPARE(ProductRefMessage(check, u"Referencia"_s, Vocabulary().messages()), message);
    }

    // The outcome says whether anything was written, stampMoves whether LastUpdate was renewed.
    // The two part ways for an internal field, which is saved without touching the stamp, whereas
    // one public change beside it is enough to move it. A product without a stamp is saved even
    // when nothing was edited.
    void saveOnlyWhatChanged_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("nullStamp");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("stampMoves");
        const int saved = int(ProductSaveOutcome::Saved);
        const int unchanged = int(ProductSaveOutcome::Unchanged);
        for (const QString &engine : {u"sqlite"_s, u"postgres"_s}) {
            const auto row = [&](const char *name) {
                return &QTest::newRow(qPrintable(engine + u'/' + QString::fromUtf8(name)));
            };
            *row("nothing") << engine << u"nothing"_s << false << unchanged << false;
            *row("empty zone over null") << engine << u"emptyZone"_s << false << unchanged << false;
            *row("same price") << engine << u"samePrice"_s << false << unchanged << false;
            *row("internal field only") << engine << u"internal"_s << false << saved << false;
            *row("price") << engine << u"price"_s << false << saved << true;
            *row("public field") << engine << u"public"_s << false << saved << true;
            *row("internal and public") << engine << u"internalAndPublic"_s << false << saved << true;
            *row("text") << engine << u"text"_s << false << saved << true;
            *row("status") << engine << u"status"_s << false << saved << true;
            *row("reference") << engine << u"reference"_s << false << saved << true;
            *row("never stamped") << engine << u"nothing"_s << true << saved << true;
        }
    }
    void saveOnlyWhatChanged()
    {
        QFETCH(QString, change);
        QFETCH(bool, nullStamp);
        QFETCH(int, outcome);
        QFETCH(bool, stampMoves);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(fixture.addProduct(kProduct, u"R1"_s, QVariant(), 1000.0, 0, nullStamp ? QString() : kOldStamp));
        QVERIFY(addPublicRows(fixture, kProduct));
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"ES"_s, 0, u"Piso"_s));
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"ES"_s, 1, QVariant()));
        ProgramStore store(fixture.catalog());
        QCOMPARE(store->LoadProduct(kProduct).outcome, ProductLoadOutcome::Loaded);
        // A reference into the store's own product, so the edits below are what the save sees.
        // After the save the product is asked for again instead of using this reference.
        LoadedProduct &shown = *store->product();
        QCOMPARE(shown.fieldValues.size(), 21); // the internal rows were completed on load

        // The column holds null and the edit an empty text. The two have to count as equal, or
        // merely passing through the form would save the product and renew its stamp.
        if (change == u"emptyZone")
            shown.edited.SaleZone = u""_s;
        if (change == u"samePrice")
            shown.edited.PriceAmount = 1000.0;
        if (change == u"internal" || change == u"internalAndPublic")
            shown.fieldValues[9].value = u"Juan"_s;
        if (change == u"public" || change == u"internalAndPublic")
            shown.fieldValues[2].value = u"3"_s;
        if (change == u"price")
            shown.edited.PriceAmount = 1250.5;
        if (change == u"text")
            shown.texts.entries[1].value = u"Luminoso"_s;
        if (change == u"status")
            shown.edited.IsNew = ProductStatus::Featured;
        if (change == u"reference")
            shown.edited.ProductRef = u"r1b"_s;

        const ProductSaveResult result = store->SaveProductIfChanged();
        QVERIFY2(int(result.outcome) == outcome, qPrintable(result.error.message + result.error.driverText));
        // Three cases: the moment of the save, still no stamp at all, or the old one untouched.
        // The database and the store's stored copy are both held against it.
        const QString expectedStamp = stampMoves ? CatalogDateText(kNow) : (nullStamp ? QString() : kOldStamp);
        QCOMPARE(productColumn(fixture, kProduct, u"LastUpdate"_s).toString(), expectedStamp);
        QCOMPARE(store->product()->stored.LastUpdate, expectedStamp);
        // A save ends the lock; with nothing to save the product stays held.
        QCOMPARE(store.lock().holds(kProduct), outcome != int(ProductSaveOutcome::Saved));
        // The checks below concern what a save wrote, so the rows that expect no save end here.
        if (outcome != int(ProductSaveOutcome::Saved))
            return;
        QCOMPARE(productColumn(fixture, kProduct, u"PriceAmount"_s).toDouble(), change == u"price" ? 1250.5 : 1000.0);
        // Field 9 is internal and addPublicRows wrote no row for it, so it reads as empty unless
        // the change set it. The prefix covers "internal" and "internalAndPublic".
        QCOMPARE(fieldValue(fixture, kProduct, 9).toString(), change.startsWith(u"internal") ? u"Juan"_s : u""_s);
        // Leaving out the first letter lets the ending match both "public" and
        // "internalAndPublic", which differ in the case of the P.
        QCOMPARE(fieldValue(fixture, kProduct, 2).toString(), change.endsWith(u"ublic") ? u"3"_s : u"v2"_s);
        QCOMPARE(productColumn(fixture, kProduct, u"ProductRef"_s).toString(),
                 change == u"reference" ? u"R1B"_s : u"R1"_s);
        QCOMPARE(productColumn(fixture, kProduct, u"IsNew"_s).toInt(), change == u"status" ? 1 : 0);
        QCOMPARE(scalar(fixture, u"SELECT \"FieldValue\" FROM \"MultiLangFields\" WHERE \"ItemId\" = '10001' AND "
                                 u"\"FieldDefId\" = 1"_s)
                     .toString(),
                 change == u"text" ? u"Luminoso"_s : u""_s);
        // Everything written is now what is stored; the next save point finds nothing.
        QCOMPARE(store->SaveProductIfChanged().outcome, ProductSaveOutcome::Unchanged);
    }

    // Each value holds characters that mean something in SQL, such as quotes, a statement end, a
    // comment mark, wildcards and a backslash, or letters beyond ASCII. They have to come back
    // unchanged, which works when they travel as bound values and not as part of the statement.
    void hostileTextIsOnlyAValue_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("zone");
        for (const QString &engine : {u"sqlite"_s, u"postgres"_s}) {
            const auto row = [&](const char *name) {
                return &QTest::newRow(qPrintable(engine + u'/' + QString::fromUtf8(name)));
            };
            *row("apostrophe") << engine << u"L'Hospitalet d'Avall"_s;
            *row("statement") << engine << u"x'); DROP TABLE \"Products\"; --"_s;
            *row("double quote") << engine << u"\"Centro\" OR 1=1"_s;
            *row("wildcards") << engine << u"100% _real_ \\"_s;
            *row("accents") << engine << u"Ávila ñ €"_s;
        }
    }
    void hostileTextIsOnlyAValue()
    {
        QFETCH(QString, zone);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(fixture.addProduct(kProduct, u"R1"_s, u"Antes"_s, 1.0, 0, kOldStamp));
        // A bystander: its zone and the count of 2 at the end show that the save reached no row
        // but the intended one.
        QVERIFY(fixture.addProduct(kOther, u"R2"_s, u"Otra"_s, 1.0, 0, kOldStamp));
        ProgramStore store(fixture.catalog());
        QVERIFY(store->LoadProduct(kProduct).shown());
        store->product()->edited.SaleZone = zone;
        store->product()->texts.entries[0].value = zone;
        QCOMPARE(store->SaveProductIfChanged().outcome, ProductSaveOutcome::Saved);

        // Loads again so that the comparison is with what the database returns, not with the text
        // just assigned.
        QVERIFY(store->LoadProduct(kProduct).shown());
        QCOMPARE(store->product()->stored.SaleZone, zone);
        QCOMPARE(store->product()->texts.entries[0].value, zone);
        QCOMPARE(productColumn(fixture, kOther, u"SaleZone"_s).toString(), u"Otra"_s);
        QCOMPARE(count(fixture, u"SELECT count(*) FROM \"Products\""_s), 2);
    }

    void invalidReferenceIsNotSaved_data() { TestCatalog::addEngineRows(); }
    void invalidReferenceIsNotSaved()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(addPlainProducts(fixture, {kProduct, kOther}));
        ProgramStore store(fixture.catalog());
        QVERIFY(store->LoadProduct(kProduct).shown());
        const Vocabulary vocabulary;
        // One reference for each kind of refusal: a bad character, R2 which belongs to kOther, and
        // an empty one.
        for (const QString &ref : {u"r'1"_s, u"r2"_s, QString()}) {
            store->product()->edited.ProductRef = ref;
            // A valid change next to the bad reference. The price must stay at 1.0 in the table,
            // because a refused reference holds back the whole save and not just its own column.
            store->product()->edited.PriceAmount = 7;
            const ProductSaveResult refused = store->SaveProductIfChanged();
            QCOMPARE(refused.outcome, ProductSaveOutcome::InvalidReference);
            QVERIFY(!ProductRefMessage(refused.reference, u"Referencia"_s, vocabulary.messages()).isEmpty());
            QCOMPARE(productColumn(fixture, kProduct, u"ProductRef"_s).toString(), u"R1"_s);
            QCOMPARE(productColumn(fixture, kProduct, u"PriceAmount"_s).toDouble(), 1.0);
        }
        // The refusals left the product loaded and writable, so correcting the reference is enough
        // for the next save to go through.
        store->product()->edited.ProductRef = u"nuevo-1"_s;
        QCOMPARE(store->SaveProductIfChanged().outcome, ProductSaveOutcome::Saved);
        QCOMPARE(productColumn(fixture, kProduct, u"ProductRef"_s).toString(), u"NUEVO-1"_s);
        // The edited copy takes over the upper-case form as well. If it kept "nuevo-1", it would
        // differ from the stored reference after a successful save.
        QCOMPARE(store->product()->edited.ProductRef, u"NUEVO-1"_s);
    }

    void textsSavedBeforeTheLanguageChanges_data() { TestCatalog::addEngineRows(); }
    void textsSavedBeforeTheLanguageChanges()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(addPlainProducts(fixture, {kProduct}));
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"ES"_s, 0, u"  Piso  "_s));
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"ES"_s, 1, QVariant()));
        ProgramStore store(fixture.catalog());
        QVERIFY(store->LoadProduct(kProduct).shown());
        // Loading trims the text, but the save compares with the text as it stands in the table,
        // blanks included. "Piso" would therefore count as a change against "  Piso  ", and
        // putting the blanks back makes the two equal. The null of the second text equals the
        // empty text it is shown as.
        QCOMPARE(store->product()->texts.entries[0].value, u"Piso"_s);

        // Nothing typed: the blanks around the stored text count as a change, a null as empty text.
        store->product()->texts.entries[0].value = u"  Piso  "_s;
        QCOMPARE(store->SaveProductTextsIfChanged().outcome, ProductSaveOutcome::Unchanged);
        store->product()->texts.entries[0].value = u"Ático"_s;
        // Changing the language first saves the pending texts under the old one and returns the
        // outcome of that save. Then the texts of the new language are loaded, and their missing
        // rows are created empty, which the count for EN checks.
        QCOMPARE(store->setEditingLanguage(u"EN"_s).outcome, ProductSaveOutcome::Saved);
        QCOMPARE(scalar(fixture, u"SELECT \"FieldValue\" FROM \"MultiLangFields\" WHERE \"ItemId\" = '10001' AND "
                                 u"\"LangCode\" = 'ES' AND \"FieldDefId\" = 0"_s)
                     .toString(),
                 u"Ático"_s);
        // The row itself is saved by the next save point, with the stamp the texts gave it.
        QCOMPARE(productColumn(fixture, kProduct, u"LastUpdate"_s).toString(), kOldStamp);
        QCOMPARE(store->product()->edited.LastUpdate, CatalogDateText(kNow));
        QCOMPARE(store->product()->texts.langCode, u"EN"_s);
        QCOMPARE(count(fixture, u"SELECT count(*) FROM \"MultiLangFields\" WHERE \"ItemId\" = '10001' AND "
                                u"\"LangCode\" = 'EN' AND \"FieldValue\" = ''"_s),
                 2);
        // Moves the clock so that the two stamps can be told apart. The row must carry the moment
        // of its own save, a minute later than the stamp that saving the texts put into the edited
        // copy.
        store.now = kNow.addSecs(60);
        QCOMPARE(store->SaveProductIfChanged().outcome, ProductSaveOutcome::Saved);
        QCOMPARE(productColumn(fixture, kProduct, u"LastUpdate"_s).toString(), CatalogDateText(kNow.addSecs(60)));
    }

    void stampLastUpdate_data() { TestCatalog::addEngineRows(); }
    void stampLastUpdate()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(addPlainProducts(fixture, {kProduct}));
        ProgramStore store(fixture.catalog());
        QVERIFY(store->LoadProduct(kProduct).shown());
        // Just the exact words PRODUCT and ALL move the stamp; another word, lower case or an
        // empty text leaves it as it was.
        for (const QString &what : {u"PICTURE"_s, u"product"_s, QString()}) {
            store->StampLastUpdate(what);
            QCOMPARE(store->product()->edited.LastUpdate, kOldStamp);
        }
        store->StampLastUpdate(u"PRODUCT"_s);
        QCOMPARE(store->product()->edited.LastUpdate, CatalogDateText(kNow));
        store.now = kNow.addSecs(5);
        store->StampLastUpdate(u"ALL"_s);
        QCOMPARE(store->product()->edited.LastUpdate, CatalogDateText(kNow.addSecs(5)));
        // The album's stamp marks the product changed; its save stamps the moment of the save.
        store->setLastUpdateStamp(u"2024-03-15T11:00:00"_s);
        QCOMPARE(store->product()->edited.LastUpdate, u"2024-03-15T11:00:00"_s);
        QCOMPARE(store->SaveProductIfChanged().outcome, ProductSaveOutcome::Saved);
        QCOMPARE(productColumn(fixture, kProduct, u"LastUpdate"_s).toString(), CatalogDateText(kNow.addSecs(5)));
    }

    void deletedMeanwhile_data() { TestCatalog::addEngineRows(); }
    void deletedMeanwhile()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(addPlainProducts(fixture, {kProduct, kOther}));
        ProgramStore store(fixture.catalog());
        // Another product is shown and locked first, to see that a load which finds nothing still
        // lets go of the previous one.
        QVERIFY(store->LoadProduct(kOther).shown());

        // Removes the row behind the store's back, as another program would; the store finds out
        // when it next looks for the product.
        QVERIFY(fixture.exec(u"DELETE FROM \"Products\" WHERE \"ProductId\" = ?"_s, {kProduct}));
        QCOMPARE(store->LoadProduct(kProduct).outcome, ProductLoadOutcome::Deleted);
        QVERIFY(!store->product());
        QVERIFY(!store.lock().holds(kProduct));
        QVERIFY(!store.lock().holds(kOther)); // the one shown before was released

        // Deleted while shown, after its lock ended with a save.
        QVERIFY(store->LoadProduct(kOther).shown());
        store->product()->edited.PriceAmount = 2;
        QCOMPARE(store->SaveProductIfChanged().outcome, ProductSaveOutcome::Saved);
        // Possible because the save above gave up the lock. The next save must notice that the row
        // is gone and neither report success nor insert it again, hence the count of 0 afterwards.
        QVERIFY(fixture.exec(u"DELETE FROM \"Products\" WHERE \"ProductId\" = ?"_s, {kOther}));
        store->product()->edited.PriceAmount = 3;
        QCOMPARE(store->SaveProductIfChanged().outcome, ProductSaveOutcome::Deleted);
        QVERIFY(!store->product());
        QCOMPARE(count(fixture, u"SELECT count(*) FROM \"Products\""_s), 0);
        QVERIFY(!store.lock().holds(kOther));
    }

    void deleteLeavesNothingBehind_data() { TestCatalog::addEngineRows(); }
    void deleteLeavesNothingBehind()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QTemporaryDir data;
        QVERIFY(data.isValid());
        // The folder is joined directly with file names, here and in the store's argument, so it
        // needs the slash at its end.
        const QString folder = data.path() + u'/';
        for (const qint64 id : {kProduct, kOther, kLongerId}) {
            QVERIFY(fixture.addProduct(id, u"R%1"_s.arg(id % 1000), u"Zona"_s, 5.0, 0, kOldStamp));
            QVERIFY(addPublicRows(fixture, id));
            for (const QString &lang : {u"ES"_s, u"EN"_s})
                for (int k = 0; k < 2; ++k)
                    QVERIFY(fixture.addText(u"Products"_s, QString::number(id), lang, k, u"texto"_s));
            for (int n = 0; n < 2; ++n) {
                // Has to be the id that addPicture gives the picture, since its texts and its file
                // are tied to it. Product 10001 gets 1000100 and 1000101; product 100010 gets
                // 10001000 and 10001001, which begin with the same five digits and must survive.
                const qint64 pictureId = id * 100 + n;
                QVERIFY(fixture.addPicture(id, n, n));
                QVERIFY(fixture.addText(u"Pictures"_s, QString::number(pictureId), u"ES"_s, 0, u"foto"_s));
                // French appears in no text of the products themselves, so a deletion that went
                // only by the product's languages would leave this row behind.
                QVERIFY(fixture.addText(u"Pictures"_s, QString::number(pictureId), u"FR"_s, 1, u"photo"_s));
                QVERIFY(writeFile(folder + u"Pic%1.dat"_s.arg(pictureId), "jpeg bytes"));
            }
        }
        // A file of the product left behind by an earlier failure goes with it; a damaged
        // row naming another file does not take that file along.
        QVERIFY(writeFile(folder + u"Pic1000105.dat"_s, "orphan"));
        QVERIFY(writeFile(folder + u"CorpLogo.dat"_s, "logo"));
        // The file to delete follows from the picture's id and not from this column:
        // Pic1000101.dat is expected to go although its row now names the logo.
        QVERIFY(
            fixture.exec(u"UPDATE \"Pictures\" SET \"PicturePath\" = 'CorpLogo.dat' WHERE \"PictureId\" = 1000101"_s));

        ProgramStore store(fixture.catalog(), folder);
        QVERIFY(store->LoadProduct(kProduct).shown());
        // Taken after the load, because loading itself writes: it completes the missing field rows
        // and takes the lock. Taken earlier, the list would lack rows that the deletion also has
        // to remove.
        const QStringList rowsBefore = everyRow(fixture);
        const QStringList filesBefore = pictureFiles(folder);

        const ProductDeleteResult deleted = store->DeleteProduct();
        QVERIFY2(deleted.outcome == ProductDeleteOutcome::Deleted, qPrintable(deleted.error.driverText));
        QVERIFY(!store->product());
        QVERIFY(!store.lock().holds(kProduct));

        // Exactly the rows that name the product or one of its pictures are gone, in every table.
        const QRegularExpression ofProduct(u"^(10001|10001\\d\\d)$"_s);
        QStringList expectedRows;
        for (const QString &row : rowsBefore) {
            // Compares whole values. The pattern accepts 10001 and the seven-digit picture ids
            // 1000100 to 1000199, so 100010 with six digits and 10001000 with eight do not match
            // and their rows are expected to stay.
            const QStringList values = row.split(u'|');
            if (std::none_of(values.cbegin(), values.cend(),
                             [&](const QString &value) { return ofProduct.match(value).hasMatch(); }))
                expectedRows << row;
        }
        // Guards the expectation itself, which would prove little if the pattern matched hardly
        // any rows. The product row, 21 field values, 4 texts, 2 pictures and their 4 texts
        // already make 32 rows that have to go.
        QVERIFY(expectedRows.size() < rowsBefore.size() - 10);
        QCOMPARE(everyRow(fixture), expectedRows);
        QStringList expectedFiles = filesBefore;
        // removeOne returns false for a missing name, so this also proves that the three files
        // existed before the deletion.
        for (const QString &name : {u"Pic1000100.dat"_s, u"Pic1000101.dat"_s, u"Pic1000105.dat"_s})
            QVERIFY(expectedFiles.removeOne(name));
        QCOMPARE(pictureFiles(folder), expectedFiles);
        QVERIFY(expectedFiles.contains(u"Pic10001000.dat"_s));
        QVERIFY(expectedFiles.contains(u"CorpLogo.dat"_s));
    }

    void failedDeleteChangesNothing_data() { TestCatalog::addEngineRows(); }
    void failedDeleteChangesNothing()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QTemporaryDir data;
        QVERIFY(data.isValid());
        const QString folder = data.path() + u'/';
        QVERIFY(addPlainProducts(fixture, {kProduct}));
        QVERIFY(addPublicRows(fixture, kProduct));
        QVERIFY(fixture.addText(u"Products"_s, u"10001"_s, u"ES"_s, 0, u"Piso"_s));
        // Needed for the planted failure: without a picture row to delete, the trigger would not
        // fire and the deletion would succeed.
        QVERIFY(fixture.addPicture(kProduct, 0, 0));
        QVERIFY(fixture.addText(u"Pictures"_s, u"1000100"_s, u"ES"_s, 0, u"Salón"_s));
        QVERIFY(writeFile(folder + u"Pic1000100.dat"_s, "jpeg bytes"));
        ProgramStore store(fixture.catalog(), folder);
        QVERIFY(store->LoadProduct(kProduct).shown());
        // The pictures go last: the product, its fields and its texts were deleted when it fails.
        QVERIFY(injectFailure(fixture, u"DELETE"_s, u"Pictures"_s));
        // Taken once the load has written what it completes, so that a difference can come only
        // from the deletion. The leases stay out because their heartbeat may move even when the
        // deletion fails.
        const QStringList rowsBefore = everyRow(fixture, Leases::Left);

        const ProductDeleteResult failed = store->DeleteProduct();
        QCOMPARE(failed.outcome, ProductDeleteOutcome::Failed);
        QVERIFY(!failed.error.message.isEmpty());
        // The deletions made before the failure have to be rolled back together. The file must
        // still be there too, which requires that files go only after the rows are gone for good,
        // since a rollback cannot bring a file back.
        QCOMPARE(everyRow(fixture, Leases::Left), rowsBefore);
        QCOMPARE(pictureFiles(folder), QStringList{u"Pic1000100.dat"_s});
        QVERIFY(store->product());
        QVERIFY(!store->ProductReadOnly());

        QVERIFY(removeFailure(fixture, u"Pictures"_s));
        // The product is still shown and writable, so the deletion can be repeated without loading
        // it again.
        QCOMPARE(store->DeleteProduct().outcome, ProductDeleteOutcome::Deleted);
        QCOMPARE(pictureFiles(folder), QStringList());
    }

    void failedSaveKeepsTheChanges_data() { TestCatalog::addEngineRows(); }
    void failedSaveKeepsTheChanges()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(addPlainProducts(fixture, {kProduct}));
        QVERIFY(addPublicRows(fixture, kProduct));
        ProgramStore store(fixture.catalog());
        QVERIFY(store->LoadProduct(kProduct).shown());
        LoadedProduct &shown = *store->product();
        shown.edited.PriceAmount = 99;
        shown.fieldValues[3].value = u"4"_s;
        // No texts were added for this product; the load created the empty rows. Saving this text
        // is therefore an UPDATE, the event the planted trigger waits for.
        shown.texts.entries[0].value = u"Dúplex"_s;
        // Texts are written last, after the row and the field values.
        QVERIFY(injectFailure(fixture, u"UPDATE"_s, u"MultiLangFields"_s));

        QCOMPARE(store->SaveProductIfChanged().outcome, ProductSaveOutcome::Failed);
        // The price and the field value were written before the texts failed, so finding the old
        // ones shows that the save is one transaction.
        QCOMPARE(productColumn(fixture, kProduct, u"PriceAmount"_s).toDouble(), 1.0);
        QCOMPARE(productColumn(fixture, kProduct, u"LastUpdate"_s).toString(), kOldStamp);
        QCOMPARE(fieldValue(fixture, kProduct, 3).toString(), u"v3"_s);
        // A value counts as saved only once the whole save has succeeded. Were the marks cleared
        // earlier, the retry below would skip these changes and lose them.
        QVERIFY(store->product()->fieldValues[3].changed());
        QVERIFY(store->product()->texts.changed());

        QVERIFY(removeFailure(fixture, u"MultiLangFields"_s));
        QCOMPARE(store->SaveProductIfChanged().outcome, ProductSaveOutcome::Saved);
        QCOMPARE(productColumn(fixture, kProduct, u"PriceAmount"_s).toDouble(), 99.0);
        QCOMPARE(fieldValue(fixture, kProduct, 3).toString(), u"4"_s);
        QCOMPARE(scalar(fixture, u"SELECT \"FieldValue\" FROM \"MultiLangFields\" WHERE \"ItemId\" = '10001' AND "
                                 u"\"FieldDefId\" = 0"_s)
                     .toString(),
                 u"Dúplex"_s);
    }

    void readOnlyWritesNothing_data() { TestCatalog::addEngineRows(); }
    void readOnlyWritesNothing()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        // Public rows only and no texts: a writable load would complete both.
        QVERIFY(fixture.addProduct(kProduct, u"R1"_s, QVariant(), 1.0, 1, kOldStamp));
        QVERIFY(addPublicRows(fixture, kProduct));
        // A second connection to the same catalog, standing for another running program with locks
        // of its own. Its lock is taken before the store loads, so the product opens read-only.
        SecondProgram other(fixture);
        QVERIFY(other.opened);
        EditLock otherLock(other.catalog);
        QCOMPARE(otherLock.tryAcquire(kProduct).state, EditLockState::Held);
        const QStringList rowsBefore = everyRow(fixture);

        ProgramStore store(fixture.catalog());
        QCOMPARE(store->LoadProduct(kProduct).outcome, ProductLoadOutcome::ReadOnly);
        QVERIFY(store->ProductReadOnly());
        LoadedProduct &shown = *store->product();
        // All 21 values and both texts are there to show although their rows are missing; in
        // read-only mode they are completed in memory alone, as the comparison of all rows below
        // confirms.
        QCOMPARE(shown.fieldValues.size(), 21);
        QCOMPARE(shown.texts.entries.size(), 2);
        shown.edited.PriceAmount = 5;
        shown.fieldValues[10].value = u"interno"_s;
        shown.texts.entries[0].value = u"Casa"_s;
        QCOMPARE(store->SaveProductTextsIfChanged().outcome, ProductSaveOutcome::ReadOnly);
        QCOMPARE(store->SaveProductIfChanged().outcome, ProductSaveOutcome::ReadOnly);
        QCOMPARE(store->SaveProduct(false).outcome, ProductSaveOutcome::ReadOnly);
        QCOMPARE(store->DeleteProduct().outcome, ProductDeleteOutcome::ReadOnly);
        // The only featured product is the one held by the other program. It is reported as held
        // and not demoted, nor passed off as no featured product at all.
        QCOMPARE(store->DemoteOldestFeatured().outcome, DemoteOutcome::HeldByOther);
        // The leases are included here, so the refused attempts must not have touched the other
        // program's lease either.
        QCOMPARE(everyRow(fixture), rowsBefore);

        // Once the other program lets it go, loading it again makes it writable.
        QVERIFY(otherLock.release(kProduct).ok);
        QCOMPARE(store->LoadProduct(kProduct).outcome, ProductLoadOutcome::Loaded);
        QVERIFY(!store->ProductReadOnly());
    }

    void saveTakesTheLockAgain_data() { TestCatalog::addEngineRows(); }
    void saveTakesTheLockAgain()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(addPlainProducts(fixture, {kProduct}));
        ProgramStore first(fixture.catalog());
        SecondProgram other(fixture);
        QVERIFY(other.opened);
        // Works on the second program's catalog, so the two stores compete for the lock as
        // separate programs do. The steps below pass it back and forth, and each outcome depends
        // on who held it last.
        ProgramStore second(other.catalog);

        QCOMPARE(first->LoadProduct(kProduct).outcome, ProductLoadOutcome::Loaded);
        QCOMPARE(second->LoadProduct(kProduct).outcome, ProductLoadOutcome::ReadOnly);
        first->product()->edited.SaleZone = u"Norte"_s;
        QCOMPARE(first->SaveProductIfChanged().outcome, ProductSaveOutcome::Saved);
        // Its own next save takes the lock again while nobody else has it.
        first->product()->edited.SaleZone = u"Sur"_s;
        // The save before had given the lock up, so this one has to take it, write and release it.
        // It succeeds because the second store, having loaded read-only, never got the lock.
        QCOMPARE(first->SaveProductIfChanged().outcome, ProductSaveOutcome::Saved);
        QVERIFY(!first.lock().holds(kProduct));
        // The picture album asks before it writes: that takes the lock as well.
        QVERIFY(first->ProductWritable());
        QVERIFY(first.lock().holds(kProduct));
        QCOMPARE(second->LoadProduct(kProduct).outcome, ProductLoadOutcome::ReadOnly);
        first->product()->edited.SaleZone = u"Sur"_s; // unchanged: no save, the lock stays
        QCOMPARE(first->SaveProductIfChanged().outcome, ProductSaveOutcome::Unchanged);
        // Writes although nothing has changed, and so ends the lock that ProductWritable took.
        // Without this the second store's next load would still be read-only.
        QVERIFY(first->SaveProduct(true).written());

        QCOMPARE(second->LoadProduct(kProduct).outcome, ProductLoadOutcome::Loaded);
        QCOMPARE(second->product()->stored.SaleZone, u"Sur"_s);
        // The second store holds the lock now, so asking fails and also switches the first store's
        // product to read-only. Its edit to "Este" stays in memory and never reaches the table.
        QVERIFY(!first->ProductWritable());
        QVERIFY(first->ProductReadOnly());
        first->product()->edited.SaleZone = u"Este"_s;
        QCOMPARE(first->SaveProductIfChanged().outcome, ProductSaveOutcome::ReadOnly);
        QCOMPARE(productColumn(fixture, kProduct, u"SaleZone"_s).toString(), u"Sur"_s);
        second->product()->edited.SaleZone = u"Oeste"_s;
        QCOMPARE(second->SaveProductIfChanged().outcome, ProductSaveOutcome::Saved);
        QCOMPARE(productColumn(fixture, kProduct, u"SaleZone"_s).toString(), u"Oeste"_s);
    }

    void demoteOldestFeatured_data() { TestCatalog::addEngineRows(); }
    // Products with status 1 are the featured ones, and they are demoted from the oldest stamp on.
    // C with status 0 and E with status 2 carry older stamps than the dated featured ones and have
    // to be passed over.
    void demoteOldestFeatured()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(fixture.addProduct(10001, u"A"_s, QVariant(), 1.0, 1, u"2021-05-01T00:00:00"_s));
        QVERIFY(fixture.addProduct(10002, u"B"_s, QVariant(), 1.0, 1, QString()));
        QVERIFY(fixture.addProduct(10003, u"C"_s, QVariant(), 1.0, 0, u"2019-01-01T00:00:00"_s));
        QVERIFY(fixture.addProduct(10004, u"D"_s, QVariant(), 1.0, 1, u"2020-05-01T00:00:00"_s));
        QVERIFY(fixture.addProduct(10005, u"E"_s, QVariant(), 1.0, 2, u"2018-05-01T00:00:00"_s));
        ProgramStore store(fixture.catalog());
        QVERIFY(store->LoadProduct(10004).shown());

        // A missing stamp counts as the oldest, so 10002 comes first, then 10004 from 2020 and
        // 10001 from 2021. Each demotion sets the status to 0 and the stamp to now, which is why
        // the next call finds the next product.
        const QList<qint64> order{10002, 10004, 10001};
        for (const qint64 expected : order) {
            const DemoteResult demoted = store->DemoteOldestFeatured();
            QCOMPARE(demoted.outcome, DemoteOutcome::Demoted);
            QCOMPARE(demoted.productId, expected);
            QCOMPARE(productColumn(fixture, expected, u"IsNew"_s).toInt(), 0);
            QCOMPARE(productColumn(fixture, expected, u"LastUpdate"_s).toString(), CatalogDateText(kNow));
        }
        QCOMPARE(store->DemoteOldestFeatured().outcome, DemoteOutcome::NoneFeatured);
        QCOMPARE(productColumn(fixture, 10005, u"IsNew"_s).toInt(), 2);
        QCOMPARE(productColumn(fixture, 10003, u"LastUpdate"_s).toString(), u"2019-01-01T00:00:00"_s);
        // The product shown follows, so its next save does not feature it again.
        QCOMPARE(store->product()->stored.IsNew, ProductStatus::Published);
        // Unchanged shows that the edited copy followed as well. Had it kept the old status, this
        // save would write the 1 back.
        QCOMPARE(store->SaveProductIfChanged().outcome, ProductSaveOutcome::Unchanged);
        // Demoting borrows the lock of a product that is not shown and returns it, as 10002 shows,
        // but leaves the lock of the shown product in place.
        QVERIFY(store.lock().holds(10004));
        QVERIFY(!store.lock().holds(10002));
    }
};

// The tests need no window, so they run without a GUI application. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QV_TEST_GUILESS_MAIN(ProductsTest)
#include "tst_products.moc"
