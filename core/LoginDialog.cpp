/*
 * Builds a small fixed-size password dialog and compares the typed text with the password given at
 * construction. The constructor lays out the widgets and connects the OK button to checkPassword
 * and the cancel button to reject. Only a match sets m_accepted and closes the dialog with accept;
 * a wrong password shows a warning and leaves the dialog open for another try.
 */
#include "core/LoginDialog.h"

#include "core/ArtworkUi.h"
#include "core/DialogButtonsUi.h"
#include "core/Startup.h"
#include "platform/DialogsUi.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

LoginDialog::LoginDialog(const QString &applicationName, const QString &password, const QIcon &icon, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_applicationName(applicationName), m_password(password)
{
    setObjectName(u"frmAppLogin"_s);
    setWindowTitle(applicationName);
    setWindowIcon(icon);
    setFixedSize(336, 152); // 5040 × 2280 twips

    auto *key = new QLabel(this);
    key->setObjectName(u"imgLogin"_s);
    key->setPixmap(artwork::KeyPicture(48));

    auto *top = new QLabel(startup::LoginPrompt(applicationName), this);
    top->setObjectName(u"lblTop"_s);
    top->setWordWrap(true);

    auto *passwordLabel = new QLabel(u"Contraseña:"_s, this);
    passwordLabel->setObjectName(u"lblPassword"_s);
    passwordLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_passwordEdit = new QLineEdit(this);
    m_passwordEdit->setObjectName(u"txtPassword"_s);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    passwordLabel->setBuddy(m_passwordEdit);

    const DialogButtons buttons = MakeDialogButtons(this, u"cmCancel"_s);

    auto *grid = new QGridLayout(this);
    // The picture spans the prompt and password rows in column 0; the button row spans all three
    // columns.
    grid->addWidget(key, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(top, 0, 1, 1, 2);
    grid->addWidget(passwordLabel, 1, 1);
    grid->addWidget(m_passwordEdit, 1, 2);
    grid->addLayout(buttons.row, 2, 0, 1, 3);

    connect(buttons.ok, &QPushButton::clicked, this, &LoginDialog::checkPassword);
    // Esc and the close box reject the dialog like "Cancelar".
    connect(buttons.cancel, &QPushButton::clicked, this, &QDialog::reject);
}

LoginDialog::~LoginDialog()
{
    m_password.fill(QChar(u' '));
}

void LoginDialog::checkPassword()
{
    // The comparison is exact, so letter case and blanks count; an empty m_password is matched by
    // an empty field.
    if (m_passwordEdit->text() != m_password) {
        Dialogs::Warning(this, m_applicationName, u"Contraseña incorrecta"_s);
        return;
    }
    // Do not leave the typed password behind in the widget's buffer.
    m_passwordEdit->setText(QString(255, u' '));
    m_passwordEdit->clear();
    // Set before accept, which ends the dialog, so that a caller reading passwordAccepted
    // afterwards sees the result.
    m_accepted = true;
    accept();
}
