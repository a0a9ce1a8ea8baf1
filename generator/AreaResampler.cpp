#include "generator/AreaResampler.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int WeightBits = 14;
constexpr std::int32_t WeightOne = 1 << WeightBits;
// The horizontal pass keeps 8 fractional bits: (8-bit value * 14-bit weight) >> 6.
constexpr int HorizontalShift = WeightBits - 8;
constexpr int VerticalShift = WeightBits + 8;

// For each output index: the first source index it reads and its weights, which sum
// to WeightOne exactly.
struct AxisWeights
{
    std::vector<int> first;
    std::vector<int> count;
    std::vector<int> offset;
    std::vector<std::int32_t> weights;
};

AxisWeights axisWeights(double begin, double length, int outputCount, int sourceCount)
{
    AxisWeights axis;
    axis.first.resize(std::size_t(outputCount));
    axis.count.resize(std::size_t(outputCount));
    axis.offset.resize(std::size_t(outputCount));
    const double step = length / outputCount;
    for (int i = 0; i < outputCount; ++i) {
        const double a = std::clamp(begin + step * i, 0.0, double(sourceCount));
        const double b = std::clamp(begin + step * (i + 1), a, double(sourceCount));
        int lo = std::min(int(std::floor(a)), sourceCount - 1);
        int hi = std::max(lo + 1, std::min(int(std::ceil(b)), sourceCount));
        const double span = b - a;
        const std::size_t at = axis.weights.size();
        if (span <= 0.0) {
            // A sliver at the edge: take the nearest pixel.
            hi = lo + 1;
            axis.weights.push_back(WeightOne);
        } else {
            std::int32_t sum = 0;
            std::size_t largest = at;
            for (int j = lo; j < hi; ++j) {
                const double overlap = std::min(b, double(j + 1)) - std::max(a, double(j));
                const auto w = std::int32_t(std::lround(std::max(0.0, overlap) * WeightOne / span));
                axis.weights.push_back(w);
                sum += w;
                if (w > axis.weights[largest])
                    largest = axis.weights.size() - 1;
            }
            axis.weights[largest] += WeightOne - sum;
            // Taps that rounded to nothing cost time and change nothing.
            while (hi - lo > 1 && axis.weights[at] == 0) {
                axis.weights.erase(axis.weights.begin() + std::ptrdiff_t(at));
                ++lo;
            }
            while (hi - lo > 1 && axis.weights.back() == 0) {
                axis.weights.pop_back();
                --hi;
            }
        }
        axis.first[std::size_t(i)] = lo;
        axis.count[std::size_t(i)] = hi - lo;
        axis.offset[std::size_t(i)] = int(at);
    }
    return axis;
}

} // namespace

RgbImage ResampleArea(const RgbImage &source, const QRectF &region, QSize output)
{
    if (source.isEmpty() || output.isEmpty())
        return {};
    const QRectF clipped = region.intersected(QRectF(0, 0, source.width, source.height));
    if (clipped.width() <= 0 || clipped.height() <= 0)
        return {};
    const int outW = output.width();
    const int outH = output.height();
    const AxisWeights columns = axisWeights(clipped.x(), clipped.width(), outW, source.width);
    const AxisWeights rows = axisWeights(clipped.y(), clipped.height(), outH, source.height);

    // The horizontal pass fills a ring of as many rows as one output row reads, so the
    // memory held stays a few rows whatever the picture's height.
    const std::size_t midStride = std::size_t(outW) * 3u;
    const int ringRows = *std::max_element(rows.count.begin(), rows.count.end());
    std::vector<std::uint16_t> ring(std::size_t(ringRows) * midStride);
    std::vector<int> heldRow(std::size_t(ringRows), -1);
    const auto horizontalRow = [&](int y) -> const std::uint16_t * {
        std::uint16_t *out = ring.data() + std::size_t(y % ringRows) * midStride;
        int &held = heldRow[std::size_t(y % ringRows)];
        if (held == y)
            return out;
        held = y;
        const std::uint8_t *in = source.row(y);
        for (int x = 0; x < outW; ++x) {
            const std::int32_t *w = columns.weights.data() + columns.offset[std::size_t(x)];
            const std::uint8_t *p = in + std::size_t(columns.first[std::size_t(x)]) * 3u;
            const int taps = columns.count[std::size_t(x)];
            std::int32_t r = 0, g = 0, b = 0;
            for (int k = 0; k < taps; ++k, p += 3) {
                r += w[k] * p[0];
                g += w[k] * p[1];
                b += w[k] * p[2];
            }
            constexpr std::int32_t half = 1 << (HorizontalShift - 1);
            out[3 * x] = std::uint16_t((r + half) >> HorizontalShift);
            out[3 * x + 1] = std::uint16_t((g + half) >> HorizontalShift);
            out[3 * x + 2] = std::uint16_t((b + half) >> HorizontalShift);
        }
        return out;
    };

    RgbImage result(outW, outH);
    std::vector<std::uint32_t> sum(midStride);
    for (int y = 0; y < outH; ++y) {
        std::fill(sum.begin(), sum.end(), std::uint32_t(1) << (VerticalShift - 1));
        const std::int32_t *w = rows.weights.data() + rows.offset[std::size_t(y)];
        const int first = rows.first[std::size_t(y)];
        for (int k = 0; k < rows.count[std::size_t(y)]; ++k) {
            const auto weight = std::uint32_t(w[k]);
            const std::uint16_t *in = horizontalRow(first + k);
            std::uint32_t *acc = sum.data();
            for (std::size_t i = 0; i < midStride; ++i)
                acc[i] += weight * in[i];
        }
        std::uint8_t *out = result.row(y);
        for (std::size_t i = 0; i < midStride; ++i)
            out[i] = std::uint8_t(std::min<std::uint32_t>(255u, sum[i] >> VerticalShift));
    }
    return result;
}

RgbImage ResampleArea(const RgbImage &source, QSize output)
{
    return ResampleArea(source, QRectF(0, 0, source.width, source.height), output);
}
