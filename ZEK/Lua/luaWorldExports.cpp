/*
 * Script functions for the menus and the world flow. Each one reads its arguments, then either
 * calls the storage, realm browser and save-game helpers directly or forwards to a link in
 * LuaWorldLinks. GetLuaWorldLinks keeps that table as one static object, which the game driver
 * fills in. Flag queries go through PushFlag, and storage failures are turned into numeric codes
 * by ErrorCodeToLuaErrorCode.
 */
#include "luaWorldExports.h"

#include "FileSystems/fsFacade.h"
#include "LuaCTypes.h"
#include "luaError.h"
#include "luaHelpers.h"
#include "zekGameSession.h"
#include "zekRealmsBrowser.h"
#include "zekSaveGame.h"

#include <chrono>
#include <thread>
#include <vector>

namespace ZEK
{

namespace
{
// The bit of GetAttributes that marks a folder entry; l_ListWorlds skips entries without it.
constexpr unsigned kFolderAttribute = 1;

// The nil-plus-message pair that scripts receive for a recoverable failure.
int PushNilAndError(lua_State* L, const char* error)
{
    lua_pushnil(L);
    lua_pushstring(L, error);
    return 2;
}

// Frame waits go through the link when it is set, so tests can drive a fake render thread;
// otherwise the calling thread really sleeps.
void SleepMs(unsigned ms)
{
    if (GetLuaWorldLinks().sleepMs)
        GetLuaWorldLinks().sleepMs(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Link is a pointer to a LuaWorldLinks member chosen at compile time, so one body serves every
// flag query; an unset link pushes false.
template <bool (*LuaWorldLinks::*Link)()> int PushFlag(lua_State* L)
{
    const auto link = GetLuaWorldLinks().*Link;
    lua_pushboolean(L, link && link());
    return 1;
}

std::vector<std::string> RealmNames()
{
    std::vector<std::string> names;
    for (const RealmInfo& info : RealmsBrowser::GetRealms())
        names.emplace_back(info.m_id.c_str());
    return names;
}
} // namespace

LuaWorldLinks& GetLuaWorldLinks()
{
    static LuaWorldLinks links;
    return links;
}

// Compares identity, not text: a different buffer holding the same message as YOK::ErrDiskFull
// maps to 1.
int ErrorCodeToLuaErrorCode(const char* error)
{
    if (error == nullptr)
        return 0;
    if (error == YOK::ErrDiskFull)
        return 2;
    if (error == YOK::ErrFileNotFound)
        return 5;
    if (error == YOK::ErrNotReady)
        return 6;
    return 1;
}

// Each folder under Missions that holds a realms.xml counts as a world. The result is a list of
// folder names, empty when none match, or nil and the error when enumeration cannot start.
int l_ListWorlds(lua_State* L)
{
    YOK::RCPtr<YOK::FS::IEnum> e;
    if (const char* error = YOK::FS::FindFirst(e, "Missions"))
        return PushNilAndError(L, error);
    std::vector<std::string> worlds;
    for (; e && e->IsValid(); e->Next())
    {
        if (!(e->GetAttributes() & kFolderAttribute))
            continue;
        const std::string realms = std::string(e->GetFilepath()) + "/realms.xml";
        if (YOK::FS::Exists(realms.c_str()))
            worlds.emplace_back(e->GetFilename());
    }
    return LuaPushValue(L, worlds);
}

// A string argument loads that world's realm list just long enough to copy the names, then resets
// the browser and reloads the current world's list; with no current world the browser is left
// empty. Any other argument lists the realms already loaded.
int l_ListRealms(lua_State* L)
{
    const bool other = lua_type(L, 1) == LUA_TSTRING;
    if (other)
    {
        RealmsBrowser::Done();
        RealmsBrowser::Init();
        RealmsBrowser::LoadFile(std::string("Missions/") + lua_tostring(L, 1) + "/realms.xml");
    }
    const std::vector<std::string> names = RealmNames();
    if (other)
    {
        RealmsBrowser::Done();
        RealmsBrowser::Init();
        const LuaWorldLinks& links = GetLuaWorldLinks();
        const std::string current = links.currentWorld ? links.currentWorld() : std::string();
        if (!current.empty())
            RealmsBrowser::LoadFile(current + "realms.xml");
    }
    return LuaPushValue(L, names);
}

int l_GetRealmFilesName(lua_State* L)
{
    const Realm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    return LuaPushValue(L, realm ? realm->FindRealmFilesName() : std::string("realm"));
}

// Accepts one to three arguments; other counts fail with an argument-count error. Returns two
// strings: first is folder and name joined as given when a name is passed, otherwise a unique
// name; path is a fresh unique name and is the one handed to saveGame.
int l_SaveGame(lua_State* L)
{
    std::string folder, name;
    bool now = false;
    char* error = nullptr;
    switch (lua_gettop(L))
    {
    case 1:
        error = TLuaParams<std::string>(L, folder).GetError();
        break;
    case 2:
        error = TLuaParams<std::string, std::string>(L, folder, name).GetError();
        break;
    case 3:
        error = TLuaParams<std::string, std::string, bool>(L, folder, name, now).GetError();
        break;
    default:
        error = FormatArgsNumberError(L, 1);
        break;
    }
    if (error)
        return Fail(L, error);
    // An empty folder, including the default when only one argument is given, falls back to
    // AppData/.
    if (folder.empty())
        folder = "AppData/";
    std::string first;
    if (lua_gettop(L) >= 2)
        first = folder + name;
    else if (const char* failure = GetUniqueSaveGameName(first, folder))
        return PushNilAndError(L, failure);
    std::string path;
    if (const char* failure = GetUniqueSaveGameName(path, folder))
        return PushNilAndError(L, failure);
    const LuaWorldLinks& links = GetLuaWorldLinks();
    if (links.saveGame)
        links.saveGame(path);
    // With now set, the pending save runs on this thread before the call returns.
    if (now && links.doSaveGame)
        links.doSaveGame();
    lua_pushstring(L, first.c_str());
    lua_pushstring(L, path.c_str());
    return 2;
}

int l_LoadGame(lua_State* L)
{
    std::string path;
    TLuaParams<std::string> params(L, path);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    if (GetLuaWorldLinks().loadGame)
        GetLuaWorldLinks().loadGame(path);
    return 0;
}

int l_IsGameLoading(lua_State* L)
{
    return PushFlag<&LuaWorldLinks::isGameLoading>(L);
}

int l_IsGameSaving(lua_State* L)
{
    return PushFlag<&LuaWorldLinks::isGameSaving>(L);
}

int l_IsSettingNewTerrain(lua_State* L)
{
    return PushFlag<&LuaWorldLinks::isSettingNewTerrain>(L);
}

int l_LastSaveError(lua_State* L)
{
    const auto link = GetLuaWorldLinks().lastSaveError;
    return LuaPushValue(L, ErrorCodeToLuaErrorCode(link ? link() : nullptr));
}

int l_OpenAndMountSaveFile(lua_State* L)
{
    std::string path;
    TLuaParams<std::string> params(L, path);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    const char* error = OpenAndMountSaveFile(path, false);
    lua_pushboolean(L, error == nullptr);
    lua_pushinteger(L, ErrorCodeToLuaErrorCode(error));
    return 2;
}

int l_UnmountSaveFile(lua_State* L)
{
    const char* error = UnmountSaveFile();
    lua_pushboolean(L, error == nullptr);
    lua_pushinteger(L, ErrorCodeToLuaErrorCode(error));
    return 2;
}

// An unset link also reports the mode as invalid.
int l_SetRenderMode(lua_State* L)
{
    std::string mode;
    TLuaParams<std::string> params(L, mode);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    const auto link = GetLuaWorldLinks().setRenderMode;
    if (!link || !link(mode.c_str()))
        return Fail(L, ("Invalid render mode specified: " + mode).c_str());
    return 0;
}

// Waits for any frame in progress, records the presented count, asks for one manual frame and
// polls until the count changes. Without presentedFrames it returns at once. The test is
// inequality, so a counter that wraps still ends the wait.
int l_RenderFrame(lua_State*)
{
    const LuaWorldLinks& links = GetLuaWorldLinks();
    if (!links.presentedFrames)
        return 0;
    while (links.isRendering && links.isRendering())
        SleepMs(1);
    const unsigned before = links.presentedFrames();
    if (links.buildFrameManual)
        links.buildFrameManual();
    while (links.presentedFrames() == before)
        SleepMs(1);
    return 0;
}

int l_EngineChangeWorld(lua_State* L)
{
    std::string world, realm;
    char* error = lua_gettop(L) == 2 ? TLuaParams<std::string, std::string>(L, world, realm).GetError()
                                     : TLuaParams<std::string>(L, world).GetError();
    if (error)
        return Fail(L, error);
    const auto change = GetLuaWorldLinks().changeWorld;
    // An empty world name passes empty strings to changeWorld and skips the existence check.
    if (world.empty())
    {
        if (change)
            change(std::string(), std::string());
        return 0;
    }
    std::string folder = world;
    // back() is safe here because world is not empty; the slash gives the folder the same form
    // currentWorld returns.
    if (folder.back() != '/')
        folder += '/';
    if (!YOK::FS::Exists((folder + "realms.xml").c_str()))
    {
        // worldMissing receives the folder before the script error is raised.
        if (const auto missing = GetLuaWorldLinks().worldMissing)
            missing(folder);
        return Fail(L, ("ChangeWorld - can't find world named " + world).c_str());
    }
    if (change)
        change(folder, realm);
    return 0;
}

// Scripts rely on this never being true.
int l_IsChangingWorld(lua_State* L)
{
    lua_pushboolean(L, 0);
    return 1;
}

int l_quit(lua_State*)
{
    if (GetLuaWorldLinks().quit)
        GetLuaWorldLinks().quit();
    return 0;
}

int l_IsQuitInProcess(lua_State* L)
{
    return PushFlag<&LuaWorldLinks::isQuitting>(L);
}

} // namespace ZEK
