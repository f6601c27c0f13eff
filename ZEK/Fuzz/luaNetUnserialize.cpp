// Decodes fuzz bytes with Network.Unserialize: handle tags resolve through script tables that answer for a
// few handles, so every path of the reader runs.
#include "luaBase.h"
#include "luaConsole.h"
#include "luaNetSerialize.h"
#include "luaPoint.h"

#include <cstddef>
#include <cstdint>

extern "C"
{
#include "lauxlib.h"
}

namespace
{
void FuzzConsole(ZEK::ConsoleLine, const char*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static lua_State* L = [] {
        ZEK::SetConsoleSink(FuzzConsole);
        lua_State* state = ZEK::LuaCreateEnvironment(false);
        ZEK::g_pLua = state;
        ZEK::LuaRegisterTypes(state);
        ZEK::LoadLuaNetSerializeFuncs(state);
        luaL_dostring(state, "g_Classes = {U = true} Network.SyncHandles = {[1] = 'one'} "
                             "Network.PlayerResolve = function(a) if a == 1 then return {Handles = {}} end end");
        return state;
    }();
    lua_settop(L, 0);
    lua_getglobal(L, "Network");
    lua_getfield(L, -1, "Unserialize");
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    if (lua_pcall(L, 1, LUA_MULTRET, 0) == 0)
    {
        // What was read writes again.
        const int n = lua_gettop(L);
        std::vector<unsigned char> out;
        for (int i = 2; i <= n; ++i)
            ZEK::Helper_WriteValue(out, L, i, 0);
    }
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
