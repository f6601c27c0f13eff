// USER32 rectangle functions and GDI32 regions (a region is its bounding rectangle).

#include "GDI/CHRegion.h"

#include <windows.h>

#include <algorithm>

namespace
{
// A rectangle counts as empty when its width or height is zero or negative, so {5,0,5,10} and
// {10,0,0,10} are both empty; every check below that skips empty input uses this test.
bool Empty(const RECT& r)
{
    return r.left >= r.right || r.top >= r.bottom;
}

// Allocates a region with this bounding rectangle; afterwards the object is reached only through
// the returned handle.
HRGN MakeRegion(const RECT& rect)
{
    return static_cast<HRGN>((new CHRegion(rect))->AsHandle());
}
} // namespace

extern "C"
{
    BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom)
    {
        // A null target is the only failure, and the edges are stored as given with no reordering,
        // so left may exceed right.
        if (lprc == nullptr)
            return FALSE;
        *lprc = RECT{xLeft, yTop, xRight, yBottom};
        return TRUE;
    }

    BOOL WINAPI SetRectEmpty(LPRECT lprc)
    {
        if (lprc == nullptr)
            return FALSE;
        *lprc = RECT{};
        return TRUE;
    }

    BOOL WINAPI CopyRect(LPRECT lprcDst, const RECT* lprcSrc)
    {
        if (lprcDst == nullptr || lprcSrc == nullptr)
            return FALSE;
        *lprcDst = *lprcSrc;
        return TRUE;
    }

    BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy)
    {
        if (lprc == nullptr)
            return FALSE;
        // All four edges move by the same amount, so the size is unchanged: {0,0,10,10} offset by
        // (3,-2) becomes {3,-2,13,8}.
        lprc->left += dx;
        lprc->right += dx;
        lprc->top += dy;
        lprc->bottom += dy;
        return TRUE;
    }

    BOOL WINAPI InflateRect(LPRECT lprc, int dx, int dy)
    {
        if (lprc == nullptr)
            return FALSE;
        // Each side moves outward, so width and height grow by twice dx and dy: {0,0,10,10}
        // inflated by (2,1) becomes {-2,-1,12,11}, and negative values shrink it.
        lprc->left -= dx;
        lprc->top -= dy;
        lprc->right += dx;
        lprc->bottom += dy;
        return TRUE;
    }

    BOOL WINAPI EqualRect(const RECT* a, const RECT* b)
    {
        if (a == nullptr || b == nullptr)
            return FALSE;
        // The comparison is exact edge by edge, so two different empty rectangles are not equal.
        return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
    }

    BOOL WINAPI IsRectEmpty(const RECT* lprc)
    {
        return lprc == nullptr || Empty(*lprc) ? TRUE : FALSE;
    }

    BOOL WINAPI PtInRect(const RECT* r, POINT pt)
    {
        // Left and top edges are inside and right and bottom edges outside: in {0,0,10,10}, (0,0)
        // is in but (10,5) is not, and an empty rectangle holds no point.
        return r != nullptr && !Empty(*r) && pt.x >= r->left && pt.x < r->right && pt.y >= r->top &&
                       pt.y < r->bottom
                   ? TRUE
                   : FALSE;
    }

    BOOL WINAPI IntersectRect(LPRECT dst, const RECT* a, const RECT* b)
    {
        if (dst == nullptr || a == nullptr || b == nullptr)
            return FALSE;
        // The strict comparisons make rectangles that only share an edge miss: {0,0,10,10} and
        // {10,0,20,10} fail 10 < 10, so dst is zeroed and FALSE returned.
        if (!Empty(*a) && !Empty(*b) && b->left < a->right && a->left < b->right && a->top < b->bottom &&
            b->top < a->bottom)
        {
            *dst = RECT{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
                        std::min(a->bottom, b->bottom)};
            return TRUE;
        }
        *dst = RECT{};
        return FALSE;
    }

    BOOL WINAPI UnionRect(LPRECT dst, const RECT* a, const RECT* b)
    {
        if (dst == nullptr || a == nullptr || b == nullptr)
            return FALSE;
        // An empty input is ignored rather than stretching the result: {0,0,10,10} with
        // {20,20,30,30} gives {0,0,30,30}, while an empty b leaves dst equal to a.
        const bool emptyA = Empty(*a), emptyB = Empty(*b);
        if (emptyA && emptyB)
            *dst = RECT{};
        else if (emptyA)
            *dst = *b;
        else if (emptyB)
            *dst = *a;
        else
            *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                        std::max(a->bottom, b->bottom)};
        // FALSE only when both inputs were empty, because the bounds of non-empty rectangles
        // cannot be empty.
        return Empty(*dst) ? FALSE : TRUE;
    }

    BOOL WINAPI SubtractRect(LPRECT dst, const RECT* a, const RECT* b)
    {
        if (dst == nullptr || a == nullptr || b == nullptr)
            return FALSE;
        if (Empty(*a))
        {
            *dst = RECT{};
            return FALSE;
        }
        const RECT source = *a; // dst may be b
        const RECT cut = *b;
        *dst = source;
        // A cut that is empty or only touches the source leaves dst as the whole source and still
        // succeeds.
        if (Empty(cut) || !(cut.left < source.right && source.left < cut.right && source.top < cut.bottom &&
                            cut.top < source.bottom))
            return TRUE;
        const RECT i{std::max(source.left, cut.left), std::max(source.top, cut.top), std::min(source.right, cut.right),
                     std::min(source.bottom, cut.bottom)};
        // An overlap covering the whole source removes all of it.
        if (EqualRect(&i, &source))
        {
            *dst = RECT{};
            return FALSE;
        }
        // The source shrinks only when the overlap spans its full height or width and reaches one
        // edge: source {0,0,10,10} cut by {5,-5,20,20} overlaps in {5,0,10,10}, which reaches the
        // right edge, so dst becomes {0,0,5,10}; an overlap in the middle leaves the whole source.
        if (i.top == source.top && i.bottom == source.bottom)
        {
            if (i.left == source.left)
                dst->left = i.right;
            else if (i.right == source.right)
                dst->right = i.left;
        }
        else if (i.left == source.left && i.right == source.right)
        {
            if (i.top == source.top)
                dst->top = i.bottom;
            else if (i.bottom == source.bottom)
                dst->bottom = i.top;
        }
        return TRUE;
    }

    HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2)
    {
        return MakeRegion(RECT{x1, y1, x2, y2});
    }

    HRGN WINAPI CreateRectRgnIndirect(const RECT* lprect)
    {
        // A null rectangle gives a null handle and makes no region.
        return lprect != nullptr ? MakeRegion(*lprect) : nullptr;
    }

    HRGN WINAPI CreatePolygonRgn(const POINT* pptl, int cPoint, int)
    {
        // The third argument is ignored; the point count and array are passed to the region as
        // given.
        return static_cast<HRGN>((new CHRegion(cPoint, pptl))->AsHandle());
    }

    BOOL WINAPI SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom)
    {
        CHRegion* region = CHRegion::FromHandle(hrgn);
        if (region == nullptr)
            return FALSE;
        region->Set(RECT{left, top, right, bottom});
        return TRUE;
    }

    int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode)
    {
        CHRegion* region = CHRegion::FromHandle(hrgnDst);
        if (region == nullptr)
            return ERROR;
        // Only the destination must resolve; the source handles are passed on even when they
        // resolve to null, and the type is read after combining.
        region->Combine(CHRegion::FromHandle(hrgnSrc1), CHRegion::FromHandle(hrgnSrc2), iMode);
        return region->GetType();
    }

    int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc)
    {
        CHRegion* region = CHRegion::FromHandle(hrgn);
        if (region == nullptr || lprc == nullptr)
            return ERROR;
        // The bounds are written before the type is read.
        region->GetBounds(*lprc);
        return region->GetType();
    }

    int WINAPI OffsetRgn(HRGN hrgn, int x, int y)
    {
        CHRegion* region = CHRegion::FromHandle(hrgn);
        if (region == nullptr)
            return ERROR;
        region->Offset(x, y);
        return region->GetType();
    }

    HRGN WINAPI ExtCreateRegion(const void*, DWORD, const void*)
    {
        return nullptr;
    }

    DWORD WINAPI GetRegionData(HRGN, DWORD, void*)
    {
        return 0;
    }

    BOOL WINAPI PtInRegion(HRGN, int, int)
    {
        return 0;
    }

    BOOL WINAPI RectInRegion(HRGN, const RECT*)
    {
        return 0;
    }

    // No mapping mode is kept: the points stay as they are and the call reports failure.
    BOOL WINAPI LPtoDP(HDC, LPPOINT, int)
    {
        return 0;
    }

    BOOL WINAPI ValidateRgn(HWND, HRGN)
    {
        return 0;
    }

    BOOL WINAPI InvalidateRgn(HWND, HRGN, BOOL)
    {
        return 0;
    }
}
