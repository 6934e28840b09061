// The spindle and dwell page: the design, the spindle-output word from the
// two groups, the order of the three calls, conversion errors (speed first,
// nothing sent) and the dwell block's result in the error bar.
#include "apperror.h"
#include "fm_K418SP.h"
#include "gui_helpers.h"
#include "page_fixture.h"

#include <gtest/gtest.h>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

using k418test::Lines;
// The error bar's own text reads are left out.
const auto Calls = k418test::CallsWithoutErrorTexts;

// Fixture for the spindle and dwell page. Its Build hides the base one so that construction's
// calls land in the trace, and Type replaces a field's text through simulated key presses.
class SpPage : public k418test::PageFixture<TfmK418SP> {
protected:
    // The trace starts before the page's construction.
    void Build()
    {
        k418test::StartTrace();
        MakePage();
        page->show();
    }
    static void Type(TLabeledEdit *e, const QString &text)
    {
        // Clearing first makes the typed text the whole field content, so each case starts from an
        // empty field instead of appending to the previous one.
        e->Edit->clear();
        QTest::keyClicks(e->Edit, text);
    }
};

TEST_F(SpPage, DesignAndNoCallAtConstruction)
{
    Build();
    // The trace began before the page was made, so an empty list shows that building the page
    // calls nothing in the library.
    EXPECT_EQ(Calls(), Lines{});
    EXPECT_EQ(page->Label1->text(), "Spindel + Verweilzeit - Demo");
    EXPECT_EQ(page->edtDelay->labelCaption(), "Verweilzeit (ms) ");
    EXPECT_EQ(page->edtDelay->text(), "1000");
    EXPECT_EQ(page->edtSpeed->labelCaption(), "Spindeldrehzahl (U/min)");
    EXPECT_EQ(page->edtSpeed->text(), "1000");
    EXPECT_EQ(page->Label2->text(), "Spindel-Ausgänge setzen:");
    EXPECT_EQ(page->rgBeg->title(), "am Satzanfang");
    EXPECT_EQ(page->rgEnd->title(), "am SatzEnde");
    const QStringList items{"unverändert", "Spindel aus (M05)", "Spindel ein UZS (M03)",
                            "Spindel ein GZS (M04)"};
    for (TRadioGroup *g : {page->rgBeg, page->rgEnd}) {
        ASSERT_EQ(g->Count(), 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(g->Item(i), items[i]);
        // Both groups start on item 0, the unchanged choice.
        EXPECT_EQ(g->ItemIndex(), 0);
    }
    EXPECT_EQ(page->btnIPL->text(), "Ausführen");
    EXPECT_EQ(page->RichEdit1->Lines(),
              (QStringList{
                  "Damit dieses Beispiel funktioniert ist folgendes zu beachten:",
                  "- Die Spindel muß im Konfigurationsdialog korrekt definiert werden",
                  "- für die Spindel-Ausgänge wird vom Konfig.-Dialog das entsprechende Bit ",
                  "  im Register mpXXXOutPAR = 0 gesetzt; dies sollte nicht geändert werden!!",
                  "",
                  "sonstiges (s. Quelltext!):",
                  "- Drehzahl ist modal, d.h. muß nur einmal übergeben werden",
                  "- Drehzahl wird IMMER am Satzanfang gesetzt",
                  "- die Spindel-Ausgänge (M03/M04/M05) dagegen je nach Programmierung:",
              }));
    EXPECT_TRUE(page->lblIFCErr->isHidden());
}

TEST_F(SpPage, ClickWritesSpeedAndOutputsThenSendsTheDwell)
{
    struct Case {
        int beg, end;
        const char *speed, *dwell;
        int32_t speedValue, dwellValue, word;
    };
    // Each case picks both groups, types both fields, and gives the values and output word the
    // click must write. An index of -1 selects no item and expects the same word as two unchanged
    // choices. A leading space as in " 12" is accepted, and "$10" and "0x20" read as 16 and 32.
    const Case cases[] = {
        {0, 0, "1000", "1000", 1000, 1000, 0},
        {2, 1, "1000", "1000", 1000, 1000, 65539},   // M03 at the start, M05 at the end
        {3, 0, "24000", "500", 24000, 500, 131072},  // M04 at the start
        {1, 3, " 12", "0", 12, 0, 196610},           // M05 at the start, M04 at the end
        {0, 2, "$10", "0x20", 16, 32, 1},            // hexadecimal fields
        {-1, -1, "-5", "-250", -5, -250, 0},         // no item chosen, negatives unchanged
    };
    Build();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.speed);
        page->rgBeg->SetItemIndex(c.beg);
        page->rgEnd->SetItemIndex(c.end);
        Type(page->edtSpeed, c.speed);
        Type(page->edtDelay, c.dwell);
        k418test::StartTrace();
        k418test::Click(page->btnIPL);
        // The speed is written first, the output word second, and the dwell block is sent last;
        // all three calls happen in every case, negatives included.
        EXPECT_EQ(Calls(), (Lines{
                               "K418Write2(" + H + ", 36880, " + std::to_string(c.speedValue) + ")",
                               "K418Write2(" + H + ", 33808, " + std::to_string(c.word) + ")",
                               "K418DoDelay(" + H + ", " + std::to_string(c.dwellValue) + ", 0)",
                           }));
        // The dwell block's result decides the error bar.
        const std::string delay = k418test::TraceLinesOf("K418DoDelay(").back();
        // The dwell call's trace line ends in " = " and its result, as in "K418DoDelay(h, 1000, 0)
        // = 0"; the bar must be visible exactly when that result is not 0.
        EXPECT_EQ(page->lblIFCErr->isVisible(), delay.substr(delay.rfind(" = ") + 3) != "0") << delay;
    }
}

TEST_F(SpPage, ABadFieldSendsNothingAndTheSpeedIsReportedFirst)
{
    struct Case {
        const char *speed, *dwell, *reported;
    };
    // When both fields are bad, the speed's text is the one reported, as in the x and y case. A
    // trailing space, an empty field, a fraction and values just outside the signed 32-bit range
    // are all rejected.
    const Case cases[] = {
        {"abc", "1000", "abc"},
        {"1000", "1.5", "1.5"},
        {"x", "y", "x"},
        {"1000 ", "1000", "1000 "},
        {"", "1000", ""},
        {"1000", "2147483648", "2147483648"},
        {"-2147483649", "1", "-2147483649"},
    };
    Build();
    // An error bar already shown keeps its text and stays shown.
    page->ShowInterfaceError(-3);
    const QString shown = page->lblIFCErr->text();
    ASSERT_TRUE(page->lblIFCErr->isVisible());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.speed);
        Type(page->edtSpeed, c.speed);
        Type(page->edtDelay, c.dwell);
        k418test::StartTrace();
        const auto box = k418test::CatchMessageBox([&] { k418test::Click(page->btnIPL); });
        ASSERT_TRUE(box.seen);
        EXPECT_EQ(box.title, ApplicationTitle());
        EXPECT_EQ(box.text, QString("'%1' is not a valid integer value.").arg(c.reported));
        // No call reaches the library, not even the speed write, when either field fails to
        // convert.
        EXPECT_EQ(Calls(), Lines{});
        EXPECT_TRUE(page->lblIFCErr->isVisible());
        EXPECT_EQ(page->lblIFCErr->text(), shown);
    }
}

TEST_F(SpPage, AFailedDwellIsShownAndASuccessfulOneHidesTheBar)
{
    Build();
    // An offset handle that names no open connection makes the library refuse the dwell call, so
    // its result is a nonzero code.
    handle = h + 40;  // no such connection: the library refuses the calls
    k418test::Click(page->btnIPL);
    const std::string delay = k418test::TraceLinesOf("K418DoDelay(").back();
    const int32_t code = std::stoi(delay.substr(delay.rfind(" = ") + 3));
    ASSERT_NE(code, 0);
    // Called with no buffer, the library gives the length n of the code's text; the string is then
    // sized n + 1 to hold the terminating zero.
    const int32_t n = K418GetIFCErrString(code, nullptr, 0);
    std::string text(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
    K418GetIFCErrString(code, text.data(), n);
    // The string is cut at its first zero, so it compares equal to the label's text without
    // trailing padding.
    text.resize(strnlen(text.c_str(), text.size()));
    EXPECT_TRUE(page->lblIFCErr->isVisible());
    EXPECT_EQ(page->lblIFCErr->text().toStdString(), text);

    // With the real handle restored, the dwell call succeeds with 0, and that result must hide the
    // bar shown just before.
    handle = h;
    k418test::Click(page->btnIPL);
    EXPECT_EQ(k418test::TraceLinesOf("K418DoDelay(").back(), "K418DoDelay(" + H + ", 1000, 0) = 0");
    EXPECT_FALSE(page->lblIFCErr->isVisible());
}

}  // namespace
