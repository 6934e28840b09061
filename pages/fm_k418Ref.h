// The reference-run page: one button per axis sends that axis on its
// reference run and starts the cycle; one label per axis shows, at every
// refresh, whether the axis is referenced.
#pragma once

#include "fm_k418.h"

class TfmK418Ref : public TfmK418 {
    Q_OBJECT
public:
    TfmK418Ref(QWidget *owner, HandleFn onGetHandle);

    // Shows the referenced state of the eight axes from K418GetRefInfo.
    void PeriodicRefresh() override;

    // Shared click handler of btnRef0 ... btnRef7; the axis is the last
    // character of the sender's name.
    void btnRefClick(QObject *sender);
};
