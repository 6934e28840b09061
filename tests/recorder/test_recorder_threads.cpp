// The recorder called from three threads at once, as the program calls its
// library: the tick polling status, positions and the finished blocks, a
// runner queuing moves, a page reading through a buffer in its own memory;
// meanwhile the simulated clock advances. The recording holds every call,
// each under the number of the thread that made it, without a gap. Meant to
// run under ThreadSanitizer as well.
#include "recorder_fixture.h"

#include "k418.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

namespace {

using k418rec::Function;
using namespace k418rectest;

enum class Role { Tick, Runner, Page };

TEST(RecorderThreads, TickRunnerAndPageAtOnceEveryCallRecorded)
{
    SimControl sim;
    ASSERT_NE(OpenSimulator(sim), nullptr);
    const std::string folder = ::testing::TempDir();
    WriteFile(folder + "k418rec.ini",
              "[Aufzeichnung]\nBibliothek=" + SimulatorPath() + "\nDatei=threads.k418rec\n");
    UseConfig(folder + "k418rec.ini");
    sim.Reset();
    sim.SetLinks(0);
    sim.SetManualClock(1);
    Api k;
    ASSERT_NE(OpenRecorder(k), nullptr);
    const int32_t h = k.K418IFCInit(K418_IFC_PCI, 0);
    ASSERT_GE(h, 0);
    ASSERT_EQ(k.K418ZyklusStart(h), K418_OK);

    constexpr int kRounds = 300;
    std::atomic<int> running{3};
    std::map<Role, int> made;  // calls per role, each written by its own thread
    int tickCalls = 0, runnerCalls = 0, pageCalls = 0;

    std::thread tick([&] {
        for (int i = 0; i < kRounds; ++i) {
            ControllerStatus status;
            AxisArray axes;
            int32_t done = 0;
            k.K418GetStatus(h, &status);
            k.K418GetAxArray(h, K418_SEL_POSITION, &axes);
            k.K418Read2(h, K418_REG_BLOCKS_DONE, &done);
            tickCalls += 3;
            std::this_thread::yield();
        }
        --running;
    });
    std::thread runner([&] {
        for (int i = 0; i < kRounds; ++i) {
            const int32_t target[8] = {(i % 10) * 100, (i % 7) * 100, 0, 0, 0, 0, 0, 0};
            k.K418DoIPLLin(h, 8, target, 6000, 1);
            ++runnerCalls;
        }
        --running;
    });
    std::thread page([&] {
        uint16_t memory[32] = {};
        const int32_t b = k.K418InitBuffer(h, memory, 32, 0);
        ++pageCalls;
        for (int i = 0; i < kRounds / 3; ++i) {
            int32_t value = 0;
            k.K418Read2(b, K418_REG_BLOCKS_DONE, &value);
            k.K418Read2(b, K418_REG_OVERRIDE, &value);
            k.K418FlushBuffer(b);
            pageCalls += 3;
        }
        k.K418FreeBuffer(b);
        ++pageCalls;
        --running;
    });
    // The clock moves while they call.
    while (running.load() > 0) {
        sim.AdvanceUs(2000);
        std::this_thread::yield();
    }
    tick.join();
    runner.join();
    page.join();
    k.K418IFCDone(h);
    made[Role::Tick] = tickCalls;
    made[Role::Runner] = runnerCalls;
    made[Role::Page] = pageCalls;

    size_t gaps = 0;
    const auto calls = ReadCalls(folder + "threads.k418rec", &gaps);
    EXPECT_EQ(gaps, 0u);
    ASSERT_EQ(calls.size(), 3u + tickCalls + runnerCalls + pageCalls);

    // The role of each recorded call, from what it is.
    auto roleOf = [&](const k418rec::Call &c) -> std::optional<Role> {
        switch (*c.function) {
            case Function::K418GetStatus:
            case Function::K418GetAxArray:
                return Role::Tick;
            case Function::K418Read2:
                return c.args[0] == h ? Role::Tick : Role::Page;
            case Function::K418DoIPLLin:
                return Role::Runner;
            case Function::K418InitBuffer:
            case Function::K418FlushBuffer:
            case Function::K418FreeBuffer:
                return Role::Page;
            default:
                return std::nullopt;  // the main thread's
        }
    };
    std::map<uint32_t, std::set<Role>> rolesOfThread;
    std::map<Role, int> recorded;
    std::map<Role, uint64_t> lastTime;
    uint32_t mainThread = 0;
    for (const auto &c : calls) {
        ASSERT_TRUE(c.function.has_value());
        const auto role = roleOf(c);
        if (!role) {
            if (mainThread == 0)
                mainThread = c.thread;
            EXPECT_EQ(c.thread, mainThread);
            continue;
        }
        rolesOfThread[c.thread].insert(*role);
        ++recorded[*role];
        // One thread's calls keep their order.
        EXPECT_GE(c.timeUs, lastTime[*role]);
        lastTime[*role] = c.timeUs;
        // The page's reads land in its own memory, recorded after the call.
        if (*role == Role::Page && *c.function == Function::K418Read2 && c.result == K418_OK) {
            EXPECT_NE(c.Find(k418rec::BlockKind::AppMemory, 0), nullptr);
        }
    }
    EXPECT_EQ(recorded, made);
    // Three threads besides the main one, each with one role.
    EXPECT_EQ(rolesOfThread.size(), 3u);
    std::set<Role> roles;
    for (const auto &[thread, r] : rolesOfThread) {
        EXPECT_NE(thread, mainThread);
        EXPECT_EQ(r.size(), 1u) << "thread " << thread;
        roles.insert(r.begin(), r.end());
    }
    EXPECT_EQ(roles.size(), 3u);
}

}  // namespace
