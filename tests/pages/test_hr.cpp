// The handwheel page: the register sequence when a handwheel mode goes on,
// the release, the missing input, bad fields in conversion order, the count
// display, UpDown1's wrap-around, and the simulated machine following the
// handwheel.
#include "fm_k418HR.h"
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

// Fixture for the handwheel page; its helpers find a row's start button by axis index and build
// the exact trace lines that the page's one- and two-word register writes produce, so expectations
// can be compared with the trace line by line.
class HrPage : public k418test::PageFixture<TfmK418HR> {
protected:
    TSpeedButton *Button(int axis) { return Ctl<TSpeedButton>("btnHR" + QString::number(axis)); }
    // Builds the expected trace line of a K418Write1 call; W2 below does the same for K418Write2.
    std::string W1(int reg, int value)
    {
        return "K418Write1(" + H + ", " + std::to_string(reg) + ", " + std::to_string(value) + ")";
    }
    std::string W2(int reg, int value)
    {
        return "K418Write2(" + H + ", " + std::to_string(reg) + ", " + std::to_string(value) + ")";
    }
};

TEST_F(HrPage, ConstructionReadsTheAxisLettersOnlyAndSetsTheDesign)
{
    k418test::StartTrace();
    MakePage();
    // Construction may touch the library only to read the axis letters; any other call in the
    // trace makes this fail.
    EXPECT_EQ(Calls(), std::vector<std::string>{"K418GetAxLabels(" + H + ", out)"});

    AxisLabels letters;
    K418GetAxLabels(h, &letters);
    for (int i = 0; i < 8; ++i) {
        const QString n = QString::number(i);
        // The caption is "&" followed by the library's letter for that row, so the letter becomes
        // the edit's keyboard mnemonic.
        EXPECT_EQ(Ctl<TLabeledEdit>("edtFeed" + n)->labelCaption(),
                  QString("&") + QChar::fromLatin1(letters.Letter[i]));
        EXPECT_EQ(Ctl<TLabeledEdit>("edtFeed" + n)->text(), "100");
        EXPECT_EQ(Ctl<TRadioGroup>("rgVMode" + n)->ItemIndex(), 0);
        EXPECT_TRUE(Ctl<QCheckBox>("cbPotiOff" + n)->isChecked());
        EXPECT_FALSE(Ctl<QCheckBox>("cbLSOff" + n)->isChecked());
        // The start value -1 means no input is chosen, and the edit next to the up-down shows it
        // as text.
        EXPECT_EQ(Ctl<TUpDown>("udHR" + n)->Position(), -1);
        EXPECT_EQ(Ctl<QLineEdit>("edtHR" + n)->text(), "-1");
        EXPECT_EQ(Ctl<QLineEdit>("edtDGInc" + n)->text(), "1");
        EXPECT_EQ(Ctl<QLineEdit>("edtDGmy" + n)->text(), "1");
        EXPECT_EQ(Ctl<TDisplayLabel>("lblDG" + n)->text(), "lblHR");
    }
    EXPECT_EQ(page->UpDown1->Position(), 0);
    EXPECT_EQ(page->UpDown1->Min(), -32768);
    EXPECT_EQ(page->UpDown1->Max(), 32767);
    EXPECT_EQ(page->Label1->text(), "Handrad - Demo");
}

TEST_F(HrPage, SwitchingOnWritesFeedRatioModeWordThenStartsTheCycle)
{
    struct Case {
        const char *what;
        int axis, mode;
        bool lsOff, potiOff;
        const char *input, *feed, *inc, *my;
        std::vector<int> values;  // feed, micrometres, increments
        uint16_t word;
    };
    // By these cases, each word puts the encoder input in the high byte and the options in the low
    // byte: 0x0423 is input 4 with mode 0 and Poti aus, 0x0F11 is input 15 with mode 1 and ES aus,
    // and 0x0003 is input 0 with mode 0 alone; with no feed mode the word is 0xFFFF whatever else
    // is set.
    const Case cases[] = {
        {"axis 1 input 4 ratio 1/1", 1, 0, false, true, "4", "100", "1", "1", {100, 1, 1}, 0x0423},
        {"ratio 4000 increments per 5000 um",
         3,
         1,
         true,
         false,
         "15",
         "250",
         "4000",
         "5000",
         {250, 5000, 4000},
         0x0F11},
        {"ratio 0 is sent as typed", 0, 0, false, false, "0", "-5", "0", "0", {-5, 0, 0}, 0x0003},
        {"no feed mode", 7, -1, false, true, "2", "1", "2", "3", {1, 3, 2}, 0xFFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh page so that the previous case's pressed button and field texts
        // cannot leak into it; page.reset() at the end drops the page again.
        Build();
        const QString n = QString::number(c.axis);
        Ctl<TRadioGroup>("rgVMode" + n)->SetItemIndex(c.mode);
        Ctl<QCheckBox>("cbLSOff" + n)->setChecked(c.lsOff);
        Ctl<QCheckBox>("cbPotiOff" + n)->setChecked(c.potiOff);
        Ctl<QLineEdit>("edtHR" + n)->setText(c.input);
        Ctl<TLabeledEdit>("edtFeed" + n)->setText(c.feed);
        Ctl<QLineEdit>("edtDGInc" + n)->setText(c.inc);
        Ctl<QLineEdit>("edtDGmy" + n)->setText(c.my);
        // Tracing starts only after the fields are set, so only the calls made by the click are
        // compared.
        k418test::StartTrace();

        QTest::mouseClick(Button(c.axis), Qt::LeftButton);
        EXPECT_TRUE(Button(c.axis)->Down());
        // Each axis's registers lie 256 apart: axis 3 writes 0x311, 0x312 and 0x313 and its mode
        // word to 0x354.
        const int base = c.axis * 256;
        const std::vector<std::string> expected = {
            W2(base + 0x11, c.values[0]), W2(base + 0x12, c.values[1]), W2(base + 0x13, c.values[2]),
            W1(base + 0x54, c.word),      "K418ZyklusStart(" + H + ")",
        };
        // The three two-word writes come first, then the mode word, and the cycle start comes
        // last.
        EXPECT_EQ(Calls(), expected);
        page.reset();
    }
}

TEST_F(HrPage, ReleaseWritesTheOffValueToTheModeRegister)
{
    Build();
    // An input must be chosen, or the button would spring back up without sending anything and
    // there would be nothing to release.
    Ctl<QLineEdit>("edtHR6")->setText("0");
    QTest::mouseClick(Button(6), Qt::LeftButton);
    k418test::StartTrace();
    QTest::mouseClick(Button(6), Qt::LeftButton);
    EXPECT_FALSE(Button(6)->Down());
    // 1620 is 6 * 256 + 0x54, axis 6's mode register, and 65535 is the same 0xFFFF as the
    // no-feed-mode word; the release sends this single write and no cycle start.
    EXPECT_EQ(Calls(), std::vector<std::string>{W1(1620, 65535)});
}

TEST_F(HrPage, WithoutAnInputTheButtonComesStraightBackUpAndNothingIsSent)
{
    Build();
    // Every input still holds -1 from construction, so the click is refused.
    QTest::mouseClick(Button(0), Qt::LeftButton);
    EXPECT_FALSE(Button(0)->Down());
    EXPECT_TRUE(Calls().empty());
}

TEST_F(HrPage, BadFieldsAreReportedInTheOrderFeedIncrementsMicrometres)
{
    struct Case {
        const char *feed, *inc, *my, *message;
    };
    // The message names the first field that fails, in the order feed, increments, micrometres:
    // with all three bad the feed's "x" is reported, an empty increments field is reported as '',
    // and a trailing blank in the micrometres field is refused.
    const Case cases[] = {
        {"x", "y", "z", "'x' is not a valid integer value."},
        {"100", "", "z", "'' is not a valid integer value."},
        {"100", "1", "5 ", "'5 ' is not a valid integer value."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        Build();
        Ctl<QLineEdit>("edtHR5")->setText("1");
        Ctl<TLabeledEdit>("edtFeed5")->setText(c.feed);
        Ctl<QLineEdit>("edtDGInc5")->setText(c.inc);
        Ctl<QLineEdit>("edtDGmy5")->setText(c.my);
        // CatchMessageBox runs the click and records whether a box appeared and what it said.
        const auto box = k418test::CatchMessageBox([&] { QTest::mouseClick(Button(5), Qt::LeftButton); });
        EXPECT_TRUE(box.seen);
        EXPECT_EQ(box.text.toStdString(), c.message);
        EXPECT_TRUE(Calls().empty());
        // The button stays down after the failed conversion, even though nothing was written.
        EXPECT_TRUE(Button(5)->Down());
        page.reset();
    }
}

TEST_F(HrPage, RefreshShowsCountsUnsignedOnlyForChosenInputs)
{
    Build();
    // With every input at -1, a refresh reads nothing and empties each count label, replacing the
    // "lblHR" text set at construction.
    page->PeriodicRefresh();
    EXPECT_TRUE(Calls().empty());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Ctl<TDisplayLabel>("lblDG" + QString::number(i))->text(), "");

    Ctl<QLineEdit>("edtHR2")->setText("9");
    Ctl<QLineEdit>("edtHR5")->setText("0");
    // Counts are read from 0xD880 plus the input number; these overrides make input 9 return
    // 0xFFFF and input 0 return 42.
    K418SimSetReadOverride(h, 0xD880 + 9, 1, 0xFFFF);
    K418SimSetReadOverride(h, 0xD880 + 0, 1, 42);
    k418test::StartTrace();
    page->PeriodicRefresh();
    // 0xD880 + 9 is 55433 and 0xD880 + 0 is 55424; the reads follow axis order, axis 2 before axis
    // 5, and axis 0, whose input is -1, is skipped.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"K418Read1(" + H + ", 55433, out)",
                                                 "K418Read1(" + H + ", 55424, out)"}));
    // 0xFFFF is shown as 65535 rather than -1, so the count is displayed unsigned.
    EXPECT_EQ(Ctl<TDisplayLabel>("lblDG2")->text(), "65535");
    EXPECT_EQ(Ctl<TDisplayLabel>("lblDG5")->text(), "42");
    EXPECT_EQ(Ctl<TDisplayLabel>("lblDG0")->text(), "");
}

TEST_F(HrPage, UpDownWrapsAroundAndWritesSixteenBitTwosComplement)
{
    Build();
    struct Case {
        int start;
        bool right;
        int position;
        int written;
    };
    // Stepping past either end wraps to the other: 32767 stepped up gives -32768, written as
    // 0x8000, and -32768 stepped down gives 32767, written as 0x7FFF; -1 is written as 0xFFFF.
    const Case cases[] = {
        {32767, true, -32768, 0x8000},
        {0, false, -1, 0xFFFF},
        {-32768, false, 32767, 0x7FFF},
        {41, true, 42, 42},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        page->UpDown1->SetPosition(c.start);
        k418test::StartTrace();
        QTest::mouseClick(c.right ? page->UpDown1->UpButton : page->UpDown1->DownButton, Qt::LeftButton);
        EXPECT_EQ(page->UpDown1->Position(), c.position);
        // 55310 is 0xD80E, the register the up-down's buttons are named after; each click writes
        // it once.
        EXPECT_EQ(Calls(), std::vector<std::string>{W1(55310, c.written)});
    }
}

// The set-point position of an axis of the simulated machine, µm.
int32_t Position(int32_t h, int axis)
{
    // Reads the whole set-point array through the library and returns one axis's entry.
    AxisArray p{};
    K418GetAxArray(h, K418_SEL_POSITION, &p);
    return p.Axis[axis];
}

TEST_F(HrPage, TheHandwheelMovesItsAxisByTheRatio)
{
    Build();
    // Axis 2 on encoder input 5: 4 increments per 10 µm.
    Ctl<QLineEdit>("edtHR2")->setText("5");
    Ctl<QLineEdit>("edtDGInc2")->setText("4");
    Ctl<QLineEdit>("edtDGmy2")->setText("10");
    QTest::mouseClick(Button(2), Qt::LeftButton);
    ASSERT_TRUE(Button(2)->Down());
    // Positions are taken after switching on, so only the handwheel's motion is measured; axis 3
    // is kept to check that other axes stay put.
    const int32_t start = Position(h, 2);
    const int32_t other = Position(h, 3);

    K418SimSetEncoderInput(h, 5, 100);
    K418SimAdvance(3000);
    // 100 increments at 4 increments per 10 µm is 100 / 4 * 10 = 250 µm; the tolerance of 1 allows
    // for rounding in the simulation.
    EXPECT_NEAR(Position(h, 2), start + 250, 1);
    EXPECT_EQ(Position(h, 3), other);
    page->PeriodicRefresh();
    // The refresh shows the raw count of input 5, which is 100, and not the distance travelled.
    EXPECT_EQ(Ctl<TDisplayLabel>("lblDG2")->text(), "100");

    // Turning back 40 increments goes back 100 µm.
    K418SimSetEncoderInput(h, 5, 60);
    K418SimAdvance(3000);
    EXPECT_NEAR(Position(h, 2), start + 150, 1);

    // Released, further counts no longer move the axis.
    QTest::mouseClick(Button(2), Qt::LeftButton);
    K418SimSetEncoderInput(h, 5, 1000);
    K418SimAdvance(3000);
    // The jump of the count to 1000 after release leaves the position at start + 150.
    EXPECT_NEAR(Position(h, 2), start + 150, 1);
}

// Every control of a row is named by its column and the axis letter; the
// feed edit by its label, the letter.
TEST_F(HrPage, RowControlsAreNamedByColumnAndAxisLetter)
{
    const char *letters = "KLMNOPQR";
    // The letters must be loaded before Build so that the page reads them at construction.
    ASSERT_NO_FATAL_FAILURE(LoadAxisLetters(letters));
    Build();
    for (int i = 0; i < 8; ++i) {
        const QString n = QString::number(i);
        const std::string l(1, letters[i]);
        auto *ud = Ctl<TUpDown>("udHR" + n);
        const std::pair<QObject *, std::string> cases[] = {
            {Ctl<TLabeledEdit>("edtFeed" + n)->Edit, l},
            {Ctl<TRadioGroup>("rgVMode" + n), "Modus " + l},
            {Ctl<QCheckBox>("cbLSOff" + n), "ES aus " + l},
            {Ctl<QCheckBox>("cbPotiOff" + n), "Poti aus " + l},
            {Ctl<QLineEdit>("edtHR" + n), "Eingang " + l},
            {ud->UpButton, "Eingang " + l + " erhöhen"},
            {ud->DownButton, "Eingang " + l + " verringern"},
            {Ctl<QLineEdit>("edtDGInc" + n), "Incremente " + l},
            {Ctl<QLineEdit>("edtDGmy" + n), "µm " + l},
            {Ctl<TSpeedButton>("btnHR" + n), "Start " + l},
        };
        for (const auto &[control, name] : cases)
            EXPECT_EQ(k418test::AccessibleName(control), name) << control->objectName().toStdString();
        // The accessible name carries the letter, but the check box's visible caption stays
        // without it.
        EXPECT_EQ(Ctl<QCheckBox>("cbPotiOff" + n)->text(), "Poti aus");
    }
    // UpDown1 is not a row control, so its buttons are named after its register instead of an axis
    // letter.
    EXPECT_EQ(k418test::AccessibleName(page->UpDown1->UpButton), "Wert für Register 0xD80E erhöhen");
    EXPECT_EQ(k418test::AccessibleName(page->UpDown1->DownButton), "Wert für Register 0xD80E verringern");
}

}  // namespace
