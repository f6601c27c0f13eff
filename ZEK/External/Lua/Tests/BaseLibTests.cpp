// Base and coroutine libraries.
#include "LibFixture.h"

namespace vmtest
{
namespace
{

using BaseLibTest = LibTest;

TEST_F(BaseLibTest, OpensGlobalsInOrder)
{
    // _G is the environment at level 0, _VERSION is "Lua 5.1", and coroutine.wrap and newproxy
    // exist. Expected results are joined with "|".
    EXPECT_EQ(Run("return _G == getfenv(0), _VERSION, type(coroutine.wrap), type(newproxy)"),
              "true|Lua 5.1|function|function");
    // pairs and ipairs hand out one shared iterator each; pairs' is a closure of next's function.
    EXPECT_EQ(Run("local a = ipairs({}) local b = ipairs({}) return a == b, pairs({}) == pairs({})"),
              "true|true");
    // pairs' iterator is a host function ("C") and is a different value from next.
    EXPECT_EQ(Run("return debug.getinfo(pairs({}), 'S').what, rawequal(pairs({}), next)"), "C|false");
}

TEST_F(BaseLibTest, ToNumber)
{
    // Results wrap to 32 bits: in base 16, 'ffffffff' is -1 and '80000000' is -2147483648, and
    // '1ffffffff' keeps only its low 32 bits, -1. A digit not below the base ('8' in base 8), an
    // empty string or trailing junk gives nil, but surrounding spaces are allowed. Without a base,
    // '0x10' is read as hex, while a fraction or an exponent is not read. Bases 1 and 37 are out
    // of range, and under pcall the function name appears as '?'.
    static const ScriptCase cases[] = {
        {"return tonumber('10', 2)", "2"},
        {"return tonumber('ff', 16)", "255"},
        {"return tonumber('ffffffff', 16)", "-1"},
        {"return tonumber('80000000', 16)", "-2147483648"},
        {"return tonumber('1ffffffff', 16)", "-1"},
        {"return tonumber('-1', 16)", "-1"},
        {"return tonumber('0x1F', 16)", "31"},
        {"return tonumber('z', 36)", "35"},
        {"return tonumber('8', 8)", "nil"},
        {"return tonumber('', 8)", "nil"},
        {"return tonumber(' 7 ', 8)", "7"},
        {"return tonumber('7x', 8)", "nil"},
        {"return tonumber('1.5')", "nil"},
        {"return tonumber('0x10')", "16"},
        {"return tonumber(' 12 ')", "12"},
        {"return tonumber('1e3')", "nil"},
        {"return tonumber(42)", "42"},
        {"return tonumber({})", "nil"},
        {"return pcall(tonumber, '10', 1)", "false|bad argument #2 to '?' (base out of range)"},
        {"return pcall(tonumber, '10', 37)", "false|bad argument #2 to '?' (base out of range)"},
        {"return tonumber('10', 1)", "error: test:1: bad argument #2 to 'tonumber' (base out of range)"},
        {"return tonumber({}, 16)",
         "error: test:1: bad argument #1 to 'tonumber' (string expected, got table)"},
        {"return tonumber()", "error: test:1: bad argument #1 to 'tonumber' (value expected)"},
    };
    RunCases(cases);
}

TEST_F(BaseLibTest, PrintWritesThroughHostWithTabs)
{
    // Arguments are separated by tabs and each print ends with a newline, so an empty print writes
    // just the newline. out keeps everything printed so far.
    EXPECT_EQ(Run("print(1, nil, true) print() print('a', 'b')"), "");
    EXPECT_EQ(g_host.out, "1\tnil\ttrue\n\na\tb\n");
    EXPECT_EQ(Run("print(setmetatable({}, {__tostring = function() return 'T' end}))"), "");
    EXPECT_EQ(g_host.out, "1\tnil\ttrue\n\na\tb\nT\n");
    // print calls the global tostring, so replacing it with one that returns a table raises this
    // error.
    EXPECT_EQ(Run("tostring = function() return {} end print(1)"),
              "error: test:1: 'tostring' must return a string to 'print'");
}

TEST_F(BaseLibTest, SelectUnpackAndRaw)
{
    // select('#') counts every argument, nils included. A negative index counts from the end and
    // an index past the end returns nothing, but 0, or a negative index beyond the count, fails.
    // unpack's end defaults to the length and holes come back as nil. A span of 100000, or the
    // full 32-bit range, is refused. rawget bypasses __index.
    static const ScriptCase cases[] = {
        {"return select('#', 1, nil, 3)", "3"},
        {"return select(-1, 'a', 'b')", "b"},
        {"return select(2, 'a', 'b', 'c')", "b|c"},
        {"return select(5, 'a')", ""},
        {"return select(0, 'a')", "error: test:1: bad argument #1 to 'select' (index out of range)"},
        {"return select(-3, 'a', 'b')", "error: test:1: bad argument #1 to 'select' (index out of range)"},
        {"return unpack({1, 2, 3}, 2)", "2|3"},
        {"return unpack({}, 1, 0)", ""},
        {"return unpack({1, nil, 3}, 1, 3)", "1|nil|3"},
        {"return unpack({}, 1, 100000)", "error: test:1: table too big to unpack"},
        {"return unpack({}, -2147483647, 2147483647)", "error: test:1: table too big to unpack"},
        {"local t = setmetatable({}, {__index = function() return 1 end}) return rawget(t, 'x'), t.x",
         "nil|1"},
        {"local t = {} return rawset(t, 1, 2) == t, t[1]", "true|2"},
        {"return rawequal('a', 'a'), rawequal({}, {})", "true|false"},
        {"return rawget(1, 2)", "error: test:1: bad argument #1 to 'rawget' (table expected, got number)"},
        {"return next({})", "nil"},
        {"return next({5})", "1|5"},
    };
    RunCases(cases);
}

TEST_F(BaseLibTest, MetatablesAndToString)
{
    // The value of __metatable is what getmetatable returns, and its presence blocks setmetatable.
    // All strings share a metatable whose __index is the string table. tostring of a table or a
    // function starts with the type name.
    static const ScriptCase cases[] = {
        {"local t = setmetatable({}, {__metatable = 'locked'}) return getmetatable(t)", "locked"},
        {"local t = setmetatable({}, {__metatable = 1}) return setmetatable(t, {})",
         "error: test:1: cannot change a protected metatable"},
        {"return setmetatable({}, 1)",
         "error: test:1: bad argument #2 to 'setmetatable' (nil or table expected)"},
        {"local mt = {} local t = setmetatable({}, mt) return getmetatable(t) == mt, setmetatable(t, nil) == "
         "t, "
         "getmetatable(t)",
         "true|true|nil"},
        {"return getmetatable('').__index == string", "true"},
        {"return tostring(nil), tostring(true), tostring(-42), tostring('s')", "nil|true|-42|s"},
        {"return tostring({}):match('^table: ') ~= nil, tostring(print):match('^function: ') ~= nil",
         "true|true"},
        {"return type(nil), type(print), type(coroutine.create(print == print and function() end))",
         "nil|function|thread"},
        {"return type()", "error: test:1: bad argument #1 to 'type' (value expected)"},
    };
    RunCases(cases);
}

TEST_F(BaseLibTest, ErrorsAndProtectedCalls)
{
    static const ScriptCase cases[] = {
        {"return pcall(error, 'x')", "false|x"},
        {"return pcall(function() error('x') end)", "false|test:1: x"},
        {"return pcall(function() error('x', 0) end)", "false|x"},
        {"local function f() error('deep', 2) end\nreturn pcall(function()\n f()\nend)",
         "false|test:3: deep"},
        {"return pcall(function() error({}) end)", "false|table"},
        {"return pcall(function() error() end)", "false|nil"},
        {"return pcall(function(...) return ... end, 1, 2)", "true|1|2"},
        {"return pcall()", "error: test:1: bad argument #1 to 'pcall' (value expected)"},
        {"return xpcall(function() error('e') end, function(m) return 'handled ' .. m end)",
         "false|handled test:1: e"},
        {"return xpcall(function() return 1, 2 end, print)", "true|1|2"},
        {"return xpcall(print)", "error: test:1: bad argument #2 to 'xpcall' (value expected)"},
        {"return assert(1, 2, 3)", "1|2|3"},
        {"return pcall(assert, false)", "false|assertion failed!"},
        {"assert(nil, 'custom')", "error: test:1: custom"},
        {"assert()", "error: test:1: bad argument #1 to 'assert' (value expected)"},
        // Results that fill the frame still leave room for the status in front of them.
        {"local t = {} for i = 1, 40 do t[i] = i end return select('#', pcall(unpack, t))", "41"},
        {"local t = {} for i = 1, 40 do t[i] = i end\n"
         "return select('#', xpcall(function() return unpack(t) end, print))",
         "41"},
    };
    // In the last two cases, 40 unpacked values plus the leading status make 41 results.
    RunCases(cases);
}

TEST_F(BaseLibTest, LoadFamily)
{
    // loadstring names a chunk [string "..."] after its source unless a name starting with = is
    // given. load calls the reader until it returns nil (here at i = 4) and concatenates "return
    // ", "4" and "2". A reader that returns a table makes load return nil and a message. loadfile
    // likewise returns nil and the message, while dofile raises it.
    static const ScriptCase cases[] = {
        {"return loadstring('return 1 + 1')()", "2"},
        {"local f, m = loadstring('return +') return f, m",
         "nil|[string \"return +\"]:1: unexpected symbol near '+'"},
        {"local f, m = loadstring('x x', '=chunk') return m", "chunk:1: '=' expected near 'x'"},
        {"local parts = {'return ', '4', '2'} local i = 0\n"
         "return load(function() i = i + 1 return parts[i] end)()",
         "42"},
        {"return load(function() return {} end)", "nil|test:1: reader function must return a string"},
        {"return loadfile('no/such/file.lua')",
         "nil|cannot open no/such/file.lua: No such file or directory"},
        {"return dofile('no/such/file.lua')",
         "error: cannot open no/such/file.lua: No such file or directory"},
    };
    RunCases(cases);
}

TEST_F(BaseLibTest, Environments)
{
    // setfenv gives f its own globals, so x and marker come from the given table. getfenv(2)
    // inside f names its caller g, whose environment is _G. print keeps _G and cannot be changed,
    // and levels below 0 or beyond the stack are refused.
    static const ScriptCase cases[] = {
        {"local function f() return x end setfenv(f, {x = 5}) return f()", "5"},
        {"local gf = getfenv local function f() return gf(1).marker end return setfenv(f, {marker = 'm'}) == "
         "f, f()",
         "true|m"},
        {"return getfenv(print) == _G", "true"},
        {"return getfenv(-1)", "error: test:1: bad argument #1 to 'getfenv' (level must be non-negative)"},
        {"return getfenv(50)", "error: test:1: bad argument #1 to 'getfenv' (invalid level)"},
        {"setfenv(print, {})", "error: test:1: 'setfenv' cannot change environment of given object"},
        {"return setfenv(1, 2)", "error: test:1: bad argument #2 to 'setfenv' (table expected, got number)"},
        {"local function f() return getfenv(2) end\nlocal function g() local r = f() return r end\nreturn "
         "g() == _G",
         "true"},
    };
    RunCases(cases);
}

TEST_F(BaseLibTest, TailCallLevelHasNoEnvironment)
{
    // g returns f() as a tail call, so level 2 as seen from f is that tail call, which has no
    // environment.
    EXPECT_EQ(Run("local function f() return getfenv(2) end\nlocal function g() return f() end\n"
                  "return pcall(function() return g() end)"),
              "false|test:1: no function environment for tail call at level 2");
}

TEST_F(BaseLibTest, CollectGarbageOptions)
{
    // The count is a positive number of KB, and collect, the default, returns 0. setpause returns
    // the old value, so restoring hands back 150. step returns a boolean, and option names are
    // case-sensitive.
    EXPECT_EQ(Run("local k = collectgarbage('count') return type(k), k > 0, gcinfo() >= 0"),
              "number|true|true");
    EXPECT_EQ(Run("return collectgarbage(), collectgarbage('collect')"), "0|0");
    EXPECT_EQ(Run("local old = collectgarbage('setpause', 150) return collectgarbage('setpause', old)"),
              "150");
    EXPECT_EQ(Run("return type(collectgarbage('step'))"), "boolean");
    EXPECT_EQ(Run("return collectgarbage('Count')"),
              "error: test:1: bad argument #1 to 'collectgarbage' (invalid option 'Count')");
}

TEST_F(BaseLibTest, NewProxy)
{
    // newproxy(true) gives the proxy a fresh metatable, and passing such a proxy makes another
    // that shares it. A proxy made without a metatable is refused, and so is a table.
    static const ScriptCase cases[] = {
        {"return type(newproxy()), getmetatable(newproxy()), getmetatable(newproxy(false))",
         "userdata|nil|nil"},
        {"local p = newproxy(true) local q = newproxy(p) return getmetatable(p) == getmetatable(q), "
         "type(getmetatable(p))",
         "true|table"},
        {"return newproxy({})", "error: test:1: bad argument #1 to 'newproxy' (boolean or proxy expected)"},
        {"return newproxy(newproxy())",
         "error: test:1: bad argument #1 to 'newproxy' (boolean or proxy expected)"},
    };
    RunCases(cases);
}

TEST_F(BaseLibTest, IteratorsAndIpairsStopAtNil)
{
    // ipairs stops at the nil in slot 3, so the sum is 1*1 + 2*2 = 5. pairs visits all three
    // values: 1 + 2 + 3 = 6.
    EXPECT_EQ(Run("local s = 0 for i, v in ipairs({1, 2, nil, 4}) do s = s + i * v end return s"), "5");
    EXPECT_EQ(Run("local n = 0 for k, v in pairs({a = 1, b = 2, 3}) do n = n + v end return n"), "6");
    // The iterator's index wraps at the top of the number range instead of overflowing.
    EXPECT_EQ(Run("local f = ipairs({}) return f({[-2147483647 - 1] = 'w'}, 2147483647)"), "-2147483648|w");
    EXPECT_EQ(Run("return ipairs(1)"),
              "error: test:1: bad argument #1 to 'ipairs' (table expected, got number)");
}

TEST_F(BaseLibTest, Coroutines)
{
    // The first resume yields 1 + 2 = 3 out. The second resume's 10 becomes c, so the body returns
    // 20 and the coroutine is dead. A coroutine that raised an error is dead too. Resuming itself
    // fails as non-suspended, and an outer coroutine seen from its inner one is normal.
    static const ScriptCase cases[] = {
        {"local co = coroutine.create(function(a, b) local c = coroutine.yield(a + b) return c * 2 end)\n"
         "local r1 = {coroutine.resume(co, 1, 2)} local r2 = {coroutine.resume(co, 10)}\n"
         "return r1[1], r1[2], r2[1], r2[2], coroutine.status(co)",
         "true|3|true|20|dead"},
        {"local co = coroutine.create(function() end) coroutine.resume(co) return coroutine.resume(co)",
         "false|cannot resume dead coroutine"},
        {"local co = coroutine.create(function() error('boom') end)\n"
         "local a, b = coroutine.resume(co) return a, b, coroutine.status(co), coroutine.resume(co)",
         "false|test:1: boom|dead|false|cannot resume dead coroutine"},
        {"local co co = coroutine.create(function() return coroutine.status(co), coroutine.resume(co) end)\n"
         "return coroutine.resume(co)",
         "true|running|false|cannot resume non-suspended coroutine"},
        {"local outer outer = coroutine.create(function()\n"
         "  local inner = coroutine.create(function() return coroutine.status(outer) end)\n"
         "  return coroutine.resume(inner) end)\n"
         "return coroutine.resume(outer)",
         "true|true|normal"},
        {"local co = coroutine.create(function() end) return coroutine.status(co)", "suspended"},
        {"return select('#', coroutine.running())", "0"},
        {"local co = coroutine.create(function() return coroutine.running() end) local ok, t = "
         "coroutine.resume(co) return ok, t == co",
         "true|true"},
        {"return coroutine.create(print)",
         "error: test:1: bad argument #1 to 'create' (Lua function expected)"},
        {"return coroutine.resume(1)", "error: test:1: bad argument #1 to 'resume' (coroutine expected)"},
        {"return coroutine.status({})", "error: test:1: bad argument #1 to 'status' (coroutine expected)"},
        {"local gen = coroutine.wrap(function() for i = 1, 3 do coroutine.yield(i) end end)\n"
         "return gen(), gen(), gen()",
         "1|2|3"},
        {"local f = coroutine.wrap(function() error('inner') end)\nreturn pcall(function()\n f() end)",
         "false|test:3: test:1: inner"},
        // Called straight from pcall (a host function) the message gets no second prefix.
        {"local f = coroutine.wrap(function() error('inner') end) return pcall(f)", "false|test:1: inner"},
        {"local f = coroutine.wrap(function() error({}) end) local ok, e = pcall(f) return type(e)", "table"},
        {"local f = coroutine.wrap(function() end) f() return pcall(f)",
         "false|cannot resume dead coroutine"},
        {"return pcall(coroutine.yield)", "false|attempt to yield across metamethod/C-call boundary"},
        // Results that cannot be handed over are dropped: the finished coroutine is dead, not resumable.
        {"local t = {} for i = 1, 65530 do t[i] = i end\n"
         "local co = coroutine.create(function() return unpack(t) end)\n"
         "local ok, m = pcall(coroutine.resume, co) return ok, m, coroutine.status(co), coroutine.resume(co)",
         "false|too many results to resume|dead|false|cannot resume dead coroutine"},
    };
    // On the main thread coroutine.running returns nothing, and create requires a Lua function. An
    // error through wrap is raised again with the position of the line calling the wrapper,
    // test:3. A yield inside pcall crosses a host boundary. Too many results make resume fail and
    // leave the coroutine dead.
    RunCases(cases);
}

} // namespace
} // namespace vmtest
