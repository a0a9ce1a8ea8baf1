#pragma once

#include "generator/DesignTemplate.h"
#include "generator/GenerationSnapshot.h"
#include "generator/OutputFileList.h"
#include "generator/PhotoRenderer.h"
#include "generator/PictureGeometry.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

// The pictures of a run: product photos at every picture size of the template,
// the no-picture images and the agency's three pictures.
//
// Each call reserves the outputs' places in the list at once, so the list keeps
// the order in which the pictures were asked for, and hands the decoding and
// encoding to a pool of threads. The JPEG bytes go to files in the staging
// folder, not to memory. finish() waits for the pool and fills the places;
// places whose picture could not be made are dropped from the list.
class PictureOutput
{
public:
    // dataFolder holds the stored pictures (DBpath); stagingFolder receives the
    // rendered files and must exist. threads 0: one per core.
    PictureOutput(const DesignTemplate &design, QString dataFolder, QString stagingFolder, OutputFileList &output,
                  int threads = 0);
    ~PictureOutput();
    PictureOutput(const PictureOutput &) = delete;
    PictureOutput &operator=(const PictureOutput &) = delete;

    // Keeps every output made from a stored picture in folder, keyed by the file's
    // path, size and modification time and by the output asked for, so that a
    // later run takes it from there instead of decoding the photo again. The
    // least recently used outputs are removed once the folder holds more than
    // limitBytes. An empty folder: no cache.
    void setCacheFolder(const QString &folder, qint64 limitBytes);
    // How many photos were decoded so far (cache hits decode nothing).
    int decodedPhotoCount() const;

    // The template's PictureSize entries, in file order.
    void BuildPictureSizeList();
    const QList<int> &pictureSizeList() const;

    // One fill JPEG per picture size from the NoPictureImage entry, named with
    // "nopicture" for %%PICTUREID%%. Nothing without that entry.
    void OutputNoPictureImages();
    // Every picture of the product, in album order, at every picture size.
    void OutputProductPictures(const GenerationSnapshot &snapshot, qint64 productId);
    // Logo, extra picture and map, each through its entry's OPTIMALSIZE.
    void OutputCorporatePictures(const CorpInfoRow *corpInfo);

    // One stored picture of the data folder at one entry's params, outside a run
    // (the portal's photos): taken from the cache folder when a run left it there,
    // else rendered. Empty bytes, and the reason, when nothing can be made.
    static RenderedPicture RenderProductPicture(const QString &dataFolder, const QString &cacheFolder,
                                                const QString &picturePath, QStringView params);

    // Waits until every picture asked for is made (or, after a cancel, dropped)
    // and fills the list. Returns the Spanish notices of the photos skipped
    // (missing, damaged, too large), one per photo.
    QStringList finish(const std::atomic_bool *cancel = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
