// Two threads call the library at full speed; run under ThreadSanitizer
// (build with -DK418_SANITIZE=thread) to prove the locking.
#include "k418sim.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(SimThreads, TwoThreadsHammerTheLibrary)
{
    k418test::ResetSimulator();
    const int32_t h = K418IFCInit(K418_IFC_PCI, 0);
    ASSERT_EQ(h, 0);
    K418ZyklusStart(h);
    std::atomic<bool> stop{false};
    std::atomic<int> moves{0};
    std::thread runner([&] {
        int32_t pos[8];
        for (auto &p : pos)
            p = K418_NO_VALUE;
        for (int i = 0; i < 4000; ++i) {
            pos[i % 8] = (i % 2 ? -1 : 1) * 100;
            if (K418DoIPLLin(-1, 8, pos, 0, 0) == 0)
                moves.fetch_add(1);
            pos[i % 8] = K418_NO_VALUE;
            ControllerStatus st;
            K418GetStatus(-1, &st);
            K418Write1(h, 0x0356, (i % 3) ? 0x0003 : 0xFFFF);
            if (i % 500 == 0) {
                K418Restart(h, 0xFF03);
                K418ZyklusStart(h);  // the restart ended the cycle: blocks run again
            }
        }
        stop = true;
    });
    int reads = 0;
    uint16_t buf[16];
    const int32_t b = K418InitBuffer(-1, nullptr, 16, 0);
    // At least one round of reads, however fast the other thread finishes.
    do {
        AxisArray arr;
        K418GetAxArray(h, 0x81, &arr);
        K418VIst(h);
        int32_t v;
        K418Read2(h, 0x9091, &v);
        K418SimSetAnalogInput(h, 0, 20000 + reads % 20000);
        K418SimAdvance(1);
        K418ClearBuffer(b);
        K418Read2(b, 0x0081, &v);
        K418FlushBuffer(b);
        K418GetBuffer(b, buf, 16, 0);
        ++reads;
    } while (!stop);
    runner.join();
    EXPECT_GT(moves.load(), 0);
    EXPECT_GT(reads, 0);
    // Every call of both threads is in the trace, each line whole.
    for (const auto &line : k418test::TraceLines())
        ASSERT_EQ(line.rfind("K418", 0), 0u) << line;
    K418SimReset();
}
