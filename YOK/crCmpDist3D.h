#pragma once

// Orders points by their distance from an origin: 3D when both heights are known, else in the plane.

#include "crPoint.h"

#include <cstdint>

namespace YOK
{

struct CmpDist3D
{
    Point origin;

    explicit CmpDist3D(const Point& o) : origin(o) {}

    uint32_t Distance(const Point& p) const
    {
        const int64_t dz = p.HasZ() && origin.HasZ() ? int64_t(p.z) - origin.z : 0;
        return HypotDiff(int64_t(p.x) - origin.x, int64_t(p.y) - origin.y, dz);
    }
    bool operator()(const Point& a, const Point& b) const { return Distance(a) < Distance(b); }
};

} // namespace YOK
