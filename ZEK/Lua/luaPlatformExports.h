#pragma once

// Small engine services the scripts reach directly: registry settings under the game's key, the protected
// call, the braided random step, exclusive or, the UTF-8 text functions and path splitting.

#include "luaVars.h"

#include <string>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

// config.WriteToRegistry: while 0, RegistryWrite does nothing.
extern LuaInt g_nWriteToRegistry;

// The render engine's start, installed by the renderer: creates the engine, loads its options (falling back to
// width x height below the minimum) and initialises it; false when that fails.
struct LuaPlatformLinks
{
    bool (*initRenderEngine)(int minWidth, int minHeight, int width, int height) = nullptr;
    // The application's user-data folder and its sub-folders; unset: nothing is made.
    bool (*setupDirectories)(bool flag) = nullptr;
    // The platform's open or save file dialog: initial Windows folder, filter, OFN_ flags and the file-name
    // buffer's first text (at most 2047 bytes). True with the chosen file's Windows path; false when cancelled.
    // Unset: cancelled, as the Win32 emulation answers every file dialog.
    bool (*fileDialog)(bool save, const char* folder, const char* filter, unsigned flags, const char* fileName,
                       std::string& chosen) = nullptr;
};
LuaPlatformLinks& GetLuaPlatformLinks();

// The registry location "Software\Brenhold Games\<application id>" under HKEY_LOCAL_MACHINE.
const char* RegistryKeyName();

int l_RegistryRead(lua_State* L);
int l_RegistryWrite(lua_State* L);
int l_procall(lua_State* L);
int l_BraidRandom(lua_State* L);
int l_xor(lua_State* L);
int l_SplitPath(lua_State* L);
int l_InitRenderEngine(lua_State* L);
int l_CopyToClipboard(lua_State* L);
int l_GetFromClipboard(lua_State* L);
int l_GetLogFile(lua_State* L);
int l_FlushLogFile(lua_State* L);
int l_IsErrorRaised(lua_State* L);
int l_OpenBrowseDialog(lua_State* L);
int l_SaveBrowseDialog(lua_State* L);

// The "Utf8" table: 0-based byte offsets; a position outside the text gives 0.
int l_Utf8len(lua_State* L);
int l_Utf8Advance(lua_State* L);
int l_Utf8GetCharPos(lua_State* L);
int l_Utf8IsAlpha(lua_State* L);

} // namespace ZEK
