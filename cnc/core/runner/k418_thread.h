// TK418Thread: runs a CNC program file on a worker thread.
//
// Each run reads the whole file, then hands its lines one by one to the CNC
// page's interpreter. Before each block it waits until the controller is
// ready for that kind of block (the rules of program_rules.h: G0..G3 while
// the queue is full, G74 and G92 while interpolation blocks are present or a
// special function is active, others never), polling the status every poll
// interval (100 ms) and checking the stop request after each sleep.
// A run ends after the last line, on a stop request (the pending block is not
// executed), or after its error report has returned (on the CNC page: when
// the error box has been closed). Free of Qt.
//
// A run may also begin at a later line, after blocks of its own (the approach
// to where that line begins); the next run after it begins at the first line
// again. Each run records which line each interpolation block came from.
//
// Single block: while it is on, the runner hands over one motion block (G0 to
// G3, G74) and then waits for the operator's next step before the following
// one; blocks without motion pass without a stop. The wait comes before the
// controller's own rule, which stays as it is. Switched off during a run, the
// run goes on at once.
#pragma once

#include "ExtThread.h"
#include "run_progress.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TK418CNC;

// Where a run begins: the blocks executed first, then the program from line
// firstLine (0-based) on.
struct TRunStart {
    std::vector<std::string> prelude;
    std::size_t firstLine = 0;
    // The controller's count of finished blocks, read before the run was
    // started (nullopt: not read); the base of the run's block log.
    std::optional<uint32_t> blocksDone = std::nullopt;
    // Single block from the first run's start on (a later run keeps what
    // SetSingleBlock last set).
    bool singleBlock = false;
};

class TK418Thread : public TExtThread {
public:
    // How a run reports the error that ends it (UTF-8 text), on the run's
    // own thread. The run ends when the call returns: the CNC page shows its
    // error box there, so the run ends when the box has been closed.
    using TErrorReport = std::function<void(const std::string &message)>;

    // Starts the first run at once. The interpreter is not owned: its owner
    // frees the runner first. Without onError errors go to stderr.
    TK418Thread(TK418CNC *interpreter, std::string programFile, TErrorReport onError,
                std::chrono::milliseconds pollInterval = std::chrono::milliseconds(100),
                TRunStart start = {});
    ~TK418Thread() override;

    TK418CNC *Interpreter() const { return interpreter_; }

    // The file of the next run (the current run keeps what it has read).
    std::string ProgramFile() const;
    void SetProgramFile(const std::string &path);
    // Where the next run begins (only the next one; later runs begin at the
    // first line).
    void SetNextStart(TRunStart start);

    // The lines of the blocks of the current or last run.
    const TRunBlockLog &BlockLog() const { return blockLog_; }
    // A block typed outside the program became an interpolation block.
    void NoteTypedBlock() { blockLog_.Typed(); }

    // Single block on or off; switched on during a run, the next motion block
    // waits for NextBlock. Any thread.
    void SetSingleBlock(bool on);
    bool SingleBlock() const { return singleBlock_.load(); }
    // Lets the next motion block go (single block). Any thread.
    void NextBlock();
    // The line (0-based) whose motion block waits for NextBlock; -1 when the
    // run does not wait for the operator.
    int64_t WaitingForStep() const { return stepLine_.load(); }
    // The line the run works on: parsed and waiting, or handed over last;
    // the count of lines once the run has handed over the last one; -1
    // before the first.
    int64_t PendingLine() const { return pendingLine_.load(); }

    // Also wakes a wait for the operator's next step.
    void Terminate() override;

protected:
    void Execute() override;

private:
    // Waits until the controller takes a block with this G word; answers
    // false when a stop request ended the wait.
    bool WaitForController(int32_t gWord);

    TK418CNC *const interpreter_;
    const TErrorReport onError_;
    const std::chrono::milliseconds pollInterval_;
    // Executes one block with the wait its G word asks for; false when a stop
    // request came first.
    bool RunLine(std::string_view text, uint32_t line);
    // Single block: waits until the operator lets the motion block of `line`
    // go, single block is switched off, or a stop request comes; false for
    // the stop request.
    bool WaitForStep(uint32_t line);

    std::atomic<bool> singleBlock_{false};
    std::mutex stepMutex_;
    std::condition_variable stepChanged_;
    bool stepAllowed_ = false;  // guarded by stepMutex_
    std::atomic<int64_t> stepLine_{-1};
    std::atomic<int64_t> pendingLine_{-1};

    mutable std::mutex fileMutex_;
    std::string programFile_;
    TRunStart nextStart_;
    TRunBlockLog blockLog_;
};
