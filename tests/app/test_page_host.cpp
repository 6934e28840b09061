/*
 * Tests of how the main window hosts demo pages: a radio button in gbDemo creates the page,
 * CurrentPage returns it, and the close button or Escape destroys it before the window itself
 * closes. A page asks for the window's handle through the getter it was built with. Destroying a
 * page sends K418Restart with that handle and the code 65283 before any further call. The tests
 * also check the order of the window's timer tick, in which the status is read first and then the
 * page refreshes from the tick's data through StatusTick. They also cover the page base's
 * axis-control lookup and error label, and the configuration path the CNC page uses.
 */
#include "window_fixture.h"

#include "cnc_workbench.h"
#include "fm_K418CNC.h"
#include "gui_helpers.h"

#include <QTest>
#include <fstream>

using k418test::TraceLines;
using k418test::TraceLinesOf;

namespace {

// Looks up a demo radio button by object name; the result is null if there is none.
QRadioButton *Demo(TfrmK418Demo &w, const char *name)
{
    return w.findChild<QRadioButton *>(name);
}

// A page built without a connection sees handle -1, and closing it sends only its restart, which
// answers -1.
TEST_F(WindowTest, ChoosingPagesWithoutConnectionSendsRestartWithMinusOne)
{
    Open();
    Demo(*window, "rbRef")->click();
    ASSERT_NE(window->CurrentPage(), nullptr);
    EXPECT_EQ(window->CurrentPage()->Label1->text(), QStringLiteral("Referenzfahrt - Demo"));
    EXPECT_EQ(window->CurrentPage()->GetControllerHandle(), -1);
    k418test::StartTrace();
    window->btnClose->click();
    EXPECT_EQ(window->CurrentPage(), nullptr);
    EXPECT_EQ(TraceLines(), std::vector<std::string>{"K418Restart(-1, 65283) = -1"});
}

// The old page's restart is the very first call of a switch, and every later call carries the
// handle, so the new page is built after the old one is gone.
TEST_F(WindowTest, SwitchingPagesDestroysTheOldPageFirst)
{
    Open();
    Connect(0, 0);
    const std::string hs = std::to_string(window->GetControllerHandle());
    Demo(*window, "rbIPL")->click();
    k418test::StartTrace();
    Demo(*window, "rbHnd")->click();
    const auto lines = TraceLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "K418Restart(" + hs + ", 65283) = 0");
    EXPECT_EQ(TraceLinesOf("K418Restart").size(), 1u);
    // The new page is built while connected and uses the connection.
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find("(" + hs), std::string::npos) << lines[i];
    EXPECT_EQ(window->CurrentPage()->GetControllerHandle(), window->GetControllerHandle());
}

// Escape closes only the page and unchecks every demo choice except rbOff, so the same choice can
// be clicked again. The first close click then closes the page and the second closes the window.
TEST_F(WindowTest, CloseButtonClosesThePageFirstAndTheSameDemoCanBeChosenAgain)
{
    Open();
    window->show();
    auto *rb = Demo(*window, "rbSP");
    rb->click();
    ASSERT_NE(window->CurrentPage(), nullptr);
    EXPECT_TRUE(window->CurrentPage()->isVisible());
    EXPECT_FALSE(window->gbDemo->isVisible());  // covered by the page

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(window->CurrentPage(), nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->gbDemo->isVisible());
    for (QRadioButton *b : window->gbDemo->findChildren<QRadioButton *>()) {
        if (b->objectName() != "rbOff") {
            EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
        }
    }

    rb->click();
    EXPECT_NE(window->CurrentPage(), nullptr);
    window->btnClose->click();
    window->btnClose->click();
    EXPECT_FALSE(window->isVisible());
}

// FindLine returns a negative index when the line is missing; the page's restart must come before
// the connection's Done.
TEST_F(WindowTest, ProgramEndSendsThePagesRestartBeforeDone)
{
    Open();
    Connect(0, 0);
    const std::string hs = std::to_string(window->GetControllerHandle());
    Demo(*window, "rbRef")->click();
    k418test::StartTrace();
    window.reset();
    const auto lines = TraceLines();
    const int restart = k418test::FindLine(lines, "K418Restart(" + hs + ", 65283) = 0");
    const int done = k418test::FindLine(lines, "K418IFCDone(" + hs + ") = -");
    ASSERT_GE(restart, 0);
    EXPECT_GT(done, restart);
}

// The tick writes eight lines: six for the window's status, then the reference page's Read2 and
// GetRefInfo.
TEST_F(WindowTest, TickRefreshesTheCurrentPageAfterTheStatus)
{
    Open();
    Connect(0, 0);
    const std::string hs = std::to_string(window->GetControllerHandle());
    Demo(*window, "rbRef")->click();  // the reference page reads the referenced axes on each refresh
    k418test::StartTrace();
    window->Timer1Timer();
    const auto lines = TraceLines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[6].substr(0, lines[6].find(" = ")), "K418Read2(" + hs + ", 36996, out)");
    EXPECT_EQ(lines[7].substr(0, lines[7].find(" = ")), "K418GetRefInfo(" + hs + ", out)");
}

// Page base behaviour that every page relies on.
class PageBaseTest : public WindowTest {};

// The name matches without regard to case and is followed by the index; index 8 finds no button
// among 0..7, and a wrong class still sets found while returning false.
TEST_F(PageBaseTest, FindAxisControlNeedsTheExactClass)
{
    TfmK418 page(nullptr, [] { return -1; });
    for (int i = 0; i < 8; ++i)
        new TBitBtn(page.Body, QStringLiteral("btnRef%1").arg(i), "x");
    // Starting from a non-null value shows that a failed search writes nullptr.
    QObject *found = reinterpret_cast<QObject *>(1);
    EXPECT_FALSE(page.FindAxisControl(found, QLabel::staticMetaObject, "btnRef", 8));
    EXPECT_EQ(found, nullptr);
    EXPECT_FALSE(page.FindAxisControl(found, QLabel::staticMetaObject, "btnRef", 3));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->objectName(), QStringLiteral("btnRef3"));
    EXPECT_TRUE(page.FindAxisControl(found, TBitBtn::staticMetaObject, "BTNREF", 3));
    // The lookup compares exact classes, so a QPushButton base does not match a TBitBtn.
    EXPECT_FALSE(page.FindAxisControl(found, QPushButton::staticMetaObject, "btnRef", 3));  // base class
    EXPECT_EQ(page.AxisControl<TBitBtn>("btnref", 7)->objectName(), QStringLiteral("btnRef7"));
}

// Code 0 hides the label and keeps its old text; any other code is returned unchanged and shown.
TEST_F(PageBaseTest, ShowInterfaceErrorShowsTheLibrarysText)
{
    TfmK418 page(nullptr, [] { return -1; });
    page.show();
    page.lblIFCErr->setText("alt");
    EXPECT_EQ(page.ShowInterfaceError(0), 0);
    EXPECT_FALSE(page.lblIFCErr->isVisible());
    EXPECT_EQ(page.lblIFCErr->text(), QStringLiteral("alt"));

    K418SimSetErrorText(4711, "Achse nicht bereit");
    k418test::StartTrace();
    EXPECT_EQ(page.ShowInterfaceError(4711), 4711);
    EXPECT_TRUE(page.lblIFCErr->isVisible());
    EXPECT_EQ(page.lblIFCErr->text(), QStringLiteral("Achse nicht bereit"));
    // The length is asked for first with a null buffer, and the 18 characters of the text are then
    // fetched into an 18-byte buffer.
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{"K418GetIFCErrString(4711, null, 0) = 18",
                                                      "K418GetIFCErrString(4711, out, 18) = 18"}));

    // An empty library text still shows the label, empty.
    K418SimSetErrorText(4712, "");
    EXPECT_EQ(page.ShowInterfaceError(4712), 4712);
    EXPECT_TRUE(page.lblIFCErr->isVisible());
    EXPECT_TRUE(page.lblIFCErr->text().isEmpty());
}

// The getter is called when the page is destroyed, so the restart carries -1 set after
// construction, not 5; a null getter gives -1.
TEST_F(PageBaseTest, DestroyingAPageSendsRestartWithTheCurrentHandle)
{
    int32_t handle = 5;
    auto *page = new TfmK418(nullptr, [&] { return handle; });
    EXPECT_EQ(page->GetControllerHandle(), 5);
    handle = -1;
    k418test::StartTrace();
    delete page;
    EXPECT_EQ(TraceLines(), std::vector<std::string>{"K418Restart(-1, 65283) = -1"});
    TfmK418 without(nullptr, nullptr);
    EXPECT_EQ(without.GetControllerHandle(), -1);
}

}  // namespace

namespace {

// The page gets what the tick read before its refresh: the axis array with
// its selector, the status and the override, without reading them again.
TEST_F(WindowTest, ThePageGetsTheTicksData)
{
    Open();
    Connect(0, 0);
    const int32_t h = window->GetControllerHandle();
    Demo(*window, "rbRef")->click();
    TfmK418 *page = window->CurrentPage();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->StatusTick().valid) << "no tick yet";
    const int32_t target[8] = {20000,         10000,         K418_NO_VALUE, K418_NO_VALUE,
                               K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE};
    // Axes 0 and 1 move for 300 simulated milliseconds at 50% override, so the tick reads nonzero
    // positions.
    K418DoIPLLin(h, 8, target, 1200, 1);
    K418ZyklusStart(h);
    K418SimSetOverride(h, 50);
    K418SimAdvance(300);

    struct {
        int index;
        uint16_t selector;
    } const choices[] = {
        {0, K418_SEL_POSITION}, {1, K418_SEL_ACTUAL}, {2, K418_SEL_FOLLOWING}, {3, K418_SEL_AXIS_FEED}};
    for (const auto &c : choices) {
        // cbPos index 0..3 selects POSITION, ACTUAL, FOLLOWING and AXIS_FEED in that order.
        window->cbPos->setCurrentIndex(c.index);
        AxisArray expected{};
        // The expected values are read before the trace restarts, so the single GetAxArray counted
        // is the tick's own.
        K418GetAxArray(h, c.selector, &expected);
        ControllerStatus status{};
        K418GetStatus(h, &status);
        k418test::StartTrace();
        window->Timer1Timer();
        const TStatusTick &t = page->StatusTick();
        EXPECT_TRUE(t.valid);
        EXPECT_EQ(t.selector, c.selector) << c.index;
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(t.axes.Axis[i], expected.Axis[i]) << c.index << " axis " << i;
        EXPECT_EQ(t.status.Byte[0], status.Byte[0]);
        EXPECT_EQ(t.status.Byte[1], status.Byte[1]);
        EXPECT_EQ(t.overridePercent, window->tbPoti->value());
        EXPECT_EQ(TraceLinesOf("K418GetAxArray(").size(), 1u) << "read once, by the tick";
    }
    EXPECT_EQ(page->StatusTick().overridePercent, 50);
    EXPECT_NE(page->StatusTick().axes.Axis[0], 0) << "the machine moved";
    EXPECT_EQ(page->StatusTick().interfaceError, 0);
    // A lost link reaches the page with the tick.
    K418SimSetIFCErr(h, K418_ERR_LINK);
    window->Timer1Timer();
    EXPECT_EQ(page->StatusTick().interfaceError, K418_ERR_LINK);
}

}  // namespace

namespace {

// The CNC page checks its program with the controller configuration file
// that the window hands to the library, not with the one beside the
// program.
TEST_F(WindowTest, CncPageChecksWithTheWindowsConfigurationFile)
{
    std::ofstream(config.toStdString()) << "[Axis0]\nLimitMin=-5000\nLimitMax=25000\n";
    const std::string program = dir.filePath("limits.NC").toStdString();
    std::ofstream(program) << "G90\nG1 X30 F600\nG1 X0\n";
    Open();
    window->rbCNC->click();
    auto *page = qobject_cast<TfmK418CNC *>(window->CurrentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->ConfigFilePath(), config);
    TCncWorkbench *wb = page->Workbench();
    // Any job from opening the page must end before the counter is connected, so only the load's
    // check is counted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wb->JobRunning(); }, 10000));
    int checks = 0;
    QObject::connect(wb, &TCncWorkbench::checkFinished, [&] { ++checks; });
    wb->LoadProgram(QString::fromStdString(program));
    ASSERT_TRUE(QTest::qWaitFor([&] { return checks == 1 && !wb->JobRunning(); }, 10000));
    ASSERT_TRUE(wb->HasCheck());
    const TProgramCheckResult &r = wb->LastCheck();
    EXPECT_EQ(r.blocks, 3u);
    EXPECT_TRUE(r.axes[0].hasLimits);
    EXPECT_EQ(r.axes[0].limitMin, -5000);
    EXPECT_EQ(r.axes[0].limitMax, 25000);
    ASSERT_EQ(r.violations.size(), 1u);
    EXPECT_EQ(r.violations[0].line, 2u) << r.violations[0].text;
}

}  // namespace
