// Makes prefabs from random Base64 text and sizes and stamps them into a small terrain at random positions,
// sizes and angles, with grids of the type map's size and of others. Every call must stamp or raise, never
// write outside the prefab or the type maps.
#include "luaFuzzReader.h"
#include "luaFuzzWorld.h"
#include "luaGrid.h"
#include "luaPoint.h"
#include "luaRandomMap.h"
#include "dtBase64.h"
#include "zekGrid.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C"
{
#include "lauxlib.h"
}

namespace luaPrefab
{

struct World : LuaFuzzWorld
{
    World() : LuaFuzzWorld(33) { ZEK::InitRandomMap(L); }
};

void PushPoint(lua_State* L, int x, int y)
{
    YOK::Point* p = ZEK::lua_CreatePoint(L);
    *p = YOK::Point(x, y, YOK::kUnsetZ);
}

} // namespace luaPrefab

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static luaPrefab::World* world = new luaPrefab::World();
    lua_State* L = world->L;
    LuaFuzzReader in{data, size, 100};
    // The text: a run of the input's bytes, mostly Base64 characters.
    const size_t textLength = in.Byte() % 64;
    std::string text;
    for (size_t i = 0; i < textLength; ++i)
    {
        const uint8_t b = in.Byte();
        text += b < 200 ? YOK::Base64::mimeTable[b % 65] : char(b);
    }
    const int w = in.Int(), h = in.Int();
    lua_settop(L, 0);
    lua_getglobal(L, "PrefabCreate");
    lua_pushlstring(L, text.data(), text.size());
    luaPrefab::PushPoint(L, w, h);
    if (lua_pcall(L, 2, 1, 0) != 0)
    {
        lua_settop(L, 0);
        return 0;
    }
    const int prefab = lua_gettop(L);
    while (in.at < size)
    {
        lua_settop(L, prefab);
        lua_getfield(L, prefab, "ApplyPrefabTerrain");
        lua_pushvalue(L, prefab);
        const int side = (in.Byte() & 7) == 0 ? in.Byte() % 40 : 32;
        ZEK::Grid* grid = ZEK::PushNewGrid(L, side);
        const float value = float(in.Byte() % 3);
        if (grid != nullptr)
            for (int i = 0; i < side * side; ++i)
                grid->cells[i] = float(in.Byte() % 3);
        lua_pushnumber(L, value);
        luaPrefab::PushPoint(L, in.Int() * 50, in.Int() * 50);
        // Mostly the prefab's own size, sometimes another.
        if (in.Byte() & 1)
            luaPrefab::PushPoint(L, w, h);
        else
            luaPrefab::PushPoint(L, in.Int(), in.Int());
        lua_pushnumber(L, in.Int() % 720);
        lua_pcall(L, 6, 0, 0);
    }
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
