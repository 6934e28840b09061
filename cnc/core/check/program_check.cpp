// The check of a program (TProgramCheck) and its lines: each line's block
// is looked at and handed to the interpreter as the program runner hands it
// over, after the wait the runner makes. The other steps of a check are in
// the files check_session.h names.
#include "program_check.h"

#include "check_messages.h"
#include "check_session.h"
#include "check_text.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace k418check {

// Runs the lines before `stopAt` (1-based; all lines when beyond).
void Session::Check(std::string_view text, uint64_t stopAt)
{
    r_ = TProgramCheckResult();
    // Counted ahead only for the progress reports; otherwise as they run.
    if (o_.progress)
        r_.lines = k418program::CountLines(text);
    const TextKind kind = ExamineText(text);
    utf8_ = kind.utf8;
    if (kind.binaryAt != std::string_view::npos) {
        r_.binary = true;
        binaryLine_ = LineOfOffset(text, kind.binaryAt);
        binaryText_ = BinaryWarning(text, kind.binaryAt);
    }
    if (o_.recordPath)
        r_.path.Reserve(std::min<uint64_t>(r_.lines, stopAt));
    if (!Start()) {
        r_.stopped = true;
        Report();
        return;
    }

    bool running = true;
    uint64_t lineNo = 0;
    size_t pos = 0;
    // Parsed ahead, on a thread of its own for a large text.
    k418program::ParsedLines lines(text, stopAt - 1);
    while (const k418program::ParsedLine *line = lines.Next()) {
        if (o_.cancel != nullptr && o_.cancel->load(std::memory_order_relaxed)) {
            r_.cancelled = true;
            running = false;
            break;
        }
        pos = line->next;
        ++lineNo;
        if (!Line(lineNo, *line)) {
            r_.stopped = true;
            if (r_.haltLine == 0)
                r_.haltLine = lineNo;
            running = false;
            break;
        }
        if ((lineNo & (TProgramCheck::kProgressLines - 1)) == 0 && o_.progress)
            o_.progress(lineNo, r_.lines);
    }
    r_.linesRun = lineNo;
    if (!o_.progress)
        r_.lines = lineNo + k418program::CountLines(text.substr(pos));
    if (running && !Finish(lineNo))
        r_.stopped = true;
    if (binaryLine_ != 0 && !binaryReported_)
        AddWarning(binaryLine_, binaryText_);
    ModeWarning();
    Report();
    if (o_.progress)
        o_.progress(r_.linesRun, r_.lines);
}

// Runs one line; false when the machine stopped and the run must end.
inline bool Session::Line(uint64_t lineNo, const k418program::ParsedLine &line)
{
    const std::string_view text = line.text;
    const TK418CNC::ParseDiagnostics &d = line.diagnostics;
    const TK418CNC::WordTable &words = line.words;
    if (lineNo == binaryLine_) [[unlikely]] {
        AddWarning(lineNo, binaryText_);
        binaryReported_ = true;
    }
    if (d.IgnoredText() || d.SkippedCharacters() || d.DroppedWords() || d.EmptyWords() || d.DanglingLetter())
        [[unlikely]]
        TextWarnings(lineNo, text, d);
    // Without a branch, so that the loop vectorises: a word is present
    // where its bits differ from K418_NO_VALUE's; `present` is non-zero
    // when any word is, `foreign` when one whose letter no block uses is.
    uint32_t present = 0;
    uint32_t foreign = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        const uint32_t bits = static_cast<uint32_t>(words[i]) ^ static_cast<uint32_t>(kNoValue);
        present |= bits;
        foreign |= bits & foreign_[i];
    }
    if (present == 0)
        return true;
    const int32_t g = words['G' - 'A'];
    if (foreign != 0 || IgnoresWords(g, words)) [[unlikely]]
        WordWarnings(lineNo, g, words);
    if (!modeChecked_ && k418program::IsMotionBlock(g)) [[unlikely]]
        FirstMoveWithoutMode(lineNo, words);
    const k418program::BlockWait kind = k418program::WaitKind(g);
    // A move of an axis whose reference run may still go on would wait
    // in the controller's queue until the run has ended, and start from
    // where it left the axis: it is handed over only then, so that the
    // start the queue reports is where the move really begins.
    if (referenced_ != 0 && kind == k418program::BlockWait::Motion &&
        (Programmed(words) & referenced_) != 0 && !WaitFor(lineNo, k418program::BlockWait::Idle))
        return false;
    if (kind != k418program::BlockWait::None && !WaitFor(lineNo, kind))
        return false;
    if (g >= 1 && g <= 3) [[likely]] {
        const int32_t f = words['F' - 'A'];
        const int32_t feed = f != kNoValue ? f : cnc_->Feed();
        if (feed == 0) [[unlikely]]
            AddWarning(lineNo, RapidMoveWarning(g));
        if (feed > minMaxFeed_) [[unlikely]]
            FeedWarning(lineNo, g, words, feed, f != kNoValue);
        if (g != 1 && words['I' - 'A'] == kNoValue && words['J' - 'A'] == kNoValue) [[unlikely]]
            AddWarning(lineNo, NoCentreWarning(g));
    }
    line_ = lineNo;
    const int32_t result = cnc_->Execute(words);
    ++r_.blocks;
    if (result != 0) [[unlikely]]
        AddError(lineNo, CodeError(result, ErrorText(result)));
    if (g == 92) {
        Sample();
    } else if (g == 90 || g == 91) {
        modeSet_ = modeChecked_ = true;
    } else if (g == 74) {
        referenced_ |= Programmed(words);
        referencing_ = referenced_ != 0;  // sampled as it runs
    }
    return true;
}

// Whether a block with this G word may hold words the interpreter does
// not read beyond those of foreign_: I and J outside an arc, and any
// axis, I or J in a block that moves nothing (G90, G91, a G the
// interpreter does not execute, or none). Inline: asked for every block.
inline bool Session::IgnoresWords(int32_t g, const TK418CNC::WordTable &words)
{
    switch (g) {
        case 2:
        case 3:
            return false;
        case 0:
        case 1:
        case 74:
        case 92:
            return (words['I' - 'A'] != kNoValue) | (words['J' - 'A'] != kNoValue);
        default:
            return true;
    }
}

// The first block that moves before the program sets G90 or G91 moves
// in the mode earlier blocks left: noted here, told at the end, when it
// is known whether the program sets a mode at all.
void Session::FirstMoveWithoutMode(uint64_t lineNo, const TK418CNC::WordTable &words)
{
    if (Programmed(words) == 0)
        return;
    modeChecked_ = true;  // asked once
    modelessMove_ = lineNo;
}

}  // namespace k418check

using k418check::Session;

TProgramCheckResult TProgramCheck::Run(std::string_view text) const
{
    TProgramCheckResult result;
    Session(options_, result).Check(text, UINT64_MAX);
    return result;
}

TLineStart TProgramCheck::StartOfLine(std::string_view text, uint64_t line) const
{
    TProgramCheckResult result;
    return StartOfLine(text, line, result);
}

TLineStart TProgramCheck::StartOfLine(std::string_view text, uint64_t line, TProgramCheckResult &result) const
{
    TProgramCheckOptions o = options_;
    o.recordPath = false;
    {
        Session session(o, result);
        session.Check(text, std::max<uint64_t>(line, 1));
    }
    TLineStart s;
    const uint64_t before = line > 0 ? line - 1 : 0;
    s.reached = !result.cancelled && !result.stopped && before <= result.lines && line >= 1;
    uint64_t first = UINT64_MAX;
    for (const auto *list : {&result.errors, &result.violations})
        if (!list->empty())
            first = std::min(first, list->front().line);
    s.errorBefore = result.Failed();
    s.firstErrorLine = first == UINT64_MAX ? 0 : first;
    s.state = result.end;
    return s;
}
