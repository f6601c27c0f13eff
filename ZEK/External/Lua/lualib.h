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

    // The file streams that luaL_loadfile reads and the package searchers probe, as one set. A stream is the
    // host's own object; errors leave their number in errno.
    typedef struct luaL_HostFiles
    {
        void* (*openfile)(const char* path, const char* mode); // a stream, or null
        void* (*standardinput)(void);                          // the standard input stream (never closed)
        int (*getbyte)(void* stream);                          // the next byte, or EOF
        int (*ungetbyte)(int c, void* stream);                 // pushes c back (EOF: nothing)
        size_t (*readblock)(void* buffer, size_t size, void* stream); // bytes read
        int (*atend)(void* stream);                                   // non-zero at the end of the stream
        int (*failed)(void* stream);                                  // non-zero after a read error
        int (*closefile)(void* stream);
    } luaL_HostFiles;

    // Where the libraries write, read and look for files. The VM links against nothing else, so the host
    // installs its own runtime here (its standard streams, environment and file mapping); the defaults use
    // the C library's standard streams and files. The hooks are process-wide, like the streams they stand
    // for.
    typedef struct luaL_HostIO
    {
        void (*writeout)(const char* text); // standard output (print)
        void (*writeerr)(const char* text); // standard error (debug.debug)
        char* (*readline)(char* buffer,
                          int size);             // one line of standard input with its line feed; null at end
        const char* (*getenv)(const char* name); // environment variable, or null when not set
        int (*readable)(const char* path);       // non-zero when the file opens for reading (by default:
                                                 // opens with mode "r" through the file streams)
        const luaL_HostFiles* files;             // the file streams (kept by address, not copied)
    } luaL_HostIO;

    // Installs io (copied; null members keep the default); null restores all defaults.
    void luaL_sethostio(const luaL_HostIO* io);
    const luaL_HostIO* luaL_gethostio(void);

#ifdef __cplusplus
}
#endif
