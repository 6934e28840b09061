// The library's own configuration and test dialogs (Qt Widgets).
//
// Both need a running QApplication and must be called on its thread; else
// they answer K418_ERR_NO_GUI. The configuration dialog is modal; the test
// dialog returns at once and stays open beside the caller's windows.
#include "config_dialog.h"
#include "k418.h"
#include "machine_panel.h"
#include "sim_internal.h"

#include <QApplication>
#include <QThread>

namespace {

bool GuiAvailable()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace

extern "C" {

int32_t K418ExecCfgDlg(int32_t handle, char *path)
{
    // The trace line names the call before the dialog runs, so that a call
    // log shows it while the dialog is open.
    const std::string args = std::to_string(handle) + ", " + k418sim::TraceText(path);
    const int32_t r = GuiAvailable() ? k418sim::RunConfigDialog(handle, path) : K418_ERR_NO_GUI;
    k418sim::TraceLine("K418ExecCfgDlg(" + args + ") = " + std::to_string(r));
    return r;
}

int32_t K418ExecTstDlg(int32_t handle, int32_t mode)
{
    const int32_t r = GuiAvailable() ? k418sim::ShowMachinePanel(handle) : K418_ERR_NO_GUI;
    k418sim::TraceLine("K418ExecTstDlg(" + std::to_string(handle) + ", " + std::to_string(mode) +
                       ") = " + std::to_string(r));
    return r;
}

}  // extern "C"
