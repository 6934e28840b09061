// Shared pieces of the recorder's tests: every function of the interface
// from a library loaded with dlopen (the recorder or the simulated library
// itself), the simulated library's control functions, a configuration file
// for the recorder, and reading a recording back.
#pragma once

#include "format.h"
#include "k418sim.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace k418rectest {

// Every function of controller/k418.h, as one library offers it.
struct Api {
#define K418_FUNCTION(name) decltype(&::name) name = nullptr;
#include "k418_functions.inc"
#undef K418_FUNCTION
};
// The functions from a library handle; the first one missing is named in
// *missing.
bool LoadApi(void *library, Api &api, std::string *missing);

// The simulated library's control functions the tests use.
struct SimControl {
    decltype(&::K418SimReset) Reset = nullptr;
    decltype(&::K418SimSetLinks) SetLinks = nullptr;
    decltype(&::K418SimSetManualClock) SetManualClock = nullptr;
    decltype(&::K418SimAdvanceUs) AdvanceUs = nullptr;
    decltype(&::K418SimClockUs) ClockUs = nullptr;
    decltype(&::K418SimSetVersionText) SetVersionText = nullptr;
    decltype(&::K418SimSetControllerId) SetControllerId = nullptr;
};
bool LoadSimControl(void *library, SimControl &sim);

// Paths of the build: the recorder, the simulated library, the library that
// lacks one interface function, the one that calls the interface from inside
// K418GetStatus, the examples folder.
std::string RecorderPath();
std::string SimulatorPath();
std::string LackingPath();
std::string ReenteringPath();
std::string ExamplesFolder();

// The simulated library, loaded as the recorder loads it (same path: the
// same instance), and its control functions; fails the test otherwise.
void *OpenSimulator(SimControl &sim);
// The recorder, loaded privately; its first call reads the configuration.
void *OpenRecorder(Api &api);

// Writes text into a file.
void WriteFile(const std::string &path, const std::string &text);
// Points the recorder at a configuration file (K418REC_CONFIG).
void UseConfig(const std::string &iniPath);
// The names of the files in a folder, without "." and "..".
std::set<std::string> FilesIn(const std::string &folder);

// Every call record of a recording, in order; counts gap records in *gaps.
std::vector<k418rec::Call> ReadCalls(const std::string &path, size_t *gaps = nullptr);

// Runs body in a child process (the recorder loads once per process) and
// answers what it wrote to its stdout and stderr; the child's exit status
// is in *status.
struct ChildOutput {
    std::string out;
    std::string err;
    int status = -1;
};
ChildOutput InChild(const std::function<void()> &body);

}  // namespace k418rectest
