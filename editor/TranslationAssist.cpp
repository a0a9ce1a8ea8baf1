/*
 * Holds the language rules behind the editor's windows: which languages get a button, how the
 * editing language changes, what the configuration boxes show, and when a text in another language
 * is offered. The functions keep no state of their own; they work on the settings, store and
 * queries handed to them.
 */
#include "editor/TranslationAssist.h"

#include "catalog/TextRecords.h"
#include "core/Settings.h"

using namespace Qt::StringLiterals;

QStringList LanguageButtonCodes(const QString &userLangs)
{
    QStringList codes = userLangs.split(u'|', Qt::SkipEmptyParts);
    for (QString &code : codes)
        code = code.trimmed();
    // Needed after trimming, because a piece of blanks passes the split. Cutting to four comes
    // last, so blanks use up no button: "es| |en|fr|de|it" gives es, en, fr, de.
    codes.removeAll(QString());
    if (codes.size() > kLanguageButtonCount)
        codes.resize(kLanguageButtonCount);
    return codes;
}

ProductSaveResult SwitchEditingLanguage(ProductStore &store, Settings &settings, const QString &langCode)
{
    ProductSaveResult result = store.setEditingLanguage(langCode);
    // The language is taken from the store, not from langCode, so the settings follow what the
    // store really uses.
    if (result.outcome != ProductSaveOutcome::Failed)
        settings.UICurrentLang = store.editingLanguage();
    return result;
}

QList<ConfigLanguageChoice> SetupConfigLanguageChoices(Settings &settings, const LanguageTable &languages)
{
    const QStringList offered = settings.TemplateLangs.split(u'|', Qt::SkipEmptyParts);
    if (offered.size() == 1) {
        settings.UserLangs = offered.first();
        settings.DefaultLang = offered.first();
    }
    const QStringList siteLanguages = settings.UserLangs.split(u'|', Qt::SkipEmptyParts);
    QList<ConfigLanguageChoice> choices;
    // Always makes five entries; those beyond the offered languages stay empty. With "es|en|fr"
    // offered and "es|fr" in UserLangs, boxes one and three are ticked and the last two are empty.
    for (int i = 0; i < kConfigLanguageBoxCount; ++i) {
        ConfigLanguageChoice choice;
        if (i < offered.size()) {
            choice.code = offered.at(i);
            if (const Language *language = languages.find(choice.code))
                choice.caption = language->Caption;
            choice.ticked = siteLanguages.contains(choice.code);
            choice.defaultEnabled = choice.ticked;
            choice.defaultSelected = choice.code == settings.DefaultLang;
        }
        choices << choice;
    }
    return choices;
}

CatalogResult<std::optional<TextInOtherLanguage>> TranslationAssist::offerFor(const QString &tableName,
                                                                              const QString &itemId, int fieldIndex,
                                                                              const QString &editingLang,
                                                                              const QString &fieldText) const
{
    // No query is made when the field has text, even only blanks, or when the item has no id yet.
    // The empty result means "nothing to offer", not an error.
    if (!fieldText.isEmpty() || itemId.isEmpty())
        return std::optional<TextInOtherLanguage>();
    return m_queries.textInOtherLanguage(tableName, itemId, fieldIndex, editingLang);
}

int TranslationAssist::scrolledTop(int labelTop, int fieldHeight, Scroll direction, int topLimit)
{
    const int step = fieldHeight / 4;
    if (direction == Scroll::Down)
        return labelTop - step;
    // A step that would pass topLimit is not taken at all, rather than shortened. With height 100
    // and limit 0, Up moves -25 to 0, but -10 stays at -10.
    return labelTop + step > topLimit ? labelTop : labelTop + step;
}
