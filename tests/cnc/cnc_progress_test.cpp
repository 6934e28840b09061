// Following a program run: the runner's record of each block's line (also
// for a run that starts at a later line after an approach), the line the
// machine carries out from the controller's count of finished blocks, the
// remaining time from the check's block times, the approach of a run from a
// line and the edit field's history. Free of Qt, so it runs under
// ThreadSanitizer too.
#include "cnc_sim_util.h"
#include "k418_cnc.h"
#include "k418_thread.h"
#include "k418sim.h"
#include "program_check.h"
#include "run_progress.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

using namespace cnctest;
using k418test::TraceLines;

namespace {

// ---- the runner's block log and the follower ---------------------------------------

TEST(RunBlockLog, RecordsTheLinesOfTheBlocksOfTheCurrentRun)
{
    TRunBlockLog log;
    EXPECT_EQ(log.Now().run, 0u);
    log.BeginRun();
    log.Sent(0, false);  // G90
    log.Sent(1, true);
    log.Sent(2, false);  // a feed alone
    log.Sent(3, true);
    const TRunBlockLog::State s = log.Now();
    EXPECT_EQ(s.run, 1u);
    EXPECT_EQ(s.blocks, 2u);
    EXPECT_EQ(s.lastSent, 3);
    EXPECT_EQ(log.LineOfBlock(1, 0), 1);
    EXPECT_EQ(log.LineOfBlock(1, 1), 3);
    EXPECT_EQ(log.LineOfBlock(1, 2), -1) << "no such block";
    log.BeginRun();
    EXPECT_EQ(log.LineOfBlock(1, 0), -1) << "a block of the run before";
    EXPECT_EQ(log.Now().blocks, 0u);
    EXPECT_EQ(log.Now().lastSent, -1);
}

struct FollowStep {
    std::optional<uint32_t> counter;
    bool blocksPresent;
    int64_t line;
    bool counted;
    uint64_t done;
};

// A fresh follower, ticked once per step, finds each step's place.
void ExpectFollows(const TRunBlockLog &log, const std::vector<FollowStep> &steps)
{
    TRunFollower follower;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("tick " + std::to_string(i));
        const FollowStep &s = steps[i];
        const TRunPlace p = follower.Update(log, s.counter, s.blocksPresent);
        EXPECT_EQ(p.line, s.line);
        EXPECT_EQ(p.counted, s.counted);
        EXPECT_EQ(p.done, s.done);
    }
}

struct FollowCase {
    const char *name;
    std::vector<uint32_t> blockLines;  // the run's blocks (all sent before the first tick)
    int64_t lastSent;
    std::vector<FollowStep> steps;
};

void PrintTo(const FollowCase &c, std::ostream *os)
{
    *os << c.name;
}

const FollowCase kFollowCases[] = {
    // The count starts at 40 (blocks of earlier runs and single blocks).
    {"FromTheCount",
     {2, 3, 5},
     6,
     {{40, true, 2, true, 0}, {41, true, 3, true, 1}, {42, true, 5, true, 2}, {43, false, 6, true, 3}}},
    // The first tick comes when the machine already stands: every block sent
    // had ended, so the base is the count less the blocks.
    {"MachineStoodAtTheFirstTick", {1, 4}, 4, {{12, false, 4, true, 2}, {12, false, 4, true, 2}}},
    // A count beyond the blocks of the run (a single block typed meanwhile).
    {"CountBeyondTheRun", {0, 1}, 1, {{7, true, 0, true, 0}, {10, true, 1, true, 2}}},
    // The count wraps like the 32-bit register.
    {"CountWraps", {0, 1, 2}, 2, {{0xFFFFFFFFu, true, 0, true, 0}, {0u, true, 1, true, 1}}},
    // A library that does not answer: the last line sent.
    {"NoCount", {0, 1, 2}, 2, {{std::nullopt, true, 2, false, 0}, {std::nullopt, false, 2, false, 0}}},
};

class RunFollower : public ::testing::TestWithParam<FollowCase> {};

TEST_P(RunFollower, LineOfTheBlockTheMachineCarriesOut)
{
    const FollowCase &c = GetParam();
    TRunBlockLog log;
    log.BeginRun();
    size_t next = 0;
    for (int64_t line = 0; line <= c.lastSent; ++line) {
        const bool block = next < c.blockLines.size() && c.blockLines[next] == line;
        next += block;
        log.Sent(static_cast<uint32_t>(line), block);
    }
    ASSERT_EQ(next, c.blockLines.size());
    ExpectFollows(log, c.steps);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunFollower, ::testing::ValuesIn(kFollowCases),
                         [](const ::testing::TestParamInfo<FollowCase> &i) {
                             return std::string(i.param.name);
                         });

TEST(RunFollowerRuns, ANewRunTakesANewBase)
{
    TRunBlockLog log;
    TRunFollower follower;
    log.BeginRun();
    log.Sent(0, true);
    log.Sent(1, true);
    EXPECT_EQ(follower.Update(log, 5, true).line, 0);
    EXPECT_EQ(follower.Update(log, 7, false).line, 1);
    log.BeginRun();
    log.Sent(0, true);
    log.Sent(1, true);
    const TRunPlace p = follower.Update(log, 7, true);
    EXPECT_EQ(p.done, 0u) << "the count of the run before is the new base";
    EXPECT_EQ(p.line, 0);
    EXPECT_EQ(follower.Update(log, 8, true).line, 1);
}

// The base a run's log takes from the count read when the run was started:
// the count itself, or the end of the run before when its blocks still
// waited then. Ticks see the machine with blocks present unless noted.
struct BaseCase {
    const char *name;
    std::optional<uint32_t> firstAtStart;  // the count when the first run began
    uint32_t firstBlocks;                  // blocks the first run sent (lines 0, 1, ...)
    std::optional<uint32_t> secondAtStart;
    std::optional<uint32_t> base;  // the second run's
    uint32_t secondBlocks;
    std::vector<FollowStep> steps;  // of the second run
    uint32_t typedBetween = 0;      // blocks typed after the first run had sent its own
};

void PrintTo(const BaseCase &c, std::ostream *os)
{
    *os << c.name;
}

const BaseCase kBaseCases[] = {
    // A block that ended before the first tick counts.
    {"EndedBeforeTheFirstTick", std::nullopt, 0, 40, 40, 3, {{41, true, 1, true, 1}, {42, true, 2, true, 2}}},
    // Two blocks of the first run still wait: the second run's come after.
    {"OldBlocksStillWait",
     10,
     3,
     11,
     13,
     2,
     {{12, true, 0, true, 0}, {13, true, 0, true, 0}, {14, true, 1, true, 1}, {15, false, 1, true, 2}}},
    // The first run's blocks had all ended; a block typed meanwhile too.
    {"OldBlocksEnded", 10, 3, 14, 14, 2, {{14, true, 0, true, 0}, {15, true, 1, true, 1}}},
    // A typed block waits behind the first run's and comes before the second's.
    {"TypedBlockWaitsBehindTheOldOnes",
     10,
     3,
     11,
     14,
     2,
     {{13, true, 0, true, 0}, {14, true, 0, true, 0}, {15, true, 1, true, 1}},
     1},
    // It had ended with the first run's blocks.
    {"TypedBlockEndedToo", 10, 3, 15, 15, 2, {{15, true, 0, true, 0}, {16, true, 1, true, 1}}, 1},
    // The count wraps between the runs.
    {"WrapsBetweenTheRuns",
     0xFFFFFFFEu,
     3,
     0xFFFFFFFFu,
     1u,
     2,
     {{0u, true, 0, true, 0}, {2u, true, 1, true, 1}}},
    // A stop dropped the waiting blocks: the machine stands below the base,
    // so every block of the run sent so far has ended.
    {"WaitingBlocksDropped", 10, 3, 11, 13, 2, {{11, true, 0, true, 0}, {11, false, 1, true, 2}}},
    // The first run's start read no count: the second run's count alone.
    {"FirstRunWithoutCount", std::nullopt, 3, 11, 11, 2, {{11, true, 0, true, 0}}},
    // No count at the start: the first tick's.
    {"NoCountAtTheStart",
     10,
     3,
     std::nullopt,
     std::nullopt,
     2,
     {{20, true, 0, true, 0}, {21, true, 1, true, 1}}},
};

class RunBase : public ::testing::TestWithParam<BaseCase> {};

TEST_P(RunBase, SecondRunFollowsTheBlocksOfTheFirst)
{
    const BaseCase &c = GetParam();
    TRunBlockLog log;
    log.BeginRun(c.firstAtStart);
    for (uint32_t k = 0; k < c.firstBlocks; ++k)
        log.Sent(k, true);
    for (uint32_t k = 0; k < c.typedBetween; ++k)
        log.Typed();
    log.BeginRun(c.secondAtStart);
    EXPECT_EQ(log.Now().base, c.base);
    for (uint32_t k = 0; k < c.secondBlocks; ++k)
        log.Sent(k, true);
    ExpectFollows(log, c.steps);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunBase, ::testing::ValuesIn(kBaseCases),
                         [](const ::testing::TestParamInfo<BaseCase> &i) {
                             return std::string(i.param.name);
                         });

// A block typed while a run sends counts in its place with the line of the
// block before it (before the run's first block there is none: the last
// line sent stays shown); one typed before the first run counts in none.
TEST(RunFollowerRuns, TypedBlocksTakeTheirPlace)
{
    TRunBlockLog log;
    log.Typed();
    log.BeginRun(10);
    EXPECT_EQ(log.Now().blocks, 0u);
    EXPECT_EQ(log.Now().base, 10u);
    log.Typed();  // before the run's first block: no line of its own
    log.Sent(4, true);
    log.Typed();
    log.Sent(5, true);
    EXPECT_EQ(log.Now().blocks, 4u);
    ExpectFollows(
        log,
        {{10, true, 5, true, 0}, {11, true, 4, true, 1}, {12, true, 4, true, 2}, {13, true, 5, true, 3}});
}

// ---- remaining time --------------------------------------------------------------

TEST(RunTimeline, StartAndRemainingTimeOfALine)
{
    // Blocks of lines 1, 2, 2, 5 ending at 1 s, 3 s, 4 s, 10 s; 12 s in all
    // (the machine stood for 2 s after the last block, say a dwell).
    const TRunTimeline t({1, 2, 2, 5}, {1000, 3000, 4000, 10000}, 12000);
    struct {
        int64_t line;
        int64_t start;
    } const starts[] = {{0, 0}, {1, 0}, {2, 1000}, {3, 4000}, {5, 4000}, {6, 10000}, {99, 10000}};
    for (const auto &s : starts)
        EXPECT_EQ(t.StartMs(s.line), s.start) << "line " << s.line;
    EXPECT_EQ(t.RemainingMs(2, 100), 11000);
    EXPECT_EQ(t.RemainingMs(2, 50), 22000) << "half the override takes twice as long";
    EXPECT_EQ(t.RemainingMs(2, 200), 5500);
    EXPECT_EQ(t.RemainingMs(2, 0), -1) << "override at 0: the machine stands";
    EXPECT_EQ(TRunTimeline().RemainingMs(0, 100), -1) << "no check, no estimate";
}

TEST(RunTimeline, BlocksWithoutAnEndTimeGetTheTotal)
{
    const TRunTimeline t({0, 1, 2}, {500}, 2000);
    EXPECT_EQ(t.StartMs(2), 2000);
    EXPECT_EQ(t.StartMs(1), 500);
}

TEST(RunTimeline, Durations)
{
    struct {
        int64_t ms;
        const char *text;
    } const cases[] = {{-1, "–"},       {0, "0:00"},        {499, "0:00"},        {500, "0:01"},
                       {61000, "1:01"}, {3599499, "59:59"}, {3600000, "1:00:00"}, {90061000, "25:01:01"}};
    for (const auto &c : cases)
        EXPECT_EQ(FormatDuration(c.ms), c.text) << c.ms;
}

// The check's block times: in the order the controller took the blocks,
// each at the time it ended, the last at the end of the program.
TEST(RunTimeline, FromTheCheck)
{
    k418test::ResetSimulator();
    TProgramCheckOptions o;
    o.recordTimes = true;
    // 10 mm at 600 mm/min take 1 s (plus ramps), 20 mm twice that.
    const TProgramCheckResult r = TProgramCheck(o).Run("G91\nG1 X10 F600\n\nG1 X20\nG0 Y5\nG1 X-30 Y-5\n");
    ASSERT_EQ(r.blockLines, (std::vector<uint32_t>{1, 3, 4, 5}));
    ASSERT_EQ(r.blockEndMs.size(), 4u);
    EXPECT_NEAR(r.blockEndMs[0], 1000, 150);
    EXPECT_NEAR(r.blockEndMs[1] - r.blockEndMs[0], 2000, 150);
    for (size_t i = 1; i < r.blockEndMs.size(); ++i)
        EXPECT_LT(r.blockEndMs[i - 1], r.blockEndMs[i]);
    EXPECT_EQ(r.blockEndMs.back(), r.runTimeMs);
    const TRunTimeline t(r.blockLines, r.blockEndMs, r.runTimeMs);
    EXPECT_EQ(t.RemainingMs(0, 100), r.runTimeMs);
    EXPECT_EQ(t.RemainingMs(3, 100), r.runTimeMs - r.blockEndMs[0]);

    // Without asking, nothing is recorded.
    EXPECT_TRUE(TProgramCheck({}).Run("G91\nG1 X10 F600\n").blockLines.empty());
    K418SimReset();
}

// ---- the approach of a run from a line --------------------------------------------

TEST(Approach, MillimetresAsABlockWritesThem)
{
    struct {
        int32_t um;
        const char *text;
    } const cases[] = {{0, "0"},
                       {1, "0.001"},
                       {-1, "-0.001"},
                       {12500, "12.5"},
                       {-12050, "-12.05"},
                       {100000, "100"},
                       {INT32_MIN, "-2147483.648"},
                       {INT32_MAX, "2147483.647"}};
    for (const auto &c : cases) {
        EXPECT_EQ(BlockMillimetres(c.um), c.text) << c.um;
        // The interpreter reads it back to the same value.
        const std::string block = std::string("X") + c.text;
        EXPECT_EQ(TK418CNC::Word(TK418CNC::Parse(block), 'X'), c.um) << block;
    }
}

struct ApproachCase {
    const char *name;
    std::array<int32_t, 8> position;
    std::array<char, 8> labels;
    bool absolute;
    int32_t feed;
    std::vector<std::string> blocks;
    std::string axes;  // letters of the listed axes
};

void PrintTo(const ApproachCase &c, std::ostream *os)
{
    *os << c.name;
}

const ApproachCase kApproaches[] = {
    {"RelativeAfterwards",
     {15000, -1000, 0, 0, 0, 0, 0, 0},
     {'X', 'Y', 'Z', 'A', 'B', 'C', 'U', 'V'},
     false,
     100,
     {"G90", "G0 X15 Y-1 Z0 A0 B0 C0 U0 V0", "G91", "F100"},
     "XYZABCUV"},
    {"AbsoluteAfterwards",
     {100000, -2000, 500, 0, 0, 0, 0, 0},
     {'X', 'Y', 'Z', 'A', 'B', 'C', 'U', 'V'},
     true,
     0,
     {"G90", "G0 X100 Y-2 Z0.5 A0 B0 C0 U0 V0", "F0"},
     "XYZABCUV"},
    // Axes without a letter, with F or G, or with a letter taken already
    // cannot be programmed.
    {"OnlyProgrammableAxes",
     {1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000},
     {'X', '?', 'F', 'G', 'x', 'X', 'Z', ' '},
     true,
     250,
     {"G90", "G0 X1 Z7", "F250"},
     "XZ"},
    {"NoAxisAtAll", {}, {'?', '?', '?', '?', '?', '?', '?', '?'}, false, 5, {"G90", "G91", "F5"}, ""},
};

class ApproachOf : public ::testing::TestWithParam<ApproachCase> {};

TEST_P(ApproachOf, BlocksAndAxes)
{
    const ApproachCase &c = GetParam();
    const TApproach a = ComputeApproach(c.position, c.labels, c.absolute, c.feed);
    EXPECT_EQ(a.blocks, c.blocks);
    std::string letters;
    for (const TApproachAxis &x : a.axes) {
        letters += x.label;
        EXPECT_EQ(x.target, c.position[static_cast<size_t>(x.axis)]);
        EXPECT_EQ(x.label, c.labels[static_cast<size_t>(x.axis)]);
    }
    EXPECT_EQ(letters, c.axes);
}

INSTANTIATE_TEST_SUITE_P(Cases, ApproachOf, ::testing::ValuesIn(kApproaches),
                         [](const ::testing::TestParamInfo<ApproachCase> &i) {
                             return std::string(i.param.name);
                         });

// ---- the runner -------------------------------------------------------------------

class RunnerLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        handle_ = OpenReadyController();
        ASSERT_GE(handle_, 0);
        file_ = (std::filesystem::path(::testing::TempDir()) / "progress.NC").string();
        cnc_ = std::make_unique<TK418CNC>(handle_);
        k418test::StartTrace();
    }
    void TearDown() override
    {
        runner_.reset();
        cnc_.reset();
        K418SimReset();
    }
    void Run(const std::string &program, TRunStart start = {})
    {
        WriteFile(file_, program);
        runner_ = std::make_unique<TK418Thread>(cnc_.get(), file_, nullptr, std::chrono::milliseconds(5),
                                                std::move(start));
        ASSERT_TRUE(PollUntil([&] { return runner_->Finished(); }));
    }
    std::vector<int64_t> BlockLines() const
    {
        const TRunBlockLog::State s = runner_->BlockLog().Now();
        std::vector<int64_t> lines;
        for (uint64_t k = 0; k < s.blocks; ++k)
            lines.push_back(runner_->BlockLog().LineOfBlock(s.run, k));
        return lines;
    }

    int32_t handle_ = -1;
    std::string file_;
    std::unique_ptr<TK418CNC> cnc_;
    std::unique_ptr<TK418Thread> runner_;
};

TEST_F(RunnerLog, EveryInterpolationBlockWithItsLine)
{
    // A reference run and a preset are no interpolation blocks; an arc is.
    Run("G91\nG1 X1 F100\n; nichts\nG92 X0\nG2 X2 Y0 I1 J0\nG74 X0\nG0 Y1\n");
    EXPECT_EQ(BlockLines(), (std::vector<int64_t>{1, 4, 6}));
    EXPECT_EQ(runner_->BlockLog().Now().lastSent, 6);
}

TEST_F(RunnerLog, ARefusedBlockIsNotCounted)
{
    // The radius does not match: the library refuses the arc.
    Run("G90\nG1 X1 F100\nG2 X10 Y0 I3 J0\nG1 X2\n");
    const std::vector<std::string> arcs = k418test::TraceLinesOf("K418DoIPLCW(");
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_EQ(arcs[0].find(") = 0"), std::string::npos) << "refused: " << arcs[0];
    EXPECT_EQ(BlockLines(), (std::vector<int64_t>{1, 3}));
}

// A run from a line: the prelude, then exactly the lines from that one on;
// the next run begins at the first line again.
TEST_F(RunnerLog, RunFromALineAfterThePrelude)
{
    const std::string program = "G91\nG1 X10 F100\nG1 Y5\nG1 X-3\nG1 Y-1\n";
    Run(program, TRunStart{{"G90", "G0 X10 Y5", "G91", "F100"}, 3});
    const std::vector<std::string> trace = TraceLines();
    // Each move after a status poll: the approach, line 4, line 5.
    ASSERT_EQ(trace.size(), 6u);
    for (size_t i : {0u, 2u, 4u})
        EXPECT_EQ(trace[i].rfind("K418GetStatus(", 0), 0u) << trace[i];
    // The approach: absolute, at rapid (feed 0), to X 10 mm, Y 5 mm.
    EXPECT_EQ(trace[1].rfind("K418DoIPLLin(" + std::to_string(handle_) + ", 8, [10000, 5000, ", 0), 0u)
        << trace[1];
    EXPECT_NE(trace[1].find("], 0, 1) = 0"), std::string::npos) << trace[1];
    // Then lines 4 and 5, relative with the feed of line 2.
    EXPECT_EQ(trace[3].rfind("K418DoIPLLin(" + std::to_string(handle_) + ", 8, [-3000, ", 0), 0u) << trace[3];
    EXPECT_NE(trace[3].find("], 100, 0) = 0"), std::string::npos) << trace[3];
    EXPECT_EQ(trace[5].rfind("K418DoIPLLin(", 0), 0u) << trace[5];
    EXPECT_NE(trace[5].find(", -1000, "), std::string::npos) << trace[5];
    EXPECT_EQ(BlockLines(), (std::vector<int64_t>{3, 3, 4})) << "the approach counts as the start line's";

    // The next run starts at the first line.
    k418test::StartTrace();
    runner_->Restart(false);
    ASSERT_TRUE(PollUntil([&] { return runner_->Finished(); }));
    EXPECT_EQ(Count("K418DoIPLLin("), 4);
    EXPECT_EQ(BlockLines(), (std::vector<int64_t>{1, 2, 3, 4}));
}

// ---- the edit field's history ---------------------------------------------------------

TEST(BlockHistory, UpAndDownLikeAShell)
{
    TBlockHistory h;
    EXPECT_EQ(h.Up("entwurf"), std::nullopt) << "nothing yet";
    h.Add("G1 X1");
    h.Add("");  // not kept
    h.Add("G1 X2");
    h.Add("G1 X2");  // the same again: kept once
    h.Add("G90");
    EXPECT_EQ(h.Entries(), (std::vector<std::string>{"G1 X1", "G1 X2", "G90"}));
    EXPECT_EQ(h.Down(), std::nullopt) << "not browsing";
    EXPECT_EQ(h.Up("G1 Y"), "G90");
    EXPECT_EQ(h.Up("G90"), "G1 X2");
    EXPECT_EQ(h.Up("G1 X2"), "G1 X1");
    EXPECT_EQ(h.Up("G1 X1"), std::nullopt) << "the oldest";
    EXPECT_EQ(h.Down(), "G1 X2");
    EXPECT_EQ(h.Down(), "G90");
    EXPECT_EQ(h.Down(), "G1 Y") << "back to what was typed";
    EXPECT_EQ(h.Down(), std::nullopt);
    // Executing a block ends browsing.
    EXPECT_EQ(h.Up(""), "G90");
    h.Add("G1 X2");
    EXPECT_EQ(h.Up("neu"), "G1 X2");
}

TEST(BlockHistory, KeepsTheNewestEntries)
{
    TBlockHistory h;
    for (size_t i = 0; i < TBlockHistory::kMaxEntries + 5; ++i)
        h.Add("G1 X" + std::to_string(i));
    ASSERT_EQ(h.Size(), TBlockHistory::kMaxEntries);
    EXPECT_EQ(h.Entries().front(), "G1 X5");
    EXPECT_EQ(h.Entries().back(), "G1 X" + std::to_string(TBlockHistory::kMaxEntries + 4));
}

}  // namespace
