/*
 * Tests how script errors reach the captured console. It covers argument errors from a C export,
 * printerror and assert called from scripts, and failed engine-to-script calls through
 * LuaCallFunction and luaZK_pcall_named. Each test runs Lua source through the fixture's Run,
 * often under a chunk name such as "=level.lua" or "@data/broken.lua". It then checks
 * g_console.errors for the report lines and g_console.shown for the stack-dump lines. The last
 * test uses the file fixture to put a script into the engine file system, so the dump's host path
 * can be compared with the engine path in the report.
 */
#include "zekFileFixture.h"

#include "luaCall.h"

namespace luaErrorTests
{

using zektest::g_console;
using zektest::ScriptTest;

// An export by the convention: one number argument.
int ErrTestsExport(lua_State* L)
{
    int value = 0;
    // TLuaParams reads the first argument into value, and IsOK is false on a type mismatch. The
    // test below shows such a mismatch reported as "arg 1 - 'number' expected, got 'string'".
    ZEK::TLuaParams<int> params(L, value);
    if (!params.IsOK())
    {
        // The error is reported, not raised: the export still returns nil, so the calling script
        // carries on. The test checks this through its 'went on' result.
        LuaError(L, params.GetError(), 1);
        return ZEK::LuaPushValue(L, ZEK::LuaNil());
    }
    // LuaPushValue's result is returned as the C function's result count, so the script receives
    // one value, twice the argument.
    return ZEK::LuaPushValue(L, value * 2);
}

TEST_F(ScriptTest, ExportArgumentErrorIsReportedWithSourceLineAndFunction)
{
    lua_register(L, "Double", ErrTestsExport);
    // Run joins the chunk's returned values with '|'. "nil|went on" shows that the failed call
    // yielded nil and that execution continued past it.
    EXPECT_EQ(Run("local a = 1\nlocal r = Double('x')\nreturn r, 'went on'", "=level.lua"), "nil|went on");
    ASSERT_GE(g_console.errors.size(), 1u);
    EXPECT_EQ(g_console.errors[0], "level.lua(2): function 'Double' - \narg 1 - 'number' expected, got 'string'.");
    EXPECT_EQ(g_console.errors[1], "--- Called from : ---");
    // The dump in shown carries the same position as a line of its own.
    EXPECT_NE(std::find(g_console.shown.begin(), g_console.shown.end(), "level.lua(2)"), g_console.shown.end());
}

TEST_F(ScriptTest, PrefixIsLeftOutOnlyWhenTheMessageStartsWithTheSource)
{
    // The default chunk shows as 'test'. f's message already begins with "test:" and a line of its
    // own, while g's message only shares its first letter with the source name.
    Run("function f() printerror('test:9: already placed') end\nfunction g() printerror('t message') end");
    Run("f()\ng()");
    ASSERT_GE(g_console.errors.size(), 5u);
    // Because f's message starts with the source name, no "test(1): " prefix is put in front of
    // it; only the function name is.
    EXPECT_EQ(g_console.errors[0], "function 'f' - test:9: already placed");
    // The first character occurs in the source name, but the message does not begin with it.
    EXPECT_EQ(g_console.AllErrors().find("test(2): function 'g' - t message") != std::string::npos, true);
}

TEST_F(ScriptTest, PrintErrorNamesTheCallingScriptFunction)
{
    Run("function Caller()\n  printerror('bad thing')\nend\nCaller()");
    ASSERT_FALSE(g_console.errors.empty());
    EXPECT_EQ(g_console.errors[0], "test(2): function 'Caller' - bad thing");
    // With no argument a placeholder text is reported, not an empty message.
    Run("printerror()");
    EXPECT_NE(g_console.AllErrors().find("-- no error message given --"), std::string::npos);
}

TEST_F(ScriptTest, AssertReturnsNothingAndReportsFailures)
{
    // select('#', ...) counts assert's results: a passing assert returns none and shows nothing.
    EXPECT_EQ(Run("return select('#', assert(true, 'm'))"), "0");
    EXPECT_TRUE(g_console.shown.empty());
    // A failing assert also returns no values and does not raise. It shows an "Assert failed"
    // header, its message and the failing line of the dump.
    EXPECT_EQ(Run("return select('#', assert(false, 'why'))"), "0");
    const auto& shown = g_console.shown;
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Assert failed"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "why"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "test(1)   <--- Assertion failed here"), shown.end());
    // Called with no argument at all, assert raises a standard Lua argument error, which Run
    // returns as text.
    EXPECT_NE(Run("assert()").find("bad argument #1 to 'assert'"), std::string::npos);
    // The re-entry counter was left balanced by the raise.
    EXPECT_EQ(Run("return select('#', assert(false))"), "0");
}

TEST_F(ScriptTest, CallFunctionErrorReachesTheLogWithFileAndLine)
{
    Run("function Broken(n)\n  local t = nil\n  return t.field + n\nend", "@data/broken.lua");
    int result = 42;
    int arg = 3;
    // A null table name calls the global Broken with arg as its one argument. On success, result
    // would receive the returned number.
    EXPECT_FALSE(ZEK::LuaCallFunction(L, result, nullptr, "Broken", arg));
    // A failed call leaves the result variable untouched and pops everything it pushed.
    EXPECT_EQ(result, 42);
    EXPECT_EQ(lua_gettop(L), 0);
    const std::string all = g_console.AllErrors();
    // The log holds both the VM's message with its file:line position and a report led by the
    // function's name.
    EXPECT_NE(all.find("data/broken.lua:3: attempt to index local 't'"), std::string::npos) << all;
    EXPECT_NE(all.find("Broken error: data/broken.lua:3:"), std::string::npos) << all;
    // The handler's report does not repeat the position the message carries.
    EXPECT_EQ(all.find("data/broken.lua(3): "), std::string::npos) << all;
}

TEST_F(ScriptTest, CallFunctionPassesArgumentsAndReadsTheResult)
{
    Run("lib = { add = function(a, b) return a + b end, name = function(s) return 'n' .. tostring(s) end }");
    int a = 2, b = 5, sum = 0;
    EXPECT_TRUE(ZEK::LuaCallFunction(L, sum, "lib", "add", a, b));
    EXPECT_EQ(sum, 7);
    bool flag = true;
    const char* text = nullptr;
    EXPECT_TRUE(ZEK::LuaCallFunction(L, text, "lib", "name", flag));
    EXPECT_STREQ(text, "ntrue");
    // A wrong result type leaves the reader's initial value without failing.
    int wrong = 9;
    EXPECT_TRUE(ZEK::LuaCallFunction(L, wrong, "lib", "name", flag));
    EXPECT_EQ(wrong, 0);
    ZEK::LuaIgnore ignored;
    // LuaIgnore discards any result. A missing table makes the call fail with Lua's "attempt to
    // call" error, which is logged, not thrown, and the stack is still left empty.
    EXPECT_FALSE(ZEK::LuaCallFunction(L, ignored, "nosuchtable", "f"));
    EXPECT_NE(g_console.AllErrors().find("attempt to call"), std::string::npos);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptTest, ACallOfAScriptFunctionFromTheEngineNamesIt)
{
    // Missing: the VM's "attempt to call a nil value" alone named neither the function nor the call.
    ZEK::LuaIgnore ignored;
    // Neither UI nor its field exists. The logged message gains a sentence naming
    // 'UI.ShowMissing', and a second line leads with that name and "error:".
    EXPECT_FALSE(ZEK::LuaCallFunction(L, ignored, "UI", "ShowMissing"));
    EXPECT_EQ(lua_gettop(L), 0);
    const std::string all = g_console.AllErrors();
    EXPECT_NE(all.find("attempt to call a nil value: the engine calls the script function 'UI.ShowMissing', which is "
                       "not defined"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("UI.ShowMissing error: attempt to call a nil value"), std::string::npos) << all;

    // Without a handler the message comes back in its place; a value with __call counts as a function.
    Run("Number = 5\nCallable = setmetatable({}, {__call = function(self, n) return n + 1 end})\n"
        "function Inner() error('boom') end");
    const struct
    {
        const char* name;
        int code;
        const char* message; // a part of it
    } cases[] = {
        {"NoSuch", LUA_ERRRUN, "attempt to call a nil value: the engine calls the script function 'NoSuch'"},
        {"Number", LUA_ERRRUN, "attempt to call a number value: the engine calls the script function 'Number'"},
        {"Inner", LUA_ERRRUN, "boom (in the script function 'Inner' the engine called)"},
        {"Callable", 0, nullptr},
    };
    // Each case pushes the global and the argument 1, then calls for one result with no handler
    // (index 0). On an error the message takes the place of both, otherwise the one result does,
    // so exactly one slot remains either way.
    for (const auto& test : cases)
    {
        lua_getglobal(L, test.name);
        lua_pushinteger(L, 1);
        EXPECT_EQ(ZEK::luaZK_pcall_named(L, test.name, 1, 1, 0), test.code) << test.name;
        ASSERT_EQ(lua_gettop(L), 1) << test.name;
        if (test.message != nullptr)
            EXPECT_NE(std::string(lua_tostring(L, -1)).find(test.message), std::string::npos) << lua_tostring(L, -1);
        else
            EXPECT_EQ(lua_tointeger(L, -1), 2);
        lua_settop(L, 0);
    }
}

} // namespace luaErrorTests

namespace luaErrorTests
{

using StackDumpFileTest = zektest::ScriptFileTest;

TEST_F(StackDumpFileTest, StackDumpsAndAssertTracesShowTheHostPath)
{
    // Chunk lines: 2 is the printerror inside Fail, 4 the call of Fail, 5 the failing assert.
    const std::string code = "function Fail()\n  printerror('broken')\nend\nFail()\nassert(false, 'why')\n";
    Put("scripts/boom.lua", code);
    std::string osPath;
    // GetMetadata returns nullptr on success and fills osPath with the host path. The test needs
    // that path to differ from the engine path, or the two could not be told apart.
    ASSERT_EQ(YOK::FS::GetMetadata("scripts/boom.lua", YOK::FS::idOSPath, osPath), nullptr);
    ASSERT_NE(osPath, "scripts/boom.lua");
    // The chunk runs under the '@' engine path, so its source matches the file placed above.
    Run(code, "@scripts/boom.lua");
    const auto& shown = g_console.shown;
    // The error's own prefix keeps the engine path; the dump below it names the host file.
    EXPECT_EQ(g_console.errors.at(0), "scripts/boom.lua(2): function 'Fail' - broken");
    EXPECT_NE(std::find(shown.begin(), shown.end(), osPath + "(2)"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), osPath + "(4)"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), osPath + "(5)   <--- Assertion failed here"),
              shown.end());
    // A source the file systems do not know shows unchanged.
    Run("assert(false)", "=inline");
    // "=inline" names no file the file systems know, so the dump keeps the name as given.
    EXPECT_NE(std::find(shown.begin(), shown.end(), "inline(1)   <--- Assertion failed here"), shown.end());
}

} // namespace luaErrorTests
