/*
 * Runs calls and error recovery for a thread. `luaD_precall` builds a frame for a Lua or host
 * function, `luaD_poscall` moves the results back and pops the frame, and `luaD_call` joins them
 * with the VM. Errors unwind with `longjmp` to `lua_longjmp` records chained through
 * `L->errorJmp`; `luaD_rawrunprotected` and `luaD_pcall` catch them and restore the saved state.
 * The value stack and the CallInfo array grow by reallocation, so positions held across a possible
 * growth are kept as offsets (`savestack`/`restorestack`). Hooks, protected chunk loading and
 * coroutine resume/yield build on these pieces.
 */
#include "ldo.h"

#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include "ldebug.h"
#include "lfunc.h"
#include "lgc.h"
#include "lmem.h"
#include "lparser.h"
#include "lstring.h"
#include "ltm.h"
#include "lundump.h"
#include "lvm.h"

// Error-recovery record; records chain on the native stack, innermost first.
struct lua_longjmp
{
    // The enclosing record, which becomes current again when this one is left.
    lua_longjmp* previous;
    jmp_buf b;
    // `volatile`, so the code stored by `luaD_throw` before the `longjmp` is reliably read after
    // `setjmp` returns the second time.
    volatile int status;
};

// Puts the error value at `oldtop` and sets the top just above it. Memory and handler errors get
// fixed messages. Syntax and run-time errors copy down the message on the stack top, and any other
// code leaves the slot as it is.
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

// `growCI` may let the CallInfo array grow past `LUAI_MAXCALLS` while an overflow is handled. Once
// use drops back below the limit, the array shrinks to it so that the next overflow is detected
// again.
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

// Returns the thread to its base frame before the panic handler runs: all open upvalues are closed
// and the error object is placed at the base.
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

// Inside a protected run this jumps to the innermost record with the code. Otherwise it stores the
// status, lets the panic handler see the reset stack, and exits the process if the handler returns
// or none is set.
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

// `setjmp` returns 0 on entry, so `f` runs. A throw comes back with a nonzero return and skips the
// call. On both paths the record is popped, and the result is 0 or the thrown code.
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

// After the stack moved, every pointer into it is rebased by its distance from the old start: the
// top, the open upvalues, each frame's top/base/func, and the base.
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

// `newsize` is the usable size; `stack_last` marks it, with 1 + `EXTRA_STACK` spare slots beyond.
// The new slots are set to nil.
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

// `L->ci` keeps its index in the moved array, and `end_ci` is the last usable entry.
void luaD_reallocCI(lua_State* L, int newsize)
{
    CallInfo* oldci = L->base_ci;
    luaM_reallocvector(L, L->base_ci, L->size_ci, newsize, CallInfo);
    L->size_ci = newsize;
    L->ci = (L->ci - oldci) + L->base_ci;
    L->end_ci = L->base_ci + newsize - 1;
}

// Growth at least doubles the usable size, or adds `n` when that is more. With 40 usable slots,
// n=10 gives 80 and n=100 gives 140.
void luaD_growstack(lua_State* L, int n)
{
    int usable = cast_int(L->stack_last - L->stack);
    if (n <= usable)
        luaD_reallocstack(L, 2 * usable);
    else
        luaD_reallocstack(L, usable + n);
}

// Saves the frame state and installs `ef` as the handler while `func` runs protected. On error it
// closes upvalues above `old_top`, leaves the error object there and restores the call depth,
// frame, pc and hook flag. The previous handler is restored on both paths.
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

// `z` is the chunk input and `name` the chunk name.
struct SParser
{
    ZIO* z;
    Mbuffer buff; // token buffer of the lexer
    const char* name;
};

// Compiles the chunk into a prototype, wraps it in a closure whose environment is the thread's
// globals table and whose upvalues are all fresh, and pushes it.
static void f_parser(lua_State* L, void* ud)
{
    SParser* p = cast(SParser*, ud);
    luaC_checkGC(L);
    // The escape byte that starts the binary signature selects the chunk loader.
    int binary = luaZ_lookahead(p->z) == LUA_SIGNATURE[0];
    Proto* tf = binary ? luaU_undump(L, p->z, &p->buff, p->name) : luaY_parser(L, p->z, &p->buff, p->name);
    Closure* cl = luaF_newLclosure(L, tf->nups, hvalue(gt(L)));
    cl->l.p = tf;
    for (int i = 0; i < tf->nups; i++)
        cl->l.upvals[i] = luaF_newupval(L);
    setclvalue(L, L->top, cl);
    incr_top(L);
}

// The token buffer is freed whether parsing succeeded or failed, since `luaD_pcall` returns either
// way.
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

// The top and the frame top are saved as offsets because the hook may grow the stack. The hook
// gets at least `LUA_MINSTACK` free slots. A tail-return event reports `i_ci` 0, which
// `lua_getinfo` treats as a lost tail call.
void luaD_callhook(lua_State* L, int event, int line)
{
    lua_Hook hook = L->hook;
    if (hook == NULL || !L->allowhook)
        return;
    ptrdiff_t top = savestack(L, L->top);
    ptrdiff_t ci_top = savestack(L, L->ci->top);
    lua_Debug ar;
    ar.event = event;
    ar.currentline = line;
    ar.i_ci = (event == LUA_HOOKTAILRET) ? 0 : cast_int(L->ci - L->base_ci);
    luaD_checkstack(L, LUA_MINSTACK);
    L->ci->top = L->top + LUA_MINSTACK;
    lua_assert(L->ci->top <= L->stack_last);
    L->allowhook = 0; // no hooks inside a hook
    (*hook)(L, &ar);
    lua_assert(!L->allowhook);
    L->allowhook = 1;
    L->ci->top = restorestack(L, ci_top);
    L->top = restorestack(L, top);
}

// Fixed parameters of a vararg function move above the actual arguments; the extras stay below the base.
static StkId adjust_varargs(lua_State* L, Proto* p, int actual)
{
    // Example: two parameters and arguments a,b,c. a and b are copied above c and their old slots
    // set to nil, and base points at the copy of a. With one argument, a nil is pushed first to
    // make two.
    int nfixargs = p->numparams;
    for (; actual < nfixargs; ++actual)
        setnilvalue(L->top++);
    StkId fixed = L->top - actual;
    StkId base = L->top;
    for (int i = 0; i < nfixargs; i++)
    {
        setobjs2s(L, L->top++, fixed + i);
        setnilvalue(fixed + i);
    }
    return base;
}

// A non-function callee is called through its "__call" metamethod, the object becoming the first argument.
static StkId tryfuncTM(lua_State* L, StkId func)
{
    // The callee slot is kept as an offset, because `luaD_checkstack` may move the stack.
    const TValue* tm = luaT_gettmbyobj(L, func, TM_CALL);
    ptrdiff_t funcr = savestack(L, func);
    if (!ttisfunction(tm))
        luaG_typeerror(L, func, "call");
    TValue f = *tm;
    luaD_checkstack(L, 1);
    func = restorestack(L, funcr);
    // Shifts every value from `func` up by one, opening a slot where the metamethod goes beneath
    // the original object.
    for (StkId p = L->top; p > func; p--)
        setobjs2s(L, p, p - 1);
    incr_top(L);
    func = restorestack(L, funcr);
    setobj2s(L, func, &f);
    return func;
}

// Doubles the array. Passing `LUAI_MAXCALLS` raises "stack overflow" while the extra room still
// lets handlers run. A second overflow while above the limit becomes `LUA_ERRERR`.
static CallInfo* growCI(lua_State* L)
{
    if (L->size_ci > LUAI_MAXCALLS) // an overflow is being handled already
        luaD_throw(L, LUA_ERRERR);
    luaD_reallocCI(L, 2 * L->size_ci);
    if (L->size_ci > LUAI_MAXCALLS)
        luaG_runerror(L, "stack overflow"); // the grown array leaves room to handle this
    return ++L->ci;
}

static inline CallInfo* inc_ci(lua_State* L)
{
    return (L->ci == L->end_ci) ? growCI(L) : ++L->ci;
}

// For a Lua function this only sets up the frame and returns `PCRLUA` for the caller to run the
// VM. A host function is called here: its results are moved by `luaD_poscall` and `PCRC` is
// returned, while a negative return means it yielded (`PCRYIELD`).
int luaD_precall(lua_State* L, StkId func, int nresults)
{
    if (!ttisfunction(func))
        func = tryfuncTM(L, func);
    ptrdiff_t funcr = savestack(L, func);
    LClosure* cl = &clvalue(func)->l;
    // The caller's pc is stored in its frame before the new frame becomes current.
    L->ci->savedpc = L->savedpc;
    if (!cl->isC)
    {
        Proto* p = cl->p;
        // Room covers the frame plus the parameters that `adjust_varargs` may copy.
        luaD_checkstack(L, p->maxstacksize + p->numparams);
        func = restorestack(L, funcr);
        StkId base;
        if (!p->is_vararg)
        {
            base = func + 1;
            // Surplus arguments of a fixed-parameter function are dropped by lowering the top.
            if (L->top > base + p->numparams)
                L->top = base + p->numparams;
        }
        else
        {
            int nargs = cast_int(L->top - func) - 1;
            base = adjust_varargs(L, p, nargs);
            func = restorestack(L, funcr);
        }
        CallInfo* ci = inc_ci(L);
        luaD_enterframe(L, ci, func, base, p, nresults);
        lua_assert(ci->top <= L->stack_last);
        if (L->hookmask & LUA_MASKCALL)
        {
            L->savedpc++; // hooks assume pc is already incremented
            luaD_callhook(L, LUA_HOOKCALL, -1);
            L->savedpc--;
        }
        return PCRLUA;
    }
    luaD_checkstack(L, LUA_MINSTACK);
    CallInfo* ci = inc_ci(L);
    ci->func = restorestack(L, funcr);
    L->base = ci->base = ci->func + 1;
    ci->top = L->top + LUA_MINSTACK;
    lua_assert(ci->top <= L->stack_last);
    ci->nresults = nresults;
    ci->tailcalls = 0;
    if (L->hookmask & LUA_MASKCALL)
        luaD_callhook(L, LUA_HOOKCALL, -1);
    int n = (*curr_func(L)->c.f)(L);
    if (n < 0)
        return PCRYIELD;
    luaD_poscall(L, L->top - n);
    return PCRC;
}

// One return hook fires, then for a Lua frame one tail-return hook per lost tail call, counting
// `tailcalls` down. The result position is kept as an offset because hooks may grow the stack.
static StkId callrethooks(lua_State* L, StkId firstResult)
{
    ptrdiff_t fr = savestack(L, firstResult);
    luaD_callhook(L, LUA_HOOKRET, -1);
    if (f_isLua(L->ci))
    {
        while ((L->hookmask & LUA_MASKRET) && L->ci->tailcalls--) // one hook per lost tail call
            luaD_callhook(L, LUA_HOOKTAILRET, -1);
    }
    return restorestack(L, fr);
}

// Pops the frame, restores the caller's base and pc, and moves the results down to the callee's
// slot. The result is `wanted - LUA_MULTRET`, which is nonzero exactly when a fixed count was
// asked; `resume` uses this to reset the top.
int luaD_poscall(lua_State* L, StkId firstResult)
{
    if (L->hookmask & LUA_MASKRET)
        firstResult = callrethooks(L, firstResult);
    CallInfo* ci = L->ci--;
    StkId res = ci->func;
    int wanted = ci->nresults;
    L->base = (ci - 1)->base;
    L->savedpc = (ci - 1)->savedpc;
    L->top = luaD_moveresults(L, res, firstResult, wanted);
    return (wanted - LUA_MULTRET); // 0 when all results were wanted
}

// `nCcalls` counts nested native calls. Reaching the limit raises "C stack overflow". Further
// nesting up to one eighth beyond the limit is allowed so that handlers can run, and past that the
// error becomes `LUA_ERRERR`.
void luaD_call(lua_State* L, StkId func, int nResults)
{
    if (++L->nCcalls >= LUAI_MAXCCALLS)
    {
        if (L->nCcalls == LUAI_MAXCCALLS)
            luaG_runerror(L, "C stack overflow");
        else if (L->nCcalls >= (LUAI_MAXCCALLS + (LUAI_MAXCCALLS >> 3)))
            luaD_throw(L, LUA_ERRERR); // error while handling the overflow
    }
    if (luaD_precall(L, func, nResults) == PCRLUA)
        luaV_execute(L, 1);
    L->nCcalls--;
    luaC_checkGC(L);
}

// On a fresh start the function sits just below the first argument. A host function that returns
// at once finishes the resume without running the VM.
static void resume(lua_State* L, void* ud)
{
    StkId firstArg = cast(StkId, ud);
    CallInfo* ci = L->ci;
    if (L->status == 0)
    {
        lua_assert(ci == L->base_ci && firstArg > L->base);
        if (luaD_precall(L, firstArg - 1, LUA_MULTRET) != PCRLUA)
            return;
    }
    else
    {
        lua_assert(L->status == LUA_YIELD);
        L->status = 0;
        if (!f_isLua(ci))
        {
            // Yielded from a host function: the values given to resume are its results.
            if (luaD_poscall(L, firstArg))
                L->top = L->ci->top;
            if (L->ci == L->base_ci)
                return;
        }
        else // yielded inside a hook: continue the interrupted frame
            L->base = L->ci->base;
    }
    // The VM continues from the current frame index.
    luaV_execute(L, cast_int(L->ci - L->base_ci));
}

// Drops the frame's values and leaves the message on top; the coroutine's status is not changed.
static int resume_error(lua_State* L, const char* msg)
{
    L->top = L->ci->base;
    setsvalue2s(L, L->top, luaS_new(L, msg));
    incr_top(L);
    return LUA_ERRRUN;
}

// Resumes nested on this host thread; each one recurses on the native stack, so their depth is bounded.
static thread_local int nestedResumes = 0;

// After the checks, `resume` runs protected. An error marks the coroutine dead and leaves the
// error object on top. Otherwise the result is `L->status`: `LUA_YIELD` if it yielded and 0 if it
// finished.
int lua_resume(lua_State* L, int nargs)
{
    if (L->status != LUA_YIELD)
    {
        if (L->status != 0)
            return resume_error(L, "cannot resume dead coroutine");
        if (L->ci != L->base_ci)
            return resume_error(L, "cannot resume non-suspended coroutine");
    }
    // A fresh start needs the function below the arguments; a continuation needs only the values.
    if (nargs < 0 || nargs + (L->status == 0 ? 1 : 0) > L->top - L->base)
        return resume_error(L, "cannot resume coroutine without its function");
    if (nestedResumes >= LUAI_MAXCCALLS)
        return resume_error(L, "C stack overflow");
    lua_assert(L->errfunc == 0);
    nestedResumes++;
    int status = luaD_rawrunprotected(L, resume, L->top - nargs);
    nestedResumes--;
    if (status != 0)
    {
        L->status = cast_byte(status); // the coroutine is dead
        luaD_seterrorobj(L, status, L->top);
        L->ci->top = L->top;
    }
    else
        status = L->status;
    return status;
}

// A yield is allowed only when no native call is nested on this thread. The base is moved to the
// yielded values for the resumer to find. The -1 return is what `luaD_precall` treats as a yield.
int lua_yield(lua_State* L, int nresults)
{
    if (L->nCcalls > 0)
        luaG_runerror(L, "attempt to yield across metamethod/C-call boundary");
    L->base = L->top - nresults; // the values to hand to resume
    L->status = LUA_YIELD;
    return -1;
}
