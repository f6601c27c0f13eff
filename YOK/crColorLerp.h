#pragma once

// A colour whose four channels each move linearly from a start to an end value between two times.

#include <cstdint>

namespace YOK
{

struct ColorLerp
{
    struct Channel
    {
        int32_t startValue = 0;
        int32_t endValue = 0;
        int32_t startTime = 0;
        int32_t endTime = 0;

        int32_t At(int time) const;
    };

    Channel red;
    Channel green;
    Channel blue;
    Channel alpha;

    // 0xAARRGGBB at the given time; linearise converts red, green and blue from gamma-encoded to linear.
    uint32_t Get(int time, bool linearise) const;
};

static_assert(sizeof(ColorLerp) == 64);

} // namespace YOK
