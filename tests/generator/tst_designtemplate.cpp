/*
 * Checks how design templates are read, by laying out template bytes in memory at literal offsets
 * and opening them through DesignTemplate and ReadTemplateInfo. A RawTemplate collects header
 * values and entries, its bytes() turns them into a 561-byte header, a table of 239-byte records
 * and the data blocks, and the tests compare what comes back with what was put in. Optional
 * overrides for position, last index and entry count let the same builder produce damaged files.
 * Slots ending in _data supply rows to the slot of the same name, which Qt Test runs once per row.
 * Several tests open a good template first in the same object, so that anything left of it would
 * show after the second opening.
 */
#include "core/ByteMapping.h"
#include "core/Cp1252.h"
#include "generator/DesignTemplate.h"
#include "generator/TemplateInfo.h"
#include "support/TestMain.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Writes template bytes at the offsets of the file format, independently of the
// program's own writer, so that a wrong offset on either side shows.
struct RawEntry
{
    // Padded or cut to 25 bytes when written.
    QString name;
    // Kept as a plain number, as the file stores it, not as an EntryKind.
    qint16 kind = 0;
    // Padded or cut to 200 bytes when written.
    QString params;
    QByteArray block;               // placed in the data area unless position is given
    std::optional<qint32> position; // overrides the computed one
    // When absent, the block size minus one is written, so an empty block gets -1.
    std::optional<qint32> lastIndex;
};

// The defaults alone make a valid template without entries, so a test sets just the values it is
// about. Tests change fields freely before calling bytes(), which builds a new array from the
// current state on every call.
struct RawTemplate
{
    // Three bytes at offset 0; a longer or shorter value is cut or padded with blanks so that it
    // cannot move the fields after it.
    QByteArray mark = "KMJ";
    QString name = u"Plantilla"_s;
    QString params;
    // The value 1 also makes bytes() scramble the blocks, while other values are just written to
    // the header.
    quint8 scrambled = 0;
    quint8 featuredA = 0;
    quint8 featuredB = 0;
    std::optional<qint16> entryCount; // overrides entries.size()
    QList<RawEntry> entries;
    QByteArray trailer; // after the blocks

    // Returns a reference to the stored entry so that a caller can override a value in the same
    // statement, as in add(...).lastIndex = -1. The reference is good until the next add, because
    // appending may move the list's storage.
    RawEntry &add(EntryKind kind, const QString &entryName, const QByteArray &block = {},
                  const QString &entryParams = {})
    {
        entries.append(RawEntry{entryName, static_cast<qint16>(kind), entryParams, block, {}, {}});
        return entries.last();
    }

    // Builds header and entry table at full size first, then collects the blocks apart and joins
    // them at the end. That way the start of the data area is known while the records are being
    // filled.
    QByteArray bytes() const
    {
        // A record is 4 + 25 + 4 + 4 + 2 + 200 = 239 bytes, so two entries give 561 + 478 = 1039
        // bytes before the first block. The blanks also fill bytes 3 to 6, which nothing below
        // writes.
        QByteArray out(561 + 239 * entries.size(), ' ');
        out.replace(0, 3, mark.leftJustified(3, ' ', true));
        putText(out, 7, 50, name);
        putText(out, 57, 497, params);
        out[554] = char(scrambled);
        out[555] = char(featuredA);
        out[556] = char(featuredB);
        put<qint16>(out, 557, 0);
        // The override changes the stored number alone; the records written still follow the
        // entries list.
        put<qint16>(out, 559, entryCount.value_or(qint16(entries.size())));
        QByteArray data;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const RawEntry &entry = entries[i];
            const qsizetype record = 561 + 239 * i;
            put<qint32>(out, record, 0);
            putText(out, record + 4, 25, entry.name);
            // An entry without a block keeps position 0 unless the test overrides it.
            qint32 position = 0;
            if (!entry.block.isEmpty()) {
                // Positions count from 1 at the start of the file. Here out already has its final
                // size, so with two entries and no earlier block the first one gets 1039 + 0 + 1 =
                // 1040.
                position = qint32(out.size() + data.size() + 1);
                data += scrambled == 1 ? ScrambleBlock(entry.block) : entry.block;
            }
            put<qint32>(out, record + 29, entry.position.value_or(position));
            // Stores the index of the last byte, not the length: a block of 15 bytes is written as
            // 14. The size is that of the unscrambled block, which relies on scrambling keeping
            // the length.
            put<qint32>(out, record + 33, entry.lastIndex.value_or(qint32(entry.block.size() - 1)));
            put<qint16>(out, record + 37, entry.kind);
            putText(out, record + 39, 200, entry.params);
        }
        // The trailer comes last so that it shifts no block position.
        return out + data + trailer;
    }

    // Numbers are stored in little-endian order whatever the host's order is. The offset may be
    // odd, as 557 is, which this Qt function allows for a byte destination.
    template <typename T> static void put(QByteArray &out, qsizetype offset, T value)
    {
        qToLittleEndian<T>(value, out.data() + offset);
    }

    // Encodes first and pads afterwards, so the width counts bytes. Since exactly width bytes
    // replace width bytes, the array keeps its size and all later offsets stay valid.
    static void putText(QByteArray &out, qsizetype offset, qsizetype width, const QString &text)
    {
        out.replace(offset, width, EncodeCp1252(text).leftJustified(width, ' ', true));
    }
};

// The buffer writes straight into bytes, so the array holds the whole picture once save returns.
QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Left half blue, right half orange, so a stretched or cropped preview shows.
QImage twoColourPicture(int width, int height)
{
    // The pixels are filled one by one below, so none is left uninitialised.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // The seam falls at half the width, rounded down: for a width of 40, columns 0 to 19 are
        // blue and 20 to 39 orange.
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, x < width / 2 ? qRgb(20, 40, 200) : qRgb(240, 140, 20));
    }
    return image;
}

// An incomplete write counts as a failure too, since a shortened file would make a later test fail
// for the wrong reason.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Kinds run from 1 to LastEntryKind and then start again: index 0 has kind 1, index 25 kind 26 and
// index 26 kind 1 once more. Each name and block carries its own index, so a mix-up between
// entries can be told from the text.
RawTemplate templateWithKinds(int count)
{
    RawTemplate raw;
    for (int i = 0; i < count; ++i)
        raw.add(static_cast<EntryKind>(i % LastEntryKind + 1), u"e%1"_s.arg(i), "block " + QByteArray::number(i));
    return raw;
}

} // namespace

// Each slot builds its own templates and objects, so the tests share no state and may run alone or
// in any order.
class TestDesignTemplate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Reads the same bytes once from memory and once from a file, and compares both results.
    void readsHeaderAndEntriesAtTheirOffsets()
    {
        RawTemplate raw;
        // The accented letter, the quotes and the euro sign each take one byte in Windows-1252, so
        // the padding to 50 characters still comes out right.
        raw.name = u"Diseño «Mar» €"_s;
        raw.params = u"CUSTOMFILES=banner.jpg"_s;
        // A value above 127 shows that the byte is read as unsigned; as a signed byte it would be
        // -56.
        raw.featuredA = 200;
        raw.featuredB = 7;
        raw.add(EntryKind::StaticFile, u"estilos.css"_s, QByteArray(300, 'x'), u"A=1"_s);
        raw.add(EntryKind::ZoneMenuBlock, u"%%ZONEMENU%%"_s, "<li>%ZONE%</li>", u"START=0;MIDDLE=15;END=0"_s);
        const QByteArray bytes = raw.bytes();

        DesignTemplate design;
        const TemplateOpenResult opened = design.OpenTemplateBytes(bytes);
        QVERIFY2(opened.ok, qPrintable(opened.message));
        QCOMPARE(opened.failure, TemplateFailure::None);
        QVERIFY(opened.message.isEmpty());
        QCOMPARE(design.header().name.trimmed(), u"Diseño «Mar» €"_s);
        // The header keeps the blanks of the fixed-width fields: 50 characters for the name and
        // 497 for the parameters. Trimming is left to whoever uses them.
        QCOMPARE(design.header().name.size(), 50);
        QCOMPARE(design.header().params.size(), 497);
        QCOMPARE(TemplateParam(design.header().params, u"CUSTOMFILES"), u"banner.jpg"_s);
        QCOMPARE(design.header().featuredA, quint8(200));
        QCOMPARE(design.header().featuredB, quint8(7));
        QCOMPARE(design.header().entryCount, qint16(2));
        QCOMPARE(design.entryCount(), 2);

        const TemplateEntry &menu = design.entries()[1];
        QCOMPARE(menu.name.trimmed(), u"%%ZONEMENU%%"_s);
        QCOMPARE(menu.kind, qint16(26));
        // The second block follows the 300 bytes of the first: 561 + 478 + 300 + 1 = 1340, counted
        // from 1.
        QCOMPARE(menu.position, qint32(561 + 2 * 239 + 300 + 1));
        // The text has 15 characters, so its last index is 14.
        QCOMPARE(menu.lastIndex, qint32(14));
        QCOMPARE(menu.params.size(), 200);
        QCOMPARE(design.EntryText(1), u"<li>%ZONE%</li>"_s);
        QCOMPARE(design.EntryBlock(0), QByteArray(300, 'x'));
        QCOMPARE(design.FindEntryByKind(EntryKind::ZoneMenuBlock), 1);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"t.qvt"_s);
        QVERIFY(writeFile(path, bytes));
        DesignTemplate fromFile;
        QVERIFY(fromFile.OpenTemplate(path).ok);
        QCOMPARE(fromFile.entryCount(), 2);
        QCOMPARE(fromFile.EntryText(1), design.EntryText(1));
    }

    void textIsWindows1252OneCharacterPerByte()
    {
        RawTemplate raw;
        // The length is given explicitly and counts 11 bytes, from 0x80 to 0x81. The last byte has
        // no character assigned in Windows-1252 and must come back as U+0081 instead of being
        // dropped or replaced.
        raw.add(EntryKind::IndexPage, u"index.html"_s, QByteArray("\x80 a\xF1o \x93x\x94 \x81", 11));
        DesignTemplate design;
        QVERIFY(design.OpenTemplateBytes(raw.bytes()).ok);
        QCOMPARE(design.EntryText(0), u"€ año “x” \u0081"_s);
        // Section lengths are applied to the decoded text, so decoding must not change the number
        // of units.
        QCOMPARE(design.EntryText(0).size(), design.EntryBlock(0).size());
    }

    void wrongMarkIsRefusedBeforeEntries_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        RawTemplate other;
        other.mark = "KMX";
        other.entryCount = 5000; // would be refused as damaged if entries were looked at
        QTest::newRow("other mark") << other.bytes();
        RawTemplate lower;
        lower.mark = "kmj";
        QTest::newRow("lower case") << lower.bytes();
        // Files too short to hold the mark count as having the wrong one, not as damaged or
        // missing.
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("two bytes") << QByteArray("KM");
        QTest::newRow("picture") << pngBytes(twoColourPicture(4, 4));
    }

    void wrongMarkIsRefusedBeforeEntries()
    {
        QFETCH(QByteArray, bytes);
        DesignTemplate design;
        // Starts from an opened template so that the checks below also prove that a refused file
        // clears it.
        RawTemplate good;
        good.add(EntryKind::IndexPage, u"index.html"_s, "x");
        QVERIFY(design.OpenTemplateBytes(good.bytes()).ok);

        const TemplateOpenResult opened = design.OpenTemplateBytes(bytes);
        QVERIFY(!opened.ok);
        QCOMPARE(opened.failure, TemplateFailure::WrongMark);
        QCOMPARE(opened.message, u"Error: no se reconoce el formato de la plantilla seleccionada"_s);
        // No entry of the good template may survive, neither in the count nor in the lookup by
        // kind.
        QCOMPARE(design.entryCount(), 0);
        QCOMPARE(design.FindEntryByKind(EntryKind::IndexPage), -1);
    }

    // A path that does not exist and a path that names a folder are reported alike.
    void missingFile()
    {
        DesignTemplate design;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const TemplateOpenResult opened = design.OpenTemplate(dir.filePath(u"none.qvt"_s));
        QVERIFY(!opened.ok);
        QCOMPARE(opened.failure, TemplateFailure::MissingFile);
        QCOMPARE(design.OpenTemplate(dir.path()).failure, TemplateFailure::MissingFile); // a folder
    }

    void blockSizes()
    {
        RawTemplate raw;
        // An empty block with last index -1 and position 0 is valid. Its parameters ask for 3, 4
        // and 2 characters, but with no text to cut all three sections must come out empty.
        raw.add(EntryKind::ZoneChoiceBlock, u"%%NOBLOCK%%"_s, {}, u"START=3;MIDDLE=4;END=2"_s).lastIndex = -1;
        // Three bytes are stored but the last index is 0, so the block is just its first byte: the
        // length comes from lastIndex + 1 and not from the bytes present.
        raw.add(EntryKind::GalleryBlock, u"%%ONE%%"_s, "xyz").lastIndex = 0;
        DesignTemplate design;
        QVERIFY(design.OpenTemplateBytes(raw.bytes()).ok);

        QVERIFY(design.EntryText(0).isEmpty());
        QVERIFY(design.EntryBlock(0).isEmpty());
        const EntrySectionTexts none = design.EntrySections(0);
        QVERIFY(none.start.isEmpty() && none.middle.isEmpty() && none.end.isEmpty());

        QCOMPARE(design.EntryBlock(1), QByteArray("x"));
        QCOMPARE(design.EntryText(1), u"x"_s);
    }

    // Any value other than 1 means plain blocks, so testing the byte for non-zero would fail on
    // the rows 2 and 255.
    void scrambledOnlyWhenTheByteIsOne_data()
    {
        QTest::addColumn<int>("scrambled");
        QTest::addColumn<bool>("descrambled");
        QTest::newRow("0") << 0 << false;
        QTest::newRow("1") << 1 << true;
        QTest::newRow("2") << 2 << false;
        QTest::newRow("255") << 255 << false;
    }

    void scrambledOnlyWhenTheByteIsOne()
    {
        QFETCH(int, scrambled);
        QFETCH(bool, descrambled);
        const QByteArray stored = "<p>Año \x80</p>";
        RawTemplate raw;
        raw.add(EntryKind::IndexPage, u"index.html"_s, stored);
        // The flag is still 0 here, so bytes() leaves the block alone. Setting raw.scrambled to 1
        // instead would scramble it, and the reader would then give back the plain text.
        QByteArray bytes = raw.bytes(); // written as is
        bytes[554] = char(scrambled);

        DesignTemplate design;
        QVERIFY(design.OpenTemplateBytes(bytes).ok);
        QCOMPARE(design.header().scrambled, quint8(scrambled));
        QCOMPARE(design.EntryBlock(0), descrambled ? DescrambleBlock(stored) : stored);
        // Makes sure the two expected results differ; otherwise the comparison above could not
        // tell whether the block was descrambled.
        QVERIFY(DescrambleBlock(stored) != stored);
    }

    // The rows fix the exact search rules, odd cases included, so a stricter parser would change
    // what existing parameter texts mean.
    void templateParam_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        const QString items = u"START=10;MIDDLE=25;END=7"_s;
        QTest::newRow("END, blanks after") << items.leftJustified(200) << u"END"_s << u"7"_s;
        // The items take 24 characters, so 173 letters are needed: 2 + 173 + 1 + 24 = 200. The
        // value of END then finishes on the very last character, with neither a blank nor a
        // semicolon after it.
        const QString filled = u"X="_s + QString(200 - 2 - items.size() - 1, u'a') + u';' + items;
        QCOMPARE(filled.size(), 200);
        QTest::newRow("END, field full") << filled << u"END"_s << u"7"_s;
        QTest::newRow("START") << items << u"START"_s << u"10"_s;
        QTest::newRow("absent key") << items.leftJustified(200) << u"RESIZE"_s << QString();
        QTest::newRow("case-sensitive") << items << u"end"_s << QString();
        QTest::newRow("first occurrence") << u"RESIZE=120X90;RESIZE=1X1"_s << u"RESIZE"_s << u"120X90"_s;
        // The key is found as plain text and not as a whole word: END is first met inside XEND, so
        // its value 3 wins over the later 4.
        QTest::newRow("key inside another") << u"XEND=3;END=4"_s << u"END"_s << u"3"_s;
        QTest::newRow("value trimmed") << u"FIELDDEFID=  12  ;A=1"_s << u"FIELDDEFID"_s << u"12"_s;
        QTest::newRow("empty value") << u"END=;A=1"_s << u"END"_s << QString();
        QTest::newRow("key without =") << u"END"_s << u"END"_s << QString();
        // After the key the next equals sign counts, even beyond a semicolon. With END;A=5 the key
        // END therefore yields 5.
        QTest::newRow("= searched past the key") << u"END;A=5"_s << u"END"_s << u"5"_s;
        QTest::newRow("empty text") << QString() << u"END"_s << QString();
        QTest::newRow("list value") << u"CUSTOMFILES=a.jpg, b.pdf"_s << u"CUSTOMFILES"_s << u"a.jpg, b.pdf"_s;
    }

    void templateParam()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(TemplateParam(text, key), expected);
    }

    // Follows the full field through the file reader. The block "x" comes directly after this
    // record, so reading one byte too many would give 7x for END, and one too few would lose the
    // 7.
    void paramsFillingTheWholeField()
    {
        const QString items = u"START=10;MIDDLE=25;END=7"_s;
        RawTemplate raw;
        raw.add(EntryKind::IndexPage, u"i"_s, "x", u"X="_s + QString(200 - 2 - items.size() - 1, u'a') + u';' + items);
        DesignTemplate design;
        QVERIFY(design.OpenTemplateBytes(raw.bytes()).ok);
        QCOMPARE(TemplateParam(design.entries()[0].params, u"END"), u"7"_s);
        QCOMPARE(TemplateParam(design.entries()[0].params, u"START"), u"10"_s);
    }

    // Start, middle and end are cut one after another from the front of the text, each with the
    // length its parameter names. Rows cover missing, unusable and excessive lengths.
    void entrySections_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("params");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("middle");
        QTest::addColumn<QString>("end");
        QTest::newRow("3/4/2 on nine") << QByteArray("abcdefghi") << u"START=3;MIDDLE=4;END=2"_s << u"abc"_s
                                       << u"defg"_s << u"hi"_s;
        // A missing length counts as 0 and the next section moves up: after abc the end takes de,
        // not the last two characters of the text.
        QTest::newRow("MIDDLE absent") << QByteArray("abcdefghi") << u"START=3;END=2"_s << u"abc"_s << QString()
                                       << u"de"_s;
        QTest::newRow("no params") << QByteArray("abc") << QString() << QString() << QString() << QString();
        QTest::newRow("non-numeric") << QByteArray("abcdefghi") << u"START=x;MIDDLE=4;END=2"_s << QString() << u"abcd"_s
                                     << u"ef"_s;
        // A negative length also counts as 0, so the middle starts at the first character and does
        // not reach back before it.
        QTest::newRow("negative") << QByteArray("abcdefghi") << u"START=-3;MIDDLE=4;END=2"_s << QString() << u"abcd"_s
                                  << u"ef"_s;
        // After 3 characters 6 are left, so a middle of 40 is cut to those 6 and nothing remains
        // for the end.
        QTest::newRow("longer than text")
            << QByteArray("abcdefghi") << u"START=3;MIDDLE=40;END=2"_s << u"abc"_s << u"defghi"_s << QString();
        // The three sections use 3 of the 12 characters; the other 9 belong to none of them.
        QTest::newRow("rest ignored") << QByteArray("abcdefghijkl") << u"START=1;MIDDLE=1;END=1"_s << u"a"_s << u"b"_s
                                      << u"c"_s;
        // Lengths count characters after decoding. Counting UTF-8 bytes would split the euro sign,
        // which takes three there.
        QTest::newRow("characters of 1252")
            << QByteArray("\x80\xF1\x93xyz") << u"START=2;MIDDLE=1;END=3"_s << u"€ñ"_s << u"“"_s << u"xyz"_s;
    }

    void entrySections()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, params);
        QFETCH(QString, start);
        QFETCH(QString, middle);
        QFETCH(QString, end);
        RawTemplate raw;
        raw.add(EntryKind::ZoneChoiceBlock, u"%%ZONES%%"_s, text, params);
        DesignTemplate design;
        QVERIFY(design.OpenTemplateBytes(raw.bytes()).ok);
        const EntrySectionTexts sections = design.EntrySections(0);
        QCOMPARE(sections.start, start);
        QCOMPARE(sections.middle, middle);
        QCOMPARE(sections.end, end);
    }

    void lookupsOutOfRange()
    {
        DesignTemplate design;
        QVERIFY(design.OpenTemplateBytes(templateWithKinds(2).bytes()).ok);
        // With two entries, 2 is the first index past the end. The index 101 lies past the largest
        // count that is accepted, and -1 is what a failed FindEntryByKind returns, so passing that
        // on must give empty results.
        for (const int index : {-1, 2, 101}) {
            QVERIFY(design.EntryText(index).isEmpty());
            QVERIFY(design.EntryBlock(index).isEmpty());
            QVERIFY(design.EntrySections(index).start.isEmpty());
        }
    }

    // Entries without a block are found like others, and of two with the same kind the lower index
    // is returned.
    void findEntryByKindTakesTheFirst()
    {
        RawTemplate raw;
        raw.add(EntryKind::StaticFile, u"a.css"_s, "a");
        raw.add(EntryKind::PictureSize, u"mini"_s, {}, u"RESIZE=120X90"_s);
        raw.add(EntryKind::StaticFile, u"b.js"_s, "b");
        raw.add(EntryKind::PictureSize, u"grande"_s, {}, u"RESIZE=640X480"_s);
        DesignTemplate design;
        QVERIFY(design.OpenTemplateBytes(raw.bytes()).ok);
        QCOMPARE(design.FindEntryByKind(EntryKind::StaticFile), 0);
        QCOMPARE(design.FindEntryByKind(EntryKind::PictureSize), 1);
        QCOMPARE(design.FindEntryByKind(EntryKind::IndexPage), -1);
    }

    void reloadSeesOnlyTheNewEntries()
    {
        DesignTemplate design;
        QVERIFY(design.OpenTemplateBytes(templateWithKinds(30).bytes()).ok);
        QCOMPARE(design.entryCount(), 30);
        // Kind 26 stands at index 25. The four entries after it begin again at kind 1.
        QCOMPARE(design.FindEntryByKind(EntryKind::ZoneMenuBlock), 25);
        QCOMPARE(design.EntryText(29), u"block 29"_s);

        QVERIFY(design.OpenTemplateBytes(templateWithKinds(5).bytes()).ok);
        QCOMPARE(design.entryCount(), 5);
        // Five entries hold kinds 1 to 5, so kind 26 must be gone while kind 4 is still found at
        // index 3.
        QCOMPARE(design.FindEntryByKind(EntryKind::ZoneMenuBlock), -1);
        QCOMPARE(design.FindEntryByKind(EntryKind::ZoneChoiceBlock), 3);
        QVERIFY(design.EntryText(29).isEmpty());
        QVERIFY(design.EntryText(5).isEmpty());
        QCOMPARE(design.EntryText(4), u"block 4"_s);
    }

    void entryCountZeroOrLess_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("0") << 0;
        QTest::newRow("-1") << -1;
        QTest::newRow("-32768") << -32768;
    }

    // A count of zero or below opens as a template without entries and is not an error, although
    // three records follow the header.
    void entryCountZeroOrLess()
    {
        QFETCH(int, count);
        RawTemplate raw = templateWithKinds(3); // records present, but not counted
        raw.entryCount = qint16(count);
        DesignTemplate design;
        const TemplateOpenResult opened = design.OpenTemplateBytes(raw.bytes());
        QVERIFY(opened.ok);
        QCOMPARE(design.entryCount(), 0);
        // Goes through every kind, so a lookup still filled from the uncounted records would be
        // noticed.
        for (int kind = FirstEntryKind; kind <= LastEntryKind; ++kind)
            QCOMPARE(design.FindEntryByKind(static_cast<EntryKind>(kind)), -1);
    }

    // Covers the largest number of entries and a block that leaves no byte over. The row
    // "entryCount 102" among the damaged files is the other side of the first limit.
    void boundariesAccepted()
    {
        RawTemplate full = templateWithKinds(101);
        DesignTemplate design;
        QVERIFY(design.OpenTemplateBytes(full.bytes()).ok);
        QCOMPARE(design.entryCount(), 101);

        RawTemplate exact; // the block ends on the file's last byte
        exact.add(EntryKind::IndexPage, u"index.html"_s, "last");
        const QByteArray bytes = exact.bytes();
        QVERIFY(design.OpenTemplateBytes(bytes).ok);
        // With one entry the block starts at position 801 and has last index 3: 800 + 3 + 1 = 804,
        // the size of the file. A check that is off by one would refuse this file.
        QCOMPARE(design.entries()[0].position - 1 + design.entries()[0].lastIndex + 1, qint32(bytes.size()));
        QCOMPARE(design.EntryText(0), u"last"_s);
    }

    // Each row has the right mark, so the refusal must come from a later check. Most change a
    // single value of an otherwise good file.
    void damagedFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Takes the template by value, so a change made for one row does not reach the next.
        const auto damaged = [](RawTemplate raw, auto change) {
            change(raw);
            return raw.bytes();
        };
        const RawTemplate one = [] {
            RawTemplate raw;
            raw.add(EntryKind::IndexPage, u"index.html"_s, "<html></html>");
            return raw;
        }();

        // Because the mark is complete, this short file counts as damaged and not as having the
        // wrong mark.
        QTest::newRow("header only mark") << QByteArray("KMJ");
        QTest::newRow("header one byte short") << RawTemplate{}.bytes().first(560);
        RawTemplate twoEntries = templateWithKinds(2);
        // Keeps 900 bytes while two records need 1039, so the second record breaks off in the
        // middle.
        QTest::newRow("entry table short") << twoEntries.bytes().first(561 + 239 + 100);
        RawTemplate countedMore = one;
        countedMore.entryCount = 2;
        // The cut at 561 + 239 + 13 = 813 bytes keeps the one entry and its block whole. A count
        // of 2 asks for a table of 1039 bytes.
        QTest::newRow("more entries counted than present") << countedMore.bytes().first(561 + 239 + 13);
        // The block would end at byte 813 and the file has 812.
        QTest::newRow("block beyond end") << one.bytes().chopped(1);
        QTest::newRow("block starts past end")
            << damaged(one, [](RawTemplate &raw) { raw.entries[0].position = 100000; });
        // Positions begin at 1, so 0 for an entry that has a block would point before the file.
        QTest::newRow("position 0") << damaged(one, [](RawTemplate &raw) { raw.entries[0].position = 0; });
        QTest::newRow("negative position") << damaged(one, [](RawTemplate &raw) { raw.entries[0].position = -5; });
        // Subtracting 1 from this value overflows 32 bits, so a bounds check has to use wider
        // numbers or test the sign first.
        QTest::newRow("most negative position")
            << damaged(one, [](RawTemplate &raw) { raw.entries[0].position = std::numeric_limits<qint32>::min(); });
        // The length is this value plus 1, which overflows a 32-bit number and could pass for a
        // small or negative size.
        QTest::newRow("huge lastIndex") << damaged(
            one, [](RawTemplate &raw) { raw.entries[0].lastIndex = std::numeric_limits<qint32>::max(); });
        // The smallest valid value is -1, for an empty block; -2 would mean a length of -1.
        QTest::newRow("lastIndex -2") << damaged(one, [](RawTemplate &raw) { raw.entries[0].lastIndex = -2; });
        QTest::newRow("most negative lastIndex")
            << damaged(one, [](RawTemplate &raw) { raw.entries[0].lastIndex = std::numeric_limits<qint32>::min(); });
        // Start and length are both near the limit, so their sum overflows as well.
        QTest::newRow("huge position and size") << damaged(one, [](RawTemplate &raw) {
            raw.entries[0].position = std::numeric_limits<qint32>::max();
            raw.entries[0].lastIndex = std::numeric_limits<qint32>::max();
        });
        // One more than the accepted 101, with all 102 records and blocks present, so the count
        // alone is the reason for refusal.
        QTest::newRow("entryCount 102") << templateWithKinds(102).bytes();
        RawTemplate most;
        most.entryCount = std::numeric_limits<qint16>::max();
        QTest::newRow("entryCount 32767") << most.bytes();
        // Three good entries come before the bad one, which shows that entries already read are
        // dropped again.
        RawTemplate laterBad = templateWithKinds(4);
        laterBad.entries[3].lastIndex = 1 << 30;
        QTest::newRow("last of several entries bad") << laterBad.bytes();
    }

    void damagedFilesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        DesignTemplate design;
        // Leaves entries and a name in the object, which the refused file must clear.
        QVERIFY(design.OpenTemplateBytes(templateWithKinds(3).bytes()).ok);

        const TemplateOpenResult opened = design.OpenTemplateBytes(bytes);
        QVERIFY(!opened.ok);
        QCOMPARE(opened.failure, TemplateFailure::Damaged);
        QCOMPARE(opened.message, u"Se ha producido un error al abrir la plantilla de diseño"_s);
        QCOMPARE(design.entryCount(), 0); // nothing of the earlier template, nothing half read
        QCOMPARE(design.FindEntryByKind(EntryKind::IndexPage), -1);
        QVERIFY(design.EntryText(0).isEmpty());
        QVERIFY(design.header().name.isEmpty());

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(writeFile(dir.filePath(u"d.qvt"_s), bytes));
        // The shorter route through ReadTemplateInfo must give the user the same message for the
        // same file.
        QCOMPARE(ReadTemplateInfo(dir.filePath(u"d.qvt"_s), QSize(100, 100)).message, opened.message);
    }

    void kindNames()
    {
        // The order matters: the name at index n belongs to kind n + 1. These numbers are stored
        // in template files, so inserting a kind in the middle would change the meaning of
        // existing files.
        const QStringList expected{
            u"IndexPage"_s,      u"ProductPage"_s,      u"StaticFile"_s,      u"ZoneChoiceBlock"_s, u"GalleryBlock"_s,
            u"FeaturedBlockA"_s, u"FeaturedBlockB"_s,   u"AboutUsPage"_s,     u"ListPage"_s,        u"FindUsPage"_s,
            u"GeneralPage"_s,    u"PictureSize"_s,      u"PreviewImage"_s,    u"LogoPicture"_s,     u"ExtraPicture"_s,
            u"MapPicture"_s,     u"PicturePage"_s,      u"AuxiliaryPage"_s,   u"NoPictureImage"_s,  u"ProductSheet"_s,
            u"LanguageTexts"_s,  u"LanguageSelector"_s, u"ChoiceListBlock"_s, u"ZoneListBlock"_s,   u"ZonePage"_s,
            u"ZoneMenuBlock"_s};
        QCOMPARE(expected.size(), LastEntryKind);
        for (int kind = 1; kind <= 26; ++kind) {
            // Checks both directions, so each number and its name lead back to each other.
            QCOMPARE(EntryKindName(kind), expected[kind - 1]);
            QCOMPARE(EntryKindFromName(expected[kind - 1]), std::optional(static_cast<EntryKind>(kind)));
        }
        QCOMPARE(int(EntryKind::PreviewImage), 13);
        QCOMPARE(int(EntryKind::ZoneMenuBlock), 26);
        QVERIFY(EntryKindName(0).isEmpty());
        QVERIFY(EntryKindName(27).isEmpty());
        // Names are matched with their exact capitals.
        QVERIFY(!EntryKindFromName(u"indexpage"));
    }

    void templateInfo()
    {
        RawTemplate raw;
        // Blanks are put around the name here and around the languages below to show that both
        // come back trimmed.
        raw.name = u"  Estándar  "_s;
        raw.featuredA = 4;
        raw.featuredB = 2;
        // The list of languages is expected from this entry's name, not from its block.
        raw.add(EntryKind::LanguageTexts, u" ES|EN "_s, "%%A%%|a|b");
        raw.add(EntryKind::PreviewImage, u"preview"_s, pngBytes(twoColourPicture(40, 20)));
        QTemporaryDir dir;
        const QString path = dir.filePath(u"t.qvt"_s);
        QVERIFY(dir.isValid() && writeFile(path, raw.bytes()));

        const TemplateInfo info = ReadTemplateInfo(path, QSize(100, 100));
        QVERIFY2(info.ok, qPrintable(info.message));
        QCOMPARE(info.name, u"Estándar"_s);
        // The capacity is the sum of the two featured numbers, 4 + 2.
        QCOMPARE(info.featuredCapacity, 6);
        QCOMPARE(info.templateLangs, u"ES|EN"_s);
        // The 40 by 20 picture grows by 2.5 until its width fills the box: 100 by 50. The height
        // follows, so the proportions are kept.
        QCOMPARE(info.preview.size(), QSize(100, 50));
        // Columns 10 and 90 lie far from the seam at 50, where scaling may blend the two colours.
        QCOMPARE(QColor(info.preview.pixel(10, 25)), QColor(20, 40, 200));
        QCOMPARE(QColor(info.preview.pixel(90, 25)), QColor(240, 140, 20));

        // The tighter side decides: a box of 30 by 60 scales by 0.75 to 30 by 15, and one of 200
        // by 50 scales by 2.5 to 100 by 50.
        QCOMPARE(ReadTemplateInfo(path, QSize(30, 60)).preview.size(), QSize(30, 15));
        QCOMPARE(ReadTemplateInfo(path, QSize(200, 50)).preview.size(), QSize(100, 50));
        QVERIFY(QDir(dir.path()).entryList(QDir::Files) == QStringList{u"t.qvt"_s}); // no temporary file left
    }

    // Preview and languages are optional: without them the result is still ok, with a null picture
    // and an empty list.
    void templateInfoWithoutPreviewOrLanguages()
    {
        RawTemplate raw;
        raw.name = u"Sin vista previa"_s;
        raw.featuredA = 255;
        raw.featuredB = 255;
        raw.add(EntryKind::IndexPage, u"index.html"_s, "<html></html>");
        QTemporaryDir dir;
        const QString path = dir.filePath(u"t.qvt"_s);
        QVERIFY(dir.isValid() && writeFile(path, raw.bytes()));

        const TemplateInfo info = ReadTemplateInfo(path, QSize(100, 100));
        QVERIFY(info.ok);
        QVERIFY(info.preview.isNull());
        QCOMPARE(info.name, u"Sin vista previa"_s);
        // The sum 255 + 255 does not fit in a byte, so the two numbers have to be added in a wider
        // type.
        QCOMPARE(info.featuredCapacity, 510);
        QCOMPARE(info.templateLangs, QString());
    }

    void templateInfoFailures()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const TemplateInfo missing = ReadTemplateInfo(dir.filePath(u"none.qvt"_s), QSize(10, 10));
        QVERIFY(!missing.ok);
        QCOMPARE(missing.failure, TemplateFailure::MissingFile);
        QVERIFY(missing.message.isEmpty()); // nothing is shown for a missing file
        // An empty path is treated like a file that does not exist.
        QCOMPARE(ReadTemplateInfo(QString(), QSize(10, 10)).failure, TemplateFailure::MissingFile);

        QVERIFY(writeFile(dir.filePath(u"wrong.qvt"_s), "GIF89a"));
        const TemplateInfo wrong = ReadTemplateInfo(dir.filePath(u"wrong.qvt"_s), QSize(10, 10));
        QCOMPARE(wrong.failure, TemplateFailure::WrongMark);
        QCOMPARE(wrong.message, u"Error: no se reconoce el formato de la plantilla seleccionada"_s);

        // The template itself is well formed, and opening one does not look at its picture. It is
        // the decoding for the preview that turns this into a damaged file.
        RawTemplate badPicture;
        badPicture.add(EntryKind::PreviewImage, u"preview"_s, "not a picture at all");
        QVERIFY(writeFile(dir.filePath(u"bad.qvt"_s), badPicture.bytes()));
        const TemplateInfo bad = ReadTemplateInfo(dir.filePath(u"bad.qvt"_s), QSize(10, 10));
        QVERIFY(!bad.ok);
        QCOMPARE(bad.failure, TemplateFailure::Damaged);
        QCOMPARE(bad.message, u"Se ha producido un error al abrir la plantilla de diseño"_s);
        // The name could have been read, yet a failed result must not carry half of the
        // information.
        QVERIFY(bad.name.isEmpty());
    }
};

// The include below brings in the generated meta-object code. It has to come after the class,
// whose full definition it needs.
QV_TEST_GUILESS_MAIN(TestDesignTemplate)
#include "tst_designtemplate.moc"
