#include "k418_thread.h"

#include "errors.h"
#include "k418.h"
#include "k418_cnc.h"
#include "k418codes.h"
#include "program_rules.h"
#include "translate.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

TK418Thread::TK418Thread(TK418CNC *interpreter, std::string programFile, TErrorReport onError,
                         std::chrono::milliseconds pollInterval, TRunStart start)
    : TExtThread(smSuspended, "TK418Thread"),
      interpreter_(interpreter),
      onError_(std::move(onError)),
      pollInterval_(pollInterval),
      programFile_(std::move(programFile)),
      nextStart_(std::move(start))
{
    singleBlock_.store(nextStart_.singleBlock);
    // Created suspended so that the run sees a complete object.
    Resume();
}

TK418Thread::~TK418Thread()
{
    // Execute uses this object's members: stop the run before they go.
    CloseThread();
}

std::string TK418Thread::ProgramFile() const
{
    std::lock_guard<std::mutex> lock(fileMutex_);
    return programFile_;
}

void TK418Thread::SetProgramFile(const std::string &path)
{
    std::lock_guard<std::mutex> lock(fileMutex_);
    programFile_ = path;
}

namespace {

// A link to the controller that timed out or broke, or one that may only
// watch, ends the run with the interface error: every later call would fail
// as well.
void EndIfLinkLost(int32_t result)
{
    if (!k418::LinkLost(result) && result != K418_ERR_OBSERVER)
        return;
    char text[512] = {};
    K418GetIFCErrString(result, text, sizeof text - 1);
    throw Exception(k418::Filled(k418::Translated("TK418Thread", "Interface-Fehler: %1 (%2)"),
                                 {std::to_string(result), text}));
}

}  // namespace

void TK418Thread::SetNextStart(TRunStart start)
{
    std::lock_guard<std::mutex> lock(fileMutex_);
    nextStart_ = std::move(start);
}

bool TK418Thread::WaitForController(int32_t gWord)
{
    const k418program::BlockWait kind = k418program::WaitKind(gWord);
    if (kind == k418program::BlockWait::None)
        return true;
    const int32_t handle = interpreter_->ControllerHandle();
    for (;;) {
        ControllerStatus status{};
        EndIfLinkLost(K418GetStatus(handle, &status));
        SpecialFunctionStatus special{};
        if (k418program::NeedsSpecialFunctionStatus(kind))
            EndIfLinkLost(K418GetSFStatus(handle, &special));
        if (k418program::ControllerReady(kind, status, special))
            return true;
        if (!SleepFor(pollInterval_))
            return false;
    }
}

void TK418Thread::SetSingleBlock(bool on)
{
    {
        const std::lock_guard<std::mutex> lock(stepMutex_);
        // Switched on, the next motion block waits for the operator.
        if (on && !singleBlock_.load())
            stepAllowed_ = false;
        singleBlock_.store(on);
    }
    stepChanged_.notify_all();
}

void TK418Thread::NextBlock()
{
    {
        const std::lock_guard<std::mutex> lock(stepMutex_);
        stepAllowed_ = true;
    }
    stepChanged_.notify_all();
}

void TK418Thread::Terminate()
{
    TExtThread::Terminate();
    {
        // Taking the lock orders the stop request before the waiter's check.
        const std::lock_guard<std::mutex> lock(stepMutex_);
    }
    stepChanged_.notify_all();
}

bool TK418Thread::WaitForStep(uint32_t line)
{
    std::unique_lock<std::mutex> lock(stepMutex_);
    if (!singleBlock_.load())
        return !Terminated();
    if (!stepAllowed_) {
        stepLine_.store(line);
        // Polled as well, so that a stop request is seen within one poll
        // interval whatever wakes the wait.
        while (!stepAllowed_ && singleBlock_.load() && !Terminated())
            stepChanged_.wait_for(lock, pollInterval_);
        stepLine_.store(-1);
    }
    // The step is used up by this block.
    stepAllowed_ = false;
    return !Terminated();
}

bool TK418Thread::RunLine(std::string_view text, uint32_t line)
{
    // The runner's own word table: a single block from the page never mixes
    // with it, and the page waits at most for one library call.
    const TK418CNC::WordTable words = TK418CNC::Parse(text);
    const int32_t g = TK418CNC::Word(words, 'G');
    pendingLine_.store(line);
    // Single block stops before a block that moves an axis only: a motion
    // block or a reference run.
    const bool moves = k418program::IsMotionBlock(g) || g == 74;
    if (moves && !WaitForStep(line))
        return false;
    if (!WaitForController(g))
        return false;
    if (Terminated())
        return false;
    const int32_t result = interpreter_->Execute(words);
    // A block the controller refused never ends, so it is not counted.
    blockLog_.Sent(line, k418program::IsMotionBlock(g) && result == 0);
    EndIfLinkLost(result);
    return true;
}

void TK418Thread::Execute()
{
    try {
        std::string path;
        TRunStart start;
        {
            std::lock_guard<std::mutex> lock(fileMutex_);
            path = programFile_;
            start = std::exchange(nextStart_, TRunStart{});
        }
        blockLog_.BeginRun(start.blocksDone);
        pendingLine_.store(-1);
        {
            // The start is the operator's go for the first motion block.
            const std::lock_guard<std::mutex> lock(stepMutex_);
            stepAllowed_ = true;
        }
        // The whole file or nothing: a directory or a read error part-way is
        // the same error as a file that does not open.
        std::string text;
        if (!k418program::ReadProgramFile(path, text))
            throw EInOutError(
                k418::Filled(k418::Translated("TK418Thread", "Datei %1 kann nicht geöffnet werden"), {path}));
        const std::vector<std::string_view> lines = k418program::SplitLines(text);
        // The prelude's blocks count as the first line's.
        const auto first = static_cast<uint32_t>(std::min(start.firstLine, lines.size()));
        for (std::size_t i = 0; !Terminated() && i < start.prelude.size(); ++i)
            if (!RunLine(start.prelude[i], first))
                return;
        for (std::size_t line = first; !Terminated() && line < lines.size(); ++line)
            if (!RunLine(lines[line], static_cast<uint32_t>(line)))
                return;
        if (!Terminated())
            pendingLine_.store(static_cast<int64_t>(lines.size()));
    } catch (const std::exception &e) {
        // Reported on this thread; the run ends when the report returns.
        if (onError_)
            onError_(e.what());
        else
            fprintf(stderr, "%s\n", e.what());
    }
}
