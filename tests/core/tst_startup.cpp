/*
 * Exercises the start-up steps one at a time: the screen width rule and its texts, the splash
 * window, the password dialog, and the lock that lets one copy run per name and folder. Each test
 * builds its own objects, so nothing passes from one slot to the next. Child widgets are looked up
 * by object name, so renaming one in a window breaks the tests that use it. The splash, dialog and
 * second-copy tests depend on a running event loop, which decides the order in which their steps
 * are written.
 */
#include "core/LoginDialog.h"
#include "core/SingleInstance.h"
#include "core/SplashWindow.h"
#include "core/Startup.h"
#include "platform/DialogsUi.h"
#include "support/TestMain.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <thread>

using namespace Qt::StringLiterals;

class StartupTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows pin the edge at 800 from both sides: 799 is still too narrow, 800 is already
    // maximised. The enum travels as int, so it needs no metatype of its own.
    void screenWidthRule_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("expected");
        QTest::newRow("640 too narrow") << 640 << int(startup::ScreenFit::TooNarrow);
        QTest::newRow("799 too narrow") << 799 << int(startup::ScreenFit::TooNarrow);
        QTest::newRow("800 maximised") << 800 << int(startup::ScreenFit::Maximised);
        QTest::newRow("1024 normal") << 1024 << int(startup::ScreenFit::Normal);
    }

    void screenWidthRule()
    {
        QFETCH(int, width);
        QFETCH(int, expected);
        QCOMPARE(int(startup::CheckScreenWidth(width)), expected);
    }

    void texts()
    {
        QCOMPARE(startup::ProgramVersionText(2, 2, 56), u"Quorvia Doredididoziv V2.2.56"_s);
        QCOMPARE(startup::ScreenTooNarrowMessage(u"Agencia"_s),
                 u"Para ejecutar Agencia es necesaria una resolución de al menos 800x600"_s);
        QCOMPARE(startup::LoginPrompt(u"Agencia"_s), u"Por favor, introduzca la Contraseña para acceder a Agencia:"_s);
    }

    void splashShowsVersionAndClosesAfterItsTimer()
    {
        // Created without a parent and not deleted here, because the splash must delete itself.
        // The QPointer turns null when that happens.
        auto *splash = new SplashWindow(startup::ProgramVersionText(2, 2, 56));
        QPointer<SplashWindow> guard(splash);
        QSignalSpy timedOut(splash, &SplashWindow::timedOut);
        splash->show();
        QCOMPARE(splash->findChild<QLabel *>(u"lblProduct"_s)->text(), u"Quorvia Doredididoziv V2.2.56"_s);
        QCOMPARE(splash->findChild<QLabel *>(u"lblLoading"_s)->text(), u"Cargando..."_s);
        // wait() returns false when no signal came in time, so this fails if the splash gives up
        // more than 400 ms early.
        QVERIFY(!timedOut.wait(SplashWindow::kTimeoutMs - 400));
        QTRY_COMPARE_WITH_TIMEOUT(timedOut.size(), 1, 60000); // late on a busy machine, never early
        QTRY_VERIFY(guard.isNull());                          // closed and deleted
    }

    void loginWrongPasswordKeepsWindowOpen()
    {
        Dialogs::ScriptedAnswers script;
        LoginDialog dialog(u"Agencia"_s, u"clave"_s, QIcon());
        QCOMPARE(dialog.windowTitle(), u"Agencia"_s);
        QCOMPARE(dialog.findChild<QLabel *>(u"lblTop"_s)->text(),
                 u"Por favor, introduzca la Contraseña para acceder a Agencia:"_s);
        auto *password = dialog.findChild<QLineEdit *>(u"txtPassword"_s);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        // Shown without exec(), so the click below returns here and the window can be inspected
        // while it is still open.
        dialog.show();
        QTest::keyClicks(password, u"Clave"_s); // case matters
        QTest::mouseClick(dialog.findChild<QPushButton *>(u"cmdOK"_s), Qt::LeftButton);

        QCOMPARE(script.messages().size(), 1);
        QCOMPARE(script.messages().first().text, u"Contraseña incorrecta"_s);
        QCOMPARE(script.messages().first().title, u"Agencia"_s);
        QCOMPARE(script.messages().first().icon, QMessageBox::Warning);
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.passwordAccepted());
        QCOMPARE(password->text(), u"Clave"_s); // left as typed
    }

    void loginRightPasswordAcceptsAndClearsTheField()
    {
        Dialogs::ScriptedAnswers script;
        LoginDialog dialog(u"Agencia"_s, u"clave"_s, QIcon());
        // exec() blocks in its own event loop, so the typing has to be queued beforehand. The zero
        // timer fires once that loop runs.
        QTimer::singleShot(0, &dialog, [&dialog] {
            auto *password = dialog.findChild<QLineEdit *>(u"txtPassword"_s);
            QTest::keyClicks(password, u"clave"_s);
            QTest::keyClick(password, Qt::Key_Return); // "Aceptar" is the default button
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QVERIFY(dialog.passwordAccepted());
        // An accepted password is wiped from the field, unlike a wrong one, which stays for the
        // user to correct.
        QVERIFY(dialog.findChild<QLineEdit *>(u"txtPassword"_s)->text().isEmpty());
        QVERIFY(script.messages().isEmpty());
    }

    void loginCancelAndEscapeReject_data()
    {
        QTest::addColumn<bool>("useEscape");
        QTest::newRow("Cancelar") << false;
        QTest::newRow("Esc") << true;
    }

    void loginCancelAndEscapeReject()
    {
        QFETCH(bool, useEscape);
        LoginDialog dialog(u"Agencia"_s, u"clave"_s, QIcon());
        QTimer::singleShot(0, &dialog, [&dialog, useEscape] {
            if (useEscape)
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                QTest::mouseClick(dialog.findChild<QPushButton *>(u"cmCancel"_s), Qt::LeftButton);
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QVERIFY(!dialog.passwordAccepted());
    }

    void secondCopyActivatesTheFirst()
    {
        QTemporaryDir folder;
        SingleInstance first(u"Quorvia Doredididoziv"_s, folder.path());
        QVERIFY(first.tryBecomePrimary());
        QSignalSpy activations(&first, &SingleInstance::activationRequested);

        // The second copy blocks while it asks; the first answers from a helper thread's
        // point of view, so run the second copy's request off the event loop.
        bool secondIsPrimary = true;
        // The result is written in the thread and read after join(), so the two accesses cannot
        // overlap. It starts as true, so the final check also fails if the thread leaves it unset.
        std::thread second([&] {
            SingleInstance copy(u"Quorvia Doredididoziv"_s, folder.path());
            secondIsPrimary = copy.tryBecomePrimary();
        });
        // This has to come before join(): it keeps the event loop turning, which the first copy
        // needs to notice the request. Joining first would stop that loop while the second copy
        // waits for its answer.
        QTRY_COMPARE(activations.size(), 1);
        second.join();
        QVERIFY(!secondIsPrimary);
    }

    // Both copies use the same folder, so the application name alone must keep them apart.
    void otherApplicationNameIsAnotherCopy()
    {
        QTemporaryDir folder;
        SingleInstance first(u"Quorvia Doredididoziv"_s, folder.path());
        QVERIFY(first.tryBecomePrimary());
        SingleInstance other(u"Otra Agencia"_s, folder.path());
        QVERIFY(other.tryBecomePrimary());
    }

    void staleSocketOfADeadCopyIsTakenOver()
    {
        QTemporaryDir folder;
        QString path;
        {
            // Used just to learn the path; it never asks to become primary, and is gone before the
            // next copy starts.
            SingleInstance dead(u"Quorvia Doredididoziv"_s, folder.path());
            path = dead.socketPath();
        }
        // A copy that crashed leaves its socket file behind.
        QFile leftover(path);
        // An empty plain file plays the dead socket. Nobody answers on it, so the next copy must
        // take over instead of giving way.
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        SingleInstance next(u"Quorvia Doredididoziv"_s, folder.path());
        QVERIFY(next.tryBecomePrimary());
    }
};

// With Q_OBJECT in a .cpp file, the moc output has to be included after the class, or its
// meta-object code is missing at link time.
QV_TEST_MAIN(StartupTest)
#include "tst_startup.moc"
