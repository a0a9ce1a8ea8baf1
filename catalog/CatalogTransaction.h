#pragma once

#include "catalog/CatalogLocation.h"
#include "catalog/CatalogResult.h"

#include <QSqlDatabase>

#include <functional>

class Catalog;

// One transaction on one connection; rolls back unless commit() succeeded.
// Opened while another one is open on the same connection, it is a savepoint of
// that one: its commit keeps its work for the outer commit, its rollback undoes
// only its own work, and the outer rollback undoes it all (an import of many
// products through the same record code that saves one).
//   Write: takes SQLite's write lock at once (BEGIN IMMEDIATE), so two writers
//          wait on the busy timeout instead of failing half way.
//   ReadSnapshot: every read sees the same committed state (several queries
//          that must agree with each other, such as the generation snapshot).
class CatalogTransaction
{
public:
    enum class Mode { Write, ReadSnapshot };

    CatalogTransaction(QSqlDatabase db, CatalogEngine engine, Mode mode = Mode::Write);
    ~CatalogTransaction();
    CatalogTransaction(const CatalogTransaction &) = delete;
    CatalogTransaction &operator=(const CatalogTransaction &) = delete;

    // False when BEGIN failed; error() tells why.
    bool isActive() const { return m_active; }
    const CatalogError &error() const { return m_error; }

    // The commit's own result is what counts: a failed COMMIT leaves nothing written.
    CatalogStatus commit();
    void rollback();

private:
    QSqlDatabase m_db;
    CatalogEngine m_engine;
    QString m_savepoint; // empty for the outermost transaction
    bool m_active = false;
    CatalogError m_error;
};

// Runs work inside one write transaction and commits when it succeeds. When work fails
// or throws, the transaction is rolled back before this returns (or the exception
// leaves), so nothing work wrote stays. The failure returned is work's own, or that of
// BEGIN or COMMIT. Work that ends early without an error (a conflict, a row gone)
// returns a failure with an empty error and keeps its own outcome.
CatalogStatus WithWriteTransaction(const QSqlDatabase &db, CatalogEngine engine,
                                   const std::function<CatalogStatus()> &work);
CatalogStatus WithWriteTransaction(const Catalog &catalog, const std::function<CatalogStatus()> &work);
