/*
 * Creates and destroys the VM. lua_newstate allocates the main thread and the global state in one
 * block and gives every field a neutral value. It then runs f_luaopen under protection to build
 * the stack, globals table, registry, string table and name tables, and any failure there tears
 * the block down through close_state. Further threads come from luaE_newthread, share that global
 * state and are released by luaE_freethread. lua_close always closes through the main thread, so
 * the whole block is freed at once.
 */
#include "lstate.h"

#include "ldo.h"
#include "lfunc.h"
#include "lgc.h"
#include "llex.h"
#include "lmem.h"
#include "lstring.h"
#include "ltable.h"
#include "ltm.h"
#include "lvm.h"

// The main thread and the global state live in one block.
struct LG
{
    lua_State l;
    global_State g;
};

static void stack_init(lua_State* L1, lua_State* L)
{
    // Allocation goes through L, the creating thread, while the arrays belong to L1; for the main
    // thread both are the same.
    L1->base_ci = luaM_newvector(L, BASIC_CI_SIZE, CallInfo);
    L1->ci = L1->base_ci;
    L1->size_ci = BASIC_CI_SIZE;
    L1->end_ci = L1->base_ci + L1->size_ci - 1;
    L1->stack = luaM_newvector(L, BASIC_STACK_SIZE + EXTRA_STACK, TValue);
    L1->stacksize = BASIC_STACK_SIZE + EXTRA_STACK;
    for (int i = 0; i < L1->stacksize; i++)
        setnilvalue(L1->stack + i);
    L1->top = L1->stack;
    // The stack has BASIC_STACK_SIZE plus EXTRA_STACK slots, and stack_last sits EXTRA_STACK slots
    // before the end, so those spare slots never count as free space.
    L1->stack_last = L1->stack + (L1->stacksize - EXTRA_STACK) - 1;
    // Base frame: slot 0 is its function entry, the frame starts at slot 1.
    L1->ci->func = L1->top;
    setnilvalue(L1->top++);
    L1->base = L1->ci->base = L1->top;
    L1->ci->top = L1->top + LUA_MINSTACK;
    L1->ci->savedpc = NULL;
    L1->ci->nresults = 0;
    L1->ci->tailcalls = 0;
}

static void freestack(lua_State* L, lua_State* L1)
{
    luaM_freearray(L, L1->base_ci, L1->size_ci, CallInfo);
    luaM_freearray(L, L1->stack, L1->stacksize, TValue);
}

static void preinit_state(lua_State* L, global_State* g)
{
    L->l_G = g;
    L->stack = NULL;
    L->stacksize = 0;
    L->errorJmp = NULL;
    L->hook = NULL;
    L->hookmask = 0;
    // Chosen after hookmask is zeroed, since the dispatch table depends on the hook mask.
    luaV_updatedispatch(L);
    L->basehookcount = 0;
    L->allowhook = 1;
    L->hookcount = L->basehookcount;
    L->openupval = NULL;
    L->size_ci = 0;
    L->nCcalls = 0;
    L->status = 0;
    L->base_ci = L->ci = NULL;
    L->end_ci = NULL;
    L->savedpc = NULL;
    L->errfunc = 0;
    L->top = L->base = L->stack_last = NULL;
    L->gclist = NULL;
    setnilvalue(gt(L));
    setnilvalue(&L->env);
}

static void f_luaopen(lua_State* L, void*)
{
    global_State* g = G(L);
    stack_init(L, L);
    sethvalue(L, gt(L), luaH_new(L, 0, 2));
    sethvalue(L, registry(L), luaH_new(L, 0, 2));
    luaS_resize(L, MINSTRTABSIZE);
    luaT_init(L);
    luaX_init(L);
    // Kept fixed so that the out-of-memory message already exists and needs no allocation when
    // memory runs out.
    luaS_fix(luaS_newliteral(L, MEMERRMSG));
    // Replaces the zero threshold that held collection off during setup; the first cycle comes
    // once memory use reaches four times what setup took.
    g->GCthreshold = 4 * g->totalbytes;
}

static void close_state(lua_State* L)
{
    global_State* g = G(L);
    luaF_close(L, L->stack);
    luaC_freeall(L);
    luaS_freeall(L);
    luaZ_freebuffer(L, &g->buff);
    freestack(L, L);
    (*g->frealloc)(g->ud, reinterpret_cast<LG*>(L), sizeof(LG), 0);
}

lua_State* lua_newstate(lua_Alloc f, void* ud)
{
    void* block = (*f)(ud, NULL, 0, sizeof(LG));
    if (block == NULL)
        return NULL;
    LG* lg = static_cast<LG*>(block);
    lua_State* L = &lg->l;
    global_State* g = &lg->g;
    L->next = NULL;
    L->tt = LUA_TTHREAD;
    g->currentwhite = bitmask(WHITE0BIT);
    L->marked = luaC_white(g);
    // The main thread is marked fixed so the collector never frees it; it also heads rootgc below.
    set2bits(L->marked, FIXEDBIT, SFIXEDBIT);
    preinit_state(L, g);
    g->frealloc = f;
    g->ud = ud;
    g->mainthread = L;
    g->uvhead.u.l.prev = &g->uvhead;
    g->uvhead.u.l.next = &g->uvhead;
    g->GCthreshold = 0; // no collection while constructing
    g->strt.size = 0;
    g->strt.nuse = 0;
    g->strt.hash = NULL;
    setnilvalue(registry(L));
    luaZ_initbuffer(L, &g->buff);
    g->panic = NULL;
    g->gcstate = GCSpause;
    g->rootgc = obj2gco(L);
    g->sweepstrgc = 0;
    g->sweepgc = &g->rootgc;
    g->gray = NULL;
    g->grayagain = NULL;
    g->weak = NULL;
    g->tmudata = NULL;
    g->totalbytes = sizeof(LG);
    g->estimate = 0;
    g->gcdept = 0;
    g->gcpause = 200;
    g->gcstepmul = 200;
    for (int i = 0; i < NUM_TAGS; i++)
        g->mt[i] = NULL;
    for (int i = 0; i < TM_N; i++)
        g->tmname[i] = NULL;
    // f_luaopen allocates, so it runs protected; an error there unwinds to here and the partly
    // built state is freed.
    if (luaD_rawrunprotected(L, f_luaopen, NULL) != 0)
    {
        close_state(L);
        return NULL;
    }
    return L;
}

void lua_close(lua_State* L)
{
    L = G(L)->mainthread; // whichever thread was given, close the whole state
    luaF_close(L, L->stack);
    luaC_finalizeall(L); // every pending "__gc" finalizer, reachable or not
    L->errfunc = 0;
    close_state(L);
}

lua_CFunction lua_atpanic(lua_State* L, lua_CFunction panicf)
{
    lua_CFunction old = G(L)->panic;
    G(L)->panic = panicf;
    return old;
}

lua_State* luaE_newthread(lua_State* L)
{
    lua_State* L1 = cast(lua_State*, luaM_malloc(L, sizeof(lua_State)));
    luaC_link(L, obj2gco(L1), LUA_TTHREAD);
    preinit_state(L1, G(L));
    stack_init(L1, L);
    // The new thread starts with the creator's globals table and, below, its hook settings.
    setobj2n(L, gt(L1), gt(L));
    L1->hookmask = L->hookmask;
    // Recomputed because preinit_state chose the dispatch table for a zero mask.
    luaV_updatedispatch(L1);
    L1->basehookcount = L->basehookcount;
    L1->hook = L->hook;
    L1->hookcount = L1->basehookcount;
    lua_assert(iswhite(obj2gco(L1)));
    return L1;
}

void luaE_freethread(lua_State* L, lua_State* L1)
{
    luaF_close(L1, L1->stack); // live closures keep the values of its open upvalues
    lua_assert(L1->openupval == NULL);
    freestack(L, L1);
    // Memory goes back through L, the caller, not through L1, which is being freed.
    luaM_freemem(L, L1, sizeof(lua_State));
}
