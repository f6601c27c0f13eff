#pragma once

// The engine's script libraries: "os" and "io" over the engine file system, "utf8", table.foreachv, and the
// base functions that load script files through the engine file system.

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

// Registers "os", the file handle metatable and "io"; leaves the tables on the stack.
int luaopen_io(lua_State* L);
// Adds table.foreachv.
int luaopen_tableEx(lua_State* L);
// Registers assert, printerror, loadfile, dofile and pc_dofile, the engine's module searcher, and "utf8".
int LuaReplaceAuxLib(lua_State* L);

// Libraries that are not built here: each opens an empty table and logs that it is missing.
int luaopen_lfs(lua_State* L);
int luaopen_socket_core(lua_State* L);

// Loads a script file of the engine file system: 0 with the chunk on the stack, else the error code with the
// message (6 when the file cannot be opened or read).
int LuaLoadFile(lua_State* L, const char* path);

// loadfile, dofile and pc_dofile (the same function), and the module searcher of "package.loaders".
int LuaLoadFile(lua_State* L);
int LuaDoFile(lua_State* L);
int LuaPcDoFile(lua_State* L);
int loader_Lua(lua_State* L);

int utf8_len(lua_State* L);
int utf8_sub(lua_State* L);
int utf8_byte(lua_State* L);
int l_foreachv(lua_State* L);

} // namespace ZEK
