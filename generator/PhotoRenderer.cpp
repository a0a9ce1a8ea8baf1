/*
 * Turns the bytes of one photo into resized JPEGs. The header alone gives the upright size, from
 * which the geometry of each request is worked out to choose a single decode scale; the photo is
 * then decoded once, and RenderRule crops, resamples and encodes each output from it. A header or
 * decode failure fails the whole result, while a failure in one output stays in that output's
 * message.
 */
#include "generator/PhotoRenderer.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

// Every rule but Fit takes FillQuality, OwnSize included.
PictureRequest RequestForRule(const SizeRule &rule)
{
    return {rule, rule.rule == PictureRule::Fit ? FitQuality : FillQuality};
}

RenderedPicture RenderRule(const DecodedPhoto &photo, const SizeRule &rule, int quality, qint64 maxPixels)
{
    RenderedPicture picture;
    // The reason stays in photo.message; the picture comes back empty and without a message.
    if (!photo.ok)
        return picture;
    const PictureGeometry geometry = GeometryFor(rule, photo.sourceSize);
    if (geometry.isEmpty())
        return picture;
    // Widened before multiplying: 50000 × 50000 would overflow an int. Checked before resampling,
    // since a small photo can still be asked for a huge output.
    if (qint64(geometry.outputSize.width()) * geometry.outputSize.height() > maxPixels) {
        picture.message = u"El tamaño de imagen pedido (%1 × %2 píxeles) es demasiado grande."_s.arg(
            QString::number(geometry.outputSize.width()), QString::number(geometry.outputSize.height()));
        return picture;
    }
    const double factor = double(photo.scale.num) / photo.scale.denom;
    const QRect &region = geometry.sourceRegion;
    // Geometry is in full-size pixels, the image in decoded ones. At scale 3/8 a region starting
    // at y = 50 starts at 18.75 here; the fraction is kept so that the crop does not shift.
    const QRectF decodedRegion(region.x() * factor, region.y() * factor, region.width() * factor,
                               region.height() * factor);
    const RgbImage scaled = ResampleArea(photo.image, decodedRegion, geometry.outputSize);
    JpegEncodeResult encoded = EncodeJpeg(scaled, quality);
    if (!encoded.ok) {
        picture.message = encoded.message;
        return picture;
    }
    picture.size = scaled.size();
    picture.jpeg = std::move(encoded.bytes);
    return picture;
}

RenderedPicture RenderFill(const DecodedPhoto &photo, int width, int height)
{
    return RenderRule(photo, {PictureRule::Fill, width, height}, FillQuality);
}

RenderedPicture RenderFit(const DecodedPhoto &photo, int width, int height)
{
    return RenderRule(photo, {PictureRule::Fit, width, height}, FitQuality);
}

PhotoRenderResult RenderPhoto(const QByteArray &bytes, const QString &photoName, const QList<PictureRequest> &requests,
                              qint64 maxPixels)
{
    PhotoRenderResult result;
    // Sized before any return, so that callers can index outputs by request even after a failure.
    result.outputs.resize(requests.size());
    const PhotoHeader header = ReadPhotoHeader(bytes, photoName);
    if (!header.ok) {
        result.message = header.message;
        return result;
    }
    QList<RegionNeed> needs;
    for (const PictureRequest &request : requests) {
        // Requests that produce nothing are left out, so they cannot influence the decode scale.
        const PictureGeometry geometry = GeometryFor(request.rule, header.uprightSize());
        if (!geometry.isEmpty())
            needs.append({geometry.sourceRegion.size(), geometry.outputSize});
    }
    result.ok = true;
    if (needs.isEmpty())
        return result; // nothing asked: no need to decode
    const DecodedPhoto photo = DecodePhoto(bytes, header, ChooseDctScale(header, needs), photoName, maxPixels);
    if (!photo.ok) {
        result.ok = false;
        result.message = photo.message;
        return result;
    }
    // Walks requests, not needs: needs skips the empty ones, so its indexes may not match the
    // outputs.
    for (qsizetype i = 0; i < requests.size(); ++i)
        result.outputs[i] = RenderRule(photo, requests[i].rule, requests[i].quality, maxPixels);
    return result;
}

PhotoRenderResult RenderPhotoFile(const QString &path, const QList<PictureRequest> &requests, qint64 maxPixels)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        PhotoRenderResult result;
        result.outputs.resize(requests.size());
        result.message = u"No se puede abrir la foto «%1»."_s.arg(name);
        return result;
    }
    return RenderPhoto(file.readAll(), name, requests, maxPixels);
}
