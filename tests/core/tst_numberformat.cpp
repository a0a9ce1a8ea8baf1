/*
 * Pins down which text NumberFormat writes for a number, which text it reads back, and how it
 * rounds. Slots ending in _data fill a table, and QTest runs the slot of the same name once per
 * row, handing the columns over through QFETCH. Most expected results are literals, so they do not
 * lean on the code under test; the round trip is the exception and takes rounded() as its
 * reference. The tests share nothing but two constant locales, so they hold in any order.
 */
#include "core/NumberFormat.h"
#include "support/TestMain.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

// QTest carries column values by their meta type, so the enum is declared as one for addColumn()
// and QFETCH.
Q_DECLARE_METATYPE(NumberPattern)

namespace {

// Both locales name their territory, so the separators do not depend on the machine that runs the
// tests: 1.234,50 here and 1,234.50 for English.
const QLocale Spanish(QLocale::Spanish, QLocale::Spain);
const QLocale English(QLocale::English, QLocale::UnitedStates);

} // namespace

class NumberFormatTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Row names give the locale, the value and the pattern in spreadsheet notation, so a failing
    // row can be read without looking up its data.
    void format_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<double>("value");
        QTest::addColumn<NumberPattern>("pattern");
        QTest::addColumn<QString>("expected");

        // In the notation of the row names these four are #,##0.00, then #,##0, then ###,###.00
        // and last 0.00.
        const auto grouped = NumberPattern::GroupedTwoDecimals;
        const auto whole = NumberPattern::GroupedWhole;
        const auto optional = NumberPattern::GroupedOptionalWhole;
        const auto plain = NumberPattern::PlainTwoDecimals;

        // Four digits are grouped too, which the locale's own rule would not do in Spanish.
        QTest::newRow("es 1000 #,##0.00") << Spanish << 1000.0 << grouped << u"1.000,00"_s;
        QTest::newRow("es 1234.5 #,##0.00") << Spanish << 1234.5 << grouped << u"1.234,50"_s;
        QTest::newRow("es million #,##0.00") << Spanish << 1000000.0 << grouped << u"1.000.000,00"_s;
        QTest::newRow("es 999.994 #,##0.00") << Spanish << 999.994 << grouped << u"999,99"_s;
        // Rounding has to come before grouping: 999.995 becomes 1000.00, and only then is there a
        // fourth whole digit that needs a separator.
        QTest::newRow("es 999.995 carries") << Spanish << 999.995 << grouped << u"1.000,00"_s;
        QTest::newRow("es 0.5 #,##0.00") << Spanish << 0.5 << grouped << u"0,50"_s;
        QTest::newRow("es zero #,##0.00") << Spanish << 0.0 << grouped << u"0,00"_s;
        QTest::newRow("es negative #,##0.00") << Spanish << -1234.5 << grouped << u"-1.234,50"_s;
        // The sign belongs to the rounded value. -0.004 rounds to zero, so the text must be 0,00
        // and not -0,00.
        QTest::newRow("es negative rounding to zero") << Spanish << -0.004 << grouped << u"0,00"_s;
        // The double nearest to 1.005 lies slightly below it (1.00499999999999989...), so rounding
        // the binary value would give 1,00. The result must follow the decimal number as written.
        // The 2.675 row is the same case.
        QTest::newRow("es 1.005 rounds up") << Spanish << 1.005 << grouped << u"1,01"_s;
        QTest::newRow("es 2.675 rounds up") << Spanish << 2.675 << grouped << u"2,68"_s;
        QTest::newRow("es -1.005 away from zero") << Spanish << -1.005 << grouped << u"-1,01"_s;
        // The counterpart of the 1.005 row: whatever lifts a value just under a half must not be
        // wide enough to lift 1.0049.
        QTest::newRow("es 1.0049 rounds down") << Spanish << 1.0049 << grouped << u"1,00"_s;
        // The sum is 0.30000000000000004 as a double, and that tail must not reach the text.
        QTest::newRow("es sum of tenths") << Spanish << 0.1 + 0.2 << grouped << u"0,30"_s;
        // Eleven whole digits do not fit a 32-bit integer, so this row fails if the whole part
        // passes through one.
        QTest::newRow("es large") << Spanish << 12345678901.0 << grouped << u"12.345.678.901,00"_s;

        QTest::newRow("es 1000 #,##0") << Spanish << 1000.0 << whole << u"1.000"_s;
        QTest::newRow("es 999 #,##0") << Spanish << 999.0 << whole << u"999"_s;
        QTest::newRow("es 1234567.5 #,##0") << Spanish << 1234567.5 << whole << u"1.234.568"_s;
        QTest::newRow("es 0.5 #,##0") << Spanish << 0.5 << whole << u"1"_s;
        QTest::newRow("es 0.4 #,##0") << Spanish << 0.4 << whole << u"0"_s;
        // Tells half away from zero apart from half to even, which would give 2 here. The 0.5 row
        // does the same, with 1 against 0.
        QTest::newRow("es 2.5 #,##0") << Spanish << 2.5 << whole << u"3"_s;
        QTest::newRow("es -2.5 #,##0") << Spanish << -2.5 << whole << u"-3"_s;
        QTest::newRow("es -1000 #,##0") << Spanish << -1000.0 << whole << u"-1.000"_s;

        QTest::newRow("es 1234.5 ###,###.00") << Spanish << 1234.5 << optional << u"1.234,50"_s;
        // This pattern leaves out a whole part of zero, so the text starts with the decimal
        // separator.
        QTest::newRow("es 0.5 ###,###.00") << Spanish << 0.5 << optional << u",50"_s;
        QTest::newRow("es 0 ###,###.00") << Spanish << 0.0 << optional << u",00"_s;
        QTest::newRow("es 205404 ###,###") << Spanish << 205404.0 << NumberPattern::GroupedOptional << u"205.404"_s;
        // With neither whole digits nor decimals to show, zero becomes an empty text.
        QTest::newRow("es 0 ###,###") << Spanish << 0.0 << NumberPattern::GroupedOptional << QString();

        QTest::newRow("es 1234567.891 0.00") << Spanish << 1234567.891 << plain << u"1234567,89"_s;
        QTest::newRow("es 0 0.00") << Spanish << 0.0 << plain << u"0,00"_s;
        // 7.125 is exact in binary, so this is a true tie and not a matter of representation: it
        // goes away from zero, to -7,13.
        QTest::newRow("es -7.125 0.00") << Spanish << -7.125 << plain << u"-7,13"_s;

        QTest::newRow("en 1000 #,##0.00") << English << 1000.0 << grouped << u"1,000.00"_s;
        QTest::newRow("en million #,##0.00") << English << 1000000.0 << grouped << u"1,000,000.00"_s;
        QTest::newRow("en negative #,##0") << English << -1234567.0 << whole << u"-1,234,567"_s;
        QTest::newRow("en 0.5 ###,###.00") << English << 0.5 << optional << u".50"_s;
        QTest::newRow("en 1234.5 0.00") << English << 1234.5 << plain << u"1234.50"_s;
        QTest::newRow("en 1.005 0.00") << English << 1.005 << plain << u"1.01"_s;
    }
    void format()
    {
        QFETCH(QLocale, locale);
        QFETCH(double, value);
        QFETCH(NumberPattern, pattern);
        QFETCH(QString, expected);
        QCOMPARE(NumberFormat(locale).format(value, pattern), expected);
    }

    // Infinity and NaN have no digits to show, so they give an empty text under a pattern with
    // decimals as well as one without.
    void formatNonFinite()
    {
        const NumberFormat format(Spanish);
        QCOMPARE(format.format(std::numeric_limits<double>::infinity(), NumberPattern::GroupedWhole), QString());
        QCOMPARE(format.format(std::nan(""), NumberPattern::GroupedTwoDecimals), QString());
    }

    // Rows with numeric false carry 0.0 only to fill the column; parse() does not compare it.
    void parse_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("numeric");
        QTest::addColumn<double>("expected");

        QTest::newRow("es grouped with decimals") << Spanish << u"1.234,5"_s << true << 1234.5;
        QTest::newRow("es plain with decimals") << Spanish << u"1234,50"_s << true << 1234.5;
        QTest::newRow("es whole") << Spanish << u"1000"_s << true << 1000.0;
        QTest::newRow("es million grouped") << Spanish << u"1.000.000"_s << true << 1000000.0;
        QTest::newRow("es negative") << Spanish << u"-1.234,50"_s << true << -1234.5;
        QTest::newRow("es plus sign") << Spanish << u"+12"_s << true << 12.0;
        QTest::newRow("es blanks around") << Spanish << u"  150000 "_s << true << 150000.0;
        QTest::newRow("es only decimals") << Spanish << u",5"_s << true << 0.5;
        // Digits may be missing on one side of the decimal separator: before it in the previous
        // row, after it in this one.
        QTest::newRow("es trailing separator") << Spanish << u"12,"_s << true << 12.0;
        QTest::newRow("es zero") << Spanish << u"0"_s << true << 0.0;
        QTest::newRow("es garbage") << Spanish << u"abc"_s << false << 0.0;
        QTest::newRow("es empty") << Spanish << QString() << false << 0.0;
        QTest::newRow("es blank") << Spanish << u"   "_s << false << 0.0;
        QTest::newRow("es digits then letters") << Spanish << u"12abc"_s << false << 0.0;
        QTest::newRow("es two decimal separators") << Spanish << u"1,2,3"_s << false << 0.0;
        QTest::newRow("es grouping after the decimals") << Spanish << u"1,234.5"_s << false << 0.0;
        // In Spanish the point groups thousands, and a group needs exactly three digits. The text
        // is refused rather than read as 35 or 3.5.
        QTest::newRow("es point as decimal") << Spanish << u"3.5"_s << false << 0.0;
        QTest::newRow("es group of four") << Spanish << u"1.2345"_s << false << 0.0;
        // Grouping is all or nothing: 1234 alone is accepted, but once a separator appears the
        // first group may hold three digits at most.
        QTest::newRow("es first group of four") << Spanish << u"1234.567"_s << false << 0.0;
        QTest::newRow("es empty group") << Spanish << u"1..234"_s << false << 0.0;
        QTest::newRow("es leading separator") << Spanish << u".234"_s << false << 0.0;
        QTest::newRow("es sign alone") << Spanish << u"-"_s << false << 0.0;
        QTest::newRow("es sign twice") << Spanish << u"--5"_s << false << 0.0;
        QTest::newRow("es exponent") << Spanish << u"1e5"_s << false << 0.0;
        QTest::newRow("es inner blank") << Spanish << u"12 34"_s << false << 0.0;

        QTest::newRow("en grouped with decimals") << English << u"1,234.5"_s << true << 1234.5;
        QTest::newRow("en plain with decimals") << English << u"1234.50"_s << true << 1234.5;
        QTest::newRow("en decimal point") << English << u"3.5"_s << true << 3.5;
        // The same rule from the English side: the comma groups, and 50 is not a group of three.
        QTest::newRow("en comma as decimal") << English << u"1234,50"_s << false << 0.0;
        QTest::newRow("en garbage") << English << u"abc"_s << false << 0.0;
    }
    void parse()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        QFETCH(bool, numeric);
        QFETCH(double, expected);
        const NumberFormat format(locale);
        const std::optional<double> value = format.parse(text);
        // QCOMPARE leaves the slot when it fails, so the value is dereferenced further down only
        // if it is there.
        QCOMPARE(value.has_value(), numeric);
        // isNumeric() must give the same verdict as parse() for every row, since callers may ask
        // one and then use the other.
        QCOMPARE(format.isNumeric(text), numeric);
        if (numeric)
            QCOMPARE(*value, expected);
    }

    // A locale grouping with a space accepts the spaces users type for it.
    void parseSpaceGrouping()
    {
        const NumberFormat format(QLocale(QLocale::French, QLocale::France));
        QCOMPARE(format.parse(u"1 234,5"_s), std::optional<double>(1234.5));
        // The escape is a no-break space, which must group just as the ordinary space above does.
        QCOMPARE(format.parse(u"1\u00a0234,5"_s), std::optional<double>(1234.5));
        // The expected text asks the format for its separator, because which space French uses
        // depends on the locale data that Qt carries.
        QCOMPARE(format.format(1234.5, NumberPattern::GroupedTwoDecimals),
                 u"1"_s + format.groupSeparator() + u"234,50"_s);
    }

    // What format() writes reads back as the value shown.
    void formatThenParse_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<double>("value");
        for (const QLocale &locale : {Spanish, English}) {
            const QString name = locale.name();
            QTest::addRow("%s 0", qPrintable(name)) << locale << 0.0;
            QTest::addRow("%s 1234.56", qPrintable(name)) << locale << 1234.56;
            QTest::addRow("%s -1000000.25", qPrintable(name)) << locale << -1000000.25;
        }
    }
    void formatThenParse()
    {
        QFETCH(QLocale, locale);
        QFETCH(double, value);
        const NumberFormat format(locale);
        // GroupedOptional cannot take part: it writes zero as an empty text, which parse()
        // refuses.
        for (const NumberPattern pattern :
             {NumberPattern::GroupedTwoDecimals, NumberPattern::GroupedWhole, NumberPattern::PlainTwoDecimals}) {
            // The value read back is the one shown, not the one given: 1234.56 under GroupedWhole
            // is written as 1.235 in Spanish and must read as 1235.
            const int decimals = pattern == NumberPattern::GroupedWhole ? 0 : 2;
            const QString text = format.format(value, pattern);
            QCOMPARE(format.parse(text), std::optional<double>(NumberFormat::rounded(value, decimals)));
        }
    }

    void rounded_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("expected");
        QTest::newRow("half up") << 2.5 << 0 << 3.0;
        QTest::newRow("half away from zero") << -2.5 << 0 << -3.0;
        // Rounding has to be done in one step. Going through one decimal first would give 149999.5
        // and then 150000.
        QTest::newRow("below half") << 149999.49 << 0 << 149999.0;
        QTest::newRow("1.005 to cents") << 1.005 << 2 << 1.01;
        QTest::newRow("718.4707 to cents") << 718.4707 << 2 << 718.47;
        // QCOMPARE allows doubles a small relative difference, but against 0.0 that leaves no
        // room, so the result must be exactly zero.
        QTest::newRow("tiny") << 1e-20 << 2 << 0.0;
    }
    void rounded()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(double, expected);
        QCOMPARE(NumberFormat::rounded(value, decimals), expected);
    }
};

QV_TEST_GUILESS_MAIN(NumberFormatTest)
#include "tst_numberformat.moc"
