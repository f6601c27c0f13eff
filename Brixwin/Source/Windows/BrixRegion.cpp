/*
 * Keeps a pixel set as a list of non-empty rectangles that never overlap, with half-open edges
 * (right and bottom excluded). Set seeds the list with one rectangle. Intersect and Subtract
 * rebuild it against one argument rectangle at a time, and each keeps the pieces from overlapping.
 * GetArea relies on that to sum the pieces without counting any pixel twice. Contains, GetArea and
 * GetBounds only read the list.
 */
#include "Windows/BrixRegion.h"

#include <algorithm>

namespace
{
// A zero or negative width or height counts as empty, so inverted rectangles are never stored.
bool IsEmptyRect(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}
} // namespace

void BrixRegion::Set(const RECT& rect)
{
    mRects.clear();
    if (!IsEmptyRect(rect))
        mRects.push_back(rect);
}

// Clipping every piece by the same rectangle keeps the pieces apart. An empty or inverted argument
// leaves every cut empty, so the region becomes empty.
void BrixRegion::Intersect(const RECT& rect)
{
    std::vector<RECT> result;
    for (const RECT& r : mRects)
    {
        const RECT cut{std::max(r.left, rect.left), std::max(r.top, rect.top), std::min(r.right, rect.right),
                       std::min(r.bottom, rect.bottom)};
        if (!IsEmptyRect(cut))
            result.push_back(cut);
    }
    mRects = std::move(result);
}

void BrixRegion::Subtract(const RECT& rect)
{
    // An empty rectangle removes nothing, so the region is kept as it is.
    if (IsEmptyRect(rect))
        return;
    std::vector<RECT> result;
    for (const RECT& r : mRects)
    {
        const RECT cut{std::max(r.left, rect.left), std::max(r.top, rect.top), std::min(r.right, rect.right),
                       std::min(r.bottom, rect.bottom)};
        if (IsEmptyRect(cut))
        {
            result.push_back(r);
            continue;
        }
        // Up to four pieces stay: the bands above and below the cut, and its left and right sides.
        const RECT pieces[4] = {{r.left, r.top, r.right, cut.top},
                                {r.left, cut.bottom, r.right, r.bottom},
                                {r.left, cut.top, cut.left, cut.bottom},
                                {cut.right, cut.top, r.right, cut.bottom}};
        // Example: r {0,0,10,10} minus {3,3,5,5} leaves top {0,0,10,3}, bottom {0,5,10,10}, left
        // {0,3,3,5} and right {5,3,10,5}, 96 pixels in all. The side pieces span only the cut's
        // rows, so they never overlap the bands.
        for (const RECT& piece : pieces)
            if (!IsEmptyRect(piece))
                result.push_back(piece);
    }
    mRects = std::move(result);
}

// Edges are half-open: a point on a rectangle's right or bottom edge is outside it.
bool BrixRegion::Contains(LONG x, LONG y) const
{
    return std::any_of(mRects.begin(), mRects.end(),
                       [&](const RECT& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; });
}

// Each product is taken in long long so large rectangles cannot overflow LONG. The sum is exact
// only because the pieces never overlap.
long long BrixRegion::GetArea() const
{
    long long area = 0;
    for (const RECT& r : mRects)
        area += (long long)(r.right - r.left) * (r.bottom - r.top);
    return area;
}

// An empty region gives {0,0,0,0}. Otherwise the result is the smallest rectangle covering every
// piece, grown from the first one.
RECT BrixRegion::GetBounds() const
{
    if (mRects.empty())
        return RECT{0, 0, 0, 0};
    RECT bounds = mRects.front();
    for (const RECT& r : mRects)
    {
        bounds.left = std::min(bounds.left, r.left);
        bounds.top = std::min(bounds.top, r.top);
        bounds.right = std::max(bounds.right, r.right);
        bounds.bottom = std::max(bounds.bottom, r.bottom);
    }
    return bounds;
}
