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
        // Moves from the value at now (the target at once for a duration of 0) to target by now + duration.
        void Set(int32_t target, int now, int duration);
    };

    Channel red;
    Channel green;
    Channel blue;
    Channel alpha;

    // 0xAARRGGBB at the given time; linearise converts red, green and blue from gamma-encoded to linear.
    uint32_t Get(int time, bool linearise) const;
    // Starts a move of every channel to the 0xAARRGGBB colour.
    void Set(uint32_t colour, int now, int duration);
};

static_assert(sizeof(ColorLerp) == 64);

class IPersistStream;
// The sixteen integers, channel by channel (red, green, blue, alpha), each start value, end value, start time,
// end time; stops at the first error.
const char* PersistColorLerp(IPersistStream& stream, ColorLerp& colour);

} // namespace YOK
