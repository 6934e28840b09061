// Shared helpers of the CNC page tests: the Qt-free ones of cnc_sim_util.h
// and those that need the event loop.
#pragma once

#include "cnc_sim_util.h"

#include <QMessageBox>
#include <functional>

namespace cnctest {

// Handles events until cond holds; false after 60 s (room for a sanitizer
// build on a loaded machine: a long check then takes several seconds).
bool WaitUntil(const std::function<bool()> &cond);
// The visible message box among the top-level windows, or nullptr.
QMessageBox *VisibleBox();

}  // namespace cnctest
