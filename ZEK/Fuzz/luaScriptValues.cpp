// Runs fuzz input as a script on the engine state with the point, box, variable, utf8 and os functions
// registered; a count hook ends long-running scripts.
#include "luaBase.h"
#include "luaConsole.h"
#include "luaPoint.h"
#include "luaVars.h"

#include <cstddef>
#include <cstdint>

extern "C"
{
#include "lauxlib.h"
}

namespace
{
void FuzzHook(lua_State* L, lua_Debug*)
{
    luaL_error(L, "instruction limit");
}

void FuzzConsole(ZEK::ConsoleLine, const char*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static lua_State* L = [] {
        ZEK::SetConsoleSink(FuzzConsole);
        lua_State* state = ZEK::LuaCreateEnvironment();
        ZEK::g_pLua = state;
        ZEK::LuaRegisterTypes(state);
        ZEK::LoadLuaVars(state);
        // Nothing that leaves the process or waits.
        luaL_dostring(state, "os.exit = nil os.sleep = nil");
        return state;
    }();
    lua_settop(L, 0);
    lua_sethook(L, FuzzHook, LUA_MASKCOUNT, 100000);
    if (luaL_loadbuffer(L, reinterpret_cast<const char*>(data), size, "=fuzz") == 0)
        lua_pcall(L, 0, 0, 0);
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
