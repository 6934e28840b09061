// The asynchronous-axis page: every axis can be sent to a position on its
// own with its own feed, feed mode, modulo option, limit-switch and
// potentiometer options and potentiometer input. One toggle button per axis
// starts the move and follows the controller's special-function status.
#pragma once

#include "fm_k418.h"
#include "widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>

class TfmK418AS : public TfmK418 {
    Q_OBJECT
public:
    TfmK418AS(QWidget *owner, TfmK418::HandleFn onGetHandle);

    // Start buttons from the special-function status, the analogue value of
    // each axis in percent and the AD value of its potentiometer input.
    void PeriodicRefresh() override;

    // Shared click handler of btnAS0 ... btnAS7; sees the state after the
    // toggle. Conversion errors escape to the caller.
    void btnASClick(QObject *sender);
    // Writes the track bar's position to the track bar register.
    void TrackBar1Change();

    QLabel *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10;
    TTrackBar *TrackBar1;
};
