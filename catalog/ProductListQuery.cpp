#include "catalog/ProductListQuery.h"

#include "catalog/CatalogTextFolding.h"

using namespace Qt::StringLiterals;

namespace {

QString orGroup(const QStringList &alternatives)
{
    return u'(' + alternatives.join(u" OR "_s) + u')';
}

QString sortExpression(ProductListSort column, bool ascending)
{
    const QString direction = ascending ? u" ASC NULLS FIRST"_s : u" DESC NULLS LAST"_s;
    switch (column) {
    case ProductListSort::ShortDesc:
        return u"qv_sortkey(ml.\"FieldValue\")"_s + direction + u", ml.\"FieldValue\""_s + direction;
    case ProductListSort::PriceAmount:
        return u"p.\"PriceAmount\""_s + direction;
    case ProductListSort::ProductRef:
        break;
    }
    return u"qv_sortkey(p.\"ProductRef\")"_s + direction + u", p.\"ProductRef\""_s + direction;
}

} // namespace

QString ProductListQuery::sqlText() const
{
    QString sql = uR"(SELECT p."ProductId", p."ProductRef", p."PriceAmount", p."IsNew", p."SaleZone", )"
                  uR"(ml."FieldValue" AS "MLShortDesc" FROM "Products" p LEFT JOIN "MultiLangFields" ml ON )"
                  uR"((CAST(p."ProductId" AS TEXT) = ml."ItemId" AND ml."TableName" = 'Products' )"
                  uR"(AND ml."LangCode" = ? AND ml."FieldDefId" = 0))"_s;
    QStringList conditions;
    if (!filter.zones.isEmpty()) {
        QStringList alternatives;
        // The empty zone of the search window's list stands for products without a zone,
        // whether their zone was stored empty or never set.
        for (const QString &zone : filter.zones)
            alternatives << (zone.isEmpty() ? u"(p.\"SaleZone\" = ? OR p.\"SaleZone\" IS NULL)"_s
                                            : u"p.\"SaleZone\" = ?"_s);
        conditions << orGroup(alternatives);
    }
    if (!filter.words.isEmpty()) {
        // One pass over the texts for every word: the texts that contain any of them
        // name their products, compared as the list's join compares them. Texts are
        // read as stored folded ("FoldedValue", kept by the catalog's triggers).
        QStringList inReference;
        QStringList inTexts;
        for (qsizetype i = 0; i < filter.words.size(); ++i) {
            inReference << u"qv_fold(p.\"ProductRef\") LIKE ?"_s + LikeEscapeClause;
            inTexts << u"t.\"FoldedValue\" LIKE ?"_s + LikeEscapeClause;
        }
        conditions << orGroup(inReference << uR"(CAST(p."ProductId" AS TEXT) IN (SELECT t."ItemId" FROM )"
                                             uR"("MultiLangFields" t WHERE t."TableName" = 'Products' AND )"_s +
                                                 orGroup(inTexts) + u')');
    }
    if (filter.minPrice)
        conditions << u"p.\"PriceAmount\" >= ?"_s;
    if (filter.maxPrice)
        conditions << u"p.\"PriceAmount\" <= ?"_s;
    if (!conditions.isEmpty())
        sql += u" WHERE "_s + conditions.join(u" AND "_s);
    // The id last keeps rows with equal sort values in one fixed order on every engine.
    sql += u" ORDER BY "_s + sortExpression(sortColumn, ascending) + u", p.\"ProductId\" ASC"_s;
    return sql;
}

QVariantList ProductListQuery::boundValues() const
{
    QVariantList values{defaultLang};
    for (const QString &zone : filter.zones)
        values << (zone.isNull() ? u""_s : zone); // a null QString would be bound as NULL
    QVariantList patterns;
    for (const QString &word : filter.words)
        patterns << LikeContainsPattern(word);
    values << patterns << patterns; // the reference's, then the texts'
    if (filter.minPrice)
        values << *filter.minPrice;
    if (filter.maxPrice)
        values << *filter.maxPrice;
    return values;
}
