// The rules of running a CNC program file, shared by the program runner
// (which sleeps between status polls) and the checker k418cnc (which
// advances simulated time instead). Free of Qt and of any thread.
#pragma once

#include <string>

namespace k418program {

// Reads the whole program file into text. False when it cannot be opened,
// is a directory, or a read fails part-way: a run never starts on a partly
// read program.
bool ReadProgramFile(const std::string &path, std::string &text);

}  // namespace k418program
