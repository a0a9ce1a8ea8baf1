/*
 * Decodes picture files to the size they are shown at, either directly or on a thread pool. A
 * decode reads the header, fits the upright size to the box, decodes at a reduced scale and then
 * resizes to the exact target; a failure at a checked step ends it with a message instead of an
 * image. PictureLoader runs that path on pool threads and posts each result back to its own
 * thread, matched to the request by ticket.
 */
#include "editor/PictureThumbnails.h"

#include "generator/AreaResampler.h"
#include "generator/PhotoDecoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

QString PictureFileSizeText(qint64 bytes, const QLocale &locale)
{
    // Adding 1023 before the integer division rounds up: 1025 gives 2048 / 1024 = 2, while 1024
    // gives 2047 / 1024 = 1.
    const qint64 kilobytes = bytes <= 0 ? 0 : (bytes + 1023) / 1024;
    QLocale grouped = locale;
    // The caller's locale may have grouping switched off, so the flag is cleared on a copy.
    grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
    return grouped.toString(kilobytes);
}

bool IsPictureFileName(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QString extension = fileName.mid(dot + 1).toLower();
    return extension == u"bmp"_s || extension == u"jpg"_s || extension == u"jpeg"_s || extension == u"gif"_s;
}

namespace {

DisplayPicture Failed(const QString &message)
{
    DisplayPicture failed;
    failed.message = message;
    return failed;
}

QImage ToQImage(const RgbImage &pixels)
{
    QImage image(pixels.width, pixels.height, QImage::Format_RGB888);
    // QImage aligns its scan lines to 4 bytes, so rows are copied one by one: a row of 3 pixels
    // has 9 bytes but takes 12.
    for (int y = 0; y < pixels.height; ++y)
        std::memcpy(image.scanLine(y), pixels.row(y), pixels.stride());
    return image;
}

} // namespace

DisplayPicture DecodeForDisplay(const QByteArray &bytes, QSize box, int margin, const QString &name)
{
    const PhotoHeader header = ReadPhotoHeader(bytes, name);
    if (!header.ok)
        return Failed(header.message);
    // The box is fitted to the upright size, since an orientation that turns the picture swaps
    // width and height.
    const QSize upright = header.uprightSize();
    const QSize target = FitPictureInBox(upright, box, margin).size();
    if (target.isEmpty())
        return Failed(u"La fotografía %1 no tiene tamaño."_s.arg(name));
    const DctScale scale = ChooseDctScale(header, {RegionNeed{upright, target}});
    const DecodedPhoto photo = DecodePhoto(bytes, header, scale, name);
    if (!photo.ok)
        return Failed(photo.message);

    DisplayPicture shown;
    shown.ok = true;
    shown.sourceSize = photo.sourceSize;
    // Averaging needs at least the target's pixels on both sides; if either side is short, Qt's
    // smooth scaling takes over. The target already carries the aspect, so the scaling may ignore
    // it.
    if (photo.image.size() == target)
        shown.image = ToQImage(photo.image);
    else if (photo.image.width >= target.width() && photo.image.height >= target.height())
        shown.image = ToQImage(ResampleArea(photo.image, target));
    else // smaller than its box: drawn larger, smoothly
        shown.image = ToQImage(photo.image).scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return shown;
}

DisplayPicture DecodeFileForDisplay(const QString &path, QSize box, int margin)
{
    const QString name = QDir::toNativeSeparators(path);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return Failed(u"No se puede abrir el fichero %1."_s.arg(name));
    return DecodeForDisplay(file.readAll(), box, margin, QFileInfo(path).fileName());
}

PictureLoader::PictureLoader(int threads, QObject *parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(threads > 0 ? threads : std::clamp(QThread::idealThreadCount(), 1, 4));
}

PictureLoader::~PictureLoader()
{
    // Tasks not yet started are dropped and their tickets never reach decoded(). Running ones use
    // this object, so they must finish before its members are destroyed.
    m_pool.clear();
    m_pool.waitForDone();
}

quint64 PictureLoader::request(const QString &path, QSize box, int margin)
{
    // The counters have no lock and deliver() changes m_pending on the loader's thread, so
    // requests must be made from that thread too.
    const quint64 ticket = ++m_lastTicket;
    ++m_pending;
    m_pool.start([this, ticket, path, box, margin] {
        DisplayPicture picture = DecodeFileForDisplay(path, box, margin);
        // The loader waits for this task before it goes; the call runs on its thread.
        QMetaObject::invokeMethod(
            this, [this, ticket, picture = std::move(picture)] { deliver(ticket, picture); }, Qt::QueuedConnection);
    });
    return ticket;
}

void PictureLoader::deliver(quint64 ticket, const DisplayPicture &picture)
{
    // Lowered before the signal, so a slot that reads pending() no longer counts this picture.
    --m_pending;
    Q_EMIT decoded(ticket, picture);
}
