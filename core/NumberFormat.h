#pragma once

#include <QLocale>
#include <QString>

#include <optional>

// The number patterns the program shows, written with the locale's separators.
// Thousands are always grouped (1.234,50 in Spanish), also where the locale's
// own rules would leave a four-digit number ungrouped.
enum class NumberPattern {
    GroupedTwoDecimals,   // "#,##0.00"   1.234,50   0,50
    GroupedWhole,         // "#,##0"      1.235      0
    GroupedOptionalWhole, // "###,###.00" 1.234,50   ,50 (no digit before the separator)
    GroupedOptional,      // "###,###"    1.235      "" for zero
    PlainTwoDecimals,     // "0.00"       1234,50
};

// Numbers shown to and typed by the user, in one locale. Rounding is half away
// from zero on the number's 15 significant digits, so 1,005 shows as 1,01 even
// though the double closest to it lies a little below.
class NumberFormat
{
public:
    explicit NumberFormat(const QLocale &locale = QLocale());

    // Empty for infinity and NaN.
    QString format(double value, NumberPattern pattern) const;

    // A number as the user writes it in the locale: an optional sign, digits either
    // without grouping or grouped by threes at the right places, an optional decimal
    // separator and decimals. Blanks around it are ignored. Anything else is empty.
    std::optional<double> parse(const QString &text) const;
    bool isNumeric(const QString &text) const { return parse(text).has_value(); }

    // The value that format() shows with that many decimals.
    static double rounded(double value, int decimals);

    const QLocale &locale() const { return m_locale; }
    const QString &decimalSeparator() const { return m_decimal; }
    const QString &groupSeparator() const { return m_group; }

private:
    QLocale m_locale;
    QString m_decimal;
    QString m_group;
    QString m_minus;
    QString m_plus;
};
