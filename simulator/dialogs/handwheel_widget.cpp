// The test dialog's handwheel (see handwheel_widget.h).
#include "handwheel_widget.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace k418sim {

// The wheel focus policy lets the widget take focus from the mouse wheel as well as from a click
// or Tab.
HandwheelWidget::HandwheelWidget(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(56, 56);
    setCursor(Qt::OpenHandCursor);
    setFocusPolicy(Qt::WheelFocus);
    setToolTip(tr("Mausrad: 1 Zählschritt je Raste (Strg: 10); ziehen: 100 Schritte je Umdrehung"));
}

void HandwheelWidget::SetCount(uint16_t count)
{
    // The panel calls this on every refresh tick, so an unchanged count skips the repaint.
    if (count == count_)
        return;
    count_ = count;
    update();
}

double HandwheelWidget::AngleAt(QPointF p) const
{
    // atan2 of the offset from the centre gives -pi to pi; screen y grows downwards, so the angle
    // grows clockwise.
    const QPointF c = QRectF(rect()).center();
    return std::atan2(p.y() - c.y(), p.x() - c.x());
}

void HandwheelWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 4-pixel margin keeps the 1.5-pixel outline inside the widget.
    const double side = std::min(width(), height()) - 4.0;
    const QRectF r(QRectF(rect()).center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    QRadialGradient g(r.center() - QPointF(side / 6, side / 6), side * 0.7);
    g.setColorAt(0, isEnabled() ? QColor(235, 235, 240) : QColor(230, 230, 230));
    g.setColorAt(1, isEnabled() ? QColor(150, 155, 170) : QColor(190, 190, 190));
    p.setPen(QPen(QColor(80, 80, 90), 1.5));
    p.setBrush(g);
    p.drawEllipse(r);
    // 100 detents per revolution: a tick every 10 counts, the marker at the count.
    const QPointF c = r.center();
    const double rad = side / 2;
    p.setPen(QPen(QColor(60, 60, 70), 1));
    for (int k = 0; k < 10; ++k) {
        const double a = k * 2 * std::numbers::pi / 10;
        p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * rad * 0.82,
                   c + QPointF(std::cos(a), std::sin(a)) * rad * 0.95);
    }
    // Counts wrap every 100, and -pi/2 puts count 0 at the top; count 25 or 125 gives angle 0, the
    // marker at the right.
    const double a = (count_ % 100) * 2 * std::numbers::pi / 100 - std::numbers::pi / 2;
    const QPointF knob = c + QPointF(std::cos(a), std::sin(a)) * rad * 0.62;
    p.setBrush(isEnabled() ? QColor(200, 60, 40) : QColor(170, 170, 170));
    p.setPen(Qt::NoPen);
    p.drawEllipse(knob, rad * 0.16, rad * 0.16);
    p.setPen(QColor(30, 30, 40));
    p.drawText(r, Qt::AlignCenter, QLocale().toString(count_));
}

void HandwheelWidget::wheelEvent(QWheelEvent *e)
{
    if (!isEnabled())
        return;
    // Deltas are summed so that small steps, as from touchpads, add up to a notch; horizontal
    // scrolling counts when there is no vertical part.
    wheelRest_ += e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
    // Division truncates toward zero, so the sign of the rest is kept: a rest of -200 gives -1
    // notch and leaves -80.
    const int notches = wheelRest_ / 120;
    wheelRest_ -= notches * 120;
    if (notches != 0 && onTurn)
        onTurn(notches * ((e->modifiers() & Qt::ControlModifier) ? 10 : 1));
    e->accept();
}

void HandwheelWidget::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // A fraction left over from an earlier drag must not add to this one.
    dragging_ = true;
    lastAngle_ = AngleAt(e->position());
    pending_ = 0;
    setCursor(Qt::ClosedHandCursor);
}

void HandwheelWidget::mouseMoveEvent(QMouseEvent *e)
{
    if (!dragging_)
        return;
    const double a = AngleAt(e->position());
    double d = a - lastAngle_;
    // This unwraps the jump at ±pi: going from 3.1 to -3.1 gives d = -6.2, which becomes about
    // +0.08, a small step rather than almost a whole turn backwards.
    if (d > std::numbers::pi)
        d -= 2 * std::numbers::pi;
    if (d < -std::numbers::pi)
        d += 2 * std::numbers::pi;
    lastAngle_ = a;
    pending_ += d / (2 * std::numbers::pi) * 100.0;  // clockwise on screen counts up
    // The cast truncates toward zero, so a signed fraction stays in pending_ for the next move.
    const int whole = static_cast<int>(pending_);
    pending_ -= whole;
    if (whole != 0 && onTurn)
        onTurn(whole);
}

void HandwheelWidget::mouseReleaseEvent(QMouseEvent *)
{
    // Releasing reports nothing. A fraction in pending_ is dropped on the next press.
    dragging_ = false;
    setCursor(Qt::OpenHandCursor);
}

}  // namespace k418sim
