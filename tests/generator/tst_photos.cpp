/*
 * Checks the path of a photo from its bytes to the published JPEGs: header reading, choice of
 * decode scale, decoding, orientation, cropping, area resampling and encoding. The helpers paint
 * images from a function of x and y, encode them, and then patch or cut the bytes by hand to get
 * files no ordinary encoder would write. Some tests call one stage directly with exact expected
 * numbers; others go through RenderPhoto and decode its output again, comparing colours within a
 * tolerance because JPEG is lossy. Refusals are checked by the Spanish message, which must name
 * the photo.
 */
#include "demo/DemoPhotos.h"
#include "generator/AreaResampler.h"
#include "generator/JpegEncoder.h"
#include "generator/PhotoDecoder.h"
#include "generator/PhotoRenderer.h"
#include "generator/PictureGeometry.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cstdlib>
#include <functional>
#include <thread>

using namespace Qt::StringLiterals;

// These make the two types usable as test table columns; the macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(SizeRule)
Q_DECLARE_METATYPE(DctScale)

namespace {

using Colour = std::array<int, 3>;

// Calls colourAt once for each pixel, row by row. Values are cut to one byte, so the function
// should return 0 to 255: 256 would be stored as 0.
RgbImage paint(int width, int height, const std::function<Colour(int x, int y)> &colourAt)
{
    RgbImage image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Colour c = colourAt(x, y);
            std::uint8_t *p = image.row(y) + 3 * x;
            p[0] = std::uint8_t(c[0]);
            p[1] = std::uint8_t(c[1]);
            p[2] = std::uint8_t(c[2]);
        }
    }
    return image;
}

Colour pixelAt(const RgbImage &image, int x, int y)
{
    const std::uint8_t *p = image.row(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

// An encoding failure becomes an empty array, so tests that rely on it fail at the next step
// instead of working on partial bytes.
QByteArray jpegOf(const RgbImage &image, int quality = 95)
{
    const JpegEncodeResult encoded = EncodeJpeg(image, quality);
    return encoded.ok ? encoded.bytes : QByteArray();
}

QByteArray uniformJpeg(int width, int height, Colour colour = {90, 140, 200})
{
    return jpegOf(paint(width, height, [colour](int, int) { return colour; }));
}

// An Exif APP1 segment holding only IFD0 with the Orientation tag, in either byte order,
// and a GPS-looking tag so that a leak of the segment would be visible.
QByteArray exifSegment(int orientation, bool littleEndian = false)
{
    QByteArray tiff;
    // The two writers follow the chosen byte order. put32 also swaps its halves: 8 becomes 08 00
    // 00 00 in little-endian and 00 00 00 08 in big-endian.
    const auto put16 = [&](int v) {
        if (littleEndian)
            tiff.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
        else
            tiff.append(char((v >> 8) & 0xFF)).append(char(v & 0xFF));
    };
    const auto put32 = [&](int v) {
        if (littleEndian) {
            put16(v & 0xFFFF);
            put16((v >> 16) & 0xFFFF);
        } else {
            put16((v >> 16) & 0xFFFF);
            put16(v & 0xFFFF);
        }
    };
    tiff.append(littleEndian ? "II" : "MM");
    put16(42);
    // Offset of IFD0 counted from the start of the TIFF header, so 8 means right after these eight
    // bytes.
    put32(8);
    // Number of entries that follow; it must match the two written below, each of 12 bytes.
    put16(2);
    put16(0x0112); // Orientation, SHORT, 1 value
    put16(3);
    put32(1);
    put16(orientation);
    // A SHORT fills only the first half of the four-byte value field; this padding keeps the next
    // entry aligned.
    put16(0);
    put16(0x8825); // GPS IFD pointer, LONG
    put16(4);
    put32(1);
    // In big-endian order these bytes read as the text "GPS!", which outputIsDeterministicAndClean
    // looks for in the output. withExif uses that order.
    put32(0x47505321);
    // A next-IFD offset of zero ends the chain.
    put32(0);
    // The length is given because the prefix ends in two zero bytes, which a conversion from a
    // plain C string would drop.
    const QByteArray body = QByteArrayView("Exif\0\0", 6).toByteArray() + tiff;
    QByteArray segment("\xFF\xE1", 2);
    // The segment length counts its own two bytes but not the marker. Here the body is 6 + 8 + 2 +
    // 24 + 4 = 44 bytes, so 46 is written.
    const int length = int(body.size()) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF));
    return segment + body;
}

QByteArray withExif(const QByteArray &jpeg, int orientation)
{
    // The segment goes straight after the two-byte start marker, ahead of everything the encoder
    // wrote.
    return jpeg.first(2) + exifSegment(orientation) + jpeg.sliced(2);
}

// The same JPEG with its frame header claiming another size.
QByteArray withFrameSize(QByteArray jpeg, int width, int height)
{
    const qsizetype sof = jpeg.indexOf(QByteArrayView("\xFF\xC0", 2));
    if (sof < 0)
        return {};
    // After the marker (2 bytes), the length (2) and the precision (1) come height and then width,
    // both high byte first. A width of 20000 is written as 4E 20. The scan data is untouched, so
    // only the claim changes.
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xFF);
    return jpeg;
}

// Big-endian, the order JPEG uses for its numbers.
void append16(QByteArray &bytes, int value)
{
    bytes.append(char((value >> 8) & 0xFF)).append(char(value & 0xFF));
}

// The photo that got past the pixel cap, kept as small as it goes: SOI, one quantisation
// table, a baseline frame of three components and a scan header for the first component
// only, without its data. libjpeg-turbo holds the coefficients of all three for the whole
// frame (6 bytes a pixel: 1.5 GB at 16000 x 16000) however small the scale it decodes at.
QByteArray oneScanHeaderOnly(int width = 16000, int height = 16000)
{
    QByteArray jpeg("\xFF\xD8", 2);
    // The table's length 0x43 is 67: two bytes for itself, one for the table number and 64 values,
    // all 1. Literals with embedded zeros need their explicit lengths throughout this function.
    jpeg.append("\xFF\xDB\x00\x43\x00", 5).append(QByteArray(64, char(1)));
    jpeg.append("\xFF\xC0\x00\x11\x08", 5);
    append16(jpeg, height);
    append16(jpeg, width);
    // Three components of three bytes each: number, sampling 1x1 and quantisation table 0. With
    // them the frame length of 0x11 is 2 + 6 + 9 = 17.
    jpeg.append("\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 10);
    // The scan header lists one component although the frame declares three. Nothing follows it,
    // neither data nor end marker.
    jpeg.append("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    return jpeg;
}

// A one-component JPEG whose frame header is made to claim three components: its only
// scan, for the first, is whole, and the other two are never scanned.
QByteArray withUnscannedComponents(const QByteArray &greyJpeg)
{
    const qsizetype sof = greyJpeg.indexOf(QByteArrayView("\xFF\xC0", 2));
    // Byte 9 of the frame segment is the component count. Anything but a one-component baseline
    // frame yields an empty array.
    if (sof < 0 || quint8(greyJpeg[sof + 9]) != 1)
        return {};
    // Two more components add six bytes, so the length grows from 11 to 17.
    QByteArray frame("\xFF\xC0\x00\x11", 4);
    frame.append(greyJpeg.mid(sof + 4, 5)); // precision, height, width
    frame.append("\x03", 1).append(greyJpeg.mid(sof + 10, 3)).append("\x02\x11\x00\x03\x11\x00", 6);
    // The old segment is 13 bytes long (marker 2, length 2, size fields 5, count 1, component 3),
    // so copying resumes at sof + 13.
    return greyJpeg.first(sof) + frame + greyJpeg.sliced(sof + 13);
}

// Where the n-th scan header (from 0) starts; a marker cannot occur inside scan data.
qsizetype scanOffset(const QByteArray &jpeg, int n)
{
    // Starting at -2 makes the first search begin at 0; each later one begins just past the marker
    // found before. The JPEG must hold more than n scans.
    qsizetype at = -2;
    for (int i = 0; i <= n; ++i)
        at = jpeg.indexOf(QByteArrayView("\xFF\xDA", 2), at + 2);
    return at;
}

// Qt's writer, unlike ours, can write progressive JPEGs (4:2:0, ten scans).
QByteArray progressiveJpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The writer appends to bytes through this buffer, so it has to be open before the writer is
    // used.
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    return writer.write(image) ? bytes : QByteArray();
}

QImage flatImage(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Decodes at full scale, since a default DctScale means no reduction, so the sizes and pixels seen
// are those of the published file. The header comes first because DecodePhoto takes it as input.
RgbImage decodeOutput(const QByteArray &jpeg)
{
    const PhotoHeader header = ReadPhotoHeader(jpeg, u"salida"_s);
    return DecodePhoto(jpeg, header, DctScale{}, u"salida"_s).image;
}

// The difference is checked for each channel and may equal the tolerance; one channel out of range
// is enough to fail.
bool near(const Colour &a, const Colour &b, int tolerance)
{
    for (int i = 0; i < 3; ++i) {
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    }
    return true;
}

// Markers of a JPEG up to its first scan.
QList<int> markersOf(const QByteArray &jpeg)
{
    QList<int> markers;
    // Skips the start marker, which has no length field.
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && quint8(jpeg[pos]) == 0xFF) {
        const int marker = quint8(jpeg[pos + 1]);
        markers.append(marker);
        // Scan data follows this segment without a length of its own, so stepping from segment to
        // segment has to stop here.
        if (marker == 0xDA)
            break;
        // The stored length leaves out the two marker bytes: a segment of length 16 moves pos
        // forward by 18. The loop condition has already ensured that both length bytes can be
        // read.
        pos += 2 + ((qsizetype(quint8(jpeg[pos + 2])) << 8) | quint8(jpeg[pos + 3]));
    }
    return markers;
}

// The first value of the first quantisation table: 8 at quality 75, 6 at quality 80.
int firstQuantiser(const QByteArray &jpeg)
{
    const qsizetype dqt = jpeg.indexOf(QByteArrayView("\xFF\xDB", 2));
    // Marker, length and the table number take five bytes, so the first value sits at offset 5. A
    // missing table gives -1, which matches no expected value.
    return dqt < 0 ? -1 : quint8(jpeg[dqt + 5]);
}

// RequestForRule adds the quality that belongs to each rule, and the order of rules is kept, so
// output i of a render answers rule i.
QList<PictureRequest> requestsOf(const QList<SizeRule> &rules)
{
    QList<PictureRequest> requests;
    for (const SizeRule &rule : rules)
        requests.append(RequestForRule(rule));
    return requests;
}

// Shared by most render tests. Thumb crops to fill exactly 120x90; Large keeps the proportions
// inside 300x300, so its output size depends on the photo.
const SizeRule Thumb{PictureRule::Fill, 120, 90};
const SizeRule Large{PictureRule::Fit, 300, 300};

} // namespace

// Qt Test pairs each slot with the one of the same name ending in _data and runs it once for each
// row, so renaming one means renaming both.
class PhotosTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void geometry_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QString>("params");
        QTest::addColumn<SizeRule>("rule");
        QTest::addColumn<QRect>("region");
        QTest::addColumn<QSize>("output");

        // A default rule is what ParseSizeRule is expected to return when the parameters hold no
        // usable size.
        const SizeRule none;
        QTest::newRow("landscape fill, same aspect")
            << QSize(1600, 1200) << u"RESIZE=120X90"_s << Thumb << QRect(0, 0, 1600, 1200) << QSize(120, 90);
        // 120:90 is 4:3, so the full width of 1200 needs 900 rows. The other 700 are split into
        // 350 above and 350 below.
        QTest::newRow("portrait fill drops 350 rows each end")
            << QSize(1200, 1600) << u"RESIZE=120X90"_s << Thumb << QRect(0, 350, 1200, 900) << QSize(120, 90);
        // A height of 1000 needs 1333.3 columns; half of the remaining 666.7 rounds to 333, and
        // 2000 - 2 * 333 leaves 1334. The width follows from the rounded margin, which keeps the
        // crop centred.
        QTest::newRow("wide fill drops 333 columns each side")
            << QSize(2000, 1000) << u"RESIZE=120X90"_s << Thumb << QRect(333, 0, 1334, 1000) << QSize(120, 90);
        QTest::newRow("landscape fit") << QSize(1600, 1200) << u"OPTIMALSIZE=300X300"_s << Large
                                       << QRect(0, 0, 1600, 1200) << QSize(300, 225);
        // The height decides here: 300 / 1600 = 0.1875, and 1200 * 0.1875 = 225.
        QTest::newRow("portrait fit") << QSize(1200, 1600) << u"OPTIMALSIZE=300X300"_s << Large
                                      << QRect(0, 0, 1200, 1600) << QSize(225, 300);
        QTest::newRow("both keys: RESIZE wins") << QSize(1200, 1600) << u"OPTIMALSIZE=300X300;RESIZE=120X90"_s << Thumb
                                                << QRect(0, 350, 1200, 900) << QSize(120, 90);
        // The smaller ratio wins: min(400 / 100, 400 / 50) = 4, which gives 400x200. Enlarging is
        // allowed.
        QTest::newRow("fit enlarges a small photo")
            << QSize(100, 50) << u"OPTIMALSIZE=400X400"_s << SizeRule{PictureRule::Fit, 400, 400}
            << QRect(0, 0, 100, 50) << QSize(400, 200);
        QTest::newRow("fit rounds to nearest")
            << QSize(1000, 333) << u"OPTIMALSIZE=100X100"_s << SizeRule{PictureRule::Fit, 100, 100}
            << QRect(0, 0, 1000, 333) << QSize(100, 33);
        // A square crop of 100 leaves one spare column. Its half, 0.5, rounds up to 1 and is taken
        // from both sides, so 99 columns remain.
        QTest::newRow("half column rounds away from zero")
            << QSize(101, 100) << u"RESIZE=1X1"_s << SizeRule{PictureRule::Fill, 1, 1} << QRect(1, 0, 99, 100)
            << QSize(1, 1);
        QTest::newRow("spaces around the value")
            << QSize(1600, 1200) << u"RESIZE= 120X90 ;X=1"_s << Thumb << QRect(0, 0, 1600, 1200) << QSize(120, 90);
        // From here on the values are unusable: the parsed rule equals the default one and the
        // geometry has no output.
        QTest::newRow("zero width") << QSize(1600, 1200) << u"RESIZE=0X90"_s << none << QRect() << QSize();
        QTest::newRow("zero height fit") << QSize(1600, 1200) << u"OPTIMALSIZE=300X0"_s << none << QRect() << QSize();
        QTest::newRow("non-numeric") << QSize(1600, 1200) << u"RESIZE=abcX90"_s << none << QRect() << QSize();
        QTest::newRow("negative") << QSize(1600, 1200) << u"RESIZE=-120X90"_s << none << QRect() << QSize();
        QTest::newRow("no size key") << QSize(1600, 1200) << u"START=3"_s << none << QRect() << QSize();
    }

    void geometry()
    {
        QFETCH(QSize, source);
        QFETCH(QString, params);
        QFETCH(SizeRule, rule);
        QFETCH(QRect, region);
        QFETCH(QSize, output);

        const SizeRule parsed = ParseSizeRule(params);
        QVERIFY(parsed == rule);
        const PictureGeometry geometry = GeometryFor(parsed, source);
        // For rejected rules this expects QSize(), which is -1 x -1 and not 0 x 0.
        QCOMPARE(geometry.outputSize, output);
        // Without an output the source region carries no expectation, so it is not compared.
        if (!output.isEmpty())
            QCOMPARE(geometry.sourceRegion, region);
    }

    void qualities()
    {
        QCOMPARE(RequestForRule(Thumb).quality, 75);
        QCOMPARE(RequestForRule(Large).quality, 80);
        // Reads the quality back from the encoded bytes, so a wrong value on the way to the
        // encoder shows even when the request holds the right one.
        const RenderPhotoCheck check = renderBoth();
        QCOMPARE(firstQuantiser(check.fill), 8);
        QCOMPARE(firstQuantiser(check.fit), 6);
    }

    // The expected scale is the smallest decode that still has at least as many pixels as each
    // output needs, so no output is enlarged from a reduced photo.
    void dctScale_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QList<SizeRule>>("rules");
        QTest::addColumn<DctScale>("expected");

        // At 1/8 the photo decodes to 500x375, still larger than 120x90.
        QTest::newRow("thumbnail of 4000x3000: 1/8") << QSize(4000, 3000) << QList<SizeRule>{Thumb} << DctScale{1, 8};
        // 1/4 gives 1000 columns; 1/8 would give only 500 for an output of 800.
        QTest::newRow("800 wide needs 1/4, 1/5 does not exist")
            << QSize(4000, 3000) << QList<SizeRule>{{PictureRule::Fit, 800, 800}} << DctScale{1, 4};
        // The thumbnail alone would allow 1/8, but both outputs share one decode and the larger
        // needs 2000 columns.
        QTest::newRow("largest output decides")
            << QSize(4000, 3000) << QList<SizeRule>{Thumb, {PictureRule::Fit, 2000, 2000}} << DctScale{1, 2};
        // The crop is 4:1, so it keeps 3000x750 of the photo; half of that is exactly the output
        // size.
        QTest::newRow("cropped fill: 3000x750 kept for 1500x375")
            << QSize(3000, 4000) << QList<SizeRule>{{PictureRule::Fill, 1500, 375}} << DctScale{1, 2};
        // 3/8 of 4000 is 1500, one column short of 1501.
        QTest::newRow("just above 3/8 needs 1/2")
            << QSize(4000, 3000) << QList<SizeRule>{{PictureRule::Fit, 1501, 1501}} << DctScale{1, 2};
        QTest::newRow("same size: full decode")
            << QSize(1600, 1200) << QList<SizeRule>{{PictureRule::Fit, 1600, 1200}} << DctScale{1, 1};
        QTest::newRow("enlarging: full decode")
            << QSize(100, 50) << QList<SizeRule>{{PictureRule::Fit, 400, 400}} << DctScale{1, 1};
        // Only the scale is asked for here. RenderPhoto refuses a JPEG frame of this size, as
        // hugePhotoIsRefusedBeforeDecoding checks.
        QTest::newRow("huge photo, small outputs")
            << QSize(20000, 15000) << QList<SizeRule>{Thumb, Large} << DctScale{1, 8};
    }

    void dctScale()
    {
        QFETCH(QSize, source);
        QFETCH(QList<SizeRule>, rules);
        QFETCH(DctScale, expected);

        // A hand-filled header is enough, as the choice is made from the stored size and the jpeg
        // flag without any photo bytes.
        PhotoHeader header;
        header.ok = true;
        header.jpeg = true;
        header.storedSize = source;
        QList<RegionNeed> needs;
        for (const SizeRule &rule : rules) {
            const PictureGeometry geometry = GeometryFor(rule, source);
            // The need is stated for the cropped region, not the whole photo, because only that
            // region is resampled to the output.
            needs.append({geometry.sourceRegion.size(), geometry.outputSize});
        }
        const DctScale chosen = ChooseDctScale(header, needs);
        // Cross-multiplying compares the fractions by value, so 2/8 would count as equal to 1/4.
        QCOMPARE(chosen.num * expected.denom, expected.num * chosen.denom);

        // Other formats have no reduced decode, so the same needs must give the default scale.
        header.jpeg = false;
        QVERIFY(ChooseDctScale(header, needs) == DctScale{});
    }

    void areaAverageExactBlocks()
    {
        // 2x2 -> 1x1: the rounded mean of the four pixels.
        const std::array<Colour, 4> four{{{10, 20, 30}, {20, 40, 60}, {30, 60, 90}, {41, 80, 122}}};
        const RgbImage square = paint(2, 2, [&](int x, int y) { return four[std::size_t(2 * y + x)]; });
        const RgbImage one = ResampleArea(square, QSize(1, 1));
        QCOMPARE(one.size(), QSize(1, 1));
        // The sums are 101, 200 and 302. Adding 2 and dividing by 4 gives 25, 50 and 76; plain
        // truncation would give 75 for blue.
        QCOMPARE(pixelAt(one, 0, 0), (Colour{25, 50, 76}));

        // Ratios 2 and 4 on a busy picture: every output pixel is its block's rounded mean.
        const RgbImage busy = paint(64, 48, [](int x, int y) {
            return Colour{(x * 37 + y * 11) % 256, (x * x + 3 * y) % 256, (x * y * 7 + 5) % 256};
        });
        // Both ratios divide 64 and 48 exactly, so each output pixel covers whole source pixels
        // and the expected mean can be computed in integers.
        for (const int ratio : {2, 4}) {
            const RgbImage small = ResampleArea(busy, QSize(64 / ratio, 48 / ratio));
            for (int y = 0; y < small.height; ++y) {
                for (int x = 0; x < small.width; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        int sum = 0;
                        for (int dy = 0; dy < ratio; ++dy) {
                            for (int dx = 0; dx < ratio; ++dx)
                                sum += pixelAt(busy, x * ratio + dx, y * ratio + dy)[std::size_t(c)];
                        }
                        const int area = ratio * ratio;
                        // Adding half the area before dividing rounds to nearest, with halves
                        // going up. The comparison is exact, so the resampler must round the same
                        // way.
                        QCOMPARE(pixelAt(small, x, y)[std::size_t(c)], (sum + area / 2) / area);
                    }
                }
            }
        }
    }

    // A flat image must stay flat at every size, smaller, equal or larger. Weights that did not
    // add up to one would shift some pixels by a step.
    void areaAverageCropAndUniform()
    {
        const Colour colour{100, 150, 201};
        const RgbImage uniform = paint(37, 23, [&](int, int) { return colour; });
        for (const QSize size : {QSize(5, 7), QSize(1, 1), QSize(80, 61), QSize(37, 23)}) {
            const RgbImage scaled = ResampleArea(uniform, size);
            QCOMPARE(scaled.size(), size);
            for (int y = 0; y < size.height(); ++y) {
                for (int x = 0; x < size.width(); ++x)
                    QCOMPARE(pixelAt(scaled, x, y), colour);
            }
        }

        // A region with fractional edges reads only the pixels inside it.
        const RgbImage halves = paint(8, 2, [](int x, int) { return x < 4 ? Colour{0, 0, 0} : Colour{200, 100, 50}; });
        const RgbImage right = ResampleArea(halves, QRectF(4.0, 0.0, 4.0, 2.0), QSize(2, 1));
        QCOMPARE(pixelAt(right, 0, 0), (Colour{200, 100, 50}));
        // The region runs from 3.5 to 4.5, half a black column and half a coloured one, so the
        // result is half of 200, 100 and 50.
        const RgbImage straddling = ResampleArea(halves, QRectF(3.5, 0.0, 1.0, 2.0), QSize(1, 1));
        QCOMPARE(pixelAt(straddling, 0, 0), (Colour{100, 50, 25}));

        // An empty image is the answer to a region outside the source, an output without width and
        // an empty source.
        QVERIFY(ResampleArea(halves, QRectF(20, 0, 4, 2), QSize(2, 1)).isEmpty());
        QVERIFY(ResampleArea(halves, QSize(0, 3)).isEmpty());
        QVERIFY(ResampleArea(RgbImage(), QSize(3, 3)).isEmpty());
    }

    void fillCropsThroughDctScaling_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<bool>("bandsAcross"); // black bands top and bottom, else left and right
        QTest::newRow("portrait loses its top and bottom") << QSize(1200, 1600) << true;
        QTest::newRow("wide loses its sides") << QSize(2000, 1000) << false;
    }

    void fillCropsThroughDctScaling()
    {
        QFETCH(QSize, source);
        QFETCH(bool, bandsAcross);
        // Black bands a little narrower than the crop (344 rows, 328 columns): only white may remain.
        const int w = source.width(), h = source.height();
        // 344 is 43 * 8 and 328 is 41 * 8, so the band edges fall on the borders of 8x8 JPEG
        // blocks. Decoded at 1/8, the top band covers rows 0 to 42 while the crop starts at 350 /
        // 8 = 43.75, just inside the white.
        const RgbImage banded = paint(w, h, [&](int x, int y) {
            const bool black = bandsAcross ? (y < 344 || y >= h - 344) : (x < 328 || x >= w - 328);
            return black ? Colour{0, 0, 0} : Colour{255, 255, 255};
        });
        const PhotoRenderResult result = RenderPhoto(jpegOf(banded), u"bandas.jpg"_s, requestsOf({Thumb}));
        QVERIFY2(result.ok, qPrintable(result.message));
        const RgbImage out = decodeOutput(result.outputs.at(0).jpeg);
        QCOMPARE(out.size(), QSize(120, 90));
        for (int y = 0; y < out.height; ++y) {
            // Every pixel is checked, since a crop that is slightly off darkens only the outer
            // rows or columns.
            for (int x = 0; x < out.width; ++x)
                QVERIFY2(near(pixelAt(out, x, y), {255, 255, 255}, 12), qPrintable(u"(%1, %2)"_s.arg(x).arg(y)));
        }
    }

    void allOutputsFromOneDecode()
    {
        // Left half red, right half green: both outputs keep the halves where they were.
        const RgbImage halves = paint(1600, 1200, [](int x, int) {
            return x < 800 ? Colour{220, 20, 20} : Colour{20, 200, 20};
        });
        // The third rule is a default one without a size. It keeps its place in the outputs with
        // an empty JPEG, so results still line up with requests.
        const PhotoRenderResult result =
            RenderPhoto(jpegOf(halves), u"mitades.jpg"_s, requestsOf({Thumb, Large, SizeRule{}}));
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.outputs.size(), 3);
        QCOMPARE(result.outputs.at(0).size, QSize(120, 90));
        QCOMPARE(result.outputs.at(1).size, QSize(300, 225));
        QVERIFY(result.outputs.at(2).jpeg.isEmpty());
        for (qsizetype i = 0; i < 2; ++i) {
            const RgbImage out = decodeOutput(result.outputs.at(i).jpeg);
            QCOMPARE(out.size(), result.outputs.at(i).size);
            // The samples lie near the left and right edges, well away from the seam in the middle
            // where resampling mixes the two colours.
            QVERIFY(near(pixelAt(out, 5, out.height / 2), {220, 20, 20}, 16));
            QVERIFY(near(pixelAt(out, out.width - 6, out.height / 2), {20, 200, 20}, 16));
        }
    }

    void orientationTransforms_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("uprightSize");
        QTest::addColumn<QPoint>("cornerAt"); // where the stored top-left pixel ends up
        QTest::newRow("1 as stored") << 1 << QSize(3, 2) << QPoint(0, 0);
        QTest::newRow("2 mirrored") << 2 << QSize(3, 2) << QPoint(2, 0);
        QTest::newRow("3 half turn") << 3 << QSize(3, 2) << QPoint(2, 1);
        QTest::newRow("4 flipped") << 4 << QSize(3, 2) << QPoint(0, 1);
        // Orientations 5 to 8 swap width and height, so 3x2 becomes 2x3.
        QTest::newRow("5 transposed") << 5 << QSize(2, 3) << QPoint(0, 0);
        // Turning clockwise moves the stored top-left corner to the top right, which is column 1
        // of a two-column image.
        QTest::newRow("6 quarter turn clockwise") << 6 << QSize(2, 3) << QPoint(1, 0);
        QTest::newRow("7 transverse") << 7 << QSize(2, 3) << QPoint(1, 2);
        QTest::newRow("8 quarter turn anticlockwise") << 8 << QSize(2, 3) << QPoint(0, 2);
        QTest::newRow("9 is ignored") << 9 << QSize(3, 2) << QPoint(0, 0);
    }

    void orientationTransforms()
    {
        QFETCH(int, orientation);
        QFETCH(QSize, uprightSize);
        QFETCH(QPoint, cornerAt);
        // Each of the six pixels gets its own colour, and {0, 0, 7} occurs only at the stored
        // top-left.
        const RgbImage stored = paint(3, 2, [](int x, int y) { return Colour{x * 50, y * 50, 7}; });
        const RgbImage upright = ApplyOrientation(stored, orientation);
        QCOMPARE(upright.size(), uprightSize);
        QCOMPARE(pixelAt(upright, cornerAt.x(), cornerAt.y()), (Colour{0, 0, 7}));
        // Every stored pixel appears once.
        int sum = 0;
        for (int y = 0; y < upright.height; ++y) {
            for (int x = 0; x < upright.width; ++x)
                sum += pixelAt(upright, x, y)[0] + 3 * pixelAt(upright, x, y)[1];
        }
        // Red adds 2 * 150 = 300 and green 3 * 3 * 50 = 450, so 750 in all. The weight of 3 gives
        // the six pixels the distinct values 0, 50, 100, 150, 200 and 250, so repeating one in
        // place of another changes the sum.
        QCOMPARE(sum, 2 * (0 + 50 + 100) + 3 * 3 * 50);
    }

    void exifOrientationParsing()
    {
        // Drops the marker and the length, because ExifOrientation takes the segment's body only.
        const auto bodyOf = [](const QByteArray &segment) { return segment.sliced(4); };
        QCOMPARE(ExifOrientation(bodyOf(exifSegment(6))), 6);
        QCOMPARE(ExifOrientation(bodyOf(exifSegment(8, true))), 8);
        // 0 and 9 lie outside the valid range of 1 to 8 and count as upright.
        QCOMPARE(ExifOrientation(bodyOf(exifSegment(0))), 1);
        QCOMPARE(ExifOrientation(bodyOf(exifSegment(9))), 1);
        // "Exif\0\0", the TIFF header, the entry count and the Orientation entry: 28 bytes.
        const QByteArray whole = bodyOf(exifSegment(3));
        // 28 is 6 + 8 + 2 + 12. At every shorter length the parser has to fall back to 1 without
        // reading past the end.
        for (qsizetype cut = 0; cut < 28; ++cut)
            QCOMPARE(ExifOrientation(whole.first(cut)), 1);
        // The entry count still says two and the second entry is absent, yet the complete first
        // one must be used.
        QCOMPARE(ExifOrientation(whole.first(28)), 3);
        QByteArray badOffset = whole;
        // Index 13 is the low byte of the big-endian IFD0 offset (6 bytes of prefix plus 7), so
        // the offset goes from 8 to 240 in a body of 44 bytes.
        badOffset[13] = char(0xF0); // IFD0 far beyond the segment
        QCOMPARE(ExifOrientation(badOffset), 1);
        // Goes through a whole JPEG, so finding the segment is checked as well as reading it.
        QCOMPARE(ReadJpegLayout(withExif(uniformJpeg(16, 8), 6)).orientation, 6);
    }

    void portraitStoredRotatedComesOutUpright()
    {
        // Upright the photo is 32x48 with a red top-left corner; stored turned a quarter
        // anticlockwise (48x32), the corner sits bottom-left and Orientation 6 says so.
        const RgbImage stored = paint(48, 32, [](int x, int y) {
            return x < 16 && y >= 16 ? Colour{230, 20, 20} : Colour{20, 20, 230};
        });
        const QByteArray photo = withExif(jpegOf(stored), 6);
        // OwnSize keeps the upright size of the photo. The request is built by hand to set quality
        // 90.
        const PhotoRenderResult result =
            RenderPhoto(photo, u"vertical.jpg"_s, {PictureRequest{{PictureRule::OwnSize, 0, 0}, 90}});
        QVERIFY2(result.ok, qPrintable(result.message));
        const RgbImage out = decodeOutput(result.outputs.at(0).jpeg);
        QCOMPARE(out.size(), QSize(32, 48));
        // A clockwise turn sends stored (x, y) to (31 - y, x), so the red square lands at the top
        // left. The two blue samples, top right and bottom left, rule out a mirrored or reversed
        // turn.
        QVERIFY(near(pixelAt(out, 4, 4), {230, 20, 20}, 30));
        QVERIFY(near(pixelAt(out, 27, 4), {20, 20, 230}, 30));
        QVERIFY(near(pixelAt(out, 4, 43), {20, 20, 230}, 30));

        // The size rules see the upright photo: a portrait fit.
        const PhotoRenderResult fitted = RenderPhoto(photo, u"vertical.jpg"_s, requestsOf({Large}));
        // 32x48 scaled by 300 / 48 = 6.25 gives 200x300. Applying the rule to the stored 48x32
        // would give 300x200.
        QCOMPARE(fitted.outputs.at(0).size, QSize(200, 300));
    }

    void outputIsDeterministicAndClean()
    {
        const RgbImage scene = paint(640, 480, [](int x, int y) {
            return Colour{(x * 3 + y) % 256, (x ^ y) % 256, (y * 5) % 256};
        });
        // Orientation 1 leaves the pixels as they are but still puts an Exif segment into the
        // source, which the marker checks below depend on.
        const QByteArray photo = withExif(jpegOf(scene), 1);
        const QList<PictureRequest> requests = requestsOf({Thumb, Large});
        const PhotoRenderResult first = RenderPhoto(photo, u"a.jpg"_s, requests);
        QVERIFY2(first.ok, qPrintable(first.message));
        QCOMPARE(EncodeJpeg(scene, 75).bytes, EncodeJpeg(scene, 75).bytes);

        // The same bytes on four threads at once as on this one.
        std::array<PhotoRenderResult, 4> parallel;
        {
            std::vector<std::thread> threads;
            // Each thread writes only its own element, and i is captured by value because the loop
            // variable changes while threads run.
            for (std::size_t i = 0; i < parallel.size(); ++i)
                threads.emplace_back([&, i] { parallel[i] = RenderPhoto(photo, u"a.jpg"_s, requests); });
            // All threads must be joined before the results are read, and a std::thread destroyed
            // while joinable ends the program.
            for (std::thread &thread : threads)
                thread.join();
        }
        for (const PhotoRenderResult &again : parallel) {
            QVERIFY(again.ok);
            for (qsizetype i = 0; i < requests.size(); ++i)
                QCOMPARE(again.outputs.at(i).jpeg, first.outputs.at(i).jpeg);
        }

        // Baseline, three components, a JFIF header and no Exif of the source.
        for (const RenderedPicture &output : first.outputs) {
            const QList<int> markers = markersOf(output.jpeg);
            // 0xC0 is a baseline frame, 0xC2 a progressive one and 0xE1 the segment type that
            // carries Exif.
            QVERIFY(markers.contains(0xC0));
            QVERIFY(!markers.contains(0xC2));
            QVERIFY(!markers.contains(0xE1));
            QVERIFY(!output.jpeg.contains(QByteArrayView("Exif")));
            QVERIFY(!output.jpeg.contains(QByteArrayView("GPS!")));
            const qsizetype sof = output.jpeg.indexOf(QByteArrayView("\xFF\xC0", 2));
            QCOMPARE(int(quint8(output.jpeg[sof + 9])), 3);
        }
    }

    void badInputs_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("renders");
        QTest::addColumn<QString>("messagePart"); // when it does not render

        const QByteArray good = jpegOf(paint(160, 120, [](int x, int y) { return Colour{x, y, 128}; }));
        QTest::newRow("empty file") << QByteArray() << false << u"vacía"_s;
        QTest::newRow("text file") << QByteArray("Precio: 120.000 euros\r\nZona: Centro\r\n") << false << u"dañado"_s;
        QTest::newRow("only the JPEG signature") << QByteArray("\xFF\xD8\xFF", 3) << false << u"dañado"_s;
        QTest::newRow("cut before the scan")
            << good.first(good.indexOf(QByteArrayView("\xFF\xDA", 2))) << false << u"dañado"_s;
        // What the decoder would fill in grey is not published.
        QTest::newRow("cut inside the scan") << good.first(good.size() * 2 / 3) << false << u"incompleta"_s;
        QByteArray damaged = good;
        // Overwrites 40 bytes in the middle with values running down from 0xFF to 0xF9, so the
        // scan now contains pairs such as FF FE that read as markers.
        for (qsizetype i = damaged.size() / 2; i < damaged.size() / 2 + 40; ++i)
            damaged[i] = char(0xFF - (i % 7));
        QTest::newRow("damaged scan") << damaged << false << u"incompleta"_s;
        // Only the two bytes of the end marker are missing, and the photo still counts as
        // incomplete.
        QTest::newRow("cut just before the end marker") << good.first(good.size() - 2) << false << u"incompleta"_s;
        const QByteArray progressive = progressiveJpeg(flatImage(160, 120, QColor(90, 140, 200)));
        // Offset 2 is where the third scan starts, so the first two are whole and the cut falls
        // between scans.
        QTest::newRow("progressive, cut after two scans")
            << progressive.first(scanOffset(progressive, 2)) << false << u"incompleta"_s;
        QTest::newRow("one component of three scanned")
            << withUnscannedComponents(demo::EncodeJpeg(
                   flatImage(160, 120, QColor(90, 90, 90)).convertToFormat(QImage::Format_Grayscale8), 90))
            << false << u"incompleta"_s;
        // Stray bytes before the end marker lose nothing: the picture is whole.
        QTest::newRow("stray bytes before the end marker")
            << good.first(good.size() - 2) + QByteArray("\x12\x34", 2) + good.last(2) << true << QString();
        QTest::newRow("1x1 JPEG") << uniformJpeg(1, 1) << true << QString();
        QTest::newRow("1x1 BMP") << demo::EncodeBmp(flatImage(1, 1, QColor(90, 140, 200))) << true << QString();
        QTest::newRow("odd-width BMP") << demo::EncodeBmp(flatImage(33, 17, QColor(90, 140, 200))) << true << QString();
        QTest::newRow("odd-width GIF") << demo::EncodeGif(flatImage(37, 19, QColor(255, 255, 255))) << true
                                       << QString();
        QTest::newRow("GIF cut short") << demo::EncodeGif(flatImage(37, 19, QColor(255, 255, 255))).first(20) << false
                                       << u"dañado"_s;
        // 54 bytes are the 14-byte file header plus the 40-byte info header, with no pixel data.
        QTest::newRow("BMP header only") << demo::EncodeBmp(flatImage(33, 17, Qt::red)).first(54) << false
                                         << u"dañado"_s;
        // Same bytes as the good photo apart from the claimed size, so the refusal comes from the
        // header.
        QTest::newRow("huge frame, small outputs")
            << withFrameSize(good, 20000, 15000) << false << u"demasiado grande"_s;
        QTest::newRow("one-scan frame of 16000x16000, header only")
            << oneScanHeaderOnly() << false << u"demasiado grande"_s;
    }

    void badInputs()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, renders);
        QFETCH(QString, messagePart);

        const PhotoRenderResult result = RenderPhoto(bytes, u"Pic57.dat"_s, requestsOf({Thumb, Large}));
        // Holds for refused photos too: there is one output for each request, with an empty JPEG,
        // so callers can index by request.
        QCOMPARE(result.outputs.size(), 2);
        if (!renders) {
            QVERIFY(!result.ok);
            QVERIFY2(result.message.contains(u"«Pic57.dat»"_s), qPrintable(result.message));
            QVERIFY2(result.message.contains(messagePart), qPrintable(result.message));
            QVERIFY(result.outputs.at(0).jpeg.isEmpty());
            return;
        }
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.outputs.at(0).size, QSize(120, 90));
        // The expected fit is worked out from the photo's own header, so one check serves every
        // size; a 1x1 photo is enlarged to 300x300.
        const QSize source = ReadPhotoHeader(bytes, u"x"_s).uprightSize();
        QCOMPARE(result.outputs.at(1).size, FitOutputSize(source, QSize(300, 300)));
        for (const RenderedPicture &output : result.outputs)
            QCOMPARE(decodeOutput(output.jpeg).size(), output.size);
    }

    void flatColoursSurviveEveryFormat()
    {
        const QColor colour(90, 140, 200);
        // The three channels differ clearly. BMP stores blue first, so a swap of red and blue
        // would give 200, 140, 90, far outside the tolerance of 4.
        const QList<QByteArray> photos{uniformJpeg(33, 17), demo::EncodeBmp(flatImage(33, 17, colour))};
        for (const QByteArray &photo : photos) {
            const PhotoRenderResult result = RenderPhoto(photo, u"p"_s, requestsOf({Thumb}));
            QVERIFY(result.ok);
            const RgbImage out = decodeOutput(result.outputs.at(0).jpeg);
            QVERIFY(near(pixelAt(out, 60, 45), {90, 140, 200}, 4));
        }
    }

    void hugePhotoIsRefusedBeforeDecoding()
    {
        const QByteArray huge = withFrameSize(uniformJpeg(160, 120), 20000, 15000);
        const PhotoHeader header = ReadPhotoHeader(huge, u"enorme.jpg"_s);
        // Reading the header succeeds even for a photo that will be refused; the size limit is
        // applied by RenderPhoto.
        QVERIFY(header.ok);
        QCOMPARE(header.storedSize, QSize(20000, 15000));

        // Its own size, or a fit large enough that even 1/8 is too much: refused by name.
        for (const SizeRule &rule : {SizeRule{PictureRule::OwnSize, 0, 0}, SizeRule{PictureRule::Fit, 19000, 19000}}) {
            const PhotoRenderResult result = RenderPhoto(huge, u"enorme.jpg"_s, requestsOf({rule}));
            QVERIFY(!result.ok);
            QVERIFY2(result.message.contains(u"«enorme.jpg»"_s), qPrintable(result.message));
            QVERIFY(result.message.contains(u"demasiado grande"_s));
        }
        // The frame counts whatever the scale: the thumbnail alone, decoded at 1/8, is refused too.
        const PhotoRenderResult thumb = RenderPhoto(huge, u"enorme.jpg"_s, requestsOf({Thumb}));
        QVERIFY(!thumb.ok);
        QVERIFY2(thumb.message.contains(u"demasiado grande para publicarla (20000 × 15000 píxeles)"_s),
                 qPrintable(thumb.message));
        // A lower cap refuses what the default lets through.
        const QByteArray photo = uniformJpeg(1600, 1200);
        QVERIFY(RenderPhoto(photo, u"p.jpg"_s, requestsOf({Thumb})).ok);
        // 1600 * 1200 is 1,920,000 pixels, above the given cap of 1,000,000.
        QVERIFY(!RenderPhoto(photo, u"p.jpg"_s, requestsOf({Thumb}), 1'000'000).ok);
        // A BMP has no reduced decode: its whole size counts.
        const QByteArray bmp = demo::EncodeBmp(flatImage(300, 200, Qt::blue));
        QVERIFY(RenderPhoto(bmp, u"b.bmp"_s, requestsOf({Thumb})).ok);
        // 300 * 200 is 60,000 pixels, above 50,000.
        QVERIFY(!RenderPhoto(bmp, u"b.bmp"_s, requestsOf({Thumb}), 50'000).ok);
        // A BMP header claiming 9000x9000 is beyond what Qt's reader allocates: too large, not damaged.
        QByteArray claimsHuge = bmp;
        // BMP keeps the width at offset 18 and the height at 22, low byte first: 9000 is written
        // as 28 23. The upper two bytes of each field are already zero for a 300x200 image.
        for (const int offset : {18, 22}) {
            claimsHuge[offset] = char(9000 & 0xFF);
            claimsHuge[offset + 1] = char(9000 >> 8);
        }
        const PhotoRenderResult hugeBmp = RenderPhoto(claimsHuge, u"b.bmp"_s, requestsOf({Thumb}));
        QVERIFY(!hugeBmp.ok);
        QVERIFY2(hugeBmp.message.contains(u"demasiado grande"_s), qPrintable(hugeBmp.message));
        // An output size beyond the cap produces nothing for that request only.
        const PhotoRenderResult oversized =
            RenderPhoto(uniformJpeg(64, 48), u"p"_s, requestsOf({Thumb, {PictureRule::Fill, 30000, 30000}}));
        // A request that cannot be met leaves the photo as a whole ok. It carries its own message
        // and the other outputs are still made.
        QVERIFY(oversized.ok);
        QCOMPARE(oversized.outputs.at(0).size, QSize(120, 90));
        QVERIFY(oversized.outputs.at(1).jpeg.isEmpty());
        QVERIFY(!oversized.outputs.at(1).message.isEmpty());
    }

    // libjpeg-turbo keeps the coefficients of the whole frame for a progressive JPEG, in
    // blocks rounded up to whole MCUs: a thin strip within the pixel cap still needs 48
    // bytes a pixel, which the decode's memory bound refuses.
    void decoderBuffersCountAgainstTheCap()
    {
        const QByteArray strip = progressiveJpeg(flatImage(1, 20000, QColor(90, 140, 200)));
        const PhotoHeader header = ReadPhotoHeader(strip, u"tira.jpg"_s);
        QVERIFY(header.ok);
        QVERIFY(header.fullBuffered);
        // 4:2:0: 2 x 2500 luma blocks and 1250 of each chroma, 128 bytes a block.
        QCOMPARE(header.frameBufferBytes, qint64(7500 * 128));
        const QList<PictureRequest> ownSize = requestsOf({SizeRule{PictureRule::OwnSize, 0, 0}});
        // The cap equals the pixel count, so the pixels alone would pass and the refusal has to
        // come from the buffer size.
        const PhotoRenderResult refused = RenderPhoto(strip, u"tira.jpg"_s, ownSize, 20'000);
        QVERIFY(!refused.ok);
        QVERIFY2(refused.message.contains(u"«tira.jpg» es demasiado grande"_s), qPrintable(refused.message));
        const PhotoRenderResult made = RenderPhoto(strip, u"tira.jpg"_s, ownSize, 100'000);
        QVERIFY2(made.ok, qPrintable(made.message));
        QCOMPARE(made.outputs.at(0).size, QSize(1, 20000));

        // Baseline with every component in its one scan: the decoder streams it.
        const PhotoHeader streamed = ReadPhotoHeader(uniformJpeg(1600, 1200), u"p"_s);
        QVERIFY(!streamed.fullBuffered);
        QCOMPARE(streamed.frameBufferBytes, 0);
        // The reproducer's first scan holds one component of three: whole-frame buffers.
        const PhotoHeader oneScan = ReadPhotoHeader(oneScanHeaderOnly(), u"r"_s);
        QVERIFY(oneScan.ok);
        QVERIFY(oneScan.fullBuffered);
        // 16000 / 8 = 2000 blocks each way for each of three components without subsampling, about
        // 1.5 GB in total.
        QCOMPARE(oneScan.frameBufferBytes, qint64(2000) * 2000 * 3 * 128);
        QVERIFY(!oneScan.complete);
    }

    // The reproducer stays small and stays in the photo harness's corpus.
    void reproducerIsInTheFuzzCorpus()
    {
        const QByteArray reproducer = oneScanHeaderOnly();
        // 2 + 69 for the start and the table, 19 for the frame and 10 for the scan header make
        // 100.
        QCOMPARE(reproducer.size(), 100);
        QFile seed(TestSupport::SourceDir() + u"/fuzz/corpus/photo/one-scan-header-only.jpg"_s);
        QVERIFY2(seed.open(QIODevice::ReadOnly), qPrintable(seed.fileName()));
        // The seed file has to match the function byte for byte, so changing oneScanHeaderOnly
        // means writing the seed again.
        QCOMPARE(seed.readAll(), reproducer);
        // Refused from its header at the harness's tight cap too.
        const PhotoRenderResult result = RenderPhoto(reproducer, u"r.jpg"_s, requestsOf({Thumb, Large}), 4'000'000);
        QVERIFY(!result.ok);
        QVERIFY2(result.message.contains(u"demasiado grande para publicarla (16000 × 16000 píxeles)"_s),
                 qPrintable(result.message));
    }

    // Real photos up to the cap decode as they did, progressive ones included.
    void largePhotosStillDecode_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("progressive");
        QTest::newRow("4000x3000") << QSize(4000, 3000) << false;
        QTest::newRow("6000x4000 progressive") << QSize(6000, 4000) << true;
        // 25000 * 4000 is exactly 100,000,000 pixels, all in one baseline scan, so the decoder
        // needs no whole-frame buffer.
        QTest::newRow("100 MP panorama") << QSize(25000, 4000) << false;
    }

    void largePhotosStillDecode()
    {
        QFETCH(QSize, size);
        QFETCH(bool, progressive);
        const QByteArray bytes = progressive
                                     ? progressiveJpeg(flatImage(size.width(), size.height(), QColor(90, 140, 200)))
                                     : uniformJpeg(size.width(), size.height());
        // Tells a failure to create such a large photo apart from a failure to render it.
        QVERIFY(!bytes.isEmpty());
        const PhotoRenderResult result = RenderPhoto(bytes, u"grande.jpg"_s, requestsOf({Thumb, Large}));
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.outputs.at(0).size, QSize(120, 90));
        QCOMPARE(result.outputs.at(1).size, FitOutputSize(size, QSize(300, 300)));
        QVERIFY(near(pixelAt(decodeOutput(result.outputs.at(0).jpeg), 60, 45), {90, 140, 200}, 4));
    }

    void fixtures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("upright");
        QTest::addColumn<bool>("viaTurboJpeg");
        // The expected size is the upright one; the file stores 48x32.
        QTest::newRow("Exif orientation 6") << u"rotated6.jpg"_s << QSize(32, 48) << true;
        QTest::newRow("progressive 4:4:4") << u"progressive444.jpg"_s << QSize(40, 24) << true;
        QTest::newRow("greyscale") << u"gray.jpg"_s << QSize(40, 24) << true;
        QTest::newRow("odd-width BMP") << u"oddwidth.bmp"_s << QSize(33, 17) << false;
        QTest::newRow("odd-width GIF") << u"oddwidth.gif"_s << QSize(33, 17) << false;
    }

    void fixtures()
    {
        QFETCH(QString, file);
        QFETCH(QSize, upright);
        QFETCH(bool, viaTurboJpeg);
        QFile photo(TestSupport::SourceDir() + u"/tests/fixtures/photos/"_s + file);
        QVERIFY2(photo.open(QIODevice::ReadOnly), qPrintable(photo.fileName()));
        const QByteArray bytes = photo.readAll();
        const PhotoHeader header = ReadPhotoHeader(bytes, file);
        QVERIFY(header.ok);
        // Tells which decoder the header selects: JPEG files set the flag, BMP and GIF do not.
        QCOMPARE(header.jpeg, viaTurboJpeg);
        QCOMPARE(header.uprightSize(), upright);
        const PhotoRenderResult result = RenderPhoto(bytes, file, requestsOf({Thumb, Large}));
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.outputs.at(0).size, QSize(120, 90));
        QCOMPARE(result.outputs.at(1).size, FitOutputSize(upright, QSize(300, 300)));
        QCOMPARE(decodeOutput(result.outputs.at(1).jpeg).size(), result.outputs.at(1).size);
    }

    void renderFromFile()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(u"Pic3.dat"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(uniformJpeg(400, 300));
        // Closing flushes the data to disk before RenderPhotoFile opens the same path.
        file.close();
        const PhotoRenderResult result = RenderPhotoFile(path, requestsOf({Thumb}));
        QVERIFY(result.ok);
        QCOMPARE(result.outputs.at(0).size, QSize(120, 90));

        const PhotoRenderResult missing = RenderPhotoFile(folder.filePath(u"Pic4.dat"_s), requestsOf({Thumb}));
        QVERIFY(!missing.ok);
        // The message names the file without its folder.
        QVERIFY(missing.message.contains(u"«Pic4.dat»"_s));
    }

private:
    struct RenderPhotoCheck
    {
        QByteArray fill;
        QByteArray fit;
    };

    // Decodes once at full scale and calls RenderFill and RenderFit directly, without
    // RequestForRule, so qualities() sees the quality these two functions apply themselves.
    static RenderPhotoCheck renderBoth()
    {
        const QByteArray photo = uniformJpeg(400, 300);
        const PhotoHeader header = ReadPhotoHeader(photo, u"p"_s);
        const DecodedPhoto decoded = DecodePhoto(photo, header, DctScale{}, u"p"_s);
        return {RenderFill(decoded, 120, 90).jpeg, RenderFit(decoded, 300, 300).jpeg};
    }
};

QV_TEST_GUILESS_MAIN(PhotosTest)
#include "tst_photos.moc"
