// The library's dialogs in a build without a user interface: they answer
// K418_ERR_NO_GUI and show nothing.
#include "k418.h"
#include "sim_internal.h"

#include <string>

extern "C" {

int32_t K418ExecCfgDlg(int32_t handle, char *path)
{
    const int32_t r = K418_ERR_NO_GUI;
    k418sim::TraceLine("K418ExecCfgDlg(" + std::to_string(handle) + ", " + k418sim::TraceText(path) +
                       ") = " + std::to_string(r));
    return r;
}

int32_t K418ExecTstDlg(int32_t handle, int32_t mode)
{
    const int32_t r = K418_ERR_NO_GUI;
    k418sim::TraceLine("K418ExecTstDlg(" + std::to_string(handle) + ", " + std::to_string(mode) +
                       ") = " + std::to_string(r));
    return r;
}

}  // extern "C"
