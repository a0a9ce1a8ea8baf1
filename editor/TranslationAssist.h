#pragma once

#include "catalog/CatalogQueries.h"
#include "catalog/ProductStore.h"

#include <QString>
#include <QStringList>

#include <optional>

class LanguageTable;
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

// One language check box of the configuration window ("Idiomas de la web") with
// its default-language option beside it.
struct ConfigLanguageChoice
{
    QString code;                 // the box's tag; empty: box and option hidden, the option disabled
    QString caption;              // its tooltip: the language's Caption, when the catalog knows it
    bool ticked = false;          // UserLangs holds the code
    bool defaultEnabled = false;  // the option is shown and enabled only beside a ticked box
    bool defaultSelected = false; // the code is DefaultLang

    friend bool operator==(const ConfigLanguageChoice &, const ConfigLanguageChoice &) = default;
};

inline constexpr int kConfigLanguageBoxCount = 5;

// SetupConfigLanguageChoices: the boxes for the languages the design template
// offers. With a single template language, UserLangs and DefaultLang become that
// language (in settings) before the boxes are made.
QList<ConfigLanguageChoice> SetupConfigLanguageChoices(Settings &settings, const LanguageTable &languages);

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
