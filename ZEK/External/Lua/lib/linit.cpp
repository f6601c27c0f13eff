// Opening all standard libraries of the VM.
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

static const luaL_Reg lualibs[] = {{"", luaopen_base},
                                   {LUA_LOADLIBNAME, luaopen_package},
                                   {LUA_TABLIBNAME, luaopen_table},
                                   {LUA_STRLIBNAME, luaopen_string},
                                   {LUA_DBLIBNAME, luaopen_debug},
                                   {NULL, NULL}};

void luaL_openlibs(lua_State* L)
{
    // Each opener runs as a called function: the package library sets its own environment.
    for (const luaL_Reg* lib = lualibs; lib->func; lib++)
    {
        lua_pushcfunction(L, lib->func);
        lua_pushstring(L, lib->name);
        lua_call(L, 1, 0);
    }
}
