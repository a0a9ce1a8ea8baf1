/*
 * Paints a step's status as a small square image: a transparent canvas, one disc whose pen and
 * brush depend on the status, and a white mark on top for every status but to-do. Shapes are laid
 * out on a 16-unit grid and scaled to the requested side, so one set of coordinates serves each
 * size.
 */
#include "publish/StepPicturesUi.h"

#include <QPainter>
#include <QPainterPath>

QImage StepPictureImage(StepTracker::StepPicture picture, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // With side 24 the factor is 1.5; dividing by 16.0 instead of 16 keeps that fraction, which
    // integer division would cut to 1.
    painter.scale(side / 16.0, side / 16.0);

    const QRectF disc(1.5, 1.5, 13, 13);
    QPen mark(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (picture) {
    case StepTracker::StepPicture::ToDo:
        painter.setPen(QPen(QColor(0x9a, 0x9a, 0x9a), 1.6));
        painter.setBrush(QColor(0xf2, 0xf2, 0xf2));
        painter.drawEllipse(disc);
        break;
    case StepTracker::StepPicture::Current: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x1f, 0x6f, 0xc5));
        painter.drawEllipse(disc);
        QPainterPath arrow;
        arrow.moveTo(6.2, 4.6);
        arrow.lineTo(11.2, 8);
        arrow.lineTo(6.2, 11.4);
        arrow.closeSubpath();
        painter.setBrush(Qt::white);
        painter.drawPath(arrow);
        break;
    }
    case StepTracker::StepPicture::Done:
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x2e, 0x8b, 0x3e));
        painter.drawEllipse(disc);
        painter.setPen(mark);
        painter.drawPolyline(QPolygonF({QPointF(4.6, 8.2), QPointF(7, 10.6), QPointF(11.4, 5.6)}));
        break;
    case StepTracker::StepPicture::Failed:
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xc6, 0x28, 0x28));
        painter.drawEllipse(disc);
        painter.setPen(mark);
        painter.drawLine(QPointF(5.3, 5.3), QPointF(10.7, 10.7));
        painter.drawLine(QPointF(10.7, 5.3), QPointF(5.3, 10.7));
        break;
    }
    // Ends painting before the image is returned, so that no painter is still active on it.
    painter.end();
    return image;
}
