#pragma once

// Argument reading and result helpers shared by the construction script functions, and the functions that
// live outside LuaConstruction.cpp.

#include "LuaCTypes.h"
#include "SplineIntersect.h"
#include "luaError.h"
#include "zekGameObject.h"

#include <cstdio>
#include <vector>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

// Argument reading: count check, then each argument in order; the first error is reported and the function
// returns its fallback.
struct Args
{
    lua_State* L;
    const char* error = nullptr;

    Args(lua_State* state, int minCount, int maxCount) : L(state)
    {
        const int n = lua_gettop(L);
        if (n < minCount || n > maxCount)
            error = FormatArgsNumberError(L, maxCount);
    }
    bool Has(int index) const { return lua_gettop(L) >= index; }

    template <class T> Args& Read(int index, T& out)
    {
        if (!error)
            error = LuaReadValue(L, index, out);
        return *this;
    }
    // An object that must be there: false (no object) is refused.
    Args& Object(int index, GameObject*& out)
    {
        if (!error && (error = LuaReadValue(L, index, out)) == nullptr && out == nullptr)
            error = FormatTypeError(L, index, "luaGameObject");
        return *this;
    }
    // A spline: a table of exactly four points (anything but a table reads as four points at the origin).
    Args& SplineArg(int index, Spline& out)
    {
        if (error)
            return *this;
        if (lua_istable(L, index) && lua_objlen(L, index) != 4)
        {
            static char text[128];
            std::snprintf(text, sizeof(text), "\narg %d - spline of 4 points expected, got %d.", index,
                          int(lua_objlen(L, index)));
            error = text;
            return *this;
        }
        PtrArray<YOK::Point> arr{out.data(), 4};
        error = LuaReadValue(L, index, arr);
        return *this;
    }
    bool Failed()
    {
        if (error)
            LuaError(L, error, 1);
        return error != nullptr;
    }
};

inline int PushFalse(lua_State* L)
{
    return LuaPushValue(L, false);
}

inline int PushEmptyTable(lua_State* L)
{
    lua_newtable(L);
    return 1;
}

// A plain table of the objects' script twins.
inline int PushObjects(lua_State* L, const std::vector<GameObject*>& objects)
{
    lua_createtable(L, int(objects.size()), 0);
    int k = 0;
    for (GameObject* obj : objects)
    {
        LuaPushGameObject(L, obj);
        lua_rawseti(L, -2, ++k);
    }
    return 1;
}

// Site queries.
int l_IsTerrainTypeUnder(lua_State* L);
int l_HasWaterAround(lua_State* L);
int l_GetWalkablePlaceObjects(lua_State* L);
int l_GetRelativeSurfacesPoly(lua_State* L);
int l_SetGridValueForBuildSurface(lua_State* L);
// Terrain shaping.
int l_TerrainFlatten(lua_State* L);
int l_TerrainFlattenPolygon(lua_State* L);
int l_GetPlaceZFlattening(lua_State* L);
int l_RoadSmoothTerrain(lua_State* L);
int l_CrossroadSmoothTerrain(lua_State* L);
// Overlays.
int l_GenerateConstructionOverlay(lua_State* L);
int l_GenerateShoreConstructionOverlay(lua_State* L);

} // namespace ZEK
