#include "editor/TranslationAssist.h"

#include "core/Settings.h"

using namespace Qt::StringLiterals;

QStringList LanguageButtonCodes(const QString &userLangs)
{
    QStringList codes = userLangs.split(u'|', Qt::SkipEmptyParts);
    for (QString &code : codes)
        code = code.trimmed();
    codes.removeAll(QString());
    if (codes.size() > kLanguageButtonCount)
        codes.resize(kLanguageButtonCount);
    return codes;
}

ProductSaveResult SwitchEditingLanguage(ProductStore &store, Settings &settings, const QString &langCode)
{
    ProductSaveResult result = store.setEditingLanguage(langCode);
    if (result.outcome != ProductSaveOutcome::Failed)
        settings.UICurrentLang = store.editingLanguage();
    return result;
}

CatalogResult<std::optional<TextInOtherLanguage>> TranslationAssist::offerFor(const QString &tableName,
                                                                              const QString &itemId, int fieldIndex,
                                                                              const QString &editingLang,
                                                                              const QString &fieldText) const
{
    if (!fieldText.isEmpty() || itemId.isEmpty())
        return std::optional<TextInOtherLanguage>();
    return m_queries.textInOtherLanguage(tableName, itemId, fieldIndex, editingLang);
}

int TranslationAssist::scrolledTop(int labelTop, int fieldHeight, Scroll direction, int topLimit)
{
    const int step = fieldHeight / 4;
    if (direction == Scroll::Down)
        return labelTop - step;
    return labelTop + step > topLimit ? labelTop : labelTop + step;
}
