// Loading of binary chunks. Chunks may come from downloaded packs, so nothing read is trusted: counts
// and lengths only grow arrays as their bytes actually arrive, nesting is bounded, and every function
// passes the code verifier before the chunk is handed out.
#include "lundump.h"

#include <string.h>

#include "ldebug.h"
#include "ldo.h"
#include "lfunc.h"
#include "lgc.h"
#include "lmem.h"
#include "lopcodes.h"
#include "lstring.h"
#include "lvm.h"

// Elements allocated before the first growth of an array being loaded.
#define LOADBATCH 64
// Largest piece of a string read before the buffer grows again.
#define LOADPIECE 4096u

struct LoadState
{
    lua_State* L;
    ZIO* Z;
    Mbuffer* b;
    const char* name;
    int depth; // nesting of the function record being read
};

[[noreturn]] static void error(LoadState* S, const char* why)
{
    luaO_pushfstring(S->L, "%s: %s in precompiled chunk", S->name, why);
    luaD_throw(S->L, LUA_ERRSYNTAX);
}

static void LoadBlock(LoadState* S, void* b, size_t size)
{
    if (luaZ_read(S->Z, b, size) != 0)
        error(S, "unexpected end");
}

static int LoadByte(LoadState* S)
{
    unsigned char c;
    LoadBlock(S, &c, 1);
    return c;
}

static int32_t LoadInt(LoadState* S)
{
    unsigned char b[4];
    LoadBlock(S, b, sizeof(b));
    uint32_t u = cast(uint32_t, b[0]) | (cast(uint32_t, b[1]) << 8) | (cast(uint32_t, b[2]) << 16) |
                 (cast(uint32_t, b[3]) << 24);
    return cast(int32_t, u);
}

// A count, line or instruction index: never negative.
static int LoadCount(LoadState* S)
{
    int32_t x = LoadInt(S);
    if (x < 0)
        error(S, "bad integer");
    return x;
}

// Size for an array being filled up to n elements that has just run out at 'have'.
static int nextsize(int have, int n)
{
    int s = (have < LOADBATCH / 2) ? LOADBATCH : (have > n / 2 ? n : 2 * have);
    return s < n ? s : n;
}

// NULL for an absent string (written with length 0).
static TString* LoadString(LoadState* S)
{
    uint32_t size = cast(uint32_t, LoadInt(S));
    if (size == 0)
        return NULL;
    // Read in pieces so that a forged length ends the stream before it can claim the memory.
    size_t have = 0;
    char* s = NULL;
    while (have < size)
    {
        size_t piece = size - have < LOADPIECE ? size - have : LOADPIECE;
        size_t want = have + piece;
        if (want > luaZ_sizebuffer(S->b))
        {
            size_t grown = 2 * luaZ_sizebuffer(S->b);
            want = grown > want ? (grown < size ? grown : size) : want;
        }
        s = luaZ_openspace(S->L, S->b, want);
        LoadBlock(S, s + have, piece);
        have += piece;
    }
    return luaS_newlstr(S->L, s, size - 1); // the last byte is the terminator
}

static void LoadCode(LoadState* S, Proto* f)
{
    int n = LoadCount(S);
    for (int i = 0; i < n; i++)
    {
        if (i == f->sizecode)
        {
            int size = nextsize(i, n);
            luaM_reallocvector(S->L, f->code, f->sizecode, size, Instruction);
            f->sizecode = size;
        }
        f->code[i] = cast(Instruction, LoadInt(S));
    }
}

static Proto* LoadFunction(LoadState* S, TString* p);

static void LoadConstants(LoadState* S, Proto* f)
{
    lua_State* L = S->L;
    int n = LoadCount(S);
    for (int i = 0; i < n; i++)
    {
        if (i == f->sizek)
        {
            int size = nextsize(i, n);
            luaM_reallocvector(L, f->k, f->sizek, size, TValue);
            for (int j = f->sizek; j < size; j++)
                setnilvalue(&f->k[j]);
            f->sizek = size;
        }
        TValue* o = &f->k[i];
        int t = LoadByte(S);
        switch (t)
        {
            case LUA_TNIL:
                setnilvalue(o);
                break;
            case LUA_TBOOLEAN:
                setbvalue(o, LoadByte(S) != 0);
                break;
            case LUA_TNUMBER:
                setnvalue(o, LoadInt(S));
                break;
            case LUA_TSTRING:
            {
                TString* ts = LoadString(S);
                if (ts == NULL) // an absent string is no value a constant can hold
                    error(S, "bad constant");
                setsvalue2n(L, o, ts);
                luaC_objbarrier(L, f, ts);
                break;
            }
            default:
                error(S, "bad constant");
        }
    }
    n = LoadCount(S);
    for (int i = 0; i < n; i++)
    {
        if (i == f->sizep)
        {
            int size = nextsize(i, n);
            luaM_reallocvector(L, f->p, f->sizep, size, Proto*);
            for (int j = f->sizep; j < size; j++)
                f->p[j] = NULL;
            f->sizep = size;
        }
        f->p[i] = LoadFunction(S, f->source);
        luaC_objbarrier(L, f, f->p[i]);
    }
}

static void LoadDebug(LoadState* S, Proto* f)
{
    lua_State* L = S->L;
    int n = LoadCount(S);
    if (n != 0 && n != f->sizecode)
        error(S, "bad code");
    for (int i = 0; i < n; i++)
    {
        if (i == f->sizelineinfo)
        {
            int size = nextsize(i, n);
            luaM_reallocvector(L, f->lineinfo, f->sizelineinfo, size, int);
            f->sizelineinfo = size;
        }
        f->lineinfo[i] = LoadInt(S);
    }
    n = LoadCount(S);
    for (int i = 0; i < n; i++)
    {
        if (i == f->sizelocvars)
        {
            int size = nextsize(i, n);
            luaM_reallocvector(L, f->locvars, f->sizelocvars, size, LocVar);
            for (int j = f->sizelocvars; j < size; j++)
                f->locvars[j].varname = NULL;
            f->sizelocvars = size;
        }
        TString* name = LoadString(S);
        if (name == NULL) // debug lookups read names without checking for absence
            error(S, "bad code");
        f->locvars[i].varname = name;
        luaC_objbarrier(L, f, name);
        f->locvars[i].startpc = LoadCount(S);
        f->locvars[i].endpc = LoadCount(S);
    }
    n = LoadCount(S);
    for (int i = 0; i < n; i++)
    {
        if (i == f->sizeupvalues)
        {
            int size = nextsize(i, n);
            luaM_reallocvector(L, f->upvalues, f->sizeupvalues, size, TString*);
            for (int j = f->sizeupvalues; j < size; j++)
                f->upvalues[j] = NULL;
            f->sizeupvalues = size;
        }
        TString* name = LoadString(S);
        if (name == NULL)
            error(S, "bad code");
        f->upvalues[i] = name;
        luaC_objbarrier(L, f, name);
    }
}

// Checks the interpreter relies on beyond what the verifier covers: a frame must hold its
// parameters (and the vararg table), the code must not be empty, and a numeric loop's FORPREP must
// lead to its own FORLOOP, since the loop entry takes its backward jump from there.
static int checkframe(const Proto* f)
{
    int needed = f->numparams + ((f->is_vararg & VARARG_NEEDSARG) ? 1 : 0);
    if (f->sizecode == 0 || needed > f->maxstacksize)
        return 0;
    for (int pc = 0; pc < f->sizecode; pc++)
    {
        Instruction i = f->code[pc];
        if (GET_OPCODE(i) == OP_SETLIST && GETARG_C(i) == 0)
        {
            pc++; // the next word is a count, not an instruction
            continue;
        }
        if (GET_OPCODE(i) != OP_FORPREP)
            continue;
        int target = pc + 1 + GETARG_sBx(i);
        if (target < 0 || target >= f->sizecode)
            return 0;
        Instruction loop = f->code[target];
        if (GET_OPCODE(loop) != OP_FORLOOP || GETARG_A(loop) != GETARG_A(i))
            return 0;
    }
    return 1;
}

static Proto* LoadFunction(LoadState* S, TString* p)
{
    lua_State* L = S->L;
    if (++S->depth > LUAC_MAXDEPTH)
        error(S, "bad code");
    Proto* f = luaF_newproto(L);
    // Reachable from the stack while being filled, so a collection cannot take it.
    setptvalue2s(L, L->top, f);
    incr_top(L);
    f->source = LoadString(S);
    if (f->source == NULL)
        f->source = p;
    f->linedefined = LoadCount(S);
    f->lastlinedefined = LoadCount(S);
    f->nups = cast_byte(LoadByte(S));
    f->numparams = cast_byte(LoadByte(S));
    f->is_vararg = cast_byte(LoadByte(S));
    f->maxstacksize = cast_byte(LoadByte(S));
    LoadCode(S, f);
    LoadConstants(S, f);
    LoadDebug(S, f);
    if (!checkframe(f) || !luaG_checkcode(f))
        error(S, "bad code");
    luaV_specialise(f);
    L->top--;
    S->depth--;
    return f;
}

static void LoadHeader(LoadState* S)
{
    char h[LUAC_HEADERSIZE];
    char s[LUAC_HEADERSIZE];
    luaU_header(h);
    LoadBlock(S, s, LUAC_HEADERSIZE);
    if (memcmp(h, s, LUAC_HEADERSIZE) != 0)
        error(S, "bad header");
}

Proto* luaU_undump(lua_State* L, ZIO* Z, Mbuffer* buff, const char* name)
{
    LoadState S;
    if (*name == '@' || *name == '=')
        S.name = name + 1;
    else if (*name == LUA_SIGNATURE[0])
        S.name = "binary string";
    else
        S.name = name;
    S.L = L;
    S.Z = Z;
    S.b = buff;
    S.depth = 0;
    LoadHeader(&S);
    return LoadFunction(&S, luaS_newliteral(L, "=?"));
}

void luaU_header(char* h)
{
    memcpy(h, LUA_SIGNATURE, sizeof(LUA_SIGNATURE) - 1);
    h += sizeof(LUA_SIGNATURE) - 1;
    *h++ = cast(char, LUAC_VERSION);
    *h++ = cast(char, LUAC_FORMAT);
    *h++ = 1;                               // little-endian
    *h++ = 4;                               // bytes in an integer
    *h++ = 4;                               // bytes in a string length
    *h++ = cast(char, sizeof(Instruction)); // bytes in an instruction
    *h++ = cast(char, sizeof(lua_Number));  // bytes in a number
    *h++ = 1;                               // numbers are integers
}

#undef LOADBATCH
#undef LOADPIECE
