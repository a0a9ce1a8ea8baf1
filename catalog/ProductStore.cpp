#include "catalog/ProductStore.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogDate.h"
#include "catalog/CatalogQueries.h"
#include "catalog/CatalogTransaction.h"
#include "catalog/EditLock.h"
#include "catalog/FieldDefinitions.h"
#include "catalog/PictureFileStore.h"
#include "catalog/TextRecords.h"
#include "core/FileServices.h"
#include "core/PathText.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString kReadFailed = u"No se ha podido leer la ficha de la Base de Datos."_s;
const QString kSaveFailed = u"No se ha podido guardar la ficha en la Base de Datos."_s;
const QString kCreateFailed = u"No se ha podido crear la ficha en la Base de Datos."_s;
const QString kDeleteFailed = u"No se ha podido eliminar la ficha de la Base de Datos."_s;
const QString kDemoteFailed = u"No se ha podido quitar de Portada la ficha más antigua."_s;
const QString kNoReferenceLeft = u"No queda ninguna referencia libre para la nueva ficha."_s;

// A demotion whose product changed between reading and writing tries again with the new oldest.
constexpr int kDemoteAttempts = 5;
// A new product whose provisional reference another program took meanwhile chooses again.
constexpr int kCreateAttempts = 3;

bool rowChanged(const ProductRow &stored, const ProductRow &edited)
{
    // The id is the key and never edited, so it is not compared.
    return stored.lastUpdateNull || edited.LastUpdate != stored.LastUpdate ||
           edited.PriceAmount != stored.PriceAmount || edited.IsNew != stored.IsNew ||
           edited.SaleZone != stored.SaleZone || edited.PriceCurrency != stored.PriceCurrency ||
           edited.ProductRef != stored.ProductRef;
}

QString nonNull(const QString &text)
{
    return text.isNull() ? u""_s : text;
}

// The Products columns a save may write, in the order they are compared. Texts
// come out never null: a null would be stored as null, and the catalog keeps an
// empty zone as an empty text.
struct RowColumn
{
    QString name;
    QVariant (*get)(const ProductRow &);
    void (*set)(ProductRow &, const QVariant &);
};

const QList<RowColumn> &rowColumns()
{
    static const QList<RowColumn> columns{
        {u"ProductRef"_s, [](const ProductRow &r) { return QVariant(nonNull(r.ProductRef)); },
         [](ProductRow &r, const QVariant &v) { r.ProductRef = v.toString(); }},
        {u"SaleZone"_s, [](const ProductRow &r) { return QVariant(nonNull(r.SaleZone)); },
         [](ProductRow &r, const QVariant &v) { r.SaleZone = v.toString(); }},
        {u"PriceAmount"_s, [](const ProductRow &r) { return QVariant(r.PriceAmount); },
         [](ProductRow &r, const QVariant &v) { r.PriceAmount = v.toDouble(); }},
        {u"PriceCurrency"_s, [](const ProductRow &r) { return QVariant(nonNull(r.PriceCurrency)); },
         [](ProductRow &r, const QVariant &v) { r.PriceCurrency = v.toString(); }},
        {u"IsNew"_s, [](const ProductRow &r) { return QVariant(StoredValue(r.IsNew)); },
         [](ProductRow &r, const QVariant &v) { r.IsNew = static_cast<ProductStatus>(v.toInt()); }},
    };
    return columns;
}

const RowColumn *rowColumn(const QString &name)
{
    for (const RowColumn &column : rowColumns())
        if (column.name == name)
            return &column;
    return nullptr;
}

bool sameStamp(const ProductRow &a, const ProductRow &b)
{
    return a.LastUpdate == b.LastUpdate && a.lastUpdateNull == b.lastUpdateNull;
}

struct Merge
{
    QList<ProductConflict> conflicts;
    bool took = false; // something of the other program's was taken into the product shown
};

// Brings what this program read up to what the catalog holds now, value by value:
// what only the other program changed is taken, what only this one changed stays
// to be written, and a value both changed differently is a conflict and stays as
// it was until it is settled.
void mergeRow(ProductRow &stored, ProductRow &edited, const ProductRow &current, Merge &merge)
{
    for (const RowColumn &column : rowColumns()) {
        const QVariant base = column.get(stored);
        const QVariant mine = column.get(edited);
        const QVariant theirs = column.get(current);
        if (theirs == base)
            continue;
        if (mine != base && mine != theirs) {
            merge.conflicts << ProductConflict{ProductPart::Row, column.name, -1, mine, theirs};
            continue;
        }
        if (mine == base) {
            column.set(edited, theirs);
            merge.took = true;
        }
        column.set(stored, theirs);
    }
    // The stamp is never a conflict: a save that publishes stamps it anew anyway.
    if (!sameStamp(current, stored)) {
        if (sameStamp(edited, stored)) {
            edited.LastUpdate = current.LastUpdate;
            edited.lastUpdateNull = current.lastUpdateNull;
            merge.took = true;
        }
        stored.LastUpdate = current.LastUpdate;
        stored.lastUpdateNull = current.lastUpdateNull;
    }
}

void mergeTexts(QList<EditedText> &slots, const QList<QSqlRecord> &rows, ProductPart part, Merge &merge)
{
    QHash<int, QString> current;
    for (const QSqlRecord &row : rows)
        current.insert(row.value(u"FieldDefId"_s).toInt(),
                       row.isNull(u"FieldValue"_s) ? QString() : row.value(u"FieldValue"_s).toString());
    for (EditedText &slot : slots) {
        const auto found = current.constFind(slot.fieldDefId);
        if (found == current.cend() || *found == slot.storedText())
            continue;
        const QString &theirs = *found;
        if (slot.changed() && slot.value != theirs) {
            merge.conflicts << ProductConflict{part, {}, slot.fieldDefId, slot.value, theirs};
            continue;
        }
        if (!slot.changed()) {
            slot.value = theirs;
            merge.took = true;
        }
        slot.stored = theirs;
    }
}

EditedText *slotWithId(QList<EditedText> &slots, int fieldDefId)
{
    for (EditedText &slot : slots)
        if (slot.fieldDefId == fieldDefId)
            return &slot;
    return nullptr;
}

// A read-only product is shown without completing its rows, since nothing of it
// may be written: a missing row is a slot that stays empty.
QList<EditedText> slotsWithGapsFilled(const QList<QSqlRecord> &rows, int firstId, int lastId)
{
    QList<EditedText> slots;
    QSet<int> present;
    for (const QSqlRecord &row : rows) {
        EditedText slot;
        slot.fieldDefId = row.value(u"FieldDefId"_s).toInt();
        slot.stored = row.isNull(u"FieldValue"_s) ? QVariant() : QVariant(row.value(u"FieldValue"_s).toString());
        slot.value = slot.storedText().trimmed();
        present.insert(slot.fieldDefId);
        slots << slot;
    }
    for (int id = firstId; id <= lastId; ++id)
        if (!present.contains(id))
            slots << EditedText{id, QVariant(), QString()};
    std::stable_sort(slots.begin(), slots.end(),
                     [](const EditedText &a, const EditedText &b) { return a.fieldDefId < b.fieldDefId; });
    return slots;
}

bool hasIds(const QList<QSqlRecord> &rows, int firstId, int lastId)
{
    QSet<int> present;
    for (const QSqlRecord &row : rows)
        present.insert(row.value(u"FieldDefId"_s).toInt());
    for (int id = firstId; id <= lastId; ++id)
        if (!present.contains(id))
            return false;
    return true;
}

// The next id, above the highest ever given, so that a deleted product's id never
// names a new one. Runs inside the creating transaction: the row of "HighestIds"
// stays locked until it commits, so two programs creating at once get two ids.
CatalogResult<qint64> reserveProductId(const Catalog &catalog, const CatalogQueries &queries)
{
    const QString forUpdate = catalog.engine() == CatalogEngine::Postgres ? u" FOR UPDATE"_s : QString();
    const auto given = queries.records(
        u"SELECT \"HighestId\" FROM \"HighestIds\" WHERE \"TableName\" = 'Products'"_s + forUpdate, {}, kCreateFailed);
    if (!given)
        return given.error();
    const auto highest = queries.scalar(u"SELECT max(\"ProductId\") FROM \"Products\""_s, {}, kCreateFailed);
    if (!highest)
        return highest.error();
    qint64 last = ProductStore::kFirstProductId - 1;
    if (!given->isEmpty())
        last = given->first().value(0).toLongLong();
    if (!highest->isNull())
        last = std::max(last, highest->toLongLong());
    const qint64 next = last + 1;
    const auto stored = queries.execute(
        given->isEmpty() ? u"INSERT INTO \"HighestIds\" (\"HighestId\", \"TableName\") VALUES (?, 'Products')"_s
                         : u"UPDATE \"HighestIds\" SET \"HighestId\" = ? WHERE \"TableName\" = 'Products'"_s,
        {next}, kCreateFailed);
    if (!stored)
        return stored.error();
    return next;
}

ProductSaveResult saveOutcome(ProductSaveOutcome outcome, CatalogError error = {})
{
    ProductSaveResult result;
    result.outcome = outcome;
    result.error = std::move(error);
    return result;
}

} // namespace

ProductStore::ProductStore(Catalog &catalog, const FieldDefinitions &fields, QString dataFolder, QString editingLang,
                           CatalogClock clock, EditLock &lock)
    : m_catalog(catalog), m_fields(fields), m_dataFolder(std::move(dataFolder)), m_editingLang(std::move(editingLang)),
      m_clock(clock ? std::move(clock) : CatalogClock(SystemClock)), m_lock(lock)
{
    m_dataFolder = FolderWithSlash(m_dataFolder);
}

ProductStore::~ProductStore()
{
    releaseShown();
}

QString ProductStore::now() const
{
    return CatalogDateText(m_clock());
}

void ProductStore::releaseShown()
{
    if (m_shown && m_lock.holds(m_shown->stored.ProductId))
        m_lock.release(m_shown->stored.ProductId);
}

bool ProductStore::ProductWritable()
{
    return !refuseUnlessHeld().has_value();
}

void ProductStore::UnloadProduct()
{
    releaseShown();
    m_shown.reset();
}

std::optional<ProductSaveResult> ProductStore::refuseUnlessHeld()
{
    if (!m_shown)
        return saveOutcome(ProductSaveOutcome::Unchanged);
    if (m_shown->readOnly)
        return saveOutcome(ProductSaveOutcome::ReadOnly);
    // Asked every time, even when this program thinks it holds the product: a lease
    // that went stale may have been taken over, and a lost connection drops its locks.
    const EditLockResult taken = m_lock.tryAcquire(m_shown->stored.ProductId);
    switch (taken.state) {
    case EditLockState::Held:
        return std::nullopt;
    case EditLockState::HeldByOther:
        // Another program took it since this one saved: it stays read-only until loaded again.
        m_shown->readOnly = true;
        return saveOutcome(ProductSaveOutcome::ReadOnly);
    case EditLockState::Error:
        break;
    }
    return saveOutcome(ProductSaveOutcome::Failed, taken.error);
}

CatalogResult<QList<EditedText>> ProductStore::loadFieldValues(qint64 productId, bool readOnly) const
{
    if (!readOnly)
        return LoadFieldValues(m_catalog, m_fields, productId);
    const auto rows = CatalogQueries(m_catalog).productFieldRows(productId);
    if (!rows)
        return rows.error();
    const int firstInternal = m_fields.PublicFieldCount();
    const int last = m_fields.HighestFieldDefId();
    // Loading completes only missing internal rows of a product that has rows at all.
    if (rows->isEmpty() || hasIds(*rows, firstInternal, last))
        return LoadFieldValues(m_catalog, m_fields, productId);
    return slotsWithGapsFilled(*rows, firstInternal, last);
}

CatalogResult<ItemTexts> ProductStore::loadTexts(qint64 productId, bool readOnly) const
{
    const QString tableName = kProductTexts.toString();
    const QString itemId = QString::number(productId);
    if (!readOnly)
        return LoadItemTexts(m_catalog, tableName, itemId, m_editingLang);
    const auto rows = CatalogQueries(m_catalog).itemTexts(tableName, itemId, m_editingLang);
    if (!rows)
        return rows.error();
    const int last = TextRowCount(tableName) - 1;
    // With every row present, loading writes nothing.
    if (hasIds(*rows, 0, last))
        return LoadItemTexts(m_catalog, tableName, itemId, m_editingLang);
    return ItemTexts{tableName, itemId, m_editingLang, slotsWithGapsFilled(*rows, 0, last)};
}

ProductLoadResult ProductStore::LoadProduct(qint64 productId)
{
    if (m_shown && m_shown->stored.ProductId != productId)
        releaseShown();
    m_shown.reset();

    // Locked before it is read, so that what is read is what this program may write.
    const EditLockResult lock = m_lock.tryAcquire(productId);
    const auto forget = [&] {
        if (lock.held())
            m_lock.release(productId);
    };
    const auto record = CatalogQueries(m_catalog).product(productId);
    if (!record) {
        forget();
        return {ProductLoadOutcome::Failed, record.error()};
    }
    if (!record->has_value()) {
        forget();
        return {ProductLoadOutcome::Deleted, {}};
    }

    LoadedProduct product;
    product.stored = ProductRowFrom(**record);
    product.edited = product.stored;
    product.loadedStatus = product.stored.IsNew;
    product.readOnly = !lock.held();
    auto values = loadFieldValues(productId, product.readOnly);
    if (!values) {
        forget();
        return {ProductLoadOutcome::Failed, values.error()};
    }
    product.fieldValues = std::move(values.value());
    auto texts = loadTexts(productId, product.readOnly);
    if (!texts) {
        forget();
        return {ProductLoadOutcome::Failed, texts.error()};
    }
    product.texts = std::move(texts.value());
    m_shown = std::move(product);
    return {m_shown->readOnly ? ProductLoadOutcome::ReadOnly : ProductLoadOutcome::Loaded, lock.error};
}

ProductSaveResult ProductStore::SaveProduct(bool internalOnly)
{
    if (const auto refused = refuseUnlessHeld())
        return *refused;

    const qint64 productId = m_shown->stored.ProductId;
    const CatalogQueries queries(m_catalog);
    // Put back as it was when anything fails, so the changes are still pending.
    const LoadedProduct before = *m_shown;
    LoadedProduct &shown = *m_shown;
    const auto fail = [&](ProductSaveOutcome outcome, const CatalogError &error) {
        *m_shown = before;
        return saveOutcome(outcome, error);
    };

    // What ends the write early without an error of its own; the transaction is rolled back first.
    std::optional<ProductSaveResult> ended;
    bool refWritten = false; // the UPDATE with a changed reference failed: maybe a duplicate after all
    Merge merge;
    const CatalogStatus written = WithWriteTransaction(m_catalog, [&] {
        // Another program may have saved it since this one read it (this one had let go
        // of it at its last save): compare with the catalog, row locked until the commit.
        const QString forUpdate = m_catalog.engine() == CatalogEngine::Postgres ? u" FOR UPDATE"_s : QString();
        const auto current = queries.records(u"SELECT * FROM \"Products\" WHERE \"ProductId\" = ?"_s + forUpdate,
                                             {productId}, kSaveFailed);
        if (!current)
            return CatalogStatus::failure(current.error());
        if (current->isEmpty()) {
            // Ids are never given twice, so a product that is gone stays gone.
            ended = saveOutcome(ProductSaveOutcome::Deleted);
            return CatalogStatus::failure({});
        }
        const auto fieldRows = queries.productFieldRows(productId);
        if (!fieldRows)
            return CatalogStatus::failure(fieldRows.error());
        CatalogResult<QList<QSqlRecord>> textRows = QList<QSqlRecord>();
        if (!shown.texts.isEmpty())
            textRows = queries.itemTexts(shown.texts.tableName, shown.texts.itemId, shown.texts.langCode);
        if (!textRows)
            return CatalogStatus::failure(textRows.error());

        mergeRow(shown.stored, shown.edited, ProductRowFrom(current->first()), merge);
        mergeTexts(shown.fieldValues, *fieldRows, ProductPart::FieldValue, merge);
        mergeTexts(shown.texts.entries, *textRows, ProductPart::Text, merge);
        if (!merge.conflicts.isEmpty()) {
            ProductSaveResult result = saveOutcome(ProductSaveOutcome::Conflict);
            result.conflicts = merge.conflicts;
            result.merged = merge.took;
            ended = result;
            return CatalogStatus::failure({});
        }

        // Checked inside the write, so that two programs saving at once cannot both
        // take a free reference; the unique index settles the rest.
        const ProductRefCheck reference = CheckProductRef(shown.edited.ProductRef, productId, queries);
        if (reference.verdict == ProductRefVerdict::Unchecked)
            return CatalogStatus::failure(reference.error);
        if (!reference.valid()) {
            ProductSaveResult refused = fail(ProductSaveOutcome::InvalidReference, {});
            refused.reference = reference;
            ended = refused;
            return CatalogStatus::failure({});
        }
        shown.edited.ProductRef = reference.ref;
        if (!internalOnly) {
            shown.edited.LastUpdate = now();
            shown.edited.lastUpdateNull = false;
        }

        // Only the columns this program changed: the others may be newer in the catalog.
        QStringList assignments;
        QVariantList values;
        for (const RowColumn &column : rowColumns()) {
            const QVariant value = column.get(shown.edited);
            if (value == column.get(shown.stored))
                continue;
            assignments << u'"' + column.name + u"\" = ?"_s;
            values << value;
        }
        if (!sameStamp(shown.edited, shown.stored)) {
            assignments << u"\"LastUpdate\" = ?"_s;
            values << (shown.edited.lastUpdateNull ? QVariant() : QVariant(shown.edited.LastUpdate));
        }
        if (!assignments.isEmpty()) {
            values << productId;
            const auto updated = queries.execute(u"UPDATE \"Products\" SET "_s + assignments.join(u", "_s) +
                                                     u" WHERE \"ProductId\" = ?"_s,
                                                 values, kSaveFailed);
            if (!updated) {
                refWritten = shown.edited.ProductRef != shown.stored.ProductRef;
                return CatalogStatus::failure(updated.error());
            }
        }
        if (const CatalogStatus fieldValues = SaveFieldValues(m_catalog, productId, shown.fieldValues); !fieldValues.ok)
            return fieldValues;
        return WriteChangedTexts(m_catalog, shown.texts);
    });
    if (ended) {
        if (ended->outcome == ProductSaveOutcome::Deleted) {
            UnloadProduct();
        } else if (ended->outcome == ProductSaveOutcome::Conflict) {
            // Nothing is written; what did not collide is shown as the catalog has it.
            // The lock ends as with a save: the next save compares again anyway.
            m_lock.release(productId);
            m_conflicts = merge.conflicts;
        }
        return *ended;
    }
    if (!written.ok) {
        // Another program's save of the same reference was committed first.
        if (refWritten) {
            const ProductRefCheck again = CheckProductRef(shown.edited.ProductRef, productId, queries);
            if (again.verdict == ProductRefVerdict::Duplicate) {
                ProductSaveResult refused = fail(ProductSaveOutcome::InvalidReference, {});
                refused.reference = again;
                return refused;
            }
        }
        return fail(ProductSaveOutcome::Failed, written.error);
    }

    MarkTextsSaved(shown.texts);
    shown.stored = shown.edited;
    m_conflicts.clear();
    // Saving ends the edit lock; the next save point takes it again.
    m_lock.release(productId);
    ProductSaveResult saved = saveOutcome(ProductSaveOutcome::Saved);
    saved.merged = merge.took;
    return saved;
}

void ProductStore::ResolveConflicts(bool keepMine)
{
    if (!m_shown) {
        m_conflicts.clear();
        return;
    }
    LoadedProduct &shown = *m_shown;
    for (const ProductConflict &conflict : std::as_const(m_conflicts)) {
        if (conflict.part == ProductPart::Row) {
            if (const RowColumn *column = rowColumn(conflict.column)) {
                column->set(shown.stored, conflict.theirs);
                if (!keepMine)
                    column->set(shown.edited, conflict.theirs);
            }
            continue;
        }
        QList<EditedText> &slots = conflict.part == ProductPart::FieldValue ? shown.fieldValues : shown.texts.entries;
        if (EditedText *slot = slotWithId(slots, conflict.fieldDefId)) {
            slot->stored = conflict.theirs;
            if (!keepMine)
                slot->value = conflict.theirs.toString();
        }
    }
    m_conflicts.clear();
}

ProductSaveResult ProductStore::SaveProductIfChanged()
{
    if (!m_shown)
        return saveOutcome(ProductSaveOutcome::Unchanged);
    if (m_shown->readOnly)
        return saveOutcome(ProductSaveOutcome::ReadOnly);
    const FieldChanges fields = ClassifyFieldChanges(m_shown->fieldValues, m_fields.PublicFieldCount());
    const bool publicChange =
        fields.publicChanged || m_shown->texts.changed() || rowChanged(m_shown->stored, m_shown->edited);
    if (!publicChange && !fields.internalChanged)
        return saveOutcome(ProductSaveOutcome::Unchanged);
    return SaveProduct(!publicChange);
}

ProductSaveResult ProductStore::SaveProductTextsIfChanged()
{
    if (!m_shown)
        return saveOutcome(ProductSaveOutcome::Unchanged);
    if (m_shown->readOnly)
        return saveOutcome(ProductSaveOutcome::ReadOnly);
    if (!m_shown->texts.changed())
        return saveOutcome(ProductSaveOutcome::Unchanged);
    if (const auto refused = refuseUnlessHeld())
        return *refused;
    ItemTexts &texts = m_shown->texts;
    const ItemTexts before = texts;
    const auto fail = [&](const CatalogError &error) {
        texts = before;
        return saveOutcome(ProductSaveOutcome::Failed, error);
    };
    Merge merge;
    const CatalogStatus written = WithWriteTransaction(m_catalog, [&] {
        // As a whole save: only the texts this program changed, and none another program changed too.
        const auto current = CatalogQueries(m_catalog).itemTexts(texts.tableName, texts.itemId, texts.langCode);
        if (!current)
            return CatalogStatus::failure(current.error());
        mergeTexts(texts.entries, *current, ProductPart::Text, merge);
        if (!merge.conflicts.isEmpty())
            return CatalogStatus::failure({});
        return WriteChangedTexts(m_catalog, texts);
    });
    if (!merge.conflicts.isEmpty()) {
        m_lock.release(m_shown->stored.ProductId);
        m_conflicts = merge.conflicts;
        ProductSaveResult result = saveOutcome(ProductSaveOutcome::Conflict);
        result.conflicts = merge.conflicts;
        result.merged = merge.took;
        return result;
    }
    if (!written.ok)
        return fail(written.error);
    MarkTextsSaved(texts);
    // The row keeps the lock until its own save point writes the new stamp.
    StampLastUpdate(u"PRODUCT"_s);
    ProductSaveResult saved = saveOutcome(ProductSaveOutcome::Saved);
    saved.merged = merge.took;
    return saved;
}

ProductSaveResult ProductStore::setEditingLanguage(const QString &langCode)
{
    ProductSaveResult saved = SaveProductTextsIfChanged();
    if (saved.outcome == ProductSaveOutcome::Failed || saved.outcome == ProductSaveOutcome::Conflict)
        return saved;
    m_editingLang = langCode;
    if (!m_shown)
        return saved;
    // New rows for the language are a write too: only while the product is held.
    const bool readOnly = refuseUnlessHeld().has_value();
    auto texts = loadTexts(m_shown->stored.ProductId, readOnly);
    if (!texts)
        return saveOutcome(ProductSaveOutcome::Failed, texts.error());
    m_shown->texts = std::move(texts.value());
    return saved;
}

CatalogResult<QString> ProductStore::ProvisionalReference(qint64 productId, const QDateTime &now,
                                                          const CatalogQueries &queries)
{
    const ProductRefCheck byId = CheckProductRef(QString::number(productId), productId, queries);
    if (byId.valid())
        return byId.ref;
    if (byId.verdict == ProductRefVerdict::Unchecked)
        return byId.error;

    const auto rows = queries.records(
        u"SELECT \"ProductRef\" FROM \"Products\" WHERE qv_fold(\"ProductRef\") LIKE 'ref%'"_s, {}, kCreateFailed);
    if (!rows)
        return rows.error();
    QSet<QString> taken;
    for (const QSqlRecord &row : *rows)
        taken.insert(row.value(0).toString().toUpper());

    const qint64 hundredths = now.time().msecsSinceStartOfDay() / 10;
    const QString prefix = u"REF"_s;
    qint64 modulus = 10;
    for (int digits = 2; prefix.size() + digits <= kProductRefMaxLength; ++digits) {
        modulus *= 10;
        const qint64 start = hundredths % modulus;
        for (qint64 step = 0; step < modulus; ++step) {
            const QString candidate = prefix + u"%1"_s.arg((start + step) % modulus, digits, 10, QChar(u'0'));
            if (taken.contains(candidate))
                continue;
            const ProductRefCheck check = CheckProductRef(candidate, productId, queries);
            if (check.valid())
                return check.ref;
            if (check.verdict == ProductRefVerdict::Unchecked)
                return check.error;
        }
    }
    return CatalogError{kNoReferenceLeft, {}, {}};
}

ProductLoadResult ProductStore::CreateProduct()
{
    UnloadProduct();
    const CatalogQueries queries(m_catalog);
    LoadedProduct product;
    // The provisional reference was free when it was chosen; another program's save
    // may still take it first, which the unique index refuses: choose again.
    CatalogError failure;
    bool created = false;
    for (int attempt = 0; attempt < kCreateAttempts && !created; ++attempt) {
        bool refTaken = false;
        const CatalogStatus written = WithWriteTransaction(m_catalog, [&] {
            const auto next = reserveProductId(m_catalog, queries);
            if (!next)
                return CatalogStatus::failure(next.error());
            const qint64 productId = *next;
            const auto reference = ProvisionalReference(productId, m_clock(), queries);
            if (!reference)
                return CatalogStatus::failure(reference.error());

            product.stored = ProductRow();
            product.stored.ProductId = productId;
            product.stored.ProductRef = *reference;
            product.stored.PriceCurrency = u"EUR"_s;
            // The other columns stay null; a null LastUpdate makes the first save point save it.
            const auto inserted = queries.execute(
                u"INSERT INTO \"Products\" (\"ProductId\", \"ProductRef\", \"PriceCurrency\") VALUES (?, ?, ?)"_s,
                {productId, product.stored.ProductRef, product.stored.PriceCurrency}, kCreateFailed);
            if (!inserted) {
                refTaken = true;
                return CatalogStatus::failure(inserted.error());
            }
            auto values = CreateFieldValues(m_catalog, m_fields, productId);
            if (!values)
                return CatalogStatus::failure(values.error());
            product.fieldValues = std::move(values.value());
            auto texts =
                AddMissingTextRows(m_catalog, kProductTexts.toString(), QString::number(productId), m_editingLang);
            if (!texts)
                return CatalogStatus::failure(texts.error());
            product.texts = std::move(texts.value());
            return CatalogStatus::success();
        });
        if (refTaken) {
            failure = written.error;
            continue;
        }
        if (!written.ok)
            return {ProductLoadOutcome::Failed, written.error};
        created = true;
    }
    if (!created)
        return {ProductLoadOutcome::Failed, failure};
    product.edited = product.stored;
    const EditLockResult lock = m_lock.tryAcquire(product.stored.ProductId);
    product.readOnly = !lock.held();
    m_shown = std::move(product);
    return {m_shown->readOnly ? ProductLoadOutcome::ReadOnly : ProductLoadOutcome::Loaded, lock.error};
}

ProductDeleteResult ProductStore::DeleteProduct()
{
    if (!m_shown)
        return {ProductDeleteOutcome::NothingShown, {}};
    if (const auto refused = refuseUnlessHeld()) {
        if (refused->outcome == ProductSaveOutcome::Failed)
            return {ProductDeleteOutcome::Failed, refused->error};
        return {ProductDeleteOutcome::ReadOnly, {}};
    }

    const qint64 productId = m_shown->stored.ProductId;
    const CatalogQueries queries(m_catalog);
    const CatalogStatus deleted = WithWriteTransaction(m_catalog, [&] {
        const SqlCondition texts = CatalogQueries::productTextsCondition(productId);
        const QList<std::pair<QString, QVariantList>> statements{
            {u"DELETE FROM \"Products\" WHERE \"ProductId\" = ?"_s, {productId}},
            {u"DELETE FROM \"ProductFields\" WHERE \"ProductId\" = ?"_s, {productId}},
            {u"DELETE FROM \"MultiLangFields\" WHERE "_s + texts.sql, texts.values},
            {u"DELETE FROM \"Pictures\" WHERE \"ProductId\" = ?"_s, {productId}},
        };
        for (const auto &[sql, values] : statements) {
            const auto rows = queries.execute(sql, values, kDeleteFailed);
            if (!rows)
                return CatalogStatus::failure(rows.error());
        }
        return PictureFileStore(m_catalog, m_dataFolder).RemoveProductFiles(productId);
    });
    if (!deleted.ok)
        return {ProductDeleteOutcome::Failed, deleted.error};
    // Only now that the rows are gone for good: a failure before leaves every picture in place.
    removePictureFiles(productId);
    UnloadProduct();
    return {ProductDeleteOutcome::Deleted, {}};
}

void ProductStore::removePictureFiles(qint64 productId) const
{
    if (m_dataFolder.isEmpty())
        return;
    // A picture's file is "Pic" + PictureId + ".dat", and its PictureId is the
    // product's id followed by two digits: exactly those files are the product's.
    // The names stored in the rows are not followed, so a damaged row can never
    // point the deletion at another file.
    const QString id = QString::number(productId);
    const QRegularExpression own(u"^Pic"_s + id + u"[0-9]{2}\\.dat$"_s);
    const QStringList names = QDir(m_dataFolder).entryList({u"Pic"_s + id + u"??.dat"_s}, QDir::Files);
    for (const QString &name : names) {
        // One call per file: a failure with one must not keep the others.
        if (own.match(name).hasMatch())
            ShellFileOperation(ShellOperation::Delete, m_dataFolder + name, QString(), false);
    }
}

DemoteResult ProductStore::DemoteOldestFeatured()
{
    const CatalogQueries queries(m_catalog);
    for (int attempt = 0; attempt < kDemoteAttempts; ++attempt) {
        const auto oldest = queries.oldestFeatured();
        if (!oldest)
            return {DemoteOutcome::Failed, 0, oldest.error()};
        if (!oldest->has_value())
            return {DemoteOutcome::NoneFeatured, 0, {}};
        const qint64 productId = (*oldest)->value(u"ProductId"_s).toLongLong();

        // Its row is written like any other: only while this program holds it.
        const bool heldBefore = m_lock.holds(productId);
        const EditLockResult taken = m_lock.tryAcquire(productId);
        if (taken.state == EditLockState::HeldByOther)
            return {DemoteOutcome::HeldByOther, productId, {}};
        if (taken.state == EditLockState::Error)
            return {DemoteOutcome::Failed, productId, taken.error};
        const auto releaseTaken = [&] {
            if (!heldBefore)
                m_lock.release(productId);
        };
        const QString stamp = now();
        bool changedMeanwhile = false;
        const CatalogStatus committed = WithWriteTransaction(m_catalog, [&] {
            const auto updated = queries.execute(
                u"UPDATE \"Products\" SET "_s + ProductStatusSql::column() + u" = ?, \"LastUpdate\" = ? "_s +
                    u"WHERE \"ProductId\" = ? AND "_s + ProductStatusSql::is(ProductStatus::Featured),
                {StoredValue(ProductStatus::Published), stamp, productId}, kDemoteFailed);
            if (!updated)
                return CatalogStatus::failure(updated.error());
            // Changed by someone else since it was read.
            changedMeanwhile = *updated == 0;
            return changedMeanwhile ? CatalogStatus::failure({}) : CatalogStatus::success();
        });
        releaseTaken();
        if (changedMeanwhile)
            continue;
        if (!committed.ok)
            return {DemoteOutcome::Failed, productId, committed.error};

        if (m_shown && m_shown->stored.ProductId == productId) {
            // What the form still shows as loaded follows the catalog; the user's own edits stay.
            LoadedProduct &shown = *m_shown;
            if (shown.edited.IsNew == shown.stored.IsNew)
                shown.edited.IsNew = ProductStatus::Published;
            if (shown.edited.LastUpdate == shown.stored.LastUpdate &&
                shown.edited.lastUpdateNull == shown.stored.lastUpdateNull) {
                shown.edited.LastUpdate = stamp;
                shown.edited.lastUpdateNull = false;
            }
            shown.stored.IsNew = ProductStatus::Published;
            shown.stored.LastUpdate = stamp;
            shown.stored.lastUpdateNull = false;
        }
        return {DemoteOutcome::Demoted, productId, {}};
    }
    return {DemoteOutcome::Failed, 0, CatalogError{kDemoteFailed, {}, {}}};
}

void ProductStore::StampLastUpdate(const QString &what)
{
    if (what == u"PRODUCT"_s || what == u"ALL"_s)
        setLastUpdateStamp(now());
}

void ProductStore::setLastUpdateStamp(const QString &stamp)
{
    if (!m_shown)
        return;
    m_shown->edited.LastUpdate = stamp;
    m_shown->edited.lastUpdateNull = false;
}
