#pragma once

// Axis-aligned integer box with an exclusive maximum. The z range is either set (both bounds numbers) or
// unset (both bounds kUnsetZ); any operation that would mix the two leaves it unset.

#include "crPoint.h"

namespace YOK
{

struct Box
{
    Point min;
    Point max;

    constexpr Box() = default;
    constexpr Box(const Point& lo, const Point& hi) : min(lo), max(hi) {}

    constexpr bool IsEmpty() const { return min == max; }
    constexpr bool HasZ() const { return min.HasZ() && max.HasZ(); }

    // 0: apart (or either box empty), 1: other lies inside this box in x and y, 2: partial overlap.
    int Box2D_Intersect(const Box& other) const;

    void Extend(const Box& other);
    void Extend(const Point& p);

    // Common part; not checked, so boxes that do not meet give min > max.
    void Intersect(const Box& other);

    // Widens outward to whole tiles; divisions truncate toward zero.
    void CoverGridTiles(int tile);

    friend constexpr bool operator==(const Box&, const Box&) = default;
};

void IntersectBox(const Box& a, const Box& b, Box& out);

} // namespace YOK
