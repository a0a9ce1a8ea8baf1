/*
 * Copies what the executed query reports, statement text and driver error, into an error that
 * outlives the query.
 */
#include "catalog/CatalogResult.h"

#include <QSqlError>

CatalogError CatalogError::fromQuery(const QSqlQuery &query, const QString &message)
{
    CatalogError error;
    error.message = message;
    error.queryText = query.lastQuery();
    error.driverText = query.lastError().text();
    error.driverCode = query.lastError().nativeErrorCode();
    return error;
}
