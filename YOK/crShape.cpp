/*
 * Point and box tests for circles and capsules. Differences are taken in 64 bits and squared into
 * 128 bits, so no 32-bit coordinate or radius can overflow the comparisons. Boxes are half-open:
 * they contain min but not max.
 */
#include "crShape.h"

#include "crPoly2D.h"

#include <algorithm>

namespace YOK
{

namespace
{

uint64_t AbsDiff(int64_t a, int64_t b)
{
    return a > b ? static_cast<uint64_t>(a - b) : static_cast<uint64_t>(b - a);
}

// Sum of two squares of magnitudes below 2^33; 128 bits so it never wraps.
unsigned __int128 SumSq(uint64_t a, uint64_t b)
{
    return static_cast<unsigned __int128>(a) * a + static_cast<unsigned __int128>(b) * b;
}

unsigned __int128 RadiusSq(int32_t r)
{
    // A negative radius squares to the same value as its magnitude.
    uint64_t m = AbsDiff(r, 0);
    return static_cast<unsigned __int128>(m) * m;
}

} // namespace

bool Circle::PointInside(const Point& p) const
{
    return SumSq(AbsDiff(centre.x, p.x), AbsDiff(centre.y, p.y)) <= RadiusSq(radius);
}

int Circle::Box2D_Intersect(const Box& box) const
{
    const int64_t cx = centre.x, cy = centre.y, r = radius;
    const int64_t minx = box.min.x, miny = box.min.y, maxx = box.max.x, maxy = box.max.y;
    if (cx + r < minx || cy + r < miny || cx - r >= maxx || cy - r >= maxy)
        return 0;
    uint64_t dx0 = AbsDiff(cx, minx), dx1 = AbsDiff(cx, maxx);
    uint64_t dy0 = AbsDiff(cy, miny), dy1 = AbsDiff(cy, maxy);
    const unsigned __int128 r2 = RadiusSq(radius);
    // If the farthest corner is within the radius, all four are and the box lies inside. For
    // example, centre (0, 0), radius 10 and box (-5, -5)-(5, 5) give 25 + 25 = 50 <= 100.
    if (SumSq(std::max(dx0, dx1), std::max(dy0, dy1)) <= r2)
        return 1;
    if (SumSq(std::min(dx0, dx1), std::min(dy0, dy1)) <= r2)
        return 2;
    // No corner is reached here. If the centre lies within the radius of the box along one axis
    // while inside the box's span on the other, a side crosses the circle.
    if ((minx - r <= cx && cx < maxx + r && miny <= cy && cy < maxy) ||
        (minx <= cx && cx < maxx && miny - r <= cy && cy < maxy + r))
        return 2;
    return 0;
}

bool Capsule::PointInside(const Point& p) const
{
    return DistPtToSegmentSq2DWide(first, second, p, nullptr) <= RadiusSq(radius);
}

int Capsule::Box2D_Intersect(const Box& box) const
{
    auto inside = [&](const Point& p)
    { return box.min.x <= p.x && p.x < box.max.x && box.min.y <= p.y && p.y < box.max.y; };
    if (inside(first) || inside(second))
        return 2;

    const unsigned __int128 r2 = RadiusSq(radius);
    const Point corners[4] = {
        {box.min.x, box.min.y}, {box.min.x, box.max.y}, {box.max.x, box.min.y}, {box.max.x, box.max.y}};
    int below = 0;
    for (const Point& c : corners)
        if (DistPtToSegmentSq2DWide(first, second, c, nullptr) < r2)
            ++below;
    // All four corners strictly within the radius put the whole box inside, since the capsule is
    // convex.
    if (below == 4)
        return 1;
    if (below > 0)
        return 2;

    // Sides in ring order: bottom, right, top, left.
    const Point ring[4] = {corners[0], corners[2], corners[3], corners[1]};
    for (int i = 0; i < 4; ++i)
    {
        const Point& s0 = ring[i];
        const Point& s1 = ring[(i + 1) % 4];
        if (DistPtToSegmentSq2DWide(s0, s1, first, nullptr) < r2 ||
            DistPtToSegmentSq2DWide(s0, s1, second, nullptr) < r2)
            return 2;
    }
    return 0;
}

} // namespace YOK
