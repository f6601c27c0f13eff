#pragma once

// Engine exports for the application's names and folders, the debug log, the debugger, the user's thousands
// separator, host folder checks, object statistics, the minimap's dirty area and the renderer's post-processing
// predicates and texture table, plus the memory and device calls kept for old scripts that do nothing.

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

int l_DebugPrint(lua_State* L);
int l_GetAppName(lua_State* L);
int l_GetExecName(lua_State* L);
int l_GetExecDirectory(lua_State* L);
int l_IsDebuggerPresent(lua_State* L);
int l_DumpMemStats(lua_State* L);
int l_AllocALot(lua_State* L);
int l_SetupDirectories(lua_State* L);
int l_GetPostProcPredicate(lua_State* L);
int l_SetPostProcPredicate(lua_State* L);
int l_InvalidateMinimap(lua_State* L);
int l_XboxDeviceSuspend(lua_State* L);
int l_XboxDeviceResume(lua_State* L);
int l_XboxDeviceSuspended(lua_State* L);
int l_TexLLDump(lua_State* L);
int l_GameObjectStats(lua_State* L);
int l_ThousandsSeparator(lua_State* L);
int l_IsFolderUnpacked(lua_State* L);
int l_IsFolderSynched(lua_State* L);

} // namespace ZEK
