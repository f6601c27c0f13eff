#pragma once

// Line tests over the pass cells of a terrain: open lines, blocking cells, and the most open ground around a
// cell. Heights are never compared; a line is open while every cell it crosses is passable.

#include "crPoint.h"

#include <cstdint>
#include <vector>

namespace ZEK
{

class Terrain;

inline constexpr int kPassCellSize = 50;
inline constexpr int kPathClassCount = 7;

// The pass cell of a point; z is carried along (the largest int for a point on the ground) but never judged.
YOK::Point CellOf(const YOK::Point& p);
// The centre of a cell, on the ground.
YOK::Point CellCentre(int cx, int cy);

// Walks the cells from the cell of `from` toward the cell of `to`: the first cell is never judged, the walk ends
// at the cell whose major-axis coordinate is the end's. Returns true when every walked cell passes, else false
// with the first failing cell in `blocked`. Ends in the same cell are open.
template <class Pass> bool WalkCells(const YOK::Point& from, const YOK::Point& to, Pass pass, YOK::Point& blocked);

// Whether the cell lies on the pass grids and is passable for the class; off-grid cells never pass.
bool CellPassable(const Terrain& t, int cx, int cy, int pathClass);
// Whether the cell is set in the water pass grid or the forced passable grid.
bool CellPassableOnWater(const Terrain& t, int cx, int cy);

// The end point when the line from start to end is open, else the point on the line where it is blocked (on
// the ground). Cells outside the map block.
YOK::Point CheckLOS(const YOK::Point& start, const YOK::Point& end, int pathClass);
YOK::Point CheckLOS(const Terrain& t, const YOK::Point& start, const YOK::Point& end, int pathClass);

// The score of a CalculateLOS probe ending at r: its 2D distance to the object, plus 10000 when it ends within
// 300 units of the target.
int64_t LOSScore(const YOK::Point& object, const YOK::Point& target, const YOK::Point& r);

// One ray of FindPassableSpace: the centre cell and length (cells) of its first passable run.
struct PassableRay
{
    int x = 0, y = 0, length = 0;
    bool found = false;
};

// The middle of the most open ground around the cell of `pos`, casting one ray every `step` degrees (step >= 1)
// of `radius` units and smoothing over `window` degrees; (-25, -25) on the ground when nothing is open. `rays`
// receives the record of each ray.
YOK::Point FindPassableSpace(const Terrain& t, const YOK::Point& pos, int radius, int step, int window,
                             int pathClass, std::vector<PassableRay>* rays = nullptr);

} // namespace ZEK

#include "crLineRasterizer.h"

template <class Pass>
bool ZEK::WalkCells(const YOK::Point& from, const YOK::Point& to, Pass pass, YOK::Point& blocked)
{
    const YOK::Point a = CellOf(from), b = CellOf(to);
    // Cells that differ only in z have nothing to walk between them.
    if (a.x == b.x && a.y == b.y)
        return true;
    YOK::LineRasterizer walk(a, b);
    YOK::Point c;
    while (walk.GetNextPt(c))
        if (!pass(c.x, c.y))
        {
            blocked = c;
            return false;
        }
    return true;
}
