// Host API: stack indexes, conversions, pushes, tables, calls, loading and collector control.
#include <string.h>

#include "ScriptFixture.h"
#include "lgc.h"

namespace vmtest
{
namespace
{

class ApiTest : public ScriptTest
{
};

// 4294967297 is 2^32 + 1, so keeping the low 32 bits leaves 1. -1 reads back unchanged because its
// low 32 bits already mean -1.
TEST_F(ApiTest, IntegersKeepOnlyTheirLow32Bits)
{
    lua_pushinteger(L, 4294967297LL);
    lua_pushinteger(L, -1);
    lua_pushnumber(L, -5);
    EXPECT_EQ(lua_tonumber(L, 1), 1);
    EXPECT_EQ(lua_tonumber(L, 2), -1);
    EXPECT_EQ(lua_tointeger(L, 3), static_cast<lua_Integer>(-5));
    lua_settop(L, 0);
}

// Each case pairs a string with the number lua_tonumber should give and with lua_isnumber's
// answer. Hex with surrounding spaces is 16, while a fraction, trailing letters or an empty string
// give 0 and no number. "2147483648", one past the 32-bit maximum, is accepted but reads as
// INT32_MAX.
TEST_F(ApiTest, StringToNumberConversions)
{
    const struct
    {
        const char* text;
        lua_Number value;
        int isnumber;
    } cases[] = {
        {" 0x10 ", 16, 1}, {"1.5", 0, 0}, {"2147483648", INT32_MAX, 1},
        {"-12", -12, 1},   {"", 0, 0},    {"12a", 0, 0},
    };
    for (const auto& c : cases)
    {
        lua_pushstring(L, c.text);
        // The streamed text labels a failing case with its input.
        EXPECT_EQ(lua_tonumber(L, -1), c.value) << c.text;
        EXPECT_EQ(lua_isnumber(L, -1), c.isnumber) << c.text;
        lua_pop(L, 1);
    }
}

// lua_tolstring on a number rewrites the slot itself, so it then holds the string "-42" of length
// 3. A table has no string form, so the result is null and len is set to 0.
TEST_F(ApiTest, ToStringConvertsTheSlotInPlace)
{
    lua_pushnumber(L, -42);
    size_t len = 0;
    EXPECT_STREQ(lua_tolstring(L, -1, &len), "-42");
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(lua_type(L, -1), LUA_TSTRING);
    lua_newtable(L);
    EXPECT_EQ(lua_tolstring(L, -1, &len), nullptr);
    EXPECT_EQ(len, 0u);
    lua_settop(L, 0);
}

TEST_F(ApiTest, FormattedStrings)
{
    // %d and %% expand, and %f of 2.9 comes out as "2". A null %s prints "(null)", and %q is left
    // as literal text.
    EXPECT_STREQ(lua_pushfstring(L, "%d%%", 7), "7%");
    EXPECT_STREQ(lua_pushfstring(L, "%f", 2.9), "2");
    EXPECT_STREQ(lua_pushfstring(L, "%s|%s|%c|%q", "a", static_cast<const char*>(nullptr), 'z'),
                 "a|(null)|z|%q");
    lua_settop(L, 0);
}

TEST_F(ApiTest, StackManipulation)
{
    for (int i = 1; i <= 5; i++)
        lua_pushnumber(L, i);
    lua_insert(L, 1); // 5 1 2 3 4
    lua_remove(L, 2); // 5 2 3 4
    lua_pushnumber(L, 9);
    lua_replace(L, 3); // 5 2 9 4
    // In a four-slot stack, -4 is slot 1, so a copy of 5 lands on top.
    lua_pushvalue(L, -4);
    std::string text;
    for (int i = 1; i <= lua_gettop(L); i++)
        text += ValueText(L, i) + " ";
    EXPECT_EQ(text, "5 2 9 4 5 ");
    // Raising the top to 7 fills the two new slots with nil. -3 then drops two slots, which brings
    // the top back to 5.
    lua_settop(L, 7);
    EXPECT_TRUE(lua_isnil(L, 7));
    lua_settop(L, -3);
    EXPECT_EQ(lua_gettop(L), 5);
    // Above the top but within the frame: no value.
    EXPECT_EQ(lua_type(L, 10), LUA_TNONE);
    EXPECT_TRUE(lua_isnoneornil(L, 10));
    // An index holding no value is not raw-equal to slot 1.
    EXPECT_EQ(lua_rawequal(L, 1, 10), 0);
    lua_settop(L, 0);
}

TEST_F(ApiTest, IndexBeyondTheFrameStopsTheProcess)
{
    // An index past the frame's top fails the API check, and the check's text appears in the death
    // message. Index 0 is not a valid slot for lua_remove.
    EXPECT_DEATH(lua_type(L, LUA_MINSTACK + 100), "lua_type: check 'idx <= L->ci->top - L->base' failed");
    EXPECT_DEATH(lua_pushnumber(L, 1); lua_remove(L, 0), "lua_remove");
}

TEST_F(ApiTest, HandlerMustBeAStackSlotAndMovesCountUp)
{
    lua_pushcfunction(L, [](lua_State*) -> int { return 0; });
    // The handler index must name a real stack slot, so the registry pseudo-index stops the
    // process. A negative count for lua_xmove does too.
    EXPECT_DEATH(lua_pcall(L, 0, 0, LUA_REGISTRYINDEX), "lua_pcall");
    lua_State* t = lua_newthread(L);
    EXPECT_DEATH(lua_xmove(L, t, -1), "lua_xmove: check 'n >= 0' failed");
    lua_settop(L, 0);
}

TEST_F(ApiTest, GlobalsCanOnlyBeReplacedByATable)
{
    // Only a table may replace the globals. A number stops the process; a table is accepted, and
    // the copy left on the stack is then the globals table itself.
    EXPECT_DEATH(lua_pushnumber(L, 1); lua_replace(L, LUA_GLOBALSINDEX), "lua_replace");
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_replace(L, LUA_GLOBALSINDEX);
    EXPECT_TRUE(lua_rawequal(L, -1, LUA_GLOBALSINDEX));
    lua_settop(L, 0);
}

TEST_F(ApiTest, CheckStackRaisesAMemoryErrorBeyondTheFrameLimit)
{
    // A successful lua_checkstack(100) grows the frame, so the 100 pushes that follow stay within
    // it.
    EXPECT_EQ(lua_checkstack(L, 100), 1);
    for (int i = 0; i < 100; i++)
        lua_pushnumber(L, i); // the frame limit was raised
    lua_settop(L, 0);
    std::string msg;
    // 70000 slots is past the frame limit, so the call raises a memory error. A negative request
    // simply returns 1.
    EXPECT_EQ(Protected([&] { lua_checkstack(L, 70000); }, &msg), LUA_ERRMEM);
    EXPECT_EQ(msg, "not enough memory");
    EXPECT_EQ(lua_checkstack(L, -5), 1);
}

TEST_F(ApiTest, TablesFieldsAndTraversal)
{
    // Slot 1 gets a table presized for 2 array and 2 hash entries. It then receives 1 -> 10 and k
    // -> "v".
    lua_createtable(L, 2, 2);
    lua_pushnumber(L, 10);
    lua_rawseti(L, 1, 1);
    lua_pushstring(L, "v");
    lua_setfield(L, 1, "k");
    lua_pushstring(L, "k");
    lua_gettable(L, 1);
    EXPECT_STREQ(lua_tostring(L, -1), "v");
    lua_pop(L, 1);
    lua_rawgeti(L, 1, 1);
    EXPECT_EQ(lua_tonumber(L, -1), 10);
    lua_pop(L, 1);
    // The length is 1 because only key 1 is an integer key.
    EXPECT_EQ(lua_objlen(L, 1), 1u);
    int count = 0;
    lua_pushnil(L);
    // Each lua_next pops the key and pushes the next key and value. The loop pops only the value,
    // so the key stays for the following call, and the final 0 leaves just the table.
    while (lua_next(L, 1))
    {
        count++;
        lua_pop(L, 1);
    }
    EXPECT_EQ(count, 2);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
}

TEST_F(ApiTest, MetatablesForTablesAndOtherTypes)
{
    lua_newtable(L);
    EXPECT_EQ(lua_getmetatable(L, 1), 0);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "from mt");
    lua_setfield(L, -2, "anything");
    lua_setfield(L, -2, "__index");
    // A table __index is searched in turn, so "anything" is found there. Setting nil afterwards
    // removes the metatable.
    EXPECT_EQ(lua_setmetatable(L, 1), 1);
    lua_getfield(L, 1, "anything");
    EXPECT_STREQ(lua_tostring(L, -1), "from mt"); // a table __index is indexed in turn
    lua_pushnil(L);
    EXPECT_EQ(lua_setmetatable(L, 1), 1);
    EXPECT_EQ(lua_getmetatable(L, 1), 0);
    lua_settop(L, 0);
    // Per-type metatable for numbers.
    lua_pushnumber(L, 1);
    lua_newtable(L);
    // A number's metatable applies to the whole type, so the separate number 2 reports one too.
    lua_setmetatable(L, 1);
    lua_pushnumber(L, 2);
    EXPECT_EQ(lua_getmetatable(L, 2), 1);
    lua_settop(L, 0);
}

TEST_F(ApiTest, ConcatWithZeroOneAndMany)
{
    // Concatenating zero values pushes an empty string, and one value is left as it is.
    // Concatenating three values converts the number 1 in the middle.
    lua_concat(L, 0);
    EXPECT_STREQ(lua_tostring(L, -1), "");
    lua_pushstring(L, "a");
    lua_concat(L, 1);
    EXPECT_STREQ(lua_tostring(L, -1), "a");
    lua_pushnumber(L, 1);
    lua_pushstring(L, "b");
    lua_concat(L, 3);
    EXPECT_STREQ(lua_tostring(L, -1), "a1b");
    lua_settop(L, 0);
}

TEST_F(ApiTest, UserdataAndEnvironments)
{
    void* block = lua_newuserdata(L, 16);
    memset(block, 0xab, 16);
    EXPECT_EQ(lua_touserdata(L, 1), block);
    // A userdata's length is its block size, and its pointer is the block itself. Its environment
    // starts as the globals and can be replaced by a table (result 1), whereas setfenv on a number
    // returns 0.
    EXPECT_EQ(lua_objlen(L, 1), 16u);
    EXPECT_EQ(lua_topointer(L, 1), block);
    lua_getfenv(L, 1);
    EXPECT_TRUE(lua_rawequal(L, -1, LUA_GLOBALSINDEX));
    lua_newtable(L);
    EXPECT_EQ(lua_setfenv(L, 1), 1);
    lua_pushnumber(L, 3);
    lua_newtable(L);
    EXPECT_EQ(lua_setfenv(L, -2), 0);
    lua_settop(L, 0);
}

int Upvalue(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, lua_upvalueindex(2)); // beyond the count: no value, reads as nil
    return 2;
}

TEST_F(ApiTest, HostClosuresAndCalls)
{
    lua_pushstring(L, "up");
    lua_pushcclosure(L, Upvalue, 1);
    // LUA_MULTRET keeps both results, so the stack holds "up" and nil. A plain host function has
    // no upvalue 1, so lua_getupvalue returns null.
    lua_call(L, 0, LUA_MULTRET);
    EXPECT_EQ(lua_gettop(L), 2);
    EXPECT_STREQ(lua_tostring(L, 1), "up");
    EXPECT_TRUE(lua_isnil(L, 2));
    lua_settop(L, 0);
    lua_pushcfunction(L, Upvalue);
    EXPECT_STREQ(lua_getupvalue(L, 1, 1), nullptr);
    lua_settop(L, 0);
}

TEST_F(ApiTest, EnvironmentPseudoIndexWithoutARunningFunction)
{
    std::string msg;
    EXPECT_EQ(Protected(
                  [&]
                  {
                      lua_newtable(L);
                      // Replacing LUA_ENVIRONINDEX needs a running function's environment. At the
                      // host's top level it raises a runtime error instead.
                      lua_replace(L, LUA_ENVIRONINDEX);
                  },
                  &msg),
              LUA_ERRRUN);
    EXPECT_EQ(msg, "no calling environment");
}

TEST_F(ApiTest, LoadReportsSyntaxErrorsAndBinaryChunks)
{
    EXPECT_EQ(luaL_loadstring(L, "x = = 1"), LUA_ERRSYNTAX);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("'='"), std::string::npos);
    lua_pop(L, 1);
    // The leading escape byte marks the text as a binary chunk whatever the "@x.lua" name says.
    // The rest is not a valid chunk, so loading fails with a syntax error.
    const char binary[] = "\033Lua in a file named .lua";
    EXPECT_EQ(luaL_loadbuffer(L, binary, sizeof(binary) - 1, "@x.lua"), LUA_ERRSYNTAX);
    lua_pop(L, 1);
    EXPECT_EQ(lua_gettop(L), 0);
    // A real binary chunk under a source-looking name loads and runs.
    ASSERT_EQ(luaL_loadstring(L, "return 6 * 7"), 0);
    std::string chunk;
    // The lambda appends each piece to chunk and returns 0 so the dump continues.
    ASSERT_EQ(lua_dump(
                  L,
                  [](lua_State*, const void* p, size_t sz, void* ud) -> int
                  {
                      static_cast<std::string*>(ud)->append(static_cast<const char*>(p), sz);
                      return 0;
                  },
                  &chunk),
              0);
    lua_pop(L, 1);
    ASSERT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "@x.lua"), 0);
    lua_call(L, 0, 1);
    EXPECT_EQ(lua_tonumber(L, -1), 42);
    lua_settop(L, 0);
}

// Only counts calls, so the test can check that the writer never ran.
int DumpWriter(lua_State*, const void*, size_t, void* ud)
{
    ++*static_cast<int*>(ud);
    return 0;
}

TEST_F(ApiTest, DumpOfAHostFunctionWritesNothing)
{
    int writes = 0;
    lua_pushcfunction(L, Upvalue);
    // A host function has no bytecode, so lua_dump returns 1 without calling the writer.
    EXPECT_EQ(lua_dump(L, DumpWriter, &writes), 1);
    EXPECT_EQ(writes, 0);
    lua_settop(L, 0);
}

TEST_F(ApiTest, CollectorControl)
{
    // Unknown option 99 gives -1. The count in KB times 1024, plus the remaining bytes, must equal
    // totalbytes exactly.
    EXPECT_EQ(lua_gc(L, 99, 0), -1);
    int kb = lua_gc(L, LUA_GCCOUNT, 0);
    int rest = lua_gc(L, LUA_GCCOUNTB, 0);
    EXPECT_EQ(static_cast<size_t>(kb) * 1024 + rest, G(L)->totalbytes);
    // LUA_GCSETPAUSE returns the previous pause, 200 at first, so the restoring call gets back
    // 150.
    EXPECT_EQ(lua_gc(L, LUA_GCSETPAUSE, 150), 200);
    EXPECT_EQ(lua_gc(L, LUA_GCSETPAUSE, 200), 150);
    EXPECT_EQ(lua_gc(L, LUA_GCSTOP, 0), 0);
    EXPECT_EQ(lua_gc(L, LUA_GCCOLLECT, 0), 0);
    // A negative step size puts the threshold above the bytes in use: no step runs.
    ASSERT_EQ(G(L)->gcstate, GCSpause);
    // A step of -2 KB is -2048 bytes, so the threshold becomes totalbytes + 2048. The call returns
    // 1 while gcstate stays GCSpause.
    EXPECT_EQ(lua_gc(L, LUA_GCSTEP, -2), 1);
    EXPECT_EQ(G(L)->GCthreshold, G(L)->totalbytes + 2048);
    EXPECT_EQ(G(L)->gcstate, GCSpause);
}

TEST_F(ApiTest, ThreadsShareGlobalsAndMoveValues)
{
    // lua_pushthread returns 1 only for the main thread; the new thread gets 0.
    EXPECT_EQ(lua_pushthread(L), 1);
    lua_pop(L, 1);
    lua_State* t = lua_newthread(L);
    EXPECT_EQ(lua_pushthread(t), 0);
    lua_pop(t, 1);
    lua_pushnumber(L, 5);
    // The 5 moves onto t's stack. A global set from t is read back through L because both threads
    // see one globals table.
    lua_xmove(L, t, 1);
    EXPECT_EQ(lua_tonumber(t, -1), 5);
    lua_setglobal(t, "shared");
    lua_getglobal(L, "shared");
    EXPECT_EQ(lua_tonumber(L, -1), 5);
    lua_settop(L, 0);
}

TEST_F(ApiTest, EqualAndLessThanUseMetamethods)
{
    lua_pushnumber(L, 1);
    lua_pushnumber(L, 2);
    EXPECT_EQ(lua_lessthan(L, 1, 2), 1);
    EXPECT_EQ(lua_equal(L, 1, 2), 0);
    // Index 5 holds no value, so the comparison gives 0 instead of failing. Comparing a number
    // with a string raises an error.
    EXPECT_EQ(lua_lessthan(L, 1, 5), 0); // not a valid index
    lua_pushstring(L, "x");
    std::string msg;
    EXPECT_EQ(Protected([&] { lua_lessthan(L, 1, 3); }, &msg), LUA_ERRRUN);
    EXPECT_EQ(msg, "attempt to compare number with string");
    lua_settop(L, 0);
}

} // namespace
} // namespace vmtest
