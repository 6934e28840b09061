// The CNC page "Mini-CNC-Interpreter": executes one typed block at once
// (BitBtn1, or Enter in the edit field, which keeps a history for the up and
// down keys) or runs the program file on a worker thread (BitBtn2; pressed
// during a run it stops the run and starts again from the first line). The
// page owns its interpreter for its whole life and the runner from its first
// run on.
//
// Below these controls the workbench (cnc_workbench.h) shows the program
// file, checks it, draws its tool path, follows a run line by line and
// starts a run at a chosen line. The page reads the library's count of
// finished interpolation blocks (K418_REG_BLOCKS_DONE) once when a run
// starts, before the runner sends a block, and once per status tick while
// the run is in progress; a library that does not answer it gets the last
// line sent shown instead. While the link to the controller is lost (the
// tick's interface error negative, or the read failing with a link error)
// nothing is read and the workbench shows the last line the controller
// confirmed. Blocks that wait while the controller's cycle is off are shown
// as waiting for Start.
//
// The workbench's run controls act through the page: feed hold and resume
// are the status column's cycle calls, the abort stops the runner before it
// empties the controller's queue with the restart code for that, and single
// block is the runner's.
#pragma once

#include "fm_k418.h"
#include "k418codes.h"
#include "run_progress.h"

#include "program_check.h"

#include <QLineEdit>
#include <QList>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TCncWorkbench;
class TK418CNC;
class TK418Thread;
struct TRunStart;

class TfmK418CNC : public TfmK418 {
    Q_OBJECT
public:
    // settingsPath: the settings file that names the program file (section
    // "CNC", key "ProgramFile"); empty means the program's own ".INI".
    TfmK418CNC(QWidget *owner, TfmK418::HandleFn onGetHandle, const QString &settingsPath = {});
    // Stops and frees the runner (waiting for a run in progress), frees the
    // interpreter; the base then sends its restart code.
    ~TfmK418CNC() override;

    QLineEdit *edtCNC;
    TBitBtn *BitBtn1;
    TBitBtn *BitBtn2;
    TBitBtn *btnProgramFile;

    void BitBtn1Click();
    void BitBtn2Click();
    void btnProgramFileClick();

    // The program file in use: the setting, or "9042-NEU.NC" beside the
    // program file when none is stored.
    std::string ProgramFile() const;
    // Stores the choice in the settings file; the workbench shows the file.
    void SetProgramFile(const std::string &path);

    // Asks the user for a program file, starting at the current one; answers
    // an empty text when cancelled. A file dialog unless replaced (tests).
    std::function<QString(const QString &current)> ChooseProgramFile;

    TK418CNC *Interpreter() const { return interpreter_.get(); }
    TK418Thread *Runner() const { return runner_.get(); }

    // The workbench below the prescribed controls.
    TCncWorkbench *Workbench() const { return workbench_; }
    // The blocks executed from the edit field.
    const TBlockHistory &History() const { return history_; }
    // True while the runner runs, and after its end while the machine still
    // carries out the blocks of that run.
    bool RunInProgress() const;
    // Starts a run at `line` (0-based) after the prelude's blocks (the
    // approach), as BitBtn2 starts one at the first line.
    void StartRunAt(std::size_t line, std::vector<std::string> prelude);

    // Follows the run with the tick's data: the highlighted line, the times,
    // the live position in the picture.
    void PeriodicRefresh() override;

    // The restart code that ends the interpolation only: the motion ramps
    // down and the queue is emptied; the cycle is off afterwards.
    static constexpr int32_t kAbortRestartCode = k418::RestartCode::EndInterpolation;
    // Feed hold when the last tick saw the cycle on (or saw nothing), else
    // resume: K418ZyklusStop or K418ZyklusStart, as the status column's
    // buttons.
    void HoldOrResume();
    // Ends a run without asking: the runner stops and is waited for, then
    // the restart code empties the queue. Answers the line (0-based) the run
    // was ended at: the line of the first block that had not ended, else the
    // line the runner was about to hand over; -1 when there was no run.
    int64_t AbortRun();
    // Single block for this and later runs.
    void SetSingleBlock(bool on);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Shows another program file in the workbench.
    void ShowProgramFile();
    // Where a check begins: the controller's set-points (from the last tick
    // when it read them, else read once; zero when the page is not
    // connected) and the interpreter's mode and feed.
    TCheckState CheckStart() const;
    // The library's count of finished interpolation blocks; nullopt when it
    // does not answer it. `result`: the read's result code.
    std::optional<uint32_t> ReadBlocksDone(int32_t *result = nullptr) const;
    void StartRun(TRunStart start);
    // Keeps the division between program text and results in the settings
    // file when the operator moved it.
    void SaveSplitter() noexcept;

    std::string settingsPath_;
    QList<int> splitterSizes_;  // as read from the settings or last saved
    std::unique_ptr<TK418CNC> interpreter_;
    std::unique_ptr<TK418Thread> runner_;

    TCncWorkbench *workbench_ = nullptr;
    TBlockHistory history_;
    TRunFollower follower_;
    // The place of the last tick that read the count: what the controller
    // last confirmed, shown while the link is lost.
    TRunPlace lastPlace_;
    // A run was started and has not been seen to end.
    bool following_ = false;
    bool singleBlock_ = false;
};
