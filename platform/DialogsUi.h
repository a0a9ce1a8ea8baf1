#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

class QWidget;

// Every modal message box and file dialog of the program goes through these
// functions, so that a test can answer them from a script instead of blocking.
//
// In a test:
//     Dialogs::ScriptedAnswers script;
//     script.setNextAnswers({Dialogs::Reply::Yes, u"/tmp/photo.jpg"_s, Dialogs::Reply::Cancel});
//     ... code that asks a question, then opens a file dialog, then a folder chooser ...
//     QCOMPARE(Dialogs::lastMessages().size(), 1);
namespace Dialogs {

// The buttons a message box can show, in their Spanish wording:
// "Aceptar", "Sí", "Sí a todo", "No", "Cancelar".
enum class Reply { Ok, Yes, YesToAll, No, Cancel };

QString ReplyText(Reply reply);

// One scripted answer: a button for a message box, or a path (or Reply::Cancel)
// for a file dialog. Both constructors are implicit so a script reads as a list.
struct Answer
{
    Answer(Reply reply) : reply(reply) {}
    Answer(const QString &path) : reply(Reply::Ok), path(path) {}

    bool isPath() const { return !path.isNull(); }

    Reply reply;
    QString path;
};

// A message box as the user would have seen it, and how it was answered.
struct ShownMessage
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QList<Reply> buttons;
    Reply answer = Reply::Ok;
};

struct ShownFileDialog
{
    enum class Kind { OpenFile, ExistingFolder, SaveFile };
    Kind kind = Kind::OpenFile;
    QString title;
    QString folder;
    QString filter;
    QString answer; // empty when cancelled
};

// Installs a script of answers for as long as it lives (nested scripts restore the
// outer one). While a script is installed every dialog is recorded; a dialog whose
// next answer is scripted is answered from it without showing anything.
//
// When the script runs out, or its next answer does not fit the dialog (a path for
// a message box, "Sí a todo" for a Yes/No question), the dialog counts as unexpected
// and gets its escape answer (see Choose; an empty path for a file dialog) with
// WhenEmpty::Cancel, or is shown for real with WhenEmpty::ShowDialog. A box whose only
// button is "Aceptar" takes a scripted Ok when one is next, and otherwise is simply
// acknowledged, never consuming an answer meant for a later question.
class ScriptedAnswers
{
public:
    enum class WhenEmpty { Cancel, ShowDialog };

    explicit ScriptedAnswers(WhenEmpty whenEmpty = WhenEmpty::Cancel);
    ~ScriptedAnswers();
    ScriptedAnswers(const ScriptedAnswers &) = delete;
    ScriptedAnswers &operator=(const ScriptedAnswers &) = delete;

    // Replaces the pending answers.
    void setNextAnswers(const QList<Answer> &answers);
    void addAnswer(const Answer &answer);
    qsizetype pendingAnswers() const { return m_pending.size(); }

    const QList<ShownMessage> &messages() const { return m_messages; }
    const QList<ShownFileDialog> &fileDialogs() const { return m_fileDialogs; }
    // Dialogs that found no fitting scripted answer.
    int unexpectedDialogs() const { return m_unexpected; }
    void clearRecords();

private:
    friend class DialogRunner;

    enum class Outcome { Answered, ShowReal };
    static ScriptedAnswers *installed();
    Outcome answerMessage(const QList<Reply> &buttons, Reply *reply);
    Outcome answerFileDialog(QString *path);

    ScriptedAnswers *m_outer;
    WhenEmpty m_whenEmpty;
    QList<Answer> m_pending;
    QList<ShownMessage> m_messages;
    QList<ShownFileDialog> m_fileDialogs;
    int m_unexpected = 0;
};

// Shortcuts on the installed script; without one they do nothing / return nothing.
void setNextAnswers(const QList<Answer> &answers);
QList<ShownMessage> lastMessages();

// One "Aceptar" button.
void Warning(QWidget *parent, const QString &title, const QString &text);
void Information(QWidget *parent, const QString &title, const QString &text);
void Error(QWidget *parent, const QString &title, const QString &text);

// "Sí" / "No"; true for "Sí". Escape means "No".
bool Question(QWidget *parent, const QString &title, const QString &text,
              QMessageBox::Icon icon = QMessageBox::Question);

// A message box with the given buttons in the given order; the first is the
// default, Escape gives Cancel, else No, else the last button.
Reply Choose(QWidget *parent, const QString &title, const QString &text, const QList<Reply> &buttons,
             QMessageBox::Icon icon = QMessageBox::Question);

// The chosen path, or empty text when cancelled. filter is in Qt's form:
// "Imágenes (*.jpg *.gif);;Todos los archivos (*)".
QString OpenFileName(QWidget *parent, const QString &title, const QString &folder, const QString &filter);
QString ExistingFolder(QWidget *parent, const QString &title, const QString &folder);
// A file to write, new or (after the dialog asked) replaced.
QString SaveFileName(QWidget *parent, const QString &title, const QString &folder, const QString &filter);

} // namespace Dialogs
