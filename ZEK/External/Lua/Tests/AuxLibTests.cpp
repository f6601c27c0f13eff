// Auxiliary library: argument errors, checks, references, module registration, buffers and loaders.
#include <stdio.h>
#include <unistd.h>

#include <fstream>

#include "ScriptFixture.h"

namespace vmtest
{
namespace
{

// Adds nothing to ScriptTest. Run's results appear as text, and failures appear as "error: "
// followed by the message.
class AuxLibTest : public ScriptTest
{
};

// luaL_checknumber raises a bad-argument error naming this function unless argument 1 converts to
// a number; the string '12' converts.
int NeedsNumber(lua_State* L)
{
    lua_pushnumber(L, luaL_checknumber(L, 1));
    return 1;
}

// In a method call, argument 1 is self, so a failure there is reported as bad self.
int MethodNeedsNumbers(lua_State* L)
{
    luaL_checknumber(L, 1);
    luaL_checknumber(L, 2);
    return 0;
}

TEST_F(AuxLibTest, ArgumentErrorsNameTheFunctionAndPosition)
{
    lua_register(L, "f", NeedsNumber);
    EXPECT_EQ(Run("local t = {}\nreturn f(t)"),
              "error: test:2: bad argument #1 to 'f' (number expected, got table)");
    EXPECT_EQ(Run("return f()"), "error: test:1: bad argument #1 to 'f' (number expected, got no value)");
    EXPECT_EQ(Run("return f('12'), f(0)"), "12 0");
    lua_register(L, "m", MethodNeedsNumbers);
    // obj:m(1) passes obj, a table, as argument 1, hence the bad-self message. t.m(obj, 'x') is a
    // plain call and numbers its arguments as usual.
    EXPECT_EQ(Run("local obj = {m = m} obj:m(1)"),
              "error: test:1: calling 'm' on bad self (number expected, got table)");
    EXPECT_EQ(Run("local obj = 5 local t = {m = m} t.m(obj, 'x')"),
              "error: test:1: bad argument #2 to 'm' (number expected, got string)");
    EXPECT_EQ(Run("local s = setmetatable({}, {__index = {m = m}}) local n = 1\n s.m(n, {})"),
              "error: test:2: bad argument #2 to 'm' (number expected, got table)");
    // A method call with a bad second argument counts it as the first.
    lua_pushnumber(L, 1);
    lua_setglobal(L, "one");
    // m is reached through an __index function and called with the colon, which still counts as a
    // method call, so the table passed as self is reported.
    EXPECT_EQ(Run("local o = setmetatable({}, {__index = {m = m}}) o.m = nil\n"
                  "local p = 1 local q = {} local mt = {__index = function(_, k) return m end}\n"
                  "local obj = setmetatable({}, mt) obj:m({})"),
              "error: test:3: calling 'm' on bad self (number expected, got table)");
}

int CheckInteger(lua_State* L)
{
    // luaL_checkinteger accepts the numeric string '12'. '12.5' is rejected and reported as a
    // string rather than a number.
    lua_pushnumber(L, static_cast<lua_Number>(luaL_checkinteger(L, 1)));
    return 1;
}

int CheckOption(lua_State* L)
{
    static const char* const names[] = {"alpha", "beta", nullptr};
    // Returns the index into names. A missing or nil argument takes the default "beta", index 1.
    // Matching is exact, so 'Alpha' is invalid.
    lua_pushnumber(L, luaL_checkoption(L, 1, "beta", names));
    return 1;
}

TEST_F(AuxLibTest, IntegerAndOptionChecks)
{
    lua_register(L, "int", CheckInteger);
    lua_register(L, "opt", CheckOption);
    EXPECT_EQ(Run("return int('12'), int(0)"), "12 0");
    EXPECT_EQ(Run("return int('12.5')"),
              "error: test:1: bad argument #1 to 'int' (number expected, got string)");
    EXPECT_EQ(Run("return opt('alpha'), opt(), opt(nil)"), "0 1 1");
    EXPECT_EQ(Run("return opt('Alpha')"), "error: test:1: bad argument #1 to 'opt' (invalid option 'Alpha')");
}

int CheckUdata(lua_State* L)
{
    // Raises a "Point expected" argument error unless argument 1 is a userdata whose metatable is
    // the one registered as "Point".
    luaL_checkudata(L, 1, "Point");
    lua_pushboolean(L, 1);
    return 1;
}

// Makes an 8-byte userdata and gives it the metatable registered under "Point".
int NewPoint(lua_State* L)
{
    lua_newuserdata(L, 8);
    luaL_getmetatable(L, "Point");
    lua_setmetatable(L, -2);
    return 1;
}

TEST_F(AuxLibTest, MetatablesByName)
{
    EXPECT_EQ(luaL_newmetatable(L, "Point"), 1);
    // A second luaL_newmetatable for the same name returns 0 and pushes the existing table, so
    // slots 1 and 2 hold the same table.
    EXPECT_EQ(luaL_newmetatable(L, "Point"), 0);
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pushcfunction(L,
                      [](lua_State* L) -> int
                      {
                          lua_pushliteral(L, "a point");
                          return 1;
                      });
    lua_setfield(L, 1, "__tostring");
    lua_settop(L, 0);
    lua_register(L, "check", CheckUdata);
    lua_register(L, "newpoint", NewPoint);
    EXPECT_EQ(Run("return check(newpoint())"), "true");
    EXPECT_EQ(Run("return check({})"),
              "error: test:1: bad argument #1 to 'check' (Point expected, got table)");
    // Meta fields and meta calls.
    NewPoint(L);
    // luaL_getmetafield pushes the field only when it is found. luaL_callmeta calls __tostring
    // with the userdata and pushes the result, so the stack holds the userdata, the field and the
    // result.
    EXPECT_EQ(luaL_getmetafield(L, 1, "__tostring"), 1);
    EXPECT_EQ(luaL_getmetafield(L, 1, "__none"), 0);
    EXPECT_EQ(luaL_callmeta(L, 1, "__tostring"), 1);
    EXPECT_STREQ(lua_tostring(L, -1), "a point");
    EXPECT_EQ(lua_gettop(L), 3);
    lua_settop(L, 0);
}

TEST_F(AuxLibTest, ReferencesReuseFreedKeys)
{
    lua_newtable(L);
    lua_pushnil(L);
    // Referencing nil returns LUA_REFNIL and stores nothing, so the next three values get keys 1
    // to 3.
    EXPECT_EQ(luaL_ref(L, 1), LUA_REFNIL);
    EXPECT_EQ(lua_objlen(L, 1), 0u);
    for (int i = 1; i <= 3; i++)
    {
        lua_pushnumber(L, i * 10);
        EXPECT_EQ(luaL_ref(L, 1), i);
    }
    luaL_unref(L, 1, 2);
    lua_pushliteral(L, "again");
    // luaL_unref frees key 2, and the next reference takes that freed key.
    EXPECT_EQ(luaL_ref(L, 1), 2);
    lua_rawgeti(L, 1, 2);
    EXPECT_STREQ(lua_tostring(L, -1), "again");
    lua_settop(L, 0);
}

int Hello(lua_State* L)
{
    lua_pushliteral(L, "hello");
    return 1;
}

TEST_F(AuxLibTest, RegisteringModulesUnderDottedNames)
{
    static const luaL_Reg funcs[] = {{"hello", Hello}, {nullptr, nullptr}};
    // The dotted name builds game and game.util as nested tables and leaves the module table on
    // the stack.
    luaL_register(L, "game.util", funcs);
    EXPECT_TRUE(lua_istable(L, -1));
    lua_settop(L, 0);
    EXPECT_EQ(Run("return game.util.hello()"), "hello");
    // Registering again reuses the table recorded in _LOADED.
    Run("game.util.extra = 1");
    luaL_register(L, "game.util", funcs);
    lua_getfield(L, -1, "extra");
    EXPECT_EQ(lua_tonumber(L, -1), 1);
    lua_settop(L, 0);
    // A number in the way is a name conflict.
    Run("score = 5");
    std::string msg;
    // score holds a number where the path needs a table, so registration raises a name conflict.
    EXPECT_EQ(Protected([&] { luaL_register(L, "score.table", funcs); }, &msg), LUA_ERRRUN);
    EXPECT_EQ(msg, "name conflict for module 'score.table'");
}

int Upvalues(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    return 1;
}

TEST_F(AuxLibTest, OpenLibSharesUpvaluesAmongEntries)
{
    static const luaL_Reg funcs[] = {{"a", Upvalues}, {"b", Upvalues}, {nullptr, nullptr}};
    lua_newtable(L);
    lua_pushliteral(L, "shared");
    // With a null name the functions go into the table below the upvalue. Both entries share that
    // one upvalue, which is then popped, leaving the table for lua_setglobal.
    luaL_openlib(L, nullptr, funcs, 1);
    lua_setglobal(L, "lib");
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(Run("return lib.a(), lib.b()"), "shared shared");
}

TEST_F(AuxLibTest, BufferBuildsLongStringsWithFewPieces)
{
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    int maxPieces = 0;
    // maxPieces records the stack height while the buffer grows. Bounding it at 10 checks that
    // 100000 additions never pile up as separate slots.
    for (int i = 0; i < 100000; i++)
    {
        luaL_addchar(&b, 'a' + i % 26);
        if (i % 1000 == 0)
        {
            lua_pushfstring(L, "%d", i);
            luaL_addvalue(&b);
        }
        maxPieces = std::max(maxPieces, lua_gettop(L));
    }
    std::string big(40000, 'z'); // larger than the buffer: stacked as a piece of its own
    lua_pushlstring(L, big.data(), big.size());
    luaL_addvalue(&b);
    maxPieces = std::max(maxPieces, lua_gettop(L));
    luaL_addlstring(&b, "end", 3);
    luaL_pushresult(&b);
    EXPECT_LE(maxPieces, 10);
    ASSERT_EQ(lua_gettop(L), 1);
    size_t len = 0;
    const char* s = lua_tolstring(L, 1, &len);
    size_t digits = 0;
    // The digits of 0, of 1000 to 9000, and of 10000 to 99000 sum to 1 + 9*4 + 90*5 = 487, so the
    // total length is 140490.
    for (int i = 0; i < 100000; i += 1000)
        digits += std::to_string(i).size();
    EXPECT_EQ(len, 100000u + digits + 40000u + 3u);
    // The result starts with 'a', then "0" from i == 0, then 'b'. It ends with the last 'z' of big
    // followed by "end".
    EXPECT_EQ(std::string(s, 3), "a0b");
    EXPECT_EQ(std::string(s + len - 4, 4), "zend");
    lua_settop(L, 0);
}

TEST_F(AuxLibTest, GsubReplacesPlainText)
{
    EXPECT_STREQ(luaL_gsub(L, "a.b.c", ".", "::"), "a::b::c");
    // An empty search string leaves the text unchanged.
    EXPECT_STREQ(luaL_gsub(L, "abc", "", "x"), "abc");
    lua_settop(L, 0);
}

// Writes contents to a fresh file under /tmp and deletes the file on destruction.
class TempFile
{
  public:
    explicit TempFile(const std::string& contents)
    {
        char name[] = "/tmp/vmauxXXXXXX";
        // mkstemp replaces the Xs with a unique name and creates the file. The contents are
        // written through a separate stream opened on that path, and then the descriptor is
        // closed.
        int fd = mkstemp(name);
        path = name;
        std::ofstream(path, std::ios::binary) << contents;
        close(fd);
    }
    ~TempFile() { unlink(path.c_str()); }
    std::string path;
};

TEST_F(AuxLibTest, LoadFileReportsMissingFiles)
{
    EXPECT_EQ(luaL_loadfile(L, "/nonexistent/dir/x.lua"), LUA_ERRFILE);
    // The failure leaves exactly one message on the stack, naming the path and the system error.
    EXPECT_STREQ(lua_tostring(L, -1), "cannot open /nonexistent/dir/x.lua: No such file or directory");
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
}

TEST_F(AuxLibTest, LoadFileOutOfMemoryLeaksNoReadState)
{
    // The chunk name cannot be made: the memory error must not strand the loader's read buffer.
    alloc.failAfter = 0;
    EXPECT_EQ(
        Protected([&] { luaL_loadfile(L, "/nonexistent/a file name long enough to need a new string"); }),
        LUA_ERRMEM);
    alloc.failAfter = -1;
}

TEST_F(AuxLibTest, LoadFileSkipsAHashLineAndKeepsLineNumbers)
{
    TempFile file("#!/usr/bin/env script\nlocal x = 1\nreturn x + nil\n");
    // The first line starts with #, so it is skipped but still counted, and the error on the third
    // line reports :3:.
    ASSERT_EQ(luaL_loadfile(L, file.path.c_str()), 0);
    EXPECT_EQ(lua_gettop(L), 1);
    ASSERT_NE(lua_pcall(L, 0, 0, 0), 0);
    std::string msg = lua_tostring(L, -1);
    EXPECT_NE(msg.find(":3: attempt to perform arithmetic on a nil value"), std::string::npos) << msg;
    lua_settop(L, 0);
}

TEST_F(AuxLibTest, ErrorAndWhereUseTheCallersPosition)
{
    lua_register(L, "fail", [](lua_State* L) -> int { return luaL_error(L, "failed with %d", 3); });
    EXPECT_EQ(Run("\nfail()"), "error: test:2: failed with 3");
    EXPECT_EQ(Run("return pcall(fail)"), "false failed with 3"); // called from a host function: no position
}

} // namespace
} // namespace vmtest
