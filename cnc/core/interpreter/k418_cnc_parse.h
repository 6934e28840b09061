// The two ways in which TK418CNC::Parse reads a block: the blank-free fast
// way, which takes the common blocks without copying them, and the general
// way, which reads every text. They must give the same words and the same
// diagnostics for every text the fast way takes; this header opens them to
// the interpreter's tests and the fuzzer so that those can compare them.
// Everyone else calls TK418CNC::Parse, which picks the way.
#pragma once

#include "k418_cnc.h"

#include <string_view>

namespace k418cnc_parse {

// The fast way. Answers false for a text it leaves to the general way
// (words and diagnostics are then unspecified).
bool ParseFast(std::string_view block, TK418CNC::WordTable &words, TK418CNC::ParseDiagnostics &diagnostics);
// The general way: removes the blanks, then reads the words up to the first
// ';' or '('.
void ParseGeneral(std::string_view block, TK418CNC::WordTable &words,
                  TK418CNC::ParseDiagnostics &diagnostics);

}  // namespace k418cnc_parse
