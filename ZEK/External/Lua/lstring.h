// Interned strings and full userdata blocks.
#pragma once

#include "lgc.h"
#include "lobject.h"
#include "lstate.h"

#define sizestring(s) (sizeof(union TString) + ((s)->len + 1) * sizeof(char))
#define sizeudata(u) (sizeof(Udata) + (u)->len)

#define luaS_new(L, s) (luaS_newlstr(L, s, strlen(s)))
#define luaS_newliteral(L, s) (luaS_newlstr(L, "" s, (sizeof(s) / sizeof(char)) - 1))

#define luaS_fix(s) l_setbit((s)->tsv.marked, FIXEDBIT)

// Hash of a byte sequence; long strings sample one byte per step.
unsigned int luaS_hash(const char* str, size_t l);
void luaS_resize(lua_State* L, int newsize);
Udata* luaS_newudata(lua_State* L, size_t s, Table* e);
TString* luaS_newlstr(lua_State* L, const char* str, size_t l);
void luaS_freeall(lua_State* L);
