/*
 * Implements the Box operations: classifying overlap in the plane, growing to cover another box or
 * a point, intersecting, and widening to tile boundaries. Each update leaves z set only when both
 * inputs have it, else resets both bounds to kUnsetZ.
 */
#include "crBox.h"

#include <algorithm>

namespace YOK
{

int Box::Box2D_Intersect(const Box& o) const
{
    if (IsEmpty() || o.IsEmpty())
        return 0;
    // Strict comparisons fit the exclusive maximum: boxes spanning x 0 to 10 and 10 to 20 only
    // touch, so this returns 0.
    if (!(min.x < o.max.x && max.x > o.min.x && min.y < o.max.y && max.y > o.min.y))
        return 0;
    if (min.x <= o.min.x && o.max.x <= max.x && min.y <= o.min.y && o.max.y <= max.y)
        return 1;
    return 2;
}

void Box::Extend(const Box& o)
{
    if (o.IsEmpty())
        return;
    if (IsEmpty())
    {
        *this = o;
        return;
    }
    min.x = std::min(min.x, o.min.x);
    min.y = std::min(min.y, o.min.y);
    max.x = std::max(max.x, o.max.x);
    max.y = std::max(max.y, o.max.y);
    if (!HasZ() || !o.HasZ())
    {
        min.z = max.z = kUnsetZ;
        return;
    }
    min.z = std::min(min.z, o.min.z);
    max.z = std::max(max.z, o.max.z);
}

void Box::Extend(const Point& p)
{
    if (IsEmpty())
    {
        min = p;
        // The exclusive maximum sits one past the point in each axis, so a box from a single point
        // is one unit wide.
        max = Point(WrapAdd(p.x, 1), WrapAdd(p.y, 1), p.HasZ() ? WrapAdd(p.z, 1) : kUnsetZ);
        return;
    }
    min.x = std::min(min.x, p.x);
    if (max.x <= p.x)
        max.x = WrapAdd(p.x, 1);
    min.y = std::min(min.y, p.y);
    if (max.y <= p.y)
        max.y = WrapAdd(p.y, 1);
    if (!HasZ() || !p.HasZ())
    {
        min.z = max.z = kUnsetZ;
        return;
    }
    min.z = std::min(min.z, p.z);
    if (max.z <= p.z)
        max.z = WrapAdd(p.z, 1);
}

void IntersectBox(const Box& a, const Box& b, Box& out)
{
    // The result is built in a local first because Intersect passes *this as both an input and
    // out.
    Box r;
    r.min.x = std::max(a.min.x, b.min.x);
    r.min.y = std::max(a.min.y, b.min.y);
    r.max.x = std::min(a.max.x, b.max.x);
    r.max.y = std::min(a.max.y, b.max.y);
    if (!a.HasZ() || !b.HasZ())
    {
        r.min.z = r.max.z = kUnsetZ;
    }
    else
    {
        r.min.z = std::max(a.min.z, b.min.z);
        r.max.z = std::min(a.max.z, b.max.z);
    }
    out = r;
}

void Box::Intersect(const Box& other)
{
    IntersectBox(*this, other, *this);
}

namespace
{

int32_t RoundDownToTile(int32_t v, int64_t tile)
{
    // Division truncates toward zero, so with tile 4 a value of 7 gives 4 but -5 gives -4.
    return static_cast<int32_t>((v / tile) * tile);
}

int32_t RoundUpToTile(int32_t v, int64_t tile)
{
    // 64-bit so that a maximum near the int limit does not overflow; the stored bound is 32-bit.
    return static_cast<int32_t>(((v + tile - 1) / tile) * tile);
}

} // namespace

void Box::CoverGridTiles(int tile)
{
    // Only a positive tile widens the box; zero would divide by zero and a negative one shrinks it.
    if (tile <= 0)
        return;
    min.x = RoundDownToTile(min.x, tile);
    min.y = RoundDownToTile(min.y, tile);
    max.x = RoundUpToTile(max.x, tile);
    max.y = RoundUpToTile(max.y, tile);
    if (HasZ())
    {
        min.z = RoundDownToTile(min.z, tile);
        max.z = RoundUpToTile(max.z, tile);
    }
}

} // namespace YOK
