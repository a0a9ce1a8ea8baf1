/*
 * Converts raw query records into typed product and picture rows. Columns are read by name and
 * nulls replaced with defaults, so later comparisons and merges work on plain values. LastUpdate
 * also keeps a flag that tells a null from an empty text.
 */
#include "catalog/ProductRecord.h"

#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace {

QString textOf(const QSqlRecord &record, const QString &column)
{
    const QVariant value = record.value(column);
    // Empty, never null, so that the text compares equal to an empty edit.
    return value.isNull() ? u""_s : value.toString();
}

qint64 longOf(const QSqlRecord &record, const QString &column, qint64 whenNull = 0)
{
    // A column the record lacks gives an invalid QVariant, which counts as null too, so it also
    // yields whenNull.
    const QVariant value = record.value(column);
    return value.isNull() ? whenNull : value.toLongLong();
}

} // namespace

ProductRow ProductRowFrom(const QSqlRecord &record)
{
    ProductRow row;
    row.ProductId = longOf(record, u"ProductId"_s);
    row.ProductRef = textOf(record, u"ProductRef"_s);
    const QVariant price = record.value(u"PriceAmount"_s);
    row.PriceAmount = price.isNull() ? 0.0 : price.toDouble();
    row.PriceCurrency = textOf(record, u"PriceCurrency"_s);
    row.IsNew = ProductStatusFromStored(record.value(u"IsNew"_s));
    row.SaleZone = textOf(record, u"SaleZone"_s);
    // Kept apart because textOf flattens null to empty; the product store treats a null stamp as a
    // change still to be saved.
    row.lastUpdateNull = record.value(u"LastUpdate"_s).isNull();
    row.LastUpdate = textOf(record, u"LastUpdate"_s);
    return row;
}

PictureRow PictureRowFrom(const QSqlRecord &record, int orderWhenNull)
{
    PictureRow row;
    row.PictureId = longOf(record, u"PictureId"_s);
    row.ProdPictureId = int(longOf(record, u"ProdPictureId"_s));
    row.ProductId = longOf(record, u"ProductId"_s);
    // With orderWhenNull at -1, a null position becomes -1 while a stored 0 stays 0.
    row.OrderInForm = int(longOf(record, u"OrderInForm"_s, orderWhenNull));
    row.PicturePath = textOf(record, u"PicturePath"_s);
    row.lastUpdateNull = record.value(u"LastUpdate"_s).isNull();
    row.LastUpdate = textOf(record, u"LastUpdate"_s);
    return row;
}
