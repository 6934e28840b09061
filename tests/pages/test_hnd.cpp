// The jog page: construction, the jog start and end of every mouse button,
// the option word, bad speeds, and that a jog never outlives the operator's
// hold (focus, activation, hiding, closing the page, quitting the program),
// all observed through the simulated library's call trace.
#include "fm_k418Hnd.h"
#include "frm_k418Demo.h"
#include "gui_helpers.h"
#include "page_fixture.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

using k418test::Calls;
using k418test::Lines;

class HndPage : public k418test::PageFixture<TfmK418Hnd> {
protected:
    // The page goes before the window that hosts it, and the base fixture's teardown runs last.
    void TearDown() override
    {
        page.reset();
        window.reset();
        PageFixture::TearDown();
    }
    // The page inside a top-level window of its own, shown and active.
    void Build()
    {
        // A real, shown and active top-level window is needed because the hold-loss tests rely on
        // activation, focus and visibility changes.
        window = std::make_unique<QWidget>();
        MakePage(window.get());
        window->resize(600, 500);
        page->resize(600, 500);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        k418test::StartTrace();
    }
    void SetSpeed(const QString &text)
    {
        // Typed through key clicks so that the text arrives as an operator's input would.
        page->edtFeed->Edit->clear();
        QTest::keyClicks(page->edtFeed->Edit, text);
    }
    Lines Start(int axis, int feed, int word) const
    {
        // A jog start is the hand-drive call with axis, signed feed and option word, followed by a
        // cycle start.
        return {"K418DoAxisHand(" + H + ", " + std::to_string(axis) + ", " + std::to_string(feed) + ", " +
                    std::to_string(word) + ")",
                "K418ZyklusStart(" + H + ")"};
    }
    Lines End(int axis) const
    {
        // A jog end is the hand-drive call with feed 0 and option word 65535, followed by a cycle
        // stop.
        return {"K418DoAxisHand(" + H + ", " + std::to_string(axis) + ", 0, 65535)",
                "K418ZyklusStop(" + H + ")"};
    }
    static Lines Join(Lines a, const Lines &b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    std::unique_ptr<QWidget> window;
};

TEST_F(HndPage, ConstructionFillsTheAxisBoxWithTheLibraryLetters)
{
    ASSERT_NO_FATAL_FAILURE(LoadAxisLetters("KLMNOPQR"));

    k418test::StartTrace();
    // The constructor asks the library for its axis labels once and lists one letter per item in
    // library order.
    MakePage();
    EXPECT_EQ(Calls(), Lines{"K418GetAxLabels(" + H + ", out)"});

    ASSERT_EQ(page->cbAchsen->count(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(page->cbAchsen->itemText(i), QString(QChar("KLMNOPQR"[i])));
    EXPECT_EQ(page->cbAchsen->currentIndex(), 0);
    EXPECT_TRUE(page->cbAchsen->isEditable());
    EXPECT_EQ(page->Label1->text(), "Handbetrieb - Demo");
    EXPECT_EQ(page->Label2->text(), "Achse");
    EXPECT_EQ(page->edtFeed->labelCaption(), "Geschwindigkeit");
    EXPECT_EQ(page->edtFeed->text(), "100");
    EXPECT_EQ(page->rgVMode->title(), "Modus");
    EXPECT_EQ(page->rgVMode->Item(0), "in %");
    EXPECT_EQ(page->rgVMode->Item(1), "in mm/min");
    EXPECT_EQ(page->rgVMode->ItemIndex(), 0);
    EXPECT_EQ(page->cbPotiOff->text(), "Poti aus");
    EXPECT_EQ(page->cbLSOff->text(), "Endschalterfehler nicht melden");
    EXPECT_FALSE(page->cbPotiOff->isChecked());
    EXPECT_FALSE(page->cbLSOff->isChecked());
    EXPECT_EQ(page->btnMinus->text(), "-");
    EXPECT_EQ(page->btnPlus->text(), "+");
    EXPECT_EQ(page->RichEdit1->Lines(), (QStringList{
                                            "- Achse wählen",
                                            "- Geschwindigkeit (Vorschub) wählen",
                                            "- Modus: Vorschub in % oder mm/min",
                                            "- Poti aus: Poti wird nicht berücksichtigt",
                                            "- Endschalterfehler nicht melden; ",
                                            "  die Achse wird jedoch am Endschalter angehalten",
                                            "- Verfahren mit den Plus/Minus-Buttons",
                                        }));
    EXPECT_TRUE(page->lblIFCErr->isHidden());
}

// feed and word are the expected start arguments and count only when sends is true; a case that
// sends nothing still expects the end on release.
struct JogCase {
    const char *name;
    bool plus;
    Qt::MouseButton mouse;
    const char *speed;
    int mode;  // item of rgVMode, -1 none
    bool potiOff, lsOff;
    int axis;  // item of cbAchsen, -1 none
    bool sends;
    int feed, word;
};

TEST_F(HndPage, PressStartsAndReleaseEndsTheJog)
{
    // In these rows the option word is 1 in mm/min mode and 3 in %, plus 32 with the potentiometer
    // off and plus 16 with limit errors off (1+32+16 = 49). Minus negates the speed, so -50 on
    // minus sends 50. "$10" is read as 16. A trailing blank, a decimal point, a value above
    // 2147483647 or no mode selected each suppress the start.
    const JogCase cases[] = {
        {"minus 100 % axis 2", false, Qt::LeftButton, "100", 0, false, false, 2, true, -100, 3},
        {"plus 250 mm/min both options", true, Qt::LeftButton, "250", 1, true, true, 0, true, 250, 49},
        {"plus poti off", true, Qt::LeftButton, "7", 0, true, false, 3, true, 7, 35},
        {"minus limit errors off", false, Qt::LeftButton, "7", 1, false, true, 4, true, -7, 17},
        {"negative speed reverses plus", true, Qt::LeftButton, "-50", 0, false, false, 1, true, -50, 3},
        {"negative speed reverses minus", false, Qt::LeftButton, "-50", 0, false, false, 1, true, 50, 3},
        {"speed 0", true, Qt::LeftButton, "0", 0, false, false, 7, true, 0, 3},
        {"leading blank accepted", false, Qt::LeftButton, " 100", 0, false, false, 0, true, -100, 3},
        {"hex speed", true, Qt::LeftButton, "$10", 1, false, false, 0, true, 16, 1},
        {"right button", true, Qt::RightButton, "100", 0, false, false, 5, true, 100, 3},
        {"middle button", false, Qt::MiddleButton, "100", 1, false, false, 6, true, -100, 1},
        {"no axis selected", true, Qt::LeftButton, "100", 0, false, false, -1, true, 100, 3},
        {"empty speed", true, Qt::LeftButton, "", 0, false, false, 2, false, 0, 0},
        {"letters", true, Qt::LeftButton, "abc", 0, false, false, 2, false, 0, 0},
        {"decimal point", false, Qt::LeftButton, "1.5", 0, false, false, 2, false, 0, 0},
        {"trailing blank", false, Qt::LeftButton, "100 ", 0, false, false, 2, false, 0, 0},
        {"beyond 32 bits", true, Qt::LeftButton, "2147483648", 0, false, false, 2, false, 0, 0},
        {"no mode selected", true, Qt::LeftButton, "100", -1, false, false, 2, false, 0, 0},
    };
    Build();
    for (const JogCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetSpeed(c.speed);
        page->rgVMode->SetItemIndex(c.mode);
        page->cbPotiOff->setChecked(c.potiOff);
        page->cbLSOff->setChecked(c.lsOff);
        page->cbAchsen->setCurrentIndex(c.axis);
        QWidget *btn = c.plus ? page->btnPlus : page->btnMinus;

        k418test::StartTrace();
        QTest::mousePress(btn, c.mouse);
        EXPECT_EQ(Calls(), c.sends ? Start(c.axis, c.feed, c.word) : Lines{});
        // The hold counts from the press even when a bad input stopped the start from being sent.
        EXPECT_TRUE(page->JogHeld());

        k418test::StartTrace();
        QTest::mouseRelease(btn, c.mouse);
        // Every release sends the end, whether or not a start was sent.
        EXPECT_EQ(Calls(), End(c.axis));
        EXPECT_FALSE(page->JogHeld());
        EXPECT_TRUE(page->lblIFCErr->isHidden());
    }
}

TEST_F(HndPage, ReleaseNamesTheAxisSelectedAtTheRelease)
{
    Build();
    page->cbAchsen->setCurrentIndex(2);
    QTest::mousePress(page->btnMinus, Qt::LeftButton);
    page->cbAchsen->setCurrentIndex(5);
    QTest::mouseRelease(page->btnMinus, Qt::LeftButton);
    // The end uses the axis selected at release (5), not the axis of the press (2).
    EXPECT_EQ(Calls(), Join(Start(2, -100, 3), End(5)));

    // Typed text that names no item leaves no axis selected.
    k418test::StartTrace();
    QTest::mousePress(page->btnPlus, Qt::LeftButton);
    page->cbAchsen->setEditText("Q");
    QTest::mouseRelease(page->btnPlus, Qt::LeftButton);
    // The press still uses index 5, left over from the first half of this test.
    EXPECT_EQ(Calls(), Join(Start(5, 100, 3), End(-1)));
}

TEST_F(HndPage, PlainClickAndKeyboardDoNothing)
{
    Build();
    // click() and key presses emit no mouse press events, so no jog is expected from them.
    page->btnPlus->click();
    page->btnMinus->setFocus();
    QTest::keyClick(page->btnMinus, Qt::Key_Space);
    QTest::keyClick(page->btnMinus, Qt::Key_Return);
    EXPECT_EQ(Calls(), Lines{});
}

TEST_F(HndPage, ADoubleClickIsTwoPressesAndTwoReleases)
{
    Build();
    // Through the window system: press, release, press with the
    // double-click event that follows it, release.
    const QPoint at = page->btnPlus->mapTo(window.get(), page->btnPlus->rect().center());
    // Sent through the window handle so the window system produces the real press, release, press,
    // double-click, release sequence.
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
    // Exactly two start/end pairs are expected, so the double-click event itself must not start a
    // third jog.
    EXPECT_EQ(Calls(), Join(Join(Start(0, 100, 3), End(0)), Join(Start(0, 100, 3), End(0))));
}

TEST_F(HndPage, WithoutAConnectionTheCallsUseHandleMinusOne)
{
    Build();
    // With handle set to -1 and the defaults (axis 0, speed 100, % mode), minus expects feed -100
    // with word 3.
    handle = -1;
    k418test::Click(page->btnMinus);
    EXPECT_EQ(Calls(), (Lines{"K418DoAxisHand(-1, 0, -100, 3)", "K418ZyklusStart(-1)",
                              "K418DoAxisHand(-1, 0, 0, 65535)", "K418ZyklusStop(-1)"}));
}

// A press whose release never reaches the button: the page ends the jog
// itself, once.
struct HoldLoss {
    const char *name;
    // lose simulates one way of losing the hold and may park a second window in other, which the
    // loop destroys afterwards.
    std::function<void(TfmK418Hnd &page, QWidget &window, std::unique_ptr<QWidget> &other)> lose;
};

TEST_F(HndPage, AJogNeverOutlivesTheHold)
{
    const HoldLoss losses[] = {
        {"another window becomes active",
         [](TfmK418Hnd &, QWidget &, std::unique_ptr<QWidget> &other) {
             other = std::make_unique<QWidget>();
             other->show();
             other->activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(other.get()));
         }},
        {"focus leaves the button",
         [](TfmK418Hnd &p, QWidget &, std::unique_ptr<QWidget> &) { p.cbLSOff->setFocus(); }},
        {"page hidden", [](TfmK418Hnd &p, QWidget &, std::unique_ptr<QWidget> &) { p.hide(); }},
        {"window closed", [](TfmK418Hnd &, QWidget &w, std::unique_ptr<QWidget> &) { w.close(); }},
        {"window minimised", [](TfmK418Hnd &, QWidget &w, std::unique_ptr<QWidget> &) { w.showMinimized(); }},
    };
    for (const HoldLoss &loss : losses) {
        SCOPED_TRACE(loss.name);
        // Each loss gets a fresh page and window, since several of these losses close or hide
        // them.
        Build();
        page->cbAchsen->setCurrentIndex(3);
        QTest::mousePress(page->btnPlus, Qt::RightButton);
        // The press must give the button focus, otherwise the focus-loss case would test nothing.
        ASSERT_TRUE(page->btnPlus->hasFocus());
        std::unique_ptr<QWidget> other;
        loss.lose(*page, *window, other);
        // Delivers the focus, activation and show-state events the loss posted.
        QApplication::processEvents();
        // A right-button press starts a jog like the left button, and the page's own end names
        // axis 3 exactly once.
        EXPECT_EQ(Calls(), Join(Start(3, 100, 3), End(3)));
        EXPECT_FALSE(page->JogHeld());

        // Nothing more while nothing is held: neither further losses nor the
        // page's destruction send a second end.
        k418test::StartTrace();
        page->hide();
        other.reset();
        page.reset();
        window.reset();
        // Only the destructor's restart call remains, which proves no second end was sent.
        EXPECT_EQ(Calls(), Lines{"K418Restart(" + H + ", 65283)"});
    }
}

TEST_F(HndPage, ClosingThePageWhileHeldEndsTheJogBeforeTheRestartCode)
{
    Build();
    QTest::mousePress(page->btnMinus, Qt::LeftButton);
    k418test::StartTrace();
    // Destroyed while shown: no hide reaches the page first.
    page.reset();
    // The end and cycle stop must precede the restart call.
    EXPECT_EQ(Calls(), Join(End(0), {"K418Restart(" + H + ", 65283)"}));
}

TEST_F(HndPage, LossesWithoutAHoldSendNothing)
{
    Build();
    k418test::Click(page->btnPlus);
    k418test::StartTrace();
    // With nothing held, focus loss, hiding and showing again must all stay silent.
    page->cbLSOff->setFocus();
    page->hide();
    page->show();
    QApplication::processEvents();
    EXPECT_EQ(Calls(), Lines{});
    // A bad speed sends no start, but the hold is still ended on its loss.
    SetSpeed("x");
    QTest::mousePress(page->btnPlus, Qt::LeftButton);
    page->hide();
    EXPECT_EQ(Calls(), End(0));
}

TEST(HndProgram, QuittingWhileAButtonIsHeldEndsTheJogBeforeTheConnectionCloses)
{
    // A fresh simulation with a manually driven clock, and ini files in a temporary directory,
    // keep the program run apart from other tests.
    K418SimReset();
    K418SimSetManualClock(1);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto window = std::make_unique<TfrmK418Demo>(dir.filePath("k418demo.INI"), dir.filePath("k418.ini"));
    window->show();
    window->rgIFC->SetItemIndex(0);
    window->udIFC->SetPosition(0);
    // Opens a connection on the first interface; the handle it yields is what the trace lines
    // name.
    window->btnInit->click();
    const std::string H = std::to_string(window->GetControllerHandle());
    ASSERT_GE(window->GetControllerHandle(), 0);
    window->findChild<QRadioButton *>("rbHnd")->click();
    auto *page = qobject_cast<TfmK418Hnd *>(window->CurrentPage());
    ASSERT_NE(page, nullptr);
    // Held when the program closes, with no release to follow.
    QTest::mousePress(page->btnPlus, Qt::LeftButton);

    k418test::StartTrace();
    window->close();
    window.reset();
    const Lines lines = k418test::TraceLines();
    // Trace lines carry the call's result after " = ", here 0 for each call.
    const int end = k418test::FindLine(lines, "K418DoAxisHand(" + H + ", 0, 0, 65535) = 0");
    const int stop = k418test::FindLine(lines, "K418ZyklusStop(" + H + ") = 0");
    const int restart = k418test::FindLine(lines, "K418Restart(" + H + ", 65283) = 0");
    ASSERT_GE(end, 0);
    // The cycle stop must follow the end directly, and the restart must come after both.
    EXPECT_EQ(stop, end + 1);
    EXPECT_GT(restart, stop);
    // Closing and then destroying the window must still produce only one end.
    EXPECT_EQ(k418test::TraceLinesOf("K418DoAxisHand(").size(), 1u);
    K418SimReset();
}

// With the motion engine: the axis moves while the button is held and
// stops after the release.
TEST_F(HndPage, AJogMovesTheSimulatedAxisWhileHeld)
{
    Build();
    page->cbAchsen->setCurrentIndex(1);
    // Reads the position of axis 1, the axis chosen for this jog.
    auto position = [this] {
        AxisArray a{};
        K418GetAxArray(h, K418_SEL_POSITION, &a);
        return a.Axis[1];
    };
    const int32_t p0 = position();
    QTest::mousePress(page->btnPlus, Qt::LeftButton);
    K418SimAdvance(500);
    const int32_t p1 = position();
    K418SimAdvance(500);
    const int32_t p2 = position();
    EXPECT_GT(p1, p0);
    EXPECT_GT(p2, p1);

    QTest::mouseRelease(page->btnPlus, Qt::LeftButton);
    // After release the axis may still ramp forward, but never back.
    K418SimAdvance(5000);  // ramps down
    const int32_t p3 = position();
    EXPECT_GE(p3, p2);
    // Once the ramp is over, further time leaves the position unchanged.
    K418SimAdvance(2000);
    EXPECT_EQ(position(), p3);

    // "-" moves it back down.
    QTest::mousePress(page->btnMinus, Qt::LeftButton);
    K418SimAdvance(500);
    EXPECT_LT(position(), p3);
    QTest::mouseRelease(page->btnMinus, Qt::LeftButton);
}

}  // namespace
