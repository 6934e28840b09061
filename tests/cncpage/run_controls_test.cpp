// The operator's run controls on the CNC page, through the simulated
// library's call trace on the manual clock: feed hold and resume, the abort
// and the continuation from the aborted line, single block, the blocks of a
// run started again counted down, and finding a text or a line in a program
// of a million lines.
#include "cnc_test_util.h"
#include "cnc_workbench.h"
#include "fm_K418CNC.h"
#include "gui_helpers.h"
#include "k418_thread.h"
#include "k418codes.h"
#include "k418sim.h"
#include "line_search.h"
#include "program_loader.h"
#include "program_view.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace cnctest;
using k418test::TraceLines;
using k418test::TraceLinesOf;

namespace {

// Builds on the shared fixture and shows the page before each test.
class RunControlsTest : public CncPageTest {
protected:
    void SetUp() override
    {
        CncPageTest::SetUp();
        page_->show();
    }
    // The handle as text, for building expected trace lines.
    std::string H() const { return std::to_string(handle_); }

    // The calls that make the machine do something: moves, reference runs,
    // presets.
    static std::vector<std::string> Motion()
    {
        // The K418DoIPL prefix covers the Lin, CW and CCW moves. The other two prefixes add
        // reference runs and presets.
        std::vector<std::string> out;
        for (const std::string &l : TraceLines())
            if (l.rfind("K418DoIPL", 0) == 0 || l.rfind("K418DoAxisRef(", 0) == 0 ||
                l.rfind("K418SetAchsReg(", 0) == 0)
                out.push_back(l);
        return out;
    }
};

// Four moves of 10 mm at 600 mm/min: a second each.
const char *const kFourMoves = "G90\nF600\nG1 X10\nG1 X20\nG1 X30\nG1 X40\n";

// ---- feed hold and resume ------------------------------------------------------------------

TEST_F(RunControlsTest, HoldAndResumeSendOnlyTheCycleCallsAndTheLineStandsStillWhileHeld)
{
    Load("G90\nF600\nG1 X10\nG1 X20\nG1 X30\nG1 X40\nG1 X50\nG1 X60\nG1 X70\nG1 X80\n");
    // A tick before any run shows the hold button disabled.
    Tick();
    EXPECT_FALSE(wb_->btnHold->isEnabled()) << "no run";
    // The real status and the started cycle let the handed-over blocks run in simulated time.
    MachineRuns();
    page_->BitBtn2Click();
    // RunEnded means that every block was handed over, not that the machine has moved them.
    ASSERT_TRUE(RunEnded()) << "all blocks handed over";
    ASSERT_TRUE(NextBlockEnds());
    Tick();
    ASSERT_EQ(wb_->ProgramView->currentLine(), 3);
    ASSERT_TRUE(wb_->btnHold->isEnabled());
    EXPECT_EQ(wb_->btnHold->text(), QStringLiteral("Anhalten"));

    struct Step {
        const char *sent;     // the one call a press makes
        const char *caption;  // after the next tick
        bool moves;           // the machine goes on
    } const steps[] = {
        {"K418ZyklusStop", "Fortsetzen", false},
        {"K418ZyklusStart", "Anhalten", true},
        {"K418ZyklusStop", "Fortsetzen", false},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.sent);
        // The line and the count of ended blocks are recorded before each press and compared after
        // it.
        const int line = wb_->ProgramView->currentLine();
        const int32_t done = BlocksDone();
        // Restarting the trace makes the press the only line to compare.
        k418test::StartTrace();
        k418test::Click(wb_->btnHold);
        EXPECT_EQ(TraceLines(), std::vector<std::string>{std::string(st.sent) + "(" + H() + ") = 0"});
        // Enough simulated time passes for a moving machine to end at least one block, which the
        // moving step checks.
        K418SimAdvance(2000);
        Tick();
        EXPECT_EQ(wb_->btnHold->text().toStdString(), st.caption);
        if (st.moves) {
            EXPECT_GT(BlocksDone(), done);
            EXPECT_GT(wb_->ProgramView->currentLine(), line);
        } else {
            EXPECT_EQ(BlocksDone(), done);
            EXPECT_EQ(wb_->ProgramView->currentLine(), line) << "the line stands still while held";
            EXPECT_TRUE(wb_->lblRunTime->text().contains(QStringLiteral("Zyklus steht")));
        }
    }
    // The key is the button's, and its tooltip names it.
    EXPECT_EQ(wb_->btnHold->shortcut(), QKeySequence(Qt::Key_F9));
    EXPECT_TRUE(wb_->btnHold->toolTip().contains(QStringLiteral("(F9)")));
}

// ---- abort -----------------------------------------------------------------------------------

TEST_F(RunControlsTest, AbortEmptiesTheQueueOnceAndTheRunContinuesFromTheAbortedLine)
{
    Load(kFourMoves);
    MachineRuns();
    page_->BitBtn2Click();
    ASSERT_TRUE(RunEnded());
    ASSERT_TRUE(NextBlockEnds());
    Tick();
    ASSERT_EQ(wb_->ProgramView->currentLine(), 3);
    ASSERT_TRUE(wb_->btnAbortRun->isEnabled());

    // Declined: nothing happens.
    QString asked;
    bool answer = false;
    // Confirm is replaced: it keeps the question text and answers with answer, which is false
    // first.
    wb_->Confirm = [&](const QString &, const QString &text) {
        asked = text;
        return answer;
    };
    k418test::StartTrace();
    k418test::Click(wb_->btnAbortRun);
    EXPECT_TRUE(asked.contains(QStringLiteral("Rampe"))) << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("Warteschlange"))) << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("Ab Zeile starten"))) << asked.toStdString();
    // The declined abort sends nothing and the run goes on.
    EXPECT_TRUE(TraceLines().empty());
    EXPECT_TRUE(page_->RunInProgress());

    answer = true;
    k418test::Click(wb_->btnAbortRun);
    // An accepted abort sends one restart with 0xFF05. The next check ties that code to
    // kAbortRestartCode and EndInterpolation.
    EXPECT_EQ(TraceLinesOf("K418Restart("),
              std::vector<std::string>{"K418Restart(" + H() + ", " + std::to_string(0xFF05) + ") = 0"});
    EXPECT_EQ(TfmK418CNC::kAbortRestartCode, k418::RestartCode::EndInterpolation);
    EXPECT_EQ(wb_->lblRunLine->text().toStdString(), "Abgebrochen in Zeile 4");
    EXPECT_EQ(wb_->ProgramView->selectedLine(), 3) << "the aborted line stays selected";
    EXPECT_FALSE(page_->RunInProgress());

    // Nothing of the program runs on.
    const int32_t done = BlocksDone();
    // Even after simulated time passes, the aborted run moves nothing, ends no further block and
    // sends no second restart.
    K418SimAdvance(5000);
    Tick();
    EXPECT_TRUE(Motion().empty());
    EXPECT_EQ(BlocksDone(), done);
    EXPECT_EQ(TraceLinesOf("K418Restart(").size(), 1u);
    EXPECT_EQ(wb_->lblRunLine->text().toStdString(), "Abgebrochen in Zeile 4");
    EXPECT_FALSE(wb_->btnAbortRun->isEnabled());

    // "Ab Zeile starten" goes on from there: the approach, then lines 4 to 6.
    int computed = 0;
    // Counts the workbench's lineStartFinished signal, so the test waits until the start position
    // has been worked out.
    QObject::connect(wb_, &TCncWorkbench::lineStartFinished, [&] { ++computed; });
    k418test::StartTrace();
    k418test::Click(wb_->btnRunFromLine);
    ASSERT_TRUE(WaitUntil([&] { return computed == 1; }));
    ASSERT_TRUE(RunEnded());
    // The trace text of an unset axis slot.
    const std::string nv = std::to_string(K418_NO_VALUE);
    const std::string rest =
        ", " + nv + ", " + nv + ", " + nv + ", " + nv + ", " + nv + ", " + nv + ", " + nv;
    const std::vector<std::string> want = {
        "K418DoIPLLin(" + H() + ", 8, [10000, 0, 0, 0, 0, 0, 0, 0], 0, 1) = 0",
        "K418DoIPLLin(" + H() + ", 8, [20000" + rest + "], 600, 1) = 0",
        "K418DoIPLLin(" + H() + ", 8, [30000" + rest + "], 600, 1) = 0",
        "K418DoIPLLin(" + H() + ", 8, [40000" + rest + "], 600, 1) = 0",
    };
    EXPECT_EQ(Motion(), want);
}

// While the runner waits for the controller, the abort line is the one it
// holds back; with the restart code nothing of it is sent.
TEST_F(RunControlsTest, AbortWhileTheRunnerWaitsSendsNoFurtherBlock)
{
    Load(kFourMoves);
    SetStatus(handle_, k418::Status0::QueueFull | k418::Status0::BlocksPresent);
    page_->BitBtn2Click();
    // One status read shows that the runner is waiting.
    ASSERT_TRUE(WaitUntil([] { return Count("K418GetStatus(") >= 1; }));
    wb_->Confirm = [](const QString &, const QString &) { return true; };
    Tick();
    k418test::Click(wb_->btnAbortRun);
    // The runner is finished right after the click, without waiting for the controller.
    EXPECT_TRUE(page_->Runner()->Finished());
    EXPECT_TRUE(Motion().empty());
    EXPECT_EQ(TraceLinesOf("K418Restart(").size(), 1u);
    EXPECT_EQ(wb_->lblRunLine->text().toStdString(), "Abgebrochen in Zeile 3");
    EXPECT_EQ(wb_->ProgramView->selectedLine(), 2);
}

// BitBtn2 during a run keeps its way: the queued blocks of the run before
// still run, and the workbench counts them down.
TEST_F(RunControlsTest, BitBtn2AgainCountsDownTheBlocksOfTheRunBefore)
{
    EXPECT_TRUE(page_->BitBtn2->toolTip().contains(QStringLiteral("laufen dabei noch zu Ende")))
        << page_->BitBtn2->toolTip().toStdString();
    Load(kFourMoves);
    MachineRuns();
    page_->BitBtn2Click();
    ASSERT_TRUE(RunEnded());
    // The first block has ended, so three blocks of the first run are still queued.
    ASSERT_TRUE(NextBlockEnds());
    // The second run starts while those three are queued and hands over its own four blocks.
    page_->BitBtn2Click();
    ASSERT_TRUE(RunEnded());
    // Each tick shows how many blocks of the previous run are left, 3, 2 and then the singular for
    // 1, and each NextBlockEnds ends one more.
    for (const char *left : {"noch 3 Sätze", "noch 2 Sätze", "noch 1 Satz"}) {
        Tick();
        EXPECT_EQ(wb_->lblRunNote->text(), QStringLiteral("Vorheriger Lauf: ") + QString::fromUtf8(left));
        ASSERT_TRUE(NextBlockEnds());
    }
    Tick();
    // Once the previous run's blocks are done, the note is empty and the current line is 2, the
    // new run's X10.
    EXPECT_TRUE(wb_->lblRunNote->text().isEmpty()) << wb_->lblRunNote->text().toStdString();
    EXPECT_EQ(wb_->ProgramView->currentLine(), 2) << "the new run's first move";
}

// ---- single block ----------------------------------------------------------------------------

struct SingleBlockCase {
    const char *name;
    const char *program;
    // After the start and after each "Nächster Satz": the calls that move
    // or preset (their names), and the line (0-based) that then waits; -1
    // when the run has ended.
    std::vector<std::pair<std::vector<std::string>, int>> steps;
};

// Lets gtest print a case by its name.
void PrintTo(const SingleBlockCase &c, std::ostream *os)
{
    *os << c.name;
}

// Short names for the expected call names in the table below.
const std::string Lin = "K418DoIPLLin", CW = "K418DoIPLCW", CCW = "K418DoIPLCCW", Preset = "K418SetAchsReg",
                  Ref = "K418DoAxisRef";

const SingleBlockCase kSingleBlock[] = {
    {"Lines", "G91\nF600\nG1 X1\nG0 Y1\nG1 X-1\n", {{{Lin}, 3}, {{Lin, Lin}, 4}, {{Lin, Lin, Lin}, -1}}},
    {"Arcs",
     "G90\nF600\nG1 X10\nG2 X20 Y0 I5 J0\nG3 X10 Y0 I-5 J0\n",
     {{{Lin}, 3}, {{Lin, CW}, 4}, {{Lin, CW, CCW}, -1}}},
    // A preset moves nothing: it passes without a stop.
    {"PresetPasses", "G90\nF600\nG1 X10\nG92 X0\nG1 X5\n", {{{Lin, Preset}, 4}, {{Lin, Preset, Lin}, -1}}},
    // A reference run moves: it waits like a line.
    {"ReferenceRunWaits", "G90\nG74 X0\nG1 X5 F600\n", {{{Ref}, 2}, {{Ref, Lin}, -1}}},
    {"BlocksWithoutMotionPass",
     "G91\nG1 X1 F600\nF300\nG90\nG91\n\n; Kommentar\nG1 X2\nX5\nG1 X3\n",
     {{{Lin}, 7}, {{Lin, Lin}, 9}, {{Lin, Lin, Lin}, -1}}},
};

// The run controls fixture with a SingleBlockCase as its parameter.
class SingleBlock : public RunControlsTest, public ::testing::WithParamInterface<SingleBlockCase> {};

TEST_P(SingleBlock, OneMotionBlockPerNextBlock)
{
    const SingleBlockCase &c = GetParam();
    Load(c.program);
    // Single block is ticked before the start, so the first motion block already stops the run.
    k418test::Click(wb_->cbSingleBlock);
    ASSERT_TRUE(wb_->cbSingleBlock->isChecked());
    k418test::StartTrace();
    page_->BitBtn2Click();
    for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE(i);
        const int waits = c.steps[i].second;
        // A line of 0 or more must show up as the runner's waiting step; -1 means the run must
        // end.
        if (waits >= 0) {
            ASSERT_TRUE(WaitUntil([&] { return page_->Runner()->WaitingForStep() == waits; }));
        } else {
            ASSERT_TRUE(RunEnded());
        }
        std::vector<std::string> names;
        // Each call is cut at "(" so only names are compared. The trace started before the run, so
        // each list holds every call so far.
        for (const std::string &m : Motion())
            names.push_back(m.substr(0, m.find('(')));
        EXPECT_EQ(names, c.steps[i].first);
        Tick();
        if (waits < 0)
            break;
        // The note counts lines from 1: waits 3 shows "Zeile 4".
        EXPECT_EQ(wb_->lblRunNote->text(),
                  QStringLiteral("Zeile %1 wartet auf „Nächster Satz“").arg(waits + 1));
        ASSERT_TRUE(wb_->btnNextBlock->isEnabled());
        k418test::Click(wb_->btnNextBlock);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, SingleBlock, ::testing::ValuesIn(kSingleBlock),
                         [](const ::testing::TestParamInfo<SingleBlockCase> &i) {
                             return std::string(i.param.name);
                         });

// Unticked during a run, the run goes on at once; ticked during a run, the
// next motion block waits.
TEST_F(RunControlsTest, SingleBlockSwitchedDuringARun)
{
    Load("G91\nF600\nG1 X1\nG1 X1\nG1 X1\nG1 X1\n");
    k418test::Click(wb_->cbSingleBlock);
    page_->BitBtn2Click();
    ASSERT_TRUE(WaitUntil([&] { return page_->Runner()->WaitingForStep() == 3; }));
    EXPECT_EQ(Motion().size(), 1u);
    // Unticking lets the waiting run go on at once, and it sends the other three moves.
    k418test::Click(wb_->cbSingleBlock);
    ASSERT_TRUE(RunEnded());
    EXPECT_EQ(Motion().size(), 4u);

    // Ticked while the runner waits for the controller: the block it waits
    // with goes once the controller is ready, and no further one.
    k418test::StartTrace();
    SetStatus(handle_, k418::Status0::QueueFull);
    page_->BitBtn2Click();
    ASSERT_TRUE(WaitUntil([] { return Count("K418GetStatus(") >= 1; }));
    k418test::Click(wb_->cbSingleBlock);
    SetStatus(handle_, 0);
    ASSERT_TRUE(WaitUntil([&] { return page_->Runner()->WaitingForStep() == 3; }));
    EXPECT_EQ(Motion().size(), 1u);
    Tick();
    k418test::Click(wb_->btnNextBlock);
    ASSERT_TRUE(WaitUntil([&] { return page_->Runner()->WaitingForStep() == 4; }));
    EXPECT_EQ(Motion().size(), 2u);
}

// ---- finding a text and a line ---------------------------------------------------------------

struct SearchCase {
    const char *name;
    const char *text;
    int from;  // selected line before, 0-based; -1 none
    bool forward;
    int found;  // 0-based; -1 none
};

void PrintTo(const SearchCase &c, std::ostream *os)
{
    *os << c.name;
}

constexpr int kMillion = 1000000;
// Indices counted from 0 of the three marked lines. Every other line is the same filler.
constexpr int kMarkOne = 123456, kMarkTwo = 987654, kUmlaut = 500000;

// Both marks match "marke" in any case. A forward search past kMarkTwo goes round to kMarkOne, and
// a backward one before kMarkOne goes round to kMarkTwo. "eins" is only on kMarkOne, so searching
// from there comes back round to that same line. "G2" is on no line and gives -1.
const SearchCase kSearches[] = {
    {"FirstFromNone", "marke", -1, true, kMarkOne},
    {"NextAfterTheFirst", "MARKE", kMarkOne, true, kMarkTwo},
    {"RoundPastTheEnd", "Marke", kMarkTwo, true, kMarkOne},
    {"PreviousFromNone", "marke", -1, false, kMarkTwo},
    {"PreviousBefore", "marke", kUmlaut, false, kMarkOne},
    {"PreviousRoundPastTheStart", "marke", kMarkOne, false, kMarkTwo},
    {"OnlyTheLineItself", "eins", kMarkOne, true, kMarkOne},
    {"UmlautIgnoringCase", "GRÜSSE", 0, true, kUmlaut},
    {"NotFound", "G2", 10, true, -1},
};

// A program of a million lines in a workbench of its own, loaded once.
class MillionLinesBase : public ::testing::Test {
protected:
    // The text is built once for the whole suite. The filler line is 16 characters, so the reserve
    // fits it, and the second mark ends in CRLF.
    static void SetUpTestSuite()
    {
        wb_ = new TCncWorkbench;
        wb_->resize(720, 480);
        wb_->show();
        std::string text;
        text.reserve(static_cast<size_t>(kMillion) * 16);
        for (int i = 0; i < kMillion; ++i) {
            if (i == kMarkOne)
                text += "G1 X5 (Marke eins)\n";
            else if (i == kMarkTwo)
                text += "G0 Z10 (MARKE zwei)\r\n";
            else if (i == kUmlaut)
                text += "(grüsse)\n";
            else
                text += "G1 X0.001 F6000\n";
        }
        WriteFile(dir_->filePath(QStringLiteral("million.NC")).toStdString(), text);
        wb_->LoadProgram(dir_->filePath(QStringLiteral("million.NC")));
        // The load is complete only when the count reaches a million.
        ASSERT_TRUE(WaitUntil([] { return !wb_->Loader->isLoading() && wb_->LineCount() == kMillion; }));
        // The check is not needed here.
        wb_->CancelJob();
    }
    static void TearDownTestSuite()
    {
        delete wb_;
        wb_ = nullptr;
    }
    static inline TCncWorkbench *wb_ = nullptr;
    // The folder lives until the program ends, so the loaded file outlives the suite.
    static inline std::unique_ptr<QTemporaryDir> dir_ = std::make_unique<QTemporaryDir>();
};

class MillionLines : public MillionLinesBase, public ::testing::WithParamInterface<SearchCase> {};
class MillionLinesKeys : public MillionLinesBase {};

TEST_P(MillionLines, FindLandsOnTheRightLine)
{
    const SearchCase &c = GetParam();
    // Clears the selection before setting the case's start, so each case begins from its own from,
    // -1 included.
    wb_->ProgramView->setSelectedLine(-1);
    wb_->ProgramView->setSelectedLine(c.from);
    wb_->edtFind->setText(QString::fromUtf8(c.text));
    // -2 marks "no result yet", since -1 is the not-found answer.
    qint64 found = -2;
    // The connection is dropped after each case because the lambda captures this case's local.
    const auto conn = QObject::connect(wb_, &TCncWorkbench::searchFinished, [&](qint64 n) { found = n; });
    k418test::Click(c.forward ? wb_->btnFindNext : wb_->btnFindPrevious);
    ASSERT_TRUE(WaitUntil([&] { return found != -2; }));
    QObject::disconnect(conn);
    EXPECT_EQ(found, c.found);
    // When nothing is found, the selection stays where it was.
    EXPECT_EQ(wb_->ProgramView->selectedLine(), c.found < 0 ? c.from : c.found);
    const std::string label = wb_->lblFindResult->text().toStdString();
    if (c.found < 0) {
        EXPECT_NE(label.find("nicht gefunden"), std::string::npos) << label;
    } else {
        // Found 123456 must label "Zeile " followed by 123457, written with the locale's digit
        // grouping.
        EXPECT_EQ(label.rfind("Zeile " + QLocale().toString(c.found + 1).toStdString(), 0), 0u) << label;
        // The line found is in view.
        EXPECT_FALSE(wb_->ProgramView->lineRect(c.found).isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MillionLines, ::testing::ValuesIn(kSearches),
                         [](const ::testing::TestParamInfo<SearchCase> &i) {
                             return std::string(i.param.name);
                         });

// F3 and Shift+F3 search on, Ctrl+F and Ctrl+G go to their fields, Enter in
// the line field goes to the line.
TEST_F(MillionLinesKeys, KeysAndGoToLine)
{
    // The window must be active for key presses to reach its shortcuts.
    wb_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wb_));
    wb_->ProgramView->setFocus();
    QTest::keyClick(wb_->ProgramView, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(wb_->edtFind->hasFocus());
    QTest::keyClicks(wb_->edtFind, QStringLiteral("marke"));
    // With no selection, the first F3 searches from the start.
    wb_->ProgramView->setSelectedLine(-1);
    struct {
        Qt::KeyboardModifiers modifiers;
        int found;
    } const keys[] = {{Qt::NoModifier, kMarkOne}, {Qt::NoModifier, kMarkTwo}, {Qt::ShiftModifier, kMarkOne}};
    for (const auto &k : keys) {
        qint64 found = -2;
        const auto conn = QObject::connect(wb_, &TCncWorkbench::searchFinished, [&](qint64 n) { found = n; });
        QTest::keyClick(wb_->edtFind, Qt::Key_F3, k.modifiers);
        ASSERT_TRUE(WaitUntil([&] { return found != -2; }));
        QObject::disconnect(conn);
        EXPECT_EQ(wb_->ProgramView->selectedLine(), k.found);
    }

    QTest::keyClick(wb_->edtFind, Qt::Key_G, Qt::ControlModifier);
    ASSERT_TRUE(wb_->edtGoToLine->hasFocus());
    struct {
        const char *typed;
        int selected;  // 0-based after Enter
        bool refused;
    } const lines[] = {
        {"1000000", kMillion - 1, false}, {"1", 0, false},     {"654321", 654320, false},
        {"1000001", 654320, true},        {"0", 654320, true},
    };
    for (const auto &l : lines) {
        wb_->edtGoToLine->clear();
        QTest::keyClicks(wb_->edtGoToLine, QString::fromLatin1(l.typed));
        QTest::keyClick(wb_->edtGoToLine, Qt::Key_Return);
        EXPECT_EQ(wb_->ProgramView->selectedLine(), l.selected) << l.typed;
        EXPECT_EQ(wb_->lblFindResult->text().contains(QStringLiteral("gibt es nicht")), l.refused) << l.typed;
        EXPECT_FALSE(wb_->ProgramView->lineRect(l.selected).isEmpty()) << l.typed;
    }
    wb_->edtGoToLine->clear();
    QTest::keyClicks(wb_->edtGoToLine, QStringLiteral("1.2a"));
    // Only digits can be typed: "1.2a" becomes "12".
    EXPECT_EQ(wb_->edtGoToLine->text(), QStringLiteral("12")) << "digits only";
}

// The search itself on small texts: line ends, going round, the line
// searched from found last, an empty needle.
struct FindLineCase {
    const char *name;
    const char *text;
    const char *needle;
    int64_t from;
    TSearchDirection direction;
    int64_t found;
};

void PrintTo(const FindLineCase &c, std::ostream *os)
{
    *os << c.name;
}

const FindLineCase kFindLine[] = {
    {"CrLf", "a\r\nXy\r\nb\r\n", "xY", -1, TSearchDirection::Forward, 1},
    {"LoneCr", "a\rb\rXY", "xy", 0, TSearchDirection::Forward, 2},
    {"NotAcrossLineEnds", "ab\ncd\n", "bc", -1, TSearchDirection::Forward, -1},
    {"FromItselfLast", "xa\nb\n", "x", 0, TSearchDirection::Forward, 0},
    {"BackwardRound", "x\nb\nx c\n", "X", 0, TSearchDirection::Backward, 2},
    {"BackwardFromNone", "x\nb\nx c\nd", "X", -1, TSearchDirection::Backward, 2},
    {"EmptyNeedle", "a\n", "", -1, TSearchDirection::Forward, -1},
    {"Latin1Line", "a\n\xC4rger\n", "\xC3\xA4rger", -1, TSearchDirection::Forward, 1},
    {"NeedleAtTheVeryEnd", "a\nb\nend", "END", 1, TSearchDirection::Forward, 2},
};

class FindLineTable : public ::testing::TestWithParam<FindLineCase> {};

TEST_P(FindLineTable, Finds)
{
    const FindLineCase &c = GetParam();
    // Each case searches its own text directly, without any workbench.
    const TProgramText text{std::string(c.text)};
    EXPECT_EQ(FindLine(text, QString::fromUtf8(c.needle), c.from, c.direction), c.found);
}

INSTANTIATE_TEST_SUITE_P(Cases, FindLineTable, ::testing::ValuesIn(kFindLine),
                         [](const ::testing::TestParamInfo<FindLineCase> &i) {
                             return std::string(i.param.name);
                         });

}  // namespace
