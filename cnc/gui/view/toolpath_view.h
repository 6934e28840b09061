// Picture of a tool path: rapid moves dashed, feed moves and arcs solid, the
// part already done in another colour, the travel limits as a box, the
// machine's position as a marker. Views XY, XZ, YZ and isometric; the wheel
// zooms around the cursor, dragging pans, "Alles zeigen" fits everything in.
// A click on a move selects its program line.
//
// The path itself is drawn into a cached image at the screen's resolution
// and drawn again only when the view, the size or the path change; the done
// part grows on that image step by step. Selection, limits and position are
// drawn over it on every paint. A small path is drawn at once; a large one
// on a thread of its own, so that zooming, panning and turning never hold
// up the window: meanwhile the last picture is shown moved and scaled to the
// new view, and a newer view cancels the drawing of an older one.
#pragma once

#include "toolpath.h"

#include <QImage>
#include <QPointF>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

class TToolPathView : public QWidget {
    Q_OBJECT
public:
    explicit TToolPathView(QWidget *parent = nullptr);
    ~TToolPathView() override;

    // The path to show (shared, never changed while shown); fits it in.
    void setPath(std::shared_ptr<const TToolPath> path);
    const std::shared_ptr<const TToolPath> &path() const { return path_; }

    // Travel limits of axis 0 (X), 1 (Y) or 2 (Z) in µm. An axis without
    // limits spans the path in the box. Fits the picture again unless the
    // user has zoomed or panned it.
    void setLimits(int axis, double min, double max);
    void clearLimits();

    void setPlane(TPathPlane plane);
    TPathPlane plane() const { return view_.plane(); }

    // Shows the path and the limits whole (only the path when fitting to the
    // path).
    void fitAll();
    // True: fitting shows the whole path, and the limits only as far as they
    // lie near it (a small part in a large machine stays readable).
    void setFitToPath(bool on);
    bool fitToPath() const { return fitToPath_; }
    // Magnifies by `factor` with the widget point `pos` kept fixed.
    void zoomAt(double factor, const QPointF &pos);
    const TPathProjection &projection() const { return view_; }
    // The widget point where a world point (µm) is drawn.
    QPointF mapToScreen(double x, double y, double z) const;

    // The machine's position (µm).
    void setLivePosition(double x, double y, double z);
    void clearLivePosition();

    // The program lines before n are done (0: none).
    void setDoneUpToLine(int n);
    int doneUpToLine() const { return doneLine_; }

    // Highlights the moves of line n (-1: none); emits nothing.
    void setSelectedLine(int n);
    int selectedLine() const { return selected_; }

    QComboBox *planeBox() const { return cmbPlane_; }
    QPushButton *fitButton() const { return btnFit_; }

    // True while the picture of the current view is still being drawn in
    // the background (the last one is shown meanwhile).
    bool isDrawing() const { return drawing_; }
    // Paths of more segments than this are drawn in the background.
    static constexpr size_t kDrawAtOnceSegments = 16384;

    QSize sizeHint() const override { return {560, 420}; }
    QSize minimumSizeHint() const override { return {200, 150}; }

signals:
    // The user clicked a move of line n.
    void lineSelected(int n);
    // The picture drawn in the background for the current view is shown.
    void pictureReady();

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;

private:
    TPathBox SceneBox() const;
    bool HasLimits() const;
    void LimitsChanged();
    TPathBox LimitsBox() const;
    // The rectangle fitAll() fills: the widget less a margin and the controls.
    QRectF FitRect() const;
    void SetView(const TPathProjection &v);
    // The view and the image size in device pixels.
    TPathProjection DeviceView() const;
    QSize DeviceSize() const;
    // Brings the cached picture up to the current view and done part, at
    // once for a small path; true when it shows the current view.
    bool EnsureLayer();
    // Asks the drawing thread for the picture of the current view, unless
    // that is what it draws already.
    void RequestLayer(const TPathProjection &v, const QSize &px);
    // Forgets the picture asked for last (a newer view or path came).
    void DropRequest();
    // The drawing thread's picture for request `generation`.
    void LayerDrawn(uint64_t generation, const QImage &image, const TPathProjection &v, size_t done);
    // The last picture, moved and scaled to the current view.
    void DrawStaleLayer(QPainter &p) const;
    void DrawLimits(QPainter &p) const;
    void DrawSelection(QPainter &p) const;
    void DrawLive(QPainter &p) const;
    void DrawAxes(QPainter &p) const;
    void DrawScale(QPainter &p) const;

    std::shared_ptr<const TToolPath> path_;
    TPathProjection view_;
    // True until the user zooms or pans: a resize fits the picture again.
    bool autoFit_ = true;
    bool fitToPath_ = false;
    std::array<std::optional<std::pair<double, double>>, 3> limits_;
    std::optional<std::array<double, 3>> live_;
    int doneLine_ = 0;
    size_t doneSegments_ = 0;
    int selected_ = -1;

    // The cached picture of the path and what it was drawn for.
    QImage layer_;
    bool layerValid_ = false;
    TPathProjection layerView_;
    size_t layerDone_ = 0;

    // The drawing thread; requests carry a generation, and only the picture
    // of the newest one is taken.
    class Painter;
    std::unique_ptr<Painter> painter_;
    uint64_t generation_ = 0;
    bool drawing_ = false;
    TPathProjection requestedView_;
    QSize requestedSize_;
    size_t requestedDone_ = 0;

    QWidget *bar_;
    QLabel *lblPlane_;
    QComboBox *cmbPlane_;
    QPushButton *btnFit_;

    bool pressed_ = false;
    bool dragging_ = false;
    QPointF pressPos_;
    QPointF lastPos_;
};
