// The register map through the C interface: which registers answer which
// access widths (Read1, Read2, Write0, Write1, Write2), on the first and the
// last axis and the first and the last input, and that numbers beside them
// answer K418_ERR_REGISTER; what Write2 keeps, Read2 answers.
#include "k418sim.h"
#include "manual_machine.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using SimRegisters = k418test::ManualMachineTest;

// Whether an access reaches a register (anything but K418_ERR_REGISTER).
bool Reaches(int32_t result)
{
    return result != K418_ERR_REGISTER;
}

TEST_F(SimRegisters, EachRegisterAnswersItsAccessWidthsOnly)
{
    struct Case {
        uint16_t reg;
        bool r1, r2, w0, w1, w2;
    };
    const Case cases[] = {
        // per axis, axis 0 and axis 7
        {0x0000, false, true, false, false, true},
        {0x0700, false, true, false, false, true},
        {0x0001, false, false, false, false, true},
        {0x0711, false, true, false, false, true},
        {0x0012, false, true, false, false, true},
        {0x0713, false, true, false, false, true},
        {0x0051, true, false, false, true, false},
        {0x0754, true, false, false, true, false},
        {0x0056, true, false, false, true, false},
        {0x0781, false, true, false, false, false},
        {0x0085, false, true, false, false, false},
        {0x0791, false, true, false, false, false},
        {0x0093, false, true, false, false, false},
        {0x07A2, false, true, false, false, false},
        // numbers beside them
        {0x0002, false, false, false, false, false},
        {0x0050, false, false, false, false, false},
        {0x07FF, false, false, false, false, false},
        {0x0800, false, false, false, false, false},
        // global
        {0x8001, false, false, true, false, false},
        {0x8410, false, true, false, false, true},
        {0x8481, false, true, false, false, false},
        {0x8482, false, true, false, false, false},
        {0x9000, false, true, false, false, true},
        {0x9010, false, true, false, false, true},
        {0x9084, false, true, false, false, false},
        {0x9091, false, true, false, false, false},
        {0xD80E, true, false, false, true, false},
        {0xD81E, true, false, false, true, false},
        {0xD880, true, false, false, false, false},
        {0xD88F, true, false, false, false, false},
        {0xD890, true, false, false, false, false},
        {0xD89F, true, false, false, false, false},
        // numbers beside them
        {0x8000, false, false, false, false, false},
        {0x8483, false, false, false, false, false},
        {0xD87F, false, false, false, false, false},
        {0xD8A0, false, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.reg);
        uint16_t v1 = 0;
        int32_t v2 = 0;
        EXPECT_EQ(Reaches(K418Read1(h, c.reg, &v1)), c.r1);
        EXPECT_EQ(Reaches(K418Read2(h, c.reg, &v2)), c.r2);
        // Writes that end a mode or set nothing moving.
        EXPECT_EQ(Reaches(K418Write1(h, c.reg, 0xFFFF)), c.w1);
        EXPECT_EQ(Reaches(K418Write2(h, c.reg, 0)), c.w2);
        EXPECT_EQ(Reaches(K418Write0(h, c.reg)), c.w0);
    }
}

TEST_F(SimRegisters, WhatWrite2KeepsRead2Answers)
{
    const uint16_t kept[] = {0x0000, 0x0711, 0x0012, 0x0713, 0x8410, 0x9000, 0x9010};
    int32_t value = 1000;
    for (const uint16_t reg : kept) {
        SCOPED_TRACE(testing::Message() << std::hex << reg);
        ASSERT_EQ(K418Write2(h, reg, value), K418_OK);
        int32_t back = 0;
        ASSERT_EQ(K418Read2(h, reg, &back), K418_OK);
        EXPECT_EQ(back, value);
        ++value;
    }
    // Each register keeps its own value.
    int32_t back = 0;
    ASSERT_EQ(K418Read2(h, 0x0000, &back), K418_OK);
    EXPECT_EQ(back, 1000);
    ASSERT_EQ(K418Read2(h, 0x0700, &back), K418_OK);
    EXPECT_EQ(back, 0);
}

}  // namespace
