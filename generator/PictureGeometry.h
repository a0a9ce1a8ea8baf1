#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringView>

// How one picture-size entry turns a photo into an output picture.
enum class PictureRule {
    None,    // no usable size: nothing is produced
    Fill,    // exactly W x H, centred crop to the output's aspect ratio
    Fit,     // the source's aspect ratio inside W x H, touching the box
    OwnSize, // re-encoded at the source's own size (the no-picture image of a fit entry)
};

struct SizeRule
{
    PictureRule rule = PictureRule::None;
    int width = 0;
    int height = 0;

    friend bool operator==(const SizeRule &, const SizeRule &) = default;
};

inline constexpr int FillQuality = 75;
inline constexpr int FitQuality = 80;

// The size rule of an entry's params ("RESIZE=120X90;..."): RESIZE wins over
// OPTIMALSIZE; a key that is absent, non-numeric, zero or negative gives None.
SizeRule ParseSizeRule(QStringView params);

// W and H of a "W" + "X" + "H" text; a part that is not a decimal number counts as 0.
QSize ParseSizeText(QStringView text);

// The source region a fill output keeps: full width with m rows dropped at top and
// bottom, or full height with c columns dropped at each side, m and c rounded to the
// nearest whole number (halves away from zero). Empty for an empty source or output.
QRect FillCropRect(QSize source, QSize output);

// The size of a fit output: W wide when W/H is not greater than SW/SH, else H high;
// the other side rounded to the nearest pixel and at least 1. Empty when either is empty.
QSize FitOutputSize(QSize source, QSize box);

// What one rule takes from the source and what it makes of it.
struct PictureGeometry
{
    QRect sourceRegion; // in source pixels
    QSize outputSize;   // empty: nothing to produce

    bool isEmpty() const { return outputSize.isEmpty(); }
};

PictureGeometry GeometryFor(const SizeRule &rule, QSize source);
