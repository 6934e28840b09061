// The recorded set-point positions of two axes as a path, scaled to fit the
// widget: the path in the order of the samples, divergent samples as red
// dots, the sample at the chosen time as a cross.
#pragma once

#include "viewer_data.h"

#include <QImage>
#include <QRectF>
#include <QWidget>

namespace k418replay {

class PathPicture : public QWidget {
    Q_OBJECT
public:
    explicit PathPicture(QWidget *parent = nullptr);

    // The samples shown (kept, not copied; null shows none).
    void setSamples(const std::vector<PositionSample> *samples);
    // The axes drawn across (horizontal) and up (vertical), 0..7.
    void setPlane(int horizontalAxis, int verticalAxis);
    int horizontalAxis() const { return axisH_; }
    int verticalAxis() const { return axisV_; }
    // The names of the plane's axes, written with their ranges in a corner.
    void setAxisNames(const QString &horizontal, const QString &vertical);
    // The sample marked (index into the samples), -1 for none.
    void setMarked(int sample);
    int marked() const { return marked_; }

    int sampleCount() const;
    // The bounding box of the samples in the plane, um (x horizontal, y
    // vertical); empty without samples.
    QRectF bounds() const;
    // The widget point where a position (um) in the plane is drawn.
    QPointF mapToWidget(double h, double v) const;

    QSize minimumSizeHint() const override { return {240, 200}; }
    QSize sizeHint() const override { return {480, 420}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The drawing area inside the margins.
    QRectF area() const;
    // The bounds of the samples in the plane, after a change of either.
    void measure();
    // The path and the divergent samples into picture_.
    void drawPath();

    const std::vector<PositionSample> *samples_ = nullptr;
    int axisH_ = 0, axisV_ = 1;
    int marked_ = -1;
    QString axisNames_[2];
    QRectF bounds_;
    QImage picture_;  // the path at the widget's size
};

}  // namespace k418replay
