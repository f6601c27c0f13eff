#pragma once

// Script functions of console-platform services that this platform lacks: each answers as a present service
// on which everything succeeds, or does nothing.

#include <string>
#include <vector>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

void Xbox360ShowSignInUI();
bool Xbox360GetSignInStatus();
bool Xbox360IsUIOpen();
void Xbox360ShowSaveDeviceUI();
const char* Xbox360GetSaveGameFiles(std::vector<std::string>& names);
const char* Xbox360SaveGameInit(const char* name, bool flag);
bool Xbox360SaveGameDone();
bool Xbox360SaveGameDelete(const char* name);
bool Xbox360UnlockAchievement(int id);
bool Xbox360IsAchievementUnlockFinished(int id, bool& succeeded);
void Xbox360QueryAchievements();
bool Xbox360GetAchievements(std::vector<int>& ids);

// Registers the Xbox360* globals.
void Xbox360LuaFunctions(lua_State* L);

} // namespace ZEK

// Opens the global table "srp" of the account library; its functions touch no state.
extern "C" int luaopen_srp(lua_State* L);
