/*
 * Converts between moments and the catalog's stored date text, in local time both ways.
 */
#include "catalog/CatalogDate.h"

QString CatalogDateText(const QDateTime &moment)
{
    if (!moment.isValid())
        return {};
    return moment.toLocalTime().toString(CatalogDateFormat);
}

QDateTime CatalogDateFromText(const QString &text)
{
    return QDateTime::fromString(text, CatalogDateFormat);
}
