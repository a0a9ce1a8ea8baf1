/*
 * Tests how the wording of a business sector gets from a scrambled file into the program's texts.
 * The bytes are unscrambled, read as Windows-1252 and split at CR LF into nine fields, which then
 * fill the %...% marks of messages and switch features on or off. Helpers at the top build such
 * files, and the loader's result is compared with a record written out by hand. The command line
 * tool is run as well, so that packing, unpacking and loading must agree on one format. Where the
 * Vocabulary class wraps a free function, both get the same input and must give the same answer.
 */
#include "core/ByteMapping.h"
#include "core/Cp1252.h"
#include "core/Vocabulary.h"
#include "support/CliRun.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Lets the record travel through test data columns and QFETCH, which hold their values as
// QVariant.
Q_DECLARE_METATYPE(SectorVocabulary)

namespace {

// The order is the file format: the first line is the product code, the seventh the zone label,
// the ninth the logo caption. Apart from the product code, each value differs from the built-in
// default, so a test can tell a loaded file from an ignored one. Keep it in step with feminine().
const QStringList FeminineLines{
    u"QUOR"_s,
    u"AUTO"_s,
    u"Quorvia Viviendas"_s,
    u"Vivienda"_s,
    u"Viviendas"_s,
    u"F"_s,
    u"Barrio"_s,
    u"Barrio de %PDETSING% %PRODSING%"_s,
    u"[N/A]"_s,
};

// What loading FeminineLines must give. It is spelled out field by field and not derived from the
// list, so that two swapped fields in the loader show up.
SectorVocabulary feminine()
{
    return SectorVocabulary{
        .ProductCode = u"QUOR"_s,
        .SectorCode = u"AUTO"_s,
        .ApplicationName = u"Quorvia Viviendas"_s,
        .ItemSingular = u"Vivienda"_s,
        .ItemPlural = u"Viviendas"_s,
        .ItemGender = u"F"_s,
        .ZoneLabel = u"Barrio"_s,
        .ZoneHelp = u"Barrio de %PDETSING% %PRODSING%"_s,
        .ApiLogoCaption = u"[N/A]"_s,
    };
}

// True when the whole block was accepted. The file closes as the function returns, so the bytes
// are on disk before a test calls the loader.
bool writeSectorFile(const QString &folder, const QByteArray &stored)
{
    QFile file(QDir(folder).filePath(u"sector.dat"_s));
    return file.open(QIODevice::WriteOnly) && file.write(stored) == stored.size();
}

// Encoding comes before scrambling, because the scrambling works on bytes; the reader undoes the
// two in reverse order. join() puts no separator after the last line, so a test that wants a final
// line break appends an empty string. The separator can be changed to build a file with bare LF.
QByteArray packLines(const QStringList &lines, const QString &separator = u"\r\n"_s)
{
    return ScrambleBlock(EncodeCp1252(lines.join(separator)));
}

// Adds the subcommand, so that callers pass just the action and its file names.
TestSupport::CliRun runSector(const QStringList &arguments)
{
    return TestSupport::RunCli(QStringList{u"sector"_s} + arguments);
}

// Stores the bytes unchecked, which lets cliErrors() write text that is not valid UTF-8.
bool writeUtf8(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestVocabulary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An empty folder and a folder that does not exist both give the default record, without an
    // error. The defaults are also listed as literals, since comparing with SectorVocabulary{}
    // alone would still pass if someone changed them.
    void defaultsWithoutSectorFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const SectorVocabulary words = LoadSectorVocabulary(dir.path());
        QCOMPARE(words, SectorVocabulary{});
        QCOMPARE(words.ProductCode, u"QUOR"_s);
        QCOMPARE(words.SectorCode, u"INMO"_s);
        QCOMPARE(words.ApplicationName, u"Quorvia Doredididoziv"_s);
        QCOMPARE(words.ItemSingular, u"Inmueble"_s);
        QCOMPARE(words.ItemPlural, u"Inmuebles"_s);
        QCOMPARE(words.ItemGender, u"M"_s);
        QCOMPARE(words.ZoneLabel, u"Zona-Población"_s);
        QCOMPARE(words.ZoneHelp, u"Población, municipio o barrio donde está situado %PDETSING% %PRODSING%"_s);
        QCOMPARE(words.ApiLogoCaption, u"Mostrar logo API"_s);
        QCOMPARE(LoadSectorVocabulary(dir.filePath(u"no-such-folder"_s)), SectorVocabulary{});
    }

    void sectorFileLines_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<SectorVocabulary>("expected");
        // A file counts in full or not at all: with eight lines even the eight good values are
        // dropped and the defaults stay.
        QTest::newRow("eight lines change nothing") << packLines(FeminineLines.mid(0, 8)) << SectorVocabulary{};
        QTest::newRow("nine lines change all") << packLines(FeminineLines) << feminine();
        QTest::newRow("tenth line ignored") << packLines(FeminineLines + QStringList{u"Sobra"_s}) << feminine();
        // The empty string makes the text end in CR LF, so it splits into ten pieces with an empty
        // last one. That must load just like nine.
        QTest::newRow("final line break") << packLines(FeminineLines + QStringList{QString()}) << feminine();
        // Lines end at CR LF only. With bare LF the whole text is a single line, fewer than nine,
        // so the defaults stay.
        QTest::newRow("LF only is one line") << packLines(FeminineLines, u"\n"_s) << SectorVocabulary{};
        QTest::newRow("empty file") << QByteArray() << SectorVocabulary{};

        // Index 6 is the zone label. The dash and the euro sign lie in the range where
        // Windows-1252 differs from Latin-1 (0x96 and 0x80), so decoding as Latin-1 would fail
        // this row.
        QStringList accented = FeminineLines;
        accented[6] = u"Población – Señal €"_s;
        SectorVocabulary accentedWords = feminine();
        accentedWords.ZoneLabel = accented[6];
        QTest::newRow("Windows-1252 text") << packLines(accented) << accentedWords;
    }

    void sectorFileLines()
    {
        QFETCH(QByteArray, stored);
        QFETCH(SectorVocabulary, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(writeSectorFile(dir.path(), stored));
        QCOMPARE(LoadSectorVocabulary(dir.path()), expected);
    }

    void unscrambleSectorText()
    {
        const QString text = u"QUOR\r\nZona-Población\r\n€"_s;
        QCOMPARE(UnscrambleSectorText(ScrambleBlock(EncodeCp1252(text))), text);
        // Text that was not scrambled must not come back unchanged, which shows that the step
        // really alters the bytes.
        QVERIFY(UnscrambleSectorText(EncodeCp1252(text)) != text);
    }

    // The rows describe two steps in a fixed order: marks are replaced first, then the first
    // character of the result is put in upper case. A blank or an ampersand in first place has no
    // upper case, so the letter after it stays as it is.
    void applyVocabulary_data()
    {
        QTest::addColumn<SectorVocabulary>("words");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const SectorVocabulary masculine;
        QTest::newRow("article and noun")
            << masculine << u"Borra %PDETSING% %PRODSING% actual"_s << u"Borra el Inmueble actual"_s;
        QTest::newRow("demonstrative") << masculine << u"%PPROSING% %PRODSING% ya no existe"_s
                                       << u"Este Inmueble ya no existe"_s;
        QTest::newRow("plural article") << masculine << u"ver %PDETPLUR% %PRODPLUR%"_s << u"Ver los Inmuebles"_s;
        QTest::newRow("repeated") << masculine << u"%PRODSING%, %PRODSING% y %PRODPLUR%"_s
                                  << u"Inmueble, Inmueble y Inmuebles"_s;
        // A mark in lower case, or one without its closing percent sign, is ordinary text and
        // stays.
        QTest::newRow("case-sensitive") << masculine << u"a %prodsing% %PRODSING"_s << u"A %prodsing% %PRODSING"_s;
        QTest::newRow("empty") << masculine << QString() << QString();
        QTest::newRow("leading blank") << masculine << u" %PRODPLUR% en Portada."_s << u" Inmuebles en Portada."_s;
        QTest::newRow("accented first letter")
            << masculine << u"ésta es %PDETSING% %PRODSING%"_s << u"Ésta es el Inmueble"_s;
        QTest::newRow("eñe") << masculine << u"ñandú"_s << u"Ñandú"_s;
        // This letter takes two UTF-16 units. Upper-casing the first QChar alone would leave it
        // unchanged, so the code point has to be handled as a whole.
        QTest::newRow("letter outside BMP") << masculine << u"𐐨x"_s << u"𐐀x"_s;
        QTest::newRow("mnemonic first") << masculine << u"&buscar %PRODPLUR%"_s << u"&buscar Inmuebles"_s;

        const SectorVocabulary fem = feminine();
        QTest::newRow("feminine demonstrative")
            << fem << u"%PPROSING% %PRODSING% ya no existe"_s << u"Esta Vivienda ya no existe"_s;
        QTest::newRow("feminine plural") << fem << u"Buscar %PRODPLUR%"_s << u"Buscar Viviendas"_s;
        QTest::newRow("feminine articles")
            << fem << u"%PDETSING% %PRODSING% y %PDETPLUR% %PRODPLUR%"_s << u"La Vivienda y las Viviendas"_s;

        // The noun is still the default one; a lower-case "m" gets the feminine article just as
        // "F" does.
        SectorVocabulary lowerGender;
        lowerGender.ItemGender = u"m"_s;
        QTest::newRow("gender is exactly M") << lowerGender << u"%PDETSING% %PRODSING%"_s << u"La Inmueble"_s;

        // Shows the order of the steps: both marks become "vivienda", and only the one that opens
        // the text is raised to "Vivienda". Raising the first letter before replacing would hit
        // the percent sign and change nothing.
        SectorVocabulary lowerNoun = fem;
        lowerNoun.ItemSingular = u"vivienda"_s;
        QTest::newRow("lower-case word at the start")
            << lowerNoun << u"%PRODSING% nueva, %PRODSING%"_s << u"Vivienda nueva, vivienda"_s;
    }

    void applyVocabulary()
    {
        QFETCH(SectorVocabulary, words);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(ApplyVocabulary(words, text), expected);
        QCOMPARE(Vocabulary(words).apply(text), expected);
    }

    // The position in this list is the message's index in the table, from 0 to 18, so a message
    // inserted in the middle shifts all that follow. %1 is not a vocabulary mark and has to
    // survive for a later arg() call. Leading blanks and the CR LF are part of the texts.
    void defaultMessageTable_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("expected");
        const QStringList expected{
            u"Este Inmueble tiene %1 fotografías asociadas"_s,
            u"Inmuebles \r\nPublicados: %1"_s,
            u"Inmuebles Destacados: %1"_s,
            u"¿Confirma que desea eliminar todos los datos de este Inmueble?"_s,
            u"Confirmación de Borrar Inmueble"_s,
            u"El Inmueble acaba de ser eliminado por otro usuario"_s,
            u"Este Inmueble ya no existe"_s,
            u" fotografías por Inmueble"_s,
            u"Vista Previa de la Ficha de Inmueble"_s,
            u"No es posible imprimir la Ficha de este Inmueble"_s,
            u"Imprimir la Ficha de Inmueble"_s,
            u"Información de Inmueble: "_s,
            u"No es posible enviar por E-mail la Ficha de este Inmueble"_s,
            u"Enviar por e-mail la Ficha de Inmueble"_s,
            u" Inmuebles en Portada."_s,
            u"¿Desea quitar de Portada el anuncio más antiguo y substituirlo por el Inmueble actual?"_s,
            u"Es necesaria una Referencia que identifique el Inmueble de manera única"_s,
            u"Seleccione la Carpeta en la que normalmente almacena las Fotografías de Inmuebles:"_s,
            u"Inmuebles Archivados: %1"_s,
        };
        for (int i = 0; i < expected.size(); ++i)
            QTest::addRow("%d", i) << i << expected[i];
    }

    void defaultMessageTable()
    {
        QFETCH(int, index);
        QFETCH(QString, expected);
        const MessageTable table = BuildMessageTable(SectorVocabulary{});
        QCOMPARE(table.size(), MessageTable::Count);
        QCOMPARE(table.at(index), expected);
    }

    // Looks messages up by name with a feminine noun. Only the marks vary with the vocabulary;
    // words such as "eliminado" and "Archivados" are fixed text and stay the same.
    void messageTableByName()
    {
        const MessageTable table = BuildMessageTable(feminine());
        QCOMPARE(table.at(Message::DeletedByOtherUser), u"La Vivienda acaba de ser eliminado por otro usuario"_s);
        QCOMPARE(table.at(Message::ProductGone), u"Esta Vivienda ya no existe"_s);
        QCOMPARE(table.at(Message::PicturesPerProduct), u" fotografías por Vivienda"_s);
        QCOMPARE(table.at(Message::FeaturedSuffix), u" Viviendas en Portada."_s);
        QCOMPARE(table.at(Message::ArchivedCount).arg(3), u"Viviendas Archivados: 3"_s);
        // Count is one past the last index. It and -1 must both give an empty string instead of
        // reading outside the table.
        QVERIFY(table.at(MessageTable::Count).isEmpty());
        QVERIFY(table.at(-1).isEmpty());
        // Ties the name to its number: ProductGone is index 6, the same row as in
        // defaultMessageTable_data().
        QCOMPARE(Vocabulary(feminine()).message(Message::ProductGone), table.at(6));
    }

    // Both switches need the product code QUOR together with a fitting sector. INMO turns on both,
    // AUTO the loan calculator alone, and another sector neither. The comparison is
    // case-sensitive.
    void featureSwitches_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("sector");
        QTest::addColumn<bool>("loanCalculator");
        QTest::addColumn<bool>("otherWebs");
        QTest::newRow("real estate") << u"QUOR"_s << u"INMO"_s << true << true;
        QTest::newRow("cars") << u"QUOR"_s << u"AUTO"_s << true << false;
        QTest::newRow("other sector") << u"QUOR"_s << u"NAUT"_s << false << false;
        QTest::newRow("other product") << u"OTRO"_s << u"INMO"_s << false << false;
        QTest::newRow("case matters") << u"quor"_s << u"inmo"_s << false << false;
    }

    void featureSwitches()
    {
        QFETCH(QString, product);
        QFETCH(QString, sector);
        QFETCH(bool, loanCalculator);
        QFETCH(bool, otherWebs);
        SectorVocabulary words;
        words.ProductCode = product;
        words.SectorCode = sector;
        QCOMPARE(OffersLoanCalculator(words), loanCalculator);
        QCOMPARE(OffersOtherWebs(words), otherWebs);
        QCOMPARE(Vocabulary(words).offersLoanCalculator(), loanCalculator);
        QCOMPARE(Vocabulary(words).offersOtherWebs(), otherWebs);
    }

    // The first load finds no file and gives the defaults. The second, from the same folder, must
    // see the file written in between, so load() may not keep an earlier result.
    void vocabularyLoadsFromProgramFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QCOMPARE(Vocabulary::load(dir.path()).words(), SectorVocabulary{});
        QVERIFY(writeSectorFile(dir.path(), packLines(FeminineLines)));
        const Vocabulary vocabulary = Vocabulary::load(dir.path());
        QCOMPARE(vocabulary.words(), feminine());
        QCOMPARE(vocabulary.messages().at(Message::DeleteConfirmTitle), u"Confirmación de Borrar Vivienda"_s);
    }

    // Needs the sector.dat that the build puts beside the program, and fails with a hint if it is
    // not there.
    void shippedSectorFileHoldsTheDefaults()
    {
        const QString programFolder = TestSupport::ProgramDir();
        QFile file(QDir(programFolder).filePath(u"sector.dat"_s));
        QVERIFY2(file.open(QIODevice::ReadOnly), "the build writes sector.dat into the program folder");
        const QByteArray stored = file.readAll();
        // The plain noun must not be readable in the stored bytes, which would mean the file was
        // written without scrambling.
        QVERIFY(!stored.contains("Inmueble"));
        const SectorVocabulary defaults;
        const QStringList expectedLines{defaults.ProductCode,  defaults.SectorCode, defaults.ApplicationName,
                                        defaults.ItemSingular, defaults.ItemPlural, defaults.ItemGender,
                                        defaults.ZoneLabel,    defaults.ZoneHelp,   defaults.ApiLogoCaption};
        // Stricter than the loader: the split must give exactly nine pieces, so a final line break
        // in the shipped file would fail here as a tenth, empty one.
        QCOMPARE(UnscrambleSectorText(stored).split(u"\r\n"_s), expectedLines);
        QCOMPARE(LoadSectorVocabulary(programFolder), defaults);
    }

    // Takes a text through pack, the loader and unpack. The packed file must be named sector.dat,
    // since the loader is given just the folder.
    void cliPackAndUnpack()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString source = dir.filePath(u"sector.txt"_s);
        const QString unpacked = dir.filePath(u"unpacked.txt"_s);
        // An editor's BOM and CR LF line ends are accepted.
        const QString readable = FeminineLines.join(u"\r\n"_s).replace(u"Barrio"_s, u"Población – €"_s);
        // The BOM and the last line break are added to the bytes and not to the string, so the
        // string can serve below as the expected content without them.
        QVERIFY(writeUtf8(source, "\xEF\xBB\xBF" + readable.toUtf8() + "\r\n"));

        const TestSupport::CliRun packed = runSector({u"pack"_s, source, dir.filePath(u"sector.dat"_s)});
        QCOMPARE(packed.exitCode, 0);
        const SectorVocabulary words = LoadSectorVocabulary(dir.path());
        QCOMPARE(words.ItemSingular, u"Vivienda"_s);
        QCOMPARE(words.ZoneLabel, u"Población – €"_s);
        QCOMPARE(words.ApiLogoCaption, u"[N/A]"_s);

        QCOMPARE(runSector({u"unpack"_s, dir.filePath(u"sector.dat"_s), unpacked}).exitCode, 0);
        QFile text(unpacked);
        QVERIFY(text.open(QIODevice::ReadOnly));
        // Unpacking gives UTF-8 without a BOM, with LF line ends and one LF after the last line.
        // The copy is needed because replace() works in place and the original is const.
        QCOMPARE(QString::fromUtf8(text.readAll()), QString(readable).replace(u"\r\n"_s, u"\n"_s) + u'\n');
    }

    // Exit code 1 stands for input that cannot be read or converted, 2 for a wrong call.
    void cliErrors_data()
    {
        QTest::addColumn<QByteArray>("sourceText");
        QTest::addColumn<QStringList>("arguments"); // SRC and OUT stand for the files of the test
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("messagePart");
        // The two bytes are a Greek capital omega, which Windows-1252 does not have. It is in the
        // third line, and the message must count lines from 1.
        QTest::newRow("character outside the code page")
            << "QUOR\nINMO\nOmega \xCE\xA9\n"_ba << QStringList{u"pack"_s, u"SRC"_s, u"OUT"_s} << 1 << u"Línea 3"_s;
        // The bytes 0xFF and 0xFE cannot occur in valid UTF-8.
        QTest::newRow("invalid UTF-8") << "QUOR\n\xff\xfe\n"_ba << QStringList{u"pack"_s, u"SRC"_s, u"OUT"_s} << 1
                                       << u"UTF-8"_s;
        QTest::newRow("missing file") << QByteArray() << QStringList{u"unpack"_s, u"MISSING"_s, u"OUT"_s} << 1
                                      << u"No se puede leer"_s;
        QTest::newRow("too few arguments") << QByteArray() << QStringList{u"pack"_s, u"SRC"_s} << 2 << u"Uso"_s;
        // All three arguments are given, so it is the action word that gets refused and not their
        // number.
        QTest::newRow("unknown action") << QByteArray() << QStringList{u"mix"_s, u"SRC"_s, u"OUT"_s} << 2
                                        << u"desconocida"_s;
    }

    // The source file is written for each row, also where it stays empty or is not used. The
    // placeholders are then replaced by paths in this run's own temporary folder.
    void cliErrors()
    {
        QFETCH(QByteArray, sourceText);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, messagePart);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString source = dir.filePath(u"sector.txt"_s);
        const QString target = dir.filePath(u"sector.dat"_s);
        QVERIFY(writeUtf8(source, sourceText));
        arguments.replaceInStrings(u"SRC"_s, source);
        arguments.replaceInStrings(u"OUT"_s, target);
        // This path is never created, so reading it has to fail.
        arguments.replaceInStrings(u"MISSING"_s, dir.filePath(u"missing.dat"_s));

        const TestSupport::CliRun run = runSector(arguments);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(messagePart), qPrintable(run.err));
        // Whatever went wrong, no output file may be left, not even a partial one.
        QVERIFY(!QFile::exists(target));
    }
};

QV_TEST_GUILESS_MAIN(TestVocabulary)
#include "tst_vocabulary.moc"
