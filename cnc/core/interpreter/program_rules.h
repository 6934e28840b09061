// The rules of running a CNC program file, shared by the program runner
// (which sleeps between status polls) and the checker k418cnc (which
// advances simulated time instead): reading the file, splitting it into
// lines, and when the controller takes the next block. Free of Qt and of
// any thread; it makes no library call itself.
#pragma once

#include "k418.h"
#include "k418codes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace k418program {

// The largest program file that is read: 1 GiB (a program of a million
// blocks has some 30 MB). A larger file is refused rather than held in
// memory whole.
constexpr uint64_t kMaxProgramBytes = uint64_t{1} << 30;

// Opens a program file for reading: a regular file of at most
// kMaxProgramBytes. A FIFO is opened without waiting for a writer, so that
// it is refused at once, as are a folder and a device (/dev/zero never
// ends). Answers the descriptor (the caller closes it) and the size the file
// has now, or -1 with the reason in the language shown ("keine reguläre
// Datei (FIFO)", "größer als 1 GiB", ... in German), to follow "Datei NAME
// kann nicht geöffnet werden: ".
int OpenProgramFile(const std::string &path, uint64_t &size, std::string &reason);
// The reason for a failed open or read with this errno, in the language
// shown.
std::string FileErrorReason(int error);
// The reason for a file that holds more than kMaxProgramBytes.
std::string TooLargeReason();

// Reads the whole program file into text, as OpenProgramFile opens it.
// False, with text empty and the reason in `reason` (when given), when it
// cannot be opened, is no regular file or too large, or a read fails
// part-way (a file that grows beyond the limit while it is read included):
// a run never starts on a partly read program.
bool ReadProgramFile(const std::string &path, std::string &text, std::string *reason = nullptr);

// Lines end with CR LF, LF or CR; a last line without an end counts; an
// empty text has no lines.
//
// The line that starts at pos (pos < text.size()), without its end; pos
// moves to the start of the next line (text.size() after the last).
std::string_view NextLine(std::string_view text, std::size_t &pos);
// Every line of the text, as views into it.
std::vector<std::string_view> SplitLines(std::string_view text);
// The number of lines, as NextLine counts them, without a view of each.
std::size_t CountLines(std::string_view text);

// What the controller must be ready for before a block is handed over,
// fixed by the block's G word.
enum class BlockWait : uint8_t {
    // Any other G word, or none (G90, G91, a feed alone): no wait and no
    // status call.
    None,
    // A motion block (G0..G3): until the first status byte's QueueFull bit
    // is clear.
    Motion,
    // G74, G92: until the first status byte's BlocksPresent bit is clear
    // (no interpolation block pending) and no special function is active.
    Idle,
};

// True for a motion block: G0, G1, G2 or G3, a block that the controller
// queues as an interpolation block (a reference run, G74, is none). Inline,
// as the next ones: asked for every block.
inline bool IsMotionBlock(int32_t gWord)
{
    return gWord >= 0 && gWord <= 3;
}

// The checker asks it twice for every block.
inline BlockWait WaitKind(int32_t gWord)
{
    if (IsMotionBlock(gWord))
        return BlockWait::Motion;
    if (gWord == 74 || gWord == 92)
        return BlockWait::Idle;
    return BlockWait::None;
}
// True when the wait polls the special-function status after the status.
inline bool NeedsSpecialFunctionStatus(BlockWait kind)
{
    return kind == BlockWait::Idle;
}
// The bits of the first status byte that hold a block of that kind back.
inline uint8_t BusyBits(BlockWait kind)
{
    switch (kind) {
        case BlockWait::Motion:
            return k418::Status0::QueueFull;
        case BlockWait::Idle:
            return k418::Status0::BlocksPresent;
        case BlockWait::None:
            break;
    }
    return 0;
}
// True when the controller takes a block of that kind now. The special
// function word counts only for the kinds that need it.
inline bool ControllerReady(BlockWait kind, const ControllerStatus &status,
                            const SpecialFunctionStatus &special)
{
    return (status.Byte[0] & BusyBits(kind)) == 0 && (!NeedsSpecialFunctionStatus(kind) || special.Bits == 0);
}

}  // namespace k418program
