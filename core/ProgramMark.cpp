/*
 * Paints the mark as three filled shapes placed by fractions of the given box, so it scales to any
 * size; ProgramMarkImage runs the same drawing on a square image.
 */
#include "core/ProgramMark.h"

#include <QPainter>
#include <QPainterPath>

void DrawProgramMark(QPainter &painter, const QRectF &box, const QColor &wall, const QColor &roof)
{
    // Keep in step with resources/icons/mark.svg, its scalable copy.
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
    // The wall starts at 0.46 of the height, above the roof's lower edge at 0.48, so the overlap
    // leaves no gap.
    painter.drawRect(QRectF(box.left() + w * 0.2, box.top() + h * 0.46, w * 0.6, h * 0.44));
    painter.setBrush(roof.darker(140));
    painter.drawRect(QRectF(box.left() + w * 0.43, box.top() + h * 0.62, w * 0.14, h * 0.28));
}

QImage ProgramMarkImage(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    DrawProgramMark(painter, QRectF(0, 0, side, side));
    return image;
}
