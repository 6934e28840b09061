/*
 * Checks the widget helpers. An exception escaping GuardedCall is shown in a message box with the
 * application title. Guard wraps a handler so that a signal may pass it arguments. The radio
 * group, up-down and speed button wrappers change their state in code without sending a click.
 */
#include "apperror.h"
#include "errors.h"
#include "gui_helpers.h"
#include "widgets.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

namespace {

TEST(DefaultErrorBox, ShowsTheTitleAndTheMessageWithAFullStop)
{
    const struct {
        const char *message, *shown;
    } cases[] = {
        {"'x' is not a valid integer value", "'x' is not a valid integer value."},
        {"Fertig.", "Fertig."},
    };
    for (const auto &c : cases) {
        // The full stop is added only when the message lacks one, so "Fertig." is shown unchanged.
        auto seen = k418test::CatchMessageBox([&] { GuardedCall([&] { throw EConvertError(c.message); }); });
        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(seen.text.toStdString(), c.shown);
        EXPECT_EQ(seen.title, ApplicationTitle());
    }
    // The test binary's name: first character as is, the rest lower case.
    EXPECT_EQ(ApplicationTitle(), QStringLiteral("support_gui_tests"));
}

TEST(Guard, RunsTheHandlerWithOrWithoutTheSignalsArguments)
{
    int calls = 0;
    bool seenArg = false;
    // A handler that takes no arguments is still called with the signal's bool, which it drops.
    Guard([&] { ++calls; })(true);
    Guard([&](bool on) { seenArg = on; })(true);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(seenArg);
}

TEST(TRadioGroup, ItemIndexCanBeClearedAndSetWithoutClick)
{
    // The group starts with no item checked even though 2 is passed.
    TRadioGroup g(nullptr, "rg", "Caption", {"a", "b", "c"}, 2);
    QSignalSpy clicks(&g, &TRadioGroup::Click);
    EXPECT_EQ(g.ItemIndex(), -1);
    g.SetItemIndex(2);
    EXPECT_EQ(g.ItemIndex(), 2);
    g.SetItemIndex(-1);
    EXPECT_EQ(g.ItemIndex(), -1);
    // An index outside the three items clears the choice rather than keeping 2.
    g.SetItemIndex(7);
    EXPECT_EQ(g.ItemIndex(), -1);
    EXPECT_EQ(clicks.count(), 0);
    g.Button(1)->click();
    EXPECT_EQ(g.ItemIndex(), 1);
    EXPECT_EQ(clicks.count(), 1);
}

TEST(TUpDown, StepsWrapAndReadTheAssociatedEdit)
{
    // With wrapping on, a step up from the maximum 32767 goes to the minimum -32768 and back
    // again. Each of the two steps sends Click.
    TUpDown wrap(nullptr, "ud", -32768, 32767, 32767, true, Qt::Horizontal);
    QSignalSpy clicks(&wrap, &TUpDown::Click);
    wrap.StepUp();
    EXPECT_EQ(wrap.Position(), -32768);
    wrap.StepDown();
    EXPECT_EQ(wrap.Position(), 32767);
    EXPECT_EQ(clicks.count(), 2);

    // Without wrapping the position is held within -1 to 15. The associated edit shows the
    // position, and text typed into it is read back and clamped: "99" gives 15.
    TUpDown clamp(nullptr, "ud2", -1, 15, -1);
    QLineEdit edit;
    clamp.SetAssociate(&edit);
    EXPECT_EQ(edit.text(), "-1");
    clamp.StepDown();  // at the minimum, no wrap: nothing changes
    EXPECT_EQ(clamp.Position(), -1);
    edit.setText("12");
    EXPECT_EQ(clamp.Position(), 12);
    edit.setText("99");
    EXPECT_EQ(clamp.Position(), 15);
    edit.setText("x");
    EXPECT_EQ(clamp.Position(), 15);  // invalid text keeps the last position
    clamp.StepUp();
    EXPECT_EQ(clamp.Position(), 15);
}

TEST(TSpeedButton, SetDownDoesNotRunTheClickHandler)
{
    // SetDown only shows the button as pressed. A click then releases it and runs the clicked
    // handler once.
    TSpeedButton b(nullptr, "btnAS0");
    int clicks = 0;
    QObject::connect(&b, &QToolButton::clicked, [&] { ++clicks; });
    b.SetDown(true);
    EXPECT_TRUE(b.Down());
    EXPECT_EQ(clicks, 0);
    b.click();
    EXPECT_FALSE(b.Down());
    EXPECT_EQ(clicks, 1);
}

}  // namespace
