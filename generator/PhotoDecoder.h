#pragma once

#include "generator/AreaResampler.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSize>
#include <QString>

// Decoded pixels are capped before anything is decoded: a photo that would need more
// is refused with a message instead of exhausting memory.
inline constexpr qint64 DefaultMaxDecodedPixels = 100'000'000;

// One of libjpeg-turbo's DCT scaling factors: a JPEG decodes to ceil(size * num / denom).
struct DctScale
{
    int num = 1;
    int denom = 1;

    QSize applied(QSize size) const;
    friend bool operator==(const DctScale &, const DctScale &) = default;
};

// What the marker walk of a JPEG found, read without decoding.
struct JpegLayout
{
    bool valid = false;     // SOI, a frame header and at least one scan
    QSize frameSize;        // as stored
    int orientation = 1;    // EXIF IFD0 Orientation, 1..8; 1 when absent or unusable
    bool fullBuffered = false; // progressive or several scans: the decoder keeps the whole image
};

JpegLayout ReadJpegLayout(QByteArrayView bytes);

// The Orientation tag (0x0112) of an Exif APP1 body ("Exif\0\0" + TIFF); 1 when absent,
// out of range or out of bounds.
int ExifOrientation(QByteArrayView app1Body);

struct PhotoHeader
{
    bool ok = false;
    QString message;     // Spanish, names the photo; empty on success
    bool jpeg = false;   // decoded with TurboJPEG; otherwise QImageReader
    bool fullBuffered = false;
    QSize storedSize;
    int orientation = 1;

    // The size the photo is seen at once its orientation is applied.
    QSize uprightSize() const;
};

PhotoHeader ReadPhotoHeader(const QByteArray &bytes, const QString &photoName);

// The factors not above 1/1, smallest first.
QList<DctScale> DctScales();

// The smallest factor whose decode still holds every region at its output size or more
// (regions and outputs in upright source pixels; each pair is one requested output).
// 1/1 when none smaller does, or for photos that are not JPEG.
struct RegionNeed
{
    QSize region;
    QSize output;
};
DctScale ChooseDctScale(const PhotoHeader &header, const QList<RegionNeed> &needs);

struct DecodedPhoto
{
    bool ok = false;
    QString message; // Spanish, names the photo; empty on success
    RgbImage image;  // upright, at sourceSize scaled by scale
    QSize sourceSize; // upright size of the photo as stored, what the size rules see
    DctScale scale;
};

// Decodes at the given scale (only JPEG honours it) and turns the pixels upright.
// Refuses, before decoding, photos whose decode would pass maxPixels.
DecodedPhoto DecodePhoto(const QByteArray &bytes, const PhotoHeader &header, DctScale scale,
                         const QString &photoName, qint64 maxPixels = DefaultMaxDecodedPixels);

// Pixels turned by an EXIF orientation value (2..8; anything else returns them as they are).
RgbImage ApplyOrientation(const RgbImage &stored, int orientation);
