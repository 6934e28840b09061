/*
 * Draws a tool path into a 32-bit pixel buffer. RasterToolPath walks the chunks that cover the
 * requested range and skips any whose screen box misses the target. A chunk that fits in one pixel
 * becomes one dot, and otherwise each move's projected points go to a Pen. The Pen plots lines
 * wholly on screen directly with Bresenham and passes the rest to RasterLine to be clipped. Rapids
 * are dashed, and the dash phase carries over consecutive rapids; feeds and arcs are drawn solid.
 */
#include "toolpath_raster.h"

#include <algorithm>
#include <cmath>

namespace {

// Dashes are 5 pixels drawn, then 4 skipped.
constexpr int kDashOn = 5;
constexpr int kDashPeriod = 9;
// Chord tolerance of arcs, pixels.
constexpr double kArcTolerance = 0.35;

}  // namespace

// Clips the segment to the closed rectangle by shrinking its parameter range [t0, t1]; false when
// no part of it lies inside.
bool ClipLine(double &x0, double &y0, double &x1, double &y1, double left, double top, double right,
              double bottom)
{
    // Liang-Barsky.
    double t0 = 0, t1 = 1;
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - left, right - x0, y0 - top, bottom - y0};
    for (int k = 0; k < 4; ++k) {
        // A line parallel to this edge is either wholly outside it (rejected) or places no limit
        // on t.
        if (p[k] == 0) {
            if (q[k] < 0)
                return false;
            continue;
        }
        const double r = q[k] / p[k];
        // Negative p means the line enters across this edge, raising t0; positive means it leaves,
        // lowering t1.
        if (p[k] < 0) {
            if (r > t1)
                return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0)
                return false;
            t1 = std::min(t1, r);
        }
    }
    // The new start is computed first because the end formulas still need the original x0 and y0.
    const double nx0 = x0 + t0 * dx, ny0 = y0 + t0 * dy;
    x1 = x0 + t1 * dx;
    y1 = y0 + t1 * dy;
    x0 = nx0;
    y0 = ny0;
    return true;
}

namespace {

// Bresenham from pixel (x0, y0) to (x1, y1), both inside the target.
template <bool Dashed>
inline void PlotLineT(const TRasterTarget &t, int x0, int y0, int x1, int y1, uint32_t colour, int *dashPhase)
{
    // Integer Bresenham with dy kept negative, so one error term covers all eight octants.
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    // Steps a pointer through the buffer instead of recomputing the index; stride counts pixels,
    // not bytes.
    uint32_t *p = t.bits + y0 * t.stride + x0;
    const ptrdiff_t rowStep = sy * t.stride;
    int phase = Dashed ? *dashPhase : 0;
    for (;;) {
        // The phase advances on every pixel, drawn or not, so the pattern stays even along the
        // line.
        if (!Dashed || phase < kDashOn)
            *p = colour;
        if (Dashed && ++phase == kDashPeriod)
            phase = 0;
        // Both end pixels are plotted.
        if (x0 == x1 && y0 == y1)
            break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
            p += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
            p += rowStep;
        }
    }
    if (Dashed)
        *dashPhase = phase;
}

// Separate instances let solid lines skip the dash tests.
inline void PlotLine(const TRasterTarget &t, int x0, int y0, int x1, int y1, uint32_t colour, int *dashPhase)
{
    if (dashPhase)
        PlotLineT<true>(t, x0, y0, x1, y1, colour, dashPhase);
    else
        PlotLineT<false>(t, x0, y0, x1, y1, colour, nullptr);
}

// Draws a chain of lines, remembering the pixel where the last one ended:
// a line from there to a point inside the picture needs no clipping, and
// one that ends in the same pixel with the same colour adds nothing.
class Pen {
public:
    explicit Pen(const TRasterTarget &t) : t_(t), w_(t.width), h_(t.height) {}

    void MoveTo(double x, double y)
    {
        x_ = x;
        y_ = y;
        inside_ = Inside(x, y);
        if (inside_) {
            // The point is inside, so it is non-negative and truncation equals floor.
            ix_ = static_cast<int>(x);
            iy_ = static_cast<int>(y);
        }
        // Colour 0 marks that nothing is drawn yet, so a first LineTo ending in this pixel still
        // plots unless its colour is 0.
        colour_ = 0;  // no pixel drawn yet
    }

    [[gnu::always_inline]] void LineTo(double x, double y, uint32_t colour, int *dashPhase)
    {
        const bool inside = Inside(x, y);
        if (inside && inside_) {
            const int ix = static_cast<int>(x), iy = static_cast<int>(y);
            // Skipping a line that stays in the same pixel with the same colour also leaves the
            // dash phase unchanged.
            if (ix != ix_ || iy != iy_ || colour != colour_)
                PlotLine(t_, ix_, iy_, ix, iy, colour, dashPhase);
            ix_ = ix;
            iy_ = iy;
            colour_ = colour;
        } else {
            // With an end outside, the line is clipped; the pen's pixel is known again only if the
            // new end is inside.
            RasterLine(t_, x_, y_, x, y, colour, dashPhase);
            if (inside) {
                ix_ = static_cast<int>(x);
                iy_ = static_cast<int>(y);
                colour_ = colour;
            }
        }
        x_ = x;
        y_ = y;
        inside_ = inside;
    }

private:
    bool Inside(double x, double y) const { return x >= 0 && x < w_ && y >= 0 && y < h_; }

    const TRasterTarget &t_;
    const double w_, h_;
    double x_ = 0, y_ = 0;
    bool inside_ = false;
    int ix_ = 0, iy_ = 0;
    uint32_t colour_ = 0;
};

}  // namespace

void RasterLine(const TRasterTarget &t, double x0, double y0, double x1, double y1, uint32_t colour,
                int *dashPhase)
{
    // Entirely inside: the common case, no clipping needed.
    const double w = t.width, h = t.height;
    // Both ends in [0, w) × [0, h).
    const bool inside = x0 >= 0 && x0 < w && y0 >= 0 && y0 < h && x1 >= 0 && x1 < w && y1 >= 0 && y1 < h;
    // Just inside the far edges, so that the pixel indices stay below w and h.
    if (!inside && !ClipLine(x0, y0, x1, y1, 0, 0, w - 1e-6, h - 1e-6))
        return;
    // Clamped: the clipped ends of a very long line may miss the edge by a
    // rounding error.
    const int ix0 = std::clamp(static_cast<int>(x0), 0, t.width - 1);
    const int iy0 = std::clamp(static_cast<int>(y0), 0, t.height - 1);
    const int ix1 = std::clamp(static_cast<int>(x1), 0, t.width - 1);
    const int iy1 = std::clamp(static_cast<int>(y1), 0, t.height - 1);
    PlotLine(t, ix0, iy0, ix1, iy1, colour, dashPhase);
}

bool RasterToolPath(const TToolPath &path, const TPathProjection &view, const TRasterTarget &target,
                    size_t first, size_t last, const TRasterColours &colours, const std::atomic<bool> *cancel)
{
    // Ranges past the end are cut to the path.
    last = std::min(last, path.size());
    if (first >= last || target.width <= 0 || target.height <= 0)
        return true;
    const double w = target.width, h = target.height;
    const auto &chunks = path.Chunks();
    Pen pen(target);
    // Whether the pen stands where the segment before ended.
    bool havePrev = false;
    bool prevRapid = false;
    int dash = 0;
    auto project = [&view](const TPathPoint &p, double &x, double &y) {
        x = view.screenX(p.x, p.y, p.z);
        y = view.screenY(p.x, p.y, p.z);
    };
    // Starts at the chunk holding `first`; from and to cut the range in the first and last chunk.
    for (size_t c = first / TToolPath::kChunk; c < chunks.size() && c * TToolPath::kChunk < last; ++c) {
        const size_t from = std::max(first, c * TToolPath::kChunk);
        const size_t to = std::min(last, (c + 1) * TToolPath::kChunk);
        if (cancel && cancel->load(std::memory_order_relaxed))
            return false;
        const TToolPath::Chunk &chunk = chunks[c];
        double bx0, by0, bx1, by1;
        view.BoxBounds(chunk.box, bx0, by0, bx1, by1);
        // An off-screen chunk is skipped whole, and the next drawn segment then starts with a
        // MoveTo to its own start.
        if (bx1 < 0 || by1 < 0 || bx0 >= w || by0 >= h) {
            havePrev = false;
            continue;
        }
        const uint8_t kinds = chunk.kinds;
        // The dot needs both spans under one pixel, no break inside the chunk, and a single kind;
        // kinds & (kinds - 1) is zero only when one bit is set.
        if (bx1 - bx0 < 1 && by1 - by0 < 1 && !chunk.hasJump && (kinds & (kinds - 1)) == 0) {
            // The whole chunk within one pixel: one dot.
            const int ix = static_cast<int>(std::clamp(bx0, 0.0, w - 1));
            const int iy = static_cast<int>(std::clamp(by0, 0.0, h - 1));
            // The dot gets the rapid colour only when the chunk holds rapids alone; feeds and arcs
            // give the feed colour.
            const bool rapid = kinds == (1u << static_cast<int>(TMoveKind::Rapid));
            target.bits[iy * target.stride + ix] = rapid ? colours.rapid : colours.feed;
            double ex, ey;
            // The pen stands at the chunk's last end, so the next chunk continues from there.
            project(path.End(to - 1), ex, ey);
            pen.MoveTo(ex, ey);
            havePrev = true;
            prevRapid = rapid;
            continue;
        }
        for (size_t i = from; i < to; ++i) {
            const TMoveKind kind = path.Kind(i);
            // A jump, or a chain broken by a skipped chunk or a dot, puts the pen at the segment's
            // own start without drawing.
            if (!havePrev || path.StartsAJump(i)) {
                double sx, sy;
                project(path.Start(i), sx, sy);
                pen.MoveTo(sx, sy);
            }
            havePrev = true;
            if (kind == TMoveKind::Rapid) {
                // A rapid after any other move restarts the dash; consecutive rapids share the
                // phase, so dashes run on across their joins.
                if (!prevRapid)
                    dash = 0;
                prevRapid = true;
                double ex, ey;
                project(path.End(i), ex, ey);
                pen.LineTo(ex, ey, colours.rapid, &dash);
                continue;
            }
            prevRapid = false;
            if (kind == TMoveKind::Feed) {
                double ex, ey;
                project(path.End(i), ex, ey);
                pen.LineTo(ex, ey, colours.feed, nullptr);
                continue;
            }
            // An arc: only its end matters when its whole circle lies outside.
            const TPathSegment s = path.Segment(i);
            const TArcGeometry g = TArcGeometry::Of(s);
            const double r = std::max(g.r0, g.r1);
            // The box of the full circle at the larger radius, over the arc's Z range, contains
            // every point the arc passes.
            const double lo[3] = {g.cx - r, g.cy - r, std::min(g.z0, g.z1)};
            const double hi[3] = {g.cx + r, g.cy + r, std::max(g.z0, g.z1)};
            double ax0, ay0, ax1, ay1;
            view.BoxBounds(lo, hi, ax0, ay0, ax1, ay1);
            if (ax1 < 0 || ay1 < 0 || ax0 >= w || ay0 >= h) {
                double ex, ey;
                project(s.end, ex, ey);
                // The arc is not drawn; the pen just moves to its end so the next move starts
                // there.
                pen.MoveTo(ex, ey);
                continue;
            }
            bool firstPoint = true;
            // The first point emitted is the arc's start, where the pen already stands, so it is
            // skipped.
            TToolPath::FlattenArc(s, view, kArcTolerance, [&](double x, double y) {
                if (!firstPoint)
                    pen.LineTo(x, y, colours.feed, nullptr);
                firstPoint = false;
            });
        }
    }
    return true;
}
