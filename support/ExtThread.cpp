#include "ExtThread.h"

#include "dateformat.h"
#include "errors.h"
#include "filenames.h"
#include "inifile.h"
#include "mainthread.h"
#include "program_files.h"

#include <cxxabi.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <typeinfo>

// One system thread: its gate, its suspend count and its end. Shared by the
// object and the thread procedure, so the procedure can report its end after
// a FreeOnTerminate object has gone.
struct TExtThread::Control {
    std::mutex mutex;
    std::condition_variable changed;
    std::thread thread;  // the "handle"; joined or detached by CloseHandle
    uint32_t tid = 0;
    bool tidKnown = false;
    bool released = false;  // the start gate: opened after the start log
    int suspendCount = 0;
    bool exited = false;
    uint32_t exitCode = 0;
};

namespace {

// Guards the log's path, clock and file. Writes of several threads to the
// one file would otherwise lose each other's sections.
std::mutex &LogLock()
{
    static std::mutex lock;
    return lock;
}

std::string &LogPath()
{
    static std::string path;
    return path;
}

std::function<std::chrono::system_clock::time_point()> &LogClock()
{
    static std::function<std::chrono::system_clock::time_point()> clock;
    return clock;
}

std::string LogPathLocked()
{
    if (LogPath().empty())
        LogPath() = WritableProgramFileName(".THD");
    return LogPath();
}

std::string NowTextLocked()
{
    auto now = LogClock() ? LogClock()() : std::chrono::system_clock::now();
    return DateTimeToStr(now);
}

}  // namespace

TExtThread::TExtThread(TThreadStartMode mode, std::string className) : className_(std::move(className))
{
    switch (mode) {
        case smIdle:
            terminated_ = true;
            finished_ = true;
            closed_ = true;
            break;
        case smSuspended:
            StartThread(true);
            break;
        default:
            StartThread(false);
            break;
    }
}

TExtThread::~TExtThread()
{
    freeOnTerminate_ = false;
    // In the base destructor this is the base's CloseThread whatever a
    // subclass overrides, as for every virtual call made here.
    TExtThread::CloseThread();
}

void TExtThread::StartThread(bool suspended)
{
    terminated_ = false;
    finished_ = false;
    suspended_ = suspended;
    closed_ = false;
    auto control = std::make_shared<Control>();
    control->suspendCount = suspended ? 1 : 0;
    control_ = control;
    control->thread = std::thread(&TExtThread::ThreadProc, this, control);
    {
        std::unique_lock<std::mutex> lock(control->mutex);
        control->changed.wait(lock, [&] { return control->tidKnown; });
        threadId_ = control->tid;
    }
    // The start entries are written before the thread may run, so a thread
    // that frees itself cannot be gone while they are written.
    LogStart();
    {
        std::lock_guard<std::mutex> lock(control->mutex);
        control->released = true;
    }
    control->changed.notify_all();
}

void TExtThread::ThreadProc(TExtThread *self, std::shared_ptr<Control> control)
{
    {
        std::unique_lock<std::mutex> lock(control->mutex);
        control->tid = static_cast<uint32_t>(gettid());
        control->tidKnown = true;
        control->changed.notify_all();
        control->changed.wait(lock, [&] { return control->released && control->suspendCount == 0; });
    }
    uint32_t exitCode = 0;
    try {
        try {
            self->Execute();
        } catch (...) {
            // Errors of the work end the thread quietly.
        }
        exitCode = static_cast<uint32_t>(self->ReturnValue());
        self->Terminate();
        self->SetFinished();
        self->DoTerminate();
        if (self->FreeOnTerminate())
            delete self;
    } catch (...) {
        // An error after the work ends these steps where it occurs.
    }
    {
        std::lock_guard<std::mutex> lock(control->mutex);
        control->exitCode = exitCode;
        control->exited = true;
    }
    control->changed.notify_all();
    WakeMainThread();
}

void TExtThread::Execute()
{
    throw Exception("Abstract Error");
}

void TExtThread::DoTerminate()
{
    if (OnTerminate)
        Synchronize([this] { OnTerminate(this); });
}

void TExtThread::SetFinished()
{
    finished_ = true;
}

void TExtThread::CloseThread()
{
    if (threadId_ == 0 || closed_)
        return;
    TerminateAndWait();
    LogStop();
    CloseHandle();
    closed_ = true;
}

void TExtThread::Restart(bool suspended)
{
    bool freeOnTerminate = freeOnTerminate_.exchange(false);
    TExtThread::CloseThread();
    freeOnTerminate_ = freeOnTerminate;
    StartThread(suspended);
}

void TExtThread::CloseHandle()
{
    std::shared_ptr<Control> control = control_;
    if (!control || !control->thread.joinable())
        return;
    if (control->thread.get_id() == std::this_thread::get_id()) {
        // A thread that frees its own object: it ends by itself.
        control->thread.detach();
        return;
    }
    // The thread may still be in its last steps (an OnTerminate call on the
    // main thread); WaitFor serves those before the join.
    WaitFor();
    control->thread.join();
}

void TExtThread::Terminate()
{
    terminated_ = true;
    if (std::shared_ptr<Control> control = control_) {
        std::lock_guard<std::mutex> lock(control->mutex);
        control->changed.notify_all();
    }
    SetSuspended(false);
}

int32_t TExtThread::TerminateAndWait()
{
    if (!finished_) {
        Terminate();
        WaitFor();
    }
    return returnValue_;
}

uint32_t TExtThread::WaitFor()
{
    std::shared_ptr<Control> control = control_;
    if (!control)
        return 0;
    if (control->thread.joinable() && control->thread.get_id() == std::this_thread::get_id())
        return static_cast<uint32_t>(returnValue_.load());
    auto exited = [&] {
        std::lock_guard<std::mutex> lock(control->mutex);
        return control->exited;
    };
    if (IsMainThread()) {
        WaitOnMainThread(exited);
    } else {
        std::unique_lock<std::mutex> lock(control->mutex);
        control->changed.wait(lock, [&] { return control->exited; });
    }
    std::lock_guard<std::mutex> lock(control->mutex);
    return control->exitCode;
}

void TExtThread::Synchronize(const std::function<void()> &method)
{
    RunOnMainThread(method);
}

void TExtThread::Suspend()
{
    if (terminated_)
        return;
    std::shared_ptr<Control> control = control_;
    if (!control)
        return;
    std::lock_guard<std::mutex> lock(control->mutex);
    if (control->exited)
        return;  // nothing left to suspend
    suspended_ = true;
    ++control->suspendCount;
}

void TExtThread::Resume()
{
    std::shared_ptr<Control> control = control_;
    if (!control)
        return;
    {
        std::lock_guard<std::mutex> lock(control->mutex);
        int previous = control->suspendCount;
        if (previous > 0)
            --control->suspendCount;
        if (previous <= 1)
            suspended_ = false;
    }
    control->changed.notify_all();
}

void TExtThread::SetSuspended(bool value)
{
    if (value == suspended_)
        return;
    if (value) {
        Suspend();
        return;
    }
    // Each Resume drops one suspension; the bound keeps a flag that does not
    // clear from looping for ever.
    for (int i = 0; i < 1024 && suspended_; ++i)
        Resume();
}

void TExtThread::CheckSuspended()
{
    std::shared_ptr<Control> control = control_;
    std::unique_lock<std::mutex> lock(control->mutex);
    control->changed.wait(lock, [&] { return control->suspendCount == 0; });
}

bool TExtThread::SleepFor(std::chrono::milliseconds interval)
{
    {
        std::shared_ptr<Control> control = control_;
        std::unique_lock<std::mutex> lock(control->mutex);
        control->changed.wait_for(lock, interval, [&] { return terminated_.load(); });
    }
    CheckSuspended();
    return !terminated_;
}

std::string TExtThread::GetThreadName() const
{
    std::string name = className_;
    if (name.empty()) {
        const char *mangled = typeid(*this).name();
        int status = 0;
        char *plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
        name = (status == 0 && plain) ? plain : mangled;
        std::free(plain);
    }
    return name + "_" + std::to_string(threadId_.load());
}

void TExtThread::LogStart()
{
    try {
        std::string section = std::to_string(threadId_.load());
        std::string name = GetThreadName();
        std::lock_guard<std::mutex> lock(LogLock());
        TMyINIFile log(LogPathLocked());
        log.EraseSection(section);
        log.WriteString(section, "ThreadName", name);
        log.WriteString(section, "ThreadStarted", NowTextLocked());
    } catch (...) {
        // The log is a record only; the thread runs regardless.
    }
}

void TExtThread::LogStop()
{
    try {
        std::string section = std::to_string(threadId_.load());
        std::lock_guard<std::mutex> lock(LogLock());
        TMyINIFile log(LogPathLocked());
        log.WriteString(section, "ThreadStopped", NowTextLocked());
    } catch (...) {
    }
}

void TExtThread::SetLogFileName(const std::string &path)
{
    std::lock_guard<std::mutex> lock(LogLock());
    LogPath() = path;
}

std::string TExtThread::LogFileName()
{
    std::lock_guard<std::mutex> lock(LogLock());
    return LogPathLocked();
}

void TExtThread::SetLogClock(std::function<std::chrono::system_clock::time_point()> clock)
{
    std::lock_guard<std::mutex> lock(LogLock());
    LogClock() = std::move(clock);
}

void ExtThreadModuleInit(const std::string &logPath)
{
    MainThreadInit();
    if (!logPath.empty())
        TExtThread::SetLogFileName(logPath);
    std::remove(TExtThread::LogFileName().c_str());
}
