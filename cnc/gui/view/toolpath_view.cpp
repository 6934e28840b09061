#include "toolpath_view.h"

#include "toolpath_raster.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

const QColor kBackground(252, 252, 249);
const QColor kFeed(25, 65, 175);
const QColor kRapid(135, 135, 135);
const QColor kDoneFeed(35, 155, 70);
const QColor kDoneRapid(140, 200, 150);
const QColor kSelection(255, 135, 0);
const QColor kLive(225, 0, 0);
const QColor kLimits(110, 110, 110);
const QColor kAxes(60, 60, 60);

constexpr double kMargin = 12;
// Pixels a press may move and still be a click.
constexpr double kClickSlop = 4;
// How near a click must come to a move, pixels.
constexpr double kPickDistance = 6;
// Zoom range in pixels per micrometre: from the whole 32-bit range in a few
// hundred pixels to one micrometre as 50 pixels.
constexpr double kMinScale = 1e-7;
constexpr double kMaxScale = 50;

uint32_t Argb(const QColor &c)
{
    return c.rgba();
}

bool SameView(const TPathProjection &a, const TPathProjection &b)
{
    return a.plane() == b.plane() && a.scale() == b.scale() && a.originX() == b.originX() &&
           a.originY() == b.originY();
}

// The last picture is shown for a new view only while it is scaled by no
// more than this (or its inverse); beyond, it says nothing useful.
constexpr double kMaxStaleScale = 64;

// An empty view shows 100 mm around the origin.
TPathBox DefaultBox()
{
    TPathBox b;
    b.add(TPathPoint{-50000, -50000, -50000});
    b.add(TPathPoint{50000, 50000, 50000});
    return b;
}

}  // namespace

// Draws the pictures of a large path on a thread of its own, one at a time:
// a new request cancels the picture being drawn (the raster looks at the
// flag before every chunk of segments), and the finished picture goes to
// the widget's thread as a queued call. The destructor cancels and joins;
// a call already queued for the widget is dropped with the widget.
class TToolPathView::Painter {
public:
    struct Job {
        uint64_t generation = 0;
        std::shared_ptr<const TToolPath> path;
        TPathProjection view;
        QSize size;
        size_t done = 0;
    };

    explicit Painter(TToolPathView *owner) : owner_(owner), thread_([this] { Run(); }) {}

    ~Painter()
    {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
            job_.reset();
            cancel_.store(true);
        }
        wake_.notify_one();
        thread_.join();
    }

    void Request(Job job)
    {
        {
            const std::lock_guard lock(mutex_);
            job_ = std::move(job);
            cancel_.store(true);  // the picture being drawn is no longer wanted
        }
        wake_.notify_one();
    }

    void Cancel()
    {
        const std::lock_guard lock(mutex_);
        job_.reset();
        cancel_.store(true);
    }

private:
    void Run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || job_.has_value(); });
            if (stop_)
                return;
            const Job job = std::move(*job_);
            job_.reset();
            cancel_.store(false);
            lock.unlock();
            Draw(job);
            lock.lock();
        }
    }

    void Draw(const Job &job)
    {
        QImage image(job.size, QImage::Format_RGB32);
        image.fill(kBackground);
        const TRasterTarget t{reinterpret_cast<uint32_t *>(image.bits()), image.width(), image.height(),
                              image.bytesPerLine() / 4};
        // What is still to come first, what is done over it, as on the
        // widget's thread.
        if (!RasterToolPath(*job.path, job.view, t, job.done, job.path->size(), {Argb(kRapid), Argb(kFeed)},
                            &cancel_))
            return;
        if (!RasterToolPath(*job.path, job.view, t, 0, job.done, {Argb(kDoneRapid), Argb(kDoneFeed)},
                            &cancel_))
            return;
        TToolPathView *owner = owner_;
        QMetaObject::invokeMethod(
            owner,
            [owner, generation = job.generation, image, view = job.view, done = job.done] {
                owner->LayerDrawn(generation, image, view, done);
            },
            Qt::QueuedConnection);
    }

    TToolPathView *const owner_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> job_;
    bool stop_ = false;
    std::atomic<bool> cancel_{false};
    std::thread thread_;  // last: started once the rest is ready
};

TToolPathView::TToolPathView(QWidget *parent) : QWidget(parent)
{
    setAccessibleName(tr("Werkzeugweg"));
    setMouseTracking(false);
    setAttribute(Qt::WA_OpaquePaintEvent);

    // The controls sit in the top left corner, over the picture.
    bar_ = new QWidget(this);
    bar_->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(bar_);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(6);
    lblPlane_ = new QLabel(tr("&Ansicht:"), bar_);
    lblPlane_->setObjectName(QStringLiteral("lblAnsicht"));
    cmbPlane_ = new QComboBox(bar_);
    cmbPlane_->setObjectName(QStringLiteral("cmbAnsicht"));
    cmbPlane_->addItems(
        {QStringLiteral("XY"), QStringLiteral("XZ"), QStringLiteral("YZ"), QStringLiteral("Iso")});
    cmbPlane_->setAccessibleName(tr("Ansicht"));
    lblPlane_->setBuddy(cmbPlane_);
    btnFit_ = new QPushButton(tr("Alles &zeigen"), bar_);
    btnFit_->setObjectName(QStringLiteral("btnAllesZeigen"));
    row->addWidget(lblPlane_);
    row->addWidget(cmbPlane_);
    row->addWidget(btnFit_);
    bar_->adjustSize();
    bar_->move(0, 0);

    connect(cmbPlane_, &QComboBox::currentIndexChanged, this,
            [this](int index) { setPlane(static_cast<TPathPlane>(std::clamp(index, 0, 3))); });
    connect(btnFit_, &QPushButton::clicked, this, &TToolPathView::fitAll);
    fitAll();
}

TToolPathView::~TToolPathView()
{
    // Joined before anything the thread's last queued call could reach goes.
    painter_.reset();
}

void TToolPathView::setPath(std::shared_ptr<const TToolPath> path)
{
    path_ = std::move(path);
    selected_ = -1;
    doneSegments_ = path_ ? path_->LowerBound(static_cast<uint32_t>(std::max(doneLine_, 0))) : 0;
    layerValid_ = false;
    DropRequest();
    fitAll();
}

void TToolPathView::setLimits(int axis, double min, double max)
{
    if (axis < 0 || axis > 2)
        return;
    limits_[axis] = std::make_pair(std::min(min, max), std::max(min, max));
    LimitsChanged();
}

void TToolPathView::clearLimits()
{
    for (auto &l : limits_)
        l.reset();
    LimitsChanged();
}

void TToolPathView::LimitsChanged()
{
    // A picture the user has not moved shows the new box whole.
    if (autoFit_)
        fitAll();
    else
        update();
}

void TToolPathView::setPlane(TPathPlane plane)
{
    const int index = static_cast<int>(plane);
    if (cmbPlane_->currentIndex() != index) {
        cmbPlane_->setCurrentIndex(index);  // comes back here through the signal
        return;
    }
    if (plane == view_.plane())
        return;
    view_ = TPathProjection(plane, view_.scale(), view_.originX(), view_.originY());
    fitAll();
}

bool TToolPathView::HasLimits() const
{
    return std::any_of(limits_.begin(), limits_.end(), [](const auto &l) { return l.has_value(); });
}

TPathBox TToolPathView::LimitsBox() const
{
    const TPathBox pathBox = path_ && !path_->empty() ? path_->Bounds() : TPathBox();
    TPathBox b;
    for (int a = 0; a < 3; ++a) {
        if (limits_[a]) {
            b.min[a] =
                static_cast<int32_t>(std::clamp(std::floor(limits_[a]->first), -2147483648.0, 2147483647.0));
            b.max[a] =
                static_cast<int32_t>(std::clamp(std::ceil(limits_[a]->second), -2147483648.0, 2147483647.0));
        } else if (!pathBox.empty()) {
            b.min[a] = pathBox.min[a];
            b.max[a] = pathBox.max[a];
        } else {
            b.min[a] = b.max[a] = 0;
        }
    }
    return b;
}

TPathBox TToolPathView::SceneBox() const
{
    TPathBox b;
    if (path_ && !path_->empty()) {
        b.add(path_->Bounds());
        if (fitToPath_)
            return b;
    }
    if (HasLimits())
        b.add(LimitsBox());
    return b.empty() ? DefaultBox() : b;
}

QRectF TToolPathView::FitRect() const
{
    const double top = bar_->geometry().bottom() + 1 + kMargin;
    return QRectF(kMargin, top, std::max(1.0, width() - 2 * kMargin),
                  std::max(1.0, height() - top - kMargin));
}

void TToolPathView::fitAll()
{
    const QRectF r = FitRect();
    view_ = TPathProjection::Fit(view_.plane(), SceneBox(), r.left(), r.top(), r.width(), r.height());
    autoFit_ = true;
    update();
}

void TToolPathView::setFitToPath(bool on)
{
    fitToPath_ = on;
    if (autoFit_)
        fitAll();
}

void TToolPathView::SetView(const TPathProjection &v)
{
    view_ = v;
    autoFit_ = false;
    update();
}

void TToolPathView::zoomAt(double factor, const QPointF &pos)
{
    const double target = std::clamp(view_.scale() * factor, kMinScale, kMaxScale);
    SetView(view_.ZoomedAt(target / view_.scale(), pos.x(), pos.y()));
}

QPointF TToolPathView::mapToScreen(double x, double y, double z) const
{
    return {view_.screenX(x, y, z), view_.screenY(x, y, z)};
}

void TToolPathView::setLivePosition(double x, double y, double z)
{
    const std::array<double, 3> p{x, y, z};
    if (live_ && *live_ == p)
        return;
    live_ = p;
    update();
}

void TToolPathView::clearLivePosition()
{
    live_.reset();
    update();
}

void TToolPathView::setDoneUpToLine(int n)
{
    n = std::max(n, 0);
    if (n == doneLine_)
        return;
    doneLine_ = n;
    const size_t segs = path_ ? path_->LowerBound(static_cast<uint32_t>(n)) : 0;
    if (segs == doneSegments_)
        return;
    doneSegments_ = segs;
    // More done: drawn onto the cached picture when the picture is next
    // painted; less done (a new run) needs the picture drawn afresh.
    update();
}

void TToolPathView::setSelectedLine(int n)
{
    n = std::max(n, -1);
    if (n == selected_)
        return;
    selected_ = n;
    update();
}

TPathProjection TToolPathView::DeviceView() const
{
    const qreal dpr = devicePixelRatioF();
    return TPathProjection(view_.plane(), view_.scale() * dpr, view_.originX() * dpr, view_.originY() * dpr);
}

QSize TToolPathView::DeviceSize() const
{
    const qreal dpr = devicePixelRatioF();
    return {std::max(1, qRound(width() * dpr)), std::max(1, qRound(height() * dpr))};
}

bool TToolPathView::EnsureLayer()
{
    const QSize px = DeviceSize();
    const TPathProjection v = DeviceView();
    const bool large = path_ && path_->size() > kDrawAtOnceSegments;
    const bool sameView = layerValid_ && layer_.size() == px && SameView(layerView_, v);
    // The done part grows on the picture here unless a jump makes that a
    // large drawing.
    const bool grows = sameView && doneSegments_ >= layerDone_ &&
                       (!large || doneSegments_ - layerDone_ <= kDrawAtOnceSegments);
    if (!grows && large) {
        RequestLayer(v, px);
        return false;
    }
    // Back at the picture there is, or drawn here: the one asked for is no
    // longer needed.
    DropRequest();
    if (!grows) {
        if (layer_.size() != px)
            layer_ = QImage(px, QImage::Format_RGB32);
        layer_.fill(kBackground);
        layerView_ = v;
        layerDone_ = 0;
        layerValid_ = true;
        if (path_) {
            // What is still to come first, what is done over it: the same
            // order in which the done part grows later.
            const TRasterTarget t{reinterpret_cast<uint32_t *>(layer_.bits()), layer_.width(),
                                  layer_.height(), layer_.bytesPerLine() / 4};
            RasterToolPath(*path_, v, t, doneSegments_, path_->size(), {Argb(kRapid), Argb(kFeed)});
        }
    }
    layer_.setDevicePixelRatio(devicePixelRatioF());
    if (path_ && doneSegments_ > layerDone_) {
        const TRasterTarget t{reinterpret_cast<uint32_t *>(layer_.bits()), layer_.width(), layer_.height(),
                              layer_.bytesPerLine() / 4};
        RasterToolPath(*path_, v, t, layerDone_, doneSegments_, {Argb(kDoneRapid), Argb(kDoneFeed)});
    }
    layerDone_ = doneSegments_;
    return true;
}

void TToolPathView::RequestLayer(const TPathProjection &v, const QSize &px)
{
    // The picture on its way will do if only a little more is done since:
    // that part is drawn on it when it comes (a run's progress would
    // otherwise cancel it again and again).
    if (drawing_ && SameView(requestedView_, v) && requestedSize_ == px && doneSegments_ >= requestedDone_ &&
        doneSegments_ - requestedDone_ <= kDrawAtOnceSegments)
        return;
    ++generation_;
    drawing_ = true;
    requestedView_ = v;
    requestedSize_ = px;
    requestedDone_ = doneSegments_;
    if (!painter_)
        painter_ = std::make_unique<Painter>(this);
    painter_->Request({generation_, path_, v, px, doneSegments_});
}

void TToolPathView::DropRequest()
{
    if (!drawing_)
        return;
    ++generation_;
    drawing_ = false;
    painter_->Cancel();
}

void TToolPathView::LayerDrawn(uint64_t generation, const QImage &image, const TPathProjection &v,
                               size_t done)
{
    if (generation != generation_)
        return;  // for a view or a path that is gone
    layer_ = image;
    layer_.setDevicePixelRatio(devicePixelRatioF());
    layerView_ = v;
    layerDone_ = done;
    layerValid_ = true;
    drawing_ = false;
    update();
    emit pictureReady();
}

void TToolPathView::DrawStaleLayer(QPainter &p) const
{
    p.fillRect(rect(), kBackground);
    if (!layerValid_ || layerView_.plane() != view_.plane() || !(layerView_.scale() > 0))
        return;
    // The last picture maps the plane as the current view does, but for
    // its scale and origin: scaled by k and moved.
    const qreal dpr = layer_.devicePixelRatio();
    const double k = view_.scale() * dpr / layerView_.scale();
    if (!(k <= kMaxStaleScale && k >= 1 / kMaxStaleScale))
        return;
    p.save();
    p.translate(view_.originX() - k * layerView_.originX() / dpr,
                view_.originY() - k * layerView_.originY() / dpr);
    p.scale(k, k);
    p.drawImage(QPointF(0, 0), layer_);
    p.restore();
}

void TToolPathView::paintEvent(QPaintEvent *)
{
    const bool current = EnsureLayer();
    QPainter p(this);
    if (current)
        p.drawImage(QPointF(0, 0), layer_);
    else
        DrawStaleLayer(p);
    p.setRenderHint(QPainter::Antialiasing);
    if (HasLimits())
        DrawLimits(p);
    DrawSelection(p);
    DrawLive(p);
    DrawAxes(p);
    DrawScale(p);
}

void TToolPathView::DrawLimits(QPainter &p) const
{
    const TPathBox b = LimitsBox();
    QPointF c[8];
    for (int k = 0; k < 8; ++k) {
        const double x = (k & 1) ? b.max[0] : b.min[0];
        const double y = (k & 2) ? b.max[1] : b.min[1];
        const double z = (k & 4) ? b.max[2] : b.min[2];
        c[k] = mapToScreen(x, y, z);
    }
    QPen pen(kLimits, 1, Qt::DashLine);
    pen.setCosmetic(true);
    p.setPen(pen);
    // The twelve edges join corners that differ in one coordinate.
    for (int k = 0; k < 8; ++k) {
        for (int bit = 1; bit < 8; bit <<= 1) {
            if (k & bit)
                continue;
            double x0 = c[k].x(), y0 = c[k].y(), x1 = c[k | bit].x(), y1 = c[k | bit].y();
            if (ClipLine(x0, y0, x1, y1, -10, -10, width() + 10, height() + 10))
                p.drawLine(QPointF(x0, y0), QPointF(x1, y1));
        }
    }
}

void TToolPathView::DrawSelection(QPainter &p) const
{
    if (!path_ || selected_ < 0)
        return;
    const auto [first, last] = path_->SegmentsOfLine(static_cast<uint32_t>(selected_));
    QPen pen(kSelection, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Each piece cut to the widget first: at a deep zoom the points lie far
    // outside, where the painter's fixed-point coordinates do not reach.
    const double l = -10, t = -10, r = width() + 10, b = height() + 10;
    auto piece = [&](double x0, double y0, double x1, double y1) {
        if (ClipLine(x0, y0, x1, y1, l, t, r, b))
            p.drawLine(QPointF(x0, y0), QPointF(x1, y1));
    };
    for (size_t i = first; i < last; ++i) {
        const TPathSegment s = path_->Segment(i);
        if (IsArc(s.kind)) {
            bool start = true;
            double lx = 0, ly = 0;
            TToolPath::FlattenArc(s, view_, 0.25, [&](double x, double y) {
                if (!start)
                    piece(lx, ly, x, y);
                start = false;
                lx = x;
                ly = y;
            });
        } else {
            const QPointF a = mapToScreen(s.start.x, s.start.y, s.start.z);
            const QPointF e = mapToScreen(s.end.x, s.end.y, s.end.z);
            piece(a.x(), a.y(), e.x(), e.y());
        }
    }
}

void TToolPathView::DrawLive(QPainter &p) const
{
    if (!live_)
        return;
    const QPointF c = mapToScreen((*live_)[0], (*live_)[1], (*live_)[2]);
    if (!QRectF(rect()).adjusted(-20, -20, 20, 20).contains(c))
        return;
    p.setPen(QPen(kLive, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 6, 6);
    p.drawLine(c + QPointF(-10, 0), c + QPointF(-3, 0));
    p.drawLine(c + QPointF(3, 0), c + QPointF(10, 0));
    p.drawLine(c + QPointF(0, -10), c + QPointF(0, -3));
    p.drawLine(c + QPointF(0, 3), c + QPointF(0, 10));
}

void TToolPathView::DrawAxes(QPainter &p) const
{
    // Which way X, Y and Z point in this view, in the bottom left corner.
    // On a light plate, so that the path behind does not hide it; room on
    // the left for the Y of the iso view.
    const QPointF o(kMargin + 44, height() - kMargin - 44);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawRoundedRect(QRectF(o.x() - 44, o.y() - 44, 88, 88), 6, 6);
    static const char kNames[3] = {'X', 'Y', 'Z'};
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    for (int a = 0; a < 3; ++a) {
        double d[3] = {0, 0, 0};
        d[a] = 1;
        double u, v;
        TPathProjection::PlaneCoords(view_.plane(), d[0], d[1], d[2], u, v);
        const double len = std::hypot(u, v);
        if (len < 1e-9)
            continue;
        const QPointF dir(u / len, -v / len);
        const QPointF tip = o + dir * 26;
        p.setPen(QPen(kAxes, 1.5));
        p.drawLine(o, tip);
        const QPointF side(-dir.y(), dir.x());
        const QPointF head[3] = {tip, tip - dir * 6 + side * 3, tip - dir * 6 - side * 3};
        p.setBrush(kAxes);
        p.drawPolygon(head, 3);
        p.setBrush(Qt::NoBrush);
        const QPointF label = o + dir * 38;
        p.drawText(QRectF(label.x() - 8, label.y() - 8, 16, 16), Qt::AlignCenter,
                   QString(QLatin1Char(kNames[a])));
    }
    p.setFont(font());
}

void TToolPathView::DrawScale(QPainter &p) const
{
    // A bar of 1, 2 or 5 times a power of ten millimetres, 60 to 150 pixels long.
    const double pxPerMm = view_.scale() * 1000.0;
    if (!(pxPerMm > 0))
        return;
    double mm = std::pow(10.0, std::floor(std::log10(60.0 / pxPerMm)));
    for (const double f : {1.0, 2.0, 5.0, 10.0}) {
        if (f * mm * pxPerMm >= 60) {
            mm *= f;
            break;
        }
    }
    const double len = mm * pxPerMm;
    const double right = width() - kMargin - 6, y = height() - kMargin - 10;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawRoundedRect(QRectF(right - std::max(len, 60.0) - 8, y - 26, std::max(len, 60.0) + 16, 34), 6, 6);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kAxes, 1.5));
    p.drawLine(QPointF(right - len, y), QPointF(right, y));
    p.drawLine(QPointF(right - len, y - 4), QPointF(right - len, y + 4));
    p.drawLine(QPointF(right, y - 4), QPointF(right, y + 4));
    const QString text = QLocale().toString(mm, 'g', 6) + QStringLiteral(" mm");
    p.drawText(QRectF(right - len - 40, y - 22, len + 40, 16), Qt::AlignRight | Qt::AlignVCenter, text);
}

void TToolPathView::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    if (autoFit_) {
        fitAll();
    } else {
        // Keep the middle of the picture in the middle.
        const QSizeF d = QSizeF(e->size() - e->oldSize()) / 2;
        if (e->oldSize().isValid())
            view_ = view_.Panned(d.width(), d.height());
    }
}

void TToolPathView::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    pressed_ = true;
    dragging_ = false;
    pressPos_ = lastPos_ = e->position();
    e->accept();
}

void TToolPathView::mouseMoveEvent(QMouseEvent *e)
{
    if (!pressed_)
        return;
    const QPointF pos = e->position();
    if (!dragging_ && QLineF(pos, pressPos_).length() > kClickSlop)
        dragging_ = true;
    if (dragging_) {
        const QPointF d = pos - lastPos_;
        SetView(view_.Panned(d.x(), d.y()));
        setCursor(Qt::ClosedHandCursor);
    }
    lastPos_ = pos;
}

void TToolPathView::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !pressed_) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    pressed_ = false;
    if (dragging_) {
        dragging_ = false;
        unsetCursor();
        return;
    }
    if (!path_)
        return;
    const size_t i = path_->NearestSegment(view_, e->position().x(), e->position().y(), kPickDistance);
    if (i == TToolPath::npos)
        return;
    const int line = static_cast<int>(path_->Line(i));
    setSelectedLine(line);
    emit lineSelected(line);
}

void TToolPathView::wheelEvent(QWheelEvent *e)
{
    const double steps = e->angleDelta().y() / 120.0;
    if (steps == 0) {
        e->ignore();
        return;
    }
    zoomAt(std::pow(1.25, steps), e->position());
    e->accept();
}
