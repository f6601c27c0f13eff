// Prototypes, closures and upvalues.
#pragma once

#include "lobject.h"
#include "lstate.h"

#define sizeCclosure(n) (cast(int, sizeof(CClosure)) + cast(int, sizeof(TValue) * ((n)-1)))
#define sizeLclosure(n) (cast(int, sizeof(LClosure)) + cast(int, sizeof(TValue*) * ((n)-1)))

Proto* luaF_newproto(lua_State* L);
Closure* luaF_newCclosure(lua_State* L, int nelems, Table* e);
Closure* luaF_newLclosure(lua_State* L, int nelems, Table* e);
UpVal* luaF_newupval(lua_State* L);
UpVal* luaF_findupval(lua_State* L, StkId level);
// True when an open upvalue lies at level or above, the only case luaF_close has work in. The list runs from
// the top of the stack down; an enclosing function's upvalues (a recursive local function's own) stay open
// below.
inline bool luaF_hasopen(lua_State* L, StkId level)
{
    return L->openupval != NULL && ngcotouv(L->openupval)->v >= level;
}
void luaF_close(lua_State* L, StkId level);
void luaF_freeproto(lua_State* L, Proto* f);
void luaF_freeclosure(lua_State* L, Closure* c);
void luaF_freeupval(lua_State* L, UpVal* uv);
const char* luaF_getlocalname(const Proto* func, int local_number, int pc);
