// Finding a text in a CNC program: the next or previous line that contains
// it, ignoring case, from a given line on and round past the end. Runs on a
// worker thread for the CNC page (a program of a million lines is searched
// in some ten milliseconds), so it can be cancelled.
#pragma once

#include "program_text.h"

#include <QString>
#include <atomic>
#include <cstdint>

enum class TSearchDirection { Forward, Backward };

// The first line after `from` (Forward) or before it (Backward) that holds
// `needle`, ignoring case, going on from the other end of the program past
// its end and back to `from` itself; -1 when no line holds it, the needle is
// empty or `cancel` was set. `from` -1 searches the whole program from its
// first line (Forward) or its last (Backward). Each line is read as the
// program view shows it (UTF-8, or Latin-1 where it is no valid UTF-8).
int64_t FindLine(const TProgramText &text, const QString &needle, int64_t from, TSearchDirection direction,
                 const std::atomic<bool> *cancel = nullptr);
