#pragma once

#include "catalog/CatalogLocation.h"
#include "catalog/CatalogResult.h"
#include "platform/SqlStorage.h"

#include <QMutex>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

// Why an open failed, so that the window can choose what to show.
enum class CatalogOpenFailure {
    None,
    BadLocation,     // the settings do not name a usable catalog
    MissingFile,     // the SQLite file does not exist (it is never created by opening)
    Connection,      // the file or server refused the connection
    NotACatalog,     // connected, but the tables are not a catalog of this program
    Damaged,         // the file is an SQLite catalog that SQLite reports as corrupt
    ReadOnly,        // the file or its folder cannot be written
    NoSchemaVersion, // the catalog's tables are there but SchemaVersion holds no row
    NewerSchema,     // made by a newer program version
    Upgrade,         // an older catalog could not be brought up to date
    Probe,           // the field definitions could not be read
};

struct CatalogOpenResult
{
    bool ok = false;
    QString message; // Spanish, what went wrong; empty on success
    QString warning; // Spanish, a reason for concern even though the catalog is open
    CatalogOpenFailure failure = CatalogOpenFailure::None;
};

// The question shown when the catalog cannot be opened (Yes: check the configuration, No: quit).
QString CatalogOpenFailureQuestion(const QString &fullPath);

// The catalog database of the running program: one per program, owned by the
// Application object. Each thread that queries it gets a connection of its own,
// created on demand with the parameters of the last successful open.
class Catalog
{
public:
    using Engine = CatalogEngine;
    using StorageInspector = std::function<SqlStorageInfo(const QString &path)>;

    static constexpr int kSqliteBusyTimeoutMs = 5000;

    Catalog();
    ~Catalog();
    Catalog(const Catalog &) = delete;
    Catalog &operator=(const Catalog &) = delete;

    // Connects, brings an older schema up to date, refuses a newer one and
    // reads the field definitions as a probe. Closes any catalog open before.
    CatalogOpenResult OpenCatalog(const CatalogLocation &location, const QString &password = {});
    // Drops every connection of every thread. Workers must have finished their queries.
    void CloseCatalog();
    bool CatalogOpen() const;

    // The calling thread's connection; invalid while the catalog is closed.
    QSqlDatabase database() const;
    // A worker thread calls this before it ends, so its connection does not linger.
    void releaseThreadConnection() const;

    Engine engine() const { return m_location.engine; }
    const CatalogLocation &location() const { return m_location; }
    int schemaVersion() const { return m_schemaVersion; }

    // Tests replace the check that tells a network file system from a local disk.
    void setStorageInspector(StorageInspector inspector);

private:
    QString threadConnectionName() const;
    QSqlDatabase connectThisThread(CatalogError *error) const;

    const quint64 m_serial;
    CatalogLocation m_location;
    QString m_password;
    bool m_open = false;
    bool m_networkStorage = false;
    int m_schemaVersion = 0;
    StorageInspector m_inspectStorage;
    mutable QMutex m_connectionsMutex;
    mutable QStringList m_connectionNames;
};
