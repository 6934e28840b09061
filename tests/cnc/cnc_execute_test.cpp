// Block execution of TK418CNC: blocks and the library calls they make,
// read from the simulated library's call trace.
#include "k418_cnc.h"
#include "k418sim.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int32_t NV = K418_NO_VALUE;

// "[a, b, ...]" with the given leading entries and NoValue for the rest.
std::string Arr(std::vector<int32_t> first)
{
    first.resize(8, NV);
    std::string s = "[";
    for (size_t i = 0; i < 8; ++i)
        s += (i ? ", " : "") + std::to_string(first[i]);
    return s + "]";
}

std::string Lin(std::vector<int32_t> pos, int feed, int absolute)
{
    return "K418DoIPLLin(0, 8, " + Arr(std::move(pos)) + ", " + std::to_string(feed) + ", " +
           std::to_string(absolute) + ")";
}

std::string Arc(const char *op, std::vector<int32_t> pos, int feed, int absolute, int32_t i, int32_t j)
{
    return std::string(op) + "(0, 8, " + Arr(std::move(pos)) + ", " + std::to_string(feed) + ", " +
           std::to_string(absolute) + ", 0, 1, " + std::to_string(i) + ", " + std::to_string(j) + ")";
}

// The call part of a trace line (without " = result").
std::string Call(const std::string &line)
{
    const auto eq = line.rfind(" = ");
    return eq == std::string::npos ? line : line.substr(0, eq);
}

int32_t Result(const std::string &line)
{
    return static_cast<int32_t>(std::stol(line.substr(line.rfind(" = ") + 3)));
}

struct ExecCase {
    std::vector<std::string> blocks;
    std::vector<std::string> calls;  // every library call after construction, in order
};

const std::vector<ExecCase> &Cases()
{
    static const std::vector<ExecCase> cases = {
        {{"g1 x10 y-5.5 f500"}, {Lin({10000, -5500}, 500, 0)}},
        {{"F200", "G1X10"}, {Lin({10000}, 200, 0)}},
        {{"G0X10F300", "G1Y1"}, {Lin({10000}, 0, 0), Lin({NV, 1000}, 300, 0)}},
        {{"X10", "X10F700", "G1Y1"}, {Lin({NV, 1000}, 700, 0)}},
        {{"G01X1", "G1.4Y1", "G0.5Z1"},
         {Lin({1000}, 0, 0), Lin({NV, 1000}, 0, 0), Lin({NV, NV, 1000}, 0, 0)}},
        {{"G2.5X10Y0I5J0F100"}, {Arc("K418DoIPLCW", {10000, 0}, 100, 0, 5000, 0)}},
        {{"G90", "G3X0Y10I0J5F250"}, {Arc("K418DoIPLCCW", {0, 10000}, 250, 1, 0, 5000)}},
        {{"G2X10Y0F100"}, {Arc("K418DoIPLCW", {10000, 0}, 100, 0, NV, NV)}},
        {{"G74 X0 Z5"}, {"K418DoAxisRef(0, 0)", "K418DoAxisRef(0, 2)"}},
        {{"G74", "G92"}, {}},
        {{"G74V1X1"}, {"K418DoAxisRef(0, 0)", "K418DoAxisRef(0, 7)"}},
        {{"G92 X-1.5"}, {"K418SetAchsReg(0, 1, 0, -1500)"}},
        {{"G92Z3Y2"}, {"K418SetAchsReg(0, 1, 1, 2000)", "K418SetAchsReg(0, 1, 2, 3000)"}},
        {{"G1X10X20"}, {Lin({20000}, 0, 0)}},
        {{"G1X"}, {Lin({}, 0, 0)}},
        {{"GX10"}, {Lin({10000}, 0, 0)}},
        {{"", "G", "X-2147483648", "G-2147483648X1"}, {}},
        // Only letters that label an axis are positions; I, J, F and the rest are not.
        {{"G1X1Y2Z3A4B5C6U7V8W9I1J1K1F10"}, {Lin({1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000}, 10, 0)}},
        // Other G words, and G90/G91 with axis words: no call.
        {{"G4X1", "G17X1", "G-1X1", "G90X5", "G91Y5"}, {}},
        // Comments execute nothing: no feed 0 from "Fraeser", no A, B or C.
        {{"G1 X10 F500", "G1 X20 ; Fraeser wechseln", "G1 X30 (Bahn A)", "(G1 X40)"},
         {Lin({10000}, 500, 0), Lin({20000}, 500, 0), Lin({30000}, 500, 0)}},
        // A fresh interpreter is relative; G90 and G91 switch the mode.
        {{"G1X10F100", "G90", "G1X10", "G91", "G1X10"},
         {Lin({10000}, 100, 0), Lin({10000}, 100, 1), Lin({10000}, 100, 0)}},
    };
    return cases;
}

class CncExecute : public ::testing::Test {
protected:
    void SetUp() override { Fresh(); }
    void TearDown() override { K418SimReset(); }

    void Fresh()
    {
        k418test::ResetSimulator();
        ASSERT_EQ(K418IFCInit(K418_IFC_PCI, 0), 0);
        k418test::StartTrace();
    }
};

// Runs every case three ways: ParseBlock + ExecuteBlock, RunBlock and
// Execute(Parse(...)). Each block's answer is the result of its last call,
// or 0 when it makes none.
TEST_F(CncExecute, BlocksMakeTheirCalls)
{
    for (int way = 0; way < 3; ++way) {
        for (const auto &c : Cases()) {
            Fresh();
            TK418CNC cnc(0);
            k418test::StartTrace();
            for (const auto &block : c.blocks) {
                const size_t before = k418test::TraceLines().size();
                int32_t r;
                if (way == 0) {
                    cnc.ParseBlock(block);
                    r = cnc.ExecuteBlock();
                } else if (way == 1) {
                    r = cnc.RunBlock(block);
                } else {
                    r = cnc.Execute(TK418CNC::Parse(block));
                }
                const auto lines = k418test::TraceLines();
                if (lines.size() > before)
                    EXPECT_EQ(r, Result(lines.back())) << block;
                else
                    EXPECT_EQ(r, 0) << block;
            }
            std::vector<std::string> calls;
            for (const auto &l : k418test::TraceLines())
                calls.push_back(Call(l));
            EXPECT_EQ(calls, c.calls) << "way " << way << ", first block: " << c.blocks.front();
        }
    }
}

TEST_F(CncExecute, ModalStateAndAccessors)
{
    TK418CNC cnc(0);
    EXPECT_EQ(k418test::TraceLines(), std::vector<std::string>{"K418GetAxLabels(0, out) = 0"});
    EXPECT_EQ(cnc.ControllerHandle(), 0);
    EXPECT_EQ(cnc.Feed(), 0);
    EXPECT_EQ(cnc.Absolute(), 0);
    EXPECT_EQ(cnc.GWord(), NV);
    EXPECT_EQ(std::string(1, cnc.AxisLabel(0)) + cnc.AxisLabel(7), "XV");
    EXPECT_EQ(cnc.AxisLabel(8), '\0');

    cnc.ParseBlock("G90 F250 X1");
    EXPECT_EQ(cnc.GWord(), 90);
    EXPECT_EQ(cnc.Words()['X' - 'A'], 1000);
    EXPECT_EQ(cnc.Feed(), 0);  // parsing alone changes no modal state
    EXPECT_EQ(cnc.ExecuteBlock(), 0);
    EXPECT_EQ(cnc.Absolute(), 1);
    EXPECT_EQ(cnc.Feed(), 250);

    // Execute(words) leaves the object's own words alone; RunBlock replaces them.
    cnc.Execute(TK418CNC::Parse("G91"));
    EXPECT_EQ(cnc.Absolute(), 0);
    EXPECT_EQ(cnc.GWord(), 90);
    cnc.RunBlock("G0 F1");
    EXPECT_EQ(cnc.GWord(), 0);
    EXPECT_EQ(cnc.Feed(), 1);
}

// Axis letters come from the controller: words address the axes by the
// configured letters; a default letter no longer in use addresses nothing.
TEST_F(CncExecute, AxisLabelsFromTheController)
{
    const std::string ini = ::testing::TempDir() + "k418cnc_labels.ini";
    std::ofstream(ini) << "[Axis0]\nLetter=W\n[Axis1]\nLetter=X\n";
    ASSERT_EQ(K418XmtCFG(0, ini.c_str()), 0);
    std::remove(ini.c_str());
    TK418CNC cnc(0);
    EXPECT_EQ(cnc.AxisLabel(0), 'W');
    k418test::StartTrace();
    cnc.RunBlock("G1 W1 X2 Y3 Z4 F10");
    EXPECT_EQ(k418test::TraceLines(), std::vector<std::string>{Lin({1000, 2000, 4000}, 10, 0) + " = 0"});
}

}  // namespace
