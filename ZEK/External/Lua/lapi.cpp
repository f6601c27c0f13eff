/*
 * Implements the host-facing stack API of the script VM. Each entry turns an integer index into a
 * stack slot or pseudo-slot (registry, environment, globals, host upvalues) through index2adr_,
 * then reads, pushes or changes values relative to the running frame's base and top. A misused
 * index aborts the process through luaA_checkfailed, naming the API function, while other argument
 * checks use api_check. Functions that allocate run luaC_checkGC first. Stores of collectable
 * values into tables, closures or userdata are followed by a write barrier so the incremental
 * collector sees the new reference.
 */
#include "lapi.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ldebug.h"
#include "ldo.h"
#include "ldump.h"
#include "lfunc.h"
#include "lgc.h"
#include "lmem.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "ltm.h"
#include "lvm.h"

// Requires at least n values in the current frame, counted from base to top.
#define api_checknelems(L, n) api_check(L, (n) <= (L->top - L->base))
// An index that resolved to the shared nil object names no slot and must not be written.
#define api_checkvalidindex(L, i) api_check(L, (i) != luaO_nilobject)

// Aborts instead of raising a script error, so misuse cannot be caught by a protected call.
void luaA_checkfailed(const char* func, const char* condition)
{
    fprintf(stderr, "script VM: API misuse in %s: check '%s' failed\n", func, condition);
    fflush(stderr);
    abort();
}

// Index checks report the API function that was given the index.
#define index_check(e)                                                                                       \
    do                                                                                                       \
    {                                                                                                        \
        if (!(e))                                                                                            \
            luaA_checkfailed(apifunc, #e);                                                                   \
    } while (0)

// Passes the caller's name so a failed index check names the public API entry point.
#define index2adr(L, idx) index2adr_(L, idx, __func__)

// Stack slot or pseudo-slot of an index; the nil object for an acceptable index that holds no value.
static TValue* index2adr_(lua_State* L, int idx, const char* apifunc)
{
    // Positive indices count from the base, with 1 being base[0], and may reach the frame's
    // reserved top. Slots between the live top and that limit read as the nil object. For example,
    // with 2 live values and ci->top 20 slots above base, index 5 yields nil and index 21 aborts.
    if (idx > 0)
    {
        index_check(idx <= L->ci->top - L->base);
        TValue* o = L->base + (idx - 1);
        if (o >= L->top)
            return cast(TValue*, luaO_nilobject);
        return o;
    }
    // Negative non-pseudo indices count back from top, with -1 the last pushed value. Zero and
    // indices reaching below base abort.
    if (idx > LUA_REGISTRYINDEX)
    {
        index_check(idx != 0 && -idx <= L->top - L->base);
        return L->top + idx;
    }
    switch (idx)
    {
        case LUA_REGISTRYINDEX:
            return registry(L);
        case LUA_ENVIRONINDEX:
        {
            if (L->ci == L->base_ci) // no running function: the globals stand in
                return gt(L);
            Closure* func = curr_func(L);
            // The table is copied into a per-thread scratch slot so the caller gets a TValue
            // pointer; the next such lookup overwrites it.
            sethvalue(L, &L->env, func->c.env);
            return &L->env;
        }
        case LUA_GLOBALSINDEX:
            return gt(L);
        default:
        {
            if (L->ci == L->base_ci)
                return cast(TValue*, luaO_nilobject);
            Closure* func = curr_func(L);
            // Upvalue pseudo-indices lie below the globals index, and the subtraction maps the
            // first one to 1. Only host closures have them, and any number above their count reads
            // as nil.
            idx = LUA_GLOBALSINDEX - idx;
            return (func->c.isC && idx <= func->c.nupvalues) ? &func->c.upvalue[idx - 1]
                                                             : cast(TValue*, luaO_nilobject);
        }
    }
}

// Environment for new host closures and userdata: the running function's, or the globals.
static Table* getcurrenv(lua_State* L)
{
    if (L->ci == L->base_ci)
        return hvalue(gt(L));
    return curr_func(L)->c.env;
}

void luaA_pushobject(lua_State* L, const TValue* o)
{
    setobj2s(L, L->top, o);
    api_incr_top(L);
}

// A negative size succeeds with no change. Otherwise the stack grows and the frame limit rises so
// index2adr_ accepts the new slots. It never returns 0: an oversized request throws instead.
int lua_checkstack(lua_State* L, int size)
{
    if (size < 0)
        return 1;
    if ((L->top - L->base) + size > LUAI_MAXCSTACK)
        luaD_throw(L, LUA_ERRMEM); // a frame this large is treated as running out of memory
    luaD_checkstack(L, size);
    if (L->ci->top < L->top + size)
        L->ci->top = L->top + size;
    return 1;
}

// Moves the top n values in order. from's top drops first, and the values are then copied from
// positions that stay intact. Both threads must share one global state, and the target frame needs
// room for n.
void lua_xmove(lua_State* from, lua_State* to, int n)
{
    if (from == to)
        return;
    api_check(from, n >= 0);
    api_checknelems(from, n);
    api_check(from, G(from) == G(to));
    api_check(from, to->ci->top - to->top >= n);
    from->top -= n;
    for (int i = 0; i < n; i++)
    {
        setobj2s(to, to->top, from->top + i);
        to->top++;
    }
}

lua_State* lua_newthread(lua_State* L)
{
    // Collector work runs before the thread is made; pushing the new thread then keeps it
    // reachable.
    luaC_checkGC(L);
    lua_State* L1 = luaE_newthread(L);
    setthvalue(L, L->top, L1);
    api_incr_top(L);
    return L1;
}

int lua_gettop(lua_State* L)
{
    return cast_int(L->top - L->base);
}

// A non-negative idx sets the absolute size and fills new slots with nil. A negative idx makes
// that index the new top: -1 keeps everything, and -3 pops two.
void lua_settop(lua_State* L, int idx)
{
    if (idx >= 0)
    {
        api_check(L, idx <= L->stack_last - L->base);
        while (L->top < L->base + idx)
            setnilvalue(L->top++);
        L->top = L->base + idx;
    }
    else
    {
        api_check(L, -(idx + 1) <= (L->top - L->base));
        L->top += idx + 1;
    }
}

// Shifts every value above the slot down by one. Pseudo-indices are refused because they are not
// on the stack.
void lua_remove(lua_State* L, int idx)
{
    StkId p = index2adr(L, idx);
    api_checkvalidindex(L, p);
    api_check(L, p >= L->base && p < L->top);
    while (++p < L->top)
        setobjs2s(L, p - 1, p);
    L->top--;
}

// Moves values up one slot, using the free slot at top as scratch, then writes the former top
// value into the gap. The stack size is unchanged.
void lua_insert(lua_State* L, int idx)
{
    StkId p = index2adr(L, idx);
    api_checkvalidindex(L, p);
    api_check(L, p >= L->base && p < L->top);
    for (StkId q = L->top; q > p; q--)
        setobjs2s(L, q, q - 1);
    setobjs2s(L, p, L->top);
}

void lua_replace(lua_State* L, int idx)
{
    // Checked before resolution, because index2adr_ would otherwise hand back the globals table
    // here.
    if (idx == LUA_ENVIRONINDEX && L->ci == L->base_ci)
        luaG_runerror(L, "no calling environment");
    api_checknelems(L, 1);
    StkId o = index2adr(L, idx);
    api_checkvalidindex(L, o);
    // The running function's env field is replaced, not the scratch slot that index2adr_ returned.
    if (idx == LUA_ENVIRONINDEX)
    {
        Closure* func = curr_func(L);
        api_check(L, ttistable(L->top - 1));
        func->c.env = hvalue(L->top - 1);
        luaC_barrier(L, func, L->top - 1);
    }
    else
    {
        // Every lookup of a global needs a table there.
        api_check(L, idx != LUA_GLOBALSINDEX || ttistable(L->top - 1));
        setobj(L, o, L->top - 1);
        if (idx < LUA_GLOBALSINDEX) // an upvalue of the running host function
            luaC_barrier(L, curr_func(L), L->top - 1);
    }
    L->top--;
}

void lua_pushvalue(lua_State* L, int idx)
{
    setobj2s(L, L->top, index2adr(L, idx));
    api_incr_top(L);
}

int lua_type(lua_State* L, int idx)
{
    // An acceptable index with no value reports LUA_TNONE rather than nil.
    StkId o = index2adr(L, idx);
    return (o == luaO_nilobject) ? LUA_TNONE : ttype(o);
}

const char* lua_typename(lua_State*, int t)
{
    return luaT_typename(t);
}

int lua_iscfunction(lua_State* L, int idx)
{
    StkId o = index2adr(L, idx);
    return iscfunction(o);
}

int lua_isnumber(lua_State* L, int idx)
{
    // Strings that convert to a number also count; the converted copy in n is discarded.
    TValue n;
    const TValue* o = index2adr(L, idx);
    return tonumber(o, &n);
}

int lua_isstring(lua_State* L, int idx)
{
    int t = lua_type(L, idx);
    return (t == LUA_TSTRING || t == LUA_TNUMBER);
}

int lua_isuserdata(lua_State* L, int idx)
{
    const TValue* o = index2adr(L, idx);
    return (ttisuserdata(o) || ttislightuserdata(o));
}

int lua_rawequal(lua_State* L, int index1, int index2)
{
    StkId o1 = index2adr(L, index1);
    StkId o2 = index2adr(L, index2);
    return (o1 == luaO_nilobject || o2 == luaO_nilobject) ? 0 : luaO_rawequalObj(o1, o2);
}

int lua_equal(lua_State* L, int index1, int index2)
{
    StkId o1 = index2adr(L, index1);
    StkId o2 = index2adr(L, index2);
    return (o1 == luaO_nilobject || o2 == luaO_nilobject) ? 0 : equalobj(L, o1, o2);
}

int lua_lessthan(lua_State* L, int index1, int index2)
{
    StkId o1 = index2adr(L, index1);
    StkId o2 = index2adr(L, index2);
    return (o1 == luaO_nilobject || o2 == luaO_nilobject) ? 0 : luaV_lessthan(L, o1, o2);
}

lua_Number lua_tonumber(lua_State* L, int idx)
{
    TValue n;
    const TValue* o = index2adr(L, idx);
    // A value that converts to no number yields 0, which looks the same as a real 0; lua_isnumber
    // tells them apart.
    if (tonumber(o, &n))
        return nvalue(o);
    return 0;
}

lua_Integer lua_tointeger(lua_State* L, int idx)
{
    // The C cast truncates toward zero: 2.7 gives 2 and -2.7 gives -2.
    return cast(lua_Integer, lua_tonumber(L, idx));
}

int lua_toboolean(lua_State* L, int idx)
{
    const TValue* o = index2adr(L, idx);
    return !l_isfalse(o);
}

const char* lua_tolstring(lua_State* L, int idx, size_t* len)
{
    StkId o = index2adr(L, idx);
    if (!ttisstring(o))
    {
        if (!ttisnumber(o))
        {
            if (len != NULL)
                *len = 0;
            return NULL;
        }
        // A number is converted in place, so the stack slot itself becomes a string and later type
        // queries on that index see a string.
        luaC_checkGC(L);
        o = index2adr(L, idx);
        luaV_tostring(L, o);
    }
    if (len != NULL)
        *len = tsvalue(o)->len;
    return svalue(o);
}

size_t lua_objlen(lua_State* L, int idx)
{
    StkId o = index2adr(L, idx);
    switch (ttype(o))
    {
        case LUA_TSTRING:
            return tsvalue(o)->len;
        case LUA_TUSERDATA:
            return uvalue(o)->len;
        case LUA_TTABLE:
            return cast(size_t, luaH_getn(hvalue(o)));
        case LUA_TNUMBER:
            // A number reports the length of its text, converting the slot to a string as
            // lua_tolstring does.
            return luaV_tostring(L, o) ? tsvalue(o)->len : 0;
        default:
            return 0;
    }
}

lua_CFunction lua_tocfunction(lua_State* L, int idx)
{
    StkId o = index2adr(L, idx);
    return (!iscfunction(o)) ? NULL : clvalue(o)->c.f;
}

void* lua_touserdata(lua_State* L, int idx)
{
    StkId o = index2adr(L, idx);
    switch (ttype(o))
    {
        case LUA_TUSERDATA:
            // A full userdata's memory block starts just after its header.
            return (rawuvalue(o) + 1);
        case LUA_TLIGHTUSERDATA:
            return pvalue(o);
        default:
            return NULL;
    }
}

lua_State* lua_tothread(lua_State* L, int idx)
{
    StkId o = index2adr(L, idx);
    return (!ttisthread(o)) ? NULL : thvalue(o);
}

// Userdata give their memory block; values without identity, such as numbers, give NULL.
const void* lua_topointer(lua_State* L, int idx)
{
    StkId o = index2adr(L, idx);
    switch (ttype(o))
    {
        case LUA_TTABLE:
            return hvalue(o);
        case LUA_TFUNCTION:
            return clvalue(o);
        case LUA_TTHREAD:
            return thvalue(o);
        case LUA_TUSERDATA:
        case LUA_TLIGHTUSERDATA:
            return lua_touserdata(L, idx);
        default:
            return NULL;
    }
}

void lua_pushnil(lua_State* L)
{
    setnilvalue(L->top);
    api_incr_top(L);
}

void lua_pushnumber(lua_State* L, lua_Number n)
{
    setnvalue(L->top, n);
    api_incr_top(L);
}

void lua_pushinteger(lua_State* L, lua_Integer n)
{
    // Only the low 32 bits survive; the conversion goes through unsigned to keep it defined.
    setnvalue(L->top, cast(lua_Number, cast(uint32_t, cast(uint64_t, n))));
    api_incr_top(L);
}

void lua_pushlstring(lua_State* L, const char* s, size_t len)
{
    luaC_checkGC(L);
    setsvalue2s(L, L->top, luaS_newlstr(L, s, len));
    api_incr_top(L);
}

void lua_pushstring(lua_State* L, const char* s)
{
    if (s == NULL)
        lua_pushnil(L);
    else
        lua_pushlstring(L, s, strlen(s));
}

const char* lua_pushvfstring(lua_State* L, const char* fmt, va_list argp)
{
    luaC_checkGC(L);
    return luaO_pushvfstring(L, fmt, argp);
}

const char* lua_pushfstring(lua_State* L, const char* fmt, ...)
{
    luaC_checkGC(L);
    va_list argp;
    va_start(argp, fmt);
    const char* ret = luaO_pushvfstring(L, fmt, argp);
    va_end(argp);
    return ret;
}

// Pops n values into the new closure's upvalues, with the deepest becoming upvalue 1, then pushes
// the closure. The closure takes the running function's environment, or the globals at top level.
void lua_pushcclosure(lua_State* L, lua_CFunction fn, int n)
{
    luaC_checkGC(L);
    api_checknelems(L, n);
    api_check(L, n >= 0 && n <= UCHAR_MAX);
    Closure* cl = luaF_newCclosure(L, n, getcurrenv(L));
    cl->c.f = fn;
    L->top -= n;
    while (n--)
        setobj2n(L, &cl->c.upvalue[n], L->top + n);
    setclvalue(L, L->top, cl);
    api_incr_top(L);
}

void lua_pushboolean(lua_State* L, int b)
{
    setbvalue(L->top, (b != 0));
    api_incr_top(L);
}

void lua_pushlightuserdata(lua_State* L, void* p)
{
    setpvalue(L->top, p);
    api_incr_top(L);
}

int lua_pushthread(lua_State* L)
{
    setthvalue(L, L->top, L);
    api_incr_top(L);
    // Returns 1 only when L is the main thread.
    return (G(L)->mainthread == L);
}

void lua_gettable(lua_State* L, int idx)
{
    StkId t = index2adr(L, idx);
    api_checkvalidindex(L, t);
    api_checknelems(L, 1);
    luaV_gettable(L, t, L->top - 1, L->top - 1);
}

void lua_getfield(lua_State* L, int idx, const char* k)
{
    StkId t = index2adr(L, idx);
    api_checkvalidindex(L, t);
    // Needs one free slot within the frame for the result.
    api_check(L, L->top < L->ci->top);
    TValue key;
    setsvalue(L, &key, luaS_new(L, k));
    TValue tv = *t; // the pseudo-slot may be overwritten while the key is pushed
    L->top++;
    // The result slot is pushed as nil, and luaV_gettable then writes the looked-up value into it.
    setnilvalue(L->top - 1);
    luaV_gettable(L, &tv, &key, L->top - 1);
}

// Replaces the key at top with the raw value and runs no metamethods; the stack size is unchanged.
void lua_rawget(lua_State* L, int idx)
{
    StkId t = index2adr(L, idx);
    api_check(L, ttistable(t));
    api_checknelems(L, 1);
    setobj2s(L, L->top - 1, luaH_get(hvalue(t), L->top - 1));
}

void lua_rawgeti(lua_State* L, int idx, int n)
{
    StkId o = index2adr(L, idx);
    api_check(L, ttistable(o));
    setobj2s(L, L->top, luaH_getnum(hvalue(o), n));
    api_incr_top(L);
}

void lua_createtable(lua_State* L, int narray, int nrec)
{
    luaC_checkGC(L);
    api_check(L, L->top < L->ci->top);
    // Negative size hints are clamped to 0.
    sethvalue(L, L->top, luaH_new(L, narray < 0 ? 0 : narray, nrec < 0 ? 0 : nrec));
    api_incr_top(L);
}

int lua_getmetatable(lua_State* L, int objindex)
{
    const TValue* obj = index2adr(L, objindex);
    Table* mt;
    // Tables and full userdata carry their own metatable, and other types share one per type in
    // the global state. A missing value or no metatable pushes nothing and returns 0.
    switch (ttype(obj))
    {
        case LUA_TTABLE:
            mt = hvalue(obj)->metatable;
            break;
        case LUA_TUSERDATA:
            mt = uvalue(obj)->metatable;
            break;
        case LUA_TNONE:
            mt = NULL;
            break;
        default:
            mt = G(L)->mt[ttype(obj)];
            break;
    }
    if (mt == NULL)
        return 0;
    sethvalue(L, L->top, mt);
    api_incr_top(L);
    return 1;
}

void lua_getfenv(lua_State* L, int idx)
{
    StkId o = index2adr(L, idx);
    api_checkvalidindex(L, o);
    // Always pushes one value: the environment of a function or userdata, a thread's globals, or
    // nil.
    switch (ttype(o))
    {
        case LUA_TFUNCTION:
            sethvalue(L, L->top, clvalue(o)->c.env);
            break;
        case LUA_TUSERDATA:
            sethvalue(L, L->top, uvalue(o)->env);
            break;
        case LUA_TTHREAD:
            setobj2s(L, L->top, gt(thvalue(o)));
            break;
        default:
            setnilvalue(L->top);
            break;
    }
    api_incr_top(L);
}

void lua_settable(lua_State* L, int idx)
{
    api_checknelems(L, 2);
    StkId t = index2adr(L, idx);
    api_checkvalidindex(L, t);
    // Key and value are the two top values; they are popped after the store, which may run
    // metamethods.
    luaV_settable(L, t, L->top - 2, L->top - 1);
    L->top -= 2;
}

void lua_setfield(lua_State* L, int idx, const char* k)
{
    api_checknelems(L, 1);
    StkId t = index2adr(L, idx);
    api_checkvalidindex(L, t);
    TValue key;
    // The key is built from k and never pushed, so only the value is popped.
    setsvalue(L, &key, luaS_new(L, k));
    luaV_settable(L, t, &key, L->top - 1);
    L->top--;
}

void lua_rawset(lua_State* L, int idx)
{
    api_checknelems(L, 2);
    StkId t = index2adr(L, idx);
    api_check(L, ttistable(t));
    setobj2t(L, luaH_set(L, hvalue(t), L->top - 2), L->top - 1);
    // The table's cached flags are cleared because the new key may be a metamethod name.
    hvalue(t)->flags = 0;
    // A table the collector already finished is revisited because it now refers to a new value.
    luaC_barriert(L, hvalue(t), L->top - 1);
    L->top -= 2;
}

void lua_rawseti(lua_State* L, int idx, int n)
{
    api_checknelems(L, 1);
    StkId o = index2adr(L, idx);
    api_check(L, ttistable(o));
    setobj2t(L, luaH_setnum(L, hvalue(o), n), L->top - 1);
    luaC_barriert(L, hvalue(o), L->top - 1);
    L->top--;
}

int lua_setmetatable(lua_State* L, int objindex)
{
    api_checknelems(L, 1);
    TValue* obj = index2adr(L, objindex);
    api_checkvalidindex(L, obj);
    Table* mt;
    // A nil on top removes the metatable.
    if (ttisnil(L->top - 1))
        mt = NULL;
    else
    {
        api_check(L, ttistable(L->top - 1));
        mt = hvalue(L->top - 1);
    }
    switch (ttype(obj))
    {
        case LUA_TTABLE:
            hvalue(obj)->metatable = mt;
            if (mt)
                luaC_objbarriert(L, hvalue(obj), mt);
            break;
        case LUA_TUSERDATA:
            uvalue(obj)->metatable = mt;
            if (mt)
                luaC_objbarrier(L, rawuvalue(obj), mt);
            break;
        default:
            // Other types share a metatable per type, so this affects every value of that type.
            // The call always returns 1.
            G(L)->mt[ttype(obj)] = mt;
            break;
    }
    L->top--;
    return 1;
}

int lua_setfenv(lua_State* L, int idx)
{
    int res = 1;
    api_checknelems(L, 1);
    StkId o = index2adr(L, idx);
    api_checkvalidindex(L, o);
    api_check(L, ttistable(L->top - 1));
    // Returns 0 and stores nothing for values that have no environment; the table is popped in
    // every case.
    switch (ttype(o))
    {
        case LUA_TFUNCTION:
            clvalue(o)->c.env = hvalue(L->top - 1);
            break;
        case LUA_TUSERDATA:
            uvalue(o)->env = hvalue(L->top - 1);
            break;
        case LUA_TTHREAD:
            sethvalue(L, gt(thvalue(o)), hvalue(L->top - 1));
            break;
        default:
            res = 0;
            break;
    }
    // One barrier covers all three stores. For a thread it is the thread object that now refers to
    // the table.
    if (res)
        luaC_objbarrier(L, gcvalue(o), hvalue(L->top - 1));
    L->top--;
    return res;
}

// After a call that keeps all results, raises the frame limit to cover them so positive indices
// can reach them.
#define adjustresults(L, nres)                                                                               \
    {                                                                                                        \
        if (nres == LUA_MULTRET && L->top >= L->ci->top)                                                     \
            L->ci->top = L->top;                                                                             \
    }

// Fixed result counts must fit in the frame. For example, nargs 2 and nresults 5 require at least
// 3 free slots above top.
#define checkresults(L, na, nr) api_check(L, (nr) == LUA_MULTRET || (L->ci->top - L->top >= (nr) - (na)))

void lua_call(lua_State* L, int nargs, int nresults)
{
    api_checknelems(L, nargs + 1);
    checkresults(L, nargs, nresults);
    StkId func = L->top - (nargs + 1);
    luaD_call(L, func, nresults);
    adjustresults(L, nresults);
}

// Carries the call's arguments through luaD_pcall's single user-data pointer.
struct CallS
{
    StkId func;
    int nresults;
};

static void f_call(lua_State* L, void* ud)
{
    CallS* c = cast(CallS*, ud);
    luaD_call(L, c->func, c->nresults);
}

int lua_pcall(lua_State* L, int nargs, int nresults, int errfunc)
{
    api_checknelems(L, nargs + 1);
    checkresults(L, nargs, nresults);
    ptrdiff_t func = 0;
    // errfunc is the handler's index, and 0 means no handler. It is kept as a stack offset, like
    // the function slot, so both survive stack reallocation.
    if (errfunc != 0)
    {
        StkId o = index2adr(L, errfunc);
        api_checkvalidindex(L, o);
        api_check(L, o >= L->base && o < L->top); // kept as a stack offset: a pseudo-slot has none
        func = savestack(L, o);
    }
    CallS c;
    c.func = L->top - (nargs + 1);
    c.nresults = nresults;
    int status = luaD_pcall(L, f_call, &c, savestack(L, c.func), func);
    adjustresults(L, nresults);
    return status;
}

int lua_load(lua_State* L, lua_Reader reader, void* data, const char* chunkname)
{
    // A null chunk name becomes "?". Parsing runs protected and its status is returned.
    if (!chunkname)
        chunkname = "?";
    ZIO z;
    luaZ_init(L, &z, reader, data);
    return luaD_protectedparser(L, &z, chunkname);
}

int lua_dump(lua_State* L, lua_Writer writer, void* data)
{
    api_checknelems(L, 1);
    const TValue* o = L->top - 1;
    // Only script functions have a prototype to write; the function stays on the stack.
    if (isLfunction(o))
        return luaU_dump(L, clvalue(o)->l.p, writer, data, 0);
    return 1; // nothing to write for anything else
}

int lua_status(lua_State* L)
{
    return L->status;
}

int lua_gc(lua_State* L, int what, int data)
{
    global_State* g = G(L);
    switch (what)
    {
        case LUA_GCSTOP:
            // The largest possible threshold keeps automatic steps from ever triggering.
            g->GCthreshold = MAX_LUMEM;
            return 0;
        case LUA_GCRESTART:
            // A threshold equal to current usage makes the next check start collecting.
            g->GCthreshold = g->totalbytes;
            return 0;
        case LUA_GCCOLLECT:
            luaC_fullgc(L);
            return 0;
        case LUA_GCCOUNT:
            // COUNT gives kilobytes and COUNTB the remaining bytes. For example, 5000 bytes gives
            // 4 and 904.
            return cast_int(g->totalbytes >> 10);
        case LUA_GCCOUNTB:
            return cast_int(g->totalbytes & 0x3ff);
        case LUA_GCSTEP:
        {
            // Signed: a negative size lifts the threshold above the bytes in use, so no step runs.
            long long t = cast(long long, g->totalbytes) - cast(long long, data) * 1024;
            // For example, 100000 bytes in use with data 10 sets the threshold to 89760. Steps
            // then run while the threshold stays at or below usage, and the call returns 1 when a
            // cycle ended.
            g->GCthreshold = (t > 0) ? cast(lu_mem, t) : 0;
            while (g->GCthreshold <= g->totalbytes)
            {
                luaC_step(L);
                if (g->gcstate == GCSpause)
                    break; // the end of a cycle
            }
            return (g->gcstate == GCSpause) ? 1 : 0;
        }
        case LUA_GCSETPAUSE:
        {
            // Both setters return the previous value.
            int res = g->gcpause;
            g->gcpause = data;
            return res;
        }
        case LUA_GCSETSTEPMUL:
        {
            int res = g->gcstepmul;
            g->gcstepmul = data;
            return res;
        }
        default:
            return -1;
    }
}

int lua_error(lua_State* L)
{
    api_checknelems(L, 1);
    // Raises the value on top as the error; luaG_errormsg does not return.
    luaG_errormsg(L);
}

int lua_next(lua_State* L, int idx)
{
    StkId t = index2adr(L, idx);
    api_check(L, ttistable(t));
    // The previous key must be at top, or nil to start. On success luaH_next writes the next key
    // there and its value above it, so both stay pushed.
    int more = luaH_next(L, hvalue(t), L->top - 1);
    if (more)
        api_incr_top(L) else L->top -= 1; // no more elements: the key goes
    return more;
}

void lua_concat(lua_State* L, int n)
{
    api_checknelems(L, n);
    // The n top values are joined into one. An n of 1 leaves the value as is, and 0 pushes the
    // empty string. The last argument is the zero-based position of the top value.
    if (n >= 2)
    {
        luaC_checkGC(L);
        luaV_concat(L, n, cast_int(L->top - L->base) - 1);
        L->top -= (n - 1);
    }
    else if (n == 0)
    {
        setsvalue2s(L, L->top, luaS_newlstr(L, "", 0));
        api_incr_top(L);
    }
}

void* lua_newuserdata(lua_State* L, size_t size)
{
    luaC_checkGC(L);
    api_check(L, L->top < L->ci->top);
    Udata* u = luaS_newudata(L, size, getcurrenv(L));
    setuvalue(L, L->top, u);
    api_incr_top(L);
    // The userdata takes the current environment and stays on the stack. The returned pointer is
    // the block just past the header.
    return u + 1;
}

static const char* aux_upvalue(StkId fi, int n, TValue** val)
{
    // NULL means not a function or no such upvalue, and val is then left untouched. Host closure
    // upvalues report "". Script upvalues report their name when the prototype recorded one, else
    // "".
    if (!ttisfunction(fi))
        return NULL;
    Closure* f = clvalue(fi);
    if (f->c.isC)
    {
        if (!(1 <= n && n <= f->c.nupvalues))
            return NULL;
        *val = &f->c.upvalue[n - 1];
        return "";
    }
    Proto* p = f->l.p;
    if (!(1 <= n && n <= f->l.nupvalues))
        return NULL;
    *val = f->l.upvals[n - 1]->v;
    return (n <= p->sizeupvalues) ? getstr(p->upvalues[n - 1]) : "";
}

const char* lua_getupvalue(lua_State* L, int funcindex, int n)
{
    TValue* val = NULL;
    const char* name = aux_upvalue(index2adr(L, funcindex), n, &val);
    // Pushes a value only when the upvalue exists.
    if (name)
    {
        setobj2s(L, L->top, val);
        api_incr_top(L);
    }
    return name;
}

const char* lua_setupvalue(lua_State* L, int funcindex, int n)
{
    TValue* val = NULL;
    StkId fi = index2adr(L, funcindex);
    api_checknelems(L, 1);
    const char* name = aux_upvalue(fi, n, &val);
    // The value is popped only when the upvalue exists; otherwise the stack is left as it was.
    if (name)
    {
        L->top--;
        setobj(L, val, L->top);
        luaC_barrier(L, clvalue(fi), L->top);
    }
    return name;
}

#undef api_checknelems
#undef api_checkvalidindex
#undef index_check
#undef index2adr
#undef adjustresults
#undef checkresults
