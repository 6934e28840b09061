// Configuration of the simulated machine and the parser of its file k418.ini.
#pragma once

#include <cstdint>
#include <string>

namespace k418sim {

struct AxisConfig {
    char letter = 'X';
    int32_t limitMin = -1000000;   // um
    int32_t limitMax = 1000000;    // um
    double maxFeed = 6000;         // mm/min
    double accel = 1000;           // mm/s^2
    int32_t refPos = 0;            // um, position set when the reference switch trips
    int32_t refDir = -1;           // +1 / -1: direction of the reference run
    double refFeed = 600;          // mm/min
    int32_t refSwitchDist = 5000;  // um travelled from the start of a reference run to the switch
    int32_t modulo = 0;            // um, 0: linear axis
    int32_t feMax = 1000;          // um, following-error warning limit (apFEMax)
    int32_t feFatal = 5000;        // um, fatal following-error limit (mpFEFatal)
    double feTime = 5;             // ms, following-error time constant (1000 / Kv)
};

struct MachineConfig {
    int32_t queueDepth = 64;
    int32_t spindleMaxSpeed = 24000;  // U/min
    double spindleAccel = 6000;       // U/min per s
    AxisConfig axis[8];

    MachineConfig();
};

// Reads a configuration file. Starts from the default configuration; every
// key that is read correctly is taken, a bad key keeps its default.
// Answers K418_OK, K418_ERR_CONFIG_FILE (file missing; `cfg` untouched) or
// K418_ERR_CONFIG_SYNTAX with `problem` describing the last problem found
// (with its line number).
int32_t ReadConfigFile(const char *path, MachineConfig &cfg, std::string &problem);

// Parses configuration text (the file's contents); answers K418_OK or
// K418_ERR_CONFIG_SYNTAX.
int32_t ParseConfigText(const std::string &text, MachineConfig &cfg, std::string &problem);

// The configuration as file text in the layout ParseConfigText reads back
// to the same values (numbers locale-free, shortest exact form).
std::string FormatConfigText(const MachineConfig &cfg);

// Writes FormatConfigText(cfg) to the file. Answers false with `problem`
// (German) when the file cannot be opened or written; an existing file that
// cannot be opened for writing is left as it was.
bool WriteConfigFile(const char *path, const MachineConfig &cfg, std::string &problem);

}  // namespace k418sim
