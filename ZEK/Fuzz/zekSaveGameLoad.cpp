// Reads fuzz input as the stream of "savegame.rlm": the session with its realm, terrain, object map, game
// objects with their paths and the realm's pathfinders, then the script block, into a script state with a few
// classes, whose tables then go to the object functions as twins. Nothing may crash or leak.
#include "blkMemBlock.h"
#include "blkPageCompress.h"
#include "dtHierarchicalBitGrid.h"
#include "luaBase.h"
#include "luaClassManager.h"
#include "luaGameObject.h"
#include "luaSaveGame.h"
#include "zekClassManager.h"
#include "zekEntityManager.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekSaveGame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C"
{
#include "lauxlib.h"
}

namespace zekSaveGameLoad
{

const char* const kScripts = R"(
g_Classes = {}
local function class(name, fields, parents)
    fields.__parents = parents
    fields.__ancestors = {}
    for _, a in ipairs(parents) do fields.__ancestors[a] = true end
    fields.__gameflags = 0
    g_Classes[name] = fields
end
class('CObject', {}, {})
class('House', { __enumflags = 0x101 }, { 'CObject' })
class('Smoke', { __enumflags = 0x1, __classflags = 0x10000 }, { 'CObject' })
class('Walker', { __enumflags = 0x1, __classflags = 0, pfclass = 0, radius = 40 }, { 'CObject' })
class('Destlock', { __enumflags = 0x801, __classflags = 0, pfclass = 0 }, { 'CObject' })
pathfind = { basedefs = { hor = 10, diag = 14, pqInitSize = 4 },
             stat0 = { depth = 2000, road0 = 1, road1 = 1, terrain = 1 } }
function ClassDescendants(base)
    local out = {}
    for name, fields in pairs(g_Classes) do if fields.__ancestors[base] then out[name] = true end end
    return out
end
function GetLuaLoadGamePermanents()
    return setmetatable({yield = coroutine.yield}, {__index = __indexLoadPermanents})
end
-- Every table read back goes to the object functions as a twin: its "__cobject" must be used only when it is a
-- live object.
function LuaLoadGameData(root)
    loaded = root
    local seen, count = {}, 0
    local function visit(v, depth)
        if type(v) ~= 'table' or seen[v] or depth > 8 or count > 500 then return end
        seen[v] = true
        count = count + 1
        IsValid(v)
        pcall(g_CObjectFuncs.GetFlags, v, 0xFFFF)
        pcall(g_CObjectFuncs.GetPos, v)
        for k, x in next, v do
            visit(k, depth + 1)
            visit(x, depth + 1)
        end
    end
    visit(root, 0)
end
)";

lua_State* g_L = nullptr;

lua_State* Setup()
{
    YOK::RegisterTerrainBitGrid();
    ZEK::RegisterSaveGamePersistence();
    ZEK::EntityManager::RegisterPersistentClasses();
    lua_State* L = ZEK::LuaCreateEnvironment();
    ZEK::g_pLua = L;
    ZEK::LuaInitPlutoPersist(L);
    ZEK::LoadLuaGameObject(L);
    lua_settop(L, 0);
    luaL_dostring(L, kScripts);
    lua_settop(L, 0);
    ZEK::ClassManager::ReloadStaticClasses();
    return L;
}

} // namespace zekSaveGameLoad

// The script state and the classes are made once, before any input runs.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    zekSaveGameLoad::g_L = zekSaveGameLoad::Setup();
    // The class records go before the leak check at exit.
    std::atexit([] { ZEK::ClassManager::Done(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lua_State* L = zekSaveGameLoad::g_L;
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateStaticMemBlock(data, static_cast<uint32_t>(size));
    // Inputs starting with the compressed block's label go through the compressed reader, as a save file
    // does.
    if (size >= 4 && data[0] == 'Z' && data[1] == 'L' && data[2] == 'I' && data[3] == 'B')
    {
        YOK::RCPtr<YOK::IBlock> inflated;
        if (YOK::LoadZLibBlock(inflated, block) != nullptr)
            return 0;
        block = inflated;
    }
    {
        ZEK::GameSession session;
        ZEK::g_pGameSession = &session;
        auto stream = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, block, false);
        ZEK::GameObjectLoadScope objects;
        if (session.Persist(*stream) == nullptr)
            ZEK::LoadGameLuaState(*stream);
        else
            objects.FreeLeftovers();
        session.DoneRealm();
        ZEK::g_pGameSession = nullptr;
    }
    lua_settop(L, 0);
    luaL_dostring(L, "loaded = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
