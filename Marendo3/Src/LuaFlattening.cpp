// The terrain-shaping script functions.

#include "LuaConstructionArgs.h"

namespace ZEK
{

int l_TerrainFlatten(lua_State* L)
{
    LuaError(L, "TerrainFlatten is not available in this build", 1);
    return PushFalse(L);
}
int l_TerrainFlattenPolygon(lua_State* L)
{
    LuaError(L, "TerrainFlattenPolygon is not available in this build", 1);
    return PushFalse(L);
}
int l_GetPlaceZFlattening(lua_State* L)
{
    LuaError(L, "GetPlaceZFlattening is not available in this build", 1);
    return PushFalse(L);
}
int l_RoadSmoothTerrain(lua_State* L)
{
    LuaError(L, "RoadSmoothTerrain is not available in this build", 1);
    return PushFalse(L);
}
int l_CrossroadSmoothTerrain(lua_State* L)
{
    LuaError(L, "CrossroadSmoothTerrain is not available in this build", 1);
    return PushFalse(L);
}

} // namespace ZEK
