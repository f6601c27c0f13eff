#pragma once

// Registration of the engine's script exports: the global and game function tables, the constants they bring
// and the metatable of the best-direction workers.

extern "C"
{
#include "lua.h"
#include "lauxlib.h"
}

namespace ZEK
{

// Engine functions that need no game: into the globals, "Utf8", and the sixteen storage and drawing constants.
int LuaLoadExportsForGlobalLua(lua_State* L);
// Engine functions of the running game, into the globals; leaves the "ZEK.BestDirToRectEdges" metatable pushed.
int LuaLoadExportsForGameLua(lua_State* L);

// The export tables; each ends with a null entry.
extern const luaL_Reg GlobalExportFunc[];
extern const luaL_Reg Utf8Func[];
extern const luaL_Reg FSToolsFunc[];
extern const luaL_Reg GameExportFunc[];
extern const luaL_Reg bestdir_m[];

} // namespace ZEK
