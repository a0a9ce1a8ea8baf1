#pragma once

#include <QRectF>
#include <QSize>

#include <cstdint>
#include <vector>

// A picture as 24-bit RGB pixels, rows packed without padding (stride = 3 * width).
struct RgbImage
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    RgbImage() = default;
    RgbImage(int w, int h) : width(w), height(h), pixels(std::size_t(w) * std::size_t(h) * 3u) {}

    bool isEmpty() const { return width <= 0 || height <= 0; }
    QSize size() const { return {width, height}; }
    std::size_t stride() const { return std::size_t(width) * 3u; }
    std::uint8_t *row(int y) { return pixels.data() + std::size_t(y) * stride(); }
    const std::uint8_t *row(int y) const { return pixels.data() + std::size_t(y) * stride(); }
};

// Area averaging ("halftone"): every output pixel is the mean of the source area it
// covers, each source pixel weighted by the part of it inside that area. Separable,
// a horizontal then a vertical pass with fixed-point weights, so an integer ratio
// gives the exact (rounded) block mean and a uniform picture stays uniform.
// region is in source pixels and may have fractional edges; it is clipped to the
// source. Returns an empty image when the source, the clipped region or output is empty.
RgbImage ResampleArea(const RgbImage &source, const QRectF &region, QSize output);

// The whole source to output.
RgbImage ResampleArea(const RgbImage &source, QSize output);
