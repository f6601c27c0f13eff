// Calls the grid type's methods and globals with argument lists made from the input: grids of random sides
// from a pool (empty and released ones included), small and extreme integers, points, strings of raw cell bytes
// and nested tables. Every call must act or report, never crash or touch memory outside its grids.
#include "luaFuzzReader.h"
#include "luaFuzzWorld.h"
#include "LuaCTypes.h"
#include "luaGrid.h"
#include "luaPoint.h"
#include "zekGrid.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C"
{
#include "lauxlib.h"
}

namespace luaGridMethods
{

// The image writers reach the file system, which this program does not mount.
const char* const kLeftOut[] = {"write", "writecolor", "__index"};
const char* const kGlobals[] = {"IsGrid",         "grid",          "atan2",    "gridscale",
                                "GetHeightGrid",  "GetTerrainGrid", "GetWaterMaskGrid", "GetOceanWaterMaskGrid",
                                "getmaxidx",      "max",           "min",      "GetPassGrid",
                                "GridUseDtmMemory"};
constexpr int kPool = 12;

struct World : LuaFuzzWorld
{
    std::vector<lua_CFunction> functions;

    // The grid methods (left on the stack) and the grid globals, less those left out.
    World() : LuaFuzzWorld(17)
    {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0)
        {
            bool skip = lua_type(L, -2) != LUA_TSTRING || !lua_iscfunction(L, -1);
            for (const char* name : kLeftOut)
                skip = skip || (lua_type(L, -2) == LUA_TSTRING && std::strcmp(lua_tostring(L, -2), name) == 0);
            if (!skip)
                functions.push_back(lua_tocfunction(L, -1));
            lua_pop(L, 1);
        }
        for (const char* name : kGlobals)
        {
            lua_getglobal(L, name);
            functions.push_back(lua_tocfunction(L, -1));
            lua_pop(L, 1);
        }
        lua_settop(L, 0);
        lua_newtable(L);
        lua_setfield(L, LUA_REGISTRYINDEX, "fuzz.grids");
    }
};

struct Reader : LuaFuzzReader
{
    // Small values, or the edges of the accepted ranges; never the large sides that only cost time.
    int Int()
    {
        static const int kEdges[] = {0, -1, 1, 2, 16385, 65536, 70000, INT_MAX, INT_MIN, -65536};
        const uint8_t b = Byte();
        if (b < 16)
            return kEdges[b % std::size(kEdges)];
        return int(Byte()) - 100;
    }
};

void PushGrid(lua_State* L, Reader& in)
{
    lua_getfield(L, LUA_REGISTRYINDEX, "fuzz.grids");
    lua_rawgeti(L, -1, in.Byte() % kPool + 1);
    lua_remove(L, -2);
    if (!lua_isnil(L, -1))
        return;
    lua_pop(L, 1);
    // No grid there yet: a new one of a small side.
    lua_getglobal(L, "grid");
    lua_pushinteger(L, in.Byte() % 9);
    lua_pushinteger(L, in.Byte());
    lua_call(L, 2, 1);
}

void PushArg(lua_State* L, Reader& in, int depth = 0)
{
    switch (in.Byte() % 8)
    {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, in.Byte() & 1); break;
    case 2:
    case 3: lua_pushinteger(L, in.Int()); break;
    case 4:
    {
        const size_t n = in.Byte() % 80;
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += char(in.Byte());
        lua_pushlstring(L, s.data(), s.size());
        break;
    }
    case 5: ZEK::LuaPushPoint(L, YOK::Point(in.Int(), in.Int(), in.Int())); break;
    case 6:
    {
        lua_newtable(L);
        const int n = in.Byte() % 6;
        for (int i = 1; i <= n && depth < 2; ++i)
        {
            PushArg(L, in, depth + 1);
            lua_rawseti(L, -2, i);
        }
        break;
    }
    default: PushGrid(L, in); break;
    }
}

// Grids among the results join the pool, unless large: the filters' cost grows with the square of both sides.
void KeepResults(lua_State* L, Reader& in)
{
    for (int i = 1; i <= lua_gettop(L); ++i)
        if (ZEK::LuaCheckUserdata(L, i, "ZEK.grid") != nullptr &&
            (ZEK::lua_ToGrid(L, i) == nullptr || ZEK::lua_ToGrid(L, i)->side <= 64))
        {
            lua_getfield(L, LUA_REGISTRYINDEX, "fuzz.grids");
            lua_pushvalue(L, i);
            lua_rawseti(L, -2, in.Byte() % kPool + 1);
            lua_pop(L, 1);
        }
}

} // namespace luaGridMethods

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static luaGridMethods::World* world = new luaGridMethods::World();
    lua_State* L = world->L;
    luaGridMethods::Reader in{{data, size, 200}};
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, "fuzz.grids");
    while (in.at < size)
    {
        const lua_CFunction fn = world->functions[in.Byte() % world->functions.size()];
        lua_settop(L, 0);
        lua_pushcfunction(L, fn);
        const int count = in.Byte() % 7;
        for (int i = 0; i < count; ++i)
            luaGridMethods::PushArg(L, in);
        if (lua_pcall(L, count, LUA_MULTRET, 0) == 0)
            luaGridMethods::KeepResults(L, in);
    }
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
