#pragma once

// Global script functions about the ground of the current realm: free summon points, walkable heights and the
// texture files of terrain types.

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

int l_GetSummonPt(lua_State* L);
int l_GetWalkableObject(lua_State* L);
int l_GetWalkableZInRadius(lua_State* L);
int l_LowerTerrain(lua_State* L);
int l_GetTerrainTextureFiles(lua_State* L);

} // namespace ZEK
