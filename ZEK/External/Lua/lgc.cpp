// Incremental mark-and-sweep collector. Work is done in small steps interleaved with allocation; the
// atomic part at the end of marking re-examines threads, weak tables and open upvalues in one go, so
// stack stores and open upvalues need no write barrier.
#include "lgc.h"

#include <string.h>

#include "ldo.h"
#include "lfunc.h"
#include "lmem.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "ltm.h"

// Work units per step before scaling by gcstepmul, and also the byte slack given to the threshold
// between steps.
#define GCSTEPSIZE 1024u
// Objects visited per sweep step of the main object list.
#define GCSWEEPMAX 40
#define GCSWEEPCOST 10
// Cost charged for each finalizer run, also taken off the live estimate.
#define GCFINALIZECOST 100

// Clears the black bit and both white bits while keeping the others, so makewhite leaves exactly
// the current white set.
#define maskmarks cast_byte(~(bitmask(BLACKBIT) | WHITEBITS))
#define makewhite(g, x) ((x)->gch.marked = cast_byte(((x)->gch.marked & maskmarks) | luaC_white(g)))
// Gray is encoded as neither white nor black.
#define white2gray(x) reset2bits((x)->gch.marked, WHITE0BIT, WHITE1BIT)
#define black2gray(x) resetbit((x)->gch.marked, BLACKBIT)
// Strings hold no references, so a marked string is left gray and never queued.
#define stringmark(s) reset2bits((s)->tsv.marked, WHITE0BIT, WHITE1BIT)

#define isfinalized(u) testbit((u)->marked, FINALIZEDBIT)
#define markfinalized(u) l_setbit((u)->marked, FINALIZEDBIT)

#define markvalue(g, o)                                                                                      \
    {                                                                                                        \
        if (iscollectable(o) && iswhite(gcvalue(o)))                                                         \
            reallymarkobject(g, gcvalue(o));                                                                 \
    }

#define markobject(g, t)                                                                                     \
    {                                                                                                        \
        if ((t) != NULL && iswhite(obj2gco(t)))                                                              \
            reallymarkobject(g, obj2gco(t));                                                                 \
    }

// The next cycle starts once total bytes reach gcpause percent of the live estimate. Example:
// estimate 300000 and gcpause 200 give 3000 * 200 = 600000.
#define setthreshold(g) ((g)->GCthreshold = ((g)->estimate / 100) * (g)->gcpause)

static void removeentry(Node* n)
{
    lua_assert(ttisnil(gval(n)));
    if (iscollectable(gkey(n)))
        setttype(gkey(n), LUA_TDEADKEY); // keeps the pointer so 'next' still finds the slot
}

static void reallymarkobject(global_State* g, GCObject* o)
{
    // Called only on a white, live object; the mark macros test whiteness first.
    lua_assert(iswhite(o) && !isdead(g, o));
    white2gray(o);
    switch (o->gch.tt)
    {
        case LUA_TSTRING:
            return;
        case LUA_TUSERDATA:
        {
            Table* mt = gco2u(o)->metatable;
            gray2black(o); // userdata reach nothing but these two tables
            markobject(g, mt);
            markobject(g, gco2u(o)->env);
            return;
        }
        case LUA_TUPVAL:
        {
            UpVal* uv = gco2uv(o);
            markvalue(g, uv->v);
            if (uv->v == &uv->u.value) // closed; an open one stays gray for the atomic part
                gray2black(o);
            return;
        }
        // Objects with references go on the gray list through their own gclist field and are
        // blackened later, when propagatemark traverses them.
        case LUA_TFUNCTION:
            gco2cl(o)->c.gclist = g->gray;
            g->gray = o;
            break;
        case LUA_TTABLE:
            gco2h(o)->gclist = g->gray;
            g->gray = o;
            break;
        case LUA_TTHREAD:
            gco2th(o)->gclist = g->gray;
            g->gray = o;
            break;
        case LUA_TPROTO:
            gco2p(o)->gclist = g->gray;
            g->gray = o;
            break;
        default:
            lua_assert(0);
    }
}

static void markmt(global_State* g)
{
    for (int i = 0; i < NUM_TAGS; i++)
        markobject(g, g->mt[i]);
}

// Starts a cycle: empties the three work lists and grays the roots, which are the main thread, its
// globals, the registry and the per-type metatables.
static void markroot(lua_State* L)
{
    global_State* g = G(L);
    g->gray = NULL;
    g->grayagain = NULL;
    g->weak = NULL;
    markobject(g, g->mainthread);
    markvalue(g, gt(g->mainthread));
    markvalue(g, registry(L));
    markmt(g);
    g->gcstate = GCSpropagate;
}

// Returns nonzero when the table has a weak part (and so must stay gray).
static int traversetable(global_State* g, Table* h)
{
    int weakkey = 0;
    int weakvalue = 0;
    markobject(g, h->metatable);
    // Only a string __mode makes a table weak; any other value leaves it strong.
    const TValue* mode = gfasttm(g, h->metatable, TM_MODE);
    if (mode && ttisstring(mode))
    {
        weakkey = (strchr(svalue(mode), 'k') != NULL);
        weakvalue = (strchr(svalue(mode), 'v') != NULL);
    }
    // The mode may change between cycles, so the bits are recomputed every time.
    resetbits(h->marked, bit2mask(KEYWEAKBIT, VALUEWEAKBIT));
    if (weakkey || weakvalue)
    {
        h->marked |= cast_byte((weakkey << KEYWEAKBIT) | (weakvalue << VALUEWEAKBIT));
        h->gclist = g->weak;
        g->weak = obj2gco(h);
    }
    // With both parts weak nothing inside is marked; cleartable removes the dead entries after
    // marking.
    if (weakkey && weakvalue)
        return 1;
    if (!weakvalue)
    {
        for (int i = h->sizearray; i--;)
            markvalue(g, &h->array[i]);
    }
    for (int i = sizenode(h); i--;)
    {
        Node* n = gnode(h, i);
        // Nodes with nil values become dead keys during traversal, so strong tables shed them too.
        if (ttisnil(gval(n)))
            removeentry(n);
        else
        {
            if (!weakkey)
                markvalue(g, key2tval(n));
            if (!weakvalue)
                markvalue(g, gval(n));
        }
    }
    return weakkey || weakvalue;
}

static void traverseproto(global_State* g, Proto* f)
{
    markobject(g, f->source);
    for (int i = 0; i < f->sizek; i++)
        markvalue(g, &f->k[i]);
    for (int i = 0; i < f->sizeupvalues; i++)
        markobject(g, f->upvalues[i]);
    for (int i = 0; i < f->sizep; i++)
        markobject(g, f->p[i]);
    for (int i = 0; i < f->sizelocvars; i++)
        markobject(g, f->locvars[i].varname);
}

static void traverseclosure(global_State* g, Closure* cl)
{
    markobject(g, cl->c.env);
    if (cl->c.isC)
    {
        for (int i = 0; i < cl->c.nupvalues; i++)
            markvalue(g, &cl->c.upvalue[i]);
    }
    else
    {
        // A closure under construction may still lack its prototype or some upvalues.
        markobject(g, cl->l.p);
        for (int i = 0; i < cl->l.nupvalues; i++)
            markobject(g, cl->l.upvals[i]);
    }
}

static void checkstacksizes(lua_State* L, StkId max)
{
    // A thread handling a stack overflow keeps its oversized call records until it recovers.
    if (L->size_ci > LUAI_MAXCALLS)
        return;
    // Halves the call array when under a quarter is in use and it exceeds twice the basic size.
    // Example: 40 records with 8 in use (32 < 40) shrink to 20, provided 40 is above that floor.
    int ci_used = cast_int(L->ci - L->base_ci);
    if (4 * ci_used < L->size_ci && 2 * BASIC_CI_SIZE < L->size_ci)
        luaD_reallocCI(L, L->size_ci / 2);
    // max is the highest frame limit, so slots an active frame may still use count as in use.
    int s_used = cast_int(max - L->stack);
    if (4 * s_used < L->stacksize && 2 * (BASIC_STACK_SIZE + EXTRA_STACK) < L->stacksize)
        luaD_reallocstack(L, L->stacksize / 2);
}

static void traversestack(global_State* g, lua_State* l)
{
    markvalue(g, gt(l));
    // lim becomes the highest limit among the active frames, at least the stack top.
    StkId lim = l->top;
    for (CallInfo* ci = l->base_ci; ci <= l->ci; ci++)
    {
        if (lim < ci->top)
            lim = ci->top;
    }
    StkId o;
    for (o = l->stack; o < l->top; o++)
        markvalue(g, o);
    // Stale values above the top must not keep garbage alive once a frame grows over them.
    for (; o <= lim; o++)
        setnilvalue(o);
    checkstacksizes(l, lim);
}

// Traverses one gray object and returns its cost in work units.
static l_mem propagatemark(global_State* g)
{
    // Pops the head of the gray list; each case advances g->gray before traversing, since
    // traversal pushes new gray objects onto the same list.
    GCObject* o = g->gray;
    lua_assert(isgray(o));
    gray2black(o);
    switch (o->gch.tt)
    {
        case LUA_TTABLE:
        {
            Table* h = gco2h(o);
            g->gray = h->gclist;
            // A weak table stays gray, so writes to it need no barrier, and it remains on the weak
            // list that atomic traverses again.
            if (traversetable(g, h))
                black2gray(o);
            // Example: 4 array slots and 8 nodes cost 64 + 64 + 320 = 448 units.
            return 64 + 16 * h->sizearray + 40 * sizenode(h);
        }
        case LUA_TFUNCTION:
        {
            Closure* cl = gco2cl(o);
            g->gray = cl->c.gclist;
            traverseclosure(g, cl);
            return cl->c.isC ? sizeCclosure(cl->c.nupvalues) : sizeLclosure(cl->l.nupvalues);
        }
        case LUA_TTHREAD:
        {
            lua_State* th = gco2th(o);
            g->gray = th->gclist;
            // A thread is never left black: stack writes have no barrier, so every thread is
            // queued on grayagain for the atomic part.
            th->gclist = g->grayagain;
            g->grayagain = o;
            black2gray(o);
            traversestack(g, th);
            return sizeof(lua_State) + sizeof(TValue) * th->stacksize + sizeof(CallInfo) * th->size_ci;
        }
        case LUA_TPROTO:
        {
            Proto* p = gco2p(o);
            g->gray = p->gclist;
            traverseproto(g, p);
            return sizeof(Proto) + sizeof(Instruction) * p->sizecode + sizeof(Proto*) * p->sizep +
                   sizeof(TValue) * p->sizek + sizeof(int) * p->sizelineinfo +
                   sizeof(LocVar) * p->sizelocvars + sizeof(TString*) * p->sizeupvalues;
        }
        default:
            lua_assert(0);
            return 0;
    }
}

static size_t propagateall(global_State* g)
{
    size_t m = 0;
    while (g->gray)
        m += propagatemark(g);
    return m;
}

// True when the value refers to an object this cycle has not reached. Strings are values, not
// objects to a script, so they are never removed: they are marked instead.
static int iscleared(const TValue* o, int iskey)
{
    if (!iscollectable(o))
        return 0;
    if (ttisstring(o))
    {
        stringmark(rawtsvalue(o));
        return 0;
    }
    // As a value, a finalized userdata counts as cleared even though marktmu marked it, so weak
    // values drop objects awaiting finalization; as a key it stays.
    return iswhite(gcvalue(o)) || (ttisuserdata(o) && (!iskey && isfinalized(uvalue(o))));
}

static void cleartable(GCObject* l)
{
    while (l)
    {
        Table* h = gco2h(l);
        int weakkey = testbit(h->marked, KEYWEAKBIT);
        int weakvalue = testbit(h->marked, VALUEWEAKBIT);
        lua_assert(weakkey || weakvalue);
        // Only weak values are checked in the array part, since its keys are integers.
        if (weakvalue)
        {
            for (int i = h->sizearray; i--;)
            {
                TValue* o = &h->array[i];
                if (iscleared(o, 0))
                    setnilvalue(o);
            }
        }
        for (int i = sizenode(h); i--;)
        {
            Node* n = gnode(h, i);
            if (ttisnil(gval(n)))
                continue;
            // A node is dropped when either a weak key or a weak value has gone; nil-valued nodes
            // were already turned into dead keys during traversal.
            if ((weakkey && iscleared(key2tval(n), 1)) || (weakvalue && iscleared(gval(n), 0)))
            {
                setnilvalue(gval(n));
                removeentry(n);
            }
        }
        l = h->gclist;
    }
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
        case LUA_TSTRING:
            // Keeps the string table's count in step for checkSizes.
            G(L)->strt.nuse--;
            luaM_freemem(L, o, sizestring(gco2ts(o)));
            break;
        case LUA_TUSERDATA:
            luaM_freemem(L, o, sizeudata(gco2u(o)));
            break;
        default:
            lua_assert(0);
    }
}

#define sweepwholelist(L, p) sweeplist(L, p, MAX_LUMEM)

// Frees up to count dead objects of a list and repaints the survivors; returns where to continue.
static GCObject** sweeplist(lua_State* L, GCObject** p, lu_mem count)
{
    global_State* g = G(L);
    GCObject* curr;
    // count bounds the objects visited, live or dead; the returned link pointer lets the next call
    // resume where this one stopped.
    while ((curr = *p) != NULL && count-- > 0)
    {
        // A thread's open upvalues are not on rootgc, so they are swept in full each time the
        // thread itself is visited.
        if (curr->gch.tt == LUA_TTHREAD)
            sweepwholelist(L, &gco2th(curr)->openupval);
        // Dead means carrying the white of the previous cycle, flipped in atomic; fixed objects
        // survive regardless.
        if (isdead(g, curr) && !testbit(curr->gch.marked, FIXEDBIT))
        {
            *p = curr->gch.next;
            freeobj(L, curr);
        }
        else
        {
            lua_assert(!isdead(g, curr) || testbit(curr->gch.marked, FIXEDBIT));
            // Survivors get the current white, ready for the next cycle's marking.
            makewhite(g, curr);
            p = &curr->gch.next;
        }
    }
    return p;
}

static void checkSizes(lua_State* L)
{
    global_State* g = G(L);
    // Example: 1024 buckets holding 200 strings (under 256) are halved to 512, as long as 1024
    // exceeds twice the minimum size.
    if (g->strt.nuse < cast(lu_int32, g->strt.size / 4) && g->strt.size > MINSTRTABSIZE * 2)
        luaS_resize(L, g->strt.size / 2);
    if (luaZ_sizebuffer(&g->buff) > LUA_MINBUFFER * 2)
    {
        size_t newsize = luaZ_sizebuffer(&g->buff) / 2;
        luaZ_resizebuffer(L, &g->buff, newsize);
    }
}

static void callfinalizer(lua_State* L, void*)
{
    // The finalizer and its userdata argument were pushed by GCTM; no results are kept.
    luaD_call(L, L->top - 2, 0);
}

// Runs the finalizer of the first userdata of the ring, after putting it back among the live objects.
static void GCTM(lua_State* L)
{
    global_State* g = G(L);
    // tmudata is the ring's last element, so its next is the first: finalizers run in the order
    // the userdata were queued.
    GCObject* o = g->tmudata->gch.next;
    Udata* udata = rawgco2u(o);
    if (o == g->tmudata)
        g->tmudata = NULL;
    else
        g->tmudata->gch.next = udata->uv.next;
    // Back on the userdata list behind the main thread and in the current white; being marked
    // finalized, it is freed by a later sweep once unreachable and is never queued again.
    udata->uv.next = g->mainthread->next;
    g->mainthread->next = o;
    makewhite(g, o);
    // If the metatable has no __gc by now, only the relinking is done.
    const TValue* tm = fasttm(L, udata->uv.metatable, TM_GC);
    if (tm == NULL)
        return;
    lu_byte oldah = L->allowhook;
    lu_mem oldt = g->GCthreshold;
    L->allowhook = 0;
    g->GCthreshold = 2 * g->totalbytes; // no collection re-entered from the finalizer itself
    // Room for the finalizer and its argument.
    luaD_checkstack(L, 2);
    setobj2s(L, L->top, tm);
    setuvalue(L, L->top + 1, udata);
    L->top += 2;
    // Caught here only to restore both settings; the error then goes on to the surrounding protected call.
    int status = luaD_rawrunprotected(L, callfinalizer, NULL);
    L->allowhook = oldah;
    g->GCthreshold = oldt;
    if (status != 0)
        luaD_throw(L, status);
}

void luaC_callGCTM(lua_State* L)
{
    while (G(L)->tmudata)
        GCTM(L);
}

size_t luaC_separateudata(lua_State* L, int all)
{
    global_State* g = G(L);
    size_t deadmem = 0;
    // Userdata live on the list behind the main thread rather than directly on rootgc.
    GCObject** p = &g->mainthread->next;
    GCObject* curr;
    while ((curr = *p) != NULL)
    {
        Udata* u = rawgco2u(curr);
        // With all set, reached userdata are queued as well, as needed when closing the state.
        if (!(iswhite(curr) || all) || isfinalized(&u->uv))
            p = &curr->gch.next; // reached, or already queued once
        else if (fasttm(L, u->uv.metatable, TM_GC) == NULL)
        {
            markfinalized(&u->uv); // nothing to run: the sweep frees it
            p = &curr->gch.next;
        }
        else
        {
            // Their bytes are returned so atomic can leave them out of the live estimate.
            deadmem += sizeudata(&u->uv);
            markfinalized(&u->uv);
            *p = curr->gch.next;
            // Append to the ring; tmudata designates its last element.
            if (g->tmudata == NULL)
                g->tmudata = curr->gch.next = curr;
            else
            {
                // Inserted after the current last element, then made the new last.
                curr->gch.next = g->tmudata->gch.next;
                g->tmudata->gch.next = curr;
                g->tmudata = curr;
            }
        }
    }
    return deadmem;
}

static void marktmu(global_State* g)
{
    // Marks every queued userdata and all it reaches, so whatever a finalizer may touch survives
    // this sweep; makewhite comes first because reallymarkobject requires a white object.
    GCObject* last = g->tmudata;
    if (last == NULL)
        return;
    GCObject* u = last;
    do
    {
        u = u->gch.next;
        makewhite(g, u);
        reallymarkobject(g, u);
    } while (u != last);
}

static void remarkupvals(global_State* g)
{
    // Open upvalues reached earlier stayed gray and their stack slots may have changed since, so
    // their values are marked now.
    for (UpVal* uv = g->uvhead.u.l.next; uv != &g->uvhead; uv = uv->u.l.next)
    {
        lua_assert(uv->u.l.next->u.l.prev == uv && uv->u.l.prev->u.l.next == uv);
        if (isgray(obj2gco(uv)))
            markvalue(g, uv->v);
    }
}

static void atomic(lua_State* L)
{
    global_State* g = G(L);
    remarkupvals(g);
    propagateall(g);
    // Weak tables are traversed again, since entries may have been stored into them during
    // propagation.
    g->gray = g->weak; // weak tables are traversed again
    g->weak = NULL;
    lua_assert(!iswhite(obj2gco(g->mainthread)));
    // The running thread is marked here, as the roots may not reach it.
    markobject(g, L);
    // Metatables are marked again in case one was replaced during the cycle.
    markmt(g);
    propagateall(g);
    // Threads and back-barriered tables are traversed for the last time.
    g->gray = g->grayagain;
    g->grayagain = NULL;
    propagateall(g);
    // Separation comes after all other marking, so only unreached userdata are queued; marktmu
    // then keeps them alive for their finalizers.
    size_t udsize = luaC_separateudata(L, 0);
    marktmu(g);
    propagateall(g);
    // Weak tables are cleared last, once every survivor, resurrected userdata included, is marked.
    cleartable(g->weak);
    // After the flip, anything still in the old white is dead to the sweep, and new objects get
    // the new white.
    g->currentwhite = cast_byte(otherwhite(g));
    g->sweepstrgc = 0;
    g->sweepgc = &g->rootgc;
    g->gcstate = GCSsweepstring;
    g->estimate = g->totalbytes - udsize;
}

// Freed bytes leave the estimate of live bytes.
static void discount(global_State* g, lu_mem before)
{
    // Both differences are clamped at zero, so totalbytes above before or a small estimate cannot
    // wrap the unsigned values.
    lu_mem freed = before > g->totalbytes ? before - g->totalbytes : 0;
    g->estimate = g->estimate > freed ? g->estimate - freed : 0;
}

static l_mem singlestep(lua_State* L)
{
    global_State* g = G(L);
    switch (g->gcstate)
    {
        case GCSpause:
            markroot(L);
            return 0;
        case GCSpropagate:
            if (g->gray)
                return propagatemark(g);
            atomic(L);
            return 0;
        case GCSsweepstring:
        {
            lu_mem before = g->totalbytes;
            // One hash bucket per step, at a fixed cost.
            sweepwholelist(L, &g->strt.hash[g->sweepstrgc++]);
            if (g->sweepstrgc >= g->strt.size)
                g->gcstate = GCSsweep;
            discount(g, before);
            return GCSWEEPCOST;
        }
        case GCSsweep:
        {
            lu_mem before = g->totalbytes;
            // Up to GCSWEEPMAX objects, charged as if each cost GCSWEEPCOST.
            g->sweepgc = sweeplist(L, g->sweepgc, GCSWEEPMAX);
            if (*g->sweepgc == NULL)
            {
                checkSizes(L);
                g->gcstate = GCSfinalize;
            }
            discount(g, before);
            return GCSWEEPMAX * GCSWEEPCOST;
        }
        case GCSfinalize:
            if (g->tmudata)
            {
                GCTM(L);
                // The estimate is only lowered while it exceeds the cost, so it cannot wrap below
                // zero.
                if (g->estimate > GCFINALIZECOST)
                    g->estimate -= GCFINALIZECOST;
                return GCFINALIZECOST;
            }
            g->gcstate = GCSpause;
            // The debt is cleared together with the finished cycle.
            g->gcdept = 0;
            return 0;
        default:
            lua_assert(0);
            return 0;
    }
}

void luaC_step(lua_State* L)
{
    global_State* g = G(L);
#if defined(LUAI_GCSTRESS) && LUAI_GCSTRESS >= 2
    // Heaviest stress: a whole cycle at every check, so anything not anchored is freed at once.
    if (g->gcstate == GCSpause)
    {
        luaC_fullgc(L);
        g->GCthreshold = 0;
        return;
    }
#endif
    // 1024u / 100 is 10 in integer arithmetic, so gcstepmul 200 gives a budget of 2000 work units;
    // gcstepmul 0 gives 0, treated as unlimited.
    l_mem lim = cast(l_mem, (GCSTEPSIZE / 100) * cast(lu_mem, g->gcstepmul));
    if (lim <= 0)
        lim = PTRDIFF_MAX / 2; // no limit
    // Bytes allocated past the threshold become debt.
    if (g->totalbytes > g->GCthreshold)
        g->gcdept += g->totalbytes - g->GCthreshold;
    do
    {
        lim -= singlestep(L);
        // A call never carries work past the end of a cycle.
        if (g->gcstate == GCSpause)
            break;
    } while (lim > 0);
    if (g->gcstate != GCSpause)
    {
        // With little debt, the next step waits for GCSTEPSIZE more bytes; otherwise GCSTEPSIZE of
        // debt is paid off and the threshold is set at the current total, so the next check steps
        // again.
        if (g->gcdept < GCSTEPSIZE)
            g->GCthreshold = g->totalbytes + GCSTEPSIZE;
        else
        {
            g->gcdept -= GCSTEPSIZE;
            g->GCthreshold = g->totalbytes;
        }
    }
    else
        setthreshold(g);
#if defined(LUAI_GCSTRESS)
    g->GCthreshold = 0; // stress builds step at every check, to shake out missing barriers
#endif
}

void luaC_fullgc(lua_State* L)
{
    global_State* g = G(L);
    if (g->gcstate <= GCSpropagate)
    {
        // Abandon the marking so far: sweeping now only repaints, since nothing carries the dead white.
        g->sweepstrgc = 0;
        g->sweepgc = &g->rootgc;
        g->gray = NULL;
        g->grayagain = NULL;
        g->weak = NULL;
        g->gcstate = GCSsweepstring;
    }
    lua_assert(g->gcstate != GCSpause && g->gcstate != GCSpropagate);
    // The sweeps stop on reaching GCSfinalize; the userdata already queued are finalized in the
    // GCSfinalize state of the fresh cycle below.
    while (g->gcstate != GCSfinalize)
    {
        lua_assert(g->gcstate == GCSsweepstring || g->gcstate == GCSsweep);
        singlestep(L);
    }
    // A whole new cycle, marking through finalizing, runs to completion.
    markroot(L);
    while (g->gcstate != GCSpause)
        singlestep(L);
    setthreshold(g);
}

void luaC_barrierf(lua_State* L, GCObject* o, GCObject* v)
{
    global_State* g = G(L);
    lua_assert(isblack(o) && iswhite(v) && !isdead(g, v) && !isdead(g, o));
    lua_assert(g->gcstate != GCSfinalize && g->gcstate != GCSpause);
    // Tables use luaC_barrierback instead.
    lua_assert(ttype(&o->gch) != LUA_TTABLE);
    if (g->gcstate == GCSpropagate)
        reallymarkobject(g, v); // keep the invariant: black never points to white
    else
        makewhite(g, o); // sweeping: the holder is repainted anyway
}

void luaC_barrierback(lua_State* L, Table* t)
{
    global_State* g = G(L);
    GCObject* o = obj2gco(t);
    lua_assert(isblack(o) && !isdead(g, o));
    lua_assert(g->gcstate != GCSfinalize && g->gcstate != GCSpause);
    // Graying the table once costs less than marking every value stored into it.
    black2gray(o); // traversed again in the atomic part
    t->gclist = g->grayagain;
    g->grayagain = o;
}

void luaC_link(lua_State* L, GCObject* o, lu_byte tt)
{
    global_State* g = G(L);
    // New objects go at the head in the current white, which is never the dead one, so a sweep in
    // progress keeps them.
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
    // Gray means it was reached while open.
    if (isgray(o))
    {
        if (g->gcstate == GCSpropagate)
        {
            gray2black(o); // closed upvalues are black when reached
            // Its value may still be white; the barrier marks it so the now black upvalue does not
            // point to white.
            luaC_barrier(L, uv, uv->v);
        }
        else
        {
            // While sweeping, repainting keeps it from staying gray into the next cycle.
            makewhite(g, o);
            lua_assert(g->gcstate != GCSfinalize && g->gcstate != GCSpause);
        }
    }
}

static void callallgcTM(lua_State* L, void*)
{
    luaC_callGCTM(L);
}

void luaC_finalizeall(lua_State* L)
{
    // Every userdata with a finalizer is queued, reachable or not.
    luaC_separateudata(L, 1);
    L->errfunc = 0;
    // A finalizer's error only stops that finalizer; the rest still run.
    do
    {
        // After a finalizer error the call state is reset and the loop tries again; the failing
        // userdata was already taken off the ring, so the loop ends once the rest run without
        // error.
        L->ci = L->base_ci;
        L->base = L->top = L->ci->base;
        L->nCcalls = 0;
    } while (luaD_rawrunprotected(L, callallgcTM, NULL) != 0);
}

void luaC_freeall(lua_State* L)
{
    global_State* g = G(L);
    GCObject* mt = obj2gco(g->mainthread);
    // Pop one object at a time, so that upvalues closed while freeing a thread are freed as well.
    for (;;)
    {
        // The main thread itself is never freed here; objects linked behind it are unlinked from
        // there, and the loop ends when nothing is left behind it.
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

#undef GCSTEPSIZE
#undef GCSWEEPMAX
#undef GCSWEEPCOST
#undef GCFINALIZECOST
#undef maskmarks
#undef makewhite
#undef white2gray
#undef black2gray
#undef stringmark
#undef isfinalized
#undef markfinalized
#undef markvalue
#undef markobject
#undef setthreshold
#undef sweepwholelist
