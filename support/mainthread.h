// Calls that worker threads hand to the main thread.
//
// A worker queues a call and blocks until the main thread has run it; the
// main thread runs queued calls whenever it serves them: from its event loop
// (through the binding in mainthread_qt.h, which wakes the loop for every
// queued call) or while it waits in WaitOnMainThread. This object-free queue
// takes the place of a hidden message window: it belongs to the main thread
// and carries the calls of every thread object.
//
// Free of Qt. The main thread is the thread that loaded the program (static
// initialisation runs there) unless MainThreadInit names another one.
#pragma once

#include <functional>

// Makes the calling thread the main thread.
void MainThreadInit();
bool IsMainThread();

// Runs fn on the main thread and returns when it has run. On the main thread
// it runs at once. An exception that fn raises is raised again on the
// calling thread as the same exception object.
void RunOnMainThread(const std::function<void()> &fn);

// Main thread only: runs every call queued so far. Answers how many ran.
int ServeMainThreadCalls();

// Wakes a main thread that waits in WaitOnMainThread so that it checks its
// condition again. Any thread may call it.
void WakeMainThread();

// Main thread only: returns once done() answers true, serving queued calls
// meanwhile. done() is checked again after every wake and every call. With a
// pump installed (see below) the wait runs the pump instead of sleeping.
void WaitOnMainThread(const std::function<bool()> &done);

// Hooks of an event-loop binding. wake: called by any thread after a call was
// queued or WakeMainThread was called; it must make the main thread's loop
// run ServeMainThreadCalls soon and make a running pump return. pump: run by
// WaitOnMainThread on the main thread instead of sleeping; it blocks until at
// least one event has been handled. Empty functions remove the hooks.
void SetMainThreadHooks(std::function<void()> wake, std::function<void()> pump);
