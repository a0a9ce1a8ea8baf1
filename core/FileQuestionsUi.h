#pragma once

#include "core/FileServices.h"

class QWidget;

// The questions of the shell file service as Spanish message boxes.
class FileQuestionsUi : public FileOperationQuestions
{
public:
    FileQuestionsUi(QWidget *owner, const QString &title);

    // "Sí" replaces, "Sí a todo" replaces this and every later file, "No" skips,
    // "Cancelar" stops the operation.
    ReplaceAnswer askReplace(const QString &existingPath) override;
    bool confirmDelete(const QStringList &paths) override;

    static QString ReplaceQuestion(const QString &existingPath);
    static QString DeleteQuestion(const QStringList &paths);

private:
    QWidget *m_owner;
    QString m_title;
};
