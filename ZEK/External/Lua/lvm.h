// The interpreter: instruction execution, indexing, comparison, concatenation and integer arithmetic.
#pragma once

#include "ldo.h"
#include "lobject.h"
#include "ltm.h"

#define tostring(L, o) ((ttype(o) == LUA_TSTRING) || (luaV_tostring(L, o)))
#define tonumber(o, n) (ttype(o) == LUA_TNUMBER || (((o) = luaV_tonumber(o, n)) != NULL))
#define equalobj(L, o1, o2) (ttype(o1) == ttype(o2) && luaV_equalval(L, o1, o2))

int luaV_lessthan(lua_State* L, const TValue* l, const TValue* r);
int luaV_equalval(lua_State* L, const TValue* t1, const TValue* t2);
const TValue* luaV_tonumber(const TValue* obj, TValue* n);
int luaV_tostring(lua_State* L, StkId obj);
void luaV_gettable(lua_State* L, const TValue* t, TValue* key, StkId val);
void luaV_settable(lua_State* L, const TValue* t, TValue* key, StkId val);
void luaV_execute(lua_State* L, int nexeccalls);
// Points the state's dispatch at the table its hook mask needs; call after every change of the mask.
void luaV_updatedispatch(lua_State* L);
void luaV_concat(lua_State* L, int total, int last);
// Gives a complete function's instructions the VM forms their operands allow (see OP_GETFIELD).
void luaV_specialise(Proto* p);

// Arithmetic of two numbers for the event (TM_ADD .. TM_UNM); raises "Division by zero".
lua_Number luaV_arith(lua_State* L, lua_Number a, lua_Number b, TMS op);
