/*
 * Exercises picture output from end to end: photos are painted in memory, stored as files in a
 * temporary data folder, rendered through a small template built on the spot, and the resulting
 * file list is compared by name, order, size and digest. Most tests follow one path: prepare a
 * Run, store photos, build a snapshot, request pictures from PictureOutput, then call finish() and
 * read the notices and the list. finish() has to come before the list is read, because the
 * rendering happens on worker threads. One test instead runs the command-line generator as a
 * separate process and measures its memory.
 */
#include "core/Md5.h"
#include "generator/AreaResampler.h"
#include "generator/DesignTemplate.h"
#include "generator/GenerationSnapshot.h"
#include "generator/JpegEncoder.h"
#include "generator/OutputFileList.h"
#include "generator/PictureOutput.h"
#include "generator/TemplateSource.h"
#include "support/CliRun.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

using Colour = std::array<int, 3>;

// Each row restarts from image.row(y) and then advances three bytes per pixel, so no assumption is
// made about how rows are laid out in memory. Values outside 0 to 255 would wrap in the cast to a
// byte; colourAt has to keep them in range.
RgbImage paint(int width, int height, const std::function<Colour(int x, int y)> &colourAt)
{
    RgbImage image(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t *p = image.row(y);
        for (int x = 0; x < width; ++x, p += 3) {
            const Colour c = colourAt(x, y);
            p[0] = std::uint8_t(c[0]);
            p[1] = std::uint8_t(c[1]);
            p[2] = std::uint8_t(c[2]);
        }
    }
    return image;
}

// A failed encode gives empty bytes instead of stopping the test, and photo() passes them on
// unchanged.
QByteArray jpegOf(const RgbImage &image)
{
    const JpegEncodeResult encoded = EncodeJpeg(image, 90);
    return encoded.ok ? encoded.bytes : QByteArray();
}

// A gradient whose colours depend on seed, so that different photos give different bytes.
QByteArray photo(int width, int height, int seed = 0)
{
    return jpegOf(paint(width, height, [=](int x, int y) -> Colour {
        // Blue is the same over the whole picture and differs for any two seeds from 0 to 255, as
        // 53 is odd. Red and green wrap: at width 400 with seed 1, the last column has 254 + 37 =
        // 291, which becomes 35.
        return {(x * 255 / width + seed * 37) % 256, (y * 255 / height + seed * 11) % 256, (seed * 53) % 256};
    }));
}

using Entry = TemplateImage::Entry;

// The data part stays empty, since such an entry describes a size and carries no content of its
// own.
Entry sizeEntry(const QString &name, const QString &params)
{
    return {qint16(EntryKind::PictureSize), name, params, {}};
}

// The three sizes most tests use: a thumbnail, a fit and a fill one.
QList<Entry> standardSizes()
{
    // The placeholder gives each picture its own file: picture 57 becomes t57.jpg, g57.jpg and
    // b57.jpg, and the no-picture image becomes tnopicture.jpg and so on. The tests rely on this
    // order, t then g then b, when they compare whole name lists.
    return {sizeEntry(u"t%%PICTUREID%%.jpg"_s, u"RESIZE=120X90"_s),
            sizeEntry(u"g%%PICTUREID%%.jpg"_s, u"OPTIMALSIZE=300X300"_s),
            sizeEntry(u"b%%PICTUREID%%.jpg"_s, u"RESIZE=60X60;OPTIMALSIZE=300X300"_s)};
}

// The entries go through the template writer and reader, so the design is loaded from bytes. The
// index page is added first and takes index 0, which puts the first of the given entries at index
// 1.
bool openDesign(DesignTemplate &design, const QList<Entry> &entries)
{
    TemplateImage image;
    image.name = u"Prueba"_s;
    image.entries.append({qint16(EntryKind::IndexPage), u"index.html"_s, QString(), QByteArray("<html></html>")});
    image.entries.append(entries);
    const TemplateBytesResult bytes = WriteTemplateBytes(image);
    return bytes.ok && design.OpenTemplateBytes(bytes.bytes).ok;
}

// PicturePath is taken from path exactly as written here, so a test can also put in paths that
// lead out of the data folder.
struct Picture
{
    qint64 productId;
    qint64 pictureId;
    QString path;
};

// The order of the pictures argument is the album order. The ids play no part in it, so a test can
// list them in a sequence that differs from their numeric one.
GenerationSnapshot snapshotOf(const QList<std::pair<qint64, QString>> &products, const QList<Picture> &pictures,
                              const CorpInfoRow &corp = {})
{
    SnapshotRows rows;
    for (const auto &[id, ref] : products) {
        ProductRow product;
        product.ProductId = id;
        product.ProductRef = ref;
        rows.products.append(product);
    }
    QHash<qint64, int> order;
    for (const Picture &picture : pictures) {
        PictureRow row;
        // A new key in the hash starts at 0, so each product counts its own pictures: two of
        // product 7 and one of product 9 get 0, 1 and 0, even when they are interleaved.
        row.PictureId = picture.pictureId;
        row.ProductId = picture.productId;
        row.OrderInForm = order[picture.productId]++;
        row.PicturePath = picture.path;
        rows.pictures.append(row);
    }
    rows.corpInfo.append(corp);
    return GenerationSnapshot(std::move(rows));
}

QStringList namesOf(const OutputFileList &list)
{
    QStringList names;
    for (const OutputFile &file : list.files())
        names.append(file.fileName);
    return names;
}

// Gives the first match, or null when no file has that name. Use the pointer before the list is
// changed again.
const OutputFile *fileNamed(const OutputFileList &list, const QString &name)
{
    for (const OutputFile &file : list.files())
        if (file.fileName == name)
            return &file;
    return nullptr;
}

// A name not in the list, contents that cannot be read and bytes that do not decode all end as a
// null image. Its size is 0 by 0, so a size comparison in a test fails cleanly in each case.
QImage decoded(const OutputFileList &list, const QString &name)
{
    const OutputFile *file = fileNamed(list, name);
    if (!file)
        return {};
    const std::optional<QByteArray> bytes = OutputFileList::contents(*file);
    return bytes ? QImage::fromData(*bytes, "JPEG") : QImage();
}

// Everything one run needs: a data folder with the pictures, a staging folder, the list.
struct Run
{
    // Declared first, so it is destroyed last: the folder with the staged files outlives the list
    // that refers to them. Everything on disk goes with the Run, so contents must be compared
    // while it is alive.
    QTemporaryDir root;
    DesignTemplate design;
    OutputFileList output;

    QString data() const { return root.filePath(u"data"_s); }
    QString staging() const { return root.filePath(u"staging"_s); }
    // Call this before store() and before any rendering, as it creates both folders. The checks
    // stop at the first failure, so the design is opened only once the folders exist.
    bool prepare(const QList<Entry> &entries)
    {
        return root.isValid() && QDir().mkpath(data()) && QDir().mkpath(staging()) && openDesign(design, entries);
    }
    bool store(const QString &name, const QByteArray &bytes)
    {
        return TestSupport::WriteFile(QDir(data()).filePath(name), bytes);
    }
    // Pictures 1 to count of one product, each a different photo of the given size; empty on failure.
    QList<Picture> storeAlbum(qint64 productId, int count, QSize size)
    {
        QList<Picture> rows;
        for (int n = 1; n <= count; ++n) {
            rows.append({productId, n, u"Pic%1.dat"_s.arg(n)});
            if (!store(rows.last().path, photo(size.width(), size.height(), n)))
                return {};
        }
        return rows;
    }
};

// The defaults describe a run that did not end normally: -1 cannot be mistaken for success, and a
// timeout returns with it still in place.
struct MeasuredRun
{
    int exitCode = -1;
    long peakKilobytes = 0; // the command's own peak resident size
    QString err;
};

// Runs quorvia-cli to its end through peakrss.py, which forks it from a small process
// of its own and reports its peak resident size: a child of the test would also count
// the test's memory.
MeasuredRun runMeasured(const QStringList &arguments)
{
    QProcess process;
    process.start(u"/usr/bin/python3"_s,
                  QStringList{TestSupport::SourceDir() + u"/tests/support/peakrss.py"_s, TestSupport::CliPath()} +
                      arguments);
    MeasuredRun run;
    if (!process.waitForFinished(240000)) {
        process.kill();
        // Waits for the killed process to end before the QProcess goes out of scope, since
        // destroying one that is still running makes Qt print a warning.
        process.waitForFinished();
        run.err = u"quorvia-cli %1 did not finish within 240 s"_s.arg(arguments.join(u' '));
        return run;
    }
    // After a crash the exit code has no meaning, so it is replaced with -1 and the callers' check
    // for 0 fails.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // The script prints the figure in kilobytes on standard output. Text that is not a number
    // becomes 0, so look at exitCode before relying on the peak.
    run.peakKilobytes = QString::fromUtf8(process.readAllStandardOutput()).trimmed().toLong();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

// Qt Test runs the private slots as tests, in the order they are declared. A slot whose name ends
// in _data fills a table, and the slot of the same name without the ending runs once for each row.
// The class has no fields, so nothing carries over from one test to the next.
class TestPictureOutput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sizeListInFileOrder()
    {
        Run run;
        QList<Entry> entries = standardSizes();
        // Placed between the size entries so that their indexes have a gap: the thumbnail is entry
        // 1, the style sheet 2, the fit size 3 and the fill size 4. A list that merely counted
        // size entries would give 1, 2, 3.
        entries.insert(1, {qint16(EntryKind::StaticFile), u"style.css"_s, QString(), QByteArray("body{}")});
        QVERIFY(run.prepare(entries));
        PictureOutput pictures(run.design, run.data(), run.staging(), run.output, 2);
        pictures.BuildPictureSizeList();
        // Entry 0 is the index page, 2 the style sheet.
        QCOMPARE(pictures.pictureSizeList(), (QList<int>{1, 3, 4}));
    }

    void productSizesAndNames_data()
    {
        // The fill size is the same in each row, as a fill crops to the exact box. The fit size
        // keeps the proportions inside 300 by 300: 1600 by 1200 is scaled by 300 / 1600, which
        // gives 300 by 225.
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("fill");
        QTest::addColumn<QSize>("fit");
        QTest::newRow("1600x1200") << QSize(1600, 1200) << QSize(120, 90) << QSize(300, 225);
        QTest::newRow("1200x1600") << QSize(1200, 1600) << QSize(120, 90) << QSize(225, 300);
        QTest::newRow("2000x1000") << QSize(2000, 1000) << QSize(120, 90) << QSize(300, 150);
    }

    void productSizesAndNames()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, fill);
        QFETCH(QSize, fit);
        Run run;
        QList<Entry> entries = standardSizes();
        // This entry names no size and the next one has a width of zero. Neither may produce a
        // file for a product picture, and neither may cause a notice.
        entries.append(sizeEntry(u"none%%PICTUREID%%.jpg"_s, u"QUALITY=90"_s));
        entries.append(sizeEntry(u"zero%%PICTUREID%%.jpg"_s, u"RESIZE=0X90"_s));
        entries.append(sizeEntry(u"fixed.jpg"_s, u"OPTIMALSIZE=100X100"_s));
        QVERIFY(run.prepare(entries));
        QVERIFY(run.store(u"Pic57.dat"_s, photo(source.width(), source.height())));
        const GenerationSnapshot snapshot = snapshotOf({{7, u"REF-7"_s}}, {{7, 57, u"Pic57.dat"_s}});

        PictureOutput pictures(run.design, run.data(), run.staging(), run.output, 2);
        pictures.BuildPictureSizeList();
        pictures.OutputProductPictures(snapshot, 7);
        // Waits for the worker threads, so the entries below are complete. An empty list of
        // notices means that no picture was left out.
        QCOMPARE(pictures.finish(), QStringList());

        // No placeholder: every picture would write the same name, as the template asks.
        QCOMPARE(namesOf(run.output), (QStringList{u"t57.jpg"_s, u"g57.jpg"_s, u"b57.jpg"_s, u"fixed.jpg"_s}));
        QCOMPARE(decoded(run.output, u"t57.jpg"_s).size(), fill);
        QCOMPARE(decoded(run.output, u"g57.jpg"_s).size(), fit);
        // RESIZE wins over OPTIMALSIZE in the same entry.
        QCOMPARE(decoded(run.output, u"b57.jpg"_s).size(), QSize(60, 60));
        for (const OutputFile &file : run.output.files()) {
            QVERIFY(file.isStaged());
            QVERIFY(!file.pending);
            QVERIFY2(file.stagedPath.startsWith(run.staging()), qPrintable(file.stagedPath));
            // Pictures belong to no language, unlike the pages, which are added to the list with a
            // language code.
            QVERIFY(file.langCode.isEmpty());
            const std::optional<QByteArray> bytes = OutputFileList::contents(file);
            QVERIFY(bytes);
            // The size and digest are worked out again from the bytes read back, so the list has
            // to describe the file as it was staged.
            QCOMPARE(file.size, bytes->size());
            QCOMPARE(file.digest, Md5Hex(*bytes));
        }
    }

    // The bands a fill drops must not reach the output, and the first row kept must.
    void fillCropsCentredBands_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<bool>("tall");
        // m = 350: rows 350 to 1249 stay.
        QTest::newRow("tall") << QSize(1200, 1600) << true;
        // c = 333: columns 333 to 1666 stay.
        QTest::newRow("wide") << QSize(2000, 1000) << false;
    }

    void fillCropsCentredBands()
    {
        QFETCH(QSize, source);
        QFETCH(bool, tall);
        // The target is 4 by 3. Of 1200 by 1600 it keeps 1200 * 90 / 120 = 900 rows, leaving (1600
        // - 900) / 2 = 350 to drop at each end. Of 2000 by 1000 it keeps 1000 * 120 / 90 = 1333
        // columns, which leaves 333 at each side.
        const int band = tall ? 350 : 333;
        const int extent = tall ? source.height() : source.width();
        const RgbImage image = paint(source.width(), source.height(), [&](int x, int y) -> Colour {
            const int along = tall ? y : x;
            if (along < band || along >= extent - band)
                return {230, 20, 20}; // dropped
            // Thirty source pixels shrink to three output rows in the tall case and just under
            // three columns in the wide one, wide enough for the outermost output row or column to
            // come out green. A crop that took too much would show blue there instead.
            if (along < band + 30 || along >= extent - band - 30)
                return {20, 220, 20}; // the edges that stay
            return {20, 20, 220};
        });
        Run run;
        QVERIFY(run.prepare({sizeEntry(u"t%%PICTUREID%%.jpg"_s, u"RESIZE=120X90"_s)}));
        QVERIFY(run.store(u"Pic1.dat"_s, jpegOf(image)));
        const GenerationSnapshot snapshot = snapshotOf({{1, u"A"_s}}, {{1, 1, u"Pic1.dat"_s}});
        PictureOutput pictures(run.design, run.data(), run.staging(), run.output, 1);
        pictures.BuildPictureSizeList();
        pictures.OutputProductPictures(snapshot, 1);
        QCOMPARE(pictures.finish(), QStringList());

        const QImage out = decoded(run.output, u"t1.jpg"_s);
        QCOMPARE(out.size(), QSize(120, 90));
        // The dropped bands have a red of 230 and the kept parts 20. The limit of 110 leaves room
        // for JPEG loss and for blending at the cut, yet lies below the midpoint of 125, so a
        // pixel made mostly from a dropped band fails.
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                QVERIFY2(qRed(out.pixel(x, y)) < 110, qPrintable(u"red at %1,%2"_s.arg(x).arg(y)));
        // One point in the middle of each cut edge: the top and bottom rows for the tall source,
        // the left and right columns for the wide one. Checking both ends also catches a crop that
        // is off centre.
        const QList<QPoint> edges = tall ? QList<QPoint>{{60, 0}, {60, 89}} : QList<QPoint>{{0, 45}, {119, 45}};
        for (const QPoint &edge : edges) {
            const QRgb pixel = out.pixel(edge);
            QVERIFY2(qGreen(pixel) > 120 && qRed(pixel) < 110,
                     qPrintable(u"edge %1,%2 is %3"_s.arg(edge.x()).arg(edge.y()).arg(pixel, 8, 16)));
        }
    }

    void noPictureImages()
    {
        Run run;
        QList<Entry> entries = standardSizes();
        // A zero width still drops the entry here, while the entry after it, with no size at all,
        // does give a file. For product pictures both would be left out.
        entries.append(sizeEntry(u"zero%%PICTUREID%%.jpg"_s, u"RESIZE=0X90"_s));
        entries.append(sizeEntry(u"plain%%PICTUREID%%.jpg"_s, QString()));
        // The image comes from the template entry's own data, so nothing has to be stored in the
        // data folder for this test.
        entries.append({qint16(EntryKind::NoPictureImage), u"nopic.jpg"_s, QString(), photo(200, 100, 3)});
        QVERIFY(run.prepare(entries));
        PictureOutput pictures(run.design, run.data(), run.staging(), run.output, 2);
        pictures.BuildPictureSizeList();
        pictures.OutputNoPictureImages();
        QCOMPARE(pictures.finish(), QStringList());
        QCOMPARE(namesOf(run.output),
                 (QStringList{u"tnopicture.jpg"_s, u"gnopicture.jpg"_s, u"bnopicture.jpg"_s, u"plainnopicture.jpg"_s}));
        QCOMPARE(decoded(run.output, u"tnopicture.jpg"_s).size(), QSize(120, 90));
        // Fit entries and entries without a size keep the image's own size.
        QCOMPARE(decoded(run.output, u"gnopicture.jpg"_s).size(), QSize(200, 100));
        QCOMPARE(decoded(run.output, u"bnopicture.jpg"_s).size(), QSize(60, 60));
        QCOMPARE(decoded(run.output, u"plainnopicture.jpg"_s).size(), QSize(200, 100));
    }

    // A template without a no-picture entry is a normal case: it gives no files and no notice,
    // although three sizes are defined.
    void noPictureImagesNeedTheEntry()
    {
        Run run;
        QVERIFY(run.prepare(standardSizes()));
        PictureOutput pictures(run.design, run.data(), run.staging(), run.output, 2);
        pictures.BuildPictureSizeList();
        pictures.OutputNoPictureImages();
        QCOMPARE(pictures.finish(), QStringList());
        QVERIFY(run.output.isEmpty());
    }

    void damagedNoPictureImageIsANotice()
    {
        Run run;
        QList<Entry> entries = standardSizes();
        entries.append({qint16(EntryKind::NoPictureImage), u"nopic.jpg"_s, QString(), QByteArray("not a picture")});
        QVERIFY(run.prepare(entries));
        PictureOutput pictures(run.design, run.data(), run.staging(), run.output, 2);
        pictures.BuildPictureSizeList();
        pictures.OutputNoPictureImages();
        const QStringList notices = pictures.finish();
        // One notice for the image, not one for each of the three sizes that would have used it.
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().contains(u"sin foto"_s), qPrintable(notices.first()));
        QVERIFY(run.output.isEmpty());
    }

    // A missing, a damaged and a refused picture are left out with a notice each;
    // the others of the same product are still made, in album order.
    void skippedPicturesLeaveNotices()
    {
        Run run;
        QVERIFY(run.prepare({sizeEntry(u"t%%PICTUREID%%.jpg"_s, u"RESIZE=120X90"_s),
                             sizeEntry(u"g%%PICTUREID%%.jpg"_s, u"OPTIMALSIZE=300X300"_s)}));
        QVERIFY(run.store(u"Pic1.dat"_s, photo(400, 300, 1)));
        QVERIFY(run.store(u"Pic3.dat"_s, QByteArray("Esto es texto, no una foto.\n")));
        QVERIFY(run.store(u"Pic4.dat"_s, photo(400, 300, 4)));
        // A real file outside the data folder: a path that reaches it must not read it.
        QVERIFY(TestSupport::WriteFile(run.root.filePath(u"outside.jpg"_s), photo(400, 300, 5)));
        // The album order is 1, 2, 3, 5, 6, 4. The good picture 4 comes after four that fail, so
        // it shows that a failure does not stop the rest, and that order follows the album and not
        // the id.
        const GenerationSnapshot snapshot = snapshotOf({{9, u"CASA-9"_s}}, {{9, 1, u"Pic1.dat"_s},
                                                                            {9, 2, u"Pic2.dat"_s},
                                                                            {9, 3, u"Pic3.dat"_s},
                                                                            {9, 5, u"../outside.jpg"_s},
                                                                            {9, 6, run.root.filePath(u"outside.jpg"_s)},
                                                                            {9, 4, u"Pic4.dat"_s}});
        PictureOutput pictures(run.design, run.data(), run.staging(), run.output, 4);
        pictures.BuildPictureSizeList();
        pictures.OutputProductPictures(snapshot, 9);
        const QStringList notices = pictures.finish();

        // Files are grouped by picture first and by size entry second, even with four threads at
        // work.
        QCOMPARE(namesOf(run.output), (QStringList{u"t1.jpg"_s, u"g1.jpg"_s, u"t4.jpg"_s, u"g4.jpg"_s}));
        // Each failed picture gives a single notice, although two sizes were asked for.
        QCOMPARE(notices.size(), 4);
        // In album order, as the notices are expected to follow the order of the request and not
        // the order in which the threads met the problems. The last name is only the end of an
        // absolute path.
        const QStringList files{u"Pic2.dat"_s, u"Pic3.dat"_s, u"../outside.jpg"_s, u"outside.jpg"_s};
        for (int i = 0; i < files.size(); ++i) {
            QVERIFY2(notices.at(i).contains(files.at(i)), qPrintable(notices.at(i)));
            QVERIFY2(notices.at(i).contains(u"CASA-9"_s), qPrintable(notices.at(i)));
            QVERIFY2(notices.at(i).startsWith(u"No se ha podido generar la foto"_s), qPrintable(notices.at(i)));
        }
        QVERIFY(notices.at(0).contains(u"no existe"_s));
        QVERIFY(notices.at(1).contains(u"dañado"_s));
        QVERIFY(notices.at(2).contains(u"carpeta de datos"_s));
        QVERIFY(notices.at(3).contains(u"carpeta de datos"_s));
    }

    void corporatePictures()
    {
        Run run;
        QList<Entry> entries = standardSizes();
        entries.append({qint16(EntryKind::LogoPicture), u"logo.jpg"_s, u"OPTIMALSIZE=100X100"_s, {}});
        // Has RESIZE alone, so no file is expected from it, and no notice either, although its
        // picture exists. The map entry has both, and there RESIZE must be ignored, the reverse of
        // what size entries do.
        entries.append({qint16(EntryKind::ExtraPicture), u"extra.jpg"_s, u"RESIZE=50X50"_s, {}});
        entries.append({qint16(EntryKind::MapPicture), u"map.jpg"_s, u"RESIZE=10X10;OPTIMALSIZE=200X100"_s, {}});
        QVERIFY(run.prepare(entries));
        QVERIFY(run.store(u"CorpLogo.dat"_s, photo(400, 200, 1)));
        QVERIFY(run.store(u"ExtraImage.dat"_s, photo(400, 200, 2)));
        QVERIFY(run.store(u"FindUsMap.dat"_s, photo(300, 300, 3)));
        CorpInfoRow corp;
        corp.CorpLogo = u"CorpLogo.dat"_s;
        corp.ExtraPicture = u"ExtraImage.dat"_s;
        corp.FindUsMap = u"FindUsMap.dat"_s;

        PictureOutput pictures(run.design, run.data(), run.staging(), run.output, 2);
        pictures.BuildPictureSizeList();
        pictures.OutputCorporatePictures(&corp);
        QCOMPARE(pictures.finish(), QStringList());
        // Only OPTIMALSIZE makes these; the size entries are not applied to them.
        QCOMPARE(namesOf(run.output), (QStringList{u"logo.jpg"_s, u"map.jpg"_s}));
        // 400 by 200 fitted into 100 by 100 gives 100 by 50. The square map of 300 by 300 is held
        // by the height of its 200 by 100 box and gives 100 by 100.
        QCOMPARE(decoded(run.output, u"logo.jpg"_s).size(), QSize(100, 50));
        QCOMPARE(decoded(run.output, u"map.jpg"_s).size(), QSize(100, 100));

        // No corporate row at all adds nothing and reports nothing. The same object is used again
        // after a finish(), and the two files already in the list stay.
        pictures.OutputCorporatePictures(nullptr);
        QCOMPARE(pictures.finish(), QStringList());
        QCOMPARE(run.output.size(), 2);
    }

    void corporatePicturesSkipped_data()
    {
        QTest::addColumn<QString>("logo");
        QTest::addColumn<QString>("notice"); // "" when none is expected
        // An empty field and one with only spaces both mean that no logo was chosen, so they pass
        // in silence. The remaining rows name a file that cannot be used, and each has its own
        // reason in the notice.
        QTest::newRow("empty field") << u""_s << u""_s;
        QTest::newRow("blank field") << u"   "_s << u""_s;
        QTest::newRow("missing") << u"Otro.dat"_s << u"no existe"_s;
        QTest::newRow("damaged") << u"Texto.dat"_s << u"dañado"_s;
        QTest::newRow("parent folder") << u"../outside.jpg"_s << u"carpeta de datos"_s;
        QTest::newRow("absolute") << u"/etc/hostname"_s << u"carpeta de datos"_s;
    }

    void corporatePicturesSkipped()
    {
        QFETCH(QString, logo);
        QFETCH(QString, notice);
        Run run;
        QVERIFY(run.prepare({{qint16(EntryKind::LogoPicture), u"logo.jpg"_s, u"OPTIMALSIZE=100X100"_s, {}}}));
        QVERIFY(run.store(u"Texto.dat"_s, QByteArray("hola")));
        // A photo that would decode well, so only its place outside the data folder can be the
        // reason for refusing it.
        QVERIFY(TestSupport::WriteFile(run.root.filePath(u"outside.jpg"_s), photo(400, 300)));
        CorpInfoRow corp;
        corp.CorpLogo = logo;
        PictureOutput pictures(run.design, run.data(), run.staging(), run.output, 2);
        // The size list is not built first here: corporate pictures take their size from their own
        // entry and must report problems without it.
        pictures.OutputCorporatePictures(&corp);
        const QStringList notices = pictures.finish();
        QVERIFY(run.output.isEmpty());
        if (notice.isEmpty()) {
            QCOMPARE(notices, QStringList());
        } else {
            QCOMPARE(notices.size(), 1);
            QVERIFY2(notices.first().contains(notice), qPrintable(notices.first()));
            QVERIFY2(notices.first().contains(logo.trimmed()), qPrintable(notices.first()));
        }
    }

    // Many products on many threads: the list keeps the order of the calls, pages
    // added between them included, and the bytes do not depend on the thread count.
    void orderAndBytesDoNotDependOnThreads()
    {
        QList<std::pair<qint64, QString>> products;
        QList<Picture> rows;
        QList<QByteArray> photos;
        for (int product = 1; product <= 12; ++product) {
            products.append({product, u"R%1"_s.arg(product)});
            for (int n = 0; n < 3; ++n) {
                // Product 1 gets 990, 989 and 988, product 12 gets 880, 879 and 878. Ids fall as
                // the list goes on, so sorting by id anywhere would show up as a wrong order.
                const qint64 id = 1000 - product * 10 - n; // ids not in list order
                rows.append({product, id, u"Pic%1.dat"_s.arg(id)});
                // Encoded once and stored in both runs, so that any difference in the output can
                // come only from the thread count. The seeds run from 3 to 38 without a repeat.
                photos.append(photo(320 + 16 * n, 240 + 8 * product, product * 3 + n));
            }
        }
        const GenerationSnapshot snapshot = snapshotOf(products, rows);

        // Gives false when the setup fails and also when any notice is left, so a single check
        // covers both.
        const auto runWith = [&](Run &run, int threads) {
            if (!run.prepare(standardSizes()))
                return false;
            for (qsizetype i = 0; i < rows.size(); ++i)
                if (!run.store(rows.at(i).path, photos.at(i)))
                    return false;
            PictureOutput pictures(run.design, run.data(), run.staging(), run.output, threads);
            pictures.BuildPictureSizeList();
            for (const auto &[id, ref] : products) {
                pictures.OutputProductPictures(snapshot, id);
                // The page is added while this product's photos may still be rendering. The
                // expected order holds only if pictures take their places in the list when they
                // are requested, not when they are done.
                run.output.AddOutputFile(u"page%1.html"_s.arg(id), u"ES"_s, QByteArray("<p>"));
            }
            return pictures.finish().isEmpty();
        };
        Run single;
        Run many;
        QVERIFY(runWith(single, 1));
        QVERIFY(runWith(many, 8));

        QStringList expected;
        for (const auto &[id, ref] : products) {
            for (const Picture &row : rows)
                if (row.productId == id)
                    for (const QString &prefix : {u"t"_s, u"g"_s, u"b"_s})
                        expected.append(prefix + QString::number(row.pictureId) + u".jpg"_s);
            expected.append(u"page%1.html"_s.arg(id));
        }
        QCOMPARE(namesOf(single.output), expected);
        QCOMPARE(namesOf(many.output), expected);
        QSet<QString> digests;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const OutputFile &one = single.output.at(i);
            const OutputFile &other = many.output.at(i);
            QCOMPARE(other.digest, one.digest);
            QCOMPARE(other.size, one.size);
            QCOMPARE(OutputFileList::contents(other), OutputFileList::contents(one));
            // The pages are not staged and all hold the same bytes, so they are kept out of the
            // count. What remains is 12 products of 3 photos in 3 sizes, or 108 different digests.
            if (one.isStaged())
                digests.insert(one.digest);
        }
        // Distinct photos and sizes give distinct files: nothing was swapped or repeated.
        QCOMPARE(digests.size(), rows.size() * 3);
    }

    // A second run takes unchanged photos from the cache, byte for byte, without
    // decoding them; a photo replaced since is decoded again; the cache keeps to its limit.
    void cacheServesUnchangedPhotos()
    {
        Run first;
        QVERIFY(first.prepare(standardSizes()));
        const QList<Picture> album = first.storeAlbum(7, 3, QSize(400, 300));
        QVERIFY(!album.isEmpty());
        const GenerationSnapshot snapshot = snapshotOf({{7, u"R7"_s}}, album);
        // Lies beside the data folder under the same temporary root, and is shared by the runs
        // below. That sharing is what lets one run find the outputs of an earlier one.
        const QString cache = first.root.filePath(u"cache"_s);

        // The list is passed apart from the Run, so several renders can use the same data folder
        // while the list of the first one is kept for comparison. Each call makes a new
        // PictureOutput, so what carries over is on disk, not in the object.
        const auto render = [&](Run &run, OutputFileList &list, qint64 limit) {
            PictureOutput pictures(run.design, run.data(), run.staging(), list, 2);
            pictures.setCacheFolder(cache, limit);
            pictures.BuildPictureSizeList();
            pictures.OutputProductPictures(snapshot, 7);
            const QStringList notices = pictures.finish();
            // The count is read after finish(), when no photo is still waiting to be decoded.
            return std::pair{pictures.decodedPhotoCount(), notices};
        };
        // In bytes, 1 TiB: far above what a few small pictures take, so nothing is trimmed until
        // the last step.
        const qint64 noLimit = qint64(1) << 40;
        const auto [decodedFirst, noticesFirst] = render(first, first.output, noLimit);
        QVERIFY(noticesFirst.isEmpty());
        // Three decodes for nine outputs: each photo is decoded once and serves its three sizes.
        QCOMPARE(decodedFirst, 3);
        QCOMPARE(QDir(cache).entryList(QDir::Files).size(), 9); // 3 photos x 3 sizes

        OutputFileList again;
        const auto [decodedAgain, noticesAgain] = render(first, again, noLimit);
        QVERIFY(noticesAgain.isEmpty());
        QCOMPARE(decodedAgain, 0);
        QCOMPARE(namesOf(again), namesOf(first.output));
        for (qsizetype i = 0; i < again.size(); ++i) {
            QCOMPARE(again.at(i).digest, first.output.at(i).digest);
            QCOMPARE(OutputFileList::contents(again.at(i)), OutputFileList::contents(first.output.at(i)));
        }

        // A damaged cache entry is made again, not served.
        const QStringList entries = QDir(cache).entryList(QDir::Files);
        // The content starts with the two bytes that open any JPEG, so a check of the start alone
        // would accept it.
        QVERIFY(TestSupport::WriteFile(QDir(cache).filePath(entries.first()), QByteArray("\xFF\xD8 cut")));
        OutputFileList repaired;
        const auto [decodedRepaired, noticesRepaired] = render(first, repaired, noLimit);
        QVERIFY(noticesRepaired.isEmpty());
        // One entry was damaged, so only the photo it came from is decoded; the other two are
        // still served from the cache.
        QCOMPARE(decodedRepaired, 1);
        for (qsizetype i = 0; i < repaired.size(); ++i)
            QCOMPARE(repaired.at(i).digest, first.output.at(i).digest);

        // Another photo under the same name: its outputs come from the new one.
        QVERIFY(first.store(album.at(1).path, photo(400, 300, 99)));
        QFile replaced(QDir(first.data()).filePath(album.at(1).path));
        QVERIFY(replaced.open(QIODevice::ReadWrite));
        // Moves the modification time ahead, so it differs from that of the first photo even if
        // both were written within the same tick of the file system's clock. The later change to
        // the third photo uses 10 seconds for the same reason.
        QVERIFY(replaced.setFileTime(QDateTime::currentDateTimeUtc().addSecs(5), QFileDevice::FileModificationTime));
        replaced.close();
        OutputFileList changed;
        const auto [decodedChanged, noticesChanged] = render(first, changed, noLimit);
        QVERIFY(noticesChanged.isEmpty());
        QCOMPARE(decodedChanged, 1);
        // album.at(1) is picture 2, so g2.jpg has to change. g1.jpg, compared below, comes from a
        // photo that was not touched and must keep its digest.
        const OutputFile *before = fileNamed(first.output, u"g2.jpg"_s);
        const OutputFile *after = fileNamed(changed, u"g2.jpg"_s);
        QVERIFY(before && after);
        QVERIFY(before->digest != after->digest);
        QCOMPARE(fileNamed(changed, u"g1.jpg"_s)->digest, fileNamed(first.output, u"g1.jpg"_s)->digest);

        // A run that adds outputs beyond the limit trims the cache back under it.
        QVERIFY(first.store(album.at(2).path, photo(400, 300, 98)));
        QFile another(QDir(first.data()).filePath(album.at(2).path));
        QVERIFY(another.open(QIODevice::ReadWrite));
        QVERIFY(another.setFileTime(QDateTime::currentDateTimeUtc().addSecs(10), QFileDevice::FileModificationTime));
        another.close();
        OutputFileList trimmed;
        // A limit of one byte is less than any JPEG takes, so the cache has to give up its
        // entries. The new third photo makes sure that this run has something to add.
        render(first, trimmed, 1);
        qint64 kept = 0;
        for (const QFileInfo &entry : QDir(cache).entryInfoList(QDir::Files))
            kept += entry.size();
        QVERIFY(kept <= 1);
        // The staged files do not depend on what the cache keeps: all nine outputs are in the list
        // although the cache was emptied beneath them.
        QCOMPARE(trimmed.size(), first.output.size()); // the run itself is whole
    }

    // A cancel leaves no place without content; what was made stays readable, and
    // the next call works again.
    void cancelDropsWhatIsNotMade()
    {
        Run run;
        QVERIFY(run.prepare(standardSizes()));
        const QList<Picture> rows = run.storeAlbum(1, 20, {800, 600});
        QVERIFY(!rows.isEmpty());
        const GenerationSnapshot snapshot = snapshotOf({{1, u"R"_s}}, rows);
        PictureOutput pictures(run.design, run.data(), run.staging(), run.output, 1);
        pictures.BuildPictureSizeList();
        pictures.OutputProductPictures(snapshot, 1);
        // Set before finish() is called, so the cancel is seen from the start. How many photos the
        // single thread had finished by then varies, which is why the count below has only an
        // upper bound of 60.
        const std::atomic_bool cancel = true;
        pictures.finish(&cancel);
        QVERIFY(run.output.size() <= rows.size() * 3);
        for (const OutputFile &file : run.output.files()) {
            QVERIFY(!file.pending);
            QVERIFY(file.isStaged());
            const std::optional<QByteArray> bytes = OutputFileList::contents(file);
            QVERIFY(bytes);
            QCOMPARE(file.digest, Md5Hex(*bytes));
        }

        // The same object is used after the cancel, without building the size list again. All 20
        // photos in 3 sizes must now come out, so neither the cancel nor the dropped work may
        // leave anything behind.
        run.output.clear();
        pictures.OutputProductPictures(snapshot, 1);
        QCOMPARE(pictures.finish(), QStringList());
        QCOMPARE(run.output.size(), rows.size() * 3);
    }

    // A photo cut short and one whose header asks for more than the cap are left out with
    // a notice each, not published grey; the product's other photos are still made.
    void damagedAndOversizedPhotosLeaveNotices()
    {
        Run run;
        QVERIFY(run.prepare({sizeEntry(u"t%%PICTUREID%%.jpg"_s, u"RESIZE=120X90"_s)}));
        const QByteArray whole = photo(400, 300, 1);
        QVERIFY(run.store(u"Pic1.dat"_s, whole));
        // The start of the file is intact and the image data stops partway. A lenient decoder
        // would fill the rest with grey instead of reporting an error.
        QVERIFY(run.store(u"Pic2.dat"_s, whole.first(whole.size() / 2)));
        // A small file whose header claims 16000 by 16000 pixels, so the refusal has to come from
        // the declared dimensions and not from the file's size.
        QVERIFY(run.store(u"Pic3.dat"_s, TestSupport::ReadFile(TestSupport::SourceDir() +
                                                               u"/fuzz/corpus/photo/one-scan-header-only.jpg"_s)));
        const GenerationSnapshot snapshot =
            snapshotOf({{9, u"CASA-9"_s}}, {{9, 1, u"Pic1.dat"_s}, {9, 2, u"Pic2.dat"_s}, {9, 3, u"Pic3.dat"_s}});
        PictureOutput pictures(run.design, run.data(), run.staging(), run.output, 2);
        pictures.BuildPictureSizeList();
        pictures.OutputProductPictures(snapshot, 9);
        const QStringList notices = pictures.finish();

        QCOMPARE(namesOf(run.output), QStringList{u"t1.jpg"_s});
        QCOMPARE(notices.size(), 2);
        // Compared as whole sentences, so the picture id, file name, reference and reason are all
        // fixed, as are the wording and the order of the two notices.
        QCOMPARE(notices.at(0),
                 u"No se ha podido generar la foto 2 «Pic2.dat» de la referencia CASA-9. La foto "
                 u"«Pic2.dat» está incompleta o dañada: se vería en parte gris, y no se ha publicado."_s);
        QCOMPARE(notices.at(1), u"No se ha podido generar la foto 3 «Pic3.dat» de la referencia CASA-9. La foto "
                                u"«Pic3.dat» es demasiado grande para publicarla (16000 × 16000 píxeles)."_s);
    }

    // Through a whole run of the command-line generator: the photo whose header alone
    // would take 1.5 GB to decode is refused with its notice, the run goes on, and the
    // run's peak memory stays within 100 MB of the same run without it.
    void oversizedPhotoCostsARunNoMemory()
    {
#if defined(__SANITIZE_THREAD__)
        // A demo catalog and three whole runs through the thread sanitizer's allocator take
        // many minutes, and its shadow memory would swamp the figure; the other builds check it.
        QSKIP("memory figure of whole runs: not under the thread sanitizer");
#endif
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString data = root.filePath(u"datos"_s);
        const TestSupport::CliRun demo = TestSupport::RunCli({u"demo"_s, data});
        QVERIFY2(demo.ok(), qPrintable(demo.err));
        // Each run writes to a folder of its own but reads the same data folder, so the outputs of
        // the second and third runs can be compared afterwards.
        const auto generate = [&](const QString &out) {
            return runMeasured({u"generate"_s, u"--data"_s, data, u"--out"_s, root.filePath(out), u"--all"_s});
        };
        // The first run fills the picture cache; the second, served from it, is the baseline.
        const MeasuredRun first = generate(u"web1"_s);
        QVERIFY2(first.exitCode == 0, qPrintable(first.err));
        const MeasuredRun baseline = generate(u"web2"_s);
        QVERIFY2(baseline.exitCode == 0, qPrintable(baseline.err));

        // Sorted by name, so the choice of photo does not depend on the order in which the file
        // system lists them.
        const QStringList photos = QDir(data).entryList({u"Pic*.dat"_s}, QDir::Files, QDir::Name);
        QVERIFY(!photos.isEmpty());
        const QString name = photos.first();
        // Removes "Pic" at the front and ".dat" at the end, seven characters in all: "Pic12.dat"
        // has nine, so two are taken from position 3, which gives "12".
        const QString pictureId = name.mid(3, name.size() - 7);
        // The underscore ends the id, so the pattern for picture 1 does not also match the files
        // of picture 12.
        const QStringList outputs{pictureId + u"_*.jpg"_s};
        const QDir before(root.filePath(u"web2"_s));
        const qsizetype photoOutputs = before.entryList(outputs, QDir::Files).size();
        // Without at least one output here, the later check that the refused photo left none would
        // pass without proving anything.
        QVERIFY(photoOutputs > 0);
        QVERIFY(TestSupport::WriteFile(
            QDir(data).filePath(name),
            TestSupport::ReadFile(TestSupport::SourceDir() + u"/fuzz/corpus/photo/one-scan-header-only.jpg"_s)));

        const MeasuredRun refused = generate(u"web3"_s);
        // A refused photo is reported but does not make the run fail, so the exit code is still 0.
        QVERIFY2(refused.exitCode == 0, qPrintable(refused.err));
        // Both figures are in kilobytes, so the limit below is 100 * 1024. The baseline is the run
        // served from the cache, which leaves the handling of the one changed photo as the main
        // difference between the two.
        const long growth = refused.peakKilobytes - baseline.peakKilobytes;
        qInfo("peak %ld kB, %ld kB without the photo", refused.peakKilobytes, baseline.peakKilobytes);
        QVERIFY2(growth < 100 * 1024, qPrintable(u"the refused photo took %1 kB"_s.arg(growth)));
        // The reference is matched by a pattern because the demo catalog chooses it. The rest of
        // the sentence has to match, with the same file name in both places.
        const QRegularExpression notice(
            u"No se ha podido generar la foto %1 «%2» de la referencia [^ .]+\\. La foto «%2» "
            u"es demasiado grande para publicarla \\(16000 × 16000 píxeles\\)\\."_s.arg(pictureId, name));
        QVERIFY2(notice.match(refused.err).hasMatch(), qPrintable(refused.err));
        const QDir web(root.filePath(u"web3"_s));
        QVERIFY(web.exists(u"index.html"_s));
        QVERIFY(web.entryList(outputs, QDir::Files).isEmpty());
        // Every other picture is still there.
        QCOMPARE(web.entryList({u"*.jpg"_s}, QDir::Files).size(),
                 before.entryList({u"*.jpg"_s}, QDir::Files).size() - photoOutputs);
    }

    // The caller is held back while the pool is busy, so the photos asked for never
    // pile up: with one thread, a finish right after the calls finds at most two
    // photos still queued or running.
    void callerWaitsForThePool()
    {
        Run run;
        // With a single size, one staged file stands for one photo, so the number of files can be
        // compared directly with the number of photos.
        QVERIFY(run.prepare({sizeEntry(u"t%%PICTUREID%%.jpg"_s, u"RESIZE=120X90"_s)}));
        // Large photos take far longer to render than to request. If the caller were not held
        // back, it would get to the count below with most of the twelve still waiting.
        const QList<Picture> rows = run.storeAlbum(1, 12, {1600, 1200});
        QVERIFY(!rows.isEmpty());
        const GenerationSnapshot snapshot = snapshotOf({{1, u"R"_s}}, rows);
        PictureOutput pictures(run.design, run.data(), run.staging(), run.output, 1);
        pictures.BuildPictureSizeList();
        pictures.OutputProductPictures(snapshot, 1);
        // Rendered files appear in the staging folder as the pool works.
        const qsizetype staged = QDir(run.staging()).entryList(QDir::Files).size();
        QVERIFY2(staged >= rows.size() - 2, qPrintable(QString::number(staged)));
        QCOMPARE(pictures.finish(), QStringList());
        QCOMPARE(run.output.size(), rows.size());
    }
};

// The class is defined in a source file and not a header, so the code that moc generates for its
// slots is included below, where the full definition is already known.
QV_TEST_GUILESS_MAIN(TestPictureOutput)
#include "tst_pictureoutput.moc"
