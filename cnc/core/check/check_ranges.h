// Ranges and times of a check: the travel range each axis takes, the extent
// of an arc, as the blocks the machine accepts make them.
#pragma once

#include "k418model.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace k418check {

inline int32_t Saturate(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The least and greatest set-point of each axis so far (none: min > max).
struct Range {
    std::array<int64_t, 8> min;
    std::array<int64_t, 8> max;

    Range()
    {
        min.fill(INT64_MAX);
        max.fill(INT64_MIN);
    }
    void Add(int axis, int64_t v)
    {
        min[axis] = std::min(min[axis], v);
        max[axis] = std::max(max[axis], v);
    }
    void Add(const int64_t v[8])
    {
        for (int i = 0; i < 8; ++i)
            Add(i, v[i]);
    }
};

// The extent of an arc on its plane axes: its ends and the points where it
// crosses the directions 0, 90, 180 and 270 degrees, the radius going
// linearly from start to end as the controller runs it.
struct ArcExtent {
    double lo[2];
    double hi[2];
};

}  // namespace k418check
