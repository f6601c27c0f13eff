#pragma once

// Global script functions for 2D polygons on the map plane, the hull of passable ground, and small object and
// text helpers.

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

int l_ConvexHull2D(lua_State* L);
int l_IsPointInsidePoly2D(lua_State* L);
int l_OffsetConvexPoly2D(lua_State* L);
int l_Poly2DGetCenter(lua_State* L);
int l_Poly2DBoundingCircle(lua_State* L);
int l_Poly2DBoundingBox(lua_State* L);
int l_Poly2DCenter(lua_State* L);
int l_Poly2DTransform(lua_State* L);
int l_PassabilityConvexHull(lua_State* L);
int l_CompTables(lua_State* L);
int l_CompDistances(lua_State* L);
int l_CheckSetWalkState(lua_State* L);
int l_SetOrientaionTo(lua_State* L);
int l_FilterAscii(lua_State* L);

} // namespace ZEK
