/*
 * Opens, commits and undoes transactions on a database connection, with savepoints for those
 * opened inside another. The constructor issues the BEGIN or SAVEPOINT, and commit() or rollback()
 * closes it; the destructor rolls back what is still open. They share a depth count kept on the
 * connection's driver, raised on a successful start and lowered on closing. WithWriteTransaction
 * puts a callback between start and commit.
 */
#include "catalog/CatalogTransaction.h"

#include "catalog/Catalog.h"

#include <QSqlDriver>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace {

QString beginStatement(CatalogEngine engine, CatalogTransaction::Mode mode)
{
    if (engine == CatalogEngine::Sqlite)
        return mode == CatalogTransaction::Mode::Write ? u"BEGIN IMMEDIATE"_s : u"BEGIN DEFERRED"_s;
    return mode == CatalogTransaction::Mode::Write ? u"BEGIN"_s : u"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"_s;
}

// How many transactions are open on a connection, kept on its driver, which each
// connection has of its own.
constexpr char kDepthProperty[] = "qvTransactionDepth";

int openDepth(const QSqlDatabase &db)
{
    // A property that was never set reads as an invalid QVariant, whose toInt() is 0, so a fresh
    // connection counts as having nothing open.
    return db.driver() ? db.driver()->property(kDepthProperty).toInt() : 0;
}

void setOpenDepth(const QSqlDatabase &db, int depth)
{
    if (db.driver())
        db.driver()->setProperty(kDepthProperty, depth);
}

} // namespace

CatalogTransaction::CatalogTransaction(QSqlDatabase db, CatalogEngine engine, Mode mode)
    : m_db(std::move(db)), m_engine(engine)
{
    const int depth = openDepth(m_db);
    // The depth makes the name unique among the open levels: the second transaction is
    // qv_nested_1, the third qv_nested_2. The mode plays no part here, as a savepoint runs inside
    // the outer transaction.
    if (depth > 0)
        m_savepoint = u"qv_nested_%1"_s.arg(depth);
    QSqlQuery query(m_db);
    if (query.exec(m_savepoint.isEmpty() ? beginStatement(engine, mode) : u"SAVEPOINT "_s + m_savepoint)) {
        m_active = true;
        setOpenDepth(m_db, depth + 1);
    } else {
        m_error = CatalogError::fromQuery(query, u"No se ha podido iniciar una transacción en la Base de Datos."_s);
    }
}

CatalogTransaction::~CatalogTransaction()
{
    rollback();
}

CatalogStatus CatalogTransaction::commit()
{
    if (!m_active)
        return CatalogStatus::failure(
            m_error.message.isEmpty() ? CatalogError{u"No hay ninguna transacción abierta."_s, {}, {}} : m_error);
    QSqlQuery query(m_db);
    // PostgreSQL answers COMMIT of a transaction that an earlier error aborted
    // with a silent rollback; a statement run first reveals that state.
    const bool aborted = m_engine == CatalogEngine::Postgres && !query.exec(u"SELECT 1"_s);
    // When the probe failed, || skips the COMMIT and query still holds the probe's error for the
    // message below.
    if (aborted || !query.exec(m_savepoint.isEmpty() ? u"COMMIT"_s : u"RELEASE SAVEPOINT "_s + m_savepoint)) {
        m_error = CatalogError::fromQuery(query, u"No se han podido guardar los cambios en la Base de Datos."_s);
        rollback();
        return CatalogStatus::failure(m_error);
    }
    m_active = false;
    setOpenDepth(m_db, openDepth(m_db) - 1);
    return CatalogStatus::success();
}

void CatalogTransaction::rollback()
{
    if (!m_active)
        return;
    // Cleared first, so that the destructor's call after an explicit rollback does nothing.
    m_active = false;
    QSqlQuery query(m_db);
    if (m_savepoint.isEmpty()) {
        query.exec(u"ROLLBACK"_s);
    } else {
        query.exec(u"ROLLBACK TO SAVEPOINT "_s + m_savepoint);
        // ROLLBACK TO undoes the work but leaves the savepoint open; RELEASE takes it away.
        query.exec(u"RELEASE SAVEPOINT "_s + m_savepoint);
    }
    setOpenDepth(m_db, openDepth(m_db) - 1);
}

CatalogStatus WithWriteTransaction(const QSqlDatabase &db, CatalogEngine engine,
                                   const std::function<CatalogStatus()> &work)
{
    CatalogTransaction transaction(db, engine);
    if (!transaction.isActive())
        return CatalogStatus::failure(transaction.error());
    CatalogStatus done = work();
    if (!done.ok) {
        transaction.rollback();
        return done;
    }
    return transaction.commit();
}

CatalogStatus WithWriteTransaction(const Catalog &catalog, const std::function<CatalogStatus()> &work)
{
    return WithWriteTransaction(catalog.database(), catalog.engine(), work);
}
