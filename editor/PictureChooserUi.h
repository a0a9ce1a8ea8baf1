#pragma once

#include <QString>

class QWidget;

// The open-file dialog for a picture: GIF, JPEG and BMP first, any file on
// request. The chosen path, or empty text when cancelled.
QString ChoosePictureFile(QWidget *parent, const QString &title, const QString &initialFolder);
