// The reference-run page: the button captions from the library's letters,
// the click's two calls, its silent guard, and the labels' texts and colours
// at every refresh, observed through the simulated library's call trace.
#include "fm_k418Ref.h"
#include "gui_helpers.h"
#include "page_fixture.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

using k418test::Calls;
using k418test::Lines;

// Fixture for the reference-run page. Btn and Lbl find the eight buttons and labels by object
// name, btnRef0 to btnRef7 and lblRef0 to lblRef7, and answer null when a name is not found, which
// the first test checks before using them.
class RefPage : public k418test::PageFixture<TfmK418Ref> {
protected:
    TSpeedButton *Btn(int i) { return page->findChild<TSpeedButton *>(QString("btnRef%1").arg(i)); }
    QLabel *Lbl(int i) { return page->findChild<QLabel *>(QString("lblRef%1").arg(i)); }
};

TEST_F(RefPage, ConstructionCaptionsTheButtonsWithTheLibraryLetters)
{
    // With the letters KLMNOPQR, the expected caption of button i uses the letter 'K' + i, so axis
    // 2 reads M.
    ASSERT_NO_FATAL_FAILURE(LoadAxisLetters("KLMNOPQR"));

    k418test::StartTrace();
    // The trace starts before construction, so the single axis-label query made while building the
    // page must be the whole trace.
    MakePage();
    EXPECT_EQ(Calls(), Lines{"K418GetAxLabels(" + H + ", out)"});
    page->show();
    QApplication::processEvents();
    EXPECT_EQ(page->Label1->text(), "Referenzfahrt - Demo");
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(Btn(i), nullptr);
        ASSERT_NE(Lbl(i), nullptr);
        // The ampersand makes the letter the button's keyboard mnemonic in Qt; for i = 7 the
        // expected text is &R.
        EXPECT_EQ(Btn(i)->text(), QString("&") + QChar('K' + i));
        // Before any refresh, every label carries the same design text, whatever its own object
        // name.
        EXPECT_EQ(Lbl(i)->text(), "lblRef0");
        EXPECT_TRUE(Lbl(i)->font().bold());
        // Each label sits to the right of its button, axis 0 at the top.
        EXPECT_NEAR(Lbl(i)->geometry().center().y(), Btn(i)->geometry().center().y(), 2);
        EXPECT_GT(Lbl(i)->x(), Btn(i)->x() + Btn(i)->width() - 1);
        if (i > 0) {
            EXPECT_GT(Btn(i)->y(), Btn(i - 1)->y());
        }
    }
    EXPECT_EQ(page->RichEdit1->Lines(),
              (QStringList{"- Button anklicken: die Achse führt eine Referenzfahrt aus", "",
                           "Hinweis: Endschalter müssen korrekt konfiguriert sein!"}));
    EXPECT_TRUE(page->lblIFCErr->isHidden());
}

TEST_F(RefPage, EachButtonSendsItsAxisAndStartsTheCycle)
{
    Build();
    // Axis 7 is clicked twice to show that a repeated click sends the same pair of calls again and
    // that the button does not stay checked.
    for (int axis : {0, 3, 7, 7}) {
        SCOPED_TRACE(axis);
        k418test::StartTrace();
        k418test::Click(Btn(axis));
        // The axis goes out first and the cycle start second; the order is part of the check.
        EXPECT_EQ(Calls(), (Lines{"K418DoAxisRef(" + H + ", " + std::to_string(axis) + ")",
                                  "K418ZyklusStart(" + H + ")"}));
        EXPECT_FALSE(Btn(axis)->isChecked());
    }
    EXPECT_TRUE(page->lblIFCErr->isHidden());
}

TEST_F(RefPage, WithoutAConnectionTheClickStillCallsWithHandleMinusOneAndShowsNothing)
{
    Build();
    // The page forwards handle -1 unchanged instead of refusing the click.
    handle = -1;
    const auto box = k418test::CatchMessageBox([&] { k418test::Click(Btn(5)); });
    EXPECT_FALSE(box.seen);
    EXPECT_EQ(Calls(), (Lines{"K418DoAxisRef(-1, 5)", "K418ZyklusStart(-1)"}));
    EXPECT_TRUE(page->lblIFCErr->isHidden());
}

TEST_F(RefPage, AnErrorInTheClickIsSwallowedSilently)
{
    Build();
    // A sender whose name does not end in a digit: the conversion fails.
    QObject stray;
    // The name ends in X instead of a digit, and the handler is called directly with this sender;
    // no library call, message box or error bar may follow.
    stray.setObjectName("btnRefX");
    const auto box = k418test::CatchMessageBox([&] { page->btnRefClick(&stray); });
    EXPECT_FALSE(box.seen);
    EXPECT_EQ(Calls(), Lines{});
    EXPECT_TRUE(page->lblIFCErr->isHidden());
}

TEST_F(RefPage, RefreshShowsTheReferencedAxesInGreenAndTheOthersInRed)
{
    struct Case {
        uint16_t mask;
        uint8_t referenced;  // bits 0..7 expected green
    };
    // Only the low eight bits of each mask matter: 0xFF05 gives the same green axes 0 and 2 as
    // 0x0005, and 0xFF00 leaves every label red.
    const Case cases[] = {{0x0005, 0x05}, {0xFF05, 0x05}, {0x0000, 0x00},
                          {0xFF00, 0x00}, {0x00FF, 0xFF}, {0x0080, 0x80}};
    Build();
    // The text colour from before the first refresh is kept, so the loop can check that a refresh
    // changes only the background.
    const QColor windowText = Lbl(0)->palette().color(QPalette::WindowText);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        // The simulated library answers this mask to the next reference-info query on h, and the
        // refresh must make exactly one such query.
        K418SimSetRefInfoOverride(h, 1, c.mask);
        k418test::StartTrace();
        page->PeriodicRefresh();
        EXPECT_EQ(Calls(), Lines{"K418GetRefInfo(" + H + ", out)"});
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            // For referenced = 0x80, only i = 7 comes out green.
            const bool green = (c.referenced >> i) & 1;
            EXPECT_EQ(Lbl(i)->text(), green ? "Achse referenziert" : "Achse nicht referenziert");
            EXPECT_TRUE(Lbl(i)->autoFillBackground());
            EXPECT_EQ(Lbl(i)->palette().color(QPalette::Window),
                      green ? QColor(0, 255, 0) : QColor(255, 0, 0));
            EXPECT_EQ(Lbl(i)->palette().color(QPalette::WindowText), windowText);
            // The label sizes to its text.
            EXPECT_GE(Lbl(i)->width(), Lbl(i)->fontMetrics().horizontalAdvance(Lbl(i)->text()));
        }
    }
    EXPECT_TRUE(page->lblIFCErr->isHidden());
}

// With the motion engine: the reference run of an axis turns its label
// green at a later refresh.
TEST_F(RefPage, AReferenceRunTurnsItsLabelGreenLater)
{
    Build();
    page->PeriodicRefresh();
    ASSERT_EQ(Lbl(2)->text(), "Achse nicht referenziert");
    k418test::Click(Btn(2));
    page->PeriodicRefresh();
    // One refresh right after the click still shows the axis unreferenced, because the run needs
    // simulated time before it completes.
    EXPECT_EQ(Lbl(2)->text(), "Achse nicht referenziert");
    int ticks = 0;
    while (Lbl(2)->text() != "Achse referenziert" && ticks < 1200) {  // at most two simulated minutes
        K418SimAdvance(100);
        page->PeriodicRefresh();
        ++ticks;
    }
    EXPECT_EQ(Lbl(2)->text(), "Achse referenziert");
    // A positive count proves that at least one clock advance was needed, so the label did not
    // turn green from the click alone.
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(Lbl(2)->palette().color(QPalette::Window), QColor(0, 255, 0));
    // The other seven axes stay unreferenced, so the run touched only axis 2.
    for (int i : {0, 1, 3, 4, 5, 6, 7})
        EXPECT_EQ(Lbl(i)->text(), "Achse nicht referenziert") << i;
}

}  // namespace
