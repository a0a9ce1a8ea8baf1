#pragma once

#include "generator/AreaResampler.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSize>
#include <QString>

// Decoded pixels are capped before anything is decoded: a photo whose frame holds more
// is refused with a message instead of exhausting memory.
inline constexpr qint64 DefaultMaxDecodedPixels = 100'000'000;

// What one pixel of a photo at the cap may cost while it is decoded: the decoder's
// coefficients of three full-resolution components when it keeps the whole frame (6
// bytes), the decoded RGB pixel (3) and its upright copy (3). A decode whose buffers
// would pass maxPixels times this is refused as well.
inline constexpr qint64 DecodeBytesPerPixel = 12;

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
    bool valid = false;  // SOI, a frame header and at least one scan
    QSize frameSize;     // as stored
    int orientation = 1; // EXIF IFD0 Orientation, 1..8; 1 when absent or unusable
    // Progressive, several scans, or a first scan without every component: libjpeg-turbo
    // then keeps the coefficients of the whole frame, whatever the scale it decodes at.
    bool fullBuffered = false;
    qint64 frameBufferBytes = 0; // those coefficients, as libjpeg-turbo allocates them
    bool complete = false;       // every component has a scan and the end marker is there
};

JpegLayout ReadJpegLayout(QByteArrayView bytes);

// The Orientation tag (0x0112) of an Exif APP1 body ("Exif\0\0" + TIFF); 1 when absent,
// out of range or out of bounds.
int ExifOrientation(QByteArrayView app1Body);

struct PhotoHeader
{
    bool ok = false;
    QString message;   // Spanish, names the photo; empty on success
    bool jpeg = false; // decoded with TurboJPEG; otherwise QImageReader
    bool fullBuffered = false;
    qint64 frameBufferBytes = 0; // what the decoder keeps for the whole frame; 0 when it streams
    bool complete = true;        // false: a JPEG with a component never scanned, or cut short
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
    QString message;  // Spanish, names the photo; empty on success
    RgbImage image;   // upright, at sourceSize scaled by scale
    QSize sourceSize; // upright size of the photo as stored, what the size rules see
    DctScale scale;
};

// The most memory a decode at this scale takes: the decoder's own buffers, the decoded
// pixels and their upright copy (Qt's readers add their image and a converted copy).
qint64 DecodeBytes(const PhotoHeader &header, DctScale scale);

// Decodes at the given scale (only JPEG honours it) and turns the pixels upright.
// Refuses, before anything is allocated, photos whose frame holds more than maxPixels
// or whose decode would take more than maxPixels * DecodeBytesPerPixel bytes, and
// JPEGs that would come out in part grey: cut short, a component never scanned, or
// data the decoder had to skip.
DecodedPhoto DecodePhoto(const QByteArray &bytes, const PhotoHeader &header, DctScale scale, const QString &photoName,
                         qint64 maxPixels = DefaultMaxDecodedPixels);

// Pixels turned by an EXIF orientation value (2..8; anything else returns them as they are).
RgbImage ApplyOrientation(const RgbImage &stored, int orientation);
