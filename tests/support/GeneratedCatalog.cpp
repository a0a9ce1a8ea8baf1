/*
 * Fills the Products and MultiLangFields tables with made-up products drawn from one seeded random
 * generator. FillGeneratedCatalog() builds each product's values and hands them to two BatchInsert
 * objects, which send them as multi-row INSERT statements on the connection of a single
 * CatalogTransaction. Both batches must be flushed before the commit, and a failure returns its
 * text without committing. The order of the random draws is part of the result: adding, removing
 * or moving one changes the later products for the same seed.
 */
#include "support/GeneratedCatalog.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogTransaction.h"

#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>

using namespace Qt::StringLiterals;

namespace {

// The length of this list and of those below sets the range of the random draws, so adding a word
// changes the catalog that a seed gives.
const QStringList kZones{u"Valencia"_s, u"Gandia"_s, u"Dénia"_s,   u"Xàbia"_s,     u"L'Eliana"_s,
                         u"Sagunt"_s,   u"Alzira"_s, u"Cullera"_s, u"Ontinyent"_s, u"Bétera"_s,
                         u"Requena"_s,  u"Oliva"_s,  u"Moncada"_s, u"Paterna"_s,   u"Torrent"_s};
// The Spanish and English kinds are read with the same index, so both lists need the same length
// and order.
const QStringList kKindsEs{u"Piso"_s, u"Ático"_s, u"Chalet"_s, u"Casa"_s, u"Local"_s, u"Estudio"_s, u"Dúplex"_s};
const QStringList kKindsEn{u"Flat"_s, u"Penthouse"_s, u"Villa"_s, u"House"_s, u"Shop"_s, u"Studio"_s, u"Duplex"_s};
// Paired by index with kFeaturesEn, so an entry added here needs its translation at the same place
// there. The last pair brings a percent sign, a wildcard in LIKE, into the texts.
const QStringList kFeaturesEs{u"con vistas al mar"_s,
                              u"con piscina"_s,
                              u"con jardín"_s,
                              u"con terraza"_s,
                              u"con garaje"_s,
                              u"junto a la playa"_s,
                              u"en el centro"_s,
                              u"con ascensor"_s,
                              u"reformado"_s,
                              u"con calefacción"_s,
                              u"muy luminoso"_s,
                              u"con trastero"_s,
                              u"con aire acondicionado"_s,
                              u"de obra nueva"_s,
                              u"100% exterior"_s};
const QStringList kFeaturesEn{u"with sea views"_s,  u"with a pool"_s,    u"with a garden"_s, u"with a terrace"_s,
                              u"with a garage"_s,   u"near the beach"_s, u"in the centre"_s, u"with a lift"_s,
                              u"refurbished"_s,     u"with heating"_s,   u"very bright"_s,   u"with storage"_s,
                              u"air-conditioned"_s, u"newly built"_s,    u"100% outward"_s};

// Inserts rows of one table several at a time.
class BatchInsert
{
public:
    // head is the INSERT statement up to and including VALUES, and columns must equal the number
    // of columns it names.
    BatchInsert(const QSqlDatabase &db, QString head, int columns)
        : m_db(db), m_head(std::move(head)), m_columns(columns)
    {
    }
    // Sends the batch by itself once 200 rows are collected: 1,400 values for a table of 7
    // columns. Each row must hold exactly m_columns values, as the row count is worked out by
    // division. A false result can concern any row of the batch, not just this one.
    bool add(const QVariantList &row)
    {
        m_values << row;
        return m_values.size() < kRows * m_columns || flush();
    }
    // Sends what has been collected. The caller must call it once more after the last add(), or
    // the rows of an unfilled batch are lost.
    bool flush()
    {
        if (m_values.isEmpty())
            return true;
        const qsizetype rows = m_values.size() / m_columns;
        // One group of placeholders per row: 2 rows of 5 columns give "(?, ?, ?, ?, ?), (?, ?, ?,
        // ?, ?)".
        const QString one = u'(' + QList<QString>(m_columns, u"?"_s).join(u", "_s) + u')';
        QSqlQuery query(m_db);
        if (!query.prepare(m_head + QList<QString>(rows, one).join(u", "_s))) {
            m_error = query.lastError().text();
            return false;
        }
        for (const QVariant &value : std::as_const(m_values))
            query.addBindValue(value);
        // The query already has its values, so the list can start anew. A batch whose execution
        // fails is therefore not sent again.
        m_values.clear();
        if (!query.exec()) {
            m_error = query.lastError().text();
            return false;
        }
        return true;
    }
    const QString &error() const { return m_error; }

private:
    // Database engines limit the placeholders of one statement. 200 rows make 1,400 for the
    // products and 1,000 for the texts, so check those limits before raising this.
    static constexpr int kRows = 200;
    QSqlDatabase m_db;
    QString m_head;
    int m_columns;
    QVariantList m_values;
    QString m_error;
};

// A few features, picked at random, in both languages.
std::pair<QString, QString> features(QRandomGenerator &random, int count)
{
    QStringList es;
    QStringList en;
    for (int i = 0; i < count; ++i) {
        // The draws are independent, so one text can name the same feature twice. The one index
        // serves both languages and keeps them saying the same.
        const int at = int(random.bounded(quint32(kFeaturesEs.size())));
        es << kFeaturesEs.at(at);
        en << kFeaturesEn.at(at);
    }
    return {es.join(u", "_s), en.join(u", "_s)};
}

} // namespace

QString FillGeneratedCatalog(Catalog &catalog, int count, quint32 seed)
{
    const QSqlDatabase db = catalog.database();
    // The batches write through the same connection, which is what puts their rows inside this
    // transaction.
    CatalogTransaction transaction(db, catalog.engine());
    if (!transaction.isActive())
        return transaction.error().message;
    // The values given to products.add() below must follow this column order.
    BatchInsert products(db,
                         uR"(INSERT INTO "Products" ("ProductId", "ProductRef", "PriceAmount", "PriceCurrency", )"
                         uR"("IsNew", "SaleZone", "LastUpdate") VALUES )"_s,
                         7);
    BatchInsert texts(db,
                      uR"(INSERT INTO "MultiLangFields" ("TableName", "ItemId", "LangCode", "FieldDefId", )"
                      uR"("FieldValue") VALUES )"_s,
                      5);
    QRandomGenerator random(seed);
    for (int i = 0; i < count; ++i) {
        const qint64 id = 10001 + i;
        const int kind = int(random.bounded(quint32(kKindsEs.size())));
        const QString &zone = kZones.at(int(random.bounded(quint32(kZones.size()))));
        // The first product in Gandia of kind Flat with i = 4 gets "GAN-F10005". The id at the end
        // keeps references unique, even for kinds that share an initial, such as Shop and Studio.
        const QString ref = zone.left(3).toUpper() + u'-' + kKindsEn.at(kind).left(1) + QString::number(id);
        // From 30,000 to 929,000 in steps of 1,000.
        const double price = 30000 + 1000 * double(random.bounded(900));
        // The test for 50 comes first, so i = 350, a multiple of both, gets 1, while i = 7 gets 2
        // and i = 1 gets 0.
        const int status = i % 50 == 0 ? 1 : i % 7 == 0 ? 2 : 0;
        // Some products have no zone, no price or no English text.
        const QVariant zoneValue = i % 97 == 0 ? QVariant() : QVariant(zone);
        // The product with i = 0 lacks zone and price alike. Only the columns become null: the
        // zone is still part of the reference and the texts.
        const QVariant priceValue = i % 89 == 0 ? QVariant() : QVariant(price);
        if (!products.add({id, ref, priceValue, u"EUR"_s, status, zoneValue, u"2026-01-01T10:00:00"_s}))
            return products.error();
        const auto [shortEs, shortEn] = features(random, 1);
        const auto [longEs, longEn] = features(random, 3);
        const QString itemId = QString::number(id);
        // 1 to 5 rooms, and below a size of 40 to 339.
        const QString rooms = QString::number(1 + random.bounded(5));
        const QString size = QString::number(40 + random.bounded(300));
        const QString shortTextEs = kKindsEs.at(kind) + u' ' + shortEs + u" en "_s + zone;
        const QString longTextEs = kKindsEs.at(kind).toUpper() + u" de "_s + size + u" m², "_s + rooms +
                                   u" dormitorios, "_s + longEs + u". Zona "_s + zone +
                                   u", cerca de servicios y transporte público."_s;
        const QString shortTextEn = kKindsEn.at(kind) + u' ' + shortEn + u" in "_s + zone;
        const QString longTextEn = kKindsEn.at(kind) + u" of "_s + size + u" m², "_s + rooms + u" bedrooms, "_s +
                                   longEn + u". Close to shops and public transport."_s;
        // Field 0 holds the short text and field 1 the long one, in both languages.
        if (!texts.add({u"Products"_s, itemId, u"ES"_s, 0, shortTextEs}) ||
            !texts.add({u"Products"_s, itemId, u"ES"_s, 1, longTextEs}))
            return texts.error();
        // Some products have no English texts.
        if (i % 11 != 0 && (!texts.add({u"Products"_s, itemId, u"EN"_s, 0, shortTextEn}) ||
                            !texts.add({u"Products"_s, itemId, u"EN"_s, 1, longTextEn})))
            return texts.error();
    }
    // Sends the last, partly filled batches, which add() has not sent.
    if (!products.flush())
        return products.error();
    if (!texts.flush())
        return texts.error();
    const CatalogStatus committed = transaction.commit();
    return committed.ok ? QString() : committed.error.message;
}
