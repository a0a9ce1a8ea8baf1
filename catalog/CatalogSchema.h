#pragma once

#include "catalog/CatalogLocation.h"
#include "catalog/CatalogResult.h"

#include <QSqlDatabase>
#include <QStringList>

// The schema version that this program writes and reads. A catalog with a
// higher version comes from a newer program and is refused.
inline constexpr int CatalogSchemaVersion = 6;

// One numbered step of the schema, as the statements of one engine.
struct CatalogMigration
{
    int version = 0;
    QStringList statements;
    // Run after them, in order, until one fails: what they add helps but is not
    // needed (an index that needs an extension the server may not offer).
    QStringList optionalStatements = {};
};

// Every migration, in the order in which they are applied.
QList<CatalogMigration> CatalogMigrations(CatalogEngine engine);

// The highest version recorded in "SchemaVersion"; an error when the table is missing.
CatalogResult<int> StoredSchemaVersion(const QSqlDatabase &db);

// Applies, in order and each in a transaction of its own, the migrations above
// the stored version (all of them in an empty database). Returns the version reached.
CatalogResult<int> ApplyCatalogMigrations(const QSqlDatabase &db, CatalogEngine engine,
                                          int targetVersion = CatalogSchemaVersion);

// True when the database holds none of the catalog's tables.
CatalogResult<bool> CatalogTablesAbsent(const QSqlDatabase &db, CatalogEngine engine);

// The catalog's tables, in the order in which they are described.
const QStringList &CatalogTableNames();
// The tables the program keeps for itself beside them (edit leases, ids given).
const QStringList &CatalogHelperTableNames();

// References are unique, letter case ignored, backed by a unique index. A catalog
// that already repeats some keeps opening without the index: the Spanish notice
// returned lists them (empty when there is nothing to report), and the index is
// made at the first open after they were changed.
CatalogResult<QString> EnsureUniqueProductRefs(const QSqlDatabase &db, CatalogEngine engine);
