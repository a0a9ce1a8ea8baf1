/*
 * Reads stored statuses and builds the SQL fragments that name and test them.
 */
#include "catalog/ProductStatus.h"

using namespace Qt::StringLiterals;

ProductStatus ProductStatusFromStored(const QVariant &value)
{
    return value.isNull() ? ProductStatus::Published : static_cast<ProductStatus>(value.toLongLong());
}

namespace ProductStatusSql {

QString column()
{
    return u"\"IsNew\""_s;
}

QString value()
{
    return u"COALESCE(\"IsNew\", 0)"_s;
}

QString onSite()
{
    // Gives COALESCE("IsNew", 0) < 2, so null, 0 and 1 match.
    return value() + u" < "_s + QString::number(StoredValue(ProductStatus::Archived));
}

QString is(ProductStatus status)
{
    const QString stored = QString::number(StoredValue(status));
    // Only Published needs the COALESCE, since a null column never equals 0 in SQL; Archived gives
    // "IsNew" = 2.
    return (status == ProductStatus::Published ? value() : column()) + u" = "_s + stored;
}

} // namespace ProductStatusSql
