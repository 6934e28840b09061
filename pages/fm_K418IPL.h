// The interpolation page: a linear move of up to eight axes, or a circle
// (clockwise or counter-clockwise) in a plane of two chosen axes. The page
// only transfers the move; the main window's Start and Stop run it.
#pragma once

#include "fm_k418.h"

#include <QCheckBox>

class TfmK418IPL : public TfmK418 {
    Q_OBJECT
public:
    TfmK418IPL(QWidget *owner, HandleFn onGetHandle);

    // The mode changed: the circle controls are enabled for either circle.
    void rgIPLModeClick();
    // Reads the fields and transfers the move; its result goes to the error
    // bar. Raises when no mode is chosen or a field is not a valid number.
    void btnIPLClick();

    QLabel *Label2;
    QCheckBox *cbAbs;
    TLabeledEdit *edtFeed;
    TRadioGroup *rgIPLMode;
    QLabel *Label3;
    TLabeledEdit *edtMPX;
    TLabeledEdit *edtMPY;
    TRadioGroup *rgX;
    TRadioGroup *rgY;
    TBitBtn *btnIPL;
};
