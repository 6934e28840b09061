// Every way of moving an axis stays within the axis's MaxFeed and Accel:
// the set-points are sampled every 10 ms on the manual clock, and the speed
// and acceleration of every axis are measured from them.
#include "k418sim.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

constexpr int kSampleMs = 10;
// Set-points are whole micrometres: a speed from two of them may be off by
// 1 um per sample, an acceleration from three of them by 2 um.
constexpr double kSpeedTolerance = 1.0 * 60000.0 / kSampleMs / 1000.0;                      // mm/min
constexpr double kAccelTolerance = 2.0 / 1000.0 / (kSampleMs * 1e-3) / (kSampleMs * 1e-3);  // mm/s^2

// The shipped configuration (X: MaxFeed 6000 mm/min, Accel 1000 mm/s^2) and
// two axes that differ from it: Y slower, A a rotary axis.
constexpr double kMaxFeed[8] = {6000, 3000, 6000, 6000, 6000, 6000, 6000, 6000};
constexpr double kAccel[8] = {1000, 400, 1000, 1000, 1000, 1000, 1000, 1000};
constexpr int32_t kModulo[8] = {0, 0, 0, 360000, 0, 0, 0, 0};
const char *const kAxes = "[Axis1]\nMaxFeed=3000\nAccel=400\n[Axis3]\nModulo=360000\n";

class FeedLimits : public ::testing::Test {
protected:
    void TearDown() override { K418SimReset(); }

    // A fresh machine on the manual clock with the shipped k418.ini and
    // `extra` sections after it.
    void Open(const std::string &extra)
    {
        k418test::ResetSimulator();
        K418SimSetManualClock(1);
        h = K418IFCInit(K418_IFC_PCI, 0);
        ASSERT_EQ(h, 0);
        std::ifstream shipped(K418_EXAMPLES_DIR "/k418.ini");
        std::stringstream text;
        text << shipped.rdbuf() << '\n' << kAxes << extra;
        const std::string path = ::testing::TempDir() + "k418_feed_limits.ini";
        std::ofstream(path) << text.str();
        ASSERT_EQ(K418XmtCFG(h, path.c_str()), K418_OK);
    }

    struct Peaks {
        double speed[8] = {};  // mm/min
        double accel[8] = {};  // mm/s^2
    };
    // Samples the set-points every 10 ms for ms milliseconds; `midway` runs
    // once halfway through.
    Peaks Sample(int ms, const std::function<void()> &midway)
    {
        Peaks p;
        AxisArray prev, cur;
        K418GetAxArray(h, K418_SEL_POSITION, &prev);
        double vPrev[8] = {};
        for (int t = kSampleMs; t <= ms; t += kSampleMs) {
            if (midway && t == ms / 2 / kSampleMs * kSampleMs)
                midway();
            K418SimAdvance(kSampleMs);
            K418GetAxArray(h, K418_SEL_POSITION, &cur);
            for (int i = 0; i < 8; ++i) {
                double d = static_cast<double>(cur.Axis[i]) - prev.Axis[i];
                if (kModulo[i] > 0 && std::fabs(d) > kModulo[i] / 2.0)
                    d -= std::copysign(kModulo[i], d);
                const double v = d / 1000.0 / (kSampleMs * 1e-3);  // mm/s
                p.speed[i] = std::max(p.speed[i], std::fabs(v) * 60.0);
                p.accel[i] = std::max(p.accel[i], std::fabs(v - vPrev[i]) / (kSampleMs * 1e-3));
                vPrev[i] = v;
            }
            prev = cur;
        }
        return p;
    }

    int32_t h = -1;
};

int32_t Line(int32_t h, int32_t x, int32_t y, int32_t feed)
{
    int32_t p[8];
    for (auto &v : p)
        v = K418_NO_VALUE;
    p[0] = x;
    p[1] = y;
    return K418DoIPLLin(h, 8, p, feed, 0);
}

// Half a circle clockwise from where X and Y stand, over the top.
int32_t Arc(int32_t h, int32_t radius, int32_t feed)
{
    int32_t p[8];
    for (auto &v : p)
        v = K418_NO_VALUE;
    p[0] = 2 * radius;
    p[1] = 0;
    return K418DoIPLCW(h, 8, p, feed, 0, 0, 1, radius, 0);
}

int32_t HandwheelOn(int32_t h, int32_t feed, uint16_t mode)
{
    // 1 mm per increment on input 4; 800 increments lie ahead.
    int32_t r = K418Write2(h, 0x0011, feed);
    r |= K418Write2(h, 0x0012, 1000);
    r |= K418Write2(h, 0x0013, 1);
    r |= K418Write1(h, 0x0054, static_cast<uint16_t>(0x0400 | mode));
    K418SimSetEncoderInput(h, 4, 800);
    return r;
}

int32_t JoystickOn(int32_t h, int32_t raw, int32_t feed, uint16_t mode)
{
    K418SimSetAnalogInput(h, 2, raw);
    const int32_t r = K418Write2(h, 0x0011, feed);
    return r | K418Write1(h, 0x0056, static_cast<uint16_t>(0x0200 | mode));
}

}  // namespace

TEST_F(FeedLimits, NoWayOfMovingAnAxisPassesItsMaxFeedOrAccel)
{
    struct Case {
        const char *name;
        const char *config;                     // sections after the shipped configuration
        int override;                           // percent, 0..199
        int axis;                               // the axis whose peak speed is expected
        double speed;                           // its expected peak, mm/min
        std::function<int32_t(int32_t)> start;  // answers the result of the call under test
        std::function<void(int32_t)> midway;    // or null
    };
    const Case cases[] = {
        // Jogs: percent of MaxFeed, limited to 100 %; mm/min limited to MaxFeed.
        {"jog 1000 %", "", 100, 0, 6000, [](int32_t h) { return K418DoAxisHand(h, 0, 1000, 3); }, nullptr},
        {"jog 200 %", "", 100, 0, 6000, [](int32_t h) { return K418DoAxisHand(h, 0, 200, 3); }, nullptr},
        {"jog -20000 mm/min", "", 100, 0, 6000, [](int32_t h) { return K418DoAxisHand(h, 0, -20000, 1); },
         nullptr},
        {"jog INT32_MAX %", "", 100, 0, 6000, [](int32_t h) { return K418DoAxisHand(h, 0, INT32_MAX, 3); },
         nullptr},
        {"jog 100 %, override 199 %", "", 199, 0, 6000,
         [](int32_t h) { return K418DoAxisHand(h, 0, 100, 3); }, nullptr},
        {"jog 200 %, Poti aus, override 199 %", "", 199, 0, 6000,
         [](int32_t h) { return K418DoAxisHand(h, 0, 200, 0x23); }, nullptr},
        // The override scales the limited feed: 50 % of 6000 mm/min.
        {"jog 1000 %, override 50 %", "", 50, 0, 3000,
         [](int32_t h) { return K418DoAxisHand(h, 0, 1000, 3); }, nullptr},
        {"jog Y 150 %", "", 100, 1, 3000, [](int32_t h) { return K418DoAxisHand(h, 1, 150, 3); }, nullptr},
        {"jog rotary A 500 %, override 199 %", "", 199, 3, 6000,
         [](int32_t h) { return K418DoAxisHand(h, 3, 500, 3); }, nullptr},
        {"jog 1000 % reversed midway", "", 199, 0, 6000,
         [](int32_t h) { return K418DoAxisHand(h, 0, 1000, 3); },
         [](int32_t h) { K418DoAxisHand(h, 0, -1000, 3); }},
        {"jog 1000 %, override 10 % then 199 %", "", 10, 0, 6000,
         [](int32_t h) { return K418DoAxisHand(h, 0, 1000, 3); },
         [](int32_t h) { K418SimSetOverride(h, 199); }},
        // Asynchronous moves, also with the potentiometer at its top.
        {"async 20000 mm/min", "", 100, 0, 6000,
         [](int32_t h) { return K418DoAxisAsync(h, 0, 900000, 20000, 0x01); }, nullptr},
        {"async 300 %", "", 100, 0, 6000, [](int32_t h) { return K418DoAxisAsync(h, 0, 900000, 300, 0x03); },
         nullptr},
        {"async 100 %, potentiometer 199 %", "", 100, 0, 6000,
         [](int32_t h) {
             K418SimSetAnalogInput(h, 0, 65535);
             return K418DoAxisAsync(h, 0, 900000, 100, 0x03);
         },
         nullptr},
        {"async Y 50000 mm/min", "", 199, 1, 3000,
         [](int32_t h) { return K418DoAxisAsync(h, 1, -900000, 50000, 0x21); }, nullptr},
        {"async rotary A 1000 %", "", 100, 3, 6000,
         [](int32_t h) { return K418DoAxisAsync(h, 3, 700000, 1000, 0x23); }, nullptr},
        // Joystick and handwheel: the feed of register 0x11 and the override.
        {"joystick 100 %, full, override 199 %", "", 199, 0, 6000,
         [](int32_t h) { return JoystickOn(h, 65535, 100, 0x03); }, nullptr},
        {"joystick 20000 mm/min, full minus", "", 100, 0, 6000,
         [](int32_t h) { return JoystickOn(h, 0, 20000, 0x01); }, nullptr},
        {"joystick 300 %, full then reversed", "", 199, 0, 6000,
         [](int32_t h) { return JoystickOn(h, 65535, 300, 0x03); },
         [](int32_t h) { K418SimSetAnalogInput(h, 2, 0); }},
        {"handwheel 20000 mm/min", "", 100, 0, 6000, [](int32_t h) { return HandwheelOn(h, 20000, 0x01); },
         nullptr},
        {"handwheel 300 %, override 199 %", "", 199, 0, 6000,
         [](int32_t h) { return HandwheelOn(h, 300, 0x03); }, nullptr},
        {"handwheel no feed, override 199 %", "", 199, 0, 6000,
         [](int32_t h) { return HandwheelOn(h, 0, 0x01); }, nullptr},
        {"handwheel 300 % turned back", "", 199, 0, 6000, [](int32_t h) { return HandwheelOn(h, 300, 0x03); },
         [](int32_t h) { K418SimSetEncoderInput(h, 4, static_cast<int32_t>(65536 - 800)); }},
        // A reference feed above MaxFeed.
        {"reference run, RefFeed 20000", "[Axis0]\nRefFeed=20000\nRefSwitchDist=900000\n", 199, 0, 6000,
         [](int32_t h) { return K418DoAxisRef(h, 0); }, nullptr},
        // Interpolation: F times the override, held to MaxFeed.
        {"line F50000", "", 100, 0, 6000, [](int32_t h) { return Line(h, 900000, K418_NO_VALUE, 50000); },
         nullptr},
        {"line F50000, override 199 %", "", 199, 0, 6000,
         [](int32_t h) { return Line(h, 900000, K418_NO_VALUE, 50000); }, nullptr},
        {"line F3000, override 199 %", "", 199, 0, 5970,
         [](int32_t h) { return Line(h, 900000, K418_NO_VALUE, 3000); }, nullptr},
        {"rapid, override 199 %", "", 199, 0, 6000,
         [](int32_t h) { return Line(h, 900000, K418_NO_VALUE, 0); }, nullptr},
        {"diagonal F50000, override 199 %", "", 199, 1, 3000,
         [](int32_t h) { return Line(h, 90000, 90000, 50000); }, nullptr},
        {"corners F50000, override 199 %", "", 199, 0, 6000,
         [](int32_t h) {
             int32_t r = Line(h, 100000, 0, 50000);
             r |= Line(h, 0, 40000, 50000);
             r |= Line(h, -100000, 0, 50000);
             return r | Line(h, 0, -40000, 50000);
         },
         nullptr},
        // Arcs in X/Y: held by Y's 3000 mm/min, and a small one by the
        // acceleration toward its centre, sqrt(400 mm/s^2 * 5 mm).
        {"arc F50000, override 199 %", "", 199, 0, 3000, [](int32_t h) { return Arc(h, 100000, 50000); },
         nullptr},
        {"arc r 5 mm F50000, override 199 %", "", 199, 0, 2683, [](int32_t h) { return Arc(h, 5000, 50000); },
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.config);
        ASSERT_EQ(K418SimSetOverride(h, c.override), K418_OK);
        K418ZyklusStart(h);
        // A feed above the limit is not refused.
        EXPECT_EQ(c.start(h), K418_OK);
        const auto midway = c.midway ? std::function<void()>([&] { c.midway(h); }) : nullptr;
        const Peaks p = Sample(3000, midway);
        EXPECT_NEAR(p.speed[c.axis], c.speed, c.speed * 0.005 + kSpeedTolerance);
        for (int i = 0; i < 8; ++i) {
            EXPECT_LE(p.speed[i], kMaxFeed[i] + kSpeedTolerance) << "axis " << i;
            EXPECT_LE(p.accel[i], kAccel[i] + kAccelTolerance) << "axis " << i;
        }
    }
}
