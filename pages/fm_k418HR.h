// The handwheel page: every axis can be driven by an encoder input of the
// controller with its own feed, feed mode, options and transmission ratio.
// One toggle button per axis switches its handwheel mode on and off.
#pragma once

#include "fm_k418.h"
#include "widgets.h"

#include <QLabel>
#include <QObject>

class TfmK418HR : public TfmK418 {
    Q_OBJECT
public:
    TfmK418HR(QWidget *owner, TfmK418::HandleFn onGetHandle);

    // The count of the encoder input chosen for each axis (none read for
    // input -1).
    void PeriodicRefresh() override;

    // Shared click handler of btnHR0 ... btnHR7; sees the state after the
    // toggle. Conversion errors escape to the caller.
    void btnHRClick(QObject *sender);
    // Writes UpDown1's position to its register as a 16-bit value.
    void UpDown1Click();

    QLabel *Label2, *Label3, *Label4, *Label5, *Label6, *Label7;
    TUpDown *UpDown1;
};
