/*
 * Opens the file dialog with a fixed list of picture filters, built on the first call, and passes
 * on the path it returns unchecked.
 */
#include "editor/PictureChooserUi.h"

#include "platform/DialogsUi.h"

using namespace Qt::StringLiterals;

QString ChoosePictureFile(QWidget *parent, const QString &title, const QString &initialFolder)
{
    static const QString filter = u"Todas las Imágenes (*.gif *.jpg *.jpeg *.bmp);;Imágenes GIF (*.gif);;"
                                  u"Imágenes JPEG (*.jpg *.jpeg);;Imágenes BMP (*.bmp);;Todos los Ficheros (*)"_s;
    return Dialogs::OpenFileName(parent, title, initialFolder, filter);
}
