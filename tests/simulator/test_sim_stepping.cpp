// One script of moves, inputs and commands run several ways on the manual
// clock: 1 ms at a time, from event to event (K418SimNextEventMs), 1 ms at
// a time with every reading taken between all steps and commands, and in
// long steps that pass over events. The
// machine must not depend on how time is cut up or on who looks at it, so
// the ways agree at every instant they share. Every reading also
// checks what a machine brought up to now must satisfy: nothing is due at
// the current instant, and the following-error bit matches the following
// errors read at the same instant.
#include "k418sim.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int64_t kEndMs = 4500;
// FEMax of X and Y: their fast moves light the following-error bit.
constexpr int32_t kFeMaxXY = 300;
constexpr int32_t kFeMaxOthers = 1000;

// What the program sees of the machine at one instant.
struct Reading {
    int64_t timeMs = 0;
    int32_t setPoint[8] = {};
    int32_t actual[8] = {};
    uint8_t status[4] = {};
    uint16_t sf = 0;
    int32_t dwell = 0;
    int32_t blocks = 0;  // finished interpolation blocks

    bool operator==(const Reading &) const = default;
};

std::string Describe(const Reading &r)
{
    std::ostringstream s;
    s << "t=" << r.timeMs << " ms, set-points";
    for (int32_t v : r.setPoint)
        s << ' ' << v;
    s << ", actual";
    for (int32_t v : r.actual)
        s << ' ' << v;
    s << std::hex << ", status " << int{r.status[0]} << ' ' << int{r.status[1]} << ' ' << int{r.status[2]}
      << ' ' << int{r.status[3]} << ", SF " << r.sf << std::dec << ", dwell " << r.dwell << ", blocks "
      << r.blocks;
    return s.str();
}

std::vector<int32_t> Axes(std::initializer_list<std::pair<int, int32_t>> set)
{
    std::vector<int32_t> p(8, K418_NO_VALUE);
    for (const auto &[axis, v] : set)
        p[static_cast<size_t>(axis)] = v;
    return p;
}

// One step of the script: at `atMs`, `run` calls the library and answers
// its result code.
struct Action {
    int64_t atMs;
    const char *what;
    std::function<int32_t(int32_t h)> run;
};

// Lines, arcs, the 0x8001 command, dwells (one of 0 ms), a feed hold and
// resume, override changes, a jog, an asynchronous move, a handwheel and a
// joystick, and a block stopped by a limit switch. Axes 0 to 2 interpolate,
// 3 jogs, 4 moves asynchronously, 5 follows the handwheel, 6 the joystick.
const std::vector<Action> &Script()
{
    static const std::vector<Action> script = {
        {0, "cycle start", [](int32_t h) { return K418ZyklusStart(h); }},
        {0, "line XY",
         [](int32_t h) {
             const auto p = Axes({{0, 20000}, {1, 10000}});
             return K418DoIPLLin(h, 8, p.data(), 6000, 0);
         }},
        {0, "CW quarter circle",
         [](int32_t h) {
             const auto p = Axes({{0, 10000}, {1, -10000}});
             return K418DoIPLCW(h, 8, p.data(), 3000, 0, 0, 1, 0, -10000);
         }},
        {0, "dwell 300 ms", [](int32_t h) { return K418DoDelay(h, 300, 0); }},
        {0, "dwell 0 ms", [](int32_t h) { return K418DoDelay(h, 0, 0); }},
        {0, "command 0x8001",
         [](int32_t h) {
             int32_t r = K418Write2(h, 0x0000, -15000);
             r |= K418Write2(h, 0x0100, 5000);
             r |= K418Write2(h, 0x0200, 2000);
             r |= K418Write2(h, 0x9000, 4000);
             return r | K418Write0(h, 0x8001);
         }},
        {0, "CCW half circle",
         [](int32_t h) {
             const auto p = Axes({{0, -10000}, {1, 0}});
             return K418DoIPLCCW(h, 8, p.data(), 2000, 0, 0, 1, -5000, 0);
         }},
        {0, "line back to 0",
         [](int32_t h) {
             const auto p = Axes({{0, 0}, {1, 0}, {2, 0}});
             return K418DoIPLLin(h, 8, p.data(), 5000, 1);
         }},
        {150, "feed hold", [](int32_t h) { return K418ZyklusStop(h); }},
        {400, "resume", [](int32_t h) { return K418ZyklusStart(h); }},
        {600, "override 60 %", [](int32_t h) { return K418SimSetOverride(h, 60); }},
        {900, "jog A", [](int32_t h) { return K418DoAxisHand(h, 3, 50, 0x0003); }},
        {1000, "asynchronous move", [](int32_t h) { return K418DoAxisAsync(h, 4, 25000, 3000, 0x0001); }},
        {1100, "handwheel on",
         [](int32_t h) {
             int32_t r = K418Write2(h, 0x0511, 1200);
             r |= K418Write2(h, 0x0512, 10);
             r |= K418Write2(h, 0x0513, 1);
             return r | K418Write1(h, 0x0554, 0x0201);
         }},
        {1150, "handwheel turned", [](int32_t h) { return K418SimSetEncoderInput(h, 2, 500); }},
        {1200, "joystick on",
         [](int32_t h) {
             int32_t r = K418Write2(h, 0x0611, 50);
             r |= K418Write1(h, 0x0656, 0x0303);
             return r | K418SimSetAnalogInput(h, 3, 50000);
         }},
        {1300, "jog released", [](int32_t h) { return K418DoAxisHand(h, 3, 0, 0xFFFF); }},
        {1400, "handwheel turned back across the wrap",
         [](int32_t h) { return K418SimSetEncoderInput(h, 2, 65000); }},
        {1700, "joystick reversed", [](int32_t h) { return K418SimSetAnalogInput(h, 3, 20000); }},
        {1800, "override 100 %", [](int32_t h) { return K418SimSetOverride(h, 100); }},
        {2500, "joystick and handwheel off",
         [](int32_t h) { return K418Write1(h, 0x0656, 0xFFFF) | K418Write1(h, 0x0554, 0xFFFF); }},
        // A dwell of 0 ms that starts at once, one that a cycle start starts.
        {2800, "dwell 0 ms, started at once", [](int32_t h) { return K418DoDelay(h, 0, 0); }},
        {2850, "hold, dwell 0 ms queued", [](int32_t h) { return K418ZyklusStop(h) | K418DoDelay(h, 0, 0); }},
        {2900, "resume the dwell", [](int32_t h) { return K418ZyklusStart(h); }},
        {3000, "fast long line X",
         [](int32_t h) {
             const auto p = Axes({{0, 200000}});
             return K418DoIPLLin(h, 8, p.data(), 6000, 0);
         }},
        {3600, "plus limit switch X", [](int32_t h) { return K418SimSetSwitch(h, 0, 1, 1); }},
        {3700, "limit cleared, line back",
         [](int32_t h) {
             int32_t r = K418SimSetSwitch(h, 0, 1, 0);
             r |= K418Restart(h, 0xFF01);
             r |= K418ZyklusStart(h);
             const auto p = Axes({{0, -10000}});
             return r | K418DoIPLLin(h, 8, p.data(), 3000, 0);
         }},
    };
    return script;
}

enum class Way { Millisecond, EventToEvent, ReadEverywhere, LongSteps };
const char *const kWayNames[] = {"1 ms steps", "event to event", "reads everywhere", "long steps"};
// The step of Way::LongSteps: several events fall into one.
constexpr int64_t kLongStepMs = 37;

class Stepping : public ::testing::Test {
protected:
    void TearDown() override { K418SimReset(); }

    // A fresh machine at 0 ms with the script's configuration.
    void Open()
    {
        k418test::ResetSimulator();
        K418SimSetManualClock(1);
        h = K418IFCInit(K418_IFC_PCI, 0);
        ASSERT_EQ(h, 0);
        const std::string path = ::testing::TempDir() + "k418_stepping.ini";
        std::ofstream(path) << "[Axis0]\nFEMax=" << kFeMaxXY << "\n[Axis1]\nFEMax=" << kFeMaxXY << "\n";
        ASSERT_EQ(K418XmtCFG(h, path.c_str()), 0);
        ASSERT_EQ(K418SimTimeMs(h), 0);
    }

    // The reading at the current instant, checked against what a machine
    // brought up to now satisfies; a broken rule is added to `problems`.
    Reading Read(const char *after)
    {
        Reading r;
        r.timeMs = K418SimTimeMs(h);
        AxisArray a;
        K418GetAxArray(h, 0x81, &a);
        std::copy(a.Axis, a.Axis + 8, r.setPoint);
        K418GetAxArray(h, 0x85, &a);
        std::copy(a.Axis, a.Axis + 8, r.actual);
        ControllerStatus st;
        K418GetStatus(h, &st);
        std::copy(st.Byte, st.Byte + 4, r.status);
        SpecialFunctionStatus sf;
        K418GetSFStatus(h, &sf);
        r.sf = sf.Bits;
        K418Read2(h, 0x8481, &r.dwell);
        K418Read2(h, K418_REG_BLOCKS_DONE, &r.blocks);
        K418VIst(h);

        // Nothing is left due at the instant the machine was brought to.
        if (K418SimNextEventMs(h) == 0)
            Problem(r, after, "an event due now was left unprocessed");
        // The following-error bit against the following errors (rounded to
        // whole um: a value within half a um of FEMax decides nothing).
        AxisArray fe;
        K418GetAxArray(h, 0xA2, &fe);
        bool above = false, below = true;
        for (int i = 0; i < 8; ++i) {
            const int32_t limit = i < 2 ? kFeMaxXY : kFeMaxOthers;
            const int32_t e = std::abs(fe.Axis[i]);
            above |= e > limit;
            below &= e < limit;
        }
        const bool bit = (r.status[0] & 0x10) != 0;
        if ((above && !bit) || (below && bit))
            Problem(r, after,
                    bit ? "following-error bit set, every error below FEMax"
                        : "following-error bit clear, an error above FEMax");
        return r;
    }

    void Problem(const Reading &r, const char *after, const std::string &what)
    {
        if (problems.size() < 5)
            problems.push_back(std::string(kWayNames[static_cast<int>(way_)]) + ": " + what + " after " +
                               after + " (" + Describe(r) + ")");
    }

    // Runs the script one way; answers the readings by instant (Millisecond
    // and ReadEverywhere: every ms; the others: every instant they stop at)
    // and the result codes of the actions, in script order.
    void Run(Way way, std::map<int64_t, Reading> &readings, std::vector<int32_t> &codes)
    {
        way_ = way;
        ASSERT_NO_FATAL_FAILURE(Open());
        const auto &script = Script();
        size_t next = 0;
        int64_t now = 0;
        for (;;) {
            if (way == Way::ReadEverywhere)
                Read("a step");
            for (; next < script.size() && script[next].atMs == now; ++next) {
                codes.push_back(script[next].run(h));
                if (way == Way::ReadEverywhere)
                    Read(script[next].what);
            }
            readings[now] = Read(next > 0 && script[next - 1].atMs == now ? script[next - 1].what : "a step");
            if (now >= kEndMs)
                break;
            int64_t step = 1;
            if (way == Way::EventToEvent || way == Way::LongSteps) {
                // To the next event (or kLongStepMs on), the next action or
                // the end, whichever comes first.
                step = kEndMs - now;
                if (next < script.size())
                    step = std::min(step, script[next].atMs - now);
                const int64_t event = way == Way::LongSteps ? kLongStepMs : K418SimNextEventMs(h);
                if (event > 0)
                    step = std::min(step, event);
            }
            K418SimAdvance(static_cast<uint32_t>(step));
            now += step;
            ASSERT_EQ(K418SimTimeMs(h), now);
        }
        ASSERT_EQ(next, script.size());
    }

    int32_t h = -1;
    Way way_ = Way::Millisecond;
    std::vector<std::string> problems;
};

// The first instant at which `other` differs from `reference`.
::testing::AssertionResult Agree(const std::map<int64_t, Reading> &reference,
                                 const std::map<int64_t, Reading> &other)
{
    for (const auto &[t, r] : other) {
        const auto it = reference.find(t);
        if (it == reference.end())
            return ::testing::AssertionFailure() << "no reading at " << t << " ms";
        if (!(it->second == r))
            return ::testing::AssertionFailure()
                   << "\n  1 ms steps: " << Describe(it->second) << "\n  this way:   " << Describe(r);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(Stepping, StepSizeAndReadsBetweenStepsChangeNothing)
{
    std::map<int64_t, Reading> ms, events, everywhere, longSteps;
    std::vector<int32_t> msCodes, eventCodes, everywhereCodes, longCodes;
    ASSERT_NO_FATAL_FAILURE(Run(Way::Millisecond, ms, msCodes));
    ASSERT_NO_FATAL_FAILURE(Run(Way::EventToEvent, events, eventCodes));
    ASSERT_NO_FATAL_FAILURE(Run(Way::ReadEverywhere, everywhere, everywhereCodes));
    ASSERT_NO_FATAL_FAILURE(Run(Way::LongSteps, longSteps, longCodes));
    for (const std::string &p : problems)
        ADD_FAILURE() << p;

    // Every action was accepted, in each way.
    EXPECT_EQ(msCodes, std::vector<int32_t>(Script().size(), 0));
    EXPECT_EQ(eventCodes, msCodes);
    EXPECT_EQ(everywhereCodes, msCodes);
    EXPECT_EQ(longCodes, msCodes);

    EXPECT_EQ(ms.size(), static_cast<size_t>(kEndMs + 1));
    EXPECT_TRUE(Agree(ms, everywhere)) << "reads between the steps";
    EXPECT_TRUE(Agree(ms, events)) << "event to event";
    EXPECT_TRUE(Agree(ms, longSteps)) << "long steps";
    // Far fewer stops than milliseconds: the jumps are real.
    EXPECT_LT(events.size(), ms.size() / 4);

    // The script reached what it is meant to try: each of these shows in
    // some reading of the 1 ms run.
    struct Seen {
        const char *what;
        std::function<bool(const Reading &)> test;
    } seen[] = {
        {"following-error bit", [](const Reading &r) { return (r.status[0] & 0x10) != 0; }},
        {"limit bit", [](const Reading &r) { return (r.status[0] & 0x01) != 0; }},
        {"feed hold with blocks present",
         [](const Reading &r) { return (r.status[1] & 0x10) == 0 && (r.status[0] & 0x20) != 0; }},
        {"a running dwell", [](const Reading &r) { return r.dwell > 0; }},
        {"jog, async, handwheel and joystick at once",
         [](const Reading &r) { return (r.sf & 0x78) == 0x78; }},
        {"a following error on axis A", [](const Reading &r) { return r.setPoint[3] != r.actual[3]; }},
    };
    for (const auto &s : seen) {
        bool found = false;
        for (const auto &[t, r] : ms)
            found |= s.test(r);
        EXPECT_TRUE(found) << s.what;
    }
    // Where the moves end: X and Y back at 0 after the XY blocks, X then
    // 10 mm back from where the limit switch stopped it; Z at 0; A moved;
    // the asynchronous move on its target; the handwheel at
    // 10 um * (500 - 1036) counts.
    const Reading &end = ms.rbegin()->second;
    EXPECT_EQ(end.status[0] & 0x20, 0) << Describe(end);
    EXPECT_EQ(end.sf, 0) << Describe(end);
    const Reading &stopped = ms.at(3650);
    EXPECT_EQ(end.setPoint[0], stopped.setPoint[0] - 10000);
    EXPECT_GT(stopped.setPoint[0], 40000);
    EXPECT_EQ(end.setPoint[1], 0);
    EXPECT_EQ(end.setPoint[2], 0);
    EXPECT_GT(end.setPoint[3], 0);
    EXPECT_EQ(end.setPoint[4], 25000);
    EXPECT_EQ(end.setPoint[5], 10 * (500 - 1036));
    // The five blocks of the first part and the line back finished; the
    // line that the limit switch stopped and the dwells do not count.
    EXPECT_EQ(stopped.blocks, 5);
    EXPECT_EQ(end.blocks, 6);
}
