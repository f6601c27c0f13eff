// Script state images. The writer walks the value graph depth first; every object gets a reference
// number the first time it is written and is referred to by that number afterwards. The reader checks
// every record against what the VM relies on (types, counts, code, stack and frame indexes) and fails
// with a message on anything damaged; both directions keep the collector stopped while they run.
#include "pluto.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "lauxlib.h"
#include "ldebug.h"
#include "ldo.h"
#include "lfunc.h"
#include "lgc.h"
#include "lmem.h"
#include "lobject.h"
#include "lopcodes.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "lvm.h"
#include "lzio.h"

namespace
{

// Tag of a record whose value is looked up in the permanents table by the key record that follows;
// it lies outside the script type tags.
enum : int32_t
{
    kTagPermanent = 101
};

// Native recursion per nesting level is bounded so that deep graphs and forged images cannot exhaust
// the host stack.
constexpr int kMaxDepth = 1500;
// The largest register frame of a function (as the code generator and verifier use it).
constexpr int kMaxFrame = 250;
// Stack slots of one saved coroutine: the deepest call chain times the largest frame.
constexpr uint64_t kMaxSlots = uint64_t(LUAI_MAXCALLS) * kMaxFrame;
// First step of ReadBlock; after this many bytes the step grows with the bytes already read.
constexpr size_t kReadChunk = 65536;

// Stack positions while an image is written or read.
constexpr int kPermanents = 1;
// Maps each object to its reference number (as a light userdata) while writing, and each number to
// its object while reading.
constexpr int kRefTable = 2;
constexpr int kPending = 3; // reading: prototypes whose record is not finished

// Raises the bare message with no position, so callers and tests can compare it exactly.
[[noreturn]] void Fail(lua_State* L, const char* msg)
{
    lua_pushstring(L, msg);
    lua_error(L);
    abort(); // lua_error does not return
}

void CheckStack(lua_State* L, int n)
{
    if (!lua_checkstack(L, n))
        Fail(L, "Stack overflow while persisting");
}

// Pushes any collectable object with an explicit tag, including prototypes and upvalues, which the
// public API cannot push.
void PushInternal(lua_State* L, GCObject* o, int tt)
{
    CheckStack(L, 1);
    setgcvalue_(L->top, o, tt);
    L->top++;
}

// The reference table: the registry's "pluto_reftbl" emptied for reuse, else a new table with weak keys.
void PushRefTable(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, "pluto_reftbl");
    // A registered table is used as is; each run empties it afterwards through EmptyTable.
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
}

// Removes every key: after the value is popped, a copy of the key is set to nil and the original
// key stays on the stack for lua_next, which allows clearing fields during traversal.
void EmptyTable(lua_State* L, int t)
{
    lua_pushnil(L);
    while (lua_next(L, t))
    {
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_pushnil(L);
        lua_rawset(L, t);
    }
}

// Stops the collector for its scope. A collector the caller had already stopped (threshold at
// MAX_LUMEM) stays stopped; any other is restarted on scope exit, also after an error caught by
// luaD_pcall inside the scope.
struct GCPause
{
    lua_State* L;
    bool wasStopped;
    explicit GCPause(lua_State* l) : L(l), wasStopped(G(l)->GCthreshold == MAX_LUMEM)
    {
        lua_gc(L, LUA_GCSTOP, 0);
    }
    ~GCPause()
    {
        if (!wasStopped)
            lua_gc(L, LUA_GCRESTART, 0);
    }
};

// ---------------------------------------------------------------------------------------------------
// Writing

struct WriteInfo
{
    // counter is the last reference number handed out; rootFlag stays 1 until the root's record
    // has begun, so the root is neither numbered nor looked up in the permanents; depth counts
    // nested Persist calls.
    lua_State* L;
    lua_Writer writer;
    void* ud;
    int32_t counter = 0;
    int32_t rootFlag = 1;
    int depth = 0;
};

// The writer's result is not checked here; BufferWriter keeps its own failure in tooBig, which
// ScriptPersist checks after the run.
void WriteBytes(WriteInfo* wi, const void* p, size_t n)
{
    wi->writer(wi->L, p, n, wi->ud);
}

// Host byte order; the exact-byte test expects little-endian.
void Write32(WriteInfo* wi, int32_t v)
{
    WriteBytes(wi, &v, 4);
}

void Write64(WriteInfo* wi, uint64_t v)
{
    WriteBytes(wi, &v, 8);
}

void WriteByte(WriteInfo* wi, uint8_t v)
{
    WriteBytes(wi, &v, 1);
}

// A missing name is written as length 0, so it reads back as an empty string instead of null.
void WriteName(WriteInfo* wi, const TString* s)
{
    if (!s)
    {
        Write32(wi, 0);
        return;
    }
    Write32(wi, int32_t(s->tsv.len));
    WriteBytes(wi, getstr(s), s->tsv.len);
}

void Persist(WriteInfo* wi);

// Runs the value's "__persist" rule; true when a restoring function was written in its place.
bool PersistSpecial(WriteInfo* wi, bool literalByDefault)
{
    lua_State* L = wi->L;
    CheckStack(L, 4);
    // The value is at -1; its metatable's __persist is fetched raw, so an __index on the metatable
    // is not consulted.
    if (!lua_getmetatable(L, -1))
        lua_pushnil(L);
    else
    {
        lua_pushliteral(L, "__persist");
        lua_rawget(L, -2);
        lua_remove(L, -2);
    }
    // nil: tables are written literally, userdata are refused; true writes literally, false
    // refuses; 0 marks a literal body that follows.
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        if (!literalByDefault)
            Fail(L, "Type not literally persistable by default");
        Write32(wi, 0);
        return false;
    }
    if (lua_isboolean(L, -1))
    {
        const bool allowed = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        if (!allowed)
            Fail(L, "Metatable forbade persistence");
        Write32(wi, 0);
        return false;
    }
    if (!lua_isfunction(L, -1))
        Fail(L, "__persist not nil, boolean, or function");
    // Calls __persist with the value; this runs script code mid-image, and any error it raises
    // ends the whole run through luaD_pcall.
    lua_pushvalue(L, -2);
    lua_call(L, 1, 1);
    if (!lua_isfunction(L, -1))
        Fail(L, "__persist function did not return a function");
    // 1 marks that only the restoring function follows; the reader calls it and uses its result.
    Write32(wi, 1);
    Persist(wi);
    // Pops the restoring function, leaving the original value on top as Persist expects.
    lua_pop(L, 1);
    return true;
}

void PersistTable(WriteInfo* wi)
{
    lua_State* L = wi->L;
    if (PersistSpecial(wi, true))
        return;
    CheckStack(L, 4);
    // Layout: the form word, then the metatable record (nil when none), then key and value
    // records, then a nil key that ends the list.
    if (!lua_getmetatable(L, -1))
        lua_pushnil(L);
    Persist(wi);
    lua_pop(L, 1);
    const int t = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, t))
    {
        // A copy of the key goes on top for Persist and is popped, so the original key stays for
        // lua_next and the value is on top next.
        lua_pushvalue(L, -2);
        Persist(wi);
        lua_pop(L, 1);
        Persist(wi);
        lua_pop(L, 1);
    }
    // The nil terminator; the reader stops at the first nil key.
    lua_pushnil(L);
    Persist(wi);
    lua_pop(L, 1);
}

void PersistUserdata(WriteInfo* wi)
{
    lua_State* L = wi->L;
    if (PersistSpecial(wi, false))
        return;
    // A userdata without a restorer is a 64-bit length and its raw bytes, then its metatable
    // record.
    const Udata* u = rawuvalue(L->top - 1);
    Write64(wi, u->uv.len);
    WriteBytes(wi, lua_touserdata(L, -1), u->uv.len);
    CheckStack(L, 2);
    if (!lua_getmetatable(L, -1))
        lua_pushnil(L);
    Persist(wi);
    lua_pop(L, 1);
}

void PersistFunction(WriteInfo* wi)
{
    lua_State* L = wi->L;
    Closure* cl = clvalue(L->top - 1);
    // Host functions are refused here unless the permanents table mapped them earlier in Persist.
    if (cl->c.isC)
        Fail(L, "Attempt to persist a C function");
    // Layout: upvalue count, prototype record, one record per upvalue object, environment record,
    // then the prototype's debug info.
    const int n = cl->l.nupvalues;
    WriteByte(wi, uint8_t(n));
    Proto* p = cl->l.p;
    PushInternal(L, obj2gco(p), LUA_TPROTO);
    Persist(wi);
    lua_pop(L, 1);
    for (int i = 0; i < n; i++)
    {
        // Upvalue objects, not their values, are written, so closures sharing an upvalue share one
        // reference number and read back sharing one upvalue.
        PushInternal(L, obj2gco(cl->l.upvals[i]), LUA_TUPVAL);
        Persist(wi);
        lua_pop(L, 1);
    }
    CheckStack(L, 3);
    lua_getfenv(L, -1);
    // The globals table is written as nil; the reader then leaves the closure with the reading
    // state's own globals.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    if (lua_equal(L, -1, -2))
    {
        lua_pop(L, 2);
        lua_pushnil(L);
    }
    else
        lua_pop(L, 1);
    Persist(wi);
    lua_pop(L, 1);

    // Debug info travels with each function, so a prototype shared by several closures has it
    // written once per closure.
    WriteName(wi, p->source);
    Write32(wi, p->sizelineinfo);
    for (int i = 0; i < p->sizelineinfo; i++)
        Write32(wi, p->lineinfo[i]);
    Write32(wi, p->sizeupvalues);
    for (int i = 0; i < p->sizeupvalues; i++)
        WriteName(wi, p->upvalues[i]);
    Write32(wi, p->sizelocvars);
    for (int i = 0; i < p->sizelocvars; i++)
    {
        WriteName(wi, p->locvars[i].varname);
        Write32(wi, p->locvars[i].startpc);
        Write32(wi, p->locvars[i].endpc);
    }
}

void PersistProto(WriteInfo* wi)
{
    lua_State* L = wi->L;
    Proto* p = ptvalue(L->top - 1);
    // Layout: constants, nested prototypes, code words, then upvalue count, parameter count,
    // vararg flags and frame size as single bytes.
    Write32(wi, p->sizek);
    for (int i = 0; i < p->sizek; i++)
    {
        CheckStack(L, 1);
        setobj2s(L, L->top, &p->k[i]);
        L->top++;
        Persist(wi);
        lua_pop(L, 1);
    }
    Write32(wi, p->sizep);
    for (int i = 0; i < p->sizep; i++)
    {
        PushInternal(L, obj2gco(p->p[i]), LUA_TPROTO);
        Persist(wi);
        lua_pop(L, 1);
    }
    Write32(wi, p->sizecode);
    for (int i = 0; i < p->sizecode; i++)
    {
        Instruction ins = p->code[i];
        // SETLIST with C = 0 is followed by a block-number word instead of an instruction.
        const bool listBlock = GET_VMOPCODE(ins) == OP_SETLIST && GETARG_C(ins) == 0;
        // Converts the VM's specialised opcode to its public form; the reader specialises again
        // after checking the code.
        SET_OPCODE(ins, GET_OPCODE(ins)); // images hold the public forms
        WriteBytes(wi, &ins, 4);
        if (listBlock && i + 1 < p->sizecode)
            WriteBytes(wi, &p->code[++i], 4); // a block number, not an instruction: as it is
    }
    WriteByte(wi, p->nups);
    WriteByte(wi, p->numparams);
    WriteByte(wi, p->is_vararg);
    WriteByte(wi, p->maxstacksize);
}

void PersistThread(WriteInfo* wi)
{
    lua_State* L = wi->L;
    // Layout: stack slot count and each slot's value, then the frame count and each frame's base,
    // func, top, nresults and pc, then status, base, top and errfunc, then open upvalues with
    // their slots, ended by nil.
    lua_State* L1 = thvalue(L->top - 1);
    // A running thread's stack changes while it is being written.
    if (L1 == L)
        Fail(L, "Can't persist currently running thread");
    const uint64_t n = uint64_t(L1->top - L1->stack);
    Write64(wi, n);
    for (uint64_t i = 0; i < n; i++)
    {
        CheckStack(L, 1);
        setobj2s(L, L->top, L1->stack + i);
        L->top++;
        Persist(wi);
        lua_pop(L, 1);
    }
    // The count includes the base frame, which holds no function.
    Write64(wi, uint64_t(L1->ci - L1->base_ci) + 1);
    for (CallInfo* ci = L1->base_ci; ci <= L1->ci; ci++)
    {
        Write64(wi, uint64_t(ci->base - L1->stack));
        Write64(wi, uint64_t(ci->func - L1->stack));
        Write64(wi, uint64_t(ci->top - L1->stack));
        Write32(wi, ci->nresults);
        uint64_t pc = 0;
        // Only script frames have a pc; the top frame keeps it in L1->savedpc, the ones below in
        // their CallInfo. Other frames write 0.
        if (ci != L1->base_ci && ttisfunction(ci->func) && !clvalue(ci->func)->c.isC)
        {
            const Instruction* saved = ci == L1->ci ? L1->savedpc : ci->savedpc;
            pc = uint64_t(saved - clvalue(ci->func)->l.p->code);
        }
        Write64(wi, pc);
    }
    WriteByte(wi, L1->status);
    Write64(wi, uint64_t(L1->base - L1->stack));
    Write64(wi, uint64_t(L1->top - L1->stack));
    Write64(wi, uint64_t(int64_t(L1->errfunc)));
    // Walks the open upvalue list in its own order; the reader requires the slots to fall
    // strictly, one record after another.
    for (GCObject* o = L1->openupval; o != NULL; o = o->gch.next)
    {
        UpVal* uv = gco2uv(o);
        PushInternal(L, o, LUA_TUPVAL);
        Persist(wi);
        lua_pop(L, 1);
        // The stack slot the open upvalue points at, relative to the stack's start.
        Write64(wi, uint64_t(uv->v - L1->stack));
    }
    CheckStack(L, 1);
    lua_pushnil(L);
    Persist(wi);
    lua_pop(L, 1);
}

void Persist(WriteInfo* wi)
{
    lua_State* L = wi->L;
    // Bounds native recursion: every nesting level of the value graph takes several host frames.
    if (++wi->depth > kMaxDepth)
        Fail(L, "Values nested too deeply to persist");
    CheckStack(L, 4);
    const int type = ttype(L->top - 1);
    const bool internal = type == LUA_TPROTO || type == LUA_TUPVAL;

    // Any value seen before, scalars included, is written as 0 plus its 64-bit number.
    lua_pushvalue(L, -1);
    lua_rawget(L, kRefTable);
    if (!lua_isnil(L, -1))
    {
        Write32(wi, 0);
        Write64(wi, uint64_t(uintptr_t(lua_touserdata(L, -1))));
        lua_pop(L, 1);
        wi->depth--;
        return;
    }
    lua_pop(L, 1);
    // nil is never numbered: it is a reference to number 0, which the reader turns back into nil.
    if (type == LUA_TNIL)
    {
        Write32(wi, 0);
        Write64(wi, 0);
        wi->depth--;
        return;
    }
    // A new record: 1, its number, then either kTagPermanent and a key record, or its type and
    // body.
    Write32(wi, 1);
    // Every value but the root gets the next number before its body is written, so cycles back to
    // it resolve to a reference.
    if (!wi->rootFlag)
    {
        wi->counter++;
        lua_pushvalue(L, -1);
        lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(uint32_t(wi->counter))));
        lua_rawset(L, kRefTable);
    }
    Write32(wi, wi->counter);
    if (!wi->rootFlag)
    {
        lua_pushvalue(L, -1);
        // Prototypes and upvalues never reach script code, so they are looked up raw.
        if (internal)
            lua_rawget(L, kPermanents);
        else
            lua_gettable(L, kPermanents);
        if (!lua_isnil(L, -1))
        {
            // A permanent writes only its key, which is itself a full record.
            Write32(wi, kTagPermanent);
            Persist(wi);
            lua_pop(L, 1);
            wi->depth--;
            return;
        }
        lua_pop(L, 1);
    }
    // Cleared after the root's header, so the root alone skips numbering and the permanents
    // lookup.
    wi->rootFlag = 0;
    Write32(wi, type);
    switch (type)
    {
        case LUA_TBOOLEAN:
            Write32(wi, lua_toboolean(L, -1) ? 1 : 0);
            break;
        case LUA_TLIGHTUSERDATA:
        {
            void* p = lua_touserdata(L, -1);
            WriteBytes(wi, &p, 8);
            break;
        }
        case LUA_TNUMBER:
            Write32(wi, nvalue(L->top - 1));
            break;
        case LUA_TSTRING:
        {
            size_t len = 0;
            const char* s = lua_tolstring(L, -1, &len);
            Write64(wi, len);
            WriteBytes(wi, s, len);
            break;
        }
        case LUA_TTABLE:
            PersistTable(wi);
            break;
        case LUA_TFUNCTION:
            PersistFunction(wi);
            break;
        case LUA_TUSERDATA:
            PersistUserdata(wi);
            break;
        case LUA_TTHREAD:
            PersistThread(wi);
            break;
        case LUA_TPROTO:
            PersistProto(wi);
            break;
        case LUA_TUPVAL:
        {
            // An upvalue record holds its current value; whether it was open is written by the
            // thread that owns it.
            UpVal* uv = gco2uv(gcvalue(L->top - 1));
            CheckStack(L, 1);
            setobj2s(L, L->top, uv->v);
            L->top++;
            Persist(wi);
            lua_pop(L, 1);
            break;
        }
        default:
            Fail(L, "Value of unknown type cannot be persisted");
    }
    wi->depth--;
}

void PersistBody(lua_State*, void* ud)
{
    Persist(static_cast<WriteInfo*>(ud));
}

// ---------------------------------------------------------------------------------------------------
// Reading

struct ReadInfo
{
    // z is the input stream, buff a scratch buffer for strings and userdata bytes, refused the
    // record kinds to reject.
    lua_State* L;
    ZIO z;
    Mbuffer buff;
    int depth = 0;
    int refused = 0; // PLUTO_REFUSE_... bits
};

// luaZ_read returns how many bytes it could not supply, so any nonzero result means the image
// ended early.
void ReadBytes(ReadInfo* ri, void* b, size_t n)
{
    if (n != 0 && luaZ_read(&ri->z, b, n) != 0)
        Fail(ri->L, "Image is truncated");
}

int32_t Read32(ReadInfo* ri)
{
    int32_t v;
    ReadBytes(ri, &v, 4);
    return v;
}

uint64_t Read64(ReadInfo* ri)
{
    uint64_t v;
    ReadBytes(ri, &v, 8);
    return v;
}

uint8_t ReadByte(ReadInfo* ri)
{
    uint8_t v;
    ReadBytes(ri, &v, 1);
    return v;
}

// Negative counts are rejected so every loop and size computed from them stays non-negative.
int32_t ReadCount(ReadInfo* ri)
{
    const int32_t n = Read32(ri);
    if (n < 0)
        Fail(ri->L, "Image holds a negative count");
    return n;
}

// Reads len bytes into the scratch buffer, growing it only as the bytes arrive.
char* ReadBlock(ReadInfo* ri, uint64_t len)
{
    // Example: len 200,000 takes 65,536, then 65,536 (the step is the larger of have and 65,536),
    // then the remaining 68,928; the buffer never grows past twice what has actually arrived, so a
    // forged length fails as truncated.
    if (len > uint64_t(MAX_SIZET / 2))
        Fail(ri->L, "Image holds a block too big");
    size_t have = 0;
    // Returns the buffer's pointer even for len 0, where the loop does not run.
    char* p = luaZ_openspace(ri->L, &ri->buff, 0);
    while (have < len)
    {
        // The buffer doubles only as far as the bytes actually arrive.
        const size_t left = size_t(len - have);
        const size_t step = have > kReadChunk ? have : kReadChunk;
        const size_t take = left < step ? left : step;
        p = luaZ_openspace(ri->L, &ri->buff, have + take);
        ReadBytes(ri, p + have, take);
        have += take;
    }
    return p;
}

TString* ReadString(ReadInfo* ri, uint64_t len)
{
    const char* p = ReadBlock(ri, len);
    return luaS_newlstr(ri->L, p, size_t(len));
}

// A zero count gives the empty string, never null, so names are always valid strings.
TString* ReadName(ReadInfo* ri)
{
    return ReadString(ri, uint64_t(ReadCount(ri)));
}

// Size of an array that grows as records arrive. Example: n = 1000 gives 64, then 128, 256, 512,
// then 1000 once have passes n/2; n = 10 gives 10 at once. A forged count cannot allocate ahead of
// the data.
int NextSize(int have, int n)
{
    const int s = have < 32 ? 64 : (have > n / 2 ? n : 2 * have);
    return s < n ? s : n;
}

void Unpersist(ReadInfo* ri);

bool IsInternal(const TValue* o)
{
    return ttype(o) == LUA_TPROTO || ttype(o) == LUA_TUPVAL;
}

// A record that stands for a script value.
void ReadValue(ReadInfo* ri)
{
    Unpersist(ri);
    if (IsInternal(ri->L->top - 1))
        Fail(ri->L, "Image holds an object of the wrong type");
}

// Number 0 (the root) is never registered, matching the writer; the value on top is stored under
// its number.
void Register(lua_State* L, int32_t ref)
{
    if (ref <= 0)
        return;
    CheckStack(L, 2);
    lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(uint32_t(ref))));
    lua_pushvalue(L, -2);
    lua_rawset(L, kRefTable);
}

// A prototype whose record is still being read can already be referred to by number, but it must
// not become a closure's or parent's prototype while its code is only the placeholder.
bool IsPending(lua_State* L, Proto* p)
{
    PushInternal(L, obj2gco(p), LUA_TPROTO);
    lua_rawget(L, kPending);
    const bool pending = !lua_isnil(L, -1);
    lua_pop(L, 1);
    return pending;
}

void SetPending(lua_State* L, Proto* p, bool on)
{
    PushInternal(L, obj2gco(p), LUA_TPROTO);
    if (on)
        lua_pushboolean(L, 1);
    else
        lua_pushnil(L);
    lua_rawset(L, kPending);
}

// The restoring function's record, called with no arguments; its result replaces it.
void ReadRestored(ReadInfo* ri)
{
    ReadValue(ri);
    if (!lua_isfunction(ri->L, -1))
        Fail(ri->L, "Image holds a restoring value that is not a function");
    lua_call(ri->L, 0, 1);
}

// Userdata clear their metatable on nil; tables simply drop the nil.
void ReadMetatable(ReadInfo* ri, bool clearOnNil)
{
    lua_State* L = ri->L;
    ReadValue(ri);
    if (lua_istable(L, -1) || (clearOnNil && lua_isnil(L, -1)))
        lua_setmetatable(L, -2);
    else if (lua_isnil(L, -1))
        lua_pop(L, 1);
    else
        Fail(L, "Image holds a metatable that is not a table");
}

void ReadTable(ReadInfo* ri, int32_t ref)
{
    lua_State* L = ri->L;
    const int32_t special = Read32(ri);
    if (special == 1)
    {
        ReadRestored(ri);
        return;
    }
    if (special != 0)
        Fail(L, "Image holds an unknown table form");
    // Registered before its metatable and pairs are read, so references back to the table inside
    // them resolve to it.
    lua_newtable(L);
    Register(L, ref);
    ReadMetatable(ri, false);
    // Pairs run until a nil key; a nil value just leaves the key out.
    for (;;)
    {
        ReadValue(ri);
        if (lua_isnil(L, -1))
        {
            lua_pop(L, 1);
            break;
        }
        ReadValue(ri);
        lua_rawset(L, -3);
    }
}

void ReadUserdata(ReadInfo* ri, int32_t ref)
{
    lua_State* L = ri->L;
    const int32_t special = Read32(ri);
    if (special == 1)
    {
        ReadRestored(ri);
        return;
    }
    if (special != 0)
        Fail(L, "Image holds an unknown userdata form");
    // Checked only for literal bodies, so a userdata built by a restoring function still reads
    // while literal ones are refused.
    if (ri->refused & PLUTO_REFUSE_USERDATA)
        Fail(L, "Image holds a literal userdata");
    const uint64_t size = Read64(ri);
    // The bytes are read in full before the userdata is allocated, so a short image fails before a
    // large allocation.
    const char* bytes = ReadBlock(ri, size);
    void* u = lua_newuserdata(L, size_t(size));
    if (size)
        memcpy(u, bytes, size_t(size));
    Register(L, ref);
    ReadMetatable(ri, true);
}

// A minimal prototype with one RETURN, an empty source and room for two registers, so anything
// that refers to it while the real record is read sees a complete object.
Proto* NewPlaceholderProto(lua_State* L, int nups)
{
    Proto* p = luaF_newproto(L);
    PushInternal(L, obj2gco(p), LUA_TPROTO); // reachable while it is filled
    p->source = luaS_newliteral(L, "");
    p->code = luaM_newvector(L, 1, Instruction);
    p->code[0] = CREATE_ABC(OP_RETURN, 0, 1, 0);
    p->sizecode = 1;
    p->maxstacksize = 2;
    p->nups = lu_byte(nups);
    return p;
}

// The checks the interpreter relies on beyond the code verifier.
bool CheckFrame(const Proto* f)
{
    // Registers the interpreter fills on entry: the parameters, plus the arg table for old-style
    // varargs.
    const int needed = f->numparams + ((f->is_vararg & VARARG_NEEDSARG) ? 1 : 0);
    if (f->sizecode == 0 || needed > f->maxstacksize)
        return false;
    for (int pc = 0; pc < f->sizecode; pc++)
    {
        const Instruction i = f->code[pc];
        // The block number after such a SETLIST is data and is skipped.
        if (GET_OPCODE(i) == OP_SETLIST && GETARG_C(i) == 0)
        {
            pc++;
            continue;
        }
        if (GET_OPCODE(i) != OP_FORPREP)
            continue;
        // Example: FORPREP at pc 3 with sBx 5 targets pc 9, which must be a FORLOOP on the same
        // register A.
        const int target = pc + 1 + GETARG_sBx(i);
        if (target < 0 || target >= f->sizecode)
            return false;
        const Instruction loop = f->code[target];
        if (GET_OPCODE(loop) != OP_FORLOOP || GETARG_A(loop) != GETARG_A(i))
            return false;
    }
    return true;
}

void ReadProto(ReadInfo* ri, int32_t ref)
{
    lua_State* L = ri->L;
    // The placeholder stays on the stack as this record's result and is registered and marked
    // pending before any nested record is read.
    Proto* p = NewPlaceholderProto(L, 0);
    Register(L, ref);
    SetPending(L, p, true);

    const int32_t nk = ReadCount(ri);
    for (int i = 0; i < nk; i++)
    {
        // Constants grow only as they arrive; new slots are nil so the array holds valid values if
        // a later read fails.
        if (i == p->sizek)
        {
            const int size = NextSize(i, nk);
            luaM_reallocvector(L, p->k, p->sizek, size, TValue);
            for (int j = p->sizek; j < size; j++)
                setnilvalue(&p->k[j]);
            p->sizek = size;
        }
        ReadValue(ri);
        const int t = ttype(L->top - 1);
        // Only the types the code generator puts in a constant table are accepted.
        if (t != LUA_TNIL && t != LUA_TBOOLEAN && t != LUA_TNUMBER && t != LUA_TSTRING)
            Fail(L, "Image holds a constant of the wrong type");
        setobj(L, &p->k[i], L->top - 1);
        lua_pop(L, 1);
    }
    const int32_t np = ReadCount(ri);
    for (int i = 0; i < np; i++)
    {
        if (i == p->sizep)
        {
            const int size = NextSize(i, np);
            luaM_reallocvector(L, p->p, p->sizep, size, Proto*);
            for (int j = p->sizep; j < size; j++)
                p->p[j] = p; // a valid object until the real one is stored
            p->sizep = size;
        }
        Unpersist(ri);
        if (ttype(L->top - 1) != LUA_TPROTO || IsPending(L, ptvalue(L->top - 1)))
            Fail(L, "Image holds a nested prototype of the wrong type");
        p->p[i] = ptvalue(L->top - 1);
        lua_pop(L, 1);
    }
    const int32_t nc = ReadCount(ri);
    // The placeholder's code is freed before the real code is read; the pending mark keeps the
    // prototype out of closures meanwhile.
    luaM_freearray(L, p->code, p->sizecode, Instruction);
    p->code = NULL;
    p->sizecode = 0;
    for (int i = 0; i < nc; i++)
    {
        if (i == p->sizecode)
        {
            const int size = NextSize(i, nc);
            luaM_reallocvector(L, p->code, p->sizecode, size, Instruction);
            for (int j = p->sizecode; j < size; j++)
                p->code[j] = 0;
            p->sizecode = size;
        }
        ReadBytes(ri, &p->code[i], 4);
    }
    p->nups = ReadByte(ri);
    p->numparams = ReadByte(ri);
    p->is_vararg = ReadByte(ri);
    p->maxstacksize = ReadByte(ri);
    // Checks the opcode range before luaG_checkcode decodes any instruction.
    for (int i = 0; i < p->sizecode; i++)
    {
        if (GET_VMOPCODE(p->code[i]) >= NUM_OPCODES)
            Fail(L, "Image holds invalid code");
        if (GET_VMOPCODE(p->code[i]) == OP_SETLIST && GETARG_C(p->code[i]) == 0)
            i++; // the block number after it is data
    }
    // CheckFrame covers what the interpreter relies on that luaG_checkcode does not; only code
    // that passes both is specialised to the VM forms.
    if (!CheckFrame(p) || !luaG_checkcode(p))
        Fail(L, "Image holds invalid code");
    luaV_specialise(p);
    // Cleared only on success, so a prototype that failed stays unusable by number.
    SetPending(L, p, false);
}

// A fresh upvalue holds its own value (it is closed) and is registered before that value is read,
// so a closure reached through the value that refers back to this upvalue resolves to it.
void ReadUpval(ReadInfo* ri, int32_t ref)
{
    lua_State* L = ri->L;
    UpVal* uv = luaF_newupval(L);
    PushInternal(L, obj2gco(uv), LUA_TUPVAL);
    Register(L, ref);
    ReadValue(ri);
    setobj(L, uv->v, L->top - 1);
    lua_pop(L, 1);
}

void ReadDebugInfo(ReadInfo* ri, Proto* p)
{
    lua_State* L = ri->L;
    // Layout matches PersistFunction: source, line info, upvalue names, then locals with their pc
    // ranges. Each function record replaces what an earlier one set.
    p->source = ReadName(ri);
    const int32_t nl = ReadCount(ri);
    // Line info is either absent or one entry per instruction.
    if (nl != 0 && nl != p->sizecode)
        Fail(L, "Image holds line information that does not fit the code");
    luaM_freearray(L, p->lineinfo, p->sizelineinfo, int);
    p->lineinfo = NULL;
    p->sizelineinfo = 0;
    if (nl)
    {
        p->lineinfo = luaM_newvector(L, nl, int);
        // Zeroed before reading, so a truncated image leaves defined values.
        for (int i = 0; i < nl; i++)
            p->lineinfo[i] = 0;
        p->sizelineinfo = nl;
        for (int i = 0; i < nl; i++)
            p->lineinfo[i] = Read32(ri);
    }
    const int32_t nu = ReadCount(ri);
    // At most one name per upvalue.
    if (nu > p->nups)
        Fail(L, "Image holds more upvalue names than upvalues");
    luaM_freearray(L, p->upvalues, p->sizeupvalues, TString*);
    p->upvalues = NULL;
    p->sizeupvalues = 0;
    if (nu)
    {
        p->upvalues = luaM_newvector(L, nu, TString*);
        // Every slot holds a valid string before reading begins.
        for (int i = 0; i < nu; i++)
            p->upvalues[i] = p->source;
        p->sizeupvalues = nu;
        for (int i = 0; i < nu; i++)
            p->upvalues[i] = ReadName(ri);
    }
    const int32_t nv = ReadCount(ri);
    luaM_freearray(L, p->locvars, p->sizelocvars, LocVar);
    p->locvars = NULL;
    p->sizelocvars = 0;
    for (int i = 0; i < nv; i++)
    {
        if (i == p->sizelocvars)
        {
            const int size = NextSize(i, nv);
            luaM_reallocvector(L, p->locvars, p->sizelocvars, size, LocVar);
            for (int j = p->sizelocvars; j < size; j++)
                p->locvars[j] = LocVar{p->source, 0, 0};
            p->sizelocvars = size;
        }
        p->locvars[i].varname = ReadName(ri);
        p->locvars[i].startpc = Read32(ri);
        p->locvars[i].endpc = Read32(ri);
    }
}

void ReadFunction(ReadInfo* ri, int32_t ref)
{
    lua_State* L = ri->L;
    // The closure is built complete, with the placeholder prototype and fresh upvalues, and
    // registered before its prototype is read, so references back to it resolve.
    const int n = ReadByte(ri);
    Proto* ph = NewPlaceholderProto(L, n);
    Closure* cl = luaF_newLclosure(L, n, hvalue(gt(L)));
    cl->l.p = ph;
    // Every slot is NULL before any allocation, so the closure never holds a stale pointer if an
    // allocation fails midway.
    for (int i = 0; i < n; i++)
        cl->l.upvals[i] = NULL;
    for (int i = 0; i < n; i++)
        cl->l.upvals[i] = luaF_newupval(L);
    CheckStack(L, 1);
    setclvalue(L, L->top, cl);
    L->top++;
    // Removes the placeholder, which stays reachable through the closure.
    lua_remove(L, -2); // the placeholder stays reachable through the closure
    Register(L, ref);

    Unpersist(ri);
    if (ttype(L->top - 1) != LUA_TPROTO || IsPending(L, ptvalue(L->top - 1)))
        Fail(L, "Image holds a function prototype of the wrong type");
    Proto* p = ptvalue(L->top - 1);
    // The prototype's upvalue count must match the closure's, since its code indexes the closure's
    // upvalue array.
    if (p->nups != n)
        Fail(L, "Image holds a function whose upvalues do not fit its prototype");
    cl->l.p = p;
    lua_pop(L, 1);
    for (int i = 0; i < n; i++)
    {
        Unpersist(ri);
        if (ttype(L->top - 1) != LUA_TUPVAL)
            Fail(L, "Image holds an upvalue of the wrong type");
        cl->l.upvals[i] = gco2uv(gcvalue(L->top - 1));
        lua_pop(L, 1);
    }
    ReadValue(ri);
    // nil keeps the reading state's globals from luaF_newLclosure.
    if (lua_istable(L, -1))
        lua_setfenv(L, -2);
    else if (lua_isnil(L, -1))
        lua_pop(L, 1);
    else
        Fail(L, "Image holds an environment that is not a table");
    // Debug info goes onto the prototype just read, which may be shared with other closures.
    ReadDebugInfo(ri, p);
}

uint64_t ReadIndex(ReadInfo* ri, uint64_t limit)
{
    const uint64_t v = Read64(ri);
    if (v > limit)
        Fail(ri->L, "Image holds a stack index out of range");
    return v;
}

// Grows to at least twice the usable size, or to slots if that is larger, capped at the deepest
// saved stack plus the C stack room. Example: 40 usable and 100 slots give 100; 40 and 50 give 80.
void GrowThreadStack(lua_State* L, lua_State* L1, uint64_t slots)
{
    const int usable = int(L1->stack_last - L1->stack);
    if (slots <= uint64_t(usable))
        return;
    uint64_t size = uint64_t(usable) * 2;
    if (size < slots)
        size = slots;
    if (size > kMaxSlots + LUAI_MAXCSTACK)
        size = kMaxSlots + LUAI_MAXCSTACK;
    (void)L;
    luaD_reallocstack(L1, int(size));
}

bool IsLuaFrame(const CallInfo* ci)
{
    return ttisfunction(ci->func) && !clvalue(ci->func)->c.isC;
}

void ReadThread(ReadInfo* ri, int32_t ref)
{
    lua_State* L = ri->L;
    CheckStack(L, 2);
    // Registered at once so the thread's own stack and frames may refer to it.
    lua_State* L1 = lua_newthread(L);
    Register(L, ref);

    const uint64_t n = Read64(ri);
    if (n > kMaxSlots)
        Fail(L, "Image holds a stack too big");
    for (uint64_t i = 0; i < n; i++)
    {
        ReadValue(ri);
        // The stack grows as each slot arrives, not ahead of the count.
        GrowThreadStack(L, L1, i + 1);
        setobj(L, L1->stack + i, L->top - 1);
        lua_pop(L, 1);
    }
    // Frame indexes may reach past the saved top by the room a host function may use.
    const uint64_t slotLimit = n + LUAI_MAXCSTACK;

    const uint64_t m = Read64(ri);
    // At least the base frame, and no more than the interpreter's call limit.
    if (m < 1 || m > LUAI_MAXCALLS)
        Fail(L, "Image holds a call chain out of range");
    // Room for twice the saved call chain, so calls made after resuming have CallInfos.
    if (int(2 * m) > L1->size_ci)
        luaD_reallocCI(L1, int(2 * m));
    uint64_t maxTop = n;
    for (uint64_t j = 0; j < m; j++)
    {
        const uint64_t base = ReadIndex(ri, slotLimit);
        const uint64_t func = ReadIndex(ri, slotLimit);
        const uint64_t top = ReadIndex(ri, slotLimit);
        const int32_t nresults = Read32(ri);
        const uint64_t pc = Read64(ri);
        // Each frame needs func below base and base at most top; nresults stays between
        // LUA_MULTRET and the largest frame.
        if (!(func < base && base <= top) || nresults < LUA_MULTRET || nresults > kMaxFrame)
            Fail(L, "Image holds a damaged call frame");
        GrowThreadStack(L, L1, top);
        if (top > maxTop)
            maxTop = top;
        CallInfo* ci = L1->base_ci + j;
        ci->base = L1->stack + base;
        ci->func = L1->stack + func;
        ci->top = L1->stack + top;
        ci->nresults = nresults;
        ci->savedpc = NULL;
        ci->tailcalls = 0;
        if (j > 0)
        {
            const CallInfo* prev = ci - 1;
            // Above the base frame, the function must lie within the saved stack, inside the
            // caller's window with room for its results, and be a function.
            if (func >= n || ci->func < prev->base || ci->func + (nresults > 0 ? nresults : 0) > prev->top ||
                !ttisfunction(ci->func))
                Fail(L, "Image holds a damaged call frame");
            if (IsLuaFrame(ci))
            {
                const Proto* p = clvalue(ci->func)->l.p;
                // Varargs sit between the function and the base, above the fixed parameters.
                const bool fits = p->is_vararg ? base >= func + 1 + p->numparams : base == func + 1;
                if (pc >= uint64_t(p->sizecode) || !fits || top - base < p->maxstacksize)
                    Fail(L, "Image holds a damaged call frame");
                ci->savedpc = p->code + pc;
            }
        }
        L1->ci = ci;
    }
    // The top frame's pc lives in L1->savedpc, as the writer took it.
    L1->savedpc = L1->ci->savedpc;

    const uint8_t status = ReadByte(ri);
    const uint64_t base = Read64(ri);
    const uint64_t top = Read64(ri);
    const int64_t errfunc = int64_t(Read64(ri));
    // The thread's top must equal the saved slot count, its base must lie in the top frame, and it
    // must have no error handler.
    if (status > LUA_ERRERR || top != n || base > top || L1->stack + base < L1->ci->base || errfunc != 0)
        Fail(L, "Image holds a damaged thread state");
    if (status == LUA_YIELD)
    {
        // A thread that may run again: every caller below the top frame waits in a call.
        const CallInfo* last = L1->ci;
        // A yielded thread must have a function frame on top.
        if (last == L1->base_ci)
            Fail(L, "Image holds a damaged thread state");
        // A host function on top, such as coroutine.yield, may not reach past its frame's top.
        if (!IsLuaFrame(last) && L1->stack + top > last->top)
            Fail(L, "Image holds a damaged thread state");
        for (const CallInfo* ci = L1->base_ci + 1; ci < last; ci++)
        {
            if (!IsLuaFrame(ci))
                Fail(L, "Image holds a damaged call frame");
            const Proto* p = clvalue(ci->func)->l.p;
            const int at = int(ci->savedpc - p->code);
            // A pc of 0 uses OP_MOVE, which fails the check below.
            const OpCode op = at > 0 ? GET_OPCODE(p->code[at - 1]) : OP_MOVE;
            // Every caller below must have stopped right after OP_CALL, or after OP_TAILCALL
            // straight into the host function on top.
            if (op != OP_CALL && !(op == OP_TAILCALL && ci + 1 == last && !IsLuaFrame(last)))
                Fail(L, "Image holds a damaged call frame");
        }
    }
    L1->status = status;
    L1->base = L1->stack + base;
    L1->top = L1->stack + top;
    L1->errfunc = 0;

    global_State* g = G(L);
    GCObject** tail = &L1->openupval;
    uint64_t lastSlot = n;
    // Each open upvalue record must be a fresh closed upvalue (pointing at its own value) with a
    // slot below the previous one, the order of the thread's open list.
    for (;;)
    {
        Unpersist(ri);
        if (lua_isnil(L, -1))
        {
            lua_pop(L, 1);
            break;
        }
        if (ttype(L->top - 1) != LUA_TUPVAL)
            Fail(L, "Image holds an upvalue of the wrong type");
        UpVal* uv = gco2uv(gcvalue(L->top - 1));
        const uint64_t slot = Read64(ri);
        if (uv->v != &uv->u.value || slot >= lastSlot)
            Fail(L, "Image holds a damaged open upvalue");
        lastSlot = slot;
        // luaF_newupval linked the upvalue into the root list; it is unlinked from there, and one
        // not found there is not a fresh upvalue from this read.
        GCObject** pp = &g->rootgc;
        while (*pp != NULL && *pp != obj2gco(uv))
            pp = &(*pp)->gch.next;
        if (*pp == NULL)
            Fail(L, "Image holds a damaged open upvalue");
        *pp = uv->next;
        // Points it at the stack slot, marks it white, appends it to the thread's open list and
        // links it into the global list of open upvalues; the value read into it is no longer
        // used.
        uv->v = L1->stack + slot;
        uv->marked = luaC_white(g);
        uv->next = NULL;
        *tail = obj2gco(uv);
        tail = &uv->next;
        uv->u.l.prev = &g->uvhead;
        uv->u.l.next = g->uvhead.u.l.next;
        uv->u.l.next->u.l.prev = uv;
        g->uvhead.u.l.next = uv;
        lua_pop(L, 1);
    }
    // Every frame's top now fits the stack; slots above the saved top are set to nil.
    GrowThreadStack(L, L1, maxTop);
    for (StkId o = L1->top; o < L1->stack + L1->stacksize; o++)
        setnilvalue(o);
}

void Unpersist(ReadInfo* ri)
{
    lua_State* L = ri->L;
    if (++ri->depth > kMaxDepth)
        Fail(L, "Image nested too deeply");
    CheckStack(L, 4);
    // 0 starts a reference (0 meaning nil); 1 starts a new record with its number and tag.
    const int32_t first = Read32(ri);
    if (first == 0)
    {
        const uint64_t r = Read64(ri);
        if (r == 0)
            lua_pushnil(L);
        else
        {
            // The writer's numbers are 32-bit and positive, so anything larger cannot be a known
            // object.
            if (r > 0x7FFFFFFFu)
                Fail(L, "Image refers to an unknown object");
            lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(r)));
            lua_rawget(L, kRefTable);
            if (lua_isnil(L, -1))
                Fail(L, "Image refers to an unknown object");
        }
        ri->depth--;
        return;
    }
    if (first != 1)
        Fail(L, "Image holds an unknown record");
    const int32_t ref = Read32(ri);
    const int32_t tag = Read32(ri);
    switch (tag)
    {
        case LUA_TBOOLEAN:
            // Booleans and numbers are 32-bit words, as the writer wrote them.
            lua_pushboolean(L, Read32(ri) != 0);
            break;
        case LUA_TLIGHTUSERDATA:
        {
            if (ri->refused & PLUTO_REFUSE_LIGHTUSERDATA)
                Fail(L, "Image holds a raw pointer");
            void* p;
            ReadBytes(ri, &p, 8);
            lua_pushlightuserdata(L, p);
            break;
        }
        case LUA_TNUMBER:
            lua_pushinteger(L, Read32(ri));
            break;
        case LUA_TSTRING:
        {
            TString* s = ReadString(ri, Read64(ri));
            setsvalue2s(L, L->top, s);
            L->top++;
            break;
        }
        case LUA_TTABLE:
            ReadTable(ri, ref);
            break;
        case LUA_TFUNCTION:
            ReadFunction(ri, ref);
            break;
        case LUA_TUSERDATA:
            ReadUserdata(ri, ref);
            break;
        case LUA_TTHREAD:
            ReadThread(ri, ref);
            break;
        case LUA_TPROTO:
            ReadProto(ri, ref);
            break;
        case LUA_TUPVAL:
            ReadUpval(ri, ref);
            break;
        case kTagPermanent:
            ReadValue(ri);
            // Looks the key up in the caller's permanents; a missing key gives nil.
            lua_gettable(L, kPermanents);
            break;
        default:
            Fail(L, "Image holds an unknown tag");
    }
    // Every record is registered under its number, scalars included, to match the writer, which
    // numbers every non-nil value but the root.
    Register(L, ref);
    ri->depth--;
}

void UnpersistBody(lua_State* L, void* ud)
{
    (void)L;
    Unpersist(static_cast<ReadInfo*>(ud));
}

// ---------------------------------------------------------------------------------------------------
// The "pluto" script table

struct GrowBuffer
{
    // The image collected in memory; tooBig records that a chunk could not be stored.
    char* data = nullptr;
    size_t len = 0;
    size_t cap = 0;
    bool tooBig = false;
};

int BufferWriter(lua_State*, const void* p, size_t size, void* ud)
{
    auto* b = static_cast<GrowBuffer*>(ud);
    // Once tooBig is set, later chunks are dropped; ScriptPersist turns the flag into an error
    // after the run.
    if (b->tooBig || size == 0)
        return 0;
    if (size > MAX_SIZET / 2 - b->len)
    {
        b->tooBig = true;
        return 1;
    }
    if (b->len + size > b->cap)
    {
        // Doubles from 256 until the chunk fits. Example: len 250 and a 10-byte chunk give 512.
        size_t cap = b->cap ? b->cap * 2 : 256;
        while (cap < b->len + size)
            cap *= 2;
        char* grown = static_cast<char*>(realloc(b->data, cap));
        if (!grown)
        {
            b->tooBig = true;
            return 1;
        }
        b->data = grown;
        b->cap = cap;
    }
    memcpy(b->data + b->len, p, size);
    b->len += size;
    return 0;
}

int ScriptPersist(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    // The permanents table at 1 and the root at 2 (nil when missing), the layout
    // pluto_persist_protected expects.
    lua_settop(L, 2);
    GrowBuffer b;
    const int status = pluto_persist_protected(L, BufferWriter, &b);
    if (status == 0 && b.tooBig)
    {
        free(b.data);
        // The writer failed but the walk did not: the partial image is dropped and an error
        // raised.
        return luaL_error(L, "block too big");
    }
    if (status != 0)
    {
        free(b.data);
        return lua_error(L);
    }
    lua_pushlstring(L, b.data ? b.data : "", b.len);
    free(b.data);
    return 1;
}

struct StringSource
{
    const char* p;
    size_t left;
};

const char* StringReader(lua_State*, void* ud, size_t* size)
{
    auto* s = static_cast<StringSource*>(ud);
    size_t n = *size == 0 || *size > s->left ? s->left : *size;
    const char* p = s->p;
    s->p += n;
    s->left -= n;
    *size = n;
    return n ? p : NULL;
}

int ScriptUnpersist(lua_State* L)
{
    luaL_checktype(L, 2, LUA_TSTRING);
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    // The reader points into this string, which the registry keeps alive after the stack drops it
    // below.
    lua_setfield(L, LUA_REGISTRYINDEX, "__lua_persist_buffer");
    StringSource src;
    src.p = lua_tolstring(L, 2, &src.left);
    // Only the permanents table stays, so the result lands at index 2.
    lua_settop(L, 1);
    const int status = pluto_unpersist_protected(L, StringReader, &src);
    // Cleared whether or not the read succeeded; a failure's message is then rethrown.
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, "__lua_persist_buffer");
    if (status != 0)
        return lua_error(L);
    return 1;
}

int ScriptGetParams(lua_State* L)
{
    const int top = lua_gettop(L);
    // Reads the last argument; anything other than a script function gives no results.
    if (top == 0 || !lua_isfunction(L, top) || lua_iscfunction(L, top))
        return 0;
    const Proto* p = clvalue(L->base + (top - 1))->l.p;
    // Lists every local name in the prototype's order, parameters first, then returns the
    // parameter count.
    lua_createtable(L, p->sizelocvars, 0);
    for (int i = 0; i < p->sizelocvars; i++)
    {
        const TString* name = p->locvars[i].varname;
        lua_pushlstring(L, getstr(name), name->tsv.len);
        lua_rawseti(L, -2, i + 1);
    }
    lua_pushinteger(L, p->numparams);
    return 2;
}

} // namespace

int pluto_persist_protected(lua_State* L, lua_Writer writer, void* ud)
{
    // Expects the permanents at 1 and the root on top; the reference table is inserted at 2, so
    // the root's index rises by one during the run.
    GCPause pause(L);
    PushRefTable(L);
    lua_insert(L, kRefTable);
    WriteInfo wi{L, writer, ud};
    // An error restores the stack to this top and leaves the message above it.
    const int status = luaD_pcall(L, PersistBody, &wi, savestack(L, L->top), 0);
    // Emptied before it is removed so a reused registry table holds no numbers from this run.
    EmptyTable(L, kRefTable);
    lua_remove(L, kRefTable);
    return status;
}

int pluto_unpersist_protected(lua_State* L, lua_Reader reader, void* ud)
{
    return pluto_unpersist_refusing(L, reader, ud, 0);
}

int pluto_unpersist_refusing(lua_State* L, lua_Reader reader, void* ud, int refused)
{
    GCPause pause(L);
    // Everything above the permanents table is dropped; the reference table goes to 2 and the
    // pending prototypes to 3.
    lua_settop(L, kPermanents);
    PushRefTable(L);
    lua_newtable(L); // the prototypes being read
    ReadInfo ri;
    ri.L = L;
    ri.refused = refused;
    luaZ_init(L, &ri.z, reader, ud);
    luaZ_initbuffer(L, &ri.buff);
    const int status = luaD_pcall(L, UnpersistBody, &ri, savestack(L, L->top), 0);
    // The scratch buffer is freed whether the read succeeded or failed.
    luaZ_freebuffer(L, &ri.buff);
    EmptyTable(L, kRefTable);
    // The pending table sits above the reference table, so it is removed first; the result or the
    // message then lands at 2.
    lua_remove(L, kPending);
    lua_remove(L, kRefTable);
    return status;
}

void pluto_persist(lua_State* L, lua_Writer writer, void* ud)
{
    // Raises the message left on top by the protected call.
    if (pluto_persist_protected(L, writer, ud) != 0)
        lua_error(L);
}

void pluto_unpersist(lua_State* L, lua_Reader reader, void* ud)
{
    if (pluto_unpersist_protected(L, reader, ud) != 0)
        lua_error(L);
}

int pluto_open(lua_State* L)
{
    static const luaL_Reg functions[] = {{"persist", ScriptPersist},
                                         {"unpersist", ScriptUnpersist},
                                         {"getparams", ScriptGetParams},
                                         {NULL, NULL}};
    // Registers the global table "pluto" and leaves it on the stack.
    luaL_openlib(L, "pluto", functions, 0);
    return 1;
}
