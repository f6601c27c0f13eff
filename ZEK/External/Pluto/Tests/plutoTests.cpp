// Script state images: exact bytes of small roots, round trips of shared and cyclic graphs, closures and
// suspended coroutines, the writer's refusals, and damaged images that must fail cleanly.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "lauxlib.h"
#include "lgc.h"
#include "lstate.h"
#include "lualib.h"
#include "pluto.h"

namespace plutoTests
{

// Each test gets a fresh state with the standard libraries and the pluto table, and an empty
// stack, so index 1 is free for the permanents table that every image call expects there.
class PlutoTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        // pluto_open leaves the pluto table on the stack; the settop below drops it.
        pluto_open(L);
        lua_settop(L, 0);
    }
    void TearDown() override { lua_close(L); }

    // Runs a chunk; an error fails the test and returns its message.
    std::string Run(const char* code)
    {
        // A load error or a runtime error both leave the message on top, where it is read and
        // popped.
        if (luaL_loadstring(L, code) != 0 || lua_pcall(L, 0, 0, 0) != 0)
        {
            // A non-string error value gives "?" instead of a null message.
            std::string msg = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_pop(L, 1);
            ADD_FAILURE() << msg;
            return msg;
        }
        return std::string();
    }

    // Appends each chunk the writer hands over, so the vector ends up holding the whole image in
    // order.
    static int Collect(lua_State*, const void* p, size_t n, void* ud)
    {
        auto* out = static_cast<std::vector<unsigned char>*>(ud);
        out->insert(out->end(), static_cast<const unsigned char*>(p),
                    static_cast<const unsigned char*>(p) + n);
        return 0;
    }

    // The image of the root left by push, with an empty permanents table.
    std::vector<unsigned char> Image(void (*push)(lua_State*))
    {
        std::vector<unsigned char> out;
        // The permanents table goes to index 1 and the root to index 2; pluto_persist writes the
        // value on top and keeps index 1 as the permanents.
        lua_newtable(L);
        push(L);
        pluto_persist(L, Collect, &out);
        // Clears both, so the next call starts from an empty stack.
        lua_settop(L, 0);
        return out;
    }

    lua_State* L = nullptr;
};

// Feeds a byte vector to the reader; at is the offset of the first byte not yet handed out.
struct Source
{
    const std::vector<unsigned char>* bytes;
    size_t at = 0;
};

// Hands out everything left, or at most *size bytes when *size is nonzero; returns nullptr once
// the bytes are used up, which is how the stream sees its end.
const char* ReadSource(lua_State*, void* ud, size_t* size)
{
    auto* s = static_cast<Source*>(ud);
    size_t n = s->bytes->size() - s->at;
    if (*size && *size < n)
        n = *size;
    *size = n;
    const char* p = reinterpret_cast<const char*>(s->bytes->data() + s->at);
    s->at += n;
    return n ? p : nullptr;
}

TEST_F(PlutoTest, SmallRootsHaveTheirExactBytes)
{
    // A nil root is a 0 marker and a 0 reference: 4 + 8 zero bytes.
    const std::vector<unsigned char> nil(12, 0);
    EXPECT_EQ(Image([](lua_State* s) { lua_pushnil(s); }), nil);
    // Marker 1, reference 0 (the root is never numbered), type 3, then the value as 32 bits, in
    // little-endian order.
    const std::vector<unsigned char> five = {1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0};
    EXPECT_EQ(Image([](lua_State* s) { lua_pushinteger(s, 5); }), five);
    // Type 4, then a 64-bit length of 3, then the three bytes with no terminator.
    const std::vector<unsigned char> abc = {1, 0, 0, 0, 0, 0, 0, 0, 4,   0,   0,  0,
                                            3, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'};
    EXPECT_EQ(Image([](lua_State* s) { lua_pushliteral(s, "abc"); }), abc);
}

TEST_F(PlutoTest, GraphsKeepSharingAndCycles)
{
    // t.a and t.b are one table, so the second is a reference to the first's number. The root
    // itself gets number 0 and is never registered, so root.me is written as a new table (number
    // 1) whose own .me refers back to number 1.
    Run(R"(
        local inner = {}
        inner.self = inner
        local t = {a = inner, b = inner, n = 7, s = "x", flag = true}
        setmetatable(t, {__index = function() return 42 end})
        local r = pluto.unpersist({}, pluto.persist({}, t))
        assert(r.a == r.b and r.a.self == r.a and r.n == 7 and r.s == "x" and r.flag == true)
        assert(r.missing == 42)
        -- The root is never entered: a reference to it is a second table.
        local root = {}
        root.me = root
        local back = pluto.unpersist({}, pluto.persist({}, root))
        assert(back.me ~= back and back.me.me == back.me)
    )");
}

TEST_F(PlutoTest, ClosuresShareUpvaluesAndKeepDebugInfo)
{
    // inc and get share one upvalue object; it is written once with a number, so both restored
    // closures point at the same upvalue and see 2. getparams lists every local name, parameters
    // first, and returns nothing for a host function.
    Run(R"(
        local function make()
            local n = 0
            return function() n = n + 1 return n end, function() return n end
        end
        local inc, get = make()
        inc()
        local r = pluto.unpersist({}, pluto.persist({}, {inc, get}))
        assert(r[1]() == 2 and r[2]() == 2)
        local names, params = pluto.getparams(function(a, b) local c end)
        assert(names[1] == "a" and names[2] == "b" and names[3] == "c" and params == 2)
        assert(select("#", pluto.getparams(print)) == 0)
    )");
}

TEST_F(PlutoTest, SuspendedCoroutineResumesWithItsLocals)
{
    // The suspended stack holds coroutine.yield and the pairs iterator, both host functions, so
    // they must be permanents: the writer maps value to key, the reader maps key back to value.
    // After three yields the result is 100 + 1 + 2 + 3 = 106, whatever order pairs visits the keys
    // in.
    Run(R"(
        local co = coroutine.create(function(k)
            local sum = 0
            for key, v in pairs({x = 1, y = 2, z = 3}) do
                sum = sum + v
                coroutine.yield(sum)
            end
            return "done", sum + k
        end)
        local ok, first = coroutine.resume(co, 100)
        assert(ok)
        local iter = pairs({})
        local wperm = {[coroutine.yield] = 1, [iter] = 2}
        local rperm = {coroutine.yield, iter}
        local image = pluto.persist(wperm, co)
        local back = pluto.unpersist(rperm, image)
        local _, second = coroutine.resume(back)
        local _, third = coroutine.resume(back)
        local _, tag, total = coroutine.resume(back)
        assert(second > first and third > second and tag == "done" and total == 106, tostring(total))
        assert(coroutine.status(back) == "dead")
    )");
}

TEST_F(PlutoTest, LargeConstructorsKeepTheirBlockNumbers)
{
    // Past 25,550 items a constructor's block number is a word of its own after SETLIST, not an instruction.
    std::string code = "local function f() return {";
    // 30,000 items go past the 25,550 limit, so the compiled code holds SETLIST with C = 0 and a
    // raw block-number word after it.
    for (int i = 1; i <= 30000; ++i)
        code += std::to_string(i) + ",";
    code += "} end\n"
            "local t = pluto.unpersist({}, pluto.persist({}, f))()\n"
            "for i = 1, 30000 do assert(t[i] == i, i) end\n"
            "assert(#t == 30000)";
    // Passes only if the writer copies that word unchanged and the reader skips it in its opcode
    // checks.
    Run(code.c_str());
}

TEST_F(PlutoTest, WriterRefusalsRaise)
{
    // Each case builds a value v that the writer must refuse with exactly this message.
    const struct
    {
        const char* code;
        const char* message;
    } cases[] = {
        {"return {print}", "Attempt to persist a C function"},
        {"return coroutine.running() or {coroutine.create(function() pluto.persist({}, "
         "{coroutine.running()}) end)}",
         "Can't persist currently running thread"},
        {"return {newproxy()}", "Type not literally persistable by default"},
        {"return setmetatable({}, {__persist = false})", "Metatable forbade persistence"},
        {"return setmetatable({}, {__persist = function() return 1 end})",
         "__persist function did not return a function"},
        {"return setmetatable({}, {__persist = 5})", "__persist not nil, boolean, or function"},
    };
    for (const auto& c : cases)
    {
        // coroutine.running() is nil on the main thread, so the thread case takes the second
        // branch: a coroutine that tries to persist itself while running. Resuming it raises that
        // error, which is rethrown with level 0 so no position is added.
        std::string code = std::string("local v = (function() ") + c.code +
                           " end)()\n"
                           "if type(v) == 'table' and type(v[1]) == 'thread' then\n"
                           "  local ok, err = coroutine.resume(v[1]) assert(not ok) error(err, 0) end\n"
                           "pluto.persist({}, {v})";
        ASSERT_EQ(luaL_loadstring(L, code.c_str()), 0);
        // The message compares exactly because Fail raises the bare string with no location.
        ASSERT_NE(lua_pcall(L, 0, 0, 0), 0) << c.message;
        EXPECT_STREQ(lua_tostring(L, -1), c.message);
        // Drops the error message before the next case.
        lua_settop(L, 0);
    }
    // Mapped by the permanents, a host function is written as its key and read back through theirs.
    Run(R"(
        local image = pluto.persist({[print] = "p"}, {print})
        local r = pluto.unpersist({p = tostring}, image)
        assert(r[1] == tostring)
        local restored = pluto.unpersist({}, pluto.persist({}, {setmetatable({}, {__persist = function()
            return function() return "rebuilt" end end})}))
        assert(restored[1] == "rebuilt")
        local u = newproxy(true)
        getmetatable(u).__persist = true
        getmetatable(u).tag = "kept"
        local ub = pluto.unpersist({}, pluto.persist({}, {u}))[1]
        assert(type(ub) == "userdata" and getmetatable(ub).tag == "kept")
    )");
}

TEST_F(PlutoTest, DamagedImagesFailCleanly)
{
    // The image mixes a suspended coroutine, a closure and nested tables, and maps coroutine.yield
    // to 1 so the coroutine's stack can be written.
    Run(R"(
        local co = coroutine.create(function(a) local t = {a, "s"} coroutine.yield(t) return #t end)
        coroutine.resume(co, 1)
        image = pluto.persist({[coroutine.yield] = 1}, {co, function(x) return x * 2 end, {1, 2, {3}}})
    )");
    lua_getglobal(L, "image");
    size_t len = 0;
    const char* p = lua_tolstring(L, -1, &len);
    const std::vector<unsigned char> good(p, p + len);
    lua_settop(L, 0);
    // With the variable set, the good image is also saved as a starting input for the image
    // fuzzer.
    if (const char* dir = getenv("PLUTO_SEED_DIR")) // a seed for the image fuzzer
        if (FILE* f = fopen((std::string(dir) + "/coroutine.img").c_str(), "wb"))
        {
            fwrite(good.data(), 1, good.size(), f);
            fclose(f);
        }
    // A stopped collector has its threshold at MAX_LUMEM; every read, failed or not, must leave it
    // running again.
    const lu_mem stopped = MAX_LUMEM;
    int failures = 0;
    auto tryRead = [&](const std::vector<unsigned char>& bytes)
    {
        // The permanents table at index 1 maps 1 back to coroutine.yield, the inverse of the
        // writer's table.
        lua_settop(L, 0);
        lua_newtable(L);
        lua_getglobal(L, "coroutine");
        lua_getfield(L, -1, "yield");
        lua_rawseti(L, 1, 1);
        lua_pop(L, 1);
        Source src{&bytes};
        // A failed read leaves its message on top instead of raising.
        const int status = pluto_unpersist_protected(L, ReadSource, &src);
        EXPECT_NE(G(L)->GCthreshold, stopped);
        if (status != 0)
        {
            EXPECT_TRUE(lua_isstring(L, -1));
            failures++;
        }
        lua_settop(L, 0);
    };
    // Cuts every 7 bytes, starting with the empty image; only requires that at least one prefix
    // fails.
    for (size_t cut = 0; cut < good.size(); cut += 7)
        tryRead(std::vector<unsigned char>(good.begin(), good.begin() + cut));
    EXPECT_GT(failures, 0);
    // Flips every 13th bit; a flipped image may read or fail, but it must never crash and must
    // always restart the collector.
    for (size_t bit = 0; bit < good.size() * 8; bit += 13)
    {
        std::vector<unsigned char> flipped = good;
        flipped[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
        tryRead(flipped);
    }
    // A full collection followed by running code checks that the heap and the state survived all
    // the damaged reads.
    lua_gc(L, LUA_GCCOLLECT, 0);
    // The state still works after all of it.
    Run("local t = {} for i = 1, 100 do t[i] = i end assert(#t == 100)");
}

// A reader of outside images refuses the records that take their value from the image's bytes; restored
// userdata and everything else still read.
TEST_F(PlutoTest, RefusingReaderStopsAtRawPointersAndLiteralUserdata)
{
    // literal writes a userdata byte for byte; restored writes a table through a restoring
    // function, which needs no literal userdata in the image.
    Run(R"(
        local u = newproxy(true)
        getmetatable(u).__persist = true
        literal = pluto.persist({}, {u})
        restored = pluto.persist({}, {setmetatable({}, {__persist = function()
            return function() return newproxy() end end}), "x"})
    )");
    // The pointer is never followed; only its bits go into the image.
    lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(0x414141414140)));
    lua_setglobal(L, "p");
    Run("pointer = pluto.persist({}, {p})");
    struct Case
    {
        const char* image;
        int refused;
        const char* message; // null: reads
    };
    // Each refusal bit stops only its own kind of record: a raw pointer passes when only userdata
    // is refused, and the other way round.
    const Case cases[] = {
        {"pointer", PLUTO_REFUSE_LIGHTUSERDATA, "Image holds a raw pointer"},
        {"pointer", PLUTO_REFUSE_USERDATA, nullptr},
        {"literal", PLUTO_REFUSE_USERDATA, "Image holds a literal userdata"},
        {"literal", PLUTO_REFUSE_LIGHTUSERDATA, nullptr},
        {"restored", PLUTO_REFUSE_LIGHTUSERDATA | PLUTO_REFUSE_USERDATA, nullptr},
    };
    for (const Case& c : cases)
    {
        lua_settop(L, 0);
        lua_getglobal(L, c.image);
        size_t len = 0;
        const char* p = lua_tolstring(L, -1, &len);
        // The bytes are copied before settop drops the string that holds them.
        const std::vector<unsigned char> bytes(p, p + len);
        lua_settop(L, 0);
        lua_newtable(L);
        Source src{&bytes};
        // On success the result ends at index 2, after the reference and pending tables are
        // removed; on failure the message is on top.
        const int status = pluto_unpersist_refusing(L, ReadSource, &src, c.refused);
        if (c.message)
        {
            EXPECT_NE(status, 0) << c.image;
            EXPECT_STREQ(lua_tostring(L, -1), c.message);
        }
        else
        {
            EXPECT_EQ(status, 0) << c.image << ": " << lua_tostring(L, -1);
            EXPECT_TRUE(lua_istable(L, 2));
        }
    }
    lua_settop(L, 0);
    // Collects after the refused reads so that any half-built object they left is freed.
    lua_gc(L, LUA_GCCOLLECT, 0);
}

} // namespace plutoTests
