/*
 * Builds a list of field definitions sorted by id and moves a product's field values between the
 * catalog and editable slots. Ids below the public count are handled as public fields and ids from
 * there up as internal ones, so the numbering of the definitions decides how rows are completed,
 * created and classified. A slot carries the text as stored beside the text being edited; loading
 * and creating fill both, and saving writes the slots where they differ. Null and empty texts are
 * kept apart while rows are read.
 */
#include "catalog/FieldDefinitions.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogQueries.h"
#include "catalog/CatalogTransaction.h"
#include "catalog/TextRecords.h"

#include <QSet>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Language handed to PickTranslation for captions and option texts; callers cannot choose another.
const QString kSpanish = u"ES"_s;
const QString kSaveFailed = u"No se han podido guardar los valores de los campos."_s;

// A NULL column gives a null text rather than an empty one. CreateFieldValues relies on this to
// tell a default that is not set from one that is empty.
QString textOf(const QSqlRecord &row, const QString &column)
{
    const QVariant value = row.value(column);
    return value.isNull() ? QString() : value.toString();
}

// The text read as a number, as the form's controls read it; empty when it is none.
std::optional<double> numberIn(const QString &value)
{
    bool ok = false;
    const double number = value.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

// Makes a slot from one value row: `stored` keeps the exact text and `value` gets the trimmed copy
// that is edited.
EditedText slotFrom(const QSqlRecord &row)
{
    EditedText slot;
    slot.fieldDefId = row.value(u"FieldDefId"_s).toInt();
    const QVariant stored = row.value(u"FieldValue"_s);
    // A NULL stays a null variant; anything else is held as text, whatever type the driver
    // returned.
    slot.stored = stored.isNull() ? QVariant() : QVariant(stored.toString());
    slot.value = slot.storedText().trimmed();
    return slot;
}

// Internal fields the product has no row for. Public rows are never added here:
// a product is created with them.
QList<int> missingInternalFieldIds(const QList<QSqlRecord> &rows, const FieldDefinitions &definitions)
{
    QSet<int> present;
    for (const QSqlRecord &row : rows)
        present.insert(row.value(u"FieldDefId"_s).toInt());
    // The internal ids are taken to run without a gap from the public count to the highest id.
    // With 8 public fields, a highest id of 10 and rows 0 to 8 present, 9 and 10 are missing.
    // Without internal fields the highest id is below the count and the loop does not run.
    QList<int> missing;
    for (int id = definitions.PublicFieldCount(); id <= definitions.HighestFieldDefId(); ++id)
        if (!present.contains(id))
            missing << id;
    return missing;
}

// Adds the rows in a single write transaction; the first insert that fails ends the loop and its
// error becomes the result.
CatalogStatus addEmptyRows(const Catalog &catalog, qint64 productId, const QList<int> &fieldDefIds)
{
    return WithWriteTransaction(catalog, [&] {
        const CatalogQueries queries(catalog);
        for (const int fieldDefId : fieldDefIds) {
            // Another program completing the same product at the same moment is no failure.
            const auto added = queries.execute(
                uR"(INSERT INTO "ProductFields" ("ProductId", "FieldDefId", "FieldValue") VALUES (?, ?, ?) )"
                uR"(ON CONFLICT ("ProductId", "FieldDefId") DO NOTHING)"_s,
                {productId, fieldDefId, QString(u""_s)}, u"No se han podido completar los campos internos."_s);
            if (!added)
                return CatalogStatus::failure(added.error());
        }
        return CatalogStatus::success();
    });
}

} // namespace

// Accepts the definitions in any order. Ids 0 to 7 public plus 8 and 9 internal give a public
// count of 8 and a highest id of 9. An empty list leaves 0 and -1, so hasInternalFields() is
// false.
FieldDefinitions::FieldDefinitions(QList<FieldDefinition> definitions) : m_definitions(std::move(definitions))
{
    // A stable sort keeps definitions with equal ids in the order given, and find() returns the
    // first of them.
    std::stable_sort(m_definitions.begin(), m_definitions.end(),
                     [](const FieldDefinition &a, const FieldDefinition &b) { return a.FieldDefId < b.FieldDefId; });
    for (const FieldDefinition &definition : std::as_const(m_definitions)) {
        if (!definition.isInternal())
            ++m_publicFieldCount;
        m_highestFieldDefId = std::max(m_highestFieldDefId, definition.FieldDefId);
    }
}

// A failed query is returned as an error, while an empty table gives a valid object without
// fields. The constructor does the sorting and counting.
CatalogResult<FieldDefinitions> FieldDefinitions::LoadFieldDefinitions(const Catalog &catalog)
{
    const auto rows = CatalogQueries(catalog).fieldDefinitions();
    if (!rows)
        return rows.error();
    QList<FieldDefinition> definitions;
    definitions.reserve(rows->size());
    for (const QSqlRecord &row : *rows) {
        FieldDefinition definition;
        definition.FieldDefId = row.value(u"FieldDefId"_s).toInt();
        definition.Type = textOf(row, u"Type"_s);
        definition.Caption = textOf(row, u"Caption"_s);
        definition.ToolTipText = textOf(row, u"ToolTipText"_s);
        definition.Choices = textOf(row, u"Choices"_s);
        definition.DefaultValue = textOf(row, u"DefaultValue"_s);
        definitions << definition;
    }
    return FieldDefinitions(std::move(definitions));
}

// The pointer leads into this object's own list, so it must not be kept after the object is
// destroyed or assigned to. An unknown id gives nullptr, which callers have to check.
const FieldDefinition *FieldDefinitions::find(int fieldDefId) const
{
    for (const FieldDefinition &definition : m_definitions)
        if (definition.FieldDefId == fieldDefId)
            return &definition;
    return nullptr;
}

QString FieldDefinitions::caption(int fieldDefId) const
{
    const FieldDefinition *definition = find(fieldDefId);
    if (!definition)
        return {};
    // Internal captions are plain text: they are never published in another language.
    if (definition->isInternal())
        return definition->Caption;
    return PickTranslation(definition->Caption, kSpanish, 0);
}

QStringList FieldDefinitions::options(int fieldDefId) const
{
    const FieldDefinition *definition = find(fieldDefId);
    if (!definition || !definition->isOption() || definition->Choices.isEmpty())
        return {};
    // Entries are counted by their separators: two bars mean three options, read as entries 0, 1
    // and 2. Empty choices had to be turned away above, because they would count as one option
    // here.
    const qsizetype count = definition->Choices.count(u'|') + 1;
    QStringList texts;
    texts.reserve(count);
    for (qsizetype index = 0; index < count; ++index)
        texts << PickTranslation(definition->Choices, kSpanish, int(index));
    return texts;
}

QString EncodeYesNo(bool ticked)
{
    return ticked ? u"1"_s : u"0"_s;
}

// "1", "-1" and "0.5" tick the field; "0", "0.0", an empty text and "abc" do not.
bool DecodeYesNo(const QString &value)
{
    const std::optional<double> number = numberIn(value);
    return number && *number != 0;
}

// Any negative index becomes "-1", the one text that stands for no choice.
QString EncodeOption(int index)
{
    return QString::number(index < 0 ? -1 : index);
}

// "2" and " 3.0 " give 2 and 3; "2.5", "-1" and "3000000000" give -1. The range test has to come
// before the cast, since converting a double that does not fit an int is undefined. The index is
// not compared with the number of choices, so the caller must do that.
int DecodeOption(const QString &value)
{
    const std::optional<double> number = numberIn(value);
    if (!number || *number < 0 || *number > INT_MAX || std::floor(*number) != *number)
        return -1;
    return int(*number);
}

CatalogResult<QList<EditedText>> LoadFieldValues(const Catalog &catalog, const FieldDefinitions &definitions,
                                                 qint64 productId)
{
    const CatalogQueries queries(catalog);
    auto rows = queries.productFieldRows(productId);
    if (!rows)
        return rows.error();
    // A product without any row is left alone: only products created with their
    // public rows are completed.
    if (rows->isEmpty())
        return QList<EditedText>();
    // A quick test by count: with a highest id of 9 a complete product has 10 rows, and the search
    // for missing ids is skipped.
    if (rows->size() < definitions.HighestFieldDefId() + 1) {
        const QList<int> missing = missingInternalFieldIds(*rows, definitions);
        if (!missing.isEmpty()) {
            const CatalogStatus added = addEmptyRows(catalog, productId, missing);
            if (!added.ok)
                return added.error;
            // Read again so that the slots include the rows just added, also those another program
            // added at the same moment.
            rows = queries.productFieldRows(productId);
            if (!rows)
                return rows.error();
        }
    }
    QList<EditedText> slots;
    slots.reserve(rows->size());
    for (const QSqlRecord &row : *rows)
        slots << slotFrom(row);
    return slots;
}

CatalogStatus SaveFieldValues(const Catalog &catalog, qint64 productId, QList<EditedText> &values)
{
    const CatalogQueries queries(catalog);
    // Positions of the slots written so far. They are marked later, not in this loop.
    QList<qsizetype> written;
    for (qsizetype k = 0; k < values.size(); ++k) {
        const EditedText &slot = values.at(k);
        if (!slot.changed())
            continue;
        // The form's boxes never hold null: an empty box is stored as an empty text.
        const QString text = slot.value.isNull() ? u""_s : slot.value;
        const auto updated = queries.execute(
            u"UPDATE \"ProductFields\" SET \"FieldValue\" = ? WHERE \"ProductId\" = ? AND \"FieldDefId\" = ?"_s,
            {text, productId, slot.fieldDefId}, kSaveFailed);
        if (!updated)
            return CatalogStatus::failure(updated.error());
        // No row matched, so the value row was deleted since it was loaded. Going on would lose
        // the edit without a word.
        if (*updated == 0)
            return CatalogStatus::failure(CatalogError{
                u"No se han podido guardar los valores de los campos: ya no existen en la Base de Datos."_s,
                {},
                u"ProductId %1, FieldDefId %2"_s.arg(productId).arg(slot.fieldDefId)});
        written << k;
    }
    // Reached after every write succeeded. If slots 0 and 3 changed and the write of 3 fails, slot
    // 0 still counts as changed too.
    for (const qsizetype k : std::as_const(written))
        values[k].markSaved();
    return CatalogStatus::success();
}

CatalogResult<QList<EditedText>> CreateFieldValues(const Catalog &catalog, const FieldDefinitions &definitions,
                                                   qint64 productId)
{
    const CatalogQueries queries(catalog);
    QList<EditedText> slots;
    for (int k = 0; k < definitions.PublicFieldCount(); ++k) {
        // A public number without a definition still gets its row, with a null value.
        const FieldDefinition *definition = definitions.find(k);
        const QString defaultValue = definition ? definition->DefaultValue : QString();
        // A default that is not set stays null, as in the definition.
        const QVariant stored = defaultValue.isNull() ? QVariant() : QVariant(defaultValue);
        // A plain insert, unlike the completion of internal rows: a value row that already exists
        // for this product is a failure.
        const auto added = queries.execute(
            u"INSERT INTO \"ProductFields\" (\"ProductId\", \"FieldDefId\", \"FieldValue\") VALUES (?, ?, ?)"_s,
            {productId, k, stored}, u"No se han podido crear los valores de los campos."_s);
        if (!added)
            return added.error();
        EditedText slot;
        slot.fieldDefId = k;
        slot.stored = stored;
        // Taken from the stored text without trimming, so a new slot starts out equal to its row.
        slot.value = slot.storedText();
        slots << slot;
    }
    return slots;
}

// Stopping at a public change means internalChanged can stay false although a later internal slot
// changed. With 8 public fields and changes in slots 3 and 9, just publicChanged is set. In id
// order the two flags are never set together.
FieldChanges ClassifyFieldChanges(const QList<EditedText> &values, int publicFieldCount)
{
    FieldChanges changes;
    for (const EditedText &slot : values) {
        if (!slot.changed())
            continue;
        if (slot.fieldDefId >= publicFieldCount) {
            changes.internalChanged = true;
            continue;
        }
        changes.publicChanged = true;
        break;
    }
    return changes;
}
