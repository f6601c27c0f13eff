/*
 * Walks a line one step per call: the axis with the larger distance advances every time, the other
 * when the summed error passes the larger distance.
 */
#include "crLineRasterizer.h"

namespace YOK
{

LineRasterizer::LineRasterizer(const Point& from, const Point& to)
    : start(from), end(to), current(from), dx(static_cast<int32_t>(AbsU(WrapSub(to.x, from.x)))),
      dy(static_cast<int32_t>(AbsU(WrapSub(to.y, from.y)))), stepX(WrapSub(to.x, from.x) > 0 ? 1 : -1),
      stepY(WrapSub(to.y, from.y) > 0 ? 1 : -1)
{
}

bool LineRasterizer::GetNextPt(Point& out)
{
    const bool wasDone = done;
    if (dx > dy)
    {
        error = WrapAdd(error, dy);
        if (error > dx)
        {
            current.y = WrapAdd(current.y, stepY);
            error -= dx;
        }
        current.x = WrapAdd(current.x, stepX);
        done = done || current.x == end.x;
    }
    else
    {
        error = WrapAdd(error, dx);
        if (error > dy)
        {
            current.x = WrapAdd(current.x, stepX);
            error -= dy;
        }
        current.y = WrapAdd(current.y, stepY);
        done = done || current.y == end.y;
    }
    out = current;
    // Example (0,0) to (4,2): calls give (1,0), (2,0), (3,1), (4,1), the last still returning true
    // as it sets done; further calls keep moving but return false.
    return !wasDone;
}

} // namespace YOK
