#pragma once

// Integer line walk in x and y (Bresenham-like, the minor coordinate lagging); z stays the start's.

#include "crPoint.h"

namespace YOK
{

struct LineRasterizer
{
    Point start;
    Point end;
    Point current;
    int32_t error = 0;
    int32_t dx = 0;
    int32_t dy = 0;
    int32_t stepX = 1;
    int32_t stepY = 1;
    bool done = false;

    LineRasterizer(const Point& from, const Point& to);

    // Steps once and writes the new current point; true up to and including the step that reaches the end.
    bool GetNextPt(Point& out);
};

} // namespace YOK
