// TExtThread: the base of the program's worker threads.
//
// One object owns one system thread at a time. It can start idle, suspended
// or running, be asked to stop, be waited for, be restarted on a fresh system
// thread, and run methods on the main thread on its behalf (Synchronize).
// Every start and stop is recorded in the thread log, an INI file beside the
// program file (".THD"), one section per system thread identifier.
//
// Free of Qt. Main-thread calls go through the queue of mainthread.h, which
// the main thread serves from its event loop and while it waits in WaitFor.
//
// Linux has no suspended thread creation and no suspending of another
// thread. A thread started suspended waits at a gate before Execute until
// Resume opens it; Suspend of a running thread takes effect when the thread
// next reaches a pause point (CheckSuspended or SleepFor, called by Execute).
// The thread identifier is the kernel's thread id (gettid).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

enum TThreadStartMode : uint8_t {
    smIdle = 0,       // no system thread until Restart
    smSuspended = 1,  // the system thread waits before Execute until Resume
    smRunning = 2,    // the system thread runs at once (any other value too)
};

class TExtThread {
public:
    using TNotifyEvent = std::function<void(TExtThread *sender)>;

    // className names the thread in the log ("<className>_<id>"); when empty
    // the object's dynamic class is used, which inside the base constructor
    // is still TExtThread, so subclasses that start in their constructor
    // pass their name.
    //
    // smRunning starts Execute from within this constructor, before a
    // subclass' members exist. Subclasses with their own state start with
    // smSuspended and call Resume at the end of their constructor.
    explicit TExtThread(TThreadStartMode mode, std::string className = {});
    // Stops a running thread and waits for it (serving main-thread calls when
    // called on the main thread), logs the stop. A subclass whose Execute
    // uses the subclass' members calls CloseThread in its own destructor.
    virtual ~TExtThread();
    TExtThread(const TExtThread &) = delete;
    TExtThread &operator=(const TExtThread &) = delete;

    // Ends the current system thread's life: stop and wait when it has not
    // finished, log "ThreadStopped", close the handle. Nothing happens before
    // the first start or a second time for the same system thread.
    virtual void CloseThread();
    // Closes the current system thread and starts a new one (suspended when
    // asked), which runs Execute from its beginning.
    virtual void Restart(bool suspended);
    // Asks the thread to stop and releases it when suspended. Any thread.
    virtual void Terminate();
    // Class name, "_", ThreadID in decimal.
    virtual std::string GetThreadName() const;

    // Terminate and WaitFor unless finished; answers ReturnValue.
    int32_t TerminateAndWait();
    // Waits until the system thread has ended and answers its exit code
    // (0 when none was started). On the main thread the wait serves the
    // main-thread calls of all threads. Not on the object's own thread
    // (there it answers ReturnValue at once).
    uint32_t WaitFor();
    // Runs method on the main thread and returns when it has run; raises the
    // exception the method raised, as the same object. On the main thread
    // the method runs at once.
    void Synchronize(const std::function<void()> &method);

    void Suspend();
    void Resume();
    void SetSuspended(bool value);

    uint32_t ThreadID() const { return threadId_.load(); }
    bool Terminated() const { return terminated_.load(); }
    bool Suspended() const { return suspended_.load(); }
    bool Finished() const { return finished_.load(); }
    bool FreeOnTerminate() const { return freeOnTerminate_.load(); }
    void SetFreeOnTerminate(bool value) { freeOnTerminate_.store(value); }
    int32_t ReturnValue() const { return returnValue_.load(); }
    void SetReturnValue(int32_t value) { returnValue_.store(value); }

    // Called on the main thread (through Synchronize) after the work ended.
    // Set it before the thread starts.
    TNotifyEvent OnTerminate;

    // The thread log's path. Default: WritableProgramFileName(".THD"), beside
    // the program or, when that may not be written, in the user's
    // configuration folder.
    static void SetLogFileName(const std::string &path);
    static std::string LogFileName();
    // The clock the log's times come from (tests fix it); empty restores the
    // system clock.
    static void SetLogClock(std::function<std::chrono::system_clock::time_point()> clock);

protected:
    // If OnTerminate is set, calls it through Synchronize.
    virtual void DoTerminate();
    virtual void SetFinished();
    // The work of the thread. The base raises the abstract-method error,
    // which the thread procedure discards.
    virtual void Execute();

    void StartThread(bool suspended);

    // Pause point: blocks while the thread is suspended. Own thread only.
    void CheckSuspended();
    // Pause point: sleeps for the interval or until Terminate, then blocks
    // while suspended. Answers !Terminated(). Own thread only.
    bool SleepFor(std::chrono::milliseconds interval);

private:
    struct Control;
    static void ThreadProc(TExtThread *self, std::shared_ptr<Control> control);
    void CloseHandle();
    void LogStart();
    void LogStop();

    std::atomic<uint32_t> threadId_{0};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> suspended_{false};
    std::atomic<bool> freeOnTerminate_{false};
    std::atomic<bool> finished_{false};
    std::atomic<int32_t> returnValue_{0};
    std::atomic<bool> closed_{false};
    std::string className_;
    // The current or last system thread: set by the thread that starts it
    // before the system thread exists, replaced only after it has ended.
    std::shared_ptr<Control> control_;
};

// Module start: makes the calling thread the main thread and deletes the
// thread log of the previous run. A non-empty logPath replaces the log's
// path first (tests use their own file). The program's main() calls it
// before the main window exists.
void ExtThreadModuleInit(const std::string &logPath = {});
