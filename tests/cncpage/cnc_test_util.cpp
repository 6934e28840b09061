/*
 * Implements the CNC page fixture. SetUp opens a ready simulated controller, points the thread
 * module at a log in the test folder, and builds the page on that folder's settings file. It
 * starts the trace only after that, so the construction calls stay out of it. Tests then load
 * programs, hand the page status ticks by hand, step simulated time one block at a time and wait
 * for the runner to finish. TearDown deletes the page before it resets the simulator.
 */
#include "cnc_test_util.h"

#include "ExtThread.h"
#include "cnc_workbench.h"
#include "fm_K418CNC.h"
#include "k418_thread.h"
#include "k418sim.h"
#include "program_loader.h"
#include "program_view.h"
#include "trace.h"

#include <QApplication>
#include <QThread>
#include <chrono>

namespace cnctest {

QMessageBox *VisibleBox()
{
    // Only a visible box counts, so a box that was closed but not yet deleted is not returned.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    return nullptr;
}

void CncPageTest::SetUp()
{
    handle_ = OpenReadyController();
    ASSERT_GE(handle_, 0);
    ASSERT_TRUE(dir_.isValid());
    ExtThreadModuleInit(Path("demo.THD"));
    page_ = NewPage(handle_);
    wb_ = page_->Workbench();
    k418test::StartTrace();
}

void CncPageTest::TearDown()
{
    delete page_;
    K418SimReset();
}

TfmK418CNC *CncPageTest::NewPage(int32_t handle)
{
    // The handle is captured by value, so a page made for another handle keeps answering that
    // handle.
    return new TfmK418CNC(
        nullptr, [handle] { return handle; }, QString::fromStdString(Path("demo.INI")));
}

std::string CncPageTest::Path(const char *name) const
{
    return dir_.filePath(QString::fromUtf8(name)).toStdString();
}

void CncPageTest::Load(const std::string &text, TfmK418CNC *page)
{
    page = page ? page : page_;
    const std::string path = Path("prog.NC");
    WriteFile(path, text);
    page->SetProgramFile(path);
    TCncWorkbench *wb = page->Workbench();
    // Waiting for the file's first line to be shown tells the new program apart from one shown
    // before. The wait also needs loading done, no job running and a check result.
    const QString first = QString::fromStdString(text.substr(0, text.find('\n')));
    ASSERT_TRUE(WaitUntil([&] {
        return !wb->Loader->isLoading() && wb->ProgramView->lineText(0) == first && !wb->JobRunning() &&
               wb->HasCheck();
    }));
}

void CncPageTest::Tick(TfmK418CNC *page, int32_t handle)
{
    page = page ? page : page_;
    // The default -2 means the fixture's own handle.
    handle = handle == -2 ? handle_ : handle;
    TStatusTick t;
    t.valid = true;
    t.selector = K418_SEL_POSITION;
    K418GetAxArray(handle, K418_SEL_POSITION, &t.axes);
    K418GetStatus(handle, &t.status);
    t.overridePercent = 100;
    t.interfaceError = K418GetIFCErr(handle);
    page->SetStatusTick(t);
    page->PeriodicRefresh();
}

int32_t CncPageTest::BlocksDone() const
{
    int32_t v = -1;
    K418Read2(handle_, K418_REG_BLOCKS_DONE, &v);
    return v;
}

bool CncPageTest::NextBlockEnds()
{
    const int32_t before = BlocksDone();
    // Gives up after 100000 simulated steps and returns false, so a run that stalls fails the test
    // instead of hanging it.
    for (int i = 0; i < 100000; ++i) {
        K418SimAdvance(1);
        if (BlocksDone() != before)
            return true;
    }
    return false;
}

void CncPageTest::MachineRuns()
{
    K418SimSetStatusOverride(handle_, 0, nullptr);
    K418SimSetSFStatusOverride(handle_, 0, 0);
    K418ZyklusStart(handle_);
}

bool CncPageTest::RunEnded() const
{
    return WaitUntil([&] { return page_->Runner() && page_->Runner()->Finished(); });
}

}  // namespace cnctest
