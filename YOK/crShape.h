#pragma once

// Small 2D shapes tested against points and boxes; z never takes part.

#include "crBox.h"

namespace YOK
{

struct Circle
{
    Point centre;
    int32_t radius = 0;

    bool PointInside(const Point& p) const;
    // 0: apart, 1: the box lies wholly inside the circle, 2: overlap.
    int Box2D_Intersect(const Box& box) const;
};

// Every point within radius of the segment from first to second.
struct Capsule
{
    Point first;
    Point second;
    int32_t radius = 0;

    bool PointInside(const Point& p) const;
    int Box2D_Intersect(const Box& box) const;
};

} // namespace YOK
