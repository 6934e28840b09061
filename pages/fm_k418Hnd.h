// The jog page: the chosen axis moves for as long as "-" or "+" is held
// down with any mouse button. A press starts the jog and the cycle, a release
// ends the jog and stops the cycle.
//
// A jog never outlives the operator's hold: when a press is not followed by
// a release on the button (the window loses focus or activation, the button
// loses the mouse, the page is hidden or destroyed, the program quits), the
// page sends the jog end and the cycle stop once, as a release would.
#pragma once

#include "fm_k418.h"

#include <QCheckBox>
#include <QComboBox>

class TfmK418Hnd : public TfmK418 {
    Q_OBJECT
public:
    TfmK418Hnd(QWidget *owner, HandleFn onGetHandle);
    ~TfmK418Hnd() override;

    // A mouse button went down on "-" / "+": jog start with direction -1 / +1.
    void btnMinusMouseDown();
    void btnPlusMouseDown();
    // A mouse button went up on either button: jog end.
    void btnHndMouseUp();

    // True from a press until its release (or the loss of the hold).
    bool JogHeld() const { return jogHeld_; }

    QLabel *Label2;
    QComboBox *cbAchsen;
    TLabeledEdit *edtFeed;
    TRadioGroup *rgVMode;
    QCheckBox *cbPotiOff;
    QCheckBox *cbLSOff;
    TBitBtn *btnMinus;
    TBitBtn *btnPlus;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void JogStart(int32_t direction);
    void JogEnd();
    // Sends the jog end if a press is still held.
    void EndHeldJog();
    // Selected index of cbAchsen; -1 when none is selected or the typed text
    // names no item.
    int32_t SelectedAxis() const;

    bool jogHeld_ = false;
};
