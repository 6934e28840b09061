// Draws a tool path into a 32-bit pixel buffer at the screen's resolution:
// one-pixel lines, rapid moves dashed, feed moves solid, arcs as chords that
// stay within a third of a pixel of the arc. Chunks of the path outside the
// picture are skipped whole, and a chunk that falls within one pixel is one
// dot, so a path of a million segments draws in milliseconds at any zoom.
//
// Free of Qt: the picture widget hands in the bits of its cached image.
#pragma once

#include "toolpath.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

struct TRasterTarget {
    uint32_t *bits = nullptr;  // 0xAARRGGBB, row after row
    int width = 0;
    int height = 0;
    ptrdiff_t stride = 0;  // pixels from one row to the next
};

struct TRasterColours {
    uint32_t rapid = 0xFF808080;
    uint32_t feed = 0xFF000000;
};

// Draws segments [first, last) of the path as `view` shows them. With
// `cancel`, looks at it before every chunk of segments and stops when it is
// set: a picture drawn on another thread gives way to a newer one at once.
// False when stopped so, the picture then being incomplete.
bool RasterToolPath(const TToolPath &path, const TPathProjection &view, const TRasterTarget &target,
                    size_t first, size_t last, const TRasterColours &colours,
                    const std::atomic<bool> *cancel = nullptr);

// One line from (x0, y0) to (x1, y1) in screen pixels, clipped to the
// target; `dashPhase` carries the dash pattern (5 pixels on, 4 off) from one
// line to the next when not null, solid otherwise.
void RasterLine(const TRasterTarget &target, double x0, double y0, double x1, double y1, uint32_t colour,
                int *dashPhase);

// Cuts the line to the rectangle [left, right] x [top, bottom]; false when
// nothing of it is left.
bool ClipLine(double &x0, double &y0, double &x1, double &y1, double left, double top, double right,
              double bottom);
