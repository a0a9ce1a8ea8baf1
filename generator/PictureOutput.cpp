#include "generator/PictureOutput.h"

#include "core/DataFolderPath.h"
#include "core/Md5.h"
#include "generator/PageText.h"
#include "generator/PhotoRenderer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Queued photos hold only their path and requests, so a few per thread keep the
// pool busy without the caller running far ahead of it.
constexpr int PhotosInFlightPerThread = 2;

// A stored picture larger than any the decoder would accept is not read at all.
constexpr qint64 MaxPictureFileBytes = 4 * DefaultMaxDecodedPixels + 1024 * 1024;

// One output of a photo: what to make and where it goes in the list.
struct PlacedRequest
{
    PictureRequest request;
    qsizetype listIndex = -1;
};

// One photo to decode once and render at every placed request.
struct PhotoJob
{
    qsizetype sequence = 0; // order of the call that asked for it, for the notices
    QString filePath;       // read on the worker; empty when bytes are given
    QByteArray bytes;
    QString photoName; // how messages name it
    QString subject;   // the notice's head: which photo of what
    QList<PlacedRequest> outputs;
};

struct StagedOutput
{
    qsizetype listIndex = -1;
    QString path;
    qint64 size = 0;
    QString digest;
};

// The reasons of the decoder are sentences of their own; the short ones here continue the head.
QString noticeFor(const QString &subject, const QString &reason)
{
    if (!reason.isEmpty() && reason.at(0).isUpper())
        return subject + u". "_s + reason;
    return subject + u": "_s + reason;
}

} // namespace

struct PictureOutput::Impl
{
    Impl(const DesignTemplate &design, QString dataFolder, QString stagingFolder, OutputFileList &output, int threads)
        : design(design), dataFolder(std::move(dataFolder)), stagingFolder(std::move(stagingFolder)), output(output),
          threadCount(threads > 0 ? threads : std::max(1, QThread::idealThreadCount()))
    {
        pool.setMaxThreadCount(threadCount);
        maxInFlight = threadCount * PhotosInFlightPerThread;
    }

    // The job for a picture file of the data folder, or nothing (and a notice)
    // when the file is missing or its name reaches outside the folder, which
    // would read a file the catalog does not own.
    std::optional<PhotoJob> storedPhotoJob(const QString &subject, const QString &fileName)
    {
        const qsizetype sequence = nextSequence++;
        if (!IsSafeSiteName(fileName)) {
            addNotice(sequence, noticeFor(subject, u"el nombre del fichero no está dentro de la carpeta de datos."_s));
            return std::nullopt;
        }
        // A link in the data folder may lead anywhere: only files inside it are published.
        const FolderPathResult resolved = ResolveInsideFolder(dataFolder, fileName);
        if (!resolved.ok()) {
            addNotice(sequence, noticeFor(subject, resolved.message));
            return std::nullopt;
        }
        const QString &path = resolved.path;
        if (!QFileInfo(path).isFile()) {
            addNotice(sequence, noticeFor(subject, u"el fichero no existe."_s));
            return std::nullopt;
        }
        PhotoJob job;
        job.sequence = sequence;
        job.filePath = path;
        job.photoName = QFileInfo(fileName).fileName();
        job.subject = subject;
        return job;
    }

    void addNotice(qsizetype sequence, const QString &text)
    {
        const std::lock_guard lock(mutex);
        notices.emplace(sequence, text);
    }

    void submit(PhotoJob job);
    void render(const PhotoJob &job);
    static QString cacheKey(const QString &identity, const PictureRequest &request);
    void trimCache();

    const DesignTemplate &design;
    const QString dataFolder;
    const QString stagingFolder;
    OutputFileList &output;
    const int threadCount;
    int maxInFlight = 2;
    QList<int> sizeList;
    qsizetype nextSequence = 0;

    // std primitives rather than Qt's: thread sanitizer understands them.
    std::mutex mutex;
    std::condition_variable changed;
    int inFlight = 0;
    std::atomic_bool stop = false;
    QList<StagedOutput> staged;
    std::multimap<qsizetype, QString> notices;
    QString cacheFolder;
    qint64 cacheLimitBytes = 0;
    std::atomic_int decodedPhotos = 0;
    std::atomic_bool cacheGrew = false;

    QThreadPool pool; // last: destroyed (and waited for) before what its jobs use
};

void PictureOutput::Impl::submit(PhotoJob job)
{
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return inFlight < maxInFlight; });
        ++inFlight;
    }
    pool.start([this, job = std::move(job)]() {
        if (!stop.load(std::memory_order_acquire))
            render(job);
        const std::lock_guard lock(mutex);
        --inFlight;
        changed.notify_all();
    });
}

// The cache key of one output of a stored picture: the file as it is now (path,
// size, modification time) and what is made of it. Bump the version whenever the
// decoder, the resampler or the encoder would give other bytes for the same input.
QString PictureOutput::Impl::cacheKey(const QString &identity, const PictureRequest &request)
{
    static constexpr int RenderingVersion = 2;
    const QString text = identity + u"|%1|%2x%3|q%4|v%5"_s.arg(int(request.rule.rule))
                                        .arg(request.rule.width)
                                        .arg(request.rule.height)
                                        .arg(request.quality)
                                        .arg(RenderingVersion);
    return Md5Hex(text.toUtf8());
}

void PictureOutput::Impl::render(const PhotoJob &job)
{
    // Outputs made earlier from the same file, unchanged since, are taken from the
    // cache: a product whose price changed does not have its photos decoded again.
    QList<QByteArray> made(job.outputs.size());
    QStringList cachePaths(job.outputs.size());
    if (!cacheFolder.isEmpty() && !job.filePath.isEmpty()) {
        const QFileInfo info(job.filePath);
        const QString identity = info.absoluteFilePath() + u'|' + QString::number(info.size()) + u'|' +
                                 QString::number(info.lastModified().toMSecsSinceEpoch());
        for (qsizetype i = 0; i < job.outputs.size(); ++i) {
            cachePaths[i] = QDir(cacheFolder).filePath(cacheKey(identity, job.outputs.at(i).request) + u".jpg"_s);
            QFile cached(cachePaths.at(i));
            if (cached.open(QIODevice::ReadWrite)) {
                made[i] = cached.readAll();
                // Whole JPEG files only: anything else is made again.
                if (!made.at(i).startsWith("\xFF\xD8") || !made.at(i).endsWith("\xFF\xD9")) {
                    made[i].clear();
                    continue;
                }
                // Recently used entries are the last ones the trimming removes.
                cached.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
            }
        }
    }
    // One output missing means a decode, and then every output is made from it:
    // the decode's scale depends on all the sizes asked for, so making only the
    // missing ones could give other bytes than a run without the cache.
    QList<qsizetype> missing;
    if (std::any_of(made.cbegin(), made.cend(), [](const QByteArray &bytes) { return bytes.isEmpty(); }))
        for (qsizetype i = 0; i < job.outputs.size(); ++i)
            missing.append(i);

    QString firstFailure;
    if (!missing.isEmpty()) {
        QByteArray bytes = job.bytes;
        if (!job.filePath.isEmpty()) {
            QFile file(job.filePath);
            if (!file.open(QIODevice::ReadOnly)) {
                addNotice(job.sequence,
                          noticeFor(job.subject, u"no se puede abrir el fichero (%1)."_s.arg(file.errorString())));
                return;
            }
            if (file.size() > MaxPictureFileBytes) {
                addNotice(job.sequence, noticeFor(job.subject, u"el fichero es demasiado grande."_s));
                return;
            }
            bytes = file.readAll();
        }
        QList<PictureRequest> requests;
        requests.reserve(missing.size());
        for (const qsizetype i : std::as_const(missing))
            requests.append(job.outputs.at(i).request);
        decodedPhotos.fetch_add(1, std::memory_order_relaxed);
        const PhotoRenderResult rendered = RenderPhoto(bytes, job.photoName, requests);
        bytes = QByteArray();
        if (!rendered.ok) {
            addNotice(job.sequence, noticeFor(job.subject, rendered.message));
            return;
        }
        for (qsizetype m = 0; m < missing.size(); ++m) {
            const RenderedPicture &picture = rendered.outputs.at(m);
            const qsizetype i = missing.at(m);
            if (picture.jpeg.isEmpty()) {
                if (firstFailure.isEmpty() && !picture.message.isEmpty())
                    firstFailure = picture.message;
                continue;
            }
            made[i] = picture.jpeg;
            if (!cachePaths.at(i).isEmpty()) {
                // A cache that cannot be written only costs speed.
                if (WriteFileReplacing(cachePaths.at(i), picture.jpeg))
                    cacheGrew.store(true, std::memory_order_relaxed);
            }
        }
    }

    QList<StagedOutput> staged;
    for (qsizetype i = 0; i < job.outputs.size(); ++i) {
        if (stop.load(std::memory_order_acquire))
            return;
        const QByteArray &jpeg = made.at(i);
        if (jpeg.isEmpty())
            continue;
        // The list index is unique within the run's list, so it names the staged file.
        const qsizetype index = job.outputs.at(i).listIndex;
        const QString path = QDir(stagingFolder).filePath(u"picture-%1.jpg"_s.arg(index));
        QString error;
        if (!WriteWholeFile(path, jpeg, &error)) {
            if (firstFailure.isEmpty())
                firstFailure = u"no se puede guardar en la carpeta temporal «%1»: %2."_s.arg(
                    QDir::toNativeSeparators(stagingFolder), error);
            continue;
        }
        staged.append({index, path, jpeg.size(), Md5Hex(jpeg)});
    }
    const std::lock_guard lock(mutex);
    this->staged.append(staged);
    if (!firstFailure.isEmpty())
        notices.emplace(job.sequence, noticeFor(job.subject, firstFailure));
}

void PictureOutput::Impl::trimCache()
{
    // Only new outputs can take the cache over its limit.
    if (cacheFolder.isEmpty() || cacheLimitBytes <= 0 || !cacheGrew.exchange(false))
        return;
    QFileInfoList entries = QDir(cacheFolder).entryInfoList({u"*.jpg"_s}, QDir::Files, QDir::Unsorted);
    qint64 total = 0;
    for (const QFileInfo &entry : std::as_const(entries))
        total += entry.size();
    if (total <= cacheLimitBytes)
        return;
    std::sort(entries.begin(), entries.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() > b.lastModified(); });
    // Newest first: the oldest go until the cache fits its limit again.
    while (total > cacheLimitBytes && !entries.isEmpty()) {
        const QFileInfo oldest = entries.takeLast();
        if (QFile::remove(oldest.filePath()))
            total -= oldest.size();
    }
}

PictureOutput::PictureOutput(const DesignTemplate &design, QString dataFolder, QString stagingFolder,
                             OutputFileList &output, int threads)
    : d(std::make_unique<Impl>(design, std::move(dataFolder), std::move(stagingFolder), output, threads))
{
}

PictureOutput::~PictureOutput()
{
    d->stop.store(true, std::memory_order_release);
    d->pool.waitForDone();
}

void PictureOutput::BuildPictureSizeList()
{
    d->sizeList.clear();
    const QList<TemplateEntry> &entries = d->design.entries();
    for (int i = 0; i < entries.size(); ++i)
        if (entries.at(i).kind == qint16(EntryKind::PictureSize))
            d->sizeList.append(i);
}

RenderedPicture PictureOutput::RenderProductPicture(const QString &dataFolder, const QString &cacheFolder,
                                                    const QString &picturePath, QStringView params)
{
    RenderedPicture none;
    const SizeRule rule = ParseSizeRule(params);
    if (rule.rule == PictureRule::None)
        return none;
    if (!IsSafeSiteName(picturePath)) {
        none.message = u"el nombre del fichero no está dentro de la carpeta de datos."_s;
        return none;
    }
    const FolderPathResult resolved = ResolveInsideFolder(dataFolder, picturePath);
    if (!resolved.ok()) {
        none.message = resolved.message;
        return none;
    }
    const QFileInfo info(resolved.path);
    if (!info.isFile()) {
        none.message = u"el fichero no existe."_s;
        return none;
    }
    const PictureRequest request = RequestForRule(rule);
    if (!cacheFolder.isEmpty()) {
        const QString identity = info.absoluteFilePath() + u'|' + QString::number(info.size()) + u'|' +
                                 QString::number(info.lastModified().toMSecsSinceEpoch());
        QFile cached(QDir(cacheFolder).filePath(Impl::cacheKey(identity, request) + u".jpg"_s));
        if (cached.open(QIODevice::ReadOnly)) {
            const QByteArray jpeg = cached.readAll();
            if (jpeg.startsWith("\xFF\xD8") && jpeg.endsWith("\xFF\xD9"))
                return {QSize(), jpeg, QString()};
        }
    }
    // Not written to the cache: a run's outputs there come from one decode for
    // all its sizes, and one made alone could differ from it.
    if (info.size() > MaxPictureFileBytes) {
        none.message = u"el fichero es demasiado grande."_s;
        return none;
    }
    const PhotoRenderResult rendered = RenderPhotoFile(resolved.path, {request});
    if (!rendered.ok || rendered.outputs.isEmpty()) {
        none.message = rendered.message;
        return none;
    }
    return rendered.outputs.constFirst();
}

void PictureOutput::setCacheFolder(const QString &folder, qint64 limitBytes)
{
    d->cacheFolder = folder;
    d->cacheLimitBytes = limitBytes;
    if (!folder.isEmpty() && !QDir().mkpath(folder))
        d->cacheFolder.clear();
}

int PictureOutput::decodedPhotoCount() const
{
    return d->decodedPhotos.load(std::memory_order_relaxed);
}

const QList<int> &PictureOutput::pictureSizeList() const
{
    return d->sizeList;
}

void PictureOutput::OutputNoPictureImages()
{
    const int entryIndex = d->design.FindEntryByKind(EntryKind::NoPictureImage);
    if (entryIndex < 0)
        return;
    PhotoJob job;
    job.sequence = d->nextSequence++;
    job.bytes = d->design.EntryBlock(entryIndex);
    job.photoName = WithoutPadding(d->design.entries().at(entryIndex).name);
    job.subject = u"No se ha podido generar la imagen «sin foto» de la plantilla"_s;
    for (const int sizeIndex : std::as_const(d->sizeList)) {
        const TemplateEntry &entry = d->design.entries().at(sizeIndex);
        // A fit entry gets the image at its own size: only RESIZE changes its size here.
        SizeRule rule{PictureRule::OwnSize, 0, 0};
        if (entry.params.contains(u"RESIZE")) {
            rule = ParseSizeRule(entry.params);
            if (rule.rule != PictureRule::Fill)
                continue;
        }
        const QString name = ReplacePlaceholder(WithoutPadding(entry.name), u"%%PICTUREID%%"_s, u"nopicture"_s);
        const qsizetype index = d->output.reserveFile(name, QString());
        if (index >= 0)
            job.outputs.append({{rule, FillQuality}, index});
    }
    if (!job.outputs.isEmpty())
        d->submit(std::move(job));
}

void PictureOutput::OutputProductPictures(const GenerationSnapshot &snapshot, qint64 productId)
{
    const ProductRow *product = snapshot.product(productId);
    const QString reference = product ? product->ProductRef.trimmed() : QString();
    for (const PictureRow *picture : snapshot.picturesOfProduct(productId)) {
        const QString pictureId = QString::number(picture->PictureId);
        const QString &fileName = picture->PicturePath;
        std::optional<PhotoJob> job = d->storedPhotoJob(
            reference.isEmpty()
                ? u"No se ha podido generar la foto %1 «%2»"_s.arg(pictureId, fileName)
                : u"No se ha podido generar la foto %1 «%2» de la referencia %3"_s.arg(pictureId, fileName, reference),
            fileName);
        if (!job)
            continue;
        for (const int sizeIndex : std::as_const(d->sizeList)) {
            const TemplateEntry &entry = d->design.entries().at(sizeIndex);
            const SizeRule rule = ParseSizeRule(entry.params);
            if (rule.rule == PictureRule::None)
                continue;
            const QString name = ReplacePlaceholder(WithoutPadding(entry.name), u"%%PICTUREID%%"_s, pictureId);
            const qsizetype index = d->output.reserveFile(name, QString());
            if (index >= 0)
                job->outputs.append({RequestForRule(rule), index});
        }
        if (!job->outputs.isEmpty())
            d->submit(std::move(*job));
    }
}

void PictureOutput::OutputCorporatePictures(const CorpInfoRow *corpInfo)
{
    if (!corpInfo)
        return;
    const std::pair<EntryKind, const QString *> pairs[] = {
        {EntryKind::LogoPicture, &corpInfo->CorpLogo},
        {EntryKind::ExtraPicture, &corpInfo->ExtraPicture},
        {EntryKind::MapPicture, &corpInfo->FindUsMap},
    };
    for (const auto &[kind, field] : pairs) {
        const QString fileName = field->trimmed();
        const int entryIndex = d->design.FindEntryByKind(kind);
        if (fileName.isEmpty() || entryIndex < 0)
            continue;
        const TemplateEntry &entry = d->design.entries().at(entryIndex);
        // Only OPTIMALSIZE counts for these; a RESIZE beside it is ignored.
        if (!entry.params.contains(u"OPTIMALSIZE"))
            continue;
        const QSize box = ParseSizeText(TemplateParam(entry.params, u"OPTIMALSIZE"));
        if (box.width() <= 0 || box.height() <= 0)
            continue;
        std::optional<PhotoJob> job =
            d->storedPhotoJob(u"No se ha podido generar la imagen corporativa «%1»"_s.arg(fileName), fileName);
        if (!job)
            continue;
        const qsizetype index = d->output.reserveFile(WithoutPadding(entry.name), QString());
        if (index < 0)
            continue;
        job->outputs.append({{{PictureRule::Fit, box.width(), box.height()}, FitQuality}, index});
        d->submit(std::move(*job));
    }
}

QStringList PictureOutput::finish(const std::atomic_bool *cancel)
{
    {
        std::unique_lock lock(d->mutex);
        while (d->inFlight > 0) {
            if (cancel && cancel->load(std::memory_order_acquire))
                d->stop.store(true, std::memory_order_release);
            // Short waits so that a cancel is seen while photos are still queued.
            d->changed.wait_for(lock, std::chrono::milliseconds(50));
        }
    }
    d->pool.waitForDone();

    QList<StagedOutput> staged;
    std::multimap<qsizetype, QString> notices;
    {
        const std::lock_guard lock(d->mutex);
        staged.swap(d->staged);
        notices.swap(d->notices);
    }
    for (const StagedOutput &file : std::as_const(staged))
        d->output.fillStaged(file.listIndex, file.path, file.size, file.digest);
    d->output.dropPending();
    d->trimCache();
    // Later calls start afresh (a cancel holds for the run it stopped only).
    d->stop.store(false, std::memory_order_release);

    QStringList texts;
    for (const auto &notice : notices)
        texts.append(notice.second);
    return texts;
}
