// Memory accounting over the state's allocator hook.
#pragma once

#include <stddef.h>

#include "llimits.h"

#define MEMERRMSG "not enough memory"

// Checks that n+1 elements of e bytes fit in size_t before multiplying, so the byte counts cannot
// wrap; larger requests go to luaM_toobig.
#define luaM_reallocv(L, b, on, n, e)                                                                        \
    ((cast(size_t, (n) + 1) <= MAX_SIZET / (e)) ? luaM_realloc_(L, (b), (on) * (e), (n) * (e))               \
                                                : luaM_toobig(L))

#define luaM_freemem(L, b, s) luaM_realloc_(L, (b), (s), 0)
// Frees by the size of *b, so b must have the type the block was allocated as, or totalbytes no
// longer matches what is held.
#define luaM_free(L, b) luaM_realloc_(L, (b), sizeof(*(b)), 0)
#define luaM_freearray(L, b, n, t) luaM_reallocv(L, (b), n, 0, sizeof(t))

#define luaM_malloc(L, t) luaM_realloc_(L, NULL, 0, (t))
#define luaM_new(L, t) cast(t*, luaM_malloc(L, sizeof(t)))
#define luaM_newvector(L, n, t) cast(t*, luaM_reallocv(L, NULL, 0, n, sizeof(t)))

// Grows only when the vector is full, that is when nelems+1 exceeds size; size must be an int
// lvalue, since it is updated in place.
#define luaM_growvector(L, v, nelems, size, t, limit, e)                                                     \
    if ((nelems) + 1 > (size))                                                                               \
    ((v) = cast(t*, luaM_growaux_(L, v, &(size), sizeof(t), limit, e)))

#define luaM_reallocvector(L, v, oldn, n, t) ((v) = cast(t*, luaM_reallocv(L, v, oldn, n, sizeof(t))))

void* luaM_realloc_(lua_State* L, void* block, size_t oldsize, size_t size);
void* luaM_toobig(lua_State* L);
void* luaM_growaux_(lua_State* L, void* block, int* size, size_t size_elem, int limit, const char* errormsg);
