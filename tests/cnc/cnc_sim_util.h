// Qt-free helpers of the runner and CNC page tests: program files, the
// simulated controller's status and its call trace.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cnctest {

// Checks cond every 2 ms until it holds; false after 10 s. Serves no event
// loop (the GUI tests have WaitUntil for that).
bool PollUntil(const std::function<bool()> &cond);
// Writes a text file.
void WriteFile(const std::string &path, const std::string &text);
// Count of trace lines that begin with prefix.
int Count(const std::string &prefix);
// Index of the first trace line at or after from that begins with prefix
// and contains part; -1 when none.
int Find(const std::vector<std::string> &lines, const std::string &prefix, const std::string &part = {},
         int from = 0);
// Forces what the status reads answer: first status byte and special
// function bits.
void SetStatus(int32_t handle, uint8_t byte0, uint16_t sfBits = 0);
// A fresh simulated controller on the manual clock, connected over PCI 0,
// whose status reads answer "ready" (all bits clear); the handle, or a
// negative value when the connection failed.
int32_t OpenReadyController();

}  // namespace cnctest
