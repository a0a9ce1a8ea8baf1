#pragma once

#include "catalog/CatalogLocation.h"
#include "catalog/CatalogResult.h"

#include <QSqlDatabase>

struct CatalogConnectionOptions
{
    bool createFile = false;     // SQLite: make the file when it is missing (catalog creation only)
    bool networkStorage = false; // SQLite: the file is on a network file system, so no WAL journal
    bool walJournal = true;      // SQLite: switch the file to the WAL journal
    bool readOnly = false;       // SQLite: read only, the file is left exactly as it is
};

// Adds and opens the connection called connectionName on the calling thread,
// with the catalog's text functions registered. On failure the connection is
// removed again, an invalid database is returned and error says why.
QSqlDatabase OpenCatalogConnection(const CatalogLocation &location, const QString &password,
                                   const QString &connectionName, CatalogConnectionOptions options,
                                   CatalogError *error);
