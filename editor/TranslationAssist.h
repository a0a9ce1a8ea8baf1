#pragma once

#include "catalog/CatalogQueries.h"
#include "catalog/ProductStore.h"

#include <QString>
#include <QStringList>

#include <optional>

struct Settings;

// The languages that get a flag button: the first four site languages of
// UserLangs ("|"-separated). A fifth one cannot be chosen as editing language.
inline constexpr int kLanguageButtonCount = 4;
QStringList LanguageButtonCodes(const QString &userLangs);

// A flag button pressed in the main window: the texts of the product shown are
// saved first (stamping the product when they changed), then shown in langCode,
// which becomes UICurrentLang. When the catalog refuses the save nothing
// changes: the caller shows the error and presses the previous button again.
ProductSaveResult SwitchEditingLanguage(ProductStore &store, Settings &settings, const QString &langCode);

// The yellow panel under an empty multi-language field that offers the same
// text in another language, to be copied as a starting point for the translation.
class TranslationAssist
{
public:
    explicit TranslationAssist(const CatalogQueries &queries) : m_queries(queries) {}

    // The text to offer when a field of item (tableName, itemId) takes the focus:
    // nothing while the field holds text, or when no other language has a text
    // for it that is more than blanks.
    CatalogResult<std::optional<TextInOtherLanguage>> offerFor(const QString &tableName, const QString &itemId,
                                                               int fieldIndex, const QString &editingLang,
                                                               const QString &fieldText) const;

    enum class Scroll { Up, Down };
    // The offered text's top after a press on a scroll arrow: a quarter of the
    // field's height up (Down) or back (Up), never further back than topLimit.
    static int scrolledTop(int labelTop, int fieldHeight, Scroll direction, int topLimit);

private:
    const CatalogQueries &m_queries;
};
