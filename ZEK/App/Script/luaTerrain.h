#pragma once

// The script table "terrain": queries, edits and map files of the current realm's terrain.

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

// Opens the global table "terrain".
void LoadLuaTerrainFuncs(lua_State* L);

} // namespace ZEK
