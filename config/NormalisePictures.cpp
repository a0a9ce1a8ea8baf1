/*
 * Shrinks the photos of a folder in place and keeps each replaced original in a subfolder.
 * NormalisePictures lists the files once, hands them one at a time to NormalisePicture, and adds
 * up the sizes found on disk before and after each call. NormalisePicture reads the whole file,
 * decides on a target size from its header, renders, and then swaps files in a fixed order of
 * durable steps. The totals end in NormaliseSummaryText, which words the saving.
 */
#include "config/NormalisePictures.h"

#include "config/SafeFiles.h"
#include "core/PathText.h"
#include "generator/PhotoRenderer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

NormalisedPicture NormalisePicture(const QString &path, const QString &originalsFolder)
{
    // The outcome starts as Undecodable, so an early return that only sets a message reports the
    // file that way.
    NormalisedPicture result;
    const QString name = PathName(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.message = u"No se ha podido leer '%1'."_s.arg(name);
        return result;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    const PhotoHeader header = ReadPhotoHeader(bytes, name);
    if (!header.ok) {
        result.message = header.message;
        return result;
    }
    // Only the upright width decides: 800x1600 stays as it is although its height exceeds 1024,
    // while 1200x1600 is fitted into the square and becomes 768x1024.
    const QSize upright = header.uprightSize();
    QSize target;
    if (upright.width() > NormalisedSide)
        target = FitOutputSize(upright, {NormalisedSide, NormalisedSide});
    else if (bytes.startsWith("BM"))
        target = upright;
    // A default QSize is empty, so a photo that met neither condition above ends here with nothing
    // written.
    if (target.isEmpty()) {
        result.outcome = NormaliseOutcome::LeftAlone;
        return result;
    }
    const PhotoRenderResult rendered =
        RenderPhoto(bytes, name, {{{PictureRule::Fit, target.width(), target.height()}, FitQuality}});
    if (!rendered.ok || rendered.outputs.isEmpty() || rendered.outputs.first().jpeg.isEmpty()) {
        result.message = !rendered.ok
                             ? rendered.message
                             : u"No se ha podido convertir '%1': %2"_s.arg(
                                   name, rendered.outputs.isEmpty() ? QString() : rendered.outputs.first().message);
        return result;
    }

    // The suffix keeps the new photo out of the "pic*.dat" filter. The folder is created only
    // after the write succeeded, so an empty error below means that mkpath failed.
    QString error;
    const QString partial = path + u".qvnorm"_s;
    if (!WriteFileDurably(partial, rendered.outputs.first().jpeg, &error) || !QDir().mkpath(originalsFolder)) {
        QFile::remove(partial);
        result.message = error.isEmpty() ? u"No se ha podido crear la carpeta '%1'."_s.arg(originalsFolder) : error;
        return result;
    }
    const QString original = JoinPath(originalsFolder, name);
    const QString originalPartial = original + u".qvpart"_s;
    // A leftover from an interrupted run would make the hard link fail, because link does not
    // replace an existing name.
    QFile::remove(originalPartial);
    // The order matters: the original gets its second name in originalsFolder before the last
    // rename puts the new bytes over path. If a step fails, path still holds the original.
    if (!LinkOrCopy(path, originalPartial, &error) || !RenameDurably(originalPartial, original, &error) ||
        !RenameDurably(partial, path, &error)) {
        QFile::remove(partial);
        QFile::remove(originalPartial);
        result.message = error;
        return result;
    }
    result.outcome = NormaliseOutcome::Rewritten;
    return result;
}

// A megabyte is a million bytes here. From 8,000,000 to 7,000,000 bytes the saving is 1.0 MB and
// 12.5%, shown as 12. A total of zero gives 0% instead of a division by zero, and files that grew
// give a negative saving.
QString NormaliseSummaryText(int rewritten, qint64 before, qint64 after)
{
    const qint64 saved = before - after;
    const double percentage = before > 0 ? double(saved) / double(before) * 100.0 : 0.0;
    // nearbyint follows the default rounding mode, to nearest with halves to even.
    return u"Normalizadas %1 fotografías. Ahorro de %2MB (%3%)"_s.arg(rewritten)
        .arg(QLocale().toString(double(saved) / 1'000'000.0, 'f', 1))
        .arg(qint64(std::nearbyint(percentage)));
}

NormaliseSummary NormalisePictures(const QString &dataFolder, const ToolMonitor &monitor)
{
    NormaliseSummary summary;
    const QDir folder(dataFolder);
    if (!folder.exists()) {
        summary.message = u"No existe la carpeta de datos '%1'."_s.arg(QDir::toNativeSeparators(dataFolder));
        return summary;
    }
    // The list is fixed before the first photo is touched, so files created during the run never
    // join it.
    const QStringList names = folder.entryList({u"pic*.dat"_s}, QDir::Files | QDir::Hidden, QDir::Name);
    summary.photos = int(names.size());
    if (names.isEmpty()) {
        summary.ok = true;
        summary.message = u"No hay fotografías en la carpeta de datos: no hay nada que normalizar."_s;
        return summary;
    }
    const QString originals = folder.filePath(u"OriginalPics"_s);
    QStringList failures;
    for (qsizetype index = 0; index < names.size(); ++index) {
        // Cancelling is looked at between photos only, so a photo already begun is finished.
        if (monitor.cancelled()) {
            summary.cancelled = true;
            break;
        }
        monitor.progress(index, names.size());
        const QString path = folder.filePath(names.at(index));
        // Both sizes come from the disk through a new QFileInfo. A photo left alone adds the same
        // number to both totals: it saves nothing but still lowers the percentage.
        const qint64 before = QFileInfo(path).size();
        const NormalisedPicture picture = NormalisePicture(path, originals);
        const qint64 after = QFileInfo(path).size();
        summary.bytesBefore += before;
        summary.bytesAfter += after;
        if (picture.outcome == NormaliseOutcome::Rewritten)
            ++summary.rewritten;
        else if (picture.outcome == NormaliseOutcome::Undecodable) {
            summary.undecodable << names.at(index);
            failures << picture.message;
        }
    }
    monitor.progress(names.size(), names.size());
    summary.ok = true;
    summary.message = NormaliseSummaryText(summary.rewritten, summary.bytesBefore, summary.bytesAfter);
    if (summary.cancelled)
        summary.message += u"\n\nSe ha cancelado antes de terminar; las fotografías restantes no se han tocado."_s;
    if (!summary.undecodable.isEmpty()) {
        summary.message += u"\n\nNo se han podido leer como fotografía, y se han dejado como estaban: "_s +
                           summary.undecodable.join(u", "_s);
    }
    return summary;
}
