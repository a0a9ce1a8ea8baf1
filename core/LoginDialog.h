#pragma once

#include <QDialog>

class QLineEdit;

// frmAppLogin: asks for the application password. Closing it without the right
// password means the program must end; the caller checks passwordAccepted().
class LoginDialog : public QDialog
{
    Q_OBJECT
public:
    LoginDialog(const QString &applicationName, const QString &password, const QIcon &icon, QWidget *parent = nullptr);
    ~LoginDialog() override;

    bool passwordAccepted() const { return m_accepted; }

private:
    void checkPassword();

    QString m_applicationName;
    QString m_password;
    QLineEdit *m_passwordEdit = nullptr;
    bool m_accepted = false;
};
