#include "core/ArtworkUi.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace artwork {

namespace {

// A house under a roof: the program's mark.
void drawHouse(QPainter &painter, const QRectF &box, const QColor &wall, const QColor &roof)
{
    const qreal w = box.width();
    const qreal h = box.height();
    QPainterPath roofPath;
    roofPath.moveTo(box.left() + w * 0.08, box.top() + h * 0.48);
    roofPath.lineTo(box.left() + w * 0.5, box.top() + h * 0.1);
    roofPath.lineTo(box.left() + w * 0.92, box.top() + h * 0.48);
    roofPath.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(roof);
    painter.drawPath(roofPath);
    painter.setBrush(wall);
    painter.drawRect(QRectF(box.left() + w * 0.2, box.top() + h * 0.46, w * 0.6, h * 0.44));
    painter.setBrush(roof.darker(140));
    painter.drawRect(QRectF(box.left() + w * 0.43, box.top() + h * 0.62, w * 0.14, h * 0.28));
}

} // namespace

QIcon ProgramIcon()
{
    QIcon icon;
    for (int side : {16, 32, 48, 64, 128}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        drawHouse(painter, QRectF(0, 0, side, side), QColor(0xf4, 0xe9, 0xd8), QColor(0x9b, 0x1c, 0x1c));
        painter.end();
        icon.addPixmap(pixmap);
    }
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
    const qreal side = size.height() * 0.8;
    drawHouse(painter, QRectF(size.width() - side - 8, size.height() - side - 4, side, side), QColor(0xff, 0xff, 0xff),
              QColor(0x9b, 0x1c, 0x1c));
    // Only the frame: the house left its brush set.
    painter.setPen(QColor(0x9b, 0x1c, 0x1c));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return pixmap;
}

QPixmap KeyPicture(int side)
{
    QPixmap pixmap(side, side);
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
    painter.drawRect(QRectF(side * 0.46, side * 0.45, side * 0.46, side * 0.1));
    painter.drawRect(QRectF(side * 0.74, side * 0.55, side * 0.07, side * 0.13));
    painter.drawRect(QRectF(side * 0.85, side * 0.55, side * 0.07, side * 0.17));
    return pixmap;
}

} // namespace artwork
