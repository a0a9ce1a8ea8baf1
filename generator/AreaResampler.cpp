#include "generator/AreaResampler.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int WeightBits = 14;
constexpr std::int32_t WeightOne = 1 << WeightBits;
// The first (vertical) pass keeps 8 fractional bits; the second adds 14 more.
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

    // Vertical pass first, over whole rows: a plain multiply-add over contiguous
    // bytes that the compiler vectorises. Its results for a batch of output rows
    // are stored interleaved (column by column, the batch's rows side by side), so
    // that the horizontal pass, whose taps gather, also works on whole vectors:
    // one tap serves every row of the batch at once.
    constexpr int Batch = 8;
    const int spanBegin = columns.first.front();
    const int spanEnd = columns.first.back() + columns.count.back();
    const std::size_t spanValues = std::size_t(spanEnd - spanBegin) * 3u;
    std::vector<std::uint32_t> sum(spanValues);
    std::vector<std::uint16_t> mid(spanValues * Batch);

    RgbImage result(outW, outH);
    for (int y0 = 0; y0 < outH; y0 += Batch) {
        const int batchRows = std::min(Batch, outH - y0);
        for (int b = 0; b < Batch; ++b) {
            if (b >= batchRows) {
                // Rows past the picture's end: computed with the rest, never written.
                for (std::size_t i = 0; i < spanValues; ++i)
                    mid[i * Batch + std::size_t(b)] = 0;
                continue;
            }
            const int y = y0 + b;
            std::fill(sum.begin(), sum.end(), 0u);
            const std::int32_t *w = rows.weights.data() + rows.offset[std::size_t(y)];
            const int first = rows.first[std::size_t(y)];
            for (int k = 0; k < rows.count[std::size_t(y)]; ++k) {
                const auto weight = std::uint32_t(w[k]);
                const std::uint8_t *in = source.row(first + k) + std::size_t(spanBegin) * 3u;
                std::uint32_t *acc = sum.data();
                for (std::size_t i = 0; i < spanValues; ++i)
                    acc[i] += weight * in[i];
            }
            // 8 fractional bits survive the vertical pass: (8-bit value * 14-bit weight) >> 6.
            constexpr std::uint32_t half = 1u << (HorizontalShift - 1);
            std::uint16_t *column = mid.data() + b;
            for (std::size_t i = 0; i < spanValues; ++i)
                column[i * Batch] = std::uint16_t((sum[i] + half) >> HorizontalShift);
        }

        for (int x = 0; x < outW; ++x) {
            const std::int32_t *wx = columns.weights.data() + columns.offset[std::size_t(x)];
            const std::uint16_t *p = mid.data() + std::size_t(columns.first[std::size_t(x)] - spanBegin) * 3u * Batch;
            const int taps = columns.count[std::size_t(x)];
            std::uint32_t acc[3 * Batch];
            std::fill(std::begin(acc), std::end(acc), 1u << (VerticalShift - 1));
            for (int k = 0; k < taps; ++k, p += 3 * Batch) {
                const auto weight = std::uint32_t(wx[k]);
                for (int i = 0; i < 3 * Batch; ++i)
                    acc[i] += weight * p[i];
            }
            for (int b = 0; b < batchRows; ++b) {
                std::uint8_t *out = result.row(y0 + b) + 3 * x;
                for (int c = 0; c < 3; ++c)
                    out[c] = std::uint8_t(std::min<std::uint32_t>(255u, acc[c * Batch + b] >> VerticalShift));
            }
        }
    }
    return result;
}

RgbImage ResampleArea(const RgbImage &source, QSize output)
{
    return ResampleArea(source, QRectF(0, 0, source.width, source.height), output);
}
