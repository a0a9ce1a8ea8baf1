#pragma once

#include "catalog/CatalogQueries.h"
#include "catalog/CatalogResult.h"
#include "catalog/FieldDefinitions.h"
#include "catalog/ProductRecord.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class Catalog;
class QThread;

// The rows a generation run reads, taken from the catalog just before it starts,
// so that the run never queries the catalog while it builds. Every row set keeps
// the rows and the order of its query; null values read as empty text, 0 or false
// unless a row says otherwise.

// One ProductFields row of a published or featured product, public fields only.
struct FieldValueRow
{
    qint64 ProductId = 0;
    int FieldDefId = 0;
    QString FieldValue;

    friend bool operator==(const FieldValueRow &, const FieldValueRow &) = default;
};

// The CorpInfo row.
struct CorpInfoRow
{
    QString Name;
    QString CIF;
    QString Address;
    QString PostalCode;
    QString Zone;
    QString Phone;
    QString Fax;
    QString Cellular;
    QString ContactEmail;
    QString CorpLogo;
    QString ExtraPicture;
    QString FindUsMap;
    QString LastUpdate;
    QString MRinfo0;
    QString MRinfo1;
    QString MRinfo2;
    QString MRinfo3;
    QString MRinfo4;
    QString MRinfo5;
    QString MRinfo6;
    QString BrandColor;

    // Commercial-register text 0 to 7 (MRinfo0 .. MRinfo6; 7 and anything else is empty).
    QString registerText(int index) const;

    friend bool operator==(const CorpInfoRow &, const CorpInfoRow &) = default;
};

// One MultiLangFields row.
struct TextRow
{
    QString TableName;
    QString ItemId;
    QString LangCode;
    int FieldDefId = 0;
    QString FieldValue;

    friend bool operator==(const TextRow &, const TextRow &) = default;
};

// One MultiLangFieldDef row.
struct TextNameRow
{
    QString TableName;
    int FieldDefId = 0;
    QString FieldName;

    friend bool operator==(const TextNameRow &, const TextNameRow &) = default;
};

// The eight row sets, in the order of SnapshotQuery.
struct SnapshotRows
{
    QList<ProductRow> products;              // published and featured; featured first, newest change first
    QList<FieldValueRow> fieldValues;        // by ProductId, FieldDefId
    QList<PictureRow> pictures;              // every picture, by ProductId, OrderInForm
    QList<ZoneCount> zones;                  // non-empty zones of those products with their count, ascending
    QList<FieldDefinition> fieldDefinitions; // public ones, by FieldDefId
    QList<CorpInfoRow> corpInfo;
    QList<TextRow> texts;         // by FieldDefId
    QList<TextNameRow> textNames; // by FieldDefId
    QStringList languageCodes;    // LangCode of every row of Languages: the codes a site may use
};

// Typed row sets with indexed lookups in place of filtered record sets: each
// lookup gives the rows the matching filter would show, in row set order.
// Text keys (zone, table name, item, language) are compared ignoring letter
// case, as the filters did; a null zone counts as the empty zone.
// Read-only once built; copies are cheap and safe to read from any thread.
class GenerationSnapshot
{
public:
    GenerationSnapshot() = default;
    explicit GenerationSnapshot(SnapshotRows rows);
    // Converts the records read by CatalogQueries::snapshot().
    static GenerationSnapshot fromRowSets(const SnapshotRowSets &sets, QStringList languageCodes = {});

    const SnapshotRows &rows() const { return m_rows; }
    const QList<ProductRow> &products() const { return m_rows.products; }
    const QList<FieldValueRow> &fieldValues() const { return m_rows.fieldValues; }
    const QList<PictureRow> &pictures() const { return m_rows.pictures; }
    const QList<ZoneCount> &zones() const { return m_rows.zones; }
    const QList<FieldDefinition> &fieldDefinitions() const { return m_rows.fieldDefinitions; }
    const QList<TextRow> &texts() const { return m_rows.texts; }
    const QList<TextNameRow> &textNames() const { return m_rows.textNames; }
    const QStringList &languageCodes() const { return m_rows.languageCodes; }
    // The first CorpInfo row, or nullptr in a catalog without one.
    const CorpInfoRow *corpInfo() const;

    // Lookups. Pointers stay valid as long as this snapshot (or a copy sharing its rows) lives.
    const ProductRow *product(qint64 productId) const;
    QList<const ProductRow *> productsOfZone(const QString &saleZone) const;
    QList<const FieldValueRow *> fieldValuesOfProduct(qint64 productId) const; // by FieldDefId
    QList<const FieldValueRow *> valuesOfField(int fieldDefId) const;          // by ProductId
    QList<const PictureRow *> picturesOfProduct(qint64 productId) const;       // album order
    const PictureRow *pictureAt(qint64 productId, int orderInForm) const;
    const FieldDefinition *fieldDefinition(int fieldDefId) const;
    const TextRow *text(const QString &tableName, const QString &itemId, const QString &langCode, int fieldDefId) const;
    QList<const TextNameRow *> textNamesOf(const QString &tableName) const; // by FieldDefId
    const TextNameRow *textName(const QString &tableName, int fieldDefId) const;

private:
    struct TextKey
    {
        QString tableName;
        QString itemId;
        QString langCode;
        int fieldDefId = 0;
        friend bool operator==(const TextKey &, const TextKey &) = default;
        friend size_t qHash(const TextKey &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.tableName, key.itemId, key.langCode, key.fieldDefId);
        }
    };
    using Positions = QList<qsizetype>;

    void buildIndexes();

    SnapshotRows m_rows;
    QHash<qint64, qsizetype> m_productById;
    QHash<QString, Positions> m_productsByZone;
    QHash<qint64, Positions> m_fieldValuesByProduct;
    QHash<int, Positions> m_fieldValuesByField;
    QHash<qint64, Positions> m_picturesByProduct;
    QHash<std::pair<qint64, int>, qsizetype> m_pictureByPosition;
    QHash<int, qsizetype> m_fieldDefinitionById;
    QHash<TextKey, qsizetype> m_textByKey;
    QHash<QString, Positions> m_textNamesByTable;
    QHash<std::pair<QString, int>, qsizetype> m_textNameByKey;
};

// Reads the eight row sets in one read transaction on the calling thread's
// catalog connection. publicFieldCount limits the field values to the public
// fields (ids 0 to publicFieldCount - 1); the first form reads it from the catalog.
// Failure carries the Spanish message. The calling thread's connection stays
// open: a worker thread that ends releases it (SnapshotTask does).
CatalogResult<GenerationSnapshot> TakeSnapshot(const Catalog &catalog);
CatalogResult<GenerationSnapshot> TakeSnapshot(const Catalog &catalog, int publicFieldCount);

// Takes a snapshot on a thread of its own, so the window stays responsive while
// the rows are read, and reports back on the thread that owns the task.
//   task.start(); ... on finished(): auto result = task.takeResult();
// The catalog must stay open until finished() arrives; destroying the task waits
// for the worker.
class SnapshotTask : public QObject
{
    Q_OBJECT
public:
    explicit SnapshotTask(const Catalog &catalog, QObject *parent = nullptr);
    ~SnapshotTask() override;

    // False while an earlier start has not reported finished() yet.
    bool start();
    // True while the worker reads the catalog.
    bool isRunning() const;
    // Blocks until the worker has ended (for tests and shutdown); true when it has.
    bool wait(int timeoutMs = -1);
    // After finished(): the snapshot or why there is none. Empty before, and after
    // it was taken once.
    std::optional<CatalogResult<GenerationSnapshot>> takeResult();

Q_SIGNALS:
    void finished(bool ok);

private:
    void workerEnded();

    const Catalog &m_catalog;
    QThread *m_worker = nullptr;
    std::optional<CatalogResult<GenerationSnapshot>> m_result;
};

// Brings the data folder's copies of the snapshot's picture files (every picture's
// and the corporate ones) up to date with a shared catalog; nothing for a
// single-computer one. A file that cannot be brought is an error: a site published
// without it would drop the photo for everybody.
CatalogStatus FetchSnapshotPictures(const Catalog &catalog, const QString &dataFolder,
                                    const GenerationSnapshot &snapshot);
