// Machines of their own (K418SimOpenMachine): independent of the program's
// connection, its clock and its trace; their clock, travel limits and the
// observation of the blocks their queue accepts.
#include "k418sim.h"
#include "sim_check.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using k418test::TraceLines;

namespace {

constexpr int32_t NV = K418_NO_VALUE;

class SimOwnMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        k418test::ResetSimulator();
        K418SimSetManualClock(1);
    }
    void TearDown() override { K418SimReset(); }
};

int32_t SetPoint(int32_t handle, int axis)
{
    AxisArray a{};
    EXPECT_EQ(K418GetAxArray(handle, K418_SEL_POSITION, &a), K418_OK);
    return a.Axis[axis];
}

// Runs the machine's queue to its end on its own clock.
void RunOut(int32_t handle)
{
    for (int64_t next; (next = K418SimNextEventMs(handle)) >= 0;)
        ASSERT_EQ(K418SimAdvanceMachine(handle, static_cast<uint32_t>(std::max<int64_t>(next, 1))), K418_OK);
}

TEST_F(SimOwnMachine, NeitherReachedByInitNorByTheNewestHandle)
{
    const int32_t program = K418IFCInit(K418_IFC_PCI, 0);
    ASSERT_GE(program, 0);
    const int32_t own = K418SimOpenMachine(0);
    ASSERT_GE(own, 0);
    EXPECT_NE(own, program);
    // The program's interface reaches the program's machine again, and -1
    // still means the program's connection.
    EXPECT_EQ(K418IFCInit(K418_IFC_PCI, 0), program);
    const int32_t to[8] = {10000, NV, NV, NV, NV, NV, NV, NV};
    EXPECT_EQ(K418ZyklusStart(-1), K418_OK);
    EXPECT_EQ(K418DoIPLLin(-1, 8, to, 6000, 1), K418_OK);
    K418SimAdvance(60000);
    EXPECT_EQ(SetPoint(program, 0), 10000);
    EXPECT_EQ(SetPoint(own, 0), 0);
    // A second machine of its own is another machine again.
    const int32_t other = K418SimOpenMachine(0);
    EXPECT_NE(other, own);
    EXPECT_NE(other, program);
}

// The own clock moves only with K418SimAdvanceMachine; the library's clock,
// manual or real, leaves it alone, and it leaves the library's clock alone.
TEST_F(SimOwnMachine, ClockOfItsOwn)
{
    const int32_t program = K418IFCInit(K418_IFC_PCI, 0);
    const int32_t own = K418SimOpenMachine(0);
    K418ZyklusStart(program);
    K418ZyklusStart(own);
    const int32_t to[8] = {6000, NV, NV, NV, NV, NV, NV, NV};  // 6 mm at 600 mm/min: 0.6 s and ramps
    ASSERT_EQ(K418DoIPLLin(program, 8, to, 600, 1), K418_OK);
    ASSERT_EQ(K418DoIPLLin(own, 8, to, 600, 1), K418_OK);

    K418SimAdvance(5000);
    EXPECT_EQ(K418SimTimeMs(program), 5000);
    EXPECT_EQ(K418SimTimeMs(own), 0);
    EXPECT_EQ(SetPoint(program, 0), 6000);
    EXPECT_EQ(SetPoint(own, 0), 0);

    EXPECT_EQ(K418SimAdvanceMachine(own, 300), K418_OK);
    EXPECT_EQ(K418SimTimeMs(own), 300);
    EXPECT_EQ(K418SimTimeMs(program), 5000);
    const int32_t between = SetPoint(own, 0);
    EXPECT_GT(between, 0);
    EXPECT_LT(between, 6000);

    // The real clock does not move it either.
    K418SimSetManualClock(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(K418SimTimeMs(own), 300);
    EXPECT_EQ(SetPoint(own, 0), between);
    RunOut(own);
    EXPECT_EQ(SetPoint(own, 0), 6000);

    // Only machines of their own have such a clock.
    EXPECT_EQ(K418SimAdvanceMachine(program, 10), K418_ERR_HANDLE);
    EXPECT_EQ(K418SimAdvanceMachine(99, 10), K418_ERR_HANDLE);
}

// One step to the next event with the status there answers, moves and
// leaves the machine exactly as the calls it stands for, made one after the
// other; and it adds no trace line, also on a traced machine.
TEST_F(SimOwnMachine, AdvanceToNextEventAsTheSingleCalls)
{
    const int32_t program = K418IFCInit(K418_IFC_PCI, 0);
    const int32_t single = K418SimOpenMachine(0);
    const int32_t combined = K418SimOpenMachine(1);
    k418test::StartTrace();
    // Moves that fill the queue, an arc, a dwell and a reference run, so
    // that the steps see the queue, the blocks and a special function.
    for (const int32_t h : {single, combined}) {
        K418ZyklusStart(h);
        for (int i = 1; i <= 40; ++i) {
            const int32_t to[8] = {i * 700, (i % 3) * 400, NV, NV, NV, NV, NV, NV};
            K418DoIPLLin(h, 8, to, i % 5 == 0 ? 0 : 3000, 1);
        }
        const int32_t arcEnd[8] = {30000, 0, NV, NV, NV, NV, NV, NV};
        K418DoIPLCW(h, 8, arcEnd, 2000, 1, 0, 1, 29000, 0);
        K418DoDelay(h, 250, 0);
        K418DoAxisRef(h, 2);
    }
    int steps = 0;
    for (;;) {
        const int64_t next = K418SimNextEventMs(single);
        ControllerStatus expected{};
        SpecialFunctionStatus expectedSpecial{};
        if (next >= 0) {
            ASSERT_EQ(K418SimAdvanceMachine(single, static_cast<uint32_t>(std::max<int64_t>(next, 1))),
                      K418_OK);
            K418GetStatus(single, &expected);
            K418GetSFStatus(single, &expectedSpecial);
        }
        ControllerStatus st{};
        SpecialFunctionStatus special{};
        const int64_t advanced = K418SimAdvanceToNextEvent(combined, &st, &special);
        ASSERT_EQ(advanced, next < 0 ? -1 : std::max<int64_t>(next, 1)) << "step " << steps;
        if (next < 0)
            break;
        ++steps;
        EXPECT_EQ(K418SimTimeMs(combined), K418SimTimeMs(single)) << "step " << steps;
        EXPECT_EQ(std::memcmp(st.Byte, expected.Byte, sizeof st.Byte), 0) << "step " << steps;
        EXPECT_EQ(special.Bits, expectedSpecial.Bits) << "step " << steps;
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_EQ(SetPoint(combined, axis), SetPoint(single, axis)) << "step " << steps;
    }
    EXPECT_GT(steps, 40);
    // Either answer may be left out.
    EXPECT_EQ(K418SimAdvanceToNextEvent(combined, nullptr, nullptr), -1);
    for (const auto &l : TraceLines())
        EXPECT_EQ(l.find("AdvanceToNextEvent"), std::string::npos) << l;
    // Only machines of their own are stepped.
    const int32_t to[8] = {1000, NV, NV, NV, NV, NV, NV, NV};
    K418ZyklusStart(program);
    K418DoIPLLin(program, 8, to, 100, 1);
    EXPECT_EQ(K418SimAdvanceToNextEvent(program, nullptr, nullptr), -1);
    EXPECT_EQ(K418SimAdvanceToNextEvent(99, nullptr, nullptr), -1);
    EXPECT_EQ(K418SimTimeMs(program), 0);
}

// The status, and the step to the next event while the status is busy,
// in one call: as the single calls one after the other, on a queue that is
// kept full (64 blocks by default) as a program check keeps it.
TEST_F(SimOwnMachine, StatusOrAdvanceAsTheSingleCalls)
{
    const int32_t single = K418SimOpenMachine(0);
    const int32_t combined = K418SimOpenMachine(0);
    const uint8_t busy = K418_ST0_QUEUE_FULL;
    const uint8_t stop = K418_ST0_STOP_BITS;
    for (const int32_t h : {single, combined})
        K418ZyklusStart(h);
    int queued = 0, stepped = 0, rounds = 0;
    for (; rounds < 10000; ++rounds) {
        ControllerStatus expected{};
        K418GetStatus(single, &expected);
        int64_t expectedStep = 0;
        if ((expected.Byte[0] & busy) != 0 && (expected.Byte[0] & stop) == 0) {
            expectedStep = K418SimNextEventMs(single);
            if (expectedStep >= 0) {
                expectedStep = std::max<int64_t>(expectedStep, 1);
                K418SimAdvanceMachine(single, static_cast<uint32_t>(expectedStep));
                K418GetStatus(single, &expected);
            }
        }
        ControllerStatus st{};
        ASSERT_EQ(K418SimStatusOrAdvance(combined, busy, stop, &st), expectedStep) << "round " << rounds;
        EXPECT_EQ(std::memcmp(st.Byte, expected.Byte, sizeof st.Byte), 0) << "round " << rounds;
        EXPECT_EQ(K418SimTimeMs(combined), K418SimTimeMs(single)) << "round " << rounds;
        EXPECT_EQ(SetPoint(combined, 0), SetPoint(single, 0)) << "round " << rounds;
        stepped += expectedStep > 0;
        if ((st.Byte[0] & busy) != 0)
            continue;
        if (queued == 120)
            break;
        ++queued;
        const int32_t to[8] = {queued * 500, (queued % 4) * 300, NV, NV, NV, NV, NV, NV};
        for (const int32_t h : {single, combined})
            ASSERT_EQ(K418DoIPLLin(h, 8, to, queued % 7 == 0 ? 0 : 4000, 1), K418_OK);
    }
    EXPECT_EQ(queued, 120);
    EXPECT_GT(stepped, 10);
    // A status with a stop bit is answered without a step.
    ControllerStatus st{};
    EXPECT_EQ(K418SimStatusOrAdvance(combined, 0xFF, 0xFF, &st), 0);
    // Nothing filled without memory or a machine of its own.
    EXPECT_EQ(K418SimStatusOrAdvance(combined, busy, stop, nullptr), -1);
    EXPECT_EQ(K418SimStatusOrAdvance(99, busy, stop, &st), -1);
}

TEST_F(SimOwnMachine, TracedOnlyWhenAsked)
{
    const int32_t program = K418IFCInit(K418_IFC_PCI, 0);
    const int32_t quiet = K418SimOpenMachine(0);
    const int32_t traced = K418SimOpenMachine(1);
    k418test::StartTrace();
    const int32_t to[8] = {1000, NV, NV, NV, NV, NV, NV, NV};
    for (const int32_t h : {program, quiet, traced}) {
        ControllerStatus st{};
        AxisLabels labels{};
        K418GetStatus(h, &st);
        K418GetAxLabels(h, &labels);
        K418DoIPLLin(h, 8, to, 100, 1);
        K418DoIPLCW(h, 8, to, 100, 1, 0, 1, 500, 0);
        uint16_t words[3] = {K418_REG_IPL_FEED, 100, 0};
        K418XmtBuffer(h, words, 3);
    }
    K418IFCDone(quiet);
    K418IFCDone(traced);
    const auto lines = TraceLines();
    for (const int32_t h : {program, traced}) {
        const std::string p = "(" + std::to_string(h) + ", ";
        for (const char *name :
             {"K418GetStatus", "K418GetAxLabels", "K418DoIPLLin", "K418DoIPLCW", "K418XmtBuffer"})
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string &l) { return l.rfind(name + p, 0) == 0; }),
                      1)
                << name << p;
    }
    EXPECT_EQ(k418test::FindLine(lines, "K418IFCDone(" + std::to_string(traced) + ") = -"),
              static_cast<int>(lines.size()) - 1);
    const std::string q = "(" + std::to_string(quiet) + ")";
    const std::string qa = "(" + std::to_string(quiet) + ", ";
    for (const auto &l : lines)
        EXPECT_TRUE(l.find(qa) == std::string::npos && l.find(q) == std::string::npos) << l;
    // A call that reaches no quiet connection after a quiet one is traced.
    K418DLLVersion();
    EXPECT_EQ(TraceLines().back().rfind("K418DLLVersion() = ", 0), 0u);
}

// The error texts without a trace line, within the caller's bounds.
TEST_F(SimOwnMachine, ErrorTextsUntraced)
{
    K418SimSetErrorText(K418_ERR_RADIUS, "Radius falsch");
    for (const int32_t code : {K418_ERR_RADIUS, K418_ERR_HANDLE, 12345}) {
        char traced[128] = {}, quiet[128] = {};
        const int32_t n = K418GetIFCErrString(code, traced, sizeof traced);
        k418test::StartTrace();
        EXPECT_EQ(K418SimErrorText(code, nullptr, 0), n);
        EXPECT_EQ(K418SimErrorText(code, quiet, sizeof quiet), n);
        EXPECT_STREQ(quiet, traced);
        char small[5];
        std::memset(small, 'x', sizeof small);
        EXPECT_EQ(K418SimErrorText(code, small, 4), n);
        EXPECT_EQ(std::string(small, 4), std::string(traced, 4));
        EXPECT_EQ(small[4], 'x');
        EXPECT_TRUE(TraceLines().empty()) << TraceLines().front();
    }
}

TEST_F(SimOwnMachine, DoneFreesTheMachineAndResetClosesIt)
{
    const int32_t own = K418SimOpenMachine(0);
    ControllerStatus st{};
    EXPECT_EQ(K418GetStatus(own, &st), K418_OK);
    K418IFCDone(own);
    EXPECT_EQ(K418GetStatus(own, &st), K418_ERR_HANDLE);
    EXPECT_EQ(K418SimAdvanceMachine(own, 1), K418_ERR_HANDLE);
    EXPECT_EQ(K418SimTimeMs(own), -1);

    const int32_t again = K418SimOpenMachine(0);
    EXPECT_NE(again, own);
    K418SimReset();
    EXPECT_EQ(K418GetStatus(again, &st), K418_ERR_HANDLE);
}

TEST_F(SimOwnMachine, TravelLimitsFromTheConfiguration)
{
    const int32_t own = K418SimOpenMachine(0);
    AxisArray lo{}, hi{};
    ASSERT_EQ(K418SimGetTravelLimits(own, &lo, &hi), K418_OK);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(lo.Axis[i], -1000000) << i;
        EXPECT_EQ(hi.Axis[i], 1000000) << i;
    }
    const std::string path = ::testing::TempDir() + "k418_limits.ini";
    std::ofstream(path) << "[Axis1]\nLimitMin=-5000\nLimitMax=250000\n[Axis3]\nModulo=360000\n";
    ASSERT_EQ(K418XmtCFG(own, path.c_str()), K418_OK);
    ASSERT_EQ(K418SimGetTravelLimits(own, &lo, &hi), K418_OK);
    EXPECT_EQ(lo.Axis[1], -5000);
    EXPECT_EQ(hi.Axis[1], 250000);
    EXPECT_EQ(lo.Axis[3], NV);  // a modulo axis has none
    EXPECT_EQ(hi.Axis[3], NV);
    EXPECT_EQ(lo.Axis[0], -1000000);
    EXPECT_EQ(K418SimGetTravelLimits(own, nullptr, &hi), K418_ERR_ARGUMENT);
    EXPECT_EQ(K418SimGetTravelLimits(77, &lo, &hi), K418_ERR_HANDLE);
}

struct Seen {
    std::vector<K418SimBlock> blocks;
    static void Take(void *context, const K418SimBlock *b)
    {
        static_cast<Seen *>(context)->blocks.push_back(*b);
    }
};

// Every accepted block with its absolute ends, the arcs with their plane and
// absolute centre; refused blocks are not seen; relative and absolute ends
// both come out absolute.
TEST_F(SimOwnMachine, ObserverSeesEveryAcceptedBlock)
{
    const int32_t own = K418SimOpenMachine(0);
    Seen seen;
    ASSERT_EQ(K418SimSetBlockObserver(own, &Seen::Take, &seen), K418_OK);
    ASSERT_EQ(K418SetAchsReg(own, 1, 2, 7000), K418_OK);  // Z preset: the start of the first block
    const int32_t rel[8] = {10000, -2500, NV, NV, NV, NV, NV, 1};
    const int32_t arcEnd[8] = {30000, -2500, -1000, NV, NV, NV, NV, NV};
    const int32_t bad[8] = {90000, 0, NV, NV, NV, NV, NV, NV};
    const int32_t back[8] = {0, 0, NV, NV, NV, NV, NV, NV};
    EXPECT_EQ(K418DoIPLLin(own, 8, rel, 600, 0), K418_OK);
    EXPECT_EQ(K418DoIPLCCW(own, 8, arcEnd, 300, 1, 0, 1, 10000, 0), K418_OK);  // half circle, helix in Z
    EXPECT_EQ(K418DoIPLCW(own, 8, bad, 300, 1, 0, 1, 1000, 0), K418_ERR_RADIUS);
    EXPECT_EQ(K418DoDelay(own, 250, 0), K418_OK);
    EXPECT_EQ(K418DoIPLCW(own, 8, arcEnd, 0, 1, 0, 1, 2000, 500), K418_OK);  // full circle (end = start)
    EXPECT_EQ(K418DoIPLLin(own, 8, back, 0, 1), K418_OK);
    ASSERT_EQ(seen.blocks.size(), 5u);

    const K418SimBlock &l = seen.blocks[0];
    EXPECT_EQ(l.Kind, K418SIM_BLOCK_LINEAR);
    EXPECT_EQ(l.Feed, 600);
    const int64_t s0[8] = {0, 0, 7000, 0, 0, 0, 0, 0}, e0[8] = {10000, -2500, 7000, 0, 0, 0, 0, 1};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(l.Start[i], s0[i]) << i;
        EXPECT_EQ(l.End[i], e0[i]) << i;
    }
    const K418SimBlock &a = seen.blocks[1];
    EXPECT_EQ(a.Kind, K418SIM_BLOCK_CCW);
    EXPECT_EQ(a.Feed, 300);
    EXPECT_EQ(a.PlaneX, 0);
    EXPECT_EQ(a.PlaneY, 1);
    EXPECT_EQ(a.CentreX, 20000);  // start + (I, J)
    EXPECT_EQ(a.CentreY, -2500);
    EXPECT_EQ(a.Start[0], 10000);
    EXPECT_EQ(a.End[0], 30000);
    EXPECT_EQ(a.Start[2], 7000);
    EXPECT_EQ(a.End[2], -1000);
    EXPECT_EQ(a.End[7], 1);

    const K418SimBlock &d = seen.blocks[2];
    EXPECT_EQ(d.Kind, K418SIM_BLOCK_DWELL);
    EXPECT_EQ(d.Feed, 250);
    EXPECT_EQ(d.Start[0], 30000);
    EXPECT_EQ(d.End[0], 30000);

    const K418SimBlock &c = seen.blocks[3];
    EXPECT_EQ(c.Kind, K418SIM_BLOCK_CW);
    EXPECT_EQ(c.Feed, 0);
    EXPECT_EQ(c.CentreX, 32000);
    EXPECT_EQ(c.CentreY, -2000);
    EXPECT_EQ(c.Start[0], c.End[0]);
    EXPECT_EQ(seen.blocks[4].Start[0], 30000);
    EXPECT_EQ(seen.blocks[4].End[1], 0);

    // Removed: no more calls.
    ASSERT_EQ(K418SimSetBlockObserver(own, nullptr, nullptr), K418_OK);
    EXPECT_EQ(K418DoIPLLin(own, 8, rel, 600, 0), K418_OK);
    EXPECT_EQ(seen.blocks.size(), 5u);
    EXPECT_EQ(K418SimSetBlockObserver(55, &Seen::Take, &seen), K418_ERR_HANDLE);
}

// A machine of its own runs on a worker thread while another thread keeps
// using the program's connection: each sees only its own machine.
TEST_F(SimOwnMachine, WorkerThreadBesideTheProgramsConnection)
{
    K418SimSetManualClock(0);
    const int32_t program = K418IFCInit(K418_IFC_PCI, 0);
    K418ZyklusStart(program);
    std::atomic<bool> done{false};
    std::atomic<int> polls{0};
    int64_t ownBlocks = 0;
    int32_t ownEnd = 0;
    std::thread worker([&] {
        // Begins once the program's connection has been polled, so that the
        // polls overlap the work even when this thread would be done first.
        while (polls.load() == 0)
            std::this_thread::yield();
        const int32_t own = K418SimOpenMachine(0);
        Seen seen;
        K418SimSetBlockObserver(own, &Seen::Take, &seen);
        K418ZyklusStart(own);
        const int32_t step[8] = {400, NV, NV, NV, NV, NV, NV, NV};
        for (int n = 0; n < 2000; ++n) {
            while (K418DoIPLLin(own, 8, step, 6000, 0) == K418_ERR_QUEUE_FULL)
                K418SimAdvanceMachine(own,
                                      static_cast<uint32_t>(std::max<int64_t>(K418SimNextEventMs(own), 1)));
        }
        RunOut(own);
        ownBlocks = static_cast<int64_t>(seen.blocks.size());
        ownEnd = SetPoint(own, 0);
        K418IFCDone(own);
        done = true;
    });
    do {
        ControllerStatus st{};
        EXPECT_EQ(K418GetStatus(-1, &st), K418_OK);
        EXPECT_EQ(SetPoint(-1, 0), 0);
        ++polls;
    } while (!done);
    worker.join();
    EXPECT_EQ(ownBlocks, 2000);
    EXPECT_EQ(ownEnd, 800000);
    EXPECT_EQ(SetPoint(program, 0), 0);
}

}  // namespace
