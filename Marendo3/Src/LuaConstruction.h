#pragma once

// The construction script functions: footprint queries, site queries, terrain shaping, overlays and road
// splines, registered as globals by LoadLuaConstruction. Argument errors are logged through LuaError and the
// function returns its fallback result.

#include "ObjectBounds.h"

#include <vector>

extern "C"
{
#include "lauxlib.h"
#include "lua.h"
}

namespace ZEK
{

class Grid;

inline constexpr int kLuaConstructionFuncs = 26;
// The registration table in its order, closed by a null entry.
extern const luaL_Reg s_LuaConstructionFuncs[kLuaConstructionFuncs + 1];

void LoadLuaConstruction(lua_State* L);

// The footprint queries behind the script functions.

// The box of the build polygon with inclusive maximum, grown by border; an inverted box collapses to its centre.
YOK::Box GetBuildBox(const Poly& build, int border);
// The centre of the build box, or fallback when the box is a single point.
YOK::Point GetBuildCenter(const Poly& build, const YOK::Point& fallback);
// Eight corners of the build polygon's octagon grown by grow (collapsed to its centre when that inverts it).
std::vector<YOK::Point> GetBorderBuildPoints(const Poly& build, int grow);
bool IsPointInsideBounds(const ObjectBounds& bounds, const YOK::Point& p, int border, bool alsoTerrain);
// Distance from p to the polygon (0 inside) and the closest point.
int GetPolyDistance(const Poly& poly, const YOK::Point& p, YOK::Point& closest);
// The footprint of several objects as one; false when no source is valid.
bool GetCompositeBounds(const std::vector<GameObject*>& sources, int border, ObjectBounds& out);
// Whether the cubic Bezier ctrl[0..3] comes closer than distance to the polygon; onlyCentre tests the polygon's
// running centre alone.
// Sets the grid cells (cells of cellSize units) under the build polygon grown by margin to value.
void SetGridValueForBuildSurface(int value, Grid* grid, int cellSize, const std::vector<YOK::Point>& build, int margin);
bool IntersectPolyWithSpline(const Poly& poly, const YOK::Point* ctrl, int distance, bool onlyCentre);

} // namespace ZEK
