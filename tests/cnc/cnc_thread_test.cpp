// Two threads sharing one interpreter: single blocks (RunBlock) against the
// runner's way (Parse into its own table, then Execute). Their words must
// never mix; run under ThreadSanitizer as well.
#include "k418_cnc.h"
#include "k418sim.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

namespace {

// This is how the trace shows the axis slots that a block leaves unset. The expected lines put it
// after the axes the block names.
constexpr const char *kNV = "-2147483648";

std::string Call(const std::string &line)
{
    // Cuts the " = result" tail, so only the call and its arguments are compared.
    return line.substr(0, line.rfind(" = "));
}

TEST(CncThreads, ConcurrentBlocksNeverMix)
{
    k418test::ResetSimulator();
    ASSERT_EQ(K418IFCInit(K418_IFC_PCI, 0), 0);
    TK418CNC cnc(0);
    k418test::StartTrace();

    constexpr int kRounds = 1500;
    // All three threads spin on go, so their loops start together and overlap as much as they can.
    std::atomic<bool> go{false};
    std::thread page([&] {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i)
            cnc.RunBlock(i % 2 ? "G1 X1 Y1 F100" : "G2 X1 Y1 I1 J2 F150");
    });
    std::thread runner([&] {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            const auto words = TK418CNC::Parse(i % 2 ? "G1Z2F200" : "G92U3");
            cnc.Execute(words);
        }
    });
    // The getters must leave no trace lines, because the final count only allows for the other two
    // threads.
    std::thread reader([&] {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            (void)cnc.Feed();
            (void)cnc.Absolute();
            (void)cnc.GWord();
            (void)cnc.Words();
        }
    });
    go = true;
    page.join();
    runner.join();
    reader.join();

    const std::string rest =
        std::string(", ") + kNV + ", " + kNV + ", " + kNV + ", " + kNV + ", " + kNV + ", " + kNV;
    // There is one expected line per block. X1 Y1 give 1000, 1000; I1 J2 give 1000, 2000; Z2 gives
    // 2000 in the third slot; U3 presets 3000. Words mixed from both threads would match none of
    // them.
    const std::set<std::string> wellFormed = {
        "K418DoIPLLin(0, 8, [1000, 1000" + rest + "], 100, 0)",
        "K418DoIPLCW(0, 8, [1000, 1000" + rest + "], 150, 0, 0, 1, 1000, 2000)",
        std::string("K418DoIPLLin(0, 8, [") + kNV + ", " + kNV + ", 2000, " + kNV + ", " + kNV + ", " + kNV +
            ", " + kNV + ", " + kNV + "], 200, 0)",
        "K418SetAchsReg(0, 1, 6, 3000)",
    };
    int count = 0;
    for (const auto &line : k418test::TraceLines()) {
        ++count;
        EXPECT_TRUE(wellFormed.count(Call(line))) << line;
    }
    // Each RunBlock and each Execute must make exactly one traced call: 1500 + 1500 = 3000.
    EXPECT_EQ(count, 2 * kRounds);
}

}  // namespace
