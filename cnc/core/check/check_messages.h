// The check's messages: the texts of its errors and warnings in the language
// shown, built from what the other steps found. Program text in them is quoted as the
// text analysis (check_text.h) reads it.
#pragma once

#include "k418_cnc.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace k418check {

// ---- the text of a block ----

// Text after a comment character or a block end, quoted (shortened).
std::string IgnoredTextWarning(std::string_view block, const TK418CNC::ParseDiagnostics &d, bool utf8);
// Characters that begin no word.
std::string SkippedWarning(std::string_view block, const TK418CNC::ParseDiagnostics &d, bool utf8);
// Words dropped because their value cannot be represented (an error).
std::string DroppedError(std::string_view block, const TK418CNC::ParseDiagnostics &d, bool utf8);
// Words without a number.
std::string EmptyWarning(std::string_view block, const TK418CNC::ParseDiagnostics &d);
// A letter without a number at the end of the block.
std::string DanglingWarning(std::string_view block, const TK418CNC::ParseDiagnostics &d);
// Binary data in the text, found at byte `at` (a zero byte or a control
// character).
std::string BinaryWarning(std::string_view text, size_t at);

// ---- the words of a block ----

// A move G1, G2 or G3 without a feed: it runs at rapid.
std::string RapidMoveWarning(int32_t g);
// An arc G2 or G3 without I and J: its centre is missing.
std::string NoCentreWarning(int32_t g);
// A word as a program would write it: the letter and its number (in mm for
// the letters stored in um), e.g. "M3", "X12.5".
std::string WordText(char letter, int32_t value);
// A G word the interpreter does not execute.
std::string NotExecutedWarning(int32_t g);
// Words that do nothing in their block: `count` of them, listed in `words`.
std::string UnreadWordsWarning(const std::string &words, int count);
// A move before any G90 or G91: in the start's mode (absolute or not), and
// whether the program sets a mode later.
std::string ModelessMoveWarning(bool modeSetLater, bool absolute);

// ---- the machine ----

// A code of the library with its text: "Fehler C: TEXT".
std::string CodeError(int32_t code, const std::string &text);
// The check's machine cannot be had (Init's code and its text).
std::string NoMachineError(int32_t code, const std::string &text);
// The configuration file was refused.
std::string ConfigurationError(const std::string &path, int32_t code, const std::string &text);
// The start position could not be set.
std::string StartPositionError(int32_t code, const std::string &text);
// When the machine was found standing with an error.
enum class StopWhen : uint8_t {
    Waiting,           // while a block waited to be handed over
    AfterTheLastLine,  // while it finished the program
};
// The machine stopped with an error (status byte `bits`).
std::string StopError(uint8_t bits, StopWhen when);
// A wait that the machine will never end.
std::string NoProgressError();

// ---- travel limits ----

// One axis beyond a limit: "X bis 12.000 mm über 10.000 mm" (above) or
// "... unter ..." (below).
std::string BeyondLimit(char label, int64_t reached, bool above, int64_t limit);
// A move that leaves the travel limits on the axes `beyond` lists.
std::string LimitViolation(const std::string &beyond);

}  // namespace k418check
