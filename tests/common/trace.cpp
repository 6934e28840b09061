#include "trace.h"

#include "k418sim.h"

#include <sstream>

namespace k418test {

std::vector<std::string> TraceLines()
{
    const int32_t n = K418SimTraceRead(nullptr, 0);
    std::string text(static_cast<size_t>(n) + 1, '\0');
    K418SimTraceRead(text.data(), static_cast<int32_t>(text.size()));
    text.resize(static_cast<size_t>(n));
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> TraceLinesOf(const std::string &prefix)
{
    std::vector<std::string> out;
    for (const auto &l : TraceLines())
        if (l.rfind(prefix, 0) == 0)
            out.push_back(l);
    return out;
}

void StartTrace()
{
    K418SimTraceClear();
    K418SimTraceEnable(1);
}

int FindLine(const std::vector<std::string> &lines, const std::string &line, int from)
{
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
        if (lines[static_cast<size_t>(i)] == line)
            return i;
    return -1;
}

void ResetSimulator()
{
    K418SimReset();
    // TCP/IP and COM on machines inside the process like the other kinds;
    // the tests of the link switch links on themselves.
    K418SimSetLinks(0);
    StartTrace();
}

}  // namespace k418test
