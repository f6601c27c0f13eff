#include "ldo.h"

#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include "lfunc.h"
#include "lgc.h"
#include "lmem.h"
#include "lparser.h"
#include "lstring.h"

// Error-recovery record; records chain on the native stack, innermost first.
struct lua_longjmp
{
    lua_longjmp* previous;
    jmp_buf b;
    volatile int status;
};

void luaD_seterrorobj(lua_State* L, int errcode, StkId oldtop)
{
    switch (errcode)
    {
        case LUA_ERRMEM:
            setsvalue2s(L, oldtop, luaS_newliteral(L, MEMERRMSG));
            break;
        case LUA_ERRERR:
            setsvalue2s(L, oldtop, luaS_newliteral(L, "error in error handling"));
            break;
        case LUA_ERRSYNTAX:
        case LUA_ERRRUN:
            setobjs2s(L, oldtop, L->top - 1); // the message on the top
            break;
    }
    L->top = oldtop + 1;
}

static void restore_stack_limit(lua_State* L)
{
    lua_assert(L->stack_last - L->stack == L->stacksize - EXTRA_STACK - 1);
    if (L->size_ci > LUAI_MAXCALLS)
    {
        int inuse = cast_int(L->ci - L->base_ci);
        if (inuse + 1 < LUAI_MAXCALLS) // an overflow was handled: shrink back
            luaD_reallocCI(L, LUAI_MAXCALLS);
    }
}

static void resetstack(lua_State* L, int status)
{
    L->ci = L->base_ci;
    L->base = L->ci->base;
    luaF_close(L, L->base);
    luaD_seterrorobj(L, status, L->base);
    L->nCcalls = 0;
    L->allowhook = 1;
    restore_stack_limit(L);
    L->errfunc = 0;
    L->errorJmp = NULL;
}

void luaD_throw(lua_State* L, int errcode)
{
    if (L->errorJmp)
    {
        L->errorJmp->status = errcode;
        longjmp(L->errorJmp->b, 1);
    }
    L->status = cast_byte(errcode);
    if (G(L)->panic)
    {
        resetstack(L, errcode);
        G(L)->panic(L);
    }
    exit(EXIT_FAILURE);
}

int luaD_rawrunprotected(lua_State* L, Pfunc f, void* ud)
{
    lua_longjmp lj;
    lj.status = 0;
    lj.previous = L->errorJmp;
    L->errorJmp = &lj;
    if (setjmp(lj.b) == 0)
        (*f)(L, ud);
    L->errorJmp = lj.previous;
    return lj.status;
}

static void correctstack(lua_State* L, TValue* oldstack)
{
    L->top = (L->top - oldstack) + L->stack;
    for (GCObject* up = L->openupval; up != NULL; up = up->gch.next)
        gco2uv(up)->v = (gco2uv(up)->v - oldstack) + L->stack;
    for (CallInfo* ci = L->base_ci; ci <= L->ci; ci++)
    {
        ci->top = (ci->top - oldstack) + L->stack;
        ci->base = (ci->base - oldstack) + L->stack;
        ci->func = (ci->func - oldstack) + L->stack;
    }
    L->base = (L->base - oldstack) + L->stack;
}

void luaD_reallocstack(lua_State* L, int newsize)
{
    TValue* oldstack = L->stack;
    int realsize = newsize + 1 + EXTRA_STACK;
    lua_assert(L->stack_last - L->stack == L->stacksize - EXTRA_STACK - 1);
    luaM_reallocvector(L, L->stack, L->stacksize, realsize, TValue);
    for (int i = L->stacksize; i < realsize; i++)
        setnilvalue(L->stack + i);
    L->stacksize = realsize;
    L->stack_last = L->stack + newsize;
    correctstack(L, oldstack);
}

void luaD_reallocCI(lua_State* L, int newsize)
{
    CallInfo* oldci = L->base_ci;
    luaM_reallocvector(L, L->base_ci, L->size_ci, newsize, CallInfo);
    L->size_ci = newsize;
    L->ci = (L->ci - oldci) + L->base_ci;
    L->end_ci = L->base_ci + newsize - 1;
}

void luaD_growstack(lua_State* L, int n)
{
    int usable = cast_int(L->stack_last - L->stack);
    if (n <= usable)
        luaD_reallocstack(L, 2 * usable);
    else
        luaD_reallocstack(L, usable + n);
}

int luaD_pcall(lua_State* L, Pfunc func, void* u, ptrdiff_t old_top, ptrdiff_t ef)
{
    unsigned short oldnCcalls = L->nCcalls;
    ptrdiff_t old_ci = saveci(L, L->ci);
    lu_byte old_allowhooks = L->allowhook;
    ptrdiff_t old_errfunc = L->errfunc;
    L->errfunc = ef;
    int status = luaD_rawrunprotected(L, func, u);
    if (status != 0)
    {
        StkId oldtop = restorestack(L, old_top);
        luaF_close(L, oldtop);
        luaD_seterrorobj(L, status, oldtop);
        L->nCcalls = oldnCcalls;
        L->ci = restoreci(L, old_ci);
        L->base = L->ci->base;
        L->savedpc = L->ci->savedpc;
        L->allowhook = old_allowhooks;
        restore_stack_limit(L);
    }
    L->errfunc = old_errfunc;
    return status;
}

struct SParser
{
    ZIO* z;
    Mbuffer buff; // token buffer of the lexer
    const char* name;
};

static void f_parser(lua_State* L, void* ud)
{
    SParser* p = cast(SParser*, ud);
    luaC_checkGC(L);
    if (luaZ_lookahead(p->z) == LUA_SIGNATURE[0])
    {
        // Precompiled chunks are read by the binary-chunk loader, which this build does not have yet.
        luaO_pushfstring(L, "%s: binary chunks are not supported", p->name);
        luaD_throw(L, LUA_ERRSYNTAX);
    }
    Proto* tf = luaY_parser(L, p->z, &p->buff, p->name);
    Closure* cl = luaF_newLclosure(L, tf->nups, hvalue(gt(L)));
    cl->l.p = tf;
    for (int i = 0; i < tf->nups; i++)
        cl->l.upvals[i] = luaF_newupval(L);
    setclvalue(L, L->top, cl);
    incr_top(L);
}

int luaD_protectedparser(lua_State* L, ZIO* z, const char* name)
{
    SParser p;
    p.z = z;
    p.name = name;
    luaZ_initbuffer(L, &p.buff);
    int status = luaD_pcall(L, f_parser, &p, savestack(L, L->top), L->errfunc);
    luaZ_freebuffer(L, &p.buff);
    return status;
}
