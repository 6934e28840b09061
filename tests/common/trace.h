// Reading the simulated library's call trace in tests.
#pragma once

#include <string>
#include <vector>

namespace k418test {

// Every trace line since the last clear, in call order.
std::vector<std::string> TraceLines();
// The lines that begin with the operation name (e.g. "K418Restart(").
std::vector<std::string> TraceLinesOf(const std::string &prefix);
// Clears the trace and switches it on.
void StartTrace();
// Index of the first line at or after `from` that equals `line`, or -1.
int FindLine(const std::vector<std::string> &lines, const std::string &line, int from = 0);

// Resets the simulated library (see K418SimReset), lets every interface kind
// reach a machine inside the process (K418SimSetLinks(0)) and starts a fresh
// trace.
void ResetSimulator();

}  // namespace k418test
