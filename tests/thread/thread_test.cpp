// The worker thread base: start modes, stop and wait, restart, the thread
// log, main-thread calls and exceptions.
#include "ExtThread.h"
#include "dateformat.h"
#include "inifile.h"
#include "mainthread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A thread whose work is a function given by the test. It starts suspended
// (or idle), so the function and the object are complete before it runs.
class Worker : public TExtThread {
public:
    using Body = std::function<void(Worker &)>;
    // The name "Worker" given to the base shows up in the log as "Worker_" followed by the thread
    // id. The destroyed flag is optional and is written only if it is given.
    Worker(TThreadStartMode mode, Body body, std::atomic<bool> *destroyed = nullptr)
        : TExtThread(mode, "Worker"), body_(std::move(body)), destroyed_(destroyed)
    {
    }
    ~Worker() override
    {
        // Execute uses body_: stop the thread before the members go.
        CloseThread();
        // The flag is set only after CloseThread has returned, so a test that sees it true knows
        // the thread has ended and its stop has been logged.
        if (destroyed_)
            *destroyed_ = true;
    }
    // The tests loop while this returns true and treat false as the request to stop.
    bool Sleep(std::chrono::milliseconds ms) { return SleepFor(ms); }
    // Suspend takes effect only here; a body that never calls this keeps running while it is
    // suspended.
    void PausePoint() { CheckSuspended(); }

protected:
    // The body gets the worker itself, so it can ask Terminated, sleep, pause or call Synchronize.
    void Execute() override
    {
        if (body_)
            body_(*this);
    }

private:
    Body body_;
    std::atomic<bool> *destroyed_;
};

// A type of its own, so that catch blocks match only the exception the test threw.
class TestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Fixed log times stand in for the clock. T2 lies 3723 s after T1, so a stamp written at start and
// one written at stop can be told apart.
const auto T1 = std::chrono::system_clock::from_time_t(1700000000);
const auto T2 = T1 + 3723s;

// Waits (serving main-thread calls) until cond holds or 10 s have passed.
bool Eventually(const std::function<bool()> &cond)
{
    auto end = std::chrono::steady_clock::now() + 10s;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Workers blocked in Synchronize or OnTerminate need the main thread, so a condition that
        // depends on them would never hold without this.
        ServeMainThreadCalls();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class ExtThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps concurrent test runs from sharing one log file.
        path_ = "/tmp/k418-thread-test-" + std::to_string(getpid()) + ".THD";
        // The init deletes any log left from an earlier run, so each test starts with no log file.
        ExtThreadModuleInit(path_);
        // Log stamps come from clock_, so a test sets the time of the next logged event by storing
        // into clock_ first.
        TExtThread::SetLogClock([this] { return clock_.load(); });
    }
    void TearDown() override
    {
        // The hook captures this, so it is cleared before the fixture goes away.
        TExtThread::SetLogClock({});
        // The log is replaced as a whole on every write; no temporary file
        // may stay beside it.
        const std::string name = std::filesystem::path(path_).filename().string();
        for (const auto &e :
             std::filesystem::directory_iterator(std::filesystem::path(path_).parent_path())) {
            const std::string other = e.path().filename().string();
            // A file whose name starts with the log's name but is not the log itself counts as a
            // leftover temporary.
            EXPECT_FALSE(other != name && other.rfind(name, 0) == 0) << other;
        }
        std::remove(path_.c_str());
    }
    std::string Log(uint32_t id, const std::string &key) const
    {
        return TMyINIFile(path_).ReadString(std::to_string(id), key, "<none>");
    }
    bool HasSection(uint32_t id) const { return TMyINIFile(path_).SectionExists(std::to_string(id)); }

    std::string path_;
    // The clock is atomic because worker threads read it through the log clock while the test
    // writes it.
    std::atomic<std::chrono::system_clock::time_point> clock_{T1};
};

TEST_F(ExtThreadTest, IdleStartHasNoThreadUntilRestart)
{
    std::atomic<int> runs{0};
    Worker w(smIdle, [&](Worker &) { ++runs; });
    // An idle object has no thread: its id is 0, it counts as terminated and finished, and WaitFor
    // returns 0 at once.
    EXPECT_EQ(w.ThreadID(), 0u);
    EXPECT_TRUE(w.Terminated());
    EXPECT_TRUE(w.Finished());
    EXPECT_EQ(w.WaitFor(), 0u);
    std::ifstream log(path_);
    EXPECT_FALSE(log.good()) << "an idle object writes no log";

    // Restart(false) creates the thread and lets it run; it gets the log section and start stamp
    // that the idle object never wrote.
    w.Restart(false);
    EXPECT_EQ(w.WaitFor(), 0u);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_NE(w.ThreadID(), 0u);
    EXPECT_EQ(Log(w.ThreadID(), "ThreadName"), "Worker_" + std::to_string(w.ThreadID()));
    EXPECT_EQ(Log(w.ThreadID(), "ThreadStarted"), DateTimeToStr(T1));
}

TEST_F(ExtThreadTest, SuspendedStartWaitsForResume)
{
    std::atomic<bool> entered{false};
    std::atomic<uint32_t> seenId{0};
    Worker w(smSuspended, [&](Worker &) {
        // The id is read inside the body so it can be compared with ThreadID.
        seenId = static_cast<uint32_t>(gettid());
        entered = true;
    });
    // The log entries and the identifier exist before the work begins.
    ASSERT_NE(w.ThreadID(), 0u);
    EXPECT_EQ(Log(w.ThreadID(), "ThreadName"), "Worker_" + std::to_string(w.ThreadID()));
    EXPECT_TRUE(w.Suspended());
    // This gives a thread that was not held time enough to enter the body.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(entered.load());

    w.Resume();
    EXPECT_FALSE(w.Suspended());
    w.WaitFor();
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(seenId.load(), w.ThreadID()) << "ThreadID is the system thread id";
    EXPECT_TRUE(w.Finished());
    EXPECT_TRUE(w.Terminated());
}

TEST_F(ExtThreadTest, RunningStartOfTheBaseEndsWithTheAbstractError)
{
    // The base's own Execute runs, WaitFor still gives 0, and the end of the work writes no
    // ThreadStopped.
    TExtThread t(smRunning);
    EXPECT_EQ(t.WaitFor(), 0u);
    EXPECT_TRUE(t.Finished());
    EXPECT_EQ(Log(t.ThreadID(), "ThreadName"), "TExtThread_" + std::to_string(t.ThreadID()));
    EXPECT_EQ(Log(t.ThreadID(), "ThreadStopped"), "<none>");
}

TEST_F(ExtThreadTest, SuspendTakesEffectAtThePausePointAndTerminateReleases)
{
    std::atomic<int> passes{0};
    std::atomic<bool> go{false}, running{false};
    // Each pass spins until go is set and then passes the pause point, so a suspension can only
    // hold the body there.
    Worker w(smSuspended, [&](Worker &self) {
        running = true;
        while (!self.Terminated()) {
            while (!go)
                std::this_thread::yield();
            self.PausePoint();
            ++passes;
            go = false;
        }
    });
    w.Resume();
    ASSERT_TRUE(Eventually([&] { return running.load(); }));
    w.Suspend();
    EXPECT_TRUE(w.Suspended());
    go = true;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(passes.load(), 0) << "held at the pause point";
    w.Terminate();  // resumes the suspended thread so it can see the request
    EXPECT_FALSE(w.Suspended());
    w.WaitFor();
    // After release the body finishes the pass it was held in, then sees Terminated and leaves, so
    // there is exactly one pass.
    EXPECT_EQ(passes.load(), 1);
    w.Suspend();  // after Terminate: nothing
    EXPECT_FALSE(w.Suspended());
}

TEST_F(ExtThreadTest, RestartStopsTheOldThreadAndLogsANewSection)
{
    std::atomic<int> runs{0};
    Worker w(smSuspended, [&](Worker &self) {
        ++runs;
        // The body works until Sleep reports the stop request.
        while (self.Sleep(5ms)) {
        }
    });
    w.Resume();
    ASSERT_TRUE(Eventually([&] { return runs == 1; }));
    uint32_t old = w.ThreadID();
    // T2 is set before Restart, so the old thread's stop and the new thread's start are both
    // stamped T2.
    clock_ = T2;
    w.Restart(false);
    uint32_t now = w.ThreadID();
    ASSERT_NE(now, old);
    EXPECT_EQ(Log(old, "ThreadStarted"), DateTimeToStr(T1));
    EXPECT_EQ(Log(old, "ThreadStopped"), DateTimeToStr(T2));
    EXPECT_EQ(Log(now, "ThreadName"), "Worker_" + std::to_string(now));
    EXPECT_EQ(Log(now, "ThreadStarted"), DateTimeToStr(T2));
    EXPECT_EQ(Log(now, "ThreadStopped"), "<none>");
    EXPECT_TRUE(Eventually([&] { return runs == 2; }));
    // The new thread keeps running; the terminate request of the old one does not carry over.
    EXPECT_FALSE(w.Terminated());
}

TEST_F(ExtThreadTest, DestroyingAWorkingThreadWaitsForExecute)
{
    std::atomic<bool> started{false}, ended{false};
    uint32_t id = 0;
    {
        Worker w(smSuspended, [&](Worker &self) {
            started = true;
            while (self.Sleep(5ms)) {
            }
            // Work done after the stop request shows that the destructor waits for Execute to
            // return, not just for the request to be seen.
            std::this_thread::sleep_for(30ms);  // work after the request
            ended = true;
        });
        id = w.ThreadID();
        w.Resume();
        ASSERT_TRUE(Eventually([&] { return started.load(); }));
        // The clock is changed just before the destructor runs, so ThreadStopped records the time
        // of destruction.
        clock_ = T2;
    }
    EXPECT_TRUE(ended.load());
    EXPECT_EQ(Log(id, "ThreadStopped"), DateTimeToStr(T2));
}

TEST_F(ExtThreadTest, DestroyingAFinishedThreadLogsTheTimeOfDestruction)
{
    uint32_t id = 0;
    {
        Worker w(smSuspended, [](Worker &) {});
        id = w.ThreadID();
        w.Resume();
        w.WaitFor();
        EXPECT_EQ(Log(id, "ThreadStopped"), "<none>") << "the end of the work is not a stop";
        clock_ = T2;
    }
    EXPECT_EQ(Log(id, "ThreadStarted"), DateTimeToStr(T1));
    EXPECT_EQ(Log(id, "ThreadStopped"), DateTimeToStr(T2));
}

TEST_F(ExtThreadTest, LogDatesFollowALocaleFormatWithMonthNames)
{
    // The C locale's short format, set as app/main.cpp sets it.
    struct RestoreFormat {
        std::string saved = ShortDateFormat();
        ~RestoreFormat() { SetShortDateFormat(saved); }
    } restore;
    SetShortDateFormat("d MMM yyyy");
    FixShortDateFormat();
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 15;
    tm.tm_hour = 8;
    tm.tm_min = 47;
    tm.tm_sec = 53;
    // With -1, mktime decides daylight saving itself, so reading the time back as local time gives
    // the same fields.
    tm.tm_isdst = -1;
    clock_ = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    uint32_t id = 0;
    {
        Worker w(smSuspended, [](Worker &) {});
        id = w.ThreadID();
        w.Resume();
        w.WaitFor();
    }
    EXPECT_EQ(Log(id, "ThreadStarted"), "15 Dez 2026 08:47:53");
    // Both stamps are equal because clock_ does not change between the start and the destruction.
    EXPECT_EQ(Log(id, "ThreadStopped"), "15 Dez 2026 08:47:53");
}

TEST_F(ExtThreadTest, ExceptionInExecuteIsSwallowedAndReturnValueIsTheExitCode)
{
    std::atomic<int> notified{0};
    std::atomic<bool> onMain{false};
    Worker w(smSuspended, [](Worker &self) {
        // The value set before the throw survives the exception and becomes the exit code.
        self.SetReturnValue(42);
        throw TestError("lost");
    });
    w.OnTerminate = [&](TExtThread *sender) {
        // The handler checks that it runs on the main thread, receives this object and runs only
        // after the work has finished.
        onMain = IsMainThread() && sender == &w && sender->Finished();
        ++notified;
    };
    w.Resume();
    EXPECT_EQ(w.WaitFor(), 42u);  // serves the OnTerminate call meanwhile
    EXPECT_EQ(notified.load(), 1);
    EXPECT_TRUE(onMain.load());
    EXPECT_TRUE(w.Terminated());
    // Once the thread has finished, TerminateAndWait gives the same exit code again.
    EXPECT_EQ(w.TerminateAndWait(), 42);
}

TEST_F(ExtThreadTest, FreeOnTerminateFreesTheObjectOnItsOwnThread)
{
    std::atomic<bool> destroyed{false};
    // The object lives on the heap and is never deleted here: with FreeOnTerminate set, its own
    // thread deletes it after the work.
    auto *w = new Worker(
        smSuspended, [](Worker &) {}, &destroyed);
    uint32_t id = w->ThreadID();
    w->SetFreeOnTerminate(true);
    clock_ = T2;
    w->Resume();
    // Eventually serves main-thread calls while it polls, so whatever the end of the thread hands
    // to the main thread can run.
    ASSERT_TRUE(Eventually([&] { return destroyed.load(); }));
    EXPECT_EQ(Log(id, "ThreadStopped"), DateTimeToStr(T2));
}

TEST_F(ExtThreadTest, SynchronizeOnTheMainThreadRunsAtOnceAndRaisesTheSameObject)
{
    TExtThread t(smIdle);
    bool ran = false;
    // On the main thread Synchronize runs the function at once, with no queue.
    t.Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);

    // The address shows whether the exception caught outside is the very object thrown inside, not
    // a copy.
    const void *thrown = nullptr;
    try {
        t.Synchronize([&] {
            try {
                throw TestError("main");
            } catch (const TestError &e) {
                thrown = &e;
                throw;
            }
        });
        FAIL() << "no exception";
    } catch (const TestError &e) {
        EXPECT_EQ(&e, thrown);
        EXPECT_STREQ(e.what(), "main");
    }
}

TEST_F(ExtThreadTest, WaitForServesSynchronizeFromTheWorkerAndPassesExceptionsBack)
{
    std::atomic<bool> ranOnMain{false}, sameObject{false}, gotValue{false};
    std::atomic<const void *> thrown{nullptr};
    std::atomic<int> value{0};
    Worker w(smSuspended, [&](Worker &self) {
        self.Synchronize([&] {
            ranOnMain = IsMainThread();
            value = 7;
        });
        // Synchronize returns only after the main thread has run the function, so value is already
        // 7 here.
        gotValue = value == 7;
        try {
            self.Synchronize([&] {
                try {
                    throw TestError("from main");
                } catch (const TestError &e) {
                    thrown = &e;
                    throw;
                }
            });
        } catch (const TestError &e) {
            sameObject = &e == thrown.load() && std::string(e.what()) == "from main";
        }
    });
    w.Resume();
    w.WaitFor();  // a main thread waiting here must run both calls
    EXPECT_TRUE(ranOnMain.load());
    EXPECT_TRUE(gotValue.load());
    EXPECT_TRUE(sameObject.load());
}

TEST_F(ExtThreadTest, ModuleStartDeletesTheLogOfTheLastRun)
{
    {
        // A stale log holding one section, which the init must delete.
        std::ofstream old(path_);
        old << "[123]\nThreadName=old\n";
    }
    ExtThreadModuleInit(path_);
    std::ifstream log(path_);
    EXPECT_FALSE(log.good());
    // A missing log is no error either.
    ExtThreadModuleInit(path_);
}

}  // namespace
