/*
 * Converts between Windows-1252 bytes and UTF-16 text with one 32-entry table, which decoding
 * indexes directly and encoding searches in reverse. Encoding and the fit check both walk the text
 * by code point and ask byteFor about each one, so a character the check reports is one that
 * encoding would replace. Nothing is kept between calls.
 */
#include "core/Cp1252.h"

#include <array>
#include <optional>

namespace {

// Bytes 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> HighControlRange{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 0x98
};

// Searches the table in reverse: U+20AC sits at index 0 and gives 0x80, U+0153 at index 28 gives
// 0x9C. U+0080 itself gives nothing, because its slot holds the euro sign.
std::optional<char> byteFor(char32_t codePoint)
{
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<char>(codePoint);
    for (std::size_t i = 0; i < HighControlRange.size(); ++i) {
        if (HighControlRange[i] == codePoint)
            return static_cast<char>(0x80 + i);
    }
    return std::nullopt;
}

// Walks the text by code point, so a character outside the BMP counts once.
template <typename Visit> void forEachCodePoint(QStringView text, Visit visit)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        char32_t codePoint = unit.unicode();
        const qsizetype start = i;
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(unit, text[i + 1]);
            ++i;
        } else if (unit.isSurrogate()) {
            codePoint = 0xFFFD; // a lone surrogate is no character at all
        }
        if (!visit(start, codePoint))
            return;
    }
}

} // namespace

QString DecodeCp1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        out[i] = (byte >= 0x80 && byte <= 0x9F) ? QChar(HighControlRange[byte - 0x80]) : QChar(char16_t(byte));
    }
    return text;
}

QByteArray EncodeCp1252(QStringView text, char replacement)
{
    QByteArray bytes;
    // One byte per QChar is the upper limit; a surrogate pair takes two units but yields one byte.
    bytes.reserve(text.size());
    forEachCodePoint(text, [&](qsizetype, char32_t codePoint) {
        bytes.append(byteFor(codePoint).value_or(replacement));
        return true;
    });
    return bytes;
}

qsizetype FindNonCp1252(QStringView text)
{
    qsizetype found = -1;
    forEachCodePoint(text, [&](qsizetype position, char32_t codePoint) {
        if (byteFor(codePoint))
            return true;
        // Returning false ends the walk, so found keeps the first position; for a surrogate pair
        // that is the index of its high half.
        found = position;
        return false;
    });
    return found;
}
