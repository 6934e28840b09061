/*
 * Maps the header's style flags onto a QMessageBox and its clicked button back onto an answer
 * identifier, with two ways to show the box. On the main thread, ShowModal disables the other
 * top-level windows, runs the box with exec and restores the windows afterwards. On a worker
 * thread, the box is built and shown non-modal on the main thread. The worker then sleeps on a
 * shared Pending until a signal handler of the box stores the answer. MakeBox, Answer and
 * CloseAnswer are shared by both ways, so the flag rules are the same for each.
 */
#include "msgbox.h"

#include "mainthread.h"
#include "mainthread_qt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Returns a new box that the caller owns. The low four bits pick the buttons and the next four the
// icon; for example 0x24 (MB_YESNO | MB_ICONQUESTION) gives Yes and No with the question icon.
QMessageBox *MakeBox(const std::string &caption, const std::string &text, uint32_t flags)
{
    QMessageBox::StandardButtons buttons;
    // Button values 6 to 15 have no case and fall back to a single Ok button.
    switch (flags & 0x0F) {
        case MB_OKCANCEL:
            buttons = QMessageBox::Ok | QMessageBox::Cancel;
            break;
        case MB_ABORTRETRYIGNORE:
            buttons = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
            break;
        case MB_YESNOCANCEL:
            buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
            break;
        case MB_YESNO:
            buttons = QMessageBox::Yes | QMessageBox::No;
            break;
        case MB_RETRYCANCEL:
            buttons = QMessageBox::Retry | QMessageBox::Cancel;
            break;
        default:
            buttons = QMessageBox::Ok;
            break;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // An icon value without a case, including 0, leaves the box without an icon.
    switch (flags & 0xF0) {
        case MB_ICONERROR:
            icon = QMessageBox::Critical;
            break;
        case MB_ICONQUESTION:
            icon = QMessageBox::Question;
            break;
        case MB_ICONWARNING:
            icon = QMessageBox::Warning;
            break;
        case MB_ICONINFORMATION:
            icon = QMessageBox::Information;
            break;
        default:
            break;
    }
    return new QMessageBox(icon, QString::fromUtf8(caption), QString::fromUtf8(text), buttons);
}

// The answer for a box closed without a button: Cancel where there is one,
// else No, else the only button.
int32_t CloseAnswer(uint32_t flags)
{
    switch (flags & 0x0F) {
        case MB_OKCANCEL:
        case MB_YESNOCANCEL:
        case MB_RETRYCANCEL:
            return IDCANCEL;
        case MB_ABORTRETRYIGNORE:
            return IDABORT;
        case MB_YESNO:
            return IDNO;
        default:
            return IDOK;
    }
}

int32_t Answer(QMessageBox *box, uint32_t flags)
{
    // A box closed by Escape or its close button has no clicked button, reaches the default case
    // and gets the answer CloseAnswer picks for its flags.
    switch (box->standardButton(box->clickedButton())) {
        case QMessageBox::Ok:
            return IDOK;
        case QMessageBox::Cancel:
            return IDCANCEL;
        case QMessageBox::Abort:
            return IDABORT;
        case QMessageBox::Retry:
            return IDRETRY;
        case QMessageBox::Ignore:
            return IDIGNORE;
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        default:
            return CloseAnswer(flags);
    }
}

// Main thread: disables the other windows, runs the box modally, then
// enables them again and re-activates the window that was active.
int32_t ShowModal(const std::string &caption, const std::string &text, uint32_t flags)
{
    // QPointer turns null if the window is deleted while the box runs, so Restore never touches a
    // dead widget.
    QPointer<QWidget> active = QApplication::activeWindow();
    std::vector<QPointer<QWidget>> disabled;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // Windows that are already hidden or disabled are left out of the list, so they are not
        // enabled afterwards either.
        if (!w->isVisible() || !w->isEnabled())
            continue;
        // Popups and tooltips are not disabled.
        if (w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)
            continue;
        // Boxes of workers belong to their threads, not to this one.
        if (w->property("k418UsableDuringWait").toBool())
            continue;
        w->setEnabled(false);
        disabled.emplace_back(w);
    }
    // Restore is declared before box, so the box is destroyed first and then the windows are
    // enabled and the old window re-activated. Being a destructor, it also runs if exec throws.
    struct Restore {
        std::vector<QPointer<QWidget>> &windows;
        QPointer<QWidget> &active;
        ~Restore()
        {
            for (auto &w : windows)
                if (w)
                    w->setEnabled(true);
            if (active)
                active->activateWindow();
        }
    } restore{disabled, active};

    std::unique_ptr<QMessageBox> box(MakeBox(caption, text, flags));
    box->exec();
    // The answer is read while the box still exists; both destructors run only after it is taken.
    return Answer(box.get(), flags);
}

// Shared through shared_ptr by the waiting worker and both signal handlers, so it outlives
// whichever of them ends last.
struct Pending {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    int32_t answer = 0;

    void Finish(int32_t value)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Only the first call counts. With WA_DeleteOnClose, finished is followed by
            // destroyed, and the later CloseAnswer from destroyed must not overwrite the button's
            // answer.
            if (done)
                return;
            done = true;
            answer = value;
        }
        // Notified after the lock is released, so the woken worker does not block on the mutex at
        // once.
        answered.notify_all();
    }
};

}  // namespace

int32_t ShowMessageBox(const std::string &caption, const std::string &text, uint32_t flags)
{
    if (IsMainThread())
        return ShowModal(caption, text, flags);

    // A worker: the box lives on the main thread, non-modal, and the worker
    // waits here for the answer, so the main thread is never blocked by it.
    auto pending = std::make_shared<Pending>();
    RunOnMainThread([&] {
        QMessageBox *box = MakeBox(caption, text, flags);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        SetUsableDuringWait(box);
        // The box is the context object, so the connection ends with the box.
        QObject::connect(box, &QMessageBox::finished, box,
                         [box, pending, flags](int) { pending->Finish(Answer(box, flags)); });
        // A box destroyed without an answer (the application ends) still
        // releases the worker.
        QObject::connect(box, &QObject::destroyed, [pending, flags] { pending->Finish(CloseAnswer(flags)); });
        box->show();
    });
    std::unique_lock<std::mutex> lock(pending->mutex);
    // The predicate guards against spurious wake-ups and against Finish having run before the wait
    // began.
    pending->answered.wait(lock, [&] { return pending->done; });
    return pending->answer;
}

void ShowErrorBox(const std::string &text)
{
    // The caption goes through Qt's translation under the context "MessageBox".
    ShowMessageBox(QCoreApplication::translate("MessageBox", "Fehler").toStdString(), text,
                   MB_OK | MB_ICONERROR);
}
