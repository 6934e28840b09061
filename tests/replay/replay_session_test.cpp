// A session recorded through the recorder in front of the simulated library
// (in a child process: the recorder loads once per process) and replayed
// here: it replays without a divergence; with a configuration whose Accel
// differs on one axis, the first divergence is the first reading after that
// axis started, and nothing before it diverges.
#include "recorder_fixture.h"

#include "calls.h"
#include "k418.h"
#include "reader.h"
#include "replay.h"

#include "run_program.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace k418rectest;
using k418rec::BlockKind;
using k418rec::Function;

constexpr size_t kAxis = 2;  // the axis that moves last, and whose Accel the replay changes

using k418test::ReadFile;

// What the program reads every 100 ms (the main window's status tick),
// then the clock moves on.
void Tick(const Api &k, const SimControl &sim, int32_t h)
{
    AxisArray a;
    int32_t v = 0;
    ControllerStatus status;
    ReferenceInfo ref;
    SpecialFunctionStatus sf;
    sim.AdvanceUs(100000);
    k.K418GetAxArray(h, K418_SEL_POSITION, &a);
    k.K418VIst(h);
    k.K418Read2(h, K418_REG_SPINDLE_ACTUAL, &v);
    k.K418Read2(h, K418_REG_DWELL, &v);
    k.K418GetStatus(h, &status);
    k.K418GetIFCErr(h);
    k.K418Read2(h, K418_REG_OVERRIDE, &v);
    k.K418GetAxArray(h, K418_SEL_FOLLOWING, &a);
    k.K418GetRefInfo(h, &ref);
    k.K418GetSFStatus(h, &sf);
}

void Ticks(const Api &k, const SimControl &sim, int32_t h, int n)
{
    for (int i = 0; i < n; ++i)
        Tick(k, sim, h);
}

// The session: connect, configure, references, moves, a jog, buffers in
// both memory kinds, a word stream, texts; axis kAxis moves only at the end.
void Session(const Api &k, const SimControl &sim, const std::string &config)
{
    const int32_t h = k.K418IFCInit(K418_IFC_PCI, 0);
    ASSERT_GE(h, 0);
    ASSERT_EQ(k.K418XmtCFG(h, config.c_str()), K418_OK);
    char text[256];
    k.K418GetVerStr(h, text, sizeof text);
    k.K418GetIFCErrString(K418_ERR_CONFIG_FILE, text, sizeof text);
    ControllerInfo info;
    k.K418GetInfo(h, &info);
    AxisLabels labels;
    k.K418GetAxLabels(h, &labels);
    k.K418DLLVersion();
    ASSERT_EQ(k.K418ZyklusStart(h), K418_OK);
    Ticks(k, sim, h, 3);

    k.K418DoAxisRef(h, 0);
    k.K418DoAxisRef(h, 1);
    Ticks(k, sim, h, 40);
    int32_t line[8] = {10000, 5000, 0, 0, 0, 0, 0, 0};
    k.K418DoIPLLin(h, 8, line, 3000, 1);
    Ticks(k, sim, h, 20);
    k.K418DoAxisHand(h, 1, 50, K418_MODE_PERCENT);
    Ticks(k, sim, h, 10);
    k.K418DoAxisHand(h, 1, 0, K418_MODE_PERCENT);
    Ticks(k, sim, h, 10);

    // A buffer in the application's memory, one in the library's, a word
    // stream.
    uint16_t app[64];
    std::fill(std::begin(app), std::end(app), 0xAAAA);
    const int32_t b = k.K418InitBuffer(h, app, 64, 0);
    int32_t value = 0;
    k.K418Read2(b, K418_REG_BLOCKS_DONE, &value);
    k.K418Read2(b, K418_REG_OVERRIDE, &value);
    k.K418Write2(b, K418_REG_IPL_FEED, 1500);
    k.K418FlushBuffer(b);
    Tick(k, sim, h);
    k.K418FreeBuffer(b);
    const int32_t l = k.K418InitBuffer(h, nullptr, 32, 1);
    k.K418Read2(l, K418_REG_OVERRIDE, &value);
    k.K418FlushBuffer(l);
    uint16_t copy[16] = {};
    k.K418GetBuffer(l, copy, 16, 0);
    k.K418FreeBuffer(l);
    uint16_t stream[3] = {K418_REG_BLOCKS_DONE, 0, 0};
    k.K418XmtBuffer(h, stream, 3);
    Ticks(k, sim, h, 2);

    // Axis kAxis moves for the first time.
    line[kAxis] = 20000;
    k.K418DoIPLLin(h, 8, line, 3000, 1);
    Ticks(k, sim, h, 30);
    k.K418ZyklusStop(h);
    k.K418IFCDone(h);
}

class ReplaySession : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("k418replay_session_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        config_ = (dir_ / "k418.ini").string();
        fs::copy_file(fs::path(ExamplesFolder()) / "k418.ini", config_);
        recording_ = (dir_ / "session.k418rec").string();
        const std::string ini = (dir_ / "k418rec.ini").string();
        WriteFile(ini, "[Aufzeichnung]\nBibliothek=" + SimulatorPath() + "\nDatei=" + recording_ + "\n");
        const ChildOutput child = InChild([&] {
            SimControl sim;
            void *simulator = OpenSimulator(sim);
            ASSERT_NE(simulator, nullptr);
            sim.Reset();
            sim.SetLinks(0);
            sim.SetManualClock(1);
            UseConfig(ini);
            Api k;
            ASSERT_NE(OpenRecorder(k), nullptr);
            Session(k, sim, config_);
        });
        ASSERT_EQ(child.status, 0) << child.out << child.err;
        calls_ = ReadCalls(recording_);
        ASSERT_GT(calls_.size(), 1000u);
    }
    void TearDown() override { fs::remove_all(dir_); }

    k418replay::Report Replay(const k418replay::Options &options)
    {
        std::string error;
        auto reader = k418rec::Reader::Open(recording_, &error);
        EXPECT_TRUE(reader) << error;
        return reader ? k418replay::Replay(*reader, options) : k418replay::Report{};
    }

    // The configuration with another Accel on axis kAxis.
    std::string OtherAccel() const
    {
        std::string text = ReadFile(config_);
        const std::string section = "[Axis" + std::to_string(kAxis) + "]";
        const size_t at = text.find("Accel=1000", text.find(section));
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos)
            text.replace(at, std::strlen("Accel=1000"), "Accel=200");
        return text;
    }

    fs::path dir_;
    std::string config_, recording_;
    std::vector<k418rec::Call> calls_;
};

TEST_F(ReplaySession, ReplaysWithoutDivergence)
{
    size_t observed = 0;
    std::string error;
    auto reader = k418rec::Reader::Open(recording_, &error);
    ASSERT_TRUE(reader) << error;
    const k418replay::Report r =
        k418replay::Replay(*reader, {}, [&](size_t number, const k418rec::Call &c, const auto &) {
            ++observed;
            EXPECT_EQ(c.function, calls_[number - 1].function) << number;
        });
    EXPECT_EQ(r.calls, calls_.size());
    EXPECT_EQ(observed, calls_.size());
    EXPECT_EQ(r.notReplayed, 0u);
    EXPECT_EQ(r.lostCalls, 0u);
    EXPECT_FALSE(r.torn);
    EXPECT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.divergentCalls, 0u);
    for (const k418replay::Divergence &d : r.first)
        ADD_FAILURE() << "call " << d.call << " " << d.what << ": " << d.recorded << " / " << d.replayed;
}

// From the outside: exit 0, and the call trace holds one line per call.
TEST_F(ReplaySession, CommandLineWithTrace)
{
    const fs::path trace = dir_ / "trace.txt";
    const k418test::Outcome o = k418test::RunInGerman(
        K418REPLAY_EXE, "--json --trace '" + trace.string() + "' '" + recording_ + "'", dir_.string());
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_NE(
        o.out.find("\"calls\":" + std::to_string(calls_.size()) + ",\"notReplayed\":0,\"divergentCalls\":0,"),
        std::string::npos)
        << o.out;
    const std::string lines = ReadFile(trace.string());
    EXPECT_EQ(static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n')), calls_.size());
    EXPECT_EQ(lines.rfind("K418IFCInit(12, 0) = 0\n", 0), 0u) << lines.substr(0, 200);
}

TEST_F(ReplaySession, OtherAccelDivergesFromTheFirstMoveOfThatAxis)
{
    // The call that starts axis kAxis: the first move whose positions move it.
    size_t start = 0;
    for (size_t i = 0; i < calls_.size() && start == 0; ++i) {
        const k418rec::Block *positions = calls_[i].Find(BlockKind::Before, 2);
        int32_t target = 0;
        if (calls_[i].function == Function::K418DoIPLLin && positions != nullptr &&
            positions->bytes.size() >= (kAxis + 1) * sizeof target) {
            std::memcpy(&target, positions->bytes.data() + kAxis * sizeof target, sizeof target);
            if (target != 0)
                start = i + 1;  // its number in the recording
        }
    }
    ASSERT_NE(start, 0u);
    ASSERT_LT(start, calls_.size());

    k418replay::Options options;
    options.configText = OtherAccel();
    const k418replay::Report r = Replay(options);
    ASSERT_FALSE(r.first.empty());
    // The first reading after the start: the next tick's positions.
    EXPECT_EQ(r.first[0].call, start + 1) << r.first[0].what;
    EXPECT_EQ(calls_[start].function, Function::K418GetAxArray);
    EXPECT_EQ(r.first[0].kind, k418replay::Kind::Position);
    EXPECT_EQ(r.first[0].what, "K418GetAxArray(0, 0x81, out)");
    EXPECT_NE(r.first[0].recorded.find("Achse 2: "), std::string::npos) << r.first[0].recorded;
    for (const k418replay::Divergence &d : r.first)
        EXPECT_GT(d.call, start) << d.what;
    EXPECT_GT(r.divergentCalls, 1u);
    EXPECT_EQ(r.calls, calls_.size());

    // The same from the command line: exit 1.
    const fs::path other = dir_ / "other.ini";
    WriteFile(other.string(), OtherAccel());
    const k418test::Outcome o = k418test::RunInGerman(
        K418REPLAY_EXE, "--max 1 --config '" + other.string() + "' '" + recording_ + "'", dir_.string());
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.out.find(", Aufruf " + std::to_string(start + 1) +
                         ", Thread 1, Position: K418GetAxArray(0, 0x81, out)\n"),
              std::string::npos)
        << o.out;
}

}  // namespace
