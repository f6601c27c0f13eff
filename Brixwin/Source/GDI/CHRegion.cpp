/*
 * Keeps a region as one rectangle: the point-list constructor leaves it zero (a null region), the
 * point-list Set and Combine change nothing, and Offset moves all four edges.
 */
#include "GDI/CHRegion.h"

CHRegion::CHRegion(int, const POINT*) : CHObject(kHandleTypeRegion, NString()) {}

CHRegion::CHRegion(const RECT& rect) : CHObject(kHandleTypeRegion, NString()), mRect(rect) {}

int CHRegion::GetType() const
{
    return mRect.left < mRect.right && mRect.top < mRect.bottom ? SIMPLEREGION : NULLREGION;
}

void CHRegion::Set(int, const POINT*) {}

void CHRegion::Combine(CHRegion*, CHRegion*, int) {}

void CHRegion::Offset(int dx, int dy)
{
    mRect.left += dx;
    mRect.right += dx;
    mRect.top += dy;
    mRect.bottom += dy;
}
