/*
 * Paints made-up property photos, an agency logo and a location map with QPainter, and turns
 * images into JPEG, BMP or GIF bytes. DrawPhoto seeds one Random, hands it with the painter to the
 * drawing function of the requested scene, and then lays grain and a vignette over the pixels.
 * Every scene is painted from back to front in fractions of the picture size, so later shapes
 * cover earlier ones. All choices of a photo come from that single Random, so adding, removing or
 * moving one draw changes whatever is painted after it for the same seed. MakePhotos runs the
 * drawing and encoding on several threads and hands the results to its caller in request order.
 */
#include "demo/DemoPhotos.h"

#include <QBuffer>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace demo {

namespace {

// Shifts red, green and blue independently by up to amount, which varies the hue a little as well
// as the brightness. The clamp keeps channels valid: 250 shifted by 8 becomes 255, not 258. Alpha
// passes through unchanged.
QColor jitter(const QColor &color, Random &random, int amount)
{
    auto shift = [&](int value) { return std::clamp(value + random.between(-amount, amount), 0, 255); };
    return QColor(shift(color.red()), shift(color.green()), shift(color.blue()), color.alpha());
}

// Blends linearly, alpha included: t = 0 gives a, t = 1 gives b, and 100 to 200 at t = 0.25 gives
// 125. There is no clamp here, so t has to lie in 0 to 1 or the channels can leave their valid
// range.
QColor mix(const QColor &a, const QColor &b, double t)
{
    auto lerp = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return QColor(lerp(a.red(), b.red()), lerp(a.green(), b.green()), lerp(a.blue(), b.blue()),
                  lerp(a.alpha(), b.alpha()));
}

// Works on its own copy, so the caller's colour keeps its alpha.
QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

// ---------------------------------------------------------------- shared pieces

void fillSky(QPainter &p, const QRectF &area, Random &random, bool evening)
{
    // The stops are fractions of the area's height, so the palest or warmest tone ends up at the
    // horizon whatever the picture size. Callers make the area 2 pixels taller than the sky, and
    // the ground painted next covers the excess; this leaves no dark seam from the black
    // background.
    QLinearGradient sky(area.topLeft(), area.bottomLeft());
    if (evening) {
        sky.setColorAt(0, jitter(QColor(58, 82, 140), random, 10));
        sky.setColorAt(0.55, jitter(QColor(214, 150, 120), random, 10));
        sky.setColorAt(1, jitter(QColor(250, 205, 150), random, 8));
    } else {
        sky.setColorAt(0, jitter(QColor(52, 112, 196), random, 14));
        sky.setColorAt(0.6, jitter(QColor(128, 178, 228), random, 10));
        sky.setColorAt(1, jitter(QColor(214, 230, 242), random, 6));
    }
    p.fillRect(area, sky);
}

// Builds a cloud from overlapping soft puffs scattered wider than high around the centre. Expects
// to be free to change pen and brush; it leaves the pen off and the last puff's gradient as brush.
void drawCloud(QPainter &p, Random &random, QPointF centre, double size)
{
    p.setPen(Qt::NoPen);
    const int puffs = random.between(6, 12);
    for (int i = 0; i < puffs; ++i) {
        const QPointF c = centre + QPointF(random.range(-1.2, 1.2) * size, random.range(-0.3, 0.25) * size);
        const double r = size * random.range(0.35, 0.7);
        QRadialGradient puff(c, r);
        puff.setColorAt(0, QColor(255, 255, 255, random.between(150, 220)));
        puff.setColorAt(0.6, QColor(245, 248, 252, 90));
        // The last stop is fully transparent and also applies beyond the radius, so a puff fades
        // out without a visible rim. The ellipse only has to be large enough to contain the
        // gradient's circle.
        puff.setColorAt(1, QColor(240, 244, 250, 0));
        p.setBrush(puff);
        p.drawEllipse(c, r * 1.5, r);
    }
}

// Cloud centres stay between 5 and 55 % of skyBottom, clear of the horizon. Sizes follow the
// picture width, so a small and a large photo have similar proportions.
void drawClouds(QPainter &p, Random &random, double width, double skyBottom)
{
    const int clouds = random.between(2, 6);
    for (int i = 0; i < clouds; ++i)
        drawCloud(p, random, QPointF(random.range(0, width), random.range(0.05, 0.55) * skyBottom),
                  width * random.range(0.04, 0.09));
}

// A silhouette of hills along the horizon, paler with distance.
void drawHills(QPainter &p, Random &random, double width, double horizon, double height, const QColor &color)
{
    // The ridge is the sum of a slow and a fast sine with random phases. Its factor runs from 0.55
    // - 0.3 - 0.15 = 0.1 to 0.55 + 0.3 + 0.15 = 1, so the hills stay above the horizon and never
    // exceed height.
    QPainterPath hills;
    hills.moveTo(0, horizon);
    const int steps = 24;
    double phase = random.range(0, 6.28);
    double phase2 = random.range(0, 6.28);
    // The bound is inclusive: 25 points for 24 steps, so that the last one lies exactly on the
    // right edge.
    for (int i = 0; i <= steps; ++i) {
        const double x = width * i / steps;
        const double t = static_cast<double>(i) / steps;
        const double y =
            horizon - height * (0.55 + 0.3 * std::sin(t * 5.1 + phase) + 0.15 * std::sin(t * 13.7 + phase2));
        hills.lineTo(x, y);
    }
    hills.lineTo(width, horizon);
    hills.closeSubpath();
    p.setPen(Qt::NoPen);
    QLinearGradient shade(0, horizon - height, 0, horizon);
    shade.setColorAt(0, color);
    shade.setColorAt(1, color.lighter(115));
    p.setBrush(shade);
    p.drawPath(hills);
}

// Fills an ellipse of radii rx and ry with many small leaf blobs, each shaded by its place in the
// crown. Trees, bushes and the far tree line of the garden share it. Blobs have their own radius,
// so the outline reaches somewhat beyond the ellipse.
void drawFoliage(QPainter &p, Random &random, QPointF centre, double rx, double ry, const QColor &base)
{
    p.setPen(Qt::NoPen);
    // Between 50 and 150 blobs: rx = 100 gives 75, and from 400 on the number no longer grows,
    // which bounds the painting time for large crowns.
    const int blobs = 50 + static_cast<int>(std::min(rx, 400.0) / 4);
    for (int i = 0; i < blobs; ++i) {
        const double a = random.range(0, 6.2832);
        // The square root spreads the blobs evenly over the area. Using the plain random number as
        // radius would crowd them in the middle.
        const double d = std::sqrt(random.unit());
        const double dx = std::cos(a) * d;
        const double dy = std::sin(a) * d;
        const QPointF c = centre + QPointF(dx * rx, dy * ry);
        const double r = std::min(rx, ry) * random.range(0.12, 0.3);
        // Lit from the upper left.
        const double light = std::clamp(0.5 - 0.35 * dx - 0.4 * dy + random.range(-0.2, 0.2), 0.0, 1.0);
        // Light near 1 takes the lighter tone and near 0 the darker one. A blob at dx = dy = -0.7
        // gets 0.5 + 0.245 + 0.28, about 1.03 before the random part and the clamp, and one at the
        // opposite side falls to the dark end.
        QColor leaf = mix(base.darker(170), base.lighter(135), light);
        p.setBrush(jitter(leaf, random, 8));
        p.drawEllipse(c, r, r * random.range(0.8, 1.1));
    }
}

// base is the foot of the trunk and height the approximate total height; y grows downwards, so
// everything is subtracted from base.y(). The trunk reaches 55 % of the height, and the crown,
// centred at 65 % with a vertical radius of 36 %, starts at about 29 %. It is painted afterwards
// and so hides the trunk's upper end.
void drawTree(QPainter &p, Random &random, QPointF base, double height)
{
    const double trunkW = height * random.range(0.05, 0.08);
    const QColor bark = jitter(QColor(96, 72, 52), random, 12);
    QLinearGradient trunk(base.x() - trunkW, 0, base.x() + trunkW, 0);
    trunk.setColorAt(0, bark.lighter(120));
    trunk.setColorAt(1, bark.darker(150));
    p.setPen(Qt::NoPen);
    p.setBrush(trunk);
    p.drawRect(QRectF(base.x() - trunkW / 2, base.y() - height * 0.55, trunkW, height * 0.55));
    static constexpr std::array<QRgb, 4> greens{qRgb(70, 112, 48), qRgb(58, 98, 56), qRgb(92, 122, 52),
                                                qRgb(48, 86, 46)};
    drawFoliage(p, random, base - QPointF(0, height * 0.65), height * random.range(0.28, 0.4), height * 0.36,
                QColor(random.pick(greens)));
}

// Draws a leaning trunk as one thick curve, rings along it, and then a fan of fronds from its top.
// It leaves a thin leaf-coloured pen set, so code that fills shapes afterwards has to set its own
// pen.
void drawPalm(QPainter &p, Random &random, QPointF base, double height)
{
    const double lean = height * random.range(-0.18, 0.18);
    const QPointF top = base + QPointF(lean, -height);
    QPainterPath trunk;
    trunk.moveTo(base);
    // The control point takes only a fifth of the lean, so the trunk rises almost upright and
    // bends towards the top.
    trunk.quadTo(base + QPointF(lean * 0.2, -height * 0.5), top);
    QPen pen(jitter(QColor(120, 96, 70), random, 10), height * 0.035, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(trunk);
    // Rings on the trunk.
    pen.setColor(QColor(84, 66, 48, 120));
    pen.setWidthF(height * 0.006);
    p.setPen(pen);
    // Starts at 1 and stops before 18, which leaves both ends of the trunk without a ring.
    for (int i = 1; i < 18; ++i) {
        const double t = i / 18.0;
        const QPointF at = trunk.pointAtPercent(t);
        p.drawLine(at - QPointF(height * 0.016, 0), at + QPointF(height * 0.016, 0));
    }
    // The frond count must stay above 1, since the angle step divides by fronds - 1. The angles
    // run from about -22 to 202 degrees, slightly below horizontal on both sides.
    const int fronds = random.between(7, 11);
    for (int i = 0; i < fronds; ++i) {
        // Fronds rise from the crown and arch over, the side ones droop most.
        const double a = 3.1416 * (-0.12 + 1.24 * i / (fronds - 1)) + random.range(-0.08, 0.08);
        const double len = height * random.range(0.3, 0.42);
        // The added 0.3 of the length pulls every tip down, the sideways ones most in effect. At
        // angle 0 the tip ends 0.3 len below the crown; straight up it ends 0.05 len above it,
        // while the control point at 0.77 len makes the frond arch.
        const QPointF end = top + QPointF(std::cos(a) * len, -std::sin(a) * len * 0.35 + len * 0.3);
        const QPointF ctrl = top + QPointF(std::cos(a) * len * 0.55, -std::sin(a) * len * 0.55 - len * 0.22);
        QPainterPath frond;
        frond.moveTo(top);
        frond.quadTo(ctrl, end);
        QPen leaf(jitter(QColor(62, 104, 44), random, 14), height * 0.014, Qt::SolidLine, Qt::RoundCap);
        p.setPen(leaf);
        p.drawPath(frond);
        // The same pen is thinned from the midrib to the leaflets, so both keep the frond's own
        // colour.
        leaf.setWidthF(height * 0.004);
        p.setPen(leaf);
        for (int k = 2; k < 14; ++k) {
            const double t = k / 14.0;
            const QPointF at = frond.pointAtPercent(t);
            // Leaflets shorten towards the tip: halfway along they have 70 % of the full length.
            const double leafLen = height * 0.05 * (1 - t * 0.6);
            p.drawLine(at, at + QPointF(leafLen * 0.5, leafLen));
            p.drawLine(at, at + QPointF(-leafLen * 0.5, leafLen));
        }
    }
}

// base is the point on the ground. The foliage ellipse is centred 0.35 of size above it with a
// vertical radius of 0.45, so it sinks 0.1 below the base and the bush does not seem to hover.
// Some bushes get 40 flower dots of one jittered colour within the upper part.
void drawBush(QPainter &p, Random &random, QPointF base, double size)
{
    drawFoliage(p, random, base - QPointF(0, size * 0.35), size, size * 0.45, jitter(QColor(74, 108, 50), random, 14));
    if (random.chance(0.4)) {
        static constexpr std::array<QRgb, 4> flowers{qRgb(214, 60, 120), qRgb(240, 220, 90), qRgb(250, 250, 250),
                                                     qRgb(180, 70, 200)};
        const QColor flower(random.pick(flowers));
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 40; ++i) {
            p.setBrush(jitter(flower, random, 20));
            const QPointF c = base + QPointF(random.range(-0.9, 0.9) * size, -random.range(0.1, 0.75) * size);
            p.drawEllipse(c, size * 0.04, size * 0.04);
        }
    }
}

// Many short strokes over a lawn: grass is never flat.
void drawGrassTexture(QPainter &p, Random &random, const QRectF &area, const QColor &base, int strokes)
{
    QPen pen;
    // The stroke width follows the picture width but never drops below one pixel, where strokes
    // would almost vanish.
    pen.setWidthF(std::max(1.0, area.width() / 900));
    for (int i = 0; i < strokes; ++i) {
        const double x = random.range(area.left(), area.right());
        const double depth = random.unit();
        const double y = area.top() + area.height() * depth;
        // depth is 0 at the far edge of the lawn and 1 at the near edge, and sets position and
        // length together. In a lawn 1600 pixels wide, strokes grow from 2 pixels far away to 16
        // in front, which gives the perspective.
        const double len = (2 + 14 * depth) * area.width() / 1600;
        pen.setColor(withAlpha(jitter(random.chance(0.5) ? base.lighter(125) : base.darker(130), random, 10), 150));
        p.setPen(pen);
        p.drawLine(QPointF(x, y), QPointF(x + random.range(-0.4, 0.4) * len, y - len));
    }
}

// ---------------------------------------------------------------- house front

void drawWindow(QPainter &p, Random &random, const QRectF &r, const QColor &shutter, bool shutters)
{
    // r is the glass; the frame, sill and shutters lie outside it, so callers must leave room
    // around r. Parts are painted from the wall outwards: shadow, frame, glass, bars, sill,
    // shutters.
    const double frame = std::max(2.0, r.width() * 0.07);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 50)); // reveal shadow
    // The shadow sticks out by 1.5 frames to the right and below but only one frame elsewhere, so
    // after the frame is painted a dark strip remains on those two sides.
    p.drawRect(r.adjusted(-frame, -frame, frame * 1.5, frame * 1.5));
    p.setBrush(QColor(246, 244, 238));
    p.drawRect(r.adjusted(-frame, -frame, frame, frame));
    QLinearGradient glass(r.topLeft(), r.bottomRight());
    glass.setColorAt(0, jitter(QColor(160, 196, 222), random, 12));
    glass.setColorAt(0.45, jitter(QColor(70, 96, 122), random, 10));
    glass.setColorAt(1, jitter(QColor(34, 44, 58), random, 6));
    p.setBrush(glass);
    p.drawRect(r);
    p.setBrush(QColor(246, 244, 238));
    p.drawRect(QRectF(r.center().x() - frame / 2, r.top(), frame, r.height()));
    p.drawRect(QRectF(r.left(), r.top() + r.height() * 0.38, r.width(), frame * 0.8));
    // Sill.
    p.setBrush(QColor(214, 208, 196));
    p.drawRect(QRectF(r.left() - frame * 2, r.bottom() + frame, r.width() + frame * 4, frame * 1.2));
    if (shutters) {
        const double sw = r.width() * 0.48;
        // One leaf on each side, touching the frame from outside. Together they are 0.96 of the
        // glass width, as if they could close over it.
        for (double x : {r.left() - frame - sw, r.right() + frame}) {
            const QRectF leaf(x, r.top() - frame, sw, r.height() + frame * 2);
            p.setBrush(shutter);
            p.drawRect(leaf);
            QPen slat(shutter.darker(135), std::max(1.0, leaf.height() / 60));
            p.setPen(slat);
            // The spacing is three line widths. A leaf 120 pixels high has slats 2 pixels thick
            // every 6 pixels. The width is at least 1, so the step cannot be zero and the loop
            // ends.
            for (double y = leaf.top() + slat.widthF() * 3; y < leaf.bottom(); y += slat.widthF() * 3)
                p.drawLine(QPointF(leaf.left() + 1, y), QPointF(leaf.right() - 1, y));
            // Without this the second leaf, and whatever the caller fills next, would get a
            // slat-coloured outline.
            p.setPen(Qt::NoPen);
        }
    }
}

// Draws the top and bottom rails with a thicker pen than the bars between them. The lower limits
// on pen width and spacing keep small railings visible and the loop finite. The pen is switched
// off at the end because callers go on filling shapes.
void drawRailing(QPainter &p, const QRectF &r, const QColor &color)
{
    QPen pen(color, std::max(1.5, r.height() * 0.06));
    p.setPen(pen);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(QPointF(r.left(), r.bottom()), QPointF(r.right(), r.bottom()));
    pen.setWidthF(std::max(1.0, r.height() * 0.035));
    p.setPen(pen);
    const double step = std::max(4.0, r.height() * 0.12);
    for (double x = r.left(); x <= r.right(); x += step)
        p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
    p.setPen(Qt::NoPen);
}

// Fills a shape with its gradient and leaves the painter clipped to it, state
// saved, so that the details drawn next stay inside; the caller restores.
void fillAndClipTo(QPainter &p, const QPolygonF &shape, const QGradient &fill)
{
    // Pen and brush are set before the save, so after the caller's restore the painter has no pen
    // and this gradient as brush; the clip and later changes are undone. Each call needs exactly
    // one matching restore, or the clip would cut off all that is painted afterwards.
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPolygon(shape);
    p.save();
    QPainterPath clip;
    clip.addPolygon(shape);
    p.setClipPath(clip);
}

// Paints rows of tiles over the bounding box of the roof and lets the clip trim them to the
// polygon, so any roof shape works without computing where a row meets the slope.
void drawTiledRoof(QPainter &p, Random &random, const QPolygonF &roof, const QColor &tile)
{
    const QRectF box = roof.boundingRect();
    QLinearGradient shade(box.topLeft(), box.bottomLeft());
    shade.setColorAt(0, tile.lighter(112));
    shade.setColorAt(1, tile.darker(118));
    fillAndClipTo(p, roof, shade);
    // Fourteen rows for a normal roof. The lower limit of 4 pixels keeps the step positive and
    // stops tiny roofs from turning into solid lines.
    const double row = std::max(4.0, box.height() / 14);
    QPen line(tile.darker(150), std::max(1.0, row * 0.12));
    for (double y = box.top() + row; y < box.bottom(); y += row) {
        p.setPen(line);
        p.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
        // A tile is 1.2 rows wide, so a shift of 0.6 rows is half a tile and gives the staggered
        // joints.
        const double offset = (static_cast<int>((y - box.top()) / row) % 2) * row * 0.6;
        QPen joint(withAlpha(tile.darker(140), 160), std::max(1.0, row * 0.08));
        p.setPen(joint);
        for (double x = box.left() + offset; x < box.right(); x += row * 1.2)
            p.drawLine(QPointF(x, y - row), QPointF(x, y));
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(jitter(tile, random, 18), 70));
        // The step is a random whole number of tiles, so the tinted patches land on the same grid
        // as the joints and look like single weathered tiles.
        for (double x = box.left() + offset; x < box.right(); x += row * 1.2 * random.between(1, 3))
            p.drawRect(QRectF(x, y - row, row * 1.2, row));
    }
    // Ends the clip that fillAndClipTo opened.
    p.restore();
}

// Paints sky, hills, lawn, street and background trees, then the house from wall to windows, and
// last the garden wall and plants in front. The proportions are drawn first and the rest is
// derived from them: the street fixes the ground line, the ground line and floor height fix the
// top of the facade, and the roof, windows and balconies hang on these.
void drawHouseFront(QPainter &p, Random &random, double W, double H)
{
    const double horizon = H * random.range(0.42, 0.55);
    fillSky(p, QRectF(0, 0, W, horizon + 2), random, random.chance(0.15));
    drawClouds(p, random, W, horizon);
    drawHills(p, random, W, horizon, H * random.range(0.05, 0.12), jitter(QColor(120, 150, 160), random, 10));
    // The nearer range is lower and greener. Its foot lies 1 % below the horizon, where the lawn
    // painted next hides it.
    drawHills(p, random, W, horizon + H * 0.01, H * random.range(0.03, 0.06), jitter(QColor(86, 118, 92), random, 10));

    // Lawn and street.
    const double street = H * random.range(0.86, 0.92);
    QLinearGradient lawn(0, horizon, 0, street);
    const QColor grass = jitter(QColor(96, 140, 62), random, 14);
    lawn.setColorAt(0, grass.darker(115));
    lawn.setColorAt(1, grass.lighter(110));
    p.fillRect(QRectF(0, horizon, W, street - horizon), lawn);
    drawGrassTexture(p, random, QRectF(0, horizon, W, street - horizon), grass, 2500);
    QLinearGradient asphalt(0, street, 0, H);
    asphalt.setColorAt(0, QColor(150, 146, 140));
    asphalt.setColorAt(1, QColor(92, 90, 88));
    p.fillRect(QRectF(0, street, W, H - street), asphalt);
    p.fillRect(QRectF(0, street, W, H * 0.012), QColor(196, 192, 184)); // kerb

    // Trees behind the house.
    for (int i = 0, n = random.between(2, 5); i < n; ++i)
        drawTree(p, random, QPointF(random.range(0, W), horizon + H * 0.03), H * random.range(0.22, 0.32));

    // The house.
    static constexpr std::array<QRgb, 6> walls{qRgb(244, 240, 230), qRgb(236, 220, 186), qRgb(226, 190, 140),
                                               qRgb(214, 150, 110), qRgb(240, 228, 160), qRgb(250, 250, 246)};
    static constexpr std::array<QRgb, 5> shutterColours{qRgb(46, 96, 64), qRgb(40, 76, 128), qRgb(120, 80, 50),
                                                        qRgb(196, 196, 188), qRgb(150, 40, 40)};
    const QColor wall = jitter(QColor(random.pick(walls)), random, 6);
    const QColor shutter = jitter(QColor(random.pick(shutterColours)), random, 10);
    const bool shutters = random.chance(0.6);
    // The house stands 4 to 10 % of the height above the street, so lawn remains in front of it.
    const double groundY = street - H * random.range(0.04, 0.1);
    const double houseW = W * random.range(0.5, 0.72);
    // Centred, then moved by up to 8 % of the width. Even the widest house, 0.72 W, keeps 0.14 -
    // 0.08 = 0.06 W free at each side, which is enough for the eaves.
    const double houseX = (W - houseW) / 2 + W * random.range(-0.08, 0.08);
    const int floors = random.between(1, 3);
    // Limited by both height and width, so a narrow house does not get overly tall floors. Three
    // floors take at most 3 × 0.17 = 51 % of the picture height.
    const double floorH = std::min(H * 0.17, houseW * 0.3) * random.range(0.85, 1.0);
    const double top = groundY - floors * floorH;
    const QRectF facade(houseX, top, houseW, groundY - top);

    QLinearGradient sunlit(facade.topLeft(), facade.topRight());
    sunlit.setColorAt(0, wall.lighter(106));
    sunlit.setColorAt(1, wall.darker(112));
    p.setPen(Qt::NoPen);
    p.setBrush(sunlit);
    p.drawRect(facade);
    // Stucco: small blotches.
    for (int i = 0; i < 400; ++i) {
        // Half the blotches are darker and half lighter, and all are translucent, so the sunlit
        // gradient of the wall still shows through.
        p.setBrush(withAlpha(random.chance(0.5) ? wall.darker(110) : wall.lighter(108), 60));
        const double s = houseW * random.range(0.004, 0.012);
        p.drawEllipse(QPointF(random.range(facade.left(), facade.right()), random.range(facade.top(), facade.bottom())),
                      s, s);
    }
    p.fillRect(QRectF(facade.left(), groundY - floorH * 0.12, houseW, floorH * 0.12), wall.darker(135)); // plinth

    // The roof overhangs the facade by 4 % of the house width on each side; the flat roof uses a
    // smaller share of it.
    const double eave = houseW * 0.04;
    if (random.chance(0.65)) {
        const QPolygonF roof({QPointF(facade.left() - eave, top),
                              QPointF(facade.center().x(), top - houseW * random.range(0.16, 0.26)),
                              QPointF(facade.right() + eave, top)});
        drawTiledRoof(p, random, roof, jitter(QColor(176, 84, 52), random, 14));
    } else {
        // Flat roof: a parapet 0.14 floors high above the wall, with a railing over part of it.
        // The railing goes from 0.34 down to 0.14 floors above the wall, so its foot rests on the
        // parapet.
        p.fillRect(QRectF(facade.left() - eave * 0.3, top - floorH * 0.14, houseW + eave * 0.6, floorH * 0.14),
                   wall.darker(104));
        drawRailing(p, QRectF(facade.left(), top - floorH * 0.34, houseW * 0.4, floorH * 0.2), QColor(60, 60, 60));
    }
    // Painted after the wall but before the windows, so it darkens the plaster under the eaves
    // without dulling the glass.
    QLinearGradient eaveShadow(0, top, 0, top + floorH * 0.25);
    eaveShadow.setColorAt(0, QColor(0, 0, 0, 90));
    eaveShadow.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(QRectF(facade.left(), top, houseW, floorH * 0.25), eaveShadow);

    // Houses wider than 62 % of the picture get one more column, so that the windows do not stand
    // too far apart.
    const int columns = random.between(2, 4) + (houseW > W * 0.62 ? 1 : 0);
    const double cell = houseW / columns;
    const double winW = cell * random.range(0.32, 0.42);
    const int doorColumn = random.between(0, columns - 1);
    for (int f = 0; f < floors; ++f) {
        const double floorTop = groundY - (f + 1) * floorH;
        for (int c = 0; c < columns; ++c) {
            // The centre of the column. Windows, door and balconies all use it, which keeps them
            // aligned from floor to floor.
            const double cx = houseX + cell * (c + 0.5);
            if (f == 0 && c == doorColumn) {
                // The door starts 0.72 floors above the ground and ends on top of the plinth, 0.12
                // above it, so it is 0.6 floors high.
                const QRectF door(cx - winW * 0.55, groundY - floorH * 0.72, winW * 1.1, floorH * 0.72 - floorH * 0.12);
                p.setBrush(QColor(240, 236, 228));
                p.drawRect(door.adjusted(-winW * 0.1, -winW * 0.1, winW * 0.1, 0));
                QLinearGradient wood(door.topLeft(), door.topRight());
                const QColor woodColour = jitter(QColor(112, 70, 40), random, 16);
                wood.setColorAt(0, woodColour.lighter(115));
                wood.setColorAt(1, woodColour.darker(125));
                p.setBrush(wood);
                p.drawRect(door);
                p.setBrush(woodColour.darker(140));
                // Two panels at 10 and 55 % of the door's width, each 35 % wide, which leaves
                // equal margins of 10 % and the same gap in the middle.
                for (int k = 0; k < 2; ++k)
                    p.drawRect(QRectF(door.left() + door.width() * (0.1 + 0.45 * k), door.top() + door.height() * 0.1,
                                      door.width() * 0.35, door.height() * 0.35));
                p.setBrush(QColor(210, 180, 80));
                p.drawEllipse(QPointF(door.right() - door.width() * 0.15, door.center().y()), winW * 0.04, winW * 0.04);
                p.setBrush(QColor(196, 190, 180));
                p.drawRect(QRectF(door.left() - winW * 0.3, groundY, door.width() + winW * 0.6, H * 0.012));
                // The door takes the place of this column's window.
                continue;
            }
            // Both kinds start 0.2 floors below the top of the floor. Ground floor windows end at
            // 0.7 and so stay clear of the plinth, which begins at 0.88; upper ones end at 0.78.
            const QRectF window(cx - winW / 2, floorTop + floorH * 0.2, winW, floorH * (f == 0 ? 0.5 : 0.58));
            drawWindow(p, random, window, shutter, shutters);
        }
        // At most one balcony for each upper floor, in front of a random column. It comes after
        // the windows of its floor so that the bars cross the glass. The railing ends at 0.58 +
        // 0.26 = 0.84 floors, exactly where the slab begins.
        if (f > 0 && random.chance(0.5)) {
            const double bw = cell * random.range(0.6, 0.9);
            const double bx = houseX + cell * (random.between(0, columns - 1) + 0.5) - bw / 2;
            p.fillRect(QRectF(bx, floorTop + floorH * 0.84, bw, floorH * 0.05), wall.darker(120));
            drawRailing(p, QRectF(bx, floorTop + floorH * 0.58, bw, floorH * 0.26), QColor(40, 40, 44));
        }
    }
    // Shadow cast on the lawn.
    QPolygonF shadow({QPointF(facade.right(), groundY), QPointF(facade.right() + houseW * 0.2, groundY + H * 0.03),
                      QPointF(facade.left() + houseW * 0.1, groundY + H * 0.03), QPointF(facade.left(), groundY)});
    // Translucent black keeps the grass visible. The shadow leans to the right because the facade
    // is lit from the left.
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawPolygon(shadow);

    // Front garden wall and plants.
    const double wallTop = street - H * 0.05;
    // The wall reaches 5 % of the height above the street, and the house can stand as little as 4
    // % above it, so the wall may cover the foot of the facade.
    p.fillRect(QRectF(0, wallTop, W, street - wallTop), wall.darker(108));
    p.fillRect(QRectF(0, wallTop, W, H * 0.008), wall.darker(130));
    // The count is drawn once into n. Calling between in the loop condition would draw a new limit
    // on each pass.
    for (int i = 0, n = random.between(3, 7); i < n; ++i)
        drawBush(p, random, QPointF(random.range(0, W), wallTop + H * 0.01), W * random.range(0.04, 0.08));
    for (int i = 0, n = random.between(0, 2); i < n; ++i) {
        // Front trees stand left or right of the house, so trunks do not block the door, though
        // crowns may reach over the facade.
        const double x = random.chance(0.5) ? random.range(0, houseX) : random.range(facade.right(), W);
        if (random.chance(0.5))
            drawPalm(p, random, QPointF(x, groundY + H * 0.02), H * random.range(0.45, 0.6));
        else
            drawTree(p, random, QPointF(x, groundY + H * 0.02), H * random.range(0.3, 0.42));
    }
}

// ---------------------------------------------------------------- interior

void drawFloorInPerspective(QPainter &p, Random &random, const QPolygonF &floor, QPointF vanishing, bool tiles)
{
    // The corners must come in the order front left, front right, back right, back left, since
    // floor[2] supplies the height of the back edge. The vanishing point must lie above the front
    // edge, or lineAt would divide by zero.
    const QRectF box = floor.boundingRect();
    const double bottom = box.bottom();
    const double back = floor[2].y(); // the back wall's foot
    const QColor base = tiles ? jitter(QColor(214, 204, 188), random, 16) : jitter(QColor(168, 120, 78), random, 18);
    QLinearGradient depth(0, back, 0, bottom);
    depth.setColorAt(0, base.darker(120));
    depth.setColorAt(1, base.lighter(108));
    fillAndClipTo(p, floor, depth);
    // Rows nearer the viewer are taller: spacing grows like 1/distance.
    const int rows = tiles ? 12 : 30;
    std::vector<double> rowY;
    for (int i = 0; i <= rows; ++i) {
        const double t = static_cast<double>(i) / rows;
        // Blends a square with a linear term, so the far rows are thin without shrinking to
        // nothing. The row halfway through, t = 0.5, lies only 0.1875 + 0.125 = 31 % of the way
        // from the back wall to the front. There are rows + 1 edges, which makes rowY[r + 1] valid
        // below.
        rowY.push_back(back + (bottom - back) * (t * t * 0.75 + t * 0.25));
    }
    const int columns = tiles ? 18 : 10;
    // The columns fan out over 2.2 times the floor's width at the front, so that they still cover
    // its back edge after converging. The clip removes what lies outside.
    const double spread = box.width() * 2.2;
    // Follows the line from a point on the front edge to the vanishing point and returns its x at
    // height y. With the vanishing point at (800, 500), the front at 1200 and bottomX = 1500, y =
    // 850 is halfway and gives 1150.
    auto lineAt = [&](double bottomX, double y) {
        const double t = (y - vanishing.y()) / (bottom - vanishing.y());
        return vanishing.x() + (bottomX - vanishing.x()) * t;
    };
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const double x0 = box.center().x() - spread / 2 + spread * c / columns;
            const double x1 = box.center().x() - spread / 2 + spread * (c + 1) / columns;
            // Boards move by a third of their length from row to row, repeating after three rows,
            // so their ends do not line up. Tiles stay in straight columns.
            const double shift = tiles ? 0 : ((r % 3) * spread / columns / 3);
            const QPolygonF cell({QPointF(lineAt(x0 + shift, rowY[r]), rowY[r]),
                                  QPointF(lineAt(x1 + shift, rowY[r]), rowY[r]),
                                  QPointF(lineAt(x1 + shift, rowY[r + 1]), rowY[r + 1]),
                                  QPointF(lineAt(x0 + shift, rowY[r + 1]), rowY[r + 1])});
            // Tiles alternate between two tones like a chessboard; boards differ only by a
            // stronger jitter. The alpha of 110 lets the depth gradient underneath show through.
            p.setBrush(withAlpha(jitter(tiles && (r + c) % 2 ? base.darker(106) : base, random, tiles ? 6 : 14), 110));
            p.drawPolygon(cell);
        }
    }
    QPen joint(withAlpha(base.darker(150), 170), std::max(1.0, box.width() / 1200));
    p.setPen(joint);
    for (int c = 0; c <= columns; ++c) {
        const double x = box.center().x() - spread / 2 + spread * c / columns;
        if (tiles)
            p.drawLine(QPointF(lineAt(x, back), back), QPointF(x, bottom));
    }
    for (int r = 0; r <= rows; ++r)
        p.drawLine(QPointF(box.left(), rowY[r]), QPointF(box.right(), rowY[r]));
    // Ends the clip that fillAndClipTo set to the floor.
    p.restore();
}

// Builds the sofa inside r from bottom to top layer: floor shadow, back, seat, arms, cushions,
// feet. The arms stick out of r by 3 % of its width on both sides. The seat starts at 45 % of the
// height, above the lower end of the back at 60 %, so no gap opens between them.
void drawSofa(QPainter &p, Random &random, const QRectF &r)
{
    static constexpr std::array<QRgb, 5> fabrics{qRgb(120, 130, 140), qRgb(190, 176, 150), qRgb(70, 90, 110),
                                                 qRgb(150, 90, 70), qRgb(90, 110, 80)};
    const QColor fabric = jitter(QColor(random.pick(fabrics)), random, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawEllipse(QRectF(r.left(), r.bottom() - r.height() * 0.1, r.width(), r.height() * 0.2));
    QLinearGradient body(r.topLeft(), r.bottomLeft());
    body.setColorAt(0, fabric.lighter(112));
    body.setColorAt(1, fabric.darker(130));
    p.setBrush(body);
    const double radius = r.height() * 0.12;
    p.drawRoundedRect(QRectF(r.left(), r.top(), r.width(), r.height() * 0.6), radius, radius); // back
    p.drawRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.45, r.width(), r.height() * 0.45), radius,
                      radius); // seat
    p.setBrush(fabric.darker(112));
    p.drawRoundedRect(
        QRectF(r.left() - r.width() * 0.03, r.top() + r.height() * 0.3, r.width() * 0.1, r.height() * 0.62), radius,
        radius);
    p.drawRoundedRect(
        QRectF(r.right() - r.width() * 0.07, r.top() + r.height() * 0.3, r.width() * 0.1, r.height() * 0.62), radius,
        radius);
    static constexpr std::array<QRgb, 4> cushions{qRgb(230, 200, 90), qRgb(240, 236, 226), qRgb(180, 70, 60),
                                                  qRgb(60, 120, 130)};
    for (int i = 0, n = random.between(2, 4); i < n; ++i) {
        p.setBrush(jitter(QColor(random.pick(cushions)), random, 12));
        const double w = r.width() * 0.14;
        // Spreads the cushions evenly between 12 and 88 % of the width. For a sofa 1000 wide with
        // three cushions of 140, they start at 120, 430 and 740. The max guards the division
        // should a single cushion ever be drawn.
        const double x = r.left() + r.width() * 0.12 + (r.width() * 0.76 - w) * i / std::max(1, n - 1);
        p.drawRoundedRect(QRectF(x, r.top() + r.height() * 0.15, w, r.height() * 0.35), radius, radius);
    }
    p.setBrush(QColor(40, 32, 26));
    // The seat ends at 90 % of the height, and the two feet fill the last 10 %.
    for (double x : {r.left() + r.width() * 0.05, r.right() - r.width() * 0.08})
        p.drawRect(QRectF(x, r.bottom() - r.height() * 0.1, r.width() * 0.03, r.height() * 0.1));
}

// base is the middle of the pot's underside. The pot takes the lower 26 % of the height, and
// sixteen curved stems with a leaf at the tip start from the middle of its rim.
void drawPlant(QPainter &p, Random &random, QPointF base, double height)
{
    p.setPen(Qt::NoPen);
    const QColor pot = jitter(QColor(190, 110, 70), random, 20);
    QPolygonF potShape({base + QPointF(-height * 0.14, -height * 0.26), base + QPointF(height * 0.14, -height * 0.26),
                        base + QPointF(height * 0.1, 0), base + QPointF(-height * 0.1, 0)});
    p.setBrush(pot);
    p.drawPolygon(potShape);
    QPen leaf(jitter(QColor(60, 110, 50), random, 16), height * 0.03, Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < 16; ++i) {
        // Angles between about 20 and 160 degrees, so the stems point upwards and to the sides but
        // not back into the pot.
        const double a = random.range(0.35, 2.8);
        const double len = height * random.range(0.45, 0.8);
        QPainterPath stem;
        const QPointF start = base - QPointF(0, height * 0.26);
        const QPointF end = start + QPointF(std::cos(a) * len, -std::sin(a) * len);
        stem.moveTo(start);
        stem.quadTo(start + QPointF(std::cos(a) * len * 0.3, -len * 0.8), end);
        leaf.setColor(jitter(QColor(60, 110, 50), random, 18));
        p.setPen(leaf);
        p.drawPath(stem);
        // The leaf is filled without outline; the next pass sets the stem pen again.
        p.setPen(Qt::NoPen);
        p.setBrush(leaf.color().lighter(110));
        p.drawEllipse(end, height * 0.06, height * 0.035);
    }
}

// Paints a room in one-point perspective: a back wall around the vanishing point, with ceiling,
// side walls and floor joining its corners to those of the picture. Window, light, painting and
// furniture follow from back to front. Furniture is placed either relative to the back wall, as
// the sofa, or to the picture, as the table.
void drawInterior(QPainter &p, Random &random, double W, double H)
{
    const QPointF vanishing(W * random.range(0.38, 0.62), H * random.range(0.4, 0.5));
    const double backW = W * random.range(0.42, 0.58);
    const double backH = H * random.range(0.42, 0.52);
    // The ranges keep the wall inside the picture, as the surrounding polygons need. At the
    // extremes its left edge is at 0.38 W - 0.6 × 0.58 W = 0.03 W and its foot at 0.5 H + 0.45 ×
    // 0.52 H = 0.73 H.
    const QRectF back(vanishing.x() - backW * random.range(0.4, 0.6), vanishing.y() - backH * 0.55, backW, backH);

    static constexpr std::array<QRgb, 6> paints{qRgb(238, 232, 220), qRgb(226, 216, 196), qRgb(206, 220, 214),
                                                qRgb(236, 226, 206), qRgb(214, 206, 226), qRgb(244, 242, 238)};
    const QColor paint = jitter(QColor(random.pick(paints)), random, 6);
    p.setPen(Qt::NoPen);
    // Ceiling, side walls, back wall, each lit differently.
    QLinearGradient ceiling(0, 0, 0, back.top());
    ceiling.setColorAt(0, paint.darker(125));
    ceiling.setColorAt(1, paint.darker(104));
    p.setBrush(ceiling);
    p.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(W, 0), back.topRight(), back.topLeft()}));
    QLinearGradient left(0, 0, back.left(), 0);
    left.setColorAt(0, paint.darker(112));
    left.setColorAt(1, paint.darker(102));
    p.setBrush(left);
    p.drawPolygon(QPolygonF({QPointF(0, 0), back.topLeft(), back.bottomLeft(), QPointF(0, H)}));
    QLinearGradient right(back.right(), 0, W, 0);
    right.setColorAt(0, paint.darker(118));
    right.setColorAt(1, paint.darker(140));
    p.setBrush(right);
    p.drawPolygon(QPolygonF({back.topRight(), QPointF(W, 0), QPointF(W, H), back.bottomRight()}));
    QRadialGradient backLight(back.center(), backW * 0.8);
    backLight.setColorAt(0, paint.lighter(104));
    backLight.setColorAt(1, paint.darker(108));
    p.setBrush(backLight);
    p.drawRect(back);

    // Decided once, because the floor's colour, grid and joints all depend on it.
    const bool tiles = random.chance(0.5);
    drawFloorInPerspective(p, random, QPolygonF({QPointF(0, H), QPointF(W, H), back.bottomRight(), back.bottomLeft()}),
                           vanishing, tiles);
    // Skirting boards.
    p.fillRect(QRectF(back.left(), back.bottom() - backH * 0.03, backW, backH * 0.03), QColor(246, 244, 240));

    // A window in the back wall, or in the left wall.
    const QRectF window(back.left() + backW * random.range(0.08, 0.55), back.top() + backH * 0.16, backW * 0.32,
                        backH * 0.5);
    {
        QLinearGradient outside(window.topLeft(), window.bottomLeft());
        outside.setColorAt(0, QColor(150, 196, 236));
        // The stops at 0.7 and 0.71 lie so close together that sky changes to greenery in an
        // almost sharp line, the horizon outside.
        outside.setColorAt(0.7, QColor(226, 238, 246));
        outside.setColorAt(0.71, QColor(120, 150, 100));
        outside.setColorAt(1, QColor(96, 130, 80));
        p.setBrush(QColor(250, 250, 248));
        p.drawRect(window.adjusted(-backW * 0.012, -backW * 0.012, backW * 0.012, backW * 0.012));
        p.setBrush(outside);
        p.drawRect(window);
        p.setBrush(QColor(250, 250, 248));
        p.drawRect(QRectF(window.center().x() - backW * 0.006, window.top(), backW * 0.012, window.height()));
        // Curtains.
        const QColor curtain = jitter(QColor(236, 228, 210), random, 10);
        // The curtains are 0.2 window widths wide. The left one starts 0.18 before the glass and
        // the right one 0.02 inside it, so both overlap the glass by 0.02.
        for (double x : {window.left() - window.width() * 0.18, window.right() - window.width() * 0.02}) {
            // Seven stops that alternate between light and dark across the cloth look like
            // vertical folds.
            QLinearGradient folds(x, 0, x + window.width() * 0.2, 0);
            for (int k = 0; k <= 6; ++k)
                folds.setColorAt(k / 6.0, k % 2 ? curtain.darker(112) : curtain);
            p.setBrush(folds);
            p.drawRect(QRectF(x, window.top() - backH * 0.04, window.width() * 0.2, window.height() + backH * 0.12));
        }
        // Light falling on the floor.
        QPolygonF beam({window.bottomLeft(), window.bottomRight(), QPointF(window.right() + W * 0.15, H),
                        QPointF(window.left() + W * 0.02, H)});
        // A faint warm white, painted before the furniture so that the sofa and table are not
        // tinted by it.
        p.setBrush(QColor(255, 248, 225, 40));
        p.drawPolygon(beam);
    }

    // A painting on the wall.
    if (random.chance(0.7)) {
        const double pw = backW * random.range(0.16, 0.26);
        // Hangs right of the window if it fits there, otherwise near the left edge. With a back
        // wall 1000 wide and a picture of 200, a window ending at 750 would need 850, more than
        // the 800 allowed, so the picture moves to 40. A window that far right starts beyond 380,
        // so the two do not overlap.
        const QRectF frame(window.right() + backW * 0.1 > back.right() - pw ? back.left() + backW * 0.04
                                                                            : window.right() + backW * 0.1,
                           back.top() + backH * 0.2, pw, pw * random.range(0.65, 1.1));
        p.setBrush(QColor(40, 34, 30));
        p.drawRect(frame);
        const QRectF canvas = frame.adjusted(pw * 0.05, pw * 0.05, -pw * 0.05, -pw * 0.05);
        p.fillRect(canvas, jitter(QColor(220, 210, 190), random, 20));
        for (int i = 0; i < 7; ++i) {
            p.setBrush(
                jitter(QColor(random.between(40, 220), random.between(40, 200), random.between(60, 220)), random, 0));
            p.drawRect(QRectF(canvas.left() + canvas.width() * random.range(0, 0.7),
                              canvas.top() + canvas.height() * random.range(0, 0.7),
                              canvas.width() * random.range(0.1, 0.4), canvas.height() * random.range(0.1, 0.4)));
        }
    }

    // A rug, a sofa, a low table, a plant and a lamp.
    const double floorFront = H;
    // Corners in the order front left, front right, back right, back left; the inner field below
    // relies on opposite corners being two indices apart.
    const QPolygonF rug({QPointF(W * 0.2, floorFront * 0.92), QPointF(W * 0.8, floorFront * 0.92),
                         QPointF(vanishing.x() + backW * 0.42, back.bottom() + (H - back.bottom()) * 0.3),
                         QPointF(vanishing.x() - backW * 0.42, back.bottom() + (H - back.bottom()) * 0.3)});
    const QColor rugColour = jitter(QColor(150, 60, 50), random, 40);
    p.setBrush(rugColour);
    p.drawPolygon(rug);
    // The lighter inner field moves each corner a tenth of the way towards the opposite one, which
    // leaves a border that narrows with the perspective.
    p.setBrush(withAlpha(rugColour.lighter(140), 90));
    p.drawPolygon(QPolygonF({rug[0] * 0.9 + rug[2] * 0.1, rug[1] * 0.9 + rug[3] * 0.1, rug[2] * 0.9 + rug[0] * 0.1,
                             rug[3] * 0.9 + rug[1] * 0.1}));

    // Placed after the rug so that it stands on it. Its lower edge is 0.04 wall heights below the
    // foot of the back wall, just in front of it.
    drawSofa(p, random, QRectF(back.left() + backW * 0.12, back.bottom() - backH * 0.36, backW * 0.7, backH * 0.4));

    const QRectF table(W * random.range(0.32, 0.42), H * 0.74, W * 0.26, H * 0.06);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawEllipse(table.adjusted(0, table.height() * 1.5, 0, table.height() * 2));
    const QColor wood = jitter(QColor(110, 76, 48), random, 20);
    p.setBrush(wood.darker(130));
    // Legs start at the middle of the table top's thickness and are painted first, so the top
    // covers their upper ends.
    for (double x : {table.left() + table.width() * 0.06, table.right() - table.width() * 0.1})
        p.drawRect(QRectF(x, table.center().y(), table.width() * 0.04, table.height() * 2.2));
    QLinearGradient top(table.topLeft(), table.bottomLeft());
    top.setColorAt(0, wood.lighter(125));
    top.setColorAt(1, wood);
    p.setBrush(top);
    p.drawRoundedRect(table, table.height() * 0.2, table.height() * 0.2);
    p.setBrush(QColor(240, 240, 236));
    p.drawEllipse(QPointF(table.center().x(), table.top() + table.height() * 0.3), table.width() * 0.08,
                  table.height() * 0.25);

    drawPlant(p, random, QPointF(random.chance(0.5) ? W * 0.08 : W * 0.9, H * 0.9), H * 0.4);

    // The cord starts at the upper edge of the picture, and the shade hangs within the ceiling
    // area, at 50 to 90 % of the way down to the back wall.
    const QPointF lampTop(vanishing.x() + backW * random.range(-0.2, 0.2), 0);
    const QPointF shade(lampTop.x(), back.top() * random.range(0.5, 0.9));
    p.setPen(QPen(QColor(40, 40, 40), std::max(1.0, W / 900)));
    p.drawLine(lampTop, shade);
    p.setPen(Qt::NoPen);
    // The glow comes before the shade, which therefore keeps its own colour. It fades to
    // transparent at the same radius as the ellipse drawn with it, so no edge shows.
    QRadialGradient glow(shade + QPointF(0, H * 0.04), H * 0.25);
    glow.setColorAt(0, QColor(255, 236, 180, 120));
    glow.setColorAt(1, QColor(255, 236, 180, 0));
    p.setBrush(glow);
    p.drawEllipse(shade + QPointF(0, H * 0.04), H * 0.25, H * 0.25);
    p.setBrush(jitter(QColor(236, 226, 200), random, 10));
    p.drawPolygon(QPolygonF({shade + QPointF(-W * 0.02, 0), shade + QPointF(W * 0.02, 0),
                             shade + QPointF(W * 0.045, H * 0.06), shade + QPointF(-W * 0.045, H * 0.06)}));
}

// ---------------------------------------------------------------- garden

void drawGarden(QPainter &p, Random &random, double W, double H)
{
    // Works downwards from the horizon: trees and hedge, then the lawn from hedgeBottom on, beds,
    // a pool or a stepping path, and finally trees near the viewer. The lawn, pool and ripples
    // share one vanishing point, so their perspective agrees.
    const double horizon = H * random.range(0.36, 0.48);
    fillSky(p, QRectF(0, 0, W, horizon + 2), random, false);
    drawClouds(p, random, W, horizon);
    drawHills(p, random, W, horizon, H * random.range(0.04, 0.1), jitter(QColor(110, 140, 150), random, 10));
    // A line of trees and a hedge at the far end.
    for (int i = 0; i < 9; ++i)
        drawFoliage(p, random, QPointF(W * (i + random.range(0, 0.8)) / 8, horizon - H * 0.04), W * 0.09, H * 0.08,
                    jitter(QColor(60, 96, 50), random, 14));
    const double hedgeBottom = horizon + H * 0.05;
    p.setPen(Qt::NoPen);
    QLinearGradient hedge(0, horizon - H * 0.02, 0, hedgeBottom);
    hedge.setColorAt(0, QColor(70, 112, 52));
    hedge.setColorAt(1, QColor(40, 72, 36));
    p.fillRect(QRectF(0, horizon - H * 0.02, W, hedgeBottom - horizon + H * 0.02), hedge);
    // Small translucent blobs break up the flat gradient, and those slightly above the hedge's top
    // roughen its straight edge.
    for (int i = 0; i < 500; ++i) {
        p.setBrush(withAlpha(jitter(QColor(70, 116, 54), random, 24), 180));
        p.drawEllipse(QPointF(random.range(0, W), random.range(horizon - H * 0.025, hedgeBottom)), W * 0.006,
                      W * 0.005);
    }

    // Lawn with mowing stripes that converge towards the horizon.
    const QColor grass = jitter(QColor(104, 150, 64), random, 12);
    QLinearGradient lawn(0, hedgeBottom, 0, H);
    lawn.setColorAt(0, grass.darker(118));
    lawn.setColorAt(1, grass.lighter(112));
    p.fillRect(QRectF(0, hedgeBottom, W, H - hedgeBottom), lawn);
    // It lies 20 % of the height above the horizon, so the stripes narrow towards the hedge but do
    // not meet there.
    const QPointF vanishing(W * random.range(0.35, 0.65), horizon - H * 0.2);
    // Each stripe is an eighth of the width, followed by a gap of the same size. The range runs
    // from -0.75 W to 1.625 W at the front because stripes from outside the picture lean into view
    // further back.
    for (int i = -6; i < 14; i += 2) {
        const double x0 = W * i / 8.0;
        const double x1 = W * (i + 1) / 8.0;
        // The x at height y of the line from the vanishing point to bottomX on the lower edge. At
        // y = H it returns bottomX itself, which is why the near corners below use x0 and x1
        // directly.
        auto atY = [&](double bottomX, double y) {
            return vanishing.x() + (bottomX - vanishing.x()) * (y - vanishing.y()) / (H - vanishing.y());
        };
        p.setBrush(withAlpha(grass.lighter(112), 90));
        p.drawPolygon(QPolygonF({QPointF(atY(x0, hedgeBottom), hedgeBottom), QPointF(atY(x1, hedgeBottom), hedgeBottom),
                                 QPointF(x1, H), QPointF(x0, H)}));
    }
    drawGrassTexture(p, random, QRectF(0, hedgeBottom, W, H - hedgeBottom), grass, 4000);

    // Flower beds; the pool, when there is one, goes over them.
    for (int i = 0, n = random.between(4, 8); i < n; ++i)
        drawBush(p, random, QPointF(random.range(0, W), random.range(hedgeBottom + H * 0.05, H * 0.98)),
                 W * random.range(0.03, 0.08));
    // A pool or a stone path.
    if (random.chance(0.55)) {
        const double poolTop = hedgeBottom + (H - hedgeBottom) * random.range(0.15, 0.3);
        const double poolBottom = poolTop + (H - hedgeBottom) * random.range(0.25, 0.4);
        const double cx = W * random.range(0.35, 0.65);
        const double halfTop = W * random.range(0.16, 0.24);
        // Widens the pool in proportion to the distance from the vanishing point's height. With
        // that point at 100, the pool's top at 500 and bottom at 700, the factor is 1 + 200 / 400
        // = 1.5, so a half width of 200 becomes 300.
        const double halfBottom = halfTop * (1.0 + (poolBottom - poolTop) / (poolTop - vanishing.y()));
        const QPolygonF coping({QPointF(cx - halfTop * 1.08, poolTop - H * 0.012),
                                QPointF(cx + halfTop * 1.08, poolTop - H * 0.012),
                                QPointF(cx + halfBottom * 1.08, poolBottom + H * 0.02),
                                QPointF(cx - halfBottom * 1.08, poolBottom + H * 0.02)});
        // The stone edge is a slightly larger shape painted first; the water covers its middle and
        // leaves a rim.
        p.setBrush(QColor(226, 220, 204));
        p.drawPolygon(coping);
        const QPolygonF water({QPointF(cx - halfTop, poolTop), QPointF(cx + halfTop, poolTop),
                               QPointF(cx + halfBottom, poolBottom), QPointF(cx - halfBottom, poolBottom)});
        QLinearGradient blue(0, poolTop, 0, poolBottom);
        blue.setColorAt(0, QColor(40, 130, 170));
        blue.setColorAt(1, QColor(90, 200, 220));
        fillAndClipTo(p, water, blue);
        QPen ripple(QColor(220, 250, 255, 110), std::max(1.0, W / 700));
        p.setPen(ripple);
        for (int i = 0; i < 160; ++i) {
            const double y = random.range(poolTop, poolBottom);
            // Ripples start anywhere within the widest part of the pool. Those beside the narrower
            // far end are cut off by the clip.
            const double x = random.range(cx - halfBottom, cx + halfBottom);
            // Scaled by the distance from the vanishing point, so a ripple has its full length at
            // the near edge and is shorter further back.
            const double len = W * random.range(0.01, 0.04) * (y - vanishing.y()) / (poolBottom - vanishing.y());
            QPainterPath wave;
            wave.moveTo(x, y);
            wave.cubicTo(x + len * 0.3, y - len * 0.15, x + len * 0.6, y + len * 0.15, x + len, y);
            p.drawPath(wave);
        }
        // Lifts the clip to the water, or the trees in front would be cut to the pool's outline.
        p.restore();
        p.setPen(Qt::NoPen);
    } else {
        // Nine stepping stones. Both their spacing and size grow with t, from 0.015 W at the hedge
        // to about 0.077 W in front, and the sine makes the path wind around the middle.
        for (int i = 0; i < 9; ++i) {
            const double t = i / 9.0;
            const double y = hedgeBottom + (H - hedgeBottom) * (t * t * 0.8 + t * 0.2);
            const double size = W * (0.015 + 0.07 * t);
            p.setBrush(jitter(QColor(200, 190, 170), random, 16));
            p.drawEllipse(QPointF(W * 0.5 + std::sin(t * 3 + random.range(0, 0.4)) * W * 0.08, y), size, size * 0.4);
        }
    }

    // Trees in front.
    for (int i = 0, n = random.between(1, 3); i < n; ++i) {
        // Keeps front trees in the outer fifth on either side, so the middle of the garden stays
        // visible.
        const double x = random.chance(0.5) ? random.range(0, W * 0.2) : random.range(W * 0.8, W);
        if (random.chance(0.4))
            drawPalm(p, random, QPointF(x, H * random.range(0.8, 0.95)), H * random.range(0.55, 0.75));
        else
            drawTree(p, random, QPointF(x, H * random.range(0.8, 0.95)), H * random.range(0.45, 0.6));
    }
}

// ---------------------------------------------------------------- sea view

void drawSeaView(QPainter &p, Random &random, double W, double H)
{
    // Decides the light for the whole picture: sky, sun height, headland and sea colours must all
    // follow the same flag to match.
    const bool evening = random.chance(0.3);
    const double horizon = H * random.range(0.4, 0.5);
    fillSky(p, QRectF(0, 0, W, horizon + 2), random, evening);
    // Measured from the top: in the evening the sun stands at 70 to 90 % of the way down to the
    // horizon, by day at 15 to 40 %.
    const QPointF sun(W * random.range(0.2, 0.8), horizon * random.range(evening ? 0.7 : 0.15, evening ? 0.9 : 0.4));
    QRadialGradient glow(sun, W * 0.25);
    glow.setColorAt(0, QColor(255, 252, 230, 230));
    glow.setColorAt(0.05, QColor(255, 244, 200, 200));
    glow.setColorAt(1, QColor(255, 240, 200, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(sun, W * 0.25, W * 0.25);
    drawClouds(p, random, W, horizon * 0.8);
    // A headland on one side.
    {
        const bool leftSide = random.chance(0.5);
        const double span = W * random.range(0.25, 0.45);
        QPainterPath land;
        const double x0 = leftSide ? 0 : W - span;
        land.moveTo(x0, horizon);
        for (int i = 0; i <= 20; ++i) {
            const double t = i / 20.0;
            // shape is 1 at the picture's edge and 0 at the seaward end, whichever side the land
            // is on. The power of 0.6 keeps the land high for most of its span and drops it
            // steeply at the tip; the sine roughens the ridge by lowering it up to 30 %.
            const double shape = leftSide ? (1 - t) : t;
            land.lineTo(x0 + span * t, horizon - H * 0.12 * std::pow(shape, 0.6) * (0.85 + 0.15 * std::sin(t * 17)));
        }
        land.lineTo(x0 + span, horizon);
        land.closeSubpath();
        p.setBrush(evening ? QColor(110, 96, 110) : jitter(QColor(130, 150, 160), random, 8));
        p.drawPath(land);
    }
    // The sea, darker far away, glitter under the sun.
    QLinearGradient sea(0, horizon, 0, H);
    sea.setColorAt(0, evening ? QColor(60, 70, 110) : jitter(QColor(26, 74, 130), random, 10));
    sea.setColorAt(0.6, evening ? QColor(110, 100, 120) : jitter(QColor(36, 120, 160), random, 10));
    sea.setColorAt(1, evening ? QColor(150, 130, 130) : jitter(QColor(70, 170, 180), random, 10));
    p.fillRect(QRectF(0, horizon, W, H - horizon), sea);
    QPen wave(QColor(255, 255, 255, 70), std::max(1.0, W / 1400));
    for (int i = 0; i < 2600; ++i) {
        const double t = random.unit();
        // Squaring t crowds the streaks towards the horizon: t = 0.5 lands only a quarter of the
        // way down. Length and thickness grow with the same square.
        const double y = horizon + (H - horizon) * t * t;
        const double len = W * (0.004 + 0.03 * t * t) * random.range(0.5, 1.5);
        // Starting as far left as -len lets streaks run in from the edge, which would otherwise
        // look emptier than the rest.
        const double x = random.range(-len, W);
        // A bell curve around the sun's column: 1 directly below the sun, about 0.37 at a distance
        // of 0.08 W near the horizon. The factor 1 + t widens the glittering path towards the
        // viewer. It lifts a streak's alpha from 40 to at most 210.
        const double nearSun = std::exp(-std::pow((x - sun.x()) / (W * 0.08 * (1 + t)), 2));
        wave.setColor(QColor(255, 250, 235, static_cast<int>(40 + 170 * nearSun * random.unit())));
        wave.setWidthF(std::max(1.0, W / 1600 * (1 + 3 * t * t)));
        p.setPen(wave);
        p.drawLine(QPointF(x, y), QPointF(x + len, y));
    }
    p.setPen(Qt::NoPen);
    // A boat or two.
    for (int i = 0, n = random.between(0, 2); i < n; ++i) {
        const QPointF at(random.range(W * 0.1, W * 0.9), horizon + H * random.range(0.01, 0.05));
        const double s = W * random.range(0.006, 0.012);
        p.setBrush(QColor(245, 245, 245));
        // The hull, wider at the top than at the bottom; the next polygon is a triangular sail
        // standing on its upper edge.
        p.drawPolygon(QPolygonF({at + QPointF(-s * 2, 0), at + QPointF(s * 2, 0), at + QPointF(s * 1.4, s * 0.6),
                                 at + QPointF(-s * 1.4, s * 0.6)}));
        p.drawPolygon(QPolygonF({at + QPointF(0, -s * 3), at + QPointF(s * 1.4, 0), at + QPointF(0, 0)}));
    }

    // Beach, or a terrace with a balustrade in front.
    if (random.chance(0.5)) {
        const double shore = H * random.range(0.72, 0.82);
        QPainterPath sand;
        // The beach is one closed shape: a wavy upper edge from left to right, then down and back
        // along the bottom of the picture.
        sand.moveTo(0, shore);
        for (int i = 0; i <= 16; ++i)
            sand.lineTo(W * i / 16.0, shore + H * 0.015 * std::sin(i * 1.3 + random.range(0, 0.5)));
        sand.lineTo(W, H);
        sand.lineTo(0, H);
        sand.closeSubpath();
        QLinearGradient beach(0, shore, 0, H);
        beach.setColorAt(0, QColor(214, 196, 160));
        beach.setColorAt(1, QColor(236, 220, 186));
        p.setBrush(beach);
        p.drawPath(sand);
        p.setPen(QPen(QColor(255, 255, 255, 190), H * 0.006));
        p.setBrush(Qt::NoBrush);
        p.drawPath(sand.translated(0, -H * 0.004));
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 1500; ++i) {
            p.setBrush(withAlpha(jitter(QColor(190, 170, 130), random, 30), 120));
            p.drawEllipse(QPointF(random.range(0, W), random.range(shore + H * 0.02, H)), W * 0.0015, W * 0.0015);
        }
        for (int i = 0, n = random.between(1, 3); i < n; ++i)
            drawPalm(p, random,
                     QPointF(random.chance(0.5) ? random.range(0, W * 0.2) : random.range(W * 0.8, W), H * 0.98),
                     H * random.range(0.55, 0.8));
    } else {
        // The balustrade stands between rail and floorTop, in front of the sea; the terrace floor
        // fills the last 10 % of the height.
        const double rail = H * random.range(0.7, 0.78);
        const double floorTop = H * 0.9;
        QLinearGradient terrace(0, floorTop, 0, H);
        terrace.setColorAt(0, QColor(196, 160, 120));
        terrace.setColorAt(1, QColor(170, 130, 94));
        p.fillRect(QRectF(0, floorTop, W, H - floorTop), terrace);
        QPen joint(QColor(120, 90, 60, 150), std::max(1.0, W / 1000));
        p.setPen(joint);
        // Each joint's far end lies at 40 % of its front distance from the middle. The range is
        // wide enough for that: the outermost lines start at -W and 2 W in front and still reach
        // -0.1 W and 1.1 W at the back.
        for (int i = -10; i <= 20; ++i)
            p.drawLine(QPointF(W / 2 + (i * W / 10.0 - W / 2) * 0.4, floorTop), QPointF(i * W / 10.0, H));
        p.setPen(Qt::NoPen);
        const QColor stone = jitter(QColor(238, 234, 224), random, 6);
        const double balusterW = W * 0.022;
        // Balusters are 2.2 of their widths apart. In a picture 1000 wide each is 22 pixels wide
        // and the next begins 48 further on.
        for (double x = balusterW; x < W; x += balusterW * 2.2) {
            // Light on the left and dark on the right across a single baluster makes the flat
            // outline look round.
            QLinearGradient round(x, 0, x + balusterW, 0);
            round.setColorAt(0, stone.lighter(104));
            round.setColorAt(0.5, stone);
            round.setColorAt(1, stone.darker(130));
            p.setBrush(round);
            QPainterPath baluster;
            baluster.moveTo(x + balusterW * 0.3, rail);
            baluster.cubicTo(x - balusterW * 0.2, rail + (floorTop - rail) * 0.6, x + balusterW * 0.2, floorTop,
                             x + balusterW * 0.2, floorTop);
            baluster.lineTo(x + balusterW * 0.8, floorTop);
            baluster.cubicTo(x + balusterW * 0.8, floorTop, x + balusterW * 1.2, rail + (floorTop - rail) * 0.6,
                             x + balusterW * 0.7, rail);
            baluster.closeSubpath();
            p.drawPath(baluster);
        }
        QLinearGradient handrail(0, rail - H * 0.03, 0, rail);
        handrail.setColorAt(0, stone.lighter(106));
        handrail.setColorAt(1, stone.darker(125));
        // The handrail sits directly on the upper ends of the balusters; the strip painted next
        // covers their feet.
        p.fillRect(QRectF(0, rail - H * 0.03, W, H * 0.03), handrail);
        p.fillRect(QRectF(0, floorTop - H * 0.015, W, H * 0.015), stone.darker(115));
        if (random.chance(0.6))
            drawPlant(p, random, QPointF(W * random.range(0.05, 0.2), H * 0.97), H * 0.3);
    }
}

// ---------------------------------------------------------------- finishing

// Film grain (mostly luminance, a little colour) and a mild vignette, in one pass.
void finishPhoto(QImage &image, quint64 seed)
{
    // The image must have 32 bits per pixel, because its lines are read and written as QRgb.
    // DrawPhoto creates it that way. The scene has to be complete and its painter finished before
    // this runs.
    const int width = image.width();
    const int height = image.height();
    const double cx = (width - 1) / 2.0;
    const double cy = (height - 1) / 2.0;
    // The squared distance from the centre to a corner. As squared distance is a sum of an x part
    // and a y part, the vignette needs just one table for columns and one for rows instead of a
    // calculation for each pixel.
    const double diagonal = cx * cx + cy * cy;
    std::vector<int> fallX(static_cast<std::size_t>(width));
    std::vector<int> fallY(static_cast<std::size_t>(height));
    // Brightness falls to about 72 % in the corners (1024 = unchanged).
    for (int x = 0; x < width; ++x)
        fallX[static_cast<std::size_t>(x)] = static_cast<int>(290.0 * (x - cx) * (x - cx) / diagonal);
    for (int y = 0; y < height; ++y)
        fallY[static_cast<std::size_t>(y)] = static_cast<int>(290.0 * (y - cy) * (y - cy) / diagonal);
    // Folds both halves of the seed into 32 bits. The lowest bit is forced on because a xorshift
    // generator that starts at zero returns zero for ever.
    quint32 state = static_cast<quint32>(seed ^ (seed >> 32)) | 1u;
    auto xorshift = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const int rowFall = fallY[static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x) {
            const quint32 bits = xorshift();
            // Sum of four bytes: roughly normal, mean 510, spread about 148.
            const int sum =
                static_cast<int>((bits & 0xff) + ((bits >> 8) & 0xff) + ((bits >> 16) & 0xff) + (bits >> 24));
            // Scales the spread to about 6 brightness levels. The extreme sums 0 and 1020 give -20
            // and +20.
            const int grain = (sum - 510) * 6 / 148;
            // A second number, independent of the grain, supplies the colour noise.
            const quint32 colourBits = xorshift();
            // In a corner the two tables add up to about 290, so the factor is 1024 - 290 = 734,
            // or 72 %.
            const int factor = 1024 - rowFall - fallX[static_cast<std::size_t>(x)];
            const QRgb pixel = line[x];
            auto channel = [&](int value, int shift) {
                // Takes three separate bits for each channel and gives -3 to 4. The grain, in
                // contrast, is the same for all three channels and so changes brightness alone.
                const int tint = static_cast<int>((colourBits >> shift) & 7) - 3;
                // The shift by 10 undoes the scale of 1024: value 200 at factor 734 becomes 143.
                // Noise is added after darkening, so it is equally strong in the corners, and the
                // clamp catches values pushed out of range.
                return std::clamp(((value * factor) >> 10) + grain + tint, 0, 255);
            };
            line[x] = qRgb(channel(qRed(pixel), 0), channel(qGreen(pixel), 8), channel(qBlue(pixel), 16));
        }
    }
}

// ---------------------------------------------------------------- GIF

void putLittle16(QByteArray &out, int value)
{
    // GIF stores 16-bit numbers with the low byte first: 800, or 0x0320, is written as 0x20, 0x03.
    // Higher bits are dropped, so EncodeGif rejects larger sizes beforehand.
    out.append(static_cast<char>(value & 0xff));
    out.append(static_cast<char>((value >> 8) & 0xff));
}

// Variable-width LZW codes, least significant bit first, in sub-blocks of up to 255 bytes.
class GifCodeWriter
{
public:
    // Keeps a reference, so the byte array must outlive the writer. Bytes reach it a block at a
    // time, and the data is complete only after finish.
    explicit GifCodeWriter(QByteArray &out) : m_out(out) {}

    // Appends a code above the bits still waiting and passes on whole bytes. Fewer than 8 bits
    // wait between calls and codes have at most 12, so 32 bits are ample. Code 256 in 9 bits emits
    // the byte 0x00 and leaves a single 1 bit waiting. The code must fit in width, or it would
    // spill into the next one.
    void write(int code, int width)
    {
        m_bits |= static_cast<quint32>(code) << m_count;
        m_count += width;
        while (m_count >= 8) {
            pushByte(static_cast<char>(m_bits & 0xff));
            m_bits >>= 8;
            m_count -= 8;
        }
    }

    // To be called once, after the last code. Pads the remaining bits with zeros to a full byte,
    // writes the partly filled block and ends the image data.
    void finish()
    {
        if (m_count > 0)
            pushByte(static_cast<char>(m_bits & 0xff));
        flushBlock();
        m_out.append('\0'); // block terminator
    }

private:
    void pushByte(char byte)
    {
        // The block is flushed as soon as it holds 255 bytes, the largest length its single length
        // byte can express, so there is always room for the next byte.
        m_block[m_blockSize++] = byte;
        if (m_blockSize == 255)
            flushBlock();
    }
    void flushBlock()
    {
        // An empty block must not be written: its length byte of 0 would be read as the
        // terminator.
        if (m_blockSize == 0)
            return;
        m_out.append(static_cast<char>(m_blockSize));
        m_out.append(m_block.data(), m_blockSize);
        m_blockSize = 0;
    }

    QByteArray &m_out;
    // Bits not yet written, the oldest lowest; m_count tells how many are valid.
    quint32 m_bits = 0;
    int m_count = 0;
    std::array<char, 255> m_block{};
    int m_blockSize = 0;
};

// Open-addressing dictionary from (prefix code, next index) to code.
class LzwDictionary
{
public:
    // -1 marks a free slot. Real keys are not negative, since they are built from a code below
    // 4096 and a byte.
    LzwDictionary() : m_keys(Size, -1), m_codes(Size, 0) {}

    // Resetting the keys is enough, because a code is read only after its key has matched.
    void clear() { std::fill(m_keys.begin(), m_keys.end(), -1); }

    // The code for key, or -1; slot receives where key belongs.
    int find(qint32 key, std::size_t &slot) const
    {
        // The product wraps at 32 bits and its top 13 bits select the slot, so neighbouring keys
        // are scattered over the table. Key 1, for example, lands in slot 5062.
        slot = (static_cast<quint32>(key) * 2654435761u) >> (32 - Bits);
        // Steps to the next slot on a collision, wrapping at the end. The search ends because the
        // table cannot fill up: codes 258 to 4095 are at most 3838 entries in 8192 slots.
        while (m_keys[slot] != -1) {
            if (m_keys[slot] == key)
                return m_codes[slot];
            slot = (slot + 1) & (Size - 1);
        }
        return -1;
    }
    // slot must come from a find for the same key that returned -1, with no insert or clear in
    // between; otherwise an entry could be overwritten or become unreachable. Codes stay below
    // 4096 and fit in 16 bits.
    void insert(std::size_t slot, qint32 key, int code)
    {
        m_keys[slot] = key;
        m_codes[slot] = static_cast<qint16>(code);
    }

private:
    static constexpr int Bits = 13; // 8192 slots for at most 4096 codes
    static constexpr std::size_t Size = std::size_t(1) << Bits;
    std::vector<qint32> m_keys;
    std::vector<qint16> m_codes;
};

// Compresses palette indices to GIF image data. It extends the current run while the dictionary
// knows it, then writes the run's code and stores the run plus one index as a new entry. Four
// equal indices 5, 5, 5, 5 become clear, 5, 258, 5, end: 258 stands for the pair 5, 5.
void writeGifLzw(QByteArray &out, const std::vector<quint8> &indices)
{
    constexpr int minCodeSize = 8;
    // With 8-bit indices the codes 0 to 255 are the colours themselves, 256 clears the table, 257
    // ends the data, and new entries start at 258. Codes therefore begin at 9 bits.
    constexpr int clearCode = 1 << minCodeSize;
    constexpr int endCode = clearCode + 1;
    constexpr int maxCodes = 4096;
    out.append(static_cast<char>(minCodeSize));
    GifCodeWriter writer(out);
    LzwDictionary dictionary;
    int codeWidth = minCodeSize + 1;
    int nextCode = endCode + 1;
    writer.write(clearCode, codeWidth);
    // Without this check the first index would be read from an empty vector. The result is still
    // valid data: a clear code followed by the end code.
    if (indices.empty()) {
        writer.write(endCode, codeWidth);
        writer.finish();
        return;
    }
    // The decoder adds an entry one code later than we do; widths follow its table.
    auto grow = [&]() {
        // Code 511 still leaves the width at 9; only once 512 has been assigned, making nextCode
        // 513, does it rise to 10. Widening one code earlier or later would put the decoder out of
        // step for the rest of the image. GIF codes end at 12 bits.
        if (nextCode > (1 << codeWidth) && codeWidth < 12)
            ++codeWidth;
    };
    // The code of the longest run matched so far, not yet written.
    int prefix = indices[0];
    for (std::size_t i = 1; i < indices.size(); ++i) {
        const int index = indices[i];
        // The run's code in the upper bits and the next index in the lower 8, which identifies the
        // longer run uniquely.
        const qint32 key = (prefix << 8) | index;
        std::size_t slot = 0;
        const int code = dictionary.find(key, slot);
        if (code >= 0) {
            // The longer run is known too, so keep extending it; nothing is written yet.
            prefix = code;
            continue;
        }
        writer.write(prefix, codeWidth);
        // slot still points to the free place that find has just left off at.
        if (nextCode < maxCodes) {
            dictionary.insert(slot, key, nextCode++);
            grow();
        } else {
            // All 4096 codes are used. The clear code has to go out in the current width before
            // the width is reset, because the decoder switches back only after reading it.
            writer.write(clearCode, codeWidth);
            dictionary.clear();
            codeWidth = minCodeSize + 1;
            nextCode = endCode + 1;
        }
        // The index that did not fit starts the next run.
        prefix = index;
    }
    // The loop writes a run only when it breaks, so the last one is still pending here.
    writer.write(prefix, codeWidth);
    // The decoder's entry for this last code may widen the end code.
    if (nextCode < maxCodes) {
        ++nextCode;
        grow();
    }
    writer.write(endCode, codeWidth);
    writer.finish();
}

// ---------------------------------------------------------------- map and logo

void drawRoad(QPainter &p, const QLineF &line, double width, const QColor &fill)
{
    p.setPen(QPen(fill.darker(150), width + 2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(line);
    p.setPen(QPen(fill, width, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(line);
}

} // namespace

// Paints one scene at the given size and returns it as a 32-bit image without alpha. Random
// numbers come from a local generator and no state is shared between calls, so MakePhotos can run
// it on several threads.
QImage DrawPhoto(PhotoScene scene, QSize size, quint32 seed)
{
    QImage image(size, QImage::Format_RGB32);
    // A new QImage has undefined contents, so it is filled before anything translucent or
    // antialiased is painted on it.
    image.fill(Qt::black);
    // The seed moves up 8 bits to make room for the scene number, so the same seed gives each
    // scene its own random sequence.
    Random random((static_cast<quint64>(seed) << 8) | static_cast<quint64>(scene));
    {
        // The surrounding block destroys the painter before finishPhoto writes to the pixels
        // directly.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const double w = size.width();
        const double h = size.height();
        switch (scene) {
        case PhotoScene::HouseFront:
            drawHouseFront(painter, random, w, h);
            break;
        case PhotoScene::Interior:
            drawInterior(painter, random, w, h);
            break;
        case PhotoScene::Garden:
            drawGarden(painter, random, w, h);
            break;
        case PhotoScene::SeaView:
            drawSeaView(painter, random, w, h);
            break;
        }
    }
    // The grain seed is the next number of the same generator, so photos with different seeds do
    // not share one noise pattern.
    finishPhoto(image, random.next());
    return image;
}

// Draws the logo without any random choice, so it depends on the size alone. Measures are
// fractions of the shorter side, taken from the centre, so it stays round and centred in a
// rectangular image too.
QImage DrawAgencyLogo(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(255, 255, 255));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(size.width(), size.height());
    const QPointF c(size.width() / 2.0, size.height() / 2.0);
    const QColor navy(24, 58, 102);
    const QColor sea(32, 138, 176);
    const QColor terracotta(196, 86, 48);
    const QColor sun(244, 186, 52);
    p.setPen(Qt::NoPen);
    p.setBrush(navy);
    p.drawEllipse(c, s * 0.46, s * 0.46);
    // A white disc inside the navy one leaves a ring 0.46 - 0.42 = 0.04 of the shorter side thick.
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(c, s * 0.42, s * 0.42);
    p.setBrush(sun);
    p.drawEllipse(c + QPointF(s * 0.16, -s * 0.16), s * 0.09, s * 0.09);
    // Roof and house.
    p.setBrush(terracotta);
    p.drawPolygon(QPolygonF(
        {c + QPointF(-s * 0.28, -s * 0.02), c + QPointF(-s * 0.06, -s * 0.24), c + QPointF(s * 0.16, -s * 0.02)}));
    p.setBrush(navy);
    // The body is 0.32 wide under a roof 0.44 wide, which overhangs it by 0.06 on each side.
    p.drawRect(QRectF(c + QPointF(-s * 0.22, -s * 0.02), QSizeF(s * 0.32, s * 0.2)));
    p.setBrush(QColor(255, 255, 255));
    p.drawRect(QRectF(c + QPointF(-s * 0.16, s * 0.03), QSizeF(s * 0.07, s * 0.07)));
    p.drawRect(QRectF(c + QPointF(-s * 0.02, s * 0.05), QSizeF(s * 0.06, s * 0.13)));
    // Two waves under it.
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 2; ++i) {
        QPainterPath wave;
        const double y = c.y() + s * (0.24 + 0.07 * i);
        wave.moveTo(c.x() - s * 0.32, y);
        // Four equal curves of 0.16 cover the width from -0.32 to 0.32. Each ends at the height
        // and slope where the next begins, so the line has no kinks.
        for (int k = 0; k < 4; ++k) {
            const double x = c.x() - s * 0.32 + s * 0.16 * k;
            wave.cubicTo(x + s * 0.04, y - s * 0.04, x + s * 0.12, y + s * 0.04, x + s * 0.16, y);
        }
        p.setPen(QPen(sea, s * 0.025, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(wave);
    }
    return image;
}

// Draws a fictional town map in layers: blocks and streets in a rotated system, then sea, park,
// avenue and marker in plain picture coordinates on top. The seed varies the rotation, block tints
// and coastline; the park, avenue and marker keep their relative places.
QImage DrawLocationMap(QSize size, quint32 seed)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(242, 239, 233));
    Random random(static_cast<quint64>(seed) * 31 + 7);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double W = size.width();
    const double H = size.height();
    // Blocks between a rotated grid of streets.
    p.save();
    // Moves the origin near the middle first, so that the grid turns around that point and not
    // around the corner of the picture.
    p.translate(W * 0.45, H * 0.5);
    p.rotate(random.range(-18, -8));
    const double block = W * 0.085;
    for (int i = -8; i <= 8; ++i) {
        for (int k = -8; k <= 8; ++k) {
            p.setPen(Qt::NoPen);
            p.setBrush(jitter(QColor(226, 220, 210), random, 6));
            // A block fills 76 % of its cell with 12 % free on each side, so a gap of 0.24 block
            // remains between neighbours, wide enough for the main streets of 0.2.
            p.drawRect(QRectF(i * block + block * 0.12, k * block + block * 0.12, block * 0.76, block * 0.76));
        }
    }
    for (int i = -8; i <= 8; ++i) {
        // Every third street, counted from the middle in both directions, is a wide yellow main
        // street.
        const double width = (i % 3 == 0) ? block * 0.2 : block * 0.1;
        const QColor fill = (i % 3 == 0) ? QColor(252, 226, 150) : QColor(255, 255, 255);
        drawRoad(p, QLineF(i * block, -H, i * block, H), width, fill);
        drawRoad(p, QLineF(-W, i * block, W, i * block), width, fill);
    }
    // Back to unrotated picture coordinates for everything that follows.
    p.restore();
    // Sea along the right edge and a park, over the street grid.
    QPainterPath coast;
    // The shore wavers between 72 and 84 % of the width; the path then closes along the right
    // edge.
    coast.moveTo(W * 0.82, 0);
    for (int i = 1; i <= 10; ++i)
        coast.lineTo(W * (0.78 + 0.06 * std::sin(i * 0.9 + random.range(0, 0.3))), H * i / 10.0);
    coast.lineTo(W, H);
    coast.lineTo(W, 0);
    coast.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(170, 210, 232));
    p.drawPath(coast);
    p.setBrush(QColor(200, 228, 180));
    p.drawRoundedRect(QRectF(W * 0.12, H * 0.58, W * 0.22, H * 0.24), W * 0.02, W * 0.02);

    // A diagonal avenue.
    drawRoad(p, QLineF(0, H * 0.9, W * 0.75, H * 0.05), W * 0.025, QColor(250, 210, 120));

    // The marker on the offices.
    const QPointF pin(W * 0.47, H * 0.46);
    const double r = std::min(W, H) * 0.045;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawEllipse(pin + QPointF(r * 0.3, r * 0.2), r * 0.7, r * 0.25);
    QPainterPath marker;
    marker.moveTo(pin);
    marker.cubicTo(pin + QPointF(-r * 0.3, -r * 1.2), pin + QPointF(-r * 1.1, -r * 1.6), pin + QPointF(-r, -r * 2.4));
    // Half a circle clockwise over the top, from the left side of the head to the right. The
    // circle's centre is 2.4 r above the tip, so the arc starts exactly where the first curve
    // ended and the white dot below shares its centre.
    marker.arcTo(QRectF(pin.x() - r, pin.y() - r * 3.4, r * 2, r * 2), 180, -180);
    marker.cubicTo(pin + QPointF(r * 1.1, -r * 1.6), pin + QPointF(r * 0.3, -r * 1.2), pin);
    p.setBrush(QColor(204, 40, 40));
    p.setPen(QPen(QColor(140, 20, 20), std::max(1.0, r * 0.08)));
    p.drawPath(marker);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(pin - QPointF(0, r * 2.4), r * 0.38, r * 0.38);
    return image;
}

// Encodes in memory through Qt's JPEG writer. An empty array means that encoding failed. The byte
// array is declared before the buffer because the buffer writes into it.
QByteArray EncodeJpeg(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return bytes;
}

QByteArray EncodeBmp(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    // Converting first gives the writer the same pixel layout whatever format the image came in.
    // An empty array reports failure, as in EncodeJpeg.
    if (!writer.write(image.convertToFormat(QImage::Format_RGB32)))
        return {};
    return bytes;
}

// Writes a complete single-image GIF: header, a fixed palette, dithered indices, compressed data,
// trailer. The palette does not depend on the image, so no colour analysis is needed.
QByteArray EncodeGif(const QImage &source)
{
    // GIF stores width and height in 16 bits; larger or null images give an empty result.
    if (source.isNull() || source.width() > 0xffff || source.height() > 0xffff)
        return {};
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int width = image.width();
    const int height = image.height();

    QByteArray out;
    out.reserve(width * height + 1024);
    out.append("GIF89a", 6);
    putLittle16(out, width);
    putLittle16(out, height);
    out.append(static_cast<char>(0xF7)); // global colour table, 8 bits per primary, 256 entries
    out.append('\0');                    // background colour index
    out.append('\0');                    // square pixels
    // 6 reds × 7 greens × 6 blues = 252 colours, then four greys.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 7; ++g)
            for (int b = 0; b < 6; ++b) {
                // Levels are spread evenly from 0 to 255: reds and blues in steps of 51, greens in
                // steps of about 42. The nesting order, blue fastest, fixes the index formula used
                // for the pixels below.
                out.append(static_cast<char>(r * 255 / 5));
                out.append(static_cast<char>(g * 255 / 6));
                out.append(static_cast<char>(b * 255 / 5));
            }
    // The header announces 256 entries, so the table has to be filled up to that size. The pixels
    // below do not use these four, as their highest index is 251.
    for (int grey : {64, 112, 160, 208})
        out.append(QByteArray(3, static_cast<char>(grey)));

    out.append(static_cast<char>(0x2C)); // image descriptor
    putLittle16(out, 0);
    putLittle16(out, 0);
    putLittle16(out, width);
    putLittle16(out, height);
    out.append('\0'); // no local table, not interlaced

    // A 4×4 Bayer matrix spreads the quantisation error into a fine pattern.
    static constexpr int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    std::vector<quint8> indices(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::size_t at = 0;
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const int threshold = bayer[y & 3][x & 3] * 16 + 8;
            // The threshold, 8 to 248 depending on the pixel's place in the matrix, decides
            // whether a value between two levels goes up or down. Red 100 with 6 levels gives 500
            // + threshold: 508 / 255 = 1 at the lowest threshold and 2 at the fifteen others, on
            // average close to the true 1.96.
            auto level = [threshold](int value, int levels) { return (value * (levels - 1) + threshold) / 255; };
            const int r = std::min(level(qRed(line[x]), 6), 5);
            const int g = std::min(level(qGreen(line[x]), 7), 6);
            const int b = std::min(level(qBlue(line[x]), 6), 5);
            // Matches the palette order: a red step skips 7 × 6 = 42 entries and a green step 6.
            // White is 5 × 42 + 6 × 6 + 5 = 251.
            indices[at++] = static_cast<quint8>(r * 42 + g * 6 + b);
        }
    }
    writeGifLzw(out, indices);
    out.append(static_cast<char>(0x3B)); // trailer
    return out;
}

// Picks the encoder for the format. An unknown format gives the same empty array as a failed
// encoding, so callers have one case to check.
QByteArray Encode(const QImage &image, PhotoFormat format)
{
    switch (format) {
    case PhotoFormat::Jpeg:
        return EncodeJpeg(image);
    case PhotoFormat::Bmp:
        return EncodeBmp(image);
    case PhotoFormat::Gif:
        return EncodeGif(image);
    }
    return {};
}

// Depends on nothing but the request, which is what lets the workers of MakePhotos call it at the
// same time without a lock.
QByteArray MakePhoto(const PhotoRequest &request)
{
    return Encode(DrawPhoto(request.scene, request.size, request.seed), request.format);
}

// Makes photos on several threads and passes them to deliver one at a time, in request order, on
// the calling thread. It blocks until all are delivered or deliver returns false, and returns
// false in the second case. An empty list succeeds without a call. A photo that could not be
// encoded arrives as an empty array, so deliver has to check for that.
bool MakePhotos(const QList<PhotoRequest> &requests, const std::function<bool(int, const QByteArray &)> &deliver,
                int threadCount)
{
    // idealThreadCount may be below 1 when the number of cores is unknown, hence the lower limit
    // of one worker.
    const int threads = threadCount > 0 ? threadCount : std::max(1, QThread::idealThreadCount());
    // Plain threads and standard primitives, which the thread sanitizer can follow.
    std::mutex mutex;
    // Two conditions for two directions: workers signal madeOne to the delivering thread, and that
    // thread signals delivered to workers waiting for room.
    std::condition_variable madeOne, delivered;
    std::map<int, QByteArray> done; // finished, not yet delivered
    // Keep a few photos made ahead per thread, no more: the big ones take tens of megabytes unencoded.
    const qsizetype window = threads * 2;
    // This counter, nextToDeliver, stop and done are shared between the threads and may be touched
    // only while holding the mutex.
    qsizetype nextToMake = 0;
    qsizetype nextToDeliver = 0;
    bool stop = false;
    auto work = [&] {
        for (;;) {
            qsizetype index;
            {
                std::unique_lock lock(mutex);
                // Wakes for a stop, for the end of the list, or for room in the window. Idle
                // workers would sleep for ever if the first two were missing from the condition.
                delivered.wait(
                    lock, [&] { return stop || nextToMake >= requests.size() || nextToMake < nextToDeliver + window; });
                if (stop || nextToMake >= requests.size())
                    return;
                // Taken under the lock, so each index goes to exactly one worker.
                index = nextToMake++;
            }
            // Done without the lock, since this is the slow part that should run in parallel.
            QByteArray bytes = MakePhoto(requests.at(index));
            {
                std::lock_guard lock(mutex);
                done.emplace(int(index), std::move(bytes));
            }
            madeOne.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back(work);

    bool completed = true;
    for (int next = 0; next < requests.size(); ++next) {
        QByteArray bytes;
        {
            std::unique_lock lock(mutex);
            // Waits for this particular photo; later ones may already lie in done. The awaited
            // index is always inside the window, so some worker can take it and the wait cannot
            // block for good.
            madeOne.wait(lock, [&] { return done.contains(next); });
            bytes = std::move(done.at(next));
            done.erase(next);
            // Moves the window on by one before deliver runs, so workers continue while the photo
            // is being handled.
            nextToDeliver = next + 1;
        }
        delivered.notify_all();
        // Called without the lock, so a slow deliver, for instance one that writes to disk, does
        // not hold up the workers.
        if (!deliver(next, bytes)) {
            completed = false;
            break;
        }
    }
    {
        std::lock_guard lock(mutex);
        // Set under the mutex so that a worker cannot check the condition, miss the change and
        // then go to sleep after the notification.
        stop = true;
    }
    delivered.notify_all();
    // Joining is required on both paths: the workers refer to local variables of this function,
    // and destroying a running std::thread ends the program. After an early stop each worker first
    // completes its current photo, which is then discarded.
    for (std::thread &worker : workers)
        worker.join();
    return completed;
}

} // namespace demo
