// bench_photos: how fast the photo pipeline turns camera-sized photos into the
// picture sizes of the shipped template, against vipsthumbnail run the way a
// user would run it (one call per size and photo), and how a whole-site
// generation of a large catalog behaves in time and memory.
//
// Every measured part runs in a child process of its own (this program again,
// with --child), so that each peak RSS belongs to that part alone and CPU
// affinity can be narrowed for the one- and two-core figures.
//
//   bench_photos [--quick] [--photos N] [--products P] [--distinct D] [--work DIR]
//                [--no-vips] [--no-catalog] [--keep]

#include "demo/DemoPhotos.h"
#include "generator/AreaResampler.h"
#include "generator/DesignTemplate.h"
#include "generator/GenerationSnapshot.h"
#include "generator/JpegEncoder.h"
#include "generator/OutputFileList.h"
#include "generator/PhotoDecoder.h"
#include "generator/PhotoRenderer.h"
#include "generator/PictureOutput.h"
#include "generator/SiteGenerator.h"
#include "generator/TemplateSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QLocale>
#include <QProcess>
#include <QThread>

#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

// Measures in child processes and reports in the parent. The parent prepares photos, templates and
// a catalog folder, then starts this program once per measured part and reads the figures from the
// RESULT line the child prints. The processes otherwise share only files in the work folder, so
// the parent runs its children one at a time and clears staging between runs. The order of the
// catalog runs matters: the full generation fills the picture cache that the changed-only run then
// draws on, and the photos are renewed last to make that cache miss.
extern char **environ;

using namespace Qt::StringLiterals;

namespace {

// Photos kept in the work folder are recognized by file name alone. After a change to the size or
// quality, the old files must be deleted to be drawn again.
constexpr QSize PhotoSize(4000, 3000);
constexpr int PhotoQuality = 90;
// Picture ids follow from this: product p owns the ids from (p - 1) * 8 + 1 to p * 8. The
// snapshot, the linked files and the renewal of photos all count on it.
constexpr int PicturesPerProduct = 8;
// These are the products with the highest ids: with 100 products, 91 to 100.
constexpr int ChangedProducts = 10;

// The flush shows progress at once during long runs, also when stdout is a pipe or a file.
void say(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Goes to stderr, apart from the RESULT line on stdout. In a child the exit status of 1 makes
// runChild stop the parent as well.
[[noreturn]] void fail(const QString &text)
{
    std::fprintf(stderr, "bench_photos: %s\n", text.toUtf8().constData());
    std::exit(1);
}

// The peak resident size of this process image. getrusage's ru_maxrss would do,
// but Linux carries it over fork and exec, so a child started by a large parent
// reports the parent's peak; VmHWM belongs to the current image only.
long peakRssKb()
{
    // The line looks like "VmHWM:   123456 kB": the label is cut off, the padding trimmed, and the
    // first word is the number in kilobytes.
    QFile status(u"/proc/self/status"_s);
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    // Used if /proc can't be read or has no such line; on Linux ru_maxrss is in kilobytes too, so
    // callers need no conversion.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Counts the CPUs this process may use, which can be fewer than the machine has, for instance
// under taskset. If the mask can't be read, Qt's figure stands in, at least 1.
int allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return std::max(1, QThread::idealThreadCount());
    return CPU_COUNT(&set);
}

// Keeps the first count CPUs this process may run on; its children inherit that.
void limitCpus(int count)
{
    cpu_set_t current;
    CPU_ZERO(&current);
    // A count of 0 leaves the affinity alone; the child that draws the photos is started that way.
    if (count <= 0 || sched_getaffinity(0, sizeof(current), &current) != 0)
        return;
    cpu_set_t wanted;
    CPU_ZERO(&wanted);
    int kept = 0;
    // Takes the lowest-numbered allowed CPUs: from 2, 3, 6 and 7 with a count of 2 it keeps 2 and
    // 3. With fewer allowed than asked for, it keeps them all.
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < count; ++cpu) {
        if (CPU_ISSET(cpu, &current)) {
            CPU_SET(cpu, &wanted);
            ++kept;
        }
    }
    // Going on would print figures under a number of cores that was not in force.
    if (sched_setaffinity(0, sizeof(wanted), &wanted) != 0)
        fail(u"no se puede limitar los procesadores a %1"_s.arg(count));
}

// Index 7 gives "photo-007.jpg". Parent and children find the photos by this name, so it must
// depend on nothing but the index.
QString photoName(int index)
{
    return u"photo-%1.jpg"_s.arg(index, 3, 10, QChar(u'0'));
}

RgbImage rgbOf(const QImage &source)
{
    // QImage pads each scan line to a multiple of four bytes, so the rows are copied one at a
    // time: three RGB pixels are 9 bytes but take 12 in the QImage.
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    RgbImage rgb(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        std::copy_n(image.constScanLine(y), rgb.stride(), rgb.row(y));
    return rgb;
}

// Realistic photos (scenes with grain and vignette) at camera size, made once and
// kept in the work folder for the next runs.
void ensurePhotos(const QString &folder, int count)
{
    QDir().mkpath(folder);
    // Collects just the indexes whose file is absent, so a larger count adds to the photos already
    // there.
    QList<int> missing;
    for (int i = 0; i < count; ++i)
        if (!QFileInfo::exists(QDir(folder).filePath(photoName(i))))
            missing.append(i);
    if (missing.isEmpty())
        return;
    say(u"Generando %1 fotos de %2x%3 (q%4) en %5 ..."_s.arg(missing.size())
            .arg(PhotoSize.width())
            .arg(PhotoSize.height())
            .arg(PhotoQuality)
            .arg(folder));
    QElapsedTimer timer;
    timer.start();
    // The workers share this counter: each takes the next position in missing until it passes the
    // end, so no photo is drawn twice and a slow one doesn't hold up the rest.
    std::atomic_int next = 0;
    std::atomic_bool failed = false;
    const auto work = [&]() {
        for (int n = next++; n < missing.size(); n = next++) {
            const int index = missing.at(n);
            static constexpr std::array scenes{demo::PhotoScene::HouseFront, demo::PhotoScene::Interior,
                                               demo::PhotoScene::Garden, demo::PhotoScene::SeaView};
            // Scene and seed depend on the index alone, so a photo comes out the same whichever
            // thread draws it. Index 5 gives the second scene and the seed 39612.
            const QImage drawn =
                demo::DrawPhoto(scenes[std::size_t(index) % scenes.size()], PhotoSize, quint32(index * 7919 + 17));
            const JpegEncodeResult encoded = EncodeJpeg(rgbOf(drawn), PhotoQuality);
            const QString path = QDir(folder).filePath(photoName(index));
            // Written under a ".part" name and renamed when complete. An interrupted run thus
            // leaves no half photo under the final name, which the next run would take as done.
            QFile file(path + u".part"_s);
            if (!encoded.ok || !file.open(QIODevice::WriteOnly) || file.write(encoded.bytes) != encoded.bytes.size()) {
                failed = true;
                return;
            }
            file.close();
            QFile::rename(path + u".part"_s, path);
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < std::max(1, QThread::idealThreadCount()); ++i)
        workers.emplace_back(work);
    // The threads use local variables by reference and may still set failed, so they are joined
    // before it is read.
    for (std::thread &worker : workers)
        worker.join();
    if (failed)
        fail(u"no se han podido generar las fotos"_s);
    say(u"  hechas en %1 s"_s.arg(timer.elapsed() / 1000.0, 0, 'f', 1));
}

// The two texts of a picture size entry: the pattern for the output file name and the rule, such
// as "RESIZE=120X90".
struct SizeEntry
{
    QString name;
    QString params;
};

// The picture sizes of the shipped standard template, or a fixed list like its
// own while that template is not built.
QList<SizeEntry> shippedPictureSizes(QString *source)
{
    // The fixed list is also the answer if the template can't be opened or has no picture size
    // entries. source tells the report which of the two was used.
    const QString shipped = QDir(QCoreApplication::applicationDirPath()).filePath(u"templates/Default.qvt"_s);
    if (QFileInfo::exists(shipped)) {
        DesignTemplate design;
        const TemplateOpenResult opened = design.OpenTemplate(shipped);
        if (opened.ok) {
            QList<SizeEntry> sizes;
            for (const TemplateEntry &entry : design.entries())
                if (entry.kind == qint16(EntryKind::PictureSize))
                    sizes.append({entry.name.trimmed(), entry.params.trimmed()});
            if (!sizes.isEmpty()) {
                *source = shipped;
                return sizes;
            }
        }
    }
    *source = u"lista fija (no hay templates/Default.qvt)"_s;
    // These texts are copied into sizes.qvt unchanged, and the children parse them from there with
    // ParseSizeRule.
    return {{u"t%%PICTUREID%%.jpg"_s, u"RESIZE=120X90"_s},
            {u"s%%PICTUREID%%.jpg"_s, u"RESIZE=240X180"_s},
            {u"m%%PICTUREID%%.jpg"_s, u"OPTIMALSIZE=640X480"_s},
            {u"g%%PICTUREID%%.jpg"_s, u"OPTIMALSIZE=1024X768"_s}};
}

void writeTemplate(const QString &path, const TemplateImage &image)
{
    // A short write counts as a failure, because the children would otherwise open a truncated
    // template.
    const TemplateBytesResult bytes = WriteTemplateBytes(image);
    QFile file(path);
    if (!bytes.ok || !file.open(QIODevice::WriteOnly) || file.write(bytes.bytes) != bytes.bytes.size())
        fail(u"no se puede escribir %1"_s.arg(path));
}

// A template holding only the picture sizes: what the photo part needs.
void writeSizesTemplate(const QString &path, const QList<SizeEntry> &sizes)
{
    TemplateImage image;
    image.name = u"Tamaños"_s;
    for (const SizeEntry &size : sizes)
        image.entries.append({qint16(EntryKind::PictureSize), size.name, size.params, {}});
    writeTemplate(path, image);
}

// A small site template for the catalog part when the shipped one is not built.
void writeSiteTemplate(const QString &path, const QList<SizeEntry> &sizes)
{
    // One index page and one product page are enough to give a site run some page work. The
    // picture sizes are those of the photo part, so both parts make the same pictures.
    TemplateImage image;
    image.name = u"Banco"_s;
    image.entries.append({qint16(EntryKind::IndexPage),
                          u"index-%LID%.html"_s,
                          {},
                          QByteArray("<html><body>%%LASTUPDATE%%</body></html>")});
    image.entries.append({qint16(EntryKind::ProductPage),
                          u"p%%PRODUCTID%%-%LID%.html"_s,
                          {},
                          QByteArray("<html><body><h1>%%PRODUCTREF%%</h1><p>%%PRICEAMOUNT%% %%SALEZONE%%</p>"
                                     "</body></html>")});
    for (const SizeEntry &size : sizes)
        image.entries.append({qint16(EntryKind::PictureSize), size.name, size.params, {}});
    writeTemplate(path, image);
}

QString argValue(const QStringList &args, const QString &name, const QString &fallback = {})
{
    // Finds the first occurrence of the name and takes the argument after it, whatever it is. A
    // name in last place has no value and gives the fallback.
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

// A missing value and one that is not a whole number both give the fallback.
int argNumber(const QStringList &args, const QString &name, int fallback)
{
    bool ok = false;
    const int value = argValue(args, name).toInt(&ok);
    return ok ? value : fallback;
}

// Makes a line such as "RESULT seconds=1.234 outputs=160". runChild splits it at the spaces, so
// keys and values must not contain any.
QString resultLine(const QList<std::pair<QString, QString>> &values)
{
    QString line = u"RESULT"_s;
    for (const auto &[key, value] : values)
        line += u' ' + key + u'=' + value;
    return line;
}

// --- children ---------------------------------------------------------------

// Our pipeline: count photos, one product each, through PictureOutput.
int childOurs(const QStringList &args)
{
    // Times PictureOutput on a snapshot built in memory, with no catalog, no pages and no picture
    // cache.
    const QString data = argValue(args, u"--data"_s);
    const QString staging = argValue(args, u"--staging"_s);
    const int count = argNumber(args, u"--count"_s, 0);
    const int threads = argNumber(args, u"--threads"_s, 0);
    DesignTemplate design;
    if (!design.OpenTemplate(argValue(args, u"--sizes"_s)).ok)
        fail(u"plantilla de tamaños ilegible"_s);
    // Photo i becomes picture i + 1 of product i + 1. PicturePath is just the file name, and the
    // folder is handed to PictureOutput separately.
    SnapshotRows rows;
    for (int i = 0; i < count; ++i) {
        ProductRow product;
        product.ProductId = i + 1;
        product.ProductRef = u"B%1"_s.arg(i + 1);
        rows.products.append(product);
        PictureRow picture;
        picture.PictureId = i + 1;
        picture.ProductId = i + 1;
        picture.PicturePath = photoName(i);
        rows.pictures.append(picture);
    }
    const GenerationSnapshot snapshot(std::move(rows));
    QDir().mkpath(staging);
    // Declared outside the block below, so that it outlives the PictureOutput that fills it and
    // can be read afterwards.
    OutputFileList output;
    QElapsedTimer timer;
    timer.start();
    QStringList notices;
    {
        // The block ends before the clock is read, so the time includes finish() and the
        // destruction of PictureOutput, and no work is left out of the figure.
        PictureOutput pictures(design, data, staging, output, threads);
        // The size list comes from the template and has to be there before the first product is
        // handed in.
        pictures.BuildPictureSizeList();
        for (int i = 0; i < count; ++i)
            pictures.OutputProductPictures(snapshot, i + 1);
        notices = pictures.finish();
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    for (const QString &notice : notices)
        std::fprintf(stderr, "%s\n", notice.toUtf8().constData());
    say(resultLine({{u"seconds"_s, QString::number(seconds, 'f', 3)},
                    {u"outputs"_s, QString::number(output.size())},
                    {u"bytes"_s, QString::number(output.totalBytes())},
                    {u"notices"_s, QString::number(notices.size())},
                    {u"rss_kb"_s, QString::number(peakRssKb())}}));
    return 0;
}

// Where one photo's time goes, on one core: decoding at the scale the pipeline
// picks (and at 1/2 and 1/1 to compare), area averaging, JPEG encoding.
int childBreakdown(const QStringList &args)
{
    // Works in a single thread and repeats the pipeline's steps by hand, so that each can be timed
    // separately. The totals are in milliseconds over all photos and are divided by their number
    // at the end.
    const QString data = argValue(args, u"--data"_s);
    const int count = argNumber(args, u"--count"_s, 0);
    DesignTemplate design;
    if (!design.OpenTemplate(argValue(args, u"--sizes"_s)).ok)
        fail(u"plantilla de tamaños ilegible"_s);
    QList<PictureRequest> requests;
    // Entries whose parameters hold no size rule are left out, as there is nothing to resize for
    // them.
    for (const TemplateEntry &entry : design.entries())
        if (const SizeRule rule = ParseSizeRule(entry.params); rule.rule != PictureRule::None)
            requests.append(RequestForRule(rule));
    double decodeChosen = 0, decodeHalf = 0, decodeFull = 0, resample = 0, encode = 0;
    DctScale chosen;
    QElapsedTimer timer;
    for (int i = 0; i < count; ++i) {
        QFile file(QDir(data).filePath(photoName(i)));
        if (!file.open(QIODevice::ReadOnly))
            fail(u"no se puede leer "_s + file.fileName());
        const QByteArray bytes = file.readAll();
        const PhotoHeader header = ReadPhotoHeader(bytes, photoName(i));
        // The needs of all sizes are gathered before the scale is chosen, since one decode has to
        // serve them all.
        QList<RegionNeed> needs;
        for (const PictureRequest &request : requests) {
            const PictureGeometry geometry = GeometryFor(request.rule, header.uprightSize());
            needs.append({geometry.sourceRegion.size(), geometry.outputSize});
        }
        chosen = ChooseDctScale(header, needs);
        // Decodes at the given scale and adds the milliseconds to the given total. It restarts the
        // same timer as the stages below, so calls to it can't be nested inside another timing.
        const auto timedDecode = [&](DctScale scale, double &total) {
            timer.start();
            DecodedPhoto photo = DecodePhoto(bytes, header, scale, photoName(i));
            total += timer.nsecsElapsed() / 1e6;
            return photo;
        };
        // Done for their times only, the pictures are dropped. The decode at the chosen scale
        // gives the one that is resampled below.
        timedDecode({1, 2}, decodeHalf);
        timedDecode({1, 1}, decodeFull);
        const DecodedPhoto photo = timedDecode(chosen, decodeChosen);
        // The geometry is in pixels of the full photo, but the decoded image is smaller. At 1/4
        // the factor is 0.25, so a region starting at 400 and 3000 wide becomes 100 and 750.
        const double factor = double(photo.scale.num) / photo.scale.denom;
        for (const PictureRequest &request : requests) {
            const PictureGeometry geometry = GeometryFor(request.rule, photo.sourceSize);
            const QRect &region = geometry.sourceRegion;
            timer.start();
            const RgbImage scaled = ResampleArea(
                photo.image,
                QRectF(region.x() * factor, region.y() * factor, region.width() * factor, region.height() * factor),
                geometry.outputSize);
            resample += timer.nsecsElapsed() / 1e6;
            timer.start();
            // Only the time is wanted, so the encoded bytes are dropped.
            EncodeJpeg(scaled, request.quality);
            encode += timer.nsecsElapsed() / 1e6;
        }
    }
    // Average per photo. For resampling and encoding this is the sum over all picture sizes, not
    // the time of one picture.
    const auto perPhoto = [count](double total) { return QString::number(total / count, 'f', 1); };
    say(resultLine({{u"scale"_s, u"%1/%2"_s.arg(chosen.num).arg(chosen.denom)},
                    {u"decode_ms"_s, perPhoto(decodeChosen)},
                    {u"decode_half_ms"_s, perPhoto(decodeHalf)},
                    {u"decode_full_ms"_s, perPhoto(decodeFull)},
                    {u"resample_ms"_s, perPhoto(resample)},
                    {u"encode_ms"_s, perPhoto(encode)}}));
    return 0;
}

bool runProgram(const QStringList &command)
{
    // Owns the bytes that argv points into, so it must live until the program has been started.
    // The pointers are taken in a second loop, when storage no longer grows.
    std::vector<QByteArray> storage;
    std::vector<char *> argv;
    for (const QString &part : command)
        storage.push_back(part.toLocal8Bit());
    for (QByteArray &part : storage)
        argv.push_back(part.data());
    // The spawned program finds the end of its arguments by this null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Searches PATH for the program and passes on this process's environment, which is how
    // VIPS_CONCURRENCY reaches vipsthumbnail.
    if (posix_spawnp(&pid, argv.front(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // Waits for its own pid, so workers running at the same time don't collect each other's
    // children.
    if (waitpid(pid, &status, 0) != pid)
        return false;
    // A program that was ended by a signal counts as failed, as does any exit status other than 0.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The vipsthumbnail call a user would write for one size entry, or nothing.
QStringList vipsCommand(const QString &input, const QString &output, const QString &params)
{
    // A Fill rule of 120 by 90 becomes "-s 120x90 -m centre", which crops around the middle; a Fit
    // rule leaves the crop out. The brackets after the output name are libvips save options: JPEG
    // quality, and no metadata. Any other rule gives an empty list, which the caller skips.
    const SizeRule rule = ParseSizeRule(params);
    const QString size = u"%1x%2"_s.arg(rule.width).arg(rule.height);
    switch (rule.rule) {
    case PictureRule::Fill:
        return {u"vipsthumbnail"_s, input, u"-s"_s, size, u"-m"_s, u"centre"_s, u"-o"_s, output + u"[Q=75,strip]"_s};
    case PictureRule::Fit:
        return {u"vipsthumbnail"_s, input, u"-s"_s, size, u"-o"_s, output + u"[Q=80,strip]"_s};
    default:
        return {};
    }
}

// vipsthumbnail, one process per size and photo; jobs photos at a time.
int childVips(const QStringList &args)
{
    const QString data = argValue(args, u"--data"_s);
    const QString out = argValue(args, u"--out"_s);
    const int count = argNumber(args, u"--count"_s, 0);
    const int jobs = std::max(1, argNumber(args, u"--jobs"_s, 1));
    DesignTemplate design;
    if (!design.OpenTemplate(argValue(args, u"--sizes"_s)).ok)
        fail(u"plantilla de tamaños ilegible"_s);
    QStringList params;
    for (const TemplateEntry &entry : design.entries())
        params.append(entry.params.trimmed());
    QDir().mkpath(out);
    // Each call is one photo at one size: no call may use more than its share.
    qputenv("VIPS_CONCURRENCY", "1");
    // Whole photos are shared out, not single calls: a worker makes every size of its photo before
    // it takes the next.
    std::atomic_int next = 0;
    std::atomic_int calls = 0;
    std::atomic_bool failed = false;
    QElapsedTimer timer;
    timer.start();
    const auto work = [&]() {
        for (int i = next++; i < count; i = next++) {
            const QString input = QDir(data).filePath(photoName(i));
            for (qsizetype s = 0; s < params.size(); ++s) {
                // Photo and size number are both in the output name, as in "3-1.jpg", so no two
                // calls write the same file.
                const QStringList command =
                    vipsCommand(input, QDir(out).filePath(u"%1-%2.jpg"_s.arg(i).arg(s)), params.at(s));
                if (command.isEmpty())
                    continue;
                // The worker carries on after a failure; the part is given up after the join,
                // before any figure is printed.
                if (!runProgram(command))
                    failed = true;
                ++calls;
            }
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < jobs; ++i)
        workers.emplace_back(work);
    for (std::thread &worker : workers)
        worker.join();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (failed)
        fail(u"vipsthumbnail ha fallado"_s);
    say(resultLine({{u"seconds"_s, QString::number(seconds, 'f', 3)}, {u"outputs"_s, QString::number(calls)}}));
    return 0;
}

// A catalog of products with eight pictures each in two languages; the last
// ChangedProducts products changed after the last update.
GenerationSnapshot catalogSnapshot(int products)
{
    // Product p gets zone p % 8, which spreads the products evenly over the list.
    static const QStringList zones{u"Centro"_s, u"Playa"_s,    u"Puerto"_s, u"Casco Antiguo"_s,
                                   u"Sierra"_s, u"Ensanche"_s, u"Campo"_s,  u"Estación"_s};
    SnapshotRows rows;
    for (int p = 1; p <= products; ++p) {
        ProductRow product;
        product.ProductId = p;
        product.ProductRef = u"REF-%1"_s.arg(p, 5, 10, QChar(u'0'));
        product.PriceAmount = 90000 + p * 1250;
        product.PriceCurrency = u"€"_s;
        product.SaleZone = zones.at(p % zones.size());
        // The two dates lie on either side of the last web update that childSite sets for a
        // changed-only run, 1 June 2024. With 2000 products, 1991 to 2000 count as changed.
        product.LastUpdate = p > products - ChangedProducts ? u"2024-07-01T10:00:00"_s : u"2024-01-01T10:00:00"_s;
        product.lastUpdateNull = false;
        rows.products.append(product);
        for (int n = 0; n < PicturesPerProduct; ++n) {
            PictureRow picture;
            // The first picture of product 3 gets id 17 and the path "Pic17.dat", the name
            // linkPhotos gives the seventeenth link.
            picture.PictureId = qint64(p - 1) * PicturesPerProduct + n + 1;
            picture.ProdPictureId = n + 1;
            picture.ProductId = p;
            picture.OrderInForm = n;
            picture.PicturePath = u"Pic%1.dat"_s.arg(picture.PictureId);
            picture.LastUpdate = product.LastUpdate;
            picture.lastUpdateNull = false;
            rows.pictures.append(picture);
        }
    }
    // The zone rows are listed in sorted order, apart from the order in which products are given
    // their zones. Each gets the same rounded-down share, for instance 12 for 100 products.
    QStringList ascending = zones;
    ascending.sort();
    for (const QString &zone : std::as_const(ascending))
        rows.zones.append({zone, products / int(zones.size())});
    CorpInfoRow corp;
    corp.Name = u"Inmobiliaria de Prueba"_s;
    rows.corpInfo.append(corp);
    return GenerationSnapshot(std::move(rows));
}

int childSite(const QStringList &args)
{
    const QString mode = argValue(args, u"--mode"_s);
    // "changed" and "noop" both generate without generateAll; what sets them apart is the date of
    // the last web update.
    const bool changedOnly = mode != u"full"_s;
    GenerationOptions options;
    options.dataFolder = argValue(args, u"--data"_s);
    options.stagingFolder = argValue(args, u"--staging"_s);
    options.pictureThreads = argNumber(args, u"--threads"_s, 0);
    options.pictureCacheFolder = argValue(args, u"--cache"_s);
    options.userLangs = u"ES|EN"_s;
    options.defaultLang = u"ES"_s;
    options.uiCurrentLang = u"ES"_s;
    options.generateAll = !changedOnly;
    // "noop": published after every change, so nothing but the list, zone and home pages is made.
    options.lastWebUpdate = mode == u"noop"_s ? u"2024-12-01T00:00:00"_s : u"2024-06-01T00:00:00"_s;
    // Set explicitly, so the output doesn't depend on the locale of the machine.
    options.locale = QLocale(QLocale::Spanish, QLocale::Spain);
    options.version = u"1.0.0"_s;
    const int products = argNumber(args, u"--products"_s, 0);
    QDir().mkpath(options.stagingFolder);

    QElapsedTimer timer;
    timer.start();
    // The snapshot is built after the clock has started, so its cost is part of both generate_s
    // and total_s.
    SiteGenerator generator(catalogSnapshot(products), options);
    const GenerationResult result = generator.GenerateSite(argValue(args, u"--template"_s));
    const double generated = timer.nsecsElapsed() / 1e9;
    if (!result.ok)
        fail(u"la generación ha fallado: "_s + result.message);
    // Writing comes after the first reading of the clock: total_s less generate_s is the time it
    // took.
    const WriteOutputResult written = WriteOutputFiles(generator.output(), argValue(args, u"--out"_s));
    const double total = timer.nsecsElapsed() / 1e9;
    if (!written.ok)
        fail(u"no se ha escrito el sitio: "_s + written.message);
    // Counts the output files that lie in the staging folder; the report gives this number as the
    // photos.
    qsizetype staged = 0;
    for (const OutputFile &file : generator.output().files())
        staged += file.isStaged() ? 1 : 0;
    say(resultLine({{u"generate_s"_s, QString::number(generated, 'f', 3)},
                    {u"total_s"_s, QString::number(total, 'f', 3)},
                    {u"files"_s, QString::number(written.files)},
                    {u"photos"_s, QString::number(staged)},
                    {u"bytes"_s, QString::number(written.bytes)},
                    {u"notices"_s, QString::number(result.notices.size())},
                    {u"rss_kb"_s, QString::number(peakRssKb())}}));
    return 0;
}

// The floor of a site run: the photos of products from..to of the same catalog through
// the picture pool alone (no pages, no cache), at the run's picture sizes, on the same cores.
int childFloor(const QStringList &args)
{
    // Reads the same template and builds the same snapshot as a site run, so the picture ids and
    // files are the same and the two times can be compared.
    const int products = argNumber(args, u"--products"_s, 0);
    const int from = argNumber(args, u"--from"_s, 1);
    DesignTemplate design;
    if (!design.OpenTemplate(argValue(args, u"--template"_s)).ok)
        fail(u"plantilla ilegible"_s);
    const GenerationSnapshot snapshot = catalogSnapshot(products);
    const QString staging = argValue(args, u"--staging"_s);
    QDir().mkpath(staging);
    OutputFileList output;
    QElapsedTimer timer;
    timer.start();
    {
        PictureOutput pictures(design, argValue(args, u"--data"_s), staging, output,
                               argNumber(args, u"--threads"_s, 0));
        pictures.BuildPictureSizeList();
        for (int p = from; p <= products; ++p)
            pictures.OutputProductPictures(snapshot, p);
        // Its notices are ignored here; the call belongs to the measured time, as in childOurs.
        pictures.finish();
    }
    // The clock is read before staging is cleared, so the deletion is not part of the figure.
    const double seconds = timer.nsecsElapsed() / 1e9;
    QDir(staging).removeRecursively();
    say(resultLine({{u"seconds"_s, QString::number(seconds, 'f', 3)}, {u"outputs"_s, QString::number(output.size())}}));
    return 0;
}

// --- parent -----------------------------------------------------------------

QHash<QString, QString> runChild(const QStringList &args, int cpus, bool forwardOutput = false)
{
    // Puts "--child" first and the kind second, where main expects them. The remaining arguments
    // are found by name, so their order is free.
    QStringList childArgs{u"--child"_s};
    childArgs += args;
    childArgs += {u"--cpus"_s, QString::number(cpus)};
    QProcess child;
    // With forwardOutput the child's text goes straight to the terminal, so nothing is captured
    // and the returned table is empty.
    child.setProcessChannelMode(forwardOutput ? QProcess::ForwardedChannels : QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), childArgs);
    // Waits without a time limit, since a part can take minutes. A crash or an exit status other
    // than 0 ends the whole benchmark and names the command that failed.
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        fail(u"ha fallado: "_s + childArgs.join(u' '));
    QHash<QString, QString> values;
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n');
    for (const QString &line : lines) {
        // Other lines a child may print are passed over. A key missing from the RESULT line reads
        // as empty text, and as 0 once converted.
        if (!line.startsWith(u"RESULT "_s))
            continue;
        for (const QString &pair : line.mid(7).split(u' ', Qt::SkipEmptyParts))
            values.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    }
    return values;
}

// Takes the number as text, straight from a child's rss_kb.
QString megabytes(const QString &kilobytes)
{
    return QString::number(kilobytes.toDouble() / 1024.0, 'f', 0) + u" MB"_s;
}

// Hard links make thousands of picture files without using the space, but they need the photos and
// the data folder on the same file system. distinct is a divisor here and must be at least 1.
bool linkPhotos(const QString &photos, int distinct, const QString &data, int pictures)
{
    QDir().mkpath(data);
    for (int id = 1; id <= pictures; ++id) {
        // The photos are dealt out in turn: with 200 distinct ones, pictures 1 and 201 are both
        // photo-000.jpg.
        const QByteArray from = QDir(photos).filePath(photoName((id - 1) % distinct)).toLocal8Bit();
        const QByteArray to = QDir(data).filePath(u"Pic%1.dat"_s.arg(id)).toLocal8Bit();
        ::unlink(to.constData());
        // link() refuses a name that already exists, which is why the old one is removed just
        // before.
        if (::link(from.constData(), to.constData()) != 0)
            return false;
    }
    return true;
}

constexpr const char *kUsage =
    "Uso: bench_photos [opciones]\n"
    "  --quick          una pasada corta (12 fotos, 100 inmuebles, 40 fotos distintas)\n"
    "  --photos N       fotos de la prueba de velocidad (40)\n"
    "  --products P     inmuebles del catálogo de la generación completa (2000)\n"
    "  --distinct D     fotos distintas repartidas entre los inmuebles (200)\n"
    "  --work DIR       carpeta de trabajo: fotos guardadas y catálogo (../bench-data junto al programa)\n"
    "  --no-vips        sin la comparación con vipsthumbnail\n"
    "  --no-catalog     sin la generación del sitio completo\n"
    "  --keep           conserva el catálogo generado al terminar\n"
    "  --help           muestra esta ayuda y termina\n";

// Options with a value, then flags: anything else is a typo, and a typo should
// not start a run of several minutes.
bool knownOptions(const QStringList &args)
{
    // A new option has to be added here and in kUsage, besides the place in parent() that reads
    // it.
    static const QStringList withValue{u"--photos"_s, u"--products"_s, u"--distinct"_s, u"--work"_s};
    static const QStringList flags{u"--quick"_s, u"--no-vips"_s, u"--no-catalog"_s, u"--keep"_s};
    for (qsizetype i = 0; i < args.size(); ++i) {
        // Steps over the value, so that it isn't tested as an option itself. An option that lacks
        // its value at the end falls through to the branch below and is refused like an unknown
        // one.
        if (withValue.contains(args.at(i)) && i + 1 < args.size())
            ++i;
        else if (!flags.contains(args.at(i))) {
            std::fprintf(stderr, "bench_photos: opción desconocida %s\n%s", args.at(i).toUtf8().constData(), kUsage);
            return false;
        }
    }
    return true;
}

// Runs the parts in a fixed order: photos, both speed comparisons, the breakdown, then the catalog
// runs. It does no measured work itself and can be cut short by --no-catalog after the breakdown.
int parent(const QStringList &args)
{
    if (args.contains(u"--help"_s) || args.contains(u"-h"_s)) {
        std::printf("%s", kUsage);
        return 0;
    }
    if (!knownOptions(args))
        return 2;
    // Only changes the defaults: a number given with --photos, --products or --distinct still
    // wins.
    const bool quick = args.contains(u"--quick"_s);
    const int photoCount = argNumber(args, u"--photos"_s, quick ? 12 : 40);
    const int products = argNumber(args, u"--products"_s, quick ? 100 : 2000);
    const int distinct = argNumber(args, u"--distinct"_s, quick ? 40 : 200);
    const QString work =
        QDir(argValue(args, u"--work"_s, QDir(QCoreApplication::applicationDirPath()).filePath(u"../bench-data"_s)))
            .absolutePath();
    const QString photos = QDir(work).filePath(u"photos"_s);
    // This process never narrows its own affinity, so the number holds for the whole run; the
    // children limit themselves.
    const int cores = allowedCpus();

    say(u"Procesadores: %1 (hilos ideales de Qt: %2)"_s.arg(cores).arg(QThread::idealThreadCount()));
    QString sizesSource;
    const QList<SizeEntry> sizes = shippedPictureSizes(&sizesSource);
    say(u"Tamaños de foto: "_s + sizesSource);
    for (const SizeEntry &size : sizes)
        say(u"  "_s + size.name + u"  "_s + size.params);
    QDir().mkpath(work);
    const QString sizesTemplate = QDir(work).filePath(u"sizes.qvt"_s);
    // Read by the "ours", "vips" and "breakdown" children, so all three work on the same sizes.
    writeSizesTemplate(sizesTemplate, sizes);
    // Drawn in a child so that this process stays small: the children it starts begin as its copy.
    runChild({u"photos"_s, u"--data"_s, photos, u"--count"_s,
              QString::number(std::max(photoCount, args.contains(u"--no-catalog"_s) ? 0 : distinct))},
             0, true);

    say(QString());
    say(u"== Fotos: %1 fotos de %2x%3, %4 tamaños cada una"_s.arg(photoCount)
            .arg(PhotoSize.width())
            .arg(PhotoSize.height())
            .arg(sizes.size()));
    const QString staging = QDir(work).filePath(u"staging-ours"_s);
    const QString vipsOut = QDir(work).filePath(u"vips-out"_s);
    const QStringList common{u"--data"_s,  photos,       u"--count"_s, QString::number(photoCount),
                             u"--sizes"_s, sizesTemplate};
    struct Figure
    {
        QString label;
        int cpus;
        double oursRate = 0;
        double vipsRate = 0;
        QString rss;
    };
    // One entry for a single core and one for all allowed cores; where only one is allowed, both
    // measure the same thing.
    QList<Figure> figures(2);
    figures[0].label = u"1 núcleo"_s;
    figures[0].cpus = 1;
    figures[1].label = u"%1 núcleos"_s.arg(cores);
    figures[1].cpus = cores;
    for (Figure &figure : figures) {
        // The number of threads equals the number of CPUs the child may use, so no threads compete
        // for a core.
        const auto ours = runChild(
            QStringList{u"ours"_s, u"--staging"_s, staging, u"--threads"_s, QString::number(figure.cpus)} + common,
            figure.cpus);
        // The next run starts with an empty staging folder, so old files can neither be reused nor
        // fill the disk.
        QDir(staging).removeRecursively();
        // Photos per second, not pictures: 40 photos in 8 seconds are 5, however many sizes are
        // made of each.
        figure.oursRate = photoCount / ours.value(u"seconds"_s).toDouble();
        figure.rss = megabytes(ours.value(u"rss_kb"_s));
        say(u"  nuestro, %1: %2 fotos/s (%3 s, %4 ficheros, %5 avisos, pico RSS %6)"_s.arg(figure.label)
                .arg(figure.oursRate, 0, 'f', 2)
                .arg(ours.value(u"seconds"_s), ours.value(u"outputs"_s), ours.value(u"notices"_s), figure.rss));
        if (args.contains(u"--no-vips"_s))
            continue;
        // One job per core, to give vipsthumbnail the same cores as the pipeline had.
        const auto vips =
            runChild(QStringList{u"vips"_s, u"--out"_s, vipsOut, u"--jobs"_s, QString::number(figure.cpus)} + common,
                     figure.cpus);
        QDir(vipsOut).removeRecursively();
        figure.vipsRate = photoCount / vips.value(u"seconds"_s).toDouble();
        say(u"  vipsthumbnail, %1: %2 fotos/s (%3 s, %4 llamadas)"_s.arg(figure.label)
                .arg(figure.vipsRate, 0, 'f', 2)
                .arg(vips.value(u"seconds"_s), vips.value(u"outputs"_s)));
    }
    if (!args.contains(u"--no-vips"_s)) {
        // With 12 photos per second against 4 the ratio printed is 3.00.
        for (const Figure &figure : figures)
            say(u"  relación nuestro / vipsthumbnail, %1: %2x (objetivo >= 3x)"_s.arg(figure.label)
                    .arg(figure.oursRate / figure.vipsRate, 0, 'f', 2));
    }

    // A single CPU, so that the stage times are plain costs without parallel work.
    const auto parts = runChild(QStringList{u"breakdown"_s} + common, 1);
    say(u"  por foto, 1 núcleo: decodificar a %1 %2 ms (a 1/2 %3 ms, a 1/1 %4 ms), promediar %5 ms, codificar %6 ms"_s
            .arg(parts.value(u"scale"_s), parts.value(u"decode_ms"_s), parts.value(u"decode_half_ms"_s),
                 parts.value(u"decode_full_ms"_s), parts.value(u"resample_ms"_s), parts.value(u"encode_ms"_s)));

    if (args.contains(u"--no-catalog"_s))
        return 0;
    say(QString());
    const int pictures = products * PicturesPerProduct;
    say(u"== Catálogo: %1 inmuebles x %2 fotos = %3 ficheros Pic*.dat de %4x%5, 2 idiomas"_s.arg(products)
            .arg(PicturesPerProduct)
            .arg(pictures)
            .arg(PhotoSize.width())
            .arg(PhotoSize.height()));
    qint64 distinctBytes = 0;
    // Adds up the real files to estimate what a catalog without links would take: 200 photos
    // averaging 5 MB, spread over 16000 pictures, come to 80 GB.
    for (int i = 0; i < distinct; ++i)
        distinctBytes += QFileInfo(QDir(photos).filePath(photoName(i))).size();
    say(u"  Los %1 ficheros son enlaces duros a %2 fotos distintas (%1 fotos distintas ocuparían %3 GB);"_s
            .arg(pictures)
            .arg(distinct)
            .arg(double(distinctBytes) / distinct * pictures / 1e9, 0, 'f', 1));
    say(u"  cada uno se lee y decodifica entero, pero la caché de disco los sirve desde memoria."_s);
    const QString catalog = QDir(work).filePath(u"catalog"_s);
    // An earlier run with --keep may have left a catalog here. Its cache would make the full run
    // look faster than it is.
    QDir(catalog).removeRecursively();
    const QString data = QDir(catalog).filePath(u"data"_s);
    if (!linkPhotos(photos, distinct, data, pictures))
        fail(u"no se pueden enlazar las fotos en "_s + data);
    QString templatePath = QDir(QCoreApplication::applicationDirPath()).filePath(u"templates/Default.qvt"_s);
    if (QFileInfo::exists(templatePath)) {
        say(u"  Plantilla: "_s + templatePath);
    } else {
        // The choice is made once, and the site and floor runs all use it, or their times could
        // not be compared.
        templatePath = QDir(catalog).filePath(u"banco.qvt"_s);
        writeSiteTemplate(templatePath, sizes);
        say(u"  Plantilla: una mínima (índice, ficha, los tamaños de foto): no hay templates/Default.qvt"_s);
    }
    // The picture cache starts empty: the full run fills it.
    const QString cache = QDir(catalog).filePath(u"cache"_s);
    // Shared by all site runs. They write to the same output folder, so the later runs meet the
    // files of the full one.
    const QStringList site{u"site"_s,
                           u"--data"_s,
                           data,
                           u"--template"_s,
                           templatePath,
                           u"--out"_s,
                           QDir(catalog).filePath(u"site"_s),
                           u"--products"_s,
                           QString::number(products),
                           u"--cache"_s,
                           cache};
    const QString siteStaging = QDir(catalog).filePath(u"staging"_s);
    // The floor of a run: its photos alone through the picture pool, no cache, same cores.
    const auto floorOf = [&](int from, int cpus) {
        // The run without changes passes products + 1: there are no photos to make, so no child is
        // started and the floor is 0.
        if (from > products)
            return 0.0;
        const auto floor = runChild({u"floor"_s, u"--data"_s, data, u"--template"_s, templatePath, u"--products"_s,
                                     QString::number(products), u"--from"_s, QString::number(from), u"--staging"_s,
                                     siteStaging, u"--threads"_s, QString::number(cpus)},
                                    cpus);
        return floor.value(u"seconds"_s).toDouble();
    };
    // The heading says what was run and its goal. With a floor of 0 there is no ratio, and "-" is
    // printed in its place.
    const auto report = [&](const QString &heading, const QHash<QString, QString> &run, double floor) {
        const double total = run.value(u"total_s"_s).toDouble();
        say(heading + u": %1 s (generar %2 s), %3 ficheros (%4 fotos), pico RSS %5; suelo de sus fotos %6 s, "
                      u"total / suelo %7, total - suelo %8 s"_s
                          .arg(run.value(u"total_s"_s), run.value(u"generate_s"_s), run.value(u"files"_s),
                               run.value(u"photos"_s), megabytes(run.value(u"rss_kb"_s)))
                          .arg(floor, 0, 'f', 3)
                          .arg(floor > 0 ? QString::number(total / floor, 'f', 2) : u"-"_s)
                          .arg(total - floor, 0, 'f', 3));
    };
    // Has to come before the changed-only run, which expects to find its pictures in the cache
    // filled here.
    const auto full = runChild(
        site + QStringList{u"--mode"_s, u"full"_s, u"--staging"_s, siteStaging, u"--threads"_s, QString::number(cores)},
        cores);
    QDir(siteStaging).removeRecursively();
    report(u"  generación completa, %1 núcleos (objetivo: total <= 1,15 x suelo, pico < 1 GB)"_s.arg(cores), full,
           floorOf(1, cores));
    // The changed-only and no-op runs on 2 cores, reported after their heading.
    const auto changedRun = [&](const QString &heading, const QString &mode, int from) {
        // Always two threads on two cores, whatever the machine has, so these goals mean the same
        // everywhere.
        const auto run =
            runChild(site + QStringList{u"--mode"_s, mode, u"--staging"_s, siteStaging, u"--threads"_s, u"2"_s}, 2);
        QDir(siteStaging).removeRecursively();
        // The floor is measured on the same two cores and for the same products, and without the
        // cache. A run that finds its pictures in the cache can therefore come out below its
        // floor.
        report(heading + u", 2 núcleos"_s, run, floorOf(from, 2));
    };
    // With 2000 products this is 1991, the first one that catalogSnapshot dates after the last web
    // update.
    const int firstChanged = products - ChangedProducts + 1;
    changedRun(u"  sólo cambios (%1 inmuebles cambiados, sus fotos iguales: de la caché; objetivo < 0,5 s)"_s.arg(
                   ChangedProducts),
               u"changed"_s, firstChanged);
    changedRun(u"  sin cambios (%1 inmuebles; objetivo < 0,3 s)"_s.arg(products), u"noop"_s, products + 1);

    // The same run after the changed products got new photos: every one of their
    // pictures is a new file (a copy, so the other links keep their old date).
    for (int id = (products - ChangedProducts) * PicturesPerProduct + 1; id <= products * PicturesPerProduct; ++id) {
        const QString path = QDir(data).filePath(u"Pic%1.dat"_s.arg(id));
        const QString copy = path + u".new"_s;
        // Writing to the path itself would change the photo behind all its other links, and the
        // stored original too. The old link is removed before the rename because QFile::rename
        // doesn't replace an existing file. With 2000 products this renews pictures 15921 to
        // 16000.
        if (!QFile::copy(path, copy) || !QFile::remove(path) || !QFile::rename(copy, path))
            fail(u"no se puede renovar "_s + path);
    }
    changedRun(u"  sólo cambios, con fotos nuevas en los %1 inmuebles (sin caché para ellas; objetivo <= 1,15 x "
               u"suelo + 0,5 s)"_s.arg(ChangedProducts),
               u"changed"_s, firstChanged);
    // Only the catalog folder goes; the drawn photos stay in the work folder whether or not --keep
    // is given.
    if (!args.contains(u"--keep"_s))
        QDir(catalog).removeRecursively();
    say(u"Fotos guardadas para la próxima vez en "_s + photos);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"bench_photos"_s);
    // Without the program's own path, "--child" is element 0 and the kind of part element 1.
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.value(0) != u"--child"_s)
        return parent(args);
    // Done before the part starts any thread, because sched_setaffinity acts on the calling thread
    // and threads created later inherit its mask.
    limitCpus(argNumber(args, u"--cpus"_s, 0));
    const QString kind = args.value(1);
    if (kind == u"ours"_s)
        return childOurs(args);
    if (kind == u"vips"_s)
        return childVips(args);
    if (kind == u"breakdown"_s)
        return childBreakdown(args);
    // Prints no RESULT line; the parent wants just the files.
    if (kind == u"photos"_s) {
        ensurePhotos(argValue(args, u"--data"_s), argNumber(args, u"--count"_s, 0));
        return 0;
    }
    if (kind == u"site"_s)
        return childSite(args);
    if (kind == u"floor"_s)
        return childFloor(args);
    // fail() doesn't return, so main needs no return value for an unknown kind.
    fail(u"parte desconocida: "_s + kind);
}
