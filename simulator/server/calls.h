// What k418simd does with each call of the link: one handler per operation,
// found through the link's table of calls (wire_calls.h), each reading its
// arguments as that table decoded them.
#pragma once

#include "link.h"

#include <cstdint>
#include <vector>

namespace k418simd {

struct Outcome {
    int32_t result = 0;
    std::vector<uint8_t> out;
};

// What a call sees of its session and may change of it.
struct CallContext {
    int32_t machine = -1;   // the server's machine, answered to every K418IFCInit
    bool observer = false;  // the client only watches
    bool opened = false;    // a controlling client opened the machine and has not closed it
};

// Carries out a call whose arguments the link checked against its
// operation (DecodeCall).
Outcome CarryCall(const k418link::CallRequest &call, CallContext &ctx);

// What an observer may call: everything that only reads.
bool ObserverMay(const k418link::CallRequest &call);

}  // namespace k418simd
