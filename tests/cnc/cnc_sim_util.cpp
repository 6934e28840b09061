/*
 * Shared helpers for the CNC tests. PollUntil is a bounded busy wait. WriteFile writes a file.
 * Count and Find search the simulator's call trace. SetStatus and OpenReadyController set up a
 * simulated controller whose status reads are forced by overrides.
 */
#include "cnc_sim_util.h"

#include "k418sim.h"
#include "trace.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace cnctest {

bool PollUntil(const std::function<bool()> &cond)
{
    // The deadline is fixed once. The condition is always checked before the clock, so a condition
    // that already holds returns true without sleeping, and one last check runs after the deadline
    // has passed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

int Count(const std::string &prefix)
{
    return static_cast<int>(k418test::TraceLinesOf(prefix).size());
}

int Find(const std::vector<std::string> &lines, const std::string &prefix, const std::string &part, int from)
{
    for (int i = from; i < static_cast<int>(lines.size()); ++i) {
        const std::string &l = lines[static_cast<size_t>(i)];
        // rfind(prefix, 0) == 0 tests that the line begins with prefix. An empty part is found in
        // every line, so it then matches any line with that prefix.
        if (l.rfind(prefix, 0) == 0 && l.find(part) != std::string::npos)
            return i;
    }
    return -1;
}

void SetStatus(int32_t handle, uint8_t byte0, uint16_t sfBits)
{
    ControllerStatus status{};
    status.Byte[0] = byte0;
    // Passing 1 turns each override on. MachineRuns passes 0 to give the real status back.
    K418SimSetStatusOverride(handle, 1, &status);
    K418SimSetSFStatusOverride(handle, 1, sfBits);
}

int32_t OpenReadyController()
{
    k418test::ResetSimulator();
    // The manual clock lets the tests move simulated time themselves with K418SimAdvance, as
    // NextBlockEnds does.
    K418SimSetManualClock(1);
    const int32_t handle = K418IFCInit(K418_IFC_PCI, 0);
    // A failed init returns its negative handle unchanged, and no override is set on it.
    if (handle >= 0)
        SetStatus(handle, 0, 0);
    return handle;
}

}  // namespace cnctest
