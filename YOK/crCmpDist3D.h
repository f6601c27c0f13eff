#pragma once

// Orders points by their distance from an origin: 3D when both heights are known, else in the plane.

#include "crMath.h"
#include "crPoint.h"

#include <cstdint>

namespace YOK
{

// Length of (dx, dy, dz) for differences of 32-bit coordinates (each below 2^33), without overflow.
inline uint32_t HypotDiff(int64_t dx, int64_t dy, int64_t dz)
{
    using U128 = unsigned __int128;
    auto sq = [](int64_t v)
    {
        const U128 a = U128(v < 0 ? -v : v);
        return a * a;
    };
    U128 s = sq(dx) + sq(dy) + sq(dz);
    int n = 0;
    while (s > UINT64_MAX)
    {
        s >>= 2;
        ++n;
    }
    const uint64_t r = uint64_t(Sqrt64(uint64_t(s))) << n;
    return r > UINT32_MAX ? UINT32_MAX : uint32_t(r);
}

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
