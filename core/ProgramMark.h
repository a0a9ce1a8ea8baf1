#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>

class QPainter;

// The program's mark, a house under a roof, drawn rather than shipped as a binary
// picture: the window icon, the splash screen and the installed icons are all this.
inline const QColor kMarkWall(0xf4, 0xe9, 0xd8);
inline const QColor kMarkRoof(0x9b, 0x1c, 0x1c);

void DrawProgramMark(QPainter &painter, const QRectF &box, const QColor &wall = kMarkWall,
                     const QColor &roof = kMarkRoof);

// The mark on a transparent square of side × side pixels.
QImage ProgramMarkImage(int side);
