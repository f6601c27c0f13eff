/*
 * Script-callable engine functions for the mouse cursor, window state, frame counters, stack
 * dumps, particles, terrain remaps and queries on the entity store, gathered into two
 * null-terminated luaL_Reg tables. Features owned by the application or renderer are reached only
 * through the function pointers of LuaCursorLinks and LuaRenderLinks, each a single instance made
 * on first use. An unset pointer makes a setter do nothing and a getter return a neutral value (0,
 * false or an empty string). Where arguments are parsed with TLuaParams, a parse error goes to
 * Fail or LuaError before any link is called or entity changed.
 */
#include "luaEngineExports.h"

#include "FileSystems/fsFacade.h"
#include "LuaCTypes.h"
#include "crSystem.h"
#include "crTerminal.h"
#include "memAllocator.h"
#include "zekTerrainTextures.h"
#include "luaError.h"
#include "luaHelpers.h"
#include "zekEntity.h"
#include "zekEntityManager.h"
#include "zekGameObject.h"

#include <cctype>
#include <cstdlib>
#include <string_view>
#include <string>

namespace ZEK
{

namespace
{
// [thread,] level: the coroutine's stack when argument 1 is one; negative levels count as 0.
lua_State* StackArgs(lua_State* L, int& level)
{
    // The caller's own stack is the default; a coroutine as argument 1 moves the level to argument
    // 2.
    lua_State* target = L;
    int index = 1;
    if (lua_type(L, 1) == LUA_TTHREAD)
    {
        target = lua_tothread(L, 1);
        index = 2;
    }
    // lua_tonumber gives 0 for a missing or non-number argument, so the level defaults to 0;
    // DumpStack(co, -3) dumps co from level 0.
    level = int(lua_tonumber(L, index));
    if (level < 0)
        level = 0;
    return target;
}

int l_DumpStack(lua_State* L)
{
    int level = 0;
    lua_State* target = StackArgs(L, level);
    DumpLuaStack(target, level);
    return 0;
}

int l_GetStack(lua_State* L)
{
    int level = 0;
    lua_State* target = StackArgs(L, level);
    // The stack is read from the target but the result is pushed onto the calling state, so a
    // coroutine's stack comes back to the caller.
    return LuaPushValue(L, GetStack(target, level));
}

int l_DumpStackForErrMsg(lua_State* L)
{
    int level = 0;
    lua_State* target = StackArgs(L, level);
    DumpLuaStackForErrMsg(target, level);
    return 0;
}

int l_ResetProfile(lua_State* L)
{
    std::string name;
    TLuaParams<std::string> params(L, name);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    return 0;
}

int l_GetUsername(lua_State* L)
{
    const std::string name = YOK::GetUserNameA();
    // An empty user name is reported as "UNKNOWN", so scripts always get a non-empty string.
    return LuaPushValue(L, name.empty() ? std::string("UNKNOWN") : name);
}

int l_GetAppCmdLine(lua_State* L)
{
    const char* line = YOK::GetAppCmdLine();
    // A null command line becomes an empty string.
    return LuaPushValue(L, line ? line : "");
}

// Shared body for the cursor setters that take one file name. Link picks which LuaCursorLinks
// member receives it, so SetAppMouseCursor, SetWaitMouseCursorFile and the named form of
// SetUIMouseCursor differ only in that member. An unset member drops the call after the argument
// check.
template <void (*LuaCursorLinks::*Link)(const char*)> int SetCursorName(lua_State* L)
{
    std::string file;
    TLuaParams<std::string> params(L, file);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    if (const auto set = GetLuaCursorLinks().*Link)
        set(file.c_str());
    return 0;
}

int l_SetUIMouseCursor(lua_State* L)
{
    // No argument or nil passes null to setUI, which the links header defines as clearing the
    // interface cursor so the application cursor shows again; anything else must be a file name.
    if (lua_gettop(L) == 0 || lua_isnil(L, 1))
    {
        if (GetLuaCursorLinks().setUI)
            GetLuaCursorLinks().setUI(nullptr);
        return 0;
    }
    return SetCursorName<&LuaCursorLinks::setUI>(L);
}

int l_SetWaitMouseCursor(lua_State* L)
{
    bool on = false;
    TLuaParams<bool> params(L, on);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    if (GetLuaCursorLinks().setWait)
        GetLuaCursorLinks().setWait(on);
    return 0;
}

int l_GetMouseCursor(lua_State* L)
{
    // Without a get link, or when it yields null, the script gets an empty string.
    const auto get = GetLuaCursorLinks().get;
    const char* name = get ? get() : nullptr;
    return LuaPushValue(L, name ? name : "");
}

int l_HideMouseCursor(lua_State*)
{
    YOK::Terminal::HideCursor();
    return 0;
}

int l_ShowMouseCursor(lua_State*)
{
    YOK::Terminal::ShowCursor();
    return 0;
}

int l_IsMouseCursorHidden(lua_State* L)
{
    return LuaPushValue(L, YOK::Terminal::IsCursorHidden());
}

int l_IsFullScreen(lua_State* L)
{
    return LuaPushValue(L, YOK::Terminal::IsFullscreen());
}

int l_IsVSync(lua_State* L)
{
    const auto vsync = GetLuaCursorLinks().isVSync;
    // An unset link counts as vsync off.
    return LuaPushValue(L, vsync != nullptr && vsync());
}

int l_GetFrameNo(lua_State* L)
{
    const auto frames = GetLuaRenderLinks().frameNo;
    // No installed frame counter reads as frame 0.
    return LuaPushValue(L, frames ? frames() : 0);
}

int l_GetFrameMark(lua_State* L)
{
    const auto mark = GetLuaRenderLinks().frameMark;
    return LuaPushValue(L, mark ? mark() : 0);
}

int l_ResetMemStats(lua_State*)
{
    YOK::AllocStats::Reset();
    return 0;
}

int l_GenerateBillboards(lua_State*)
{
    if (GetLuaRenderLinks().requestBillboards)
        GetLuaRenderLinks().requestBillboards();
    return 0;
}

int l_SetCameraOffset(lua_State* L)
{
    int x = 0, y = 0;
    TLuaParams<int, int> params(L, x, y);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    // The pixel offset is divided by the window size times 512; 256 pixels across a 1024-wide
    // window gives 256 / 524288 = 1/2048. A zero or negative window size skips the call, which
    // also avoids dividing by zero.
    const int w = YOK::Terminal::GetWindowWidth(), h = YOK::Terminal::GetWindowHeight();
    if (w > 0 && h > 0 && GetLuaRenderLinks().setViewOffset)
        GetLuaRenderLinks().setViewOffset(float(x) / (float(w) * 512.0f), float(y) / (float(h) * 512.0f));
    return 0;
}

int l_ParticlesReload(lua_State*)
{
    if (GetLuaRenderLinks().particlesReload)
        GetLuaRenderLinks().particlesReload();
    return 0;
}

int l_GetParticleDetail(lua_State* L)
{
    const auto detail = GetLuaRenderLinks().getParticleDetail;
    return LuaPushValue(L, detail ? detail() : 0);
}

int l_SetParticleDetail(lua_State* L)
{
    int level = 0;
    TLuaParams<int> params(L, level);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    if (GetLuaRenderLinks().setParticleDetail)
        GetLuaRenderLinks().setParticleDetail(level);
    return 0;
}

// Scripts rely on getting their point back: one result, nothing pushed.
int l_ParticlePlace(lua_State* L)
{
    std::string name;
    YOK::Point at;
    TLuaParams<std::string, YOK::Point> params(L, name, at);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    const auto place = GetLuaRenderLinks().placeParticle;
    // Coordinates are scaled by 0.01 into the metres the link expects, so x = 250 becomes 2.5; a
    // missing link counts as a failed placement.
    if (!place || !place(name.c_str(), float(at.x) * 0.01f, float(at.y) * 0.01f, float(at.z) * 0.01f))
        return Fail(L, "pObj");
    return 1;
}

// A developer aid: ends the process at once, saving nothing; abort lets the platform's crash handling see it.
int l_Crash(lua_State*)
{
    std::abort();
}

int l_PlaceParticles(lua_State* L)
{
    std::string name, cls;
    // Exactly two arguments mean name and class; any other count is parsed as the name-only form.
    const bool withClass = lua_gettop(L) == 2;
    const char* error = withClass ? TLuaParams<std::string, std::string>(L, name, cls).GetError()
                                  : TLuaParams<std::string>(L, name).GetError();
    if (error != nullptr)
        return Fail(L, error);
    if (name.empty())
        return Fail(L, "strlen(pchName) > 0");
    if (withClass && cls.empty())
        return Fail(L, "strlen(pchClass) > 0");
    // The name is lowercased (ASCII A to Z only) and a trailing ".par.xml" is cut, so
    // "Fire.PAR.XML" becomes "fire" and "fire" stays as is; the suffix test runs after
    // lowercasing, so it matches in any case.
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    constexpr std::string_view suffix = ".par.xml";
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    // Without a class, CreateParticleObject gets null for it; the new object is pushed as
    // returned.
    GameObject* object = CreateParticleObject(YOK::StrID(name.c_str()), withClass ? cls.c_str() : nullptr);
    LuaPushGameObject(L, object);
    return 1;
}

void MarkLayersDirty()
{
    if (GetLuaRenderLinks().markTerrainLayersDirty)
        GetLuaRenderLinks().markTerrainLayersDirty();
}

int l_AddSurfacesTerrainRemap(lua_State* L)
{
    std::string name;
    std::map<int, int> table;
    // The second argument is a table read as integer keys to integer values, stored under the
    // remap name.
    TLuaParams<std::string, std::map<int, int>> params(L, name, table);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    TerrainTextures::AddRemap(name.c_str(), table);
    MarkLayersDirty();
    return 0;
}

int l_SetSurfacesTerrainRemap(lua_State* L)
{
    std::string name;
    TLuaParams<std::string> params(L, name);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    TerrainTextures::SetCurrentRemap(name.c_str());
    MarkLayersDirty();
    return 0;
}

int l_GetAllEntities(lua_State* L)
{
    // Builds a set-like table with name = true for each entity index, so scripts test membership
    // with t[name]; entities sharing a name collapse into one key.
    lua_newtable(L);
    for (int i = 0; i < EntityManager::GetNumEntities(); ++i)
    {
        lua_pushboolean(L, 1);
        lua_setfield(L, -2, EntityManager::GetEntityName(i).c_str());
    }
    return 1;
}

int l_IsValidEntity(lua_State* L)
{
    YOK::StrID name;
    TLuaParams<YOK::StrID> params(L, name);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    // True only when the store finds an entity by that name.
    return LuaPushValue(L, EntityManager::GetEntity(name) != nullptr);
}

// name [, state]; the idle state by default.
char* EntityArgs(lua_State* L, Entity*& entity, int& state)
{
    YOK::StrID name;
    // The idle state is the default and is overwritten only when a second argument is parsed;
    // exactly two arguments select that form, any other count the name-only form.
    state = EntityManager::GetIdleState();
    char* error = lua_gettop(L) == 2 ? TLuaParams<YOK::StrID, int>(L, name, state).GetError()
                                     : TLuaParams<YOK::StrID>(L, name).GetError();
    // The entity stays null after a parse error or for an unknown name; callers tell the two apart
    // by the returned error.
    entity = error ? nullptr : EntityManager::GetEntity(name);
    return error;
}

int l_GetEntityBoundingBox(lua_State* L)
{
    Entity* entity = nullptr;
    int state = 0;
    YOK::Point mn(0, 0, 0), mx(0, 0, 0);
    if (char* error = EntityArgs(L, entity, state))
    {
        // A bad argument is reported through LuaError and the call still returns a box of zeros,
        // the same result as an unknown entity.
        LuaError(L, error, 1);
        return LuaPushValue(L, YOK::Box(mn, mx));
    }
    if (entity)
        entity->GetStateBox(state, mn, mx);
    return LuaPushValue(L, YOK::Box(mn, mx));
}

int l_GetEntitySize(lua_State* L)
{
    Entity* entity = nullptr;
    int state = 0;
    if (char* error = EntityArgs(L, entity, state))
    {
        // A bad argument yields a single false, while a good call always yields two integers: 0
        // and 0 for an unknown entity or invalid state.
        LuaError(L, error, 1);
        return LuaPushValue(L, false);
    }
    int w = 0, h = 0;
    if (entity && entity->IsStateValid(state))
        entity->GetStateSize(state, w, h);
    lua_pushinteger(L, w);
    lua_pushinteger(L, h);
    return 2;
}

int l_GetEntityMaxSurfacesBox(lua_State* L)
{
    YOK::Box box;
    EntityManager::GetMaxSurfacesBox(box);
    return LuaPushValue(L, box);
}

int l_GetEntityMaxSurfacesRadius(lua_State* L)
{
    return LuaPushValue(L, EntityManager::GetMaxSurfacesRadius());
}

int l_GetStateName(lua_State* L)
{
    int index = 0;
    TLuaParams<int> params(L, index);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    return LuaPushValue(L, EntityManager::GetEntityStateName(index));
}

int l_GetStateNameFormat(lua_State* L)
{
    int index = 0;
    TLuaParams<int> params(L, index);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    std::string name = EntityManager::GetEntityStateName(index);
    // Only the first character is upper-cased before the "es" prefix, so state "idle" gives
    // "esIdle" and an empty name gives "es".
    if (!name.empty())
        name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
    return LuaPushValue(L, "es" + name);
}

int l_GetStateIdx(lua_State* L)
{
    YOK::StrID name;
    TLuaParams<YOK::StrID> params(L, name);
    if (!params.IsOK())
    {
        // A bad argument is reported and -1 is returned instead of an index.
        LuaError(L, params.GetError(), 1);
        return LuaPushValue(L, -1);
    }
    return LuaPushValue(L, EntityManager::GetEntityStateIdx(name));
}

int l_GetEntityAnimSpeedModifier(lua_State* L)
{
    YOK::StrID cls;
    int state = 0;
    TLuaParams<YOK::StrID, int> params(L, cls, state);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    Entity* entity = EntityManager::GetEntityByClass(cls);
    // The entity is looked up by class, not by name; an unknown class reads as 0.
    return LuaPushValue(L, entity ? entity->GetStateAnimSpeedModifier(state) : 0);
}

int l_SetEntityAnimSpeedModifier(lua_State* L)
{
    YOK::StrID cls;
    int state = 0, value = 0;
    TLuaParams<YOK::StrID, int, int> params(L, cls, state, value);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    // An unknown class or invalid state leaves every modifier unchanged.
    if (Entity* entity = EntityManager::GetEntityByClass(cls))
        if (entity->IsStateValid(state))
            entity->SetStateAnimSpeedModifier(state, value);
    return 0;
}

int l_GetSpotNameByType(lua_State* L)
{
    int type = 0;
    TLuaParams<int> params(L, type);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    const YOK::StrID name = EntityManager::GetSpotNameByType(type);
    // A null name adds nothing, so the result is at least "sp".
    return LuaPushValue(L, std::string("sp") + (name.c_str() ? name.c_str() : ""));
}

int l_ConvertToOSPath(lua_State* L)
{
    std::string path;
    TLuaParams<std::string> params(L, path);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    std::string os;
    // A nonzero result from GetMetadata empties the string, so the script gets "" then; otherwise
    // it gets what the lookup left in os.
    if (YOK::FS::GetMetadata(path.c_str(), YOK::StrID("OSPath"), os))
        os.clear();
    return LuaPushValue(L, os);
}
} // namespace

LuaRenderLinks& GetLuaRenderLinks()
{
    // Constructed on first use with every pointer null; the installers and these exports share
    // this one instance.
    static LuaRenderLinks links;
    return links;
}

LuaCursorLinks& GetLuaCursorLinks()
{
    // Constructed on first use with every pointer null and shared the same way as the render
    // links.
    static LuaCursorLinks links;
    return links;
}

// Both mouse setters that take a file reuse SetCursorName with a different member; the null pair
// ends the table.
const luaL_Reg EngineGlobalExportFunc[] = {
    {"SetAppMouseCursor", SetCursorName<&LuaCursorLinks::setApp>},
    {"SetUIMouseCursor", l_SetUIMouseCursor},
    {"SetWaitMouseCursor", l_SetWaitMouseCursor},
    {"SetWaitMouseCursorFile", SetCursorName<&LuaCursorLinks::setWaitFile>},
    {"GetMouseCursor", l_GetMouseCursor},
    {"HideMouseCursor", l_HideMouseCursor},
    {"ShowMouseCursor", l_ShowMouseCursor},
    {"IsMouseCursorHidden", l_IsMouseCursorHidden},
    {"IsFullScreen", l_IsFullScreen},
    {"IsVSync", l_IsVSync},
    {"GetFrameNo", l_GetFrameNo},
    {"GetFrameMark", l_GetFrameMark},
    {"ResetMemStats", l_ResetMemStats},
    {"DumpStack", l_DumpStack},
    {"GetStack", l_GetStack},
    {"DumpStackForErrMsg", l_DumpStackForErrMsg},
    {"ResetProfile", l_ResetProfile},
    {"GetUsername", l_GetUsername},
    {"GetAppCmdLine", l_GetAppCmdLine},
    {"Crash", l_Crash},
    {nullptr, nullptr},
};

// Entity, particle, terrain and path exports; the final null pair marks the end for readers of the
// table.
const luaL_Reg EngineGameExportFunc[] = {
    {"GetAllEntities", l_GetAllEntities},
    {"IsValidEntity", l_IsValidEntity},
    {"GetEntityBoundingBox", l_GetEntityBoundingBox},
    {"GetEntitySize", l_GetEntitySize},
    {"GetEntityMaxSurfacesBox", l_GetEntityMaxSurfacesBox},
    {"GetEntityMaxSurfacesRadius", l_GetEntityMaxSurfacesRadius},
    {"GetStateName", l_GetStateName},
    {"GetStateNameFormat", l_GetStateNameFormat},
    {"GetStateIdx", l_GetStateIdx},
    {"GetEntityAnimSpeedModifier", l_GetEntityAnimSpeedModifier},
    {"SetEntityAnimSpeedModifier", l_SetEntityAnimSpeedModifier},
    {"GetSpotNameByType", l_GetSpotNameByType},
    {"ConvertToOSPath", l_ConvertToOSPath},
    {"GenerateBillboards", l_GenerateBillboards},
    {"SetCameraOffset", l_SetCameraOffset},
    {"ParticlesReload", l_ParticlesReload},
    {"GetParticleDetail", l_GetParticleDetail},
    {"SetParticleDetail", l_SetParticleDetail},
    {"ParticlePlace", l_ParticlePlace},
    {"AddSurfacesTerrainRemap", l_AddSurfacesTerrainRemap},
    {"SetSurfacesTerrainRemap", l_SetSurfacesTerrainRemap},
    {"PlaceParticles", l_PlaceParticles},
    {nullptr, nullptr},
};

} // namespace ZEK
