/*
 * Turns the bytes of a photo into upright RGB pixels in separate steps: read the header, choose a
 * reduced DCT scale, decode, then turn. JPEG goes through TurboJPEG, except CMYK and YCCK, which
 * take the Qt reader like the other formats. The header carries size, orientation, completeness
 * and buffer needs to the later steps, which test their limits on it before allocating pixels, so
 * it must come from the same bytes that are decoded. Failures in reading or decoding come back as
 * a message for the user, and a failed allocation during the decode is turned into one too.
 */
#include "generator/PhotoDecoder.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <turbojpeg.h>

#include <algorithm>
#include <bitset>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Releases a TurboJPEG handle on whichever path leaves the scope. unique_ptr skips the deleter for
// null, so a failed tjInitDecompress needs no cleanup of its own.
struct HandleCloser
{
    void operator()(void *handle) const { tjDestroy(handle); }
};
using TurboHandle = std::unique_ptr<void, HandleCloser>;

const auto *bytePointer(QByteArrayView bytes)
{
    return reinterpret_cast<const unsigned char *>(bytes.data());
}

QString emptyMessage(const QString &name)
{
    return u"La foto «%1» está vacía y no se ha publicado."_s.arg(name);
}

QString unreadableMessage(const QString &name)
{
    return u"La foto «%1» no se puede leer: el archivo está dañado o no es una imagen JPEG, BMP o GIF."_s.arg(name);
}

QString tooLargeMessage(const QString &name, QSize size)
{
    return u"La foto «%1» es demasiado grande para publicarla (%2 × %3 píxeles)."_s.arg(
        name, QString::number(size.width()), QString::number(size.height()));
}

QString incompleteMessage(const QString &name)
{
    return u"La foto «%1» está incompleta o dañada: se vería en parte gris, y no se ha publicado."_s.arg(name);
}

// Why a decode that did not end cleanly gives no picture; empty when the picture is whole.
QString decodeFailureMessage(void *handle, const QString &name, QSize size)
{
    // The text is the fatal error's when there was one, otherwise the first warning's.
    const QByteArray reason(tjGetErrorStr2(handle));
    // Tested before the error code: running out of memory is a fatal error too, and would
    // otherwise be told as a damaged file.
    if (reason.contains("Insufficient memory") || reason.contains("Backing store"))
        return tooLargeMessage(name, size);
    if (tjGetErrorCode(handle) != TJERR_WARNING)
        return unreadableMessage(name);
    // Stray bytes before a marker are skipped without losing image data. Any other
    // warning (data cut short, a damaged scan) leaves part of the picture grey, and so
    // does a fatal error after a warning, which still reports itself as a warning. Only
    // the first warning is told: a file cut short is also caught by the marker walk.
    return reason.contains("extraneous bytes before marker") ? QString() : incompleteMessage(name);
}

bool isJpegSignature(QByteArrayView bytes)
{
    return bytes.size() >= 3 && quint8(bytes[0]) == 0xFF && quint8(bytes[1]) == 0xD8 && quint8(bytes[2]) == 0xFF;
}

bool isFrameMarker(int marker)
{
    // The three codes left out share the range but carry Huffman tables (C4), a reserved extension
    // (C8) and arithmetic coding conditioning (CC). Reading one as a frame would give a nonsense
    // size.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool isProgressiveFrame(int marker)
{
    return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
}

// Offset of the marker that ends the entropy-coded data starting at pos.
qsizetype skipEntropyData(QByteArrayView bytes, qsizetype pos)
{
    const qsizetype size = bytes.size();
    while (pos + 1 < size) {
        // The last byte is left out of the search, so that a hit still has a following byte to
        // read.
        const void *found = std::memchr(bytes.data() + pos, 0xFF, std::size_t(size - pos - 1));
        if (!found)
            return size;
        pos = static_cast<const char *>(found) - bytes.data();
        const int next = quint8(bytes[pos + 1]);
        // Inside a scan, FF 00 is a data byte FF with its stuffing and D0 to D7 are restart
        // markers, so neither ends the data.
        if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7))
            return pos;
        // After FF FF only one byte is skipped, since the second FF may open the marker: in FF FF
        // D9 the next round stops at the second FF.
        pos += next == 0xFF ? 1 : 2;
    }
    // Without a closing marker the end of the file is returned. The walk in ReadJpegLayout then
    // stops with no end marker seen, and the photo counts as incomplete.
    return size;
}

struct FrameComponent
{
    int id = 0;
    int horizontal = 1; // sampling factors
    int vertical = 1;
};

// The coefficient arrays libjpeg-turbo allocates when it keeps the whole frame: for each
// component its blocks of 8x8 samples, rounded up to whole MCUs, 64 coefficients of two
// bytes each.
qint64 coefficientBytes(QSize frame, const QList<FrameComponent> &components)
{
    // The factors come from four-bit fields and can read 0 to 15. The clamp to the legal 1 to 4
    // keeps a damaged header from causing a division by zero.
    const auto factor = [](int value) { return std::clamp(value, 1, 4); };
    int maxHorizontal = 1, maxVertical = 1;
    for (const FrameComponent &c : components) {
        maxHorizontal = std::max(maxHorizontal, factor(c.horizontal));
        maxVertical = std::max(maxVertical, factor(c.vertical));
    }
    const auto divideUp = [](qint64 a, qint64 b) { return (a + b - 1) / b; };
    qint64 bytes = 0;
    for (const FrameComponent &c : components) {
        const int h = factor(c.horizontal), v = factor(c.vertical);
        // The inner division gives the blocks that hold the component's samples, the outer one
        // rounds them up to whole MCUs. For a 100 x 50 frame with 2 x 2 luma, luma is 13 blocks
        // wide, rounded to 14, and 7 high, rounded to 8: 14 * 8 * 128 = 14336 bytes. Each 1 x 1
        // chroma component has 7 * 4 blocks, 3584 bytes.
        const qint64 blocksWide = divideUp(divideUp(qint64(frame.width()) * h, qint64(maxHorizontal) * 8), h) * h;
        const qint64 blocksHigh = divideUp(divideUp(qint64(frame.height()) * v, qint64(maxVertical) * 8), v) * v;
        bytes += blocksWide * blocksHigh * 64 * 2;
    }
    return bytes;
}

// Runs use on a reader over the bytes, which guesses the format from the content.
template <typename Use>
auto withQtReader(const QByteArray &bytes, Use use) -> decltype(use(std::declval<QImageReader &>()))
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    // The turn is left to ApplyOrientation; a reader that also applied it would turn the picture
    // twice.
    reader.setAutoTransform(false);
    return use(reader);
}

QImage readWithQt(const QByteArray &bytes)
{
    return withQtReader(bytes, [](QImageReader &reader) { return reader.read(); });
}

QSize qtHeaderSize(const QByteArray &bytes)
{
    return withQtReader(bytes, [](QImageReader &reader) { return reader.canRead() ? reader.size() : QSize(); });
}

RgbImage toRgb(const QImage &decoded)
{
    QImage flat;
    if (decoded.hasAlphaChannel()) {
        // Transparent parts of a GIF or BMP show on white, as on a plain web page.
        flat = QImage(decoded.size(), QImage::Format_RGB888);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, decoded);
    } else {
        flat = decoded.convertToFormat(QImage::Format_RGB888);
    }
    RgbImage image(flat.width(), flat.height());
    // Copied line by line because QImage pads its lines to a multiple of four bytes: 5 RGB pixels
    // fill 15 bytes but take 16 there.
    for (int y = 0; y < image.height; ++y)
        std::memcpy(image.row(y), flat.constScanLine(y), image.stride());
    return image;
}

} // namespace

QSize DctScale::applied(QSize size) const
{
    // Rounds up, as the decoder does: 1001 at 1/8 gives (1001 + 7) / 8 = 126. The product is taken
    // in 64 bits so that a large side cannot overflow.
    const auto scaled = [this](int length) { return int((qint64(length) * num + denom - 1) / denom); };
    return {scaled(size.width()), scaled(size.height())};
}

QSize PhotoHeader::uprightSize() const
{
    // Values 5 to 8 swap the axes: a stored 4000 x 3000 with orientation 6 is seen as 3000 x 4000.
    return orientation >= 5 && orientation <= 8 ? storedSize.transposed() : storedSize;
}

int ExifOrientation(QByteArrayView body)
{
    // 14 bytes are the 6 of the prefix and the 8 of the TIFF header, which makes the reads at
    // offsets 0 to 7 below valid without more checks.
    if (body.size() < 14 || !body.startsWith(QByteArrayView("Exif\0\0", 6)))
        return 1;
    const QByteArrayView tiff = body.sliced(6);
    const qsizetype size = tiff.size();
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
        return 1;
    // Neither this nor u32 checks bounds; the caller must have made sure that the bytes at the
    // offset exist.
    const auto u16 = [&](qsizetype at) -> quint32 {
        const quint32 a = quint8(tiff[at]), b = quint8(tiff[at + 1]);
        return little ? a | (b << 8) : (a << 8) | b;
    };
    const auto u32 = [&](qsizetype at) -> quint32 {
        return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
    };
    if (u16(2) != 42)
        return 1;
    // The offset counts from the start of the TIFF header, not of the body. It is held in 64 bits
    // so that adding to a value near the 32-bit maximum cannot wrap past the bounds check.
    const qint64 ifd = u32(4);
    if (ifd + 2 > size)
        return 1;
    const qint64 count = u16(ifd);
    for (qint64 i = 0; i < count; ++i) {
        // The directory is a two-byte count followed by entries of 12 bytes: tag (2), type (2),
        // count (4) and value (4).
        const qint64 entry = ifd + 2 + 12 * i;
        if (entry + 12 > size)
            return 1;
        if (u16(entry) != 0x0112)
            continue;
        // Type 3 is a 16-bit integer. A single one sits in the first two bytes of the value field
        // in either byte order, so it is read with u16 and not u32.
        if (u16(entry + 2) != 3 || u32(entry + 4) < 1)
            return 1;
        const quint32 value = u16(entry + 8);
        return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

JpegLayout ReadJpegLayout(QByteArrayView bytes)
{
    JpegLayout layout;
    if (!isJpegSignature(bytes))
        return layout;
    const qsizetype size = bytes.size();
    bool frameFound = false;
    bool orientationFound = false;
    bool ended = false;
    int scans = 0;
    QList<FrameComponent> components;
    std::bitset<256> scanned;
    qsizetype pos = 2;
    while (pos + 1 < size) {
        // Anything but a marker here ends the walk without an error. What was gathered so far is
        // kept, and the checks after the loop decide whether it is enough.
        if (quint8(bytes[pos]) != 0xFF)
            break;
        const int marker = quint8(bytes[pos + 1]);
        if (marker == 0xFF) {
            ++pos; // fill byte
            continue;
        }
        pos += 2;
        if (marker == 0xD9) {
            ended = true;
            break;
        }
        // These markers stand alone; reading a length after them would take the next marker's
        // bytes for it and lose the walk's place.
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (pos + 2 > size)
            break;
        // The length is big-endian and counts its own two bytes, hence the minimum of 2 and the
        // body of length - 2.
        const qsizetype length = (qsizetype(quint8(bytes[pos])) << 8) | quint8(bytes[pos + 1]);
        if (length < 2 || pos + length > size)
            break;
        const QByteArrayView body = bytes.sliced(pos + 2, length - 2);
        // Only the first frame header counts. Its body holds the precision, then the height before
        // the width, then the number of components, which is why 6 bytes are required.
        if (isFrameMarker(marker) && !frameFound && body.size() >= 6) {
            frameFound = true;
            layout.frameSize =
                QSize((quint8(body[3]) << 8) | quint8(body[4]), (quint8(body[1]) << 8) | quint8(body[2]));
            layout.fullBuffered = isProgressiveFrame(marker);
            const int count = quint8(body[5]);
            // Bounded by the body as well as by the count, so a header that claims more components
            // than it lists is not read past its end. A sampling byte of 0x21 means 2 across and 1
            // down.
            for (int i = 0; i < count && 6 + 3 * i + 2 < body.size(); ++i) {
                const int sampling = quint8(body[6 + 3 * i + 1]);
                components.append({quint8(body[6 + 3 * i]), sampling >> 4, sampling & 0x0F});
            }
        } else if (marker == 0xE1 && !orientationFound && body.startsWith(QByteArrayView("Exif\0\0", 6))) {
            // Set even when the tag turns out unusable: the first Exif block decides, and later
            // ones are not looked at.
            orientationFound = true;
            layout.orientation = ExifOrientation(body);
        } else if (marker == 0xDA && !body.isEmpty()) {
            // A scan header starts with its number of components, followed by two bytes for each,
            // the first being the id that is marked here as scanned.
            const int count = quint8(body[0]);
            // libjpeg-turbo decides from the first scan whether it streams the frame.
            if (scans == 0 && count < components.size())
                layout.fullBuffered = true;
            for (int i = 0; i < count && 1 + 2 * i < body.size(); ++i)
                scanned.set(quint8(body[1 + 2 * i]));
        }
        pos += length;
        if (marker == 0xDA) {
            ++scans;
            // Compressed data follows the scan header with no length of its own, so the next
            // marker has to be searched for.
            pos = skipEntropyData(bytes, pos);
        }
    }
    if (scans > 1)
        layout.fullBuffered = true;
    // A zero width or height makes the size empty and the layout invalid, so the sizes below are
    // computed only for a real frame.
    layout.valid = frameFound && scans >= 1 && !layout.frameSize.isEmpty() && !components.isEmpty();
    if (!layout.valid)
        return layout;
    layout.frameBufferBytes = coefficientBytes(layout.frameSize, components);
    layout.complete = ended && std::all_of(components.cbegin(), components.cend(),
                                           [&scanned](const FrameComponent &c) { return scanned.test(c.id); });
    return layout;
}

PhotoHeader ReadPhotoHeader(const QByteArray &bytes, const QString &photoName)
{
    PhotoHeader header;
    if (bytes.isEmpty()) {
        header.message = emptyMessage(photoName);
        return header;
    }
    if (isJpegSignature(bytes)) {
        const JpegLayout layout = ReadJpegLayout(bytes);
        const TurboHandle handle(tjInitDecompress());
        int width = 0, height = 0, subsampling = 0, colorspace = 0;
        // Both the marker walk and TurboJPEG must accept the file. The walk supplies what the
        // library's header call does not report: orientation, buffering and completeness.
        if (!layout.valid || !handle ||
            tjDecompressHeader3(handle.get(), bytePointer(bytes), static_cast<unsigned long>(bytes.size()), &width,
                                &height, &subsampling, &colorspace) != 0 ||
            width <= 0 || height <= 0) {
            header.message = unreadableMessage(photoName);
            return header;
        }
        header.storedSize = QSize(width, height);
        header.orientation = layout.orientation;
        header.fullBuffered = layout.fullBuffered;
        // A streamed frame keeps no coefficients beyond the rows in work, so its computed size
        // must not count against the memory limit.
        header.frameBufferBytes = layout.fullBuffered ? layout.frameBufferBytes : 0;
        header.complete = layout.complete;
        // TurboJPEG cannot turn CMYK into RGB; Qt's reader can, at full size.
        header.jpeg = colorspace != TJCS_CMYK && colorspace != TJCS_YCCK;
        header.ok = true;
        return header;
    }
    const QSize size = qtHeaderSize(bytes);
    if (size.isEmpty()) {
        header.message = unreadableMessage(photoName);
        return header;
    }
    // The defaults serve the formats read here: orientation 1, so nothing is turned, and complete
    // true, so DecodePhoto does not refuse them as cut short.
    header.storedSize = size;
    header.ok = true;
    return header;
}

QList<DctScale> DctScales()
{
    int count = 0;
    const tjscalingfactor *factors = tjGetScalingFactors(&count);
    QList<DctScale> scales;
    // The library returns null on failure; the list then holds just the 1/1 added below. Factors
    // above 1 are dropped, as enlarging adds no detail.
    for (int i = 0; factors && i < count; ++i) {
        if (factors[i].num > 0 && factors[i].num <= factors[i].denom)
            scales.append({factors[i].num, factors[i].denom});
    }
    // Compares fractions by cross-multiplying, with no rounding: 3/8 comes before 1/2 because 3 *
    // 2 < 1 * 8.
    std::sort(scales.begin(), scales.end(),
              [](const DctScale &a, const DctScale &b) { return a.num * b.denom < b.num * a.denom; });
    if (scales.isEmpty() || scales.last() != DctScale{})
        scales.append(DctScale{});
    return scales;
}

DctScale ChooseDctScale(const PhotoHeader &header, const QList<RegionNeed> &needs)
{
    if (!header.jpeg)
        return {};
    for (const DctScale &scale : DctScales()) {
        // Width and height are compared without dividing. A 4000 x 3000 region for an 800 x 600
        // output fails at 1/8 (4000 < 6400) and passes at 1/4 (4000 >= 3200, 3000 >= 2400). Since
        // a factor shrinks both axes alike, upright regions can be tested without turning them
        // back. An empty list of needs is met by the smallest factor.
        const bool covers = std::all_of(needs.begin(), needs.end(), [&scale](const RegionNeed &need) {
            return qint64(need.region.width()) * scale.num >= qint64(need.output.width()) * scale.denom &&
                   qint64(need.region.height()) * scale.num >= qint64(need.output.height()) * scale.denom;
        });
        if (covers)
            return scale;
    }
    return {};
}

RgbImage ApplyOrientation(const RgbImage &stored, int orientation)
{
    if (orientation < 2 || orientation > 8 || stored.isEmpty())
        return stored;
    const int sw = stored.width, sh = stored.height;
    // Stored column and row of upright (x, y): sx = x0 + x * xx + y * xy, sy = y0 + x * yx + y * yy.
    struct Walk
    {
        int x0, xx, xy, y0, yx, yy;
    };
    // Indexed by the orientation value, with entry 0 as filler. For 6, sx = y and sy = sh - 1 - x:
    // a stored 4 x 3 picture becomes 3 x 4, and its upright top left pixel comes from column 0,
    // row 2, the stored bottom left.
    const Walk walks[9]{{},
                        {0, 1, 0, 0, 0, 1},
                        {sw - 1, -1, 0, 0, 0, 1},
                        {sw - 1, -1, 0, sh - 1, 0, -1},
                        {0, 1, 0, sh - 1, 0, -1},
                        {0, 0, 1, 0, 1, 0},
                        {0, 0, 1, sh - 1, -1, 0},
                        {sw - 1, 0, -1, sh - 1, -1, 0},
                        {sw - 1, 0, -1, 0, 1, 0}};
    const Walk &walk = walks[orientation];
    const auto stride = std::ptrdiff_t(stored.stride());
    // Byte distance in the stored picture for one step right in the upright one; stepY is the same
    // for one step down. The type is signed because mirrored walks go backwards: for orientation 6
    // stepX is minus one stride and stepY is 3.
    const std::ptrdiff_t stepX = 3 * walk.xx + stride * walk.yx;
    const std::ptrdiff_t stepY = 3 * walk.xy + stride * walk.yy;
    const bool swaps = orientation >= 5;
    RgbImage upright(swaps ? sh : sw, swaps ? sw : sh);
    const std::uint8_t *pixels = stored.pixels.data();
    const std::ptrdiff_t origin = std::ptrdiff_t(walk.y0) * stride + 3 * walk.x0;
    for (int y = 0; y < upright.height; ++y) {
        std::uint8_t *out = upright.row(y);
        std::ptrdiff_t at = origin + stepY * y; // an offset, so that no pointer leaves the picture
        for (int x = 0; x < upright.width; ++x, at += stepX) {
            const std::uint8_t *in = pixels + at;
            out[3 * x] = in[0];
            out[3 * x + 1] = in[1];
            out[3 * x + 2] = in[2];
        }
    }
    return upright;
}

qint64 DecodeBytes(const PhotoHeader &header, DctScale scale)
{
    // The scale shrinks only the decoded pixels; the coefficients are kept for the full frame. A
    // streamed 4000 x 3000 JPEG costs 36 MB at 1/1 and 9 MB at 1/2, and twice that if it has to be
    // turned.
    const QSize decoded = header.jpeg ? scale.applied(header.storedSize) : header.storedSize;
    const qint64 pixels = qint64(decoded.width()) * decoded.height();
    qint64 bytes = header.frameBufferBytes + 3 * pixels;
    if (!header.jpeg)
        bytes += 7 * pixels; // Qt's image, 4 bytes a pixel, and its RGB copy
    if (header.orientation >= 2 && header.orientation <= 8)
        bytes += 3 * pixels;
    return bytes;
}

DecodedPhoto DecodePhoto(const QByteArray &bytes, const PhotoHeader &header, DctScale scale, const QString &photoName,
                         qint64 maxPixels)
{
    DecodedPhoto decoded;
    if (!header.ok) {
        decoded.message = header.message.isEmpty() ? unreadableMessage(photoName) : header.message;
        return decoded;
    }
    const auto pixelsOf = [](QSize size) { return qint64(size.width()) * size.height(); };
    // Done before the limits are checked and the result is filled in, so that both use the full
    // size these photos decode at.
    if (!header.jpeg)
        scale = {};
    // The frame as stored counts whatever the scale: a header alone can claim 65535 x 65535.
    if (pixelsOf(header.storedSize) > maxPixels || DecodeBytes(header, scale) > maxPixels * DecodeBytesPerPixel) {
        decoded.message = tooLargeMessage(photoName, header.uprightSize());
        return decoded;
    }
    // Refused before decoding, because the decoder can fill the gaps of such a file with grey and
    // still deliver a picture.
    if (!header.complete) {
        decoded.message = incompleteMessage(photoName);
        return decoded;
    }

    RgbImage stored;
    try {
        if (header.jpeg) {
            const TurboHandle handle(tjInitDecompress());
            if (!handle) {
                decoded.message = unreadableMessage(photoName);
                return decoded;
            }
            const QSize target = scale.applied(header.storedSize);
            // TurboJPEG is given no factor, only this target size, and picks the largest factor
            // that fits in it. The rounding in DctScale::applied must therefore match the
            // library's.
            stored = RgbImage(target.width(), target.height());
            // TJFLAG_LIMITSCANS makes the decoder give up on a progressive JPEG with an excessive
            // number of scans, which could keep it busy far longer than the file size suggests.
            const int status = tjDecompress2(handle.get(), bytePointer(bytes), static_cast<unsigned long>(bytes.size()),
                                             stored.pixels.data(), stored.width, int(stored.stride()), stored.height,
                                             TJPF_RGB, TJFLAG_ACCURATEDCT | TJFLAG_LIMITSCANS);
            // A status other than 0 covers warnings too. An empty message means that the picture
            // is whole, and the pixels already written are used.
            if (status != 0) {
                decoded.message = decodeFailureMessage(handle.get(), photoName, header.uprightSize());
                if (!decoded.message.isEmpty())
                    return decoded;
            }
        } else {
            const QImage image = readWithQt(bytes);
            // Qt's readers refuse on their own what needs more than their allocation limit.
            const qint64 qtLimitPixels = qint64(QImageReader::allocationLimit()) * 1024 * 1024 / 4;
            // Qt's limit is in megabytes, taken here at 4 bytes a pixel: 256 would allow
            // 67,108,864 pixels. A limit of 0 means none. This only chooses the message when the
            // read failed, so that a photo refused for its size is not called damaged.
            const bool overQtLimit = QImageReader::allocationLimit() > 0 && pixelsOf(header.storedSize) > qtLimitPixels;
            if (image.isNull() || pixelsOf(image.size()) > maxPixels) {
                decoded.message = !image.isNull() || overQtLimit ? tooLargeMessage(photoName, header.uprightSize())
                                                                 : unreadableMessage(photoName);
                return decoded;
            }
            stored = toRgb(image);
        }
        const bool turns = header.orientation >= 2 && header.orientation <= 8;
        const bool swaps = header.orientation >= 5 && header.orientation <= 8;
        // A JPEG may have been decoded smaller, so its source size comes from the header; the
        // others are at full size and are measured from their pixels. This must precede the next
        // statement, which may move stored away.
        decoded.sourceSize = header.jpeg ? header.uprightSize() : (swaps ? stored.size().transposed() : stored.size());
        decoded.image = turns ? ApplyOrientation(stored, header.orientation) : std::move(stored);
    } catch (const std::bad_alloc &) {
        // Under a memory limit the decode can still find less than it needs.
        decoded = {};
        // The partial result has just been dropped, so the caller gets the message alone, with ok
        // still false.
        decoded.message = tooLargeMessage(photoName, header.uprightSize());
        return decoded;
    }
    decoded.scale = scale;
    decoded.ok = !decoded.image.isEmpty();
    if (!decoded.ok)
        decoded.message = unreadableMessage(photoName);
    return decoded;
}
