// The interpreter's calls on the controller library the program is linked
// with.
#include "k418_cnc.h"

const TK418CNC::Calls &TK418CNC::LibraryCalls()
{
    static const Calls calls{&K418GetAxLabels, &K418DoIPLLin,  &K418DoIPLCW,
                             &K418DoIPLCCW,    &K418DoAxisRef, &K418SetAchsReg};
    return calls;
}
