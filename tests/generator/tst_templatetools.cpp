/*
 * Exercises the template tooling from end to end: source folders holding a template.ini manifest
 * and block files are packed into bytes, reopened, and unpacked into source again. Expected values
 * come from fixture folders, from small sources written into temporary folders, and from images
 * handed straight to the byte writer. The same operations are then driven through the command line
 * program and through the CMake packing step, whose output must equal what the library call
 * returns. Tests share no state beyond the fixture files on disk, which they only read, so they
 * don't depend on each other's order.
 */
#include "core/ByteMapping.h"
#include "core/Cp1252.h"
#include "generator/DesignTemplate.h"
#include "generator/TemplateSource.h"
#include "support/CliRun.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using TestSupport::CliRun;
using TestSupport::RunCli;

namespace {

// An empty name gives the templates folder itself with a trailing slash, which the build step test
// passes through cleanPath.
QString fixture(const QString &name)
{
    return TestSupport::SourceDir() + u"/tests/fixtures/templates/"_s + name;
}

// Returns an empty array when the file can't be opened, so the result alone doesn't tell a missing
// file from an empty one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates missing parent folders first, so callers can pass paths such as pics/a.png directly. The
// result is true only if the write accepted the full byte count.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A source folder with one entry whose file holds the given UTF-8 text.
struct OneEntrySource
{
    // QTemporaryDir deletes the folder when it is destroyed, so the struct has to outlive the
    // packing of its contents.
    QTemporaryDir dir;

    // entryLines is appended after the last line of the [entry] section, so its keys belong to
    // that entry. The default adds a params value, which lets tests see how computed section
    // lengths combine with params given by hand.
    explicit OneEntrySource(const QByteArray &fileText, const QByteArray &entryLines = "params = FIELDDEFID=3\n")
    {
        writeFile(dir.filePath(u"template.ini"_s),
                  "name = Uno\n[entry]\nkind = ChoiceListBlock\nname = %%CHOICES%%\nfile = bloque.html\n" + entryLines);
        writeFile(dir.filePath(u"bloque.html"_s), fileText);
    }
};

// Logs the packer's message on failure and still returns the result. QVERIFY can't do this here
// because it leaves the function with a bare return, so each caller checks ok itself.
TemplatePackResult packOrFail(const QString &dir)
{
    const TemplatePackResult packed = PackTemplateSource(dir);
    if (!packed.ok)
        qWarning("%s", qPrintable(packed.message));
    return packed;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table of
// rows for the slot of the same name, which then runs once per row.
class TestTemplateTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before the other slots. If it fails, Qt Test doesn't run them, so a wrong source path
    // shows up as one clear message.
    void initTestCase()
    {
        QVERIFY2(QFileInfo(fixture(u"basic/template.ini"_s)).isFile(), "the fixture templates are missing");
    }

    // Packs the fixture, reopens the bytes with DesignTemplate and checks header, entry order,
    // text conversion, section lengths and raw storage. Entry indexes below follow the order in
    // the kinds list, counting from 0.
    void packsTheFixture()
    {
        const TemplatePackResult packed = packOrFail(fixture(u"basic"_s));
        QVERIFY(packed.ok);
        QCOMPARE(packed.outputName, u"Basica"_s);
        QCOMPARE(packed.entryCount, 9);

        DesignTemplate design;
        QVERIFY(design.OpenTemplateBytes(packed.bytes).ok);
        QCOMPARE(design.header().name.trimmed(), u"Fixture Básica"_s);
        QCOMPARE(design.header().scrambled, quint8(1));
        QCOMPARE(design.header().featuredA, quint8(4));
        QCOMPARE(design.header().featuredB, quint8(2));
        // The value holds a comma and a space, so a parameter value has to run on past both of
        // them.
        QCOMPARE(TemplateParam(design.header().params, u"CUSTOMFILES"), u"banner.jpg, oferta.pdf"_s);

        QList<qint16> kinds;
        for (const TemplateEntry &entry : design.entries())
            kinds.append(entry.kind);
        // The numbers are stored entry kinds in manifest order. Reordering entries in the fixture
        // also shifts the indexes used in the rest of this test.
        QCOMPARE(kinds, (QList<qint16>{1, 4, 22, 23, 3, 12, 21, 19, 13}));

        // Text became Windows-1252, one byte per character.
        const QByteArray index = design.EntryBlock(0);
        // The block is decoded from Windows-1252 and the source from UTF-8, so they are compared
        // as characters; their byte lengths differ wherever the page has accents. The two checks
        // after it pin ñ to the byte F1 and € to the byte 80.
        QCOMPARE(DecodeCp1252(index), QString::fromUtf8(readFile(fixture(u"basic/index.html"_s))));
        QVERIFY(index.contains("A\xF1o 2024"));
        QVERIFY(index.contains("\x80"));

        // Marker lines, with their line breaks, are not part of the block.
        const EntrySectionTexts zones = design.EntrySections(1);
        QCOMPARE(zones.start, u"<select name=\"zona\">\n"_s);
        QCOMPARE(zones.middle, u"<option value=\"%ZONEID%\">%ZONENAME%</option>\n"_s);
        QCOMPARE(zones.end, u"</select>\n"_s);
        // The lengths count the line break of each section but not the markers: the select tag is
        // 20 characters plus a break, giving 21, the option line is 44 plus 1, and the closing tag
        // 9 plus 1.
        QCOMPARE(design.entries()[1].params.trimmed(), u"START=21;MIDDLE=45;END=10"_s);

        // Inline markers.
        const EntrySectionTexts languages = design.EntrySections(2);
        QCOMPARE(languages.start, u"<ul class=\"idiomas\">"_s);
        QCOMPARE(languages.middle, u"<li><a href=\"index%LID%.html\">%LID%</a></li>"_s);
        QCOMPARE(languages.end, u"</ul>"_s);

        // Computed lengths go before the entry's own params.
        QCOMPARE(design.entries()[3].params.trimmed(), u"START=0;MIDDLE=25;END=0;FIELDDEFID=3"_s);
        QCOMPARE(TemplateParam(design.entries()[3].params, u"FIELDDEFID"), u"3"_s);

        QCOMPARE(design.EntryBlock(4), readFile(fixture(u"basic/estilos.css"_s)));
        // lastIndex is the block's size minus one, so -1 stands for an entry with no bytes.
        QCOMPARE(design.entries()[5].lastIndex, -1);
        QCOMPARE(TemplateParam(design.entries()[5].params, u"RESIZE"), u"120X90"_s);
        QCOMPARE(design.entries()[6].name.trimmed(), u"ES|EN"_s);
        QCOMPARE(design.EntryBlock(8), readFile(fixture(u"basic/preview.png"_s))); // byte for byte

        // Stored scrambled: the file holds the mapped bytes.
        const TemplateEntry &preview = design.entries()[8];
        // position counts from 1 and lastIndex is one less than the size, hence the -1 and +1.
        // EntryBlock above returned the original picture, while the raw slice equals the output of
        // ScrambleBlock, so unscrambling happens on reading.
        QCOMPARE(packed.bytes.mid(preview.position - 1, preview.lastIndex + 1),
                 ScrambleBlock(readFile(fixture(u"basic/preview.png"_s))));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("scrambled, pictures, marked blocks") << fixture(u"basic"_s);
        QTest::newRow("plain, CR LF") << fixture(u"plain"_s);
    }

    // Packs a source, unpacks the bytes into a new folder and packs that again. Both packed
    // results must match byte for byte, so whatever the format stores has to survive the trip
    // through the manifest and block files.
    void roundTrip()
    {
        QFETCH(QString, source);
        const TemplatePackResult first = packOrFail(source);
        QVERIFY(first.ok);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The output name is passed in separately from the packed bytes. The new folder is called
        // src, so the equal outputName checked below can't have been taken from the folder.
        const TemplateUnpackResult unpacked = UnpackTemplate(first.bytes, dir.filePath(u"src"_s), first.outputName);
        QVERIFY2(unpacked.ok, qPrintable(unpacked.message));
        const TemplatePackResult second = packOrFail(dir.filePath(u"src"_s));
        QVERIFY(second.ok);
        QCOMPARE(second.outputName, first.outputName);
        QCOMPARE(second.bytes.size(), first.bytes.size());
        // QVERIFY with == is enough here, since the sizes were already compared and a dump of
        // binary content would tell little.
        QVERIFY(second.bytes == first.bytes);
        QCOMPARE(unpacked.files.first(), u"template.ini"_s);
        for (const QString &file : unpacked.files)
            QVERIFY2(QFileInfo(dir.filePath(u"src/"_s + file)).isFile(), qPrintable(file));
    }

    // Checks the form of the unpacked source, not only that it packs again: block files are named
    // by index and kind, and section lengths turn back into markers.
    void unpackedSourceIsReadable()
    {
        const TemplatePackResult packed = packOrFail(fixture(u"plain"_s));
        QVERIFY(packed.ok);
        QTemporaryDir dir;
        QVERIFY(UnpackTemplate(packed.bytes, dir.path(), u"Plain"_s).ok);
        // The marked file comes back as it was written, CR LF included.
        QCOMPARE(readFile(dir.filePath(u"00-IndexPage.html"_s)), readFile(fixture(u"plain/index.html"_s)));
        const QString manifest = QString::fromUtf8(readFile(dir.filePath(u"template.ini"_s)));
        QVERIFY(manifest.contains(u"\nkind = IndexPage\n"_s));
        QVERIFY(manifest.contains(u"\nscrambled = no\n"_s));
        // With the markers restored in the file, the lengths must stay out of the manifest; pack
        // refuses an entry that has both, as a row in packErrors_data shows.
        QVERIFY(!manifest.contains(u"START="_s));
    }

    // Templates not made by pack still unpack into a source that packs to the same bytes.
    void roundTripOfOtherTemplates_data()
    {
        QTest::addColumn<QString>("params");
        QTest::addColumn<QByteArray>("block");
        // The lengths add up to 3 while the block has 6 bytes, so markers alone can't express
        // them.
        QTest::newRow("lengths not covering the text") << u"START=1;MIDDLE=1;END=1"_s << QByteArray("abcdef");
        // Computing the length again would give START=1 and lose the leading zero.
        QTest::newRow("lengths with leading zero") << u"START=01;MIDDLE=1;END=1"_s << QByteArray("abc");
        QTest::newRow("items in another order") << u"MIDDLE=1;START=1;END=1"_s << QByteArray("abc");
        // Computed lengths end without a separator when no other params follow, so this last
        // semicolon would be lost.
        QTest::newRow("trailing separator") << u"START=1;MIDDLE=1;END=1;"_s << QByteArray("abc");
        // The block has marker text but no lengths. Read back as ordinary marked text, it would be
        // split in two and gain lengths it never had.
        QTest::newRow("marker in the text") << QString() << QByteArray("a<!--qv:middle-->b");
        // The marker is 16 characters long, so START=17 covers it and the letter a, and MIDDLE=1
        // covers b. Here the marker is content and must not be taken as a divider.
        QTest::newRow("marker in a section") << u"START=17;MIDDLE=1;END=0"_s << QByteArray("<!--qv:middle-->ab");
        // The first five bytes have no character assigned in Windows-1252. The explicit size of 7
        // keeps the final zero byte, which would otherwise end the string.
        QTest::newRow("bytes not in 1252 order") << QString() << QByteArray("\x81\x8D\x8F\x90\x9D\xFF\x00", 7);
    }

    // Builds the template with WriteTemplateBytes instead of packing a source, which allows params
    // and blocks that pack wouldn't produce. The second entry, of kind 99, checks that an entry
    // outside the usual kinds also comes back.
    void roundTripOfOtherTemplates()
    {
        QFETCH(QString, params);
        QFETCH(QByteArray, block);
        TemplateImage image;
        image.name = u"Otra"_s;
        image.scrambled = 2;
        image.entries.append({static_cast<qint16>(EntryKind::GalleryBlock), u"%%G%%"_s, params, block});
        image.entries.append({99, u"raro"_s, QString(), QByteArray("\x01\x02")});
        const TemplateBytesResult written = WriteTemplateBytes(image);
        QVERIFY(written.ok);

        QTemporaryDir dir;
        const TemplateUnpackResult unpacked = UnpackTemplate(written.bytes, dir.path(), u"Otra"_s);
        QVERIFY2(unpacked.ok, qPrintable(unpacked.message));
        const TemplatePackResult again = packOrFail(dir.path());
        QVERIFY(again.ok);
        QVERIFY(again.bytes == written.bytes);
    }

    // Rows give a marked text and the three sections expected from it. A marker alone on its line
    // takes its line break with it, while an inline marker removes only itself.
    void sectionsFromMarkers_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("middle");
        QTest::addColumn<QString>("end");
        QTest::newRow("marker lines") << QByteArray("a\n<!--qv:middle-->\nb\n<!--qv:end-->\nc\n") << u"a\n"_s
                                      << u"b\n"_s << u"c\n"_s;
        QTest::newRow("inline") << QByteArray("<ul><!--qv:middle--><li>x</li><!--qv:end--></ul>") << u"<ul>"_s
                                << u"<li>x</li>"_s << u"</ul>"_s;
        QTest::newRow("CR LF lines") << QByteArray("a\r\n<!--qv:middle-->\r\nb\r\n<!--qv:end-->\r\nc") << u"a\r\n"_s
                                     << u"b\r\n"_s << u"c"_s;
        // A missing marker leaves its section empty: with only the middle marker at the top, both
        // START and END are 0.
        QTest::newRow("only middle") << QByteArray("<!--qv:middle-->\n<li/>\n") << QString() << u"<li/>\n"_s
                                     << QString();
        QTest::newRow("only end") << QByteArray("abc<!--qv:end-->xyz") << u"abc"_s << QString() << u"xyz"_s;
        QTest::newRow("marker at the very end")
            << QByteArray("a\n<!--qv:middle-->") << u"a\n"_s << QString() << QString();
        // The space before the marker means it isn't alone on its line, so it counts as inline:
        // the space stays in the start section and the line break opens the middle one.
        QTest::newRow("blank before marker")
            << QByteArray("a\n <!--qv:middle-->\nb") << u"a\n "_s << u"\nb"_s << QString();
        // Lengths are counted in stored characters, not UTF-8 bytes: Año gives 3 although it takes
        // 4 bytes in the source file.
        QTest::newRow("accented") << QByteArray("Año<!--qv:middle-->€<!--qv:end-->ñ") << u"Año"_s << u"€"_s << u"ñ"_s;
    }

    void sectionsFromMarkers()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, start);
        QFETCH(QString, middle);
        QFETCH(QString, end);
        OneEntrySource source(text);
        const TemplatePackResult packed = packOrFail(source.dir.path());
        QVERIFY(packed.ok);
        DesignTemplate design;
        QVERIFY(design.OpenTemplateBytes(packed.bytes).ok);
        const EntrySectionTexts sections = design.EntrySections(0);
        QCOMPARE(sections.start, start);
        QCOMPARE(sections.middle, middle);
        QCOMPARE(sections.end, end);
        // The sections joined in order must give the whole text back, so no character is lost or
        // counted twice at a boundary.
        QCOMPARE(design.EntryText(0), start + middle + end);
        // For the marker lines row this gives START=2;MIDDLE=2;END=2;FIELDDEFID=3, since each
        // section is one letter and a line break.
        QCOMPARE(design.entries()[0].params.trimmed(),
                 u"START=%1;MIDDLE=%2;END=%3;FIELDDEFID=3"_s.arg(start.size()).arg(middle.size()).arg(end.size()));
    }

    // Each row gives a manifest, the content of index.html and a piece of the expected message.
    // Messages are matched in part, so changing their wording or line numbering means updating
    // these rows.
    void packErrors_data()
    {
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");
        const QByteArray entry = "[entry]\nkind = IndexPage\nname = index.html\nfile = index.html\n";
        const QByteArray page = "<html>\n</html>\n";
        QTest::newRow("character outside 1252") << entry << QByteArray("<p>\n<b>\n<i>Ω</i>\n") << u"Línea 3 de «"_s;
        QTest::newRow("character names the file") << entry << QByteArray("\xE2\x84\xA6") << u"index.html»"_s;
        // The emoji lies outside the basic plane and takes two UTF-16 units in a QString; the
        // message has to show the whole character, not half of the pair.
        QTest::newRow("emoji") << entry << QByteArray("a\n\xF0\x9F\x98\x80") << u"el carácter «😀»"_s;
        QTest::newRow("invalid UTF-8") << entry << QByteArray("a\xFF") << u"no es texto UTF-8 válido"_s;
        QTest::newRow("name outside 1252") << QByteArray("name = Ωmega\n") + entry << page << u"Línea 1 de «"_s;
        // One character over the limit of 50, the same limit writerRefusesWhatDoesNotFit checks on
        // the writer.
        QTest::newRow("header name too long")
            << "name = " + QByteArray(51, 'n') + "\n" + entry << page << u"«name» tiene 51 caracteres y caben 50"_s;
        QTest::newRow("entry name too long")
            << QByteArray("[entry]\nkind = StaticFile\nname = ") + QByteArray(26, 'n') + "\n"
            << page << u"Línea 3 de «"_s;
        // The limit applies after the computed lengths are added: START=1;MIDDLE=1;END=0; is 23
        // characters, and 180 more make 203. The params given by hand would have fitted alone.
        QTest::newRow("params too long with lengths")
            << entry + "params = " + QByteArray(180, 'p') + "\n"
            << QByteArray("a<!--qv:middle-->b") << u"«params» tiene 203 caracteres y caben 200"_s;
        QTest::newRow("unknown kind") << QByteArray("[entry]\nkind = HomePage\n") << page << u"Línea 2 de «"_s;
        QTest::newRow("kind missing") << QByteArray("name = x\n[entry]\nname = y\n") << page
                                      << u"la entrada no tiene «kind»"_s;
        QTest::newRow("unknown key") << QByteArray("nombre = x\n") << page << u"clave desconocida «nombre»"_s;
        QTest::newRow("key twice") << entry + "name = otra\n" << page << u"Línea 5 de «"_s;
        QTest::newRow("unknown section") << QByteArray("[header]\n") << page << u"sección desconocida"_s;
        QTest::newRow("no equals") << QByteArray("name\n") << page << u"se esperaba «clave = valor»"_s;
        QTest::newRow("file missing") << QByteArray("[entry]\nkind = IndexPage\nfile = none.html\n") << page
                                      << u"no existe el fichero «none.html»"_s;
        QTest::newRow("file outside the folder") << QByteArray("[entry]\nkind = IndexPage\nfile = ../index.html\n")
                                                 << page << u"debe ser un fichero dentro de la carpeta"_s;
        QTest::newRow("absolute file") << QByteArray("[entry]\nkind = IndexPage\nfile = /etc/hostname\n") << page
                                       << u"debe ser un fichero dentro de la carpeta"_s;
        QTest::newRow("marker twice") << entry << QByteArray("a\n<!--qv:end-->\nb\n<!--qv:end-->\n")
                                      << u"Línea 4 de «"_s;
        QTest::newRow("end before middle") << entry << QByteArray("<!--qv:end-->x<!--qv:middle-->") << u"va antes de"_s;
        // Lengths come either from params or from markers. Accepting both would leave two START
        // values for one entry.
        QTest::newRow("lengths given by hand and by markers")
            << entry + "params = START=4\n"
            << QByteArray("a<!--qv:middle-->b") << u"salen de las marcas"_s;
        QTest::newRow("featured out of range")
            << QByteArray("featuredA = 256\n") << page << u"«featuredA» debe ser un número entre 0 y 255"_s;
        QTest::newRow("scrambled word") << QByteArray("scrambled = sí\n") << page << u"«scrambled»"_s;
        QTest::newRow("output with folder") << QByteArray("output = ../x\n") << page << u"«output»"_s;
        QTest::newRow("encoding word") << entry + "encoding = utf8\n" << page << u"«encoding»"_s;
        // 102 minimal entries, one more than the limit of 101.
        QByteArray many;
        for (int i = 0; i < 102; ++i)
            many += "[entry]\nkind = PictureSize\n";
        QTest::newRow("102 entries") << many << page << u"como mucho 101 entradas"_s;
    }

    void packErrors()
    {
        QFETCH(QByteArray, manifest);
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(u"template.ini"_s), manifest));
        QVERIFY(writeFile(dir.filePath(u"index.html"_s), file));
        // Calls PackTemplateSource directly because failure is the expected result and shouldn't
        // fill the log with warnings.
        const TemplatePackResult packed = PackTemplateSource(dir.path());
        QVERIFY(!packed.ok);
        // A refused source gives no bytes at all, so a caller can't write out half a template.
        QVERIFY(packed.bytes.isEmpty());
        QVERIFY2(packed.message.contains(expected), qPrintable(packed.message));
    }

    // An empty folder and a folder that doesn't exist are both refused; the first message has to
    // name the missing manifest.
    void packWithoutManifest()
    {
        QTemporaryDir dir;
        const TemplatePackResult packed = PackTemplateSource(dir.path());
        QVERIFY(!packed.ok);
        QVERIFY2(packed.message.contains(u"template.ini"_s), qPrintable(packed.message));
        QVERIFY(!PackTemplateSource(dir.filePath(u"none"_s)).ok);
    }

    // Checks how an entry's file is read: .png as raw bytes, .css as UTF-8 text to convert, and
    // .txt as raw bytes only because the entry says encoding = binary.
    void binaryAndTextByExtension()
    {
        QTemporaryDir dir;
        // The bytes aren't valid UTF-8 and include a character that Windows-1252 lacks, so packing
        // would fail if the picture were treated as text.
        const QByteArray picture("\x89PNG\r\n\x1a\n\xE2\x84\xA6 not text", 20);
        QVERIFY(writeFile(dir.filePath(u"template.ini"_s),
                          "[entry]\nkind = StaticFile\nname = a.png\nfile = pics/a.png\n"
                          "[entry]\nkind = StaticFile\nname = b.dat\nfile = b.txt\nencoding = binary\n"
                          "[entry]\nkind = StaticFile\nname = c.css\nfile = c.css\n"));
        QVERIFY(writeFile(dir.filePath(u"pics/a.png"_s), picture));
        QVERIFY(writeFile(dir.filePath(u"b.txt"_s), "\xE2\x82\xAC"));
        QVERIFY(writeFile(dir.filePath(u"c.css"_s), "\xE2\x82\xAC"));
        const TemplatePackResult packed = packOrFail(dir.path());
        QVERIFY(packed.ok);
        DesignTemplate design;
        QVERIFY(design.OpenTemplateBytes(packed.bytes).ok);
        QCOMPARE(design.EntryBlock(0), picture);
        // The same three bytes of the euro sign go into both files: they stay as they are here and
        // become the single byte 80 in the CSS entry.
        QCOMPARE(design.EntryBlock(1), QByteArray("\xE2\x82\xAC"));
        QCOMPARE(design.EntryBlock(2), QByteArray("\x80"));
    }

    // Checks the writer's own limits, without the manifest parser in front of it. The image is
    // reused, so each step first clears the previous reason for refusal.
    void writerRefusesWhatDoesNotFit()
    {
        TemplateImage image;
        image.name = QString(51, u'x');
        QVERIFY(!WriteTemplateBytes(image).ok);
        image.name = u"Ω"_s;
        QVERIFY(!WriteTemplateBytes(image).ok);
        image.name.clear();
        image.entries.resize(102);
        QVERIFY(!WriteTemplateBytes(image).ok);
        // 101 default entries with an empty name are accepted, which shows that the refusal just
        // before was due to the count alone. It also leaves a valid image for the params check,
        // where 201 is one over the limit.
        image.entries.resize(101);
        QVERIFY(WriteTemplateBytes(image).ok);
        image.entries[0].params = QString(201, u'p');
        QVERIFY(!WriteTemplateBytes(image).ok);
    }

    // Refusals must leave the disk as it was: existing files stay untouched and, for damaged
    // input, the target folder isn't created.
    void unpackRefusals()
    {
        QTemporaryDir dir;
        const TemplatePackResult packed = packOrFail(fixture(u"plain"_s));
        QVERIFY(packed.ok);
        QVERIFY(writeFile(dir.filePath(u"full/keep.txt"_s), "mine"));
        const TemplateUnpackResult intoFull = UnpackTemplate(packed.bytes, dir.filePath(u"full"_s), u"x"_s);
        QVERIFY(!intoFull.ok);
        QVERIFY2(intoFull.message.contains(u"no está vacía"_s), qPrintable(intoFull.message));
        QCOMPARE(readFile(dir.filePath(u"full/keep.txt"_s)), QByteArray("mine"));

        // Dropping only the last byte is enough for the template to count as damaged.
        const TemplateUnpackResult damaged = UnpackTemplate(packed.bytes.chopped(1), dir.filePath(u"d"_s), u"x"_s);
        QVERIFY(!damaged.ok);
        QCOMPARE(damaged.message, TemplateDamagedMessage());
        QVERIFY(!QFileInfo::exists(dir.filePath(u"d"_s)));

        TemplateImage lineBreak;
        // The manifest holds one key and value per line, so a name with a line break has no form
        // there and unpacking is refused.
        lineBreak.entries.append({1, u"a\nb"_s, QString(), QByteArray("x")});
        const TemplateUnpackResult broken =
            UnpackTemplate(WriteTemplateBytes(lineBreak).bytes, dir.filePath(u"b"_s), u"x"_s);
        QVERIFY(!broken.ok);
    }

    // Covers the exit codes scripts rely on: 0 for success, 1 when a well-formed command fails on
    // its data or files, and 2 when the command itself is incomplete or unknown.
    void cliExitCodes()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString packedPath = dir.filePath(u"out/Basica.qvt"_s);
        const CliRun pack = RunCli({u"template"_s, u"pack"_s, fixture(u"basic"_s), packedPath});
        QCOMPARE(pack.exitCode, 0);
        QVERIFY(readFile(packedPath) == PackTemplateSource(fixture(u"basic"_s)).bytes);

        const CliRun info = RunCli({u"template"_s, u"info"_s, packedPath});
        QCOMPARE(info.exitCode, 0);
        QVERIFY2(info.out.contains(u"Nombre: Fixture Básica\n"_s), qPrintable(info.out));
        // The total is the sum of featuredA and featuredB from the fixture, 4 and 2.
        QVERIFY(info.out.contains(u"Productos destacados: 6 (4 + 2)\n"_s));
        QVERIFY(info.out.contains(u"Idiomas: ES|EN\n"_s));
        QVERIFY(info.out.contains(u"Entradas: 9\n"_s));
        const QStringList lines = info.out.split(u'\n');
        const auto zoneLine = std::find_if(lines.cbegin(), lines.cend(),
                                           [](const QString &line) { return line.contains(u"ZoneChoiceBlock"_s); });
        QVERIFY(zoneLine != lines.cend());
        // simplified() reduces the column padding to single spaces, so the widths may change
        // freely. The last number is the block size, 21 + 45 + 10 = 76.
        QCOMPARE(zoneLine->simplified(), u"1 ZoneChoiceBlock %%ZONECHOICE%% START=21;MIDDLE=45;END=10 76"_s);

        const QString unpackDir = dir.filePath(u"src"_s);
        QCOMPARE(RunCli({u"template"_s, u"unpack"_s, packedPath, unpackDir}).exitCode, 0);
        QVERIFY(readFile(unpackDir + u"/template.ini"_s).contains("output = Basica\n"));
        // The first unpack filled the folder, so repeating the same command has to fail instead of
        // overwriting it.
        const CliRun again = RunCli({u"template"_s, u"unpack"_s, packedPath, unpackDir});
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(again.err.contains(u"no está vacía"_s), qPrintable(again.err));

        QVERIFY(writeFile(dir.filePath(u"bad/template.ini"_s), "featuredB = mucho\n"));
        const CliRun bad = RunCli({u"template"_s, u"pack"_s, dir.filePath(u"bad"_s), dir.filePath(u"bad.qvt"_s)});
        QCOMPARE(bad.exitCode, 1);
        QVERIFY2(bad.err.contains(u"«featuredB» debe ser un número entre 0 y 255"_s), qPrintable(bad.err));
        // A failed pack must not leave an output file behind, or a later step could take it for a
        // finished template.
        QVERIFY(!QFileInfo::exists(dir.filePath(u"bad.qvt"_s)));

        QVERIFY(writeFile(dir.filePath(u"wrong.qvt"_s), "not a template"));
        const CliRun wrong = RunCli({u"template"_s, u"info"_s, dir.filePath(u"wrong.qvt"_s)});
        QCOMPARE(wrong.exitCode, 1);
        QVERIFY(wrong.err.contains(u"Error: no se reconoce el formato de la plantilla seleccionada"_s));
        QCOMPARE(RunCli({u"template"_s, u"info"_s, dir.filePath(u"none.qvt"_s)}).exitCode, 1);

        QCOMPARE(RunCli({u"template"_s}).exitCode, 2);
        QCOMPARE(RunCli({u"template"_s, u"pack"_s, fixture(u"basic"_s)}).exitCode, 2);
        const CliRun unknown = RunCli({u"template"_s, u"show"_s, packedPath});
        QCOMPARE(unknown.exitCode, 2);
        QVERIFY(unknown.err.contains(u"«show»"_s));
    }

    // The build's packing step, run as its own small CMake project.
    void buildStepPacksEveryFolder()
    {
        // Without cmake and ninja the test is skipped, not failed, because both are tools of the
        // machine and not part of what is tested.
        const QString cmake = QStandardPaths::findExecutable(u"cmake"_s);
        if (cmake.isEmpty() || QStandardPaths::findExecutable(u"ninja"_s).isEmpty())
            QSKIP("cmake and ninja are needed to run the build step");
        const QString helper = TestSupport::SourceDir() + u"/templates/PackTemplates.cmake"_s;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(dir.filePath(u"none"_s)));

        // Writes a project that includes the real helper, then configures and builds it in its own
        // folder, so the two calls below don't share a build tree. Returns true only if both steps
        // exit with 0, and prints their output otherwise.
        const auto build = [&](const QString &root, const QString &name) {
            const QString project = dir.filePath(name);
            // The project declares no languages, so configuring needs no compiler. The paths go in
            // through a single arg call, which replaces the placeholders in one pass; chained
            // calls could mistake a percent sign inside a path for a placeholder.
            writeFile(project + u"/CMakeLists.txt"_s,
                      (u"cmake_minimum_required(VERSION 3.25)\nproject(PackCheck NONE)\ninclude(\"%1\")\n"
                       u"qv_pack_templates(templates SOURCE_ROOT \"%2\" OUTPUT_DIR \"%3\" PACKER \"%4\" "
                       u"template pack)\n"_s)
                          .arg(helper, root, project + u"/bin/templates"_s, TestSupport::CliPath())
                          .toUtf8());
            QProcess configure;
            configure.start(cmake, {u"-S"_s, project, u"-B"_s, project + u"/build"_s, u"-G"_s, u"Ninja"_s});
            // The limit is in milliseconds, two minutes for each step.
            configure.waitForFinished(120000);
            QProcess make;
            make.start(cmake, {u"--build"_s, project + u"/build"_s});
            make.waitForFinished(120000);
            const bool ok =
                configure.exitCode() == 0 && make.exitStatus() == QProcess::NormalExit && make.exitCode() == 0;
            if (!ok)
                qWarning("%s%s", configure.readAllStandardError().constData(),
                         make.readAllStandardOutput().constData());
            return ok;
        };

        QVERIFY(build(QDir::cleanPath(fixture(QString())), u"fixtures"_s));
        QDir output(dir.filePath(u"fixtures/bin/templates"_s));
        // The basic folder yields Basica.qvt, so files are named after the packer's outputName and
        // not simply after the folder. The exact list also fails if a folder is skipped or an
        // extra file appears.
        QCOMPARE(output.entryList(QDir::Files, QDir::Name), (QStringList{u"Basica.qvt"_s, u"plain.qvt"_s}));
        QVERIFY(readFile(output.filePath(u"Basica.qvt"_s)) == PackTemplateSource(fixture(u"basic"_s)).bytes);
        QVERIFY(readFile(output.filePath(u"plain.qvt"_s)) == PackTemplateSource(fixture(u"plain"_s)).bytes);

        // A root without template folders must still configure and build without error.
        QVERIFY(build(dir.filePath(u"none"_s), u"empty"_s));
        QVERIFY(!QFileInfo::exists(dir.filePath(u"empty/bin/templates/Basica.qvt"_s)));
    }
};

// The class is declared in a .cpp file, so the generated moc code has to be included at the end of
// it; without it the Q_OBJECT members would have no definitions.
QV_TEST_GUILESS_MAIN(TestTemplateTools)
#include "tst_templatetools.moc"
