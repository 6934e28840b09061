// The asynchronous-axis page: construction, the option word of the start,
// the release, conversion and library errors and the periodic refresh, all
// observed through the simulated library's call trace.
#include "fm_K418AS.h"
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

using AsPage = k418test::PageFixture<TfmK418AS>;

// Only the axis-letter read may run at construction; the rest checks the design defaults of all 8
// rows and the shared controls.
TEST_F(AsPage, ConstructionReadsTheAxisLettersOnlyAndSetsTheDesign)
{
    handle = h;
    k418test::StartTrace();
    MakePage();
    // The trace starts before MakePage, unlike Build, so the construction's own calls are seen.
    EXPECT_EQ(Calls(), std::vector<std::string>{"K418GetAxLabels(" + H + ", out)"});

    AxisLabels letters;
    // The expected captions come from the same read, so the test holds for whatever letters the
    // simulator starts with.
    K418GetAxLabels(h, &letters);
    for (int i = 0; i < 8; ++i) {
        const QString n = QString::number(i);
        auto *pos = Ctl<TLabeledEdit>("edtPos" + n);
        // The leading & makes the axis letter the label's mnemonic.
        EXPECT_EQ(pos->labelCaption(), QString("&") + QChar::fromLatin1(letters.Letter[i]));
        EXPECT_EQ(pos->text(), "0");
        EXPECT_FALSE(Ctl<QCheckBox>("cbAbs" + n)->isChecked());
        auto *mod = Ctl<QComboBox>("cbMod" + n);
        EXPECT_TRUE(mod->isEditable());
        EXPECT_EQ(mod->currentText(), "normal");
        EXPECT_EQ(mod->count(), 4);
        EXPECT_EQ(mod->itemText(3), "in -Rtg");
        EXPECT_EQ(Ctl<QLineEdit>("edtSpeed" + n)->text(), "100");
        auto *rg = Ctl<TRadioGroup>("rgVMode" + n);
        EXPECT_EQ(rg->ItemIndex(), 0);
        EXPECT_EQ(rg->Item(1), "mm/min");
        auto *ud = Ctl<TUpDown>("udJS" + n);
        EXPECT_EQ(ud->Min(), 0);
        EXPECT_EQ(ud->Max(), 15);
        EXPECT_EQ(ud->Position(), 0);
        EXPECT_EQ(Ctl<QLineEdit>("edtJS" + n)->text(), "0");
        EXPECT_EQ(Ctl<TDisplayLabel>("lblJS" + n)->text(), "lblJS");
        EXPECT_EQ(Ctl<TDisplayLabel>("lblADC" + n)->text(), "lblADC");
        EXPECT_FALSE(Ctl<TSpeedButton>("btnAS" + n)->Down());
    }
    EXPECT_EQ(page->TrackBar1->value(), 512);
    EXPECT_EQ(page->TrackBar1->maximum(), 1023);
    EXPECT_EQ(page->Label1->text(), "Asynchron fahren - Demo");
    const QStringList help = page->RichEdit1->Lines();
    ASSERT_EQ(help.size(), 12);
    EXPECT_EQ(help[3], "  > normal:  Position wird angefahren wie angegeben");
    EXPECT_EQ(help[6], "  > in -Rtg: auf kürzestem Weg in -Richtung");
    EXPECT_EQ(help[11], "- Start-Button für die jeweilige Achse klicken");
}

// One start's inputs on row 3, and the option word K418DoAxisAsync must receive for them.
struct OptionCase {
    const char *what;
    int mode;            // item of rgVMode, -1 none
    const char *modulo;  // typed into cbMod
    bool abs, lsOff, potiOff;
    const char *input;  // typed into edtJS
    uint16_t word;
};

TEST_F(AsPage, StartSendsTrackBarMoveAndCycleStartWithTheOptionWord)
{
    // Words as the cases give them: input 9 and 15 carry bit 13 (0x2000) and input 7 does not; "in
    // -Rtg" and typed text matching no item both give 0x1803; with no feed mode chosen the page
    // sends 0xFFFF.
    const OptionCase cases[] = {
        {"percent optimal abs ES input 3", 0, "optimal", true, true, false, "3", 0x9313},
        {"mm/min normal nothing input 0", 1, "normal", false, false, false, "0", 0x0001},
        {"input 9 sets bit 13", 0, "normal", false, false, false, "9", 0x2103},
        {"input 7 without bit 13", 0, "normal", false, false, false, "7", 0x0703},
        {"input 15", 0, "normal", false, false, false, "15", 0x2703},
        {"in -Rtg", 0, "in -Rtg", false, false, false, "0", 0x1803},
        {"typed text selecting no item", 0, "irgendwas", false, false, false, "0", 0x1803},
        {"in +Rtg with Poti aus", 1, "in +Rtg", false, false, true, "0", 0x0821},
        {"no feed mode", -1, "normal", false, false, false, "2", 0xFFFF},
    };
    handle = h;
    for (const OptionCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh page per case, so no row state carries over from the previous one.
        Build();
        auto *mod = Ctl<QComboBox>("cbMod3");
        // The combo box is editable: clearing and typing sets its text, even text that matches no
        // item.
        mod->lineEdit()->clear();
        QTest::keyClicks(mod->lineEdit(), c.modulo);
        Ctl<TRadioGroup>("rgVMode3")->SetItemIndex(c.mode);
        Ctl<QCheckBox>("cbAbs3")->setChecked(c.abs);
        Ctl<QCheckBox>("cbLSOff3")->setChecked(c.lsOff);
        Ctl<QCheckBox>("cbPotiOff3")->setChecked(c.potiOff);
        Ctl<QLineEdit>("edtJS3")->setText(c.input);
        Ctl<TLabeledEdit>("edtPos3")->setText("-25000");
        Ctl<QLineEdit>("edtSpeed3")->setText("350");
        // Tracing starts after the inputs are set, so only the click's calls are compared.
        k418test::StartTrace();

        auto *btn = Ctl<TSpeedButton>("btnAS3");
        QTest::mouseClick(btn, Qt::LeftButton);
        EXPECT_TRUE(btn->Down());
        // The track bar value goes first to register 55326 (0xD81E, as its accessible name says),
        // then the move, then the cycle start.
        const std::vector<std::string> expected = {
            "K418Write1(" + H + ", 55326, 512)",
            "K418DoAxisAsync(" + H + ", 3, -25000, 350, " + std::to_string(c.word) + ")",
            "K418ZyklusStart(" + H + ")",
        };
        // The library may refuse a word (0xFFFF); its text then goes to the
        // error bar, which another test covers.
        std::vector<std::string> calls = Calls();
        // Drops the error text reads, which appear only when the library refuses the word.
        std::erase_if(calls, [](const std::string &l) { return l.rfind("K418GetIFCErrString(", 0) == 0; });
        EXPECT_EQ(calls, expected);
        page.reset();
    }
}

TEST_F(AsPage, TrackBarWritesOnChangeAndAgainBeforeEveryStart)
{
    handle = h;
    Build();
    // 1023 is the track bar's maximum; the change is written at once.
    page->TrackBar1->setValue(1023);
    EXPECT_EQ(Calls(), std::vector<std::string>{"K418Write1(" + H + ", 55326, 1023)"});

    k418test::StartTrace();
    QTest::mouseClick(Ctl<TSpeedButton>("btnAS0"), Qt::LeftButton);
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 3u);
    // The start's first call repeats the current track bar value even though it was just written.
    EXPECT_EQ(calls[0], "K418Write1(" + H + ", 55326, 1023)");
}

TEST_F(AsPage, ReleaseSwitchesTheAxisAsynchronousModeOffAndStartsNothing)
{
    handle = h;
    Build();
    auto *btn = Ctl<TSpeedButton>("btnAS5");
    // SetDown changes the state only; no click handler runs, so the trace stays empty.
    btn->SetDown(true);  // as a refresh leaves it while the axis moves
    EXPECT_TRUE(Calls().empty());
    // Clicking a button that is down releases it, and that path does not start a move.
    QTest::mouseClick(btn, Qt::LeftButton);
    EXPECT_FALSE(btn->Down());
    // One write of 65535 to 1361 is the whole release: no move and no cycle start follow.
    EXPECT_EQ(Calls(), std::vector<std::string>{"K418Write1(" + H + ", 1361, 65535)"});
}

TEST_F(AsPage, BadPositionOrFeedReachesTheErrorBoxAndSendsNothing)
{
    struct Case {
        const char *pos, *speed, *message;
    };
    // Conversion is strict: empty text, a trailing space, a decimal point and 2147483648 (one past
    // INT32_MAX) are all refused with the same message form.
    const Case cases[] = {
        {"", "100", "'' is not a valid integer value."},
        {"12 ", "100", "'12 ' is not a valid integer value."},
        {"1.5", "abc", "'1.5' is not a valid integer value."},  // the position is converted first
        {"100", "abc", "'abc' is not a valid integer value."},
        {"100", "2147483648", "'2147483648' is not a valid integer value."},
    };
    handle = h;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        Build();
        Ctl<TLabeledEdit>("edtPos1")->setText(c.pos);
        Ctl<QLineEdit>("edtSpeed1")->setText(c.speed);
        auto *btn = Ctl<TSpeedButton>("btnAS1");
        // CatchMessageBox captures the box the click opens, so the test does not wait on it.
        const auto box = k418test::CatchMessageBox([&] { QTest::mouseClick(btn, Qt::LeftButton); });
        EXPECT_TRUE(box.seen);
        EXPECT_EQ(box.text.toStdString(), c.message);
        // Nothing is written, not even the track bar value, when a conversion fails.
        EXPECT_TRUE(Calls().empty());
        // The button stays down even though no start went out.
        EXPECT_TRUE(btn->Down());
        page.reset();
    }
}

TEST_F(AsPage, FailedStartShowsTheLibraryTextAndStillStartsTheCycle)
{
    // Handle 57 is no open connection, yet the page issues every call with it.
    handle = 57;  // no such connection: the library refuses the move
    Build();
    QTest::mouseClick(Ctl<TSpeedButton>("btnAS2"), Qt::LeftButton);
    const auto calls = Calls();
    // Five calls: the move comes second, an error text read third, and the cycle start last, which
    // still runs after the failed move.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[1], "K418DoAxisAsync(57, 2, 0, 100, 3)");
    EXPECT_EQ(calls[2].rfind("K418GetIFCErrString(", 0), 0u);
    EXPECT_EQ(calls[4], "K418ZyklusStart(57)");

    const std::string line = k418test::TraceLinesOf("K418DoAxisAsync(")[0];
    // The trace line ends in " = code"; that code must give the same text the error bar shows.
    const int32_t code = std::stoi(line.substr(line.rfind(" = ") + 3));
    ASSERT_NE(code, 0);
    // A first call with no buffer returns the text length; one byte more holds the terminator, and
    // the string is cut at the first NUL.
    std::string text(static_cast<size_t>(K418GetIFCErrString(code, nullptr, 0)) + 1, '\0');
    K418GetIFCErrString(code, text.data(), static_cast<int32_t>(text.size()));
    text.resize(text.find('\0'));
    EXPECT_TRUE(page->lblIFCErr->isVisible());
    EXPECT_EQ(page->lblIFCErr->text().toStdString(), text);
}

TEST_F(AsPage, RefreshFollowsStatusBitsAndShowsPercentAndUnsignedAd)
{
    handle = h;
    Build();
    // Bits 0 and 2 and one bit above 7; button 5 is down before.
    K418SimSetSFStatusOverride(h, 1, 0x0105);
    // Bit 5 is clear in 0x0105, so the refresh must release button 5.
    Ctl<TSpeedButton>("btnAS5")->SetDown(true);
    // Selector 147 entries: upper half signed fraction of 32768, lower half
    // noise that must not matter.
    const struct {
        int axis;
        uint32_t entry;
        const char *shown;
    } analog[] = {
        {0, 0x80001234u, "-100,0 %"}, {1, 0x4000FFFFu, "50,0 %"},  {2, 0x7FFFFFFFu, "100,0 %"},
        {3, 0x00000000u, "0,0 %"},    {4, 0xC0000001u, "-50,0 %"}, {5, 0x0CCD0000u, "10,0 %"},
    };
    // The read address is axis * 256 + 147, e.g. 403 for axis 1; shown is the upper 16 bits as a
    // signed fraction of 32768 with one decimal and a comma: 0x8000 is -32768, -100,0 %; 0x7FFF is
    // 32767, 99.997 rounded to 100,0 %; 0x0CCD is 3277, 10,0 %.
    for (const auto &a : analog)
        K418SimSetReadOverride(h, static_cast<uint16_t>(a.axis * 256 + 147), 1,
                               static_cast<int32_t>(a.entry));
    // Row 6 reads its AD value at 0xD890 + its input 15; every other row at 0xD890 + 0.
    Ctl<QLineEdit>("edtJS6")->setText("15");
    K418SimSetReadOverride(h, 0xD890 + 15, 1, 0xFFFF);
    K418SimSetReadOverride(h, 0xD890 + 0, 1, 1234);
    k418test::StartTrace();

    page->PeriodicRefresh();

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Ctl<TSpeedButton>("btnAS" + QString::number(i))->Down(), i == 0 || i == 2) << i;
    for (const auto &a : analog)
        EXPECT_EQ(Ctl<TDisplayLabel>("lblJS" + QString::number(a.axis))->text().toStdString(), a.shown);
    // 0xFFFF is shown unsigned as 65535, not -1.
    EXPECT_EQ(Ctl<TDisplayLabel>("lblADC6")->text(), "65535");
    EXPECT_EQ(Ctl<TDisplayLabel>("lblADC0")->text(), "1234");

    // One status read, one AxArray read of selector 147 for all axes, then one Read1 per axis in
    // row order.
    std::vector<std::string> expected = {"K418GetSFStatus(" + H + ", out)",
                                         "K418GetAxArray(" + H + ", 147, out)"};
    for (int i = 0; i < 8; ++i)
        expected.push_back("K418Read1(" + H + ", " + std::to_string(0xD890 + (i == 6 ? 15 : 0)) + ", out)");
    EXPECT_EQ(Calls(), expected);  // setting the buttons ran no click handler
}

// Every control of a row is named by its column and the axis letter; the
// position edit by its label, the letter.
TEST_F(AsPage, RowControlsAreNamedByColumnAndAxisLetter)
{
    // Letters unlike the defaults, so names built from them must come from the loaded
    // configuration.
    const char *letters = "KLMNOPQR";
    // A failed assert inside LoadAxisLetters only returns from it; the wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(LoadAxisLetters(letters));
    Build();
    for (int i = 0; i < 8; ++i) {
        const QString n = QString::number(i);
        const std::string l(1, letters[i]);
        auto *ud = Ctl<TUpDown>("udJS" + n);
        auto *mod = Ctl<QComboBox>("cbMod" + n);
        // The position edit is named by the bare letter from its label; every other control
        // prefixes its column's caption.
        const std::pair<QObject *, std::string> cases[] = {
            {Ctl<TLabeledEdit>("edtPos" + n)->Edit, l},
            {Ctl<QCheckBox>("cbAbs" + n), "Abs " + l},
            {mod->lineEdit(), "Modulo " + l},
            {Ctl<QLineEdit>("edtSpeed" + n), "Vorschub " + l},
            {Ctl<TRadioGroup>("rgVMode" + n), "Modus " + l},
            {Ctl<QCheckBox>("cbLSOff" + n), "ES aus " + l},
            {Ctl<QCheckBox>("cbPotiOff" + n), "Poti aus " + l},
            {Ctl<QLineEdit>("edtJS" + n), "Poti-Eingang " + l},
            {ud->UpButton, "Poti-Eingang " + l + " erhöhen"},
            {ud->DownButton, "Poti-Eingang " + l + " verringern"},
            {Ctl<TSpeedButton>("btnAS" + n), "Start " + l},
        };
        for (const auto &[control, name] : cases)
            EXPECT_EQ(k418test::AccessibleName(control), name) << control->objectName().toStdString();
        // Qt reads a combo box's text as its name on Linux; its own name is
        // set all the same.
        EXPECT_EQ(mod->accessibleName().toStdString(), "Modulo " + l);
    }
    // The track bar is named after register 0xD81E, the 55326 it writes.
    EXPECT_EQ(k418test::AccessibleName(page->TrackBar1), "Wert für Register 0xD81E");
}

}  // namespace
