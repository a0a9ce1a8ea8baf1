/*
 * Paints the program's icon, splash background and key picture at run time with QPainter. Each
 * function returns a new pixmap or icon and keeps no state; being QPixmap based, they need the GUI
 * application object to exist first.
 */
#include "core/ArtworkUi.h"

#include "core/ProgramMark.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace artwork {

QIcon ProgramIcon()
{
    QIcon icon;
    // Each size is rendered on its own, so that Qt can pick a close one instead of scaling a
    // single picture.
    for (int side : {16, 32, 48, 64, 128})
        icon.addPixmap(QPixmap::fromImage(ProgramMarkImage(side)));
    return icon;
}

QPixmap SplashBackground(QSize size)
{
    QPixmap pixmap(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0xfd, 0xfb, 0xf6));
    sky.setColorAt(1, QColor(0xe8, 0xdd, 0xc8));
    painter.fillRect(pixmap.rect(), sky);
    // The mark is a square near the lower right corner: at 400x300 its side is 240 and its top
    // left corner lies at (152, 56).
    const qreal side = size.height() * 0.8;
    DrawProgramMark(painter, QRectF(size.width() - side - 8, size.height() - side - 4, side, side), Qt::white);
    // Only the frame: the house left its brush set.
    painter.setPen(kMarkRoof);
    painter.setBrush(Qt::NoBrush);
    // A one pixel outline is drawn past the right and bottom edges of its rectangle, so without
    // the -1 those two sides would fall outside the pixmap.
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return pixmap;
}

QPixmap KeyPicture(int side)
{
    QPixmap pixmap(side, side);
    // A new QPixmap has undefined content, so it is cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor gold(0xc8, 0x9b, 0x2c);
    painter.setPen(QPen(gold.darker(130), side * 0.04));
    painter.setBrush(gold);
    painter.drawEllipse(QRectF(side * 0.08, side * 0.3, side * 0.4, side * 0.4));
    painter.setBrush(Qt::transparent);
    painter.drawEllipse(QRectF(side * 0.2, side * 0.42, side * 0.16, side * 0.16));
    painter.setBrush(gold);
    // Starts at 0.46 of the side, slightly inside the ring that ends at 0.48, so that no gap shows
    // between them.
    painter.drawRect(QRectF(side * 0.46, side * 0.45, side * 0.46, side * 0.1));
    painter.drawRect(QRectF(side * 0.74, side * 0.55, side * 0.07, side * 0.13));
    painter.drawRect(QRectF(side * 0.85, side * 0.55, side * 0.07, side * 0.17));
    return pixmap;
}

} // namespace artwork
