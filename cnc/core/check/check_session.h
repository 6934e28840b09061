// One check of a program: a machine of its own, opened for it and closed
// after it, and the steps the check takes on it, each in a file named by what
// it holds:
//
//   program_check.cpp   the lines: each block handed over as the program
//                       runner hands it over, after the checks of its words
//   check_machine.cpp   driving the machine: opening and configuring it,
//                       waiting by the runner's rules on its own clock,
//                       letting it finish, the end state
//   check_ranges.cpp    ranges and times: the blocks the machine accepts,
//                       the travel ranges and limits, the tool path, the time
//                       each block ends
//   check_messages.cpp  messages: the findings' texts and how they are kept
//   check_text.cpp      text analysis: the text's encoding, quoted text
//
// The check takes one way through these steps whether its calls are traced
// or not. Traced, the machine's status is asked with the calls the program
// runner makes, so that the trace shows them; untraced, the same answer comes
// along with the step of the clock that precedes it (check_machine.cpp).
#pragma once

#include "check_messages.h"
#include "check_ranges.h"
#include "k418_cnc.h"
#include "k418model.h"
#include "parsed_lines.h"
#include "program_check.h"
#include "program_rules.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace k418check {

constexpr int32_t kNoValue = K418_NO_VALUE;

class Session {
public:
    Session(const TProgramCheckOptions &o, TProgramCheckResult &r);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Runs the lines before `stopAt` (1-based; all lines when beyond).
    void Check(std::string_view text, uint64_t stopAt);

private:
    // ---- the lines (program_check.cpp) ----

    // Runs one line; false when the machine stopped and the run must end.
    // Inlined into the loop over the lines, which calls it once a line.
    [[gnu::always_inline]] inline bool Line(uint64_t lineNo, const k418program::ParsedLine &line);
    static inline bool IgnoresWords(int32_t g, const TK418CNC::WordTable &words);
    [[gnu::noinline]] void FirstMoveWithoutMode(uint64_t lineNo, const TK418CNC::WordTable &words);

    // The axes a block programs (bit i for axis i).
    unsigned Programmed(const TK418CNC::WordTable &words) const
    {
        unsigned mask = 0;
        for (int i = 0; i < 8; ++i) {
            const int w = axisWord_[static_cast<size_t>(i)];
            if (w >= 0 && words[static_cast<size_t>(w)] != kNoValue)
                mask |= 1u << i;
        }
        return mask;
    }

    // ---- driving the machine (check_machine.cpp) ----

    bool Start();
    bool WaitFor(uint64_t lineNo, k418program::BlockWait kind);
    inline bool FirstStatus(k418program::BlockWait kind, ControllerStatus &st);
    inline bool StepToNextEvent(bool special, ControllerStatus &st, SpecialFunctionStatus &sf, bool &sfKnown);
    bool Finish(uint64_t lastLine);
    void Advance(int64_t ms);
    inline void Advanced();
    void Sample();
    void ReportStop(uint64_t lineNo, uint8_t bits, StopWhen when);
    const std::string &ErrorText(int32_t code);
    void Report();

    // ---- ranges and times (check_ranges.cpp) ----

    static void Observe(void *context, const K418SimBlock *block);
    inline void Accepted(const K418SimBlock &b);
    inline bool OutsideLimits(const K418SimBlock &b) const;
    void CheckLimits(const K418SimBlock &b, const ArcExtent *arc);
    void AddSegment(const K418SimBlock &b, bool arc);
    void TimeBlocks();

    // ---- messages (check_messages.cpp) ----

    void AddError(uint64_t line, std::string text);
    void AddWarning(uint64_t line, std::string text);
    [[gnu::noinline]] void TextWarnings(uint64_t lineNo, std::string_view text,
                                        const TK418CNC::ParseDiagnostics &d);
    [[gnu::noinline]] void WordWarnings(uint64_t lineNo, int32_t g, const TK418CNC::WordTable &words);
    void ModeWarning();
    [[gnu::noinline]] void FeedWarning(uint64_t lineNo, int32_t g, const TK418CNC::WordTable &words,
                                       int32_t feed, bool written);

    const TProgramCheckOptions &o_;
    TProgramCheckResult &r_;
    const int32_t handle_;
    std::optional<TK418CNC> cnc_;  // created once the configuration is loaded
    bool utf8_ = true;
    uint64_t binaryLine_ = 0;
    std::string binaryText_;
    bool binaryReported_ = false;
    uint64_t line_ = 0;  // the line whose block is being executed
    // Reference runs were started (G74) and may still go on, on these axes.
    bool referencing_ = false;
    unsigned referenced_ = 0;
    // Word index (0..25) addressing each axis, -1 for none.
    std::array<int, 8> axisWord_{};
    std::array<bool, 8> limited_{};
    std::array<int32_t, 8> limitMin_{};
    std::array<int32_t, 8> limitMax_{};
    // The limits as a range of each axis (the whole range for none).
    std::array<int64_t, 8> lowest_{};
    std::array<int64_t, 8> highest_{};
    std::array<int32_t, 8> sampled_{};  // the set-points at the last sample
    Range range_;
    // The MaxFeed of each axis (mm/min) and the least of the lettered axes'.
    std::array<int32_t, 8> maxFeed_{};
    int32_t minMaxFeed_ = INT32_MAX;
    // The feed and axes of the last warning about a feed above MaxFeed.
    int32_t lastOverFeed_ = 0;
    unsigned lastOverMask_ = 0;
    // All bits set for each letter that no block uses (see Start), else 0.
    std::array<uint32_t, 26> foreign_{};
    // A block set G90 or G91; the first moving block was looked at (or a
    // mode was set before it); that block's line when no mode was set before
    // it.
    bool modeSet_ = false;
    bool modeChecked_ = false;
    uint64_t modelessMove_ = 0;
    std::map<int32_t, std::string> errorTexts_;
};

}  // namespace k418check
