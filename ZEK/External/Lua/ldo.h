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

// Out-of-line pieces of the inline call paths below.
CallInfo* luaD_growCI(lua_State* L);
StkId luaD_adjustvarargs(lua_State* L, Proto* p, int actual);
StkId luaD_callrethooks(lua_State* L, StkId firstResult);


[[noreturn]] void luaD_throw(lua_State* L, int errcode);
int luaD_rawrunprotected(lua_State* L, Pfunc f, void* ud);
int luaD_pcall(lua_State* L, Pfunc func, void* u, ptrdiff_t oldtop, ptrdiff_t ef);
void luaD_seterrorobj(lua_State* L, int errcode, StkId oldtop);
void luaD_reallocCI(lua_State* L, int newsize);
void luaD_reallocstack(lua_State* L, int newsize);
void luaD_growstack(lua_State* L, int n);
// Compiles a source chunk under protection and pushes its main closure, or the error message.
int luaD_protectedparser(lua_State* L, ZIO* z, const char* name);

// Frame set-up of a script (not host) function: luaD_precall's work for it, inline so that the
// interpreter's calls from script to script cost no native call.
inline void luaD_precallscript(lua_State* L, StkId func, int nresults)
{
    ptrdiff_t funcr = savestack(L, func);
    LClosure* cl = &clvalue(func)->l;
    Proto* p = cl->p;
    L->ci->savedpc = L->savedpc;
    luaD_checkstack(L, p->maxstacksize + p->numparams);
    func = restorestack(L, funcr);
    StkId base;
    if (!p->is_vararg)
    {
        base = func + 1;
        if (L->top > base + p->numparams)
            L->top = base + p->numparams;
    }
    else
    {
        int nargs = cast_int(L->top - func) - 1;
        base = luaD_adjustvarargs(L, p, nargs);
        func = restorestack(L, funcr);
    }
    CallInfo* ci = (L->ci == L->end_ci) ? luaD_growCI(L) : ++L->ci;
    ci->func = func;
    L->base = ci->base = base;
    ci->top = base + p->maxstacksize;
    lua_assert(ci->top <= L->stack_last);
    L->savedpc = p->code;
    ci->tailcalls = 0;
    ci->nresults = nresults;
    for (StkId st = L->top; st < ci->top; st++)
        setnilvalue(st);
    L->top = ci->top;
    if (L->hookmask & LUA_MASKCALL)
    {
        L->savedpc++; // hooks assume pc is already incremented
        luaD_callhook(L, LUA_HOOKCALL, -1);
        L->savedpc--;
    }
}

// Ends the running call: its results move down to the called function's slot, padded with nils to the
// number wanted. Returns 0 when all results were wanted (the top then marks their end).
inline int luaD_poscall(lua_State* L, StkId firstResult)
{
    if (L->hookmask & LUA_MASKRET)
        firstResult = luaD_callrethooks(L, firstResult);
    CallInfo* ci = L->ci--;
    StkId res = ci->func;
    int wanted = ci->nresults;
    L->base = (ci - 1)->base;
    L->savedpc = (ci - 1)->savedpc;
    int i;
    for (i = wanted; i != 0 && firstResult < L->top; i--)
        setobjs2s(L, res++, firstResult++);
    while (i-- > 0)
        setnilvalue(res++);
    L->top = res;
    return (wanted - LUA_MULTRET);
}
