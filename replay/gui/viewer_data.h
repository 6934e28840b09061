// What the viewer shows of one recording: every call with its divergences,
// the recorded positions, the axis letters and the summary. Read and
// replayed at once when the recording is opened.
#pragma once

#include "replay.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace k418replay {

struct ViewedCall {
    size_t number = 0;  // in the recording, from 1
    uint64_t timeUs = 0;
    uint32_t thread = 0;
    std::string text;  // the call as one line
    int64_t result = 0;
    std::vector<Divergence> divergences;
};

// One answer of K418GetAxArray for the set-point positions.
struct PositionSample {
    size_t call = 0;  // index into ViewerData::calls
    uint64_t timeUs = 0;
    std::array<int32_t, 8> um{};
    bool divergent = false;
};

struct ViewerData {
    std::vector<ViewedCall> calls;
    std::vector<PositionSample> samples;
    // The axis letters the recording's last answer of K418GetAxLabels gave;
    // 0 for each while it has none.
    std::array<char, 8> letters{};
    size_t gaps = 0;
    uint64_t lostCalls = 0;
    bool torn = false;
    size_t tornBytes = 0;
    uint64_t endUs = 0;  // time of the last call
    Report report;
};

// Reads the recording at path and replays it. False and a German message
// when the file cannot be read or is damaged before its end.
bool LoadRecording(const std::string &path, const Options &options, ViewerData &out, std::string *error);

}  // namespace k418replay
