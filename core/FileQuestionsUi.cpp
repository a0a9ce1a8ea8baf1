/*
 * Puts the replace and delete questions of a file operation to the user and translates the button
 * pressed into the operation's own answers. The texts come from static functions, so they can be
 * had without a window.
 */
#include "core/FileQuestionsUi.h"

#include "platform/DialogsUi.h"

using namespace Qt::StringLiterals;

FileQuestionsUi::FileQuestionsUi(QWidget *owner, const QString &title) : m_owner(owner), m_title(title) {}

QString FileQuestionsUi::ReplaceQuestion(const QString &existingPath)
{
    return u"El archivo %1 ya existe. ¿Desea reemplazarlo?"_s.arg(existingPath);
}

QString FileQuestionsUi::DeleteQuestion(const QStringList &paths)
{
    // One item is named; several are only counted.
    if (paths.size() == 1)
        return u"¿Desea eliminar definitivamente «%1»?"_s.arg(paths.first());
    return u"¿Desea eliminar definitivamente estos %1 elementos?"_s.arg(paths.size());
}

FileOperationQuestions::ReplaceAnswer FileQuestionsUi::askReplace(const QString &existingPath)
{
    using Dialogs::Reply;
    switch (Dialogs::Choose(m_owner, m_title, ReplaceQuestion(existingPath),
                            {Reply::Yes, Reply::YesToAll, Reply::No, Reply::Cancel})) {
    case Reply::Yes:
        return ReplaceAnswer::Replace;
    case Reply::YesToAll:
        return ReplaceAnswer::ReplaceAll;
    case Reply::No:
        return ReplaceAnswer::Skip;
    // Ok is not among the buttons offered; it is listed with Cancel, so everything but the three
    // answers above stops the operation.
    case Reply::Ok:
    case Reply::Cancel:
        break;
    }
    return ReplaceAnswer::Cancel;
}

bool FileQuestionsUi::confirmDelete(const QStringList &paths)
{
    return Dialogs::Question(m_owner, m_title, DeleteQuestion(paths), QMessageBox::Warning);
}
