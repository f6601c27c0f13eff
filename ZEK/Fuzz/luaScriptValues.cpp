// Runs fuzz input as a script on the engine state with the point, box, variable, utf8, os and profiler
// functions registered, then hands the script's FileSystemChanged a batch of changes made from the input; a
// count hook ends long-running scripts. The state opens neither lfs nor socket.core, and native modules
// cannot be loaded: random scripts must not reach host files or the network.
#include "luaBase.h"
#include "luaChangeNotifications.h"
#include "luaConsole.h"
#include "luaPoint.h"
#include "luaProfiler.h"
#include "luaVars.h"

#include <string>
#include <vector>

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
        lua_State* state = ZEK::LuaCreateEnvironment(false);
        ZEK::g_pLua = state;
        ZEK::LuaRegisterTypes(state);
        ZEK::LoadLuaVars(state);
        // Nothing that leaves the process or waits.
        luaL_dostring(state, "os.exit = nil os.sleep = nil package.loadlib = nil "
                             "package.loaders[3] = nil package.loaders[4] = nil package.cpath = ''");
        return state;
    }();
    lua_settop(L, 0);
    lua_sethook(L, FuzzHook, LUA_MASKCOUNT, 100000);
    if (luaL_loadbuffer(L, reinterpret_cast<const char*>(data), size, "=fuzz") == 0)
        lua_pcall(L, 0, 0, 0);
    lua_settop(L, 0);

    // A batch of changes: names cut from the input, kinds from its bytes (unknown kinds included).
    std::vector<YOK::NotificationInfo> changes;
    for (size_t i = 0; i < size && changes.size() < 4; i += 16)
    {
        const size_t n = size - i < 16 ? size - i : 16;
        changes.push_back({std::string(reinterpret_cast<const char*>(data) + i, n),
                           YOK::NotificationInfo::ChangeType(int(data[i] % 5) - 1)});
    }
    static ZEK::CLuaChangeNotificationsMonitor monitor;
    monitor.Change(changes);
    // A run the script left open ends here, without a report.
    ZEK::LuaProfilerDetach(L);
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
