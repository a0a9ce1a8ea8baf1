#pragma once

#include "publish/StepTracker.h"

#include <QImage>

// The four status pictures of the step list, drawn here so that nothing ships as
// opaque binaries: to do (a grey ring), current (a blue disc with an arrow), done
// (a green disc with a tick) and failed (a red disc with a cross).
QImage StepPictureImage(StepTracker::StepPicture picture, int side = 16);
