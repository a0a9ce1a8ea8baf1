/*
 * Works out, in whole pixels, which part of a source picture an output uses and how large that
 * output is. Size texts are parsed into a SizeRule, and GeometryFor applies that rule to a source
 * size through the crop or fit calculation. Unusable input travels as an empty size or rectangle,
 * which ends as an empty PictureGeometry. Products are taken in 64 bits and divided once, so no
 * floating-point error enters.
 */
#include "generator/PictureGeometry.h"

#include "generator/DesignTemplate.h"

#include <cstdint>

using namespace Qt::StringLiterals;

namespace {

// numerator / denominator rounded to nearest, halves away from zero; denominator > 0.
std::int64_t roundedQuotient(std::int64_t numerator, std::int64_t denominator)
{
    // Division truncates towards zero, so negatives are mirrored: 5/2 gives 12/4 = 3, and -5/2
    // gives -3.
    if (numerator >= 0)
        return (2 * numerator + denominator) / (2 * denominator);
    return -((-2 * numerator + denominator) / (2 * denominator));
}

int decimalOrZero(QStringView text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

QSize ParseSizeText(QStringView text)
{
    const qsizetype separator = text.indexOf(u'X', 0, Qt::CaseInsensitive);
    // Without a separator the height is 0, which ParseSizeRule rejects.
    if (separator < 0)
        return {decimalOrZero(text), 0};
    return {decimalOrZero(text.first(separator)), decimalOrZero(text.sliced(separator + 1))};
}

SizeRule ParseSizeRule(QStringView params)
{
    const auto ruleOf = [params](PictureRule rule, QStringView key) -> SizeRule {
        const QSize size = ParseSizeText(TemplateParam(params, key));
        if (size.width() <= 0 || size.height() <= 0)
            return {};
        return {rule, size.width(), size.height()};
    };
    // An unusable RESIZE gives None even when a valid OPTIMALSIZE stands beside it.
    if (params.contains(u"RESIZE"))
        return ruleOf(PictureRule::Fill, u"RESIZE");
    if (params.contains(u"OPTIMALSIZE"))
        return ruleOf(PictureRule::Fit, u"OPTIMALSIZE");
    return {};
}

QRect FillCropRect(QSize source, QSize output)
{
    if (source.isEmpty() || output.isEmpty())
        return {};
    const std::int64_t sw = source.width(), sh = source.height();
    const std::int64_t w = output.width(), h = output.height();
    // m = (SH - SW * H / W) / 2 = (SH * W - SW * H) / (2 W), computed exactly.
    const std::int64_t m = roundedQuotient(sh * w - sw * h, 2 * w);
    // A source of 400 × 300 for 100 × 50 gives m = 10000 / 200 = 50, keeping 200 rows from y = 50.
    // A negative m means the source is too wide, so columns are cut instead.
    if (m >= 0) {
        // Rounding can use up every row: 10 × 100 for 100 × 1 gives m = 50 and leaves none.
        if (sh - 2 * m <= 0)
            return {};
        return QRect(0, int(m), int(sw), int(sh - 2 * m));
    }
    const std::int64_t c = roundedQuotient(sw * h - sh * w, 2 * h);
    if (sw - 2 * c <= 0)
        return {};
    return QRect(int(c), 0, int(sw - 2 * c), int(sh));
}

QSize FitOutputSize(QSize source, QSize box)
{
    if (source.isEmpty() || box.isEmpty())
        return {};
    const std::int64_t sw = source.width(), sh = source.height();
    const std::int64_t w = box.width(), h = box.height();
    // W / H <= SW / SH, cross-multiplied so that no rounding decides the side.
    if (w * sh <= sw * h)
        return QSize(int(w), int(qMax<std::int64_t>(1, roundedQuotient(sh * w, sw))));
    // 400 × 300 in a 100 × 50 box becomes 67 × 50. A source smaller than the box is enlarged.
    return QSize(int(qMax<std::int64_t>(1, roundedQuotient(sw * h, sh))), int(h));
}

PictureGeometry GeometryFor(const SizeRule &rule, QSize source)
{
    if (source.isEmpty())
        return {};
    const QSize requested(rule.width, rule.height);
    switch (rule.rule) {
    case PictureRule::Fill: {
        const QRect crop = FillCropRect(source, requested);
        if (crop.isEmpty())
            return {};
        return {crop, requested};
    }
    case PictureRule::Fit:
        // An empty box leaves the output size empty, so isEmpty() holds although the region is
        // set.
        return {QRect(QPoint(0, 0), source), FitOutputSize(source, requested)};
    case PictureRule::OwnSize:
        return {QRect(QPoint(0, 0), source), source};
    case PictureRule::None:
        break;
    }
    return {};
}
