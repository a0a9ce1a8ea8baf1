/*
 * Substitutes bytes through a fixed table and back through its inverse. Both tables are computed
 * at compile time, and static assertions stop the build if a changed constant breaks the
 * one-to-one mapping. Each byte is mapped alone, so the length stays the same and data may be cut
 * into blocks at any point.
 */
#include "core/ByteMapping.h"

#include <array>
#include <cstdint>

namespace {

using ByteTable = std::array<std::uint8_t, 256>;

// An affine map b -> (167 * b + 61) mod 256 (odd factor, so one-to-one),
// followed by a left rotation of the result by 3 bits. Changing any of these
// constants makes every shipped sector file and scrambled template unreadable.
constexpr unsigned AffineFactor = 167;
constexpr unsigned AffineOffset = 61;
constexpr unsigned RotateBits = 3;

constexpr ByteTable makeScrambleTable()
{
    ByteTable table{};
    for (unsigned b = 0; b < 256; ++b) {
        // For b = 0 the affine value is 61 (0x3D), and rotating it left by 3 gives 0xE9. For b = 1
        // it is 228 (0xE4), which gives 0x27.
        const unsigned affine = (AffineFactor * b + AffineOffset) & 0xFFu;
        table[b] = static_cast<std::uint8_t>(((affine << RotateBits) | (affine >> (8 - RotateBits))) & 0xFFu);
    }
    return table;
}

constexpr ByteTable invert(const ByteTable &forward)
{
    ByteTable inverse{};
    // Since 0 maps to 0xE9, inverse[0xE9] becomes 0. A repeated value in forward would overwrite
    // one entry and leave another at zero.
    for (unsigned b = 0; b < 256; ++b)
        inverse[forward[b]] = static_cast<std::uint8_t>(b);
    return inverse;
}

// 256 entries without a repeat must cover all 256 byte values.
constexpr bool isPermutation(const ByteTable &table)
{
    std::array<bool, 256> seen{};
    for (const std::uint8_t value : table) {
        if (seen[value])
            return false;
        seen[value] = true;
    }
    return true;
}

constexpr ByteTable ScrambleTable = makeScrambleTable();
constexpr ByteTable DescrambleTable = invert(ScrambleTable);

static_assert(AffineFactor % 2 == 1, "the affine factor must be odd to be invertible modulo 256");
static_assert(isPermutation(ScrambleTable), "the byte mapping must be one-to-one");
static_assert(isPermutation(DescrambleTable));

QByteArray mapBytes(QByteArrayView block, const ByteTable &table)
{
    QByteArray result(block.size(), Qt::Uninitialized);
    // The cast to unsigned is needed because char may be signed, and 0xE9 would then be a negative
    // index.
    for (qsizetype i = 0; i < block.size(); ++i)
        result[i] = static_cast<char>(table[static_cast<std::uint8_t>(block[i])]);
    return result;
}

} // namespace

QByteArray ScrambleBlock(QByteArrayView block)
{
    return mapBytes(block, ScrambleTable);
}

QByteArray DescrambleBlock(QByteArrayView block)
{
    return mapBytes(block, DescrambleTable);
}
