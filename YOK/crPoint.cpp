#include "crPoint.h"

#include "crMath.h"

#include <algorithm>

namespace YOK
{

uint64_t Point::LengthSq() const
{
    int64_t zz = HasZ() ? z : 0;
    return static_cast<uint64_t>(int64_t{x} * x) + static_cast<uint64_t>(int64_t{y} * y) +
           static_cast<uint64_t>(zz * zz);
}

namespace
{

int32_t ClampLength(uint32_t v)
{
    return v > 2147483647u ? 2147483647 : static_cast<int32_t>(v);
}

uint64_t Sq(int64_t d)
{
    uint64_t m = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
    return m * m;
}

} // namespace

int32_t Point::Length() const
{
    return ClampLength(Sqrt64(LengthSq()));
}

int32_t Distance(const Point& a, const Point& b)
{
    // Differences in 64 bits: far-apart points must not wrap.
    int64_t dx = int64_t{a.x} - b.x, dy = int64_t{a.y} - b.y;
    int64_t dz = a.HasZ() && b.HasZ() ? int64_t{a.z} - b.z : 0;
    unsigned __int128 s = static_cast<unsigned __int128>(Sq(dx)) + Sq(dy) + Sq(dz);
    uint64_t sq = s > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(s);
    return ClampLength(Sqrt64(sq));
}

Point Minimize(const Point& a, const Point& b)
{
    return {std::min(a.x, b.x), std::min(a.y, b.y), a.HasZ() && b.HasZ() ? std::min(a.z, b.z) : kUnsetZ};
}

Point Maximize(const Point& a, const Point& b)
{
    return {std::max(a.x, b.x), std::max(a.y, b.y), a.HasZ() && b.HasZ() ? std::max(a.z, b.z) : kUnsetZ};
}

} // namespace YOK
