/*
 * Works out, for each controller-library call, which pointer arguments are caller memory, whether
 * the library reads or writes them, and how many bytes they span. MemoryOf switches on the
 * function and adds at most two entries. Each size is either a fixed record size or a length
 * argument bounded by Clamp. MayWriteAppMemory names the functions after which a buffer's
 * application memory must be captured, and TextExtent measures a text argument so that only its
 * used bytes are kept.
 */
#include "calls.h"

#include "k418.h"

#include <algorithm>
#include <cstring>

namespace k418rec {

namespace {

// Negative lengths become 0 and large ones the limit: -5 gives 0, and 100000 against kMaxWords
// gives 65536.
size_t Clamp(int64_t v, int64_t most)
{
    return static_cast<size_t>(std::clamp<int64_t>(v, 0, most));
}

}  // namespace

CallMemory MemoryOf(Function f, const int64_t *args, size_t argc)
{
    CallMemory m;
    auto add = [&](size_t arg, bool read, bool written, bool text, size_t bytes) {
        // Skips absent arguments, null pointers (recorded as 0) and any third entry, so a call
        // with a null buffer yields no entry.
        if (arg >= argc || args[arg] == 0 || m.count == 2)
            return;
        m.entry[m.count++] = Memory{static_cast<uint8_t>(arg), read, written, text, bytes};
    };
    // An argument beyond argc reads as 0, which makes every length from it 0.
    auto arg = [&](size_t i) { return i < argc ? args[i] : int64_t{0}; };
    switch (f) {
        case Function::K418IFCInit:
            // The parameter is the address of a text only for COM.
            if (arg(0) == K418_IFC_COM)
                add(1, true, false, true, kMaxTextBytes);
            break;
        case Function::K418GetInfo:
            add(1, false, true, false, sizeof(ControllerInfo));
            break;
        case Function::K418GetVerStr:
            // The caller's buffer length in argument 2 bounds the text: 80 gives 80 bytes, and
            // 10000 gives kMaxTextBytes.
            add(1, false, true, true, Clamp(arg(2), kMaxTextBytes));
            break;
        case Function::K418XmtCFG:
            add(1, true, false, true, kMaxTextBytes);
            break;
        case Function::K418ExecCfgDlg:
            add(1, true, true, true, kMaxTextBytes);
            break;
        case Function::K418GetIFCErrString:
            add(1, false, true, true, Clamp(arg(2), kMaxTextBytes));
            break;
        case Function::K418GetStatus:
            add(1, false, true, false, sizeof(ControllerStatus));
            break;
        case Function::K418GetSFStatus:
            add(1, false, true, false, sizeof(SpecialFunctionStatus));
            break;
        case Function::K418GetRefInfo:
            add(1, false, true, false, sizeof(ReferenceInfo));
            break;
        case Function::K418GetAxLabels:
            add(1, false, true, false, sizeof(AxisLabels));
            break;
        case Function::K418GetAxArray:
            add(2, false, true, false, sizeof(AxisArray));
            break;
        case Function::K418Read1:
            add(2, false, true, false, sizeof(uint16_t));
            break;
        case Function::K418Read2:
            add(2, false, true, false, sizeof(int32_t));
            break;
        case Function::K418DoIPLLin:
        case Function::K418DoIPLCW:
        case Function::K418DoIPLCCW:
            // Argument 1 counts int32 values, at most 8: 3 gives 12 bytes, and 20 gives 32.
            add(2, true, false, false, Clamp(arg(1), 8) * sizeof(int32_t));
            break;
        case Function::K418InitBuffer:
            // Argument 2 counts 16-bit words: 100 gives 200 bytes, and the cap of 65536 words
            // gives 131072 bytes.
            add(1, true, false, false, Clamp(arg(2), kMaxWords) * sizeof(uint16_t));
            break;
        case Function::K418GetBuffer:
            add(1, false, true, false, Clamp(arg(2), kMaxWords) * sizeof(uint16_t));
            break;
        case Function::K418XmtBuffer:
            add(1, true, true, false, Clamp(arg(2), kMaxWords) * sizeof(uint16_t));
            break;
        // Functions not listed have no caller memory.
        default:
            break;
    }
    return m;
}

bool MayWriteAppMemory(Function f)
{
    switch (f) {
        case Function::K418Read2:
        case Function::K418Write2:
        case Function::K418Write0:
        case Function::K418DoIPLLin:
        case Function::K418ClearBuffer:
        case Function::K418FlushBuffer:
            return true;
        default:
            return false;
    }
}

size_t TextExtent(const char *text, size_t bytes)
{
    if (text == nullptr)
        return 0;
    const size_t n = strnlen(text, bytes);
    // "COM1" within 4096 bytes gives 5, its terminator included; 4 bytes without a terminator give
    // 4.
    return n < bytes ? n + 1 : bytes;
}

}  // namespace k418rec
