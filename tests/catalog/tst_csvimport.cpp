/*
 * Checks the CSV import from raw bytes to stored products: parsing and encoding detection, price
 * reading, column maps, whole imports with photos, rollback and the command line. Large inputs
 * come from a generator in which each row is a function of its index, so expected values are
 * computed from that index instead of being stored. A test that imports opens its own catalog,
 * sets up an ImportProgram on it, parses a file, lets GuessMap or a map file assign the columns,
 * calls Run, and then reads the tables back with plain SQL. The clock is a field of the program's
 * store, so tests set it before a run to know which date will be written.
 */
#include "ProductStoreFixture.h"
#include "support/CliRun.h"
#include "support/TestCatalog.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include "catalog/CatalogDate.h"
#include "catalog/CatalogLocation.h"
#include "catalog/CatalogQueries.h"
#include "catalog/CatalogTransaction.h"
#include "catalog/CsvFile.h"
#include "catalog/CsvImport.h"
#include "catalog/TextRecords.h"
#include "core/Cp1252.h"
#include "core/Vocabulary.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Into a folder made for it.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    // mkpath also succeeds when the folder exists already, so several files can go into one
    // folder; if it fails, nothing is written.
    return QDir().mkpath(QFileInfo(path).absolutePath()) && TestSupport::WriteFile(path, bytes);
}

// A small real JPEG, different for each seed.
QByteArray jpegBytes(int seed)
{
    QImage image(24, 16, QImage::Format_RGB32);
    // The seed picks the hue: seed 1 gives 37, seed 10 gives 370 % 360 = 10. As 37 and 360 share
    // no factor, a hue comes back only after 360 seeds. Tests call this again with the same seed
    // to get the bytes they expect.
    image.fill(QColor::fromHsv((seed * 37) % 360, 200, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// Writes rows as a spreadsheet would: a field with the separator, a quote or a
// line break goes in quotes, its quotes doubled.
class CsvWriter
{
public:
    explicit CsvWriter(QChar separator) : m_separator(separator) {}

    // Returns the line on which the record begins.
    int add(const QStringList &fields)
    {
        const int line = m_line;
        QStringList out;
        for (const QString &field : fields) {
            if (field.contains(m_separator) || field.contains(u'"') || field.contains(u'\n')) {
                QString escaped = field;
                escaped.replace(u"\""_s, u"\"\""_s);
                out << u'"' + escaped + u'"';
            } else {
                out << field;
            }
            // Breaks inside fields are physical lines too; the record's own line end is added once
            // after the loop. Without this, the expected line numbers would drift by one after
            // each multi-line description.
            m_line += int(field.count(u'\n'));
        }
        m_text += out.join(m_separator) + u"\r\n"_s;
        ++m_line;
        return line;
    }
    const QString &text() const { return m_text; }

private:
    QChar m_separator;
    QString m_text;
    int m_line = 1;
};

// The order is shared by rowOf, by BadRow::column and by the list of target keys that largeFile
// expects from GuessMap, so a column moved here must be moved there too.
const QStringList kHeader{u"Referencia"_s, u"Zona"_s,           u"Precio"_s,   u"Estado"_s,
                          u"Tipo"_s,       u"Garaje"_s,         u"Baños"_s,    u"Propietario"_s,
                          u"Título ES"_s,  u"Descripción ES"_s, u"Título EN"_s};

// Indexes 0 to 49 give OLD00 to OLD49, the references addExisting(50) stores beforehand; 50 gives
// IMP0050. The limit of 50 decides which generated rows update a product and which add one.
QString refOf(int index)
{
    return index < 50 ? u"OLD%1"_s.arg(index, 2, 10, QChar(u'0')) : u"IMP%1"_s.arg(index, 4, 10, QChar(u'0'));
}

// Cycles through three ways of writing a price: index 51 gives "151.000" with a thousands point,
// 10 gives "1.234,5" with a decimal comma, and 5 gives "99005 €". priceOf must keep the same
// cases.
QString priceText(int index)
{
    switch (index % 3) {
    case 0:
        return u"%1.000"_s.arg(100 + index);
    case 1:
        return u"1.234,5"_s;
    default:
        return u"%1 €"_s.arg(99000 + index);
    }
}

// The number that priceText's form should be read as: 151000 for index 51, 1234.5 for 10 and 99005
// for 5.
double priceOf(int index)
{
    switch (index % 3) {
    case 0:
        return (100 + index) * 1000.0;
    case 1:
        return 1234.5;
    default:
        return 99000 + index;
    }
}

// Used both to write the file and to check the stored text, so the quotes and the break have to
// survive the whole way through writer, parser and database.
QString descriptionOf(int index)
{
    // Every tenth text holds both separators, quotes and a line break.
    return index % 10 == 0 ? u"Luminoso; con \"vistas\", terraza\ny garaje %1"_s.arg(index)
                           : u"Descripción %1"_s.arg(index);
}

// Different moduli make the columns vary independently. Index 5, for example, is OLD05 in "Zona
// 5", on the front page, "casas", without garage and with 2 bathrooms. The lower-case "casas" next
// to "Pisos" makes the import match an option written in another case.
QStringList rowOf(int index)
{
    return {refOf(index),
            u"Zona %1"_s.arg(index % 7),
            priceText(index),
            index % 5 == 0 ? u"En Portada"_s : u"Publicado"_s,
            index % 2 ? u"casas"_s : u"Pisos"_s,
            index % 4 ? u"No"_s : u"Sí"_s,
            QString::number(index % 3),
            u"Dueño %1"_s.arg(index),
            u"Ático nº %1"_s.arg(index),
            descriptionOf(index),
            u"Flat %1"_s.arg(index)};
}

// One field to overwrite in a generated row: index is the row number given to rowOf, column the
// position in kHeader, and value what replaces the valid text.
struct BadRow
{
    int index;
    int column;
    QString value;
    QString reason; // a part of the reason given
};

// Ten invalid rows, one for each reason; 600 and 601 share a reference.
const QList<BadRow> kBadRows{
    {100, 0, u""_s, u"obligatorio"_s},
    {200, 2, u"abc"_s, u"precio"_s},
    {300, 2, u"-5"_s, u"precio"_s},
    {400, 4, u"Castillo"_s, u"opciones de «Tipo»"_s},
    {500, 3, u"Vendido"_s, u"estado"_s},
    {600, 0, u"IMP0600"_s, u"se repite"_s},
    {601, 0, u"IMP0600"_s, u"se repite"_s},
    {700, 0, u"MAL REF"_s, u"letras"_s},
    {800, 0, u"DEMASIADOLARGA"_s, u"10 caracteres"_s},
    {900, 5, u"quizás"_s, u"«Garaje»"_s},
};

// The encoded file together with the line on which each row begins, which is what import issues
// and error messages are compared with.
struct GeneratedFile
{
    QByteArray bytes;
    QMap<int, int> lineOfIndex;
};

// Rows run from 0 to rows - 1, so a short file holds only the bad rows below its size: 600 rows
// include those from 100 to 500 and neither of the two sharing a reference.
GeneratedFile generate(int rows, QChar separator, CsvEncoding encoding)
{
    CsvWriter writer(separator);
    writer.add(kHeader);
    GeneratedFile file;
    for (int index = 0; index < rows; ++index) {
        QStringList fields = rowOf(index);
        for (const BadRow &bad : kBadRows)
            if (bad.index == index)
                fields[bad.column] = bad.value;
        file.lineOfIndex.insert(index, writer.add(fields));
    }
    // Neither branch writes a byte order mark, so the reader has to tell the encoding from the
    // bytes themselves.
    file.bytes = encoding == CsvEncoding::Utf8 ? writer.text().toUtf8() : EncodeCp1252(writer.text());
    return file;
}

// Every row of the tables an import writes, so that "nothing changed" can be compared.
QStringList catalogContents(Catalog &catalog)
{
    QStringList rows;
    // The id counters and the edit locks are compared as well, so an import that left a lock
    // behind or used up an id would show even if no product had changed.
    for (const QString &table :
         {u"Products"_s, u"ProductFields"_s, u"MultiLangFields"_s, u"Pictures"_s, u"HighestIds"_s, u"EditLocks"_s}) {
        QSqlQuery query(catalog.database());
        if (!query.exec(u"SELECT * FROM \"%1\""_s.arg(table)))
            return {u"unreadable "_s + table};
        while (query.next()) {
            QStringList values;
            // NULL gets its own marker because toString would turn it into an empty text, and a
            // change between the two would go unnoticed.
            for (int column = 0; column < query.record().count(); ++column)
                values << (query.isNull(column) ? u"<null>"_s : query.value(column).toString());
            rows << table + u": "_s + values.join(u'|');
        }
    }
    // A SELECT without ORDER BY promises no order, so two snapshots can be compared only after
    // sorting.
    rows.sort();
    return rows;
}

// Names and digests of every file below a folder.
QStringList folderContents(const QString &folder)
{
    QStringList files;
    // Hidden files are listed too, so a leftover with a leading dot also counts as a difference.
    // Folders themselves are not listed, only the files in them.
    QDirIterator walk(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        // The digest reveals a file that kept its name but changed its content.
        files << path + u' ' +
                     QString::fromLatin1(
                         QCryptographicHash::hash(TestSupport::ReadFile(path), QCryptographicHash::Md5).toHex());
    }
    files.sort();
    return files;
}

// Gives the first column of the first row, with values bound to the question marks in order. A
// query that fails or finds nothing gives a marker text with the error in it, which shows in text
// comparisons and turns into 0 through toInt or toLongLong.
QVariant scalar(TestCatalog &fixture, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query(fixture.catalog().database());
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec() || !query.next())
        return u"<no row: %1>"_s.arg(query.lastError().text());
    return query.value(0);
}

// The record layer of a running program on the fixture, with the import beside it.
struct ImportProgram
{
    // The clock is passed as a lambda that reads store.now at each call, so a test can change the
    // date between two runs. The lambda holds this, so the object must stay where it was built.
    // Dereferencing the LoadLanguages result requires that the languages could be loaded.
    explicit ImportProgram(TestCatalog &fixture, const QString &dataFolder)
        : store(fixture.catalog(), dataFolder), languages(*LanguageTable::LoadLanguages(fixture.catalog())),
          messages(BuildMessageTable(SectorVocabulary())), import(
                                                               fixture.catalog(), store.fields(), languages, messages,
                                                               dataFolder, [this] { return store.now; }, store.lock())
    {
    }

    // Products as the editor makes them, with an unmapped field the import must keep.
    bool addExisting(int count)
    {
        // Stops at the first failure, so callers check the result before relying on the products.
        // With a count up to 50 the references are those of the OLD rows.
        for (int index = 0; index < count; ++index) {
            if (store->CreateProduct().outcome != ProductLoadOutcome::Loaded)
                return false;
            store->product()->edited.ProductRef = refOf(index);
            // No generated column maps to this field, so largeFile can look for "1990" afterwards
            // to see that an update leaves unmapped fields alone.
            store->product()->fieldValues[7].value = u"1990"_s;
            if (store->SaveProductIfChanged().outcome != ProductSaveOutcome::Saved)
                return false;
        }
        // The last saved product is still loaded after the loop; it is let go here so that the
        // editor holds none when an import starts.
        store->UnloadProduct();
        return true;
    }

    // The order of these members matters: they are initialised as declared, and import is built
    // from store's fields and lock and from the two tables, so it has to come last.
    ProgramStore store;
    LanguageTable languages;
    MessageTable messages;
    CsvImport import;
};

// For inputs expected to parse. A failure is only logged and whatever file came back is returned,
// so tests of parse errors call ParseCsv directly.
CsvFile parsed(const QByteArray &bytes)
{
    const CsvReadResult read = ParseCsv(bytes);
    if (!read.ok)
        qWarning("%s", qPrintable(read.message));
    return read.file;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one it is named after. Catalogs and folders are locals of the tests, so no test depends on what
// another one left.
class CsvImportTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QStringList>("header");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QList<int>>("lines");

        // The mark must not end up in the first column name, which is expected as plain "Ref". The
        // literal is split before "diz" because a hex escape takes every hex digit after it, and
        // the d would otherwise become part of \xA1.
        QTest::newRow("utf-8, semicolons, byte order mark")
            << QByteArray("\xEF\xBB\xBFRef;Zona\r\nA1;M\xC3\xA1laga\r\nA2;C\xC3\xA1"
                          "diz\r\n")
            << u"UTF-8"_s << u";"_s << QStringList{u"Ref"_s, u"Zona"_s}
            << QList<QStringList>{{u"A1"_s, u"Málaga"_s}, {u"A2"_s, u"Cádiz"_s}} << QList<int>{2, 3};
        // The byte E1 followed by a plain l is not valid UTF-8, which rules that encoding out. 80
        // is the euro sign and F1 the ñ in Windows-1252. The quoted price keeps its comma as part
        // of the field.
        QTest::newRow("windows-1252, commas")
            << QByteArray("Ref,Zona,Precio\nA1,M\xE1laga,\"1.000,50\"\nA2,\x80 y \xF1,3\n") << u"Windows-1252"_s
            << u","_s << QStringList{u"Ref"_s, u"Zona"_s, u"Precio"_s}
            << QList<QStringList>{{u"A1"_s, u"Málaga"_s, u"1.000,50"_s}, {u"A2"_s, u"€ y ñ"_s, u"3"_s}}
            << QList<int>{2, 3};
        QTest::newRow("quoted separators, quotes and line breaks")
            << QByteArray("a;b\r\n\"x;y\";\"dijo \"\"s\xC3\xAD\"\"\r\nsegunda\"\r\n\r\nz;\"\"\n") << u"UTF-8"_s
            << u";"_s << QStringList{u"a"_s, u"b"_s}
            << QList<QStringList>{{u"x;y"_s, u"dijo \"sí\"\nsegunda"_s}, {u"z"_s, u""_s}} << QList<int>{2, 5};
        // Only separators outside quotes count: the header has two commas there and its one
        // semicolon is inside. The last record has no line end and must still be returned.
        QTest::newRow("a header with quoted semicolons is still comma separated")
            << QByteArray("\"a;b\",c,d\n1,2,3") << u"UTF-8"_s << u","_s << QStringList{u"a;b"_s, u"c"_s, u"d"_s}
            << QList<QStringList>{{u"1"_s, u"2"_s, u"3"_s}} << QList<int>{2};
    }

    void parse()
    {
        QFETCH(QByteArray, bytes);
        const CsvReadResult read = ParseCsv(bytes);
        QVERIFY2(read.ok, qPrintable(read.message));
        QTEST(read.file.encodingName(), "encoding");
        QTEST(QString(read.file.separator), "separator");
        QTEST(read.file.header, "header");
        QList<QStringList> rows;
        QList<int> lines;
        // Fields and line numbers are split into two lists so that each can be compared with its
        // own data column.
        for (const CsvRecord &record : read.file.rows) {
            rows << record.fields;
            lines << record.line;
        }
        QTEST(rows, "rows");
        QTEST(lines, "lines");
    }

    void unclosedQuoteIsAnError()
    {
        const CsvReadResult read = ParseCsv("a;b\n1;\"abierta\n2;3\n");
        QVERIFY(!read.ok);
        QVERIFY2(read.message.contains(u"línea 2"_s), qPrintable(read.message));
    }

    void price_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected"); // -1: no price
        QTest::newRow("plain") << u"250000"_s << 250000.0;
        // A point followed by three digits groups thousands, whereas the comma in "99,5" below
        // marks decimals.
        QTest::newRow("spanish thousands") << u"250.000"_s << 250000.0;
        // With both signs present the last one is the decimal sign, so this row and the English
        // one below give the same 1234.56.
        QTest::newRow("spanish decimals") << u"1.234,56"_s << 1234.56;
        QTest::newRow("english") << u"1,234.56"_s << 1234.56;
        QTest::newRow("decimal comma") << u"99,5"_s << 99.5;
        QTest::newRow("euro and blanks") << u"250 000 €"_s << 250000.0;
        QTest::newRow("EUR") << u"1500EUR"_s << 1500.0;
        QTest::newRow("several groups") << u"1.250.000"_s << 1250000.0;
        QTest::newRow("letters") << u"abc"_s << -1.0;
        QTest::newRow("mixed") << u"12a"_s << -1.0;
    }

    void price()
    {
        QFETCH(QString, text);
        QFETCH(double, expected);
        const auto price = CsvImport::ParsePrice(text);
        // The value -1 stands for text that must be refused. In the other branch value_or(-1)
        // turns a missing price into an ordinary failed comparison instead of reading an empty
        // optional.
        if (expected < 0)
            QVERIFY(!price);
        else
            QCOMPARE(price.value_or(-1), expected);
    }

    void largeFile_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<bool>("utf8");
        // Three rows cover both engines, both encodings and both separators without running every
        // combination of this slow test.
        QTest::newRow("sqlite, utf-8, semicolons") << u"sqlite"_s << u";"_s << true;
        QTest::newRow("sqlite, windows-1252, commas") << u"sqlite"_s << u","_s << false;
        QTest::newRow("postgres, windows-1252, semicolons") << u"postgres"_s << u";"_s << false;
    }

    // 2,000 rows, ten of them invalid, fifty updating products the catalog has.
    void largeFile()
    {
        QFETCH(QString, separator);
        QFETCH(bool, utf8);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QTemporaryDir data;
        ImportProgram program(fixture, data.path());
        QVERIFY(program.addExisting(50));
        // The ids are noted before the import, to show later that an update keeps the product's
        // row instead of replacing it.
        QMap<QString, qint64> existingIds;
        for (int index = 0; index < 50; ++index)
            existingIds.insert(
                refOf(index),
                scalar(fixture, u"SELECT \"ProductId\" FROM \"Products\" WHERE \"ProductRef\" = ?"_s, {refOf(index)})
                    .toLongLong());
        const qint64 highestBefore = scalar(fixture, u"SELECT max(\"ProductId\") FROM \"Products\""_s).toLongLong();

        const GeneratedFile generated =
            generate(2000, separator.at(0), utf8 ? CsvEncoding::Utf8 : CsvEncoding::Windows1252);
        const QString path = data.filePath(u"fichas.csv"_s);
        QVERIFY(writeFile(path, generated.bytes));
        const CsvReadResult read = ReadCsvFile(path);
        QVERIFY2(read.ok, qPrintable(read.message));
        QCOMPARE(read.file.encoding, utf8 ? CsvEncoding::Utf8 : CsvEncoding::Windows1252);
        QCOMPARE(read.file.separator, separator.at(0));
        // Counts records and not lines: 200 descriptions contain a break, so with the header the
        // text spans 2,201 lines.
        QCOMPARE(read.file.rows.size(), 2000);

        // The map has one target per column, in column order, so the keys below line up with
        // kHeader. Numbers after "field:" and "text:ES:" are the FieldDefId values the queries
        // further down look for.
        const ImportMap map = program.import.GuessMap(read.file);
        QStringList mapped;
        for (const ImportTarget &target : map)
            mapped << target.key();
        QCOMPARE(mapped, (QStringList{u"ref"_s, u"zone"_s, u"price"_s, u"status"_s, u"field:1"_s, u"field:6"_s,
                                      u"field:4"_s, u"field:8"_s, u"text:ES:0"_s, u"text:ES:1"_s, u"text:EN:0"_s}));

        program.store.now = QDateTime(QDate(2025, 6, 1), QTime(9, 30));
        int lastProgress = -1;
        int calls = 0;
        // The empty first option means no photo folder. The callback also guards the total:
        // returning false cancels the run, so a total other than the 1,990 valid rows would end it
        // as cancelled and fail the check below.
        const ImportSummary summary =
            program.import.Run(read.file, map, ImportOptions{{}, 1, u"ES"_s}, [&](int done, int total) {
                ++calls;
                lastProgress = done;
                return total == 1990;
            });
        QVERIFY2(summary.imported(), qPrintable(summary.message));
        QCOMPARE(lastProgress, 1990);
        // One call more than there are valid rows, as reports running from 0 to 1990 give.
        QCOMPARE(calls, 1991);
        // 2,000 rows less the 50 existing references and the 10 invalid ones. The bad rows all
        // have an index of 100 or more, so none of them reduces the 50 updates.
        QCOMPARE(summary.added, 1940);
        QCOMPARE(summary.updated, 50);
        QCOMPARE(summary.skipped, 10);

        QList<int> invalidLines;
        for (const ImportIssue &issue : summary.invalid)
            invalidLines << issue.line;
        // Issues are expected in file order, which works because kBadRows is sorted by index. A
        // new bad row has to be inserted at its place there.
        QList<int> expectedLines;
        for (const BadRow &bad : kBadRows) {
            expectedLines << generated.lineOfIndex.value(bad.index);
            const auto issue =
                std::find_if(summary.invalid.cbegin(), summary.invalid.cend(),
                             [&](const ImportIssue &i) { return i.line == generated.lineOfIndex.value(bad.index); });
            // Must come before the reason is read: on failure the macro leaves the test, so the
            // end iterator is never dereferenced.
            QVERIFY(issue != summary.invalid.cend());
            QVERIFY2(issue->reason.contains(bad.reason), qPrintable(issue->reason));
        }
        QCOMPARE(invalidLines, expectedLines);

        QCOMPARE(scalar(fixture, u"SELECT count(*) FROM \"Products\""_s).toInt(), 1990);
        // New products get new ids after the highest, as the editor gives them.
        QCOMPARE(scalar(fixture, u"SELECT min(\"ProductId\") FROM \"Products\" WHERE \"ProductRef\" LIKE 'IMP%'"_s)
                     .toLongLong(),
                 highestBefore + 1);
        // With the lowest new id at highestBefore + 1 and the highest at + 1940, the 1,940 new
        // products fill the range without gaps, so the invalid rows used up no id.
        QCOMPARE(scalar(fixture, u"SELECT max(\"ProductId\") FROM \"Products\""_s).toLongLong(), highestBefore + 1940);
        QCOMPARE(scalar(fixture, u"SELECT count(*) FROM \"EditLocks\""_s).toInt(), 0);

        const QString stamp = CatalogDateText(program.store.now);
        // The sample has two updated products and two new ones, the last being the final row.
        // Between them they cover all three price forms, both states, both types and, with index
        // 10, a description with separators, quotes and a break.
        for (const int index : {5, 10, 51, 1999}) {
            const QString ref = refOf(index);
            const QString where = u" WHERE \"ProductRef\" = ?"_s;
            const qint64 id = scalar(fixture, u"SELECT \"ProductId\" FROM \"Products\""_s + where, {ref}).toLongLong();
            if (index < 50)
                QCOMPARE(id, existingIds.value(ref));
            QCOMPARE(scalar(fixture, u"SELECT \"SaleZone\" FROM \"Products\""_s + where, {ref}).toString(),
                     u"Zona %1"_s.arg(index % 7));
            QCOMPARE(scalar(fixture, u"SELECT \"PriceAmount\" FROM \"Products\""_s + where, {ref}).toDouble(),
                     priceOf(index));
            // The state "En Portada" is stored as IsNew = 1 and "Publicado" as 0.
            QCOMPARE(scalar(fixture, u"SELECT \"IsNew\" FROM \"Products\""_s + where, {ref}).toInt(),
                     index % 5 == 0 ? 1 : 0);
            QCOMPARE(scalar(fixture, u"SELECT \"LastUpdate\" FROM \"Products\""_s + where, {ref}).toString(), stamp);
            const auto field = [&](int fieldDefId) {
                return scalar(fixture,
                              u"SELECT \"FieldValue\" FROM \"ProductFields\" WHERE \"ProductId\" = ? AND "
                              u"\"FieldDefId\" = ?"_s,
                              {id, fieldDefId})
                    .toString();
            };
            // An option is stored as its number and not as its label: index 5 is odd, so its
            // "casas" becomes "2".
            QCOMPARE(field(1), index % 2 ? u"2"_s : u"1"_s); // "Casas" and "Pisos"
            QCOMPARE(field(6), index % 4 ? u"0"_s : u"1"_s);
            QCOMPARE(field(4), QString::number(index % 3));
            QCOMPARE(field(8), u"Dueño %1"_s.arg(index));
            // Not in the file: an updated product keeps it, a new one has its default.
            QCOMPARE(field(7), index < 50 ? u"1990"_s : u""_s);
            // ItemId is bound as text here, while the ProductId columns above are compared with
            // the number itself.
            const auto text = [&](const QString &lang, int fieldDefId) {
                return scalar(fixture,
                              u"SELECT \"FieldValue\" FROM \"MultiLangFields\" WHERE \"TableName\" = 'Products' AND "
                              u"\"ItemId\" = ? AND \"LangCode\" = ? AND \"FieldDefId\" = ?"_s,
                              {QString::number(id), lang, fieldDefId})
                    .toString();
            };
            QCOMPARE(text(u"ES"_s, 0), u"Ático nº %1"_s.arg(index));
            QCOMPARE(text(u"ES"_s, 1), descriptionOf(index));
            QCOMPARE(text(u"EN"_s, 0), u"Flat %1"_s.arg(index));
        }
        // An invalid row adds nothing, not even the first of two with the same reference.
        QCOMPARE(scalar(fixture, u"SELECT count(*) FROM \"Products\" WHERE \"ProductRef\" IN ('IMP0200', 'IMP0600', "
                                 u"'IMP0601', 'IMP0400')"_s)
                     .toInt(),
                 0);

        // The same file again changes nothing and adds nothing.
        program.store.now = QDateTime(QDate(2025, 6, 2), QTime(9, 30));
        // The clock has moved on a day, so any needless write would put a new date into
        // LastUpdate. All 1,990 products must still carry the first run's stamp.
        const ImportSummary again = program.import.Run(read.file, map, ImportOptions{{}, 1, u"ES"_s});
        QVERIFY2(again.imported(), qPrintable(again.message));
        QCOMPARE(again.added, 0);
        QCOMPARE(again.updated, 0);
        QCOMPARE(again.unchanged, 1990);
        QCOMPARE(scalar(fixture, u"SELECT count(*) FROM \"Products\" WHERE \"LastUpdate\" = ?"_s, {stamp}).toInt(),
                 1990);
    }

    void photos_data() { TestCatalog::addEngineRows(); }

    // Photos from a folder per reference, in name order, for products without photos.
    void photos()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QTemporaryDir data;
        QTemporaryDir photos;
        ImportProgram program(fixture, data.path());
        QVERIFY(program.addExisting(1)); // OLD00
        // No WHERE is needed because OLD00 is still the only product.
        const qint64 old = scalar(fixture, u"SELECT \"ProductId\" FROM \"Products\""_s).toLongLong();
        // This picture is what makes the import leave c.jpg alone for OLD00, even though a folder
        // with its reference exists.
        QVERIFY(fixture.addPicture(old, 0, 0));
        // b.jpg is written before a.JPG so that the order of creation differs from the order of
        // names. The upper-case extension must be accepted too, and notes.txt must not be taken
        // for a photo.
        QVERIFY(writeFile(photos.filePath(u"NEW1/b.jpg"_s), jpegBytes(2)));
        QVERIFY(writeFile(photos.filePath(u"NEW1/a.JPG"_s), jpegBytes(1)));
        QVERIFY(writeFile(photos.filePath(u"NEW1/notes.txt"_s), "no"));
        QVERIFY(writeFile(photos.filePath(u"OLD00/c.jpg"_s), jpegBytes(3)));
        // Ten photos exceed the album's limit, and the folder is lower case while the reference in
        // the file is NEW2, so it is found whatever the case.
        for (int index = 0; index < 10; ++index)
            QVERIFY(writeFile(photos.filePath(u"new2/%1.jpeg"_s.arg(index)), jpegBytes(10 + index)));

        const CsvFile file = parsed("Referencia;Zona\nNEW1;Centro\nOLD00;Playa\nNEW2;Puerto\nNEW3;Sin fotos\n");
        const ImportSummary summary =
            program.import.Run(file, program.import.GuessMap(file), ImportOptions{photos.path(), 1, u"ES"_s});
        QVERIFY2(summary.imported(), qPrintable(summary.message));
        QCOMPARE(summary.added, 3);
        // OLD00 counts as updated because of its new zone, not because of photos.
        QCOMPARE(summary.updated, 1);
        // Two for NEW1 and the eight that fit for NEW2; OLD00 keeps its own and NEW3 has no
        // folder.
        QCOMPARE(summary.photos, 2 + 8);

        const auto idOf = [&](const QString &ref) {
            return scalar(fixture, u"SELECT \"ProductId\" FROM \"Products\" WHERE \"ProductRef\" = ?"_s, {ref})
                .toLongLong();
        };
        const auto rows = CatalogQueries(fixture.catalog()).pictureRows(idOf(u"NEW1"_s));
        QVERIFY(rows);
        QCOMPARE(rows->size(), 2);
        for (int order = 0; order < 2; ++order) {
            // Position 0 must hold a.JPG, made with seed 1, and position 1 b.jpg, made with seed
            // 2. The bytes are compared whole, so a photo has to be stored as it is, without being
            // encoded again.
            const PictureRow row = PictureRowFrom(rows->at(order));
            QCOMPARE(row.OrderInForm, order);
            QCOMPARE(TestSupport::ReadFile(data.filePath(row.PicturePath)), jpegBytes(order + 1));
        }
        // The album holds eight; a product that had photos keeps its own.
        QCOMPARE(CatalogQueries(fixture.catalog()).pictureRows(idOf(u"NEW2"_s))->size(), 8);
        QCOMPARE(CatalogQueries(fixture.catalog()).pictureRows(old)->size(), 1);
        QCOMPARE(CatalogQueries(fixture.catalog()).pictureRows(idOf(u"NEW3"_s))->size(), 0);
        // One stored file for each of the ten imported photos, so those beyond the limit leave
        // nothing in the folder.
        QCOMPARE(QDir(data.path()).entryList({u"Pic*.dat"_s}, QDir::Files).size(), 10);
    }

    void nothingStays_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("sqlite, cancelled") << u"sqlite"_s << true;
        QTest::newRow("sqlite, failing") << u"sqlite"_s << false;
        QTest::newRow("postgres, cancelled") << u"postgres"_s << true;
        QTest::newRow("postgres, failing") << u"postgres"_s << false;
    }

    // A stop half way, or the catalog refusing a row half way, leaves the catalog
    // and the data folder as they were, photos included.
    void nothingStays()
    {
        QFETCH(QString, engine);
        QFETCH(bool, cancel);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QTemporaryDir data;
        QTemporaryDir photos;
        ImportProgram program(fixture, data.path());
        QVERIFY(program.addExisting(50));
        // A file the import has nothing to do with, so that a clean-up which removed too much
        // would show in the folder comparison.
        QVERIFY(writeFile(data.filePath(u"Otro.dat"_s), "kept"));
        // Photos for one existing product and three new ones. Rows 3, 60 and 61 come before the
        // cancellation and row 401 before the refusal at 450, so both kinds of stop have photos to
        // take back.
        for (const int index : {3, 60, 61, 401})
            QVERIFY(writeFile(photos.filePath(refOf(index) + u"/1.jpg"_s), jpegBytes(index)));
        if (!cancel) {
            // The catalog refuses the product of row 450 when its reference is written.
            if (engine == u"sqlite") {
                // The trigger is on UPDATE because the reference reaches the product's row that
                // way. ABORT undoes only the refused statement and keeps the transaction open in
                // SQLite, so the earlier rows disappear only if the import rolls back itself.
                QVERIFY(fixture.exec(u"CREATE TRIGGER qv_refuse BEFORE UPDATE ON \"Products\" WHEN "
                                     u"NEW.\"ProductRef\" = 'IMP0450' BEGIN SELECT RAISE(ABORT, 'rechazada'); END"_s));
            } else {
                // Statements that cannot be prepared run as they stand.
                QSqlQuery plain(fixture.catalog().database());
                // RETURN NEW lets every other update through; a BEFORE trigger returning NULL
                // would silently skip the row. The $$ quotes let the body hold semicolons and
                // quoted text.
                QVERIFY2(plain.exec(u"CREATE FUNCTION qv_refuse() RETURNS trigger AS $$ BEGIN IF "
                                    u"NEW.\"ProductRef\" = 'IMP0450' THEN RAISE EXCEPTION 'rechazada'; END IF; "
                                    u"RETURN NEW; END $$ LANGUAGE plpgsql"_s),
                         qPrintable(plain.lastError().text()));
                QVERIFY2(plain.exec(u"CREATE TRIGGER qv_refuse BEFORE UPDATE ON \"Products\" FOR EACH ROW "
                                    u"EXECUTE FUNCTION qv_refuse()"_s),
                         qPrintable(plain.lastError().text()));
            }
        }
        // Taken after the existing products, the extra file and the trigger are in place, so any
        // difference later comes from the import alone.
        const QStringList catalogBefore = catalogContents(fixture.catalog());
        const QStringList folderBefore = folderContents(data.path());

        // Five of the 600 rows are invalid and are skipped, which leaves 595 to import, enough to
        // pass both stopping points.
        const GeneratedFile generated = generate(600, u';', CsvEncoding::Utf8);
        const CsvFile file = parsed(generated.bytes);
        int reached = 0;
        const ImportSummary summary = program.import.Run(file, program.import.GuessMap(file),
                                                         ImportOptions{photos.path(), 1, u"ES"_s}, [&](int done, int) {
                                                             reached = done;
                                                             // When cancelling, the first report of 300 gets
                                                             // false and ends the run. Otherwise the answer stays
                                                             // true and only the trigger can stop it.
                                                             return !cancel || done < 300;
                                                         });
        if (cancel) {
            QCOMPARE(summary.outcome, ImportSummary::Outcome::Cancelled);
            // No further report may follow the one that was answered with false.
            QCOMPARE(reached, 300);
        } else {
            QCOMPARE(summary.outcome, ImportSummary::Outcome::Failed);
            QVERIFY2(summary.message.contains(u"línea %1"_s.arg(generated.lineOfIndex.value(450))),
                     qPrintable(summary.message));
        }
        QCOMPARE(catalogContents(fixture.catalog()), catalogBefore);
        QCOMPARE(folderContents(data.path()), folderBefore);

        // The catalog takes the next import as if none had been tried.
        if (!cancel) {
            QSqlQuery plain(fixture.catalog().database());
            // PostgreSQL needs the table named when a trigger is dropped, while SQLite takes the
            // trigger's name alone.
            QVERIFY2(plain.exec(u"DROP TRIGGER qv_refuse"_s + (engine == u"sqlite" ? u""_s : u" ON \"Products\""_s)),
                     qPrintable(plain.lastError().text()));
        }
        // One existing and one new reference, so both ways of writing a product are tried again
        // after the rollback.
        const CsvFile small = parsed("Referencia;Precio\nOLD01;5\nNUEVA;7\n");
        const ImportSummary after =
            program.import.Run(small, program.import.GuessMap(small), ImportOptions{{}, 1, u"ES"_s});
        QVERIFY2(after.imported(), qPrintable(after.message));
        QCOMPARE(after.added, 1);
        QCOMPARE(after.updated, 1);
    }

    void nestedTransactions_data() { TestCatalog::addEngineRows(); }

    // A transaction opened inside another is a part of it: its rollback undoes only
    // its own work, and the outer rollback undoes what it committed too.
    void nestedTransactions()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        // Counts on the same connection, so it also sees rows that are not committed yet.
        const auto products = [&] { return scalar(fixture, u"SELECT count(*) FROM \"Products\""_s).toInt(); };
        // The status returned by the lambda decides: success commits and failure rolls back. The
        // test macros leave with a plain return, which does not fit a lambda that returns a
        // status, so each failed check inside returns a message of its own.
        const CatalogStatus outer = WithWriteTransaction(fixture.catalog(), [&] {
            if (!fixture.addProduct(20001, u"A"_s))
                return CatalogStatus::failure({fixture.lastError(), {}, {}});
            const CatalogStatus undone = WithWriteTransaction(fixture.catalog(), [&] {
                fixture.addProduct(20002, u"B"_s);
                return CatalogStatus::failure({u"inner"_s, {}, {}});
            });
            // One product means that B is gone and the outer transaction's A is still there.
            if (undone.ok || products() != 1)
                return CatalogStatus::failure({u"inner rollback"_s, {}, {}});
            // A failed statement inside the inner one leaves the outer one usable (PostgreSQL).
            const CatalogStatus failed = WithWriteTransaction(fixture.catalog(), [&] {
                // The id 20001 is taken by A, so this statement has to fail. PostgreSQL then
                // refuses further statements until something is rolled back, and that must not
                // reach beyond the inner transaction.
                return fixture.addProduct(20001, u"A"_s) ? CatalogStatus::success()
                                                         : CatalogStatus::failure({u"duplicate"_s, {}, {}});
            });
            if (failed.ok)
                return CatalogStatus::failure({u"duplicate accepted"_s, {}, {}});
            const CatalogStatus kept = WithWriteTransaction(fixture.catalog(), [&] {
                return fixture.addProduct(20003, u"C"_s) ? CatalogStatus::success()
                                                         : CatalogStatus::failure({fixture.lastError(), {}, {}});
            });
            // A and C: the inner commit is visible, but it still depends on the outer transaction.
            if (!kept.ok || products() != 2)
                return CatalogStatus::failure({u"inner commit"_s, {}, {}});
            return CatalogStatus::failure({u"outer"_s, {}, {}});
        });
        // The message "outer" is returned only after every check in the lambda has passed; any
        // other text here names the step that went wrong.
        QCOMPARE(outer.error.message, u"outer"_s);
        QCOMPARE(products(), 0);
        // The connection is out of every transaction again: a new one commits.
        QVERIFY(WithWriteTransaction(fixture.catalog(), [&] {
                    return fixture.addProduct(20004, u"D"_s) ? CatalogStatus::success()
                                                             : CatalogStatus::failure({fixture.lastError(), {}, {}});
                }).ok);
        QCOMPARE(products(), 1);
    }

    void mapFile_data() { TestCatalog::addEngineRows(); }

    // A map saved for one file reads back by column name for a file whose columns moved.
    void mapFile()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QTemporaryDir data;
        ImportProgram program(fixture, data.path());
        // None of these names is one GuessMap recognises, so each column starts as ignored and the
        // later result can come only from the saved map.
        const CsvFile first = parsed("Código;Sitio;Importe;Otra\nA;B;1;x\n");
        ImportMap map = program.import.GuessMap(first);
        for (const ImportTarget &target : map)
            QCOMPARE(target.kind, ImportTarget::Kind::Ignored);
        map[0] = *ImportTarget::fromKey(u"ref"_s);
        map[1] = *ImportTarget::fromKey(u"zone"_s);
        map[2] = *ImportTarget::fromKey(u"price"_s);
        const QString path = data.filePath(u"columnas.map"_s);
        QString error;
        QVERIFY2(CsvImport::SaveMapFile(path, first, map, &error), qPrintable(error));

        // Every known column has moved, "Otra" is missing and "Nueva" is new. The column the map
        // does not mention must read back as ignored, whose key is empty.
        const CsvFile moved = parsed("Importe;Nueva;Código;Sitio\n1;2;A;B\n");
        const auto loaded = program.import.LoadMapFile(path, moved, &error);
        QVERIFY2(loaded, qPrintable(error));
        QStringList keys;
        for (const ImportTarget &target : *loaded)
            keys << target.key();
        QCOMPARE(keys, (QStringList{u"price"_s, u""_s, u"ref"_s, u"zone"_s}));

        QVERIFY(writeFile(path, "price=Importe\nnada:3=Sitio\n"));
        QVERIFY(!program.import.LoadMapFile(path, moved, &error));
        QVERIFY2(error.contains(u"línea 2"_s), qPrintable(error));

        // Without a reference column nothing can be matched: the whole file is refused.
        const ImportCheck check = program.import.Check(moved, ImportMap(4), {});
        QVERIFY(!check.ok);
        QVERIFY2(check.message.contains(u"referencia"_s), qPrintable(check.message));
    }

    // The command line: --dry-run tells what would happen and changes nothing.
    void commandLine()
    {
        QTemporaryDir data;
        const QString folder = data.filePath(u"datos"_s);
        const TestSupport::CliRun init = TestSupport::RunCli({u"init"_s, folder});
        QVERIFY2(init.ok(), qPrintable(init.err));
        const QString csv = data.filePath(u"fichas.csv"_s);
        // C1 is valid, C2 has no readable price, C3 names an unknown option and C4 leaves the
        // option empty, which is allowed.
        QVERIFY(writeFile(csv, EncodeCp1252(u"Referencia,Zona,Precio,Tipo\r\nC1,Málaga,\"250.000\",Pisos\r\n"
                                            u"C2,Cádiz,abc,Casas\r\nC3,Ronda,1000,Castillo\r\nC4,Nerja,5,\r\n"_s)));
        // Opens and closes the catalog at each call, so the test does not hold it open while the
        // command line works on it.
        const auto rowsNow = [&] {
            Catalog catalog;
            if (!catalog.OpenCatalog(CatalogLocation::sqliteFile(folder + u"/Quorvia.qdb"_s)).ok)
                return QStringList{u"not opened"_s};
            const QStringList rows = catalogContents(catalog);
            catalog.CloseCatalog();
            return rows;
        };
        const QStringList before = rowsNow();
        // These two checks make the later comparison mean something: two empty or two failed
        // readings would be equal as well.
        QVERIFY(!before.isEmpty());
        QVERIFY(!before.contains(u"not opened"_s));

        const TestSupport::CliRun dry = TestSupport::RunCli({u"import"_s, csv, u"--dry-run"_s, u"--data"_s, folder});
        QVERIFY2(dry.ok(), qPrintable(dry.err));
        QVERIFY2(dry.out.contains(u"Windows-1252"_s) && dry.out.contains(u"coma (,)"_s), qPrintable(dry.out));
        QVERIFY2(dry.out.contains(u"Línea 3 (C2): El precio «abc»"_s), qPrintable(dry.out));
        QVERIFY2(dry.out.contains(u"Línea 4 (C3): «Castillo»"_s), qPrintable(dry.out));
        // C1 and C4 would be added, C2 and C3 left out.
        QVERIFY2(dry.out.contains(u"se añadirían 2, se actualizarían 0, se omitirían 2"_s), qPrintable(dry.out));
        QCOMPARE(rowsNow(), before);

        const QString mapPath = data.filePath(u"columnas.map"_s);
        // Without a target for "Tipo", the value "Castillo" is no longer examined, so C3 goes in
        // and only C2 with its price "abc" is left out: 3 added and 1 omitted. An omitted row does
        // not make the command fail.
        QVERIFY(writeFile(mapPath, "ref=Referencia\nprice=Precio\n"));
        const TestSupport::CliRun run =
            TestSupport::RunCli({u"import"_s, csv, u"--map"_s, mapPath, u"--data"_s, folder});
        QVERIFY2(run.ok(), qPrintable(run.err));
        // Only the price is mapped, so the option column cannot refuse a row.
        QVERIFY2(run.out.contains(u"3 añadidas, 0 actualizadas, 0 sin cambios, 1 omitidas"_s), qPrintable(run.out));

        // catalogContents puts the table name and a colon before each row, so this filter picks
        // the product rows and not those of ProductFields.
        QCOMPARE(rowsNow().filter(u"Products: "_s).size(), 3);

        const TestSupport::CliRun unknown = TestSupport::RunCli({u"import"_s, csv, u"--nada"_s});
        // An unknown option ends with exit code 2 and is named in the error output.
        QCOMPARE(unknown.exitCode, 2);
        QVERIFY2(unknown.err.contains(u"--nada"_s), qPrintable(unknown.err));
    }
};

// The moc output is included below because a class with Q_OBJECT is declared in a source file
// here, and the generated code needs to see its definition.
QV_TEST_GUILESS_MAIN(CsvImportTest)
#include "tst_csvimport.moc"
