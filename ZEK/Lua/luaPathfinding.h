#pragma once

// The script table "pf": paths of units, collisions between units, reachable points and group placement.

#include "crMath.h"
#include "crPoint.h"
#include "dtBitGrid.h"

#include <cstdint>
#include <vector>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

class GameObject;
class Terrain;

// Opens "pf" in the globals and the pf* status constants in "const"; returns 1.
int LoadLuaPF(lua_State* L);

// Marks in grid every 50-unit cell reachable on foot from start for the class; the flood never leaves the
// grid's rectangle and only ever sets cells.
void FindReachable(const Terrain* terrain, YOK::Point start, YOK::BitGrid& grid, int pfclass);
// The point nearest to `to` on the segment back to `from` whose cell is set in grid, walking in 50-unit
// steps; `from` itself when none is.
YOK::Point GetReachablePointBetween(YOK::Point from, YOK::Point to, YOK::BitGrid& grid);

// The cell of a point (truncating toward zero).
inline int PassCell(int v)
{
    return v / 50;
}

// The distance of two points on the ground plane, heights ignored.
inline int64_t PlaneDistance(const YOK::Point& a, const YOK::Point& b)
{
    const int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
    return int64_t(YOK::Sqrt64(uint64_t(dx * dx + dy * dy)));
}

// Places the group for one extra turn of the formation (degrees) from the best centre; points and distances
// hold one entry per offset. Returns the mean walking distance (1 when below 2).
int PlaceSampleTryAngle(const std::vector<GameObject*>& units, const std::vector<YOK::Point>& offsets,
                        const YOK::Point& centre, int angle, const YOK::Point& from, std::vector<YOK::Point>& points,
                        std::vector<int>& distances, YOK::BitGrid& grid);

// The four placing functions of "pf".
int l_PlaceSample(lua_State* L);
int l_PlaceSample2(lua_State* L);
int l_PlaceSample3(lua_State* L);
int l_PlaceSamplePreview(lua_State* L);

} // namespace ZEK
