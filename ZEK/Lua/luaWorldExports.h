#pragma once

// Engine exports of the menus: worlds and realms, save and load requests, mounting a save, render modes, world
// change and quit. The game driver lives above the engine and installs its calls in the links at start-up; an
// unset link behaves as "nothing pending, nothing done".

#include <string>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

struct LuaWorldLinks
{
    void (*saveGame)(const std::string& path) = nullptr;
    void (*loadGame)(const std::string& path) = nullptr;
    bool (*isGameSaving)() = nullptr;
    bool (*isGameLoading)() = nullptr;
    bool (*isSettingNewTerrain)() = nullptr;
    // Performs the pending save on the calling thread.
    void (*doSaveGame)() = nullptr;
    const char* (*lastSaveError)() = nullptr;
    // Returns when the change is done.
    void (*changeWorld)(const std::string& world, const std::string& realm) = nullptr;
    // A world without its realm list was asked for (its folder, ending with "/"): the run fails, naming the list.
    void (*worldMissing)(const std::string& world) = nullptr;
    // The current world's folder, ending with "/"; empty while none is loaded.
    std::string (*currentWorld)() = nullptr;
    // False for an unknown name.
    bool (*setRenderMode)(const char* name) = nullptr;
    // The render engine is in the middle of a frame.
    bool (*isRendering)() = nullptr;
    unsigned (*presentedFrames)() = nullptr;
    void (*buildFrameManual)() = nullptr;
    // The sleep of the frame waits; tests advance their fake render thread here.
    void (*sleepMs)(unsigned ms) = nullptr;
    void (*quit)() = nullptr;
    bool (*isQuitting)() = nullptr;
};

LuaWorldLinks& GetLuaWorldLinks();

// The script error code of a storage error text, compared by identity: null 0, disk full 2, not found 5, not
// ready 6, anything else 1.
int ErrorCodeToLuaErrorCode(const char* error);

int l_ListWorlds(lua_State* L);
int l_ListRealms(lua_State* L);
int l_GetRealmFilesName(lua_State* L);
int l_SaveGame(lua_State* L);
int l_LoadGame(lua_State* L);
int l_IsGameLoading(lua_State* L);
int l_IsGameSaving(lua_State* L);
int l_IsSettingNewTerrain(lua_State* L);
int l_LastSaveError(lua_State* L);
int l_OpenAndMountSaveFile(lua_State* L);
int l_UnmountSaveFile(lua_State* L);
int l_SetRenderMode(lua_State* L);
int l_RenderFrame(lua_State* L);
int l_EngineChangeWorld(lua_State* L);
int l_IsChangingWorld(lua_State* L);
int l_quit(lua_State* L);
int l_IsQuitInProcess(lua_State* L);

} // namespace ZEK
