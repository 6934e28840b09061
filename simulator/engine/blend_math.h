// The geometry of the interpolation path and the velocity limits of its
// corners, as pure functions over small values: what they answer depends on
// their arguments alone (no machine, no time), so they are tested on their
// own with tables of cases.
//
//   where the path is: LocateOnLine (where on a line with blends s lies),
//     ArcAt (angle and radius of an arc at s), PathPos, PathPoint, PathVel
//   a block's geometry: ProgrammedLength, PathLimits (MaxFeed and Accel of
//     every axis it moves), EndTangents, MovedAxes, SetLength, StraightLength
//   corners: ExactStop, CornerVelocity (a corner without a blend),
//     BlendPlane, JunctionRadius, BlendRadius, CornerSpeed, PutBlendShape
//   the backward pass: EntrySpeed2, BackwardPass
#pragma once

#include "path_block.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace k418sim {

// The limits of one axis as the planner takes them, in the engine's units.
struct AxisLimits {
    double maxFeed = 0;                 // um/s
    double accel = 0;                   // um/s^2
    double limitMin = 0, limitMax = 0;  // travel limits, um
    double modulo = 0;                  // > 0: an axis of that modulo length, without travel limits
};

// The time within which the velocity of an axis may jump at a corner without
// a blend, s: a jump of at most Accel * kCornerTime.
constexpr double kCornerTime = 1e-3;
// Below this turn (rad) two lines are one straight line and above
// pi - kReversal the path reverses; neither gets a blend.
constexpr double kStraight = 1e-4;
constexpr double kReversal = 1e-6;
// Blends below this radius (um) are not worth it: the path stops instead.
constexpr double kMinRadius = 1e-3;

// ---- where the path is -----------------------------------------------------

// Where s lies on a line with corner blends: in one of its blends (blend,
// at the angle al from the blend's start) or on the straight part, `along`
// from the programmed start.
struct LineSpot {
    const Blend *blend = nullptr;
    double al = 0;
    double along = 0;
};
inline LineSpot LocateOnLine(const Block &b, double s)
{
    LineSpot p;
    p.along = s;
    if (b.hasIn | b.hasOut) {
        if (b.hasIn) {
            if (s < b.in.h) {
                p.blend = &b.in;
                p.al = b.in.phi / 2 + s / b.in.R;
                return p;
            }
            p.along = s - b.in.h + b.in.d;
        }
        if (b.hasOut && p.along > b.Lg - b.out.d) {
            p.blend = &b.out;
            p.al = std::min((p.along - (b.Lg - b.out.d)) / b.out.R, b.out.phi / 2);
        }
    }
    return p;
}

// An arc at s: its angle th and radius r, and their rates dth, dr per unit
// of path (f: the share of the arc passed).
struct ArcSpot {
    double f = 0, th = 0, r = 0, dth = 0, dr = 0;
};
inline ArcSpot ArcAt(const Block &b, double s)
{
    ArcSpot a;
    a.f = b.L > 0 ? s / b.L : 1.0;
    a.th = b.a0 + b.sweep * a.f;
    a.r = b.r0 + (b.r1 - b.r0) * a.f;
    a.dth = b.L > 0 ? b.sweep / b.L : 0;
    a.dr = b.L > 0 ? (b.r1 - b.r0) / b.L : 0;
    return a;
}
// The velocity of an arc's plane axes at path velocity 1.
inline void ArcPlaneVelocity(const ArcSpot &a, double &vx, double &vy)
{
    const double cosTh = std::cos(a.th), sinTh = std::sin(a.th);
    vx = (a.dr * cosTh - a.r * sinTh * a.dth) * 1;
    vy = (a.dr * sinTh + a.r * cosTh * a.dth) * 1;
}

// A point of a corner blend at the angle al from its start pa, and the unit
// direction of the path there. 1 - cos al is written 2 sin^2(al / 2) so that
// a wide blend loses nothing to cancellation. The middle of the blend
// (al = phi / 2), where one block ends and the next starts, takes the sines
// and the cosine computed with the blend.
struct BlendSines {
    double s = 0, h = 0;  // sin(al), sin(al / 2)
};
inline BlendSines SinesAt(const Blend &c, double al)
{
    if (al == c.phi / 2)
        return BlendSines{c.sinMid, c.sinHalfMid};
    return BlendSines{std::sin(al), std::sin(al / 2)};
}
inline double BlendPos(const Blend &c, int i, BlendSines a)
{
    return c.pa[i] + c.R * (a.s * c.t[i] + 2 * a.h * a.h * c.n[i]);
}
inline double BlendDir(const Blend &c, int i, double al)
{
    const bool mid = al == c.phi / 2;
    const double cosAl = mid ? c.cosMid : std::cos(al);
    const double sinAl = mid ? c.sinMid : std::sin(al);
    return cosAl * c.t[i] + sinAl * c.n[i];
}

// Where the path of block b puts axis i at s.
inline double PathPos(const Block &b, int i, double s)
{
    if (b.type == Block::Arc && (i == b.px || i == b.py)) {
        const ArcSpot a = ArcAt(b, s);
        if (a.f >= 1.0)
            return b.end[i];
        return i == b.px ? b.cx + a.r * std::cos(a.th) : b.cy + a.r * std::sin(a.th);
    }
    const LineSpot p = LocateOnLine(b, s);
    if (p.blend != nullptr)
        return BlendPos(*p.blend, i, SinesAt(*p.blend, p.al));
    const double f = b.Lg > 0 ? p.along / b.Lg : 1.0;
    const double d = b.end[i] - b.start[i];
    return f >= 1.0 ? b.end[i] : b.start[i] + d * f;
}

// PathPos of each axis in `axes` (bit i) into out[i], where s lies found
// once for all of them.
inline void PathPoint(const Block &b, double s, unsigned axes, double out[8])
{
    // An arc's plane axes differ in their trig; its other axes are lines.
    if (b.type == Block::Arc) {
        for (int i = 0; i < 8; ++i)
            if (axes & (1u << i))
                out[i] = PathPos(b, i, s);
        return;
    }
    const LineSpot p = LocateOnLine(b, s);
    if (p.blend != nullptr) {
        const BlendSines a = SinesAt(*p.blend, p.al);
        for (int i = 0; i < 8; ++i)
            if (axes & (1u << i))
                out[i] = BlendPos(*p.blend, i, a);
        return;
    }
    const double f = b.Lg > 0 ? p.along / b.Lg : 1.0;
    for (int i = 0; i < 8; ++i) {
        if (!(axes & (1u << i)))
            continue;
        const double d = b.end[i] - b.start[i];
        out[i] = f >= 1.0 ? b.end[i] : b.start[i] + d * f;
    }
}

// The velocity of axis i on block b at s and the path velocity vs.
inline double PathVel(const Block &b, int i, double s, double vs)
{
    if (b.type == Block::Arc && (i == b.px || i == b.py)) {
        const ArcSpot a = ArcAt(b, s);
        if (i == b.px)
            return (a.dr * std::cos(a.th) - a.r * std::sin(a.th) * a.dth) * vs;
        return (a.dr * std::sin(a.th) + a.r * std::cos(a.th) * a.dth) * vs;
    }
    const LineSpot p = LocateOnLine(b, s);
    if (p.blend != nullptr)
        return BlendDir(*p.blend, i, p.al) * vs;
    const double d = b.end[i] - b.start[i];
    return b.Lg > 0 ? d / b.Lg * vs : 0;
}

// ---- a block's geometry ----------------------------------------------------

// Block::Lg, the programmed length; answers an arc's length in its plane
// (0 for a line).
double ProgrammedLength(Block &b);
// Block::vAxis and aPath: the highest path velocity and acceleration at
// which no axis the block moves exceeds its MaxFeed or Accel (for an arc
// also its centripetal acceleration); arcLen from ProgrammedLength. Without
// a moving axis, those of axis 0.
void PathLimits(Block &b, double arcLen, const AxisLimits lim[8]);
// Block::dir0 and dir1, the unit tangents at both ends.
void EndTangents(Block &b);
// The axes a block and its blends move (bit i).
inline uint8_t MovedAxes(const Block &b)
{
    uint8_t m = 0;
    for (int i = 0; i < 8; ++i) {
        bool on = b.moves[i];
        if (b.hasIn)
            on |= b.in.t[i] != 0 || b.in.n[i] != 0;
        if (b.hasOut)
            on |= b.out.t[i] != 0 || b.out.n[i] != 0;
        if (on)
            m = static_cast<uint8_t>(m | (1u << i));
    }
    return m;
}
// Block::L and sTarget from the length and the blends.
inline void SetLength(Block &b)
{
    b.L = b.Lg;
    if (b.hasIn)
        b.L += b.in.h - b.in.d;
    if (b.hasOut)
        b.L += b.out.h - b.out.d;
    if (!b.truncated)
        b.sTarget = b.L;
}
// The part of a block's path where its velocity may change (not in a blend).
inline double StraightLength(const Block &b)
{
    if (b.type != Block::Linear || !(b.hasIn | b.hasOut))
        return b.sTarget;
    return (b.hasOut ? b.L - b.out.h : b.sTarget) - (b.hasIn ? b.in.h : 0);
}
// The highest path velocity of a block at the override ovr (1 = 100 %): a
// programmed feed scaled by it, rapid moves never faster than the axes
// allow.
inline double Cap(const Block &b, double ovr)
{
    return b.feed > 0 ? std::min(b.feed * ovr, b.vAxis) : b.vAxis * std::min(ovr, 1.0);
}

// ---- corners ---------------------------------------------------------------

// A junction deviation of 0 (or less) is exact stop: the path comes to rest
// at every join, whatever its kind.
inline bool ExactStop(double deviation)
{
    return deviation <= 0;
}

// A corner without a blend (one that involves an arc, or two lines nearly
// in line): the highest velocity at which no axis's velocity jumps by more
// than Accel * kCornerTime, from the unit tangent dir1 at the end of the
// first block to dir0 at the start of the second.
inline double CornerVelocity(const double dir1[8], const double dir0[8], const AxisLimits lim[8])
{
    // Each axis's velocity jumps by v |dir0 - dir1|.
    double v = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 8; ++i) {
        const double jump = std::fabs(dir0[i] - dir1[i]);
        if (jump > 1e-12)
            v = std::min(v, lim[i].accel * kCornerTime / jump);
    }
    return v;
}

// The plane of a blend between two lines: its t (along the first line) and
// n (across it toward the second) into c, from the lines' unit directions
// and the cosine of their turn; what it allows of the axes.
struct BlendAllowance {
    double aN = 0;     // acceleration across the path every axis allows
    double vN = 0;     // velocity along the blend every axis allows
    uint8_t axes = 0;  // the axes the blend moves
};
[[gnu::always_inline]] inline BlendAllowance BlendPlane(const double dir1[8], const double dir0[8],
                                                        double cosPhi, const AxisLimits lim[8], Blend &c)
{
    // The blend lies in the plane of the two directions: t along the first
    // line, n across it toward the second. Its acceleration v^2 / R and its
    // velocity share at most |(t_i, n_i)| of every axis's limits.
    double nn = 0;
    for (int i = 0; i < 8; ++i) {
        c.t[i] = dir1[i];
        c.n[i] = dir0[i] - cosPhi * dir1[i];
        nn += c.n[i] * c.n[i];
    }
    nn = std::sqrt(nn);
    BlendAllowance w;
    w.aN = std::numeric_limits<double>::infinity();
    w.vN = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 8; ++i) {
        c.n[i] /= nn;
        if (!(c.t[i] != 0 || c.n[i] != 0))
            continue;  // an axis the blend does not move: its share is 0
        w.axes = static_cast<uint8_t>(w.axes | (1u << i));
        const double share = std::sqrt(c.t[i] * c.t[i] + c.n[i] * c.n[i]);
        if (share > 1e-12) {
            w.aN = std::min(w.aN, lim[i].accel / share);
            w.vN = std::min(w.vN, lim[i].maxFeed / share);
        }
    }
    return w;
}

// The radius of the arc that stays within `deviation` of a corner whose
// half turn has the cosine cosHalf.
inline double JunctionRadius(double deviation, double cosHalf)
{
    return deviation * cosHalf / (1 - cosHalf);
}

// What the radius of a blend between lines a and b depends on.
struct BlendCase {
    double deviation = 0;             // um
    double cosHalf = 0, tanHalf = 0;  // of half the turn
    double lenA = 0, lenB = 0;        // programmed lengths of the lines (Lg)
    double D = 0;                     // where the path is on a (or its blend ends) before the corner
    double ve = 0;                    // the path velocity it has or plans there
    double aA = 0, aB = 0;            // path accelerations of the lines (aPath)
    double aN = 0;                    // BlendAllowance::aN
    double cap = 0;                   // the feeds' bound of the corner velocity
};
// The largest radius (0: none fits) within the deviation and a quarter of
// either line, that begins after D, whose corner velocity (CornerSpeed) can
// be reached by braking from ve within D - d, is no faster than the feeds'
// cap and from which b can still brake to rest.
[[gnu::always_inline]] inline double BlendRadius(const BlendCase &k)
{
    // The blend must begin after D before the corner and must not ask for a
    // slower corner than braking from ve allows.
    double R = JunctionRadius(k.deviation, k.cosHalf);
    R = std::min(R, std::min({k.lenA / 4, k.lenB / 4, k.D}) / k.tanHalf);
    // With ve braked at aA over D - d (d = R tan(phi/2)), the corner
    // velocity v = min(sqrt(aN R), cap, what b can brake from to its end)
    // must be reachable: each of three linear conditions in R.
    // K = 0: the path brakes to rest at the corner, as planned before b came
    // (a running block may be on that curve already); roundings below 0
    // are taken as that.
    double K = 2 * k.aA * k.D - k.ve * k.ve;
    if (K < 0 && K > -1e-6 * (k.ve * k.ve + 1))
        K = 0;
    const double conds[3][2] = {
        {K, k.aN - 2 * k.aA * k.tanHalf},                         // corner velocity sqrt(aN R)
        {k.cap * k.cap + K, -2 * k.aA * k.tanHalf},               // the feeds
        {2 * k.aB * k.lenB + K, -2 * k.tanHalf * (k.aA + k.aB)},  // b brakes to rest after the blend
    };
    for (const auto &cond : conds) {
        if (cond[0] < 0)
            return 0;
        if (cond[1] < 0)
            R = std::min(R, cond[0] / -cond[1] * (1 - 1e-9));
    }
    return R;
}

// The path velocity through a blend of radius R.
inline double CornerSpeed(double aN, double R, double vN)
{
    return std::min(std::sqrt(aN * R), vN);
}

// Completes the shape of blend c (R, phi, t, n set) at the corner `corner`:
// its ends' distance d from the corner, its half length h, its start pa and
// the sines at its middle.
[[gnu::always_inline]] inline void PutBlendShape(Blend &c, const double corner[8], double tanHalf)
{
    c.d = c.R * tanHalf;
    c.h = c.R * c.phi / 2;
    c.sinMid = std::sin(c.phi / 2);
    c.sinHalfMid = std::sin(c.phi / 2 / 2);
    for (int i = 0; i < 8; ++i)
        c.pa[i] = corner[i] - c.d * c.t[i];
}

// ---- the backward pass -----------------------------------------------------

// The highest entry velocity (squared) of a block from which it can still
// brake to the next block's entry exit2 (0: the path stops at its start).
inline double EntrySpeed2(const Speeds &sp, double exit2)
{
    return sp.vLimit2 > 0 ? std::min(sp.vLimit2, exit2 + sp.brake2) : 0;
}

// The backward pass over n blocks' speeds (at(k): those of block k), the
// last ending at rest: every block's vEntry2 becomes EntrySpeed2 of the one
// after. `full` visits every block; otherwise the pass stops at the first
// entry that stays as it was, and all before it stay too. Answers whether
// it reached (and set) the first block's entry.
template <class At>
bool BackwardPass(size_t n, At &&at, bool full)
{
    double exit2 = 0;
    for (size_t k = n; k-- > 0;) {
        Speeds &sp = at(k);
        const double e2 = EntrySpeed2(sp, exit2);
        if (!full && e2 == sp.vEntry2)
            return false;
        sp.vEntry2 = e2;
        exit2 = e2;
    }
    return true;
}

}  // namespace k418sim
