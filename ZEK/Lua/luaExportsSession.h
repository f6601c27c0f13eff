#pragma once

// Engine exports on the running game session: game speed and time factors, diplomacy between players, and the
// removal of duplicated permanent map objects.

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

int l_GameSpeedUp(lua_State* L);
int l_GameSpeedDown(lua_State* L);
int l_ToggleHighSpeed(lua_State* L);
int l_ToggleSpeed(lua_State* L);
int l_GetTimeFactor(lua_State* L);
int l_SetTimeFactor(lua_State* L);
int l_GetAnimTimeFactor(lua_State* L);
int l_SetAnimTimeFactor(lua_State* L);
int l_GetEnemies(lua_State* L);
int l_PlayerMask(lua_State* L);
int l_SetRelation(lua_State* L);
int l_GetRelation(lua_State* L);
int l_MakeEnemies(lua_State* L);
int l_MakeNeutrals(lua_State* L);
int l_CleanDuplicates(lua_State* L);
int l_dbgReportObjectMemory(lua_State* L);
int l_ReloadStaticClasses(lua_State* L);

} // namespace ZEK
