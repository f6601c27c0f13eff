// Debug interface: stack inspection, hooks, run-time error texts and prototype verification.
#pragma once

#include "lstate.h"

#define pcRel(pc, p) (cast(int, (pc) - (p)->code) - 1)
#define getfuncline(f, pc) (((f)->lineinfo) ? (f)->lineinfo[pc] : 0)
#define resethookcount(L) (L->hookcount = L->basehookcount)

[[noreturn]] void luaG_typeerror(lua_State* L, const TValue* o, const char* opname);
[[noreturn]] void luaG_concaterror(lua_State* L, StkId p1, StkId p2);
[[noreturn]] void luaG_aritherror(lua_State* L, const TValue* p1, const TValue* p2);
[[noreturn]] void luaG_ordererror(lua_State* L, const TValue* p1, const TValue* p2);
// Raises a run-time error; the message gets the chunk and line when a script function runs.
[[noreturn]] void luaG_runerror(lua_State* L, const char* fmt, ...);
// Applies the error handler, if any, and raises the error object on the stack top.
[[noreturn]] void luaG_errormsg(lua_State* L);
// True when the prototype's code passes verification.
int luaG_checkcode(const Proto* pt);
int luaG_checkopenop(Instruction i);
