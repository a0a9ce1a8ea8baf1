/*
 * Creates a new catalog, either as an SQLite file or inside an existing PostgreSQL database, and
 * fills it from the constant tables below. CreateStarterCatalog picks the engine. Both paths open
 * a connection under a unique name, let buildCatalog make the schema and then the rows, close the
 * connection and remove its name. The rows go in within one write transaction. After a failed
 * build, the SQLite path deletes its temporary files and the PostgreSQL path drops the tables and
 * functions. Errors travel up as CatalogStatus and end as the message of a StarterCatalogResult.
 */
#include "catalog/StarterCatalog.h"

#include "catalog/CatalogConnection.h"
#include "catalog/CatalogDate.h"
#include "catalog/CatalogSchema.h"
#include "catalog/CatalogTransaction.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

// One row of ProductFieldDef without its id. insertStarterRows takes the position in kFieldDefs as
// FieldDefId, so an entry added or moved in the middle renumbers the ones after it. The public
// captions and choices use the packed form that PickTranslation splits: '|' between entries, '#'
// between translations, and a two-letter code before each text.
struct FieldDefRow
{
    QString type;
    QString caption;
    QString toolTip;
    QString choices;
    QString defaultValue;
};

// The eight fields of the detail form, then the thirteen of the internal
// information window (owner 0-3, customer 4-7, property 8-12). Internal
// captions are plain Spanish: they are shown as stored and never published.
const QList<FieldDefRow> kFieldDefs{
    {u"T"_s, u"ESSuperficie (m²)#ENSurface area (m²)"_s, u"Superficie construida en metros cuadrados"_s, {}, {}},
    {u"O"_s, u"ESTipo#ENType"_s, u"Tipo de inmueble"_s,
     u"ESObra Nueva#ENNew Build|ESPisos#ENFlats|ESCasas#ENHouses|ESTerrenos#ENLand|ESAlquiler#ENRentals|"
     u"ESFincas Rústicas#ENCountry Estates|ESLocales#ENCommercial Premises|ESGarajes#ENGarages"_s,
     u"1"_s},
    {u"T"_s, u"ESHab. individuales#ENSingle bedrooms"_s, u"Número de habitaciones individuales"_s, {}, u"0"_s},
    {u"T"_s, u"ESHab. dobles#ENDouble bedrooms"_s, u"Número de habitaciones dobles"_s, {}, u"0"_s},
    {u"T"_s, u"ESBaños#ENBathrooms"_s, u"Número de cuartos de baño completos"_s, {}, u"0"_s},
    {u"T"_s, u"ESAseos#ENToilets"_s, u"Número de aseos"_s, {}, u"0"_s},
    {u"B"_s, u"ESGaraje#ENGarage"_s, u"Marque la casilla si dispone de plaza de garaje"_s, {}, u"0"_s},
    {u"T"_s, u"ESAño de construcción#ENYear built"_s, u"Año en que se construyó el inmueble"_s, {}, {}},

    {u"I"_s, u"Propietario"_s, u"Nombre y apellidos del propietario"_s, {}, {}},
    {u"I"_s, u"Teléfono propietario"_s, u"Teléfono de contacto del propietario"_s, {}, {}},
    {u"I"_s, u"Precio propietario"_s, u"Precio que pide el propietario"_s, {}, {}},
    {u"I"_s, u"Notas del propietario"_s, u"Otros datos del propietario"_s, {}, {}},
    {u"I"_s, u"Cliente"_s, u"Nombre y apellidos del cliente interesado"_s, {}, {}},
    {u"I"_s, u"Teléfono cliente"_s, u"Teléfono de contacto del cliente"_s, {}, {}},
    {u"I"_s, u"Correo electrónico cliente"_s, u"Dirección de correo electrónico del cliente"_s, {}, {}},
    {u"I"_s, u"Notas del cliente"_s, u"Otros datos del cliente"_s, {}, {}},
    {u"I"_s, u"Dirección completa"_s, u"Dirección exacta del inmueble (no se publica)"_s, {}, {}},
    {u"I"_s, u"Referencia catastral"_s, u"Referencia catastral del inmueble"_s, {}, {}},
    {u"I"_s, u"Llaves"_s, u"Dónde se encuentran las llaves"_s, {}, {}},
    {u"I"_s, u"Comisión"_s, u"Comisión pactada con el propietario"_s, {}, {}},
    {u"I"_s, u"Notas del inmueble"_s, u"Otras observaciones internas sobre el inmueble"_s, {}, {}},
};

// One row of MultiLangFieldDef, which gives a text slot its name. Unlike in kFieldDefs the id is
// written out, because it starts again at 0 for each table. The rows per table (2, 2 and 5) must
// agree with TextRowCount, which decides how many text rows an item gets.
struct TextNameRow
{
    QString tableName;
    int fieldDefId;
    QString fieldName;
};

const QList<TextNameRow> kTextNames{
    {u"Products"_s, 0, u"SHORTDESC"_s},  {u"Products"_s, 1, u"LONGDESC"_s},    {u"Pictures"_s, 0, u"PICTITLE"_s},
    {u"Pictures"_s, 1, u"PICCOMMENT"_s}, {u"CorpInfo"_s, 0, u"CORPPRESENT"_s}, {u"CorpInfo"_s, 1, u"CORPLOCATION"_s},
    {u"CorpInfo"_s, 2, u"CORPTITLE"_s},  {u"CorpInfo"_s, 3, u"FINDUSTITLE"_s}, {u"CorpInfo"_s, 4, u"HOMETITLE"_s},
};

// Pairs of code and caption. The position sets the Priority: ES at index 0 gets 1, BR at index 9
// gets 10.
const QList<std::pair<QString, QString>> kLanguages{
    {u"ES"_s, u"Español"_s},   {u"EN"_s, u"Inglés"_s},
    {u"FR"_s, u"Francés"_s},   {u"DE"_s, u"Alemán"_s},
    {u"CA"_s, u"Catalán"_s},   {u"IT"_s, u"Italiano"_s},
    {u"PT"_s, u"Portugués"_s}, {u"NL"_s, u"Holandés"_s},
    {u"EU"_s, u"Euskera"_s},   {u"BR"_s, u"Portugués (Brasil)"_s},
};

// The position is the FieldDefId of the CorpInfo slots in kTextNames, so the text at index 2 fills
// CORPTITLE and the one at index 4 fills HOMETITLE. The first two literals have no comma between
// them and form a single entry.
const QStringList kCorpInfoTexts{
    u"Somos una agencia inmobiliaria dedicada a la compraventa y el alquiler de viviendas, locales y terrenos. "
    u"Le ayudamos a encontrar el inmueble que busca."_s,
    u"Nuestras oficinas abren de lunes a viernes de 9:30 a 13:30 y de 16:30 a 20:00."_s,
    u"Quiénes somos"_s,
    u"Cómo llegar"_s,
    u"Bienvenido a nuestra inmobiliaria"_s,
};

// Runs one INSERT per call and keeps the error of the failed one, so that a caller can stop at the
// first false and pass error() on.
class RowWriter
{
public:
    explicit RowWriter(const QSqlDatabase &db) : m_db(db) {}

    bool insert(const QString &sql, const QVariantList &values)
    {
        QSqlQuery query(m_db);
        query.prepare(sql);
        // Values are bound by position, so their order must follow the column list of the
        // statement.
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (query.exec())
            return true;
        // The error is copied out here because the query, which holds the driver's report, ends
        // with this method.
        m_error = CatalogError::fromQuery(query, u"No se han podido escribir los datos iniciales del catálogo."_s);
        return false;
    }
    const CatalogError &error() const { return m_error; }

private:
    // A handle to the caller's connection, not a second connection, so the inserts belong to the
    // transaction opened on it.
    QSqlDatabase m_db;
    CatalogError m_error;
};

// The rows of a new catalog, inside the transaction of writeStarterRows.
CatalogStatus insertStarterRows(const QSqlDatabase &db)
{
    RowWriter writer(db);
    for (qsizetype i = 0; i < kFieldDefs.size(); ++i) {
        const FieldDefRow &def = kFieldDefs.at(i);
        if (!writer.insert(uR"(INSERT INTO "ProductFieldDef" ("FieldDefId", "Type", "Caption", "ToolTipText", )"
                           uR"("Choices", "DefaultValue") VALUES (?, ?, ?, ?, ?, ?))"_s,
                           {int(i), def.type, def.caption, def.toolTip, def.choices, def.defaultValue}))
            return CatalogStatus::failure(writer.error());
    }
    for (const TextNameRow &name : kTextNames) {
        if (!writer.insert(u"INSERT INTO \"MultiLangFieldDef\" (\"TableName\", \"FieldDefId\", \"FieldName\") "
                           u"VALUES (?, ?, ?)"_s,
                           {name.tableName, name.fieldDefId, name.fieldName}))
            return CatalogStatus::failure(writer.error());
    }
    for (qsizetype i = 0; i < kLanguages.size(); ++i) {
        if (!writer.insert(u"INSERT INTO \"Languages\" (\"LangCode\", \"Caption\", \"Priority\") VALUES (?, ?, ?)"_s,
                           {kLanguages.at(i).first, kLanguages.at(i).second, int(i + 1)}))
            return CatalogStatus::failure(writer.error());
    }
    // This one list yields the column names, the placeholders and the values of the CorpInfo row,
    // so the three cannot differ in length: 13 names here plus MRinfo0 to MRinfo6 make 20.
    QStringList columns{u"Name"_s,         u"CIF"_s,       u"Address"_s,   u"PostalCode"_s,   u"Zone"_s,
                        u"Phone"_s,        u"Fax"_s,       u"Cellular"_s,  u"ContactEmail"_s, u"CorpLogo"_s,
                        u"ExtraPicture"_s, u"FindUsMap"_s, u"LastUpdate"_s};
    for (int i = 0; i <= 6; ++i)
        columns << u"MRinfo"_s + QString::number(i);
    QVariantList values(columns.size(), QString(u""_s));
    // Name is addressed by position and must stay the first column, while LastUpdate is looked up
    // and may move.
    values[0] = u"Mi Inmobiliaria"_s;
    values[columns.indexOf(u"LastUpdate"_s)] = CatalogDateText(QDateTime::currentDateTime());
    // The separator closes one quoted name and opens the next, and the outer quotes complete both
    // ends: Name and CIF become "Name", "CIF".
    const QString quoted = u'"' + columns.join(u"\", \""_s) + u'"';
    if (!writer.insert(u"INSERT INTO \"CorpInfo\" ("_s + quoted + u") VALUES ("_s +
                           QList<QString>(columns.size(), u"?"_s).join(u", "_s) + u')',
                       values))
        return CatalogStatus::failure(writer.error());
    // ItemId '0' is the id that LoadCorpInfoTexts asks for. Only the Spanish rows are written
    // here; LoadItemTexts adds the empty rows of another language when it is first loaded.
    for (qsizetype i = 0; i < kCorpInfoTexts.size(); ++i) {
        if (!writer.insert(uR"(INSERT INTO "MultiLangFields" ("TableName", "ItemId", "LangCode", "FieldDefId", )"
                           uR"("FieldValue") VALUES ('CorpInfo', '0', 'ES', ?, ?))"_s,
                           {int(i), kCorpInfoTexts.at(i)}))
            return CatalogStatus::failure(writer.error());
    }
    return CatalogStatus::success();
}

// The lambda returns the status of the first failed insert to WithWriteTransaction, so the rows
// count as one unit of work.
CatalogStatus writeStarterRows(const QSqlDatabase &db, CatalogEngine engine)
{
    return WithWriteTransaction(db, engine, [&] { return insertStarterRows(db); });
}

// The driver's own text goes on a second line, and is left out when it is blank so that the
// message does not end in an empty line.
QString withDetails(const CatalogError &error)
{
    return error.driverText.trimmed().isEmpty() ? error.message : error.message + u"\n"_s + error.driverText.trimmed();
}

// Builds the catalog on an open connection: schema, then rows.
CatalogStatus buildCatalog(const QSqlDatabase &db, CatalogEngine engine)
{
    // The schema step has finished before the row transaction begins, so a failed insert does not
    // take the tables away again. That is why both callers clean up after a failure here.
    const CatalogResult<int> schema = ApplyCatalogMigrations(db, engine);
    if (!schema)
        return CatalogStatus::failure(schema.error());
    return writeStarterRows(db, engine);
}

// Besides the database, SQLite may leave a rollback journal, a WAL or a shared memory file next to
// it. Removing a file that is not there merely returns false, which is ignored.
void removeSqliteFiles(const QString &path)
{
    for (const QString &suffix : {u""_s, u"-journal"_s, u"-wal"_s, u"-shm"_s})
        QFile::remove(path + suffix);
}

StarterCatalogResult createSqlite(const CatalogLocation &location)
{
    const QFileInfo target(location.filePath);
    // Refuses early, before a folder or a file is created. The rename at the end guards the time
    // between this check and the finished build.
    if (target.exists())
        return {false, u"Ya existe el fichero "_s + location.filePath +
                           u". No se ha modificado; elija otra carpeta o borre antes ese fichero."_s};
    // mkpath creates missing parent folders as well, and also succeeds when the folder exists
    // already.
    if (!QDir().mkpath(target.absolutePath()))
        return {false, u"No se ha podido crear la carpeta "_s + target.absolutePath() + u'.'};

    // Id128 gives 32 hexadecimal digits without braces or hyphens. The file name takes the first
    // 8, as in Quorvia.qdb.nuevo-1a2b3c4d, and the connection name takes them all. The temporary
    // file lies in the target's own folder, so the final rename stays within one folder.
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    const QString temporary = target.absoluteFilePath() + u".nuevo-"_s + id.left(8);
    const QString connectionName = u"qv-starter-"_s + id;
    // Declared outside the block so that it outlives the connection. The block ends the life of
    // the QSqlDatabase handle, which has to be gone before removeDatabase; otherwise Qt warns that
    // the connection is still in use.
    CatalogStatus built;
    {
        CatalogError error;
        CatalogConnectionOptions options;
        options.createFile = true;
        // Only the main file is renamed below, and data still held in a -wal file under the
        // temporary name would not follow it.
        options.walJournal = false;
        QSqlDatabase db =
            OpenCatalogConnection(CatalogLocation::sqliteFile(temporary), {}, connectionName, options, &error);
        if (!db.isValid()) {
            built = CatalogStatus::failure(error);
        } else {
            built = buildCatalog(db, CatalogEngine::Sqlite);
            // Closed before the rename, because Windows does not rename a file that is held open.
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connectionName);
    if (!built.ok) {
        removeSqliteFiles(temporary);
        return {false, withDetails(built.error)};
    }
    // rename() never replaces an existing file, so a catalog made meanwhile by someone else survives.
    if (!QFile::rename(temporary, target.absoluteFilePath())) {
        removeSqliteFiles(temporary);
        return {false, u"No se ha podido crear el fichero "_s + location.filePath + u'.'};
    }
    return {true, {}};
}

// Clears what a failed buildCatalog left in the database. IF EXISTS and the ignored results let it
// run whatever step the build had reached. Tables go first: PostgreSQL refuses to drop a function
// that a trigger or an index still uses, and dropping a table takes its triggers and indexes
// along. Call it only where no catalog existed before, since it drops the tables with their rows.
void dropCatalogObjects(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    QStringList tables = CatalogTableNames();
    tables << CatalogHelperTableNames() << u"SchemaVersion"_s;
    for (const QString &table : std::as_const(tables))
        query.exec(u"DROP TABLE IF EXISTS \""_s + table + u'"');
    query.exec(u"DROP FUNCTION IF EXISTS qv_product_id_given()"_s);
    query.exec(u"DROP FUNCTION IF EXISTS qv_text_folded()"_s);
    query.exec(u"DROP FUNCTION IF EXISTS qv_fold(text)"_s);
    query.exec(u"DROP FUNCTION IF EXISTS qv_sortkey(text)"_s);
}

// Works directly in the target database, as there is no temporary copy to swap in. The order
// therefore matters: check that the tables are absent, build, and drop only if that build failed.
StarterCatalogResult createPostgres(const CatalogLocation &location, const QString &password)
{
    const QString connectionName = u"qv-starter-"_s + QUuid::createUuid().toString(QUuid::Id128);
    StarterCatalogResult result;
    {
        CatalogError error;
        QSqlDatabase db = OpenCatalogConnection(location, password, connectionName, {}, &error);
        if (!db.isValid()) {
            result = {false, withDetails(error)};
        } else {
            // Two answers in one: the result itself tells whether the check could run, and value()
            // tells whether the tables are absent. Both must hold before anything is written.
            const CatalogResult<bool> absent = CatalogTablesAbsent(db, CatalogEngine::Postgres);
            if (!absent) {
                result = {false, withDetails(absent.error())};
            } else if (!absent.value()) {
                result = {false, u"La base de datos "_s + location.displayName() +
                                     u" ya contiene un catálogo. No se ha modificado."_s};
            } else {
                const CatalogStatus built = buildCatalog(db, CatalogEngine::Postgres);
                if (built.ok) {
                    result = {true, {}};
                } else {
                    // Reached only after the check found no catalog tables, so a catalog present
                    // at that moment is never dropped.
                    dropCatalogObjects(db);
                    result = {false, withDetails(built.error)};
                }
            }
            db.close();
        }
    }
    // Runs after the block for the same reason as in createSqlite: the handle must no longer
    // exist.
    QSqlDatabase::removeDatabase(connectionName);
    return result;
}

} // namespace

StarterCatalogResult CreateStarterCatalog(const CatalogLocation &location, const QString &password)
{
    // An invalid location ends here with its own problem text, before a file or a connection is
    // touched.
    if (!location.isValid())
        return {false, location.problem};
    // The password plays no part for an SQLite file and is not passed on.
    if (location.engine == CatalogEngine::Sqlite)
        return createSqlite(location);
    return createPostgres(location, password);
}
