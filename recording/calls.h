// Which arguments of a controller-library call are the caller's memory, and
// how much of it the library reads or writes: one table for the recorder
// (what it copies into a record) and the replay (what it hands the library
// and compares).
#pragma once

#include "format.h"

#include <cstddef>
#include <cstdint>

namespace k418rec {

// The longest text the recorder reads from a zero-terminated argument (a
// path, "COMn"); a longer one is cut.
inline constexpr size_t kMaxTextBytes = 4096;
// The most 16-bit words of a buffer or word stream (K418InitBuffer's
// capacity limit).
inline constexpr int64_t kMaxWords = 65536;

struct Memory {
    uint8_t arg = 0;
    bool read = false;     // the library reads it: recorded before the call
    bool written = false;  // the library writes it: recorded after the call
    // Zero-terminated text: bytes is the most the library may use; it is
    // recorded as TextExtent says (a text written: after the call only).
    bool text = false;
    size_t bytes = 0;
    // A record the library fills (not a text): recorded before the call as
    // well, so that a replay starts from the same memory.
    bool record() const { return written && !text; }
};

// The memory of one call, from its function and its arguments (pointers as
// 0 or 1, as recorded): at most two entries. A null pointer has none.
struct CallMemory {
    Memory entry[2];
    int count = 0;
};
CallMemory MemoryOf(Function f, const int64_t *args, size_t argc);

// Whether the call's first argument is a buffer handle whose application
// memory the library may have written (queued operations, clear, flush).
bool MayWriteAppMemory(Function f);

// The length a text argument is recorded with: up to and including its
// terminator, or all bytes when there is none within them.
size_t TextExtent(const char *text, size_t bytes);

}  // namespace k418rec
