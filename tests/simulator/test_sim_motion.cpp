// The motion engine on the manual clock: tables of physics cases.
#include "k418codes.h"
#include "k418sim.h"
#include "manual_machine.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

class Motion : public k418test::ManualMachineTest {
protected:
    void Config(const std::string &text)
    {
        const std::string path = ::testing::TempDir() + "k418_motion.ini";
        std::ofstream(path) << text;
        ASSERT_EQ(K418XmtCFG(h, path.c_str()), 0);
    }
    static std::vector<int32_t> Table(std::initializer_list<std::pair<int, int32_t>> set)
    {
        std::vector<int32_t> p(8, K418_NO_VALUE);
        for (const auto &[axis, v] : set)
            p[static_cast<size_t>(axis)] = v;
        return p;
    }
    int32_t Reg(uint16_t reg)
    {
        int32_t v = 0;
        EXPECT_EQ(K418Read2(h, reg, &v), 0);
        return v;
    }
    int32_t Pos(int axis) { return Reg(static_cast<uint16_t>(axis * 256 + 0x81)); }
    uint8_t Status(int byte)
    {
        ControllerStatus st;
        K418GetStatus(h, &st);
        return st.Byte[byte];
    }
    uint16_t SF()
    {
        SpecialFunctionStatus s;
        K418GetSFStatus(h, &s);
        return s.Bits;
    }
    // Advances until no block is present; answers the simulated ms it took.
    int64_t RunBlocks(int64_t limitMs = 10000000)
    {
        const int64_t t0 = K418SimTimeMs(h);
        while ((Status(0) & 0x20) && K418SimTimeMs(h) - t0 < limitMs) {
            const int64_t next = K418SimNextEventMs(h);
            K418SimAdvance(static_cast<uint32_t>(next > 0 ? next : 1));
        }
        return K418SimTimeMs(h) - t0;
    }
};

}  // namespace

TEST_F(Motion, LinearMovesTakeTheirTrapezoidTimeAndEndOnTarget)
{
    // Default axes: 6000 mm/min, 1000 mm/s^2.
    struct Case {
        int axis;
        int32_t distance;  // um
        int32_t feed;      // mm/min, 0 = rapid
        int64_t ms;        // expected duration
    } cases[] = {
        {0, 10000, 600, 1010},                       // 1 s at 10 mm/s plus 10 ms of ramps
        {1, -10000, 600, 1010}, {2, 100, 6000, 20},  // triangle: never reaches the feed
        {3, 50000, 0, 600},                          // rapid: 100 mm/s, ramps of 0.1 s
        {4, 50000, 99999, 600},                      // a feed above the axis limit is capped
    };
    for (const auto &c : cases) {
        const int32_t start = Pos(c.axis);
        const auto p = Table({{c.axis, c.distance}});
        ASSERT_EQ(K418DoIPLLin(h, 8, p.data(), c.feed, 0), 0);
        K418ZyklusStart(h);
        EXPECT_EQ(Status(1) & 0x10, 0x10);
        K418SimAdvance(static_cast<uint32_t>(c.ms - 2));
        EXPECT_NE(Pos(c.axis), start + c.distance) << "still moving";
        EXPECT_EQ(Status(0) & 0x20, 0x20);
        K418SimAdvance(3);
        EXPECT_EQ(Pos(c.axis), start + c.distance);
        EXPECT_EQ(Reg(static_cast<uint16_t>(c.axis * 256 + 0x85)), start + c.distance);
        EXPECT_EQ(Status(0) & 0x20, 0);
        EXPECT_EQ(Status(1) & k418::Status1::Interpolation,
                  k418::Status1::Interpolation);  // the cycle runs on
        EXPECT_EQ(K418VIst(h), 0);
        K418ZyklusStop(h);
        EXPECT_EQ(Status(1) & k418::Status1::Interpolation, 0);
    }
    // Absolute moves and NoValue axes that stay.
    const auto p = Table({{0, -2500}, {7, 1234}});
    ASSERT_EQ(K418DoIPLLin(h, 8, p.data(), 3000, 1), 0);
    K418ZyklusStart(h);
    RunBlocks();
    AxisArray arr;
    K418GetAxArray(h, 0x81, &arr);
    const int32_t expect[8] = {-2500, -10000, 100, 50000, 50000, 0, 0, 1234};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(arr.Axis[i], expect[i]) << i;
}

TEST_F(Motion, ArcsEndOnTheirEndPointAndStayOnTheirRadius)
{
    struct Case {
        bool cw;
        int px, py;
        int32_t ex, ey;  // relative end point
        int32_t cx, cy;  // centre relative to the start
        int helixAxis;   // moves along with the arc, or -1
    } cases[] = {
        {true, 0, 1, 10000, 10000, 10000, 0, -1},    // quarter CW from the left of the centre to the top
        {false, 0, 1, 10000, -10000, 10000, 0, -1},  // quarter CCW to the bottom
        {false, 1, 2, -5000, 5000, 0, 5000, 3},      // plane Y-Z, A follows linearly
        {true, 4, 0, 0, 0, 3000, 0, -1},             // full circle in the plane of axes 4 and 0
    };
    for (const auto &c : cases) {
        const int32_t sx = Pos(c.px), sy = Pos(c.py);
        const int32_t sh = c.helixAxis >= 0 ? Pos(c.helixAxis) : 0;
        std::vector<int32_t> p(8, K418_NO_VALUE);
        p[static_cast<size_t>(c.px)] = c.ex;
        p[static_cast<size_t>(c.py)] = c.ey;
        if (c.helixAxis >= 0)
            p[static_cast<size_t>(c.helixAxis)] = 4000;
        const auto fn = c.cw ? K418DoIPLCW : K418DoIPLCCW;
        ASSERT_EQ(
            fn(h, 8, p.data(), 1200, 0, static_cast<uint8_t>(c.px), static_cast<uint8_t>(c.py), c.cx, c.cy),
            0);
        K418ZyklusStart(h);
        const double mx = sx + c.cx, my = sy + c.cy;
        const double r = std::hypot(c.cx, c.cy);
        bool sawSide = false;
        for (int step = 0; step < 200 && (Status(0) & 0x20); ++step) {
            K418SimAdvance(20);
            const double d = std::hypot(Pos(c.px) - mx, Pos(c.py) - my);
            EXPECT_NEAR(d, r, 1.5) << "step " << step;
            // The direction: CW turns clockwise in the plane (cross product < 0).
            const double ax = sx - mx, ay = sy - my, bx = Pos(c.px) - mx, by = Pos(c.py) - my;
            const double cross = ax * by - ay * bx;
            if (std::fabs(cross) > r * 100) {
                if (!sawSide) {
                    EXPECT_EQ(cross < 0, c.cw) << "first turn";
                }
                sawSide = true;
            }
        }
        EXPECT_TRUE(sawSide);
        EXPECT_EQ(Status(0) & 0x20, 0);
        EXPECT_EQ(Pos(c.px), sx + c.ex);
        EXPECT_EQ(Pos(c.py), sy + c.ey);
        if (c.helixAxis >= 0) {
            EXPECT_EQ(Pos(c.helixAxis), sh + 4000);
        }
    }
}

TEST_F(Motion, BadArcsAndTablesQueueNothing)
{
    const auto p = Table({{0, 10000}, {1, 10100}});
    const auto ok = Table({{0, 10000}, {1, 10000}});
    struct Case {
        int count;
        const int32_t *pos;
        uint8_t px, py;
        int32_t result;
    } cases[] = {
        {8, p.data(), 0, 1, K418_ERR_RADIUS},    // end radius 10100 vs start radius 10000
        {8, ok.data(), 0, 0, K418_ERR_PLANE},    // the same axis twice
        {8, ok.data(), 8, 1, K418_ERR_PLANE},    // outside 0-7
        {8, ok.data(), 0, 255, K418_ERR_PLANE},  // "no choice" on the page
        {7, ok.data(), 0, 1, K418_ERR_COUNT},   {9, ok.data(), 0, 1, K418_ERR_COUNT},
        {8, nullptr, 0, 1, K418_ERR_COUNT},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(K418DoIPLCW(h, c.count, c.pos, 500, 0, c.px, c.py, 10000, 0), c.result);
        EXPECT_EQ(Status(0) & 0x20, 0);
    }
    EXPECT_EQ(K418DoIPLCW(h, 8, ok.data(), 500, 0, 0, 1, 10000, 0), 0);
    EXPECT_EQ(Status(0) & 0x20, 0x20);
}

TEST_F(Motion, QueueFullAndBlocksPresentFollowTheQueue)
{
    Config("[General]\nQueueDepth=4\n");
    const auto p = Table({{0, 1000}});
    EXPECT_EQ(Status(0) & 0x24, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Status(0) & 0x04, 0);
        ASSERT_EQ(K418DoIPLLin(h, 8, p.data(), 600, 0), 0);
        EXPECT_EQ(Status(0) & 0x20, 0x20);
    }
    EXPECT_EQ(Status(0) & 0x04, 0x04);
    EXPECT_EQ(K418DoIPLLin(h, 8, p.data(), 600, 0), K418_ERR_QUEUE_FULL);
    EXPECT_EQ(K418DoDelay(h, 10, 0), K418_ERR_QUEUE_FULL);
    K418ZyklusStart(h);  // the first block leaves the queue and runs
    EXPECT_EQ(Status(0) & 0x04, 0);
    EXPECT_EQ(K418DoDelay(h, 10, 0), 0);
    EXPECT_EQ(Status(0) & 0x04, 0x04);
    RunBlocks();
    EXPECT_EQ(Status(0) & 0x24, 0);
    EXPECT_EQ(Pos(0), 4000);
}

TEST_F(Motion, FeedHoldRampsDownAndResumes)
{
    const auto p = Table({{0, 10000}});
    K418DoIPLLin(h, 8, p.data(), 600, 0);
    K418ZyklusStart(h);
    K418SimAdvance(500);
    K418ZyklusStop(h);
    EXPECT_EQ(Status(1) & 0x10, 0);
    K418SimAdvance(50);  // the ramp down (10 ms) is over
    const int32_t held = Pos(0);
    EXPECT_GT(held, 4000);
    EXPECT_LT(held, 6000);
    K418SimAdvance(5000);
    EXPECT_EQ(Pos(0), held);
    EXPECT_EQ(Status(0) & 0x20, 0x20);
    EXPECT_EQ(K418SimNextEventMs(h), -1);
    K418ZyklusStart(h);
    EXPECT_EQ(Status(1) & 0x10, 0x10);
    RunBlocks();
    EXPECT_EQ(Pos(0), 10000);
}

TEST_F(Motion, OverrideScalesTheFeed)
{
    struct Case {
        int percent;
        double factor;
    } cases[] = {{100, 1.0}, {50, 2.0}, {25, 4.0}};
    const auto p = Table({{0, 100000}});
    int64_t base = 0;
    for (const auto &c : cases) {
        K418SimSetOverride(h, c.percent);
        K418DoIPLLin(h, 8, p.data(), 600, 0);
        K418ZyklusStart(h);
        const int64_t ms = RunBlocks();
        if (c.percent == 100)
            base = ms;
        EXPECT_NEAR(static_cast<double>(ms) / static_cast<double>(base), c.factor, 0.01) << c.percent;
    }
    // 0 % holds the move; raising it resumes.
    K418SimSetOverride(h, 0);
    K418DoIPLLin(h, 8, p.data(), 600, 0);
    K418SimAdvance(1000);
    const int32_t x = Pos(0);
    K418SimAdvance(1000);
    EXPECT_EQ(Pos(0), x);
    K418SimSetOverride(h, 199);
    RunBlocks();
    EXPECT_EQ(Pos(0), 400000);
}

TEST_F(Motion, ReferenceRunEndsReferencedAtTheReferencePosition)
{
    Config("[Axis1]\nRefPos=12345\nRefDir=1\nRefFeed=600\nRefSwitchDist=2000\n");
    ReferenceInfo ri;
    K418GetRefInfo(h, &ri);
    EXPECT_EQ(ri.ReferencedAxes, 0);
    ASSERT_EQ(K418DoAxisRef(h, 1), 0);
    EXPECT_EQ(SF(), 0x02);
    K418SimAdvance(100);
    EXPECT_EQ(Pos(1), 0);  // waits for the cycle
    K418ZyklusStart(h);
    EXPECT_EQ(Status(1) & 0x01, 0x01);
    K418SimAdvance(100);
    EXPECT_GT(Pos(1), 0);  // towards the switch in plus direction
    K418SimAdvance(400);
    EXPECT_EQ(SF(), 0);
    EXPECT_EQ(Pos(1), 12345);
    K418GetRefInfo(h, &ri);
    EXPECT_EQ(ri.ReferencedAxes, 0x02);
    // The reference switch trips the run at once; axis 8 does not exist.
    ASSERT_EQ(K418DoAxisRef(h, 2), 0);
    K418SimAdvance(10);
    K418SimSetSwitch(h, 2, 2, 1);
    EXPECT_EQ(Pos(2), 0);
    K418GetRefInfo(h, &ri);
    EXPECT_EQ(ri.ReferencedAxes, 0x06);
    EXPECT_EQ(K418DoAxisRef(h, 8), K418_ERR_AXIS);
    EXPECT_EQ(K418Restart(h, 0xFF02), 0);
    K418GetRefInfo(h, &ri);
    EXPECT_EQ(ri.ReferencedAxes, 0);
}

TEST_F(Motion, JogRunsWhileHeldAndStopsOnRelease)
{
    struct Case {
        int axis;
        int32_t feed;
        uint16_t mode;
        int override;
        int32_t after1s;  // position after 1 s
        int32_t final;    // after the release and its ramp
    } cases[] = {
        {2, 100, 3, 100, 95000, 100000},  // 100 % of 6000 mm/min, ramps of 0.1 s
        {3, -100, 3, 100, -95000, -100000},
        {4, 3000, 1, 50, 24688, 25000},     // mm/min, override 50 %: 25 mm/s, ramps of 25 ms
        {5, 3000, 0x21, 50, 48750, 50000},  // "Poti aus": the override does not count
    };
    for (const auto &c : cases) {
        K418SimSetOverride(h, c.override);
        ASSERT_EQ(K418DoAxisHand(h, c.axis, c.feed, c.mode), 0);
        K418ZyklusStart(h);
        EXPECT_EQ(SF(), 1u << c.axis);
        K418SimAdvance(1000);
        EXPECT_EQ(Pos(c.axis), c.after1s);
        EXPECT_EQ(K418DoAxisHand(h, c.axis, 0, 0xFFFF), 0);
        K418ZyklusStop(h);
        K418SimAdvance(1000);
        EXPECT_EQ(Pos(c.axis), c.final);
        EXPECT_EQ(SF(), 0);
    }
    EXPECT_EQ(K418DoAxisHand(h, 9, 100, 3), K418_ERR_AXIS);
    EXPECT_EQ(K418DoAxisHand(h, 0, 100, 2), K418_ERR_ARGUMENT);
}

TEST_F(Motion, AsyncMovesOnAModuloAxisTakeTheChosenWay)
{
    Config("[Axis3]\nModulo=360000\nMaxFeed=6000\n");
    struct Case {
        int32_t start, target;
        int option;     // bits 11-12
        int direction;  // +1 / -1
        int32_t way;    // um travelled
    } cases[] = {
        {350000, 10000, 0, -1, 340000}, {350000, 10000, 1, +1, 20000},  {350000, 10000, 2, +1, 20000},
        {350000, 10000, 3, -1, 340000}, {10000, 350000, 0, +1, 340000}, {10000, 350000, 1, +1, 340000},
        {10000, 350000, 2, -1, 20000},  {10000, 350000, 3, -1, 20000},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(K418SetAchsReg(h, 1, 3, c.start), 0);
        const uint16_t opts = static_cast<uint16_t>(0x8000 | (c.option << 11) | 0x20 | 0x01);
        ASSERT_EQ(K418DoAxisAsync(h, 3, c.target, 6000, opts), 0);
        K418ZyklusStart(h);
        EXPECT_EQ(SF(), 0x08);
        K418SimAdvance(50);
        const int32_t early = Pos(3);
        const int32_t moved =
            c.direction > 0 ? (early - c.start + 360000) % 360000 : (c.start - early + 360000) % 360000;
        EXPECT_GT(moved, 0) << c.option;
        EXPECT_LT(moved, 2000) << c.option;
        // 20 mm take 0.3 s at 100 mm/s; 340 mm take 3.5 s.
        K418SimAdvance(300);
        EXPECT_EQ(SF() == 0, c.way == 20000) << c.option;
        K418SimAdvance(4000);
        EXPECT_EQ(SF(), 0);
        EXPECT_EQ(Pos(3), c.target);
    }
    // Relative, potentiometer input 9 at 50 % halves the feed; 0xFFFF to 0x51 ends it.
    K418SimSetAnalogInput(h, 9, 16384);
    ASSERT_EQ(K418DoAxisAsync(h, 0, 100000, 6000, 0x2101), 0);
    K418SimAdvance(1000);
    EXPECT_EQ(Pos(0), 48750);  // 50 mm/s after a ramp of 50 ms
    EXPECT_EQ(K418Write1(h, 0x0051, 0xFFFF), 0);
    K418SimAdvance(1000);
    EXPECT_EQ(SF(), 0);
    EXPECT_EQ(Pos(0), 50000);
}

TEST_F(Motion, JoystickVelocityFollowsTheInput)
{
    K418ZyklusStart(h);
    ASSERT_EQ(K418Write2(h, 0x0411, 50), 0);      // 50 % of 6000 mm/min
    ASSERT_EQ(K418Write1(h, 0x0456, 0x0223), 0);  // input 2, percent, "Poti aus"
    struct Case {
        int32_t raw;
        int32_t feed;   // mm/min of the axis
        int16_t upper;  // selector 147
    } cases[] = {
        {32768, 0, 0}, {49152, 1500, 16384}, {16384, 1500, -16384}, {65535, 3000, 32767}, {0, 3000, -32768}};
    for (const auto &c : cases) {
        K418SimSetAnalogInput(h, 2, c.raw);
        K418SimAdvance(500);
        EXPECT_EQ(Reg(0x0491), c.feed) << c.raw;
        AxisArray arr;
        K418GetAxArray(h, 0x93, &arr);
        EXPECT_EQ(static_cast<int16_t>(static_cast<uint32_t>(arr.Axis[4]) >> 16), c.upper);
        EXPECT_EQ(arr.Axis[3], 0);
        // Far from the travel limits: no limit error, whether the axis moves or stands.
        EXPECT_EQ(Status(0) & 0x01, 0) << c.raw;
    }
    const int32_t before = Pos(4);
    K418SimSetAnalogInput(h, 2, 16384);
    K418SimAdvance(500);
    EXPECT_LT(Pos(4), before);
    EXPECT_EQ(K418Write1(h, 0x0456, 0xFFFF), 0);
    K418SimAdvance(500);
    EXPECT_EQ(SF(), 0);
    EXPECT_EQ(Reg(0x0491), 0);
}

TEST_F(Motion, HandwheelCountsBecomeMicrometresAcrossTheWrap)
{
    K418ZyklusStart(h);
    K418SimSetEncoderInput(h, 4, 65530);
    K418Write2(h, 0x0111, 100);
    K418Write2(h, 0x0112, 5000);  // 5000 um per 4000 increments
    K418Write2(h, 0x0113, 4000);
    ASSERT_EQ(K418Write1(h, 0x0154, 0x0423), 0);
    struct Case {
        int32_t count;
        int32_t pos;
    } cases[] = {{65530, 0}, {6, 15}, {65526, -5}, {3994, 5000}, {65530, 0}, {61530, -5000}};
    for (const auto &c : cases) {
        K418SimSetEncoderInput(h, 4, c.count);
        K418SimAdvance(1000);
        EXPECT_EQ(Pos(1), c.pos) << c.count;
        uint16_t v = 0;
        K418Read1(h, 0xD884, &v);
        EXPECT_EQ(v, static_cast<uint16_t>(c.count));
    }
    EXPECT_EQ(K418Write1(h, 0x0154, 0xFFFF), 0);
    K418SimAdvance(10);
    EXPECT_EQ(SF(), 0);
}

TEST_F(Motion, FollowingErrorBitsAndFaults)
{
    Config("[Axis0]\nFEMax=300\nFEFatal=450\n[Axis1]\nFEMax=300\n");
    K418ZyklusStart(h);
    // 60 % of 6000 mm/min = 60 mm/s, times 5 ms = 300 um: just not above apFEMax.
    K418DoAxisHand(h, 1, 60, 3);
    K418SimAdvance(500);
    EXPECT_EQ(Reg(0x01A2), 300);
    EXPECT_EQ(Status(0) & 0x10, 0);
    K418DoAxisHand(h, 1, 80, 3);
    K418SimAdvance(500);
    EXPECT_EQ(Reg(0x01A2), 400);
    EXPECT_EQ(Reg(0x0185), Pos(1) - 400);
    EXPECT_EQ(Status(0) & 0x52, 0x10);
    K418DoAxisHand(h, 1, 0, 0xFFFF);
    K418SimAdvance(500);
    EXPECT_EQ(Status(0) & 0x10, 0);
    // Above mpFEFatal: the axes stop and the general error is set.
    K418DoAxisHand(h, 0, 100, 3);
    K418SimAdvance(500);
    EXPECT_EQ(Status(0) & 0x42, 0x42);
    EXPECT_EQ(SF(), 0);
    EXPECT_EQ(K418DoAxisHand(h, 0, 10, 3), K418_ERR_FAULT);
    EXPECT_EQ(K418ZyklusStart(h), K418_ERR_FAULT);
    EXPECT_EQ(K418Restart(h, 0xFF01), 0);
    EXPECT_EQ(Status(0) & 0x42, 0);
    EXPECT_EQ(K418ZyklusStart(h), 0);
    // Faults set through the simulation control.
    struct Case {
        int kind;
        uint8_t bits;
        bool halts;
    } cases[] = {{1, 0x10, false}, {2, 0x42, true}, {3, 0x02, true}};
    for (const auto &c : cases) {
        K418ZyklusStart(h);
        K418DoAxisHand(h, 2, 10, 3);
        K418SimSetFault(h, c.kind, 1);
        EXPECT_EQ(Status(0) & 0x52, c.bits);
        EXPECT_EQ(SF() == 0, c.halts);
        K418SimSetFault(h, c.kind, 0);
        EXPECT_EQ(Status(0) & 0x52, 0);
        K418DoAxisHand(h, 2, 0, 0xFFFF);
        K418SimAdvance(500);
    }
}

TEST_F(Motion, LimitsStopTheAxes)
{
    Config("[Axis0]\nLimitMax=10000\n[Axis1]\nLimitMin=-10000\n");
    K418ZyklusStart(h);
    struct Case {
        int axis;
        int32_t feed;
        uint16_t mode;
        int32_t stop;
        uint8_t bit;
    } cases[] = {{0, 100, 3, 10000, 0x01}, {1, -100, 0x13, -10000, 0x00}};
    for (const auto &c : cases) {
        K418DoAxisHand(h, c.axis, c.feed, c.mode);
        K418SimAdvance(2000);
        EXPECT_EQ(Pos(c.axis), c.stop);
        EXPECT_EQ(Status(0) & 0x01, c.bit);
        K418DoAxisHand(h, c.axis, 0, 0xFFFF);
        K418Restart(h, 0xFF01);
        K418ZyklusStart(h);  // the restart ended the cycle
    }
    // A joystick held toward a travel limit stops there with a limit error.
    ASSERT_EQ(K418Write2(h, 0x0011, 100), 0);
    ASSERT_EQ(K418Write1(h, 0x0056, 0x0003), 0);
    EXPECT_EQ(Status(0) & 0x01, 0);
    K418SimSetAnalogInput(h, 0, 65535);
    K418SimAdvance(2000);
    EXPECT_EQ(Pos(0), 10000);
    EXPECT_EQ(Status(0) & 0x01, 0x01);
    K418Write1(h, 0x0056, 0xFFFF);
    K418SimSetAnalogInput(h, 0, 32768);
    K418Restart(h, 0xFF01);
    K418ZyklusStart(h);
    // A plus limit switch trips during a move: the block stops, the queue empties.
    const auto p = Table({{2, 50000}});
    K418DoIPLLin(h, 8, p.data(), 600, 0);
    K418DoIPLLin(h, 8, p.data(), 600, 0);
    K418SimAdvance(500);
    K418SimSetSwitch(h, 2, 1, 1);
    const int32_t at = Pos(2);
    EXPECT_EQ(Status(0) & 0x21, 0x01);
    K418SimAdvance(1000);
    EXPECT_EQ(Pos(2), at);
    K418SimSetSwitch(h, 2, 1, 0);
    K418Restart(h, 0xFF01);
    EXPECT_EQ(Status(0) & 0x01, 0);
}

TEST_F(Motion, LimitSwitchesShowInTheStatusAndStopABlockThatStartsTowardThem)
{
    // Each switch goes on while its axis stands and a block for it waits
    // for the cycle: the status shows the switch at once, and the block,
    // queued before the switch went on, stops where it starts when it runs
    // toward the switch and runs to its end when it runs away from it.
    struct Case {
        int axis, which;  // which: 0 minus, 1 plus limit switch
        int32_t move;     // um, relative
        bool stops;
    };
    const Case cases[] = {
        {0, 0, -2000, true},  {0, 0, 2000, false}, {3, 1, 2000, true},
        {3, 1, -2000, false}, {7, 0, -2000, true}, {7, 1, -2000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "axis " << c.axis << ", switch " << c.which << ", move " << c.move);
        EXPECT_EQ(Status(0) & 0x01, 0);
        const int32_t from = Pos(c.axis);
        const auto p = Table({{c.axis, c.move}});
        ASSERT_EQ(K418DoIPLLin(h, 8, p.data(), 600, 0), 0);
        K418SimAdvance(100);
        EXPECT_EQ(Pos(c.axis), from);  // the cycle is off: the block waits
        K418SimSetSwitch(h, c.axis, c.which, 1);
        EXPECT_EQ(Status(0) & 0x01, 0x01);
        ASSERT_EQ(K418ZyklusStart(h), 0);
        RunBlocks();
        EXPECT_EQ(Pos(c.axis), c.stops ? from : from + c.move);
        EXPECT_EQ(Status(0) & 0x01, 0x01);
        K418SimSetSwitch(h, c.axis, c.which, 0);
        EXPECT_EQ(Status(0) & 0x01, c.stops ? 0x01 : 0);  // a limit stop stays latched
        K418Restart(h, 0xFF01);                           // also ends the cycle
        EXPECT_EQ(Status(0) & 0x01, 0);
    }
}

TEST_F(Motion, InterfaceFaultHaltsUntilANewCommand)
{
    const auto p = Table({{0, 50000}});
    K418DoIPLLin(h, 8, p.data(), 600, 0);
    K418ZyklusStart(h);
    K418SimAdvance(500);
    K418SimSetIFCErr(h, -5);
    const int32_t at = Pos(0);
    EXPECT_EQ(K418GetIFCErr(h), -5);
    EXPECT_EQ(K418DoIPLLin(h, 8, p.data(), 600, 0), K418_ERR_FAULT);
    K418SimSetIFCErr(h, 0);
    K418SimAdvance(1000);
    EXPECT_EQ(Pos(0), at);
    EXPECT_EQ(Status(0) & 0x20, 0);
    EXPECT_EQ(K418DoIPLLin(h, 8, p.data(), 600, 0), 0);
    K418SimAdvance(1000);
    EXPECT_EQ(Pos(0), at);  // the cycle was stopped by the fault
    K418ZyklusStart(h);
    RunBlocks();
    EXPECT_EQ(Pos(0), at + 50000);
}

TEST_F(Motion, SpindleAndDwell)
{
    K418Write2(h, 0x9010, 6000);
    K418Write2(h, 0x8410, 0x10003);  // on clockwise at the start, off at the end
    ASSERT_EQ(K418DoDelay(h, 1500, 0), 0);
    EXPECT_EQ(Reg(0x9091), 0);
    K418ZyklusStart(h);
    EXPECT_EQ(Reg(0x8481), 1500);
    K418SimAdvance(500);
    EXPECT_EQ(Reg(0x9091), 3000);  // 6000 U/min per s
    EXPECT_EQ(Reg(0x8481), 1000);
    K418ZyklusStop(h);  // a held dwell waits
    K418SimAdvance(5000);
    EXPECT_EQ(Reg(0x8481), 1000);
    EXPECT_EQ(Reg(0x9091), 6000);
    K418ZyklusStart(h);
    K418SimAdvance(1000);
    EXPECT_EQ(Reg(0x8481), 0);
    EXPECT_EQ(Status(0) & 0x20, 0);
    K418SimAdvance(500);
    EXPECT_EQ(Reg(0x9091), 3000);  // off at the block end: ramps down
    K418SimAdvance(1000);
    EXPECT_EQ(Reg(0x9091), 0);
    EXPECT_EQ(K418SimNextEventMs(h), -1);
}

TEST_F(Motion, ClosingAPageEndsTheSpindleAndForgetsItsSettings)
{
    // The spindle page writes speed and outputs, then its dwell is refused:
    // the page's closing restart code must not leave them for a later block.
    K418Write2(h, K418_REG_SPINDLE_SPEED, 6000);
    K418Write2(h, K418_REG_SPINDLE_OUT, 0x10000);  // on clockwise at the start
    EXPECT_EQ(K418DoDelay(h, -1, 0), K418_ERR_ARGUMENT);
    EXPECT_EQ(K418Restart(h, k418::RestartCode::PageClosed), 0);
    EXPECT_EQ(Reg(K418_REG_SPINDLE_SPEED), 0);
    EXPECT_EQ(Reg(K418_REG_SPINDLE_OUT), 0);
    K418ZyklusStart(h);
    const auto p = Table({{0, 10000}});
    ASSERT_EQ(K418DoIPLLin(h, 8, p.data(), 600, 0), 0);
    K418SimAdvance(500);
    EXPECT_EQ(Reg(K418_REG_SPINDLE_ACTUAL), 0);
    RunBlocks();
    EXPECT_EQ(Pos(0), 10000);
    EXPECT_EQ(Reg(K418_REG_SPINDLE_ACTUAL), 0);

    // A running spindle ramps down (6000 U/min per s) and stays off.
    K418Write2(h, K418_REG_SPINDLE_SPEED, 6000);
    K418Write2(h, K418_REG_SPINDLE_OUT, 0x10000);
    ASSERT_EQ(K418DoDelay(h, 0, 0), 0);
    K418SimAdvance(1000);
    EXPECT_EQ(Reg(K418_REG_SPINDLE_ACTUAL), 6000);
    EXPECT_EQ(K418Restart(h, k418::RestartCode::PageClosed), 0);
    K418SimAdvance(500);
    EXPECT_EQ(Reg(K418_REG_SPINDLE_ACTUAL), 3000);
    K418SimAdvance(500);
    EXPECT_EQ(Reg(K418_REG_SPINDLE_ACTUAL), 0);
    EXPECT_EQ(Reg(K418_REG_SPINDLE_SPEED), 0);
    K418ZyklusStart(h);
    ASSERT_EQ(K418DoIPLLin(h, 8, p.data(), 600, 0), 0);
    RunBlocks();
    EXPECT_EQ(Reg(K418_REG_SPINDLE_ACTUAL), 0);
}

TEST_F(Motion, FollowingErrorsOfALineFollowItsPathVelocity)
{
    // FETime 5 ms: 60 mm/s give 300 um (FEMax), 90 mm/s 450 um (FEFatal).
    Config("[Axis0]\nFEMax=300\nFEFatal=450\n");
    struct Case {
        int32_t feed;  // mm/min
        uint8_t bits;  // following error, general error, fatal following error while it runs
        bool halts;
    };
    const Case cases[] = {{3000, 0x00, false}, {3600, 0x00, false}, {4200, 0x10, false}, {6000, 0x42, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "feed " << c.feed);
        ASSERT_EQ(K418ZyklusStart(h), 0);
        const int32_t from = Pos(0);
        const auto p = Table({{0, 50000}});
        ASSERT_EQ(K418DoIPLLin(h, 8, p.data(), c.feed, 0), 0);
        K418SimAdvance(300);
        EXPECT_EQ(Status(0) & 0x52, c.bits);
        RunBlocks();
        EXPECT_EQ(Status(0) & 0x10, 0);  // at rest again
        if (c.halts) {
            EXPECT_LT(Pos(0), from + 50000);
            EXPECT_EQ(K418Restart(h, 0xFF01), 0);
        } else {
            EXPECT_EQ(Pos(0), from + 50000);
        }
        EXPECT_EQ(Status(0) & 0x52, 0);
    }
}

TEST_F(Motion, LimitStopsAndFatalFollowingErrorsSwitchTheSpindleOff)
{
    Config("[Axis0]\nFEMax=300\nFEFatal=450\n[Axis1]\nLimitMax=10000\n");
    const auto toSwitch = Table({{2, 50000}});
    struct Case {
        const char *what;
        std::function<void()> trip;
        bool stops;
    } cases[] = {
        {"block at a limit switch",
         [&] {
             ASSERT_EQ(K418DoIPLLin(h, 8, toSwitch.data(), 600, 0), 0);
             K418SimAdvance(500);
             K418SimSetSwitch(h, 2, 1, 1);
         },
         true},
        {"jog at the travel limit", [&] { K418DoAxisHand(h, 1, 100, 3); }, true},
        {"jog at the travel limit, limit errors off", [&] { K418DoAxisHand(h, 1, 100, 0x13); }, false},
        {"fatal following error", [&] { K418DoAxisHand(h, 0, 100, 3); }, true},
        {"fatal following error (simulated fault)", [&] { K418SimSetFault(h, 2, 1); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        K418SimSetSwitch(h, 2, 1, 0);
        K418SimSetFault(h, 2, 0);
        K418Restart(h, k418::RestartCode::Reset);
        K418SimAdvance(5000);
        for (int axis = 0; axis < 8; ++axis)
            K418SetAchsReg(h, 1, static_cast<uint8_t>(axis), 0);
        ASSERT_EQ(K418ZyklusStart(h), 0);
        // A zero-length dwell switches the spindle on at 6000 U/min.
        K418Write2(h, K418_REG_SPINDLE_SPEED, 6000);
        K418Write2(h, K418_REG_SPINDLE_OUT, 0x10000);
        ASSERT_EQ(K418DoDelay(h, 0, 0), 0);
        K418SimAdvance(1000);
        ASSERT_EQ(Reg(K418_REG_SPINDLE_ACTUAL), 6000);
        c.trip();
        // Following errors are compared at each call: the first advance
        // finds the fatal one, the second covers the ramp down (1 s).
        K418SimAdvance(1000);
        K418SimAdvance(1000);
        EXPECT_EQ(Reg(K418_REG_SPINDLE_ACTUAL), c.stops ? 0 : 6000);
        EXPECT_EQ((Status(0) & (k418::Status0::LimitSwitch | k418::Status0::GeneralError)) != 0, c.stops);
    }
}

TEST_F(Motion, StartInterpolationBitFollowsTheCycleFromStartToStopOrRestart)
{
    const uint8_t bit = k418::Status1::Interpolation;
    EXPECT_EQ(Status(1) & bit, 0);
    // Set by the start even with nothing to run, kept while blocks come and go.
    ASSERT_EQ(K418ZyklusStart(h), 0);
    EXPECT_EQ(Status(1) & bit, bit);
    const auto p = Table({{0, 10000}});
    ASSERT_EQ(K418DoIPLLin(h, 8, p.data(), 600, 0), 0);
    EXPECT_EQ(Status(1) & bit, bit);
    RunBlocks();
    EXPECT_EQ(Status(0) & k418::Status0::BlocksPresent, 0);
    EXPECT_EQ(Status(1) & bit, bit);
    K418ZyklusStop(h);
    EXPECT_EQ(Status(1) & bit, 0);

    // Every restart code ends the cycle: the bit clears and nothing moves
    // until the next start.
    for (int32_t code :
         {k418::RestartCode::ClearErrors, k418::RestartCode::ClearErrorsAndReferences,
          k418::RestartCode::EndAll, k418::RestartCode::EndInterpolation,
          k418::RestartCode::EndSpecialFunctions, k418::RestartCode::SpindleOff, k418::RestartCode::EndDwell,
          k418::RestartCode::ForgetSpindle, k418::RestartCode::Reset}) {
        SCOPED_TRACE(code);
        K418Restart(h, k418::RestartCode::Reset);
        ASSERT_EQ(K418ZyklusStart(h), 0);
        ASSERT_EQ(K418DoIPLLin(h, 8, p.data(), 600, 0), 0);
        K418SimAdvance(200);
        EXPECT_EQ(Status(1) & bit, bit);
        EXPECT_EQ(K418Restart(h, code), 0);
        EXPECT_EQ(Status(1) & bit, 0);
        K418SimAdvance(100);  // a move still under way brakes to a stop
        ASSERT_EQ(K418DoIPLLin(h, 8, p.data(), 600, 0), 0);
        const int32_t held = Pos(0);
        K418SimAdvance(2000);
        EXPECT_EQ(Pos(0), held);
        EXPECT_EQ(Status(1) & bit, 0);
        ASSERT_EQ(K418ZyklusStart(h), 0);
        EXPECT_EQ(Status(1) & bit, bit);
        K418SimAdvance(500);
        EXPECT_NE(Pos(0), held);
    }
    // A code the controller does not know changes nothing.
    EXPECT_EQ(K418Restart(h, 0xFF04), K418_ERR_ARGUMENT);
    EXPECT_EQ(Status(1) & bit, bit);

    // A fault halts the cycle; a refused start does not set the bit.
    K418SimSetFault(h, 3, 1);
    EXPECT_EQ(Status(1) & bit, 0);
    EXPECT_EQ(K418ZyklusStart(h), K418_ERR_FAULT);
    EXPECT_EQ(Status(1) & bit, 0);
    K418SimSetFault(h, 3, 0);
    ASSERT_EQ(K418ZyklusStart(h), 0);
    EXPECT_EQ(Status(1) & bit, bit);
}

TEST_F(Motion, RestartCodes)
{
    const auto p = Table({{0, 50000}});
    struct Case {
        int32_t code;
        bool blocksEnd, sfEnd;
    } cases[] = {{0xFF03, true, true}, {0xFF05, true, false}, {0xFF11, false, true}, {0xFF01, false, false}};
    for (const auto &c : cases) {
        K418Restart(h, 0xFF15);
        K418ZyklusStart(h);
        K418DoIPLLin(h, 8, p.data(), 600, 0);
        K418DoIPLLin(h, 8, p.data(), 600, 0);
        K418DoAxisHand(h, 5, 10, 3);
        K418SimAdvance(200);
        EXPECT_EQ(K418Restart(h, c.code), 0);
        K418SimAdvance(500);  // the ramps are over
        EXPECT_EQ((Status(0) & 0x20) == 0, c.blocksEnd) << std::hex << c.code;
        EXPECT_EQ(SF() == 0, c.sfEnd) << std::hex << c.code;
    }
    EXPECT_EQ(K418Restart(h, 0xFF04), K418_ERR_ARGUMENT);
}

TEST_F(Motion, SameInputsGiveTheSameResults)
{
    auto run = [] {
        K418SimReset();
        K418SimSetManualClock(1);
        const int32_t hh = K418IFCInit(K418_IFC_PCI, 0);
        std::vector<int32_t> seen;
        int32_t pos[8] = {12345, -6789, 1, K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE, 5};
        K418DoIPLLin(hh, 8, pos, 777, 0);
        K418DoIPLCCW(hh, 8, pos, 333, 0, 0, 1, 3000, 4000);
        K418ZyklusStart(hh);
        K418DoAxisHand(hh, 4, 33, 3);
        for (int i = 0; i < 300; ++i) {
            K418SimAdvance(7);
            if (i == 100)
                K418SimSetOverride(hh, 77);
            AxisArray arr;
            K418GetAxArray(hh, 0x85, &arr);
            seen.insert(seen.end(), arr.Axis, arr.Axis + 8);
        }
        return seen;
    };
    const auto a = run();
    const auto b = run();
    EXPECT_EQ(a, b);
}

TEST_F(Motion, BlockCountFollowsTheFinishedBlocks)
{
    const auto blocks = [&] { return Reg(K418_REG_BLOCKS_DONE); };
    EXPECT_EQ(blocks(), 0);
    // A line of 1.01 s, a quarter circle, a dwell, command 0x8001 and a line
    // that moves nothing: every one but the dwell counts once it has ended.
    const auto line = Table({{0, 10000}});
    ASSERT_EQ(K418DoIPLLin(h, 8, line.data(), 600, 0), 0);
    const auto arc = Table({{0, 5000}, {1, 5000}});
    ASSERT_EQ(K418DoIPLCW(h, 8, arc.data(), 600, 0, 0, 1, 0, 5000), 0);
    ASSERT_EQ(K418DoDelay(h, 200, 0), 0);
    ASSERT_EQ(K418Write2(h, 0x0200, 3000), 0);
    ASSERT_EQ(K418Write2(h, K418_REG_IPL_FEED, 600), 0);
    ASSERT_EQ(K418Write0(h, K418_REG_IPL_EXECUTE), 0);
    const auto stay = Table({{0, 0}});
    ASSERT_EQ(K418DoIPLLin(h, 8, stay.data(), 600, 0), 0);
    K418ZyklusStart(h);
    K418SimAdvance(1008);
    EXPECT_EQ(blocks(), 0) << "the line still moves";
    K418SimAdvance(3);
    EXPECT_EQ(blocks(), 1);
    // From event to event the count grows as the blocks end, never while
    // the dwell runs; the line that moves nothing ends as it starts, at the
    // end of command 0x8001.
    std::vector<int32_t> seen = {blocks()};
    while (Status(0) & 0x20) {
        const int64_t next = K418SimNextEventMs(h);
        ASSERT_GT(next, 0);
        K418SimAdvance(static_cast<uint32_t>(next));
        if (blocks() != seen.back())
            seen.push_back(blocks());
        if (Reg(K418_REG_DWELL) > 0) {
            EXPECT_EQ(blocks(), 2) << "during the dwell";
        }
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 4}));

    // A block cut short does not count, nor do the blocks dropped behind it;
    // a block held and resumed counts when it ends.
    struct Case {
        const char *what;
        std::function<void()> interrupt;
        bool finishes;  // the first of the two blocks
    } cases[] = {
        {"feed hold and resume",
         [&] {
             K418ZyklusStop(h);
             K418SimAdvance(100);
             K418ZyklusStart(h);
         },
         true},
        {"restart 0xFF05", [&] { K418Restart(h, 0xFF05); }, false},
        {"restart 0xFF03", [&] { K418Restart(h, 0xFF03); }, false},
        {"plus limit switch", [&] { K418SimSetSwitch(h, 2, 1, 1); }, false},
        {"general error", [&] { K418SimSetFault(h, 3, 1); }, false},
        {"interface error", [&] { K418SimSetIFCErr(h, -2); }, false},
    };
    for (const auto &c : cases) {
        const int32_t before = blocks();
        const auto p = Table({{2, 10000}});
        ASSERT_EQ(K418DoIPLLin(h, 8, p.data(), 600, 0), 0) << c.what;
        ASSERT_EQ(K418DoIPLLin(h, 8, p.data(), 600, 0), 0) << c.what;
        K418SimAdvance(500);
        c.interrupt();
        K418SimAdvance(600);
        EXPECT_EQ(blocks(), before + (c.finishes ? 1 : 0)) << c.what;
        RunBlocks();
        EXPECT_EQ(blocks(), before + (c.finishes ? 2 : 0)) << c.what;
        // Back to a machine that runs blocks.
        K418SimSetSwitch(h, 2, 1, 0);
        K418SimSetFault(h, 3, 0);
        K418SimSetIFCErr(h, 0);
        K418Restart(h, 0xFF01);
        K418ZyklusStart(h);
    }
    const int32_t counted = blocks();
    EXPECT_EQ(counted, 6);
    // No restart code resets the count, not even the controller reset.
    K418Restart(h, 0xFF15);
    EXPECT_EQ(blocks(), counted);
    // A word stream reads it as any other 32-bit register.
    uint16_t stream[2] = {K418_REG_BLOCKS_DONE, 0};
    ASSERT_EQ(K418XmtBuffer(h, stream, 2), 0);
    EXPECT_EQ(stream[0], counted);
    EXPECT_EQ(stream[1], 0);

    // It counts per connection from its opening: a connection opened again
    // to the same machine starts at 0, and so does a second one.
    const int32_t second = K418IFCInit(K418_IFC_PCI, 1);
    ASSERT_GE(second, 0);
    int32_t v = -1;
    EXPECT_EQ(K418Read2(second, K418_REG_BLOCKS_DONE, &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(K418IFCInit(K418_IFC_PCI, 0), h) << "already open: the same connection";
    EXPECT_EQ(blocks(), counted);
    K418IFCDone(h);
    h = K418IFCInit(K418_IFC_PCI, 0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(blocks(), 0);
}
