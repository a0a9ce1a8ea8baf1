#pragma once

#include "catalog/CatalogResult.h"
#include "catalog/ProductRecord.h"

#include <QList>
#include <QString>

class Catalog;

// One row of Languages.
struct Language
{
    QString LangCode;
    QString Caption;
    int Priority = 0;
};

// The catalog's languages in ascending priority, read once after the catalog opens.
class LanguageTable
{
public:
    static CatalogResult<LanguageTable> LoadLanguages(const Catalog &catalog);
    explicit LanguageTable(QList<Language> languages = {}) : m_languages(std::move(languages)) {}

    const QList<Language> &languages() const { return m_languages; }
    const Language *find(const QString &langCode) const;

private:
    QList<Language> m_languages;
};

// "ESPiso#ENFlat|ESCasa#ENHouse": entry `index`, translation `language` (case matters);
// empty when either is missing.
QString PickTranslation(const QString &list, const QString &language, int index);

inline constexpr QStringView kProductTexts = u"Products";
inline constexpr QStringView kPictureTexts = u"Pictures";
inline constexpr QStringView kCorpInfoTexts = u"CorpInfo";

// Number of text rows an item kind gets in a language: 2, 2, 5, else 0.
int TextRowCount(const QString &tableName);

// Loads an item's texts in a language, rows by FieldDefId: each value trimmed of
// leading and trailing spaces, `stored` as read (null or untrimmed text). An item
// shown for the first time in that language gets its empty rows and empty slots
// (CreateTextRows, a transaction of its own: call it outside any other), and so
// does an item that lacks some of its rows.
CatalogResult<ItemTexts> LoadItemTexts(const Catalog &catalog, const QString &tableName, const QString &itemId,
                                       const QString &langCode);
// Adds the item's rows FieldDefId 0 to TextRowCount - 1 with an empty text, in a
// transaction of its own, and returns the item's texts in that language. Rows that
// exist already are kept as they are (never duplicated, never emptied); a kind
// without texts gets nothing.
CatalogResult<ItemTexts> CreateTextRows(const Catalog &catalog, const QString &tableName, const QString &itemId,
                                        const QString &langCode);
// The same, inside the caller's transaction (a new product with its texts).
CatalogResult<ItemTexts> AddMissingTextRows(const Catalog &catalog, const QString &tableName, const QString &itemId,
                                            const QString &langCode);

// Writes the slots that differ from the stored values, in a transaction of its own,
// and marks them saved once it is committed. Nothing to write is a success; a row
// that no longer exists is a failure, and then nothing is written or marked.
CatalogStatus SaveItemTexts(const Catalog &catalog, ItemTexts &texts);
// The writes alone, inside the caller's transaction; after the caller's commit
// succeeded, MarkTextsSaved makes the written values the stored ones.
CatalogStatus WriteChangedTexts(const Catalog &catalog, const ItemTexts &texts);
void MarkTextsSaved(ItemTexts &texts);

// The corporate information's five texts.
inline CatalogResult<ItemTexts> LoadCorpInfoTexts(const Catalog &catalog, const QString &langCode)
{
    return LoadItemTexts(catalog, kCorpInfoTexts.toString(), QStringLiteral("0"), langCode);
}
inline CatalogStatus SaveCorpInfoTexts(const Catalog &catalog, ItemTexts &texts)
{
    return SaveItemTexts(catalog, texts);
}
