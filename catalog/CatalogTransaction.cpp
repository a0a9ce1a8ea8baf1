#include "catalog/CatalogTransaction.h"

#include "catalog/Catalog.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace {

QString beginStatement(CatalogEngine engine, CatalogTransaction::Mode mode)
{
    if (engine == CatalogEngine::Sqlite)
        return mode == CatalogTransaction::Mode::Write ? u"BEGIN IMMEDIATE"_s : u"BEGIN DEFERRED"_s;
    return mode == CatalogTransaction::Mode::Write ? u"BEGIN"_s : u"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"_s;
}

} // namespace

CatalogTransaction::CatalogTransaction(QSqlDatabase db, CatalogEngine engine, Mode mode)
    : m_db(std::move(db)), m_engine(engine)
{
    QSqlQuery query(m_db);
    if (query.exec(beginStatement(engine, mode)))
        m_active = true;
    else
        m_error = CatalogError::fromQuery(query, u"No se ha podido iniciar una transacción en la Base de Datos."_s);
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
    if (aborted || !query.exec(u"COMMIT"_s)) {
        m_error = CatalogError::fromQuery(query, u"No se han podido guardar los cambios en la Base de Datos."_s);
        rollback();
        return CatalogStatus::failure(m_error);
    }
    m_active = false;
    return CatalogStatus::success();
}

void CatalogTransaction::rollback()
{
    if (!m_active)
        return;
    m_active = false;
    QSqlQuery query(m_db);
    query.exec(u"ROLLBACK"_s);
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
