/*
 * Helpers for GUI tests. CatchMessageBox runs an action while a 10 ms timer answers any message
 * box with Ok, records its title and text, and rejects other modal dialogs. Click sends a left
 * click. WaitUntil processes events until a condition holds, or gives up after 60 s.
 */
#include "gui_helpers.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <chrono>

namespace k418test {

ModalText CatchMessageBox(const std::function<void()> &action)
{
    ModalText seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The active modal widget comes first; otherwise any visible top-level message box is
        // taken.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                box = qobject_cast<QMessageBox *>(w);
                if (box && box->isVisible())
                    break;
                box = nullptr;
            }
        }
        if (!box) {
            // Another modal dialog (e.g. the library's configuration dialog)
            // is closed as with its cancel button.
            if (auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                seen.title = dlg->windowTitle();
                seen.seen = true;
                dlg->reject();
            }
            return;
        }
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.seen = true;
        // Ending the box's event loop lets the action that showed it return.
        box->done(QMessageBox::Ok);
    });
    poll.start();
    // The timer fires only while the action runs an event loop, such as a dialog's exec.
    action();
    QApplication::processEvents();
    poll.stop();
    return seen;
}

void Click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton);
}

bool WaitUntil(const std::function<bool()> &cond)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Each round handles events for up to 5 ms and then sleeps 2 ms before testing the
        // condition again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

}  // namespace k418test
