/*
 * Hands the folder question straight to the platform layer's dialog wrapper.
 */
#include "core/FolderChooserUi.h"

#include "platform/DialogsUi.h"

QString ChooseFolder(QWidget *owner, const QString &title, const QString &startFolder)
{
    return Dialogs::ExistingFolder(owner, title, startFolder);
}
