// Calls the engine exports of the session, environment, world, text and service topics with argument lists made
// from the input: nil, booleans, numbers, strings (UTF-8 fragments included), points and tables, in any count.
// Every call must report or act, never crash or read outside its tables. Calls that reach the network, the
// registry or the host's files are left out.
#include "luaFuzzReader.h"
#include "LuaCTypes.h"
#include "luaBase.h"
#include "luaConsole.h"
#include "luaEnvironmentExports.h"
#include "luaExports.h"
#include "luaGameSessionFuncs.h"
#include "luaPoint.h"
#include "luaViewExports.h"
#include "zekGameSession.h"
#include "zekMap.h"
#include "zekRealm.h"
#include "zekSceneParams.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C"
{
#include "lauxlib.h"
}

namespace luaExportsArgs
{

// Swallows every console line, so the reports that rejected calls produce go nowhere.
void FuzzConsole(ZEK::ConsoleLine, const char*) {}

// World compares each registry entry's name against this list with strcmp, and a match keeps that
// function out of the call list.
const char* const kLeftOut[] = {"RegistryRead",   "RegistryWrite", "DownloadBegin", "DownloadEnd",
                                "ReportBetaBugBegin", "ListWorlds", "ListRealms",   "SaveGame",
                                "OpenAndMountSaveFile", "UnmountSaveFile", "EngineChangeWorld", "FileSize",
                                "CleanDuplicates", "OpenAddress", "SetupDirectories",
                                "IsFolderUnpacked", "IsFolderSynched"};

// Built once per process and never freed, so one state and one session serve every input in turn.
struct World
{
    lua_State* L = nullptr;
    ZEK::GameSession session;
    std::vector<lua_CFunction> functions;

    World()
    {
        ZEK::SetConsoleSink(FuzzConsole);
        L = ZEK::LuaCreateEnvironment(false);
        // The global state pointer is set before any export table is loaded or called.
        ZEK::g_pLua = L;
        ZEK::LuaRegisterTypes(L);
        auto* realm = new ZEK::Realm();
        realm->AdoptSceneParams(new ZEK::SceneParams());
        session.InitRealm(realm);
        // Exports reach the session through this global.
        ZEK::g_pGameSession = &session;
        ZEK::LuaLoadExportsForGlobalLua(L);
        ZEK::LoadLuaGameSessionFuncs(L);
        ZEK::LuaLoadExportsForGameLua(L);
        // Clears whatever the loaders left on the stack.
        lua_settop(L, 0);
        // Each table ends with an entry whose name is null, which stops the inner loop.
        for (const luaL_Reg* table : {ZEK::GlobalExportFunc, ZEK::GameExportFunc, ZEK::Utf8Func, ZEK::FSToolsFunc,
                                      ZEK::EnvironmentExportFunc, ZEK::ViewGlobalExportFunc,
                                      ZEK::ViewGameExportFunc})
            for (const luaL_Reg* r = table; r->name; ++r)
            {
                bool skip = false;
                for (const char* name : kLeftOut)
                    skip = skip || std::strcmp(r->name, name) == 0;
                if (!skip)
                    functions.push_back(r->func);
            }
        // These three come from globals rather than the tables: each lua_getglobal pushes a value,
        // lua_tocfunction reads it at -1, and the settop below pops all three.
        lua_getglobal(L, "PauseRef");
        functions.push_back(lua_tocfunction(L, -1));
        lua_getglobal(L, "PerformanceTimeAdd");
        functions.push_back(lua_tocfunction(L, -1));
        lua_getglobal(L, "GetPerformanceTimesMinMax");
        functions.push_back(lua_tocfunction(L, -1));
        lua_settop(L, 0);
    }
};

using Reader = LuaFuzzReader;

void PushArg(lua_State* L, Reader& in)
{
    // Cases 2 and 3 both push integers, so numbers come twice as often as any other kind.
    switch (in.Byte() % 7)
    {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, in.Byte() & 1); break;
    case 2:
    case 3: lua_pushinteger(L, in.Int()); break;
    case 4:
    {
        // Takes 0 to 11 raw bytes of any value, so broken UTF-8 sequences are included.
        const size_t n = in.Byte() % 12;
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += char(in.Byte());
        lua_pushlstring(L, s.data(), s.size());
        break;
    }
    case 5: ZEK::LuaPushPoint(L, YOK::Point(in.Int(), in.Int(), in.Int())); break;
    default:
    {
        lua_newtable(L);
        // Adds 0 to 3 fields; a repeated key overwrites the earlier value.
        const int n = in.Byte() % 4;
        for (int i = 0; i < n; ++i)
        {
            lua_pushinteger(L, in.Int());
            lua_setfield(L, -2, (in.Byte() & 1) ? "Room" : "DecayTime");
        }
        break;
    }
    }
}

} // namespace luaExportsArgs

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Made on the first call and kept for all later inputs.
    static luaExportsArgs::World* world = new luaExportsArgs::World();
    lua_State* L = world->L;
    // With 4000, small numbers fall in [-50, 3950).
    luaExportsArgs::Reader in{data, size, 4000};
    // Each round reads at least the function byte, so the loop ends; bytes past the end read 0,
    // which picks the first function with no arguments.
    while (in.at < size)
    {
        const lua_CFunction fn = world->functions[in.Byte() % world->functions.size()];
        // Drops the error message or other leftovers of the previous call.
        lua_settop(L, 0);
        lua_pushcfunction(L, fn);
        const int count = in.Byte() % 6;
        for (int i = 0; i < count; ++i)
            luaExportsArgs::PushArg(L, in);
        // Errors are caught rather than raised, their message stays on the stack until the next
        // settop, and results are discarded.
        lua_pcall(L, count, 0, 0);
    }
    lua_settop(L, 0);
    // A full collection frees the tables, strings and points made from this input before the next
    // one arrives.
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
