// Shared helpers of the CNC page tests: the Qt-free ones of cnc_sim_util.h
// and those that need the event loop.
#pragma once

#include "cnc_sim_util.h"
#include "gui_helpers.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <string>

class TCncWorkbench;
class TfmK418CNC;

namespace cnctest {

using k418test::WaitUntil;
// The visible message box among the top-level windows, or nullptr.
QMessageBox *VisibleBox();

// A CNC page on a ready simulated controller, its files in a folder of its
// own, the trace started; the page and the library go with the test.
class CncPageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TfmK418CNC *NewPage(int32_t handle);
    std::string Path(const char *name) const;
    // Stores the program as the page's file and waits until it is shown and
    // checked.
    void Load(const std::string &text, TfmK418CNC *page = nullptr);
    // One status tick as the host makes it: the set-points, the status and
    // the override, then the page's refresh.
    void Tick(TfmK418CNC *page = nullptr, int32_t handle = -2);
    int32_t BlocksDone() const;
    // Lets simulated time pass until one more block has ended.
    bool NextBlockEnds();
    // The real status from now on, and the cycle on, so that blocks run.
    void MachineRuns();
    bool RunEnded() const;

    QTemporaryDir dir_;
    int32_t handle_ = -1;
    TfmK418CNC *page_ = nullptr;
    TCncWorkbench *wb_ = nullptr;
};

}  // namespace cnctest
