/*
 * Turns the search window's raw text and ticked zones into the product list's filter. toFilter()
 * splits the words and sends each price through priceBound(), which reads, rounds and formats it,
 * so the number shown and the bound applied are the same. A price of 0 sets no bound.
 */
#include "editor/SearchCriteria.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

SearchFilter SearchCriteria::toFilter(const NumberFormat &format) const
{
    SearchFilter result;
    for (const QString &zone : zones)
        result.filter.zones << (zone.isNull() ? u""_s : zone);
    result.filter.words = splitWords(words);

    const SearchPrice minimum = priceBound(minPrice, format);
    const SearchPrice maximum = priceBound(maxPrice, format);
    result.filter.minPrice = minimum.bound;
    result.filter.maxPrice = maximum.bound;
    result.minPriceText = minimum.shownText;
    result.maxPriceText = maximum.shownText;
    return result;
}

QStringList SearchCriteria::splitWords(const QString &text)
{
    static const QRegularExpression blanks(u"\\s+"_s);
    return text.split(blanks, Qt::SkipEmptyParts);
}

double SearchCriteria::readPrice(const QString &text)
{
    qsizetype at = 0;
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    QString plain;
    bool seenPoint = false;
    for (; at < text.size(); ++at) {
        const QChar c = text.at(at);
        if (c >= u'0' && c <= u'9') {
            plain += c;
        } else if (c == u'.' && !seenPoint) {
            seenPoint = true;
            plain += c;
        } else {
            break;
        }
    }
    bool ok = false;
    // The C locale matches the "." kept above. With no digits, as in "-5" or ".", the conversion
    // fails and gives 0.
    const double value = QLocale::c().toDouble(plain, &ok);
    return ok ? value : 0;
}

SearchPrice SearchCriteria::priceBound(const QString &typed, const NumberFormat &format)
{
    // "150.000" reads as 150 and sets the bound 150; "0.4" rounds to 0, shows 0 and sets no bound.
    const double whole = NumberFormat::rounded(readPrice(typed), 0);
    SearchPrice price;
    price.shownText = format.format(whole, NumberPattern::GroupedWhole);
    if (whole > 0)
        price.bound = whole;
    return price;
}
