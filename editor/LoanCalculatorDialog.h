#pragma once

#include "editor/LoanCalculator.h"

#include <QDialog>
#include <QLocale>

class QGridLayout;
class QLineEdit;
class QPushButton;
struct Settings;

// frmCalc: the monthly payment of a loan for the price of the product shown.
// The percentage, interest and term used are kept in the settings in memory
// (saved with the others when the program ends).
class LoanCalculatorDialog : public QDialog
{
    Q_OBJECT
public:
    LoanCalculatorDialog(const QString &priceText, Settings &settings, const QLocale &locale = QLocale(),
                         QWidget *parent = nullptr);

    // "Calcular cuota": false when an input is not numeric (the message was shown).
    bool calculate();

private:
    QLineEdit *addRow(QGridLayout *grid, int row, const QString &label, const QString &name, const QString &unit,
                      bool output);

    Settings &m_settings;
    LoanCalculator m_calculator;
    QLineEdit *m_price = nullptr;
    QLineEdit *m_percentage = nullptr;
    QLineEdit *m_interest = nullptr;
    QLineEdit *m_years = nullptr;
    QLineEdit *m_amount = nullptr;
    QLineEdit *m_downPayment = nullptr;
    QLineEdit *m_monthlyPayment = nullptr;
};
