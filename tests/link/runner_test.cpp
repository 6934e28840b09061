// A CNC program running over TCP/IP when the server goes away: the run ends
// through its error report with the interface error, the calls fail at once,
// and a new Init on a server that is back connects again.
#include "ExtThread.h"
#include "k418_cnc.h"
#include "k418_thread.h"
#include "k418sim.h"
#include "simd_fixture.h"
#include "trace.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

using namespace std::chrono_literals;

TEST(LinkRunner, KilledServerEndsTheRunWithTheInterfaceErrorWithinHalfASecond)
{
    k418test::ResetSimulator();
    linktest::TempFolder dir;
    linktest::Simd simd;
    ASSERT_TRUE(simd.Start(dir, "[General]\nQueueDepth=4\n", false));
    linktest::UseServer(dir, simd);
    const int32_t h = K418IFCInit(K418_IFC_TCPIP, 0);
    ASSERT_GE(h, 0);
    ASSERT_EQ(K418ZyklusStart(h), 0);
    ExtThreadModuleInit(dir.path() + "/runner.THD");
    // Two hundred moves of 10 mm at 600 mm/min: a run of minutes.
    std::string program;
    for (int i = 0; i < 100; ++i)
        program += "G1X10F600\r\nG1X0\r\n";
    const std::string file = dir.File("lang.NC", program);

    std::mutex mu;
    std::string message;
    std::atomic<bool> reported{false};
    auto interpreter = std::make_unique<TK418CNC>(h);
    auto runner = std::make_unique<TK418Thread>(
        interpreter.get(), file,
        [&](const std::string &m) {
            std::lock_guard<std::mutex> g(mu);
            message = m;
            reported = true;
        },
        5ms);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(runner->Finished()) << "the run goes on while the server is there";
    EXPECT_FALSE(reported.load());

    ASSERT_EQ(simd.Stop(SIGKILL), 128 + SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    while (!runner->Finished() && std::chrono::steady_clock::now() - killed < 2s)
        std::this_thread::sleep_for(2ms);
    const auto took = std::chrono::steady_clock::now() - killed;
    EXPECT_TRUE(runner->Finished());
    EXPECT_LT(took, 500ms);
    ASSERT_TRUE(reported.load());
    {
        std::lock_guard<std::mutex> g(mu);
        EXPECT_EQ(message.rfind("Interface-Fehler: -11 (Verbindung zur Steuerung unterbrochen", 0), 0u)
            << message;
    }
    // What the monitor reads: the interface error, at once.
    const auto look = std::chrono::steady_clock::now();
    EXPECT_EQ(K418GetIFCErr(h), K418_ERR_LINK);
    EXPECT_LT(std::chrono::steady_clock::now() - look, 20ms);
    runner.reset();
    interpreter.reset();

    linktest::Simd again;
    ASSERT_TRUE(again.Start(dir, "", false));
    linktest::UseServer(dir, again);
    const int32_t h2 = K418IFCInit(K418_IFC_TCPIP, 0);
    EXPECT_GE(h2, 0);
    EXPECT_EQ(K418GetIFCErr(h2), 0);
    K418SimReset();
    K418SimSetInterfaceFile(nullptr);
}
