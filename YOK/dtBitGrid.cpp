/*
 * Stores a rectangle of bits placed at an origin in the plane, eight cells per byte and one row
 * per stride. Locate turns plane coordinates into a byte and bit relative to the origin and
 * rejects everything outside. Get answers the default outside, and Set refuses. GetRect reports
 * the placed rectangle; GetBounds scans the bytes for the tight box of set cells.
 */
#include "dtBitGrid.h"

#include <algorithm>
#include <bit>

namespace YOK
{

// Without an origin the grid sits at 0,0 with no z.
BitGrid::BitGrid(Point gridSize, bool defaultVal) : BitGrid(Point(0, 0, kUnsetZ), gridSize, defaultVal) {}

BitGrid::BitGrid(Point gridOrigin, Point gridSize, bool defaultVal)
    : origin(gridOrigin), size(gridSize), defaultValue(defaultVal)
{
    // Negative extents would make a negative store; treat them as empty.
    const int32_t width = size.x > 0 ? size.x : 0;
    rows = size.y > 0 ? size.y : 0;
    // The stride always has at least one byte, and a spare one when the width is a multiple of 8:
    // width 16 takes 3 bytes.
    stride = width / 8 + 1;
    depth = size.z;
    data.assign(static_cast<size_t>(rows) * static_cast<size_t>(stride), 0);
}

bool BitGrid::Locate(int x, int y, size_t& byte, unsigned& bit) const
{
    // 64-bit differences cannot overflow, even for extreme origins.
    const int64_t rx = int64_t{x} - origin.x, ry = int64_t{y} - origin.y;
    // The x test uses size.x, so a negative width rejects every cell.
    if (rx < 0 || ry < 0 || rx >= size.x || ry >= rows)
        return false;
    byte = static_cast<size_t>(ry) * static_cast<size_t>(stride) + static_cast<size_t>(rx / 8);
    // Bit 0 is the leftmost cell of a byte; rx 10 lands in byte 1, bit 2.
    bit = static_cast<unsigned>(rx % 8);
    return true;
}

bool BitGrid::Get(int x, int y) const
{
    size_t byte;
    unsigned bit;
    if (!Locate(x, y, byte, bit))
        return defaultValue;
    return (data[byte] >> bit) & 1;
}

bool BitGrid::Set(int x, int y, bool value)
{
    size_t byte;
    unsigned bit;
    if (!Locate(x, y, byte, bit))
        return false;
    if (value)
        data[byte] = static_cast<uint8_t>(data[byte] | (1u << bit));
    else
        data[byte] = static_cast<uint8_t>(data[byte] & ~(1u << bit));
    return true;
}

Box BitGrid::GetRect() const
{
    Box r;
    r.min = origin;
    r.max = Point(WrapAdd(origin.x, size.x), WrapAdd(origin.y, size.y), kUnsetZ);
    if (origin.HasZ() && size.HasZ())
        r.max.z = WrapAdd(origin.z, size.z);
    else
        r.min.z = kUnsetZ; // a box's z range is set on both bounds or on neither
    return r;
}

Box BitGrid::GetBounds() const
{
    size_t first = 0;
    while (first < data.size() && data[first] == 0)
        ++first;
    // Only zero bytes: the result is an empty box at 0,0.
    if (first == data.size())
        return Box(Point(0, 0, kUnsetZ), Point(0, 0, kUnsetZ));
    size_t last = data.size() - 1;
    // This loop stops in range because a nonzero byte was already found.
    while (data[last] == 0)
        --last;

    const size_t s = static_cast<size_t>(stride);
    // Rows come from dividing a byte index by the stride.
    const int32_t minY = static_cast<int32_t>(first / s), maxY = static_cast<int32_t>(last / s);
    int32_t minX = size.x, maxX = 0;
    for (int32_t y = minY; y <= maxY; ++y)
    {
        const uint8_t* row = &data[static_cast<size_t>(y) * s];
        for (int32_t b = 0; b < stride; ++b)
            if (row[b])
            {
                // The lowest set bit is the leftmost cell. Byte 0b00010100 at b = 1 gives 8 + 2 =
                // 10.
                minX = std::min(minX, b * 8 + std::countr_zero(row[b]));
                break;
            }
        for (int32_t b = stride - 1; b >= 0; --b)
            if (row[b])
            {
                // The highest set bit is the rightmost cell. The same byte gives 8 + 7 - 3 = 12.
                maxX = std::max(maxX, b * 8 + 7 - std::countl_zero(row[b]));
                break;
            }
    }
    // One is added to the maxima so the box's maximum is exclusive.
    return Box(Point(minX, minY, kUnsetZ), Point(maxX + 1, maxY + 1, kUnsetZ));
}

} // namespace YOK
