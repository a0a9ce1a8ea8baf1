/*
 * Turns doubles into locale-style text and typed text back into doubles, rounding on decimal
 * digits held as strings rather than with binary arithmetic. roundToDecimals serves both format
 * and rounded, so a displayed value and a rounded one agree. format then adds grouping, separators
 * and sign, while parse takes those apart, checks them and hands plain text such as "1234.5" to
 * the C locale. The separators and signs are read from the locale once, in the constructor.
 */
#include "core/NumberFormat.h"

#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

using namespace Qt::StringLiterals;

namespace {

constexpr int SignificantDigits = 15;

// A value rounded to a number of decimals, as plain digits.
struct RoundedDigits
{
    bool negative = false;
    QString whole;    // at least one digit, no leading zeros
    QString fraction; // exactly the requested number of digits

    bool isZero() const
    {
        const auto zero = [](QChar digit) { return digit == u'0'; };
        return std::all_of(whole.cbegin(), whole.cend(), zero) && std::all_of(fraction.cbegin(), fraction.cend(), zero);
    }
};

// Adds one to a decimal number held as text, carrying through nines: "1299" becomes "1300", and
// "999", where the carry runs off the front, becomes "1000".
void incrementDigits(std::string &digits)
{
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

// The digits of |value| x 10^decimals rounded half away from zero, taken from the
// value's first 15 significant digits (the precision a double holds reliably).
RoundedDigits roundToDecimals(double value, int decimals)
{
    char buffer[64];
    const auto converted = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                         std::chars_format::scientific, SignificantDigits - 1);
    const std::string text(buffer, converted.ptr);
    // "d.ddddddddddddddde+XX": the leading digit, the point, fourteen digits, the exponent.
    const std::string significant = text.substr(0, 1) + text.substr(2, SignificantDigits - 1);
    const int exponent = std::stoi(text.substr(text.find('e') + 1));

    // |value| = significant x 10^(exponent - 14); scale it by 10^decimals.
    const int shift = exponent - (SignificantDigits - 1) + decimals;
    std::string scaled;
    if (shift >= 0) {
        scaled = significant + std::string(static_cast<size_t>(shift), '0');
    } else {
        // keep is how many leading digits survive; the next one decides the rounding. 1.005 with
        // two decimals has the digits 100500000000000 and exponent 0, so shift is -12 and keep is
        // 3: "100" is followed by a 5 and becomes "101", giving 1.01.
        const int keep = SignificantDigits + shift;
        if (keep >= 0) {
            scaled = significant.substr(0, static_cast<size_t>(keep));
            // At keep 0 the first digit alone decides: 0.005 with two decimals starts from "0",
            // sees the 5 and becomes "1", later padded to "001", that is 0.01. With keep below 0
            // the value is under a tenth of the last decimal place and gives zero.
            if (scaled.empty())
                scaled = "0";
            if (significant[static_cast<size_t>(keep)] >= '5')
                incrementDigits(scaled);
        } else {
            scaled = "0";
        }
    }
    // Strips leading zeros, then pads to decimals + 1 digits so that the split below finds at
    // least one whole digit.
    const size_t firstNonZero = scaled.find_first_not_of('0');
    scaled = firstNonZero == std::string::npos ? std::string() : scaled.substr(firstNonZero);
    if (scaled.size() < static_cast<size_t>(decimals) + 1)
        scaled.insert(0, static_cast<size_t>(decimals) + 1 - scaled.size(), '0');

    RoundedDigits rounded;
    rounded.negative = std::signbit(value);
    const QString digits = QString::fromLatin1(scaled.data(), static_cast<qsizetype>(scaled.size()));
    rounded.whole = digits.left(digits.size() - decimals);
    rounded.fraction = digits.right(decimals);
    return rounded;
}

QString groupThousands(const QString &digits, const QString &separator)
{
    QString grouped;
    const qsizetype count = digits.size();
    for (qsizetype i = 0; i < count; ++i) {
        // A separator goes in when the digits still to come are a multiple of three: "1234567"
        // gets one before the 2 and one before the 5.
        if (i > 0 && (count - i) % 3 == 0)
            grouped += separator;
        grouped += digits.at(i);
    }
    return grouped;
}

// True for empty text; parse relies on this to accept ",50" and "5,". Only the ASCII digits count.
bool allDigits(QStringView text)
{
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

int decimalsOf(NumberPattern pattern)
{
    return pattern == NumberPattern::GroupedWhole || pattern == NumberPattern::GroupedOptional ? 0 : 2;
}

} // namespace

// The fallback group separator is picked to differ from the decimal one, since parse could not
// tell them apart otherwise.
NumberFormat::NumberFormat(const QLocale &locale)
    : m_locale(locale), m_decimal(locale.decimalPoint()), m_group(locale.groupSeparator()),
      m_minus(locale.negativeSign()), m_plus(locale.positiveSign())
{
    // Locales that need no grouping still have a separator for ours.
    if (m_group.isEmpty())
        m_group = m_decimal == u","_s ? u"."_s : u","_s;
}

QString NumberFormat::format(double value, NumberPattern pattern) const
{
    if (!std::isfinite(value))
        return {};
    const int decimals = decimalsOf(pattern);
    const RoundedDigits digits = roundToDecimals(value, decimals);

    QString whole = pattern == NumberPattern::PlainTwoDecimals ? digits.whole : groupThousands(digits.whole, m_group);
    const bool optionalWhole =
        pattern == NumberPattern::GroupedOptionalWhole || pattern == NumberPattern::GroupedOptional;
    // Tests the rounded digits, so 0.4 under GroupedOptional gives empty text just as zero does.
    if (optionalWhole && digits.whole == u"0"_s)
        whole.clear();
    // A value that rounds to zero shows no sign.
    QString text = digits.negative && !digits.isZero() ? m_minus : QString();
    text += whole;
    if (decimals > 0)
        text += m_decimal + digits.fraction;
    return text;
}

std::optional<double> NumberFormat::parse(const QString &text) const
{
    QString body = text.trimmed();
    bool negative = false;
    // Both the locale's sign and the ASCII one are accepted. The first match ends the loop, so a
    // second sign stays in body and fails the digit check.
    for (const QString &minus : {m_minus, u"-"_s}) {
        if (!minus.isEmpty() && body.startsWith(minus)) {
            negative = true;
            body.remove(0, minus.size());
            break;
        }
    }
    if (!negative) {
        for (const QString &plus : {m_plus, u"+"_s}) {
            if (!plus.isEmpty() && body.startsWith(plus)) {
                body.remove(0, plus.size());
                break;
            }
        }
    }

    // Where the locale groups with a space, any kind of space typed serves.
    if (m_group.size() == 1 && m_group.at(0).isSpace()) {
        for (QChar &c : body)
            if (c.isSpace())
                c = m_group.at(0);
    }

    const qsizetype point = body.indexOf(m_decimal);
    const QString whole = point < 0 ? body : body.left(point);
    const QString fraction = point < 0 ? QString() : body.mid(point + m_decimal.size());
    if ((whole.isEmpty() && fraction.isEmpty()) || !allDigits(fraction))
        return std::nullopt;

    QString wholeDigits;
    // With "." as group separator, "1.234" and "1234" pass, but "1234.567" fails on its first
    // group and "1.23" on its last.
    const QStringList groups = whole.split(m_group);
    if (groups.size() == 1) {
        if (!allDigits(whole))
            return std::nullopt;
        wholeDigits = whole;
    } else {
        for (qsizetype i = 0; i < groups.size(); ++i) {
            const QString &group = groups.at(i);
            const bool sizeFits = i == 0 ? (group.size() >= 1 && group.size() <= 3) : group.size() == 3;
            if (!sizeFits || !allDigits(group))
                return std::nullopt;
            wholeDigits += group;
        }
    }

    // Missing parts are filled with "0", so ",5" becomes "0.5" and "5," becomes "5.0", the form
    // the C locale reads.
    const QString plain = (negative ? u"-"_s : QString()) + (wholeDigits.isEmpty() ? u"0"_s : wholeDigits) + u'.' +
                          (fraction.isEmpty() ? u"0"_s : fraction);
    bool ok = false;
    const double value = QLocale::c().toDouble(plain, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double NumberFormat::rounded(double value, int decimals)
{
    // Infinity and NaN come back unchanged, where format gives empty text.
    if (!std::isfinite(value))
        return value;
    const RoundedDigits digits = roundToDecimals(value, decimals);
    QString plain = digits.negative && !digits.isZero() ? u"-"_s : QString();
    plain += digits.whole;
    if (decimals > 0)
        plain += u'.' + digits.fraction;
    return QLocale::c().toDouble(plain);
}
