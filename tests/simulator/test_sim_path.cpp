// The continuous path of the simulated controller on the manual clock:
// corners, long contours of short blocks, holds, aborts and dwells, sampled
// every millisecond as a machine would see its axes.
#include "k418codes.h"
#include "k418sim.h"
#include "manual_machine.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int32_t NV = K418_NO_VALUE;
constexpr double kPi = 3.14159265358979323846;

// One programmed block: a line to the absolute point (x, y, z) at `feed`
// mm/min, or a dwell of `ms`.
struct Move {
    int32_t x = 0, y = 0, z = 0;
    int32_t feed = 3000;
    int32_t dwellMs = -1;  // >= 0: a dwell instead of a line
    int arc = 0;           // 3: a counter-clockwise arc in X-Y around (i, j) from its start
    int32_t i = 0, j = 0;
};

Move Dwell(int32_t ms)
{
    Move m;
    m.dwellMs = ms;
    return m;
}

// What the axes show at one millisecond: set-points (um) and velocities
// (um/s, read as following errors with FETime 1000 ms).
struct Sample {
    int64_t ms = 0;
    double pos[3] = {};
    double vel[3] = {};
    int32_t blocks = 0;  // finished interpolation blocks
    double Speed() const { return std::sqrt(vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2]); }
};

// Axis limits of a case: Accel in mm/s^2 and MaxFeed in mm/min of X, Y, Z.
struct Limits {
    double accel[3] = {1000, 1000, 1000};
    double maxFeed[3] = {6000, 6000, 6000};
};

class Path : public k418test::ManualMachineTest {
protected:
    // The path deviation, the axes' limits, and following-error settings that
    // make the following error in um read the velocity in um/s and never halt.
    void Config(int32_t deviation, const Limits &lim = {}, int32_t queueDepth = 64)
    {
        std::string text = "[General]\nQueueDepth=" + std::to_string(queueDepth) +
                           "\nJunctionDeviation=" + std::to_string(deviation) + "\n";
        for (int i = 0; i < 3; ++i) {
            text += "[Axis" + std::to_string(i) + "]\nFETime=1000\nFEMax=2000000000\nFEFatal=2000000000\n";
            text += "Accel=" + std::to_string(lim.accel[i]) + "\nMaxFeed=" + std::to_string(lim.maxFeed[i]) +
                    "\n";
        }
        const std::string path = ::testing::TempDir() + "k418_path.ini";
        std::ofstream(path) << text;
        ASSERT_EQ(K418XmtCFG(h, path.c_str()), 0);
        limits = lim;
    }

    int32_t Queue(const Move &m)
    {
        if (m.dwellMs >= 0)
            return K418DoDelay(h, m.dwellMs, 0);
        const int32_t p[8] = {m.x, m.y, m.z, NV, NV, NV, NV, NV};
        if (m.arc == 3)
            return K418DoIPLCCW(h, 8, p, m.feed, 1, 0, 1, m.i, m.j);
        return K418DoIPLLin(h, 8, p, m.feed, 1);
    }

    Sample Take(int64_t ms)
    {
        Sample s;
        s.ms = ms;
        AxisArray pos{}, fe{};
        EXPECT_EQ(K418GetAxArray(h, K418_SEL_POSITION, &pos), 0);
        EXPECT_EQ(K418GetAxArray(h, K418_SEL_FOLLOWING, &fe), 0);
        for (int i = 0; i < 3; ++i) {
            s.pos[i] = pos.Axis[i];
            s.vel[i] = fe.Axis[i];
        }
        EXPECT_EQ(K418Read2(h, 0x8482, &s.blocks), 0);
        return s;
    }

    bool BlocksPresent()
    {
        ControllerStatus st{};
        K418GetStatus(h, &st);
        return (st.Byte[0] & k418::Status0::BlocksPresent) != 0;
    }

    // Starts the cycle and queues the moves whenever the queue has room (as
    // the program runner does), calling `at` and sampling every ms until no
    // block is left or `untilMs` has passed.
    std::vector<Sample> Run(const std::vector<Move> &moves, const std::function<void(int64_t)> &at = {},
                            int64_t untilMs = 100000)
    {
        std::vector<Sample> out;
        EXPECT_EQ(K418ZyklusStart(h), 0);
        size_t next = 0;
        for (int64_t ms = 0; ms <= untilMs; ++ms) {
            for (int32_t r; next < moves.size() && (r = Queue(moves[next])) != K418_ERR_QUEUE_FULL; ++next)
                EXPECT_EQ(r, 0) << "block " << next;
            if (at)
                at(ms);
            out.push_back(Take(ms));
            if (next == moves.size() && !BlocksPresent())
                break;
            K418SimAdvance(1);
        }
        return out;
    }

    // Checks that no axis went faster than its MaxFeed or changed its
    // velocity by more than its Accel allows within one ms.
    void ExpectWithinLimits(const std::vector<Sample> &run, const std::string &what)
    {
        int faults = 0;
        for (size_t k = 0; k < run.size() && faults < 5; ++k) {
            for (int i = 0; i < 3; ++i) {
                const double vMax = limits.maxFeed[i] * 1000 / 60;
                if (std::fabs(run[k].vel[i]) > vMax + 1) {
                    ADD_FAILURE() << what << ": axis " << i << " at " << run[k].vel[i]
                                  << " um/s, t=" << run[k].ms;
                    ++faults;
                }
                if (k == 0)
                    continue;
                // 1 ms at Accel, with the rounding of both velocities to 1 um/s.
                const double dvMax = limits.accel[i] * 1000 * 1e-3 + 2;
                const double dv = run[k].vel[i] - run[k - 1].vel[i];
                if (std::fabs(dv) > dvMax) {
                    ADD_FAILURE() << what << ": axis " << i << " changes by " << dv
                                  << " um/s in 1 ms (at most " << dvMax << "), t=" << run[k].ms;
                    ++faults;
                }
            }
        }
    }

    Limits limits;
};

// Distance of point p from the segment a-b.
double SegmentDistance(const double p[3], const double a[3], const double b[3])
{
    double ab2 = 0, t = 0;
    for (int i = 0; i < 3; ++i) {
        ab2 += (b[i] - a[i]) * (b[i] - a[i]);
        t += (p[i] - a[i]) * (b[i] - a[i]);
    }
    t = ab2 > 0 ? std::clamp(t / ab2, 0.0, 1.0) : 0;
    double d2 = 0;
    for (int i = 0; i < 3; ++i) {
        const double q = a[i] + t * (b[i] - a[i]) - p[i];
        d2 += q * q;
    }
    return std::sqrt(d2);
}

// Largest distance of the sampled set-points from the programmed polyline
// (starting at the origin).
double LargestDeviation(const std::vector<Move> &moves, const std::vector<Sample> &run)
{
    std::vector<std::array<double, 3>> pts{{0, 0, 0}};
    for (const Move &m : moves)
        if (m.dwellMs < 0)
            pts.push_back({double(m.x), double(m.y), double(m.z)});
    double worst = 0;
    for (const Sample &s : run) {
        double best = 1e300;
        for (size_t k = 1; k < pts.size(); ++k)
            best = std::min(best, SegmentDistance(s.pos, pts[k - 1].data(), pts[k].data()));
        worst = std::max(worst, best);
    }
    return worst;
}

double Distance(const Sample &s, double x, double y, double z)
{
    return std::sqrt((s.pos[0] - x) * (s.pos[0] - x) + (s.pos[1] - y) * (s.pos[1] - y) +
                     (s.pos[2] - z) * (s.pos[2] - z));
}

// A square of 20 mm sides in X-Y, counter-clockwise from the origin.
std::vector<Move> Square(int32_t feed = 3000)
{
    return {{20000, 0, 0, feed}, {20000, 20000, 0, feed}, {0, 20000, 0, feed}, {0, 0, 0, feed}};
}

// A regular polygon of `n` sides around (0, r) through the origin, once round.
std::vector<Move> Polygon(int n, double r, int32_t feed = 3000)
{
    std::vector<Move> m;
    for (int k = 1; k <= n; ++k) {
        const double a = -kPi / 2 + 2 * kPi * k / n;
        m.push_back({static_cast<int32_t>(std::lround(r * std::cos(a))),
                     static_cast<int32_t>(std::lround(r + r * std::sin(a))), 0, feed});
    }
    return m;
}

}  // namespace

TEST_F(Path, SquareSlowsAtItsCornersWithinTheDeviation)
{
    // Default axes (1000 mm/s^2): a 90 degree corner passed within delta has
    // the blend radius R = delta cos45 / (1 - cos45) and the velocity
    // sqrt(1000 mm/s^2 * R); its middle lies delta from the corner.
    // Exact stop: four trapezoids of 450 ms, each corner passed at rest (the
    // sample nearest to it lies within 1 ms of braking, 1 mm/s). A larger
    // deviation passes faster and takes less time.
    struct Case {
        int32_t deviation;
        double cornerSpeed;  // um/s at the corner
        double tolerance;    // um/s
    } cases[] = {
        {0, 0, 1002},
        {10, std::sqrt(1e6 * 10 * std::cos(kPi / 4) / (1 - std::cos(kPi / 4))), 150},
        {200, std::sqrt(1e6 * 200 * std::cos(kPi / 4) / (1 - std::cos(kPi / 4))), 660},
    };
    const double corners[3][2] = {{20000, 0}, {20000, 20000}, {0, 20000}};
    int64_t before = 1802;  // ms of the previous case
    for (const Case &c : cases) {
        SCOPED_TRACE("deviation " + std::to_string(c.deviation));
        Config(c.deviation);
        const std::vector<Move> square = Square();
        const std::vector<Sample> run = Run(square);
        const int64_t ms = run.back().ms;
        if (c.deviation == 0) {
            EXPECT_GE(ms, 1800);
            EXPECT_LE(ms, 1801);
        }
        EXPECT_LT(ms, before);
        before = ms;
        for (const auto &corner : corners) {
            // Where the path comes closest to the corner, and how fast it is there.
            const auto nearest =
                std::min_element(run.begin(), run.end(), [&](const Sample &a, const Sample &b) {
                    return Distance(a, corner[0], corner[1], 0) < Distance(b, corner[0], corner[1], 0);
                });
            EXPECT_NEAR(Distance(*nearest, corner[0], corner[1], 0), c.deviation, 1.5);
            EXPECT_NEAR(nearest->Speed(), c.cornerSpeed, c.tolerance);
            EXPECT_LT(nearest->Speed(), 50000);  // slower than the feed
        }
        EXPECT_LE(LargestDeviation(square, run), c.deviation + 1);
        ExpectWithinLimits(run, "square");
        EXPECT_EQ(run.back().blocks, 4);
        EXPECT_EQ(run.back().pos[0], 0);
        EXPECT_EQ(run.back().pos[1], 0);
        K418SimReset();
        SetUp();
    }
}

TEST_F(Path, ContoursKeepEveryAxisWithinItsAccelAndMaxFeed)
{
    Limits slowZ;
    slowZ.accel[2] = 200;
    slowZ.maxFeed[1] = 1200;
    struct Case {
        const char *name;
        std::vector<Move> moves;
        int32_t deviation;
        Limits limits;
    } cases[] = {
        {"square", Square(6000), 50, {}},
        {"turns of 30, 90 and 150 degrees",
         {{5000, 0, 0, 4000},
          {5000 + 4330, 2500, 0, 4000},
          {5000 + 4330, 7500, 0, 4000},
          {5000, 5000, 0, 4000},
          {10000, 5000, 0, 4000}},
         20,
         {}},
        {"polygon of 360 sides", Polygon(360, 20000), 10, {}},
        {"in space with a slow Z and Y",
         {{3000, 3000, 1000, 5000}, {6000, 3500, -1000, 5000}, {6500, 0, 0, 5000}, {0, 0, 2000, 5000}},
         100,
         slowZ},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Config(c.deviation, c.limits);
        const std::vector<Sample> run = Run(c.moves);
        ExpectWithinLimits(run, c.name);
        EXPECT_LE(LargestDeviation(c.moves, run), c.deviation + 1);
        EXPECT_EQ(run.back().blocks, static_cast<int32_t>(c.moves.size()));
        EXPECT_EQ(run.back().pos[0], c.moves.back().x);
        EXPECT_EQ(run.back().pos[1], c.moves.back().y);
        EXPECT_EQ(run.back().pos[2], c.moves.back().z);
        K418SimReset();
        SetUp();
    }
}

TEST_F(Path, PolygonOfShortBlocksRunsAtNearlyTheFeed)
{
    // 360 sides of 0.35 mm around a circle of 20 mm radius at 3000 mm/min:
    // 125.7 mm at 50 mm/s are 2.51 s, plus the ramps at the start and the end.
    // With exact stop each block is a triangle of 26 to 37 ms (a diagonal
    // side accelerates faster along the path than one along an axis).
    struct Case {
        int32_t deviation;
        int64_t minMs, maxMs;
    } cases[] = {
        {10, 2500, 2620},
        {0, 12000, 14000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("deviation " + std::to_string(c.deviation));
        Config(c.deviation);
        const std::vector<Sample> run = Run(Polygon(360, 20000));
        EXPECT_GE(run.back().ms, c.minMs);
        EXPECT_LE(run.back().ms, c.maxMs);
        if (c.deviation > 0) {
            // Between the ramps the path runs at the feed. (The ramps take
            // about twice as long as on a straight line, the path keeping its
            // velocity through the blends, half of every side.)
            for (size_t k = 120; k + 120 < run.size(); ++k)
                ASSERT_GE(run[k].Speed(), 0.98 * 50000) << "t=" << run[k].ms;
        }
        K418SimReset();
        SetUp();
    }
}

TEST_F(Path, OverrideChangesTheSpeedOfARunningContour)
{
    Config(10);
    const std::vector<Sample> run = Run(Polygon(360, 20000), [&](int64_t ms) {
        if (ms == 800) {
            EXPECT_EQ(K418SimSetOverride(h, 50), 0);
        }
        if (ms == 1600) {
            EXPECT_EQ(K418SimSetOverride(h, 120), 0);
        }
    });
    ASSERT_GT(run.size(), 2000u);
    EXPECT_NEAR(run[700].Speed(), 50000, 1000);
    EXPECT_NEAR(run[1000].Speed(), 25000, 500);
    EXPECT_NEAR(run[1800].Speed(), 60000, 1200);
    ExpectWithinLimits(run, "override");
    EXPECT_EQ(run.back().blocks, 360);
}

TEST_F(Path, FeedHoldAndAbortBrakeAlongThePathAcrossBlocks)
{
    // A straight line of 40 blocks of 0.5 mm at 3000 mm/min: braking from
    // 50 mm/s at 1000 mm/s^2 takes 1.25 mm, more than two blocks.
    std::vector<Move> line;
    for (int k = 1; k <= 40; ++k)
        line.push_back({k * 500, 0, 0, 3000});
    struct Case {
        const char *name;
        std::function<int32_t(int32_t)> stop;
        bool resumes;  // the rest of the line runs after a cycle start
    } cases[] = {
        {"feed hold", [](int32_t h) { return K418ZyklusStop(h); }, true},
        {"restart 0xFF05", [](int32_t h) { return K418Restart(h, 0xFF05); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Config(10);
        int32_t blocksAtStop = -1;
        double xAtStop = 0;
        const std::vector<Sample> run = Run(
            line,
            [&](int64_t ms) {
                if (ms == 200) {
                    const Sample s = Take(ms);
                    ASSERT_NEAR(s.Speed(), 50000, 10) << "at the feed before stopping";
                    blocksAtStop = s.blocks;
                    xAtStop = s.pos[0];
                    EXPECT_EQ(c.stop(h), 0);
                }
            },
            400);
        ASSERT_GE(blocksAtStop, 0);
        // From the stop on the velocity falls by 1 mm/s per ms to rest, 1.25 mm on.
        const Sample *rest = nullptr;
        for (size_t k = 201; k < run.size(); ++k) {
            const double dv = run[k].vel[0] - run[k - 1].vel[0];
            EXPECT_LE(dv, 0) << "t=" << run[k].ms;
            EXPECT_GE(dv, -1000 - 2) << "t=" << run[k].ms;
            if (rest == nullptr && run[k].vel[0] == 0)
                rest = &run[k];
        }
        ASSERT_NE(rest, nullptr);
        EXPECT_NEAR(rest->ms, 250, 2);
        EXPECT_NEAR(rest->pos[0] - xAtStop, 1250, 30);
        EXPECT_EQ(rest->pos[1], 0);
        EXPECT_EQ(run.back().pos[0], rest->pos[0]) << "stands after braking";
        if (c.resumes) {
            // Held: the blocks it passed while braking are done, the rest waits.
            EXPECT_GE(run.back().blocks, blocksAtStop + 2);
            EXPECT_TRUE(BlocksPresent());
            ASSERT_EQ(K418ZyklusStart(h), 0);
            for (int k = 0; k < 2000 && BlocksPresent(); ++k)
                K418SimAdvance(1);
            EXPECT_EQ(Take(0).pos[0], 20000);
            EXPECT_EQ(Take(0).blocks, 40);
        } else {
            // Aborted: the blocks braked through do not count, none is left.
            EXPECT_EQ(run.back().blocks, blocksAtStop);
            EXPECT_FALSE(BlocksPresent());
            ASSERT_EQ(K418ZyklusStart(h), 0);
            K418SimAdvance(500);
            EXPECT_EQ(Take(0).pos[0], rest->pos[0]);
        }
        K418SimReset();
        SetUp();
    }
}

TEST_F(Path, DwellsStopThePath)
{
    // The corner before the dwell is passed at rest, on the corner itself,
    // and the path stands there for the dwell.
    Config(10);
    const std::vector<Move> moves = {{10000, 0, 0, 3000}, Dwell(150), {10000, 10000, 0, 3000}};
    const std::vector<Sample> run = Run(moves);
    size_t first = 0, last = 0;
    for (size_t k = 0; k < run.size(); ++k) {
        if (run[k].pos[0] == 10000 && run[k].pos[1] == 0 && run[k].Speed() == 0) {
            if (first == 0)
                first = k;
            last = k;
        }
    }
    ASSERT_NE(first, 0u);
    EXPECT_GE(last - first, 149u);
    EXPECT_LE(last - first, 151u);
    EXPECT_EQ(run.back().pos[1], 10000);
}

TEST_F(Path, SpecialFunctionsOnAxesOfTheRunningContourAreRefused)
{
    // A line in X joined to a diagonal in X-Y: while the line runs, Y belongs
    // to the contour (with look-ahead) or is free (exact stop, the diagonal
    // then waits for the jog).
    struct Case {
        int32_t deviation;
        int32_t jog;  // result of the jog on Y
    } cases[] = {
        {10, K418_ERR_NOT_REFERENCED},
        {0, K418_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("deviation " + std::to_string(c.deviation));
        Config(c.deviation);
        const std::vector<Move> moves = {{10000, 0, 0, 3000}, {20000, 5000, 0, 3000}};
        int32_t y0 = 0;
        const std::vector<Sample> run = Run(moves, [&](int64_t ms) {
            if (ms == 50) {
                EXPECT_EQ(K418DoAxisHand(h, 1, 20, 0x0003), c.jog);
            }
            if (ms == 300 && c.jog == K418_OK) {
                y0 = static_cast<int32_t>(Take(ms).pos[1]);
                EXPECT_EQ(K418DoAxisHand(h, 1, 0, 0xFFFF), K418_OK);
            }
        });
        EXPECT_EQ(run.back().pos[0], 20000);
        // After a jog the diagonal starts where Y stood and ends on its end point.
        EXPECT_EQ(run.back().pos[1], 5000);
        if (c.jog == K418_OK) {
            EXPECT_GT(y0, 0);
        }
        K418SimReset();
        SetUp();
    }
}

TEST_F(Path, ArcsJoinTangentBlocksWithoutSlowing)
{
    // A line along X, a counter-clockwise arc of 30 degrees and 50 mm radius
    // that leaves it tangentially, then a line on along the arc's end
    // tangent (tangent) or straight along Y (a kink of 60 degrees, which the
    // path passes as slowly as lets each axis jump by at most Accel * 1 ms,
    // here 1 mm/s / cos 30 degrees in X; the sample nearest to it may lie
    // 1 ms of braking, 1 mm/s, away).
    Move arc{45000, 6699, 0, 3000};
    arc.arc = 3;
    arc.j = 50000;
    struct Case {
        const char *name;
        Move last;
        double lowest;  // um/s, the slowest the path gets between its ramps
        double highest;
    } cases[] = {
        {"tangent", {62321, 16699, 0, 3000}, 0.98 * 50000, 50000 + 2},
        {"kink", {45000, 26699, 0, 3000}, 0, 1000 / std::cos(kPi / 6) + 1000 + 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Config(10);
        const std::vector<Sample> run = Run({{20000, 0, 0, 3000}, arc, c.last});
        ASSERT_GT(run.size(), 300u);
        double lowest = 1e300;
        for (size_t k = 100; k + 100 < run.size(); ++k)
            lowest = std::min(lowest, run[k].Speed());
        EXPECT_GE(lowest, c.lowest);
        EXPECT_LE(lowest, c.highest);
        EXPECT_EQ(run.back().blocks, 3);
        EXPECT_EQ(run.back().pos[0], c.last.x);
        EXPECT_EQ(run.back().pos[1], c.last.y);
        K418SimReset();
        SetUp();
    }
}
