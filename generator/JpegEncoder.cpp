/*
 * Compresses an RGB image to JPEG bytes in memory with TurboJPEG. Each failure returns early with
 * ok still false and a Spanish message; ok turns true only once the bytes are in the result.
 */
#include "generator/JpegEncoder.h"

#include <turbojpeg.h>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct HandleCloser
{
    // unique_ptr skips the deleter for a null handle, so a failed tjInitCompress never gets here.
    void operator()(void *handle) const { tjDestroy(handle); }
};

} // namespace

JpegEncodeResult EncodeJpeg(const RgbImage &image, int quality)
{
    JpegEncodeResult result;
    // The encoder reads stride times height bytes, so a shorter buffer would be read past its end.
    if (image.isEmpty() || image.pixels.size() < image.stride() * std::size_t(image.height)) {
        result.message = u"No se puede codificar como JPEG una imagen vacía."_s;
        return result;
    }
    const std::unique_ptr<void, HandleCloser> handle(tjInitCompress());
    if (!handle) {
        result.message = u"No se ha podido preparar el codificador JPEG."_s;
        return result;
    }
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    const int status = tjCompress2(handle.get(), image.pixels.data(), image.width, int(image.stride()), image.height,
                                   TJPF_RGB, &jpeg, &size, TJSAMP_420, std::clamp(quality, 1, 100), TJFLAG_ACCURATEDCT);
    if (status != 0 || !jpeg) {
        result.message = u"No se ha podido codificar la imagen como JPEG: %1."_s.arg(
            QString::fromLocal8Bit(tjGetErrorStr2(handle.get())));
        tjFree(jpeg);
        return result;
    }
    // QByteArray copies the bytes, so TurboJPEG's own buffer can be freed next.
    result.bytes = QByteArray(reinterpret_cast<const char *>(jpeg), qsizetype(size));
    tjFree(jpeg);
    result.ok = true;
    return result;
}
