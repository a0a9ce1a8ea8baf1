/*
 * Shows the loan window: four input rows, three read-only result rows and two buttons around a
 * LoanCalculator. The constructor fills the inputs from the given price and the settings and
 * calculates at once when the price allows it. Each successful calculation writes its percentage,
 * interest and term back through the Settings reference, so the Settings object must outlive the
 * dialog.
 */
#include "editor/LoanCalculatorDialog.h"

#include "core/Settings.h"
#include "platform/DialogsUi.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The pale yellow of the read-only results.
const QColor OutputBackground(0xFF, 0xFF, 0xE1);

} // namespace

LoanCalculatorDialog::LoanCalculatorDialog(const QString &priceText, Settings &settings, const QLocale &locale,
                                           QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_settings(settings), m_calculator(locale)
{
    setObjectName(u"frmCalc"_s);
    setWindowTitle(u"Cálculo de Hipotecas"_s);
    setLocale(locale);

    auto *grid = new QGridLayout;
    // The boxes are created in row order, which is also the order in which Tab visits them.
    m_price = addRow(grid, 0, u"Precio del Inmueble"_s, u"txtPriceAmount"_s, {}, false);
    m_percentage = addRow(grid, 1, u"Porcentaje a solicitar"_s, u"txtLoanPerc"_s, u"%"_s, false);
    m_interest = addRow(grid, 2, u"Interés"_s, u"txtLoanInterest"_s, u"%"_s, false);
    m_years = addRow(grid, 3, u"Financiar a"_s, u"txtLoanYears"_s, u"años"_s, false);
    m_amount = addRow(grid, 4, u"Cantidad a solicitar"_s, u"txtLoanAmount"_s, {}, true);
    m_downPayment = addRow(grid, 5, u"Cantidad de entrada"_s, u"txtInitialAmount"_s, {}, true);
    m_monthlyPayment = addRow(grid, 6, u"Cuota mensual"_s, u"txtLoanQuote"_s, {}, true);
    QFont bold = m_monthlyPayment->font();
    bold.setBold(true);
    m_monthlyPayment->setFont(bold);
    grid->setColumnStretch(1, 1);

    auto *calc = new QPushButton(u"Calcular cuota"_s, this);
    calc->setObjectName(u"cmdCalc"_s);
    // Enter calculates. The close button gives up autoDefault below, otherwise it would become the
    // default button on taking the focus.
    calc->setDefault(true);
    auto *close = new QPushButton(u"Salir"_s, this);
    close->setObjectName(u"cmdClose"_s);
    close->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(calc);
    buttons->addWidget(close);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // The dialog follows the size its layout asks for and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(calc, &QPushButton::clicked, this, &LoanCalculatorDialog::calculate);
    // Esc ("Salir", the cancel button) rejects the dialog.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    const LoanSettings remembered{settings.LoanPerc, settings.LoanInterest, settings.LoanYears};
    const LoanInputs inputs = m_calculator.initialInputs(priceText, remembered);
    m_price->setText(inputs.price);
    m_percentage->setText(inputs.percentage);
    m_interest->setText(inputs.interest);
    m_years->setText(inputs.years);
    // Comes after the boxes are filled, because calculate reads the texts from the boxes and not
    // from inputs.
    if (m_calculator.calculatesOnOpening(inputs))
        calculate();
}

QLineEdit *LoanCalculatorDialog::addRow(QGridLayout *grid, int row, const QString &label, const QString &name,
                                        const QString &unit, bool output)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Wide enough for an amount of nine digits with grouping and two decimals, plus 16 pixels for
    // the frame and margins.
    edit->setMinimumWidth(fontMetrics().horizontalAdvance(u"000.000.000,00"_s) + 16);
    if (output) {
        edit->setReadOnly(true);
        // Keeps Tab moving through the inputs and buttons without stopping at results.
        edit->setFocusPolicy(Qt::NoFocus);
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, OutputBackground);
        // The text colour is fixed together with the background; a dark desktop palette would
        // otherwise put light text on pale yellow.
        palette.setColor(QPalette::Text, Qt::black);
        edit->setPalette(palette);
    }
    auto *caption = new QLabel(label, this);
    caption->setBuddy(edit);
    grid->addWidget(caption, row, 0);
    grid->addWidget(edit, row, 1);
    if (!unit.isEmpty())
        grid->addWidget(new QLabel(unit, this), row, 2);
    return edit;
}

// The calculator gets the texts as they stand in the boxes. On failure the results of the previous
// calculation stay visible and the settings stay as they were.
bool LoanCalculatorDialog::calculate()
{
    const LoanCalculation result =
        m_calculator.calculate({m_price->text(), m_percentage->text(), m_interest->text(), m_years->text()});
    if (!result.ok) {
        Dialogs::Information(this, LoanCalculator::messageTitle(), result.message);
        return false;
    }
    // The price is rewritten with grouping and two decimals, while the other three inputs keep
    // what the user typed. The next calculation reads the rewritten text with the same number
    // format that produced it.
    m_price->setText(result.priceText);
    m_amount->setText(result.amountText);
    m_downPayment->setText(result.downPaymentText);
    m_monthlyPayment->setText(result.monthlyPaymentText);
    m_settings.LoanPerc = result.remembered.LoanPerc;
    m_settings.LoanInterest = result.remembered.LoanInterest;
    m_settings.LoanYears = result.remembered.LoanYears;
    return true;
}
