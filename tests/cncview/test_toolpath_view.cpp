// The tool path picture: picking a move by click, fitting, zooming around
// the cursor, panning, the four views, and what the picture shows; a large
// path drawn in the background.
#include "program_check.h"
#include "toolpath_view.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <cmath>

namespace {

// Lines: 0 G90, 1 rapid to (10, 20, 5), 2 down to Z 0, 3 feed to (40, 20, 0),
// 4 arc CCW to (40, 60) around (40, 40), 5 feed back to (10, 20, 0), 6 up.
const char kProgram[] =
    "G90\n"
    "G0 X10 Y20 Z5\n"
    "G1 Z0 F200\n"
    "G1 X40\n"
    "G3 X40 Y60 I0 J20\n"
    "G1 X10 Y20\n"
    "G0 Z5\n";

class ToolPathViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = std::make_shared<TToolPath>(TProgramCheck({}).Run(kProgram).path);
        ASSERT_EQ(path->size(), 6u);
        view.resize(500, 400);
        view.setPath(path);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    QPoint Screen(double x, double y, double z) const { return view.mapToScreen(x, y, z).toPoint(); }
    QColor Pixel(const QPoint &p) { return view.grab().toImage().pixelColor(p); }
    // Whether a pixel of the 3 x 3 around p passes the test: a one-pixel line
    // lies within half a pixel of its exact place.
    template <class Test>
    bool Around(const QPoint &p, Test test)
    {
        const QImage img = view.grab().toImage();
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (test(img.pixelColor(p + QPoint(dx, dy))))
                    return true;
        return false;
    }

    std::shared_ptr<TToolPath> path;
    TToolPathView view;
};

TEST_F(ToolPathViewTest, ClickOnAMoveSignalsItsLine)
{
    QSignalSpy spy(&view, &TToolPathView::lineSelected);
    struct Case {
        double x, y, z;
        int line;
    };
    // Points on the moves in XY: the feed along Y = 20, the arc's rightmost
    // point (60, 40), the diagonal back.
    for (const Case c : {Case{25000, 20000, 0, 3}, Case{60000, 40000, 0, 4}, Case{25000, 40000, 0, 5}}) {
        QTest::mouseClick(&view, Qt::LeftButton, {}, Screen(c.x, c.y, c.z));
        ASSERT_EQ(spy.count(), 1) << c.line;
        EXPECT_EQ(spy.takeFirst().at(0).toInt(), c.line);
        EXPECT_EQ(view.selectedLine(), c.line);
    }
    // Empty space: nothing, the selection stays.
    QTest::mouseClick(&view, Qt::LeftButton, {}, Screen(60000, 0, 0));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(view.selectedLine(), 5);
    // In XZ the feed down (line 2) and the rapid up (line 6) at X = 10 are
    // the same vertical line: the later move, drawn on top, wins.
    view.setPlane(TPathPlane::XZ);
    QTest::mouseClick(&view, Qt::LeftButton, {}, Screen(10000, 0, 2500));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst().at(0).toInt(), 6);
}

TEST_F(ToolPathViewTest, FitAllPutsTheWholeBoxInside)
{
    // Tall in Y, so that the XY view is limited by the height, where the
    // controls take room.
    view.setLimits(0, -20000, 100000);
    view.setLimits(1, 0, 300000);
    for (const TPathPlane plane : {TPathPlane::XY, TPathPlane::XZ, TPathPlane::YZ, TPathPlane::Iso}) {
        view.setPlane(plane);
        view.zoomAt(7, QPointF(10, 10));  // away from the fitted view
        view.fitButton()->click();
        const TPathBox &b = path->Bounds();
        const double lim[3][2] = {{-20000, 100000}, {0, 300000}, {double(b.min[2]), double(b.max[2])}};
        double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
        for (int k = 0; k < 8; ++k) {
            const QPointF p = view.mapToScreen(lim[0][k & 1], lim[1][(k >> 1) & 1], lim[2][(k >> 2) & 1]);
            left = std::min(left, p.x());
            right = std::max(right, p.x());
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
        }
        const QRectF inside = QRectF(view.rect()).adjusted(-0.01, -0.01, 0.01, 0.01);
        EXPECT_TRUE(inside.contains(QPointF(left, top))) << int(plane) << " " << left << "," << top;
        EXPECT_TRUE(inside.contains(QPointF(right, bottom))) << int(plane) << " " << right << "," << bottom;
        // Not below the view's controls, and filling the width or the height
        // but for the margins.
        EXPECT_GT(top, view.planeBox()->mapTo(&view, QPoint(0, view.planeBox()->height())).y());
        EXPECT_TRUE(right - left > view.width() - 40 || bottom - top > view.height() - 80) << int(plane);
    }
}

// Fitting to the path: a small part fills the picture though the limits
// are far larger; the button does the same.
TEST_F(ToolPathViewTest, FitToPathIgnoresLargeLimits)
{
    const double pathScale = view.projection().scale();
    view.setLimits(0, -5000000, 5000000);
    view.setLimits(1, -5000000, 5000000);
    EXPECT_LT(view.projection().scale(), pathScale / 10);
    view.setFitToPath(true);
    EXPECT_NEAR(view.projection().scale(), pathScale, pathScale * 1e-9);
    view.zoomAt(3, QPointF(50, 50));
    view.fitButton()->click();
    EXPECT_NEAR(view.projection().scale(), pathScale, pathScale * 1e-9);
    view.setFitToPath(false);
    EXPECT_LT(view.projection().scale(), pathScale / 10);
}

TEST_F(ToolPathViewTest, LimitsRefitOnlyAnUntouchedPicture)
{
    const double before = view.projection().scale();
    view.setLimits(0, -500000, 500000);
    EXPECT_LT(view.projection().scale(), before / 5);
    view.clearLimits();
    EXPECT_NEAR(view.projection().scale(), before, before * 1e-9);
    view.zoomAt(2, QPointF(100, 100));
    const TPathProjection zoomed = view.projection();
    view.setLimits(0, -500000, 500000);
    EXPECT_EQ(view.projection().scale(), zoomed.scale());
    EXPECT_EQ(view.projection().originX(), zoomed.originX());
}

TEST_F(ToolPathViewTest, WheelZoomKeepsThePointUnderTheCursor)
{
    const QPointF cursor = view.mapToScreen(40000, 20000, 0);
    const double scale = view.projection().scale();
    for (const int delta : {120, 240, -120, -360}) {
        QWheelEvent wheel(cursor, view.mapToGlobal(cursor), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &wheel);
        const QPointF after = view.mapToScreen(40000, 20000, 0);
        EXPECT_NEAR(after.x(), cursor.x(), 1e-6) << delta;
        EXPECT_NEAR(after.y(), cursor.y(), 1e-6) << delta;
    }
    // Up zooms in, down out: 120 + 240 - 120 - 360 is one step out.
    EXPECT_NEAR(view.projection().scale(), scale / 1.25, scale * 1e-9);
}

TEST_F(ToolPathViewTest, DragPansWithoutSelecting)
{
    QSignalSpy spy(&view, &TToolPathView::lineSelected);
    const QPoint from = Screen(25000, 20000, 0);  // on a move
    const QPointF before = view.mapToScreen(0, 0, 0);
    QTest::mousePress(&view, Qt::LeftButton, {}, from);
    QTest::mouseMove(&view, from + QPoint(20, 10));
    QTest::mouseMove(&view, from + QPoint(60, 30));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, from + QPoint(60, 30));
    const QPointF after = view.mapToScreen(0, 0, 0);
    EXPECT_NEAR(after.x() - before.x(), 60, 1e-9);
    EXPECT_NEAR(after.y() - before.y(), 30, 1e-9);
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(ToolPathViewTest, ViewsMapTheAxes)
{
    // Two points that differ in Y only, two that differ in Z only.
    const double a[3] = {10000, 20000, 5000}, b[3] = {10000, 60000, 5000}, c[3] = {10000, 20000, 0};
    auto at = [&](const double *p) { return view.mapToScreen(p[0], p[1], p[2]); };
    struct Case {
        const char *item;
        TPathPlane plane;
        bool yShows, yUp, zShows;
    };
    for (const Case k :
         {Case{"XY", TPathPlane::XY, true, true, false}, Case{"XZ", TPathPlane::XZ, false, false, true},
          Case{"YZ", TPathPlane::YZ, true, false, true}, Case{"Iso", TPathPlane::Iso, true, true, true}}) {
        // Chosen as the user does, in the combo box.
        view.planeBox()->setCurrentIndex(view.planeBox()->findText(QString::fromLatin1(k.item)));
        ASSERT_EQ(view.plane(), k.plane) << k.item;
        const QPointF pa = at(a), pb = at(b), pc = at(c);
        if (k.yShows)
            EXPECT_GT(QLineF(pa, pb).length(), 10) << k.item;
        else
            EXPECT_LT(QLineF(pa, pb).length(), 1e-6) << k.item;
        if (k.yUp) {
            EXPECT_LT(pb.y(), pa.y()) << k.item;
        }
        if (k.zShows)
            EXPECT_LT(pa.y(), pc.y() - 5) << k.item;  // higher Z is further up
        else
            EXPECT_LT(QLineF(pa, pc).length(), 1e-6) << k.item;
    }
    // X runs to the right in XY and XZ and does not show in YZ, where Y runs
    // to the right.
    const double d[3] = {40000, 20000, 5000};
    for (const TPathPlane plane : {TPathPlane::XY, TPathPlane::XZ}) {
        view.setPlane(plane);
        EXPECT_GT(at(d).x(), at(a).x() + 10) << int(plane);
        EXPECT_NEAR(at(d).y(), at(a).y(), 1e-6) << int(plane);
    }
    view.setPlane(TPathPlane::YZ);
    EXPECT_LT(QLineF(at(a), at(d)).length(), 1e-6);
    EXPECT_GT(at(b).x(), at(a).x() + 10);
}

TEST_F(ToolPathViewTest, DoneSelectedAndLivePositionAreDrawn)
{
    view.fitAll();
    const QPoint onFeed = Screen(30000, 20000, 0);  // line 3
    const QPoint onBack = Screen(25000, 40000, 0);  // line 5, a diagonal
    auto isBlue = [](const QColor &c) { return c.blue() > 140 && c.red() < 80; };
    auto isGreen = [](const QColor &c) { return c.green() > 120 && c.red() < 80 && c.blue() < 120; };
    EXPECT_TRUE(Around(onFeed, isBlue));
    EXPECT_FALSE(Around(onFeed, isGreen));

    view.setDoneUpToLine(4);  // lines 0..3 done
    EXPECT_TRUE(Around(onFeed, isGreen));
    EXPECT_FALSE(Around(onFeed, isBlue));
    EXPECT_TRUE(Around(onBack, isBlue));
    EXPECT_FALSE(Around(onBack, isGreen));
    view.setDoneUpToLine(6);
    EXPECT_TRUE(Around(onBack, isGreen));
    EXPECT_FALSE(Around(onBack, isBlue));
    // A new run: back to nothing done.
    view.setDoneUpToLine(0);
    EXPECT_TRUE(Around(onFeed, isBlue));
    EXPECT_FALSE(Around(onFeed, isGreen));
    EXPECT_TRUE(Around(onBack, isBlue));

    view.setSelectedLine(3);
    const QColor sel = Pixel(onFeed);
    EXPECT_GT(sel.red(), 200);
    EXPECT_GT(sel.green(), 100);
    EXPECT_LT(sel.blue(), 60);
    EXPECT_TRUE(Around(onBack, isBlue));

    const QPoint live = Screen(60000, 50000, 0);
    const QColor before = Pixel(live + QPoint(6, 0));
    view.setLivePosition(60000, 50000, 0);
    const QColor marker = Pixel(live + QPoint(6, 0));
    EXPECT_NE(marker, before);
    EXPECT_GT(marker.red(), 180);
    EXPECT_LT(marker.green(), 90);
    view.clearLivePosition();
    EXPECT_EQ(Pixel(live + QPoint(6, 0)), before);
}

TEST_F(ToolPathViewTest, ControlsHaveGermanTextsAndNames)
{
    EXPECT_EQ(view.fitButton()->text(), QStringLiteral("Alles &zeigen"));
    QStringList items;
    for (int i = 0; i < view.planeBox()->count(); ++i)
        items << view.planeBox()->itemText(i);
    EXPECT_EQ(items, (QStringList{"XY", "XZ", "YZ", "Iso"}));
    EXPECT_FALSE(view.planeBox()->accessibleName().isEmpty());
    EXPECT_EQ(view.accessibleName(), QStringLiteral("Werkzeugweg"));
}

TEST_F(ToolPathViewTest, ADeepZoomStillPicksAndDraws)
{
    // 1 µm as 40 pixels, centred on a point of the arc.
    const double ax = 40000 + 20000 * std::cos(0.3), ay = 40000 + 20000 * std::sin(0.3);
    const QPointF c = view.mapToScreen(ax, ay, 0);
    view.zoomAt(40.0 / view.projection().scale(), c);
    EXPECT_NEAR(view.projection().scale(), 40, 1e-9);
    QSignalSpy spy(&view, &TToolPathView::lineSelected);
    QTest::mouseClick(&view, Qt::LeftButton, {}, c.toPoint());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.first().at(0).toInt(), 4);
    // The arc crosses the picture as a line through the click point.
    const QImage img = view.grab().toImage();
    int drawn = 0;
    for (int dx = -40; dx <= 40; ++dx)
        for (int dy = -40; dy <= 40; ++dy)
            drawn += img.pixelColor(c.toPoint() + QPoint(dx, dy)).blue() > 140;
    EXPECT_GT(drawn, 40);
}

// A path of `segments` feed moves zigzagging over 100 x 100 mm, two moves a
// line: more than the picture draws at once.
std::shared_ptr<TToolPath> LargePath(size_t segments)
{
    auto path = std::make_shared<TToolPath>();
    path->Reserve(segments);
    TPathPoint at{0, 0, 0};
    for (size_t i = 0; i < segments; ++i) {
        const TPathPoint to{(i & 1) ? 0 : 100000, static_cast<int32_t>(i * 100000 / segments), 0};
        path->Add(static_cast<uint32_t>(i / 2), TMoveKind::Feed, at, to);
        at = to;
    }
    return path;
}

class LargePathViewTest : public ::testing::Test {
protected:
    static constexpr size_t kSegments = 20 * TToolPathView::kDrawAtOnceSegments;
    void SetUp() override
    {
        path = LargePath(kSegments);
        view.resize(500, 400);
        view.setPath(path);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Lets the picture of the current view come.
    bool WaitForPicture()
    {
        QSignalSpy ready(&view, &TToolPathView::pictureReady);
        while (view.isDrawing())
            if (!ready.wait(60000))
                return false;
        return true;
    }
    QColor At(const QImage &img, double x, double y)
    {
        return img.pixelColor(view.mapToScreen(x, y, 0).toPoint());
    }
    static bool Blue(const QColor &c) { return c.blue() > 140 && c.red() < 80; }
    static bool Green(const QColor &c) { return c.green() > 120 && c.red() < 80 && c.blue() < 120; }
    static bool Empty(const QColor &c) { return c.red() > 240 && c.green() > 240 && c.blue() > 240; }

    std::shared_ptr<TToolPath> path;
    TToolPathView view;
};

// A paint asks for the picture and returns; the picture comes with the path,
// the limits and the position drawn as for a small path.
TEST_F(LargePathViewTest, DrawnInTheBackgroundWithLimitsAndPosition)
{
    view.setLimits(0, -20000, 120000);
    view.setLimits(1, -20000, 120000);
    view.setLivePosition(110000, 50000, 0);
    view.repaint();
    EXPECT_TRUE(view.isDrawing());
    ASSERT_TRUE(WaitForPicture());
    const QImage img = view.grab().toImage();
    EXPECT_FALSE(view.isDrawing());
    EXPECT_TRUE(Blue(At(img, 50000, 50000)));
    EXPECT_TRUE(Blue(At(img, 20000, 80000)));
    EXPECT_TRUE(Empty(At(img, 110000, 110000)));
    // The limits' box: its left edge, dashed, somewhere along the middle.
    int edge = 0;
    for (int y = 30000; y <= 70000; y += 1000)
        edge += At(img, -20000, y).red() < 200;
    EXPECT_GT(edge, 5);
    // The position marker's ring, 6 pixels right of the position.
    const QColor marker = img.pixelColor(view.mapToScreen(110000, 50000, 0).toPoint() + QPoint(6, 0));
    EXPECT_GT(marker.red(), 180);
    EXPECT_LT(marker.green(), 90);
}

// A zoom and a jump of the done part while a picture is drawn: the picture
// that comes is that of the last request, and meanwhile the last picture
// stands scaled where the new view puts the path.
TEST_F(LargePathViewTest, ARequestDuringDrawingIsNotLost)
{
    ASSERT_TRUE(WaitForPicture());
    const QPointF middle = view.mapToScreen(50000, 50000, 0);
    view.zoomAt(0.5, middle);
    view.repaint();
    EXPECT_TRUE(view.isDrawing());
    view.zoomAt(0.8, middle);
    view.setDoneUpToLine(static_cast<int>(kSegments / 4));  // the lower half
    const QImage meanwhile = view.grab().toImage();
    EXPECT_TRUE(view.isDrawing());
    EXPECT_TRUE(Blue(At(meanwhile, 50000, 80000)));
    EXPECT_TRUE(Empty(At(meanwhile, 50000, 140000)));

    ASSERT_TRUE(WaitForPicture());
    const QImage img = view.grab().toImage();
    EXPECT_TRUE(Green(At(img, 50000, 20000)));
    EXPECT_TRUE(Blue(At(img, 50000, 80000)));
    EXPECT_TRUE(Empty(At(img, 50000, 110000)));
    EXPECT_TRUE(Empty(At(img, 110000, 50000)));
    // Back to nothing done: drawn afresh, all of it still to come.
    view.setDoneUpToLine(0);
    view.repaint();
    ASSERT_TRUE(WaitForPicture());
    EXPECT_TRUE(Blue(At(view.grab().toImage(), 50000, 20000)));
}

// Views destroyed while their picture is drawn: the drawing stops, its
// thread is joined and nothing arrives for the view afterwards.
TEST_F(LargePathViewTest, DestroyedWhileDrawing)
{
    for (int k = 0; k < 4; ++k) {
        auto other = std::make_unique<TToolPathView>();
        other->resize(800, 600);
        other->setPath(path);
        other->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(other.get()));
        other->zoomAt(1.5, QPointF(100, 100));
        other->repaint();
        EXPECT_TRUE(other->isDrawing()) << k;
        if (k % 2) {
            other->zoomAt(2, QPointF(100, 100));  // a second request on its way
            other->repaint();
        }
        other.reset();
        QApplication::processEvents();
    }
    // The view of the fixture draws on.
    view.zoomAt(1.5, QPointF(250, 200));
    view.repaint();
    ASSERT_TRUE(WaitForPicture());
    EXPECT_TRUE(Blue(At(view.grab().toImage(), 50000, 50000)));
}

}  // namespace
