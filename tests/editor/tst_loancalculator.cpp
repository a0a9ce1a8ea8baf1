/*
 * Checks the loan calculator without a window. Texts as a user would type them go into
 * calculate(), and the formatted results, the refusal messages and the values to remember are
 * compared with fixed expectations. Most slots are table-driven: a _data slot fills rows and the
 * slot of the same name runs once per row, fetching columns by name. Further slots check the
 * payment formula as a bare number, the texts the boxes start with, and that remembered values
 * lead back to the same payment.
 */
#include "editor/LoanCalculator.h"
#include "support/TestMain.h"

#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Spanish writes 200.000,00 and English 200,000.00, so the pair shows that reading and formatting
// follow the locale passed in, not that of the machine running the tests.
const QLocale Spanish(QLocale::Spanish, QLocale::Spain);
const QLocale English(QLocale::English, QLocale::UnitedStates);

} // namespace

// Lets QtTest carry the structs in table columns, which are stored by metatype. The macro has to
// stay at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(LoanInputs)
Q_DECLARE_METATYPE(LoanSettings)

class LoanCalculatorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void calculation_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<LoanInputs>("inputs");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("downPayment");
        QTest::addColumn<QString>("monthlyPayment");
        QTest::addColumn<LoanSettings>("remembered");

        // 80 % of 200000 is 160000, leaving 40000 to pay down. The monthly rate is 3.5 / 1200 over
        // 360 payments, which gives 718.47.
        QTest::newRow("200000, 80 %, 3.5, 30 years")
            << Spanish << LoanInputs{u"200000"_s, u"80"_s, u"3,5"_s, u"30"_s} << u"200.000,00"_s << u"160.000,00"_s
            << u"40.000,00"_s << u"718,47"_s << LoanSettings{80, u"3,5"_s, 30};
        // The interest takes a point even under the Spanish locale, and is remembered with the
        // separator that was typed.
        QTest::newRow("150000 with the defaults")
            << Spanish << LoanInputs{u"150000"_s, u"100"_s, u"3.5"_s, u"35"_s} << u"150.000,00"_s << u"150.000,00"_s
            << u"0,00"_s << u"619,94"_s << LoanSettings{100, u"3.5"_s, 35};
        // A grouped price has to be readable too, because the calculator writes its own price text
        // that way.
        QTest::newRow("price as the form shows it")
            << Spanish << LoanInputs{u"150.000,00"_s, u"100"_s, u"3,5"_s, u"35"_s} << u"150.000,00"_s << u"150.000,00"_s
            << u"0,00"_s << u"619,94"_s << LoanSettings{100, u"3,5"_s, 35};
        QTest::newRow("English separators")
            << English << LoanInputs{u"200,000.00"_s, u"80"_s, u"3.5"_s, u"30"_s} << u"200,000.00"_s << u"160,000.00"_s
            << u"40,000.00"_s << u"718.47"_s << LoanSettings{80, u"3.5"_s, 30};
        // Without interest the amount is paid back in equal parts: 120000 / 240.
        QTest::newRow("interest 0") << Spanish << LoanInputs{u"120000"_s, u"100"_s, u"0"_s, u"20"_s} << u"120.000,00"_s
                                    << u"120.000,00"_s << u"0,00"_s << u"500,00"_s << LoanSettings{100, u"0"_s, 20};
        // 50 % of 36000 over 12 payments is 1500. The blanks are dropped from the remembered
        // interest, but "0,0" is not shortened to "0".
        QTest::newRow("interest 0,0 typed with blanks")
            << Spanish << LoanInputs{u"36000"_s, u"50"_s, u" 0,0 "_s, u"1"_s} << u"36.000,00"_s << u"18.000,00"_s
            << u"18.000,00"_s << u"1.500,00"_s << LoanSettings{50, u"0,0"_s, 1};
        // Fractions are used as typed and kept as whole numbers.
        QTest::newRow("fractional percentage and years")
            << Spanish << LoanInputs{u"100000"_s, u"80,6"_s, u"0"_s, u"10,5"_s} << u"100.000,00"_s << u"80.600,00"_s
            << u"19.400,00"_s << u"639,68"_s << LoanSettings{81, u"0"_s, 11};
    }
    void calculation()
    {
        QFETCH(QLocale, locale);
        QFETCH(LoanInputs, inputs);
        QFETCH(QString, price);
        QFETCH(QString, amount);
        QFETCH(QString, downPayment);
        QFETCH(QString, monthlyPayment);
        QFETCH(LoanSettings, remembered);

        const LoanCalculation result = LoanCalculator(locale).calculate(inputs);
        // Passes the message along, so a row refused by mistake says in the log which box was to
        // blame.
        QVERIFY2(result.ok, qPrintable(result.message));
        QVERIFY(result.message.isEmpty());
        QCOMPARE(result.priceText, price);
        QCOMPARE(result.amountText, amount);
        QCOMPARE(result.downPaymentText, downPayment);
        QCOMPARE(result.monthlyPaymentText, monthlyPayment);
        // For the fractional row this expects 81 and 11, although the payment comes from the
        // unrounded figures: 80600 / (10.5 * 12) = 639.68.
        QCOMPARE(result.remembered, remembered);
    }

    // The checks run in the order of the boxes and stop at the first one that fails.
    void refused_data()
    {
        QTest::addColumn<LoanInputs>("inputs");
        QTest::addColumn<QString>("message");

        // Builds the message shared by all four boxes; only the label between the quotes differs.
        const auto notNumeric = [](const QString &label) -> QString {
            return u"El campo '"_s + label + u"' debe tener un valor numérico"_s;
        };
        QTest::newRow("empty interest") << LoanInputs{u"150000"_s, u"100"_s, QString(), u"35"_s}
                                        << notNumeric(u"Interés"_s);
        // All four boxes are wrong here, yet only the price may be reported.
        QTest::newRow("price not numeric")
            << LoanInputs{u"abc"_s, u"x"_s, QString(), QString()} << notNumeric(u"Precio del Inmueble"_s);
        QTest::newRow("empty price") << LoanInputs{QString(), u"100"_s, u"3,5"_s, u"35"_s}
                                     << notNumeric(u"Precio del Inmueble"_s);
        // Percentage and interest are both unreadable; the percentage has to win because its box
        // comes first.
        QTest::newRow("percentage before interest")
            << LoanInputs{u"150000"_s, u"%"_s, u"abc"_s, u"35"_s} << notNumeric(u"Porcentaje a solicitar"_s);
        // Unlike the price, the interest may hold a single separator, so a grouped number is
        // refused instead of being read as 1.2345 or 1234.5.
        QTest::newRow("interest with grouping")
            << LoanInputs{u"150000"_s, u"100"_s, u"1.234,5"_s, u"35"_s} << notNumeric(u"Interés"_s);
        QTest::newRow("interest with a unit")
            << LoanInputs{u"150000"_s, u"100"_s, u"3,5%"_s, u"35"_s} << notNumeric(u"Interés"_s);
        QTest::newRow("years not numeric")
            << LoanInputs{u"150000"_s, u"100"_s, u"3,5"_s, u"treinta"_s} << notNumeric(u"Financiar a"_s);
        QTest::newRow("years 0") << LoanInputs{u"150000"_s, u"100"_s, u"3,5"_s, u"0"_s}
                                 << u"El campo 'Financiar a' debe tener un valor mayor que 0"_s;
        // Without interest the amount is divided by the number of payments, and 0 years would make
        // that a division by zero. The check on the years therefore has to cover this case as
        // well.
        QTest::newRow("years 0 without interest") << LoanInputs{u"150000"_s, u"100"_s, u"0"_s, u"0"_s}
                                                  << u"El campo 'Financiar a' debe tener un valor mayor que 0"_s;
        QTest::newRow("negative years") << LoanInputs{u"150000"_s, u"100"_s, u"3,5"_s, u"-5"_s}
                                        << u"El campo 'Financiar a' debe tener un valor mayor que 0"_s;
        // Both texts are valid numbers, so they pass the box checks. The monthly rate is -1300 /
        // 1200, about -1.083, which makes the growth factor 1 + rate negative and the payment
        // meaningless.
        QTest::newRow("interest beyond any sense") << LoanInputs{u"150000"_s, u"100"_s, u"-1300"_s, u"30,5"_s}
                                                   << u"No es posible calcular la cuota con el Interés indicado"_s;
    }
    void refused()
    {
        QFETCH(LoanInputs, inputs);
        QFETCH(QString, message);
        const LoanCalculation result = LoanCalculator(Spanish).calculate(inputs);
        QVERIFY(!result.ok);
        QCOMPARE(result.message, message);
        // A refused calculation must leave no payment text behind that could be taken for a
        // result.
        QVERIFY(result.monthlyPaymentText.isEmpty());
        QCOMPARE(LoanCalculator::messageTitle(), u"Calcular cuota"_s);
    }

    void monthlyPaymentFormula()
    {
        // Rounded to cents first, since QCOMPARE on doubles tolerates only a tiny relative
        // difference and the raw payment has more decimals than 718.47.
        QCOMPARE(std::round(LoanCalculator::monthlyPayment(160000, 3.5, 30) * 100) / 100, 718.47);
        QCOMPARE(LoanCalculator::monthlyPayment(120000, 0, 20), 500.0);
        QVERIFY(std::isfinite(LoanCalculator::monthlyPayment(100000, 1e-12, 30)));
        // -1200 a year is exactly -100 % a month, so the growth factor is 0. The formula answers
        // with NaN rather than with a number that looks usable.
        QVERIFY(std::isnan(LoanCalculator::monthlyPayment(100000, -1200, 30)));
        // Guards the precision at tiny rates. The monthly rate is 8.33e-16, but 1 + rate stored in
        // a double keeps 8.88e-16, so computing the power and subtracting 1 would give about 261
        // instead of 278.
        QCOMPARE(std::round(LoanCalculator::monthlyPayment(100000, 1e-12, 30)), std::round(100000.0 / 360));
    }

    // The boxes' texts when the window opens, from the settings.
    void initialInputs_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<LoanSettings>("settings");
        QTest::addColumn<LoanInputs>("inputs");
        // Default-constructed settings stand for 100 %, 3.5 and 35 years; only the decimal
        // separator of the interest depends on the locale. The price text is handed through
        // unchanged, even in English.
        QTest::newRow("defaults in Spanish")
            << Spanish << LoanSettings{} << LoanInputs{u"150.000,00"_s, u"100"_s, u"3,5"_s, u"35"_s};
        QTest::newRow("defaults in English")
            << English << LoanSettings{} << LoanInputs{u"150.000,00"_s, u"100"_s, u"3.5"_s, u"35"_s};
        // Settings may have been stored under another locale, so the separator is rewritten for
        // the one in use.
        QTest::newRow("stored with a comma")
            << English << LoanSettings{80, u"3,75"_s, 30} << LoanInputs{u"150.000,00"_s, u"80"_s, u"3.75"_s, u"30"_s};
        // Text that can't be read is shown as stored instead of being replaced by a default.
        QTest::newRow("unreadable interest kept")
            << Spanish << LoanSettings{80, u"x"_s, 30} << LoanInputs{u"150.000,00"_s, u"80"_s, u"x"_s, u"30"_s};
    }
    void initialInputs()
    {
        QFETCH(QLocale, locale);
        QFETCH(LoanSettings, settings);
        QFETCH(LoanInputs, inputs);
        QCOMPARE(LoanCalculator(locale).initialInputs(u"150.000,00"_s, settings), inputs);
    }

    // What is remembered gives back the same boxes the next time.
    void rememberedValuesComeBack()
    {
        const LoanCalculator calculator(Spanish);
        const LoanCalculation first = calculator.calculate({u"200000"_s, u"80"_s, u"4,25"_s, u"25"_s});
        QVERIFY(first.ok);
        // The price is passed in its formatted form, so this also covers feeding a grouped text
        // back into calculate().
        const LoanInputs next = calculator.initialInputs(u"200.000,00"_s, first.remembered);
        QCOMPARE(next, (LoanInputs{u"200.000,00"_s, u"80"_s, u"4,25"_s, u"25"_s}));
        QCOMPARE(calculator.calculate(next).monthlyPaymentText, first.monthlyPaymentText);
    }

    // With default settings the other three boxes are valid, so the price alone decides. It has to
    // be a number above 0; zero, empty, unreadable and negative prices leave the window without a
    // calculation.
    void calculatesOnOpening_data()
    {
        QTest::addColumn<QString>("price");
        QTest::addColumn<bool>("calculates");
        QTest::newRow("150.000,00") << u"150.000,00"_s << true;
        QTest::newRow("0,00") << u"0,00"_s << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("not numeric") << u"abc"_s << false;
        QTest::newRow("negative") << u"-5"_s << false;
    }
    void calculatesOnOpening()
    {
        QFETCH(QString, price);
        QFETCH(bool, calculates);
        const LoanCalculator calculator(Spanish);
        QCOMPARE(calculator.calculatesOnOpening(calculator.initialInputs(price, LoanSettings{})), calculates);
    }

    // Settings hold 16-bit integers.
    void rememberedIntegersStayInRange()
    {
        // A percentage of 40000 is accepted, but converted straight to qint16 it would wrap to
        // -25536. The remembered value is capped at 32767 instead.
        const LoanCalculation result = LoanCalculator(Spanish).calculate({u"1000"_s, u"40000"_s, u"1"_s, u"2"_s});
        QVERIFY(result.ok);
        QCOMPARE(result.remembered.LoanPerc, qint16(32767));
    }

    // readInterest() is static and gets no locale, so comma and point count equally as the decimal
    // separator. One of them may lead the digits, but two of them, or one without digits, are not
    // a number.
    void readInterest_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("numeric");
        QTest::addColumn<double>("value");
        QTest::newRow("point") << u"3.5"_s << true << 3.5;
        QTest::newRow("comma") << u"3,75"_s << true << 3.75;
        QTest::newRow("whole") << u"4"_s << true << 4.0;
        QTest::newRow("leading separator") << u",5"_s << true << 0.5;
        QTest::newRow("blanks") << u" 2,1 "_s << true << 2.1;
        QTest::newRow("empty") << QString() << false << 0.0;
        QTest::newRow("two separators") << u"1.234,5"_s << false << 0.0;
        QTest::newRow("letters") << u"abc"_s << false << 0.0;
        QTest::newRow("separator alone") << u","_s << false << 0.0;
    }
    void readInterest()
    {
        QFETCH(QString, text);
        QFETCH(bool, numeric);
        QFETCH(double, value);
        const std::optional<double> read = LoanCalculator::readInterest(text);
        QCOMPARE(read.has_value(), numeric);
        // Reading an empty optional is undefined, so the value is compared only in the rows that
        // expect a number.
        if (numeric)
            QCOMPARE(*read, value);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in this .cpp and
// not in a header.
QV_TEST_GUILESS_MAIN(LoanCalculatorTest)
#include "tst_loancalculator.moc"
