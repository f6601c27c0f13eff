// Debug library.
#include "LibFixture.h"

namespace vmtest
{
namespace
{

using DebugLibTest = LibTest;

TEST_F(DebugLibTest, Hooks)
{
    // With no hook set, gethook gives nil, an empty mask and count 0. The mask comes back in the
    // order c, r, l whatever order it was given in, and sethook(nil) clears the hook like
    // sethook().
    static const ScriptCase cases[] = {
        {"return debug.gethook()", "nil||0"},
        {"local f = function() end debug.sethook(f, 'lc', 100) local h, m, c = debug.gethook() "
         "debug.sethook()\n"
         "return h == f, m, c",
         "true|cl|100"},
        {"debug.sethook(function() end, 'rlc') local h, m = debug.gethook() debug.sethook() return m", "crl"},
        {"debug.sethook(function() end, 'l') debug.sethook(nil) return debug.gethook()", "nil||0"},
        {"debug.sethook(1, 'l')",
         "error: test:1: bad argument #1 to 'sethook' (function expected, got number)"},
    };
    RunCases(cases);
}

TEST_F(DebugLibTest, HookFunctionSeesEventsAndLines)
{
    EXPECT_EQ(Run("local lines = {}\n"
                  "local function f()\n"
                  "  local x = 1\n"
                  "  return x\n"
                  "end\n"
                  "debug.sethook(function(ev, line) lines[#lines + 1] = ev .. ':' .. line end, 'l')\n"
                  "f()\n"
                  "debug.sethook()\n"
                  "return table.concat(lines, ' ')"),
              "line:7 line:3 line:4 line:8");
    // The first event is the return from sethook itself, which carries no line; the call and
    // return events of g follow.
    EXPECT_EQ(
        Run("local events = {}\n"
            "local function g() end\n"
            "debug.sethook(function(ev, line) events[#events + 1] = ev .. ':' .. tostring(line) end, 'cr')\n"
            "g()\n"
            "debug.sethook()\n"
            "return events[1], events[2], events[3]"),
        "return:nil|call:2|return:2");
    // An empty mask with count 10 produces only count events, and the 100-iteration loop runs far
    // more than 50 instructions.
    EXPECT_EQ(Run("local n = 0 debug.sethook(function(ev) if ev == 'count' then n = n + 1 end end, '', 10)\n"
                  "for i = 1, 100 do end debug.sethook() return n > 5"),
              "true");
}

// Setting a hook on co leaves the main thread without one.
TEST_F(DebugLibTest, HooksArePerThread)
{
    EXPECT_EQ(Run("local co = coroutine.create(function() coroutine.yield() end)\n"
                  "local f = function() end\n"
                  "debug.sethook(co, f, 'c')\n"
                  "local h1 = debug.gethook(co) local h2 = debug.gethook()\n"
                  "return h1 == f, h2"),
              "true|nil");
}

TEST_F(DebugLibTest, GetInfo)
{
    // A level beyond the stack gives nil rather than an error. Option letters are checked for
    // functions and for levels, and '>' is refused when a level is given. For the main chunk,
    // source is "=test", linedefined is 0 and currentline is 1. A C function reports what "C",
    // source "=[C]" and currentline -1.
    static const ScriptCase cases[] = {
        {"return debug.getinfo(100)", "nil"},
        {"return debug.getinfo(1, 'x')", "error: test:1: bad argument #2 to 'getinfo' (invalid option)"},
        {"return debug.getinfo(1, '>S')", "error: test:1: bad argument #2 to 'getinfo' (invalid option)"},
        // A tail-call level has no function to inspect; the letters are still checked.
        {"local function f() return debug.getinfo(2, 'x') end local function g() return f() end return g()",
         "error: test:1: bad argument #2 to 'getinfo' (invalid option)"},
        {"return debug.getinfo(print, 'Sx')", "error: test:1: bad argument #2 to 'getinfo' (invalid option)"},
        {"return debug.getinfo('x')",
         "error: test:1: bad argument #1 to 'getinfo' (function or level expected)"},
        {"local i = debug.getinfo(1) return i.source, i.short_src, i.what, i.currentline, i.linedefined, "
         "i.nups, "
         "i.func ~= nil",
         "=test|test|main|1|0|0|true"},
        {"local function foo()\n  return debug.getinfo(1, 'nSl')\nend\nlocal i = foo()\n"
         "return i.name, i.namewhat, i.what, i.linedefined, i.lastlinedefined, i.currentline",
         "foo|local|Lua|1|3|2"},
        {"local i = debug.getinfo(print) return i.what, i.source, i.short_src, i.currentline, i.func == "
         "print",
         "C|=[C]|[C]|-1|true"},
        {"local function f()\n\nreturn 1\nend\nlocal i = debug.getinfo(f, 'L')\n"
         "local t = {} for k in pairs(i.activelines) do t[#t + 1] = k end table.sort(t) "
         "return table.concat(t, ','), i.func",
         "3,4|nil"},
        {"local co = coroutine.create(function() coroutine.yield() end) coroutine.resume(co)\n"
         "local i = debug.getinfo(co, 2, 'l') local j = debug.getinfo(co, 0, 'S') return i, j.what",
         "nil|C"},
    };
    RunCases(cases);
}

// Each of the 80 calls fails inside pcall. A later getinfo on co still works, and resuming with
// 'a' and 'b' makes yield return exactly those values, so co's stack holds nothing left over.
TEST_F(DebugLibTest, RejectedGetInfoLeavesOtherThreadsStackAlone)
{
    // A rejected call must leave nothing on the coroutine's stack, however often it is repeated.
    EXPECT_EQ(
        Run("local co = coroutine.create(function(...) return coroutine.yield() end) coroutine.resume(co)\n"
            "for i = 1, 40 do pcall(debug.getinfo, co, print, 'fx') pcall(debug.getinfo, co, 1, 'fLx') end\n"
            "return debug.getinfo(co, print, 'S').what, coroutine.resume(co, 'a', 'b')"),
        "C|true|a|b");
}

TEST_F(DebugLibTest, LocalsAndUpvalues)
{
    // Local indices count from 1 in declaration order, and an index past the last active local
    // gives nil. setlocal returns the name of the local it changed. A missing upvalue index
    // returns nothing at all, and print has no upvalues. In the suspended coroutine, level 1 is
    // the Lua function, whose second local y is 21 * 2.
    static const ScriptCase cases[] = {
        {"local a, b = 10, 20 return debug.getlocal(1, 2)", "b|20"},
        {"local a = 1 return debug.getlocal(1, 5)", "nil"},
        {"return debug.getlocal(50, 1)", "error: test:1: bad argument #1 to 'getlocal' (level out of range)"},
        {"local a = 1 local n = debug.setlocal(1, 1, 99) return n, a", "a|99"},
        {"local a = 1 return debug.setlocal(1, 1)",
         "error: test:1: bad argument #3 to 'setlocal' (value expected)"},
        {"return debug.setlocal(50, 1, 1)",
         "error: test:1: bad argument #1 to 'setlocal' (level out of range)"},
        {"local up = 5 local function f() return up end return debug.getupvalue(f, 1)", "up|5"},
        {"local up = 5 local function f() return up end return debug.setupvalue(f, 1, 7), f()", "up|7"},
        {"local up = 5 local function f() return up end return debug.getupvalue(f, 2)", ""},
        {"return select('#', debug.getupvalue(print, 1))", "0"},
        {"return debug.getupvalue(1, 1)",
         "error: test:1: bad argument #1 to 'getupvalue' (function expected, got number)"},
        {"local function f() end return debug.setupvalue(f, 1)",
         "error: test:1: bad argument #3 to 'setupvalue' (value expected)"},
        {"local co = coroutine.create(function(x) local y = x * 2 coroutine.yield() end)\n"
         "coroutine.resume(co, 21) return debug.getlocal(co, 1, 2)",
         "y|42"},
    };
    RunCases(cases);
}

TEST_F(DebugLibTest, MetatablesEnvironmentsAndRegistry)
{
    // debug.getmetatable ignores __metatable and returns the real table. A metatable set on a
    // number applies to every number until it is reset with nil. getfenv of a number gives nil,
    // while setfenv on one raises an error.
    static const ScriptCase cases[] = {
        {"local t = setmetatable({}, {__metatable = 'hidden'}) return type(debug.getmetatable(t))", "table"},
        {"return debug.setmetatable(5, {__index = function(n, k) return k end}), (5).hello, "
         "debug.setmetatable(5, nil)",
         "true|hello|true"},
        {"return debug.setmetatable({}, 1)",
         "error: test:1: bad argument #2 to 'setmetatable' (nil or table expected)"},
        {"return debug.getmetatable()", "error: test:1: bad argument #1 to 'getmetatable' (value expected)"},
        {"return debug.getfenv(print) == _G, debug.getfenv(1)", "true|nil"},
        {"return debug.getfenv()", "error: test:1: bad argument #1 to 'getfenv' (value expected)"},
        {"local f = function() return v end local e = {v = 3} return debug.setfenv(f, e) == f, f()",
         "true|3"},
        {"return debug.setfenv(1, {})", "error: test:1: 'setfenv' cannot change environment of given object"},
        {"return type(debug.getregistry()), debug.getregistry()._LOADED.table == table", "table|true"},
    };
    RunCases(cases);
}

TEST_F(DebugLibTest, Traceback)
{
    // A non-string message such as a table is returned unchanged. Level 0 starts the traceback at
    // traceback itself. outer is reached by a tail call from the main chunk, so that level shows
    // as "(tail call): ?". A traceback of co starts at its pending yield.
    static const ScriptCase cases[] = {
        {"return debug.traceback('msg')", "msg\nstack traceback:\n\ttest:1: in main chunk"},
        {"return debug.traceback()", "stack traceback:\n\ttest:1: in main chunk"},
        {"return type(debug.traceback({}))", "table"},
        {"return debug.traceback(12, 0)", "12\nstack traceback:\n\t[C]: in function 'traceback'\n"
                                          "\ttest:1: in main chunk"},
        {"local function inner()\n  return debug.traceback('m')\nend\nlocal function outer()\n"
         "  local r = inner() return r\nend\nreturn outer()",
         "m\nstack traceback:\n\ttest:2: in function 'inner'\n\ttest:5: in function <test:4>\n"
         "\t(tail call): ?"},
        {"local co = coroutine.create(function() coroutine.yield() end) coroutine.resume(co)\n"
         "return debug.traceback(co)",
         "stack traceback:\n\t[C]: in function 'yield'\n\ttest:1: in function <test:1>"},
    };
    RunCases(cases);
}

TEST_F(DebugLibTest, LongTracebacksAreCut)
{
    std::string tb = Run("local function rec(n) if n == 0 then return debug.traceback() end\n"
                         "  local r = rec(n - 1) return r end\n"
                         "local r = rec(30) return r");
    // Levels 1..11, the cut, and the 10 deepest levels.
    size_t lines = 0;
    // Counts newline characters: with 22 of them, the text holds one header line and 22 level
    // lines.
    for (char c : tb)
        lines += (c == '\n');
    EXPECT_EQ(lines, 11u + 1u + 10u) << tb;
    EXPECT_NE(tb.find("\n\t...\n"), std::string::npos);
    // 23 characters: "\n", "\t" and the 21 of "test:3: in main chunk".
    EXPECT_EQ(tb.substr(tb.size() - 23), "\n\ttest:3: in main chunk");
}

TEST_F(DebugLibTest, InteractiveDebugReadsUntilCont)
{
    // Each input string is one line read by debug.debug. The error output shows a prompt before
    // every read, a runtime error, and a syntax error with chunk name "(debug command)". Reading
    // stops at "cont", so "z = 1" is not run here.
    g_host.input = {"x = 5\n", "error('oops')\n", "y = (\n", "cont\n", "z = 1\n"};
    EXPECT_EQ(Run("debug.debug() return x, z"), "5|nil");
    EXPECT_EQ(g_host.err, "lua_debug> lua_debug> (debug command):1: oops\n"
                          "lua_debug> (debug command):2: unexpected symbol near '<eof>'\nlua_debug> ");
    g_host.err.clear();
    // The leftover "z = 1" line is read first, then end of input ends the loop: two prompts.
    EXPECT_EQ(Run("debug.debug() return 1"), "1"); // end of input stops it too
    EXPECT_EQ(g_host.err, "lua_debug> lua_debug> ");
}

} // namespace
} // namespace vmtest
