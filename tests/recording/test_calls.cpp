/*
 * Checks which argument memory MemoryOf reports for each library call, and how TextExtent bounds a
 * recorded text. Each table row gives MemoryOf a function and raw argument values, then compares
 * the number of entries and the first entry's argument index, direction, text flag and byte size.
 * A nonzero pointer argument stands for real memory and zero for null.
 */
#include "calls.h"

#include "k418.h"

#include <gtest/gtest.h>

using namespace k418rec;

namespace {

// One row: the function and its raw arguments, then the expected entry count and, for the first
// entry only, the argument index, whether it is read, written or a text, and its byte count.
struct Expect {
    const char *name;
    Function f;
    std::vector<int64_t> args;
    int count;
    uint8_t arg;
    bool read, written, text;
    size_t bytes;
};

}  // namespace

// What the recorder copies and the replay hands over: the memory each call
// reads or writes, bounded by the sizes its caller gives.
TEST(CallMemory, EachCallsMemoryFollowsItsArguments)
{
    // Sizes follow the arguments. Selector 0x81 gives an axis array of 32 bytes, 200 application
    // words give 400 bytes, and a stream of 21 words gives 42. Sizes past a limit are cut to
    // kMaxTextBytes or kMaxWords times two, a negative size gives 0, and an axis count past eight
    // is held to 32 bytes.
    const Expect cases[] = {
        {"status record", Function::K418GetStatus, {0, 1}, 1, 1, false, true, false, 4},
        {"status to null", Function::K418GetStatus, {0, 0}, 0, 0, false, false, false, 0},
        {"axis array", Function::K418GetAxArray, {0, 0x81, 1}, 1, 2, false, true, false, 32},
        {"16-bit read", Function::K418Read1, {0, 0x8001, 1}, 1, 2, false, true, false, 2},
        {"32-bit read", Function::K418Read2, {0x1000, 0x181, 1}, 1, 2, false, true, false, 4},
        {"version text, size given", Function::K418GetVerStr, {0, 1, 7}, 1, 1, false, true, true, 7},
        {"version text, size 0", Function::K418GetVerStr, {0, 1, 0}, 1, 1, false, true, true, 0},
        {"version text, negative size", Function::K418GetVerStr, {0, 1, -5}, 1, 1, false, true, true, 0},
        {"error text, size beyond the limit",
         Function::K418GetIFCErrString,
         {-2, 1, 1 << 20},
         1,
         1,
         false,
         true,
         true,
         kMaxTextBytes},
        {"error text to null", Function::K418GetIFCErrString, {-2, 0, 80}, 0, 0, false, false, false, 0},
        {"COM parameter is a text",
         Function::K418IFCInit,
         {K418_IFC_COM, 1},
         1,
         1,
         true,
         false,
         true,
         kMaxTextBytes},
        {"PCI parameter is a number", Function::K418IFCInit, {K418_IFC_PCI, 1}, 0, 0, false, false, false, 0},
        {"configuration path", Function::K418XmtCFG, {0, 1}, 1, 1, true, false, true, kMaxTextBytes},
        {"dialog path read and written",
         Function::K418ExecCfgDlg,
         {0, 1},
         1,
         1,
         true,
         true,
         true,
         kMaxTextBytes},
        {"line, eight axes", Function::K418DoIPLLin, {0, 8, 1, 100, 0}, 1, 2, true, false, false, 32},
        {"arc, count beyond eight",
         Function::K418DoIPLCW,
         {0, 99, 1, 100, 0, 0, 1, 0, 0},
         1,
         2,
         true,
         false,
         false,
         32},
        {"line, negative count", Function::K418DoIPLLin, {0, -1, 1, 100, 0}, 1, 2, true, false, false, 0},
        {"application memory", Function::K418InitBuffer, {0, 1, 200, 0}, 1, 1, true, false, false, 400},
        {"library memory", Function::K418InitBuffer, {0, 0, 200, 0}, 0, 0, false, false, false, 0},
        {"copy out of a buffer", Function::K418GetBuffer, {0x1000, 1, 16, 0}, 1, 1, false, true, false, 32},
        {"word stream, read and written", Function::K418XmtBuffer, {0, 1, 21}, 1, 1, true, true, false, 42},
        {"word stream beyond the limit",
         Function::K418XmtBuffer,
         {0, 1, 1 << 20},
         1,
         1,
         true,
         true,
         false,
         static_cast<size_t>(kMaxWords) * 2},
        {"no memory", Function::K418Write2, {0, 0x9000, 100}, 0, 0, false, false, false, 0},
    };
    for (const Expect &c : cases) {
        SCOPED_TRACE(c.name);
        const CallMemory m = MemoryOf(c.f, c.args.data(), c.args.size());
        // ASSERT leaves the whole test on a wrong count, so no entry is read after a wrong count.
        ASSERT_EQ(m.count, c.count);
        // A case with no memory has no first entry to compare.
        if (c.count == 0)
            continue;
        // Only entry 0 is checked; every row expects at most one entry.
        EXPECT_EQ(m.entry[0].arg, c.arg);
        EXPECT_EQ(m.entry[0].read, c.read);
        EXPECT_EQ(m.entry[0].written, c.written);
        EXPECT_EQ(m.entry[0].text, c.text);
        EXPECT_EQ(m.entry[0].bytes, c.bytes);
    }
}

TEST(CallMemory, TextsAreRecordedUpToTheirTerminatorWithinTheirSize)
{
    // Four letters, a terminator, then more bytes. The extent counts the terminator: 5 for sizes
    // 100 and 5. With size 4 the terminator lies outside, so the size bounds it to 4. Size 0 and
    // null give 0.
    const char text[] = "COM1\0rest";
    EXPECT_EQ(TextExtent(text, 100), 5u);
    EXPECT_EQ(TextExtent(text, 5), 5u);
    EXPECT_EQ(TextExtent(text, 4), 4u) << "no terminator within the size";
    EXPECT_EQ(TextExtent(text, 0), 0u);
    EXPECT_EQ(TextExtent(nullptr, 100), 0u);
}
