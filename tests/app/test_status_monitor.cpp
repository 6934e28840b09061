/*
 * Checks the status column that each tick of the main window's timer fills from the simulated K418
 * controller. MonitorTest opens and connects the window, then plants values through the
 * simulator's read, status and interface-error overrides. Tick clears the call trace before
 * running Timer1Timer, so TraceLines afterwards holds only that tick's library calls, in order.
 * The tests compare those calls and the labels, check boxes and enabled states that the tick
 * leaves behind. The last test checks the restart radio items' texts and tooltips.
 */
#include "window_fixture.h"

#include "k418codes.h"

#include <initializer_list>

using k418test::TraceLines;

namespace {

class MonitorTest : public WindowTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, so that `window` exists before Open and Connect use it.
        WindowTest::SetUp();
        Open();
        Connect(0, 0);
        h = window->GetControllerHandle();
        // A negative handle means the connection failed, and every later call would go to no
        // controller; the ASSERT stops the test before any of them.
        ASSERT_GE(h, 0);
    }
    // Plants one value per axis for all eight axes; lowByte picks which kind of axis value the
    // register holds, and the count of 1 passed with each override goes to K418SimSetReadOverride
    // as shown.
    void SetAxisRegisters(int lowByte, const int32_t (&values)[8])
    {
        for (int i = 0; i < 8; ++i)
            K418SimSetReadOverride(h, k418::AxisRegister(i, lowByte), 1, values[i]);
    }
    void Tick()
    {
        // The trace must start before the tick, or TraceLines would also hold the calls made by
        // Open and Connect.
        k418test::StartTrace();
        window->Timer1Timer();
    }
    // Set in SetUp; -1 until then.
    int32_t h = -1;
};

TEST_F(MonitorTest, TickMakesTheSevenReadsInOrder)
{
    Tick();
    const std::string hs = std::to_string(h);
    const std::vector<std::string> expected = {
        "K418GetAxArray(" + hs + ", 129, out)", "K418VIst(" + hs + ")",
        "K418Read2(" + hs + ", 37009, out)",    "K418Read2(" + hs + ", 33921, out)",
        "K418GetStatus(" + hs + ", out)",       "K418GetIFCErr(" + hs + ")",
        "K418Read2(" + hs + ", 36996, out)"};
    const auto lines = TraceLines();
    ASSERT_EQ(lines.size(), expected.size());
    // Return values vary, so only the part before " = " is compared; the expected vector holds the
    // seven reads in the order one tick makes them.
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(0, lines[i].find(" = ")), expected[i]);
}

TEST_F(MonitorTest, PositionLabelForEachChoice)
{
    // Position values count thousandths of a millimetre: 250 shows as "0,250 mm" and -123456 as
    // "-123,456 mm", with the German decimal comma.
    const int32_t setPoint[8] = {250, -1, 0, 1000000, 5, -123456, 7, 8};
    const int32_t actual[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const int32_t following[8] = {-2, 0, 0, 0, 0, 0, 0, 1500};
    // Feeds are shown unscaled: 1234567 stays "1234567 mm/min".
    const int32_t feed[8] = {600, -20, 0, 0, 0, 0, 0, 1234567};
    SetAxisRegisters(K418_SEL_POSITION, setPoint);
    SetAxisRegisters(K418_SEL_ACTUAL, actual);
    SetAxisRegisters(K418_SEL_FOLLOWING, following);
    SetAxisRegisters(K418_SEL_AXIS_FEED, feed);
    const QString cr = "\r";
    const struct {
        int index;
        int selector;
        QString text;
    } cases[] = {
        {0, 129,
         "0,250 mm" + cr + "-0,001 mm" + cr + "0,000 mm" + cr + "1000,000 mm" + cr + "0,005 mm" + cr +
             "-123,456 mm" + cr + "0,007 mm" + cr + "0,008 mm" + cr},
        {1, 133,
         "0,001 mm" + cr + "0,002 mm" + cr + "0,003 mm" + cr + "0,004 mm" + cr + "0,005 mm" + cr +
             "0,006 mm" + cr + "0,007 mm" + cr + "0,008 mm" + cr},
        {2, 162,
         "-0,002 mm" + cr + "0,000 mm" + cr + "0,000 mm" + cr + "0,000 mm" + cr + "0,000 mm" + cr +
             "0,000 mm" + cr + "0,000 mm" + cr + "1,500 mm" + cr},
        {3, 145,
         "600 mm/min" + cr + "-20 mm/min" + cr + "0 mm/min" + cr + "0 mm/min" + cr + "0 mm/min" + cr +
             "0 mm/min" + cr + "0 mm/min" + cr + "1234567 mm/min" + cr},
        {-1, 129,
         "0,250 mm" + cr + "-0,001 mm" + cr + "0,000 mm" + cr + "1000,000 mm" + cr + "0,005 mm" + cr +
             "-123,456 mm" + cr + "0,007 mm" + cr + "0,008 mm" + cr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        window->cbPos->setCurrentIndex(c.index);
        Tick();
        // The first call of each tick reads the axis array with the chosen selector.
        EXPECT_EQ(TraceLines().at(0).substr(0, TraceLines().at(0).find(" = ")),
                  "K418GetAxArray(" + std::to_string(h) + ", " + std::to_string(c.selector) + ", out)");
        EXPECT_EQ(window->lblPos->text(), c.text);
        // Lines are split by "\r" alone; a "\n" anywhere would fail.
        EXPECT_FALSE(window->lblPos->text().contains('\n'));
    }
}

TEST_F(MonitorTest, FeedSpindleAndDwellDisplays)
{
    K418SimSetReadOverride(h, K418_REG_SPINDLE_ACTUAL, 1, 1500);
    // The same 1500 means revolutions per minute for the spindle but thousandths of a second for
    // the dwell, shown as "1,500 sec".
    K418SimSetReadOverride(h, K418_REG_DWELL, 1, 1500);
    Tick();
    EXPECT_EQ(window->SIstLbl->text(), QStringLiteral("1500 U/min"));
    EXPECT_EQ(window->lblDelay->text(), QStringLiteral("1,500 sec"));
    EXPECT_EQ(window->VIstLbl->text(), QStringLiteral("0 mm/min"));
    // The dwell text follows the default locale at tick time; German is set back before the check
    // so that any later tick formats with the comma again.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Tick();
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(window->lblDelay->text(), QStringLiteral("1.500 sec"));
}

TEST_F(MonitorTest, ErrorLabelAndStatusBoxesFollowTheStatusBits)
{
    const struct {
        uint8_t byte0, byte1;
        const char *label;
        bool ssb, sfb, err, ls, fe, femax, bne;
    } cases[] = {
        {0x03, 0x00, "K418-Fehler", false, false, true, true, false, false, false},
        {0x13, 0x00, "max. Schleppfehler überschritten", false, false, true, true, true, false, false},
        {0x01, 0x00, "Endschalter", false, false, false, true, false, false, false},
        {0x40, 0x00, "", false, false, false, false, false, true, false},
        {0x24, 0x11, "", true, true, false, false, false, false, true},
        {0x00, 0x00, "", false, false, false, false, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.byte0));
        ControllerStatus st = {{c.byte0, c.byte1, 0, 0}};
        K418SimSetStatusOverride(h, 1, &st);
        Tick();
        EXPECT_EQ(window->K418ErrLbl->text(), QString::fromUtf8(c.label));
        EXPECT_EQ(window->cbSSB->isChecked(), c.ssb);
        EXPECT_EQ(window->cbSFB->isChecked(), c.sfb);
        EXPECT_EQ(window->cbErrB->isChecked(), c.err);
        EXPECT_EQ(window->cbLSB->isChecked(), c.ls);
        EXPECT_EQ(window->cbFEB->isChecked(), c.fe);
        EXPECT_EQ(window->cbFEMaxB->isChecked(), c.femax);
        EXPECT_EQ(window->cbBNEB->isChecked(), c.bne);
    }
}

TEST_F(MonitorTest, OverrideFromTheUpperHalfOfTheRegister)
{
    const struct {
        uint32_t value;
        int percent;
    } cases[] = {{0x00001234, 0}, {0x80000000, 100}, {0xFFFF0000, 199}, {0x4000FFFF, 50}};
    for (const auto &c : cases) {
        K418SimSetReadOverride(h, K418_REG_OVERRIDE, 1, static_cast<int32_t>(c.value));
        Tick();
        EXPECT_EQ(window->tbPoti->value(), c.percent);
        EXPECT_EQ(window->lblPoti->text(), QStringLiteral("Poti / Override = %1%").arg(c.percent));
    }
}

TEST_F(MonitorTest, InterfaceErrorTextStaysUntilTheNextInit)
{
    K418SimSetIFCErr(h, -5);
    Tick();
    EXPECT_EQ(window->Panel1->text(), QStringLiteral("Interface-Fehler: -5"));
    Tick();
    EXPECT_EQ(window->Panel1->text(), QStringLiteral("Interface-Fehler: -5"));
    K418SimSetIFCErr(h, 0);
    Tick();
    // Panel1 keeps the interface error after the library reports 0 again, and the timer keeps
    // running; only a new Connect replaces the text.
    EXPECT_EQ(window->Panel1->text(), QStringLiteral("Interface-Fehler: -5"));
    EXPECT_TRUE(window->Timer1->isActive());
    Connect(0, 0);
    EXPECT_NE(window->Panel1->text(), QStringLiteral("Interface-Fehler: -5"));
}

// While the interface error is negative the column's values are not
// current: greyed, and a dash where a read answered an error code instead
// of a value. With the link fine again everything shows as before.
TEST_F(MonitorTest, ValuesAreMarkedNotCurrentWhileTheInterfaceErrorIsNegative)
{
    const int32_t positions[8] = {250, 0, 0, 0, 0, 0, 0, -1};
    SetAxisRegisters(K418_SEL_POSITION, positions);
    K418SimSetReadOverride(h, K418_REG_SPINDLE_ACTUAL, 1, 1500);
    K418SimSetReadOverride(h, K418_REG_DWELL, 1, 250);
    K418SimSetReadOverride(h, K418_REG_OVERRIDE, 1, static_cast<int32_t>(0x80000000u));
    // Bits chosen so that the limit-switch label and the SSB, BNE and LS boxes are set while the
    // link is fine.
    const ControllerStatus st = {{0x21, 0x10, 0, 0}};
    K418SimSetStatusOverride(h, 1, &st);
    // A page must be open so that its own status tick can be checked as well.
    window->rbRef->click();
    ASSERT_NE(window->CurrentPage(), nullptr);

    const QString cr = "\r";
    const QString numbers = "0,250 mm" + cr + "0,000 mm" + cr + "0,000 mm" + cr + "0,000 mm" + cr +
                            "0,000 mm" + cr + "0,000 mm" + cr + "0,000 mm" + cr + "-0,001 mm" + cr;
    QString dashes;
    for (int i = 0; i < 8; ++i)
        dashes += QStringLiteral("— mm") + cr;
    const char *const reads[] = {"K418GetAxArray", "K418VIst",      "K418Read2", "K418Read2",
                                 "K418GetStatus",  "K418GetIFCErr", "K418Read2"};
    enum class Link { Fine, Error, Gone };
    const struct {
        Link link;
        bool current;
        QString positions, feed, spindle, dwell, poti, errorText;
        Qt::CheckState ssb, bne, ls;
        bool pageTickValid;
    } cases[] = {
        {Link::Fine, true, numbers, "0 mm/min", "1500 U/min", "0,250 sec", "Poti / Override = 100%",
         "Endschalter", Qt::Checked, Qt::Checked, Qt::Checked, true},
        // The library still delivers, but the link reports an error.
        {Link::Error, false, numbers, "0 mm/min", "1500 U/min", "0,250 sec", "Poti / Override = 100%",
         "Endschalter", Qt::Checked, Qt::Checked, Qt::Checked, true},
        // The connection gone: every read answers an error code.
        {Link::Gone, false, dashes, "— mm/min", "— U/min", "— sec", "Poti / Override = —", "",
         Qt::PartiallyChecked, Qt::PartiallyChecked, Qt::PartiallyChecked, false},
    };
    // The cases build on each other: the link error set for Error stays set when Gone closes the
    // interface, so Gone sees both.
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.link));
        if (c.link == Link::Error)
            K418SimSetIFCErr(h, K418_ERR_LINK);
        // Closing the interface makes every read answer an error code, which the column shows as
        // dashes and partly checked boxes.
        if (c.link == Link::Gone)
            K418IFCDone(h);
        Tick();
        // The seven reads of the column, in their order, before the page's.
        const auto lines = TraceLines();
        // At least seven lines, since the open page's own reads follow those of the column.
        ASSERT_GE(lines.size(), std::size(reads));
        for (size_t i = 0; i < std::size(reads); ++i)
            EXPECT_EQ(lines[i].substr(0, lines[i].find('(')), reads[i]);
        EXPECT_EQ(window->lblPos->text(), c.positions);
        EXPECT_EQ(window->VIstLbl->text(), c.feed);
        EXPECT_EQ(window->SIstLbl->text(), c.spindle);
        EXPECT_EQ(window->lblDelay->text(), c.dwell);
        EXPECT_EQ(window->lblPoti->text(), c.poti);
        EXPECT_EQ(window->K418ErrLbl->text(), c.errorText);
        EXPECT_EQ(window->cbSSB->checkState(), c.ssb);
        EXPECT_EQ(window->cbBNEB->checkState(), c.bne);
        EXPECT_EQ(window->cbLSB->checkState(), c.ls);
        for (QWidget *w :
             std::initializer_list<QWidget *>{window->lblPos, window->VIstLbl, window->SIstLbl,
                                              window->lblDelay, window->lblPoti, window->K418ErrLbl})
            EXPECT_EQ(w->isEnabled(), c.current) << w->objectName().toStdString();
        // The page's tick is only valid while the reads still deliver values, even with the link
        // error set.
        EXPECT_EQ(window->CurrentPage()->StatusTick().valid, c.pageTickValid);
        EXPECT_EQ(window->Panel1->text().startsWith(QStringLiteral("Interface-Fehler: -")),
                  c.link != Link::Fine);
    }
    // Greyed display labels draw their text in grey.
    const QPalette pal = window->VIstLbl->palette();
    // Without a distinct disabled colour, greying the labels would not show.
    EXPECT_NE(pal.color(QPalette::Disabled, QPalette::WindowText),
              pal.color(QPalette::Active, QPalette::WindowText));
}

TEST_F(MonitorTest, ALinkThatRecoversShowsCurrentValuesAgain)
{
    K418SimSetReadOverride(h, K418_REG_SPINDLE_ACTUAL, 1, 1500);
    K418SimSetIFCErr(h, K418_ERR_LINK);
    Tick();
    EXPECT_FALSE(window->SIstLbl->isEnabled());
    K418SimSetIFCErr(h, 0);
    Tick();
    EXPECT_TRUE(window->SIstLbl->isEnabled());
    EXPECT_TRUE(window->lblPos->isEnabled());
    EXPECT_TRUE(window->lblPoti->isEnabled());
    EXPECT_EQ(window->SIstLbl->text(), QStringLiteral("1500 U/min"));
    // The values come back at once, but the panel keeps the link error's text.
    EXPECT_EQ(window->Panel1->text(), QStringLiteral("Interface-Fehler: -11")) << "stays until the next Init";
}

TEST_F(MonitorTest, CycleAndRestartCommands)
{
    const std::string hs = std::to_string(h);
    // These are the restart items' codes in decimal, 65281 being 0xFF01, in the order of the
    // items.
    const int32_t codes[] = {65281, 65282, 65283, 65285, 65297, 65298, 65299, 65300, 65301};
    for (int i = 0; i < 9; ++i) {
        window->rgRestart->SetItemIndex(i);
        k418test::StartTrace();
        window->btnRestart->click();
        const auto lines = TraceLines();
        // A restart click makes exactly one library call.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].substr(0, lines[0].find(" = ")),
                  "K418Restart(" + hs + ", " + std::to_string(codes[i]) + ")");
    }
    // With no item chosen the button sends nothing.
    window->rgRestart->SetItemIndex(-1);
    k418test::StartTrace();
    window->btnRestart->click();
    EXPECT_TRUE(TraceLines().empty());

    window->btnStart->click();
    window->btnStop->click();
    // The trace still runs from the empty restart click, so it holds just the start and stop
    // calls, whose whole lines, return values included, are compared.
    const auto lines = TraceLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "K418ZyklusStart(" + hs + ") = 0");
    EXPECT_EQ(lines[1], "K418ZyklusStop(" + hs + ") = 0");
}

}  // namespace

namespace {

// Every restart item says, in German, what its code does in our library,
// and that it also ends the cycle.
TEST_F(WindowTest, RestartItemsExplainTheirCodes)
{
    const struct {
        const char *item;
        const char *code;
        const char *says;
    } cases[] = {
        {"Restart1", "0xFF01: ", "gespeicherte Fehler zurück"},
        {"Restart2", "0xFF02: ", "Referenziert-Kennungen"},
        {"Restart3", "0xFF03: ", "leert die Satz-Warteschlange und beendet die Spindel"},
        {"Restart5", "0xFF05: ", "nur die Interpolation"},
        {"Restart11", "0xFF11: ", "beendet die Sonderfunktionen"},
        {"Restart12", "0xFF12: ", "Spindel aus"},
        {"Restart13", "0xFF13: ", "Verweilzeit"},
        {"Restart14", "0xFF14: ", "Spindeldrehzahl und anstehende Spindelausgänge"},
        {"Restart15", "0xFF15: ", "Positionen bleiben erhalten"},
    };
    Open();
    // The items must match the table one for one, in order.
    ASSERT_EQ(window->rgRestart->Count(), static_cast<int>(std::size(cases)));
    for (int i = 0; i < window->rgRestart->Count(); ++i) {
        SCOPED_TRACE(cases[i].item);
        const QRadioButton *b = window->rgRestart->Button(i);
        EXPECT_EQ(b->text(), QString::fromLatin1(cases[i].item));
        const QString tip = b->toolTip();
        EXPECT_TRUE(tip.startsWith(QString::fromLatin1(cases[i].code))) << tip.toStdString();
        EXPECT_TRUE(tip.contains(QString::fromUtf8(cases[i].says))) << tip.toStdString();
        EXPECT_TRUE(tip.contains(QStringLiteral("Beendet außerdem den Zyklus"))) << tip.toStdString();
    }
}

}  // namespace
