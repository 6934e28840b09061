// The CNC program runner on the simulated controller, through the call
// trace: reading the file, reporting errors, the waits by G word, stopping
// and restarting. Free of Qt, so it runs under ThreadSanitizer too.
#include "ExtThread.h"
#include "cnc_sim_util.h"
#include "inifile.h"
#include "k418_cnc.h"
#include "k418_thread.h"
#include "k418codes.h"
#include "k418sim.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace cnctest;
using namespace std::chrono_literals;
using k418test::TraceLines;

namespace {

namespace S0 = k418::Status0;

// The runner's error reports, held until the test releases them: the run
// must not end while its report has not returned (the page's error box is
// still open).
class ErrorReports {
public:
    // Hands the runner a callback that stores the message, wakes anyone polling Messages, then
    // blocks the runner's thread until Release has granted a permit, which it uses up; a run
    // therefore cannot finish while its report is still held.
    TK418Thread::TErrorReport Report()
    {
        return [this](const std::string &message) {
            std::unique_lock<std::mutex> lock(mutex_);
            messages_.push_back(message);
            changed_.notify_all();
            // Permits add up, so a Release made before a report arrives lets that report return at
            // once.
            changed_.wait(lock, [&] { return released_ > 0; });
            --released_;
        };
    }
    // Returns a copy taken under the lock, so the test thread can poll while the runner's thread
    // appends.
    std::vector<std::string> Messages() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    // Lets one report return.
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++released_;
        changed_.notify_all();
    }

private:
    // Mutable so that the const Messages can still lock.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> messages_;
    // Permits granted by Release that no report has used yet.
    int released_ = 0;
};

// Each test gets an empty directory of its own, a thread module set up inside it, an interpreter
// on a ready controller and a started trace; runners are locals of the tests and so are gone
// before TearDown.
class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        handle_ = OpenReadyController();
        ASSERT_GE(handle_, 0);
        // The process id keeps the directories of parallel test processes apart, and removing
        // first clears anything left under the same name.
        dir_ = std::filesystem::temp_directory_path() / ("k418_runner_" + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        ASSERT_TRUE(std::filesystem::create_directories(dir_));
        // Set up before the interpreter or any runner exists.
        ExtThreadModuleInit(Path("runner.THD"));
        interpreter_ = std::make_unique<TK418CNC>(handle_);
        program_ = Path("prog.NC");
        k418test::StartTrace();
    }
    void TearDown() override
    {
        // The interpreter goes before the simulator is reset, because it holds the handle opened
        // in SetUp.
        interpreter_.reset();
        K418SimReset();
        std::filesystem::remove_all(dir_);
    }
    std::string Path(const char *name) const { return (dir_ / name).string(); }
    std::unique_ptr<TK418Thread> Start(const std::string &file)
    {
        // Every runner reports to the fixture's ErrorReports, so each error holds its run until
        // the test calls Release.
        return std::make_unique<TK418Thread>(interpreter_.get(), file, errors_.Report(), 5ms);
    }
    // Writes the program and starts a run with a short poll interval.
    std::unique_ptr<TK418Thread> Run(const std::string &text)
    {
        WriteFile(program_, text);
        return Start(program_);
    }
    static bool Finished(const std::unique_ptr<TK418Thread> &r)
    {
        // Returns what PollUntil returns, so a run that never finishes fails the test's ASSERT
        // instead of hanging it.
        return PollUntil([&] { return r->Finished(); });
    }

    std::filesystem::path dir_;
    int32_t handle_ = -1;
    std::unique_ptr<TK418CNC> interpreter_;
    std::string program_;
    ErrorReports errors_;
};

// A missing file, and a path that opens but is no file: the error is
// reported, nothing is sent, the run ends only when the report returns, and
// a restart reads the file afresh.
TEST_F(RunnerTest, UnreadableFilesAreReportedAndARestartRetries)
{
    // Two cases: a path that does not exist, and a directory created under the program's name.
    for (const char *name : {"fehlt.NC", "ordner.NC"}) {
        SCOPED_TRACE(name);
        k418test::StartTrace();
        const std::string file = Path(name);
        const bool folder = std::string(name) == "ordner.NC";
        if (folder) {
            ASSERT_TRUE(std::filesystem::create_directory(file));
        }
        // Messages pile up across both passes, so the wait is for exactly one more than before.
        const size_t before = errors_.Messages().size();
        auto runner = Start(file);
        ASSERT_TRUE(PollUntil([&] { return errors_.Messages().size() == before + 1; }));
        EXPECT_EQ(errors_.Messages().back(), "Datei " + file + " kann nicht geöffnet werden");
        // Gives the runner time to finish too early; it must still be blocked inside the report.
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(runner->Finished()) << "the run ends when the report returns";
        errors_.Release();
        ASSERT_TRUE(Finished(runner));
        EXPECT_TRUE(TraceLines().empty());

        // The directory has to go so that WriteFile can create a file at the same path.
        if (folder)
            std::filesystem::remove(file);
        WriteFile(file, "G1X10\r\n");
        runner->Restart(false);
        ASSERT_TRUE(Finished(runner));
        EXPECT_EQ(Count("K418DoIPLLin("), 1);
        // No new message means the restart read the new file without an error.
        EXPECT_EQ(errors_.Messages().size(), before + 1);
    }
}

TEST_F(RunnerTest, WithoutAReportErrorsGoToStandardError)
{
    // With a null report the message goes to standard error with a newline, and the run ends
    // without anyone releasing it.
    testing::internal::CaptureStderr();
    auto runner = std::make_unique<TK418Thread>(interpreter_.get(), Path("fehlt.NC"), nullptr, 5ms);
    ASSERT_TRUE(Finished(runner));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Datei " + Path("fehlt.NC") + " kann nicht geöffnet werden\n");
    EXPECT_TRUE(TraceLines().empty());
}

TEST_F(RunnerTest, FilesWithoutBlocksMakeNoCall)
{
    // Empty text, bare line ends, blank lines and comments of either form all leave the trace
    // empty.
    for (const char *text : {"", "\r\n\r\n", "\n \n", "; nur Kommentar\r\n(G1 X10)\n"}) {
        auto runner = Run(text);
        ASSERT_TRUE(Finished(runner));
        // The streamed front() is only evaluated when the check fails, that is when the trace has
        // at least one line.
        EXPECT_TRUE(TraceLines().empty()) << TraceLines().front();
    }
}

TEST_F(RunnerTest, BlocksWithoutGAndModeChangesAreNeverPolled)
{
    // The blocks use all three line ends; the interpreter still takes them in, so F200 stays the
    // feed and the final G91 leaves absolute mode off.
    auto runner = Run("F200\r\nG90\nX10\rM3 S100\r\nG91\n");
    ASSERT_TRUE(Finished(runner));
    EXPECT_TRUE(TraceLines().empty());
    EXPECT_EQ(interpreter_->Feed(), 200);
    EXPECT_EQ(interpreter_->Absolute(), 0);
}

// status and sf are the Status0 byte and the special-function status set before the run; held says
// whether the block must wait.
struct WaitCase {
    const char *block;
    uint8_t status;
    uint16_t sf;
    bool held;
    const char *call;  // the call the block makes
    bool special;      // polls the special-function status too
};

// Moves wait on QueueFull, while G92 and G74 wait on BlocksPresent or on the special-function bits
// listed here.
const WaitCase kWaits[] = {
    {"G1X10", S0::QueueFull, 0, true, "K418DoIPLLin(", false},
    {"G0 X10", S0::QueueFull, 0, true, "K418DoIPLLin(", false},
    {"G2X10Y10I5J0", S0::QueueFull, 0, true, "K418DoIPLCW(", false},
    {"G3X10Y10I5J0", S0::QueueFull, 0, true, "K418DoIPLCCW(", false},
    {"G92X5", S0::BlocksPresent, 0, true, "K418SetAchsReg(", true},
    {"G92X5", 0x00, 0x0004, true, "K418SetAchsReg(", true},
    {"G74X0", S0::BlocksPresent, 0, true, "K418DoAxisRef(", true},
    {"G74X0", 0x00, 0x0100, true, "K418DoAxisRef(", true},
    // Bits that do not concern the block's kind do not hold it.
    {"G1X10", S0::BlocksPresent | S0::LimitSwitch, 0x00FF, false, "K418DoIPLLin(", false},
    {"G92X5", S0::QueueFull, 0, false, "K418SetAchsReg(", true},
};

TEST_F(RunnerTest, WaitsByGWordUntilTheControllerIsReady)
{
    for (const WaitCase &c : kWaits) {
        SCOPED_TRACE(c.block);
        k418test::StartTrace();
        SetStatus(handle_, c.status, c.sf);
        auto runner = Run(c.block);
        if (c.held) {
            // Three polls without the call show the runner keeps polling and sending nothing while
            // it is held.
            ASSERT_TRUE(PollUntil([] { return Count("K418GetStatus(") >= 3; }));
            EXPECT_EQ(Count(c.call), 0);
            EXPECT_FALSE(runner->Finished());
            SetStatus(handle_, 0, 0);
        }
        ASSERT_TRUE(Finished(runner));
        const auto lines = TraceLines();
        const int polls = Count("K418GetStatus(");
        EXPECT_EQ(Count(c.call), 1);
        // Special blocks read the special-function status once for each Status0 poll, and other
        // blocks never read it.
        EXPECT_EQ(Count("K418GetSFStatus("), c.special ? polls : 0);
        if (!c.held) {
            EXPECT_EQ(polls, 1);
        }
        // The block goes out right after the poll that found the controller
        // ready, and the run ends there.
        const int call = Find(lines, c.call);
        ASSERT_GE(call, 1);
        // For special blocks the special-function read sits between the ready poll and the call,
        // hence an offset of 2.
        EXPECT_EQ(lines[static_cast<size_t>(call) - (c.special ? 2 : 1)].rfind("K418GetStatus(", 0), 0u);
        EXPECT_EQ(call, static_cast<int>(lines.size()) - 1);
    }
}

TEST_F(RunnerTest, RestartDuringAWaitDropsThePendingBlockAndStartsAtTheFirstLine)
{
    SetStatus(handle_, S0::QueueFull);
    auto runner = Run("G1X10\r\nG1X20\r\n");
    ASSERT_TRUE(PollUntil([] { return Count("K418GetStatus(") >= 2; }));
    // A restart must run the program on a new thread with a new id.
    const uint32_t old = runner->ThreadID();
    runner->Restart(false);
    EXPECT_EQ(Count("K418DoIPLLin("), 0);
    const uint32_t now = runner->ThreadID();
    EXPECT_NE(now, old);
    TMyINIFile log(TExtThread::LogFileName());
    // The old thread's section records ThreadStopped, and the new thread's name is the class name
    // followed by its id.
    EXPECT_NE(log.ReadString(std::to_string(old), "ThreadStopped", ""), "");
    EXPECT_EQ(log.ReadString(std::to_string(now), "ThreadName", ""), "TK418Thread_" + std::to_string(now));

    // After the release the restarted run sends both lines from the first one on, X10 then X20, as
    // 10000 and 20000.
    SetStatus(handle_, 0);
    ASSERT_TRUE(Finished(runner));
    const auto moves = k418test::TraceLinesOf("K418DoIPLLin(");
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_NE(moves[0].find("[10000, "), std::string::npos) << moves[0];
    EXPECT_NE(moves[1].find("[20000, "), std::string::npos) << moves[1];
}

TEST_F(RunnerTest, ASingleBlockDuringAWaitRunsAtOnceAndDoesNotMixWithTheRunnersBlock)
{
    SetStatus(handle_, S0::QueueFull);
    auto runner = Run("G1X10\r\n");
    ASSERT_TRUE(PollUntil([] { return Count("K418GetStatus(") >= 2; }));
    // The page's single block: parsed and executed while the runner waits.
    interpreter_->RunBlock("G92 X7");
    EXPECT_EQ(k418test::TraceLinesOf("K418SetAchsReg(").size(), 1u);
    EXPECT_NE(k418test::TraceLinesOf("K418SetAchsReg(")[0].find("7000"), std::string::npos);
    EXPECT_EQ(Count("K418DoIPLLin("), 0);

    SetStatus(handle_, 0);
    ASSERT_TRUE(Finished(runner));
    const auto moves = k418test::TraceLinesOf("K418DoIPLLin(");
    ASSERT_EQ(moves.size(), 1u);
    // The runner's move keeps its 10000, so the single block changed nothing in the block the
    // runner was holding.
    EXPECT_NE(moves[0].find("[10000, "), std::string::npos) << moves[0];
}

TEST_F(RunnerTest, DestroyingTheRunnerDuringAWaitStopsItWithoutTheBlock)
{
    SetStatus(handle_, S0::QueueFull);
    auto runner = Run("G1X10\r\n");
    ASSERT_TRUE(PollUntil([] { return Count("K418GetStatus(") >= 2; }));
    const uint32_t id = runner->ThreadID();
    // Destroying the runner stops its thread, which the log records as ThreadStopped, and the
    // pending move is never sent.
    runner.reset();
    const int polls = Count("K418GetStatus(");
    EXPECT_EQ(Count("K418DoIPLLin("), 0);
    EXPECT_NE(TMyINIFile(TExtThread::LogFileName()).ReadString(std::to_string(id), "ThreadStopped", ""), "");
    // Thirty milliseconds, six poll intervals, is time enough for a thread that was still alive to
    // poll again.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(Count("K418GetStatus("), polls) << "no poll after the destruction";
}

}  // namespace
