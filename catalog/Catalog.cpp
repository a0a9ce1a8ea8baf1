#include "catalog/Catalog.h"

#include "catalog/CatalogConnection.h"
#include "catalog/CatalogSchema.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QSqlQuery>

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

quint64 nextSerial()
{
    static std::atomic<quint64> counter{0};
    return ++counter;
}

// Thread ids are reused once a thread ends; this number never is, so a new
// thread can never pick up a connection that an ended one left behind.
quint64 currentThreadSerial()
{
    thread_local const quint64 serial = nextSerial();
    return serial;
}

CatalogOpenResult failed(CatalogOpenFailure failure, const QString &message)
{
    return CatalogOpenResult{false, message, {}, failure};
}

QString withDetails(const CatalogError &error)
{
    if (error.driverText.trimmed().isEmpty())
        return error.message;
    return error.message + u"\n"_s + error.driverText.trimmed();
}

} // namespace

QString CatalogOpenFailureQuestion(const QString &fullPath)
{
    return u"No se ha podido abrir la Base de Datos."_s + u"\n"_s + u"Asegúrese que el fichero "_s + fullPath
        + u" existe y que tiene acceso al mismo."_s + u"\n\n"_s
        + u"Pulse Sí para comprobar en Configuración dónde se encuentra la Base de Datos."_s + u"\n"_s
        + u"Pulse No para salir del programa."_s;
}

Catalog::Catalog() : m_serial(nextSerial()), m_inspectStorage(&InspectSqlStorage) {}

Catalog::~Catalog()
{
    CloseCatalog();
}

void Catalog::setStorageInspector(StorageInspector inspector)
{
    m_inspectStorage = inspector ? std::move(inspector) : StorageInspector(&InspectSqlStorage);
}

bool Catalog::CatalogOpen() const
{
    return m_open;
}

QString Catalog::threadConnectionName() const
{
    return u"qv-catalog-%1-thread-%2"_s.arg(m_serial).arg(currentThreadSerial());
}

QSqlDatabase Catalog::database() const
{
    CatalogError ignored;
    return connectThisThread(&ignored);
}

QSqlDatabase Catalog::connectThisThread(CatalogError *error) const
{
    if (!m_open)
        return {};
    const QString name = threadConnectionName();
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen() || db.open())
            return db;
        db = {};
        QSqlDatabase::removeDatabase(name);
    }
    CatalogConnectionOptions options;
    options.networkStorage = m_networkStorage;
    QSqlDatabase db = OpenCatalogConnection(m_location, m_password, name, options, error);
    if (db.isValid()) {
        QMutexLocker lock(&m_connectionsMutex);
        if (!m_connectionNames.contains(name))
            m_connectionNames << name;
    }
    return db;
}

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

void Catalog::CloseCatalog()
{
    QStringList names;
    {
        QMutexLocker lock(&m_connectionsMutex);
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
        const SqlStorageInfo storage = m_inspectStorage(location.filePath);
        networkStorage = storage.networkFileSystem;
        if (networkStorage)
            warning = u"El fichero de la Base de Datos está en una unidad de red ("_s + storage.fileSystemType
                + u"). Los ficheros de Base de Datos compartidos en red pueden dañarse cuando varios equipos "
                  u"trabajan con ellos a la vez. Para compartir el catálogo entre varios equipos utilice un "
                  u"servidor PostgreSQL."_s;
    }

    m_location = location;
    m_password = password;
    m_networkStorage = networkStorage;
    m_open = true;

    QString notice;
    CatalogOpenResult result = [this, &notice]() -> CatalogOpenResult {
        CatalogError error;
        const QSqlDatabase db = connectThisThread(&error);
        if (!db.isOpen())
            return failed(CatalogOpenFailure::Connection, withDetails(error));

        const CatalogResult<bool> absent = CatalogTablesAbsent(db, engine());
        if (!absent)
            return failed(CatalogOpenFailure::Connection, withDetails(absent.error()));
        const CatalogResult<int> stored = StoredSchemaVersion(db);
        if (absent.value() || !stored)
            return failed(CatalogOpenFailure::NotACatalog,
                          u"La Base de Datos "_s + m_location.displayName()
                              + u" no contiene un catálogo de este programa."_s);
        if (stored.value() > CatalogSchemaVersion)
            return failed(CatalogOpenFailure::NewerSchema,
                          u"El catálogo "_s + m_location.displayName()
                              + u" ha sido creado o actualizado por una versión más reciente del programa "
                                u"(estructura %1, esta versión admite hasta la %2). Instale la última versión "
                                u"del programa para trabajar con él."_s.arg(stored.value()).arg(CatalogSchemaVersion));
        const CatalogResult<int> upgraded = ApplyCatalogMigrations(db, engine());
        if (!upgraded)
            return failed(CatalogOpenFailure::Upgrade, withDetails(upgraded.error()));
        m_schemaVersion = upgraded.value();
        // Repeated references do not keep the catalog shut: the user resolves them in the editor.
        const CatalogResult<QString> references = EnsureUniqueProductRefs(db, engine());
        notice = references ? *references : withDetails(references.error());

        QSqlQuery probe(db);
        if (!probe.exec(u"SELECT * FROM \"ProductFieldDef\" ORDER BY \"FieldDefId\""_s))
            return failed(CatalogOpenFailure::Probe,
                          withDetails(CatalogError::fromQuery(
                              probe, u"No se han podido leer las definiciones de campos del catálogo."_s)));
        return CatalogOpenResult{true, {}, {}, CatalogOpenFailure::None};
    }();

    if (!result.ok) {
        CloseCatalog();
        return result;
    }
    result.warning = warning;
    if (!notice.isEmpty())
        result.warning += (result.warning.isEmpty() ? u""_s : u"\n\n"_s) + notice;
    return result;
}
