// The path of the simulated K418's interpolation: where a block puts its
// axes, its geometry and limits, and the look-ahead that joins the blocks in
// the queue into one continuous path.
//
// Look-ahead. Every interpolation block gets its geometry when it is queued
// and is joined to the block before it on the path: at the corner between
// two lines the path leaves the first line for a circular blend that stays
// within [General] JunctionDeviation of the corner and runs along the second
// line again after it; the blend's radius R gives the corner velocity
// sqrt(a R), a being the acceleration across the path that every axis can
// give in the plane of the turn (the usual junction-deviation model: its
// v^2 = a * delta * sin(theta/2) / (1 - sin(theta/2)) is this a R). The path
// keeps its velocity through a blend, so a blend takes at most a quarter of
// either line: at least half of every line is left for speeding up and
// slowing down. A corner that involves an arc (whose
// ends are joined by their tangents) is passed without a blend, as fast as
// lets no axis change its velocity by more than its Accel gives in
// kCornerTime; tangent arcs thus pass at full speed. The path stops at a
// dwell, at a block whose axes a special function moves, at a reversal, at
// a block cut short at a limit, and at the end of the queue; with a
// deviation of 0 at every corner (exact stop).
//
// A backward pass from the last block (which ends at rest) gives every
// block the highest entry velocity from which it can still slow down to the
// next block's within the straight part of its path; the profile of the
// running block (PlanPath) then runs toward the first queued block's entry
// velocity, which makes the forward pass: a block starts with the velocity
// its predecessor really reached. A new block can only raise the entries
// before it (a blend is made no larger than the velocity already reached
// allows), so that the pass after queueing stops at the first entry that
// stays as it was.
#include "sim_machine.h"

#include "sim_units.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace k418sim {

namespace {
// The time within which the velocity of an axis may jump at a corner without
// a blend, s: a jump of at most Accel * kCornerTime.
constexpr double kCornerTime = 1e-3;
// Below this turn (rad) two lines are one straight line and above
// pi - kReversal the path reverses; neither gets a blend.
constexpr double kStraight = 1e-4;
constexpr double kReversal = 1e-6;
// Blends below this radius (um) are not worth it: the path stops instead.
constexpr double kMinRadius = 1e-3;
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

namespace {

// A point of a corner blend at the angle al from its start pa, and the unit
// direction of the path there. 1 - cos al is written 2 sin^2(al / 2) so that
// a wide blend loses nothing to cancellation.
// The middle of the blend (al = phi / 2), where one block ends and the next
// starts, takes the sines and the cosine computed with the blend.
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
inline double BlendPos(const Blend &c, int i, double al)
{
    return BlendPos(c, i, SinesAt(c, al));
}
inline double BlendDir(const Blend &c, int i, double al)
{
    const bool mid = al == c.phi / 2;
    const double cosAl = mid ? c.cosMid : std::cos(al);
    const double sinAl = mid ? c.sinMid : std::sin(al);
    return cosAl * c.t[i] + sinAl * c.n[i];
}

// PathVel of an arc's two plane axes at s and path velocity 1, with the same
// formulas, their angle and radius computed once for both.
inline void ArcPlaneVelocity(const Block &b, double s, double &vx, double &vy)
{
    const double f = b.L > 0 ? s / b.L : 1.0;
    const double th = b.a0 + b.sweep * f;
    const double r = b.r0 + (b.r1 - b.r0) * f;
    const double dth = b.L > 0 ? b.sweep / b.L : 0;
    const double dr = b.L > 0 ? (b.r1 - b.r0) / b.L : 0;
    const double cosTh = std::cos(th), sinTh = std::sin(th);
    vx = (dr * cosTh - r * sinTh * dth) * 1;
    vy = (dr * sinTh + r * cosTh * dth) * 1;
}

// v / |v| (0 for a zero vector), |v| summed over the axes in order.
inline void Normalize(double v[8])
{
    double n = 0;
    for (int i = 0; i < 8; ++i)
        n += v[i] * v[i];
    n = std::sqrt(n);
    for (int i = 0; i < 8; ++i)
        v[i] = n > 0 ? v[i] / n : 0;
}

}  // namespace

// ---- where a block puts its axes -------------------------------------------

double Machine::PathPos(const Block &b, int i, double s)
{
    if (b.type == Block::Arc && (i == b.px || i == b.py)) {
        const double f = b.L > 0 ? s / b.L : 1.0;
        if (f >= 1.0)
            return b.end[i];
        const double th = b.a0 + b.sweep * f;
        const double r = b.r0 + (b.r1 - b.r0) * f;
        return i == b.px ? b.cx + r * std::cos(th) : b.cy + r * std::sin(th);
    }
    double along = s;  // distance from the start point along the line
    if (b.hasIn | b.hasOut) {
        if (b.hasIn) {
            if (s < b.in.h)
                return BlendPos(b.in, i, b.in.phi / 2 + s / b.in.R);
            along = s - b.in.h + b.in.d;
        }
        if (b.hasOut && along > b.Lg - b.out.d)
            return BlendPos(b.out, i, std::min((along - (b.Lg - b.out.d)) / b.out.R, b.out.phi / 2));
    }
    const double f = b.Lg > 0 ? along / b.Lg : 1.0;
    const double d = b.end[i] - b.start[i];
    return f >= 1.0 ? b.end[i] : b.start[i] + d * f;
}

void Machine::PathPoint(const Block &b, double s, unsigned axes, double out[8])
{
    // An arc's plane axes differ in their trig; its other axes are lines.
    if (b.type == Block::Arc) {
        for (int i = 0; i < 8; ++i)
            if (axes & (1u << i))
                out[i] = PathPos(b, i, s);
        return;
    }
    // PathPos's steps, taken once for all axes: where along the line s
    // lies, or at which angle of which blend.
    const Blend *blend = nullptr;
    double al = 0;
    double along = s;
    if (b.hasIn | b.hasOut) {
        if (b.hasIn) {
            if (s < b.in.h) {
                blend = &b.in;
                al = b.in.phi / 2 + s / b.in.R;
            } else {
                along = s - b.in.h + b.in.d;
            }
        }
        if (blend == nullptr && b.hasOut && along > b.Lg - b.out.d) {
            blend = &b.out;
            al = std::min((along - (b.Lg - b.out.d)) / b.out.R, b.out.phi / 2);
        }
    }
    if (blend != nullptr) {
        const BlendSines a = SinesAt(*blend, al);
        for (int i = 0; i < 8; ++i)
            if (axes & (1u << i))
                out[i] = BlendPos(*blend, i, a);
        return;
    }
    const double f = b.Lg > 0 ? along / b.Lg : 1.0;
    for (int i = 0; i < 8; ++i) {
        if (!(axes & (1u << i)))
            continue;
        const double d = b.end[i] - b.start[i];
        out[i] = f >= 1.0 ? b.end[i] : b.start[i] + d * f;
    }
}

double Machine::PathVel(const Block &b, int i, double s, double vs)
{
    if (b.type == Block::Arc && (i == b.px || i == b.py)) {
        const double f = b.L > 0 ? s / b.L : 1.0;
        const double th = b.a0 + b.sweep * f;
        const double r = b.r0 + (b.r1 - b.r0) * f;
        const double dth = b.L > 0 ? b.sweep / b.L : 0;
        const double dr = b.L > 0 ? (b.r1 - b.r0) / b.L : 0;
        if (i == b.px)
            return (dr * std::cos(th) - r * std::sin(th) * dth) * vs;
        return (dr * std::sin(th) + r * std::cos(th) * dth) * vs;
    }
    if (b.hasIn | b.hasOut) {
        double along = s;
        if (b.hasIn) {
            if (s < b.in.h)
                return BlendDir(b.in, i, b.in.phi / 2 + s / b.in.R) * vs;
            along = s - b.in.h + b.in.d;
        }
        if (b.hasOut && along > b.Lg - b.out.d)
            return BlendDir(b.out, i, std::min((along - (b.Lg - b.out.d)) / b.out.R, b.out.phi / 2)) * vs;
    }
    const double d = b.end[i] - b.start[i];
    return b.Lg > 0 ? d / b.Lg * vs : 0;
}

bool Machine::BlockDrives(int i) const
{
    return hasCur_ && Cur().type != Block::Dwell && (Cur().movesMask & (1u << i));
}

void Machine::BlockAxis(int i, double s, double vs, double &x, double &v) const
{
    x = BlockPos(i, s);
    v = BlockVel(i, s, vs);
}

void Machine::SetSafeVelocity(Block &b) const
{
    double worst = 0;  // largest k * FETime / (1000 * limit) of the moving axes
    for (unsigned moving = b.movesMask; moving != 0; moving &= moving - 1) {
        const int i = std::countr_zero(moving);
        // |v| <= k |vs|: k = |d| / Lg on a straight axis (PathVel's d / Lg);
        // on an arc's plane axis k = |dr| + max(r0, r1) |dth|, since sine and
        // cosine stay within 1 and r stays between r0 and r1 while 0 <= s <= L;
        // in a blend k = |(t, n)|, the largest share of a direction in its plane.
        double k;
        if (b.type == Block::Arc && (i == b.px || i == b.py)) {
            const double dth = b.sweep / b.L;
            const double dr = (b.r1 - b.r0) / b.L;
            k = std::fabs(dr) + std::max(std::fabs(b.r0), std::fabs(b.r1)) * std::fabs(dth);
        } else {
            k = std::fabs(b.end[i] - b.start[i]) / b.Lg;
        }
        if (b.hasIn)
            k = std::max(k, std::sqrt(b.in.t[i] * b.in.t[i] + b.in.n[i] * b.in.n[i]));
        if (b.hasOut)
            k = std::max(k, std::sqrt(b.out.t[i] * b.out.t[i] + b.out.n[i] * b.out.n[i]));
        // Only plain magnitudes get a bound; anything else is compared exactly.
        if (!(plainFe_ & (1u << i)) || !(k < 1e100) || (k != 0 && k < 1e-100)) {
            b.vsSafe = -1;
            return;
        }
        worst = std::max(worst, k * feRatio_[i]);
    }
    // |vs| <= 1 / worst keeps every |v| * FETime / 1000 within its limits;
    // the margin lies far above the few roundings of PathVel, of this bound
    // and of the comparison itself.
    b.vsSafe = worst > 0 ? (1 - 1e-6) / worst : std::numeric_limits<double>::infinity();
}

void Machine::SafeVelocityChanged(Block &b) const
{
    // Only the running block's vsSafe is read (FollowingFlags); a queued
    // block gets it when it starts (StartNext), from its geometry as it is
    // then and the configuration, which stays while blocks are queued.
    if (&b == &Cur())
        SetSafeVelocity(b);
}

// ---- geometry --------------------------------------------------------------

double Machine::Cap(const Block &b) const
{
    const double ovr = override_ / 100.0;
    return b.feed > 0 ? std::min(b.feed * ovr, b.vAxis) : b.vAxis * std::min(ovr, 1.0);
}

double Machine::StraightLength(const Block &b)
{
    if (b.type != Block::Linear || !(b.hasIn | b.hasOut))
        return b.sTarget;
    return (b.hasOut ? b.L - b.out.h : b.sTarget) - (b.hasIn ? b.in.h : 0);
}

void Machine::SetLength(Block &b)
{
    b.L = b.Lg;
    if (b.hasIn)
        b.L += b.in.h - b.in.d;
    if (b.hasOut)
        b.L += b.out.h - b.out.d;
    if (!b.truncated)
        b.sTarget = b.L;
}

uint8_t Machine::MovedAxes(const Block &b)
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

void Machine::Geometry(Block &b) const
{
    b.hasIn = b.hasOut = false;
    b.movesMask = MovedAxes(b);
    const double arcLen = ProgrammedLength(b);
    b.L = b.sTarget = b.Lg;
    b.truncated = false;
    PathLimits(b, arcLen);
    if (b.Lg >= 1e-6) {
        EndTangents(b);
        Truncate(b);
    }
    SafeVelocityChanged(b);
}

double Machine::ProgrammedLength(Block &b)
{
    double arcLen = 0;
    double sum = 0;
    if (b.type == Block::Linear) {
        for (int i = 0; i < 8; ++i) {
            const double d = b.end[i] - b.start[i];
            sum += d * d;
        }
    } else {
        arcLen = std::fabs(b.sweep) * (b.r0 + b.r1) / 2;
        sum = arcLen * arcLen;
        for (int i = 0; i < 8; ++i) {
            if (i == b.px || i == b.py || !b.moves[i])
                continue;
            const double d = b.end[i] - b.start[i];
            sum += d * d;
        }
    }
    b.Lg = std::sqrt(sum);
    return arcLen;
}

void Machine::PathLimits(Block &b, double arcLen) const
{
    // Velocity and acceleration limits of the path from the axes' limits.
    double vAx = 1e300, aAx = 1e300;
    if (b.Lg >= 1e-6) {
        for (int i = 0; i < 8; ++i) {
            if (!b.moves[i])
                continue;
            double share;
            if (b.type == Block::Arc && (i == b.px || i == b.py)) {
                share = arcLen / b.L;
            } else {
                share = std::fabs(b.end[i] - b.start[i]) / b.L;
            }
            if (share <= 1e-12)
                continue;
            vAx = std::min(vAx, Ums(cfg_.axis[i].maxFeed) / share);
            aAx = std::min(aAx, UmS2(cfg_.axis[i].accel) / share);
        }
        if (b.type == Block::Arc && arcLen > 0) {
            // Centripetal acceleration v^2 / r stays within the plane axes' acceleration.
            const double aPlane = std::min(UmS2(cfg_.axis[b.px].accel), UmS2(cfg_.axis[b.py].accel));
            const double r = std::max(std::min(b.r0, b.r1), 1.0);
            vAx = std::min(vAx, std::sqrt(aPlane * r) * b.L / arcLen);
        }
    }
    if (vAx > 1e299)
        vAx = Ums(cfg_.axis[0].maxFeed);
    if (aAx > 1e299)
        aAx = UmS2(cfg_.axis[0].accel);
    b.vAxis = vAx;
    b.aPath = aAx;
}

void Machine::EndTangents(Block &b)
{
    // Unit tangents at both ends (an arc's from PathVel at path velocity 1).
    if (b.type == Block::Dwell || (b.hasIn | b.hasOut)) {
        for (int i = 0; i < 8; ++i) {
            b.dir0[i] = PathVel(b, i, 0, 1);
            b.dir1[i] = PathVel(b, i, b.L, 1);
        }
        Normalize(b.dir0);
        Normalize(b.dir1);
        return;
    }
    // Without blends, as Geometry leaves a block, PathVel is d / Lg * 1 on
    // every axis of a line and on an arc's axes outside its plane; the two
    // plane axes of an arc share their angle and radius at either end.
    for (int i = 0; i < 8; ++i) {
        const double d = b.end[i] - b.start[i];
        b.dir0[i] = b.Lg > 0 ? d / b.Lg * 1 : 0;
    }
    if (b.type == Block::Linear) {
        Normalize(b.dir0);
        std::copy(b.dir0, b.dir0 + 8, b.dir1);
        return;
    }
    std::copy(b.dir0, b.dir0 + 8, b.dir1);
    ArcPlaneVelocity(b, 0, b.dir0[b.px], b.dir0[b.py]);
    ArcPlaneVelocity(b, b.L, b.dir1[b.px], b.dir1[b.py]);
    Normalize(b.dir0);
    Normalize(b.dir1);
}

void Machine::Truncate(Block &b) const
{
    // Travel limits and limit switches cut a block short.
    b.sTarget = b.L;
    b.truncated = false;
    if (b.type == Block::Linear) {
        TruncateLine(b);
    } else if (!ArcInsideLimits(b)) {
        TruncateArc(b);
    }
}

void Machine::TruncateLine(Block &b) const
{
    // Where the first linear axis reaches its limit (the switch in the
    // direction of travel: at once). movesMask holds every axis that
    // moves[] holds.
    for (unsigned moving = b.movesMask; moving != 0; moving &= moving - 1) {
        const int i = std::countr_zero(moving);
        if (!b.moves[i] || cfg_.axis[i].modulo > 0)
            continue;
        const double d = b.end[i] - b.start[i];
        if (d == 0)
            continue;
        double lim = d > 0 ? cfg_.axis[i].limitMax : cfg_.axis[i].limitMin;
        if (ax_[i].switchOn[d > 0 ? 1 : 0])
            lim = b.start[i];
        if ((d > 0 && b.end[i] > lim) || (d < 0 && b.end[i] < lim)) {
            const double s = std::max(0.0, (lim - b.start[i]) / d * b.Lg);
            if (s < b.sTarget) {
                b.sTarget = s;
                b.truncated = true;
            }
        }
    }
}

bool Machine::OutsideAt(const Block &b, double s) const
{
    for (int i = 0; i < 8; ++i) {
        if (!b.moves[i] || cfg_.axis[i].modulo > 0)
            continue;
        const double x = PathPos(b, i, s);
        if (x < cfg_.axis[i].limitMin - 1e-6 || x > cfg_.axis[i].limitMax + 1e-6)
            return true;
        const bool minusSw = ax_[i].switchOn[0] && b.end[i] < b.start[i];
        const bool plusSw = ax_[i].switchOn[1] && b.end[i] > b.start[i];
        if ((minusSw || plusSw) && s > 0)
            return true;
    }
    return false;
}

void Machine::TruncateArc(Block &b) const
{
    // The end and 63 points along the arc find whether it leaves the limits;
    // the first point outside, refined by bisection, is where it stops.
    bool leaves = OutsideAt(b, b.L);
    for (int k = 1; k < 64 && !leaves; ++k)
        leaves = OutsideAt(b, b.L * k / 64);
    if (!leaves)
        return;
    double lo = 0, hi = b.L;
    for (int k = 1; k <= 64; ++k) {
        if (OutsideAt(b, b.L * k / 64)) {
            hi = b.L * k / 64;
            break;
        }
        lo = b.L * k / 64;
    }
    for (int it = 0; it < 40; ++it) {
        const double mid = (lo + hi) / 2;
        (OutsideAt(b, mid) ? hi : lo) = mid;
    }
    b.sTarget = lo;
    b.truncated = true;
}

bool Machine::ArcInsideLimits(const Block &b) const
{
    // Cheap test first: the whole circle's bounding box and the end points of
    // the other axes lie inside the limits, and no limit switch is on.
    const double r = std::max(b.r0, b.r1);
    const double lo[2] = {b.cx - r, b.cy - r}, hi[2] = {b.cx + r, b.cy + r};
    const int plane[2] = {b.px, b.py};
    for (int k = 0; k < 2; ++k) {
        const AxisConfig &c = cfg_.axis[plane[k]];
        if (c.modulo > 0)
            continue;
        if (lo[k] < c.limitMin || hi[k] > c.limitMax)
            return false;
    }
    for (int i = 0; i < 8; ++i) {
        if (ax_[i].switchOn[0] || ax_[i].switchOn[1])
            return false;
        if (!b.moves[i] || i == b.px || i == b.py || cfg_.axis[i].modulo > 0)
            continue;
        const AxisConfig &c = cfg_.axis[i];
        if (std::min(b.start[i], b.end[i]) < c.limitMin || std::max(b.start[i], b.end[i]) > c.limitMax)
            return false;
    }
    return true;
}

// ---- corners and the backward pass -----------------------------------------

bool Machine::Join(Block &b)
{
    b.vJoin = 0;
    if (b.type == Block::Dwell || cfg_.junctionDeviation <= 0 || aborting_ || abortKeep_ > 0)
        return false;
    double passCap = kInf;
    long index = -1;
    Block *a = BlockBefore(passCap, index);
    if (a == nullptr || a->type == Block::Dwell || a->truncated || a->Lg < 1e-6 || b.truncated)
        return false;
    if (b.Lg < 1e-6) {
        // Passes the path on to the next block (a line that only sets a feed).
        b.vJoin = b.type == Block::Linear ? kInf : 0;
        return false;
    }
    // A block that waits for a special function starts from rest.
    if ((b.movesMask & sfAxes_) != 0)
        return false;
    double cosPhi = 0;
    for (int i = 0; i < 8; ++i)
        cosPhi += a->dir1[i] * b.dir0[i];
    const double phi = std::acos(std::clamp(cosPhi, -1.0, 1.0));
    if (phi > kPi - kReversal)
        return false;
    if (a->type != Block::Linear || b.type != Block::Linear || phi < kStraight) {
        b.vJoin = CornerVelocity(*a, b);
        return false;
    }
    double aN, vN;
    uint8_t blendAxes;
    // The blend is built where b keeps it: b.in is read only once b.hasIn
    // is set (PutBlend), so a corner that gets none leaves it unused.
    Blend &c = b.in;
    BlendPlane(*a, b, cosPhi, c, aN, vN, blendAxes);
    c.phi = phi;
    c.cosMid = std::cos(phi / 2);
    double ve, D;
    Committed(*a, index, ve, D);
    const double tanHalf = std::tan(phi / 2);
    c.R = BlendRadius(*a, b, ve, D, c.cosMid, tanHalf, aN, std::min({Cap(*a), Cap(b), passCap, vN}));
    if (!(c.R >= kMinRadius))
        return false;
    PutBlend(*a, b, tanHalf, blendAxes);
    if (index >= 0)
        queue_.speeds(static_cast<size_t>(index)).brake2 = 2 * a->aPath * StraightLength(*a);
    b.vJoin = std::min(std::sqrt(aN * c.R), vN);
    return index < 0;
}

[[gnu::always_inline]] inline Block *Machine::BlockBefore(double &passCap, long &index)
{
    // Queued zero-length blocks joined to theirs pass the path on; their
    // feeds still bound the corner velocity.
    for (size_t k = queue_.size(); k-- > 0;) {
        Block &q = queue_.at(k);
        if (q.type == Block::Linear && q.Lg < 1e-6 && q.vJoin > 0) {
            passCap = std::min(passCap, Cap(q));
            continue;
        }
        index = static_cast<long>(k);
        return &q;
    }
    index = -1;
    return hasCur_ ? &Cur() : nullptr;
}

double Machine::CornerVelocity(const Block &a, const Block &b) const
{
    // A corner without a blend: each axis's velocity jumps by v |dir1 - dir0|.
    double v = kInf;
    for (int i = 0; i < 8; ++i) {
        const double jump = std::fabs(b.dir0[i] - a.dir1[i]);
        if (jump > 1e-12)
            v = std::min(v, UmS2(cfg_.axis[i].accel) * kCornerTime / jump);
    }
    return v;
}

[[gnu::always_inline]] inline void Machine::BlendPlane(const Block &a, const Block &b, double cosPhi,
                                                       Blend &c, double &aN, double &vN, uint8_t &axes) const
{
    // The blend lies in the plane of the two directions: t along the first
    // line, n across it toward the second. Its acceleration v^2 / R and its
    // velocity share at most |(t_i, n_i)| of every axis's limits.
    double nn = 0;
    for (int i = 0; i < 8; ++i) {
        c.t[i] = a.dir1[i];
        c.n[i] = b.dir0[i] - cosPhi * a.dir1[i];
        nn += c.n[i] * c.n[i];
    }
    nn = std::sqrt(nn);
    aN = kInf;
    vN = kInf;
    axes = 0;
    for (int i = 0; i < 8; ++i) {
        c.n[i] /= nn;
        if (!(c.t[i] != 0 || c.n[i] != 0))
            continue;  // an axis the blend does not move: its share is 0
        axes = static_cast<uint8_t>(axes | (1u << i));
        const double share = std::sqrt(c.t[i] * c.t[i] + c.n[i] * c.n[i]);
        if (share > 1e-12) {
            aN = std::min(aN, UmS2(cfg_.axis[i].accel) / share);
            vN = std::min(vN, Ums(cfg_.axis[i].maxFeed) / share);
        }
    }
}

[[gnu::always_inline]] inline void Machine::Committed(const Block &a, long index, double &ve, double &D) const
{
    if (index < 0) {
        double s, vs;
        path_.Eval(now_, s, vs);
        ve = vs;
        double along = s;
        if (a.hasIn)
            along = s < a.in.h ? a.in.d : s - a.in.h + a.in.d;
        D = a.Lg - along;
    } else {
        ve = std::sqrt(queue_.speeds(static_cast<size_t>(index)).vEntry2);
        D = a.Lg - (a.hasIn ? a.in.d : 0);
    }
}

[[gnu::always_inline]] inline double Machine::BlendRadius(const Block &a, const Block &b, double ve, double D,
                                                          double cosHalf, double tanHalf, double aN,
                                                          double cap) const
{
    // The blend must begin after D before the corner and must not ask for a
    // slower corner than braking from ve allows.
    const double half = cosHalf;
    double R = cfg_.junctionDeviation * half / (1 - half);
    R = std::min(R, std::min({a.Lg / 4, b.Lg / 4, D}) / tanHalf);
    // With ve braked at a.aPath over D - d (d = R tan(phi/2)), the corner
    // velocity v = min(sqrt(aN R), cap, what b can brake from to its end)
    // must be reachable: each of three linear conditions in R.
    const double aA = a.aPath;
    // K = 0: the path brakes to rest at the corner, as planned before b came
    // (a running block may be on that curve already); roundings below 0
    // are taken as that.
    double K = 2 * aA * D - ve * ve;
    if (K < 0 && K > -1e-6 * (ve * ve + 1))
        K = 0;
    const double conds[3][2] = {
        {K, aN - 2 * aA * tanHalf},                               // corner velocity sqrt(aN R)
        {cap * cap + K, -2 * aA * tanHalf},                       // the feeds
        {2 * b.aPath * b.Lg + K, -2 * tanHalf * (aA + b.aPath)},  // b brakes to rest after the blend
    };
    for (const auto &cond : conds) {
        if (cond[0] < 0)
            return 0;
        if (cond[1] < 0)
            R = std::min(R, cond[0] / -cond[1] * (1 - 1e-9));
    }
    return R;
}

[[gnu::always_inline]] inline void Machine::PutBlend(Block &a, Block &b, double tanHalf,
                                                     uint8_t blendAxes) const
{
    Blend &c = b.in;
    c.d = c.R * tanHalf;
    c.h = c.R * c.phi / 2;
    c.sinMid = std::sin(c.phi / 2);
    c.sinHalfMid = std::sin(c.phi / 2 / 2);
    for (int i = 0; i < 8; ++i)
        c.pa[i] = b.start[i] - c.d * c.t[i];
    // Without a blend on that side before, the axes moved are those the
    // block moved and the blend's; else MovedAxes looks at both blends.
    const bool aAdds = !a.hasOut, bAdds = !b.hasIn;
    a.out = c;
    a.hasOut = true;
    b.hasIn = true;
    a.movesMask = aAdds ? static_cast<uint8_t>(a.movesMask | blendAxes) : MovedAxes(a);
    b.movesMask = bAdds ? static_cast<uint8_t>(b.movesMask | blendAxes) : MovedAxes(b);
    SetLength(a);
    SetLength(b);
    SafeVelocityChanged(a);
    SafeVelocityChanged(b);
}

void Machine::Unjoin(Block &a, Block &b) const
{
    // The caller plans the queue anew (PlanBack(true)).
    a.hasOut = b.hasIn = false;
    b.vJoin = 0;
    a.movesMask = MovedAxes(a);
    b.movesMask = MovedAxes(b);
    SetLength(a);
    SetLength(b);
    SafeVelocityChanged(a);
    SafeVelocityChanged(b);
}

void Machine::SetLimits(Speeds &sp, const Block &b, const Block *before) const
{
    const double v = b.vJoin > 0 && before != nullptr ? std::min({b.vJoin, Cap(b), Cap(*before)}) : 0;
    sp.vLimit2 = v * v;
    sp.brake2 = 2 * b.aPath * StraightLength(b);
}

bool Machine::PlanBack(bool all)
{
    double exit2 = 0;  // entry of the block after, squared: the last block ends at rest
    bool changedFront = true;
    for (size_t k = queue_.size(); k-- > 0;) {
        Speeds &sp = queue_.speeds(k);
        if (all)
            SetLimits(sp, queue_.at(k), k > 0 ? &queue_.at(k - 1) : hasCur_ ? &Cur() : nullptr);
        const double e2 = sp.vLimit2 > 0 ? std::min(sp.vLimit2, exit2 + sp.brake2) : 0;
        if (!all && e2 == sp.vEntry2) {
            changedFront = false;
            break;
        }
        sp.vEntry2 = e2;
        exit2 = e2;
    }
    if (!changedFront || !hasCur_)
        return false;
    ReplanBlock();
    return true;
}

double Machine::ExitVelocity() const
{
    if (aborting_ || queue_.empty())
        return 0;
    return queue_.front().vJoin > 0 ? std::sqrt(queue_.speeds(0).vEntry2) : 0;
}

uint8_t Machine::ContourAxes() const
{
    if (!hasCur_ || Cur().type == Block::Dwell)
        return 0;
    uint8_t mask = 0;
    for (size_t k = 0; k < queue_.size() && queue_.at(k).vJoin > 0; ++k)
        mask = static_cast<uint8_t>(mask | queue_.at(k).movesMask);
    return mask;
}

void Machine::ReleaseAxis(int i)
{
    bool changed = false;
    for (size_t k = 1; k < queue_.size(); ++k) {
        Block &b = queue_.at(k);
        if (b.vJoin > 0 && (b.movesMask & (1u << i))) {
            Unjoin(queue_.at(k - 1), b);
            changed = true;
        }
    }
    if (changed)
        PlanBack(true);
}

size_t Machine::BrakingBlocks() const
{
    double s, vs;
    path_.Eval(now_, s, vs);
    double v2 = vs * vs - 2 * Cur().aPath * (Cur().sTarget - s);
    size_t k = 0;
    while (v2 > 0 && k < queue_.size() && queue_.at(k).vJoin > 0) {
        const Block &b = queue_.at(k++);
        v2 -= 2 * b.aPath * b.sTarget;
    }
    return k;
}

}  // namespace k418sim
