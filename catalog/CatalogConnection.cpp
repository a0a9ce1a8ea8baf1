/*
 * Turns a catalog location into an open, named Qt connection. OpenCatalogConnection chooses the
 * driver by engine, sets the address and options and opens it; an SQLite connection then goes
 * through configureSqlite, which registers the text functions before it touches the journal. When
 * opening or configuring fails, the caller's error is filled and control falls through to the end,
 * where the connection name is released again.
 */
#include "catalog/CatalogConnection.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogTextFolding.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

QString sqliteUri(const QString &filePath, CatalogConnectionOptions options)
{
    // mode=rw opens an existing file only: a wrong path must fail, not leave an empty file behind.
    const QString url = QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath()).toString(QUrl::FullyEncoded);
    if (options.readOnly)
        return url + u"?mode=ro"_s;
    return url + (options.createFile ? u"?mode=rwc"_s : u"?mode=rw"_s);
}

QString postgresOptions(const CatalogLocation &location)
{
    QStringList options{u"connect_timeout=10"_s, u"application_name=quorvia"_s};
    if (!location.sslMode.isEmpty())
        options << u"sslmode="_s + location.sslMode;
    return options.join(u';');
}

bool configureSqlite(QSqlDatabase &db, CatalogConnectionOptions options, CatalogError *error)
{
    if (!RegisterSqliteTextFunctions(db)) {
        *error = {u"No se han podido preparar las funciones de texto de la Base de Datos."_s, {}, {}};
        return false;
    }
    if (options.readOnly || (!options.walJournal && !options.networkStorage))
        return true;
    // WAL needs shared memory between the programs, which a network file system does not give.
    QSqlQuery query(db);
    const QString mode = options.networkStorage ? u"DELETE"_s : u"WAL"_s;
    // Only the switch to WAL must succeed; if the switch to DELETE fails, the connection is still
    // handed over.
    if (!query.exec(u"PRAGMA journal_mode = "_s + mode) && !options.networkStorage) {
        *error = CatalogError::fromQuery(query, u"No se ha podido preparar el diario de la Base de Datos."_s);
        return false;
    }
    return true;
}

} // namespace

QSqlDatabase OpenCatalogConnection(const CatalogLocation &location, const QString &password,
                                   const QString &connectionName, CatalogConnectionOptions options, CatalogError *error)
{
    {
        // This handle lives in an inner block because Qt requires every QSqlDatabase copy to be
        // gone before removeDatabase() is called on its name.
        QSqlDatabase db;
        if (location.engine == CatalogEngine::Sqlite) {
            db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connectionName);
            db.setDatabaseName(sqliteUri(location.filePath, options));
            // Without QSQLITE_OPEN_URI, SQLite would take the whole URI, mode parameter included,
            // as a plain file name.
            db.setConnectOptions(u"QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT="_s +
                                 QString::number(Catalog::kSqliteBusyTimeoutMs));
        } else {
            db = QSqlDatabase::addDatabase(u"QPSQL"_s, connectionName);
            db.setHostName(location.host);
            db.setPort(location.port);
            db.setUserName(location.userName);
            db.setDatabaseName(location.databaseName);
            db.setConnectOptions(postgresOptions(location));
        }
        bool ready = db.open(location.userName, password);
        if (!ready) {
            *error = {u"No se ha podido conectar con la Base de Datos."_s,
                      {},
                      db.lastError().text(),
                      db.lastError().nativeErrorCode()};
        } else if (location.engine == CatalogEngine::Sqlite) {
            ready = configureSqlite(db, options, error);
        }
        if (ready)
            return db;
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return {};
}
