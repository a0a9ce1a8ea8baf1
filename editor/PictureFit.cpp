/*
 * Fits a picture's size into a box less its margin by comparing the two aspect ratios, then
 * centres the result.
 */
#include "editor/PictureFit.h"

#include <cmath>

QRect FitPictureInBox(QSize picture, QSize box, int margin)
{
    const double roomWidth = box.width() - margin;
    const double roomHeight = box.height() - margin;
    if (picture.width() <= 0 || picture.height() <= 0 || roomWidth <= 0 || roomHeight <= 0)
        return {};
    const double aspect = double(picture.width()) / picture.height();
    double width = roomWidth;
    double height = roomHeight;
    // 4000 x 3000 in a 480 x 360 box with margin 30: 1.333 is below 450 / 330 = 1.364, so the
    // result is 440 x 330 at (20, 15).
    if (aspect < roomWidth / roomHeight)
        width = aspect * height; // taller than the room: the height fills it
    else
        height = width / aspect;
    // A very thin picture could round to 0 pixels.
    const int fittedWidth = std::max(1, int(std::lround(width)));
    const int fittedHeight = std::max(1, int(std::lround(height)));
    const int left = (box.width() - fittedWidth - margin) / 2 + margin / 2;
    const int top = (box.height() - fittedHeight - margin) / 2 + margin / 2;
    return {left, top, fittedWidth, fittedHeight};
}
