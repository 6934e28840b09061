// The main window, its pages and the shared message boxes in English: the
// texts that appear only while the controller runs (status column, caption
// line, reference labels), in tooltips and in message boxes.
#include "apperror.h"
#include "errors.h"
#include "fm_k418.h"
#include "german_words.h"
#include "inifile.h"
#include "k418codes.h"
#include "msgbox.h"
#include "window_fixture.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>

namespace {

// What one caught message box showed; seen stays false until a visible box has been read, so a
// test can tell an empty text from no box at all.
struct BoxSeen {
    QString title;
    QString text;
    bool seen = false;
};

// Runs `action`; a message box it opens is read and closed with OK.
BoxSeen CatchBox(const std::function<void()> &action)
{
    BoxSeen seen;
    QTimer poll;
    poll.setInterval(10);
    // The timeout only runs while an event loop runs, that is, inside the local loop of a modal
    // box that the action opens, or in the processEvents call after it; every 10 ms it looks for
    // the first visible message box among the top-level widgets.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->isVisible())
                continue;
            // The title and text are read before done() closes the box; done(Ok) ends the box's
            // own loop, so the action can return, and the return stops the scan for this tick.
            seen = {box->windowTitle(), box->text(), true};
            box->done(QMessageBox::Ok);
            return;
        }
    });
    poll.start();
    action();
    // Events still queued once the action returns are handled before the poll stops, so a box
    // reached only then can still be read.
    QApplication::processEvents();
    poll.stop();
    return seen;
}

// Adds a connected window to the WindowTest fixture; h stays -1 until ConnectWindow has run.
class EnglishWindowTest : public WindowTest {
protected:
    void ConnectWindow()
    {
        Open();
        Connect(0, 0);
        h = window->GetControllerHandle();
        // An ASSERT inside a helper only leaves the helper, so a failed connection ends
        // ConnectWindow and the calling test carries on with h still -1.
        ASSERT_GE(h, 0);
    }
    int32_t h = -1;
};

// Builds a zeroed status with only the first byte set; StatusWith(k418::Status0::LimitSwitch)
// leaves every other byte and bit clear.
ControllerStatus StatusWith(uint8_t byte0)
{
    ControllerStatus status{};
    status.Byte[0] = byte0;
    return status;
}

TEST_F(EnglishWindowTest, StatusTextsOfTheRunningController)
{
    using Label = std::function<QLabel *(TfrmK418Demo &)>;
    const Label errorLabel = [](TfrmK418Demo &w) { return w.K418ErrLbl; };
    // Each case puts the simulator into one state, names the label that shows it and gives the
    // exact English text expected after one tick.
    const struct {
        const char *what;
        std::function<void(int32_t)> set;
        Label label;
        QString expected;
    } cases[] = {
        {"limit switch",
         [](int32_t h) {
             const ControllerStatus s = StatusWith(k418::Status0::LimitSwitch);
             K418SimSetStatusOverride(h, 1, &s);
         },
         errorLabel, "Limit switch"},
        {"general error",
         [](int32_t h) {
             const ControllerStatus s = StatusWith(k418::Status0::GeneralError);
             K418SimSetStatusOverride(h, 1, &s);
         },
         errorLabel, "K418 error"},
        {"following error",
         [](int32_t h) {
             const ControllerStatus s = StatusWith(k418::Status0::FollowingError);
             K418SimSetStatusOverride(h, 1, &s);
         },
         errorLabel, "max. following error exceeded"},
        {"lost link", [](int32_t h) { K418SimSetIFCErr(h, -5); }, [](TfrmK418Demo &w) { return w.Panel1; },
         "Interface error: -5"},
        {"override", [](int32_t h) { K418SimSetOverride(h, 50); }, [](TfrmK418Demo &w) { return w.lblPoti; },
         "Pot / override = 50%"},
        {"spindle at rest", [](int32_t) {}, [](TfrmK418Demo &w) { return w.SIstLbl; }, "0 rpm"},
    };
    // Every case starts from a reset simulator and a freshly connected window, so the state a case
    // sets does not leak into the next one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        K418SimReset();
        K418SimSetManualClock(1);
        ConnectWindow();
        c.set(h);
        // Calling the timer slot directly runs one refresh, so the label reflects the state set
        // just before.
        window->Timer1Timer();
        EXPECT_EQ(c.label(*window)->text().toStdString(), c.expected.toStdString());
        // Destroying the window here lets the next ConnectWindow open a new one.
        window.reset();
    }
}

TEST_F(EnglishWindowTest, CaptionLineWhenNoConnectionIsMade)
{
    const struct {
        const char *what;
        int ifc;
        QString expected;
    } cases[] = {
        {"controller does not answer", 0, "K418 timeout"},
        {"no interface chosen", -1, "invalid interface"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // With init of the PCI interface failing, interface 0 is expected to give "K418 timeout"
        // and interface -1 "invalid interface"; the failure is set back to 0 after each case.
        K418SimFailInit(k418::ifcPCI, -1);
        Open();
        Connect(c.ifc, 0);
        EXPECT_EQ(window->Panel1->text().toStdString(), c.expected.toStdString());
        window.reset();
        K418SimFailInit(k418::ifcPCI, 0);
    }
}

TEST_F(EnglishWindowTest, WindowTitleNamesTheLibraryVersion)
{
    // The version appears as eight upper-case hex digits, so 0x1A2B is expected as "00001A2B".
    K418SimSetDLLVersion(0x1A2B);
    Open();
    EXPECT_EQ(window->windowTitle().toStdString(), "K418 demo program - DLL version: 00001A2B");
}

TEST_F(EnglishWindowTest, RestartTooltipsSayWhatTheCodeDoes)
{
    Open();
    const QString cycle = QString::fromUtf8("\nAlso ends the cycle (“Start interpolation” goes off).");
    // Nine restart buttons are expected; each tooltip must begin with its code, end with the
    // shared cycle sentence and hold no German words.
    ASSERT_EQ(window->rgRestart->Count(), 9);
    for (int i = 0; i < window->rgRestart->Count(); ++i) {
        const QString tip = window->rgRestart->Button(i)->toolTip();
        SCOPED_TRACE(tip.toStdString());
        EXPECT_TRUE(tip.startsWith("0xFF")) << "the code comes first";
        EXPECT_TRUE(tip.endsWith(cycle));
        EXPECT_EQ(GermanWordsIn(tip).join(' ').toStdString(), "");
    }
    EXPECT_EQ(window->rgRestart->Button(0)->toolTip().toStdString(),
              ("0xFF01: clears stored errors (limit switch stop, following error > mpFEFatal)." + cycle)
                  .toStdString());
}

TEST_F(EnglishWindowTest, ReferenceLabelsAfterATick)
{
    ConnectWindow();
    window->rbRef->setChecked(true);
    // With the reference info set to 0x01, axis 0 is expected to read as referenced and axis 1 as
    // not referenced.
    K418SimSetRefInfoOverride(h, 1, 0x01);
    window->Timer1Timer();
    TfmK418 *page = window->CurrentPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->findChild<QLabel *>("lblRef0")->text().toStdString(), "Axis referenced");
    EXPECT_EQ(page->findChild<QLabel *>("lblRef1")->text().toStdString(), "Axis not referenced");
}

TEST_F(EnglishWindowTest, InterpolationWithoutModeSaysSoInTheErrorBox)
{
    ConnectWindow();
    // Choosing the interpolation page and pressing its button without a mode should bring up an
    // error box, which CatchBox reads and closes.
    window->rbIPL->setChecked(true);
    auto *execute = window->CurrentPage()->findChild<QPushButton *>("btnIPL");
    ASSERT_NE(execute, nullptr);
    const BoxSeen box = CatchBox([&] { execute->click(); });
    ASSERT_TRUE(box.seen);
    EXPECT_EQ(box.text.toStdString(), "Choose an interpolation mode.");
}

TEST_F(EnglishWindowTest, HelpTextsOfTheDemoPages)
{
    ConnectWindow();
    // The CNC page's help is the CNC part's; the joystick and handwheel
    // pages have none.
    const struct {
        // A pointer to a radio-button member of the window, applied to the window in the loop, so
        // one table covers every page.
        QRadioButton *TfrmK418Demo::*radio;
        QString firstLine;
    } cases[] = {
        {&TfrmK418Demo::rbRef, "- Click a button: the axis carries out a reference run"},
        {&TfrmK418Demo::rbHnd, "- Choose the axis"},
        {&TfrmK418Demo::rbIPL, "- Enter the positions; axes left empty do not move"},
        {&TfrmK418Demo::rbSP, "For this example to work, note the following:"},
        {&TfrmK418Demo::rbAS, "- Enter the position"},
        {&TfrmK418Demo::rbBuffer, "An example of the use of buffers"},
    };
    for (const auto &c : cases) {
        QRadioButton *radio = (*window).*c.radio;
        SCOPED_TRACE(radio->objectName().toStdString());
        radio->setChecked(true);
        ASSERT_NE(window->CurrentPage(), nullptr);
        const QStringList lines = window->CurrentPage()->RichEdit1->Lines();
        ASSERT_FALSE(lines.isEmpty());
        // Only the first help line is compared exactly; the whole help text is then searched for
        // German words.
        EXPECT_EQ(lines.first().toStdString(), c.firstLine.toStdString());
        EXPECT_EQ(GermanWordsIn(lines.join('\n')).join(' ').toStdString(), "");
    }
}

TEST(EnglishMessageBoxes, CaptionsAndTextsOfTheSharedBoxes)
{
    const struct {
        const char *what;
        std::function<void()> show;
        QString title;  // empty: not checked (the program's own name)
        QString text;
    } cases[] = {
        {"error box", [] { ShowErrorBox("x"); }, "Error", "x"},
        {"unknown exception", [] { GuardedCall([] { throw 42; }); }, QString(), "Unknown error."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const BoxSeen box = CatchBox(c.show);
        ASSERT_TRUE(box.seen);
        if (!c.title.isEmpty()) {
            EXPECT_EQ(box.title.toStdString(), c.title.toStdString());
        }
        EXPECT_EQ(box.text.toStdString(), c.text.toStdString());
    }
}

TEST(EnglishSettingsFile, UnwritableFileIsReportedInEnglish)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder "missing" is never created, so writing the file fails and EIniFileError must name
    // the full path in English.
    const std::string path = dir.filePath("missing/k418demo.INI").toStdString();
    TMyINIFile ini(path);
    try {
        ini.WriteString("IFC", "IFC_ID", "0");
        FAIL() << "the file in a missing folder was written";
    } catch (const EIniFileError &e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write to " + path);
    }
}

}  // namespace
