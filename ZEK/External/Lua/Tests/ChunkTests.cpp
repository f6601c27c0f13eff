// Binary chunks: writing, loading back, and refusing damaged or forged chunks with the right reason.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Disasm.h"
#include "ScriptFixture.h"
#include "ldo.h"
#include "ldump.h"
#include "lfunc.h"
#include "lopcodes.h"
#include "lstring.h"
#include "lundump.h"

namespace vmtest
{
namespace
{

// A writer that appends every block to the std::string in ud. Returning 0 lets the dump go on.
int AppendWriter(lua_State*, const void* p, size_t size, void* ud)
{
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), size);
    return 0;
}

// A nonzero strip leaves out the debug information, as the strip test checks. The dump status must
// be 0.
std::string Dump(lua_State* L, const Proto* p, int strip = 0)
{
    std::string out;
    EXPECT_EQ(luaU_dump(L, p, AppendWriter, &out, strip), 0);
    return out;
}

// Hands out the chunk in pieces of a fixed size, to exercise reads across piece boundaries.
struct PieceReader
{
    // Not owned; the string must outlive the reader.
    const std::string* bytes;
    size_t pos = 0;
    // The default of 7 makes fields straddle piece boundaries.
    size_t piece = 7;
    static const char* Read(lua_State*, void* ud, size_t* size)
    {
        auto* r = static_cast<PieceReader*>(ud);
        // nullptr signals the end of input to the stream.
        if (r->pos >= r->bytes->size())
            return nullptr;
        *size = std::min(r->piece, r->bytes->size() - r->pos);
        const char* p = r->bytes->data() + r->pos;
        r->pos += *size;
        return p;
    }
};

// Bundles the arguments because luaD_pcall passes a single void* to its function.
struct UndumpCall
{
    ZIO* z;
    Mbuffer* buff;
    const char* name;
};

// Loads like the protected parser does: the main prototype wrapped in a closure on the stack top.
void DoUndump(lua_State* L, void* ud)
{
    // An error inside luaU_undump unwinds straight to luaD_pcall in Load, so nothing below runs on
    // failure.
    auto* c = static_cast<UndumpCall*>(ud);
    Proto* tf = luaU_undump(L, c->z, c->buff, c->name);
    // The globals table becomes the closure's environment, and each upvalue gets a fresh cell.
    Closure* cl = luaF_newLclosure(L, tf->nups, hvalue(gt(L)));
    cl->l.p = tf;
    for (int i = 0; i < tf->nups; i++)
        cl->l.upvals[i] = luaF_newupval(L);
    setclvalue(L, L->top, cl);
    incr_top(L);
}

// Little builder for hand-made chunks, to damage one field at a time.
struct Chunk
{
    // Little-endian words match the header that luaU_header writes.
    std::string s;
    Chunk& Header()
    {
        char h[LUAC_HEADERSIZE];
        // Uses the real header, so any mismatch comes only from bytes damaged on purpose.
        luaU_header(h);
        s.append(h, sizeof(h));
        return *this;
    }
    Chunk& Byte(int b)
    {
        s.push_back(static_cast<char>(b));
        return *this;
    }
    Chunk& Int(int32_t v)
    {
        for (int i = 0; i < 4; i++)
            s.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
        return *this;
    }
    Chunk& Str(const std::string& text)
    {
        // The length counts the terminator, so "=b" is written as 3, '=', 'b', '\0'.
        Int(static_cast<int32_t>(text.size() + 1));
        s += text;
        s.push_back('\0');
        return *this;
    }
    // Function fields up to the code: source, lines, upvalues, parameters, vararg flags, stack size.
    Chunk& Start(int nups = 0, int params = 0, int vararg = 2, int stack = 2)
    {
        // The source "=b" and both line numbers 0 explain the "b:0:" position seen when such
        // chunks fail at run time.
        return Str("=b").Int(0).Int(0).Byte(nups).Byte(params).Byte(vararg).Byte(stack);
    }
    Chunk& Code(std::initializer_list<Instruction> code)
    {
        // The count comes first, then each instruction as a 4-byte word.
        Int(static_cast<int32_t>(code.size()));
        for (Instruction i : code)
            Int(static_cast<int32_t>(i));
        return *this;
    }
    // A single return with B = 1 returns no values.
    Chunk& Return() { return Code({CREATE_ABC(OP_RETURN, 0, 1, 0)}); }
    // No constants, nested functions, lines, locals or upvalue names.
    Chunk& Empty(int lists)
    {
        // Each zero is an empty count for the lists after the code.
        for (int i = 0; i < lists; i++)
            Int(0);
        return *this;
    }
};

class ChunkTest : public ScriptTest
{
  protected:
    // Status of loading bytes; on success the closure is left on the stack, else *message is set.
    int Load(const std::string& bytes, std::string* message = nullptr, const char* name = "=chunk",
             size_t piece = 7)
    {
        // The piece size is a parameter so one test can read byte by byte or all at once.
        PieceReader reader{&bytes, 0, piece};
        ZIO z;
        luaZ_init(L, &z, PieceReader::Read, &reader);
        Mbuffer buff;
        luaZ_initbuffer(L, &buff);
        UndumpCall call{&z, &buff, name};
        // savestack records the current top. On error the stack goes back there with the message
        // pushed, and on success the closure sits above it.
        int status = luaD_pcall(L, DoUndump, &call, savestack(L, L->top), 0);
        // The buffer is freed on both paths, so failed loads leave no allocation behind.
        luaZ_freebuffer(L, &buff);
        if (status != 0)
        {
            if (message)
                *message = lua_tostring(L, -1);
            // Pops the error message so a failed load leaves the stack as it was.
            lua_pop(L, 1);
        }
        return status;
    }

    std::string LoadError(const std::string& bytes, const char* name = "=chunk")
    {
        std::string message;
        int status = Load(bytes, &message, name);
        if (status == 0)
        {
            // Drops the loaded closure, since callers want only the outcome.
            lua_pop(L, 1);
            return "loaded";
        }
        // Any load failure must be a syntax error.
        EXPECT_EQ(status, LUA_ERRSYNTAX) << message;
        return message;
    }

    // Runs the closure on the stack top; results joined by spaces.
    std::string Call()
    {
        // The slot below the closure. Everything above it after the call is a result, and settop
        // removes it all.
        int base = lua_gettop(L) - 1;
        if (lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
        {
            std::string msg = "error: " + ValueText(L, -1);
            lua_settop(L, base);
            return msg;
        }
        std::string result;
        for (int i = base + 1; i <= lua_gettop(L); i++)
            result += (result.empty() ? "" : " ") + ValueText(L, i);
        lua_settop(L, base);
        return result;
    }

    Proto* Compiled(const char* source)
    {
        CompileResult r = Compile(source, "@file.lua");
        EXPECT_EQ(r.status, 0) << r.message;
        // Keep it reachable while the test works with it.
        setptvalue2s(L, L->top, r.proto);
        incr_top(L);
        return r.proto;
    }
};

// Expected results: add(1, 2) gives 1 + 2 + 10 = 13, then b .. '!' and t.x. The last value,
// -2147483647 - 1, gives -2147483648, which checks that a number needing the full 32 bits
// survives. The main function holds add, which holds inner.
const char* const kProgram = "local a, b = 10, 'text'\n"
                             "local t = {x = true, y = false, z = nil}\n"
                             "local function add(p, q)\n"
                             "  local function inner() return p + q + a end\n"
                             "  return inner()\n"
                             "end\n"
                             "return add(1, 2), b .. '!', t.x, -2147483647 - 1\n";

void ExpectSameProto(const Proto* a, const Proto* b)
{
    EXPECT_EQ(Disassemble(a), Disassemble(b));
    EXPECT_EQ(Constants(a), Constants(b));
    EXPECT_EQ(a->source, b->source); // interned: same object
    EXPECT_EQ(a->linedefined, b->linedefined);
    EXPECT_EQ(a->lastlinedefined, b->lastlinedefined);
    EXPECT_EQ(a->nups, b->nups);
    EXPECT_EQ(a->numparams, b->numparams);
    EXPECT_EQ(a->is_vararg, b->is_vararg);
    EXPECT_EQ(a->maxstacksize, b->maxstacksize);
    // ASSERT returns from this helper early, so the loop never indexes past the shorter array.
    ASSERT_EQ(a->sizelineinfo, b->sizelineinfo);
    for (int i = 0; i < a->sizelineinfo; i++)
        EXPECT_EQ(a->lineinfo[i], b->lineinfo[i]);
    ASSERT_EQ(a->sizelocvars, b->sizelocvars);
    for (int i = 0; i < a->sizelocvars; i++)
    {
        EXPECT_EQ(a->locvars[i].varname, b->locvars[i].varname);
        EXPECT_EQ(a->locvars[i].startpc, b->locvars[i].startpc);
        EXPECT_EQ(a->locvars[i].endpc, b->locvars[i].endpc);
    }
    ASSERT_EQ(a->sizeupvalues, b->sizeupvalues);
    for (int i = 0; i < a->sizeupvalues; i++)
        EXPECT_EQ(a->upvalues[i], b->upvalues[i]);
    ASSERT_EQ(a->sizep, b->sizep);
    for (int i = 0; i < a->sizep; i++)
        ExpectSameProto(a->p[i], b->p[i]);
}

TEST_F(ChunkTest, RoundTripKeepsCodeDebugInformationAndBehaviour)
{
    Proto* original = Compiled(kProgram);
    std::string bytes = Dump(L, original);
    ASSERT_EQ(Load(bytes), 0);
    // Load leaves the closure on top, above the compiled prototype.
    Proto* loaded = clvalue(L->top - 1)->l.p;
    ExpectSameProto(original, loaded);
    // Only the main function's source is written, yet the function two levels down still reports
    // it.
    EXPECT_STREQ(getstr(loaded->p[0]->p[0]->source), "@file.lua"); // nested ones inherit it
    EXPECT_EQ(Call(), "13 text! true -2147483648");
    // Dumping the loaded function gives the same bytes again.
    EXPECT_EQ(Dump(L, loaded), bytes);
}

// Field accesses by constant string run in the interpreter's own forms; chunks hold the public instructions
// (the loader refuses the others) and the loaded function runs in the same forms again.
TEST_F(ChunkTest, InterpreterFormsAreNeverWritten)
{
    Proto* original = Compiled("local t = {a = 1, [1] = 'one'} local k = 'a'\n"
                               "function t:m(x) return self.a + x end\n"
                               "t.b = t.a + 1 t[2] = 'two'\n"
                               "return t:m(2), t.b, t[k], t[1], t[2], k == 'a', t.b % 2, t.b / -2, t.b < 3");
    // Names the instructions whose VM opcode is an interpreter-only form, using the public opcode
    // they stand for. It looks at the main function and its first nested function (t:m).
    auto forms = [](const Proto* p)
    {
        std::string names;
        for (const Proto* f : {p, static_cast<const Proto*>(p->p[0])})
            for (int pc = 0; pc < f->sizecode; pc++)
                if (GET_VMOPCODE(f->code[pc]) >= NUM_OPCODES)
                    names += std::string(names.empty() ? "" : " ") + luaP_opnames[GET_OPCODE(f->code[pc])];
        return names;
    };
    // Constant string keys only (not t[1], t[2] or t[k]); number constants only, a positive one to divide by.
    EXPECT_EQ(
        forms(original),
        "SETTABLE SETTABLE GETTABLE ADD SETTABLE SELF GETTABLE GETTABLE MOD GETTABLE GETTABLE LT GETTABLE");
    std::string bytes = Dump(L, original);
    ASSERT_EQ(Load(bytes), 0);
    Proto* loaded = clvalue(L->top - 1)->l.p;
    EXPECT_EQ(forms(loaded), forms(original));
    EXPECT_EQ(Disassemble(loaded), Disassemble(original));
    // Trace. t:m(2) gives 1 + 2 = 3, t.b = 2, t[k] = 1, then 'one' and 'two'. 2 % 2 = 0, 2 / -2 =
    // -1 and 2 < 3.
    EXPECT_EQ(Call(), "3 2 1 one two true 0 -1 true");
}

TEST_F(ChunkTest, NestedSourceIsWrittenOnceAndStripDropsDebugInformation)
{
    Proto* original = Compiled(kProgram);
    std::string full = Dump(L, original);
    // The first and last positions are equal, so nested functions do not repeat the shared source.
    EXPECT_EQ(full.find("@file.lua"), full.rfind("@file.lua"));
    std::string stripped = Dump(L, original, 1);
    EXPECT_LT(stripped.size(), full.size());
    EXPECT_EQ(stripped.find("@file.lua"), std::string::npos);
    ASSERT_EQ(Load(stripped), 0);
    Proto* loaded = clvalue(L->top - 1)->l.p;
    // Stripped functions get the source "=?" and empty line, local and upvalue-name lists, yet
    // their code is unchanged.
    EXPECT_STREQ(getstr(loaded->source), "=?");
    EXPECT_STREQ(getstr(loaded->p[0]->source), "=?");
    EXPECT_EQ(loaded->sizelineinfo, 0);
    EXPECT_EQ(loaded->sizelocvars, 0);
    EXPECT_EQ(loaded->p[0]->sizeupvalues, 0);
    EXPECT_EQ(Disassemble(loaded), Disassemble(original));
    EXPECT_EQ(Call(), "13 text! true -2147483648");
}

TEST_F(ChunkTest, WriterCallsAndStatus)
{
    Proto* p = Compiled("return 'ab'");
    struct Calls
    {
        std::vector<size_t> sizes;
        // SIZE_MAX never matches a call number, so the first dump never fails.
        size_t failAt = SIZE_MAX;
    } calls;
    auto writer = [](lua_State*, const void*, size_t size, void* ud) -> int
    {
        auto* c = static_cast<Calls*>(ud);
        c->sizes.push_back(size);
        // Returns 7 on the call whose number equals failAt.
        return c->sizes.size() == c->failAt ? 7 : 0;
    };
    ASSERT_EQ(luaU_dump(L, p, writer, &calls, 0), 0);
    // Header in one call, then the source: its length, then its bytes with the terminator.
    ASSERT_GE(calls.sizes.size(), 3u);
    // 12 is the header size, 4 is the length word, and 10 is "@file.lua" with its terminator.
    EXPECT_EQ(calls.sizes[0], 12u);
    EXPECT_EQ(calls.sizes[1], 4u);
    EXPECT_EQ(calls.sizes[2], strlen("@file.lua") + 1);
    size_t total = calls.sizes.size();
    // The first failure is returned and nothing more is written.
    calls = Calls{{}, 5};
    // The fifth call fails; its status is returned and no sixth call is made.
    EXPECT_EQ(luaU_dump(L, p, writer, &calls, 0), 7);
    EXPECT_EQ(calls.sizes.size(), 5u);
    // The full dump needs more than 5 calls, so the failure came before the natural end.
    EXPECT_GT(total, 5u);
}

TEST_F(ChunkTest, HeaderBytes)
{
    const unsigned char expected[LUAC_HEADERSIZE] = {0x1B, 'L', 'u', 'a', 0x51, 0, 1, 4, 4, 4, 4, 1};
    char h[LUAC_HEADERSIZE];
    luaU_header(h);
    EXPECT_EQ(memcmp(h, expected, sizeof(h)), 0);
}

TEST_F(ChunkTest, DamagedHeaderIsRefusedAtEveryByte)
{
    // A minimal valid chunk. Empty(5) covers the constants, nested functions, lines, locals and
    // upvalue names.
    std::string good = Chunk().Header().Start().Return().Empty(5).s;
    ASSERT_EQ(LoadError(good), "loaded");
    for (int i = 0; i < LUAC_HEADERSIZE; i++)
    {
        std::string bad = good;
        // XOR with 0x08 always changes the byte, so every header position gets tested.
        bad[i] = static_cast<char>(bad[i] ^ 0x08); // byte 10 becomes 12, byte 6 becomes 9, ...
        EXPECT_EQ(LoadError(bad), "chunk: bad header in precompiled chunk") << "byte " << i;
    }
    std::string floats = good;
    floats[10] = 8;
    floats[11] = 0;
    EXPECT_EQ(LoadError(floats), "chunk: bad header in precompiled chunk");
    std::string bigEndian = good;
    bigEndian[6] = 0;
    EXPECT_EQ(LoadError(bigEndian), "chunk: bad header in precompiled chunk");
    // 11 of the 12 header bytes report running out of input, not a bad header.
    EXPECT_EQ(LoadError(good.substr(0, 11)), "chunk: unexpected end in precompiled chunk");
}

TEST_F(ChunkTest, ChunkNameInMessages)
{
    std::string cut = Chunk().Header().s;
    struct Case
    {
        const char* name;
        const char* message;
    } cases[] = {
        {"@dir/file.lua", "dir/file.lua: unexpected end in precompiled chunk"},
        {"=named", "named: unexpected end in precompiled chunk"},
        {"\033Lua\x51", "binary string: unexpected end in precompiled chunk"},
        {"plain", "plain: unexpected end in precompiled chunk"},
    };
    // "@" and "=" are stripped from the name, and a name starting with the escape byte shows as
    // "binary string".
    for (const Case& c : cases)
        EXPECT_EQ(LoadError(cut, c.name), c.message);
}

TEST_F(ChunkTest, EveryTruncationFailsCleanly)
{
    Proto* p = Compiled(kProgram);
    std::string bytes = Dump(L, p);
    // Every proper prefix, including the empty one, must report running out of input.
    for (size_t n = 0; n < bytes.size(); n++)
        EXPECT_EQ(LoadError(bytes.substr(0, n)), "chunk: unexpected end in precompiled chunk") << n;
}

TEST_F(ChunkTest, EveryDamagedByteLoadsOrFailsCleanly)
{
    Proto* p = Compiled(kProgram);
    std::string bytes = Dump(L, p);
    for (size_t i = 0; i < bytes.size(); i++)
    {
        // Three flips per byte: the lowest bit, the highest bit and all bits.
        for (int flip : {0x01, 0x80, 0xFF})
        {
            std::string bad = bytes;
            bad[i] = static_cast<char>(bad[i] ^ flip);
            std::string message = LoadError(bad);
            // A damaged byte may still load, for example inside a string or number constant. The
            // only requirement is that failures name a reason in the usual form.
            if (message != "loaded")
            {
                EXPECT_NE(message.find(" in precompiled chunk"), std::string::npos) << i << ": " << message;
            }
        }
    }
}

TEST_F(ChunkTest, ConstantsAreReadByType)
{
    // A boolean stored as 2 is true; a number keeps all 32 bits.
    std::string bytes =
        Chunk()
            .Header()
            .Start()
            .Code({CREATE_ABx(OP_LOADK, 0, 0), CREATE_ABx(OP_LOADK, 1, 1), CREATE_ABC(OP_RETURN, 0, 3, 0)})
            .Int(2)
            .Byte(LUA_TBOOLEAN)
            .Byte(2)
            .Byte(LUA_TNUMBER)
            .Int(-5)
            .Empty(4)
            .s;
    // Int(2) is the constant count. Empty(4) closes the nested, line, local and upvalue-name
    // lists.
    ASSERT_EQ(Load(bytes), 0);
    Proto* f = clvalue(L->top - 1)->l.p;
    EXPECT_TRUE(ttisboolean(&f->k[0]) && bvalue(&f->k[0]) == 1);
    EXPECT_EQ(Call(), "true -5");
    // Cut inside the constants.
    EXPECT_EQ(LoadError(bytes.substr(0, bytes.size() - 20)), "chunk: unexpected end in precompiled chunk");
}

TEST_F(ChunkTest, DamagedFieldsGiveTheirReason)
{
    const Instruction ret = CREATE_ABC(OP_RETURN, 0, 1, 0);
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"negative first line", Chunk().Header().Str("=b").Int(-1).Int(0).s, "bad integer"},
        {"negative last line", Chunk().Header().Str("=b").Int(0).Int(-3).s, "bad integer"},
        {"negative code count", Chunk().Header().Start().Int(-1).s, "bad integer"},
        {"negative constant count", Chunk().Header().Start().Return().Int(-2).s, "bad integer"},
        {"negative local start", Chunk().Header().Start().Return().Empty(3).Int(1).Str("x").Int(-1).Int(0).s,
         "bad integer"},
        {"constant type 2", Chunk().Header().Start().Return().Int(1).Byte(2).s, "bad constant"},
        {"constant type 9", Chunk().Header().Start().Return().Int(1).Byte(9).s, "bad constant"},
        {"absent string constant", Chunk().Header().Start().Return().Int(1).Byte(LUA_TSTRING).Int(0).s,
         "bad constant"},
        {"empty code", Chunk().Header().Start().Code({}).Empty(5).s, "bad code"},
        {"parameters beyond the stack", Chunk().Header().Start(0, 3, 0, 2).Return().Empty(5).s, "bad code"},
        {"vararg table beyond the stack",
         Chunk()
             .Header()
             .Start(0, 2, VARARG_ISVARARG | VARARG_HASARG | VARARG_NEEDSARG, 2)
             .Return()
             .Empty(5)
             .s,
         "bad code"},
        {"line count differs from code", Chunk().Header().Start().Return().Empty(2).Int(2).Int(1).Int(1).s,
         "bad code"},
        {"absent local name", Chunk().Header().Start().Return().Empty(3).Int(1).Int(0).s, "bad code"},
        {"absent upvalue name", Chunk().Header().Start(1).Return().Empty(4).Int(1).Int(0).s, "bad code"},
        {"opcode out of range", Chunk().Header().Start().Code({CREATE_ABC(63, 0, 0, 0), ret}).Empty(5).s,
         "bad code"},
        // The interpreter's own form of a field read: its string key is checked only when it is chosen.
        {"interpreter form",
         Chunk()
             .Header()
             .Start()
             .Code({CREATE_ABC(OP_GETFIELD, 0, 0, RKASK(0)), ret})
             .Int(1)
             .Byte(LUA_TNUMBER)
             .Int(7)
             .Empty(4)
             .s,
         "bad code"},
        {"no final return", Chunk().Header().Start().Code({CREATE_ABx(OP_LOADNIL, 0, 0)}).Empty(5).s,
         "bad code"},
        {"register beyond the stack",
         Chunk().Header().Start().Code({CREATE_ABC(OP_MOVE, 5, 0, 0), ret}).Empty(5).s, "bad code"},
        {"constant index beyond the constants",
         Chunk().Header().Start().Code({CREATE_ABx(OP_LOADK, 0, 3), ret}).Empty(5).s, "bad code"},
        {"jump outside the code",
         Chunk().Header().Start().Code({CREATE_ABx(OP_JMP, 0, MAXARG_sBx + 100), ret}).Empty(5).s,
         "bad code"},
        {"loop entry not at its loop",
         Chunk().Header().Start(0, 0, 2, 4).Code({CREATE_ABx(OP_FORPREP, 0, MAXARG_sBx), ret}).Empty(5).s,
         "bad code"},
        {"extra arguments copied beyond the frame",
         Chunk()
             .Header()
             .Start(0, 0, VARARG_ISVARARG, 2)
             .Code({CREATE_ABC(OP_VARARG, 0, 255, 0), ret})
             .Empty(5)
             .s,
         "bad code"},
        {"skip onto a list count word",
         Chunk()
             .Header()
             .Start(0, 0, 2, 4)
             .Code({CREATE_ABC(OP_LOADBOOL, 0, 1, 1), CREATE_ABC(OP_SETLIST, 0, 1, 0),
                    CREATE_ABC(63, 0, 0, 0), ret})
             .Empty(5)
             .s,
         "bad code"},
        {"forged string length", Chunk().Header().Int(0x7FFFFFF0).s, "unexpected end"},
        {"forged code count", Chunk().Header().Start().Int(0x7FFFFFFF).Return().s, "unexpected end"},
        {"forged nested count", Chunk().Header().Start().Return().Int(0).Int(0x7FFFFFFF).s, "unexpected end"},
    };
    // The case name tells which entry failed.
    for (const Case& c : cases)
        EXPECT_EQ(LoadError(c.bytes), std::string("chunk: ") + c.reason + " in precompiled chunk") << c.what;
}

TEST_F(ChunkTest, NestedFunctionsAreLoadedAndDepthIsBounded)
{
    // Each level: a function whose only nested function is the next level.
    auto nest = [](int depth)
    {
        Chunk c;
        c.Header();
        for (int i = 0; i < depth; i++)
            c.Start().Return().Int(0).Int(i + 1 < depth ? 1 : 0);
        for (int i = 0; i < depth; i++)
            c.Empty(3);
        return c.s;
    };
    EXPECT_EQ(LoadError(nest(3)), "loaded");
    EXPECT_EQ(LoadError(nest(LUAC_MAXDEPTH)), "loaded");
    // One level past LUAC_MAXDEPTH is refused, and so is a very deep chain.
    EXPECT_EQ(LoadError(nest(LUAC_MAXDEPTH + 1)), "chunk: bad code in precompiled chunk");
    EXPECT_EQ(LoadError(nest(100000)), "chunk: bad code in precompiled chunk");
}

TEST_F(ChunkTest, FailedLoadsLeaveNothingBehind)
{
    Proto* p = Compiled(kProgram);
    std::string bytes = Dump(L, p);
    // Pops the compiled prototype so it is not counted as live memory.
    lua_pop(L, 1);
    // A first round lets the string table settle at its size.
    size_t before = 0;
    for (int round = 0; round < 2; round++)
    {
        for (size_t n = 0; n < bytes.size(); n += 5)
            LoadError(bytes.substr(0, n));
        lua_gc(L, LUA_GCCOLLECT, 0);
        // The live count is taken after the first round's collection. The second round must end at
        // exactly the same count.
        if (round == 0)
            before = alloc.live;
    }
    EXPECT_EQ(alloc.live, before);
}

TEST_F(ChunkTest, ReadsThroughAnyPieceSize)
{
    Proto* p = Compiled(kProgram);
    std::string bytes = Dump(L, p);
    // A piece size of 1 reads byte by byte; 4096 holds the whole chunk in one piece.
    for (size_t piece : {size_t(1), size_t(3), size_t(4096)})
    {
        std::string message;
        ASSERT_EQ(Load(bytes, &message, "=chunk", piece), 0) << message;
        EXPECT_EQ(Call(), "13 text! true -2147483648");
    }
}

// A list constructor's block count from a separate word is not bounded by the instruction format.
TEST_F(ChunkTest, ForgedListBlockCountRaisesInsteadOfOverflowing)
{
    for (int32_t count : {0x7FFFFFFF, 0, -5})
    {
        // SETLIST with C = 0 takes its block count from the next word. The loader accepts these
        // chunks, so the check happens when the code runs, reported at b:0.
        std::string bytes = Chunk()
                                .Header()
                                .Start(0, 0, 2, 2)
                                .Code({CREATE_ABC(OP_NEWTABLE, 0, 0, 0), CREATE_ABC(OP_SETLIST, 0, 1, 0),
                                       static_cast<Instruction>(count), CREATE_ABC(OP_RETURN, 0, 1, 0)})
                                .Empty(5)
                                .s;
        std::string message;
        ASSERT_EQ(Load(bytes, &message), 0) << message;
        EXPECT_EQ(Call(), "error: b:0: list constructor index out of range") << count;
    }
}

TEST_F(ChunkTest, TailCallPassesOnAllResultsWhateverItsResultCount)
{
    // The tail call passes no arguments (B = 1) and asks for one result (C = 2), yet the test
    // expects both values the nested function returns. Int(0) is the constant count and Int(1) one
    // nested function, whose own five lists come before the main function's last three.
    std::string bytes = Chunk()
                            .Header()
                            .Start(0, 0, 2, 2)
                            .Code({CREATE_ABx(OP_CLOSURE, 0, 0), CREATE_ABC(OP_TAILCALL, 0, 1, 2),
                                   CREATE_ABC(OP_RETURN, 0, 0, 0), CREATE_ABC(OP_RETURN, 0, 1, 0)})
                            .Int(0)
                            .Int(1)
                            .Start(0, 0, 0, 2)
                            .Code({CREATE_ABC(OP_LOADBOOL, 0, 1, 0), CREATE_ABC(OP_LOADBOOL, 1, 0, 0),
                                   CREATE_ABC(OP_RETURN, 0, 3, 0)})
                            .Empty(5)
                            .Empty(3)
                            .s;
    std::string message;
    ASSERT_EQ(Load(bytes, &message), 0) << message;
    EXPECT_EQ(Call(), "true false");
}

TEST_F(ChunkTest, ApiDumpAndLoadRoundTrip)
{
    ASSERT_EQ(luaL_loadbuffer(L, kProgram, strlen(kProgram), "@file.lua"), 0);
    std::string bytes;
    ASSERT_EQ(lua_dump(L, AppendWriter, &bytes), 0);
    lua_pop(L, 1);
    // luaL_loadbuffer recognises the binary chunk and loads it through the same loader.
    ASSERT_EQ(luaL_loadbuffer(L, bytes.data(), bytes.size(), "=bin"), 0);
    EXPECT_EQ(Call(), "13 text! true -2147483648");
    // Damaged through the same path: a syntax error with the chunk's name.
    std::string bad = bytes;
    bad[10] = 8;
    // A damaged header through the public API is a syntax error, and the name's "@" is stripped.
    ASSERT_EQ(luaL_loadbuffer(L, bad.data(), bad.size(), "@pack/script.luc"), LUA_ERRSYNTAX);
    EXPECT_STREQ(lua_tostring(L, -1), "pack/script.luc: bad header in precompiled chunk");
    lua_pop(L, 1);
    // Host functions have nothing to dump.
    lua_pushcfunction(L, [](lua_State*) { return 0; });
    // A host function has no prototype, so lua_dump returns 1.
    EXPECT_EQ(lua_dump(L, AppendWriter, &bytes), 1);
    lua_pop(L, 1);
}

} // namespace
} // namespace vmtest
