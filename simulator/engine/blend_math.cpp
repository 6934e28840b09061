// The path's geometry and the velocity limits of its corners (blend_math.h).
#include "blend_math.h"

#include <algorithm>
#include <cmath>

namespace k418sim {

namespace {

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

}  // namespace k418sim
