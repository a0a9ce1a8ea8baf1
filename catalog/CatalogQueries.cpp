/*
 * Runs the catalog's SQL and turns the results into records, counts and small structs. Most reads
 * go through records() or scalar(), which rest on run(), where the open check, preparation,
 * binding and execution happen and the caller's message becomes the error. productList() calls
 * run() directly to avoid building records, and snapshot() puts its reads inside one transaction.
 * Values are bound by position, so each list must follow the order of the "?" marks in its
 * statement. The SQL also relies on qv_fold and qv_sortkey being available on the connection.
 */
#include "catalog/CatalogQueries.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogTextFolding.h"
#include "catalog/CatalogTransaction.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString kReadFailed = u"No se ha podido leer la Base de Datos."_s;

// A text's columns, without the folded copy that the catalog keeps for searches.
const QString kSelectTexts =
    uR"(SELECT "TableName", "ItemId", "LangCode", "FieldDefId", "FieldValue" FROM "MultiLangFields")"_s;

// An empty optional means that the read worked but found no row, which callers can thus tell apart
// from a failed read.
std::optional<QSqlRecord> firstOf(const QList<QSqlRecord> &rows)
{
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

// Statements of the generation snapshot, by SnapshotQuery. The trailing keys
// give rows that tie on the sorted columns one fixed order on both engines.
QString snapshotSql(SnapshotQuery which)
{
    switch (which) {
    case SnapshotQuery::Products:
        // NULLS LAST is spelled out because the engines differ: with DESC, PostgreSQL puts nulls
        // first by default and SQLite puts them last.
        return u"SELECT * FROM \"Products\" WHERE "_s + ProductStatusSql::onSite() + u" ORDER BY "_s +
               ProductStatusSql::value() + u" DESC, \"LastUpdate\" DESC NULLS LAST, \"ProductId\""_s;
    case SnapshotQuery::ProductFields:
        // The bound count serves as an upper limit on the ids: with 5 public fields, ids 0 to 4
        // pass. This picks exactly the public fields only while they are numbered from 0 without
        // gaps, ahead of the internal ones.
        return uR"(SELECT * FROM "ProductFields" WHERE "FieldDefId" < ? AND "ProductId" IN )"
               u"(SELECT \"ProductId\" FROM \"Products\" WHERE "_s +
               ProductStatusSql::onSite() + u") ORDER BY \"ProductId\", \"FieldDefId\""_s;
    case SnapshotQuery::Pictures:
        return uR"(SELECT * FROM "Pictures" ORDER BY "ProductId", "OrderInForm", "PictureId")"_s;
    case SnapshotQuery::Zones:
        return uR"(SELECT "SaleZone", count(*) AS "ProductCount" FROM "Products" )"
               u"WHERE \"SaleZone\" IS NOT NULL AND \"SaleZone\" <> '' AND "_s +
               ProductStatusSql::onSite() + uR"( GROUP BY "SaleZone" ORDER BY qv_sortkey("SaleZone"), "SaleZone")"_s;
    case SnapshotQuery::FieldDefs:
        // COALESCE is needed because a null Type compared with 'I' gives null, and WHERE would
        // then drop the field.
        return uR"(SELECT * FROM "ProductFieldDef" WHERE COALESCE("Type", '') <> 'I' ORDER BY "FieldDefId")"_s;
    case SnapshotQuery::CorpInfo:
        return uR"(SELECT * FROM "CorpInfo")"_s;
    case SnapshotQuery::MLFields:
        return kSelectTexts + uR"( ORDER BY "FieldDefId", "TableName", "ItemId", "LangCode")"_s;
    case SnapshotQuery::MLFieldDefs:
        return uR"(SELECT * FROM "MultiLangFieldDef" ORDER BY "FieldDefId", "TableName")"_s;
    }
    return {};
}

} // namespace

// Only a reference is kept, so the catalog must outlive this object.
CatalogQueries::CatalogQueries(const Catalog &catalog) : m_catalog(catalog) {}

CatalogResult<QList<QSqlRecord>> CatalogQueries::records(const QString &sql, const QVariantList &values,
                                                         const QString &failure) const
{
    // With a closed catalog the query stays unattached and database() is not called; run() then
    // returns the error before it uses the query.
    QSqlQuery query = m_catalog.CatalogOpen() ? QSqlQuery(m_catalog.database()) : QSqlQuery();
    // Rows are read once from first to last, so the driver need not keep earlier ones. Qt wants
    // this set before the statement is prepared.
    query.setForwardOnly(true);
    if (const auto error = run(query, sql, values, failure))
        return *error;
    QList<QSqlRecord> rows;
    while (query.next())
        rows << query.record();
    return rows;
}

CatalogResult<int> CatalogQueries::execute(const QString &sql, const QVariantList &values, const QString &failure) const
{
    QSqlQuery query = m_catalog.CatalogOpen() ? QSqlQuery(m_catalog.database()) : QSqlQuery();
    if (const auto error = run(query, sql, values, failure))
        return *error;
    // Qt gives -1 here when the driver cannot tell the number of rows.
    return query.numRowsAffected();
}

// Returns an empty optional on success and leaves the query executed but not yet on a row, so the
// caller must call next() before reading values. Preparation and execution can each fail, and both
// report the driver's error under the caller's message.
std::optional<CatalogError> CatalogQueries::run(QSqlQuery &query, const QString &sql, const QVariantList &values,
                                                const QString &failure) const
{
    if (!m_catalog.CatalogOpen())
        return CatalogError{u"La Base de Datos no está abierta."_s, sql, {}};
    if (!query.prepare(sql))
        return CatalogError::fromQuery(query, failure);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        return CatalogError::fromQuery(query, failure);
    return std::nullopt;
}

// Gives the first column of the first row. A result without rows and a null in that column both
// come back as a null QVariant, so a caller for whom the difference matters should use records().
CatalogResult<QVariant> CatalogQueries::scalar(const QString &sql, const QVariantList &values,
                                               const QString &failure) const
{
    const CatalogResult<QList<QSqlRecord>> rows = records(sql, values, failure);
    if (!rows)
        return rows.error();
    if (rows->isEmpty())
        return QVariant();
    return rows->first().value(0);
}

CatalogResult<QList<QSqlRecord>> CatalogQueries::fieldDefinitions() const
{
    return records(u"SELECT * FROM \"ProductFieldDef\" ORDER BY \"FieldDefId\""_s, {},
                   u"No se han podido leer las definiciones de campos."_s);
}

CatalogResult<int> CatalogQueries::publicFieldCount() const
{
    // A field without type is a free text field, so it is public as well.
    const auto count = scalar(u"SELECT count(*) FROM \"ProductFieldDef\" WHERE COALESCE(\"Type\", '') <> 'I'"_s, {},
                              u"No se han podido contar los campos públicos."_s);
    if (!count)
        return count.error();
    return count->toInt();
}

CatalogResult<QList<QSqlRecord>> CatalogQueries::internalFieldDefinitions() const
{
    return records(u"SELECT * FROM \"ProductFieldDef\" WHERE \"Type\" = 'I' ORDER BY \"FieldDefId\""_s, {},
                   u"No se han podido leer los campos internos."_s);
}

CatalogResult<QList<QSqlRecord>> CatalogQueries::languages() const
{
    return records(u"SELECT * FROM \"Languages\" ORDER BY \"Priority\", \"LangCode\""_s, {},
                   u"No se han podido leer los idiomas del catálogo."_s);
}

CatalogResult<std::optional<QSqlRecord>> CatalogQueries::corpInfo() const
{
    const auto rows =
        records(u"SELECT * FROM \"CorpInfo\""_s, {}, u"No se ha podido leer la información corporativa."_s);
    if (!rows)
        return rows.error();
    return firstOf(*rows);
}

CatalogResult<std::optional<QSqlRecord>> CatalogQueries::product(qint64 productId) const
{
    const auto rows = records(u"SELECT * FROM \"Products\" WHERE \"ProductId\" = ?"_s, {productId}, kReadFailed);
    if (!rows)
        return rows.error();
    return firstOf(*rows);
}

CatalogResult<std::optional<qint64>> CatalogQueries::nextProductId() const
{
    // max() over an empty table is null, and null + 1 is still null, which is how a catalog
    // without products is recognised below. With 10007 as the highest id the result is 10008,
    // whatever gaps lie under it.
    const auto next = scalar(u"SELECT max(\"ProductId\") + 1 FROM \"Products\""_s, {}, kReadFailed);
    if (!next)
        return next.error();
    if (next->isNull())
        return std::optional<qint64>();
    return std::optional<qint64>(next->toLongLong());
}

CatalogResult<int> CatalogQueries::countOtherProductsWithRef(const QString &productRef, qint64 productId) const
{
    // The stored reference is folded in SQL and the typed one by FoldCase, so the two foldings
    // must agree or equal references would be missed. Leaving out productId keeps a product from
    // counting as a duplicate of itself.
    const auto count =
        scalar(u"SELECT count(*) FROM \"Products\" WHERE qv_fold(\"ProductRef\") = ? AND \"ProductId\" <> ?"_s,
               {FoldCase(productRef), productId}, kReadFailed);
    if (!count)
        return count.error();
    return count->toInt();
}

CatalogResult<std::optional<QSqlRecord>> CatalogQueries::oldestFeatured() const
{
    // NULLS FIRST is written out because PostgreSQL would otherwise sort nulls last in ascending
    // order. ProductId settles equal dates, so repeated calls on the same data choose the same
    // product.
    const auto rows = records(uR"(SELECT "ProductId", "IsNew", "LastUpdate" FROM "Products" WHERE )"_s +
                                  ProductStatusSql::is(ProductStatus::Featured) +
                                  uR"( ORDER BY "LastUpdate" ASC NULLS FIRST, "ProductId" LIMIT 1)"_s,
                              {}, kReadFailed);
    if (!rows)
        return rows.error();
    return firstOf(*rows);
}

CatalogResult<int> CatalogQueries::countProductsWithStatus(ProductStatus status) const
{
    const auto count =
        scalar(u"SELECT count(*) FROM \"Products\" WHERE "_s + ProductStatusSql::is(status), {}, kReadFailed);
    if (!count)
        return count.error();
    return count->toInt();
}

CatalogResult<int> CatalogQueries::productCount() const
{
    const auto count = scalar(u"SELECT count(*) FROM \"Products\""_s, {}, kReadFailed);
    if (!count)
        return count.error();
    return count->toInt();
}

CatalogResult<QList<QSqlRecord>> CatalogQueries::productFieldRows(qint64 productId) const
{
    return records(u"SELECT * FROM \"ProductFields\" WHERE \"ProductId\" = ? ORDER BY \"FieldDefId\""_s, {productId},
                   kReadFailed);
}

CatalogResult<QList<QSqlRecord>> CatalogQueries::pictureRows(qint64 productId) const
{
    return records(u"SELECT * FROM \"Pictures\" WHERE \"ProductId\" = ? ORDER BY \"OrderInForm\", \"PictureId\""_s,
                   {productId}, kReadFailed);
}

CatalogResult<std::optional<int>> CatalogQueries::nextProdPictureId(qint64 productId) const
{
    // Numbering is separate for each product: pictures 0, 1 and 3 give 4, so the gap at 2 is not
    // filled. Without pictures, max() is null and the optional stays empty.
    const auto next = scalar(u"SELECT max(\"ProdPictureId\") + 1 FROM \"Pictures\" WHERE \"ProductId\" = ?"_s,
                             {productId}, kReadFailed);
    if (!next)
        return next.error();
    if (next->isNull())
        return std::optional<int>();
    return std::optional<int>(next->toInt());
}

CatalogResult<QList<QSqlRecord>> CatalogQueries::picturesAfter(qint64 productId, int orderInForm) const
{
    // The limit itself is excluded: with positions 1 to 5 and orderInForm 3, the pictures at 4 and
    // 5 are returned.
    return records(uR"(SELECT * FROM "Pictures" WHERE "ProductId" = ? AND "OrderInForm" > ? )"
                   uR"(ORDER BY "OrderInForm", "PictureId")"_s,
                   {productId, orderInForm}, kReadFailed);
}

CatalogResult<QList<QSqlRecord>> CatalogQueries::itemTexts(const QString &tableName, const QString &itemId,
                                                           const QString &langCode) const
{
    return records(kSelectTexts + uR"( WHERE "TableName" = ? AND "ItemId" = ? AND "LangCode" = ? )"
                                  uR"(ORDER BY "FieldDefId")"_s,
                   {tableName, itemId, langCode}, kReadFailed);
}

// Shared by the read in productTextsWithPictureTexts and by deletion, so a change here alters
// which texts are deleted along with a product as well as which are read.
SqlCondition CatalogQueries::productTextsCondition(qint64 productId)
{
    // A picture's id is its product's id followed by exactly two digits.
    const QString id = QString::number(productId);
    // SQL's substr counts from 1. For product 10001 the id has 5 characters, so firstDigit is 6
    // and the picture's two digits stand at positions 6 and 7.
    const int firstDigit = int(id.size()) + 1;
    // LIKE '10001__' fixes the length at seven characters, which keeps out 10001023, a picture of
    // product 100010. Since "_" matches any character, '10001ab' would pass too, hence the two
    // digit checks. The OR has no parentheses around it as a whole, so a caller that joins it to
    // another condition with AND must add them.
    return {uR"(("TableName" = 'Products' AND "ItemId" = ?) OR ("TableName" = 'Pictures' AND "ItemId" LIKE ? )"
            uR"(AND substr("ItemId", ?, 1) BETWEEN '0' AND '9' AND substr("ItemId", ?, 1) BETWEEN '0' AND '9'))"_s,
            {id, QString(id + u"__"_s), firstDigit, firstDigit + 1}};
}

CatalogResult<QList<QSqlRecord>> CatalogQueries::productTextsWithPictureTexts(qint64 productId) const
{
    const SqlCondition condition = productTextsCondition(productId);
    return records(kSelectTexts + u" WHERE "_s + condition.sql +
                       u" ORDER BY \"TableName\", \"ItemId\", \"LangCode\", \"FieldDefId\""_s,
                   condition.values, kReadFailed);
}

CatalogResult<QList<QSqlRecord>> CatalogQueries::pictureTexts(qint64 pictureId) const
{
    return records(kSelectTexts + uR"( WHERE "TableName" = 'Pictures' AND "ItemId" = ? )"
                                  uR"(ORDER BY "LangCode", "FieldDefId")"_s,
                   {QString::number(pictureId)}, kReadFailed);
}

CatalogResult<std::optional<TextInOtherLanguage>> CatalogQueries::textInOtherLanguage(const QString &tableName,
                                                                                      const QString &itemId,
                                                                                      int fieldDefId,
                                                                                      const QString &editingLang) const
{
    // The LEFT JOIN keeps texts whose language is not in "Languages"; their priority is null, so
    // they are chosen only when no language with a priority has a text. An inner join would lose
    // them. Texts that are null or only spaces are skipped, so a lower-priority language with real
    // text wins over a blank one.
    const auto rows =
        records(uR"(SELECT ml."FieldValue", ml."LangCode" FROM "MultiLangFields" ml )"
                uR"(LEFT JOIN "Languages" l ON l."LangCode" = ml."LangCode" )"
                uR"(WHERE ml."TableName" = ? AND ml."ItemId" = ? AND ml."FieldDefId" = ? AND ml."LangCode" <> ? )"
                uR"(AND ml."FieldValue" IS NOT NULL AND trim(ml."FieldValue") <> '' )"
                uR"(ORDER BY l."Priority" ASC NULLS LAST, ml."LangCode" LIMIT 1)"_s,
                {tableName, itemId, fieldDefId, editingLang}, kReadFailed);
    if (!rows)
        return rows.error();
    if (rows->isEmpty())
        return std::optional<TextInOtherLanguage>();
    const QSqlRecord &row = rows->first();
    return std::optional<TextInOtherLanguage>(
        TextInOtherLanguage{row.value(u"FieldValue"_s).toString(), row.value(u"LangCode"_s).toString()});
}

CatalogResult<QList<ProductListRow>> CatalogQueries::productList(const ProductListQuery &query) const
{
    // Values are read straight from the result: a record per row would copy the
    // column names of every row, which costs more than the query at 50,000 products.
    QSqlQuery result = m_catalog.CatalogOpen() ? QSqlQuery(m_catalog.database()) : QSqlQuery();
    result.setForwardOnly(true);
    if (const auto error =
            run(result, query.sqlText(), query.boundValues(), u"No se ha podido leer la lista del catálogo."_s))
        return *error;
    QList<ProductListRow> list;
    while (result.next()) {
        // Columns are taken by position, so the select list built by ProductListQuery must keep
        // the same order and types as the fields of ProductListRow filled here.
        list << ProductListRow{result.value(0).toLongLong(), result.value(1).toString(), result.value(2).toDouble(),
                               result.value(3).toInt(),      result.value(4).toString(), result.value(5).toString()};
    }
    return list;
}

CatalogResult<QStringList> CatalogQueries::distinctZones() const
{
    // GROUP BY removes the duplicates instead of DISTINCT, because PostgreSQL refuses to sort a
    // SELECT DISTINCT by an expression, such as the sort key, that is not in its select list.
    const auto rows = records(uR"(SELECT "SaleZone" FROM "Products" GROUP BY "SaleZone" )"
                              uR"(ORDER BY qv_sortkey("SaleZone") NULLS FIRST, "SaleZone")"_s,
                              {}, u"No se han podido leer las zonas."_s);
    if (!rows)
        return rows.error();
    QStringList zones;
    // The null test is made explicit so that a missing zone stays a null string, distinct from a
    // zone stored as empty text.
    for (const QSqlRecord &row : *rows)
        zones << (row.isNull(0) ? QString() : row.value(0).toString());
    return zones;
}

CatalogResult<QList<ZoneCount>> CatalogQueries::zoneSuggestions(const QString &typed, ZoneMatch match) const
{
    QString sql = uR"(SELECT "SaleZone", count(*) AS "ProductCount" FROM "Products" )"
                  uR"(WHERE "SaleZone" IS NOT NULL AND "SaleZone" <> '')"_s;
    QVariantList values;
    // Without typed text neither the mark nor its value is added, so the two stay in step. The
    // LIKE compares against the folded zone, so the pattern has to be folded in the same way, and
    // its escapes must match LikeEscapeClause.
    if (!typed.isEmpty()) {
        sql += u" AND qv_fold(\"SaleZone\") LIKE ?"_s + LikeEscapeClause;
        values << (match == ZoneMatch::Contains ? LikeContainsPattern(typed) : LikeStartsWithPattern(typed));
    }
    // A zone with 9 products comes before one with 4; the sort key decides between equal counts,
    // and the stored text between equal keys.
    sql += u" GROUP BY \"SaleZone\" ORDER BY count(*) DESC, qv_sortkey(\"SaleZone\"), \"SaleZone\""_s;
    const auto rows = records(sql, values, u"No se han podido leer las zonas."_s);
    if (!rows)
        return rows.error();
    QList<ZoneCount> zones;
    for (const QSqlRecord &row : *rows)
        zones << ZoneCount{row.value(0).toString(), row.value(1).toInt()};
    return zones;
}

CatalogResult<QList<QSqlRecord>> CatalogQueries::snapshotRows(SnapshotQuery which, int publicFieldCount) const
{
    // ProductFields is the only snapshot statement with a "?" mark; for the others
    // publicFieldCount is ignored, as a value without a mark would not fit the statement.
    const QVariantList values = which == SnapshotQuery::ProductFields ? QVariantList{publicFieldCount} : QVariantList{};
    return records(snapshotSql(which), values, u"No se han podido leer los datos para generar la web."_s);
}

CatalogResult<SnapshotRowSets> CatalogQueries::snapshot(int publicFieldCount) const
{
    // Checked here because the transaction below asks for database() before run() gets a chance to
    // test whether the catalog is open.
    if (!m_catalog.CatalogOpen())
        return CatalogError{u"La Base de Datos no está abierta."_s, {}, {}};
    // The reads below go through the same catalog connection, which is what puts them inside this
    // transaction. Without it, a change saved between two reads could give pictures or fields that
    // do not match the products already read.
    CatalogTransaction transaction(m_catalog.database(), m_catalog.engine(), CatalogTransaction::Mode::ReadSnapshot);
    if (!transaction.isActive())
        return transaction.error();
    SnapshotRowSets sets;
    // The loop number doubles as the SnapshotQuery value and the index in the result, so the enum
    // must run from 0 without gaps. A new row set needs an enum value, a higher SnapshotQueryCount
    // and a case in snapshotSql, which otherwise returns an empty statement.
    for (int i = 0; i < SnapshotQueryCount; ++i) {
        auto rows = snapshotRows(SnapshotQuery(i), publicFieldCount);
        if (!rows)
            return rows.error();
        sets[std::size_t(i)] = std::move(rows.value());
    }
    // A failed commit discards the rows already read, so the caller gets either all the row sets
    // or an error, never a part of them.
    const CatalogStatus done = transaction.commit();
    if (!done.ok)
        return done.error;
    return sets;
}
