// The VM state: threads, call records and the global state they share.
#pragma once

#include "lobject.h"
#include "ltm.h"
#include "lzio.h"

struct lua_longjmp; // error-recovery record, defined by the call machinery

// Slots beyond the usable stack limit, never counted as free space.
#define EXTRA_STACK 30
#define BASIC_CI_SIZE 8
#define BASIC_STACK_SIZE (2 * LUA_MINSTACK)

#define gt(L) (&L->l_gt)
#define registry(L) (&G(L)->l_registry)

struct stringtable
{
    GCObject** hash;
    lu_int32 nuse; // number of strings
    int size;      // number of buckets
};

// One record per active call.
struct CallInfo
{
    StkId base; // first slot of the frame
    StkId func; // slot of the called function
    StkId top;  // top limit of the frame
    const Instruction* savedpc;
    int nresults;  // results wanted, -1 for all
    int tailcalls; // tail calls made in this frame
};

#define curr_func(L) (clvalue(L->ci->func))
#define ci_func(ci) (clvalue((ci)->func))
#define f_isLua(ci) (!ci_func(ci)->c.isC)
#define isLua(ci) (ttisfunction((ci)->func) && f_isLua(ci))

struct global_State
{
    stringtable strt;
    lua_Alloc frealloc;
    void* ud;
    lu_byte currentwhite;
    lu_byte gcstate;
    int sweepstrgc;   // next string bucket to sweep
    GCObject* rootgc; // list of all objects
    GCObject** sweepgc;
    GCObject* gray;
    GCObject* grayagain;
    GCObject* weak;
    GCObject* tmudata; // last element of the ring of userdata awaiting finalization
    Mbuffer buff;      // scratch buffer for concatenation and loading
    lu_mem GCthreshold;
    lu_mem totalbytes;
    lu_mem estimate;
    lu_mem gcdept;
    int gcpause;
    int gcstepmul;
    lua_CFunction panic;
    TValue l_registry;
    lua_State* mainthread;
    UpVal uvhead;          // sentinel of the list of open upvalues of all threads
    Table* mt[NUM_TAGS];   // metatables of the basic types
    TString* tmname[TM_N]; // metamethod event names
};

struct lua_State
{
    CommonHeader;
    lu_byte status;
    StkId top;  // first free slot
    StkId base; // base of the running frame
    global_State* l_G;
    CallInfo* ci;
    const Instruction* savedpc;
    StkId stack_last; // last usable slot
    StkId stack;
    CallInfo* end_ci;
    CallInfo* base_ci;
    int stacksize;
    int size_ci;
    unsigned short nCcalls; // nested native calls and syntax levels
    lu_byte hookmask;
    lu_byte allowhook;
    int basehookcount;
    int hookcount;
    lua_Hook hook;
    const void* const* dispatch; // the interpreter's table for this hook mask (luaV_updatedispatch)
    TValue l_gt;                 // globals table
    TValue env;                  // scratch environment value
    GCObject* openupval;
    GCObject* gclist;
    lua_longjmp* errorJmp;
    ptrdiff_t errfunc;
};

#define G(L) (L->l_G)

union GCObject
{
    GCheader gch;
    TString ts;
    Udata u;
    Closure cl;
    Table h;
    Proto p;
    UpVal uv;
    lua_State th;
};

#define rawgco2ts(o) check_exp((o)->gch.tt == LUA_TSTRING, &((o)->ts))
#define gco2ts(o) (&rawgco2ts(o)->tsv)
#define rawgco2u(o) check_exp((o)->gch.tt == LUA_TUSERDATA, &((o)->u))
#define gco2u(o) (&rawgco2u(o)->uv)
#define gco2cl(o) check_exp((o)->gch.tt == LUA_TFUNCTION, &((o)->cl))
#define gco2h(o) check_exp((o)->gch.tt == LUA_TTABLE, &((o)->h))
#define gco2p(o) check_exp((o)->gch.tt == LUA_TPROTO, &((o)->p))
#define gco2uv(o) check_exp((o)->gch.tt == LUA_TUPVAL, &((o)->uv))
#define ngcotouv(o) check_exp((o) == NULL || (o)->gch.tt == LUA_TUPVAL, &((o)->uv))
#define gco2th(o) check_exp((o)->gch.tt == LUA_TTHREAD, &((o)->th))

#define obj2gco(v) (cast(GCObject*, (v)))

lua_State* luaE_newthread(lua_State* L);
void luaE_freethread(lua_State* L, lua_State* L1);
