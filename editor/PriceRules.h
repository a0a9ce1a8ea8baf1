#pragma once

#include "core/NumberFormat.h"

#include <QString>

#include <optional>

// The fixed euro conversion rate of the Spanish peseta.
inline constexpr double PesetasPerEuro = 166.386;

// What the detail form does after each change of the price text.
struct PriceTextChange
{
    // The text the field must take instead of the typed one ("0" for a blank text).
    std::optional<QString> replacementText;
    // The selected row's price cell, when it is to be updated.
    std::optional<QString> listCell;
    // The peseta box: empty while the price is not a number.
    QString pesetas;
};

// The outcome of leaving the price field.
struct PriceLeave
{
    bool accepted = false;
    QString text;    // accepted: the price shown from now on
    QString message; // refused: the warning to show; the focus stays in the field
};

// The price field's rules: the number is typed and shown in the user's locale.
class PriceRules
{
public:
    explicit PriceRules(const QLocale &locale = QLocale());

    // The typed text as a number, when it is one (grouping separators allowed).
    std::optional<double> read(const QString &text) const { return m_format.parse(text); }

    // A stored price as the form shows it: "#,##0.00".
    QString shownText(double price) const;
    // The text to edit when the field takes the focus: "0.00", no grouping.
    // A text that is not a number stays as it is.
    QString editingText(const QString &text) const;
    // The list's price cell: "#,##0".
    QString listCellText(double price) const;
    // "(" + "#,##0" + " PTA)" of the price in pesetas; empty when the text is no number.
    QString pesetaText(const QString &priceText) const;
    QString pesetaText(double price) const;

    // listHasRows and suppressChange are the detail form's state at the change.
    PriceTextChange textChanged(const QString &text, bool listHasRows, bool suppressChange) const;
    // labelCaption is the caption of the price label ("Precio:").
    PriceLeave leave(const QString &text, const QString &labelCaption) const;

    static double toPesetas(double euros) { return euros * PesetasPerEuro; }
    // A label's caption without its final character: "Precio:" gives "Precio".
    static QString fieldName(const QString &labelCaption);

    const NumberFormat &numberFormat() const { return m_format; }

private:
    NumberFormat m_format;
};
