// Tool path of a CNC program: the moves that a check of the program computed,
// as a compact list of segments in program order, with lookups by program
// line and by screen position in a view.
//
// Free of Qt: the check engine (which records it from the blocks the
// controller queued) and the path picture share it.
// Lengths are micrometres throughout.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

enum class TMoveKind : uint8_t { Rapid, Feed, ArcCW, ArcCCW };

inline bool IsArc(TMoveKind k)
{
    return k == TMoveKind::ArcCW || k == TMoveKind::ArcCCW;
}

struct TPathPoint {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    bool operator==(const TPathPoint &) const = default;
};

// An axis-aligned box; empty until the first point is added.
struct TPathBox {
    int32_t min[3] = {INT32_MAX, INT32_MAX, INT32_MAX};
    int32_t max[3] = {INT32_MIN, INT32_MIN, INT32_MIN};

    bool empty() const { return min[0] > max[0]; }
    void add(const TPathPoint &p)
    {
        const int32_t v[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            min[a] = std::min(min[a], v[a]);
            max[a] = std::max(max[a], v[a]);
        }
    }
    void add(const TPathBox &b)
    {
        for (int a = 0; a < 3; ++a) {
            min[a] = std::min(min[a], b.min[a]);
            max[a] = std::max(max[a], b.max[a]);
        }
    }
    bool contains(const TPathPoint &p) const
    {
        return p.x >= min[0] && p.x <= max[0] && p.y >= min[1] && p.y <= max[1] && p.z >= min[2] &&
               p.z <= max[2];
    }
};

// One move as the path answers it.
struct TPathSegment {
    TPathPoint start;
    TPathPoint end;
    int32_t centreX = 0;  // arcs: the absolute centre in the XY plane
    int32_t centreY = 0;
    uint32_t line = 0;  // 0-based index of the program line
    TMoveKind kind = TMoveKind::Feed;
};

// An arc in the XY plane as the controller runs it: from angle a0 around the
// centre by `sweep` (negative clockwise), the radius going linearly from r0 to
// r1 and Z from z0 to z1 on the way (a helix when Z changes).
struct TArcGeometry {
    double cx = 0, cy = 0;
    double r0 = 0, r1 = 0;
    double a0 = 0, sweep = 0;
    double z0 = 0, z1 = 0;

    static TArcGeometry Of(const TPathSegment &s);
};

enum class TPathPlane : uint8_t { XY, XZ, YZ, Iso };

// Maps world points (µm) to screen pixels (x right, y down) for one of the
// four views: the view's horizontal plane axis times `scale` plus originX,
// its vertical axis (up) times -scale plus originY. The isometric view looks
// from the front right: X to the upper right, Y to the upper left, Z up.
class TPathProjection {
public:
    TPathProjection() : TPathProjection(TPathPlane::XY, 1.0, 0.0, 0.0) {}
    TPathProjection(TPathPlane plane, double scale, double originX, double originY);

    TPathPlane plane() const { return plane_; }
    double scale() const { return scale_; }
    double originX() const { return ox_; }
    double originY() const { return oy_; }

    double screenX(double x, double y, double z) const { return ax_ * x + ay_ * y + az_ * z + ox_; }
    double screenY(double x, double y, double z) const { return bx_ * x + by_ * y + bz_ * z + oy_; }
    // The view plane's coordinates (horizontal, vertical up) of a world point.
    static void PlaneCoords(TPathPlane plane, double x, double y, double z, double &u, double &v);
    // The screen rectangle that the projection of a box covers.
    void BoxBounds(const TPathBox &box, double &x0, double &y0, double &x1, double &y1) const;
    void BoxBounds(const double lo[3], const double hi[3], double &x0, double &y0, double &x1,
                   double &y1) const;
    // The longest screen length, in pixels, of a world length of 1 µm in the
    // XY plane (arcs lie there); 1 in XY, XZ and YZ, more in the iso view.
    double ArcStretch() const { return plane_ == TPathPlane::Iso ? 1.2247449 : 1.0; }

    // The same view, magnified by `factor` with the screen point (px, py)
    // kept fixed.
    TPathProjection ZoomedAt(double factor, double px, double py) const;
    TPathProjection Panned(double dx, double dy) const;
    // The view of `plane` that shows the box as large as possible centred in
    // the screen rectangle (left, top, width, height). A box of no extent in
    // the view gets 1 mm around it.
    static TPathProjection Fit(TPathPlane plane, const TPathBox &box, double left, double top, double width,
                               double height);

private:
    TPathPlane plane_;
    double scale_;
    double ox_, oy_;
    double ax_, ay_, az_;
    double bx_, by_, bz_;
};

class TToolPath {
public:
    // Segments are grouped in chunks of this many for culling.
    static constexpr size_t kChunk = 256;
    static constexpr size_t npos = static_cast<size_t>(-1);

    struct Chunk {
        TPathBox box;          // of every point the chunk's moves pass
        uint8_t kinds = 0;     // bit (1 << kind) for each kind present
        bool hasJump = false;  // a segment after the chunk's first one starts a jump
    };

    void Clear();
    void Reserve(size_t segments);
    // Frees the memory reserved beyond the segments stored.
    void ShrinkToFit();

    // Appends a move. Lines come in program order: a segment of a line before
    // the last one appended is refused (false). Arcs carry their absolute
    // centre in the XY plane; the other kinds ignore it.
    bool Add(uint32_t line, TMoveKind kind, const TPathPoint &start, const TPathPoint &end,
             int32_t centreX = 0, int32_t centreY = 0);

    size_t size() const { return segs_.size(); }
    bool empty() const { return segs_.empty(); }
    TPathSegment Segment(size_t i) const;
    TPathPoint Start(size_t i) const;
    TPathPoint End(size_t i) const
    {
        const Seg &s = segs_[i];
        return {s.end[0], s.end[1], s.end[2]};
    }
    TMoveKind Kind(size_t i) const { return static_cast<TMoveKind>(segs_[i].kind); }
    uint32_t Line(size_t i) const { return segs_[i].line; }
    // True when segment i does not start where segment i - 1 ended (always
    // for the first one): a preset or a reference run came in between.
    bool StartsAJump(size_t i) const { return segs_[i].jump != 0; }

    // Every point the moves pass (arcs with their full extent).
    const TPathBox &Bounds() const { return bounds_; }
    const std::vector<Chunk> &Chunks() const { return chunks_; }

    // The segments of a program line: [first, last), empty when it has none.
    std::pair<size_t, size_t> SegmentsOfLine(uint32_t line) const;
    // The first segment of a line at or after `line` (size() when none).
    size_t LowerBound(uint32_t line) const;

    // The segment whose picture in `view` passes nearest to the screen point
    // (px, py), if one passes within maxDistance pixels; npos otherwise. Of
    // equally near ones the later wins (it is drawn on top).
    size_t NearestSegment(const TPathProjection &view, double px, double py, double maxDistance) const;

    // Bytes held, reserve included.
    size_t MemoryBytes() const;

    // Calls emit(x, y) for the screen points of the arc segment s in `view`,
    // start and end included, close enough that no chord lies farther than
    // `tolerance` pixels from the arc (at most kMaxArcSteps chords).
    template <class Emit>
    static void FlattenArc(const TPathSegment &s, const TPathProjection &view, double tolerance, Emit &&emit);

    static constexpr int kMaxArcSteps = 1 << 16;
    // Chords needed for an arc of that sweep whose radius is radiusPx pixels.
    static int ArcSteps(double sweep, double radiusPx, double tolerance);

private:
    // 28 bytes: the start is the end of the segment before unless `jump` is
    // set, in which case it is kept in jumps_.
    struct Seg {
        int32_t end[3];
        int32_t cx, cy;
        uint32_t line;
        uint8_t kind;
        uint8_t jump;
    };
    struct Jump {
        size_t index;
        TPathPoint start;
    };

    std::vector<Seg> segs_;
    std::vector<Jump> jumps_;
    std::vector<Chunk> chunks_;
    TPathBox bounds_;
};

template <class Emit>
void TToolPath::FlattenArc(const TPathSegment &s, const TPathProjection &view, double tolerance, Emit &&emit)
{
    const TArcGeometry g = TArcGeometry::Of(s);
    const double rMax = std::max(g.r0, g.r1);
    const int n = ArcSteps(g.sweep, rMax * view.scale() * view.ArcStretch(), tolerance);
    emit(view.screenX(s.start.x, s.start.y, s.start.z), view.screenY(s.start.x, s.start.y, s.start.z));
    if (n > 1) {
        // Rotate the unit vector step by step; the radius and Z go linearly.
        const double step = g.sweep / n;
        const double cs = std::cos(step), sn = std::sin(step);
        double ux = std::cos(g.a0), uy = std::sin(g.a0);
        for (int k = 1; k < n; ++k) {
            const double nx = ux * cs - uy * sn;
            uy = ux * sn + uy * cs;
            ux = nx;
            const double t = static_cast<double>(k) / n;
            const double r = g.r0 + (g.r1 - g.r0) * t;
            const double x = g.cx + r * ux, y = g.cy + r * uy, z = g.z0 + (g.z1 - g.z0) * t;
            emit(view.screenX(x, y, z), view.screenY(x, y, z));
        }
    }
    emit(view.screenX(s.end.x, s.end.y, s.end.z), view.screenY(s.end.x, s.end.y, s.end.z));
}
