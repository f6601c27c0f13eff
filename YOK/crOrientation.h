#pragma once

// A rotation stored compactly inside objects: a unit axis in 4096 fixed point and an angle in arc-minutes.

#include <cstdint>

namespace YOK
{

class IPersistStream;

struct Orientation
{
    int16_t axisX = 0;
    int16_t axisY = 0;
    int16_t axisZ = 0;
    int16_t angle = 0;

    // Sets this orientation to first followed by second.
    void ComposeRotationPrecise(const Orientation& first, const Orientation& second);
    // Writes or reads axis x, y, z and the angle; the stream's first error text, or null.
    const char* Persist(IPersistStream& stream);

    friend constexpr bool operator==(const Orientation&, const Orientation&) = default;
};

static_assert(sizeof(Orientation) == 8);

} // namespace YOK
