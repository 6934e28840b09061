/*
 * Draws a tool path for a given projection into a buffer of 32-bit pixels: feed moves as solid
 * lines, rapids as dashed lines, and arcs as chains of short lines. RasterToolPath walks the path
 * chunk by chunk. It skips chunks whose projected box misses the picture and draws a chunk that
 * fits into one pixel as a single dot. Within the drawn range each move starts at the previous
 * move's projected end unless a jump starts there. RasterLine clips with ClipLine only when an end
 * lies outside, then steps pixels by Bresenham.
 */
#include "toolpath_raster.h"

#include <algorithm>
#include <cmath>

namespace {

// A rapid is drawn 5 pixels on and 4 pixels off per 9-pixel period.
constexpr int kDashOn = 5;
constexpr int kDashPeriod = 9;
// Chord tolerance of arcs, pixels.
constexpr double kArcTolerance = 0.35;

}  // namespace

// Cuts the segment to the rectangle by a parameter t from 0 to 1: each edge the segment enters
// raises t0, and each edge it leaves lowers t1. It returns false, leaving the ends untouched, when
// the segment is parallel to an edge and outside it, or when t0 passes t1. For example,
// (-10,5)-(10,5) against 0..20 gives t0 = 0.5, so the new start is (0,5).
bool ClipLine(double &x0, double &y0, double &x1, double &y1, double left, double top, double right,
              double bottom)
{
    // Liang-Barsky.
    double t0 = 0, t1 = 1;
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - left, right - x0, y0 - top, bottom - y0};
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0) {
            if (q[k] < 0)
                return false;
            continue;
        }
        const double r = q[k] / p[k];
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
    // The new start is kept aside because both new ends are computed from the old x0 and y0.
    const double nx0 = x0 + t0 * dx, ny0 = y0 + t0 * dy;
    x1 = x0 + t1 * dx;
    y1 = y0 + t1 * dy;
    x0 = nx0;
    y0 = ny0;
    return true;
}

void RasterLine(const TRasterTarget &t, double x0, double y0, double x1, double y1, uint32_t colour,
                int *dashPhase)
{
    // Entirely inside: the common case, no clipping needed.
    const double w = t.width, h = t.height;
    const bool inside = x0 >= 0 && x0 < w && y0 >= 0 && y0 < h && x1 >= 0 && x1 < w && y1 >= 0 && y1 < h;
    // Just inside the far edges, so that the pixel indices stay below w and h.
    if (!inside && !ClipLine(x0, y0, x1, y1, 0, 0, w - 1e-6, h - 1e-6))
        return;
    int ix0 = static_cast<int>(x0), iy0 = static_cast<int>(y0);
    const int ix1 = static_cast<int>(x1), iy1 = static_cast<int>(y1);
    // A line within one pixel only sets that pixel. A dashed line still goes through the loop so
    // its phase advances.
    if (ix0 == ix1 && iy0 == iy1 && !dashPhase) {
        t.bits[iy0 * t.stride + ix0] = colour;
        return;
    }
    // Bresenham over the longer axis.
    const int dx = std::abs(ix1 - ix0), dy = -std::abs(iy1 - iy0);
    const int sx = ix0 < ix1 ? 1 : -1, sy = iy0 < iy1 ? 1 : -1;
    int err = dx + dy;
    int phase = dashPhase ? *dashPhase : 0;
    uint32_t *p = t.bits + iy0 * t.stride + ix0;
    const ptrdiff_t rowStep = sy * t.stride;
    for (;;) {
        // A pixel is drawn while the phase is 0..4. The phase advances for every pixel and is
        // handed back, so the next rapid continues the pattern.
        if (!dashPhase || phase < kDashOn)
            *p = colour;
        if (dashPhase && ++phase == kDashPeriod)
            phase = 0;
        if (ix0 == ix1 && iy0 == iy1)
            break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            ix0 += sx;
            p += sx;
        }
        if (e2 <= dx) {
            err += dx;
            iy0 += sy;
            p += rowStep;
        }
    }
    if (dashPhase)
        *dashPhase = phase;
}

void RasterToolPath(const TToolPath &path, const TPathProjection &view, const TRasterTarget &target,
                    size_t first, size_t last, const TRasterColours &colours)
{
    // An empty range or a picture without pixels draws nothing.
    last = std::min(last, path.size());
    if (first >= last || target.width <= 0 || target.height <= 0)
        return;
    const double w = target.width, h = target.height;
    const auto &chunks = path.Chunks();
    // The screen point where the segment before ended, when it was computed.
    bool havePrev = false;
    double px = 0, py = 0;
    bool prevRapid = false;
    int dash = 0;
    auto project = [&view](const TPathPoint &p, double &x, double &y) {
        x = view.screenX(p.x, p.y, p.z);
        y = view.screenY(p.x, p.y, p.z);
    };
    // Starts at the chunk holding first; from and to keep each chunk inside [first, last).
    for (size_t c = first / TToolPath::kChunk; c < chunks.size() && c * TToolPath::kChunk < last; ++c) {
        const size_t from = std::max(first, c * TToolPath::kChunk);
        const size_t to = std::min(last, (c + 1) * TToolPath::kChunk);
        const TToolPath::Chunk &chunk = chunks[c];
        double bx0, by0, bx1, by1;
        view.BoxBounds(chunk.box, bx0, by0, bx1, by1);
        // Skipping a chunk breaks the chain, so the next drawn move projects its own start.
        if (bx1 < 0 || by1 < 0 || bx0 >= w || by0 >= h) {
            havePrev = false;
            continue;
        }
        const uint8_t kinds = chunk.kinds;
        // kinds is a bit set of the chunk's move kinds, and kinds & (kinds - 1) is 0 when at most
        // one bit is set (0b0100 & 0b0011 = 0). Such a chunk has one colour: the rapid colour only
        // when every move is a rapid, else the feed colour.
        if (bx1 - bx0 < 1 && by1 - by0 < 1 && !chunk.hasJump && (kinds & (kinds - 1)) == 0) {
            // The whole chunk within one pixel: one dot.
            const int ix = static_cast<int>(std::clamp(bx0, 0.0, w - 1));
            const int iy = static_cast<int>(std::clamp(by0, 0.0, h - 1));
            const bool rapid = kinds == (1u << static_cast<int>(TMoveKind::Rapid));
            target.bits[iy * target.stride + ix] = rapid ? colours.rapid : colours.feed;
            // The end of the chunk's last move is projected so that the next chunk can chain from
            // it.
            project(path.End(to - 1), px, py);
            havePrev = true;
            prevRapid = rapid;
            continue;
        }
        for (size_t i = from; i < to; ++i) {
            const TMoveKind kind = path.Kind(i);
            double sx, sy;
            // Reusing the previous end saves one projection per move. A move that starts a jump is
            // projected from its own start.
            if (havePrev && !path.StartsAJump(i)) {
                sx = px;
                sy = py;
            } else {
                project(path.Start(i), sx, sy);
            }
            const TPathPoint e = path.End(i);
            project(e, px, py);
            havePrev = true;
            if (kind == TMoveKind::Rapid) {
                // The dash pattern restarts when a rapid follows another kind of move, and carries
                // on across consecutive rapids.
                if (!prevRapid)
                    dash = 0;
                prevRapid = true;
                RasterLine(target, sx, sy, px, py, colours.rapid, &dash);
                continue;
            }
            prevRapid = false;
            if (kind == TMoveKind::Feed) {
                RasterLine(target, sx, sy, px, py, colours.feed, nullptr);
                continue;
            }
            // An arc: skipped when its whole circle lies outside the picture.
            const TPathSegment s = path.Segment(i);
            const TArcGeometry g = TArcGeometry::Of(s);
            // The arc's test box is its whole circle around the centre with the larger of both
            // radii, over the arc's z range.
            const double r = std::max(g.r0, g.r1);
            const double lo[3] = {g.cx - r, g.cy - r, std::min(g.z0, g.z1)};
            const double hi[3] = {g.cx + r, g.cy + r, std::max(g.z0, g.z1)};
            double ax0, ay0, ax1, ay1;
            view.BoxBounds(lo, hi, ax0, ay0, ax1, ay1);
            if (ax1 < 0 || ay1 < 0 || ax0 >= w || ay0 >= h)
                continue;
            bool firstPoint = true;
            double lx = 0, ly = 0;
            // FlattenArc passes screen points whose chords stay within kArcTolerance pixels. Each
            // point after the first is joined to the one before.
            TToolPath::FlattenArc(s, view, kArcTolerance, [&](double x, double y) {
                if (!firstPoint)
                    RasterLine(target, lx, ly, x, y, colours.feed, nullptr);
                firstPoint = false;
                lx = x;
                ly = y;
            });
        }
    }
}
