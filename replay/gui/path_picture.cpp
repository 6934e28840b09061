#include "path_picture.h"

#include <QLocale>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace k418replay {

namespace {
// Room around the path; above it for the two lines naming the axes.
constexpr double kMargin = 12.0;
constexpr double kTop = 48.0;
}  // namespace

PathPicture::PathPicture(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

void PathPicture::setSamples(const std::vector<PositionSample> *samples)
{
    samples_ = samples;
    marked_ = -1;
    measure();
    update();
}

void PathPicture::setPlane(int horizontalAxis, int verticalAxis)
{
    axisH_ = std::clamp(horizontalAxis, 0, 7);
    axisV_ = std::clamp(verticalAxis, 0, 7);
    measure();
    update();
}

void PathPicture::setAxisNames(const QString &horizontal, const QString &vertical)
{
    axisNames_[0] = horizontal;
    axisNames_[1] = vertical;
    update();
}

void PathPicture::setMarked(int sample)
{
    marked_ = sample >= 0 && sample < sampleCount() ? sample : -1;
    update();
}

int PathPicture::sampleCount() const
{
    return samples_ == nullptr ? 0 : static_cast<int>(samples_->size());
}

QRectF PathPicture::bounds() const
{
    return bounds_;
}

void PathPicture::measure()
{
    bounds_ = QRectF();
    picture_ = QImage();
    if (sampleCount() == 0)
        return;
    double left = samples_->front().um[axisH_], right = left;
    double bottom = samples_->front().um[axisV_], top = bottom;
    for (const PositionSample &s : *samples_) {
        left = std::min(left, double(s.um[axisH_]));
        right = std::max(right, double(s.um[axisH_]));
        bottom = std::min(bottom, double(s.um[axisV_]));
        top = std::max(top, double(s.um[axisV_]));
    }
    bounds_ = QRectF(QPointF(left, bottom), QPointF(right, top));
}

QRectF PathPicture::area() const
{
    return QRectF(rect()).adjusted(kMargin, kTop, -kMargin, -kMargin);
}

QPointF PathPicture::mapToWidget(double h, double v) const
{
    const QRectF box = bounds();
    const QRectF a = area();
    // One scale for both axes, so that a circle stays round; a path that
    // stands still in one axis is centred in it.
    const double w = std::max(box.width(), 1.0), hgt = std::max(box.height(), 1.0);
    const double scale = std::min(a.width() / w, a.height() / hgt);
    const double x = a.center().x() + (h - box.center().x()) * scale;
    const double y = a.center().y() - (v - box.center().y()) * scale;
    return {x, y};
}

void PathPicture::drawPath()
{
    const qreal ratio = devicePixelRatioF();
    picture_ = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    picture_.setDevicePixelRatio(ratio);
    picture_.fill(Qt::transparent);
    QPainter p(&picture_);
    p.setRenderHint(QPainter::Antialiasing);
    const auto at = [this](const PositionSample &s) { return mapToWidget(s.um[axisH_], s.um[axisV_]); };
    // One point per step of at least a pixel: an hour of samples is drawn
    // as fast as the few hundred points it makes on the screen.
    QPolygonF line;
    for (const PositionSample &s : *samples_) {
        const QPointF q = at(s);
        if (line.isEmpty() || std::abs(q.x() - line.back().x()) >= 0.75 ||
            std::abs(q.y() - line.back().y()) >= 0.75)
            line << q;
    }
    line << at(samples_->back());
    p.setPen(QPen(QColor(0, 90, 170), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(line);
    // Divergent samples over the path.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 0, 0));
    for (const PositionSample &s : *samples_) {
        if (s.divergent)
            p.drawEllipse(at(s), 3.0, 3.0);
    }
}

void PathPicture::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const int n = sampleCount();
    if (n == 0)
        return;
    // The path is drawn again only when the samples, the plane or the size
    // change; the mark moves over it.
    if (picture_.isNull() || picture_.deviceIndependentSize() != QSizeF(size()))
        drawPath();
    p.drawImage(QPointF(0, 0), picture_);
    const auto at = [this](const PositionSample &s) { return mapToWidget(s.um[axisH_], s.um[axisV_]); };
    // The plane's axes and the ranges drawn, in mm.
    if (!axisNames_[0].isEmpty()) {
        const QRectF box = bounds();
        const QLocale locale;
        const auto range = [&](const QString &name, double from, double to) {
            return name + QStringLiteral(": ") + locale.toString(from / 1000.0, 'f', 3) +
                   QStringLiteral(" … ") + locale.toString(to / 1000.0, 'f', 3) + QStringLiteral(" mm");
        };
        p.setPen(palette().color(QPalette::WindowText));
        const int line = fontMetrics().lineSpacing();
        p.drawText(QPointF(6, 4 + line), range(axisNames_[0], box.left(), box.right()));
        p.drawText(QPointF(6, 4 + 2 * line), range(axisNames_[1], box.top(), box.bottom()));
    }
    if (marked_ >= 0) {
        const QPointF m = at((*samples_)[static_cast<size_t>(marked_)]);
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(m + QPointF(-7, 0), m + QPointF(7, 0));
        p.drawLine(m + QPointF(0, -7), m + QPointF(0, 7));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(m, 5.0, 5.0);
    }
}

}  // namespace k418replay
