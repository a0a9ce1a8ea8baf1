/*
 * Checks what a new catalog contains and how creating one behaves, through the library call and
 * through the command line. The content test reads a fresh fixture by way of CatalogQueries and
 * expects fixed counts, orders and captions, so a change to the starter content has to be made
 * here too. The overwrite test also runs per engine, while the folder and command-line tests use
 * SQLite files only. Where a second creation must be refused, the file's digest is taken before
 * and after to show that not a byte changed.
 */
#include "support/CliRun.h"
#include "support/TestCatalog.h"
#include "support/TestMain.h"

#include "catalog/CatalogQueries.h"
#include "catalog/CatalogSchema.h"
#include "catalog/StarterCatalog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlRecord>
#include <QTest>

using namespace Qt::StringLiterals;
using TestSupport::CliRun;
using TestSupport::RunCli;

namespace {

// The Spanish text of a one-entry multi-language list ("ESPisos#ENFlats" -> "Pisos").
QString translation(const QString &list, const QString &lang)
{
    // Each part starts with its language code, and mid(2) relies on codes of two letters. For "EN"
    // in "ESPisos#ENFlats" the first part is passed over and the second gives "Flats". A language
    // that is not in the list gives an empty string.
    for (const QString &part : list.split(u'#')) {
        if (part.startsWith(lang))
            return part.mid(2);
    }
    return {};
}

// Returns an empty array when the file cannot be opened. Equal digests mean equal content,
// whatever the file's time stamps say.
QByteArray digestOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

class StarterCatalogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void starterContent_data() { TestCatalog::addEngineRows(); }
    void starterContent()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        const CatalogQueries queries(fixture.catalog());
        QCOMPARE(fixture.catalog().schemaVersion(), CatalogSchemaVersion);
        QCOMPARE(queries.productCount().value(), 0);

        const QList<QSqlRecord> fields = queries.fieldDefinitions().value();
        // The total is made of the 8 public fields, ids 0 to 7, and the 13 internal ones, ids 8 to
        // 20, which are checked separately below.
        QCOMPARE(fields.size(), 21);
        QStringList spanish, english, types;
        for (int i = 0; i < 8; ++i) {
            const QSqlRecord &field = fields.at(i);
            QCOMPARE(field.value(u"FieldDefId"_s).toInt(), i);
            spanish << translation(field.value(u"Caption"_s).toString(), u"ES"_s);
            english << translation(field.value(u"Caption"_s).toString(), u"EN"_s);
            types << field.value(u"Type"_s).toString();
            QVERIFY(!field.value(u"ToolTipText"_s).toString().isEmpty());
        }
        QCOMPARE(spanish.mid(0, 6), (QStringList{u"Superficie (m²)"_s, u"Tipo"_s, u"Hab. individuales"_s,
                                                 u"Hab. dobles"_s, u"Baños"_s, u"Aseos"_s}));
        // translation() gives an empty string for a missing language, so this fails if any of the
        // eight captions lacks its English text.
        QVERIFY(!english.contains(QString()));
        QCOMPARE(types.at(1), u"O"_s);
        QCOMPARE(types.count(u"B"_s), 1);
        QVERIFY(!types.contains(u"I"_s));
        QVERIFY(types.contains(u"T"_s));

        // Two separators are nested: "|" divides the choices and "#" divides the languages within
        // one choice. Splitting at "|" has to come first.
        const QStringList choices = fields.at(1).value(u"Choices"_s).toString().split(u'|');
        QStringList choicesEs;
        for (const QString &choice : choices) {
            choicesEs << translation(choice, u"ES"_s);
            QVERIFY2(!translation(choice, u"EN"_s).isEmpty(), qPrintable(choice));
        }
        QCOMPARE(choicesEs, (QStringList{u"Obra Nueva"_s, u"Pisos"_s, u"Casas"_s, u"Terrenos"_s, u"Alquiler"_s,
                                         u"Fincas Rústicas"_s, u"Locales"_s, u"Garajes"_s}));
        QVERIFY(choices.contains(u"ESPisos#ENFlats"_s));
        // The default is a position in the list of choices, not its text. With eight choices it
        // may be 0 to 7.
        const int defaultChoice = fields.at(1).value(u"DefaultValue"_s).toInt();
        QVERIFY(defaultChoice >= 0 && defaultChoice < choices.size());

        QCOMPARE(queries.publicFieldCount().value(), 8);
        const QList<QSqlRecord> internal = queries.internalFieldDefinitions().value();
        QCOMPARE(internal.size(), 13);
        for (int k = 0; k < 13; ++k) {
            // Internal ids continue right after the public ones, so position 0 is field 8 and
            // position 4, checked below for "Cliente", is field 12.
            QCOMPARE(internal.at(k).value(u"FieldDefId"_s).toInt(), 8 + k);
            QVERIFY(!internal.at(k).value(u"Caption"_s).toString().isEmpty());
        }
        QVERIFY(internal.at(0).value(u"Caption"_s).toString().contains(u"Propietario"_s));
        QVERIFY(internal.at(4).value(u"Caption"_s).toString().contains(u"Cliente"_s));

        QStringList codes, names;
        for (const QSqlRecord &language : queries.languages().value()) {
            codes << language.value(u"LangCode"_s).toString();
            names << language.value(u"Caption"_s).toString();
        }
        // The list is compared in order, so moving a language fails here even when none is
        // missing.
        QCOMPARE(codes, (QStringList{u"ES"_s, u"EN"_s, u"FR"_s, u"DE"_s, u"CA"_s, u"IT"_s, u"PT"_s, u"NL"_s, u"EU"_s,
                                     u"BR"_s}));
        QCOMPARE(names.first(), u"Español"_s);
        QCOMPARE(names.last(), u"Portugués (Brasil)"_s);

        QStringList textNames;
        for (const QSqlRecord &name : queries.snapshotRows(SnapshotQuery::MLFieldDefs, 8).value())
            textNames << name.value(u"TableName"_s).toString() + u' ' + name.value(u"FieldName"_s).toString();
        QVERIFY(textNames.contains(u"Products SHORTDESC"_s));
        QVERIFY(textNames.contains(u"Products LONGDESC"_s));
        QVERIFY(textNames.contains(u"Pictures PICTITLE"_s));
        QVERIFY(textNames.contains(u"Pictures PICCOMMENT"_s));
        // Table and field are joined by a space, and the space in the filter marks the end of the
        // table name. The five names found here correspond to the five CorpInfo texts counted
        // further down.
        QCOMPARE(textNames.filter(u"CorpInfo "_s).size(), 5);

        // The result holds an optional record: the arrow reaches the optional, and (*corp)->
        // reaches the record inside it. The has_value check must therefore come before the columns
        // are read.
        const auto corp = queries.corpInfo();
        QVERIFY(corp->has_value());
        QStringList columns;
        for (int i = 0; i < (*corp)->count(); ++i)
            columns << (*corp)->fieldName(i);
        // Names and order both count, so a column added to the company record has to be added here
        // at the same position.
        QCOMPARE(columns,
                 (QStringList{u"Name"_s,         u"CIF"_s,       u"Address"_s,    u"PostalCode"_s,   u"Zone"_s,
                              u"Phone"_s,        u"Fax"_s,       u"Cellular"_s,   u"ContactEmail"_s, u"CorpLogo"_s,
                              u"ExtraPicture"_s, u"FindUsMap"_s, u"LastUpdate"_s, u"MRinfo0"_s,      u"MRinfo1"_s,
                              u"MRinfo2"_s,      u"MRinfo3"_s,   u"MRinfo4"_s,    u"MRinfo5"_s,      u"MRinfo6"_s,
                              u"BrandColor"_s}));
        QVERIFY(!(*corp)->value(u"Name"_s).toString().isEmpty());
        QCOMPARE(queries.snapshotRows(SnapshotQuery::CorpInfo, 8)->size(), 1);
        const auto texts = queries.itemTexts(u"CorpInfo"_s, u"0"_s, u"ES"_s).value();
        QCOMPARE(texts.size(), 5);
        for (const QSqlRecord &text : texts)
            QVERIFY(!text.value(u"FieldValue"_s).toString().isEmpty());
    }

    void existingCatalogIsNeverOverwritten_data() { TestCatalog::addEngineRows(); }
    void existingCatalogIsNeverOverwritten()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(fixture.addProduct(10001, u"KEEP"_s));
        // Closed before the digest is taken, so that the file is complete on disk and this
        // connection cannot change it between the two readings.
        fixture.catalog().CloseCatalog();
        // Only SQLite has a file to compare. On PostgreSQL the refusal and the product that is
        // still there at the end are the evidence.
        const QByteArray before =
            fixture.location().engine == CatalogEngine::Sqlite ? digestOf(fixture.location().filePath) : QByteArray();

        const StarterCatalogResult again = CreateStarterCatalog(fixture.location(), fixture.password());
        QVERIFY(!again.ok);
        // Either wording is accepted, one saying that something already exists and the other that
        // it already contains something.
        QVERIFY2(again.message.contains(u"Ya existe"_s) || again.message.contains(u"ya contiene"_s),
                 qPrintable(again.message));
        if (fixture.location().engine == CatalogEngine::Sqlite) {
            QCOMPARE(digestOf(fixture.location().filePath), before);
            // The refused attempt must not leave a second file beside the catalog either.
            QCOMPARE(QDir(fixture.folder()).entryList(QDir::Files), QStringList{u"Quorvia.qdb"_s});
        }
        QVERIFY(fixture.catalog().OpenCatalog(fixture.location(), fixture.password()).ok);
        QCOMPARE(CatalogQueries(fixture.catalog()).productCount().value(), 1);
    }

    void createsFolderAndLeavesNoTemporaryFiles()
    {
        QTemporaryDir base;
        QVERIFY(base.isValid());
        // Neither "datos" nor "nuevos" exists in the new temporary folder, so both levels have to
        // be created. The location gets the path with a slash at the end, to cover that spelling
        // too.
        const QString folder = base.path() + u"/datos/nuevos"_s;
        const CatalogLocation location = CatalogLocation::fromSettings(folder + u'/', u"Quorvia.qdb"_s);
        const StarterCatalogResult created = CreateStarterCatalog(location);
        QVERIFY2(created.ok, qPrintable(created.message));
        // Hidden files are listed as well, so a leftover whose name starts with a dot would also
        // fail the test.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{u"Quorvia.qdb"_s});
        Catalog catalog;
        QVERIFY(catalog.OpenCatalog(location).ok);
        QCOMPARE(CatalogQueries(catalog).publicFieldCount().value(), 8);
    }

    void cliInit()
    {
        QTemporaryDir base;
        QVERIFY(base.isValid());
        // The space in the name checks that the folder is taken as one argument.
        const QString folder = base.path() + u"/agencia nueva"_s;
        const QString file = folder + u"/Quorvia.qdb"_s;

        CliRun run = RunCli({u"init"_s, folder});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY(QFile::exists(file));
        {
            // The block ends the life of this catalog object before the file is hashed and init
            // runs again on the same folder.
            Catalog catalog;
            const CatalogOpenResult opened = catalog.OpenCatalog(CatalogLocation::sqliteFile(file));
            QVERIFY2(opened.ok, qPrintable(opened.message));
            QCOMPARE(CatalogQueries(catalog).fieldDefinitions()->size(), 21);
        }
        const QByteArray before = digestOf(file);

        // The same command on the same folder must fail, say that the file exists and leave it as
        // it was.
        run = RunCli({u"init"_s, folder});
        QVERIFY(run.exitCode != 0);
        QVERIFY2(run.err.contains(u"Ya existe el fichero"_s), qPrintable(run.err));
        QCOMPARE(digestOf(file), before);

        // Without a folder, init answers with the usage text and exit code 2. The refusal above is
        // only required to be different from 0.
        run = RunCli({u"init"_s});
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.err.contains(u"Uso:"_s));
    }
};

QV_TEST_GUILESS_MAIN(StarterCatalogTest)
#include "tst_startercatalog.moc"
