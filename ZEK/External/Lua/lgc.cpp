// Object linking, barriers and final release. The incremental cycle (marking, sweeping, finalizers,
// weak tables) builds on these; until it exists no object is freed before the state closes.
#include "lgc.h"

#include "lfunc.h"
#include "lmem.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"

#define makewhite(g, x)                                                                                      \
    ((x)->gch.marked = cast_byte(((x)->gch.marked & ~(WHITEBITS | bitmask(BLACKBIT))) | luaC_white(g)))
#define black2gray(x) resetbit((x)->gch.marked, BLACKBIT)

void luaC_link(lua_State* L, GCObject* o, lu_byte tt)
{
    global_State* g = G(L);
    o->gch.next = g->rootgc;
    g->rootgc = o;
    o->gch.marked = luaC_white(g);
    o->gch.tt = tt;
}

void luaC_linkupval(lua_State* L, UpVal* uv)
{
    global_State* g = G(L);
    GCObject* o = obj2gco(uv);
    o->gch.next = g->rootgc;
    g->rootgc = o;
    if (isgray(o))
    {
        if (g->gcstate == GCSpropagate)
        {
            gray2black(o);
            luaC_barrier(L, uv, uv->v);
        }
        else
            makewhite(g, o);
    }
}

void luaC_barrierf(lua_State* L, GCObject* o, GCObject* v)
{
    global_State* g = G(L);
    (void)v;
    // Marking v during propagation belongs to the marking phase, which is not running here.
    lua_assert(g->gcstate != GCSpropagate);
    makewhite(g, o);
}

void luaC_barrierback(lua_State* L, Table* t)
{
    global_State* g = G(L);
    GCObject* o = obj2gco(t);
    lua_assert(isblack(o) && !isdead(g, o));
    black2gray(o);
    t->gclist = g->grayagain;
    g->grayagain = o;
}

void luaC_step(lua_State* L)
{
    // No incremental cycle yet: push the threshold out of reach so allocation does not call back.
    G(L)->GCthreshold = MAX_LUMEM;
}

static void freeobj(lua_State* L, GCObject* o)
{
    switch (o->gch.tt)
    {
        case LUA_TPROTO:
            luaF_freeproto(L, gco2p(o));
            break;
        case LUA_TFUNCTION:
            luaF_freeclosure(L, gco2cl(o));
            break;
        case LUA_TUPVAL:
            luaF_freeupval(L, gco2uv(o));
            break;
        case LUA_TTABLE:
            luaH_free(L, gco2h(o));
            break;
        case LUA_TTHREAD:
            lua_assert(gco2th(o) != L && gco2th(o) != G(L)->mainthread);
            luaE_freethread(L, gco2th(o));
            break;
        case LUA_TUSERDATA:
            luaM_freemem(L, o, sizeudata(gco2u(o)));
            break;
        default:
            lua_assert(0);
    }
}

void luaC_freeall(lua_State* L)
{
    global_State* g = G(L);
    GCObject* mt = obj2gco(g->mainthread);
    // Pop one object at a time, so that upvalues closed while freeing a thread are freed as well.
    for (;;)
    {
        GCObject* o = g->rootgc;
        if (o == mt)
        {
            o = mt->gch.next; // the userdata behind the main thread
            if (o == NULL)
                break;
            mt->gch.next = o->gch.next;
        }
        else
            g->rootgc = o->gch.next;
        freeobj(L, o);
    }
}
