// The CNC page's workbench: the program file shown and checked, findings at
// their lines, the highlighted line following the blocks the controller
// finishes on the manual clock, the run from a line (approach, then exactly
// the blocks from that line on, refused during a run or after an error), the
// edit field's Enter key and history, closing the page during a check, and a
// picture of the page for a reviewer.
#include "cnc_test_util.h"
#include "cnc_workbench.h"
#include "fm_K418CNC.h"
#include "gui_helpers.h"
#include "k418_cnc.h"
#include "k418_thread.h"
#include "k418codes.h"
#include "k418sim.h"
#include "program_loader.h"
#include "program_view.h"
#include "toolpath_view.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace cnctest;
using k418test::TraceLines;
using k418test::TraceLinesOf;

namespace {

namespace S0 = k418::Status0;
using Mark = TProgramView::MarkKind;

// The index of the first trace line that begins with prefix; the count of
// lines when none does.
size_t FirstOf(const std::string &prefix)
{
    const std::vector<std::string> lines = TraceLines();
    size_t i = 0;
    while (i < lines.size() && lines[i].rfind(prefix, 0) != 0)
        ++i;
    return i;
}

size_t Threads()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

class WorkbenchTest : public CncPageTest {
protected:
    std::vector<std::string> Moves() const
    {
        std::vector<std::string> moves;
        for (const std::string &l : TraceLines())
            if (l.rfind("K418DoIPL", 0) == 0)
                moves.push_back(l);
        return moves;
    }
};

// ---- the page's own helps -----------------------------------------------------------

TEST_F(WorkbenchTest, TooltipsEnterAndHistory)
{
    EXPECT_TRUE(page_->BitBtn1->toolTip().contains(QStringLiteral("führt")) ||
                page_->BitBtn1->toolTip().contains(QStringLiteral("Führt")));
    EXPECT_TRUE(page_->BitBtn2->toolTip().contains(QStringLiteral("Programm")));
    EXPECT_EQ(page_->BitBtn1->text(), QStringLiteral("BitBtn1"));
    EXPECT_EQ(page_->BitBtn2->text(), QStringLiteral("BitBtn2"));
    page_->show();
    page_->edtCNC->setFocus();

    page_->edtCNC->setText(QStringLiteral("G90"));
    QTest::keyClick(page_->edtCNC, Qt::Key_Return);
    EXPECT_EQ(page_->Interpreter()->Absolute(), 1) << "Enter executes the block";
    page_->edtCNC->setText(QStringLiteral("g1 x10 f500"));
    QTest::keyClick(page_->edtCNC, Qt::Key_Enter);
    const auto moves = TraceLinesOf("K418DoIPLLin(");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_NE(moves[0].find("[10000, "), std::string::npos) << moves[0];
    k418test::Click(page_->BitBtn1);  // the same block by the button
    EXPECT_EQ(TraceLinesOf("K418DoIPLLin(").size(), 2u);
    EXPECT_EQ(page_->History().Entries(), (std::vector<std::string>{"G90", "g1 x10 f500"}));

    page_->edtCNC->setText(QStringLiteral("G1 Y"));
    const std::pair<Qt::Key, const char *> keys[] = {
        {Qt::Key_Up, "g1 x10 f500"},   {Qt::Key_Up, "G90"},    {Qt::Key_Up, "G90"},
        {Qt::Key_Down, "g1 x10 f500"}, {Qt::Key_Down, "G1 Y"}, {Qt::Key_Down, "G1 Y"}};
    for (const auto &[key, text] : keys) {
        QTest::keyClick(page_->edtCNC, key);
        EXPECT_EQ(page_->edtCNC->text().toStdString(), text);
    }
    EXPECT_EQ(TraceLinesOf("K418DoIPLLin(").size(), 2u) << "browsing executes nothing";
}

TEST_F(WorkbenchTest, ShowsAndChecksTheProgramFileInUse)
{
    Load("G91\nG1 X1 F100\nG1 Y1\n");
    EXPECT_TRUE(wb_->lblProgramFile->text().contains(
        QDir::toNativeSeparators(QString::fromStdString(Path("prog.NC")))))
        << wb_->lblProgramFile->text().toStdString();
    EXPECT_EQ(wb_->ProgramView->lineCount(), 3);
    EXPECT_EQ(wb_->LastCheck().blocks, 3u);
    EXPECT_GT(wb_->LastCheck().runTimeMs, 0);
    EXPECT_EQ(wb_->pbCheck->value(), wb_->pbCheck->maximum());
    EXPECT_TRUE(wb_->pbCheck->isHidden()) << "the progress shows only while a check runs";
    ASSERT_NE(wb_->PathView->path(), nullptr);
    EXPECT_EQ(wb_->PathView->path()->size(), 2u);
    EXPECT_TRUE(wb_->lblCheckSummary->text().contains(QStringLiteral("Sätze")))
        << wb_->lblCheckSummary->text().toStdString();
    // Without a tick the check reads where the axes stand; nothing else
    // touches the program's connection.
    EXPECT_EQ(TraceLines(), std::vector<std::string>{"K418GetAxArray(" + std::to_string(handle_) + ", " +
                                                     std::to_string(K418_SEL_POSITION) + ", out) = 0"});

    // A change on disk loads and checks the file again.
    WriteFile(Path("prog.NC"), "G91\nG1 X1 F100\nG1 Y1\nG1 X-1\n");
    ASSERT_TRUE(WaitUntil(
        [&] { return wb_->ProgramView->lineCount() == 4 && !wb_->JobRunning() && wb_->HasCheck(); }));
    EXPECT_EQ(wb_->LastCheck().blocks, 4u);
}

// ---- findings at their lines --------------------------------------------------------------

struct FindingCase {
    const char *name;
    const char *program;
    std::vector<std::pair<int, Mark>> marks;  // 0-based line, kind
    // The entries of the list, in order, each as the 1-based line a click
    // on it shows: errors and limit violations first, then one entry per
    // kind of warning at its first line.
    std::vector<int> listed;
    size_t faults;  // how many of them are errors and limit violations
};

void PrintTo(const FindingCase &c, std::ostream *os)
{
    *os << c.name;
}

const FindingCase kFindingCases[] = {
    {"LibraryError", "G90\nG1 X1 F100\nG2 X10 Y0 I3 J0\nG1 X2\n", {{2, Mark::Error}}, {3}, 1},
    // The move that leaves the limits; the check goes on past it to the end.
    {"LimitViolation", "G90\nG1 X1500 F6000\nG1 X0\nG1 Y1\n", {{1, Mark::Error}}, {2}, 1},
    // The error before the warnings, though they come earlier in the text;
    // the mark of a line with both is the error.
    {"Warnings",
     "G91\nG1 X1 ; Kommentar\nG1 X1 F100\nG2 X1 Y1\n",
     {{1, Mark::Warning}, {3, Mark::Error}},
     {4, 2, 2, 4},
     1},
    {"Clean", "G91\nG1 X1 F100\nG1 Y1\n", {}, {}, 0},
};

class WorkbenchFindings : public WorkbenchTest, public ::testing::WithParamInterface<FindingCase> {};

TEST_P(WorkbenchFindings, MarkedAndListedAtTheirLines)
{
    const FindingCase &c = GetParam();
    Load(c.program);
    TProgramView *view = wb_->ProgramView;
    std::vector<std::pair<int, Mark>> marks;
    for (int i = 0; i < view->lineCount(); ++i)
        if (view->mark(i) != Mark::None)
            marks.emplace_back(i, view->mark(i));
    EXPECT_EQ(marks, c.marks);

    QTreeWidget *list = wb_->lstResults;
    if (c.listed.empty()) {
        ASSERT_EQ(list->topLevelItemCount(), 1);
        EXPECT_TRUE(list->topLevelItem(0)->text(0).startsWith(QStringLiteral("Keine")));
    }
    for (size_t i = 0; i < c.faults && i < c.listed.size(); ++i) {
        ASSERT_LT(static_cast<int>(i), list->topLevelItemCount());
        const QString text = list->topLevelItem(static_cast<int>(i))->text(0);
        EXPECT_TRUE(text.startsWith(QStringLiteral("Zeile %1: ").arg(c.listed[i]))) << text.toStdString();
    }

    // A click on an entry goes to its line, in the text and in the picture.
    wb_->show();
    std::vector<int> shown;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = list->topLevelItem(i);
        view->setSelectedLine(-1);
        emit list->itemClicked(item, 0);
        if (view->selectedLine() >= 0) {
            shown.push_back(view->selectedLine() + 1);
            EXPECT_EQ(wb_->PathView->selectedLine(), view->selectedLine());
        }
    }
    EXPECT_EQ(shown, c.listed);
}

INSTANTIATE_TEST_SUITE_P(Programs, WorkbenchFindings, ::testing::ValuesIn(kFindingCases),
                         [](const ::testing::TestParamInfo<FindingCase> &i) {
                             return std::string(i.param.name);
                         });

// The numbers of the workbench in the locale of the window's other numbers:
// millimetres as the status column shows them (the locale's decimal
// separator, no grouping), counts and line numbers grouped only where the
// group separator cannot be read as a decimal separator.
struct NumberCase {
    const char *name;
    QLocale locale;
    const char *limit;  // X's upper limit, 1000 mm
    const char *lines;  // the summary's count of lines
    const char *line;   // a finding's line number
};

void PrintTo(const NumberCase &c, std::ostream *os)
{
    *os << c.name;
}

QLocale SystemC()
{
    // What the system locale is under C.UTF-8: the C locale with grouping.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::DefaultNumberOptions);
    return c;
}

const NumberCase kNumberCases[] = {
    {"German", QLocale(QLocale::German, QLocale::Germany), "1000,000", "1.002 Zeilen", "Zeile 1.001:"},
    {"CUtf8", SystemC(), "1000.000", "1002 Zeilen", "Zeile 1001:"},
    {"C", QLocale::c(), "1000.000", "1002 Zeilen", "Zeile 1001:"},
    {"English", QLocale(QLocale::English, QLocale::UnitedStates), "1000.000", "1002 Zeilen", "Zeile 1001:"},
};

class WorkbenchNumbers : public WorkbenchTest, public ::testing::WithParamInterface<NumberCase> {
protected:
    void TearDown() override
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        WorkbenchTest::TearDown();
    }
};

TEST_P(WorkbenchNumbers, TravelRangesCountsAndLinesInTheWindowsLocale)
{
    const NumberCase &c = GetParam();
    QLocale::setDefault(c.locale);
    std::string program = "G90\nG1 X1000 F6000\n";
    for (int i = 0; i < 998; ++i)
        program += "F100\n";
    program += "G1 X1 ; Kommentar\nG1 Y1\n";
    Load(program);
    QTableWidget *t = wb_->tblRanges;
    ASSERT_GE(t->rowCount(), 3);
    EXPECT_EQ(t->item(0, 0)->text(), QStringLiteral("X"));
    EXPECT_EQ(t->item(0, 2)->text().toStdString(), c.limit);
    EXPECT_EQ(t->item(0, 4)->text().toStdString(), c.limit);
    EXPECT_EQ(t->item(1, 0)->text(), QStringLiteral("Y"));
    const QString summary = wb_->lblCheckSummary->text();
    EXPECT_TRUE(summary.startsWith(QString::fromUtf8(c.lines))) << summary.toStdString();
    QTreeWidgetItem *kind = wb_->lstResults->topLevelItem(wb_->lstResults->topLevelItemCount() - 1);
    kind->setExpanded(true);
    ASSERT_GE(kind->childCount(), 1);
    EXPECT_TRUE(kind->child(0)->text(0).startsWith(QString::fromUtf8(c.line)))
        << kind->child(0)->text(0).toStdString();
}

// The ranges cover the whole program, beyond the first move that leaves the
// limits too: the check goes on to the end.
TEST_F(WorkbenchTest, TravelRangesBeyondTheLimits)
{
    Load("G90\nG1 X1500 F6000\nG1 X0\nG1 Y1\n");
    QTableWidget *t = wb_->tblRanges;
    ASSERT_GE(t->rowCount(), 3);
    EXPECT_EQ(t->item(0, 0)->text(), QStringLiteral("X"));
    EXPECT_EQ(t->item(0, 2)->text(), QStringLiteral("1500,000"));
    EXPECT_EQ(t->item(0, 4)->text(), QStringLiteral("1000,000"));
    EXPECT_TRUE(wb_->lblCheckSummary->text().endsWith(QStringLiteral("Die Maschine hielte in Zeile 2 an")))
        << wb_->lblCheckSummary->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Locales, WorkbenchNumbers, ::testing::ValuesIn(kNumberCases),
                         [](const ::testing::TestParamInfo<NumberCase> &i) {
                             return std::string(i.param.name);
                         });

// Counts in the summary in the singular and the plural; where the real
// machine would stop.
struct SummaryCase {
    const char *name;
    uint64_t lines, blocks, errors, violations, warnings, halt;
    const char *counts;    // the summary from its beginning up to the run time
    const char *findings;  // after the run time
};

void PrintTo(const SummaryCase &c, std::ostream *os)
{
    *os << c.name;
}

const SummaryCase kSummaryCases[] = {
    {"One", 1, 1, 1, 1, 1, 0, "1 Zeile, 1 Satz,", " – 1 Fehler, 1 Grenzverletzung, 1 Warnung"},
    {"Two", 2, 2, 2, 2, 2, 0, "2 Zeilen, 2 Sätze,", " – 2 Fehler, 2 Grenzverletzungen, 2 Warnungen"},
    {"None", 0, 0, 0, 0, 0, 0, "0 Zeilen, 0 Sätze,", " – 0 Fehler, 0 Grenzverletzungen, 0 Warnungen"},
    {"Halt", 1000000, 999999, 1, 3, 45206, 333334, "1.000.000 Zeilen, 999.999 Sätze,",
     " – 1 Fehler, 3 Grenzverletzungen, 45.206 Warnungen. Die Maschine hielte in Zeile 333.334 an"},
};

class WorkbenchSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(WorkbenchSummary, CountsInSingularAndPluralAndWhereTheMachineStops)
{
    const SummaryCase &c = GetParam();
    TProgramCheckResult r;
    r.lines = c.lines;
    r.blocks = c.blocks;
    r.errorCount = c.errors;
    r.violationCount = c.violations;
    r.warningCount = c.warnings;
    r.haltLine = c.halt;
    r.runTimeMs = 61000;
    const std::string text = TCncWorkbench::SummaryText(r).toStdString();
    EXPECT_EQ(text.rfind(c.counts, 0), 0u) << text;
    const std::string tail = std::string(" Laufzeit ca. 1:01 bei 100 %") + c.findings;
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), tail.size())), tail) << text;
}

INSTANTIATE_TEST_SUITE_P(Counts, WorkbenchSummary, ::testing::ValuesIn(kSummaryCases),
                         [](const ::testing::TestParamInfo<SummaryCase> &i) {
                             return std::string(i.param.name);
                         });

// A long program with comments: the error and the limit violation at its
// end come first and whole, the warnings of one kind are one entry with
// their count and first lines, expanded to a bounded list of their lines;
// the filter and "Nächster Fehler" (button and F8) reach the errors.
TEST_F(WorkbenchTest, ErrorsFirstWarningsByKindFilterAndNextError)
{
    std::string program = "G91\nF100\n";
    for (int i = 0; i < 1200; ++i)
        program += "G1 X0.001 ; Kommentar\n";
    program += "G2 X10 Y0 I3 J0\nG1 X5000\n";  // lines 1203 and 1204
    Load(program);
    const TProgramCheckResult &r = wb_->LastCheck();
    ASSERT_EQ(r.warningCount, 1200u);
    ASSERT_GE(r.errorCount, 1u);
    ASSERT_GE(r.violationCount, 1u);
    QTreeWidget *list = wb_->lstResults;
    const size_t faults = r.errors.size() + r.violations.size();
    ASSERT_EQ(static_cast<size_t>(list->topLevelItemCount()), faults + 1) << "one entry for the warnings";
    std::vector<int> faultLines;
    for (size_t i = 0; i < faults; ++i) {
        const QString text = list->topLevelItem(static_cast<int>(i))->text(0);
        EXPECT_TRUE(text.startsWith(QStringLiteral("Zeile 1.20"))) << text.toStdString();
        faultLines.push_back(text.mid(6, text.indexOf(':') - 6).remove('.').toInt());
    }
    EXPECT_TRUE(std::is_sorted(faultLines.begin(), faultLines.end()));
    EXPECT_EQ(faultLines.front(), 1203);
    EXPECT_NE(std::find(faultLines.begin(), faultLines.end(), 1204), faultLines.end());

    QTreeWidgetItem *kind = list->topLevelItem(static_cast<int>(faults));
    EXPECT_EQ(kind->text(0).toStdString(), "Text nach ';' ignoriert: 1.200 Zeilen, zuerst 3, 4, 5 …");
    EXPECT_EQ(kind->childCount(), 0) << "its lines are made when it is expanded";
    kind->setExpanded(true);
    ASSERT_EQ(kind->childCount(), TCncWorkbench::kMaxKindLines + 1);
    EXPECT_EQ(kind->child(0)->text(0).toStdString(), "Zeile 3: Text nach ';' ignoriert: Kommentar");
    EXPECT_EQ(kind->child(TCncWorkbench::kMaxKindLines)->text(0).toStdString(), "… und 200 weitere Zeilen");
    wb_->show();
    emit list->itemClicked(kind->child(5), 0);
    EXPECT_EQ(wb_->ProgramView->selectedLine(), 7);

    // The filter by kind.
    EXPECT_EQ(wb_->cbResultFilter->objectName(), QStringLiteral("cbResultFilter"));
    EXPECT_FALSE(wb_->cbResultFilter->accessibleName().isEmpty());
    const auto visible = [&] {
        std::vector<int> shown;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (!list->topLevelItem(i)->isHidden())
                shown.push_back(i);
        return shown;
    };
    struct {
        TCncWorkbench::ResultFilter filter;
        const char *text;
        std::vector<int> shown;
    } const filters[] = {
        {TCncWorkbench::ResultFilter::Warnings, "Warnungen", {static_cast<int>(faults)}},
        {TCncWorkbench::ResultFilter::Errors, "Fehler", {}},
        {TCncWorkbench::ResultFilter::All, "Alle", {}},
    };
    for (const auto &f : filters) {
        wb_->SetResultFilter(f.filter);
        EXPECT_EQ(wb_->cbResultFilter->currentText().toStdString(), f.text);
        std::vector<int> want = f.shown;
        if (f.filter == TCncWorkbench::ResultFilter::Errors)
            for (size_t i = 0; i < faults; ++i)
                if (!list->topLevelItem(static_cast<int>(i))
                         ->text(0)
                         .contains(QStringLiteral("Verfahrgrenze verletzt")))
                    want.push_back(static_cast<int>(i));
        if (f.filter == TCncWorkbench::ResultFilter::All)
            for (int i = 0; i <= static_cast<int>(faults); ++i)
                want.push_back(i);
        EXPECT_EQ(visible(), want) << f.text;
    }

    // "Nächster Fehler" goes through the errors and violations and back to
    // the first; under the warnings' filter it shows them all again.
    EXPECT_EQ(wb_->btnNextError->text(), QStringLiteral("Nächster Fehler"));
    EXPECT_FALSE(wb_->btnNextError->accessibleName().isEmpty());
    ASSERT_TRUE(wb_->btnNextError->isEnabled());
    wb_->SetResultFilter(TCncWorkbench::ResultFilter::Warnings);
    for (size_t step = 0; step <= faults; ++step) {
        k418test::Click(wb_->btnNextError);
        const size_t i = step % faults;
        EXPECT_EQ(list->currentItem(), list->topLevelItem(static_cast<int>(i))) << step;
        EXPECT_EQ(wb_->ProgramView->selectedLine(), faultLines[i] - 1) << step;
    }
    EXPECT_EQ(wb_->cbResultFilter->currentIndex(), static_cast<int>(TCncWorkbench::ResultFilter::All));

    // F8 does the same from anywhere in the page.
    EXPECT_EQ(wb_->scNextError->key(), QKeySequence(Qt::Key_F8));
    page_->show();
    page_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page_));
    wb_->ProgramView->setFocus();
    QTest::keyClick(wb_->ProgramView, Qt::Key_F8);
    EXPECT_EQ(list->currentItem(), list->topLevelItem(faults > 1 ? 1 : 0));
}

// A clean program: the button has nothing to go to.
TEST_F(WorkbenchTest, NextErrorWithoutErrors)
{
    Load("G91\nG1 X1 F100 ; Kommentar\n");
    EXPECT_FALSE(wb_->btnNextError->isEnabled());
    EXPECT_FALSE(wb_->SelectNextError());
    ASSERT_EQ(wb_->lstResults->topLevelItemCount(), 1);
    EXPECT_EQ(wb_->lstResults->topLevelItem(0)->text(0).toStdString(),
              "Text nach ';' ignoriert: 1 Zeile (2)");
}

// ---- where the run is -------------------------------------------------------------------

TEST_F(WorkbenchTest, HighlightedLineFollowsTheFinishedBlocks)
{
    // Blocks on lines 2, 4 and 5 (1-based); line 3 is empty.
    Load("G91\nG1 X1 F600\n\nG1 X2\nG1 Y1\n");
    MachineRuns();
    // Without a run the page's refresh calls nothing.
    Tick();
    k418test::StartTrace();
    page_->PeriodicRefresh();
    EXPECT_TRUE(TraceLines().empty());
    page_->BitBtn2Click();
    ASSERT_TRUE(RunEnded()) << "all blocks handed over";

    struct Expect {
        int line;
        const char *text;
    } const steps[] = {{1, "Zeile 2 von 5"}, {3, "Zeile 4 von 5"}, {4, "Zeile 5 von 5"}};
    for (const Expect &e : steps) {
        SCOPED_TRACE(e.text);
        k418test::StartTrace();
        Tick();
        EXPECT_EQ(TraceLinesOf("K418Read2(").size(), 1u) << "one read of the count a tick";
        EXPECT_TRUE(page_->RunInProgress()) << "the machine still runs the blocks";
        EXPECT_EQ(wb_->ProgramView->currentLine(), e.line);
        EXPECT_EQ(wb_->lblRunLine->text().toStdString(), e.text);
        EXPECT_EQ(wb_->PathView->doneUpToLine(), e.line);
        EXPECT_TRUE(wb_->lblRunTime->text().contains(
            QString::fromStdString("Rest ca. " + FormatDuration(wb_->Timeline().RemainingMs(e.line, 100)))))
            << wb_->lblRunTime->text().toStdString();
        ASSERT_TRUE(NextBlockEnds());
    }
    Tick();
    EXPECT_TRUE(wb_->lblRunLine->text().startsWith(QStringLiteral("Lauf beendet")))
        << wb_->lblRunLine->text().toStdString();
    EXPECT_FALSE(page_->RunInProgress());
    // Nothing more is read once the run has ended.
    k418test::StartTrace();
    Tick();
    EXPECT_TRUE(TraceLinesOf("K418Read2(").empty());
}

// The count is read once when a run starts, before the runner sends a
// block: a block that ends before the first tick counts, and when BitBtn2
// starts again while blocks of the run before still wait, those come first.
TEST_F(WorkbenchTest, BlockCountBaseTakenWhenTheRunStarts)
{
    // Blocks on lines 2, 3 and 4 (1-based).
    Load("G91\nG1 X1 F600\nG1 X2\nG1 Y1\n");
    MachineRuns();
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        k418test::StartTrace();
        page_->BitBtn2Click();
        ASSERT_TRUE(RunEnded()) << "all blocks handed over";
        EXPECT_EQ(TraceLinesOf("K418Read2("),
                  std::vector<std::string>{"K418Read2(" + std::to_string(handle_) + ", " +
                                           std::to_string(K418_REG_BLOCKS_DONE) + ", out) = 0"})
            << "one read of the count at the start";
        EXPECT_LT(FirstOf("K418Read2("), FirstOf("K418DoIPL")) << "read before the first block";
    }
    // The lines the page shows, 0-based, from the first tick on: the first
    // run's first block has ended before it, its other two still wait, then
    // the second run's three blocks run.
    const int expected[] = {1, 1, 1, 2, 3};
    ASSERT_TRUE(NextBlockEnds());
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE("tick " + std::to_string(i));
        Tick();
        EXPECT_EQ(wb_->ProgramView->currentLine(), expected[i]);
        if (i + 1 < std::size(expected)) {
            ASSERT_TRUE(NextBlockEnds());
        }
    }
    ASSERT_TRUE(NextBlockEnds());
    Tick();
    EXPECT_FALSE(page_->RunInProgress());
}

// A block typed with BitBtn1 between two runs waits behind the first run's
// blocks and comes before the second run's.
TEST_F(WorkbenchTest, TypedBlockBetweenRunsComesBeforeTheNextRun)
{
    // Blocks on lines 2, 3 and 4 (1-based).
    Load("G91\nG1 X1 F600\nG1 X2\nG1 Y1\n");
    MachineRuns();
    page_->BitBtn2Click();
    ASSERT_TRUE(RunEnded());
    page_->edtCNC->setText(QStringLiteral("G1 Y5"));
    page_->BitBtn1Click();
    page_->BitBtn2Click();
    ASSERT_TRUE(RunEnded());
    // The first run's blocks on lines 2-4 (the first has ended before the
    // first tick), the typed block, then the second run's.
    const int expected[] = {1, 1, 1, 1, 2, 3};
    ASSERT_TRUE(NextBlockEnds());
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE("tick " + std::to_string(i));
        Tick();
        EXPECT_EQ(wb_->ProgramView->currentLine(), expected[i]);
        ASSERT_TRUE(NextBlockEnds());
    }
    Tick();
    EXPECT_FALSE(page_->RunInProgress());
}

// A block that ends before the first tick of its run counts.
TEST_F(WorkbenchTest, BlockThatEndsBeforeTheFirstTickCounts)
{
    Load("G91\nG1 X1 F600\nG1 X2\nG1 Y1\n");
    MachineRuns();
    page_->BitBtn2Click();
    ASSERT_TRUE(RunEnded());
    ASSERT_TRUE(NextBlockEnds());
    Tick();
    EXPECT_EQ(wb_->ProgramView->currentLine(), 2);
    EXPECT_EQ(wb_->lblRunLine->text().toStdString(), "Zeile 3 von 4");
}

// A check starts from the controller's set-points: those of the last tick
// when it read them, otherwise one read when the check starts; from zero
// when the page is not connected.
struct CheckStartCase {
    const char *name;
    bool connected;
    uint16_t tickSelector;  // 0: no tick yet
    size_t reads;           // K418GetAxArray calls when the check starts
    int32_t x, y;           // where the check begins, um
};

void PrintTo(const CheckStartCase &c, std::ostream *os)
{
    *os << c.name;
}

const CheckStartCase kCheckStarts[] = {
    {"TickReadTheSetPoints", true, K418_SEL_POSITION, 0, 7000, -3000},
    {"TickReadActualPositions", true, K418_SEL_ACTUAL, 1, 7000, -3000},
    {"NoTickYet", true, 0, 1, 7000, -3000},
    {"NotConnected", false, K418_SEL_POSITION, 0, 0, 0},
};

class WorkbenchCheckStart : public WorkbenchTest, public ::testing::WithParamInterface<CheckStartCase> {};

TEST_P(WorkbenchCheckStart, FromTheControllersSetPoints)
{
    const CheckStartCase &c = GetParam();
    std::unique_ptr<TfmK418CNC> other;
    TfmK418CNC *page = page_;
    if (!c.connected) {
        other.reset(NewPage(-1));
        page = other.get();
    }
    // The controller stands elsewhere than at zero.
    page_->Interpreter()->RunBlock("G92 X7 Y-3");
    Load("G91\nG1 X1 F100\n", page);
    TCncWorkbench *wb = page->Workbench();
    if (c.tickSelector != 0) {
        TStatusTick t;
        t.valid = true;
        t.selector = c.tickSelector;
        // Actual positions that differ from the set-points.
        for (int32_t &v : t.axes.Axis)
            v = 123456;
        if (c.tickSelector == K418_SEL_POSITION)
            K418GetAxArray(c.connected ? handle_ : -1, K418_SEL_POSITION, &t.axes);
        page->SetStatusTick(t);
        page->PeriodicRefresh();
    }
    int checks = 0;
    QObject::connect(wb, &TCncWorkbench::checkFinished, [&] { ++checks; });
    k418test::StartTrace();
    wb->StartCheck();
    ASSERT_TRUE(WaitUntil([&] { return checks == 1 && !wb->JobRunning(); }));
    const auto reads = TraceLinesOf("K418GetAxArray(");
    ASSERT_EQ(reads.size(), c.reads) << ::testing::PrintToString(reads);
    if (!reads.empty()) {
        EXPECT_EQ(reads[0].rfind("K418GetAxArray(" + std::to_string(handle_) + ", 129,", 0), 0u) << reads[0];
    }
    const TProgramCheckResult &r = wb->LastCheck();
    EXPECT_EQ(r.axes[0].min, c.x);
    EXPECT_EQ(r.axes[0].max, c.x + 1000);
    EXPECT_EQ(r.axes[1].min, c.y);
    EXPECT_EQ(r.axes[1].max, c.y);
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkbenchCheckStart, ::testing::ValuesIn(kCheckStarts),
                         [](const ::testing::TestParamInfo<CheckStartCase> &i) {
                             return std::string(i.param.name);
                         });

// The remaining time follows the override.
TEST_F(WorkbenchTest, RemainingTimeScaledByTheOverride)
{
    Load("G91\nG1 X10 F600\nG1 X10\n");
    MachineRuns();
    page_->BitBtn2Click();
    ASSERT_TRUE(RunEnded());
    const int64_t full = wb_->Timeline().RemainingMs(1, 100);
    ASSERT_GT(full, 1500);
    for (const int percent : {100, 50, 200}) {
        TStatusTick t;
        t.valid = true;
        K418GetStatus(handle_, &t.status);
        t.overridePercent = percent;
        page_->SetStatusTick(t);
        page_->PeriodicRefresh();
        EXPECT_TRUE(wb_->lblRunTime->text().contains(
            QString::fromStdString("Rest ca. " + FormatDuration(full * 100 / percent))))
            << percent << ": " << wb_->lblRunTime->text().toStdString();
    }
}

// A library that does not answer the count: the follower gives the last line
// sent (see the follower's own tests), and the label says so. A lost link:
// the label says so, with the last line the controller confirmed.
TEST_F(WorkbenchTest, RunLabelsWithAndWithoutTheCountAndAfterALostLink)
{
    Load("G91\nG1 X1 F600\nG1 X2\nF100\n");
    using Hold = TCncWorkbench::RunHold;
    struct {
        TRunPlace place;
        bool ended;
        Hold hold;
        const char *text;
    } const cases[] = {
        {{2, false, 0}, false, Hold::None, "Zuletzt gesendet: Zeile 3 von 4"},
        {{3, false, 0}, true, Hold::None, "Lauf beendet – Zuletzt gesendet: Zeile 4 von 4"},
        {{1, true, 0}, false, Hold::None, "Zeile 2 von 4"},
        {{1, true, 0}, false, Hold::LinkLost, "Verbindung verloren: zuletzt bestätigt Zeile 2 von 4"},
        {{2, false, 0}, false, Hold::LinkLost, "Verbindung verloren: zuletzt gesendet Zeile 3 von 4"},
        {{-1, false, 0}, false, Hold::LinkLost, "Verbindung verloren: keine Zeile bestätigt"},
        {{1, true, 0},
         true,
         Hold::LinkLost,
         "Lauf abgebrochen – Verbindung verloren: zuletzt bestätigt Zeile 2 von 4"},
    };
    for (const auto &c : cases) {
        wb_->ShowRun(c.place, 100, c.ended, c.hold);
        EXPECT_EQ(wb_->lblRunLine->text().toStdString(), c.text);
        if (c.hold == Hold::None) {
            EXPECT_EQ(wb_->ProgramView->currentLine(), c.place.line);
        }
    }
}

// Blocks that wait while the cycle is off: the workbench says so and the
// time does not count as running; with the cycle on it counts.
TEST_F(WorkbenchTest, RunWaitingForStartSaysSoAndDoesNotCountTheTime)
{
    Load("G91\nG1 X1 F600\nG1 X2\n");
    K418SimSetStatusOverride(handle_, 0, nullptr);
    K418SimSetSFStatusOverride(handle_, 0, 0);
    int64_t now = 1000000;
    wb_->Clock = [&] { return now; };
    page_->BitBtn2Click();
    ASSERT_TRUE(RunEnded());
    struct Step {
        int64_t passes;  // ms before the tick
        bool cycle;      // the cycle on at the tick
        bool waiting;    // "Zyklus steht" shown
        const char *time;
    } const steps[] = {
        {0, false, true, "Laufzeit 0:00"},     {10000, false, true, "Laufzeit 0:00"},
        {10000, true, false, "Laufzeit 0:00"}, {5000, true, false, "Laufzeit 0:05"},
        {3000, false, true, "Laufzeit 0:08"},  {20000, false, true, "Laufzeit 0:08"},
    };
    for (const Step &st : steps) {
        now += st.passes;
        if (st.cycle)
            K418ZyklusStart(handle_);
        else
            K418ZyklusStop(handle_);
        Tick();
        const std::string text = wb_->lblRunTime->text().toStdString();
        SCOPED_TRACE(text);
        EXPECT_EQ(text.find("Zyklus steht: Start drücken") != std::string::npos, st.waiting);
        EXPECT_NE(text.find(st.time), std::string::npos);
    }
}

// The link lost during a run: the page reads nothing more over it and the
// workbench shows the last line the controller confirmed and says that the
// link is lost, not the last line sent.
TEST_F(WorkbenchTest, LostLinkShowsTheLastConfirmedLine)
{
    std::string program = "G91\nF600\n";
    for (int i = 0; i < 40; ++i)
        program += "G1 X1\n";
    Load(program);
    MachineRuns();
    page_->BitBtn2Click();
    ASSERT_TRUE(RunEnded()) << "all blocks handed over";
    ASSERT_TRUE(NextBlockEnds());
    ASSERT_TRUE(NextBlockEnds());
    Tick();
    EXPECT_EQ(wb_->lblRunLine->text().toStdString(), "Zeile 5 von 42");

    K418SimSetIFCErr(handle_, K418_ERR_LINK);
    K418SimAdvance(1000);
    k418test::StartTrace();
    Tick();
    EXPECT_TRUE(TraceLinesOf("K418Read2(").empty()) << "nothing read over a lost link";
    EXPECT_EQ(wb_->lblRunLine->text().toStdString(),
              "Lauf abgebrochen – Verbindung verloren: zuletzt bestätigt Zeile 5 von 42");
    EXPECT_EQ(wb_->ProgramView->currentLine(), 4);
    EXPECT_FALSE(page_->RunInProgress());
    EXPECT_EQ(wb_->lblRunTime->text().indexOf(QStringLiteral("Override")), -1)
        << wb_->lblRunTime->text().toStdString();
}

// ---- run from a line ----------------------------------------------------------------------

struct FromLineCase {
    const char *name;
    const char *program;
    int line;                        // 1-based
    std::vector<std::string> axes;   // the confirmation's axis lines, X and Y
    const char *mode;                // in the confirmation
    std::vector<std::string> moves;  // beginnings of the motion calls, after "(<handle>, 8, "
};

void PrintTo(const FromLineCase &c, std::ostream *os)
{
    *os << c.name;
}

const std::string NV = std::to_string(K418_NO_VALUE);
const std::string Rest6 = ", " + NV + ", " + NV + ", " + NV + ", " + NV + ", " + NV + ", " + NV + "]";

const FromLineCase kFromLine[] = {
    {"AfterRelativeMoves",
     "G91\nG1 X10 F100\nG1 Y5\nG1 X-3\nG1 Y-1\n",
     4,
     {"X", "10", "Y", "5"},
     "relative Bemaßung (G91), Vorschub 100",
     {"[10000, 5000, 0, 0, 0, 0, 0, 0], 0, 1) = 0", "[-3000, " + NV + Rest6 + ", 100, 0) = 0",
      "[" + NV + ", -1000" + Rest6 + ", 100, 0) = 0"}},
    {"AfterAPreset",
     "G90\nG1 X5 F100\nG92 X100 Y-2\nG1 X101\n",
     4,
     {"X", "100", "Y", "-2"},
     "absolute Bemaßung (G90), Vorschub 100",
     {"[100000, -2000, 0, 0, 0, 0, 0, 0], 0, 1) = 0", "[101000, " + NV + Rest6 + ", 100, 1) = 0"}},
    {"AfterAnArc",
     "G90\nG1 X10 F100\nG3 X0 Y10 I-10 J0\nG1 X5 Y5\n",
     4,
     {"X", "0", "Y", "10"},
     "absolute Bemaßung (G90), Vorschub 100",
     {"[0, 10000, 0, 0, 0, 0, 0, 0], 0, 1) = 0", "[5000, 5000" + Rest6 + ", 100, 1) = 0"}},
    {"AtAnArc",
     "G90\nG1 X10 F100\nG3 X0 Y10 I-10 J0\n",
     3,
     {"X", "10", "Y", "0"},
     "absolute Bemaßung (G90), Vorschub 100",
     {"[10000, 0, 0, 0, 0, 0, 0, 0], 0, 1) = 0", "[0, 10000" + Rest6 + ", 100, 1, 0, 1, -10000, 0) = 0"}},
};

class WorkbenchFromLine : public WorkbenchTest, public ::testing::WithParamInterface<FromLineCase> {};

TEST_P(WorkbenchFromLine, ApproachThenExactlyTheBlocksFromThatLine)
{
    const FromLineCase &c = GetParam();
    Load(c.program);
    QString asked;
    int refused = 0;
    wb_->Confirm = [&](const QString &, const QString &text) {
        asked = text;
        return true;
    };
    wb_->Refuse = [&](const QString &) { ++refused; };
    int computed = 0;
    QObject::connect(wb_, &TCncWorkbench::lineStartFinished, [&] { ++computed; });
    wb_->ProgramView->setSelectedLine(c.line - 1);
    k418test::StartTrace();
    k418test::Click(wb_->btnRunFromLine);
    ASSERT_TRUE(WaitUntil([&] { return computed == 1; }));
    EXPECT_EQ(refused, 0);
    ASSERT_FALSE(asked.isEmpty());
    ASSERT_TRUE(RunEnded());

    const QLocale l;
    for (size_t i = 0; i + 1 < c.axes.size(); i += 2) {
        const QString line =
            QStringLiteral("%1:  %2 mm")
                .arg(QString::fromStdString(c.axes[i]), l.toString(std::stod(c.axes[i + 1]), 'f', 3));
        EXPECT_TRUE(asked.contains(line)) << line.toStdString() << " in\n" << asked.toStdString();
    }
    EXPECT_TRUE(asked.contains(QString::fromUtf8(c.mode))) << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("Zeile %1").arg(c.line)));

    const std::vector<std::string> moves = Moves();
    ASSERT_EQ(moves.size(), c.moves.size()) << ::testing::PrintToString(moves);
    for (size_t i = 0; i < moves.size(); ++i) {
        const std::string args = moves[i].substr(moves[i].find('(') + 1);
        EXPECT_EQ(args, std::to_string(handle_) + ", 8, " + c.moves[i]) << moves[i];
    }
    EXPECT_EQ(moves[0].rfind("K418DoIPLLin(", 0), 0u) << "the approach is a straight rapid move";
    EXPECT_TRUE(TraceLinesOf("K418SetAchsReg(").empty()) << "no preset of the lines before";
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkbenchFromLine, ::testing::ValuesIn(kFromLine),
                         [](const ::testing::TestParamInfo<FromLineCase> &i) {
                             return std::string(i.param.name);
                         });

TEST_F(WorkbenchTest, RunFromALineRefused)
{
    Load("G90\nG1 X1 F100\nG2 X10 Y0 I3 J0\nG1 X2\n");
    QStringList refusals;
    int asked = 0;
    wb_->Refuse = [&](const QString &text) { refusals << text; };
    wb_->Confirm = [&](const QString &, const QString &) { return ++asked, true; };
    int computed = 0;
    QObject::connect(wb_, &TCncWorkbench::lineStartFinished, [&] { ++computed; });

    // No line chosen.
    wb_->RunFromSelectedLine();
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_TRUE(refusals[0].contains(QStringLiteral("Zeile wählen"))) << refusals[0].toStdString();

    // An error before the line.
    wb_->ProgramView->setSelectedLine(3);
    wb_->RunFromSelectedLine();
    ASSERT_TRUE(WaitUntil([&] { return computed == 1; }));
    ASSERT_EQ(refusals.size(), 2);
    EXPECT_TRUE(refusals[1].contains(QStringLiteral("Vor Zeile 4"))) << refusals[1].toStdString();
    EXPECT_TRUE(refusals[1].contains(QStringLiteral("in Zeile 3"))) << refusals[1].toStdString();
    EXPECT_TRUE(refusals[1].contains(QStringLiteral("Fehler 3"))) << refusals[1].toStdString();

    // A run in progress.
    SetStatus(handle_, S0::QueueFull);
    page_->BitBtn2Click();
    ASSERT_TRUE(WaitUntil([] { return Count("K418GetStatus(") >= 1; }));
    wb_->ProgramView->setSelectedLine(1);
    wb_->RunFromSelectedLine();
    ASSERT_EQ(refusals.size(), 3);
    EXPECT_TRUE(refusals[2].contains(QStringLiteral("Während eines Programmlaufs")))
        << refusals[2].toStdString();
    EXPECT_FALSE(wb_->JobRunning());
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(Moves().empty());
    SetStatus(handle_, 0);
    ASSERT_TRUE(RunEnded());
}

// The start of a run from a line cuts a check in progress short; the check
// is done again afterwards.
TEST_F(WorkbenchTest, RunFromALineDuringACheckChecksAgainAfterwards)
{
    Load("G91\nG1 X1 F100\n");
    std::string big;
    for (int i = 0; i < 300000; ++i)
        big += i % 2 ? "G1 X-0.01\n" : "G1 X0.01 F6000\n";
    WriteFile(Path("prog.NC"), big);
    page_->SetProgramFile(Path("prog.NC"));
    ASSERT_TRUE(WaitUntil([&] { return wb_->ProgramView->lineCount() == 300000 && wb_->JobRunning(); }));
    ASSERT_FALSE(wb_->HasCheck());
    int asked = 0, checks = 0;
    wb_->Confirm = [&](const QString &, const QString &) { return ++asked, false; };
    QObject::connect(wb_, &TCncWorkbench::checkFinished, [&] { ++checks; });
    wb_->ProgramView->setSelectedLine(9);
    wb_->RunFromSelectedLine();
    ASSERT_TRUE(WaitUntil([&] { return checks == 1 && !wb_->JobRunning(); }));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(wb_->HasCheck());
    EXPECT_EQ(wb_->LastCheck().blocks, 300000u);
    EXPECT_TRUE(Moves().empty()) << "declined: nothing moves";
}

// ---- threads ---------------------------------------------------------------------------------

TEST_F(WorkbenchTest, ClosingThePageDuringACheckLeavesNoThreadBehind)
{
    Load("G91\nG1 X1 F100\n");
    const size_t before = Threads();
    std::string big;
    for (int i = 0; i < 400000; ++i)
        big += i % 2 ? "G1 X-0.01\n" : "G1 X0.01 F6000\n";
    WriteFile(Path("prog.NC"), big);
    page_->SetProgramFile(Path("prog.NC"));
    ASSERT_TRUE(WaitUntil([&] { return wb_->ProgramView->lineCount() == 400000 && wb_->JobRunning(); }));
    int finished = 0;
    QObject::connect(wb_, &TCncWorkbench::checkFinished, [&] { ++finished; });
    EXPECT_GT(Threads(), before) << "the check runs on a thread of its own";
    EXPECT_FALSE(wb_->pbCheck->isHidden()) << "the progress shows while the check runs";
    delete page_;
    page_ = nullptr;
    EXPECT_EQ(finished, 0) << "the check had not ended";
    EXPECT_LE(Threads(), before);
}

// ---- a picture for a reviewer ---------------------------------------------------------------

std::string PocketProgram()
{
    std::string p = "; Tasche 60 x 40 mm, zwei Ebenen\nG90\nF600\n";
    for (int level = 1; level <= 2; ++level) {
        const std::string z = std::to_string(-level);
        p += "G0 X10 Y5 Z2\nG1 Z" + z + " F150\nG1 X50 F600\nG3 X55 Y10 I0 J5\nG1 Y35\nG3 X50 Y40 I-5 J0\n";
        p += "G1 X10\nG3 X5 Y35 I0 J-5\nG1 Y10\nG3 X10 Y5 I5 J0\nG0 Z2\nG0 X30 Y12\nG1 Z" + z + " F150\n";
        p += "G2 X30 Y12 I0 J10 F400\n";
    }
    p += "G0 Z10 (Ende)\nG0 X0 Y0\n";
    return p;
}

TEST_F(WorkbenchTest, ScreenshotLoadedCheckedAndHalfRun)
{
    const QString dir = qEnvironmentVariableIsSet("K418_SHOTS_DIR") ? qEnvironmentVariable("K418_SHOTS_DIR")
                                                                    : QStringLiteral(K418_SHOTS_DEFAULT);
    QDir().mkpath(dir);
    // The size the page gets in the main window of 1024 x 768.
    page_->resize(720, 672);
    page_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page_));
    Load(PocketProgram());
    MachineRuns();
    page_->BitBtn2Click();
    const int half = static_cast<int>(wb_->LastCheck().blocks / 2);
    ASSERT_TRUE(WaitUntil([&] {
        K418SimAdvance(20);
        Tick();
        return BlocksDone() >= half;
    }));
    // The runner logs a block just after handing it over; on a slow machine
    // the controller may have ended blocks the log does not hold yet, and a
    // later tick places the line.
    EXPECT_TRUE(WaitUntil([&] {
        Tick();
        return wb_->ProgramView->currentLine() > 10;
    })) << wb_->ProgramView->currentLine();
    QApplication::processEvents();
    const QPixmap check = page_->grab();
    EXPECT_EQ(check.size(), QSize(720, 672));
    EXPECT_TRUE(check.save(dir + "/cncpage-check.png"));
    wb_->tabResults->setCurrentWidget(wb_->PathView);
    QApplication::processEvents();
    EXPECT_TRUE(page_->grab().save(dir + "/cncpage-path.png"));
}

}  // namespace
