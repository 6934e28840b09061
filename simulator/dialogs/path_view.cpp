// The test dialog's live picture (see path_view.h).
#include "path_view.h"

#include "shown_locale.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>

namespace k418sim {

// The paint event fills every pixel of the widget itself, so the opaque attribute lets Qt skip
// erasing the background before each paint.
PathView::PathView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Only the pointers are kept, so the deque and the configuration must stay alive while the widget
// can repaint. The axis indexes are clamped to 0..7 before they index cfg->axis and the sample
// arrays.
void PathView::SetData(const std::deque<PathSample> *samples, const MachineConfig *cfg, bool connected,
                       int ax, int ay)
{
    samples_ = samples;
    cfg_ = cfg;
    connected_ = connected;
    ax_ = std::clamp(ax, 0, 7);
    ay_ = std::clamp(ay, 0, 7);
    update();
}

void PathView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().color(QPalette::Window));
    const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.fillRect(area, QColor(252, 252, 255));
    p.setPen(QColor(170, 170, 185));
    p.drawRect(area);
    // Without a connection, without a configuration or with no samples, the plot shows only a
    // centred note. This early return also guarantees that back() below has a sample.
    if (!connected_ || samples_ == nullptr || cfg_ == nullptr || samples_->empty()) {
        p.setPen(QColor(120, 120, 130));
        p.drawText(area, Qt::AlignCenter,
                   connected_ ? tr("Warte auf Positionen …") : tr("Keine Verbindung zur Steuerung"));
        return;
    }
    const AxisConfig &cx = cfg_->axis[ax_];
    const AxisConfig &cy = cfg_->axis[ay_];

    // The view follows the path of the last seconds (at least 10 mm wide),
    // with the same scale on both axes so that circles stay round.
    double x0 = std::numeric_limits<double>::max(), x1 = -x0, y0 = x0, y1 = -x0;
    for (const PathSample &s : *samples_) {
        for (double x : {double(s.setPoint[ax_]), double(s.actual[ax_])})
            x0 = std::min(x0, x), x1 = std::max(x1, x);
        for (double y : {double(s.setPoint[ay_]), double(s.actual[ay_])})
            y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    // The margins leave room for the Y labels on the left (46 px), for the legend and the Y axis
    // name at the top, and for the X labels below.
    const QRectF plot = area.adjusted(46, 22, -10, -26);
    // Each span is at least 10 mm (10000 um) plus 20 % margin, and the smaller pixels-per-um ratio
    // wins: for a 400x300 px plot and 12000 um on both axes the scale is 0.025, so the X direction
    // actually shows 16000 um.
    const double spanX = std::max(x1 - x0, 10000.0) * 1.2;
    const double spanY = std::max(y1 - y0, 10000.0) * 1.2;
    const double scale = std::min(plot.width() / spanX, plot.height() / spanY);  // pixels per um
    const double mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
    // Maps um to pixels around the centre of the plot; Y is negated because screen coordinates
    // grow downwards.
    auto map = [&](double x, double y) {
        return QPointF(plot.center().x() + (x - mx) * scale, plot.center().y() - (y - my) * scale);
    };
    // These are the world bounds of the whole visible plot, which on one axis exceed the data span
    // because of the shared scale; the grid and the corner overview use them.
    const double wx0 = mx - plot.width() / 2 / scale, wx1 = mx + plot.width() / 2 / scale;
    const double wy0 = my - plot.height() / 2 / scale, wy1 = my + plot.height() / 2 / scale;

    p.save();
    p.setClipRect(plot);
    // Outside the travel limits: shaded. A modulo axis has no limits.
    const double far = 1e12;
    // A modulo axis gets bounds of ±1e12 um, far outside any view, so none of its travel is
    // shaded.
    const double lx0 = cx.modulo > 0 ? -far : cx.limitMin, lx1 = cx.modulo > 0 ? far : cx.limitMax;
    const double ly0 = cy.modulo > 0 ? -far : cy.limitMin, ly1 = cy.modulo > 0 ? far : cy.limitMax;
    // Keeps the mapped corners within ±1e6 px so that those huge bounds still give a rectangle
    // that covers the plot.
    auto clampPx = [](QPointF q) {
        return QPointF(std::clamp(q.x(), -1e6, 1e6), std::clamp(q.y(), -1e6, 1e6));
    };
    const QRectF limits = QRectF(clampPx(map(lx0, ly1)), clampPx(map(lx1, ly0))).normalized();
    // Shades the whole plot, then repaints the part inside the limits with the normal background,
    // so only the outside stays shaded.
    p.fillRect(plot, QColor(255, 228, 228));
    p.fillRect(limits.intersected(plot), QColor(252, 252, 255));

    // Grid with a step of 1, 2 or 5 times a power of ten, labelled in mm.
    const double raw = (wx1 - wx0) / 6;
    // The step is the first of 2, 5 or 10 times the power of ten that reaches a sixth of the
    // visible width: 3200 um gives mag 1000, ratio 3.2 and a 5000 um (5 mm) step.
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double step = raw / mag < 2 ? 2 * mag : raw / mag < 5 ? 5 * mag : 10 * mag;
    // The label decimals follow the step in mm: 5 mm gives -floor(log10 5) = 0 decimals and 0.2 mm
    // gives 1 decimal, clamped to 0..3.
    const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step / 1000.0))), 0, 3);
    const QLocale loc = ShownLocale();
    p.setPen(QPen(QColor(225, 225, 235), 1));
    for (double g = std::ceil(wx0 / step) * step; g <= wx1; g += step)
        p.drawLine(map(g, wy0), map(g, wy1));
    for (double g = std::ceil(wy0 / step) * step; g <= wy1; g += step)
        p.drawLine(map(wx0, g), map(wx1, g));
    p.setPen(QPen(QColor(200, 40, 40), 1.5, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(limits);

    // Trails: actual under set-point.
    QPolygonF set, act;
    for (const PathSample &s : *samples_) {
        set << map(s.setPoint[ax_], s.setPoint[ay_]);
        act << map(s.actual[ax_], s.actual[ay_]);
    }
    p.setPen(QPen(QColor(240, 140, 20), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The actual trail is drawn first so that the thinner set-point trail stays visible on top of
    // it.
    p.drawPolyline(act);
    p.setPen(QPen(QColor(30, 90, 200), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(set);
    // The newest sample marks the current position: a cross in a circle for the set-point and a
    // filled dot for the actual position.
    const PathSample &now = samples_->back();
    const QPointF ps = map(now.setPoint[ax_], now.setPoint[ay_]);
    const QPointF pa = map(now.actual[ax_], now.actual[ay_]);
    p.setPen(QPen(QColor(30, 90, 200), 1.2));
    p.drawLine(ps - QPointF(11, 0), ps + QPointF(11, 0));
    p.drawLine(ps - QPointF(0, 11), ps + QPointF(0, 11));
    p.drawEllipse(ps, 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 140, 20));
    p.drawEllipse(pa, 4, 4);
    p.restore();

    // Scale labels.
    p.setPen(QColor(90, 90, 100));
    const QFontMetrics fm = p.fontMetrics();
    for (double g = std::ceil(wx0 / step) * step; g <= wx1; g += step) {
        // Grid values are in um and are shown in mm with the user's decimal mark and no group
        // separators.
        const QString t = loc.toString(g / 1000.0, 'f', decimals);
        const QPointF q = map(g, wy0);
        p.drawText(QPointF(q.x() - fm.horizontalAdvance(t) / 2.0, plot.bottom() + fm.ascent() + 3), t);
    }
    for (double g = std::ceil(wy0 / step) * step; g <= wy1; g += step) {
        const QString t = loc.toString(g / 1000.0, 'f', decimals);
        const QPointF q = map(wx0, g);
        p.drawText(QPointF(plot.left() - fm.horizontalAdvance(t) - 4, q.y() + fm.ascent() / 2.0 - 1), t);
    }
    const QString lx = QStringLiteral("%1 [mm]").arg(QChar::fromLatin1(cx.letter));
    const QString ly = QStringLiteral("%1 [mm]").arg(QChar::fromLatin1(cy.letter));
    p.drawText(QPointF(plot.right() - fm.horizontalAdvance(lx), area.bottom() - 3), lx);
    p.drawText(QPointF(area.left() + 4, area.top() + fm.ascent() + 2), ly);

    // Legend.
    const double lxp = plot.left() + 70;
    const double lyp = area.top() + fm.ascent() / 2.0 + 4;
    p.setPen(QPen(QColor(30, 90, 200), 2));
    p.drawLine(QPointF(lxp, lyp), QPointF(lxp + 18, lyp));
    p.setPen(QColor(40, 40, 50));
    const QString setText = tr("Soll");
    p.drawText(QPointF(lxp + 22, lyp + fm.ascent() / 2.0 - 1), setText);
    const double lxa = lxp + 32 + fm.horizontalAdvance(setText);
    p.setPen(QPen(QColor(240, 140, 20), 2));
    p.drawLine(QPointF(lxa, lyp), QPointF(lxa + 18, lyp));
    p.setPen(QColor(40, 40, 50));
    const QString actualText = tr("Ist");
    p.drawText(QPointF(lxa + 22, lyp + fm.ascent() / 2.0 - 1), actualText);
    const double lxl = lxa + 32 + fm.horizontalAdvance(actualText);
    p.setPen(QPen(QColor(200, 40, 40), 1.5, Qt::DashLine));
    p.drawLine(QPointF(lxl, lyp), QPointF(lxl + 18, lyp));
    p.setPen(QColor(40, 40, 50));
    p.drawText(QPointF(lxl + 22, lyp + fm.ascent() / 2.0 - 1), tr("Verfahrgrenzen"));

    // Overview of the whole travel range in the corner (linear axes only).
    if (cx.modulo <= 0 && cy.modulo <= 0) {
        const QRectF box(plot.right() - 96, plot.bottom() - 72, 90, 66);
        const double w = double(cx.limitMax) - cx.limitMin, h = double(cy.limitMax) - cy.limitMin;
        // Fits the whole travel range into the box with 4 px on each side, with one scale for both
        // directions, and centres it. o is the pixel of the lower limits.
        const double s = std::min((box.width() - 8) / w, (box.height() - 8) / h);
        const QPointF o(box.center().x() - w * s / 2, box.center().y() + h * s / 2);
        auto mapO = [&](double x, double y) {
            return QPointF(o.x() + (x - cx.limitMin) * s, o.y() - (y - cy.limitMin) * s);
        };
        p.setPen(QColor(150, 150, 160));
        p.setBrush(QColor(255, 255, 255, 220));
        p.drawRect(box);
        p.setPen(QPen(QColor(200, 40, 40), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(mapO(cx.limitMin, cy.limitMax), mapO(cx.limitMax, cy.limitMin)));
        p.setPen(QPen(QColor(30, 90, 200), 1));
        // The blue rectangle is the part of the travel range that the main view shows, cut to the
        // box.
        p.drawRect(QRectF(mapO(wx0, wy1), mapO(wx1, wy0)).normalized().intersected(box));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 90, 200));
        const QPointF dot = mapO(now.setPoint[ax_], now.setPoint[ay_]);
        // Pins the dot to the box edge when the set-point lies outside the travel range.
        p.drawEllipse(QPointF(std::clamp(dot.x(), box.left(), box.right()),
                              std::clamp(dot.y(), box.top(), box.bottom())),
                      2.5, 2.5);
    }
}

}  // namespace k418sim
