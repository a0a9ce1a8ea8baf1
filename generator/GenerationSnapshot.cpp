/*
 * Turns the catalog's raw query records into typed rows and answers a generation run's lookups
 * from memory. The rows stay in query order in plain lists, and hash indexes built once in the
 * constructor map keys to positions in those lists; lookups return pointers to the rows found
 * there. TakeSnapshot reads the row sets and the language codes and passes them to fromRowSets,
 * stopping at the first error. SnapshotTask runs the same read on a worker thread and keeps the
 * result until the owner takes it. FetchSnapshotPictures then uses a finished snapshot to learn
 * which picture files are needed.
 */
#include "generator/GenerationSnapshot.h"

#include "catalog/PictureFileStore.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogTextFolding.h"
#include "catalog/TextRecords.h"

#include <QSqlRecord>
#include <QThread>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

// A column the record does not have gives an invalid value, which counts as null, so a misspelt
// column name shows up as empty text and not as an error.
QString textOf(const QSqlRecord &record, const QString &column)
{
    const QVariant value = record.value(column);
    return value.isNull() ? QString() : value.toString();
}

// whenNull stands in for null only; text that is not a number reads as 0.
qint64 longOf(const QSqlRecord &record, const QString &column, qint64 whenNull = 0)
{
    const QVariant value = record.value(column);
    return value.isNull() ? whenNull : value.toLongLong();
}

// For columns whose values fit an int: the 64-bit value is narrowed without a range check.
int intOf(const QSqlRecord &record, const QString &column, int whenNull = 0)
{
    return int(longOf(record, column, whenNull));
}

FieldValueRow fieldValueFrom(const QSqlRecord &record)
{
    // The values are matched to the members by order alone, so this list must follow the order in
    // which FieldValueRow declares them.
    return {longOf(record, u"ProductId"_s), intOf(record, u"FieldDefId"_s), textOf(record, u"FieldValue"_s)};
}

ZoneCount zoneFrom(const QSqlRecord &record)
{
    // The zone and its count are the query's two columns, whatever the engine calls the second.
    return {record.value(0).toString(), record.value(1).toInt()};
}

FieldDefinition fieldDefinitionFrom(const QSqlRecord &record)
{
    FieldDefinition row;
    row.FieldDefId = intOf(record, u"FieldDefId"_s);
    row.Type = textOf(record, u"Type"_s);
    row.Caption = textOf(record, u"Caption"_s);
    row.ToolTipText = textOf(record, u"ToolTipText"_s);
    row.Choices = textOf(record, u"Choices"_s);
    row.DefaultValue = textOf(record, u"DefaultValue"_s);
    return row;
}

// Columns are read by name, so their order in the query does not matter. A new member needs its
// line here as well, or it stays empty in every snapshot.
CorpInfoRow corpInfoFrom(const QSqlRecord &record)
{
    CorpInfoRow row;
    row.Name = textOf(record, u"Name"_s);
    row.CIF = textOf(record, u"CIF"_s);
    row.Address = textOf(record, u"Address"_s);
    row.PostalCode = textOf(record, u"PostalCode"_s);
    row.Zone = textOf(record, u"Zone"_s);
    row.Phone = textOf(record, u"Phone"_s);
    row.Fax = textOf(record, u"Fax"_s);
    row.Cellular = textOf(record, u"Cellular"_s);
    row.ContactEmail = textOf(record, u"ContactEmail"_s);
    row.CorpLogo = textOf(record, u"CorpLogo"_s);
    row.ExtraPicture = textOf(record, u"ExtraPicture"_s);
    row.FindUsMap = textOf(record, u"FindUsMap"_s);
    row.LastUpdate = textOf(record, u"LastUpdate"_s);
    row.MRinfo0 = textOf(record, u"MRinfo0"_s);
    row.MRinfo1 = textOf(record, u"MRinfo1"_s);
    row.MRinfo2 = textOf(record, u"MRinfo2"_s);
    row.MRinfo3 = textOf(record, u"MRinfo3"_s);
    row.MRinfo4 = textOf(record, u"MRinfo4"_s);
    row.MRinfo5 = textOf(record, u"MRinfo5"_s);
    row.MRinfo6 = textOf(record, u"MRinfo6"_s);
    row.BrandColor = textOf(record, u"BrandColor"_s);
    return row;
}

TextRow textFrom(const QSqlRecord &record)
{
    // Filled by member order. Table, item and language are all texts, so swapping two of them
    // would still compile and only make lookups fail.
    return {textOf(record, u"TableName"_s), textOf(record, u"ItemId"_s), textOf(record, u"LangCode"_s),
            intOf(record, u"FieldDefId"_s), textOf(record, u"FieldValue"_s)};
}

TextNameRow textNameFrom(const QSqlRecord &record)
{
    return {textOf(record, u"TableName"_s), intOf(record, u"FieldDefId"_s), textOf(record, u"FieldName"_s)};
}

// Row i of the result comes from record i. The lookups depend on this, since they promise rows in
// the order of the query.
template <typename Row, typename Convert> QList<Row> convertAll(const QList<QSqlRecord> &records, Convert convert)
{
    QList<Row> rows;
    rows.reserve(records.size());
    for (const QSqlRecord &record : records)
        rows << convert(record);
    return rows;
}

// Positions are stored in ascending order, so the rows come out in row set order. A null positions
// means the key is unknown and gives an empty list. The pointers refer to elements of rows and
// must not outlive it.
template <typename Row> QList<const Row *> rowsAt(const QList<Row> &rows, const QList<qsizetype> *positions)
{
    QList<const Row *> found;
    if (!positions)
        return found;
    found.reserve(positions->size());
    for (const qsizetype position : *positions)
        found << &rows.at(position);
    return found;
}

// Gives nullptr for a key that is not in the index, so callers must check before they read the
// row.
template <typename Row, typename Key>
const Row *rowAt(const QList<Row> &rows, const QHash<Key, qsizetype> &index, const Key &key)
{
    const auto found = index.constFind(key);
    return found == index.constEnd() ? nullptr : &rows.at(found.value());
}

// The first row of a key is the one the filter showed first.
template <typename Key> void keepFirst(QHash<Key, qsizetype> &index, const Key &key, qsizetype position)
{
    // QHash::insert would overwrite an existing entry, hence the check: for equal keys at
    // positions 3 and 8, position 3 stays.
    if (!index.contains(key))
        index.insert(key, position);
}

} // namespace

QString CorpInfoRow::registerText(int index) const
{
    switch (index) {
    case 0:
        return MRinfo0;
    case 1:
        return MRinfo1;
    case 2:
        return MRinfo2;
    case 3:
        return MRinfo3;
    case 4:
        return MRinfo4;
    case 5:
        return MRinfo5;
    case 6:
        return MRinfo6;
    default:
        return {};
    }
}

GenerationSnapshot::GenerationSnapshot(SnapshotRows rows) : m_rows(std::move(rows))
{
    // Runs after the rows have been moved into m_rows, which the indexes describe. They hold
    // positions and not pointers, so they stay right when the snapshot is copied or moved.
    buildIndexes();
}

GenerationSnapshot GenerationSnapshot::fromRowSets(const SnapshotRowSets &sets, QStringList languageCodes)
{
    // Picks a row set by the numeric value of its SnapshotQuery, so the sets must be stored in the
    // order of that enum. The explicit return type makes it a reference; otherwise each list would
    // be returned by value.
    const auto set = [&sets](SnapshotQuery which) -> const QList<QSqlRecord> & { return sets[std::size_t(which)]; };
    SnapshotRows rows;
    rows.products = convertAll<ProductRow>(set(SnapshotQuery::Products),
                                           [](const QSqlRecord &record) { return ProductRowFrom(record); });
    rows.fieldValues = convertAll<FieldValueRow>(set(SnapshotQuery::ProductFields), fieldValueFrom);
    // A picture without an album position is found by no position lookup, as with the filter.
    rows.pictures = convertAll<PictureRow>(set(SnapshotQuery::Pictures),
                                           [](const QSqlRecord &record) { return PictureRowFrom(record, -1); });
    rows.zones = convertAll<ZoneCount>(set(SnapshotQuery::Zones), zoneFrom);
    rows.fieldDefinitions = convertAll<FieldDefinition>(set(SnapshotQuery::FieldDefs), fieldDefinitionFrom);
    rows.corpInfo = convertAll<CorpInfoRow>(set(SnapshotQuery::CorpInfo), corpInfoFrom);
    rows.texts = convertAll<TextRow>(set(SnapshotQuery::MLFields), textFrom);
    rows.textNames = convertAll<TextNameRow>(set(SnapshotQuery::MLFieldDefs), textNameFrom);
    rows.languageCodes = std::move(languageCodes);
    return GenerationSnapshot(std::move(rows));
}

// Meant to run once, on empty indexes: the position lists are appended to, so a second run would
// list each row twice. Keys with one answer go through keepFirst, keys with several rows collect
// every position.
void GenerationSnapshot::buildIndexes()
{
    for (qsizetype i = 0; i < m_rows.products.size(); ++i) {
        const ProductRow &row = m_rows.products.at(i);
        keepFirst(m_productById, row.ProductId, i);
        // Folding the zone puts spellings that differ only in letter case into one list;
        // productsOfZone has to fold its argument in the same way.
        m_productsByZone[FoldCase(row.SaleZone)] << i;
    }
    for (qsizetype i = 0; i < m_rows.fieldValues.size(); ++i) {
        const FieldValueRow &row = m_rows.fieldValues.at(i);
        m_fieldValuesByProduct[row.ProductId] << i;
        m_fieldValuesByField[row.FieldDefId] << i;
    }
    for (qsizetype i = 0; i < m_rows.pictures.size(); ++i) {
        const PictureRow &row = m_rows.pictures.at(i);
        m_picturesByProduct[row.ProductId] << i;
        // The key is the pair of product and album position, so if two pictures of a product share
        // a position, the earlier row answers.
        keepFirst(m_pictureByPosition, std::pair(row.ProductId, row.OrderInForm), i);
    }
    for (qsizetype i = 0; i < m_rows.fieldDefinitions.size(); ++i)
        keepFirst(m_fieldDefinitionById, m_rows.fieldDefinitions.at(i).FieldDefId, i);
    for (qsizetype i = 0; i < m_rows.texts.size(); ++i) {
        const TextRow &row = m_rows.texts.at(i);
        // The three texts are folded and the field id is compared as it is. text() must build its
        // key in exactly this way, or rows that exist would not be found.
        keepFirst(m_textByKey,
                  TextKey{FoldCase(row.TableName), FoldCase(row.ItemId), FoldCase(row.LangCode), row.FieldDefId}, i);
    }
    for (qsizetype i = 0; i < m_rows.textNames.size(); ++i) {
        const TextNameRow &row = m_rows.textNames.at(i);
        const QString table = FoldCase(row.TableName);
        m_textNamesByTable[table] << i;
        keepFirst(m_textNameByKey, std::pair(table, row.FieldDefId), i);
    }
}

const CorpInfoRow *GenerationSnapshot::corpInfo() const
{
    // If the table holds several rows, the first one counts and the others are ignored.
    return m_rows.corpInfo.isEmpty() ? nullptr : &m_rows.corpInfo.first();
}

const ProductRow *GenerationSnapshot::product(qint64 productId) const
{
    return rowAt(m_rows.products, m_productById, productId);
}

QList<const ProductRow *> GenerationSnapshot::productsOfZone(const QString &saleZone) const
{
    // The address of the found list is used only within this call, and the indexes do not change
    // after construction, so it cannot go stale.
    const auto found = m_productsByZone.constFind(FoldCase(saleZone));
    return rowsAt(m_rows.products, found == m_productsByZone.constEnd() ? nullptr : &found.value());
}

QList<const FieldValueRow *> GenerationSnapshot::fieldValuesOfProduct(qint64 productId) const
{
    const auto found = m_fieldValuesByProduct.constFind(productId);
    return rowsAt(m_rows.fieldValues, found == m_fieldValuesByProduct.constEnd() ? nullptr : &found.value());
}

QList<const FieldValueRow *> GenerationSnapshot::valuesOfField(int fieldDefId) const
{
    const auto found = m_fieldValuesByField.constFind(fieldDefId);
    return rowsAt(m_rows.fieldValues, found == m_fieldValuesByField.constEnd() ? nullptr : &found.value());
}

QList<const PictureRow *> GenerationSnapshot::picturesOfProduct(qint64 productId) const
{
    const auto found = m_picturesByProduct.constFind(productId);
    return rowsAt(m_rows.pictures, found == m_picturesByProduct.constEnd() ? nullptr : &found.value());
}

const PictureRow *GenerationSnapshot::pictureAt(qint64 productId, int orderInForm) const
{
    return rowAt(m_rows.pictures, m_pictureByPosition, std::pair(productId, orderInForm));
}

const FieldDefinition *GenerationSnapshot::fieldDefinition(int fieldDefId) const
{
    return rowAt(m_rows.fieldDefinitions, m_fieldDefinitionById, fieldDefId);
}

const TextRow *GenerationSnapshot::text(const QString &tableName, const QString &itemId, const QString &langCode,
                                        int fieldDefId) const
{
    // Builds the key with the same folding as buildIndexes, so asking for "ES" finds a row stored
    // as "es".
    return rowAt(m_rows.texts, m_textByKey,
                 TextKey{FoldCase(tableName), FoldCase(itemId), FoldCase(langCode), fieldDefId});
}

QList<const TextNameRow *> GenerationSnapshot::textNamesOf(const QString &tableName) const
{
    const auto found = m_textNamesByTable.constFind(FoldCase(tableName));
    return rowsAt(m_rows.textNames, found == m_textNamesByTable.constEnd() ? nullptr : &found.value());
}

const TextNameRow *GenerationSnapshot::textName(const QString &tableName, int fieldDefId) const
{
    // Only the table name is folded; the field id must match exactly.
    return rowAt(m_rows.textNames, m_textNameByKey, std::pair(FoldCase(tableName), fieldDefId));
}

CatalogStatus FetchSnapshotPictures(const Catalog &catalog, const QString &dataFolder,
                                    const GenerationSnapshot &snapshot)
{
    const PictureFileStore files(catalog, dataFolder);
    // A catalog that is not shared has nothing to bring, which counts as success.
    if (!files.shared())
        return CatalogStatus::success();
    QStringList names;
    for (const PictureRow &picture : snapshot.pictures())
        names << picture.PicturePath;
    // Corporate names are trimmed, while album paths go in as stored. A picture that is not set
    // adds an empty name, and duplicates are not removed here.
    if (const CorpInfoRow *corpInfo = snapshot.corpInfo())
        names << corpInfo->CorpLogo.trimmed() << corpInfo->ExtraPicture.trimmed() << corpInfo->FindUsMap.trimmed();
    return files.Fetch(names);
}

CatalogResult<GenerationSnapshot> TakeSnapshot(const Catalog &catalog)
{
    // The count is needed first because it limits which field values the snapshot query reads. If
    // it cannot be read, that error is returned and no rows are fetched.
    const CatalogResult<int> publicFields = CatalogQueries(catalog).publicFieldCount();
    if (!publicFields)
        return publicFields.error();
    return TakeSnapshot(catalog, publicFields.value());
}

CatalogResult<GenerationSnapshot> TakeSnapshot(const Catalog &catalog, int publicFieldCount)
{
    const CatalogResult<SnapshotRowSets> sets = CatalogQueries(catalog).snapshot(publicFieldCount);
    if (!sets)
        return sets.error();
    // The languages are loaded by a call of their own after the row sets. If it fails the whole
    // snapshot fails, so a caller never gets rows without their language codes.
    const CatalogResult<LanguageTable> languages = LanguageTable::LoadLanguages(catalog);
    if (!languages)
        return languages.error();
    QStringList codes;
    for (const Language &language : languages->languages())
        codes << language.LangCode;
    return GenerationSnapshot::fromRowSets(sets.value(), std::move(codes));
}

SnapshotTask::SnapshotTask(const Catalog &catalog, QObject *parent) : QObject(parent), m_catalog(catalog) {}

SnapshotTask::~SnapshotTask()
{
    // The worker's function uses this object's catalog reference and result, so the object must
    // outlive it. Deleting a QThread that still runs would also abort the program.
    if (m_worker) {
        m_worker->wait();
        delete m_worker;
    }
}

bool SnapshotTask::start()
{
    // m_worker is cleared in workerEnded, not when the thread stops, so a new start is refused
    // until the end of the earlier one has been handled.
    if (m_worker)
        return false;
    // Drops a result of an earlier run that was never taken.
    m_result.reset();
    // The worker writes m_result and the owner reads it only after the thread has ended, so no
    // lock is needed.
    m_worker = QThread::create([this] {
        CatalogResult<GenerationSnapshot> result = TakeSnapshot(m_catalog);
        // Every query object of this thread is gone by now, so the connection can go too.
        m_catalog.releaseThreadConnection();
        m_result = std::move(result);
    });
    // Emitted on the worker, delivered here through the event loop.
    connect(m_worker, &QThread::finished, this, &SnapshotTask::workerEnded);
    // Started only after the connection is made, so that even a very quick run cannot end
    // unnoticed.
    m_worker->start();
    return true;
}

bool SnapshotTask::isRunning() const
{
    // Turns false as soon as the thread has finished, which can be a little before workerEnded
    // runs and finished() is emitted.
    return m_worker && !m_worker->isFinished();
}

bool SnapshotTask::wait(int timeoutMs)
{
    if (!m_worker)
        return true;
    // A negative time waits without limit, 0 only checks, and 500 waits at most half a second.
    // Even after true, finished() still arrives through the event loop, and start() is refused
    // until then.
    return m_worker->wait(timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs));
}

std::optional<CatalogResult<GenerationSnapshot>> SnapshotTask::takeResult()
{
    // While the worker runs, m_result belongs to it and must not be touched from here.
    if (isRunning())
        return std::nullopt;
    // Hands the result over and leaves nothing behind, so a second call gives an empty value, as
    // does a task that was never started.
    return std::exchange(m_result, std::nullopt);
}

void SnapshotTask::workerEnded()
{
    if (!m_worker)
        return;
    // QThread emits finished() from the thread while it is still winding down, so wait for the
    // real end before deleting it.
    m_worker->wait();
    delete m_worker;
    // Cleared before the signal goes out, so that a slot connected to finished() may call start()
    // again. Such a slot must take the result first, since start() discards it.
    m_worker = nullptr;
    // A failed read reports false, and takeResult() then holds the error.
    Q_EMIT finished(m_result && m_result->ok());
}
