// A host program that uses only the public headers: create a state, register functions, run a script,
// read its results.
#include <string>

#include <gtest/gtest.h>

#include "lauxlib.h"
#include "lua.h"

namespace
{

int Add(lua_State* L)
{
    lua_Number a = luaL_checknumber(L, 1);
    lua_Number b = luaL_checknumber(L, 2);
    lua_pushnumber(L, a + b);
    return 1;
}

int Greet(lua_State* L)
{
    const char* name = luaL_optstring(L, 1, "world");
    lua_pushfstring(L, "hello, %s", name);
    return 1;
}

TEST(Embedding, HostRegistersFunctionsRunsAScriptAndReadsResults)
{
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);

    static const luaL_Reg host[] = {{"add", Add}, {"greet", Greet}, {nullptr, nullptr}};
    luaL_register(L, "host", host);
    lua_pop(L, 1);
    lua_pushnumber(L, 40);
    lua_setglobal(L, "base");

    const std::string script = R"(
        local total = 0
        for i = 1, 10 do total = host.add(total, i) end
        config = {name = host.greet('script'), total = total + base}
        return total, host.greet()
    )";
    ASSERT_EQ(luaL_loadbuffer(L, script.data(), script.size(), "=embedded"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 2, 0), 0) << lua_tostring(L, -1);
    EXPECT_EQ(lua_tonumber(L, 1), 55);
    EXPECT_STREQ(lua_tostring(L, 2), "hello, world");
    lua_settop(L, 0);

    lua_getglobal(L, "config");
    lua_getfield(L, -1, "name");
    EXPECT_STREQ(lua_tostring(L, -1), "hello, script");
    lua_getfield(L, -2, "total");
    EXPECT_EQ(lua_tointeger(L, -1), 95);
    lua_settop(L, 0);

    // A script error comes back as a status and a message, and the state stays usable.
    ASSERT_EQ(luaL_loadstring(L, "return host.add(1, {})"), 0);
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), LUA_ERRRUN);
    EXPECT_STREQ(
        lua_tostring(L, -1),
        "[string \"return host.add(1, {})\"]:1: bad argument #2 to 'add' (number expected, got table)");
    lua_pop(L, 1);
    EXPECT_EQ(luaL_dostring(L, "base = base + 1"), 0);
    lua_getglobal(L, "base");
    EXPECT_EQ(lua_tonumber(L, -1), 41);
    lua_close(L);
}

} // namespace
