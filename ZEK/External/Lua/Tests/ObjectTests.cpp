// Values, conversions, formatted messages, chunk names, interning and state lifetime.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "VmFixture.h"
#include "ldo.h"
#include "lfunc.h"
#include "llex.h"
#include "lstring.h"
#include "lzio.h"

using namespace vmtest;

// Surrounding whitespace is allowed, and a decimal value outside the int range clamps to INT_MIN
// or INT_MAX. Hexadecimal up to 32 bits reads as signed, and wider hexadecimal gives -1.
// Fractions, exponents, empty or blank text, a lone sign and stray characters all fail.
TEST(StringToNumber, ConvertsByTheIntegerRules)
{
    struct Case
    {
        const char* text;
        int ok;
        lua_Number value;
    };
    const Case cases[] = {
        {"0x10", 1, 16},
        {"  12  ", 1, 12},
        {" \t\n5\r\v\f", 1, 5},
        {"-0x1", 1, -1},
        {"-0x10", 1, -16},
        {"0xFFFFFFFF", 1, -1},
        {"0x100000000", 1, -1},
        {"0x1FFFFFFFF", 1, -1},
        {"-0x1FFFFFFFF", 1, -1},
        {"0x80000000", 1, INT_MIN},
        {"0x7fffffff", 1, INT_MAX},
        {"99999999999", 1, INT_MAX},
        {"2147483648", 1, INT_MAX},
        {"-99999999999", 1, INT_MIN},
        {"-2147483648", 1, INT_MIN},
        {"+7", 1, 7},
        {"1.5", 0, 0},
        {"1e3", 0, 0},
        {"0x", 0, 0},
        {"1x", 0, 0},
        {"x10", 0, 0},
        {"12abc", 0, 0},
        {"", 0, 0},
        {"  ", 0, 0},
        {"-", 0, 0},
        {"0x1g", 0, 0},
    };
    for (const Case& c : cases)
    {
        // The preset value is compared only for successful conversions; failing cases check just
        // the return code.
        lua_Number v = 12345;
        EXPECT_EQ(luaO_str2d(c.text, &v), c.ok) << '"' << c.text << '"';
        if (c.ok)
        {
            EXPECT_EQ(v, c.value) << '"' << c.text << '"';
        }
    }
}

TEST(NumberToString, UsesPlainDecimal)
{
    char buff[LUAI_MAXNUMBER2STR];
    luaO_num2str(buff, INT_MIN);
    EXPECT_STREQ(buff, "-2147483648");
    luaO_num2str(buff, 1);
    EXPECT_STREQ(buff, "1");
}

// int2fb rounds a size up to a representable code and fb2int decodes it. For example, 100 encodes
// as 37, which decodes to 104, and values up to 7 are their own code.
TEST(SizeCodes, RoundUpAndDecode)
{
    EXPECT_EQ(luaO_int2fb(0), 0);
    EXPECT_EQ(luaO_int2fb(7), 7);
    EXPECT_EQ(luaO_fb2int(luaO_int2fb(8)), 8);
    EXPECT_EQ(luaO_int2fb(100), 37);
    EXPECT_EQ(luaO_fb2int(37), 104);
    // Every size below 5000 must decode to at least itself and at most x/8 + 1 above it.
    for (unsigned int x = 0; x < 5000; x++)
    {
        int decoded = luaO_fb2int(luaO_int2fb(x));
        ASSERT_GE(decoded, cast_int(x)) << x;
        ASSERT_LE(decoded, cast_int(x + x / 8 + 1)) << x; // at most one eighth too large
    }
    EXPECT_EQ(luaO_fb2int(255), MAX_INT); // would overflow: clamped
}

// Names starting with "=" are copied and cut to fit. Names starting with "@" that are too long
// keep their tail behind "...". Other sources show their first line inside [string "..."], with
// "..." added when a line break or the size cuts it.
TEST(ChunkId, ShortensSourcesForMessages)
{
    struct Case
    {
        std::string source;
        size_t size;
        std::string expected;
    };
    std::string name60(60, 'n');
    name60[0] = 'a';
    std::string line50(50, 's');
    const Case cases[] = {
        {"=stdin", LUA_IDSIZE, "stdin"},
        {"=" + std::string(70, 'e'), LUA_IDSIZE, std::string(59, 'e')},
        {"@short.lua", LUA_IDSIZE, "short.lua"},
        {"@" + name60, LUA_IDSIZE, "..." + name60.substr(8)},
        {"@" + name60, LEX_IDSIZE, name60},
        {"x = 1\ny = 2", LUA_IDSIZE, "[string \"x = 1...\"]"},
        {"x = 1\r\ny = 2", LUA_IDSIZE, "[string \"x = 1...\"]"},
        {"x = 1", LUA_IDSIZE, "[string \"x = 1\"]"},
        {line50, LUA_IDSIZE, "[string \"" + line50.substr(0, 43) + "...\"]"},
        {line50, LEX_IDSIZE, "[string \"" + line50 + "\"]"},
    };
    for (const Case& c : cases)
    {
        char out[LEX_IDSIZE];
        luaO_chunkid(out, c.source.c_str(), c.size);
        EXPECT_EQ(std::string(out), c.expected) << c.source;
        // In every case the text plus its terminator fits in the given size.
        EXPECT_LT(std::strlen(out), c.size);
    }
}

class StateTest : public VmTest
{
};

TEST_F(StateTest, FormatsMessages)
{
    // Copies the pushed string and then pops it, so each call leaves the stack as it found it.
    auto text = [&](const char* s)
    {
        std::string r = s;
        L->top--;
        return r;
    };
    // First: the shared scratch buffer has not been allocated yet.
    EXPECT_EQ(text(luaO_pushfstring(L, "%s", "")), "");
    // %f truncates toward zero and clamps large values, so 2.9 gives "2" and 1e20 gives
    // "2147483647". A null %s prints "(null)", and an unknown directive or a trailing '%' is
    // copied as written.
    EXPECT_EQ(text(luaO_pushfstring(L, "%d%%", 7)), "7%");
    EXPECT_EQ(text(luaO_pushfstring(L, "%f", 2.9)), "2");
    EXPECT_EQ(text(luaO_pushfstring(L, "%f", -2.9)), "-2");
    EXPECT_EQ(text(luaO_pushfstring(L, "%f", 1e20)), "2147483647");
    EXPECT_EQ(text(luaO_pushfstring(L, "[%s]", static_cast<const char*>(nullptr))), "[(null)]");
    EXPECT_EQ(text(luaO_pushfstring(L, "%c%c", 'o', 'k')), "ok");
    EXPECT_EQ(text(luaO_pushfstring(L, "%d", INT_MIN)), "-2147483648");
    EXPECT_EQ(text(luaO_pushfstring(L, "a%qb")), "a%qb");
    EXPECT_EQ(text(luaO_pushfstring(L, "end%")), "end%");
    EXPECT_EQ(text(luaO_pushfstring(L, "%s:%d: %s", "f", 3, "msg")), "f:3: msg");
}

// Strings are interned by their bytes and length: the first five bytes of "hello world" find the
// same object as "hello", and embedded zeros take part in the comparison.
TEST_F(StateTest, InternsStrings)
{
    TString* a = luaS_newliteral(L, "hello");
    TString* b = luaS_newlstr(L, "hello world", 5);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, luaS_newlstr(L, "hello", 4));
    TString* withZero = luaS_newlstr(L, "a\0b", 3);
    EXPECT_EQ(withZero->tsv.len, 3u);
    EXPECT_NE(withZero, luaS_newlstr(L, "a\0c", 3));
    // An empty string may come without any bytes at all.
    EXPECT_EQ(luaS_newlstr(L, nullptr, 0), luaS_newlstr(L, nullptr, 0));
    EXPECT_EQ(luaS_newlstr(L, nullptr, 0), luaS_newliteral(L, ""));

    // Reserved words carry their index; other names do not.
    EXPECT_EQ(luaS_newliteral(L, "and")->tsv.reserved, 1);
    EXPECT_EQ(luaS_newliteral(L, "while")->tsv.reserved, 21);
    EXPECT_EQ(luaS_newliteral(L, "End")->tsv.reserved, 0);

    // Adding four times as many new strings as the table has buckets forces it to grow, leaving no
    // more entries than buckets.
    int before = G(L)->strt.size;
    for (int i = 0; i < 4 * before; i++)
        luaS_new(L, ("s" + std::to_string(i)).c_str());
    EXPECT_GT(G(L)->strt.size, before);
    EXPECT_LE(G(L)->strt.nuse, cast(lu_int32, G(L)->strt.size));
    EXPECT_EQ(luaS_new(L, "s17"), luaS_new(L, "s17")); // still found after rehashing
}

// Long strings hash only a sample of their bytes, so two equal-length strings that differ only in
// an unsampled byte collide. The short strings here differ in their last byte and hash apart.
TEST_F(StateTest, LongStringsHashSampledBytes)
{
    // 64 bytes: step 3, so byte 0 is not sampled, byte 63 is.
    std::string s(64, 'a');
    std::string t = s;
    t[0] = 'b';
    EXPECT_EQ(luaS_hash(s.data(), s.size()), luaS_hash(t.data(), t.size()));
    t = s;
    t[63] = 'b';
    EXPECT_NE(luaS_hash(s.data(), s.size()), luaS_hash(t.data(), t.size()));
    std::string shortText = "abc";
    std::string shortOther = "abd";
    EXPECT_NE(luaS_hash(shortText.data(), 3), luaS_hash(shortOther.data(), 3));
}

// findupval returns the existing cell for a slot that is already captured. Closing at base + 1
// closes every open upvalue at or above that slot and copies its value into the upvalue's own
// cell. u0, below that slot, stays open on the stack.
TEST_F(StateTest, OpenUpvaluesCloseIntoTheirOwnCell)
{
    StkId base = L->top;
    for (int i = 0; i < 3; i++)
    {
        setnvalue(L->top, 10 + i);
        L->top++;
    }
    UpVal* u1 = luaF_findupval(L, base + 1);
    UpVal* u0 = luaF_findupval(L, base);
    UpVal* u2 = luaF_findupval(L, base + 2);
    EXPECT_EQ(luaF_findupval(L, base + 1), u1);
    // The thread's list is ordered from the highest slot down.
    EXPECT_EQ(ngcotouv(L->openupval), u2);
    EXPECT_EQ(ngcotouv(u2->next), u1);
    EXPECT_EQ(ngcotouv(u1->next), u0);

    luaF_close(L, base + 1);
    EXPECT_EQ(ngcotouv(L->openupval), u0);
    EXPECT_EQ(u1->v, &u1->u.value);
    EXPECT_EQ(nvalue(u1->v), 11);
    EXPECT_EQ(nvalue(u2->v), 12);
    EXPECT_EQ(u0->v, base);
    // Closing the rest and resetting top leaves no open upvalue or pushed value behind for
    // teardown.
    luaF_close(L, base);
    L->top = base;
}

// A new thread shares the global state and the globals table. It starts with the basic stack and
// call-info sizes, with its base one slot above the stack bottom.
TEST_F(StateTest, ThreadsShareTheGlobalState)
{
    lua_State* L1 = luaE_newthread(L);
    EXPECT_EQ(G(L1), G(L));
    EXPECT_EQ(hvalue(gt(L1)), hvalue(gt(L)));
    EXPECT_EQ(L1->stacksize, BASIC_STACK_SIZE + EXTRA_STACK);
    EXPECT_EQ(L1->size_ci, BASIC_CI_SIZE);
    EXPECT_EQ(L1->base, L1->stack + 1);
    EXPECT_EQ(L1->ci->top, L1->base + LUA_MINSTACK);
    // Freed by closing the state.
}

// luaD_checkstack guarantees at least the requested free slots above top, keeping the values
// already pushed. stacksize counts the slots up to stack_last, plus one, plus EXTRA_STACK.
TEST_F(StateTest, StackGrowsAndKeepsValues)
{
    StkId base = L->top;
    setnvalue(base, 99);
    L->top++;
    luaD_checkstack(L, 500);
    EXPECT_GE(L->stack_last - L->top, 500);
    EXPECT_EQ(nvalue(L->top - 1), 99);
    EXPECT_EQ(L->stacksize, cast_int(L->stack_last - L->stack) + 1 + EXTRA_STACK);
    L->top--;
}

// Each pass builds a fresh state whose allocator is set to fail after n. Every failed construction
// must release all it took, and the first n that succeeds ends the test after a clean close.
TEST(StateLifetime, ConstructionFailureLeaksNothing)
{
    // Fail at every allocation of the construction in turn.
    for (long n = 0; n < 200; n++)
    {
        CountingAllocator alloc;
        alloc.failAfter = n;
        lua_State* L = lua_newstate(&CountingAllocator::Alloc, &alloc);
        if (L)
        {
            lua_close(L);
            EXPECT_EQ(alloc.live, 0u);
            EXPECT_GT(n, 10); // construction needs a fair number of allocations
            return;
        }
        EXPECT_EQ(alloc.live, 0u) << "after failing allocation " << n;
    }
    FAIL() << "construction never succeeded";
}

TEST_F(StateTest, MemoryErrorIsStatusFourWithItsMessage)
{
    std::string msg;
    // failAfter is changed only around the protected call, so the allocation for the new string
    // fails inside it and later code allocates normally.
    alloc.failAfter = 0;
    int status = Protected([&] { luaS_newliteral(L, "a fresh string nobody made before"); }, &msg);
    alloc.failAfter = -1;
    EXPECT_EQ(status, LUA_ERRMEM);
    EXPECT_EQ(msg, "not enough memory");
}

namespace
{
// Hands out a fixed text in pieces of at most `piece` bytes and records the size each call was asked for.
struct PieceReader
{
    std::string text;
    size_t piece;
    size_t pos = 0;
    std::vector<size_t> asked;

    PieceReader(std::string t, size_t p) : text(std::move(t)), piece(p) {}

    // *size arrives holding the amount the stream wants and leaves holding the amount handed back.
    // An empty piece is returned as nullptr, which tells the stream that input has ended.
    static const char* Read(lua_State*, void* ud, size_t* size)
    {
        auto* self = static_cast<PieceReader*>(ud);
        self->asked.push_back(*size);
        // A piece is bounded both by its configured size and by the text left.
        size_t n = std::min(self->piece, self->text.size() - self->pos);
        *size = n;
        const char* p = self->text.data() + self->pos;
        self->pos += n;
        return n ? p : nullptr;
    }
};
} // namespace

// Lookahead fills the first 10 bytes and zgetc takes one. luaZ_read of 99 then uses the 9 buffered
// bytes and asks for 90, 80, and so on down to 10 as each 10-byte piece arrives. It returns 0, the
// count left unread.
TEST_F(StateTest, StreamReadsTellTheReaderWhatIsWanted)
{
    PieceReader r(std::string(100, 'x'), 10);
    for (size_t i = 0; i < 100; i++)
        r.text[i] = static_cast<char>('0' + i % 10);
    ZIO z;
    luaZ_init(L, &z, &PieceReader::Read, &r);
    EXPECT_EQ(luaZ_lookahead(&z), '0'); // peeking asks for no particular amount
    EXPECT_EQ(r.asked, std::vector<size_t>{0});
    EXPECT_EQ(zgetc(&z), '0');
    char block[100];
    EXPECT_EQ(luaZ_read(&z, block, 99), 0u);
    EXPECT_EQ(std::string(block, 9), "123456789");
    EXPECT_EQ(r.asked, (std::vector<size_t>{0, 90, 80, 70, 60, 50, 40, 30, 20, 10}));

    // Past the end every further read keeps reporting the end.
    EXPECT_EQ(luaZ_read(&z, block, 5), 5u);
    EXPECT_EQ(zgetc(&z), EOZ);
    EXPECT_EQ(zgetc(&z), EOZ);
    EXPECT_EQ(luaZ_lookahead(&z), EOZ);
    EXPECT_EQ(luaZ_read(&z, block, 3), 3u);
}

// A reader with no text makes the first fill report end of stream; a zero-byte read has nothing
// left unread.
TEST_F(StateTest, StreamFromAnEmptyReaderEndsAtOnce)
{
    PieceReader r(std::string(), 10);
    ZIO z;
    luaZ_init(L, &z, &PieceReader::Read, &r);
    EXPECT_EQ(zgetc(&z), EOZ);
    EXPECT_EQ(zgetc(&z), EOZ);
    EXPECT_EQ(luaZ_read(&z, nullptr, 0), 0u);
}
