// The tool path model: segments and their starts, lookups by line, bounds of
// arcs, the four views, picking by screen position, arc flattening, memory.
#include "toolpath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Pi to double precision, for the expected arc sweeps and the 30-degree projection.
constexpr double kPi = 3.14159265358979323846;

// Z defaults to 0, so plane cases need only X and Y.
TPathPoint P(int32_t x, int32_t y, int32_t z = 0)
{
    return {x, y, z};
}

TEST(ToolPath, SegmentsKeepStartsEndsLinesAndKinds)
{
    TToolPath path;
    ASSERT_TRUE(path.Add(0, TMoveKind::Rapid, P(0, 0, 5000), P(10000, 0, 5000)));
    ASSERT_TRUE(path.Add(1, TMoveKind::Feed, P(10000, 0, 5000), P(10000, 0, -1000)));
    // Line 2 presets: the next move starts elsewhere.
    ASSERT_TRUE(path.Add(3, TMoveKind::ArcCCW, P(0, 0, -1000), P(-5000, 5000, -1000), -5000, 0));
    // This move starts where the arc ended, so it is no jump. Segment 2 starts at (0, 0, -1000)
    // rather than at the (10000, 0, -1000) where segment 1 ended, so it is one.
    ASSERT_TRUE(path.Add(3, TMoveKind::Feed, P(-5000, 5000, -1000), P(0, 0, 0)));
    ASSERT_EQ(path.size(), 4u);

    const TPathSegment s0 = path.Segment(0);
    EXPECT_EQ(s0.start, P(0, 0, 5000));
    EXPECT_EQ(s0.end, P(10000, 0, 5000));
    EXPECT_EQ(s0.kind, TMoveKind::Rapid);
    EXPECT_EQ(s0.line, 0u);
    EXPECT_EQ(path.Segment(1).start, P(10000, 0, 5000));
    const TPathSegment s2 = path.Segment(2);
    EXPECT_EQ(s2.start, P(0, 0, -1000));
    EXPECT_EQ(s2.centreX, -5000);
    EXPECT_EQ(s2.centreY, 0);
    EXPECT_EQ(s2.kind, TMoveKind::ArcCCW);
    EXPECT_EQ(path.Segment(3).start, P(-5000, 5000, -1000));

    // The first segment counts as a jump because nothing comes before it.
    EXPECT_TRUE(path.StartsAJump(0));
    EXPECT_FALSE(path.StartsAJump(1));
    EXPECT_TRUE(path.StartsAJump(2));
    EXPECT_FALSE(path.StartsAJump(3));
}

TEST(ToolPath, ASegmentOfAnEarlierLineIsRefused)
{
    TToolPath path;
    ASSERT_TRUE(path.Add(5, TMoveKind::Feed, P(0, 0), P(1, 0)));
    EXPECT_FALSE(path.Add(4, TMoveKind::Feed, P(1, 0), P(2, 0)));
    EXPECT_TRUE(path.Add(5, TMoveKind::Feed, P(1, 0), P(2, 0)));
    EXPECT_EQ(path.size(), 2u);
}

TEST(ToolPath, SegmentsOfLine)
{
    TToolPath path;
    // Lines 0, 2, 2, 2, 5 over several chunks' worth of filler in between.
    path.Add(0, TMoveKind::Feed, P(0, 0), P(1, 0));
    for (int i = 0; i < 3; ++i)
        path.Add(2, TMoveKind::Feed, P(1 + i, 0), P(2 + i, 0));
    for (uint32_t l = 5; l < 1005; ++l)
        path.Add(l, TMoveKind::Feed, P(l, 0), P(l + 1, 0));
    struct Case {
        uint32_t line;
        size_t first, last;
    };
    for (const Case c : {Case{0, 0, 1}, Case{1, 1, 1}, Case{2, 1, 4}, Case{3, 4, 4}, Case{5, 4, 5},
                         Case{700, 699, 700}, Case{1004, 1003, 1004}, Case{5000, 1004, 1004}}) {
        const auto [f, l] = path.SegmentsOfLine(c.line);
        EXPECT_EQ(f, c.first) << "line " << c.line;
        EXPECT_EQ(l, c.last) << "line " << c.line;
        // LowerBound must agree with the start of the range, including for lines without segments.
        EXPECT_EQ(path.LowerBound(c.line), c.first) << "line " << c.line;
    }
}

TEST(ToolPath, BoundsHoldTheWholeArc)
{
    struct Case {
        const char *name;
        TMoveKind kind;
        TPathPoint start, end;
        int32_t cx, cy;
        TPathBox expected;
    };
    // Builds the expected XY box from two corners, with Z left at 0 for both.
    auto box = [](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        TPathBox b;
        b.add(P(x0, y0));
        b.add(P(x1, y1));
        return b;
    };
    // A quarter clockwise from angle 0 to 90 degrees passes 270 and 180 degrees, so it reaches
    // -10000 on both axes. A full circle around (1000, 2000) with radius 2000 spans -1000 to 3000
    // in X and 0 to 4000 in Y.
    const Case cases[] = {
        {"quarter CCW", TMoveKind::ArcCCW, P(10000, 0), P(0, 10000), 0, 0, box(0, 0, 10000, 10000)},
        {"quarter CW the long way", TMoveKind::ArcCW, P(10000, 0), P(0, 10000), 0, 0,
         box(-10000, -10000, 10000, 10000)},
        {"half CCW over the top", TMoveKind::ArcCCW, P(10000, 0), P(-10000, 0), 0, 0,
         box(-10000, 0, 10000, 10000)},
        {"half CW under", TMoveKind::ArcCW, P(10000, 0), P(-10000, 0), 0, 0, box(-10000, -10000, 10000, 0)},
        {"full circle", TMoveKind::ArcCW, P(3000, 2000), P(3000, 2000), 1000, 2000,
         box(-1000, 0, 3000, 4000)},
    };
    for (const Case &c : cases) {
        TToolPath path;
        path.Add(0, c.kind, c.start, c.end, c.cx, c.cy);
        const TPathBox &b = path.Bounds();
        for (int a = 0; a < 2; ++a) {
            // A tolerance of 1 allows for rounding of the extremes to whole units.
            EXPECT_NEAR(b.min[a], c.expected.min[a], 1) << c.name << " axis " << a;
            EXPECT_NEAR(b.max[a], c.expected.max[a], 1) << c.name << " axis " << a;
        }
    }
}

TEST(ArcGeometry, SweepFollowsDirectionAndFullCircle)
{
    struct Case {
        TMoveKind kind;
        TPathPoint end;
        double sweep;
    };
    // Counter-clockwise sweeps are positive and clockwise ones negative. The clockwise quarter to
    // (0, 10000) therefore sweeps -1.5 pi, and an end equal to the start sweeps a full 2 pi, not
    // 0.
    for (const Case c :
         {Case{TMoveKind::ArcCCW, P(0, 10000), kPi / 2}, Case{TMoveKind::ArcCW, P(0, 10000), -1.5 * kPi},
          Case{TMoveKind::ArcCW, P(0, -10000), -kPi / 2}, Case{TMoveKind::ArcCCW, P(10000, 0), 2 * kPi},
          Case{TMoveKind::ArcCW, P(10000, 0), -2 * kPi}}) {
        TPathSegment s;
        s.kind = c.kind;
        s.start = P(10000, 0, 100);
        s.end = c.end;
        // Z is set after the end point, so the start and end heights differ and both must come
        // through as z0 and z1.
        s.end.z = 700;
        const TArcGeometry g = TArcGeometry::Of(s);
        EXPECT_NEAR(g.sweep, c.sweep, 1e-9);
        EXPECT_NEAR(g.r0, 10000, 1e-9);
        EXPECT_NEAR(g.a0, 0, 1e-12);
        EXPECT_EQ(g.z0, 100);
        EXPECT_EQ(g.z1, 700);
    }
}

TEST(PathProjection, PlanesMapTheAxes)
{
    // Scale 0.01 px/µm, origin (100, 200): the point (1000, 2000, 3000) µm.
    struct Case {
        TPathPlane plane;
        double x, y;
    };
    // Iso draws the X and Y axes at 30 degrees, whose sine is exactly 0.5.
    const double c = std::cos(kPi / 6), s = 0.5;
    // Each distance is multiplied by 0.01 and screen Y runs down. XY gives x = 100 + 10 = 110 and
    // y = 200 - 20 = 180. XZ gives y = 200 - 30 = 170, and YZ gives x = 100 + 20 = 120.
    for (const Case k :
         {Case{TPathPlane::XY, 110, 180}, Case{TPathPlane::XZ, 110, 170}, Case{TPathPlane::YZ, 120, 170},
          Case{TPathPlane::Iso, 100 + 10 * c - 20 * c, 200 - (10 * s + 20 * s + 30)}}) {
        const TPathProjection v(k.plane, 0.01, 100, 200);
        EXPECT_NEAR(v.screenX(1000, 2000, 3000), k.x, 1e-9) << static_cast<int>(k.plane);
        EXPECT_NEAR(v.screenY(1000, 2000, 3000), k.y, 1e-9) << static_cast<int>(k.plane);
    }
}

TEST(PathProjection, BoxBoundsAreTheCornersExtremes)
{
    TPathBox b;
    b.add(P(-3000, 1000, -500));
    b.add(P(7000, 4000, 2500));
    for (const TPathPlane plane : {TPathPlane::XY, TPathPlane::XZ, TPathPlane::YZ, TPathPlane::Iso}) {
        // An odd scale and a negative origin keep the check from relying on round numbers.
        const TPathProjection v(plane, 0.037, 11, -7);
        double x0, y0, x1, y1;
        v.BoxBounds(b, x0, y0, x1, y1);
        double ex0 = 1e300, ey0 = 1e300, ex1 = -1e300, ey1 = -1e300;
        // Bits 0, 1 and 2 of k pick min or max for X, Y and Z, which walks all eight corners. The
        // projection is linear, so the screen extremes lie at corners.
        for (int k = 0; k < 8; ++k) {
            const double x = (k & 1) ? b.max[0] : b.min[0], y = (k & 2) ? b.max[1] : b.min[1],
                         z = (k & 4) ? b.max[2] : b.min[2];
            ex0 = std::min(ex0, v.screenX(x, y, z));
            ex1 = std::max(ex1, v.screenX(x, y, z));
            ey0 = std::min(ey0, v.screenY(x, y, z));
            ey1 = std::max(ey1, v.screenY(x, y, z));
        }
        EXPECT_NEAR(x0, ex0, 1e-9);
        EXPECT_NEAR(x1, ex1, 1e-9);
        EXPECT_NEAR(y0, ey0, 1e-9);
        EXPECT_NEAR(y1, ey1, 1e-9);
    }
}

TEST(PathProjection, ZoomKeepsThePointFixedAndFitCentres)
{
    const TPathProjection v(TPathPlane::Iso, 0.02, 40, 300);
    const double wx = 12345, wy = -2000, wz = 800;
    const double px = v.screenX(wx, wy, wz), py = v.screenY(wx, wy, wz);
    // The new scale is 0.02 * 3.5 = 0.07, and the world point under (px, py) must stay there.
    const TPathProjection z = v.ZoomedAt(3.5, px, py);
    EXPECT_NEAR(z.scale(), 0.07, 1e-12);
    EXPECT_NEAR(z.screenX(wx, wy, wz), px, 1e-9);
    EXPECT_NEAR(z.screenY(wx, wy, wz), py, 1e-9);

    TPathBox b;
    b.add(P(-10000, 0, -2000));
    b.add(P(30000, 20000, 0));
    for (const TPathPlane plane : {TPathPlane::XY, TPathPlane::XZ, TPathPlane::YZ, TPathPlane::Iso}) {
        // The target rectangle starts at (10, 20) and is 400 by 300, so its centre is (210, 170).
        const TPathProjection f = TPathProjection::Fit(plane, b, 10, 20, 400, 300);
        double x0, y0, x1, y1;
        f.BoxBounds(b, x0, y0, x1, y1);
        EXPECT_GE(x0, 10 - 1e-9);
        EXPECT_LE(x1, 410 + 1e-9);
        EXPECT_GE(y0, 20 - 1e-9);
        EXPECT_LE(y1, 320 + 1e-9);
        // Fills one direction, centred in both.
        EXPECT_TRUE(std::fabs((x1 - x0) - 400) < 1e-6 || std::fabs((y1 - y0) - 300) < 1e-6);
        EXPECT_NEAR((x0 + x1) / 2, 210, 1e-6);
        EXPECT_NEAR((y0 + y1) / 2, 170, 1e-6);
    }
    // A single point gets a finite view around it.
    TPathBox dot;
    dot.add(P(5000, 5000, 5000));
    // A box around one point has no extent, yet the scale must stay finite and the point must land
    // in the middle of 200 by 100, at (100, 50).
    const TPathProjection d = TPathProjection::Fit(TPathPlane::XY, dot, 0, 0, 200, 100);
    EXPECT_TRUE(std::isfinite(d.scale()));
    EXPECT_NEAR(d.screenX(5000, 5000, 5000), 100, 1e-6);
    EXPECT_NEAR(d.screenY(5000, 5000, 5000), 50, 1e-6);
}

TEST(ToolPath, NearestSegmentPicksWhatIsDrawnThere)
{
    TToolPath path;
    path.Add(0, TMoveKind::Rapid, P(0, 0, 0), P(10000, 0, 0));
    // A half circle over the top from (10, 0) to (-10, 0) around the origin.
    path.Add(1, TMoveKind::ArcCCW, P(10000, 0, 0), P(-10000, 0, 0), 0, 0);
    path.Add(2, TMoveKind::Feed, P(-10000, 0, 0), P(-10000, 0, 5000));
    const TPathProjection v(TPathPlane::XY, 0.01, 200, 200);  // 100 px per 10 mm
    // On the line, near the arc's top, in the empty middle of the circle.
    EXPECT_EQ(path.NearestSegment(v, 250, 201, 5), 0u);
    // The arc's top (0, 10 mm) maps to (200, 100), so a point 2 px away picks it. The point
    // (270.7, 129.3) lies on the circle at 45 degrees.
    EXPECT_EQ(path.NearestSegment(v, 200, 102, 5), 1u);
    EXPECT_EQ(path.NearestSegment(v, 200 + 70.7, 200 - 70.7, 3), 1u);
    // The centre is 50 px from both the rapid's line at y = 200 and the arc, well beyond the 5 px
    // reach.
    EXPECT_EQ(path.NearestSegment(v, 200, 150, 5), TToolPath::npos);
    // Below the X axis the arc is not (it runs over the top).
    EXPECT_EQ(path.NearestSegment(v, 200, 298, 5), TToolPath::npos);
    // In XZ the Z move is a vertical line at x = -10 mm.
    const TPathProjection xz(TPathPlane::XZ, 0.01, 200, 200);
    // Segment 2 runs at screen x = 100, from y = 200 up to 150, and 175 is its middle.
    EXPECT_EQ(path.NearestSegment(xz, 100, 175, 5), 2u);
    // Where moves overlap on screen, the later one (drawn on top) wins: in XZ
    // the arc lies on the line of the rapid move.
    EXPECT_EQ(path.NearestSegment(xz, 250, 200, 5), 1u);
}

TEST(ToolPath, FlattenedArcStaysWithinTolerance)
{
    TPathSegment s;
    s.kind = TMoveKind::ArcCW;
    s.start = P(50000, 0, 0);
    s.end = P(0, -50000, -3000);
    s.centreX = 0;
    s.centreY = 0;
    // Three scales from very small to larger circles, each with a tolerance of 0.3 px.
    for (const double scale : {0.001, 0.05, 2.0}) {
        const TPathProjection v(TPathPlane::XY, scale, 0, 0);
        std::vector<std::pair<double, double>> pts;
        TToolPath::FlattenArc(s, v, 0.3, [&](double x, double y) { pts.emplace_back(x, y); });
        ASSERT_GE(pts.size(), 2u);
        // Origin (0, 0) puts the first point at the start, x = 50000 * scale. Since screen y
        // points down, the end at Y = -50000 gives +50000 * scale.
        EXPECT_NEAR(pts.front().first, 50000 * scale, 1e-9);
        EXPECT_NEAR(pts.back().second, 50000 * scale, 1e-9);  // screen y down: -(-50000)
        const double r = 50000 * scale;
        for (size_t k = 0; k + 1 < pts.size(); ++k) {
            // The chord's middle lies at most the tolerance inside the circle,
            // and the point runs clockwise on screen-up coordinates.
            const double mx = (pts[k].first + pts[k + 1].first) / 2,
                         my = (pts[k].second + pts[k + 1].second) / 2;
            EXPECT_LE(r - std::hypot(mx, my), 0.3 + 1e-9) << "scale " << scale << " chord " << k;
            // Every emitted point lies on the circle, within a relative error of 1e-6.
            EXPECT_NEAR(std::hypot(pts[k].first, pts[k].second), r, 1e-6 * r);
        }
        // At most kMaxArcSteps chords means at most one more point than that.
        EXPECT_LE(pts.size(), static_cast<size_t>(TToolPath::kMaxArcSteps) + 1);
    }
    // A circle of radius 0.1 px is smaller than the 0.3 tolerance and needs one step, while a huge
    // radius is capped at kMaxArcSteps.
    EXPECT_EQ(TToolPath::ArcSteps(2 * kPi, 0.1, 0.3), 1);
    EXPECT_EQ(TToolPath::ArcSteps(2 * kPi, 1e12, 0.3), TToolPath::kMaxArcSteps);
}

TEST(ToolPath, AMillionSegmentsStayCompact)
{
    TToolPath path;
    // Space is reserved up front and shrunk after, so MemoryBytes measures storage that is
    // actually in use.
    path.Reserve(1'000'000);
    TPathPoint at{};
    for (uint32_t i = 0; i < 1'000'000; ++i) {
        // X alternates between -250 and +300 while Y climbs by 7, and each move starts at the last
        // one's end. Every tenth move is rapid.
        const TPathPoint to{at.x + ((i & 1) ? 300 : -250), at.y + 7, at.z};
        path.Add(i, (i % 10 == 0) ? TMoveKind::Rapid : TMoveKind::Feed, at, to);
        at = to;
    }
    path.ShrinkToFit();
    EXPECT_EQ(path.size(), 1'000'000u);
    EXPECT_EQ(path.Segment(999'999).start, path.End(999'998));
    // The bound allows under 30 bytes for each of the 1,000,000 segments.
    EXPECT_LT(path.MemoryBytes(), 30'000'000u);
}

}  // namespace
