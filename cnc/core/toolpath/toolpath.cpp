/*
 * Records a checked program's moves and answers queries on them. Add stores each move as a compact
 * record whose start is the previous end unless it starts a jump, in which case the start goes to
 * a side list sorted by segment index. Every kChunk segments share one chunk holding a box and a
 * mask of kinds, which NearestSegment and the rasteriser use to skip whole chunks. Segments must
 * arrive in nondecreasing line order, which the binary searches by line rely on. TArcGeometry::Of
 * gives the arc shape, and TPathProjection gives the linear map from micrometres to pixels that
 * drawing and hit-testing share.
 */
#include "toolpath.h"

#include <limits>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Saturates at the int32 limits, because casting a double outside that range to int32_t is
// undefined and an arc margin can push a box past them.
int32_t FloorToInt32(double v)
{
    const double f = std::floor(v);
    if (f <= static_cast<double>(INT32_MIN))
        return INT32_MIN;
    if (f >= static_cast<double>(INT32_MAX))
        return INT32_MAX;
    return static_cast<int32_t>(f);
}

int32_t CeilToInt32(double v)
{
    const double c = std::ceil(v);
    if (c <= static_cast<double>(INT32_MIN))
        return INT32_MIN;
    if (c >= static_cast<double>(INT32_MAX))
        return INT32_MAX;
    return static_cast<int32_t>(c);
}

// The box an arc passes: its ends and the points where it crosses the
// directions 0, 90, 180 and 270 degrees; a spiral (r0 != r1) gets the change
// of radius as margin, since its extremes lie near but not on those angles.
TPathBox ArcBox(const TPathSegment &s)
{
    const TArcGeometry g = TArcGeometry::Of(s);
    TPathBox box;
    box.add(s.start);
    box.add(s.end);
    const double lo = std::min(g.a0, g.a0 + g.sweep);
    const double hi = std::max(g.a0, g.a0 + g.sweep);
    const double quarter = kPi / 2;
    double xmin = box.min[0], xmax = box.max[0], ymin = box.min[1], ymax = box.max[1];
    // Visits every multiple of 90 degrees in [lo, hi], which may lie beyond ±180 degrees; for a0 =
    // 0 and sweep = π the angles 0, 90 and 180 degrees are tested.
    for (double k = std::ceil(lo / quarter); k * quarter <= hi; k += 1) {
        const double a = k * quarter;
        // t is the fraction of the sweep at which angle a is reached, so a spiral's radius there
        // is interpolated like FlattenArc does.
        const double t = g.sweep != 0 ? (a - g.a0) / g.sweep : 0;
        const double r = g.r0 + (g.r1 - g.r0) * t;
        const double x = g.cx + r * std::cos(a), y = g.cy + r * std::sin(a);
        xmin = std::min(xmin, x);
        xmax = std::max(xmax, x);
        ymin = std::min(ymin, y);
        ymax = std::max(ymax, y);
    }
    const double margin = std::fabs(g.r1 - g.r0);
    box.min[0] = FloorToInt32(xmin - margin);
    box.max[0] = CeilToInt32(xmax + margin);
    box.min[1] = FloorToInt32(ymin - margin);
    box.max[1] = CeilToInt32(ymax + margin);
    return box;
}

// Distance of (px, py) from the screen line a-b.
double DistanceToLine(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    // Projects p onto the segment and clamps to its ends; a zero-length line gives the distance to
    // a.
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

}  // namespace

// ---- TArcGeometry -------------------------------------------------------------

TArcGeometry TArcGeometry::Of(const TPathSegment &s)
{
    TArcGeometry g;
    g.cx = s.centreX;
    g.cy = s.centreY;
    const double sx = s.start.x - g.cx, sy = s.start.y - g.cy;
    const double ex = s.end.x - g.cx, ey = s.end.y - g.cy;
    g.r0 = std::hypot(sx, sy);
    g.r1 = std::hypot(ex, ey);
    g.a0 = std::atan2(sy, sx);
    const double a1 = std::atan2(ey, ex);
    const bool cw = s.kind == TMoveKind::ArcCW;
    // Like the controller: the sweep lies in (0, 360] degrees in the arc's
    // direction, and an arc ending where it starts is a full circle.
    double d = cw ? g.a0 - a1 : a1 - g.a0;
    // Wraps d into (0, 2π]; a CCW arc from 90 to 0 degrees gives d = -π/2, then 3π/2, so it runs
    // the long way round through 270 degrees.
    while (d <= 0)
        d += 2 * kPi;
    while (d > 2 * kPi)
        d -= 2 * kPi;
    // Coordinates are whole micrometres, so ends closer than 0.5 share X and Y; such an arc
    // becomes a full circle instead of a sweep near zero.
    if (std::hypot(static_cast<double>(s.end.x) - s.start.x, static_cast<double>(s.end.y) - s.start.y) < 0.5)
        d = 2 * kPi;
    g.sweep = cw ? -d : d;
    g.z0 = s.start.z;
    g.z1 = s.end.z;
    return g;
}

// ---- TPathProjection ----------------------------------------------------------

namespace {

constexpr double kIsoC = 0.86602540378443865;  // cos 30°
constexpr double kIsoS = 0.5;                  // sin 30°

// u is the view's horizontal axis and v its vertical axis pointing up, each as weights on X, Y and
// Z.
void PlaneAxes(TPathPlane plane, double u[3], double v[3])
{
    for (int a = 0; a < 3; ++a)
        u[a] = v[a] = 0;
    switch (plane) {
        case TPathPlane::XY:
            u[0] = 1;
            v[1] = 1;
            break;
        case TPathPlane::XZ:
            u[0] = 1;
            v[2] = 1;
            break;
        case TPathPlane::YZ:
            u[1] = 1;
            v[2] = 1;
            break;
        case TPathPlane::Iso:
            u[0] = kIsoC;
            u[1] = -kIsoC;
            v[0] = kIsoS;
            v[1] = kIsoS;
            v[2] = 1;
            break;
    }
}

}  // namespace

TPathProjection::TPathProjection(TPathPlane plane, double scale, double originX, double originY)
    : plane_(plane), scale_(scale), ox_(originX), oy_(originY)
{
    double u[3], v[3];
    PlaneAxes(plane, u, v);
    ax_ = scale * u[0];
    ay_ = scale * u[1];
    az_ = scale * u[2];
    // The vertical weights are negated because screen y grows downward.
    bx_ = -scale * v[0];
    by_ = -scale * v[1];
    bz_ = -scale * v[2];
}

void TPathProjection::PlaneCoords(TPathPlane plane, double x, double y, double z, double &u, double &v)
{
    double cu[3], cv[3];
    PlaneAxes(plane, cu, cv);
    u = cu[0] * x + cu[1] * y + cu[2] * z;
    v = cv[0] * x + cv[1] * y + cv[2] * z;
}

void TPathProjection::BoxBounds(const TPathBox &box, double &x0, double &y0, double &x1, double &y1) const
{
    const double lo[3] = {static_cast<double>(box.min[0]), static_cast<double>(box.min[1]),
                          static_cast<double>(box.min[2])};
    const double hi[3] = {static_cast<double>(box.max[0]), static_cast<double>(box.max[1]),
                          static_cast<double>(box.max[2])};
    BoxBounds(lo, hi, x0, y0, x1, y1);
}

// Each screen coordinate is a sum of one term per axis, so taking each term's minimum and maximum
// separately yields the exact bounds without visiting the eight corners.
void TPathProjection::BoxBounds(const double lo[3], const double hi[3], double &x0, double &y0, double &x1,
                                double &y1) const
{
    // A linear map takes its extremes over a box at the corners; per axis the
    // smaller and the larger product add up independently.
    const double a[3] = {ax_, ay_, az_};
    const double b[3] = {bx_, by_, bz_};
    x0 = x1 = ox_;
    y0 = y1 = oy_;
    for (int k = 0; k < 3; ++k) {
        x0 += std::min(a[k] * lo[k], a[k] * hi[k]);
        x1 += std::max(a[k] * lo[k], a[k] * hi[k]);
        y0 += std::min(b[k] * lo[k], b[k] * hi[k]);
        y1 += std::max(b[k] * lo[k], b[k] * hi[k]);
    }
}

TPathProjection TPathProjection::ZoomedAt(double factor, double px, double py) const
{
    // Keeps (px, py) fixed: with origin 100, px 300 and factor 2 the new origin is 300 - 2 * 200 =
    // -100, and the point once 200 px right of the origin now lands at 400 - 100 = 300.
    return TPathProjection(plane_, scale_ * factor, px - factor * (px - ox_), py - factor * (py - oy_));
}

TPathProjection TPathProjection::Panned(double dx, double dy) const
{
    return TPathProjection(plane_, scale_, ox_ + dx, oy_ + dy);
}

TPathProjection TPathProjection::Fit(TPathPlane plane, const TPathBox &box, double left, double top,
                                     double width, double height)
{
    TPathBox b = box;
    // An empty box is treated as the single origin point so the bounds below are finite.
    if (b.empty())
        b.add(TPathPoint{});
    // Plane coordinates of the box: the screen bounds at scale 1 (v upside down).
    const TPathProjection unit(plane, 1.0, 0.0, 0.0);
    double u0, mv1, u1, mv0;
    // At scale 1 and origin 0 the screen y is -v, so the top bound is minus the largest v (mv1)
    // and the bottom minus the smallest (mv0).
    unit.BoxBounds(b, u0, mv1, u1, mv0);
    double du = u1 - u0, dv = mv0 - mv1;
    const double cu = (u0 + u1) / 2, cv = -(mv0 + mv1) / 2;
    // Both extents below 1 µm: a span of 2000 µm, 1 mm each side of the centre.
    if (du < 1 && dv < 1)
        du = dv = 2000;
    const double inf = std::numeric_limits<double>::infinity();
    // An extent below 1 µm does not limit the scale; for a 10 mm line along X in XY, dv = 0 gives
    // sy = inf and the scale is width / 10000.
    const double sx = du >= 1 ? width / du : inf;
    const double sy = dv >= 1 ? height / dv : inf;
    double scale = std::min(sx, sy);
    // A zero or negative rectangle would yield a scale of zero, negative or NaN; the fallback
    // keeps the map invertible.
    if (!(scale > 0) || !std::isfinite(scale))
        scale = 1e-3;
    // The origins put the box centre (cu, cv) at the centre of the rectangle: scale * cu + originX
    // = left + width / 2, and likewise for y with v flipped.
    return TPathProjection(plane, scale, left + width / 2 - scale * cu, top + height / 2 + scale * cv);
}

// ---- TToolPath ----------------------------------------------------------------

void TToolPath::Clear()
{
    segs_.clear();
    jumps_.clear();
    chunks_.clear();
    bounds_ = TPathBox();
}

void TToolPath::Reserve(size_t segments)
{
    segs_.reserve(segments);
    // Rounds up, so 257 segments reserve two chunks.
    chunks_.reserve((segments + kChunk - 1) / kChunk);
}

void TToolPath::ShrinkToFit()
{
    segs_.shrink_to_fit();
    jumps_.shrink_to_fit();
    chunks_.shrink_to_fit();
}

bool TToolPath::Add(uint32_t line, TMoveKind kind, const TPathPoint &start, const TPathPoint &end,
                    int32_t centreX, int32_t centreY)
{
    const size_t index = segs_.size();
    // Refusing an earlier line keeps segs_ sorted by line, which SegmentsOfLine's binary search
    // needs.
    if (index > 0 && line < segs_.back().line)
        return false;
    // The first segment is always a jump, so Start can read the previous end for every other one.
    const bool jump = index == 0 || !(start == End(index - 1));
    Seg s{};
    s.end[0] = end.x;
    s.end[1] = end.y;
    s.end[2] = end.z;
    if (IsArc(kind)) {
        s.cx = centreX;
        s.cy = centreY;
    }
    s.line = line;
    s.kind = static_cast<uint8_t>(kind);
    s.jump = jump ? 1 : 0;
    segs_.push_back(s);
    // Indices only grow, so jumps_ stays sorted by index for Start's lower_bound.
    if (jump)
        jumps_.push_back({index, start});

    TPathBox box;
    if (IsArc(kind)) {
        // The record and any jump entry are already stored, so Segment(index) can rebuild the
        // start.
        box = ArcBox(Segment(index));
    } else {
        box.add(start);
        box.add(end);
    }
    // A new chunk opens at indices 0, 256, 512 and so on.
    if (index % kChunk == 0)
        chunks_.emplace_back();
    Chunk &c = chunks_.back();
    c.box.add(box);
    c.kinds |= static_cast<uint8_t>(1u << s.kind);
    // A jump on a chunk's first segment is not counted, so hasJump says whether the chain of moves
    // breaks inside the chunk.
    c.hasJump = c.hasJump || (jump && index % kChunk != 0);
    bounds_.add(box);
    return true;
}

TPathPoint TToolPath::Start(size_t i) const
{
    if (!segs_[i].jump)
        return End(i - 1);
    // A set jump flag means jumps_ holds an entry with exactly this index, so the iterator found
    // is that entry.
    const auto it = std::lower_bound(jumps_.begin(), jumps_.end(), i,
                                     [](const Jump &j, size_t idx) { return j.index < idx; });
    return it->start;
}

TPathSegment TToolPath::Segment(size_t i) const
{
    const Seg &s = segs_[i];
    TPathSegment r;
    r.start = Start(i);
    r.end = {s.end[0], s.end[1], s.end[2]};
    r.centreX = s.cx;
    r.centreY = s.cy;
    r.line = s.line;
    r.kind = static_cast<TMoveKind>(s.kind);
    return r;
}

std::pair<size_t, size_t> TToolPath::SegmentsOfLine(uint32_t line) const
{
    const auto lo = std::lower_bound(segs_.begin(), segs_.end(), line,
                                     [](const Seg &s, uint32_t l) { return s.line < l; });
    const auto hi =
        std::upper_bound(lo, segs_.end(), line, [](uint32_t l, const Seg &s) { return l < s.line; });
    return {static_cast<size_t>(lo - segs_.begin()), static_cast<size_t>(hi - segs_.begin())};
}

size_t TToolPath::LowerBound(uint32_t line) const
{
    return SegmentsOfLine(line).first;
}

size_t TToolPath::NearestSegment(const TPathProjection &view, double px, double py, double maxDistance) const
{
    size_t best = npos;
    // Starting at maxDistance admits only segments within it; comparing with <= lets a later
    // segment at the same distance take over.
    double bestDist = maxDistance;
    for (size_t c = 0; c < chunks_.size(); ++c) {
        double x0, y0, x1, y1;
        view.BoxBounds(chunks_[c].box, x0, y0, x1, y1);
        // The chunk's screen box is widened by maxDistance so that no segment within reach is
        // skipped.
        if (px < x0 - maxDistance || px > x1 + maxDistance || py < y0 - maxDistance || py > y1 + maxDistance)
            continue;
        // The last chunk may hold fewer than kChunk segments.
        const size_t last = std::min(segs_.size(), (c + 1) * kChunk);
        for (size_t i = c * kChunk; i < last; ++i) {
            const TPathSegment s = Segment(i);
            double d;
            if (IsArc(s.kind)) {
                d = std::numeric_limits<double>::infinity();
                bool first = true;
                double lx = 0, ly = 0;
                // The distance to an arc is the smallest distance to its chords at a 0.25 px
                // tolerance.
                FlattenArc(s, view, 0.25, [&](double x, double y) {
                    if (!first)
                        d = std::min(d, DistanceToLine(px, py, lx, ly, x, y));
                    first = false;
                    lx = x;
                    ly = y;
                });
            } else {
                d = DistanceToLine(px, py, view.screenX(s.start.x, s.start.y, s.start.z),
                                   view.screenY(s.start.x, s.start.y, s.start.z),
                                   view.screenX(s.end.x, s.end.y, s.end.z),
                                   view.screenY(s.end.x, s.end.y, s.end.z));
            }
            if (d <= bestDist) {
                bestDist = d;
                best = i;
            }
        }
    }
    return best;
}

size_t TToolPath::MemoryBytes() const
{
    // Uses capacities, so reserved but unused space is counted.
    return sizeof(*this) + segs_.capacity() * sizeof(Seg) + jumps_.capacity() * sizeof(Jump) +
           chunks_.capacity() * sizeof(Chunk);
}

int TToolPath::ArcSteps(double sweep, double radiusPx, double tolerance)
{
    // A radius at or below the tolerance, or NaN, needs only one chord.
    if (!(radiusPx > tolerance))
        return 1;
    // A chord of angle a lies r (1 - cos(a / 2)) from the arc.
    const double step = 2 * std::acos(1 - tolerance / radiusPx);
    const double n = std::ceil(std::fabs(sweep) / step);
    // The negated test also maps NaN to the maximum.
    if (!(n < kMaxArcSteps))
        return kMaxArcSteps;
    // A sweep of zero still gives one chord.
    return std::max(1, static_cast<int>(n));
}
