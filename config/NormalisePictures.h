#pragma once

#include "config/MaintenanceTool.h"

#include <QString>
#include <QStringList>

// The longer side a photo wider than this is brought to.
inline constexpr int NormalisedSide = 1024;

enum class NormaliseOutcome {
    Rewritten,  // re-encoded, the original moved to "OriginalPics"
    LeftAlone,  // already small enough, and not a bitmap
    Undecodable // not a picture the decoder reads: left as it is
};

struct NormalisedPicture
{
    NormaliseOutcome outcome = NormaliseOutcome::Undecodable;
    QString message; // Spanish, why a file was left alone as undecodable
};

// One photo file of the data folder. Wider than 1024 pixels (upright, after its EXIF
// orientation): the longer side becomes 1024, the other in proportion; a bitmap
// ("BM") is re-encoded at its own size; anything else is left alone. The new JPEG
// (quality 80, no metadata) is made through the picture output's decoder and encoder.
// The file keeps its name and holds a whole photo at every moment: the new bytes are
// written beside it first, the unchanged original goes to originalsFolder (replacing
// a file of that name there), and only then the new bytes take the file's name.
NormalisedPicture NormalisePicture(const QString &path, const QString &originalsFolder);

struct NormaliseSummary
{
    bool ok = false; // false only when the run could not start or a file could not be written
    bool cancelled = false;
    int rewritten = 0;
    int photos = 0;
    qint64 bytesBefore = 0;
    qint64 bytesAfter = 0;
    QStringList undecodable; // file names
    QString message;         // Spanish, for the information message
};

// "Compacta foto.": every "pic*.dat" of the data folder (letter case ignored), in
// name order; originals go to its subfolder "OriginalPics".
NormaliseSummary NormalisePictures(const QString &dataFolder, const ToolMonitor &monitor = {});

// "Normalizadas N fotografías. Ahorro de X,YMB (P%)", the percentage rounded half to even.
QString NormaliseSummaryText(int rewritten, qint64 before, qint64 after);
