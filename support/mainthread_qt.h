// Binds the main-thread call queue (mainthread.h) to Qt's event loop.
//
// A carrier object on the main thread takes the place of a hidden message
// window: every call a worker queues posts an event to it, and its handler
// runs the queued calls. While the main thread waits for a worker
// (TExtThread::WaitFor) it keeps handling events, so queued calls and the
// message boxes of workers stay served; user input to every other window is
// dropped during such a wait, as the main thread is busy.
#pragma once

class QWidget;

// Main thread, with a QApplication: installs the binding once. Installed by
// itself when a QApplication is created while this module is linked in.
void EnsureQtMainThreadBinding();

// Marks a window whose input is still handled while the main thread waits
// for a worker (the message boxes of workers).
void SetUsableDuringWait(QWidget *window);
