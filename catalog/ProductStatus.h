#pragma once

#include <QString>
#include <QVariant>

// A product's status as the catalog stores it, in the "IsNew" column of Products.
// The values are the stored ones, and the positions in the form's status list.
enum class ProductStatus : int {
    Published = 0, // "Publicado"
    Featured = 1,  // "En Portada": on the front page as well
    Archived = 2,  // "Archivado": never on the site
};

constexpr int StoredValue(ProductStatus status)
{
    return static_cast<int>(status);
}

// Null reads as Published; a value outside the list is kept as it is, so a save writes it back unchanged.
ProductStatus ProductStatusFromStored(const QVariant &value);

// The SQL that names the status, built here only. A null status reads as Published.
namespace ProductStatusSql {
// The stored column, for writes.
QString column();
// The status as read, for comparing and sorting: COALESCE("IsNew", 0).
QString value();
// The products the site shows: published and featured.
QString onSite();
// Products of one status; featured and archived compare the column itself, which its index serves.
QString is(ProductStatus status);
} // namespace ProductStatusSql
