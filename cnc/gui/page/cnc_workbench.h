// The CNC page's workbench: the program file's text, its check on a worker
// thread (progress, cancel, findings, travel ranges, run time), the tool
// path, where a run is in the program, and the start of a run at a chosen
// line, the operator's run controls (hold and resume, abort, single block)
// and finding a text or a line in the program.
//
// It makes no call on the program's connection: the page hands it what the
// status tick read and what the runner recorded, and starts the runs it asks
// for. The checks run on the program's own model of the controller, whatever
// library the program is connected through.
#pragma once

#include "program_check.h"
#include "run_progress.h"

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

class QCheckBox;
class QComboBox;
class QLineEdit;
class QLabel;
class QSplitter;
class QProgressBar;
class QPushButton;
class QShortcut;
class QTabWidget;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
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
    // Milliseconds of a monotonic clock, for the run time. The steady clock
    // unless replaced (tests).
    std::function<int64_t()> Clock;
    // Feed hold or resume of the run, after the cycle state of the last tick.
    std::function<void()> HoldOrResume;
    // Ends the run (asked for after the operator confirmed): the runner
    // stops sending, the controller's queue is emptied. Answers the line
    // (0-based) at which the run was ended, -1 when none is known.
    std::function<int64_t()> AbortRun;
    // Single block switched on or off.
    std::function<void(bool on)> SingleBlockChanged;
    // Lets the next motion block go in single block.
    std::function<void()> NextBlock;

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
    // What keeps a run from going on.
    enum class RunHold {
        None,
        // Blocks wait while the controller's cycle is off: nothing moves
        // until Start is pressed; the time does not count as running.
        CycleOff,
        // The link to the controller is lost: the place shown is the last
        // one the controller confirmed.
        LinkLost,
    };
    // Where the run is; `ended`: it is over and the machine stands.
    void ShowRun(const TRunPlace &place, int overridePercent, bool ended, RunHold hold = RunHold::None);
    // The state of the run controls: a run in progress, the cycle on (from
    // the tick), and the line whose motion block waits for "Nächster Satz"
    // (-1: none).
    void ShowRunControls(bool running, bool cycleOn, int64_t stepLine);
    // "Programm abbrechen": asks, then ends the run and shows where.
    void AbortAsked();
    // The run was ended at `line` (0-based, -1 unknown): said, and the line
    // selected for "Ab Zeile starten".
    void ShowAborted(int64_t line);

    // ---- finding ----
    // The next or previous line holding the text of edtFind, searched on a
    // worker thread from the selected line on; the line found is selected.
    void FindNext();
    void FindPrevious();
    bool SearchRunning() const { return search_.joinable(); }
    // Selects line `line` (1-based) and shows it; false outside the program.
    bool GoToLine(int64_t line);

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
    // Between the program text and the results; the page keeps its sizes.
    QSplitter *splWorkbench;
    TProgramView *ProgramView;
    QTabWidget *tabResults;
    // The findings: errors and limit violations first, each on its own and
    // in line order; then one entry per kind of warning with its count and
    // first lines, whose lines show when it is expanded.
    QTreeWidget *lstResults;
    // Which findings the list shows: all, errors, limit violations, warnings.
    QComboBox *cbResultFilter;
    // Selects the next error or limit violation (also F8).
    QPushButton *btnNextError;
    QShortcut *scNextError;
    QTableWidget *tblRanges;
    TToolPathView *PathView;
    TProgramLoader *Loader;

    // At most this many marks in the view; at most this many kinds of
    // warning in the list (the rest in one entry), and this many lines under
    // an expanded kind.
    static constexpr int kMaxMarks = 20000;
    static constexpr int kMaxWarningKinds = 100;
    static constexpr int kMaxKindLines = 1000;

    // The filter's choices, in cbResultFilter's order.
    enum class ResultFilter { All, Errors, Violations, Warnings };
    void SetResultFilter(ResultFilter filter);
    // Selects the next error or limit violation after the selected one (in
    // line order, from the first again after the last) and its line in the
    // text; false when there is none.
    bool SelectNextError();

    // The run controls: feed hold and resume (one button whose caption
    // follows the cycle), abort, single block and its next step.
    QPushButton *btnHold;
    QPushButton *btnAbortRun;
    QCheckBox *cbSingleBlock;
    QPushButton *btnNextBlock;
    // Beside them: the line that waits for "Nächster Satz", and the blocks
    // of the run before that still run ahead of this one's.
    QLabel *lblRunNote;
    // Finding a text and going to a line.
    QLineEdit *edtFind;
    QPushButton *btnFindPrevious;
    QPushButton *btnFindNext;
    QLabel *lblFindResult;
    QLineEdit *edtGoToLine;
    QShortcut *scFind;
    QShortcut *scFindNext;
    QShortcut *scFindPrevious;
    QShortcut *scGoToLine;

    // Numbers of the workbench's texts: counts and line numbers grouped only
    // where the group separator cannot be read as a decimal separator; the
    // locale's digits and signs otherwise. Millimetres as the window's other
    // numbers: the locale's decimal separator, no grouping.
    static QString FormatCount(uint64_t n);
    static QString FormatMillimetres(int32_t um);
    // "1 Zeile", "2 Zeilen".
    static QString CountOf(uint64_t n, const QString &one, const QString &many);
    // The check's summary line: lines, blocks, run time, the counts of the
    // findings, and where the real machine would stop.
    static QString SummaryText(const TProgramCheckResult &r);

signals:
    // A check ended (finished or cancelled) and its results are shown.
    void checkFinished();
    // A run-from-line computation ended (whatever came of it).
    void lineStartFinished();
    // A search ended; `line` is the line found (0-based), -1 none.
    void searchFinished(qint64 line);

private:
    struct JobResult;
    enum class JobKind { Check, LineStart };

    void Loaded(const QString &path, int lines);
    void LoadFailed(const QString &path, const QString &message);
    void StartJob(JobKind kind, uint64_t line);
    Q_INVOKABLE void JobDone();
    Q_INVOKABLE void SearchDone();
    void StartSearch(bool forward);
    void CancelSearch();
    void ShowProgress();
    void ApplyCheck(JobResult &r);
    // Refuses a run from a line while a program runs; true when it did.
    bool RefusedDuringRun();
    void ApplyLineStart(JobResult &r);
    void FillRanges(const TProgramCheckResult &r);
    void FillFindings(const TProgramCheckResult &r);
    void ExpandKind(QTreeWidgetItem *item);
    void ApplyFilter();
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

    // The warnings of the last check by kind: indices into summary_.warnings.
    struct WarningKind {
        QString name;
        std::vector<uint32_t> messages;
    };
    std::vector<WarningKind> warningKinds_;

    // The run's time: what counted as running up to the last tick, and when
    // that tick was (Clock); -1 before the first.
    int64_t runMs_ = 0;
    int64_t lastTickMs_ = -1;
    bool running_ = false;
    RunHold lastHold_ = RunHold::None;
    int64_t runLine_ = -1;
    // The line that waits for "Nächster Satz", -1 none.
    int64_t stepLine_ = -1;

    std::thread search_;
    std::atomic<bool> searchCancel_{false};
    std::mutex searchMutex_;
    struct SearchResult {
        int64_t line = -1;
        int64_t from = -1;
        bool forward = true;
        bool done = false;
    } searchResult_;  // guarded by searchMutex_
};
