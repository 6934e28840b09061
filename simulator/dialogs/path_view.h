// The test dialog's live picture of two axes.
#pragma once

#include "sim_internal.h"

#include <QWidget>
#include <deque>

namespace k418sim {

// One sample of the machine's positions for the live picture.
using PathSample = PositionSample;

// The path of two axes over the last seconds, set-point and actual, with
// the travel limits and the current position.
class PathView : public QWidget {
    Q_OBJECT

public:
    explicit PathView(QWidget *parent = nullptr);
    void SetData(const std::deque<PathSample> *samples, const MachineConfig *cfg, bool connected, int ax,
                 int ay);
    QSize minimumSizeHint() const override { return {260, 200}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    const std::deque<PathSample> *samples_ = nullptr;
    const MachineConfig *cfg_ = nullptr;
    bool connected_ = false;
    int ax_ = 0, ay_ = 1;
};

}  // namespace k418sim
