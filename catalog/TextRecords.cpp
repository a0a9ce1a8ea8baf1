/*
 * Loads and saves an item's translated texts, which are the MultiLangFields rows sharing a table
 * name, an item id and a language code; it also reads the language list and picks translations out
 * of packed strings. LoadItemTexts turns rows into slots holding a stored and an edited value, and
 * goes through CreateTextRows when a row is lacking. SaveItemTexts writes the changed slots in a
 * transaction and marks them saved afterwards. AddMissingTextRows, WriteChangedTexts and
 * MarkTextsSaved are the same steps for callers that hold a transaction of their own.
 */
#include "catalog/TextRecords.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogQueries.h"
#include "catalog/CatalogTransaction.h"

#include <QSqlRecord>
#include <QVariant>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString kCreateFailed = u"No se han podido crear los textos en la Base de Datos."_s;
const QString kSaveFailed = u"No se han podido guardar los textos en la Base de Datos."_s;
// Reported when an UPDATE ran without an error but did not match exactly one row.
const QString kTextGone = u"No se han podido guardar los textos: ya no están en la Base de Datos."_s;

// Only spaces count as blanks: line breaks at the ends of a long text are its own.
QString withoutSurroundingBlanks(const QString &text)
{
    // The kept range runs from first up to but not including end. For "  a b " it is 2 to 5, which
    // gives "a b". In a text of blanks alone first reaches end, the second loop does not run and
    // the result is empty.
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && text.at(first) == u' ')
        ++first;
    while (end > first && text.at(end - 1) == u' ')
        --end;
    return text.mid(first, end - first);
}

// A cleared slot may hold a null string, which the drivers would store as NULL.
QString asStoredText(const QString &text)
{
    return text.isNull() ? QString(u""_s) : text;
}

ItemTexts textsFromRows(const QString &tableName, const QString &itemId, const QString &langCode,
                        const QList<QSqlRecord> &rows)
{
    ItemTexts texts{tableName, itemId, langCode, {}};
    for (const QSqlRecord &row : rows) {
        EditedText slot;
        slot.fieldDefId = row.value(u"FieldDefId"_s).toInt();
        // NULL becomes an invalid QVariant, which keeps it apart from a stored empty text.
        slot.stored = row.isNull(u"FieldValue"_s) ? QVariant() : QVariant(row.value(u"FieldValue"_s).toString());
        slot.value = withoutSurroundingBlanks(slot.storedText());
        texts.entries << slot;
    }
    return texts;
}

// Looks for each id instead of counting rows, so a stray row cannot hide a gap: ids 0 and 5 with a
// rowCount of 2 fail at id 1. A rowCount of 0 is true at once, so kinds without texts do not
// trigger the creation of rows.
bool hasEveryRow(const QList<QSqlRecord> &rows, int rowCount)
{
    for (int fieldDefId = 0; fieldDefId < rowCount; ++fieldDefId) {
        const bool found = std::any_of(rows.cbegin(), rows.cend(), [fieldDefId](const QSqlRecord &row) {
            return row.value(u"FieldDefId"_s).toInt() == fieldDefId;
        });
        if (!found)
            return false;
    }
    return true;
}

} // namespace

// Keeps the order in which the query delivers the rows; nothing is sorted here.
CatalogResult<LanguageTable> LanguageTable::LoadLanguages(const Catalog &catalog)
{
    const auto rows = CatalogQueries(catalog).languages();
    if (!rows)
        return rows.error();
    QList<Language> languages;
    for (const QSqlRecord &row : *rows)
        languages << Language{row.value(u"LangCode"_s).toString(), row.value(u"Caption"_s).toString(),
                              row.value(u"Priority"_s).toInt()};
    return LanguageTable(std::move(languages));
}

// The pointer leads into this table's own list, so it must not be used after the table is
// destroyed or assigned anew. It is null for an unknown code.
const Language *LanguageTable::find(const QString &langCode) const
{
    for (const Language &language : m_languages)
        if (language.LangCode == langCode)
            return &language;
    return nullptr;
}

// The index counts from 0. For "ESPiso#ENFlat|ESCasa#ENHouse", "EN" and 1, the entry is
// "ESCasa#ENHouse", its second part starts with EN, and the result is "House".
QString PickTranslation(const QString &list, const QString &language, int index)
{
    if (index < 0)
        return {};
    // Empty entries are kept by split, so a gap in the list does not shift the entries after it.
    const QStringList entries = list.split(u'|');
    if (index >= entries.size())
        return {};
    // A translation is a two-letter code followed by its text; the code is compared
    // exactly, letter case included, and a translation shorter than the code only
    // matches a language that is as short.
    for (const QString &translation : entries.at(index).split(u'#')) {
        if (translation.left(2) == language)
            return translation.mid(2);
    }
    return {};
}

// The ids run from 0 to this count less one and must match the rows of MultiLangFieldDef. If a
// slot is added there but not here, its missing row is neither noticed nor created.
int TextRowCount(const QString &tableName)
{
    if (tableName == kProductTexts || tableName == kPictureTexts)
        return 2;
    if (tableName == kCorpInfoTexts)
        return 5;
    return 0;
}

CatalogResult<ItemTexts> LoadItemTexts(const Catalog &catalog, const QString &tableName, const QString &itemId,
                                       const QString &langCode)
{
    const auto rows = CatalogQueries(catalog).itemTexts(tableName, itemId, langCode);
    if (!rows)
        return rows.error();
    // A slot without its row could be edited but never saved, so the gap is filled.
    if (!hasEveryRow(*rows, TextRowCount(tableName)))
        return CreateTextRows(catalog, tableName, itemId, langCode);
    return textsFromRows(tableName, itemId, langCode, *rows);
}

CatalogResult<ItemTexts> AddMissingTextRows(const Catalog &catalog, const QString &tableName, const QString &itemId,
                                            const QString &langCode)
{
    const CatalogQueries queries(catalog);
    // Another copy of the program may be creating the same rows at this moment.
    const QString insert = uR"(INSERT INTO "MultiLangFields" ("TableName", "ItemId", "LangCode", "FieldDefId", )"
                           uR"("FieldValue") VALUES (?, ?, ?, ?, '') )"
                           uR"(ON CONFLICT ("TableName", "ItemId", "LangCode", "FieldDefId") DO NOTHING)"_s;
    const int rowCount = TextRowCount(tableName);
    for (int fieldDefId = 0; fieldDefId < rowCount; ++fieldDefId) {
        // The number of inserted rows is not checked, because 0 simply means that the row was
        // there already.
        const auto added = queries.execute(insert, {tableName, itemId, langCode, fieldDefId}, kCreateFailed);
        if (!added)
            return added.error();
    }
    // Reads the rows back instead of returning empty slots, so texts that existed before come
    // along.
    const auto rows = queries.itemTexts(tableName, itemId, langCode);
    if (!rows)
        return rows.error();
    return textsFromRows(tableName, itemId, langCode, *rows);
}

CatalogResult<ItemTexts> CreateTextRows(const Catalog &catalog, const QString &tableName, const QString &itemId,
                                        const QString &langCode)
{
    // A kind without text rows has nothing to insert, so it is read without opening a write
    // transaction.
    if (TextRowCount(tableName) == 0) {
        const auto rows = CatalogQueries(catalog).itemTexts(tableName, itemId, langCode);
        if (!rows)
            return rows.error();
        return textsFromRows(tableName, itemId, langCode, *rows);
    }
    // Starts as an error because there are no texts yet; the lambda replaces it.
    CatalogResult<ItemTexts> texts = CatalogError{};
    const CatalogStatus done = WithWriteTransaction(catalog, [&] {
        texts = AddMissingTextRows(catalog, tableName, itemId, langCode);
        return texts ? CatalogStatus::success() : CatalogStatus::failure(texts.error());
    });
    // The transaction's status decides, not texts: the rows may have loaded well and the commit
    // still failed.
    if (!done.ok)
        return done.error;
    return texts;
}

// Stops at the first failure with earlier updates already executed, so it relies on the caller's
// transaction to undo them.
CatalogStatus WriteChangedTexts(const Catalog &catalog, const ItemTexts &texts)
{
    const CatalogQueries queries(catalog);
    const QString update = uR"(UPDATE "MultiLangFields" SET "FieldValue" = ? )"
                           uR"(WHERE "TableName" = ? AND "ItemId" = ? AND "LangCode" = ? AND "FieldDefId" = ?)"_s;
    for (const EditedText &slot : texts.entries) {
        if (!slot.changed())
            continue;
        const auto written = queries.execute(
            update, {asStoredText(slot.value), texts.tableName, texts.itemId, texts.langCode, slot.fieldDefId},
            kSaveFailed);
        if (!written)
            return CatalogStatus::failure(written.error());
        // An UPDATE that matches no row is not an SQL error, so without this test an edit to a
        // deleted row would be lost without a word.
        if (*written != 1)
            return CatalogStatus::failure(CatalogError{kTextGone, update, {}});
    }
    return CatalogStatus::success();
}

// Belongs after the commit. Marked earlier, slots whose write was rolled back would look
// unchanged, and the next save would skip them.
void MarkTextsSaved(ItemTexts &texts)
{
    for (EditedText &slot : texts.entries)
        if (slot.changed())
            slot.markSaved();
}

CatalogStatus SaveItemTexts(const Catalog &catalog, ItemTexts &texts)
{
    if (!texts.changed())
        return CatalogStatus::success();
    const CatalogStatus committed = WithWriteTransaction(catalog, [&] { return WriteChangedTexts(catalog, texts); });
    if (!committed.ok)
        return committed;
    MarkTextsSaved(texts);
    return CatalogStatus::success();
}
