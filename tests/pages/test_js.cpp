// The joystick page: the mode word and the order of the writes when a
// joystick mode goes on, the release, the missing input, a bad feed, the
// refresh, and the simulated machine following the joystick.
#include "fm_k418JS.h"
#include "gui_helpers.h"
#include "page_fixture.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

using k418test::Calls;

// Fixture for the joystick page; Button finds a row's start button by axis index.
class JsPage : public k418test::PageFixture<TfmK418JS> {
protected:
    TSpeedButton *Button(int axis) { return Ctl<TSpeedButton>("btnJS" + QString::number(axis)); }
};

TEST_F(JsPage, ConstructionReadsTheAxisLettersOnlyAndSetsTheDesign)
{
    k418test::StartTrace();
    MakePage();
    EXPECT_EQ(Calls(), std::vector<std::string>{"K418GetAxLabels(" + H + ", out)"});

    AxisLabels letters;
    K418GetAxLabels(h, &letters);
    for (int i = 0; i < 8; ++i) {
        const QString n = QString::number(i);
        auto *feed = Ctl<TLabeledEdit>("edtFeed" + n);
        // As on the handwheel page, the caption is "&" followed by the library's letter.
        EXPECT_EQ(feed->labelCaption(), QString("&") + QChar::fromLatin1(letters.Letter[i]));
        EXPECT_EQ(feed->text(), "100");
        auto *rg = Ctl<TRadioGroup>("rgVMode" + n);
        EXPECT_EQ(rg->ItemIndex(), 0);
        EXPECT_EQ(rg->Item(1), "in mm/min");
        EXPECT_FALSE(Ctl<QCheckBox>("cbLSOff" + n)->isChecked());
        EXPECT_EQ(Ctl<QCheckBox>("cbLSOff" + n)->text(), "ES aus");
        EXPECT_TRUE(Ctl<QCheckBox>("cbPotiOff" + n)->isChecked());
        EXPECT_EQ(Ctl<QCheckBox>("cbPotiOff" + n)->text(), "Poti aus");
        auto *ud = Ctl<TUpDown>("udJS" + n);
        // The input range is -1 to 15, and -1, the start value, means no input is chosen.
        EXPECT_EQ(ud->Min(), -1);
        EXPECT_EQ(ud->Max(), 15);
        EXPECT_EQ(ud->Position(), -1);
        EXPECT_EQ(Ctl<QLineEdit>("edtJS" + n)->text(), "-1");
        EXPECT_FALSE(Button(i)->Down());
    }
    // The track bar starts at 512, the value that the first write of a switch-on sends.
    EXPECT_EQ(page->TrackBar1->value(), 512);
    EXPECT_EQ(page->Label1->text(), "Joystick - Demo");
    EXPECT_TRUE(page->RichEdit1->Lines().isEmpty());
}

TEST_F(JsPage, SwitchingOnWritesTrackBarFeedModeWordThenStartsTheCycle)
{
    struct Case {
        const char *what;
        int axis, mode;
        bool lsOff, potiOff;
        int input;
        const char *feed;
        int32_t feedValue;
        uint16_t word;
    };
    // The words pack the same way as on the handwheel page: the input in the high byte, 0x03 for
    // mode 0 or 0x01 for mode 1, plus 0x10 for ES aus and 0x20 for Poti aus, so 0x0F31 is input
    // 15, mode 1 and both options; the feed texts "0x10" and "$FF" are read as hex, giving 16 and
    // 255.
    const Case cases[] = {
        {"input 12 in % Poti aus", 7, 0, false, true, 12, "100", 100, 0x0C23},
        {"input 15 mm/min both options", 7, 1, true, true, 15, "-2500", -2500, 0x0F31},
        {"input 0 no options", 0, 0, false, false, 0, "0x10", 16, 0x0003},
        {"no feed mode", 4, -1, false, false, 3, "$FF", 255, 0xFFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Build();
        const QString n = QString::number(c.axis);
        Ctl<TRadioGroup>("rgVMode" + n)->SetItemIndex(c.mode);
        Ctl<QCheckBox>("cbLSOff" + n)->setChecked(c.lsOff);
        Ctl<QCheckBox>("cbPotiOff" + n)->setChecked(c.potiOff);
        auto *ud = Ctl<TUpDown>("udJS" + n);
        // Starting from -1, input + 1 steps reach the input; input 12 takes 13 steps.
        for (int k = -1; k < c.input; ++k)
            ud->StepUp();  // arrow clicks from the initial -1
        Ctl<TLabeledEdit>("edtFeed" + n)->setText(c.feed);
        k418test::StartTrace();

        QTest::mouseClick(Button(c.axis), Qt::LeftButton);
        EXPECT_TRUE(Button(c.axis)->Down());
        // The track bar value goes first, to 55326 (0xD81E), then the feed to axis * 256 + 0x11,
        // then the mode word to axis * 256 + 0x56, then the cycle start; for axis 7 those
        // registers are 1809 and 1878.
        const std::vector<std::string> expected = {
            "K418Write1(" + H + ", 55326, 512)",
            "K418Write2(" + H + ", " + std::to_string(c.axis * 256 + 0x11) + ", " +
                std::to_string(c.feedValue) + ")",
            "K418Write1(" + H + ", " + std::to_string(c.axis * 256 + 0x56) + ", " + std::to_string(c.word) +
                ")",
            "K418ZyklusStart(" + H + ")",
        };
        EXPECT_EQ(Calls(), expected);

        // Later changes are sent only by the next switching on.
        k418test::StartTrace();
        Ctl<TLabeledEdit>("edtFeed" + n)->setText("77");
        EXPECT_TRUE(Calls().empty());
        page.reset();
    }
}

TEST_F(JsPage, ReleaseWritesTheOffValueToTheModeRegister)
{
    Build();
    // Input 1 lets the button stay down, so the second click is a release.
    Ctl<QLineEdit>("edtJS2")->setText("1");
    QTest::mouseClick(Button(2), Qt::LeftButton);
    k418test::StartTrace();
    QTest::mouseClick(Button(2), Qt::LeftButton);
    EXPECT_FALSE(Button(2)->Down());
    // 598 is 2 * 256 + 0x56, axis 2's mode register; the release writes only the 0xFFFF off value.
    EXPECT_EQ(Calls(), std::vector<std::string>{"K418Write1(" + H + ", 598, 65535)"});
}

TEST_F(JsPage, WithoutAnInputTheButtonComesStraightBackUpAndNothingIsSent)
{
    Build();
    // With input -1 the switch-on is refused.
    QTest::mouseClick(Button(3), Qt::LeftButton);
    EXPECT_FALSE(Button(3)->Down());
    EXPECT_TRUE(Calls().empty());
}

TEST_F(JsPage, BadFeedReachesTheErrorBoxAndTheNextClickSwitchesOff)
{
    Build();
    Ctl<QLineEdit>("edtJS1")->setText("4");
    Ctl<TLabeledEdit>("edtFeed1")->setText("1,5");
    const auto box = k418test::CatchMessageBox([&] { QTest::mouseClick(Button(1), Qt::LeftButton); });
    EXPECT_TRUE(box.seen);
    // A decimal comma does not make an integer, so the feed conversion fails before any write.
    EXPECT_EQ(box.text, "'1,5' is not a valid integer value.");
    EXPECT_TRUE(Calls().empty());
    // The button stays down after the error, so the next click counts as a release.
    EXPECT_TRUE(Button(1)->Down());

    QTest::mouseClick(Button(1), Qt::LeftButton);
    // 342 is 1 * 256 + 0x56; the release sends its off value even though the switch-on wrote
    // nothing.
    EXPECT_EQ(Calls(), std::vector<std::string>{"K418Write1(" + H + ", 342, 65535)"});
}

TEST_F(JsPage, RefreshReadsAdValuesOnlyForChosenInputs)
{
    Build();
    // Deflections are read as one array with selector 147, each axis's value at axis * 256 + 147;
    // the value for axis 0 is cast so that its top bit makes it negative.
    K418SimSetReadOverride(h, 0 * 256 + 147, 1, static_cast<int32_t>(0x8000ABCDu));
    K418SimSetReadOverride(h, 7 * 256 + 147, 1, 0x40000000);

    // The initial state: every input -1.
    page->PeriodicRefresh();
    // The deflection array is read on every refresh, even when no input is chosen; reads of single
    // inputs are added only for chosen inputs.
    EXPECT_EQ(Calls(), std::vector<std::string>{"K418GetAxArray(" + H + ", 147, out)"});
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Ctl<TDisplayLabel>("lblADC" + QString::number(i))->text(), "");
    // The negative axis-0 value shows as -100,0 % and 0x40000000 as 50,0 %, while axis 3, with no
    // override, shows 0,0 %.
    EXPECT_EQ(Ctl<TDisplayLabel>("lblJS0")->text(), "-100,0 %");
    EXPECT_EQ(Ctl<TDisplayLabel>("lblJS7")->text(), "50,0 %");
    EXPECT_EQ(Ctl<TDisplayLabel>("lblJS3")->text(), "0,0 %");

    // Input 3 for axis 4: its AD value is read and shown unsigned.
    Ctl<QLineEdit>("edtJS4")->setText("3");
    // Input 3's AD value lies at 0xD893, which appears as 55443 in the trace, and 0xFFFF is shown
    // unsigned as 65535.
    K418SimSetReadOverride(h, 0xD893, 1, 0xFFFF);
    k418test::StartTrace();
    page->PeriodicRefresh();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"K418GetAxArray(" + H + ", 147, out)",
                                                 "K418Read1(" + H + ", 55443, out)"}));
    EXPECT_EQ(Ctl<TDisplayLabel>("lblADC4")->text(), "65535");
    // Axis 5 still has input -1, so its label stays empty.
    EXPECT_EQ(Ctl<TDisplayLabel>("lblADC5")->text(), "");
}

TEST_F(JsPage, RefreshUsesTheLocaleDecimalSeparator)
{
    // Under the C locale the decimal separator is a point; the German default is set back at the
    // end because the other tests expect a comma, and the reset runs even if the expectation
    // fails, since EXPECT does not abort the test.
    QLocale::setDefault(QLocale::c());
    Build();
    K418SimSetReadOverride(h, 2 * 256 + 147, 1, 0x40000000);
    page->PeriodicRefresh();
    EXPECT_EQ(Ctl<TDisplayLabel>("lblJS2")->text(), "50.0 %");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

// The set-point positions of the simulated machine, µm.
AxisArray Positions(int32_t h)
{
    // Returns the whole set-point array so the test can check that the other axes stay put.
    AxisArray p{};
    K418GetAxArray(h, K418_SEL_POSITION, &p);
    return p;
}

TEST_F(JsPage, TheJoystickMovesOnlyTheAxisWhoseJoystickModeIsOn)
{
    Build();
    Ctl<QLineEdit>("edtJS1")->setText("2");
    QTest::mouseClick(Button(1), Qt::LeftButton);
    ASSERT_TRUE(Button(1)->Down());
    // Positions are taken after switching on, so only the joystick's motion is measured.
    const AxisArray start = Positions(h);

    // Centred joystick: nothing moves.
    K418SimAdvance(500);
    EXPECT_EQ(Positions(h).Axis[1], start.Axis[1]);

    // Full deflection on input 2 drives axis 1 forward; another input drives nothing.
    K418SimSetAnalogInput(h, 2, 65535);
    // Input 3 is not axis 1's input, so driving it must move nothing.
    K418SimSetAnalogInput(h, 3, 0);
    K418SimAdvance(500);
    const AxisArray moved = Positions(h);
    // The bound only checks that the axis moved forward, not how fast.
    EXPECT_GT(moved.Axis[1], start.Axis[1] + 1000);
    for (int i : {0, 2, 3, 4, 5, 6, 7})
        EXPECT_EQ(moved.Axis[i], start.Axis[i]) << i;

    // The page shows the deflection and the raw value of the chosen input.
    page->PeriodicRefresh();
    EXPECT_EQ(Ctl<TDisplayLabel>("lblJS1")->text(), "100,0 %");
    EXPECT_EQ(Ctl<TDisplayLabel>("lblADC1")->text(), "65535");

    // Back to the centre the axis comes to rest.
    K418SimSetAnalogInput(h, 2, 32768);
    K418SimAdvance(2000);
    // The position after settling is compared with the position 500 later; equality shows that the
    // axis is at rest and not merely slowing down.
    const int32_t rest = Positions(h).Axis[1];
    K418SimAdvance(500);
    EXPECT_EQ(Positions(h).Axis[1], rest);

    // Released, the joystick no longer drives the axis.
    QTest::mouseClick(Button(1), Qt::LeftButton);
    K418SimSetAnalogInput(h, 2, 0);
    K418SimAdvance(2000);
    // Input 0 after the release leaves the axis where it came to rest.
    EXPECT_EQ(Positions(h).Axis[1], rest);
}

// Every control of a row is named by its column and the axis letter; the
// feed edit by its label, the letter.
TEST_F(JsPage, RowControlsAreNamedByColumnAndAxisLetter)
{
    const char *letters = "KLMNOPQR";
    // As on the handwheel page, the letters are loaded before Build so that the names carry them.
    ASSERT_NO_FATAL_FAILURE(LoadAxisLetters(letters));
    Build();
    for (int i = 0; i < 8; ++i) {
        const QString n = QString::number(i);
        const std::string l(1, letters[i]);
        auto *ud = Ctl<TUpDown>("udJS" + n);
        const std::pair<QObject *, std::string> cases[] = {
            {Ctl<TLabeledEdit>("edtFeed" + n)->Edit, l},
            {Ctl<TRadioGroup>("rgVMode" + n), "Modus " + l},
            {Ctl<QCheckBox>("cbLSOff" + n), "ES aus " + l},
            {Ctl<QCheckBox>("cbPotiOff" + n), "Poti aus " + l},
            {Ctl<QLineEdit>("edtJS" + n), "JS-Eingang " + l},
            {ud->UpButton, "JS-Eingang " + l + " erhöhen"},
            {ud->DownButton, "JS-Eingang " + l + " verringern"},
            {Ctl<TSpeedButton>("btnJS" + n), "Start " + l},
        };
        for (const auto &[control, name] : cases)
            EXPECT_EQ(k418test::AccessibleName(control), name) << control->objectName().toStdString();
        // The captions stay.
        EXPECT_EQ(Ctl<QCheckBox>("cbLSOff" + n)->text(), "ES aus");
    }
    // The track bar is named for 0xD81E, the register 55326 that the first write of a switch-on
    // goes to.
    EXPECT_EQ(k418test::AccessibleName(page->TrackBar1), "Wert für Register 0xD81E");
}

}  // namespace
