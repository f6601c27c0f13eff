#pragma once

// Script error reporting and protected calls of script functions by name.

#include <string>

extern "C"
{
#include "lua.h"
}

// The developer flag, mirrored from the engine variable "config.Developer": error boxes and the debugger.
extern bool g_bDeveloper;

// Reports a script error at the stack level without raising it: "src(line): function 'F' - message" to the
// console (or the framework log with editable data), then a stack dump and, for developers, the error box.
void LuaError(lua_State* L, const char* message, int level);

namespace ZEK
{

std::string LuaAddFileLine(lua_State* L, const char* message, int level);

int luaZK_pcall_errorhandler(lua_State* L);
// Pushes the message handler and the function table.name (or the global name without a table).
void luaZK_pushfunc_error(lua_State* L, const char* table, const char* name);
// lua_pcall with the handler right below the function; prints "%s error: %s" on failure.
int luaZK_pcall_error(lua_State* L, const char* name, int nargs, int nresults);
// The same for table.name (the global name without a table).
int luaZK_pcall_error(lua_State* L, const char* table, const char* name, int nargs, int nresults);
// lua_pcall of the script function `name` that the engine calls: the VM's own message for a call of a value
// that is no function ("attempt to call a nil value") names nothing, so such a call is not made but raised as
// an error naming the function, through the message handler like any other; an error raised inside the
// function gets the function's name appended.
int luaZK_pcall_named(lua_State* L, const char* name, int nargs, int nresults, int errfunc);

std::string GetStack(lua_State* L, int level);
void DumpLuaStack(lua_State* L, int level);
void DumpLuaStackForErrMsg(lua_State* L, int level);

int l_Assert(lua_State* L);
int l_PrintError(lua_State* L);
void PrintAssert(const char* text);

// The editable-data switch of the game (false until the game shell connects it).
bool LuaUseEditableData();

} // namespace ZEK
