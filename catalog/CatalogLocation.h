#pragma once

#include <QString>

enum class CatalogEngine { Sqlite, Postgres };

// Where the catalog lives: an SQLite file (DBpath + DBname) or a PostgreSQL
// database named by a "postgresql://user@host:port/dbname" address in DBname.
// The password never travels in the address; it is handed over separately.
struct CatalogLocation
{
    CatalogEngine engine = CatalogEngine::Sqlite;
    QString filePath; // SQLite: the catalog file
    QString host;     // PostgreSQL
    int port = 5432;
    QString userName;
    QString databaseName;
    QString sslMode; // PostgreSQL libpq "sslmode", empty for the library default
    QString problem; // non-empty when the settings cannot name a catalog; Spanish

    static CatalogLocation fromSettings(const QString &dbPath, const QString &dbName);
    static CatalogLocation sqliteFile(const QString &filePath);

    bool isValid() const { return problem.isEmpty(); }
    // The file path, or the address without any password; for messages.
    QString displayName() const;

    friend bool operator==(const CatalogLocation &, const CatalogLocation &) = default;
};
