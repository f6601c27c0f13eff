#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Brixwin
{
// One cursor frame: the DIB of an icon or cursor image (colour rows, then the AND mask) and its bytes.
struct BrixCursorFrame
{
    const uint8_t* dib = nullptr;
    size_t size = 0;
};

// One cursor of all frames, each turned into a 32-bit image; fit scales frames larger than the system
// cursor size down to it, hot spot with them. Null when a frame's DIB is damaged or there is none.
HCURSOR CreateCursorFromResource(POINT hotSpot, const BrixCursorFrame* frames, size_t count, bool fit,
                                 double frameTime);

// LoadImageW over bytes already in hand (a file's content): the .cur, .ani and .bmp readers.
HANDLE LoadImageFromFileBytes(const uint8_t* bytes, size_t size, UINT type, bool animated, int cx, int cy,
                              UINT flags);

// The system cursor size that fitting scales down to.
inline constexpr float kSystemCursorMetric = 32.0f;
} // namespace Brixwin
