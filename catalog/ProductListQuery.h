#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

// The search window's criteria. Every value travels as a bound parameter.
// A product is listed when it matches every group that is present:
//   zones:  its zone equals one of them;
//   words:  one of the words is found in its reference or in any of its texts
//           (any language, any text field; letter case ignored, the words taken
//           literally), looked up in the same statement;
//   minPrice / maxPrice: its price is at least / at most the amount.
struct ProductListFilter
{
    QStringList zones;
    QStringList words;
    std::optional<double> minPrice;
    std::optional<double> maxPrice;

    bool isEmpty() const { return zones.isEmpty() && words.isEmpty() && !minPrice && !maxPrice; }
    friend bool operator==(const ProductListFilter &, const ProductListFilter &) = default;
};

// The list's sort columns, in the order of the list's columns.
enum class ProductListSort { ProductRef = 0, ShortDesc = 1, PriceAmount = 2 };

// What fills the product list: the products with their short description in
// the default language, optionally filtered, sorted by one column.
struct ProductListQuery
{
    QString defaultLang = QStringLiteral("ES");
    ProductListFilter filter;
    ProductListSort sortColumn = ProductListSort::ProductRef;
    bool ascending = true;

    // The statement and its bound values, in order of the "?" marks.
    QString sqlText() const;
    QVariantList boundValues() const;

    friend bool operator==(const ProductListQuery &, const ProductListQuery &) = default;
};

struct ProductListRow
{
    qint64 productId = 0;
    QString productRef;
    double priceAmount = 0; // a null price reads as 0
    int isNew = 0;          // a null status reads as 0
    QString saleZone;
    QString shortDesc; // empty when the product has none in the default language
};
