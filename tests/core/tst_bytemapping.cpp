/*
 * Checks the byte scrambling used for stored sector files and the conversion between Windows-1252
 * and QString, first one by one and then together through the command line tool. Most cases start
 * from allBytes(), so a property is shown for all 256 values and not for a sample. The final case
 * scrambles a text, lets the tool unpack and pack it through files, and expects the very same
 * bytes back.
 */
#include "core/ByteMapping.h"
#include "core/Cp1252.h"
#include "support/CliRun.h"
#include "support/TestMain.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Each byte equals its own index, so a mapped copy of this array reads as the full mapping table.
QByteArray allBytes()
{
    QByteArray bytes(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        bytes[i] = static_cast<char>(i);
    return bytes;
}

} // namespace

class TestByteMapping : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mappingIsOneToOne()
    {
        // 256 results with no duplicate mean that no two bytes share an image, which is what makes
        // the mapping reversible.
        const QByteArray scrambled = ScrambleBlock(allBytes());
        QCOMPARE(scrambled.size(), 256);
        QSet<char> values(scrambled.cbegin(), scrambled.cend());
        QCOMPARE(values.size(), 256);
        QCOMPARE(DescrambleBlock(scrambled), allBytes());
        // The opposite order is checked as well, so each function undoes the other.
        QCOMPARE(ScrambleBlock(DescrambleBlock(allBytes())), allBytes());
    }

    void mappingHidesText()
    {
        // A stored sector file must not be readable as it stands.
        const QByteArray scrambled = ScrambleBlock(allBytes());
        int unchanged = 0;
        for (int i = 0; i < 256; ++i)
            unchanged += scrambled[i] == static_cast<char>(i) ? 1 : 0;
        // A few bytes may map to themselves; up to seven are accepted.
        QVERIFY2(unchanged < 8, qPrintable(u"%1 bytes map to themselves"_s.arg(unchanged)));
        QVERIFY(!ScrambleBlock("Inmueble").contains("Inmueble"));
    }

    // Each byte is mapped by its value alone, so scrambling two pieces and joining them equals
    // scrambling the joined text. A caller may thus work in blocks of whatever size.
    void mappingIgnoresPosition()
    {
        const QByteArray first = "Zona-Poblaci\xf3n";
        // The _ba literal keeps its full length, so the zero byte and the 0xFF after it are part
        // of the data.
        const QByteArray second = "\r\nQUOR\x00\xff"_ba;
        const QByteArray joined = first + second;
        QCOMPARE(ScrambleBlock(joined), QByteArray(ScrambleBlock(first) + ScrambleBlock(second)));
        QCOMPARE(DescrambleBlock(joined), QByteArray(DescrambleBlock(first) + DescrambleBlock(second)));
        QCOMPARE(ScrambleBlock("aaaa"), QByteArray(4, ScrambleBlock("a").at(0)));
        QVERIFY(ScrambleBlock(QByteArrayView()).isEmpty());
        QVERIFY(DescrambleBlock(QByteArrayView()).isEmpty());
    }

    void cp1252RoundTripsEveryByte()
    {
        const QString decoded = DecodeCp1252(allBytes());
        QCOMPARE(decoded.size(), 256);
        QCOMPARE(EncodeCp1252(decoded), allBytes());
        QCOMPARE(FindNonCp1252(decoded), qsizetype(-1));
        // 256 different characters, so no two bytes decode to the same one and encoding cannot be
        // ambiguous.
        QCOMPARE(QSet<QChar>(decoded.cbegin(), decoded.cend()).size(), 256);
    }

    void cp1252HighRange_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("codePoint");
        // From 0x80 to 0x9F the code page differs from Latin-1, except for 0x81, 0x8D, 0x8F, 0x90
        // and 0x9D, which decode to the control character of the same number. The rows from 0xA0
        // on and the two ASCII ones keep their value.
        const QList<std::pair<int, int>> table{
            {0x80, 0x20AC}, {0x81, 0x0081}, {0x82, 0x201A}, {0x83, 0x0192}, {0x84, 0x201E}, {0x85, 0x2026},
            {0x86, 0x2020}, {0x87, 0x2021}, {0x88, 0x02C6}, {0x89, 0x2030}, {0x8A, 0x0160}, {0x8B, 0x2039},
            {0x8C, 0x0152}, {0x8D, 0x008D}, {0x8E, 0x017D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x91, 0x2018},
            {0x92, 0x2019}, {0x93, 0x201C}, {0x94, 0x201D}, {0x95, 0x2022}, {0x96, 0x2013}, {0x97, 0x2014},
            {0x98, 0x02DC}, {0x99, 0x2122}, {0x9A, 0x0161}, {0x9B, 0x203A}, {0x9C, 0x0153}, {0x9D, 0x009D},
            {0x9E, 0x017E}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xF1, 0x00F1}, {0xFF, 0x00FF},
            {0x41, 0x0041}, {0x00, 0x0000},
        };
        for (const auto &[byte, codePoint] : table)
            QTest::addRow("0x%02X", byte) << byte << codePoint;
    }

    void cp1252HighRange()
    {
        QFETCH(int, byte);
        QFETCH(int, codePoint);
        // Built with an explicit length of 1, so the row for 0x00 tests a real zero byte and not
        // an empty array.
        const QByteArray single(1, static_cast<char>(byte));
        QCOMPARE(DecodeCp1252(single), QString(QChar(char16_t(codePoint))));
        QCOMPARE(EncodeCp1252(QString(QChar(char16_t(codePoint)))), single);
    }

    void cp1252Specials()
    {
        const QString text = u"€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ ¿Cuánto cuesta?"_s;
        // The literal is split after \xbf because the C of "Cuánto" is a hexadecimal digit and
        // would otherwise be read as part of the escape.
        const QByteArray expected = "\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8e\x91\x92\x93\x94\x95\x96"
                                    "\x97\x98\x99\x9a\x9b\x9c\x9e\x9f \xbf"
                                    "Cu\xe1nto cuesta?";
        QCOMPARE(EncodeCp1252(text), expected);
        QCOMPARE(DecodeCp1252(expected), text);
    }

    void cp1252Unencodable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("encoded");
        QTest::addColumn<int>("firstUnencodable");
        QTest::newRow("fits") << u"Población €"_s << "Poblaci\xf3n \x80"_ba << -1;
        // U+0080 has no byte of its own: 0x80 already stands for the euro sign. It becomes a
        // question mark, and the position reported is 1.
        QTest::newRow("C1 control with a special") << u"a\u0080b"_s << "a?b"_ba << 1;
        QTest::newRow("greek") << u"Ωmega"_s << "?mega"_ba << 0;
        // The emoji takes two UTF-16 units but gives a single question mark. Its position is 3,
        // after the three units of "ok ".
        QTest::newRow("outside BMP counts once") << u"ok 😀 fin"_s << "ok ? fin"_ba << 3;
        QTest::newRow("lone surrogate") << (u"x"_s + QChar(char16_t(0xD800)) + u"y"_s) << "x?y"_ba << 1;
        QTest::newRow("empty") << QString() << QByteArray() << -1;
    }

    void cp1252Unencodable()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, encoded);
        QFETCH(int, firstUnencodable);
        QCOMPARE(EncodeCp1252(text), encoded);
        QCOMPARE(FindNonCp1252(text), qsizetype(firstUnencodable));
        // The replacement character can be chosen by the caller; the question mark is only the
        // default.
        QCOMPARE(EncodeCp1252(u"Ω"_s, '#'), "#"_ba);
    }

    void cliUnpackThenPackKeepsEveryByte()
    {
        // Every byte value but LF, which the readable form turns into a line break.
        QByteArray text;
        for (int i = 0; i < 256; ++i) {
            if (i != '\n')
                text.append(static_cast<char>(i));
        }
        // Adds CRLF line ends, an empty line and a last line without an end, which the round trip
        // must neither lose nor complete.
        text += "\r\nsecond line\r\n\r\nafter an empty line";
        const QByteArray stored = ScrambleBlock(text);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString storedPath = dir.filePath(u"in.dat"_s);
        const QString readablePath = dir.filePath(u"sector.txt"_s);
        const QString repackedPath = dir.filePath(u"out.dat"_s);
        QFile storedFile(storedPath);
        QVERIFY(storedFile.open(QIODevice::WriteOnly));
        storedFile.write(stored);
        // Closing flushes the bytes to disk before the tool reads the file.
        storedFile.close();

        const TestSupport::CliRun unpacked = TestSupport::RunCli({u"sector"_s, u"unpack"_s, storedPath, readablePath});
        QVERIFY2(unpacked.ok(), qPrintable(unpacked.err));
        QFile readable(readablePath);
        QVERIFY(readable.open(QIODevice::ReadOnly));
        const QString readableText = QString::fromUtf8(readable.readAll());
        QVERIFY(readableText.contains(u"€\u0081‚ƒ"_s));
        // The readable form is UTF-8 with LF line ends plus one LF at the very end. Packing has to
        // drop that last one and restore each CRLF to give the stored bytes again.
        QCOMPARE(readableText, DecodeCp1252(text).replace(u"\r\n"_s, u"\n"_s) + u'\n');

        const TestSupport::CliRun packed = TestSupport::RunCli({u"sector"_s, u"pack"_s, readablePath, repackedPath});
        QVERIFY2(packed.ok(), qPrintable(packed.err));
        QFile repacked(repackedPath);
        QVERIFY(repacked.open(QIODevice::ReadOnly));
        QCOMPARE(repacked.readAll(), stored);
    }
};

QV_TEST_GUILESS_MAIN(TestByteMapping)
#include "tst_bytemapping.moc"
