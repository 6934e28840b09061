// Replays a recording of controller-library calls against the simulated
// controller on its manual clock and compares every answer with the
// recorded one.
#pragma once

#include "format.h"
#include "reader.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace k418replay {

struct Options {
    double toleranceUm = 1.0;         // positions (and following errors), um
    double tolerancePercent = 1.0;    // feeds and speeds, percent of the recorded value
    std::optional<uint64_t> untilUs;  // replay only calls recorded before this time (us since the start)
    std::optional<std::string> configText;  // replaces every configuration the recording sent
    size_t maxReported = 20;                // divergences kept in detail in Report::first
    // When set, the simulated library's call trace of the replay, handed
    // over after each call (whole lines, each ended by '\n').
    std::function<void(const std::string &lines)> traceSink;
};

enum class Kind {
    Result,    // a result differs (exact)
    Status,    // status bits differ (exact)
    Position,  // positions beyond the tolerance
    Feed,      // feeds and speeds beyond the tolerance
    Memory,    // any other memory the library wrote (texts, records, buffers; exact)
};
const char *KindName(Kind kind);  // German, for reports ("Ergebnis", "Status", ...)
const char *KindKey(Kind kind);   // for --json ("result", "status", ...)

struct Divergence {
    size_t call = 0;      // number of the call in the recording, from 1
    uint64_t timeUs = 0;  // recorded time
    uint32_t thread = 0;
    Kind kind = Kind::Result;
    std::string what;      // the call as text, e.g. K418GetAxArray(0, 0x81, out)
    std::string recorded;  // the recorded answer, as text
    std::string replayed;  // the replayed answer, as text
};

struct Report {
    size_t calls = 0;        // calls replayed
    size_t notReplayed = 0;  // calls left out (the library's dialogs, functions unknown here)
    size_t divergentCalls = 0;
    std::vector<Divergence> first;   // the first Options::maxReported divergences
    std::map<Kind, size_t> perKind;  // every divergence, counted per kind
    uint64_t lostCalls = 0;          // calls the recording says were not recorded (gaps)
    bool torn = false;               // the recording ended in a torn record, left out
    std::string error;               // a damaged recording: where (German); empty otherwise
    uint64_t endUs = 0;              // time of the last call replayed
};

// Called after each call replayed, with the call and its divergences (empty
// when it matched): for a viewer that marks them, or a trace.
using CallObserver =
    std::function<void(size_t number, const k418rec::Call &call, const std::vector<Divergence> &divergences)>;

// Replays every record the reader gives (from its current position) on a
// fresh simulated controller. The simulated library is process-wide: one
// replay at a time.
Report Replay(k418rec::Reader &reader, const Options &options, const CallObserver &observer = {});

// A call as one line of text, e.g. "K418GetAxArray(0, 0x81, out)".
std::string CallText(const k418rec::Call &call);

}  // namespace k418replay
