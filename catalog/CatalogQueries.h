#pragma once

#include "catalog/CatalogResult.h"
#include "catalog/ProductListQuery.h"
#include "catalog/ProductStatus.h"

#include <QList>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <array>
#include <optional>

class Catalog;

// The generation snapshot's row sets, in the order in which they are taken.
enum class SnapshotQuery {
    Products = 0,      // published and featured, featured first, newest change first
    ProductFields = 1, // their public field values, by product and field
    Pictures = 2,      // every picture, by product and album position
    Zones = 3,         // zones of published and featured products with their product count
    FieldDefs = 4,     // public field definitions
    CorpInfo = 5,
    MLFields = 6,    // every text
    MLFieldDefs = 7, // names of the texts
};
inline constexpr int SnapshotQueryCount = 8;
using SnapshotRowSets = std::array<QList<QSqlRecord>, SnapshotQueryCount>;

// How a typed zone is matched against the stored zones.
enum class ZoneMatch { Contains, StartsWith };

struct ZoneCount
{
    QString zone;
    int productCount = 0;
    friend bool operator==(const ZoneCount &, const ZoneCount &) = default;
};

// A WHERE condition with its bound values, in order of the "?" marks.
struct SqlCondition
{
    QString sql;
    QVariantList values;
};

struct TextInOtherLanguage
{
    QString text;
    QString langCode;
};

// Every read of the catalog's tables, on the calling thread's connection.
// Values from the user travel only as bound parameters; text comparisons made
// for the user ignore letter case (accented letters included) and take the
// user's text literally. Rows read with "SELECT *" carry the columns under
// their catalog names on both engines.
class CatalogQueries
{
public:
    explicit CatalogQueries(const Catalog &catalog);

    // Field definitions and the catalog's fixed rows
    CatalogResult<QList<QSqlRecord>> fieldDefinitions() const;         // all, by FieldDefId
    CatalogResult<int> publicFieldCount() const;                       // Type other than "I"
    CatalogResult<QList<QSqlRecord>> internalFieldDefinitions() const; // Type "I", by FieldDefId
    CatalogResult<QList<QSqlRecord>> languages() const;                // by Priority
    CatalogResult<std::optional<QSqlRecord>> corpInfo() const;         // the one row

    // Products and their rows
    CatalogResult<std::optional<QSqlRecord>> product(qint64 productId) const;
    // Highest id + 1; empty in a catalog without products (the first product is 10001).
    CatalogResult<std::optional<qint64>> nextProductId() const;
    // Other products using the reference (letter case ignored).
    CatalogResult<int> countOtherProductsWithRef(const QString &productRef, qint64 productId) const;
    // ProductId, IsNew and LastUpdate of the featured product changed longest ago (never changed first).
    CatalogResult<std::optional<QSqlRecord>> oldestFeatured() const;
    CatalogResult<int> countProductsWithStatus(ProductStatus status) const; // a null status counts as Published
    CatalogResult<int> productCount() const;
    CatalogResult<QList<QSqlRecord>> productFieldRows(qint64 productId) const; // by FieldDefId
    CatalogResult<QList<QSqlRecord>> pictureRows(qint64 productId) const;      // by OrderInForm
    // Highest ProdPictureId + 1 of the product; empty when it has no pictures (the first is 0).
    CatalogResult<std::optional<int>> nextProdPictureId(qint64 productId) const;
    CatalogResult<QList<QSqlRecord>> picturesAfter(qint64 productId, int orderInForm) const;

    // Texts
    CatalogResult<QList<QSqlRecord>> itemTexts(const QString &tableName, const QString &itemId,
                                               const QString &langCode) const; // by FieldDefId
    // The product's own texts and those of its pictures, in every language; never
    // another product's (the pictures of product 100010 are not those of 10001).
    CatalogResult<QList<QSqlRecord>> productTextsWithPictureTexts(qint64 productId) const;
    // The same rows as a condition on "MultiLangFields", for deleting them with the product.
    static SqlCondition productTextsCondition(qint64 productId);
    CatalogResult<QList<QSqlRecord>> pictureTexts(qint64 pictureId) const; // every language
    // A non-blank text of the same item and field in another language, by language priority.
    CatalogResult<std::optional<TextInOtherLanguage>> textInOtherLanguage(const QString &tableName,
                                                                          const QString &itemId, int fieldDefId,
                                                                          const QString &editingLang) const;

    // Product list and search
    CatalogResult<QList<ProductListRow>> productList(const ProductListQuery &query) const;
    // Every zone once, a null zone as a null string, in sort order.
    CatalogResult<QStringList> distinctZones() const;
    // Non-empty zones in use matching the typed text (all of them when it is empty),
    // most used first, then by zone.
    CatalogResult<QList<ZoneCount>> zoneSuggestions(const QString &typed, ZoneMatch match = ZoneMatch::Contains) const;

    // Generation snapshot
    CatalogResult<QList<QSqlRecord>> snapshotRows(SnapshotQuery which, int publicFieldCount) const;
    // All eight in order, read inside one transaction so that they agree with each other.
    CatalogResult<SnapshotRowSets> snapshot(int publicFieldCount) const;

    // Running any statement of the catalog layer with bound values; failure is the
    // Spanish message of the error. execute() gives the number of rows it changed.
    CatalogResult<QList<QSqlRecord>> records(const QString &sql, const QVariantList &values,
                                             const QString &failure) const;
    CatalogResult<QVariant> scalar(const QString &sql, const QVariantList &values, const QString &failure) const;
    CatalogResult<int> execute(const QString &sql, const QVariantList &values, const QString &failure) const;

private:
    std::optional<CatalogError> run(QSqlQuery &query, const QString &sql, const QVariantList &values,
                                    const QString &failure) const;

    const Catalog &m_catalog;
};
