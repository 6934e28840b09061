#include "mainthread.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace {

struct Call {
    std::function<void()> fn;
    std::exception_ptr error;
    bool done = false;
};

struct Dispatcher {
    std::mutex mutex;
    std::condition_variable callDone;  // a worker's call has run
    std::condition_variable wake;      // the main thread has something to do
    std::deque<std::shared_ptr<Call>> queue;
    unsigned long long wakeCount = 0;
    std::thread::id mainThread = std::this_thread::get_id();
    std::function<void()> wakeHook;
    std::function<void()> pumpHook;
};

Dispatcher &D()
{
    // Never destroyed: a thread that freed its own object may still report
    // its end while the program exits.
    static Dispatcher *d = new Dispatcher;
    return *d;
}

// Touch the dispatcher during static initialisation, which runs on the
// thread that loads the program.
const bool dispatcherReady = (D(), true);

void Wake(std::unique_lock<std::mutex> &lock)
{
    Dispatcher &d = D();
    ++d.wakeCount;
    std::function<void()> hook = d.wakeHook;
    lock.unlock();
    d.wake.notify_all();
    if (hook)
        hook();
}

}  // namespace

void MainThreadInit()
{
    (void)dispatcherReady;
    std::lock_guard<std::mutex> lock(D().mutex);
    D().mainThread = std::this_thread::get_id();
}

bool IsMainThread()
{
    std::lock_guard<std::mutex> lock(D().mutex);
    return D().mainThread == std::this_thread::get_id();
}

void RunOnMainThread(const std::function<void()> &fn)
{
    if (IsMainThread()) {
        fn();
        return;
    }
    Dispatcher &d = D();
    auto call = std::make_shared<Call>();
    call->fn = fn;
    std::unique_lock<std::mutex> lock(d.mutex);
    d.queue.push_back(call);
    Wake(lock);
    lock.lock();
    d.callDone.wait(lock, [&] { return call->done; });
    // Taken out under the lock: from here on only this thread holds the
    // exception object.
    std::exception_ptr error = std::move(call->error);
    lock.unlock();
    if (error)
        std::rethrow_exception(error);
}

int ServeMainThreadCalls()
{
    Dispatcher &d = D();
    int served = 0;
    for (;;) {
        std::shared_ptr<Call> call;
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            if (d.queue.empty())
                break;
            call = d.queue.front();
            d.queue.pop_front();
        }
        std::exception_ptr error;
        try {
            call->fn();
        } catch (...) {
            // Keep the exception object itself; the caller raises it again.
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            call->error = std::move(error);
            call->done = true;
        }
        d.callDone.notify_all();
        ++served;
    }
    return served;
}

void WakeMainThread()
{
    std::unique_lock<std::mutex> lock(D().mutex);
    Wake(lock);
}

void WaitOnMainThread(const std::function<bool()> &done)
{
    Dispatcher &d = D();
    for (;;) {
        unsigned long long seen;
        std::function<void()> pump;
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            seen = d.wakeCount;
            pump = d.pumpHook;
        }
        if (done())
            return;
        if (ServeMainThreadCalls() > 0)
            continue;
        if (pump) {
            pump();
        } else {
            std::unique_lock<std::mutex> lock(d.mutex);
            d.wake.wait(lock, [&] { return d.wakeCount != seen || !d.queue.empty(); });
        }
    }
}

void SetMainThreadHooks(std::function<void()> wake, std::function<void()> pump)
{
    std::lock_guard<std::mutex> lock(D().mutex);
    D().wakeHook = std::move(wake);
    D().pumpHook = std::move(pump);
}
