/*
 * Writes a function prototype tree as a binary chunk through a caller-supplied writer. luaU_dump
 * writes the header, then DumpFunction recurses over the nested prototypes, writing each one's
 * fields, code, constants, children and debug tables in a fixed order that a loader must read back
 * the same way. All output goes through DumpBlock, which shares the DumpState status: once the
 * writer fails, later calls write nothing, so callers need no checks between fields.
 */
#include "ldump.h"

#include "lopcodes.h"
#include "lstate.h"
#include "lundump.h"

struct DumpState
{
    lua_State* L;
    lua_Writer writer;
    void* data;
    int strip;
    int status; // first non-zero writer result; nothing more is written after it
};

static void DumpBlock(const void* b, size_t size, DumpState* D)
{
    if (D->status == 0)
        D->status = (*D->writer)(D->L, b, size, D->data);
}

static void DumpByte(int x, DumpState* D)
{
    // Only the low 8 bits of x are written, so byte fields such as nups and maxstacksize must lie
    // in 0..255.
    unsigned char c = cast(unsigned char, x);
    DumpBlock(&c, 1, D);
}

// Little-endian whatever the host order, so chunks move between machines.
static void DumpInt(int32_t x, DumpState* D)
{
    uint32_t u = cast(uint32_t, x);
    // Example: 0x01020304 is written as the bytes 04 03 02 01.
    unsigned char b[4] = {cast(unsigned char, u), cast(unsigned char, u >> 8), cast(unsigned char, u >> 16),
                          cast(unsigned char, u >> 24)};
    DumpBlock(b, sizeof(b), D);
}

static void DumpString(const TString* s, DumpState* D)
{
    // A missing string is written as length 0; a present one always has length at least 1 because
    // its terminator is counted, so the two cannot be confused.
    if (s == NULL)
    {
        DumpInt(0, D);
        return;
    }
    size_t size = s->tsv.len + 1; // with the terminating zero
    DumpInt(cast(int32_t, size), D);
    DumpBlock(getstr(s), size, D);
}

static void DumpConstants(const Proto* f, DumpState* D)
{
    DumpInt(f->sizek, D);
    for (int i = 0; i < f->sizek; i++)
    {
        const TValue* o = &f->k[i];
        DumpByte(ttype(o), D);
        switch (ttype(o))
        {
            case LUA_TNIL:
                break;
            case LUA_TBOOLEAN:
                DumpByte(bvalue(o), D);
                break;
            case LUA_TNUMBER:
                DumpInt(nvalue(o), D);
                break;
            case LUA_TSTRING:
                DumpString(rawtsvalue(o), D);
                break;
            default:
                lua_assert(0);
                break;
        }
    }
}

static void DumpFunction(const Proto* f, const TString* parent, DumpState* D)
{
    // A child whose source matches its parent's stores none, and so does every function when
    // stripping; the top call passes NULL as parent, so the main function keeps its name unless
    // stripped.
    DumpString((f->source == parent || D->strip) ? NULL : f->source, D);
    DumpInt(f->linedefined, D);
    DumpInt(f->lastlinedefined, D);
    DumpByte(f->nups, D);
    DumpByte(f->numparams, D);
    DumpByte(f->is_vararg, D);
    DumpByte(f->maxstacksize, D);
    DumpInt(f->sizecode, D);
    for (int pc = 0; pc < f->sizecode; pc++)
    {
        Instruction i = f->code[pc];
        // A SETLIST with C zero is followed by a word holding a block number; the test reads the
        // internal opcode before the rewrite below changes it.
        const bool listBlock = GET_VMOPCODE(i) == OP_SETLIST && GETARG_C(i) == 0;
        SET_OPCODE(i, GET_OPCODE(i)); // chunks hold public forms only
        DumpInt(cast(int32_t, i), D);
        // The pc + 1 test keeps a SETLIST in the last slot from reading past the code array.
        if (listBlock && pc + 1 < f->sizecode)
            DumpInt(cast(int32_t, f->code[++pc]), D); // a block number, not an instruction: as it is
    }
    DumpConstants(f, D);
    DumpInt(f->sizep, D);
    for (int i = 0; i < f->sizep; i++)
        DumpFunction(f->p[i], f->source, D);
    // Stripping writes a count of zero for each debug table, so the layout stays the same and a
    // loader reads empty tables.
    int n = D->strip ? 0 : f->sizelineinfo;
    DumpInt(n, D);
    for (int i = 0; i < n; i++)
        DumpInt(f->lineinfo[i], D);
    n = D->strip ? 0 : f->sizelocvars;
    DumpInt(n, D);
    for (int i = 0; i < n; i++)
    {
        DumpString(f->locvars[i].varname, D);
        DumpInt(f->locvars[i].startpc, D);
        DumpInt(f->locvars[i].endpc, D);
    }
    n = D->strip ? 0 : f->sizeupvalues;
    DumpInt(n, D);
    for (int i = 0; i < n; i++)
        DumpString(f->upvalues[i], D);
}

int luaU_dump(lua_State* L, const Proto* f, lua_Writer w, void* data, int strip)
{
    DumpState D;
    D.L = L;
    D.writer = w;
    D.data = data;
    D.strip = strip;
    D.status = 0;
    char h[LUAC_HEADERSIZE];
    luaU_header(h);
    // The header comes first, then the main function with no parent source.
    DumpBlock(h, LUAC_HEADERSIZE, &D);
    DumpFunction(f, NULL, &D);
    return D.status;
}
