#pragma once

// Global script functions for 2D and 3D intersection geometry: lines, segments, rays, boxes, circles and
// polygons on the map plane.

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

int l_IntersectRayWithBox(lua_State* L);
int l_IntersectSegmentCylinder(lua_State* L);
int l_GetSurfaces(lua_State* L);
int l_IntersectRayWithObstacles(lua_State* L);
int l_IntersectRayWithScafHeight(lua_State* L);
int l_DistSegmentToPt2D2(lua_State* L);
int l_ClosestPtPointRay(lua_State* L);
int l_ClosestPtPointSegment(lua_State* L);
int l_IntersectLineWithLine2D(lua_State* L);
int l_IntersectSegmentWithSegment2D(lua_State* L);
int l_DistSegmentToSegment2D(lua_State* L);
int l_IntersectRayWithSegment2D(lua_State* L);
int l_IntersectLineWithCircle2D(lua_State* L);
int l_IntersectSegmentWithCircle2D(lua_State* L);
int l_IntersectPolyWithCircle2D(lua_State* L);
int l_IntersectPolyWithPoly2D(lua_State* L);
int l_BoundSegmentInBox(lua_State* L);

} // namespace ZEK
