// The test dialog's handwheel: a dial that the mouse turns.
#pragma once

#include <QPointF>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace k418sim {

// A handwheel: the mouse wheel turns it one count per notch (ten with Ctrl),
// dragging around its centre turns it 100 counts per revolution.
class HandwheelWidget : public QWidget {
    Q_OBJECT

public:
    explicit HandwheelWidget(QWidget *parent = nullptr);
    // Called with the counts turned (signed).
    std::function<void(int)> onTurn;
    void SetCount(uint16_t count);
    uint16_t Count() const { return count_; }
    QSize sizeHint() const override { return {76, 76}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void wheelEvent(QWheelEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    double AngleAt(QPointF p) const;
    uint16_t count_ = 0;
    bool dragging_ = false;
    double lastAngle_ = 0;
    double pending_ = 0;  // fraction of a count turned by dragging
    int wheelRest_ = 0;   // eighths of a degree not yet a full notch
};

}  // namespace k418sim
