// The joystick page: every axis can be driven from an analogue input of the
// controller with its own feed, feed mode and options. One toggle button per
// axis switches its joystick mode on and off.
#pragma once

#include "fm_k418.h"
#include "widgets.h"

#include <QLabel>
#include <QObject>

class TfmK418JS : public TfmK418 {
    Q_OBJECT
public:
    TfmK418JS(QWidget *owner, TfmK418::HandleFn onGetHandle);

    // The analogue value of each axis in percent and the AD value of the
    // input chosen for it (none read for input -1).
    void PeriodicRefresh() override;

    // Shared click handler of btnJS0 ... btnJS7; sees the state after the
    // toggle. Conversion errors escape to the caller.
    void btnJSClick(QObject *sender);
    // Writes the track bar's position to the track bar register.
    void TrackBar1Change();

    QLabel *Label2, *Label3, *Label4, *Label5, *Label6, *Label7;
    TTrackBar *TrackBar1;
};
