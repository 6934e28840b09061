// Message boxes from the main thread (modal) and from workers (the main
// window stays usable, the worker waits for the answer).
#include "msgbox.h"
#include "cnc_test_util.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <thread>

using cnctest::VisibleBox;
using cnctest::WaitUntil;

namespace {

// One case per button set: the flags passed in, the button to press, the value ShowMessageBox must
// return, and the icon shown.
struct BoxCase {
    uint32_t flags;
    QMessageBox::StandardButton press;
    int32_t answer;
    QMessageBox::Icon icon;
};

// Each row names a different button set. The last row gives no icon flag, so it expects NoIcon.
const BoxCase kCases[] = {
    {MB_OK | MB_ICONERROR, QMessageBox::Ok, IDOK, QMessageBox::Critical},
    {MB_YESNO | MB_ICONQUESTION, QMessageBox::No, IDNO, QMessageBox::Question},
    {MB_YESNOCANCEL | MB_ICONWARNING, QMessageBox::Yes, IDYES, QMessageBox::Warning},
    {MB_RETRYCANCEL | MB_ICONINFORMATION, QMessageBox::Cancel, IDCANCEL, QMessageBox::Information},
    {MB_ABORTRETRYIGNORE, QMessageBox::Ignore, IDIGNORE, QMessageBox::NoIcon},
};

TEST(MessageBox, FromAWorkerLeavesTheMainWindowUsableAndAnswersTheButton)
{
    QWidget mainWindow;
    mainWindow.show();
    for (const BoxCase &c : kCases) {
        SCOPED_TRACE(c.flags);
        // -1 means the worker has no answer yet. The checks below rely on that.
        std::atomic<int32_t> answer{-1};
        // The box is asked for on the worker, while WaitUntil on the main thread serves the events
        // that let it show.
        std::thread worker([&] { answer = ShowMessageBox("Titel", "Text ä", c.flags); });
        ASSERT_TRUE(WaitUntil([] { return VisibleBox() != nullptr; }));
        QMessageBox *box = VisibleBox();
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Titel"));
        EXPECT_EQ(box->text(), QStringLiteral("Text ä"));
        EXPECT_EQ(box->icon(), c.icon);
        // A box from a worker is not modal, and the main window stays enabled.
        EXPECT_FALSE(box->isModal());
        EXPECT_TRUE(mainWindow.isEnabled());
        EXPECT_EQ(answer.load(), -1) << "the worker waits for the answer";
        ASSERT_NE(box->button(c.press), nullptr);
        box->button(c.press)->click();
        EXPECT_TRUE(WaitUntil([&] { return answer.load() != -1; }));
        // Joining before the next case keeps one box at a time, so VisibleBox finds the right one.
        worker.join();
        EXPECT_EQ(answer.load(), c.answer);
    }
}

TEST(MessageBox, ErrorBoxFromAWorker)
{
    std::thread worker([] { ShowErrorBox("Etwas ging schief"); });
    ASSERT_TRUE(WaitUntil([] { return VisibleBox() != nullptr; }));
    QMessageBox *box = VisibleBox();
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Fehler"));
    EXPECT_EQ(box->text(), QStringLiteral("Etwas ging schief"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    box->button(QMessageBox::Ok)->click();
    worker.join();
}

TEST(MessageBox, FromTheMainThreadDisablesTheOtherWindowsUntilClosed)
{
    QWidget mainWindow, other;
    mainWindow.show();
    other.show();
    // A window that was already disabled must not be enabled again when the box closes.
    other.setEnabled(false);  // stays disabled afterwards
    bool mainDisabledMeanwhile = false, boxModal = false;
    // Tries again every 5 ms until the box shows. ShowMessageBox blocks the main thread, so these
    // timers run inside its event loop.
    std::function<void()> answerBox = [&] {
        QMessageBox *box = VisibleBox();
        if (!box) {
            QTimer::singleShot(5, answerBox);
            return;
        }
        mainDisabledMeanwhile = !mainWindow.isEnabled();
        boxModal = box->isModal();
        box->button(QMessageBox::Cancel)->click();
    };
    QTimer::singleShot(5, answerBox);
    // Returns only after the timer has pressed Cancel.
    EXPECT_EQ(ShowMessageBox("Frage", "Weiter?", MB_OKCANCEL), IDCANCEL);
    EXPECT_TRUE(mainDisabledMeanwhile);
    EXPECT_TRUE(boxModal);
    EXPECT_TRUE(mainWindow.isEnabled());
    EXPECT_FALSE(other.isEnabled());
}

}  // namespace
