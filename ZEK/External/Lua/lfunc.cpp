/*
 * Creates and frees prototypes, script and host closures, and upvalues, and tracks upvalues that
 * still point into a thread's stack. An open upvalue sits both on its thread's openupval list,
 * sorted from the highest stack slot down, and on a doubly linked global list headed at uvhead
 * that the collector walks. luaF_findupval adds to both lists; luaF_close takes upvalues off them
 * at scope exit, copies the slot's value into the upvalue and hands it to the collector's main
 * object list.
 */
#include "lfunc.h"

#include "lgc.h"
#include "lmem.h"
#include "lstate.h"

Closure* luaF_newCclosure(lua_State* L, int nelems, Table* e)
{
    Closure* c = cast(Closure*, luaM_malloc(L, sizeCclosure(nelems)));
    luaC_link(L, obj2gco(c), LUA_TFUNCTION);
    c->c.isC = 1;
    c->c.env = e;
    c->c.nupvalues = cast_byte(nelems);
    c->c.gclist = NULL;
    c->c.f = NULL;
    // Upvalue slots start as nil, since the collector marks each of them whenever it traverses the
    // closure.
    for (int i = 0; i < nelems; i++)
        setnilvalue(&c->c.upvalue[i]);
    return c;
}

Closure* luaF_newLclosure(lua_State* L, int nelems, Table* e)
{
    Closure* c = cast(Closure*, luaM_malloc(L, sizeLclosure(nelems)));
    luaC_link(L, obj2gco(c), LUA_TFUNCTION);
    c->l.isC = 0;
    c->l.env = e;
    c->l.nupvalues = cast_byte(nelems);
    c->l.gclist = NULL;
    // The prototype and upvalue pointers stay NULL until the caller fills them; the collector's
    // markobject skips null entries.
    c->l.p = NULL;
    while (nelems--)
        c->l.upvals[nelems] = NULL;
    return c;
}

UpVal* luaF_newupval(lua_State* L)
{
    UpVal* uv = luaM_new(L, UpVal);
    luaC_link(L, obj2gco(uv), LUA_TUPVAL);
    // Pointing v at its own storage marks the upvalue as closed; luaF_freeupval and the collector
    // tell open from closed by this test.
    uv->v = &uv->u.value;
    setnilvalue(uv->v);
    return uv;
}

UpVal* luaF_findupval(lua_State* L, StkId level)
{
    global_State* g = G(L);
    GCObject** pp = &L->openupval;
    UpVal* p;
    // The list runs by descending stack level, so the search stops at the first upvalue below
    // level and the new one is inserted there. Example: with open upvalues at slots 9, 5 and 2,
    // asking for 5 returns the existing one, asking for 4 inserts between 5 and 2.
    while (*pp != NULL && (p = ngcotouv(*pp))->v >= level)
    {
        if (p->v == level)
        {
            if (isdead(g, obj2gco(p))) // judged dead but reached again
                changewhite(obj2gco(p));
            return p;
        }
        pp = &p->next;
    }
    // The new upvalue is not put on rootgc; while open it is reached through the thread's list,
    // which sweeplist sweeps together with the thread.
    UpVal* uv = luaM_new(L, UpVal);
    uv->tt = LUA_TUPVAL;
    uv->marked = luaC_white(g);
    uv->v = level;
    uv->next = *pp; // thread's list, kept in stack order
    *pp = obj2gco(uv);
    uv->u.l.prev = &g->uvhead; // front of the global list
    uv->u.l.next = g->uvhead.u.l.next;
    uv->u.l.next->u.l.prev = uv;
    g->uvhead.u.l.next = uv;
    lua_assert(uv->u.l.next->u.l.prev == uv && uv->u.l.prev->u.l.next == uv);
    return uv;
}

static void unlinkupval(UpVal* uv)
{
    lua_assert(uv->u.l.next->u.l.prev == uv && uv->u.l.prev->u.l.next == uv);
    uv->u.l.next->u.l.prev = uv->u.l.prev;
    uv->u.l.prev->u.l.next = uv->u.l.next;
}

void luaF_freeupval(lua_State* L, UpVal* uv)
{
    if (uv->v != &uv->u.value) // still open: leave the global list first
        unlinkupval(uv);
    luaM_free(L, uv);
}

void luaF_close(lua_State* L, StkId level)
{
    global_State* g = G(L);
    // Works from the head of the list down, closing every upvalue at level or above and leaving
    // the lower ones open.
    while (luaF_hasopen(L, level))
    {
        UpVal* uv = ngcotouv(L->openupval);
        GCObject* o = obj2gco(uv);
        lua_assert(!isblack(o) && uv->v != &uv->u.value);
        L->openupval = uv->next;
        // One the collector has already judged dead is freed at once instead of being moved to
        // rootgc.
        if (isdead(g, o))
            luaF_freeupval(L, uv);
        else
        {
            unlinkupval(uv);
            // The slot's value is copied before v is retargeted; afterwards the stack slot can be
            // reused without affecting the upvalue.
            setobj(L, &uv->u.value, uv->v);
            uv->v = &uv->u.value;
            luaC_linkupval(L, uv);
        }
    }
}

Proto* luaF_newproto(lua_State* L)
{
    Proto* f = luaM_new(L, Proto);
    luaC_link(L, obj2gco(f), LUA_TPROTO);
    f->k = NULL;
    f->sizek = 0;
    f->p = NULL;
    f->sizep = 0;
    f->code = NULL;
    f->sizecode = 0;
    f->sizelineinfo = 0;
    f->sizeupvalues = 0;
    f->nups = 0;
    f->upvalues = NULL;
    f->numparams = 0;
    f->is_vararg = 0;
    f->maxstacksize = 0;
    f->callbytes = INT_MAX;
    f->lineinfo = NULL;
    f->sizelocvars = 0;
    f->locvars = NULL;
    f->linedefined = 0;
    f->lastlinedefined = 0;
    f->source = NULL;
    f->gclist = NULL;
    return f;
}

void luaF_freeproto(lua_State* L, Proto* f)
{
    // Only the arrays are freed; the nested prototypes and strings they point to are collected
    // objects of their own.
    luaM_freearray(L, f->code, f->sizecode, Instruction);
    luaM_freearray(L, f->p, f->sizep, Proto*);
    luaM_freearray(L, f->k, f->sizek, TValue);
    luaM_freearray(L, f->lineinfo, f->sizelineinfo, int);
    luaM_freearray(L, f->locvars, f->sizelocvars, LocVar);
    luaM_freearray(L, f->upvalues, f->sizeupvalues, TString*);
    luaM_free(L, f);
}

void luaF_freeclosure(lua_State* L, Closure* c)
{
    int size = (c->c.isC) ? sizeCclosure(c->c.nupvalues) : sizeLclosure(c->l.nupvalues);
    luaM_freemem(L, c, size);
}

const char* luaF_getlocalname(const Proto* f, int local_number, int pc)
{
    // The scan stops at the first variable whose startpc is past pc, so locvars is read as ordered
    // by startpc; local_number counts from 1 among the variables active at pc. Example: a [0,10),
    // b [2,5), c [6,10); at pc 7, number 2 skips b and yields c.
    for (int i = 0; i < f->sizelocvars && f->locvars[i].startpc <= pc; i++)
    {
        if (pc < f->locvars[i].endpc)
        {
            local_number--;
            if (local_number == 0)
                return getstr(f->locvars[i].varname);
        }
    }
    // Reached when fewer than local_number variables are active at pc.
    return NULL;
}
