// The CNC program runner on the simulated controller, through the call
// trace: reading the file, the waits by G word, stopping and restarting.
#include "ExtThread.h"
#include "cnc_test_util.h"
#include "inifile.h"
#include "k418_cnc.h"
#include "k418_thread.h"
#include "k418sim.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <memory>

using namespace cnctest;
using namespace std::chrono_literals;
using k418test::TraceLines;

namespace {

// Fixture for one runner test: a fresh simulator and controller handle, a thread log and program
// file in a temporary directory, and an interpreter that every runner in the test drives.
class RunnerTest : public ::testing::Test {
protected:
    // Status is cleared before the run so blocks are not held unless a test sets bits; the trace
    // starts last, so setup calls never show up in TraceLines.
    void SetUp() override
    {
        k418test::ResetSimulator();
        K418SimSetManualClock(1);
        handle_ = K418IFCInit(K418_IFC_PCI, 0);
        ASSERT_GE(handle_, 0);
        SetStatus(handle_, 0, 0);
        ASSERT_TRUE(dir_.isValid());
        ExtThreadModuleInit(Path("runner.THD"));
        interpreter_ = std::make_unique<TK418CNC>(handle_);
        program_ = Path("prog.NC");
        k418test::StartTrace();
    }
    // Runners are locals of the test body and are destroyed before TearDown, so none outlives the
    // interpreter it holds a raw pointer to.
    void TearDown() override
    {
        interpreter_.reset();
        K418SimReset();
    }
    // Every file, including the thread log, lives in dir_ and disappears with it.
    std::string Path(const char *name) const { return dir_.filePath(QString::fromUtf8(name)).toStdString(); }
    // Writes the program and starts a run with a short poll interval.
    std::unique_ptr<TK418Thread> Run(const std::string &text)
    {
        WriteFile(program_, text);
        // The runner starts on construction; tests only wait on it. The 5 ms interval is the pause
        // between status polls.
        return std::make_unique<TK418Thread>(interpreter_.get(), program_, 5ms);
    }
    // Wraps WaitUntil so that ASSERT_TRUE fails the test when the run never ends.
    static bool Finished(const std::unique_ptr<TK418Thread> &r)
    {
        return WaitUntil([&] { return r->Finished(); });
    }

    QTemporaryDir dir_;
    // Stays -1 until the controller is opened; SetUp asserts that the open succeeded.
    int32_t handle_ = -1;
    std::unique_ptr<TK418CNC> interpreter_;
    std::string program_;
};

TEST_F(RunnerTest, MissingFileShowsTheErrorBoxAndARestartRetries)
{
    auto runner = std::make_unique<TK418Thread>(interpreter_.get(), Path("fehlt.NC"), 5ms);
    ASSERT_TRUE(WaitUntil([] { return VisibleBox() != nullptr; }));
    QMessageBox *box = VisibleBox();
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Fehler"));
    EXPECT_EQ(box->text().toStdString(), "Datei " + Path("fehlt.NC") + " kann nicht geöffnet werden");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    // The open box holds the run; only closing it ends the run.
    EXPECT_FALSE(runner->Finished()) << "the run ends when the box is closed";
    box->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(Finished(runner));
    // No controller call at all for a file that cannot be opened, not even a poll.
    EXPECT_TRUE(TraceLines().empty());

    WriteFile(Path("fehlt.NC"), "G1X10\r\n");
    // The same runner object runs again, now finding the file, and its single block is sent once.
    runner->Restart(false);
    ASSERT_TRUE(Finished(runner));
    EXPECT_EQ(Count("K418DoIPLLin("), 1);
    EXPECT_EQ(VisibleBox(), nullptr);
}

// A path that opens but cannot be read as a program (a directory) is an
// unreadable file: the error box, and not a single block.
TEST_F(RunnerTest, ADirectoryShowsTheErrorBoxAndRunsNothing)
{
    const std::string folder = Path("ordner.NC");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    auto runner = std::make_unique<TK418Thread>(interpreter_.get(), folder, 5ms);
    ASSERT_TRUE(WaitUntil([] { return VisibleBox() != nullptr; }));
    QMessageBox *box = VisibleBox();
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Fehler"));
    EXPECT_EQ(box->text().toStdString(), "Datei " + folder + " kann nicht geöffnet werden");
    box->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(Finished(runner));
    EXPECT_TRUE(TraceLines().empty());
}

// Only line ends and blank lines yield no block, so nothing is polled or sent.
TEST_F(RunnerTest, FilesWithoutBlocksMakeNoCall)
{
    for (const char *text : {"", "\r\n\r\n", "\n \n"}) {
        auto runner = Run(text);
        ASSERT_TRUE(Finished(runner));
        // The streamed message is evaluated only on failure, so front() is never called on an
        // empty trace.
        EXPECT_TRUE(TraceLines().empty()) << TraceLines().front();
    }
}

// CRLF, LF and CR all split blocks. Feed and mode words change interpreter state without a poll;
// the final G91 leaves Absolute at 0.
TEST_F(RunnerTest, BlocksWithoutGAndModeChangesAreNeverPolled)
{
    auto runner = Run("F200\r\nG90\nX10\rM3 S100\r\nG91\n");
    ASSERT_TRUE(Finished(runner));
    EXPECT_TRUE(TraceLines().empty());
    EXPECT_EQ(interpreter_->Feed(), 200);
    EXPECT_EQ(interpreter_->Absolute(), 0);
}

// One block run alone: the status byte and special-function word set before it, and whether they
// hold it.
struct WaitCase {
    const char *block;
    uint8_t status;
    uint16_t sf;
    bool held;
    const char *call;  // the call the block makes
    bool special;      // polls the special-function status too
};

// Motion words are held by one status bit; G92 and G74 are held by another status bit or by
// special-function bits. The last two rows set only bits that concern other kinds.
const WaitCase kWaits[] = {
    {"G1X10", 0x04, 0, true, "K418DoIPLLin(", false},
    {"G0 X10", 0x04, 0, true, "K418DoIPLLin(", false},
    {"G2X10Y10I5J0", 0x04, 0, true, "K418DoIPLCW(", false},
    {"G3X10Y10I5J0", 0x04, 0, true, "K418DoIPLCCW(", false},
    {"G92X5", 0x20, 0, true, "K418SetAchsReg(", true},
    {"G92X5", 0x00, 0x0004, true, "K418SetAchsReg(", true},
    {"G74X0", 0x20, 0, true, "K418DoAxisRef(", true},
    {"G74X0", 0x00, 0x0100, true, "K418DoAxisRef(", true},
    // Bits that do not concern the block's kind do not hold it.
    {"G1X10", 0x20 | 0x01, 0x00FF, false, "K418DoIPLLin(", false},
    {"G92X5", 0x04, 0, false, "K418SetAchsReg(", true},
};

TEST_F(RunnerTest, WaitsByGWordUntilTheControllerIsReady)
{
    for (const WaitCase &c : kWaits) {
        SCOPED_TRACE(c.block);
        // Restarting the trace per case keeps the counts to this case's calls.
        k418test::StartTrace();
        SetStatus(handle_, c.status, c.sf);
        auto runner = Run(c.block);
        if (c.held) {
            // Three polls with no call show that the block is being held repeatedly. Clearing the
            // status then releases it.
            ASSERT_TRUE(WaitUntil([] { return Count("K418GetStatus(") >= 3; }));
            EXPECT_EQ(Count(c.call), 0);
            EXPECT_FALSE(runner->Finished());
            SetStatus(handle_, 0, 0);
        }
        ASSERT_TRUE(Finished(runner));
        const auto lines = TraceLines();
        const int polls = Count("K418GetStatus(");
        EXPECT_EQ(Count(c.call), 1);
        // A special block reads the special-function status once for every status poll.
        EXPECT_EQ(Count("K418GetSFStatus("), c.special ? polls : 0);
        if (!c.held) {
            EXPECT_EQ(polls, 1);
        }
        // The block goes out right after the poll that found the controller
        // ready, and the run ends there.
        const int call = Find(lines, c.call);
        ASSERT_GE(call, 1);
        // For a special block the trace ends in GetStatus, GetSFStatus, then the call. For
        // example, with the call at index 2 the status poll sits at index 0.
        EXPECT_EQ(lines[static_cast<size_t>(call) - (c.special ? 2 : 1)].rfind("K418GetStatus(", 0), 0u);
        EXPECT_EQ(call, static_cast<int>(lines.size()) - 1);
    }
}

// A restart while waiting stops the old thread, drops its held block and reruns the file from the
// top, so X10 is sent once and is not skipped.
TEST_F(RunnerTest, RestartDuringAWaitDropsThePendingBlockAndStartsAtTheFirstLine)
{
    SetStatus(handle_, 0x04);
    auto runner = Run("G1X10\r\nG1X20\r\n");
    ASSERT_TRUE(WaitUntil([] { return Count("K418GetStatus(") >= 2; }));
    const uint32_t old = runner->ThreadID();
    runner->Restart(false);
    EXPECT_EQ(Count("K418DoIPLLin("), 0);
    const uint32_t now = runner->ThreadID();
    EXPECT_NE(now, old);
    TMyINIFile log(TExtThread::LogFileName());
    // The thread log marks the old thread as stopped and names the new one by its id.
    EXPECT_NE(log.ReadString(std::to_string(old), "ThreadStopped", ""), "");
    EXPECT_EQ(log.ReadString(std::to_string(now), "ThreadName", ""), "TK418Thread_" + std::to_string(now));

    SetStatus(handle_, 0);
    ASSERT_TRUE(Finished(runner));
    const auto moves = k418test::TraceLinesOf("K418DoIPLLin(");
    ASSERT_EQ(moves.size(), 2u);
    // X10 appears in the trace as 10000 in the first axis slot.
    EXPECT_NE(moves[0].find("[10000, "), std::string::npos) << moves[0];
    EXPECT_NE(moves[1].find("[20000, "), std::string::npos) << moves[1];
}

// RunBlock executes on the caller's thread at once, even while the runner is waiting on its own
// block.
TEST_F(RunnerTest, ASingleBlockDuringAWaitRunsAtOnceAndDoesNotMixWithTheRunnersBlock)
{
    SetStatus(handle_, 0x04);
    auto runner = Run("G1X10\r\n");
    ASSERT_TRUE(WaitUntil([] { return Count("K418GetStatus(") >= 2; }));
    // The page's single block: parsed and executed while the runner waits.
    interpreter_->RunBlock("G92 X7");
    EXPECT_EQ(k418test::TraceLinesOf("K418SetAchsReg(").size(), 1u);
    // G92 X7 is sent as 7000.
    EXPECT_NE(k418test::TraceLinesOf("K418SetAchsReg(")[0].find("7000"), std::string::npos);
    EXPECT_EQ(Count("K418DoIPLLin("), 0);

    SetStatus(handle_, 0);
    ASSERT_TRUE(Finished(runner));
    const auto moves = k418test::TraceLinesOf("K418DoIPLLin(");
    // After release, only the runner's X10 is sent; the typed block did not take its place.
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_NE(moves[0].find("[10000, "), std::string::npos) << moves[0];
}

// Destroying the runner stops its thread before any block goes out.
TEST_F(RunnerTest, DestroyingTheRunnerDuringAWaitStopsItWithoutTheBlock)
{
    SetStatus(handle_, 0x04);
    auto runner = Run("G1X10\r\n");
    ASSERT_TRUE(WaitUntil([] { return Count("K418GetStatus(") >= 2; }));
    const uint32_t id = runner->ThreadID();
    runner.reset();
    const int polls = Count("K418GetStatus(");
    EXPECT_EQ(Count("K418DoIPLLin("), 0);
    EXPECT_NE(TMyINIFile(TExtThread::LogFileName()).ReadString(std::to_string(id), "ThreadStopped", ""), "");
    // 30 ms is six poll intervals, which is enough time for a surviving thread to poll again.
    QThread::msleep(30);
    EXPECT_EQ(Count("K418GetStatus("), polls) << "no poll after the destruction";
}

}  // namespace
