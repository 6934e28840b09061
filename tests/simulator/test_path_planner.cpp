// The path planner on its own: driven directly with the times the test
// passes in, without the C interface and without a machine (a small host
// stands in for it). Durations of lines, arcs and dwells, blend speeds, exact
// stop at every kind of join, hold, abort, limits and held axes.
#include "k418.h"
#include "path_planner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace k418sim {
namespace {

constexpr int32_t NV = K418_NO_VALUE;
constexpr double kPiD = 3.14159265358979323846;

// The machine's part: axes at rest where blocks left them.
class Host final : public PathHost {
public:
    double axes[8] = {};
    int started = 0;
    struct End {
        Block::Type type;
        bool reached;
    };
    std::vector<End> ended;
    int limits = 0;
    std::vector<Block> queued;

    void AxesAt(int64_t, double out[8]) const override { std::copy(axes, axes + 8, out); }
    void BlockStarts(Block &b) override
    {
        ++started;
        b.endCode = 0;
    }
    void BlockEnded(const Block &b, unsigned moved, const double at[8], bool reached) override
    {
        for (int i = 0; i < 8; ++i)
            if (moved & (1u << i))
                axes[i] = at[i];
        ended.push_back({b.type, reached});
    }
    void LimitReached() override { ++limits; }
    void BlockQueued(const Block &b) override { queued.push_back(b); }
};

// One block of a small program: a line to (x, y) at feed mm/min (0: rapid),
// an arc (cw or ccw around the centre (i, j) relative to its start) or a
// dwell.
struct Step {
    enum Kind { Line, Ccw, Cw, Dwell } kind = Line;
    int32_t x = 0, y = 0;
    int32_t feed = 600;
    int32_t i = 0, j = 0;
    int32_t ms = 0;
};
Step L(int32_t x, int32_t y, int32_t feed = 600)
{
    return Step{Step::Line, x, y, feed};
}
Step Arc(Step::Kind kind, int32_t x, int32_t y, int32_t i, int32_t j, int32_t feed = 600)
{
    return Step{kind, x, y, feed, i, j};
}
Step D(int32_t ms)
{
    Step s;
    s.kind = Step::Dwell;
    s.ms = ms;
    return s;
}

// What a run shows: when each block ended, the path velocity each moving
// block started with, and when the last thing ended.
struct Outcome {
    std::vector<int64_t> ends;
    std::vector<double> entries;
    int64_t total = 0;
};

class Planner : public ::testing::Test {
protected:
    // Axes of MaxFeed 6000 mm/min and Accel 1000 mm/s^2, travel +-1000 mm.
    void Configure(double deviation, double minLimit = -1e9, double maxLimit = 1e9)
    {
        PlannerLimits lim;
        for (AxisLimits &a : lim.axis) {
            a.maxFeed = 6000 * 1000.0 / 60.0;
            a.accel = 1e6;
            a.limitMin = minLimit;
            a.limitMax = maxLimit;
        }
        lim.junctionDeviation = deviation;
        P().SetLimits(lim);
    }
    // Queues the steps (at time t, absolute positions in X-Y).
    void Queue(const std::vector<Step> &steps, int64_t t = 0)
    {
        for (const Step &s : steps) {
            const int32_t p[8] = {s.x, s.y, NV, NV, NV, NV, NV, NV};
            const double feed = s.feed * 1000.0 / 60.0;
            switch (s.kind) {
                case Step::Line:
                    P().QueueLine(t, p, feed, 1);
                    break;
                case Step::Ccw:
                case Step::Cw:
                    ASSERT_TRUE(P().QueueArc(t, s.kind == Step::Cw, p, feed, 1, 0, 1, s.i, s.j));
                    break;
                case Step::Dwell:
                    P().QueueDwell(t, s.ms);
                    break;
            }
        }
    }
    // Notes the entry velocity of a moving block that started at t.
    void NoteStart(int64_t t, int &seen, Outcome &r)
    {
        if (H().started != seen && P().HasBlock() && P().Current().type != Block::Dwell && P().Path().t0 == t)
            r.entries.push_back(P().Path().v0);
        seen = H().started;
    }
    // Runs from t0 from event to event until nothing is due.
    Outcome RunOut(int64_t t0 = 0)
    {
        Outcome r;
        int seen = H().started;
        P().Resume(t0);
        P().StartNext(t0);
        NoteStart(t0, seen, r);
        for (int64_t t; (t = P().NextEvent()) >= 0;) {
            const size_t before = H().ended.size();
            P().Due(t);
            P().StartNext(t);
            for (size_t k = before; k < H().ended.size(); ++k)
                r.ends.push_back(t);
            NoteStart(t, seen, r);
            r.total = t;
        }
        return r;
    }
    // Queues the steps while held, then runs them.
    Outcome Program(double deviation, const std::vector<Step> &steps)
    {
        Configure(deviation);
        Queue(steps);
        return RunOut();
    }

    // A new host and planner.
    void Fresh()
    {
        hostBox = std::make_unique<Host>();
        plannerBox = std::make_unique<PathPlanner>(*hostBox);
    }
    Host &H() { return *hostBox; }
    PathPlanner &P() { return *plannerBox; }

    std::unique_ptr<Host> hostBox = std::make_unique<Host>();
    std::unique_ptr<PathPlanner> plannerBox = std::make_unique<PathPlanner>(*hostBox);
};

// ---- durations -------------------------------------------------------------

// Closed forms at Accel a = 1e6 um/s^2: a move of length L at v that
// reaches v takes L / v + v / a; a dwell its time.
TEST_F(Planner, DurationsOfLinesArcsAndDwells)
{
    struct Case {
        const char *what;
        std::vector<Step> steps;
        double seconds;
        std::vector<double> endsAt = {};  // when each block ends, s (empty: the last at `seconds`)
    };
    const double quarter = kPiD / 2 * 10000;  // quarter circle of 10 mm, um
    const Case cases[] = {
        {"a line of 10 mm at 600 mm/min", {L(10000, 0)}, 1.0 + 0.01},
        {"a rapid line of 20 mm (6000 mm/min)", {L(20000, 0, 0)}, 0.2 + 0.1},
        {"a line of 1 mm too short to reach its feed", {L(1000, 0, 6000)}, 2 * std::sqrt(1000 / 1e6)},
        {"a dwell of 250 ms", {D(250)}, 0.25},
        {"line, dwell, line", {L(10000, 0), D(250), L(0, 0)}, 2 * 1.01 + 0.25, {1.01, 1.26, 2.27}},
        {"line and line back: a stop at the reversal", {L(10000, 0), L(0, 0)}, 2 * 1.01, {1.01, 2.02}},
        {"a quarter arc of radius 10 mm", {Arc(Step::Ccw, 10000, 10000, 0, 10000)}, quarter / 10000 + 0.01},
        {"a full circle", {Arc(Step::Ccw, 0, 0, 0, 10000)}, 4 * quarter / 10000 + 0.01},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();  // each case on a planner of its own
        const Outcome r = Program(0, c.steps);
        EXPECT_NEAR(static_cast<double>(r.total), c.seconds * 1e6, 3.0);
        EXPECT_EQ(H().ended.size(), c.steps.size());
        const std::vector<double> endsAt = c.endsAt.empty() ? std::vector<double>{c.seconds} : c.endsAt;
        ASSERT_EQ(r.ends.size(), endsAt.size());
        for (size_t k = 0; k < endsAt.size(); ++k)
            EXPECT_NEAR(static_cast<double>(r.ends[k]), endsAt[k] * 1e6, 3.0) << "block " << k;
        for (const Host::End &e : H().ended)
            EXPECT_TRUE(e.reached);
    }
}

TEST_F(Planner, OverrideScalesTheFeed)
{
    Configure(0);
    P().SetOverride(0, 50);
    Queue({L(10000, 0)});
    const Outcome r = RunOut();
    EXPECT_NEAR(static_cast<double>(r.total), (2.0 + 0.005) * 1e6, 2.0);
    EXPECT_DOUBLE_EQ(H().axes[0], 10000);
}

// ---- blend speeds ----------------------------------------------------------

// The corner of two lines passes at sqrt(Accel * R), R the blend radius of
// the deviation: v^2 = a delta sin(theta/2) / (1 - sin(theta/2)).
TEST_F(Planner, BlendSpeedAtACornerIsTheClosedForm)
{
    struct Case {
        const char *what;
        int32_t x2, y2;  // the second line from (100 mm, 0)
        double theta;    // angle between the lines
    };
    const Case cases[] = {
        {"right angle", 100000, 100000, kPiD / 2},
        {"45 degrees turn", 200000, 100000, 3 * kPiD / 4},
        {"sharp 135 degrees turn", 0, 100000, kPiD / 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        const Outcome r = Program(10, {L(100000, 0, 6000), L(c.x2, c.y2, 6000)});
        ASSERT_EQ(r.entries.size(), 2u);
        const double half = std::sin(c.theta / 2);
        const double closed = std::sqrt(1e6 * 10 * half / (1 - half));
        EXPECT_NEAR(r.entries[1], closed, closed * 1e-6);
        EXPECT_EQ(r.entries[0], 0);
        // The path ends where it was programmed.
        EXPECT_NEAR(H().axes[0], c.x2, 1e-6);
        EXPECT_NEAR(H().axes[1], c.y2, 1e-6);
    }
}

// A tangent arc after a line passes at full speed: the block after the line
// starts with the feed.
TEST_F(Planner, TangentArcKeepsTheFeed)
{
    const Outcome r = Program(10, {L(10000, 0), Arc(Step::Ccw, 20000, 10000, 0, 10000)});
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_NEAR(r.entries[1], 10000, 1e-6);
    // Line and arc at 600 mm/min without a stop between them.
    EXPECT_NEAR(static_cast<double>(r.total), ((10000 + kPiD / 2 * 10000) / 10000 + 0.01) * 1e6, 2.0);
}

// ---- exact stop ------------------------------------------------------------

// With a deviation of 0 the path comes to rest at every join, whatever its
// kind; with a deviation it passes each of these joins moving.
TEST_F(Planner, ExactStopAtEveryKindOfJoin)
{
    struct Case {
        const char *what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"line into line", {L(10000, 0), L(10000, 10000)}},
        {"line into a tangent arc", {L(10000, 0), Arc(Step::Ccw, 20000, 10000, 0, 10000)}},
        {"arc into a tangent arc",
         {Arc(Step::Ccw, 10000, 10000, 0, 10000), Arc(Step::Cw, 20000, 20000, 10000, 0)}},
        {"nearly straight lines", {L(100000, 0, 6000), L(200000, 5, 6000)}},
        {"lines turned slightly", {L(100000, 0, 6000), L(200000, 1000, 6000)}},
        {"straight on through a block of no length", {L(10000, 0), L(10000, 0), L(20000, 0)}},
    };
    for (const double deviation : {0.0, 10.0}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", deviation " << deviation);
            Fresh();
            const Outcome r = Program(deviation, c.steps);
            ASSERT_FALSE(r.entries.empty());
            const double fastest = *std::max_element(r.entries.begin(), r.entries.end());
            if (deviation == 0) {
                EXPECT_EQ(fastest, 0) << "a block started moving";
            } else {
                EXPECT_GT(fastest, 0) << "every join stopped";
            }
            EXPECT_EQ(H().ended.size(), c.steps.size());
        }
    }
}

// ---- hold, abort, limits, held axes ----------------------------------------

TEST_F(Planner, HoldBrakesOnThePathAndResumeGoesOn)
{
    Configure(10);
    Queue({L(10000, 0), L(10000, 10000)});
    P().Resume(0);
    P().StartNext(0);
    P().Hold(500000);  // at 600 mm/min after 0.5 s: brakes within 50 um
    double x[8];
    for (int64_t t = P().NextEvent(); t >= 0; t = P().NextEvent()) {
        P().Due(t);
        P().StartNext(t);
    }
    EXPECT_EQ(P().Path().active, false);
    P().Positions(2000000, 1, x);
    EXPECT_NEAR(x[0], 4950 + 50, 1.0);  // 0.5 s: 50 um ramp + 4900 um, then 50 um braking
    EXPECT_TRUE(H().ended.empty());
    const Outcome r = RunOut(2000000);
    EXPECT_EQ(H().ended.size(), 2u);
    EXPECT_DOUBLE_EQ(H().axes[1], 10000);
    EXPECT_GT(r.total, 2000000);
}

TEST_F(Planner, AbortBrakesThroughTheBlocksItNeedsAndDropsTheRest)
{
    Configure(10);
    Queue({L(100000, 0, 6000), L(100200, 0, 6000), L(300000, 0, 6000), L(300000, 10000, 6000)});
    P().Resume(0);
    P().StartNext(0);
    // 1 mm before the end of the first block at full speed: braking takes
    // 5 mm, through the second block into the third.
    const int64_t t = 1040000;
    P().Due(t);
    P().StartNext(t);
    P().SetRunning(false);
    P().Abort(t);
    P().Replan(t);
    for (int64_t e; (e = P().NextEvent()) >= 0;) {
        P().Due(e);
        P().StartNext(e);
    }
    EXPECT_TRUE(P().Idle());
    for (const Host::End &e : H().ended)
        EXPECT_FALSE(e.reached);
    EXPECT_GT(H().axes[0], 100000);  // braked on beyond the first block
    EXPECT_LT(H().axes[0], 300000);
    EXPECT_EQ(H().axes[1], 0);
}

TEST_F(Planner, TravelLimitCutsTheBlockShort)
{
    Configure(10, -5000, 5000);
    Queue({L(10000, 0), L(0, 0)});
    RunOut();
    EXPECT_EQ(H().limits, 1);
    EXPECT_NEAR(H().axes[0], 5000, 1e-6);
    EXPECT_TRUE(P().Idle());  // the queue went with the stop
}

TEST_F(Planner, BlockOnAHeldAxisWaits)
{
    Configure(10);
    P().SetHeldAxes(2);  // Y
    Queue({L(0, 10000)});
    P().Resume(0);
    P().StartNext(0);
    EXPECT_FALSE(P().HasBlock());
    EXPECT_EQ(P().NextEvent(), -1);
    P().SetHeldAxes(0);
    const Outcome r = RunOut(1000);
    EXPECT_NEAR(static_cast<double>(r.total), 1000 + 1.01e6, 2.0);
}

TEST_F(Planner, QueuedBlocksAreObservedWithTheirEnds)
{
    Configure(10);
    P().SetObserving(true);
    H().axes[0] = 500;
    Queue({L(1000, NV), D(10), L(NV, 2000)});
    ASSERT_EQ(H().queued.size(), 3u);
    EXPECT_EQ(H().queued[0].start[0], 500);
    EXPECT_EQ(H().queued[0].end[0], 1000);
    EXPECT_EQ(H().queued[1].type, Block::Dwell);
    EXPECT_EQ(H().queued[1].start[0], 1000);
    EXPECT_EQ(H().queued[2].end[1], 2000);
    EXPECT_EQ(P().Queued(), 3u);
}

}  // namespace
}  // namespace k418sim
