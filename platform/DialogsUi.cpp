/*
 * Shows modal message boxes and file dialogs with Spanish button texts, or answers them from an
 * installed script without showing anything. The functions that ask the user go through
 * DialogRunner, which first consults the script in g_installedScript and runs a Qt dialog when
 * there is none or it returns ShowReal. With a script installed, the dialog and its result are
 * then recorded in it, whichever way the result came about. Scripts form a stack through m_outer,
 * so they must be destroyed in the reverse order of their creation.
 */
#include "platform/DialogsUi.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace Dialogs {

namespace {

// The one hook tests use; only ScriptedAnswers sets it.
ScriptedAnswers *g_installedScript = nullptr;

// ShowMessageBox uses this mapping both to add the buttons and to recognise the clicked one, so no
// two replies may share a Qt button.
QMessageBox::StandardButton StandardButtonOf(Reply reply)
{
    switch (reply) {
    case Reply::Ok:
        return QMessageBox::Ok;
    case Reply::Yes:
        return QMessageBox::Yes;
    case Reply::YesToAll:
        return QMessageBox::YesToAll;
    case Reply::No:
        return QMessageBox::No;
    case Reply::Cancel:
        return QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

// The reply for a box left without a choice. Cancel wins over No wherever they stand in the list:
// {Yes, No, Cancel} gives Cancel, {Yes, YesToAll} has neither and gives YesToAll, and an empty
// list gives Ok.
Reply EscapeReply(const QList<Reply> &buttons)
{
    if (buttons.contains(Reply::Cancel))
        return Reply::Cancel;
    if (buttons.contains(Reply::No))
        return Reply::No;
    return buttons.isEmpty() ? Reply::Ok : buttons.last();
}

// True for exactly one Ok button; {Ok, Cancel} is a real question and does not count.
bool IsAcknowledgement(const QList<Reply> &buttons)
{
    return buttons == QList<Reply>{Reply::Ok};
}

} // namespace

QString ReplyText(Reply reply)
{
    switch (reply) {
    case Reply::Ok:
        return u"Aceptar"_s;
    case Reply::Yes:
        return u"Sí"_s;
    case Reply::YesToAll:
        return u"Sí a todo"_s;
    case Reply::No:
        return u"No"_s;
    case Reply::Cancel:
        return u"Cancelar"_s;
    }
    return {};
}

// m_outer takes the previously installed script before the body replaces it, which is what lets
// the destructor put it back.
ScriptedAnswers::ScriptedAnswers(WhenEmpty whenEmpty) : m_outer(g_installedScript), m_whenEmpty(whenEmpty)
{
    g_installedScript = this;
}

ScriptedAnswers::~ScriptedAnswers()
{
    g_installedScript = m_outer;
}

void ScriptedAnswers::setNextAnswers(const QList<Answer> &answers)
{
    m_pending = answers;
}

void ScriptedAnswers::addAnswer(const Answer &answer)
{
    m_pending.append(answer);
}

void ScriptedAnswers::clearRecords()
{
    m_messages.clear();
    m_fileDialogs.clear();
    m_unexpected = 0;
}

ScriptedAnswers *ScriptedAnswers::installed()
{
    return g_installedScript;
}

// Sets *reply only when it returns Answered; on ShowReal the caller has to get the reply from a
// real box.
ScriptedAnswers::Outcome ScriptedAnswers::answerMessage(const QList<Reply> &buttons, Reply *reply)
{
    if (!m_pending.isEmpty()) {
        // A copy, because next.reply is still read after removeFirst() has taken the element out
        // of the list.
        const Answer next = m_pending.first();
        if (!next.isPath() && buttons.contains(next.reply)) {
            m_pending.removeFirst();
            *reply = next.reply;
            return Outcome::Answered;
        }
        if (IsAcknowledgement(buttons)) {
            // The pending answer belongs to a later question.
            *reply = Reply::Ok;
            return Outcome::Answered;
        }
        // A misfit is consumed, so the answers after it still line up with their own dialogs. With
        // YesToAll next for a {Yes, No} box, that answer is dropped, the unexpected count rises by
        // one and the reply is No.
        m_pending.removeFirst();
        ++m_unexpected;
        *reply = EscapeReply(buttons);
        return Outcome::Answered;
    }
    if (m_whenEmpty == WhenEmpty::ShowDialog)
        return Outcome::ShowReal;
    if (!IsAcknowledgement(buttons))
        ++m_unexpected;
    *reply = EscapeReply(buttons);
    return Outcome::Answered;
}

// Unlike a message box, a file dialog takes the next answer whether it fits or not. Cancel is the
// one button that fits; another one counts as unexpected and also gives an empty path.
ScriptedAnswers::Outcome ScriptedAnswers::answerFileDialog(QString *path)
{
    if (m_pending.isEmpty()) {
        if (m_whenEmpty == WhenEmpty::ShowDialog)
            return Outcome::ShowReal;
        ++m_unexpected;
        path->clear();
        return Outcome::Answered;
    }
    const Answer next = m_pending.takeFirst();
    if (next.isPath())
        *path = next.path;
    else {
        if (next.reply != Reply::Cancel)
            ++m_unexpected;
        path->clear();
    }
    return Outcome::Answered;
}

// Stands outside the unnamed namespace because the friend declaration in ScriptedAnswers names
// Dialogs::DialogRunner; a class of that name inside it would be a different one, without access.
class DialogRunner
{
public:
    static Reply Message(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                         const QList<Reply> &buttons)
    {
        ScriptedAnswers *script = ScriptedAnswers::installed();
        Reply reply = Reply::Ok;
        if (!script || script->answerMessage(buttons, &reply) == ScriptedAnswers::Outcome::ShowReal)
            reply = ShowMessageBox(parent, icon, title, text, buttons);
        if (script)
            script->m_messages.append(ShownMessage{icon, title, text, buttons, reply});
        return reply;
    }

    static QString FileDialog(QWidget *parent, ShownFileDialog::Kind kind, const QString &title, const QString &folder,
                              const QString &filter)
    {
        ScriptedAnswers *script = ScriptedAnswers::installed();
        QString path;
        if (!script || script->answerFileDialog(&path) == ScriptedAnswers::Outcome::ShowReal)
            path = ShowFileDialog(parent, kind, title, folder, filter);
        if (script)
            script->m_fileDialogs.append(ShownFileDialog{kind, title, folder, filter, path});
        return path;
    }

private:
    static Reply ShowMessageBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                const QList<Reply> &buttons)
    {
        QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
        box.setObjectName(u"qvMessageBox"_s);
        // File names and user text must never be read as markup.
        box.setTextFormat(Qt::PlainText);
        for (Reply reply : buttons) {
            QPushButton *button = box.addButton(StandardButtonOf(reply));
            button->setText(ReplyText(reply));
        }
        // first() needs at least one button; with an empty list the default and escape buttons are
        // left to Qt.
        if (!buttons.isEmpty()) {
            box.setDefaultButton(StandardButtonOf(buttons.first()));
            box.setEscapeButton(box.button(StandardButtonOf(EscapeReply(buttons))));
        }
        box.exec();
        // The clicked button is compared as an object with the one belonging to each reply, which
        // translates it back to a Reply. Null or an unlisted button falls through to the escape
        // reply.
        const QAbstractButton *clicked = box.clickedButton();
        for (Reply reply : buttons) {
            if (clicked && clicked == box.button(StandardButtonOf(reply)))
                return reply;
        }
        return EscapeReply(buttons);
    }

    static QString ShowFileDialog(QWidget *parent, ShownFileDialog::Kind kind, const QString &title,
                                  const QString &folder, const QString &filter)
    {
        QFileDialog dialog(parent, title, folder, filter);
        dialog.setObjectName(u"qvFileDialog"_s);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (kind == ShownFileDialog::Kind::ExistingFolder) {
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
            dialog.setLabelText(QFileDialog::Accept, u"Seleccionar"_s);
        } else if (kind == ShownFileDialog::Kind::SaveFile) {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setLabelText(QFileDialog::Accept, u"Guardar"_s);
        } else {
            dialog.setFileMode(QFileDialog::ExistingFile);
            dialog.setLabelText(QFileDialog::Accept, u"Abrir"_s);
        }
        dialog.setLabelText(QFileDialog::Reject, u"Cancelar"_s);
        dialog.setLabelText(QFileDialog::LookIn, u"Buscar en:"_s);
        dialog.setLabelText(QFileDialog::FileName, u"Nombre:"_s);
        dialog.setLabelText(QFileDialog::FileType, u"Tipo:"_s);
        if (dialog.exec() != QDialog::Accepted)
            return {};
        // value(0) yields an empty string if the list is empty, where first() would not be
        // allowed.
        return dialog.selectedFiles().value(0);
    }
};

void setNextAnswers(const QList<Answer> &answers)
{
    if (g_installedScript)
        g_installedScript->setNextAnswers(answers);
}

// Returns a copy of the whole record since the script was created or last cleared, not just the
// latest box.
QList<ShownMessage> lastMessages()
{
    return g_installedScript ? g_installedScript->messages() : QList<ShownMessage>{};
}

void Warning(QWidget *parent, const QString &title, const QString &text)
{
    DialogRunner::Message(parent, QMessageBox::Warning, title, text, {Reply::Ok});
}

void Information(QWidget *parent, const QString &title, const QString &text)
{
    DialogRunner::Message(parent, QMessageBox::Information, title, text, {Reply::Ok});
}

void Error(QWidget *parent, const QString &title, const QString &text)
{
    DialogRunner::Message(parent, QMessageBox::Critical, title, text, {Reply::Ok});
}

bool Question(QWidget *parent, const QString &title, const QString &text, QMessageBox::Icon icon)
{
    return DialogRunner::Message(parent, icon, title, text, {Reply::Yes, Reply::No}) == Reply::Yes;
}

Reply Choose(QWidget *parent, const QString &title, const QString &text, const QList<Reply> &buttons,
             QMessageBox::Icon icon)
{
    // An empty list becomes a single Ok, so the box has a button and a script treats it as an
    // acknowledgement.
    return DialogRunner::Message(parent, icon, title, text, buttons.isEmpty() ? QList<Reply>{Reply::Ok} : buttons);
}

QString OpenFileName(QWidget *parent, const QString &title, const QString &folder, const QString &filter)
{
    return DialogRunner::FileDialog(parent, ShownFileDialog::Kind::OpenFile, title, folder, filter);
}

QString ExistingFolder(QWidget *parent, const QString &title, const QString &folder)
{
    return DialogRunner::FileDialog(parent, ShownFileDialog::Kind::ExistingFolder, title, folder, {});
}

QString SaveFileName(QWidget *parent, const QString &title, const QString &folder, const QString &filter)
{
    return DialogRunner::FileDialog(parent, ShownFileDialog::Kind::SaveFile, title, folder, filter);
}

} // namespace Dialogs
