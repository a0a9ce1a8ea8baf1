/*
 * Turns the price text of the form into the texts shown elsewhere: the list cell, the peseta box
 * and the field itself. Typed text goes through read(), and its empty result marks text that is
 * not a number.
 */
#include "editor/PriceRules.h"

using namespace Qt::StringLiterals;

PriceRules::PriceRules(const QLocale &locale) : m_format(locale) {}

QString PriceRules::shownText(double price) const
{
    return m_format.format(price, NumberPattern::GroupedTwoDecimals);
}

QString PriceRules::editingText(const QString &text) const
{
    const std::optional<double> price = read(text);
    return price ? m_format.format(*price, NumberPattern::PlainTwoDecimals) : text;
}

QString PriceRules::listCellText(double price) const
{
    return m_format.format(price, NumberPattern::GroupedWhole);
}

QString PriceRules::pesetaText(double price) const
{
    // The conversion comes before the rounding to whole pesetas: 10 euros are formatted from
    // 1663.86.
    return u'(' + m_format.format(toPesetas(price), NumberPattern::GroupedWhole) + u" PTA)"_s;
}

QString PriceRules::pesetaText(const QString &priceText) const
{
    const std::optional<double> price = read(priceText);
    return price ? pesetaText(*price) : QString();
}

PriceTextChange PriceRules::textChanged(const QString &text, bool listHasRows, bool suppressChange) const
{
    PriceTextChange change;
    QString effective = text;
    // Only here does a blank text count as "0", which then also sets the list cell and the peseta
    // box. With no rows, or with the change suppressed, the text is used as typed and the cell is
    // left alone.
    if (listHasRows && !suppressChange) {
        if (text.trimmed().isEmpty()) {
            effective = u"0"_s;
            change.replacementText = effective;
        }
        if (const std::optional<double> price = read(effective))
            change.listCell = listCellText(*price);
    }
    change.pesetas = pesetaText(effective);
    return change;
}

PriceLeave PriceRules::leave(const QString &text, const QString &labelCaption) const
{
    if (const std::optional<double> price = read(text))
        return {true, shownText(*price), {}};
    // A refused text is handed back unchanged, so the user can correct it.
    return {false, text, u"El campo "_s + fieldName(labelCaption) + u" sólo admite valores numéricos"_s};
}

QString PriceRules::fieldName(const QString &labelCaption)
{
    return labelCaption.left(labelCaption.size() - 1);
}
