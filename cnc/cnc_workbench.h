// The CNC page's workbench: the program file's text, its check on a worker
// thread (progress, cancel, findings, travel ranges, run time), the tool
// path, where a run is in the program, and the start of a run at a chosen
// line.
//
// It makes no call on the program's connection: the page hands it what the
// status tick read and what the runner recorded, and starts the runs it asks
// for. The checks run on the program's own model of the controller, whatever
// library the program is connected through.
#pragma once

#include "program_check.h"
#include "run_progress.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class TProgramLoader;
class TProgramText;
class TProgramView;
class TToolPathView;

class TCncWorkbench : public QWidget {
    Q_OBJECT
public:
    explicit TCncWorkbench(QWidget *parent = nullptr);
    // Cancels a check in progress and waits for its thread.
    ~TCncWorkbench() override;

    // ---- set by the page ----
    // Where the axes stand and the interpreter's mode and feed now: where
    // a check begins.
    std::function<TCheckState()> StartState;
    // True while a program run is in progress.
    std::function<bool()> RunInProgress;
    // Starts a run at `line` (0-based) after the prelude's blocks.
    std::function<void(std::size_t line, std::vector<std::string> prelude)> StartRunAt;
    // Asks the operator; true for yes. A message box unless replaced (tests).
    std::function<bool(const QString &title, const QString &text)> Confirm;
    // Tells the operator why something was refused. A message box unless
    // replaced (tests).
    std::function<void(const QString &text)> Refuse;
    // The controller configuration file of the checks (empty: defaults),
    // asked for when a check starts.
    std::function<std::string()> ConfigPath;

    // Shows the file, loads it (again whenever it changes on disk) and
    // checks it once loaded.
    void LoadProgram(const QString &path);
    // Checks the program shown ("Prüfen").
    void StartCheck();
    // Cancels a check or a run-from-line computation and waits for it.
    void CancelJob();
    bool JobRunning() const { return job_.joinable(); }
    // "Ab Zeile starten" for the selected line.
    void RunFromSelectedLine();

    // ---- once per status tick ----
    // The machine's position (µm) for the picture.
    void ShowLivePosition(double x, double y, double z);
    // A run begins: its clock starts, the highlighted line follows it.
    void RunStarted();
    // Where the run is; `ended`: it is over and the machine stands.
    void ShowRun(const TRunPlace &place, int overridePercent, bool ended);

    // ---- what the last check found ----
    bool HasCheck() const { return checked_; }
    const TProgramCheckResult &LastCheck() const { return summary_; }
    const TRunTimeline &Timeline() const { return timeline_; }
    int LineCount() const;

    // Controls (object names as below).
    QLabel *lblProgramFile;
    QPushButton *btnCheck;
    QPushButton *btnCancelCheck;
    QProgressBar *pbCheck;
    QPushButton *btnRunFromLine;
    QLabel *lblCheckSummary;
    QLabel *lblCheckConfig;
    QLabel *lblRunLine;
    QLabel *lblRunTime;
    TProgramView *ProgramView;
    QTabWidget *tabResults;
    QListWidget *lstResults;
    QTableWidget *tblRanges;
    TToolPathView *PathView;
    TProgramLoader *Loader;

    // At most this many findings in the list and marks in the view.
    static constexpr int kMaxListed = 500;
    static constexpr int kMaxMarks = 20000;

signals:
    // A check ended (finished or cancelled) and its results are shown.
    void checkFinished();
    // A run-from-line computation ended (whatever came of it).
    void lineStartFinished();

private:
    struct JobResult;
    enum class JobKind { Check, LineStart };

    void Loaded(const QString &path, int lines);
    void LoadFailed(const QString &path, const QString &message);
    void StartJob(JobKind kind, uint64_t line);
    Q_INVOKABLE void JobDone();
    void ShowProgress();
    void ApplyCheck(JobResult &r);
    // Refuses a run from a line while a program runs; true when it did.
    bool RefusedDuringRun();
    void ApplyLineStart(JobResult &r);
    void FillRanges(const TProgramCheckResult &r);
    void SelectLine(int line);
    void ShowIdleState();
    TProgramCheckOptions Options() const;

    std::shared_ptr<const TProgramText> program_;
    std::shared_ptr<const TToolPath> path_;
    TProgramCheckResult summary_;  // without path and block times
    TRunTimeline timeline_;
    bool checked_ = false;
    bool checkAfterJob_ = false;

    std::thread job_;
    JobKind jobKind_ = JobKind::Check;
    std::atomic<bool> cancel_{false};
    std::atomic<uint64_t> progressDone_{0};
    std::atomic<uint64_t> progressTotal_{0};
    std::mutex resultMutex_;
    std::unique_ptr<JobResult> result_;
    QTimer progressTimer_;

    QElapsedTimer runClock_;
    int64_t runLine_ = -1;
};
