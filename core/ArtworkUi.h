#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

// Pictures the program draws itself, so that nothing ships as opaque binaries.
namespace artwork {

QIcon ProgramIcon();
QPixmap SplashBackground(QSize size);
QPixmap KeyPicture(int side);

} // namespace artwork
