// Internal entry points of the simulated library shared with the dialog code.
#pragma once

#include "sim_config.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace k418sim {

// True when the handle reaches an open connection (-1: the newest one); a
// connection over a link counts while the link is up.
bool HandleIsOpen(int32_t handle);
// Adds one line to the call trace ("Name(args) = result").
void TraceLine(const std::string &line);
// Formats a text argument for the trace: quoted, at most 1024 bytes, or null.
std::string TraceText(const char *text);

// Set-point and actual positions of all axes at one moment (um).
struct PositionSample {
    int64_t timeMs = 0;
    int32_t setPoint[8] = {};
    int32_t actual[8] = {};
};

// What the library's dialogs show of a connected machine. Filled under the
// library's mutex without any trace line.
struct MachineView {
    int32_t handle = -1;  // the connection the handle reached (-1 resolved)
    int64_t timeMs = 0;   // simulated time of the machine
    int32_t setPoint[8] = {};
    int32_t actual[8] = {};
    bool switchOn[8][3] = {};  // minus limit, plus limit, reference switch
    uint16_t analog[16] = {};
    uint16_t encoder[16] = {};
    int32_t overrideRaw = 0;      // register 0x9084 as K418Read2 answers it
    int32_t overridePercent = 0;  // the potentiometer's setting
    uint8_t status[4] = {};
    int32_t ifcErr = 0;
    MachineConfig config;
    // With a fill step: the positions at every step between the machine's
    // last update and now (at most the last second), oldest first.
    std::vector<PositionSample> trail;
};
// False when the handle reaches no open connection. fillStepMs > 0 brings
// the machine up to now in steps of that size and records them in `trail`,
// so that a picture has no gaps when nobody called the library for a while.
// On a link the server's machine is viewed (one untraced call; at least 5 ms
// steps, at most the newest 250); false once the link is down.
bool ViewMachine(int32_t handle, MachineView &out, int32_t fillStepMs = 0);
// Hands a configuration to the machine of the handle (all motion stops), on
// a link to the server's machine; K418_ERR_HANDLE without a connection,
// K418_ERR_CONFIG_SYNTAX (nothing handed over) when ValidateConfig finds a
// problem, the link's code when it is down.
int32_t ApplyMachineConfig(int32_t handle, const MachineConfig &cfg);
// K418XmtCFG with a configuration file's text in place of the file (a
// server gets the text from its client, and never opens a path a client
// names): the same checks, the same effect on the machine of the handle, the
// same result, traced as K418XmtCFG(handle, "<n Bytes Text>"). `errorText`
// is then what K418GetIFCErrString gives for the result (empty for K418_OK).
int32_t XmtConfigText(int32_t handle, std::string_view text, std::string &errorText);
// The text K418GetIFCErrString gives for a code, without a trace line.
std::string ErrorTextOf(int32_t code);
// True while the in-memory trace is on.
bool TraceEnabled();
// Appends the trace lines from number `cursor` on (at most the newest
// maxLines) and answers the number of the next line to come. Lines are
// numbered from the first ever traced; cleared lines are skipped.
uint64_t TraceSince(uint64_t cursor, std::vector<std::string> &lines, size_t maxLines);

}  // namespace k418sim
