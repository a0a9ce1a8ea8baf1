/*
 * Checks the loan calculator dialog: what it computes when opened or when asked, what it remembers
 * and what it reports. Each dialog gets its price as text and a Settings object that supplies the
 * other inputs. A successful calculation writes the inputs back into that object, so the next
 * dialog on it proposes them. ScriptedAnswers stands in for the message boxes and records them,
 * and it has to exist before the dialog because opening one can already calculate and report.
 */
#include "core/Settings.h"
#include "editor/LoanCalculatorDialog.h"
#include "platform/DialogsUi.h"
#include "support/ModalWindows.h"
#include "support/TestMain.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Passed to the dialogs explicitly, so that "160.000,00" is expected with a point for thousands
// and a comma for decimals whatever the locale of the machine.
const QLocale Spanish(QLocale::Spanish, QLocale::Spain);

// Makes both the starting settings and, in notNumeric(), the expected ones. Fields not set here
// keep their defaults, so two calls with equal arguments compare equal.
Settings loanSettings(qint16 percentage, const QString &interest, qint16 years)
{
    Settings settings;
    settings.LoanPerc = percentage;
    settings.LoanInterest = interest;
    settings.LoanYears = years;
    return settings;
}

// A name that matches no line edit gives "<missing>", so it cannot be mistaken for an empty box.
QString boxText(const QDialog &dialog, const char *name)
{
    const auto *box = dialog.findChild<QLineEdit *>(QString::fromLatin1(name));
    return box ? box->text() : u"<missing>"_s;
}

// Replaces the contents of a box as a user would. The box is emptied first, so an empty text
// leaves it empty, which the "empty interest" row needs.
void typeInto(QDialog &dialog, const char *name, const QString &text)
{
    auto *box = dialog.findChild<QLineEdit *>(QString::fromLatin1(name));
    QVERIFY2(box, name);
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
}

} // namespace

class LoanCalcDialogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Opening with a price above 0 calculates at once from the remembered values.
    void calculatesOnOpening_data()
    {
        QTest::addColumn<QString>("price");
        QTest::addColumn<int>("percentage");
        QTest::addColumn<QString>("interest");
        QTest::addColumn<int>("years");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("downPayment");
        QTest::addColumn<QString>("monthly");
        // 80 % of 200,000 is a loan of 160,000, which leaves 40,000 to pay down. At 3.5 % a year,
        // spread over 30 * 12 = 360 payments, that is 718.47 a month.
        QTest::newRow("80 % at 3.5 for 30 years")
            << u"200000"_s << 80 << u"3.5"_s << 30 << u"160.000,00"_s << u"40.000,00"_s << u"718,47"_s;
        // The price is given in Spanish notation here and as plain digits in the other rows, and
        // both must be read. At 100 % the down payment is 0.
        QTest::newRow("the defaults") << u"150.000,00"_s << 100 << u"3.5"_s << 35 << u"150.000,00"_s << u"0,00"_s
                                      << u"619,94"_s;
        // Without interest the usual annuity formula would divide zero by zero, so this case is
        // plain division: 120,000 / (10 * 12) = 1,000.
        QTest::newRow("no interest") << u"120000"_s << 100 << u"0"_s << 10 << u"120.000,00"_s << u"0,00"_s
                                     << u"1.000,00"_s;
    }
    void calculatesOnOpening()
    {
        QFETCH(QString, price);
        QFETCH(int, percentage);
        QFETCH(QString, interest);
        QFETCH(int, years);
        // Must come before the dialog, whose constructor already calculates for these prices. It
        // records the messages, and the last check expects none.
        Dialogs::ScriptedAnswers script;
        Settings settings = loanSettings(qint16(percentage), interest, qint16(years));

        LoanCalculatorDialog dialog(price, settings, Spanish);
        QCOMPARE(dialog.objectName(), u"frmCalc"_s);
        QCOMPARE(dialog.windowTitle(), u"Cálculo de Hipotecas"_s);
        QTEST(boxText(dialog, "txtLoanAmount"), "amount");
        QTEST(boxText(dialog, "txtInitialAmount"), "downPayment");
        QTEST(boxText(dialog, "txtLoanQuote"), "monthly");
        QVERIFY(dialog.findChild<QLineEdit *>(u"txtLoanQuote"_s)->isReadOnly());
        QVERIFY(dialog.findChild<QLineEdit *>(u"txtLoanQuote"_s)->font().bold());
        QCOMPARE(script.messages().size(), 0);
    }

    // Typing the inputs and pressing Enter (the default button) calculates and
    // remembers the values in the settings.
    void typedInputsAreRemembered()
    {
        Dialogs::ScriptedAnswers script;
        Settings settings = loanSettings(100, u"3.5"_s, 35);
        LoanCalculatorDialog dialog(u"0"_s, settings, Spanish);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // A price of 0 shows the inputs without calculating.
        QCOMPARE(boxText(dialog, "txtLoanQuote"), QString());
        // The settings hold the interest with a point, and the box shows it with the comma of the
        // locale.
        QCOMPARE(boxText(dialog, "txtLoanInterest"), u"3,5"_s);

        typeInto(dialog, "txtPriceAmount", u"200000"_s);
        typeInto(dialog, "txtLoanPerc", u"80"_s);
        typeInto(dialog, "txtLoanYears", u"30"_s);
        // The key goes to an input box, and the dialog passes Return on to its default button. The
        // window must still be open afterwards.
        QTest::keyClick(dialog.findChild<QLineEdit *>(u"txtLoanYears"_s), Qt::Key_Return);

        // Calculating also rewrites the typed price in the format of the locale.
        QCOMPARE(boxText(dialog, "txtPriceAmount"), u"200.000,00"_s);
        QCOMPARE(boxText(dialog, "txtLoanQuote"), u"718,47"_s);
        QCOMPARE(settings.LoanPerc, qint16(80));
        QCOMPARE(settings.LoanYears, qint16(30));
        // The interest was not typed here, yet it is stored again as the box shows it, so "3.5"
        // has become "3,5". The dialog has to read both forms.
        QCOMPARE(settings.LoanInterest, u"3,5"_s);
        QVERIFY(dialog.isVisible());

        // Proposed the next time.
        LoanCalculatorDialog again(u"0"_s, settings, Spanish);
        QCOMPARE(boxText(again, "txtLoanPerc"), u"80"_s);
        QCOMPARE(boxText(again, "txtLoanYears"), u"30"_s);
    }

    // The first input that is not numeric is named in an information message,
    // nothing is calculated and the settings keep their values.
    void notNumeric_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("price") << u"txtPriceAmount"_s << u"mucho"_s
                               << u"El campo 'Precio del Inmueble' debe tener un valor numérico"_s;
        QTest::newRow("percentage") << u"txtLoanPerc"_s << u"x"_s
                                    << u"El campo 'Porcentaje a solicitar' debe tener un valor numérico"_s;
        // An empty box is not taken as 0 but reported like a text that is no number.
        QTest::newRow("empty interest") << u"txtLoanInterest"_s << QString()
                                        << u"El campo 'Interés' debe tener un valor numérico"_s;
        // A space between the digits makes the value not numeric; it is not read as 30.
        QTest::newRow("years") << u"txtLoanYears"_s << u"3 0"_s
                               << u"El campo 'Financiar a' debe tener un valor numérico"_s;
    }
    void notNumeric()
    {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QString, message);
        Dialogs::ScriptedAnswers script;
        Settings settings = loanSettings(90, u"4"_s, 20);
        // The price of 0 keeps the constructor from calculating, so the one message recorded below
        // comes from the click. Being a number, it also lets the check go on to the other boxes.
        LoanCalculatorDialog dialog(u"0"_s, settings, Spanish);
        // The temporary byte array lives until the end of the whole statement, so the pointer
        // stays valid during the call.
        typeInto(dialog, box.toLatin1().constData(), text);
        QTest::mouseClick(dialog.findChild<QPushButton *>(u"cmdCalc"_s), Qt::LeftButton);

        QCOMPARE(script.messages().size(), 1);
        QCOMPARE(script.messages().first().text, message);
        QCOMPARE(script.messages().first().title, u"Calcular cuota"_s);
        QCOMPARE(script.messages().first().icon, QMessageBox::Information);
        QCOMPARE(boxText(dialog, "txtLoanQuote"), QString());
        // Compares the whole settings object with a fresh one, so a value stored before the bad
        // input was found would be noticed.
        QCOMPARE(settings, loanSettings(90, u"4"_s, 20));
    }

    // A term of 0 years gives a message instead of a division by zero.
    void zeroYears()
    {
        Dialogs::ScriptedAnswers script;
        Settings settings = loanSettings(100, u"3.5"_s, 0);
        // The price is above 0, so the calculation runs in the constructor and the message is
        // there without a click.
        LoanCalculatorDialog dialog(u"100000"_s, settings, Spanish);
        QCOMPARE(script.messages().size(), 1);
        QVERIFY(script.messages().first().text.contains(u"Financiar a"_s));
        QCOMPARE(boxText(dialog, "txtLoanQuote"), QString());
    }

    // "Salir" and Esc close the window.
    void closing_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Salir") << false;
        QTest::newRow("Esc") << true;
    }
    void closing()
    {
        QFETCH(bool, escape);
        Dialogs::ScriptedAnswers script;
        Settings settings = loanSettings(100, u"3.5"_s, 35);
        LoanCalculatorDialog dialog(u"150000"_s, settings, Spanish);
        bool closed = false;
        // Set up before exec(), which blocks until one of the two ways has closed the dialog.
        WhenModalAppears<LoanCalculatorDialog>([&](LoanCalculatorDialog *shown) {
            if (escape)
                QTest::keyClick(shown->findChild<QLineEdit *>(u"txtLoanPerc"_s), Qt::Key_Escape);
            else
                QTest::mouseClick(shown->findChild<QPushButton *>(u"cmdClose"_s), Qt::LeftButton);
            closed = true;
        });
        // Both ways give Rejected, since there is nothing to accept on leaving: the values are
        // remembered when they are calculated.
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QVERIFY(closed);
    }
};

QV_TEST_MAIN(LoanCalcDialogTest)
#include "tst_loancalcdialog.moc"
