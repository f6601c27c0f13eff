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

// Fills in the call record of a script function whose arguments end at L->top and whose frame starts at
// base: the locals start as nil, and the stack top moves to the frame's limit. The stack has room.
inline void luaD_enterframe(lua_State* L, CallInfo* ci, StkId func, StkId base, const Proto* p, int nresults)
{
    ci->func = func;
    L->base = ci->base = base;
    ci->top = base + p->maxstacksize;
    ci->tailcalls = 0;
    ci->nresults = nresults;
    for (StkId st = L->top; st < ci->top; st++)
        setnilvalue(st);
    L->top = ci->top;
    L->savedpc = p->code;
}

// Moves the results from first up to L->top into res onwards, as many as wanted (all for LUA_MULTRET),
// padded with nil; returns the slot after the last one.
inline StkId luaD_moveresults(lua_State* L, StkId res, StkId first, int wanted)
{
    if (wanted == 1) // the usual case, kept out of the loops
    {
        if (first < L->top)
        {
            setobjs2s(L, res, first);
        }
        else
            setnilvalue(res);
        return res + 1;
    }
    int i;
    for (i = wanted; i != 0 && first < L->top; i--)
        setobjs2s(L, res++, first++);
    while (i-- > 0)
        setnilvalue(res++);
    return res;
}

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
