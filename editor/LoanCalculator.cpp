/*
 * Works out a loan's monthly payment from the four texts typed in the loan window and returns it
 * as numbers, formatted texts or an error message. The price, percentage and term are read by the
 * locale's NumberFormat, the interest by readInterest, which takes a point or a comma in any
 * locale. The calculate method stops at the first unusable input, so one message names one box.
 * The number format is the sole state kept between calls.
 */
#include "editor/LoanCalculator.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

const QString PriceLabel = u"Precio del Inmueble"_s;
const QString PercentageLabel = u"Porcentaje a solicitar"_s;
const QString InterestLabel = u"Interés"_s;
const QString YearsLabel = u"Financiar a"_s;

QString notNumericMessage(const QString &label)
{
    return u"El campo '"_s + label + u"' debe tener un valor numérico"_s;
}

// Settings hold 16-bit integers.
qint16 settingInteger(double value)
{
    // The clamp comes before the rounding so that the cast cannot overflow: 40000 is kept as
    // 32767, and 12.5 becomes 13.
    constexpr double lowest = std::numeric_limits<qint16>::min();
    constexpr double highest = std::numeric_limits<qint16>::max();
    return static_cast<qint16>(std::lround(std::clamp(value, lowest, highest)));
}

LoanCalculation failure(const QString &message)
{
    LoanCalculation calculation;
    calculation.message = message;
    return calculation;
}

} // namespace

LoanCalculator::LoanCalculator(const QLocale &locale) : m_format(locale) {}

QString LoanCalculator::messageTitle()
{
    return u"Calcular cuota"_s;
}

LoanInputs LoanCalculator::initialInputs(const QString &priceText, const LoanSettings &settings) const
{
    QString interest = settings.LoanInterest;
    // A stored "3.5" is shown as "3,5" where the locale uses a decimal comma. A text that
    // readInterest cannot read is shown unchanged, for the user to correct.
    if (const std::optional<double> value = readInterest(settings.LoanInterest)) {
        interest = QString::number(*value, 'f', QLocale::FloatingPointShortest);
        interest.replace(u'.', m_format.decimalSeparator());
    }
    return {priceText, QString::number(settings.LoanPerc), interest, QString::number(settings.LoanYears)};
}

bool LoanCalculator::calculatesOnOpening(const LoanInputs &inputs) const
{
    // An unreadable price gives false instead of a message, so the window opens quietly.
    const std::optional<double> price = m_format.parse(inputs.price);
    return price && *price > 0;
}

LoanCalculation LoanCalculator::calculate(const LoanInputs &inputs) const
{
    const std::optional<double> price = m_format.parse(inputs.price);
    if (!price)
        return failure(notNumericMessage(PriceLabel));
    const std::optional<double> percentage = m_format.parse(inputs.percentage);
    if (!percentage)
        return failure(notNumericMessage(PercentageLabel));
    const std::optional<double> interest = readInterest(inputs.interest);
    if (!interest)
        return failure(notNumericMessage(InterestLabel));
    const std::optional<double> years = m_format.parse(inputs.years);
    if (!years)
        return failure(notNumericMessage(YearsLabel));
    // Tested before monthlyPayment runs, which divides by the number of payments.
    if (*years <= 0)
        return failure(u"El campo '"_s + YearsLabel + u"' debe tener un valor mayor que 0"_s);

    LoanCalculation calculation;
    // With a price of 200000 and 80 percent, 160000 is borrowed and 40000 is the down payment.
    calculation.amount = *percentage * *price / 100;
    calculation.downPayment = *price - calculation.amount;
    calculation.monthlyPayment = monthlyPayment(calculation.amount, *interest, *years);
    // Catches the NaN of a rate that is too negative as well as a result that overflows.
    if (!std::isfinite(calculation.monthlyPayment))
        return failure(u"No es posible calcular la cuota con el "_s + InterestLabel + u" indicado"_s);

    calculation.ok = true;
    calculation.priceText = m_format.format(*price, NumberPattern::GroupedTwoDecimals);
    calculation.amountText = m_format.format(calculation.amount, NumberPattern::GroupedTwoDecimals);
    calculation.downPaymentText = m_format.format(calculation.downPayment, NumberPattern::GroupedTwoDecimals);
    calculation.monthlyPaymentText = m_format.format(calculation.monthlyPayment, NumberPattern::GroupedTwoDecimals);
    // The interest is remembered as typed, with its own separator, while percentage and term are
    // rounded to whole numbers.
    calculation.remembered = {settingInteger(*percentage), inputs.interest.trimmed(), settingInteger(*years)};
    return calculation;
}

double LoanCalculator::monthlyPayment(double amount, double yearlyInterestPercent, double years)
{
    // For 160000 at 3 percent over 30 years there are 360 payments at a monthly rate of 0.0025,
    // which gives about 674.57 a month.
    const double payments = years * 12;
    const double monthlyRate = yearlyInterestPercent / 12 / 100;
    // A zero rate would turn the formula at the end into 0 / 0.
    if (monthlyRate == 0)
        return amount / payments;
    // A rate of -100 % a month or less has no payment.
    if (1 + monthlyRate <= 0)
        return std::numeric_limits<double>::quiet_NaN();
    // 1 - (1 + i)^-n, without the cancellation that spoils very small rates.
    return amount * monthlyRate / -std::expm1(-payments * std::log1p(monthlyRate));
}

std::optional<double> LoanCalculator::readInterest(const QString &text)
{
    // Digits with at most one point or comma, so "3,75", "3." and ",5" pass, while "1.234,5" and
    // "3 %" do not.
    static const QRegularExpression plainNumber(u"^[+-]?([0-9]+[.,]?[0-9]*|[.,][0-9]+)$"_s);
    QString trimmed = text.trimmed();
    if (!plainNumber.match(trimmed).hasMatch())
        return std::nullopt;
    trimmed.replace(u',', u'.');
    bool ok = false;
    const double value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}
