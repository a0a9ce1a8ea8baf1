#pragma once

#include "generator/JpegEncoder.h"
#include "generator/PhotoDecoder.h"
#include "generator/PictureGeometry.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>

// One output asked of a photo: its size rule and the JPEG quality to encode it with.
struct PictureRequest
{
    SizeRule rule;
    int quality = FillQuality;
};

// The request a picture-size entry makes: quality 75 for fill, 80 for fit.
PictureRequest RequestForRule(const SizeRule &rule);

struct RenderedPicture
{
    QSize size;      // empty when nothing was produced
    QByteArray jpeg; // empty when nothing was produced
    QString message; // Spanish, set when the request could not be honoured
};

struct PhotoRenderResult
{
    bool ok = false;
    QString message;                // Spanish, names the photo; empty on success
    QList<RenderedPicture> outputs; // one per request, in request order
};

// Decodes the photo once, at the smallest DCT scale that still holds every output, and
// makes every output from that decode. A request with no usable size produces nothing
// for itself only. Reentrant and thread-safe: nothing is shared between calls, so
// photos can be rendered on a pool.
PhotoRenderResult RenderPhoto(const QByteArray &bytes, const QString &photoName, const QList<PictureRequest> &requests,
                              qint64 maxPixels = DefaultMaxDecodedPixels);

// The same from a file; the photo is named by its file name in messages.
PhotoRenderResult RenderPhotoFile(const QString &path, const QList<PictureRequest> &requests,
                                  qint64 maxPixels = DefaultMaxDecodedPixels);

// One output from a photo already decoded. The rule's geometry is computed on the
// photo's upright source size and mapped onto the decoded pixels.
RenderedPicture RenderRule(const DecodedPhoto &photo, const SizeRule &rule, int quality,
                           qint64 maxPixels = DefaultMaxDecodedPixels);

// The fill and fit outputs at their own qualities (75 and 80).
RenderedPicture RenderFill(const DecodedPhoto &photo, int width, int height);
RenderedPicture RenderFit(const DecodedPhoto &photo, int width, int height);
