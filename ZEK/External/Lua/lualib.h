// Standard libraries of the script VM and the host hooks they reach the outside world through.
#pragma once

#include "lua.h"

#ifdef __cplusplus
extern "C"
{
#endif

#define LUA_COLIBNAME "coroutine"
#define LUA_TABLIBNAME "table"
#define LUA_STRLIBNAME "string"
#define LUA_LOADLIBNAME "package"
#define LUA_DBLIBNAME "debug"

    int luaopen_base(lua_State* L);
    int luaopen_table(lua_State* L);
    int luaopen_string(lua_State* L);
    int luaopen_package(lua_State* L);
    int luaopen_debug(lua_State* L);

    // Opens base, package, table, string and debug, each through a call of its opener.
    void luaL_openlibs(lua_State* L);

    // Where the libraries write, read and look for files. The VM links against nothing else, so the host
    // installs its own runtime here (its standard streams, environment and file mapping); the defaults use
    // the C library's standard streams. The hooks are process-wide, like the streams they stand for.
    typedef struct luaL_HostIO
    {
        void (*writeout)(const char* text); // standard output (print)
        void (*writeerr)(const char* text); // standard error (debug.debug)
        char* (*readline)(char* buffer,
                          int size);             // one line of standard input with its line feed; null at end
        const char* (*getenv)(const char* name); // environment variable, or null when not set
        int (*readable)(const char* path);       // non-zero when the file opens for reading
    } luaL_HostIO;

    // Installs io (copied; null members keep the default); null restores all defaults.
    void luaL_sethostio(const luaL_HostIO* io);
    const luaL_HostIO* luaL_gethostio(void);

#ifdef __cplusplus
}
#endif
