// The spindle and dwell page: sets the spindle speed, the spindle outputs at
// the start and end of the next block, and sends a dwell block, the block
// these settings apply to.
#pragma once

#include "fm_k418.h"

class TfmK418SP : public TfmK418 {
    Q_OBJECT
public:
    TfmK418SP(QWidget *owner, HandleFn onGetHandle);

    // Converts both fields, then writes speed and outputs and sends the
    // dwell block; its result goes to the error bar.
    void btnIPLClick();

    TLabeledEdit *edtDelay;
    TLabeledEdit *edtSpeed;
    QLabel *Label2;
    TRadioGroup *rgBeg;
    TRadioGroup *rgEnd;
    TBitBtn *btnIPL;
};
