/*
 * Lengths and distances for Point. Squares are summed in 64 bits, or 128 bits in HypotDiff, rooted
 * with Sqrt64 and clamped to int32. An unset z adds nothing. Distance, Minimize and Maximize keep
 * z only when both points have one.
 */
#include "crPoint.h"

#include "crMath.h"

#include <algorithm>

namespace YOK
{

uint64_t Point::LengthSq() const
{
    // An unset z counts as zero; squaring kUnsetZ would swamp the length.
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

} // namespace

int32_t Point::Length() const
{
    return ClampLength(Sqrt64(LengthSq()));
}

uint32_t HypotDiff(int64_t dx, int64_t dy, int64_t dz)
{
    using U128 = unsigned __int128;
    auto sq = [](int64_t v)
    {
        const U128 a = U128(v < 0 ? -v : v);
        return a * a;
    };
    U128 s = sq(dx) + sq(dy) + sq(dz);
    int n = 0;
    // Each two-bit shift of the sum costs one bit of the root, and << n restores that bit. For
    // example s = 2^66 shifts twice to 2^62, whose root 2^31 becomes 2^33 and then saturates.
    while (s > UINT64_MAX)
    {
        s >>= 2;
        ++n;
    }
    const uint64_t r = uint64_t(Sqrt64(uint64_t(s))) << n;
    return r > UINT32_MAX ? UINT32_MAX : uint32_t(r);
}

int32_t Distance(const Point& a, const Point& b)
{
    // Differences in 64 bits: far-apart points must not wrap.
    int64_t dx = int64_t{a.x} - b.x, dy = int64_t{a.y} - b.y;
    int64_t dz = a.HasZ() && b.HasZ() ? int64_t{a.z} - b.z : 0;
    return ClampLength(HypotDiff(dx, dy, dz));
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
