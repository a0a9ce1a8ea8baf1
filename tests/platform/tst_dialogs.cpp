/*
 * Exercises the message and file dialogs of the Dialogs namespace from two sides. Most cases
 * install a ScriptedAnswers object on the stack, which answers the calls from a queue and records
 * what would have been shown, so no window opens. The last three let a real QMessageBox or
 * QFileDialog appear and drive it with clicks, keys or a reject from a handler set up beforehand.
 * The script is shared state that the free functions find by themselves, so it must be alive when
 * a dialog function is called and gone before a case that wants an unscripted dialog.
 */
#include "platform/DialogsUi.h"
#include "support/ModalWindows.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;
using Dialogs::Reply;

Q_DECLARE_METATYPE(Dialogs::Reply)

namespace {

// Runs `handle` on the first modal dialog of type T that appears, from the event
// loop of the dialog itself; gives up after a few seconds so a test never hangs.
QStringList ButtonTexts(const QMessageBox *box)
{
    QStringList texts;
    for (const QAbstractButton *button : box->buttons())
        texts.append(button->text());
    // Sorting makes the result independent of the order in which the box lays out its buttons, so
    // expected lists must be written in sorted order too.
    texts.sort();
    return texts;
}

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scriptedRepliesAreConsumedInOrder();
    void messagesAreRecordedWithTheirIcon_data();
    void messagesAreRecordedWithTheirIcon();
    void acknowledgementsDoNotConsumeDecisions();
    void unfittingOrMissingAnswersAreUnexpected();
    void fileDialogsTakePathsOrCancel();
    void scriptsNestAndUninstall();
    void replyTextsAreSpanish();
    void realQuestionIsAnsweredByClicking();
    void realWarningWithoutScriptIsShown();
    void realFolderDialogCancelled();
};

void TestDialogs::scriptedRepliesAreConsumedInOrder()
{
    Dialogs::ScriptedAnswers script;
    // The free function fills the queue of the script installed just above; other cases call the
    // member of the same name on the script itself.
    Dialogs::setNextAnswers({Reply::Yes, Reply::No, Reply::YesToAll});
    QCOMPARE(script.pendingAnswers(), 3);

    QVERIFY(Dialogs::Question(nullptr, u"Título"_s, u"¿Primera?"_s));
    QVERIFY(!Dialogs::Question(nullptr, u"Título"_s, u"¿Segunda?"_s));
    // Choose returns the reply itself, where Question reduces it to true for Yes and false for No.
    // YesToAll is accepted here because it is among the four offered buttons.
    QCOMPARE(
        Dialogs::Choose(nullptr, u"Otro"_s, u"¿Tercera?"_s, {Reply::Yes, Reply::YesToAll, Reply::No, Reply::Cancel}),
        Reply::YesToAll);
    QCOMPARE(script.pendingAnswers(), 0);
    QCOMPARE(script.unexpectedDialogs(), 0);

    const QList<Dialogs::ShownMessage> shown = Dialogs::lastMessages();
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown.at(0).text, u"¿Primera?"_s);
    QCOMPARE(shown.at(0).answer, Reply::Yes);
    // A question that names no buttons is recorded as offering Yes and No, in that order.
    QCOMPARE(shown.at(0).buttons, (QList<Reply>{Reply::Yes, Reply::No}));
    QCOMPARE(shown.at(1).answer, Reply::No);
    QCOMPARE(shown.at(2).title, u"Otro"_s);
    QCOMPARE(shown.at(2).buttons.size(), 4);
    QCOMPARE(shown.at(2).answer, Reply::YesToAll);
}

void TestDialogs::messagesAreRecordedWithTheirIcon_data()
{
    // The icon travels as an int and is cast back to int for the comparison, so both columns use a
    // plain type that QFETCH can read without further registration.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("icon");
    QTest::newRow("warning") << 0 << int(QMessageBox::Warning);
    QTest::newRow("information") << 1 << int(QMessageBox::Information);
    QTest::newRow("error") << 2 << int(QMessageBox::Critical);
    QTest::newRow("question") << 3 << int(QMessageBox::Question);
    // Kind 4 reaches the default branch of the switch, the one call that passes an explicit icon.
    // It shows that the icon argument replaces the question mark used for kind 3.
    QTest::newRow("question with warning icon") << 4 << int(QMessageBox::Warning);
}

void TestDialogs::messagesAreRecordedWithTheirIcon()
{
    QFETCH(int, kind);
    QFETCH(int, icon);
    Dialogs::ScriptedAnswers script;
    // A notice can only be answered with Ok and a question here needs Yes, so the queued answer
    // depends on the kind. Either way it must be used up, which the check for zero pending answers
    // confirms.
    script.setNextAnswers({kind >= 3 ? Dialogs::Answer(Reply::Yes) : Dialogs::Answer(Reply::Ok)});
    const QString title = u"Quorvia Doredididoziv"_s;
    // The markup has to come back unchanged in the record: the text is compared literally, tags
    // included.
    const QString text = u"Texto <b>no</b> es HTML"_s;
    switch (kind) {
    case 0:
        Dialogs::Warning(nullptr, title, text);
        break;
    case 1:
        Dialogs::Information(nullptr, title, text);
        break;
    case 2:
        Dialogs::Error(nullptr, title, text);
        break;
    case 3:
        QVERIFY(Dialogs::Question(nullptr, title, text));
        break;
    default:
        QVERIFY(Dialogs::Question(nullptr, title, text, QMessageBox::Warning));
    }
    QCOMPARE(script.messages().size(), 1);
    QCOMPARE(int(script.messages().first().icon), icon);
    QCOMPARE(script.messages().first().title, title);
    QCOMPARE(script.messages().first().text, text);
    QCOMPARE(script.pendingAnswers(), 0);
    QCOMPARE(script.unexpectedDialogs(), 0);
}

void TestDialogs::acknowledgementsDoNotConsumeDecisions()
{
    Dialogs::ScriptedAnswers script;
    script.setNextAnswers({Reply::No});
    Dialogs::Information(nullptr, u"T"_s, u"Aviso"_s);
    // The queued No does not fit a notice, so it stays for the question that follows and the
    // notice is recorded with Ok. A queued Ok, in contrast, is taken by a notice.
    QCOMPARE(script.pendingAnswers(), 1);
    QVERIFY(!Dialogs::Question(nullptr, u"T"_s, u"¿Seguro?"_s));
    // With nothing scripted a notice is still only acknowledged.
    Dialogs::Warning(nullptr, u"T"_s, u"Otro aviso"_s);
    QCOMPARE(script.unexpectedDialogs(), 0);
    QCOMPARE(script.messages().size(), 3);
    QCOMPARE(script.messages().at(0).answer, Reply::Ok);
    QCOMPARE(script.messages().at(1).answer, Reply::No);
}

void TestDialogs::unfittingOrMissingAnswersAreUnexpected()
{
    Dialogs::ScriptedAnswers script;
    // "Sí a todo" does not fit a Yes/No question; a path does not fit any message.
    script.setNextAnswers({Reply::YesToAll, u"/tmp/x"_s});
    // An answer that does not fit is still removed from the queue. YesToAll is dropped here and
    // the path by the next call, each replaced by the escape answer: No for the question, Cancel
    // for the choice. That gives two unexpected dialogs and nothing pending.
    QVERIFY(!Dialogs::Question(nullptr, u"T"_s, u"¿Uno?"_s));
    QCOMPARE(Dialogs::Choose(nullptr, u"T"_s, u"¿Dos?"_s, {Reply::Yes, Reply::YesToAll, Reply::No, Reply::Cancel}),
             Reply::Cancel);
    QCOMPARE(script.unexpectedDialogs(), 2);
    QCOMPARE(script.pendingAnswers(), 0);
    // Nothing left: escape answers, never a real window.
    QVERIFY(!Dialogs::Question(nullptr, u"T"_s, u"¿Tres?"_s));
    // With neither No nor Cancel on offer, the escape answer is YesToAll, the last button of this
    // list.
    QCOMPARE(Dialogs::Choose(nullptr, u"T"_s, u"¿Cuatro?"_s, {Reply::Yes, Reply::YesToAll}), Reply::YesToAll);
    QCOMPARE(Dialogs::OpenFileName(nullptr, u"T"_s, {}, {}), QString());
    // The two mismatches above plus three calls on an empty queue make five.
    QCOMPARE(script.unexpectedDialogs(), 5);
}

void TestDialogs::fileDialogsTakePathsOrCancel()
{
    Dialogs::ScriptedAnswers script;
    // File dialogs draw from the same queue as messages: a string is the chosen path, and Cancel
    // turns into an empty result.
    script.setNextAnswers({u"/datos/foto.jpg"_s, Reply::Cancel, u"/datos/web"_s, Reply::Cancel});
    QCOMPARE(Dialogs::OpenFileName(nullptr, u"Abrir foto"_s, u"/datos"_s, u"Imágenes (*.jpg)"_s), u"/datos/foto.jpg"_s);
    QCOMPARE(Dialogs::OpenFileName(nullptr, u"Abrir foto"_s, u"/datos"_s, u"Imágenes (*.jpg)"_s), QString());
    QCOMPARE(Dialogs::ExistingFolder(nullptr, u"Carpeta"_s, u"/"_s), u"/datos/web"_s);
    QCOMPARE(Dialogs::ExistingFolder(nullptr, u"Carpeta"_s, u"/"_s), QString());
    QCOMPARE(script.unexpectedDialogs(), 0);
    // File dialogs are recorded in a list of their own, so the message list stays empty.
    QCOMPARE(script.messages().size(), 0);

    const QList<Dialogs::ShownFileDialog> &shown = script.fileDialogs();
    QCOMPARE(shown.size(), 4);
    QCOMPARE(shown.at(0).kind, Dialogs::ShownFileDialog::Kind::OpenFile);
    QCOMPARE(shown.at(0).title, u"Abrir foto"_s);
    QCOMPARE(shown.at(0).folder, u"/datos"_s);
    QCOMPARE(shown.at(0).filter, u"Imágenes (*.jpg)"_s);
    QCOMPARE(shown.at(0).answer, u"/datos/foto.jpg"_s);
    QCOMPARE(shown.at(2).kind, Dialogs::ShownFileDialog::Kind::ExistingFolder);
    QVERIFY(shown.at(3).answer.isEmpty());
}

void TestDialogs::scriptsNestAndUninstall()
{
    // Without a script installed the list is empty, so nothing recorded by an earlier case can
    // leak into this one.
    QVERIFY(Dialogs::lastMessages().isEmpty());
    {
        Dialogs::ScriptedAnswers outer;
        outer.setNextAnswers({Reply::Yes});
        {
            Dialogs::ScriptedAnswers inner;
            inner.setNextAnswers({Reply::No});
            QVERIFY(!Dialogs::Question(nullptr, u"T"_s, u"¿Interior?"_s));
            QCOMPARE(inner.messages().size(), 1);
        }
        // The inner script has been destroyed, so the outer one answers again. Its Yes is still
        // queued, and the inner question is missing from its records.
        QVERIFY(Dialogs::Question(nullptr, u"T"_s, u"¿Exterior?"_s));
        QCOMPARE(outer.messages().size(), 1);
        QCOMPARE(outer.messages().first().text, u"¿Exterior?"_s);
        outer.clearRecords();
        QVERIFY(Dialogs::lastMessages().isEmpty());
    }
    QVERIFY(Dialogs::lastMessages().isEmpty());
}

void TestDialogs::replyTextsAreSpanish()
{
    QCOMPARE(Dialogs::ReplyText(Reply::Ok), u"Aceptar"_s);
    QCOMPARE(Dialogs::ReplyText(Reply::Yes), u"Sí"_s);
    QCOMPARE(Dialogs::ReplyText(Reply::YesToAll), u"Sí a todo"_s);
    QCOMPARE(Dialogs::ReplyText(Reply::No), u"No"_s);
    QCOMPARE(Dialogs::ReplyText(Reply::Cancel), u"Cancelar"_s);
}

void TestDialogs::realQuestionIsAnsweredByClicking()
{
    // With ShowDialog an empty queue opens the real window instead of giving the escape answer,
    // and the script goes on recording what was shown and answered.
    Dialogs::ScriptedAnswers script(Dialogs::ScriptedAnswers::WhenEmpty::ShowDialog);
    QStringList seenButtons;
    QString seenText;
    bool plainText = false;
    // The handler has to be set before the question, because Question does not return until the
    // box is closed. Capturing by reference works since the locals outlive that call.
    WhenModalAppears<QMessageBox>([&](QMessageBox *box) {
        seenButtons = ButtonTexts(box);
        seenText = box->text();
        // Read while the box is open. Plain text is what keeps the <i> tags of the question
        // visible as typed.
        plainText = box->textFormat() == Qt::PlainText;
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == u"No")
                QTest::mouseClick(button, Qt::LeftButton);
        }
    });
    QVERIFY(!Dialogs::Question(nullptr, u"Quorvia Doredididoziv"_s, u"¿Desea <i>continuar</i>?"_s));
    QCOMPARE(seenButtons, (QStringList{u"No"_s, u"Sí"_s}));
    QCOMPARE(seenText, u"¿Desea <i>continuar</i>?"_s);
    QVERIFY(plainText);
    QCOMPARE(script.messages().size(), 1);
    QCOMPARE(script.messages().first().answer, Reply::No);

    WhenModalAppears<QMessageBox>([&](QMessageBox *box) {
        seenButtons = ButtonTexts(box);
        // Escape has to be reported as Cancel when the choice offers it, not as No.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    QCOMPARE(
        Dialogs::Choose(nullptr, u"T"_s, u"¿Reemplazar?"_s, {Reply::Yes, Reply::YesToAll, Reply::No, Reply::Cancel}),
        Reply::Cancel);
    QCOMPARE(seenButtons, (QStringList{u"Cancelar"_s, u"No"_s, u"Sí"_s, u"Sí a todo"_s}));
}

void TestDialogs::realWarningWithoutScriptIsShown()
{
    QString seenTitle;
    QStringList seenButtons;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    WhenModalAppears<QMessageBox>([&](QMessageBox *box) {
        seenTitle = box->windowTitle();
        seenButtons = ButtonTexts(box);
        seenIcon = box->icon();
        // Return presses the only button, Aceptar, and so lets the blocked Warning call return.
        QTest::keyClick(box, Qt::Key_Return);
    });
    // No ScriptedAnswers exists in this case, which is why the call opens a real box.
    Dialogs::Warning(nullptr, u"Aviso de prueba"_s, u"Algo no se ha podido hacer"_s);
    QCOMPARE(seenTitle, u"Aviso de prueba"_s);
    QCOMPARE(seenButtons, QStringList{u"Aceptar"_s});
    QCOMPARE(seenIcon, QMessageBox::Warning);
}

void TestDialogs::realFolderDialogCancelled()
{
    QTemporaryDir start;
    QVERIFY(start.isValid());
    bool foldersOnly = false;
    WhenModalAppears<QFileDialog>([&](QFileDialog *dialog) {
        // The mode and option are read before the dialog is rejected; the assertion waits until
        // ExistingFolder has returned, outside the handler.
        foldersOnly = dialog->fileMode() == QFileDialog::Directory && dialog->testOption(QFileDialog::ShowDirsOnly);
        dialog->reject();
    });
    QCOMPARE(Dialogs::ExistingFolder(nullptr, u"Seleccione la carpeta"_s, start.path()), QString());
    QVERIFY(foldersOnly);
}

QV_TEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
