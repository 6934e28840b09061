// The path's geometry and the velocity limits of its corners (blend_math.h).
#include "blend_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace k418sim {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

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

// ---- a block's geometry ----------------------------------------------------

double ProgrammedLength(Block &b)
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

void PathLimits(Block &b, double arcLen, const AxisLimits lim[8])
{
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
            vAx = std::min(vAx, lim[i].maxFeed / share);
            aAx = std::min(aAx, lim[i].accel / share);
        }
        if (b.type == Block::Arc && arcLen > 0) {
            // Centripetal acceleration v^2 / r stays within the plane axes' acceleration.
            const double aPlane = std::min(lim[b.px].accel, lim[b.py].accel);
            const double r = std::max(std::min(b.r0, b.r1), 1.0);
            vAx = std::min(vAx, std::sqrt(aPlane * r) * b.L / arcLen);
        }
    }
    if (vAx > 1e299)
        vAx = lim[0].maxFeed;
    if (aAx > 1e299)
        aAx = lim[0].accel;
    b.vAxis = vAx;
    b.aPath = aAx;
}

void EndTangents(Block &b)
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
    // Without blends, as a block is before it is joined, PathVel is d / Lg
    // * 1 on every axis of a line and on an arc's axes outside its plane;
    // the two plane axes of an arc share their angle and radius at either end.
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
    ArcPlaneVelocity(ArcAt(b, 0), b.dir0[b.px], b.dir0[b.py]);
    ArcPlaneVelocity(ArcAt(b, b.L), b.dir1[b.px], b.dir1[b.py]);
    Normalize(b.dir0);
    Normalize(b.dir1);
}

uint8_t MovedAxes(const Block &b)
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

void SetLength(Block &b)
{
    b.L = b.Lg;
    if (b.hasIn)
        b.L += b.in.h - b.in.d;
    if (b.hasOut)
        b.L += b.out.h - b.out.d;
    if (!b.truncated)
        b.sTarget = b.L;
}

// ---- corners ---------------------------------------------------------------

double CornerVelocity(const double dir1[8], const double dir0[8], const AxisLimits lim[8])
{
    // Each axis's velocity jumps by v |dir0 - dir1|.
    double v = kInf;
    for (int i = 0; i < 8; ++i) {
        const double jump = std::fabs(dir0[i] - dir1[i]);
        if (jump > 1e-12)
            v = std::min(v, lim[i].accel * kCornerTime / jump);
    }
    return v;
}

BlendAllowance BlendPlane(const double dir1[8], const double dir0[8], double cosPhi, const AxisLimits lim[8],
                          Blend &c)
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
    w.aN = kInf;
    w.vN = kInf;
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

double BlendRadius(const BlendCase &k)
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

void PutBlendShape(Blend &c, const double corner[8], double tanHalf)
{
    c.d = c.R * tanHalf;
    c.h = c.R * c.phi / 2;
    c.sinMid = std::sin(c.phi / 2);
    c.sinHalfMid = std::sin(c.phi / 2 / 2);
    for (int i = 0; i < 8; ++i)
        c.pa[i] = corner[i] - c.d * c.t[i];
}

}  // namespace k418sim
