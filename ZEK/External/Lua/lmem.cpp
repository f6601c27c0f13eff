/*
 * Routes every allocation, resize and free through the global allocator hook, keeping totalbytes
 * in step and raising errors on failure. luaM_growaux_ picks the next capacity for vectors that
 * grow one element at a time.
 */
#include "lmem.h"

#include "ldebug.h"
#include "ldo.h"
#include "lstate.h"

#define MINSIZEARRAY 4

void* luaM_growaux_(lua_State* L, void* block, int* size, size_t size_elems, int limit, const char* errormsg)
{
    int newsize;
    // Capacity doubles with a minimum of 4 and never passes limit. For example, 0 becomes 4, 150
    // with limit 200 becomes 200, and 200 raises errormsg.
    if (*size >= limit / 2)
    {
        if (*size >= limit)
            luaG_runerror(L, "%s", errormsg);
        newsize = limit;
    }
    else
    {
        newsize = (*size) * 2;
        if (newsize < MINSIZEARRAY)
            newsize = MINSIZEARRAY;
    }
    void* newblock = luaM_reallocv(L, block, *size, newsize, size_elems);
    *size = newsize;
    return newblock;
}

void* luaM_toobig(lua_State* L)
{
    luaG_runerror(L, "memory allocation error: block too big");
}

void* luaM_realloc_(lua_State* L, void* block, size_t osize, size_t nsize)
{
    global_State* g = G(L);
    lua_assert((osize == 0) == (block == NULL));
    block = (*g->frealloc)(g->ud, block, osize, nsize);
    if (block == NULL && nsize > 0)
        luaD_throw(L, LUA_ERRMEM);
    lua_assert((nsize == 0) == (block == NULL));
    g->totalbytes = (g->totalbytes - osize) + nsize;
    return block;
}

#undef MINSIZEARRAY
