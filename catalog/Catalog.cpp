/*
 * Opens the catalog database, decides whether it may be used at all, and gives each thread a
 * connection of its own. OpenCatalog closes the previous catalog, inspects an SQLite file
 * read-only before anything may write to it, stores the parameters, and then checks the version,
 * migrates and probes over the calling thread's connection. Later threads connect on demand from
 * those stored parameters. The mutex guards only the list of connection names, so opening and
 * closing must not overlap with other threads' use of the catalog. A failure at any step leaves
 * the catalog closed and returns its kind with a Spanish message.
 */
#include "catalog/Catalog.h"

#include "catalog/CatalogConnection.h"
#include "catalog/CatalogSchema.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>

#include <unistd.h>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

// One counter numbers both catalogs and threads. The increment is atomic, so two threads cannot
// get the same number, and the first one handed out is 1.
quint64 nextSerial()
{
    static std::atomic<quint64> counter{0};
    return ++counter;
}

// Thread ids are reused once a thread ends; this number never is, so a new
// thread can never pick up a connection that an ended one left behind.
quint64 currentThreadSerial()
{
    // Set on a thread's first call and kept until that thread ends.
    thread_local const quint64 serial = nextSerial();
    return serial;
}

CatalogOpenResult failed(CatalogOpenFailure failure, const QString &message)
{
    return CatalogOpenResult{false, message, {}, failure};
}

// Puts the driver's own text on a second line, and leaves out the line break when the driver gave
// none.
QString withDetails(const CatalogError &error)
{
    if (error.driverText.trimmed().isEmpty())
        return error.message;
    return error.message + u"\n"_s + error.driverText.trimmed();
}

// SQLite's primary result codes, as the driver reports them.
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

// The driver may report an extended code, which holds the primary code in its low byte: 267 & 0xff
// is 11, the corrupt code. Text that is not a number gives 0, which matches none of the constants
// above.
int sqliteCode(const CatalogError &error)
{
    bool isNumber = false;
    const int code = error.driverCode.toInt(&isNumber);
    return isNumber ? code & 0xff : 0;
}

// The file name appears twice in the advice because the backups lie in the same folder under that
// name plus ".bak-", and the restored copy must take the exact name back.
CatalogOpenResult damaged(const QString &filePath, const QString &details)
{
    const QString name = QFileInfo(filePath).fileName();
    QString message = u"El fichero de la Base de Datos "_s + filePath +
                      u" está dañado y no se puede abrir. Restaure la copia de seguridad más reciente: con el programa "
                      u"cerrado, cambie el nombre del fichero dañado y copie en su lugar, con el nombre «"_s +
                      name + u"», el último de los ficheros «"_s + name + u".bak-…» de la misma carpeta."_s;
    if (!details.trimmed().isEmpty())
        message += u"\n"_s + details.trimmed();
    return failed(CatalogOpenFailure::Damaged, message);
}

CatalogOpenResult readOnlyFile(const QString &filePath)
{
    return failed(CatalogOpenFailure::ReadOnly,
                  u"El fichero de la Base de Datos "_s + filePath +
                      u" es de solo lectura y el programa necesita modificarlo. Quite la protección contra "
                      u"escritura del fichero y de su carpeta, o copie el fichero a una carpeta en la que "
                      u"pueda escribir e indique esa carpeta en Configuración."_s);
}

// Shares the ReadOnly kind with readOnlyFile, but the remedy differs: the file itself may be
// writable while its folder refuses the journal files.
CatalogOpenResult readOnlyFolder(const QString &filePath)
{
    return failed(CatalogOpenFailure::ReadOnly,
                  u"La carpeta "_s + QFileInfo(filePath).absolutePath() + u" del fichero de la Base de Datos "_s +
                      filePath +
                      u" es de solo lectura, y el programa necesita crear en ella los ficheros de trabajo del "
                      u"catálogo. Dé permiso de escritura en la carpeta, o copie el fichero a una carpeta en la "
                      u"que pueda escribir e indique esa carpeta en Configuración."_s);
}

CatalogOpenResult notACatalog(const QString &filePath)
{
    return failed(CatalogOpenFailure::NotACatalog,
                  u"La Base de Datos "_s + filePath +
                      u" no contiene un catálogo de este programa. Indique en Configuración la carpeta de "
                      u"datos que tiene el fichero del catálogo; el fichero no se ha modificado."_s);
}

// What a failed query on the catalog file means for the user.
CatalogOpenResult queryFailure(const QString &filePath, CatalogOpenFailure failure, const CatalogError &error)
{
    // The SQLite code wins over the kind the caller passed, so a corrupt file is reported as
    // Damaged whichever query ran into it. Other codes keep the caller's kind.
    switch (sqliteCode(error)) {
    case kSqliteCorrupt:
    case kSqliteNotADatabase:
        return damaged(filePath, error.driverText);
    case kSqliteReadOnly:
        return readOnlyFile(filePath);
    default:
        break;
    }
    return failed(failure, withDetails(error));
}

// Reads the SQLite file without changing a byte of it, and tells whether it is a
// catalog of this program that can be opened for writing. Opening it the usual
// way already writes to it (the WAL journal), which must never happen to a file
// that is someone else's.
CatalogOpenResult checkSqliteCatalogFile(const CatalogLocation &location, const QString &connectionName)
{
    const QString &path = location.filePath;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(CatalogOpenFailure::Connection, u"No se puede leer el fichero de la Base de Datos "_s + path +
                                                          u". Compruebe que tiene permiso de lectura sobre él."_s);
    const QByteArray header = file.read(16);
    const qint64 size = file.size();
    file.close();
    // Tested before the header because SQLite accepts an empty file as a new database, and because
    // the user gets a clearer message than the one about a bad header.
    if (size == 0)
        return failed(CatalogOpenFailure::NotACatalog,
                      u"El fichero de la Base de Datos "_s + path +
                          u" está vacío: no es un catálogo de este programa. Indique en Configuración la carpeta "
                          u"de datos que tiene el fichero del catálogo; el fichero no se ha modificado."_s);
    // The length is given because the terminating zero is part of the 16-byte signature. A file
    // shorter than that yields fewer bytes and fails the comparison too.
    if (header != QByteArrayView("SQLite format 3\0", 16))
        return failed(CatalogOpenFailure::NotACatalog,
                      u"El fichero "_s + path +
                          u" no es una Base de Datos de este programa, o su cabecera está dañada. Indique en "
                          u"Configuración la carpeta de datos que tiene el fichero del catálogo; el fichero no se "
                          u"ha modificado."_s);

    // Declared outside the block so it outlives the connection. The block ends the life of the
    // QSqlDatabase handle before removeDatabase() runs, since Qt requires that no handle or query
    // still uses a connection being removed.
    CatalogOpenResult result;
    {
        CatalogConnectionOptions options;
        options.readOnly = true;
        CatalogError error;
        QSqlDatabase db = OpenCatalogConnection(location, {}, connectionName, options, &error);
        // The lambda lets each check return early and still pass through the close and removal
        // below. Its queries are destroyed on return, before the connection closes.
        result = [&]() -> CatalogOpenResult {
            if (!db.isValid())
                return failed(CatalogOpenFailure::Connection, withDetails(error));
            QSqlQuery tables(db);
            if (!tables.exec(u"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'SchemaVersion'"_s) ||
                !tables.next())
                return queryFailure(path, CatalogOpenFailure::Connection,
                                    CatalogError::fromQuery(tables, u"No se ha podido leer la estructura de la Base "
                                                                    u"de Datos."_s));
            // count(*) returns a row even when nothing matches, so a missing table shows as 0 and
            // not as a failed query.
            if (tables.value(0).toInt() == 0)
                return notACatalog(path);
            // Ends the first statement, which would otherwise stay active while the second one
            // runs.
            tables.finish();
            QSqlQuery version(db);
            if (!version.exec(u"SELECT max(\"Version\") FROM \"SchemaVersion\""_s) || !version.next())
                return queryFailure(path, CatalogOpenFailure::NotACatalog,
                                    CatalogError::fromQuery(version, u"No se ha podido leer la versión del "
                                                                     u"catálogo."_s));
            // max() over an empty table still returns one row, holding NULL. Without this test
            // toInt() would turn it into version 0.
            if (version.value(0).isNull())
                return failed(CatalogOpenFailure::NoSchemaVersion,
                              u"El catálogo "_s + path +
                                  u" no indica la versión de su estructura (la tabla SchemaVersion está vacía), "
                                  u"así que no se puede abrir sin riesgo de dañarlo. Restaure la copia de "
                                  u"seguridad más reciente (el último de los ficheros «"_s +
                                  QFileInfo(path).fileName() + u".bak-…» de la misma carpeta)."_s);
            const int stored = version.value(0).toInt();
            if (stored > CatalogSchemaVersion)
                return failed(CatalogOpenFailure::NewerSchema,
                              u"El catálogo "_s + path +
                                  u" ha sido creado o actualizado por una versión más reciente del programa "
                                  u"(estructura %1, esta versión admite hasta la %2). Instale la última versión "
                                  u"del programa para trabajar con él."_s.arg(stored)
                                      .arg(CatalogSchemaVersion));
            return CatalogOpenResult{true, {}, {}, CatalogOpenFailure::None};
        }();
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    // A Connection failure does not return yet. It may come from a WAL catalog in a folder without
    // write permission, and the access checks below then give the user the real cause. If both
    // pass, the original failure is returned at the end.
    if (!result.ok && result.failure != CatalogOpenFailure::Connection)
        return result;
    // Writing needs the file and, for the journal files beside it, its folder. A
    // catalog in the WAL journal cannot even be read without them.
    if (::access(QFile::encodeName(path).constData(), W_OK) != 0)
        return readOnlyFile(path);
    if (::access(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), W_OK) != 0)
        return readOnlyFolder(path);
    return result;
}

} // namespace

QString CatalogOpenFailureQuestion(const QString &fullPath)
{
    return u"No se ha podido abrir la Base de Datos."_s + u"\n"_s + u"Asegúrese que el fichero "_s + fullPath +
           u" existe y que tiene acceso al mismo."_s + u"\n\n"_s +
           u"Pulse Sí para comprobar en Configuración dónde se encuentra la Base de Datos."_s + u"\n"_s +
           u"Pulse No para salir del programa."_s;
}

// The serial goes into the connection names, which are global to the process in Qt, so two
// catalogs do not share one.
Catalog::Catalog() : m_serial(nextSerial()), m_inspectStorage(&InspectSqlStorage) {}

Catalog::~Catalog()
{
    CloseCatalog();
}

// An empty function brings back the standard inspector, so OpenCatalog can call the member without
// testing it.
void Catalog::setStorageInspector(StorageInspector inspector)
{
    m_inspectStorage = inspector ? std::move(inspector) : StorageInspector(&InspectSqlStorage);
}

bool Catalog::CatalogOpen() const
{
    return m_open;
}

// Catalog 1 used from the thread numbered 2 gives "qv-catalog-1-thread-2". The name depends on the
// calling thread, so it must be built on the thread that will use the connection.
QString Catalog::threadConnectionName() const
{
    return u"qv-catalog-%1-thread-%2"_s.arg(m_serial).arg(currentThreadSerial());
}

// The reason for a failure is dropped here, so callers have to test whether the returned
// connection is valid.
QSqlDatabase Catalog::database() const
{
    CatalogError ignored;
    return connectThisThread(&ignored);
}

// Reuses this thread's connection, reopens it if it was closed, or makes a new one from the stored
// parameters. It needs m_open, so OpenCatalog has to set that before calling it.
QSqlDatabase Catalog::connectThisThread(CatalogError *error) const
{
    if (!m_open)
        return {};
    const QString name = threadConnectionName();
    if (QSqlDatabase::contains(name)) {
        // The false argument keeps Qt from opening the connection by itself, so open() is called
        // in one place and its result is seen.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen() || db.open())
            return db;
        // The local handle must let go first, or removeDatabase() would find the connection still
        // in use.
        db = {};
        QSqlDatabase::removeDatabase(name);
    }
    CatalogConnectionOptions options;
    options.networkStorage = m_networkStorage;
    QSqlDatabase db = OpenCatalogConnection(m_location, m_password, name, options, error);
    if (db.isValid()) {
        // Connecting happens outside the lock, so a slow server does not hold up other threads.
        // The name is tested before it is added because a replaced connection may already be
        // listed.
        QMutexLocker lock(&m_connectionsMutex);
        if (!m_connectionNames.contains(name))
            m_connectionNames << name;
    }
    return db;
}

// Acts only on the calling thread's connection, and that thread must have dropped its handles and
// queries by then. If the catalog is still open, a later database() call simply connects again.
void Catalog::releaseThreadConnection() const
{
    const QString name = threadConnectionName();
    {
        QMutexLocker lock(&m_connectionsMutex);
        m_connectionNames.removeAll(name);
    }
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
}

// Harmless to repeat: the destructor, each new open and each failed open call it, and with no
// names listed it just resets the state. m_location is kept, so engine() and location() still
// answer with the last values stored.
void Catalog::CloseCatalog()
{
    QStringList names;
    {
        QMutexLocker lock(&m_connectionsMutex);
        // The list is taken over whole under the lock, and the connections are removed after it is
        // released.
        names.swap(m_connectionNames);
    }
    for (const QString &name : std::as_const(names))
        QSqlDatabase::removeDatabase(name);
    m_open = false;
    m_networkStorage = false;
    m_schemaVersion = 0;
    m_password.clear();
}

CatalogOpenResult Catalog::OpenCatalog(const CatalogLocation &location, const QString &password)
{
    // Comes before any check, so a refused location also leaves the previous catalog closed.
    CloseCatalog();
    if (!location.isValid())
        return failed(CatalogOpenFailure::BadLocation, location.problem);

    QString warning;
    bool networkStorage = false;
    if (location.engine == Engine::Sqlite) {
        const QFileInfo file(location.filePath);
        if (!file.exists())
            return failed(CatalogOpenFailure::MissingFile,
                          u"No existe el fichero de la Base de Datos "_s + location.filePath + u'.');
        if (!file.isFile())
            return failed(CatalogOpenFailure::MissingFile,
                          location.filePath + u" no es un fichero de Base de Datos."_s);
        // Must run before connectThisThread, whose normal connection may already write to the
        // file. The "-check" name keeps it apart from the thread connections, and it is not added
        // to m_connectionNames because the check removes it itself.
        const CatalogOpenResult checked = checkSqliteCatalogFile(location, u"qv-catalog-%1-check"_s.arg(m_serial));
        if (!checked.ok)
            return checked;
        const SqlStorageInfo storage = m_inspectStorage(location.filePath);
        networkStorage = storage.networkFileSystem;
        // Only a warning: the catalog still opens, and the flag is passed on to each connection
        // made later.
        if (networkStorage)
            warning = u"El fichero de la Base de Datos está en una unidad de red ("_s + storage.fileSystemType +
                      u"). Los ficheros de Base de Datos compartidos en red pueden dañarse cuando varios equipos "
                      u"trabajan con ellos a la vez. Para compartir el catálogo entre varios equipos utilice un "
                      u"servidor PostgreSQL."_s;
    }

    // Stored before the catalog is proven good, because connectThisThread reads these members and
    // returns an invalid connection while m_open is false. CloseCatalog below undoes this if a
    // later step fails.
    m_location = location;
    m_password = password;
    m_networkStorage = networkStorage;
    m_open = true;

    QString notice;
    // Run as a lambda so that db and probe are gone before CloseCatalog removes the connection
    // they use.
    CatalogOpenResult result = [this, &notice]() -> CatalogOpenResult {
        // A damaged or read-only SQLite file says so in its own words.
        const auto sqliteAware = [this](CatalogOpenFailure failure, const CatalogError &error) {
            if (engine() == Engine::Sqlite)
                return queryFailure(m_location.filePath, failure, error);
            return failed(failure, withDetails(error));
        };
        CatalogError error;
        const QSqlDatabase db = connectThisThread(&error);
        if (!db.isOpen())
            return sqliteAware(CatalogOpenFailure::Connection, error);

        // Looks for the tables before anything is migrated, so a database that belongs to
        // something else is refused and not filled with catalog tables.
        const CatalogResult<bool> absent = CatalogTablesAbsent(db, engine());
        if (!absent)
            return failed(CatalogOpenFailure::Connection, withDetails(absent.error()));
        const CatalogResult<int> stored = StoredSchemaVersion(db);
        if (absent.value() || !stored)
            return failed(CatalogOpenFailure::NotACatalog, u"La Base de Datos "_s + m_location.displayName() +
                                                               u" no contiene un catálogo de este programa."_s);
        // Repeats the version check of the SQLite file inspection, because catalogs on other
        // engines reach this point without having been inspected.
        if (stored.value() > CatalogSchemaVersion)
            return failed(CatalogOpenFailure::NewerSchema,
                          u"El catálogo "_s + m_location.displayName() +
                              u" ha sido creado o actualizado por una versión más reciente del programa "
                              u"(estructura %1, esta versión admite hasta la %2). Instale la última versión "
                              u"del programa para trabajar con él."_s.arg(stored.value())
                                  .arg(CatalogSchemaVersion));
        // The migrations would start again from the first one over the existing tables.
        if (stored.value() <= 0)
            return failed(CatalogOpenFailure::NoSchemaVersion,
                          u"El catálogo "_s + m_location.displayName() +
                              u" no indica la versión de su estructura (la tabla SchemaVersion está vacía), "
                              u"así que no se puede abrir sin riesgo de dañarlo. Restaure la copia de seguridad "
                              u"más reciente del catálogo."_s);
        const CatalogResult<int> upgraded = ApplyCatalogMigrations(db, engine());
        if (!upgraded)
            return sqliteAware(CatalogOpenFailure::Upgrade, upgraded.error());
        // The version after the migrations, which can be higher than the one read above.
        m_schemaVersion = upgraded.value();
        // Repeated references do not keep the catalog shut: the user resolves them in the editor.
        const CatalogResult<QString> references = EnsureUniqueProductRefs(db, engine());
        // Both outcomes end as text for the user: the report of the call, or its error. Neither
        // one stops the open.
        notice = references ? *references : withDetails(references.error());

        QSqlQuery probe(db);
        // Only the success of the query counts. No row is read, so a catalog without field
        // definitions passes.
        if (!probe.exec(u"SELECT * FROM \"ProductFieldDef\" ORDER BY \"FieldDefId\""_s))
            return sqliteAware(
                CatalogOpenFailure::Probe,
                CatalogError::fromQuery(probe, u"No se han podido leer las definiciones de campos del catálogo."_s));
        return CatalogOpenResult{true, {}, {}, CatalogOpenFailure::None};
    }();

    if (!result.ok) {
        CloseCatalog();
        return result;
    }
    result.warning = warning;
    // The network warning comes first, then a blank line and the notice. With no warning the
    // notice stands alone, without leading line breaks.
    if (!notice.isEmpty())
        result.warning += (result.warning.isEmpty() ? u""_s : u"\n\n"_s) + notice;
    return result;
}
