#pragma once

// The "os" functions of the engine's script libraries.

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

int io_clock(lua_State* L);
int io_date(lua_State* L);
int io_difftime(lua_State* L);
int io_execute(lua_State* L);
int lua_sleep(lua_State* L);
int lua_io_exec(lua_State* L);
[[noreturn]] int io_exit(lua_State* L);
int io_getenv(lua_State* L);
int io_remove(lua_State* L);
int io_rename(lua_State* L);
int io_setloc(lua_State* L);
int io_time(lua_State* L);
int io_tmpname(lua_State* L);

} // namespace ZEK
