// A fresh simulated controller on the manual clock, opened on PCI as
// handle h, for tests that drive the machine through the C interface.
#pragma once

#include "k418.h"
#include "k418sim.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace k418test {

class ManualMachineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSimulator();
        K418SimSetManualClock(1);
        h = K418IFCInit(K418_IFC_PCI, 0);
        ASSERT_EQ(h, 0);
    }
    void TearDown() override { K418SimReset(); }
    int32_t h = -1;
};

}  // namespace k418test
