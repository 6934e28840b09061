// K418GetStatus of a controller library that asks the interface for its
// error state on the way, by the interface's name, as a library's dialogs
// do: the name resolves to the first library of the process's global scope,
// which is the recorder when the program has it in place of its library.
// The rest of the library is the stand-in made from the header.
#include "k418.h"

#include <cstring>

extern "C" int32_t K418GetStatus(int32_t handle, ControllerStatus *status)
{
    const int32_t error = K418GetIFCErr(handle);
    if (status != nullptr) {
        std::memset(status, 0, sizeof *status);
        status->Byte[0] = K418_ST0_BLOCKS_PRESENT;
    }
    return error;
}
