#pragma once

// A rectangle of one-bit cells placed in the integer plane; cells outside it read as a fixed default.

#include "crBox.h"

#include <cstdint>
#include <vector>

namespace YOK
{

class BitGrid
{
  public:
    BitGrid(Point size, bool defaultValue);
    BitGrid(Point origin, Point size, bool defaultValue);

    bool Get(Point p) const { return Get(p.x, p.y); }
    bool Get(int x, int y) const;
    // False, and nothing changes, outside the rectangle.
    bool Set(Point p, bool value) { return Set(p.x, p.y, value); }
    bool Set(int x, int y, bool value);

    // The rectangle in grid coordinates.
    Box GetRect() const;
    // The set cells relative to the origin, maximum exclusive; all zero when nothing is set.
    Box GetBounds() const;

    int32_t Stride() const { return stride; }
    const Point& Origin() const { return origin; }
    const Point& Size() const { return size; }
    int32_t Depth() const { return depth; }

  private:
    // Byte offset and bit of a cell relative to the origin, or false outside the rectangle.
    bool Locate(int x, int y, size_t& byte, unsigned& bit) const;

    std::vector<uint8_t> data;
    Point origin;
    Point size;
    int32_t stride = 1;
    int32_t rows = 0;
    int32_t depth = 0;
    bool defaultValue = false;
};

} // namespace YOK
