// The check engine TProgramCheck: findings at their lines, the tool path the
// controller queued, the travel range and limits, the start of a run from a
// line, progress and cancel, and a check on a worker thread beside the
// program's own connection. Free of Qt, so it runs under ThreadSanitizer too.
#include "k418model.h"
#include "k418sim.h"
#include "program_check.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Finding {
    uint64_t line;
    std::string text;  // the whole text, or its beginning when it ends in "..."
};

bool Matches(const TCheckMessage &m, const Finding &f)
{
    if (m.line != f.line)
        return false;
    if (f.text.size() >= 3 && f.text.compare(f.text.size() - 3, 3, "...") == 0)
        return m.text.rfind(f.text.substr(0, f.text.size() - 3), 0) == 0;
    return m.text == f.text;
}

std::string Describe(const std::vector<TCheckMessage> &list)
{
    std::string s;
    for (const auto &m : list)
        s += "  " + std::to_string(m.line) + ": " + m.text + "\n";
    return s.empty() ? "  (none)\n" : s;
}

void ExpectFindings(const std::vector<TCheckMessage> &got, const std::vector<Finding> &want, const char *what)
{
    bool same = got.size() == want.size();
    for (size_t i = 0; same && i < got.size(); ++i)
        same = Matches(got[i], want[i]);
    std::string expected;
    for (const auto &f : want)
        expected += "  " + std::to_string(f.line) + ": " + f.text + "\n";
    EXPECT_TRUE(same) << what << " were\n" << Describe(got) << "expected\n" << expected;
}

class CncCheck : public ::testing::Test {
protected:
    void SetUp() override { k418test::ResetSimulator(); }
    void TearDown() override { K418SimReset(); }

    std::string WriteConfig(const std::string &name, const std::string &text)
    {
        const std::string path = ::testing::TempDir() + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

// ---- findings at their lines --------------------------------------------------

struct FindingCase {
    const char *name;
    std::string program;
    std::vector<Finding> errors;
    std::vector<Finding> warnings;
    std::vector<Finding> violations;
    uint64_t haltLine = 0;  // where a real machine would stop
};

const std::string kRadius = "Fehler 3: Start- und Endradius des Kreises stimmen nicht überein";
// A program that moves before it sets G90 or G91, in a check that starts in
// relative mode (the default).
const std::string kNoMode = "Programm setzt weder G90 noch G91: Relativmodus aus vorherigen Sätzen";
const std::string kNotExecuted =
    " wird nicht ausgeführt (nur G0, G1, G2, G3, G74, G90, G91, G92): Satz ohne Bewegung";

const FindingCase kFindings[] = {
    {"Clean", "G90\nG1 X10 Y5 F600\nG0 X-20\n\ng1 y-3\nF100\n", {}, {}, {}},
    {"LibraryErrorAtItsLine", "G1 X1 F100\nG2 X10 Y0 I3 J0\nG1 X1\n", {{2, kRadius}}, {{1, kNoMode}}, {}},
    {"NoFeedYet",
     "G1 X1\nG0 X2\nG1 X3 F0\nF100\nG1 X4\nG2 X2 Y0 I1 F0\n",
     {},
     {{1, "G1 ohne Vorschub (F fehlt oder ist 0): Eilgang"},
      {1, kNoMode},
      {3, "G1 ohne Vorschub (F fehlt oder ist 0): Eilgang"},
      {6, "G2 ohne Vorschub (F fehlt oder ist 0): Eilgang"}},
     {}},
    // Without I and J the centre is the start: the clearer warning and the
    // library's error, both at the line.
    {"ArcWithoutCentre",
     "F100\nG2 X10 Y10\nG3 X20 Y10 I5\nG3 X20 Y10 J5\n",
     {{2, kRadius}, {3, kRadius}, {4, kRadius}},
     {{2, "G2 ohne I und J: Kreismittelpunkt fehlt"}, {2, kNoMode}},
     {}},
    {"SkippedCharacters",
     "G1 X1.5.3 F100\nG1 X1 %\n1G1 X1\nG1\tX1\nG1 X1 \xC3\xA4\n",
     {},
     {{1, "2 Zeichen übersprungen, zuerst '.': beginnen kein Wort"},
      {1, kNoMode},
      {2, "Zeichen '%' übersprungen: beginnt kein Wort"},
      {3, "Zeichen '1' übersprungen: beginnt kein Wort"},
      {4, "Zeichen 0x09 übersprungen: beginnt kein Wort"},
      {5, "Zeichen '\xC3\xA4' übersprungen: beginnt kein Wort"}},
     {}},
    // A text that is not UTF-8 is read as Latin-1: quoted in UTF-8.
    {"Latin1Text",
     "G90\nG1 X1 F100 \xE4\nG1 X2 ; Fr\xE4ser\n",
     {},
     {{2, "Zeichen '\xC3\xA4' übersprungen: beginnt kein Wort"},
      {3, "Text nach ';' ignoriert: Fr\xC3\xA4ser"}},
     {}},
    // A word whose value cannot be represented is dropped: the block does
    // other than it says, an error.
    {"DroppedWords",
     "G90\nG1 X99999999 F100\nG1 X1 Y99999999 Z-99999999\nF-2147483648\nG1 X99999999999\nG1 X1e308\n",
     {{2, "Wort X99999999 verworfen: Wert nicht darstellbar"},
      {3, "2 Wörter verworfen, zuerst Y99999999: Werte nicht darstellbar"},
      {4, "Wort F-2147483648 verworfen: Wert nicht darstellbar"},
      {5, "Wort X99999999999 verworfen: Wert nicht darstellbar"},
      {6, "Wort X1e308 verworfen: Wert nicht darstellbar"}},
     {},
     {}},
    {"ZeroByte",
     std::string("G90\nG1 X1 F100\nG1\0 X2\n", 22),
     {},
     {{3, "Datei enthält Binärdaten (Nullbyte)"}, {3, "Zeichen 0x00 übersprungen: beginnt kein Wort"}},
     {}},
    // Neither UTF-8 (the 0xE4) nor Latin-1 text (the ESC).
    {"ControlCharacterInLatin1",
     "G91\nG1 X1 F100\n(\xE4)\n\x1B\n",
     {},
     {{3, "Text nach '(' ignoriert: \xC3\xA4)"},
      {4, "Datei enthält Binärdaten (Steuerzeichen 0x1B, weder UTF-8 noch Latin-1)"},
      {4, "Zeichen 0x1B übersprungen: beginnt kein Wort"}},
     {}},
    // Valid UTF-8 with a control character is text.
    {"ControlCharacterInUtf8",
     "G90\nG1 X1 F100 ; \x01\xC3\xA4\n",
     {},
     {{2, "Text nach ';' ignoriert: \xC3\xA4"}},
     {}},
    // Letters without a number count as 0; a last letter is no word.
    {"WordsWithoutNumber",
     "G90\nG1 Xnan F600\nG1 X+\nG1 X.\nG1 Xe\nG1 X1 Y\n",
     {},
     {{2, "4 Wörter ohne Zahl, zuerst X: gelten als 0"},
      {3, "Wort X ohne Zahl: gilt als 0"},
      {4, "Wort X ohne Zahl: gilt als 0"},
      {5, "Wort X ohne Zahl: gilt als 0"},
      {5, "Buchstabe E am Satzende ohne Zahl: ignoriert"},
      {6, "Buchstabe Y am Satzende ohne Zahl: ignoriert"}},
     {}},
    // G numbers the interpreter does not execute and words it does not read
    // in their block; N numbers the block and is no finding.
    {"WordsThatDoNothing",
     "G90 F100\nG7 X50\nM3 S1000\nZZZ\nG1 X1 I2\nG90 X5 J1\nN10 T1 G1 Y1\nG1 X2 M5\nG17\n",
     {},
     {{2, "G7" + kNotExecuted},
      {3, "Wörter M3, S1000 ohne Wirkung: ignoriert"},
      {4, "2 Wörter ohne Zahl, zuerst Z: gelten als 0"},
      {4, "Buchstabe Z am Satzende ohne Zahl: ignoriert"},
      {4, "Wort Z0 ohne Wirkung: ignoriert"},
      {5, "Wort I2 ohne Wirkung: ignoriert"},
      {6, "Wörter J1, X5 ohne Wirkung: ignoriert"},
      {7, "Wort T1 ohne Wirkung: ignoriert"},
      {8, "Wort M5 ohne Wirkung: ignoriert"},
      {9, "G17" + kNotExecuted}},
     {}},
    // Told at the first block that moves an axis, once.
    {"NoModeAtTheFirstMove", "F100\nG92 X0\nG1 F200\nG1 X1\nG1 X2\n", {}, {{4, kNoMode}}, {}},
    {"ModeSetOnlyAfterTheFirstMove",
     "G1 X1 F100\nG90\nG1 X2\n",
     {},
     {{1, "Satz vor dem ersten G90 oder G91: Relativmodus aus vorherigen Sätzen"}},
     {}},
    {"ModeSetBeforeTheFirstMove", "G74 X0\nG91\nG1 X2 F100\n", {}, {}, {}},
    // A feed above the MaxFeed (6000 mm/min) of an axis the move moves: once
    // for a feed and its axes, again when the feed is set anew or another
    // axis is exceeded; an arc moves X and Y.
    {"FeedAboveMaxFeed",
     "G90 F8000\nG1 X10\nG1 X20\nG1 Y10\nG0 X0\nG1 X5 F3000\nG1 X6 F8000\nF9000\nG3 I1 J0\nG1 X7 F6000\n",
     {},
     {{2, "Vorschub F8000 über MaxFeed von X (6000 mm/min): begrenzt"},
      {4, "Vorschub F8000 über MaxFeed von Y (6000 mm/min): begrenzt"},
      {7, "Vorschub F8000 über MaxFeed von X (6000 mm/min): begrenzt"},
      {9, "Vorschub F9000 über MaxFeed von X (6000 mm/min), Y (6000 mm/min): begrenzt"}},
     {}},
    // The move that leaves the limits is named at its line; the check goes
    // on past it (a real machine would stop there) to the end.
    {"LinearBeyondTheLimit",
     "G90\nG1 X1500 F6000\nG1 X0\nG1 X10\n",
     {},
     {},
     {{2, "Verfahrgrenze verletzt: X bis 1500.000 mm über 1000.000 mm"}},
     2},
    {"RelativeMovesAddUp",
     "G91\nG1 X600 F6000\nG1 X600\nG1 X-1200\nG1 X-1200\n",
     {},
     {},
     {{3, "Verfahrgrenze verletzt: X bis 1200.000 mm über 1000.000 mm"},
      {5, "Verfahrgrenze verletzt: X bis -1200.000 mm unter -1000.000 mm"}},
     3},
    {"TwoAxesBothWays",
     "G90\nG1 X-1001 Y2000 F6000\n",
     {},
     {},
     {{2,
       "Verfahrgrenze verletzt: X bis -1001.000 mm unter -1000.000 mm, Y bis 2000.000 mm über 1000.000 mm"}},
     2},
    // An arc whose ends lie inside but whose way bulges out.
    {"ArcBulgesOut",
     "G90\nG1 X999 Y-5 F6000\nG3 X999 Y5 I-5 J5\n",
     {},
     {},
     {{3, "Verfahrgrenze verletzt: X bis 1001.071 mm über 1000.000 mm"}},
     3},
    // Every move beyond the limits, and a library error after the first.
    {"EveryViolationAndTheErrorsAfterIt",
     "G90 F6000\nG1 X1100\nG1 X0\nG2 X10 Y0 I3 J0\nG1 Y-1100\nG1 Y0\n",
     {{4, kRadius}},
     {},
     {{2, "Verfahrgrenze verletzt: X bis 1100.000 mm über 1000.000 mm"},
      {5, "Verfahrgrenze verletzt: Y bis -1100.000 mm unter -1000.000 mm"}},
     2},
};

class CncCheckFindings : public CncCheck, public ::testing::WithParamInterface<FindingCase> {};

TEST_P(CncCheckFindings, AtTheirLines)
{
    const FindingCase &c = GetParam();
    const TProgramCheckResult r = TProgramCheck({}).Run(c.program);
    ExpectFindings(r.errors, c.errors, "errors");
    ExpectFindings(r.warnings, c.warnings, "warnings");
    ExpectFindings(r.violations, c.violations, "limit violations");
    EXPECT_EQ(r.errorCount, c.errors.size());
    EXPECT_EQ(r.warningCount, c.warnings.size());
    EXPECT_EQ(r.violationCount, c.violations.size());
    EXPECT_EQ(r.haltLine, c.haltLine);
    // No program here stops the machine: every line is checked.
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.linesRun, r.lines);
    EXPECT_EQ(r.Failed(), !c.errors.empty() || !c.violations.empty());
    EXPECT_FALSE(r.cancelled);
}

INSTANTIATE_TEST_SUITE_P(Programs, CncCheckFindings, ::testing::ValuesIn(kFindings),
                         [](const ::testing::TestParamInfo<FindingCase> &i) {
                             return std::string(i.param.name);
                         });

TEST_F(CncCheck, BinaryFlagAndCounts)
{
    TProgramCheck check({});
    EXPECT_TRUE(check.Run(std::string("G1\0", 3)).binary);
    EXPECT_TRUE(check.Run("\xE4\x02").binary);
    EXPECT_FALSE(check.Run("\xE4\t\f\r\n").binary);  // Latin-1 text
    EXPECT_FALSE(check.Run("\x02\xC3\xA4").binary);  // UTF-8
    const TProgramCheckResult r = check.Run("G90\r\nG1 X1 F100\r\n\r\nX5\rG0 X0");
    EXPECT_EQ(r.lines, 5u);
    EXPECT_EQ(r.linesRun, 5u);
    EXPECT_EQ(r.blocks, 4u);
    const TProgramCheckResult empty = check.Run("");
    EXPECT_EQ(empty.lines, 0u);
    EXPECT_EQ(empty.blocks, 0u);
    EXPECT_EQ(empty.runTimeMs, 0);
}

// A check starts at the given set-points: moving back inside from outside
// the limits is no violation, going further out is.
TEST_F(CncCheck, StartOutsideTheLimits)
{
    TProgramCheckOptions o;
    o.start.position = {1200000, 0, 0, 0, 0, 0, 0, 0};
    o.start.absolute = true;
    o.start.feed = 6000;
    TProgramCheckResult r = TProgramCheck(o).Run("G1 X0\n");
    EXPECT_EQ(r.violationCount, 0u) << Describe(r.violations);
    EXPECT_EQ(r.errorCount, 0u) << Describe(r.errors);
    EXPECT_EQ(r.axes[0].max, 1200000);
    EXPECT_EQ(r.axes[0].min, 0);
    r = TProgramCheck(o).Run("G1 X1300\n");
    ExpectFindings(r.violations, {{1, "Verfahrgrenze verletzt: X bis 1300.000 mm über 1000.000 mm"}},
                   "violations");
}

// The warning about a program without G90 or G91 names the mode the check
// starts in; the MaxFeed of each axis comes from the configuration.
TEST_F(CncCheck, ModeAndMaxFeedOfTheStart)
{
    TProgramCheckOptions o;
    o.start.absolute = true;
    o.start.feed = 100;
    TProgramCheckResult r = TProgramCheck(o).Run("G1 X1\n");
    ExpectFindings(r.warnings, {{1, "Programm setzt weder G90 noch G91: Absolutmodus aus vorherigen Sätzen"}},
                   "warnings");
    o.configPath = WriteConfig("check_maxfeed.ini", "[Axis1]\nMaxFeed=2500.5\n[Axis2]\nMaxFeed=20000\n");
    r = TProgramCheck(o).Run("G1 X1 Y1 Z1 F3000\nG1 Z2 F12000\nG1 Z3 F22000\n");
    ExpectFindings(r.warnings,
                   {{1, "Vorschub F3000 über MaxFeed von Y (2500 mm/min): begrenzt"},
                    {1, "Programm setzt weder G90 noch G91: Absolutmodus aus vorherigen Sätzen"},
                    {3, "Vorschub F22000 über MaxFeed von Z (20000 mm/min): begrenzt"}},
                   "warnings");
}

// The limits and letters come from the configuration; its errors are
// findings at line 0.
TEST_F(CncCheck, ConfigurationGivesLimitsAndLetters)
{
    TProgramCheckOptions o;
    o.configPath = WriteConfig("check_limits.ini",
                               "[Axis0]\nLetter=U\n[Axis1]\nLetter=V\nLimitMin=0\nLimitMax=50000\n"
                               "[Axis2]\nLetter=W\n[Axis3]\nLetter=X\nModulo=360000\n"
                               "[Axis6]\nLetter=Y\n[Axis7]\nLetter=Z\n");
    TProgramCheckResult r = TProgramCheck(o).Run("G90 F1000\nG1 U7 W-1 X50\nG1 V-1\n");
    // The configuration was taken: no finding at line 0.
    for (const TCheckMessage &e : r.errors)
        EXPECT_NE(e.line, 0u) << e.text;
    EXPECT_EQ(r.axes[0].label, 'U');
    EXPECT_EQ(r.axes[3].label, 'X');
    EXPECT_EQ(r.axes[0].max, 7000);
    EXPECT_EQ(r.axes[2].min, -1000);
    EXPECT_EQ(r.axes[3].max, 50000);
    EXPECT_TRUE(r.axes[1].hasLimits);
    EXPECT_EQ(r.axes[1].limitMin, 0);
    EXPECT_EQ(r.axes[1].limitMax, 50000);
    EXPECT_FALSE(r.axes[3].hasLimits);
    EXPECT_EQ(r.axes[0].limitMax, 1000000);
    ExpectFindings(r.violations, {{3, "Verfahrgrenze verletzt: V bis -1.000 mm unter 0.000 mm"}},
                   "violations");

    o.configPath = ::testing::TempDir() + "keine.ini";
    r = TProgramCheck(o).Run("G1 X1 F100\n");
    ExpectFindings(r.errors,
                   {{0, "Konfiguration " + o.configPath + ": Fehler " + std::to_string(K418_ERR_CONFIG_FILE) +
                            ": Konfigurationsdatei nicht gefunden: ..."}},
                   "errors");
    EXPECT_EQ(r.axes[0].label, 'X');
}

// The travel range counts the arcs' full extent, and the whole program: the
// moves beyond a limit and those after them too.
TEST_F(CncCheck, TravelRange)
{
    TProgramCheck check({});
    TProgramCheckResult r = check.Run("G90 F3000\nG1 X10\nG2 X-10 Y0 I-10 J0\n");
    EXPECT_EQ(r.axes[0].min, -10000);
    EXPECT_EQ(r.axes[0].max, 10000);
    EXPECT_EQ(r.axes[1].min, -10000);  // clockwise from 0 to -180 degrees passes -90
    EXPECT_EQ(r.axes[1].max, 0);
    r = check.Run("G90 F6000\nG1 Y-300\nG1 X1500\nG1 Y300\n");
    EXPECT_EQ(r.axes[0].max, 1500000);
    EXPECT_EQ(r.axes[1].min, -300000);
    EXPECT_EQ(r.axes[1].max, 300000) << "the move after the one that left the limits counts";
}

// A check goes on past the moves beyond the travel limits: every one is
// reported, the machine follows the program (so the later lines are checked
// from where the program says the axes are), its time counts the whole
// program, and the result tells where a real machine would stop.
TEST_F(CncCheck, GoesOnPastTheTravelLimits)
{
    std::string program = "G90 F6000\n";
    for (int i = 2; i <= 400; ++i) {
        if (i == 100 || i == 250 || i == 333)
            program += "G1 X1100\n";
        else if (i == 300)
            program += "G2 X40 Y0 I5 J0\n";  // unequal radii: a library error
        else if (i % 7 == 0)
            program += "; Kommentar\n";
        else
            program += i % 2 ? "G1 X10 Y0\n" : "G1 X20 Y0\n";
    }
    program += "G91\nG1 X-10\n";
    const TProgramCheckResult r = TProgramCheck({}).Run(program);
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.linesRun, 402u);
    EXPECT_EQ(r.lines, 402u);
    ExpectFindings(r.violations,
                   {{100, "Verfahrgrenze verletzt: X bis 1100.000 mm über 1000.000 mm"},
                    {250, "Verfahrgrenze verletzt: X bis 1100.000 mm über 1000.000 mm"},
                    {333, "Verfahrgrenze verletzt: X bis 1100.000 mm über 1000.000 mm"}},
                   "limit violations");
    ExpectFindings(r.errors, {{300, kRadius}}, "errors");
    EXPECT_EQ(r.haltLine, 100u);
    // Relative from where the program left X: 20 mm (line 400), minus 10.
    EXPECT_EQ(r.end.position[0], 10000);
    EXPECT_EQ(r.axes[0].max, 1100000);
    // Three trips of about 2 x 1090 mm at 6000 mm/min alone take over 65 s.
    EXPECT_GT(r.runTimeMs, 65000);
}

TEST_F(CncCheck, RunTimeAndEndState)
{
    TProgramCheckOptions o;
    o.start.feed = 600;
    const TProgramCheckResult r = TProgramCheck(o).Run("G91\nG1 X10\nG91\n");
    EXPECT_EQ(r.warningCount, 0u) << Describe(r.warnings);
    // 10 mm at 600 mm/min: 1 s and the ramps.
    EXPECT_GT(r.runTimeMs, 1000);
    EXPECT_LT(r.runTimeMs, 1100);
    EXPECT_EQ(r.end.position[0], 10000);
    EXPECT_FALSE(r.end.absolute);
    EXPECT_EQ(r.end.feed, 600);
}

// ---- the tool path ----------------------------------------------------------------

struct Move {
    uint32_t line;
    TMoveKind kind;
    TPathPoint start, end;
    int32_t cx = 0, cy = 0;
};

struct PathCase {
    const char *name;
    std::string text;
    std::vector<Move> moves;
};

class CncCheckPath : public CncCheck, public ::testing::WithParamInterface<PathCase> {};

TEST_P(CncCheckPath, MovesAsTheControllerQueuedThem)
{
    const PathCase &p = GetParam();
    const TToolPath path = TProgramCheck({}).Run(p.text).path;
    ASSERT_EQ(path.size(), p.moves.size());
    for (size_t i = 0; i < p.moves.size(); ++i) {
        const TPathSegment s = path.Segment(i);
        const Move &m = p.moves[i];
        EXPECT_EQ(s.line, m.line) << "move " << i;
        EXPECT_EQ(s.kind, m.kind) << "move " << i;
        EXPECT_EQ(s.start, m.start) << "move " << i;
        EXPECT_EQ(s.end, m.end) << "move " << i;
        if (IsArc(m.kind)) {
            EXPECT_EQ(s.centreX, m.cx) << "move " << i;
            EXPECT_EQ(s.centreY, m.cy) << "move " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, CncCheckPath,
    ::testing::Values(
        // A fresh interpreter moves relative; G90 switches to absolute.
        PathCase{"RelativeThenAbsolute",
                 "G1 X10 F100\nG1 X10 Y-2.5\nG90\nG0 X1 Y1 Z1\n",
                 {{0, TMoveKind::Feed, {0, 0, 0}, {10000, 0, 0}},
                  {1, TMoveKind::Feed, {10000, 0, 0}, {20000, -2500, 0}},
                  {3, TMoveKind::Rapid, {20000, -2500, 0}, {1000, 1000, 1000}}}},
        // Arcs around start + (I, J); a missing J is 0; CRLF line ends.
        PathCase{"Arcs",
                 "G90 F100\r\nG0 X10 Y0\r\nG3 X0 Y10 I-10 J0\r\nG2 X10 Y0 I0 J-10 Z-1\r\nG3 X10 Y0 I-5\r\n",
                 {{1, TMoveKind::Rapid, {0, 0, 0}, {10000, 0, 0}},
                  {2, TMoveKind::ArcCCW, {10000, 0, 0}, {0, 10000, 0}, 0, 0},
                  {3, TMoveKind::ArcCW, {0, 10000, 0}, {10000, 0, -1000}, 0, 0},
                  {4, TMoveKind::ArcCCW, {10000, 0, -1000}, {10000, 0, -1000}, 5000, 0}}},
        // An arc whose end is off its circle is refused: the axes stay.
        PathCase{"RefusedArc",
                 "G90 F100\nG2 X30 Y0 I10 J0\nG1 X5\n",
                 {{2, TMoveKind::Feed, {0, 0, 0}, {5000, 0, 0}}}},
        // Blocks without G, or with an axis word only, move nothing; a move
        // to where the axes stand adds nothing either; G1 without a feed
        // moves at rapid.
        PathCase{"NoMotion",
                 "X10\nF200\n\nG1\nG4 X5\nG1 X0 F0\nG1 Y1\n",
                 {{6, TMoveKind::Rapid, {0, 0, 0}, {0, 1000, 0}}}},
        // G92 presets, G74 references (to the configured 0): the next move
        // starts there.
        PathCase{"PresetAndReference",
                 "G90 F1000\nG1 X5 Y5\nG92 X100\nG1 X101\nG74 Y0 Z0\nG1 Y2\n",
                 {{1, TMoveKind::Feed, {0, 0, 0}, {5000, 5000, 0}},
                  {3, TMoveKind::Feed, {100000, 5000, 0}, {101000, 5000, 0}},
                  {5, TMoveKind::Feed, {101000, 0, 0}, {101000, 2000, 0}}}},
        // G0 with a feed and G91 after G90.
        PathCase{"BackToRelative",
                 "G90\nG0 X1\nG91\nG0 X1 F500\n",
                 {{1, TMoveKind::Rapid, {0, 0, 0}, {1000, 0, 0}},
                  {3, TMoveKind::Rapid, {1000, 0, 0}, {2000, 0, 0}}}}),
    [](const ::testing::TestParamInfo<PathCase> &i) { return std::string(i.param.name); });

TEST_F(CncCheck, PathStartsAtTheStartAndKeepsTheLines)
{
    TProgramCheckOptions o;
    o.start.position = {1000, 2000, 3000, 0, 0, 0, 0, 0};
    o.start.absolute = true;
    TToolPath path = TProgramCheck(o).Run("G1 X50 Z-1 F100\n").path;
    ASSERT_EQ(path.size(), 1u);
    EXPECT_EQ(path.Segment(0).start, (TPathPoint{1000, 2000, 3000}));
    EXPECT_EQ(path.Segment(0).end, (TPathPoint{50000, 2000, -1000}));

    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += (i % 3 == 0) ? "; Kommentar\n" : "G1 X0.1 F6000\n";
    path = TProgramCheck({}).Run(text).path;
    ASSERT_EQ(path.size(), 2000u);
    for (size_t i = 0; i < path.size(); ++i)
        ASSERT_NE(path.Line(i) % 3, 0u) << i;
    EXPECT_EQ(path.End(path.size() - 1).x, 200000);

    o.recordPath = false;
    EXPECT_TRUE(TProgramCheck(o).Run("G1 X50 F100\n").path.empty());
}

// ---- a run from a line -------------------------------------------------------------

struct LineStartCase {
    const char *name;
    std::string program;
    uint64_t line;
    TCheckState start;
    bool reached;
    bool errorBefore;
    uint64_t firstErrorLine;
    TCheckState want;
};

TCheckState State(std::array<int32_t, 8> pos, bool absolute, int32_t feed)
{
    TCheckState s;
    s.position = pos;
    s.absolute = absolute;
    s.feed = feed;
    return s;
}

const std::string kRelative = "G91\nG1 X10 F100\nG1 X5 Y-1\nG90\nG1 Y3\n";
const std::string kRadiusError = "G1 X1 F100\nG2 X10 Y0 I3 J0\nG1 X1\n";

const LineStartCase kLineStarts[] = {
    {"FirstLine", kRelative, 1, {}, true, false, 0, State({}, false, 0)},
    {"AfterRelativeMoves", kRelative, 4, {}, true, false, 0, State({15000, -1000}, false, 100)},
    {"AfterG90", kRelative, 5, {}, true, false, 0, State({15000, -1000}, true, 100)},
    {"AfterTheLastLine", kRelative, 6, {}, true, false, 0, State({15000, 3000}, true, 100)},
    {"BeyondTheEnd", kRelative, 7, {}, false, false, 0, State({15000, 3000}, true, 100)},
    {"AfterAPreset",
     "G90\nG1 X5 F100\nG92 X100 Y-2\nG1 X101\n",
     4,
     {},
     true,
     false,
     0,
     State({100000, -2000}, true, 100)},
    {"AfterAnArc",
     "G90\nG1 X10 F100\nG3 X0 Y10 I-10 J0\nG1 X0\n",
     4,
     {},
     true,
     false,
     0,
     State({0, 10000}, true, 100)},
    {"AfterAReferenceRun", "G74 X0\nG1 X1 F100\n", 2, State({5000, 7000}, false, 0), true, false, 0,
     State({0, 7000}, false, 0)},
    {"StartStateCarriesOver", "\n\n", 3, State({1, 2, 3, 4, 5, 6, 7, 8}, true, 250), true, false, 0,
     State({1, 2, 3, 4, 5, 6, 7, 8}, true, 250)},
    {"BeforeAnError", kRadiusError, 2, {}, true, false, 0, State({1000}, false, 100)},
    {"AfterAnError", kRadiusError, 3, {}, true, true, 2, State({1000}, false, 100)},
    // The check goes on past a move beyond the limits as the program says.
    {"AfterALimitViolation",
     "G90\nG1 X1500 F60000\nG1 X0\nG1 Y1\n",
     4,
     {},
     true,
     true,
     2,
     State({0}, true, 60000)},
};

class CncCheckLineStart : public CncCheck, public ::testing::WithParamInterface<LineStartCase> {};

TEST_P(CncCheckLineStart, StateWhereTheLineBegins)
{
    const LineStartCase &c = GetParam();
    TProgramCheckOptions o;
    o.start = c.start;
    const TLineStart s = TProgramCheck(o).StartOfLine(c.program, c.line);
    EXPECT_EQ(s.reached, c.reached);
    EXPECT_EQ(s.errorBefore, c.errorBefore);
    EXPECT_EQ(s.firstErrorLine, c.firstErrorLine);
    EXPECT_EQ(s.state.absolute, c.want.absolute);
    EXPECT_EQ(s.state.feed, c.want.feed);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(s.state.position[i], c.want.position[i]) << "axis " << i;
}

INSTANTIATE_TEST_SUITE_P(Programs, CncCheckLineStart, ::testing::ValuesIn(kLineStarts),
                         [](const ::testing::TestParamInfo<LineStartCase> &i) {
                             return std::string(i.param.name);
                         });

// The lines before the start line run; none after it does.
TEST_F(CncCheck, StartOfLineRunsOnlyTheLinesBefore)
{
    TProgramCheckResult r;
    TProgramCheck({}).StartOfLine("G1 X1 F100\nG1 X1\nG2 X10 Y0 I3 J0\nG1 X1\n", 3, r);
    EXPECT_EQ(r.linesRun, 2u);
    EXPECT_EQ(r.blocks, 2u);
    EXPECT_EQ(r.errorCount, 0u);
    EXPECT_EQ(r.lines, 4u);
}

// ---- progress, cancel, threads ---------------------------------------------------

TEST_F(CncCheck, ProgressEveryManyLinesAndCancel)
{
    std::string text;
    for (int i = 0; i < 140000; ++i)
        text += i % 2 ? "G1 X-0.01\n" : "G1 X0.01 F6000\n";
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    TProgramCheckOptions o;
    o.recordPath = false;
    o.progress = [&](uint64_t done, uint64_t total) { calls.emplace_back(done, total); };
    TProgramCheckResult r = TProgramCheck(o).Run(text);
    EXPECT_EQ(calls, (std::vector<std::pair<uint64_t, uint64_t>>{
                         {65536, 140000}, {131072, 140000}, {140000, 140000}}));
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(r.blocks, 140000u);

    // Cancelled at the first progress report: no line after it runs.
    std::atomic<bool> cancel{false};
    calls.clear();
    o.cancel = &cancel;
    o.progress = [&](uint64_t done, uint64_t total) {
        calls.emplace_back(done, total);
        cancel = true;
    };
    r = TProgramCheck(o).Run(text);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.linesRun, 65536u);
    EXPECT_EQ(r.blocks, 65536u);
    EXPECT_EQ(r.lines, 140000u);
    EXPECT_EQ(calls.back(), (std::pair<uint64_t, uint64_t>{65536, 140000}));
}

// The check calls the library only on a machine of its own, traced only
// when asked.
// The check runs on the program's own model of the machine: its calls reach
// neither the linked library nor that library's trace, and appear in the
// model's own trace only when asked.
TEST_F(CncCheck, TracedOnlyWhenAskedAndOnlyInTheModel)
{
    const auto modelTrace = [] {
        std::string text(static_cast<size_t>(std::max(k418model_SimTraceRead(nullptr, 0), 0)) + 1, '\0');
        text.resize(static_cast<size_t>(
            std::max(k418model_SimTraceRead(text.data(), static_cast<int32_t>(text.size())), 0)));
        return text;
    };
    k418model_SimReset();
    k418model_SimTraceEnable(1);
    TProgramCheckOptions o;
    // Errors included: their texts are asked without a trace line.
    const TProgramCheckResult r = TProgramCheck(o).Run("G1 X1 F100\nG2 X5 Y5\n");
    ExpectFindings(r.errors, {{2, kRadius}}, "errors");
    EXPECT_EQ(modelTrace(), "");
    o.traced = true;
    TProgramCheck(o).Run("G1 X1 F100\n");
    // The first check's machine was handle 0, this one's is 1.
    EXPECT_NE(modelTrace().find("K418DoIPLLin(1, 8, [1000, -2147483648, -2147483648, -2147483648, "
                                "-2147483648, -2147483648, -2147483648, -2147483648], 100, 0) = 0\n"),
              std::string::npos)
        << modelTrace();
    k418model_SimReset();
    // The linked library saw nothing of either check.
    EXPECT_TRUE(k418test::TraceLines().empty()) << k418test::TraceLines().front();
}

// ---- traced or not, one way through the check --------------------------------------

// Everything a check gives but its trace, as text, for a comparison that
// names what differs.
std::string Outcome(const TProgramCheckResult &r)
{
    std::string s;
    const auto put = [&s](const char *name, int64_t value) {
        s += name;
        s += ' ';
        s += std::to_string(value);
        s += '\n';
    };
    put("lines", static_cast<int64_t>(r.lines));
    put("run", static_cast<int64_t>(r.linesRun));
    put("blocks", static_cast<int64_t>(r.blocks));
    put("cancelled", r.cancelled);
    put("stopped", r.stopped);
    put("halt", static_cast<int64_t>(r.haltLine));
    put("binary", r.binary);
    put("time", r.runTimeMs);
    for (const TCheckAxis &a : r.axes) {
        s += a.label;
        put(" min", a.min);
        put(" max", a.max);
    }
    for (const int32_t p : r.end.position)
        put("end", p);
    put("absolute", r.end.absolute);
    put("feed", r.end.feed);
    put("errors", static_cast<int64_t>(r.errorCount));
    s += Describe(r.errors);
    put("warnings", static_cast<int64_t>(r.warningCount));
    s += Describe(r.warnings);
    put("violations", static_cast<int64_t>(r.violationCount));
    s += Describe(r.violations);
    put("path", static_cast<int64_t>(r.path.size()));
    for (size_t i = 0; i < r.path.size(); ++i) {
        put("line", r.path.Line(i));
        put(" x", r.path.End(i).x);
        put(" y", r.path.End(i).y);
        put(" z", r.path.End(i).z);
    }
    for (const uint32_t line : r.blockLines)
        put("block", line);
    for (const uint32_t ms : r.blockEndMs)
        put("ends", ms);
    return s;
}

// The check the CNC page runs (untraced) and the one the checker's --trace
// and the golden outputs show (traced) take the same way: the same findings,
// times, ranges, path and block times for every golden program and for
// programs that wait long on the queue, on reference runs and on presets.
TEST_F(CncCheck, TracedAndUntracedGiveTheSameResult)
{
    std::vector<std::pair<std::string, std::string>> programs;
    const auto dir = std::filesystem::path(__FILE__).parent_path() / "programs";
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".nc")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        programs.emplace_back(
            entry.path().filename().string(),
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    ASSERT_GE(programs.size(), 5u) << dir;
    std::string queue = "G90 F3000\n";
    for (int i = 0; i < 300; ++i)
        queue += i % 3 == 2 ? "G2 X0 Y0 I5 J0\n" : (i % 2 ? "G1 X10 Y2\n" : "G0 X0 Y0\n");
    programs.emplace_back("queue", queue);
    programs.emplace_back("reference during moves",
                          "G90 F1500\nG1 X20 Y10\nG74 X0\nG1 X5\nG74 X0 Y0\n"
                          "G92 X7 Y7\nG1 X30 Y30\nG2 X30 Y30 I-5 J0\nG91 G1 X-3\n");
    programs.emplace_back("errors while waiting", "G90 F2000\nG1 X50\nG2 X5 Y5\nG92 X1\nG1 X2 Y3\nG17 X1\n");
    for (const auto &[name, text] : programs) {
        for (const bool times : {false, true}) {
            TProgramCheckOptions o;
            o.recordTimes = times;
            const std::string untraced = Outcome(TProgramCheck(o).Run(text));
            o.traced = true;
            const std::string traced = Outcome(TProgramCheck(o).Run(text));
            EXPECT_EQ(untraced, traced) << name << (times ? " with block times" : "");
        }
    }
}

// What the linked library is made to answer does not reach the check.
TEST_F(CncCheck, LinkedLibraryDoesNotChangeTheCheck)
{
    const TProgramCheckResult before = TProgramCheck({}).Run("G1 X1 F100\nG2 X5 Y5\n");
    K418SimSetErrorText(K418_ERR_RADIUS, "anders");
    // The program's connection lost, as a link would be.
    ASSERT_EQ(K418SimSetIFCErr(K418IFCInit(K418_IFC_PCI, 0), K418_ERR_LINK), K418_OK);
    const TProgramCheckResult after = TProgramCheck({}).Run("G1 X1 F100\nG2 X5 Y5\n");
    ExpectFindings(after.errors, {{2, kRadius}}, "errors");
    EXPECT_EQ(after.runTimeMs, before.runTimeMs);
}

// A check on a worker thread while another thread uses the program's own
// connection on the real clock: the program's machine, clock and trace see
// nothing of it, and the check gives what it gives alone.
TEST_F(CncCheck, WorkerThreadBesideTheProgramsConnection)
{
    std::string text = "G90 F6000\n";
    for (int i = 0; i < 20000; ++i)
        text += i % 2 ? "G2 X5 Y0 I5 J0\n" : "G1 X-5 Y0\n";
    const TProgramCheckResult alone = TProgramCheck({}).Run(text);
    ASSERT_EQ(alone.errorCount, 0u) << Describe(alone.errors);

    const int32_t program = K418IFCInit(K418_IFC_PCI, 0);
    ASSERT_GE(program, 0);
    K418ZyklusStart(program);
    k418test::StartTrace();
    std::atomic<bool> done{false};
    TProgramCheckResult beside;
    std::thread worker([&] {
        beside = TProgramCheck({}).Run(text);
        done = true;
    });
    int polls = 0;
    const int32_t to[8] = {2000,          K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE,
                           K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE, K418_NO_VALUE};
    ASSERT_EQ(K418DoIPLLin(-1, 8, to, 6000, 1), K418_OK);
    // Polled at least once, also when the check ends before the first poll
    // (a loaded machine may hold this thread back that long).
    do {
        ControllerStatus st{};
        EXPECT_EQ(K418GetStatus(-1, &st), K418_OK);
        ++polls;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the trace keeps 100000 lines
    } while (!done);
    worker.join();
    EXPECT_EQ(beside.blocks, alone.blocks);
    EXPECT_EQ(beside.runTimeMs, alone.runTimeMs);
    EXPECT_EQ(beside.path.size(), alone.path.size());
    EXPECT_EQ(beside.axes[1].max, alone.axes[1].max);
    // Only the program's calls are in the trace, all with its handle.
    const auto lines = k418test::TraceLines();
    EXPECT_EQ(static_cast<int>(lines.size()), polls + 1);
    for (const auto &l : lines)
        EXPECT_TRUE(l.rfind("K418GetStatus(-1, out) = 0", 0) == 0 || l.rfind("K418DoIPLLin(-1, 8, ", 0) == 0)
            << l;
    // The program's machine went its own way on the real clock.
    EXPECT_TRUE(k418test::FindLine(lines, "K418GetStatus(-1, out) = 0") >= 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    AxisArray a{};
    K418GetAxArray(program, K418_SEL_POSITION, &a);
    EXPECT_EQ(a.Axis[0], 2000);
}

}  // namespace
