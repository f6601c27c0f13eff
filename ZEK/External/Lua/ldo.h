// Stack management, error raising and protected runs.
#pragma once

#include "lobject.h"
#include "lstate.h"
#include "lzio.h"

#define luaD_checkstack(L, n)                                                                                \
    if ((char*)L->stack_last - (char*)L->top <= (n) * (int)sizeof(TValue))                                   \
        luaD_growstack(L, n);                                                                                \
    else                                                                                                     \
        ((void)0)

#define incr_top(L)                                                                                          \
    {                                                                                                        \
        luaD_checkstack(L, 1);                                                                               \
        L->top++;                                                                                            \
    }

#define savestack(L, p) ((char*)(p) - (char*)L->stack)
#define restorestack(L, n) ((TValue*)((char*)L->stack + (n)))
#define saveci(L, p) ((char*)(p) - (char*)L->base_ci)
#define restoreci(L, n) ((CallInfo*)((char*)L->base_ci + (n)))

typedef void (*Pfunc)(lua_State* L, void* ud);

// Results of luaD_precall.
#define PCRLUA 0   // a script frame was set up; the interpreter must run it
#define PCRC 1     // a host function ran to completion
#define PCRYIELD 2 // a host function yielded

void luaD_callhook(lua_State* L, int event, int line);
int luaD_precall(lua_State* L, StkId func, int nresults);
void luaD_call(lua_State* L, StkId func, int nresults);
int luaD_poscall(lua_State* L, StkId firstResult);

[[noreturn]] void luaD_throw(lua_State* L, int errcode);
int luaD_rawrunprotected(lua_State* L, Pfunc f, void* ud);
int luaD_pcall(lua_State* L, Pfunc func, void* u, ptrdiff_t oldtop, ptrdiff_t ef);
void luaD_seterrorobj(lua_State* L, int errcode, StkId oldtop);
void luaD_reallocCI(lua_State* L, int newsize);
void luaD_reallocstack(lua_State* L, int newsize);
void luaD_growstack(lua_State* L, int n);
// Compiles a source chunk under protection and pushes its main closure, or the error message.
int luaD_protectedparser(lua_State* L, ZIO* z, const char* name);
