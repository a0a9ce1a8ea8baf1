#pragma once

#include "generator/AreaResampler.h"

#include <QByteArray>
#include <QString>

struct JpegEncodeResult
{
    bool ok = false;
    QString message; // Spanish, empty on success
    QByteArray bytes;
};

// Baseline JPEG, 3 channels, 4:2:0 chroma (what web browsers and the old encoder
// both expect), accurate DCT, a plain JFIF header and nothing else: no metadata.
// The same pixels and quality give the same bytes every time. Quality is clamped to
// 1..100. Thread-safe: every call uses its own encoder.
JpegEncodeResult EncodeJpeg(const RgbImage &image, int quality);
