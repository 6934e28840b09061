// The path's geometry and the velocity limits of its corners, as pure
// functions on their own (no machine, no clock, no C interface): corner speed
// against the closed form of the junction-deviation model, blend radius, the
// backward pass, MaxFeed and Accel on every axis, where on a line with blends
// s lies.
#include "blend_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace k418sim {
namespace {

constexpr double kPiD = 3.14159265358979323846;
constexpr double kInfD = std::numeric_limits<double>::infinity();

// Axes with the same limits (um/s, um/s^2), axis `special` with its own.
struct LimitSet {
    AxisLimits axis[8];
    explicit LimitSet(double maxFeed = 100000, double accel = 1e6)
    {
        for (AxisLimits &a : axis) {
            a.maxFeed = maxFeed;
            a.accel = accel;
            a.limitMin = -1e9;
            a.limitMax = 1e9;
        }
    }
};

// A line from `from` to `to` with its geometry, as the planner queues it.
Block Line(const std::vector<double> &from, const std::vector<double> &to, const AxisLimits lim[8])
{
    Block b;
    b.type = Block::Linear;
    for (size_t i = 0; i < 8; ++i) {
        b.start[i] = i < from.size() ? from[i] : 0;
        b.end[i] = i < to.size() ? to[i] : 0;
        b.moves[i] = b.end[i] != b.start[i];
    }
    b.movesMask = MovedAxes(b);
    const double arcLen = ProgrammedLength(b);
    b.L = b.sTarget = b.Lg;
    PathLimits(b, arcLen, lim);
    EndTangents(b);
    return b;
}

// ---- corner speed against the closed form ----------------------------------

// v^2 = a * delta * sin(theta/2) / (1 - sin(theta/2)), theta the angle
// between the two lines (pi - the turn phi): the corner speed of a blend of
// the radius JunctionRadius gives.
TEST(BlendMath, CornerSpeedMatchesTheClosedForm)
{
    struct Case {
        double turnDeg, deviation, accel;
    };
    const Case cases[] = {
        {90, 10, 1e6}, {45, 10, 1e6}, {135, 10, 1e6}, {10, 5, 2e6}, {170, 20, 5e5}, {1, 10, 1e6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.turnDeg);
        const double phi = c.turnDeg * kPiD / 180;
        const double theta = kPiD - phi;
        const double closed =
            std::sqrt(c.accel * c.deviation * std::sin(theta / 2) / (1 - std::sin(theta / 2)));
        const double R = JunctionRadius(c.deviation, std::cos(phi / 2));
        EXPECT_NEAR(CornerSpeed(c.accel, R, kInfD), closed, closed * 1e-9);
        // The velocity along the blend bounds it.
        EXPECT_EQ(CornerSpeed(c.accel, R, closed / 2), closed / 2);
    }
}

// The blend of a right angle in X-Y: its plane, what it allows of the axes,
// and its distance from the corner (the deviation), for every pair of axes
// with limits of their own.
TEST(BlendMath, BlendPlaneTakesTheLimitsOfTheAxesItMoves)
{
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            if (i == j)
                continue;
            SCOPED_TRACE(testing::Message() << "axes " << i << ", " << j);
            LimitSet lim;
            lim.axis[i].accel = 4e5;
            lim.axis[j].maxFeed = 5e4;
            double dir1[8] = {}, dir0[8] = {};
            dir1[i] = 1;
            dir0[j] = 1;
            Blend c;
            const BlendAllowance w = BlendPlane(dir1, dir0, 0, lim.axis, c);
            EXPECT_EQ(w.axes, (1u << i) | (1u << j));
            EXPECT_EQ(c.t[i], 1);
            EXPECT_EQ(c.n[j], 1);
            EXPECT_EQ(w.aN, 4e5);  // share 1 of each axis
            EXPECT_EQ(w.vN, 5e4);
            // The blend of R = JunctionRadius passes the corner at the deviation.
            c.R = JunctionRadius(10, std::cos(kPiD / 4));
            c.phi = kPiD / 2;
            double corner[8] = {};
            PutBlendShape(c, corner, std::tan(kPiD / 4));
            double mid[8];
            const BlendSines s = SinesAt(c, c.phi / 2);
            for (int k = 0; k < 8; ++k)
                mid[k] = BlendPos(c, k, s);
            EXPECT_NEAR(std::hypot(mid[i], mid[j]), 10, 1e-9);
        }
    }
}

// A corner without a blend: the axis whose velocity jumps most for its
// Accel bounds it to Accel * kCornerTime / jump.
TEST(BlendMath, CornerVelocityOfTheAxisThatJumpsMost)
{
    struct Case {
        double dir1[2], dir0[2];
        double expect;  // with Accel 1e6 on X, 2e6 on Y
    };
    const double r = std::sqrt(0.5);
    const Case cases[] = {
        {{1, 0}, {1, 0}, kInfD},                   // straight on: no jump
        {{1, 0}, {0, 1}, 1e6 * kCornerTime / 1},   // X jumps by 1, Y by 1 (Y allows more)
        {{1, 0}, {r, r}, 2e6 * kCornerTime / r},   // X jumps by 1 - r, Y by r
        {{1, 0}, {-1, 0}, 1e6 * kCornerTime / 2},  // reversal
    };
    LimitSet lim;
    lim.axis[1].accel = 2e6;
    for (const Case &c : cases) {
        double d1[8] = {c.dir1[0], c.dir1[1]}, d0[8] = {c.dir0[0], c.dir0[1]};
        const double v = CornerVelocity(d1, d0, lim.axis);
        if (std::isinf(c.expect)) {
            EXPECT_TRUE(std::isinf(v));
        } else {
            EXPECT_NEAR(v, std::min(c.expect, 1e6 * kCornerTime / std::fabs(d0[0] - d1[0])), 1e-6);
        }
    }
}

// ---- blend radius ----------------------------------------------------------

TEST(BlendMath, BlendRadiusWithinDeviationLinesAndBraking)
{
    const double phi = kPiD / 2;
    BlendCase base;
    base.deviation = 10;
    base.cosHalf = std::cos(phi / 2);
    base.tanHalf = std::tan(phi / 2);
    base.lenA = base.lenB = 1e5;
    base.D = 1e5;
    base.ve = 0;
    base.aA = base.aB = 1e6;
    base.aN = 1e6;
    base.cap = 1e5;
    const double full = JunctionRadius(10, base.cosHalf);
    struct Case {
        const char *what;
        double lenA, lenB, D, ve, cap;
        double expect;  // < 0: only a bound, see below
    };
    const Case cases[] = {
        {"long lines: the deviation", 1e5, 1e5, 1e5, 0, 1e5, full},
        {"short first line: a quarter of it", 40, 1e5, 40, 0, 1e5, 10 / base.tanHalf},
        {"short second line: a quarter of it", 1e5, 40, 1e5, 0, 1e5, 10 / base.tanHalf},
        {"the path is near the corner: D", 1e5, 1e5, 8, 0, 1e5, 8 / base.tanHalf},
        {"too fast to brake before the corner: none", 1e5, 1e5, 10, 1e5, 1e5, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BlendCase k = base;
        k.lenA = c.lenA;
        k.lenB = c.lenB;
        k.D = c.D;
        k.ve = c.ve;
        k.cap = c.cap;
        EXPECT_NEAR(BlendRadius(k), c.expect, c.expect * 1e-8);
    }
    // A slow feed does not shrink the blend below what braking to it allows,
    // but the corner velocity sqrt(aN R) stays reachable from ve over D - d.
    BlendCase k = base;
    k.ve = 2e4;
    k.D = 250;
    const double R = BlendRadius(k);
    ASSERT_GT(R, 0);
    const double v = CornerSpeed(k.aN, R, kInfD);
    EXPECT_LE(k.ve * k.ve - v * v, 2 * k.aA * (k.D - R * k.tanHalf) * (1 + 1e-9));
}

// ---- MaxFeed and Accel on every axis ---------------------------------------

TEST(BlendMath, PathLimitsTakeMaxFeedAndAccelOfEveryAxis)
{
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(testing::Message() << "axis " << i);
        LimitSet lim;
        lim.axis[i].maxFeed = 20000 + 1000 * i;
        lim.axis[i].accel = 3e5 + 1e4 * i;
        // Along axis i alone: its limits.
        std::vector<double> to(8, 0);
        to[i] = 5000;
        Block b = Line({}, to, lim.axis);
        EXPECT_DOUBLE_EQ(b.vAxis, lim.axis[i].maxFeed);
        EXPECT_DOUBLE_EQ(b.aPath, lim.axis[i].accel);
        EXPECT_EQ(b.movesMask, 1u << i);
        EXPECT_DOUBLE_EQ(b.dir0[i], 1);
        // Diagonally with the next axis: axis i's share is 1/sqrt(2).
        const int j = (i + 1) % 8;
        to[j] = 5000;
        b = Line({}, to, lim.axis);
        EXPECT_DOUBLE_EQ(b.vAxis, lim.axis[i].maxFeed * std::sqrt(2.0));
        EXPECT_DOUBLE_EQ(b.aPath, lim.axis[i].accel * std::sqrt(2.0));
        // A rapid block at 100 %: the axes' velocity; a feed: the feed.
        EXPECT_DOUBLE_EQ(Cap(b, 1.0), b.vAxis);
        b.feed = 1000;
        EXPECT_DOUBLE_EQ(Cap(b, 1.5), 1500);
    }
}

TEST(BlendMath, ArcIsHeldToItsCentripetalAcceleration)
{
    LimitSet lim(1e9, 1e6);
    // A quarter circle of radius 100 um in X-Y: v^2 / r <= Accel.
    Block b;
    b.type = Block::Arc;
    b.px = 0;
    b.py = 1;
    b.r0 = b.r1 = 100;
    b.a0 = 0;
    b.sweep = kPiD / 2;
    b.end[0] = 0;
    b.end[1] = 100;
    b.start[0] = 100;
    b.moves[0] = b.moves[1] = true;
    const double arcLen = ProgrammedLength(b);
    b.L = b.Lg;
    PathLimits(b, arcLen, lim.axis);
    EXPECT_NEAR(b.Lg, 50 * kPiD, 1e-9);
    EXPECT_NEAR(b.vAxis, std::sqrt(1e6 * 100), 1e-6);
    // Its position and direction at the middle, by the one arc formula.
    EXPECT_NEAR(PathPos(b, 0, b.L / 2), 100 * std::cos(kPiD / 4), 1e-9);
    EXPECT_NEAR(PathPos(b, 1, b.L / 2), 100 * std::sin(kPiD / 4), 1e-9);
    EXPECT_NEAR(PathVel(b, 0, b.L / 2, 1), -std::sin(kPiD / 4), 1e-12);
    EXPECT_NEAR(PathVel(b, 1, b.L / 2, 1), std::cos(kPiD / 4), 1e-12);
}

// ---- where on a line with blends s lies ------------------------------------

TEST(BlendMath, LocateOnLineFindsTheBlendOrTheStraightPart)
{
    Block b;
    b.type = Block::Linear;
    b.Lg = 1000;
    b.hasIn = b.hasOut = true;
    b.in.R = b.out.R = 10;
    b.in.phi = b.out.phi = kPiD / 2;
    b.in.h = b.out.h = 10 * kPiD / 4;  // half of the arc
    b.in.d = b.out.d = 10;             // R tan(phi / 2)
    SetLength(b);
    struct Case {
        double s;
        const Blend *blend;
        double along;  // on the straight part (or where the out blend starts)
    };
    const double h = b.in.h;
    const Case cases[] = {
        {0, &b.in, 0},           {h / 2, &b.in, 0},           {h, nullptr, 10},
        {h + 500, nullptr, 510}, {b.L - h - 1, nullptr, 989}, {b.L - h / 2, &b.out, 990 + h / 2},
        {b.L, &b.out, 990 + h},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.s);
        const LineSpot p = LocateOnLine(b, c.s);
        EXPECT_EQ(p.blend, c.blend);
        if (c.blend != &b.in) {
            EXPECT_NEAR(p.along, c.along, 1e-9);
        } else {
            EXPECT_NEAR(p.al, b.in.phi / 2 + c.s / b.in.R, 1e-12);
        }
        if (c.blend == &b.out) {
            EXPECT_NEAR(p.al, std::min((c.along - 990) / 10, b.out.phi / 2), 1e-12);
        }
    }
}

// ---- the backward pass -----------------------------------------------------

TEST(BlendMath, BackwardPassGivesEveryBlockTheEntryItCanBrakeFrom)
{
    struct Case {
        const char *what;
        std::vector<Speeds> in;
        std::vector<double> entry2;  // expected vEntry2
    };
    // vLimit2, brake2, vEntry2 (before the pass)
    const Case cases[] = {
        {"the last ends at rest: its brake length", {{100, 30, 0}, {100, 30, 0}, {100, 30, 0}}, {90, 60, 30}},
        {"the corner limits", {{10, 30, 0}, {100, 30, 0}, {5, 30, 0}}, {10, 35, 5}},
        {"a stop (no join) starts from rest", {{100, 30, 0}, {0, 30, 0}, {100, 30, 0}}, {30, 0, 30}},
        {"one block", {{100, 1000, 0}}, {100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Speeds> sp = c.in;
        EXPECT_TRUE(BackwardPass(
            sp.size(), [&](size_t k) -> Speeds & { return sp[k]; }, true));
        for (size_t k = 0; k < sp.size(); ++k)
            EXPECT_EQ(sp[k].vEntry2, c.entry2[k]) << "block " << k;
        // Again without `full`: nothing changes, the pass stops at the last block.
        std::vector<Speeds> again = sp;
        EXPECT_FALSE(BackwardPass(
            again.size(), [&](size_t k) -> Speeds & { return again[k]; }, false));
    }
    // A new block at the end raises the entries before it up to the first
    // that stays as it was, which ends the pass.
    std::vector<Speeds> sp = {{10, 30, 0}, {100, 30, 0}, {100, 30, 0}};
    BackwardPass(
        sp.size(), [&](size_t k) -> Speeds & { return sp[k]; }, true);
    sp.push_back({100, 30, 0});
    size_t visited = 0;
    EXPECT_FALSE(BackwardPass(
        sp.size(),
        [&](size_t k) -> Speeds & {
            ++visited;
            return sp[k];
        },
        false));
    EXPECT_EQ(sp[1].vEntry2, 90);
    EXPECT_EQ(sp[2].vEntry2, 60);
    EXPECT_EQ(sp[0].vEntry2, 10);
    EXPECT_EQ(visited, 4u);  // block 0 was looked at and stayed
}

TEST(BlendMath, ExactStopAtADeviationOfZero)
{
    struct Case {
        double deviation;
        bool exact;
    };
    const Case cases[] = {{0, true}, {-1, true}, {1e-9, false}, {10, false}};
    for (const Case &c : cases)
        EXPECT_EQ(ExactStop(c.deviation), c.exact) << c.deviation;
}

}  // namespace
}  // namespace k418sim
