// The check of a CNC program: the program runs through a simulated
// controller of its own, on that controller's own clock, block by block as
// the program runner hands the blocks over (the same interpreter TK418CNC,
// the same waiting rule, the same k418.ini), and the check reports what it
// saw: errors of the library and stops of the machine, warnings about the
// text, moves that leave the travel limits, each axis's travel range, the
// run time and the tool path that the controller queued.
//
// One engine for the checker k418cnc and the CNC page. Free of Qt. The
// machine is the program's own model of the controller (the simulated
// controller compiled into the program under names of its own), not the
// controller library the program is connected through: a check answers the
// same whichever library sits beside the program, and it touches neither the
// program's connection nor that library's clock or call trace, so it may run
// on a worker thread while the program uses its connection. The model is
// configured by the k418.ini that the program also sends to the controller.
#pragma once

#include "toolpath.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A finding at a program line.
struct TCheckMessage {
    // 1-based line number; 0 for a finding that belongs to no line (the
    // configuration file, the start position).
    uint64_t line = 0;
    // In the language shown (German unless a catalogue gives another), one
    // line, UTF-8 (text quoted from a program that is not UTF-8 is read as
    // Latin-1).
    std::string text;
};

// The interpreter's modal state and where the axes stand.
struct TCheckState {
    // Set-point positions of the eight axes, um.
    std::array<int32_t, 8> position{};
    bool absolute = false;  // a fresh interpreter is relative
    int32_t feed = 0;       // mm/min
};

struct TCheckAxis {
    char label = '?';  // the letter that addresses the axis ('?' for none)
    // Least and greatest set-point the axis took, um: the start, the ends of
    // the moves and the full extent of arcs, reference runs and presets, of
    // the whole program as it is written: the check's machine goes on past a
    // move that leaves the travel limits (where a real machine would stop,
    // see haltLine), so the range holds those moves and the ones after them.
    int32_t min = 0;
    int32_t max = 0;
    // The travel limits of the configuration, um; none on a modulo axis.
    bool hasLimits = false;
    int32_t limitMin = 0;
    int32_t limitMax = 0;
};

struct TProgramCheckOptions {
    // The controller configuration file (k418.ini); empty: its defaults.
    std::string configPath;
    // Where the axes stand and the interpreter's mode and feed when the
    // program begins.
    TCheckState start;
    // Set from another thread to end the check at the next line.
    const std::atomic<bool> *cancel = nullptr;
    // Called now and then (every kProgressLines lines, and once at the end)
    // on the checking thread with the lines done and the lines in all.
    std::function<void(uint64_t done, uint64_t total)> progress;
    // True: the calls of the check appear in the model's call trace (for the
    // checker's --trace); false keeps them out of it.
    bool traced = false;
    // False: no tool path is recorded (a run from a line needs none).
    bool recordPath = true;
    // True: each interpolation block's program line and the simulated time
    // at which it ended are recorded (blockLines, blockEndMs), so that a run
    // can tell how long the rest of the program takes. Costs two library
    // calls each time the check's clock advances.
    bool recordTimes = false;
    // At most this many warnings are listed; their count goes on. Errors and
    // limit violations are all listed.
    std::size_t maxMessages = 100000;
};

struct TProgramCheckResult {
    uint64_t lines = 0;     // lines of the text
    uint64_t linesRun = 0;  // lines that went through the interpreter
    uint64_t blocks = 0;    // lines with at least one word, executed
    // The check ended before the last line: cancelled, or the machine
    // stopped with an error (reported among the errors). A move beyond the
    // travel limits does not end the check: it goes on to the last line as
    // if the machine went on.
    bool cancelled = false;
    bool stopped = false;
    // The line at which the real machine would stop: the first move that
    // leaves the travel limits (the machine stops there with its limit
    // error; the check goes on), or the line of a stop with an error; 0 when
    // it would run to the end.
    uint64_t haltLine = 0;
    // The text holds binary data (a warning tells where).
    bool binary = false;
    // The configuration file the check's machine was given (empty: none
    // was named or it could not be loaded, and the machine kept its
    // defaults; an error tells why).
    std::string configuration;
    // Simulated time until the machine stands still, ms, at 100 % override,
    // as if the machine went on past the moves beyond the travel limits.
    int64_t runTimeMs = 0;
    std::array<TCheckAxis, 8> axes;

    uint64_t errorCount = 0;
    uint64_t warningCount = 0;
    uint64_t violationCount = 0;
    // In line order: errors (library errors "Fehler C: TEXT", TEXT as the
    // library gives it; words dropped because their value cannot be
    // represented; machine stops); warnings
    // (text that is not read, words without a number, words and G numbers
    // the interpreter does not execute, a program that sets no G90 or G91,
    // a move without feed or above MaxFeed, ...); moves that leave the
    // travel limits, at the line whose move leaves them.
    std::vector<TCheckMessage> errors;
    std::vector<TCheckMessage> warnings;
    std::vector<TCheckMessage> violations;

    // The moves the controller queued, with their 0-based program lines.
    TToolPath path;
    // With recordTimes: the interpolation blocks in the order the controller
    // took them, each with its 0-based program line and the simulated time
    // (ms from the start) at which it reached its end; a block that never
    // ended (the machine stopped) gets the end of the check.
    std::vector<uint32_t> blockLines;
    std::vector<uint32_t> blockEndMs;
    // After the last line that ran, once the machine stands still.
    TCheckState end;

    // An error or a limit violation: the program would not run cleanly.
    bool Failed() const { return errorCount != 0 || violationCount != 0; }
};

// Where a program run that starts at a given line begins.
struct TLineStart {
    // Every line before it ran (no cancel, no stop, the text has them).
    bool reached = false;
    // An error or a limit violation came up before the line; the first one's
    // line (0: the configuration or the start position).
    bool errorBefore = false;
    uint64_t firstErrorLine = 0;
    // The modal state and set-points after the lines before it, once the
    // machine stands still.
    TCheckState state;
};

class TProgramCheck {
public:
    static constexpr uint64_t kProgressLines = 65536;

    explicit TProgramCheck(TProgramCheckOptions options) : options_(std::move(options)) {}

    const TProgramCheckOptions &Options() const { return options_; }

    // Checks the whole program. The text is read where it lies, line by line
    // (lines end with CR LF, LF or CR), without a copy.
    TProgramCheckResult Run(std::string_view text) const;

    // Checks the lines before `line` (1-based) and answers where a run from
    // that line begins; nothing reaches any machine but the check's own.
    TLineStart StartOfLine(std::string_view text, uint64_t line) const;
    // The same, with the full result of the lines before it.
    TLineStart StartOfLine(std::string_view text, uint64_t line, TProgramCheckResult &result) const;

private:
    TProgramCheckOptions options_;
};
