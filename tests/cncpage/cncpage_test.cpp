// The CNC page: its controls, single blocks, runs, the program file setting
// and its destruction during a run and while the runner's error box is open.
#include "ExtThread.h"
#include "cnc_test_util.h"
#include "filenames.h"
#include "fm_K418CNC.h"
#include "gui_helpers.h"
#include "inifile.h"
#include "k418_cnc.h"
#include "k418_thread.h"
#include "k418codes.h"
#include "k418sim.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <memory>

using namespace cnctest;
using k418test::TraceLines;
using k418test::TraceLinesOf;

namespace {

namespace S0 = k418::Status0;

// This fixture is declared in the unnamed namespace, so TEST_F in this file finds it before
// cnctest::CncPageTest. It also keeps the settings path and reads the thread log.
class CncPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        handle_ = OpenReadyController();
        ASSERT_GE(handle_, 0);
        ASSERT_TRUE(dir_.isValid());
        settings_ = Path("demo.INI");
        ExtThreadModuleInit(Path("demo.THD"));
        const int32_t h = handle_;
        // The page reads its settings from the test folder, and the trace starts only after the
        // page is built.
        page_ = new TfmK418CNC(
            nullptr, [h] { return h; }, QString::fromStdString(settings_));
        k418test::StartTrace();
    }
    void TearDown() override
    {
        delete page_;
        K418SimReset();
    }
    std::string Path(const char *name) const { return dir_.filePath(QString::fromUtf8(name)).toStdString(); }
    // Stores a program file for the page.
    std::string UseProgram(const std::string &text)
    {
        const std::string path = Path("prog.NC");
        WriteFile(path, text);
        page_->SetProgramFile(path);
        return path;
    }
    // Reads one key from the thread log's section named after the thread id. An absent key gives
    // "".
    std::string Log(uint32_t id, const char *key) const
    {
        return TMyINIFile(Path("demo.THD")).ReadString(std::to_string(id), key, "");
    }
    bool RunEnded() const
    {
        return WaitUntil([&] { return page_->Runner() && page_->Runner()->Finished(); });
    }

    QTemporaryDir dir_;
    std::string settings_;
    // What a run that sends nothing leaves in the trace: the one read of
    // the count of finished blocks when it starts.
    std::vector<std::string> CountReadOnly() const
    {
        // The handle and the register number are filled in at run time, so the expected line
        // follows the fixture's controller.
        return {"K418Read2(" + std::to_string(handle_) + ", " + std::to_string(K418_REG_BLOCKS_DONE) +
                ", out) = 0"};
    }

    int32_t handle_ = -1;
    TfmK418CNC *page_ = nullptr;
};

TEST_F(CncPageTest, ControlsAsDesigned)
{
    EXPECT_EQ(page_->Label1->text(), QStringLiteral("Mini-CNC-Interpreter"));
    EXPECT_TRUE(page_->lblIFCErr->isHidden());
    EXPECT_TRUE(page_->RichEdit1->toPlainText().isEmpty());
    EXPECT_EQ(page_->findChild<QLineEdit *>(QStringLiteral("edtCNC")), page_->edtCNC);
    EXPECT_EQ(page_->edtCNC->size(), QSize(601, 26));
    EXPECT_TRUE(page_->edtCNC->text().isEmpty());
    EXPECT_EQ(page_->BitBtn1->objectName(), QStringLiteral("BitBtn1"));
    EXPECT_EQ(page_->BitBtn1->text(), QStringLiteral("BitBtn1"));
    EXPECT_EQ(page_->BitBtn2->text(), QStringLiteral("BitBtn2"));
    EXPECT_EQ(page_->BitBtn1->size(), QSize(75, 25));
    EXPECT_EQ(page_->btnProgramFile->objectName(), QStringLiteral("btnProgramFile"));
    EXPECT_EQ(page_->btnProgramFile->text(), QStringLiteral("..."));
    EXPECT_EQ(page_->Interpreter()->ControllerHandle(), handle_);
    EXPECT_EQ(page_->Runner(), nullptr);
}

TEST_F(CncPageTest, SingleBlocksFromTheEdit)
{
    page_->show();
    k418test::Click(page_->BitBtn1);  // empty edit: nothing is sent
    EXPECT_TRUE(TraceLines().empty());

    page_->edtCNC->setText(QStringLiteral("G90"));
    k418test::Click(page_->BitBtn1);
    // G90 only switches the mode: no call is sent, but Absolute now reads 1.
    EXPECT_TRUE(TraceLines().empty());
    EXPECT_EQ(page_->Interpreter()->Absolute(), 1);

    // Lower case words are accepted. X10 is traced as 10000 and F500 as the feed 500.
    page_->edtCNC->setText(QStringLiteral("g1 x10 f500"));
    k418test::Click(page_->BitBtn1);
    const auto moves = TraceLinesOf("K418DoIPLLin(");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_NE(moves[0].find("[10000, "), std::string::npos) << moves[0];
    EXPECT_NE(moves[0].find("], 500, 1) = "), std::string::npos) << moves[0];
    EXPECT_TRUE(page_->lblIFCErr->isHidden());
}

TEST_F(CncPageTest, BitBtn2StartsARunAndAgainAfterItsEnd)
{
    UseProgram("G1X10\r\nG1X20\r\n");
    page_->BitBtn2Click();
    ASSERT_NE(page_->Runner(), nullptr);
    // The thread id names the log section that the ThreadName and ThreadStarted keys are read
    // from.
    const uint32_t first = page_->Runner()->ThreadID();
    EXPECT_EQ(Log(first, "ThreadName"), "TK418Thread_" + std::to_string(first));
    EXPECT_NE(Log(first, "ThreadStarted"), "");
    ASSERT_TRUE(RunEnded());
    EXPECT_EQ(TraceLinesOf("K418DoIPLLin(").size(), 2u);

    TK418Thread *runner = page_->Runner();
    // A click after the end reuses the same runner object under a new thread id, and the old id's
    // section gets ThreadStopped.
    page_->BitBtn2Click();
    EXPECT_EQ(page_->Runner(), runner) << "the runner is reused";
    EXPECT_NE(page_->Runner()->ThreadID(), first);
    EXPECT_NE(Log(first, "ThreadStopped"), "");
    ASSERT_TRUE(RunEnded());
    const auto moves = TraceLinesOf("K418DoIPLLin(");
    ASSERT_EQ(moves.size(), 4u);
    // moves[2] is the second run's first move, X10 again, so 10000.
    EXPECT_NE(moves[2].find("[10000, "), std::string::npos) << "again from the first line";
}

TEST_F(CncPageTest, BitBtn2DuringARunRestartsFromTheFirstLine)
{
    UseProgram("G1X10\r\nG1X20\r\n");
    // QueueFull keeps the runner polling the status without sending any move, so the second click
    // lands in the middle of a run.
    SetStatus(handle_, S0::QueueFull);
    page_->BitBtn2Click();
    // At least one status read shows that the runner has reached its wait.
    ASSERT_TRUE(WaitUntil([] { return Count("K418GetStatus(") >= 1; }));
    const uint32_t old = page_->Runner()->ThreadID();
    page_->BitBtn2Click();
    const uint32_t now = page_->Runner()->ThreadID();
    EXPECT_NE(now, old);
    EXPECT_NE(Log(old, "ThreadStopped"), "");
    EXPECT_EQ(Log(now, "ThreadName"), "TK418Thread_" + std::to_string(now));
    // The first run was stopped before it sent anything.
    EXPECT_EQ(Count("K418DoIPLLin("), 0);
    // Clearing the override lets the new run send both lines, starting with X10.
    SetStatus(handle_, 0);
    ASSERT_TRUE(RunEnded());
    const auto moves = TraceLinesOf("K418DoIPLLin(");
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_NE(moves[0].find("[10000, "), std::string::npos);
}

TEST_F(CncPageTest, ProgramFileSettingAndChooser)
{
    // With no file chosen yet, the page uses the resolved default name.
    EXPECT_EQ(page_->ProgramFile(), ResolveProgramFileName("9042-NEU.NC"));

    const std::string chosen = Path("anders.NC");
    QString offered;
    // The chooser is replaced: it records the file it is offered and returns chosen.
    page_->ChooseProgramFile = [&](const QString &current) {
        offered = current;
        return QString::fromStdString(chosen);
    };
    k418test::Click(page_->btnProgramFile);
    EXPECT_EQ(offered.toStdString(), ResolveProgramFileName("9042-NEU.NC"));
    // The choice is stored in the settings file under section CNC, key ProgramFile.
    EXPECT_EQ(TMyINIFile(settings_).ReadString("CNC", "ProgramFile", ""), chosen);
    EXPECT_EQ(page_->ProgramFile(), chosen);

    page_->ChooseProgramFile = [](const QString &) { return QString(); };  // cancelled
    k418test::Click(page_->btnProgramFile);
    // The empty answer leaves the chosen file in place.
    EXPECT_EQ(page_->ProgramFile(), chosen);

    // The error box names the file in use.
    page_->BitBtn2Click();
    // anders.NC was never written, so the run cannot open it.
    ASSERT_TRUE(WaitUntil([] { return VisibleBox() != nullptr; }));
    EXPECT_EQ(VisibleBox()->text().toStdString(), "Datei " + chosen + " kann nicht geöffnet werden");
    VisibleBox()->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(RunEnded());
    // The failed run leaves only the count read made at its start.
    EXPECT_EQ(TraceLines(), CountReadOnly()) << "nothing is sent";
}

// The page binds the runner's error report to the error box: the run ends
// only when the box is closed, nothing is sent, and BitBtn2 retries.
TEST_F(CncPageTest, RunErrorsShowTheErrorBoxAndBitBtn2Retries)
{
    // fehlt.NC is never created, and ordner.NC is made a folder, so neither can be opened as a
    // program.
    for (const char *name : {"fehlt.NC", "ordner.NC"}) {
        SCOPED_TRACE(name);
        // The trace is restarted for each case, so each case compares only its own calls.
        k418test::StartTrace();
        const std::string file = Path(name);
        const bool folder = std::string(name) == "ordner.NC";
        if (folder) {
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(file)));
        }
        page_->SetProgramFile(file);
        page_->BitBtn2Click();
        ASSERT_TRUE(WaitUntil([] { return VisibleBox() != nullptr; }));
        QMessageBox *box = VisibleBox();
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Fehler"));
        EXPECT_EQ(box->text().toStdString(), "Datei " + file + " kann nicht geöffnet werden");
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        // The short wait gives a runner that did not wait for the box time to finish, which the
        // next check would catch.
        QThread::msleep(20);
        EXPECT_FALSE(page_->Runner()->Finished()) << "the run ends when the box is closed";
        box->button(QMessageBox::Ok)->click();
        ASSERT_TRUE(RunEnded());
        EXPECT_EQ(TraceLines(), CountReadOnly()) << "nothing is sent";

        if (folder) {
            // The folder is removed so that the same path can then be written as a file.
            ASSERT_TRUE(QDir().rmdir(QString::fromStdString(file)));
        }
        WriteFile(file, "G1X10\r\n");
        // A retry with a readable file sends its one move and shows no box.
        page_->BitBtn2Click();
        ASSERT_TRUE(RunEnded());
        EXPECT_EQ(Count("K418DoIPLLin("), 1);
        EXPECT_EQ(VisibleBox(), nullptr);
    }
}

TEST_F(CncPageTest, TheShippedExampleRunsThroughEveryKindOfBlock)
{
    // No SetProgramFile call comes here, so the run uses the page's default file, the resolved
    // example.
    ASSERT_TRUE(QFile::exists(QString::fromStdString(ResolveProgramFileName("9042-NEU.NC"))));
    page_->BitBtn2Click();
    ASSERT_TRUE(RunEnded());
    EXPECT_EQ(VisibleBox(), nullptr);
    for (const char *call :
         {"K418DoAxisRef(", "K418SetAchsReg(", "K418DoIPLLin(", "K418DoIPLCW(", "K418DoIPLCCW("})
        EXPECT_GT(Count(call), 0) << call;
}

TEST_F(CncPageTest, ClosingThePageDuringARunStopsTheRunnerBeforeTheRestartCode)
{
    UseProgram("G1X10\r\n");
    SetStatus(handle_, S0::QueueFull);
    page_->BitBtn2Click();
    // Two status reads make sure the runner has gone round its wait at least once.
    ASSERT_TRUE(WaitUntil([] { return Count("K418GetStatus(") >= 2; }));
    delete page_;
    page_ = nullptr;
    const auto lines = TraceLines();
    // Looks for the restart call with this handle and the code 65283. It has to be the last traced
    // line.
    const int restart = Find(lines, "K418Restart(", std::to_string(handle_) + ", 65283)");
    ASSERT_GE(restart, 0);
    EXPECT_EQ(restart, static_cast<int>(lines.size()) - 1) << "nothing of the runner after the restart code";
    EXPECT_EQ(Count("K418DoIPLLin("), 0);
    // The trace has not grown after 30 ms, so nothing of the runner is sent after the page is
    // gone.
    QThread::msleep(30);
    EXPECT_EQ(TraceLines().size(), lines.size());
}

TEST_F(CncPageTest, ClosingThePageWhileTheRunnersErrorBoxIsOpenWaitsForTheBox)
{
    page_->SetProgramFile(Path("fehlt.NC"));
    page_->BitBtn2Click();
    ASSERT_TRUE(WaitUntil([] { return VisibleBox() != nullptr; }));
    // While the page is being destroyed, the box must still take a click.
    bool clicked = false;
    // Checks again every 10 ms until a box shows, then clicks Ok. delete page_ returns only after
    // the click, so the destruction must keep serving events for these timers to fire.
    std::function<void()> closeBox = [&] {
        if (QMessageBox *box = VisibleBox()) {
            k418test::Click(box->button(QMessageBox::Ok));
            clicked = true;
        } else {
            QTimer::singleShot(10, closeBox);
        }
    };
    QTimer::singleShot(50, closeBox);
    delete page_;
    page_ = nullptr;
    EXPECT_TRUE(clicked);
    EXPECT_EQ(VisibleBox(), nullptr);
    // Closing the page sent exactly one restart call.
    EXPECT_EQ(TraceLinesOf("K418Restart(").size(), 1u);
}

}  // namespace
