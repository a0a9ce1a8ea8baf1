#pragma once

#include "core/NumberFormat.h"

#include <QString>

#include <optional>

// The four input boxes of the loan window, as typed.
struct LoanInputs
{
    QString price;
    QString percentage;
    QString interest;
    QString years;

    friend bool operator==(const LoanInputs &, const LoanInputs &) = default;
};

// The values kept in the settings section "LoanCalc".
struct LoanSettings
{
    qint16 LoanPerc = 100;
    QString LoanInterest = QStringLiteral("3.5");
    qint16 LoanYears = 35;

    friend bool operator==(const LoanSettings &, const LoanSettings &) = default;
};

struct LoanCalculation
{
    bool ok = false;
    QString message; // when not ok: the information message, titled LoanCalculator::messageTitle()

    // The boxes' texts, "#,##0.00".
    QString priceText;
    QString amountText;
    QString downPaymentText;
    QString monthlyPaymentText;

    double amount = 0;      // the part of the price that is borrowed
    double downPayment = 0; // the rest of the price
    double monthlyPayment = 0;

    LoanSettings remembered; // what the settings keep for the next time
};

// The monthly payment of a loan for a product's price (the annuity formula).
class LoanCalculator
{
public:
    explicit LoanCalculator(const QLocale &locale = QLocale());

    static QString messageTitle();

    // The boxes' texts when the window opens: the form's price as it stands and the settings.
    LoanInputs initialInputs(const QString &priceText, const LoanSettings &settings) const;
    // When the window opens it calculates at once for a price above 0.
    bool calculatesOnOpening(const LoanInputs &inputs) const;

    LoanCalculation calculate(const LoanInputs &inputs) const;

    // With no interest the payment is the amount spread over the payments. years must be above 0;
    // NaN for an interest of -1200 % or below.
    static double monthlyPayment(double amount, double yearlyInterestPercent, double years);

    // The interest is a small number with a decimal point or comma and no grouping,
    // the way the generated site reads the stored text too ("3,75" is 3.75).
    static std::optional<double> readInterest(const QString &text);

private:
    NumberFormat m_format;
};
