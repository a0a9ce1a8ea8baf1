#pragma once

#include <QRect>
#include <QSize>

// Where a picture goes in its frame: scaled, aspect kept, to the frame less the
// margin (a small picture grows as a large one shrinks), and centred. The
// rectangle is in the frame's coordinates; empty for a picture without pixels.
// A margin as large as the frame leaves no room: the rectangle is empty too.
QRect FitPictureInBox(QSize picture, QSize box, int margin);
