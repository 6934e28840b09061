// Drawing the path into a pixel buffer: lines land on the right pixels and
// never outside the picture, rapid moves are dashed, arcs follow the circle,
// chunks outside the picture or within one pixel are handled.
#include "toolpath_raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t kBack = 0xFFFFFFFF;
constexpr uint32_t kGuard = 0xFF123456;
constexpr uint32_t kFeed = 0xFF0000FF;
constexpr uint32_t kRapid = 0xFFFF0000;

// A picture of w x h inside a buffer with a guard border of 8 pixels, so that
// a write outside the picture shows.
class Canvas {
public:
    Canvas(int w, int h) : w_(w), h_(h), buf_(static_cast<size_t>((w + 16) * (h + 16)), kGuard)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                At(x, y) = kBack;
    }
    TRasterTarget Target() { return {&buf_[8 * (w_ + 16) + 8], w_, h_, w_ + 16}; }
    uint32_t &At(int x, int y) { return buf_[static_cast<size_t>((y + 8) * (w_ + 16) + x + 8)]; }
    bool GuardIntact() const
    {
        for (int y = -8; y < h_ + 8; ++y)
            for (int x = -8; x < w_ + 8; ++x)
                if ((x < 0 || y < 0 || x >= w_ || y >= h_) &&
                    buf_[static_cast<size_t>((y + 8) * (w_ + 16) + x + 8)] != kGuard)
                    return false;
        return true;
    }
    int Count(uint32_t colour)
    {
        int n = 0;
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                n += At(x, y) == colour;
        return n;
    }

private:
    int w_, h_;
    std::vector<uint32_t> buf_;
};

TEST(RasterLine, SolidLineSetsEveryPixelBetweenItsEnds)
{
    Canvas c(40, 30);
    RasterLine(c.Target(), 3.5, 10.5, 20.5, 10.5, kFeed, nullptr);
    for (int x = 3; x <= 20; ++x)
        EXPECT_EQ(c.At(x, 10), kFeed) << x;
    EXPECT_EQ(c.Count(kFeed), 18);
    // A diagonal: one pixel per column.
    Canvas d(40, 30);
    RasterLine(d.Target(), 0.5, 0.5, 25.5, 25.5, kFeed, nullptr);
    for (int k = 0; k <= 25; ++k)
        EXPECT_EQ(d.At(k, k), kFeed) << k;
    EXPECT_EQ(d.Count(kFeed), 26);
}

TEST(RasterLine, DashedLineLeavesGapsAndCarriesThePhase)
{
    Canvas c(60, 10);
    int phase = 0;
    RasterLine(c.Target(), 0.5, 5.5, 26.5, 5.5, kRapid, &phase);  // 27 pixels
    // 5 on, 4 off: pixels 0-4, 9-13, 18-22 and 27 would come next.
    std::string row;
    for (int x = 0; x <= 26; ++x)
        row += c.At(x, 5) == kRapid ? '#' : '.';
    EXPECT_EQ(row, "#####....#####....#####....");
    EXPECT_EQ(phase, 0);
    // The next line continues the pattern where the last one stopped.
    phase = 3;
    RasterLine(c.Target(), 30.5, 2.5, 40.5, 2.5, kRapid, &phase);
    row.clear();
    for (int x = 30; x <= 40; ++x)
        row += c.At(x, 2) == kRapid ? '#' : '.';
    EXPECT_EQ(row, "##....#####");
}

TEST(RasterLine, ClippedToThePicture)
{
    struct Case {
        double x0, y0, x1, y1;
        int expectedInside;  // -1: any number
    };
    for (const Case k :
         {Case{-100, 5.5, 100, 5.5, 40}, Case{5.5, -1e9, 5.5, 1e9, 30}, Case{-1e12, -1e12, 1e12, 1e12, -1},
          Case{-50, -50, -10, -3, 0}, Case{40, 0, 80, 29, 0}, Case{39.9999, 29.9999, 45, 35, 1}}) {
        Canvas c(40, 30);
        RasterLine(c.Target(), k.x0, k.y0, k.x1, k.y1, kFeed, nullptr);
        EXPECT_TRUE(c.GuardIntact()) << k.x0 << "," << k.y0 << " " << k.x1 << "," << k.y1;
        if (k.expectedInside >= 0)
            EXPECT_EQ(c.Count(kFeed), k.expectedInside) << k.x0 << "," << k.y0 << " " << k.x1 << "," << k.y1;
        else
            EXPECT_GT(c.Count(kFeed), 0);
    }
}

TEST(RasterToolPath, DrawsKindsInTheirColoursAndOnlyTheRangeAsked)
{
    TToolPath path;
    // 1 px per mm, origin at (10, 50): X right, Y up.
    path.Add(0, TMoveKind::Rapid, {0, 0, 0}, {30000, 0, 0});
    path.Add(1, TMoveKind::Feed, {30000, 0, 0}, {30000, 30000, 0});
    path.Add(2, TMoveKind::Feed, {30000, 30000, 0}, {0, 30000, 0});
    const TPathProjection v(TPathPlane::XY, 0.001, 10.5, 50.5);
    {
        Canvas c(60, 60);
        RasterToolPath(path, v, c.Target(), 0, path.size(), {kRapid, kFeed});
        EXPECT_EQ(c.At(12, 50), kRapid);  // first dash
        EXPECT_EQ(c.At(16, 50), kBack);   // first gap
        EXPECT_EQ(c.At(40, 35), kFeed);   // the move up X = 30
        EXPECT_EQ(c.At(25, 20), kFeed);   // the move back at Y = 30
        EXPECT_TRUE(c.GuardIntact());
    }
    {
        Canvas c(60, 60);
        RasterToolPath(path, v, c.Target(), 1, 2, {kRapid, kFeed});
        EXPECT_EQ(c.Count(kRapid), 0);
        EXPECT_EQ(c.At(40, 35), kFeed);
        EXPECT_EQ(c.At(25, 20), kBack);
    }
}

TEST(RasterToolPath, ArcFollowsItsCircle)
{
    TToolPath path;
    // A full circle of radius 20 mm around (0, 0), drawn at 1 px/mm around (30, 30).
    path.Add(0, TMoveKind::ArcCCW, {20000, 0, 0}, {20000, 0, 0}, 0, 0);
    const TPathProjection v(TPathPlane::XY, 0.001, 30.5, 30.5);
    Canvas c(61, 61);
    RasterToolPath(path, v, c.Target(), 0, 1, {kRapid, kFeed});
    int on = 0;
    for (int y = 0; y < 61; ++y) {
        for (int x = 0; x < 61; ++x) {
            if (c.At(x, y) != kFeed)
                continue;
            ++on;
            EXPECT_NEAR(std::hypot(x - 30, y - 30), 20.0, 1.5) << x << "," << y;
        }
    }
    // About the circumference in pixels.
    EXPECT_GT(on, 100);
    for (const auto &[x, y] : {std::pair{50, 30}, {30, 10}, {10, 30}, {30, 50}})
        EXPECT_EQ(c.At(x, y), kFeed) << x << "," << y;
}

TEST(RasterToolPath, ChunksOutsideAndChunksWithinAPixel)
{
    TToolPath path;
    // Chunk 0: 256 tiny feed moves near the origin, all within one pixel.
    TPathPoint at{0, 0, 0};
    for (int i = 0; i < 256; ++i) {
        const TPathPoint to{at.x + ((i & 1) ? 3 : -3), at.y + 1, 0};
        path.Add(static_cast<uint32_t>(i), TMoveKind::Feed, at, to);
        at = to;
    }
    // Chunk 1: after a preset, moves far outside the picture; then one back in.
    at = {5'000'000, 5'000'000, 0};
    for (int i = 0; i < 256; ++i) {
        const TPathPoint to{at.x + 10, at.y, 0};
        path.Add(static_cast<uint32_t>(256 + i), TMoveKind::Feed, at, to);
        at = to;
    }
    path.Add(600, TMoveKind::Rapid, at, {10000, 10000, 0});
    ASSERT_EQ(path.Chunks().size(), 3u);
    const TPathProjection v(TPathPlane::XY, 0.001, 20.5, 40.5);
    Canvas c(50, 50);
    RasterToolPath(path, v, c.Target(), 0, path.size(), {kRapid, kFeed});
    EXPECT_EQ(c.At(20, 40), kFeed);  // the tiny moves: one dot
    EXPECT_EQ(c.Count(kFeed), 1);
    // The way back in comes down the diagonal to (30, 30), dashed.
    const int rapid = c.Count(kRapid);
    EXPECT_GT(rapid, 6);
    EXPECT_LT(rapid, 20);
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 50; ++x) {
            if (c.At(x, y) == kRapid) {
                EXPECT_NEAR(x + y, 60, 1) << x << "," << y;
            }
        }
    }
    EXPECT_TRUE(c.GuardIntact());
}

// A set cancel flag stops the drawing before the next chunk; a clear one
// draws everything.
TEST(RasterToolPath, StopsWhenCancelled)
{
    TToolPath path;
    TPathPoint at{0, 0, 0};
    for (int i = 0; i < 3 * 256; ++i) {
        const TPathPoint to{(i & 1) ? 40000 : 0, at.y + 50, 0};
        path.Add(static_cast<uint32_t>(i), TMoveKind::Feed, at, to);
        at = to;
    }
    const TPathProjection v(TPathPlane::XY, 0.001, 5.5, 45.5);
    struct Case {
        bool cancelled;
        bool complete;
        bool drawn;
    };
    for (const Case k : {Case{false, true, true}, Case{true, false, false}}) {
        const std::atomic<bool> cancel{k.cancelled};
        Canvas c(50, 50);
        EXPECT_EQ(RasterToolPath(path, v, c.Target(), 0, path.size(), {kRapid, kFeed}, &cancel), k.complete);
        EXPECT_EQ(c.Count(kFeed) > 0, k.drawn) << k.cancelled;
        EXPECT_TRUE(c.GuardIntact());
    }
}

}  // namespace
