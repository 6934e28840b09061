// The interpolation page: the design and axis letters, the mode's enabling
// of the circle controls, the order of checks and conversions of a transfer,
// the three interpolation calls with their arguments, and the result in the
// error bar, observed through the simulated library's call trace.
#include "apperror.h"
#include "fm_K418IPL.h"
#include "gui_helpers.h"
#include "page_fixture.h"

#include <gtest/gtest.h>
#include <QTest>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using k418test::Lines;
constexpr const char *NV = "-2147483648";  // NoValue as the trace shows it

// The error bar's own text reads are left out.
const auto Calls = k418test::CallsWithoutErrorTexts;

// Formats eight entries as "[a, b, ...]", the way the trace prints a position array, so expected
// lines can be built from each case's texts.
std::string Table(const std::array<std::string, 8> &entries)
{
    std::string s = "[";
    for (size_t i = 0; i < entries.size(); ++i)
        s += (i ? ", " : "") + entries[i];
    return s + "]";
}

// Fixture for the interpolation page; its helpers type into fields as a user would, find a row's
// position edit by index, and choose the mode by clicking so that the page reacts to the change.
class IplPage : public k418test::PageFixture<TfmK418IPL> {
protected:
    static void Type(TLabeledEdit *e, const QString &text)
    {
        // The circle fields are disabled until a circle mode is chosen; enabling the edit just for
        // the typing and then restoring its state lets tests fill the field in any mode without
        // changing what the page shows as enabled.
        const bool was = e->isEnabled();
        e->setEnabled(true);
        // Clearing first makes the typed text replace what a previous case left, rather than add
        // to it.
        e->Edit->clear();
        QTest::keyClicks(e->Edit, text);
        e->setEnabled(was);
    }
    // findChild returns null when no edit has that name, which the construction test checks before
    // using the result.
    TLabeledEdit *Pos(int i) { return page->findChild<TLabeledEdit *>(QString("edtPos%1").arg(i)); }
    void SetPositions(const std::array<const char *, 8> &texts)
    {
        for (int i = 0; i < 8; ++i)
            Type(Pos(i), texts[static_cast<size_t>(i)]);
    }
    // Clicking the button, rather than setting the index, runs the same reaction to a mode change
    // that a user's click would.
    void ChooseMode(int mode) { page->rgIPLMode->Button(mode)->click(); }
};

TEST_F(IplPage, ConstructionLabelsTheAxesWithTheLibraryLetters)
{
    // Loading letters before the page is made shows that its captions come from the library and
    // are not fixed text.
    ASSERT_NO_FATAL_FAILURE(LoadAxisLetters("PQRSTUVW"));

    k418test::StartTrace();
    MakePage();
    // Construction makes exactly one library call, the letter read.
    EXPECT_EQ(Calls(), Lines{"K418GetAxLabels(" + H + ", out)"});

    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(Pos(i), nullptr);
        EXPECT_EQ(Pos(i)->labelCaption(), QString("&") + QChar('P' + i));
        EXPECT_EQ(Pos(i)->text(), "");
        // Both plane groups list the same eight letters, so any axis can be chosen as X or as Y.
        EXPECT_EQ(page->rgX->Item(i), QString(QChar('P' + i)));
        EXPECT_EQ(page->rgY->Item(i), QString(QChar('P' + i)));
    }
    EXPECT_EQ(page->Label1->text(), "Interpolation - Demo");
    EXPECT_EQ(page->Label2->text(), "Positionen (µm):");
    EXPECT_EQ(page->Label3->text(), "Kreisinterpolation: Mittelpunkt:-Koordinaten rel. zum Startpunkt");
    EXPECT_EQ(page->cbAbs->text(), "Absolut");
    EXPECT_FALSE(page->cbAbs->isChecked());
    EXPECT_EQ(page->edtFeed->labelCaption(), "Vorschub (mm/min)");
    EXPECT_EQ(page->edtFeed->text(), "");
    EXPECT_EQ(page->rgIPLMode->title(), "Interpolationsmodus");
    EXPECT_EQ(page->rgIPLMode->Item(0), "Linear-Interpolation");
    EXPECT_EQ(page->rgIPLMode->Item(1), "Kreis - UZS");
    EXPECT_EQ(page->rgIPLMode->Item(2), "Kreis - GZS");
    EXPECT_EQ(page->rgIPLMode->ItemIndex(), -1);
    EXPECT_EQ(page->edtMPX->labelCaption(), "Mittelpunkt \"X\"");
    EXPECT_EQ(page->edtMPY->labelCaption(), "Mittelpunkt \"Y\"");
    EXPECT_EQ(page->rgX->title(), "Kreisebene - \"X\"-Achse");
    EXPECT_EQ(page->rgY->title(), "Kreisebene - \"Y\"-Achse");
    // The circle controls start disabled because no mode is chosen yet (the index is -1).
    for (QWidget *w : std::initializer_list<QWidget *>{page->edtMPX, page->edtMPY, page->rgX, page->rgY})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(page->rgX->ItemIndex(), -1);
    EXPECT_EQ(page->rgY->ItemIndex(), -1);
    EXPECT_EQ(page->btnIPL->text(), "Ausführen");
    EXPECT_EQ(page->RichEdit1->Lines(),
              (QStringList{
                  "- Positionen eingeben; Achsen ohne Angabe werden nicht verfahren",
                  "- Absolut- / Relativ-Position(Distanz)",
                  "- Vorschub angeben",
                  "- Interpolationsmodus angeben",
                  "- für Kreisinterpolationen:",
                  "  > Kreismittelpunkte angeben (Abstand des MP vom Startpunkt)",
                  "  > je eine Achse als X- bzw. Y-Achse anwählen",
                  "- Ausführen: die Daten werden an die K418 übertragen",
                  "- Fahren/Anhalten mit den Start/Stop-Buttons",
              }));
    EXPECT_TRUE(page->lblIFCErr->isHidden());
}

TEST_F(IplPage, TheModeEnablesTheCircleControlsAndKeepsTheirContents)
{
    Build();
    // Checks that all four circle controls share one enabled state and returns that state, so each
    // step tests them together.
    auto circleEnabled = [this] {
        const bool e = page->edtMPX->isEnabled();
        EXPECT_EQ(page->edtMPY->isEnabled(), e);
        EXPECT_EQ(page->rgX->isEnabled(), e);
        EXPECT_EQ(page->rgY->isEnabled(), e);
        return e;
    };
    ChooseMode(1);
    EXPECT_TRUE(circleEnabled());
    // Values typed and chosen before switching back to linear must survive; disabling the controls
    // does not clear them.
    Type(page->edtMPX, "100");
    page->rgX->Button(2)->click();
    ChooseMode(2);
    EXPECT_TRUE(circleEnabled());
    ChooseMode(0);
    EXPECT_FALSE(circleEnabled());
    EXPECT_EQ(page->edtMPX->text(), "100");
    EXPECT_EQ(page->rgX->ItemIndex(), 2);
    // Mode changes alone never reach the library.
    EXPECT_EQ(Calls(), Lines{});
}

TEST_F(IplPage, WithoutAModeTheClickFailsBeforeReadingAnyField)
{
    Build();
    // Both fields hold bad text, yet the message is about the mode, so the mode is checked before
    // any conversion.
    Type(Pos(0), "bad");
    Type(page->edtFeed, "bad");
    const auto box = k418test::CatchMessageBox([&] { k418test::Click(page->btnIPL); });
    ASSERT_TRUE(box.seen);
    EXPECT_EQ(box.title, ApplicationTitle());
    EXPECT_EQ(box.text, "Interpolations-Modus auswählen.");
    EXPECT_EQ(Calls(), Lines{});
    // The error bar stays hidden because no library call was made.
    EXPECT_TRUE(page->lblIFCErr->isHidden());
}

TEST_F(IplPage, TransferSendsTheFieldsAsTyped)
{
    struct Case {
        const char *name;
        int mode;
        std::array<const char *, 8> positions;
        const char *feed;
        bool absolute;
        const char *centreX, *centreY;
        int planeX, planeY;
        std::string expected;
    };
    const std::string T = std::to_string(h);
    // Each case shows one parsing rule: blanks around a position are dropped, blank-only text
    // becomes NoValue, "$10" and "0x1F" are read as hex (16 and 31), and a linear move ignores the
    // circle fields even when they are not numbers.
    const Case cases[] = {
        {"linear, one axis",
         0,
         {"10000", "", "", "", "", "", "", ""},
         "500",
         false,
         "",
         "",
         -1,
         -1,
         "K418DoIPLLin(" + T + ", 8, " + Table({"10000", NV, NV, NV, NV, NV, NV, NV}) + ", 500, 0)"},
        {"linear, all empty, absolute",
         0,
         {"", "", "", "", "", "", "", ""},
         "100",
         true,
         "",
         "",
         -1,
         -1,
         "K418DoIPLLin(" + T + ", 8, " + Table({NV, NV, NV, NV, NV, NV, NV, NV}) + ", 100, 1)"},
        {"blanks around positions, blank-only empty",
         0,
         {"  5 ", "   ", "-7", "$10", "", "0x1F", "0", " -2147483648"},
         " 600",
         false,
         "",
         "",
         -1,
         -1,
         "K418DoIPLLin(" + T + ", 8, " + Table({"5", NV, "-7", "16", NV, "31", "0", "-2147483648"}) +
             ", 600, 0)"},
        {"linear ignores bad circle fields",
         0,
         {"1", "2", "", "", "", "", "", ""},
         "0",
         false,
         "x",
         "1.5",
         3,
         4,
         "K418DoIPLLin(" + T + ", 8, " + Table({"1", "2", NV, NV, NV, NV, NV, NV}) + ", 0, 0)"},
        {"clockwise",
         1,
         {"1000", "1000", "", "", "", "", "", ""},
         "300",
         false,
         " 1000 ",
         "0",
         0,
         1,
         "K418DoIPLCW(" + T + ", 8, " + Table({"1000", "1000", NV, NV, NV, NV, NV, NV}) +
             ", 300, 0, 0, 1, 1000, 0)"},
        {"counter-clockwise",
         2,
         {"1000", "1000", "", "", "", "", "", ""},
         "300",
         true,
         "1000",
         " -20 ",
         0,
         1,
         "K418DoIPLCCW(" + T + ", 8, " + Table({"1000", "1000", NV, NV, NV, NV, NV, NV}) +
             ", 300, 1, 0, 1, 1000, -20)"},
        {"other plane",
         2,
         {"", "", "", "", "", "", "5", "6"},
         "50",
         false,
         "1",
         "2",
         7,
         6,
         "K418DoIPLCCW(" + T + ", 8, " + Table({NV, NV, NV, NV, NV, NV, "5", "6"}) + ", 50, 0, 7, 6, 1, 2)"},
        {"no plane chosen gives 255",
         1,
         {"1", "", "", "", "", "", "", ""},
         "50",
         false,
         "0",
         "0",
         -1,
         -1,
         "K418DoIPLCW(" + T + ", 8, " + Table({"1", NV, NV, NV, NV, NV, NV, NV}) +
             ", 50, 0, 255, 255, 0, 0)"},
    };
    // Circle calls add, after the feed and the absolute flag, the X and Y plane axes and then
    // centre X and centre Y: "other plane" sends 7, 6, 1, 2, and with no plane chosen each plane
    // axis is sent as 255.
    Build();
    // One page serves all cases; each case sets every field it depends on, and the queue is
    // cleared at the end of each case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChooseMode(c.mode);
        SetPositions(c.positions);
        Type(page->edtFeed, c.feed);
        // The absolute check box is sent as 1 or 0 right after the feed.
        page->cbAbs->setChecked(c.absolute);
        Type(page->edtMPX, c.centreX);
        Type(page->edtMPY, c.centreY);
        // SetItemIndex with -1 leaves the plane unchosen, which the "no plane" case needs.
        page->rgX->SetItemIndex(c.planeX);
        page->rgY->SetItemIndex(c.planeY);
        k418test::StartTrace();
        const auto box = k418test::CatchMessageBox([&] { k418test::Click(page->btnIPL); });
        // The box's text is streamed so that a failed expectation shows which conversion
        // complained.
        EXPECT_FALSE(box.seen) << box.text.toStdString();
        EXPECT_EQ(Calls(), Lines{c.expected});
        // A transfer leaves the fields as they are.
        EXPECT_EQ(page->edtFeed->text(), c.feed);
        EXPECT_EQ(Pos(0)->text(), c.positions[0]);
        // The result decides the error bar.
        const std::string line = k418test::TraceLinesOf("K418DoIPL").back();
        EXPECT_EQ(page->lblIFCErr->isVisible(), line.substr(line.rfind(" = ") + 3) != "0") << line;
        // Clear the queue for the next case.
        K418Restart(h, 0xFF03);
    }
}

TEST_F(IplPage, TheFirstBadFieldInConversionOrderIsReported)
{
    struct Case {
        int mode;
        int badPos;  // -1 none
        const char *posText, *feed, *centreX, *centreY, *reported;
    };
    // The cases walk the conversion order: positions by axis, then the feed, then centre X, then
    // centre Y; mode 0 never converts the centre fields, and a position's text is reported
    // trimmed.
    const Case cases[] = {
        {1, 3, "1.5", "x", "a", "b", "1.5"},                // a position before the feed
        {1, 0, " 12a ", "500", "0", "0", "12a"},            // trimmed text is reported
        {0, 7, "2147483648", "500", "", "", "2147483648"},  // beyond 32 bits
        {1, -1, "", "500 ", "a", "b", "500 "},              // feed untrimmed: trailing blank refused
        {0, -1, "", "", "", "", ""},                        // empty feed
        {2, -1, "", "500", "a", "b", "a"},                  // centre X before centre Y
        {2, -1, "", "500", " 3 ", " 4x ", "4x"},            // centre Y, trimmed
    };
    Build();
    page->ShowInterfaceError(-3);  // a shown bar keeps its text
    // The text shown for -3 is kept to show that a failed conversion leaves the bar alone.
    const QString shown = page->lblIFCErr->text();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reported);
        ChooseMode(c.mode);
        // All eight positions are valid before the one bad field is typed, so the report comes
        // from that field alone.
        SetPositions({"1", "2", "3", "4", "5", "6", "7", "8"});
        if (c.badPos >= 0)
            Type(Pos(c.badPos), c.posText);
        Type(page->edtFeed, c.feed);
        Type(page->edtMPX, c.centreX);
        Type(page->edtMPY, c.centreY);
        // Planes are chosen so that circle modes would otherwise pass, leaving only the text
        // fields able to fail.
        page->rgX->SetItemIndex(0);
        page->rgY->SetItemIndex(1);
        k418test::StartTrace();
        const auto box = k418test::CatchMessageBox([&] { k418test::Click(page->btnIPL); });
        ASSERT_TRUE(box.seen);
        EXPECT_EQ(box.title, ApplicationTitle());
        EXPECT_EQ(box.text, QString("'%1' is not a valid integer value.").arg(c.reported));
        // A failed conversion stops the transfer before any library call.
        EXPECT_EQ(Calls(), Lines{});
        EXPECT_TRUE(page->lblIFCErr->isVisible());
        EXPECT_EQ(page->lblIFCErr->text(), shown);
    }
}

TEST_F(IplPage, ARefusedMoveShowsTheLibraryTextAndAnAcceptedOneHidesIt)
{
    Build();
    ChooseMode(1);
    SetPositions({"1000", "1000", "", "", "", "", "", ""});
    Type(page->edtFeed, "300");
    Type(page->edtMPX, "1000");
    Type(page->edtMPY, "0");
    // No plane chosen: axis 255 is refused by the library.
    k418test::Click(page->btnIPL);
    // The result is the text after " = " in the last traced K418DoIPLCW line.
    const std::string line = k418test::TraceLinesOf("K418DoIPLCW(").back();
    const int32_t code = std::stoi(line.substr(line.rfind(" = ") + 3));
    ASSERT_NE(code, 0) << line;
    // The first call, made without a buffer, gives the length used to size the buffer; one extra
    // byte is allocated, and the text is then cut at its first null so it can be compared with the
    // label's text.
    const int32_t n = K418GetIFCErrString(code, nullptr, 0);
    std::string text(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
    K418GetIFCErrString(code, text.data(), n);
    text.resize(strnlen(text.c_str(), text.size()));
    EXPECT_TRUE(page->lblIFCErr->isVisible());
    EXPECT_EQ(page->lblIFCErr->text().toStdString(), text);

    // Clicking sets X to the first axis and Y to the second, which the call receives as 0 and 1.
    page->rgX->Button(0)->click();
    page->rgY->Button(1)->click();
    k418test::Click(page->btnIPL);
    EXPECT_EQ(k418test::TraceLinesOf("K418DoIPLCW(").back(),
              "K418DoIPLCW(" + H + ", 8, " + Table({"1000", "1000", NV, NV, NV, NV, NV, NV}) +
                  ", 300, 0, 0, 1, 1000, 0) = 0");
    // A zero result hides the bar again, so the refused move's text does not stay on screen.
    EXPECT_FALSE(page->lblIFCErr->isVisible());
}

}  // namespace
