#pragma once

#include "catalog/ProductListQuery.h"
#include "core/NumberFormat.h"

#include <QString>
#include <QStringList>

#include <optional>

// A price bound typed into the search window.
struct SearchPrice
{
    QString shownText;           // the box's text afterwards, "#,##0"
    std::optional<double> bound; // the whole number shown, when it is above 0
};

// The product list's filter made from the search window's criteria.
struct SearchFilter
{
    ProductListFilter filter; // empty when no criterion was given: the search is released
    QString minPriceText;     // what the price boxes show afterwards
    QString maxPriceText;
};

// What the search window collects, as the user left it.
struct SearchCriteria
{
    QStringList zones; // the ticked zones, in list order (an empty entry stands for no zone)
    QString words;     // "Referencia o Palabras clave"
    QString minPrice;
    QString maxPrice;

    // A product matches when its zone is one of the zones, when any word is found in
    // its reference or in any of its texts (any language, letter case ignored, the
    // words taken literally), and when its price is within the bounds given.
    // The words are looked up by the list's own query, so making the filter reads nothing.
    SearchFilter toFilter(const NumberFormat &format) const;

    // The words of the text: pieces between blanks, empty pieces left out.
    static QStringList splitWords(const QString &text);
    // The price boxes' reading: leading blanks skipped, then digits with at most one
    // "." as decimal point, stopping at the first other character; unreadable is 0.
    // So "150.000" reads as 150, whatever the locale.
    static double readPrice(const QString &text);
    static SearchPrice priceBound(const QString &typed, const NumberFormat &format);
};
