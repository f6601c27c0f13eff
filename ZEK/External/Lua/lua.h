// Public interface of the script VM: types, constants and the functions the host calls.
// Numbers are 32-bit signed integers throughout.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

#define LUA_VERSION "Lua 5.1"
#define LUA_SIGNATURE "\033Lua"

// Results wanted: all of them.
#define LUA_MULTRET (-1)

// Pseudo-indices.
#define LUA_REGISTRYINDEX (-10000)
#define LUA_ENVIRONINDEX (-10001)
#define LUA_GLOBALSINDEX (-10002)
#define lua_upvalueindex(i) (LUA_GLOBALSINDEX - (i))

// Status codes.
#define LUA_YIELD 1
#define LUA_ERRRUN 2
#define LUA_ERRSYNTAX 3
#define LUA_ERRMEM 4
#define LUA_ERRERR 5

// Type tags.
#define LUA_TNONE (-1)
#define LUA_TNIL 0
#define LUA_TBOOLEAN 1
#define LUA_TLIGHTUSERDATA 2
#define LUA_TNUMBER 3
#define LUA_TSTRING 4
#define LUA_TTABLE 5
#define LUA_TFUNCTION 6
#define LUA_TUSERDATA 7
#define LUA_TTHREAD 8

// Free slots a host function is guaranteed on entry.
#define LUA_MINSTACK 20

    typedef struct lua_State lua_State;

    typedef int32_t lua_Number;
    typedef ptrdiff_t lua_Integer;

    typedef int (*lua_CFunction)(lua_State* L);
    typedef const char* (*lua_Reader)(lua_State* L, void* ud, size_t* sz);
    typedef int (*lua_Writer)(lua_State* L, const void* p, size_t sz, void* ud);

    // Allocator hook: (opaque, block, old size, new size); new size 0 frees and returns null.
    typedef void* (*lua_Alloc)(void* ud, void* ptr, size_t osize, size_t nsize);

    lua_State* lua_newstate(lua_Alloc f, void* ud);
    void lua_close(lua_State* L);
    lua_CFunction lua_atpanic(lua_State* L, lua_CFunction panicf);

#ifdef __cplusplus
}
#endif
