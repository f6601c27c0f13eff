/*
 * Tests the script debugger: breakpoints by chunk name and line, stepping commands, conditions,
 * argument checks and the count-event tick. A script object g_LuaDebugger receives each stop in
 * its Break method, records the stopped line and may issue one step command, which decides the
 * next stop. Debug sets breakpoints and the hook, runs a program under the chunk name 'Prog',
 * removes the hook and returns the stop lines. The fixture resets the debugger around each test
 * and sends dev-log lines into g_log.
 */
#include "luaDebugger.h"
#include "luaDevLog.h"
#include "zekScriptFixture.h"

namespace luaDebuggerTests
{

// Every dev-log line sent while a DebuggerTest runs; condition errors arrive here.
std::vector<std::string> g_log;

void Tap(const char* line)
{
    g_log.push_back(line);
}

// g_LuaDebugger records the line of each stop (the stopped function is three levels above Break) and runs the
// optional script action once.
constexpr const char* kDebuggerObject = R"(
g_LuaDebugger = { stops = {}, ticks = 0 }
function g_LuaDebugger:Break()
    local info = debug.getinfo(3, 'l')
    table.insert(self.stops, info and info.currentline or -1)
    if self.action then local a = self.action self.action = nil DebuggerStep(a) end
end
function g_LuaDebugger:DebuggerTick() self.ticks = self.ticks + 1 end
function Stops() return table.concat(g_LuaDebugger.stops, ',') end
)";

// Lines 1-4 define f; 5 calls it; 6 and 7 follow.
constexpr const char* kProgram = "local function f()\n"
                                 "  local a = 1\n"
                                 "  return a\n"
                                 "end\n"
                                 "local x = f()\n"
                                 "local y = 2\n"
                                 "local z = 3\n";

class DebuggerTest : public zektest::ScriptTest
{
  protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // The reset comes before InitLuaDebugger, so no breakpoint or step mode from an earlier
        // test remains.
        ZEK::ResetLuaDebugger();
        ZEK::InitLuaDebugger(L);
        ZEK::InitLuaThreadProfiler(L);
        g_log.clear();
        m_tap = ZEK::SetDevLogTap(Tap);
        EXPECT_EQ(Run(kDebuggerObject), "");
    }
    void TearDown() override
    {
        // The hook is cleared so later scripts in the process do not run under it.
        lua_sethook(L, nullptr, 0, 0);
        ZEK::SetDevLogTap(m_tap);
        ZEK::ResetLuaDebugger();
        ScriptTest::TearDown();
    }
    std::string Debug(const std::string& setup, const char* program = kProgram)
    {
        EXPECT_EQ(Run(setup + " DebuggerSetHook()"), "");
        // The "=" prefix makes Lua use "Prog" as the chunk name as given.
        EXPECT_EQ(Run(program, "=Prog"), "");
        lua_sethook(L, nullptr, 0, 0);
        return Run("return Stops()");
    }
    ZEK::DevLogTap m_tap = nullptr;
};

} // namespace luaDebuggerTests

using luaDebuggerTests::DebuggerTest;

TEST_F(DebuggerTest, BreakpointsAndStepping)
{
    const struct
    {
        const char* setup;
        const char* stops;
    } cases[] = {
        {"DebuggerAddBreakpoint('PROG', 6)", "6"}, // both sides lower-cased
        {"DebuggerAddBreakpoint('other', 6)", ""},
        {"DebuggerAddBreakpoint('prog', 5) g_LuaDebugger.action = 'Step Over'", "5,6"},
        {"DebuggerAddBreakpoint('prog', 5) g_LuaDebugger.action = 'step into'", "5,2"},
        {"DebuggerAddBreakpoint('prog', 2) g_LuaDebugger.action = 'step out'",
         "2,6"}, // the call's line has run
        {"DebuggerAddBreakpoint('prog', 5) g_LuaDebugger.action = 'step sideways'", "5"},
        {"DebuggerBreakExecution()", "4"}, // the closure is made on the line of its end
    };
    for (const auto& c : cases)
    {
        // Each case starts from a reset debugger with no breakpoints and no stops recorded.
        ZEK::ResetLuaDebugger();
        EXPECT_EQ(Run("g_LuaDebugger.stops = {} DebuggerClearBreakpoints()"), "");
        EXPECT_EQ(Debug(c.setup), c.stops) << c.setup;
    }
}

TEST_F(DebuggerTest, ConditionsSeeLocalsAndUpvalues)
{
    const char* program = "local limit = 3\n"
                          "local function g()\n"
                          "  for i = 1, 5 do\n"
                          "    local v = i * limit\n"
                          "  end\n"
                          "end\n"
                          "g()\n";
    // i is a local of g at line 4, limit an upvalue of g.
    EXPECT_EQ(Debug("local env = setmetatable({}, {__index = DebuggerIndex}) "
                    "DebuggerAddBreakpoint('prog', 4, setfenv(function() return i == limit end, env))",
                    program),
              "4");
}

TEST_F(DebuggerTest, RaisingConditionStopsAndLogsBeforeAnyClear)
{
    // No DebuggerClearBreakpoints first: the condition table is made on first use.
    EXPECT_EQ(Debug("DebuggerAddBreakpoint('prog', 6, function() error('bad condition') end)"), "6");
    ASSERT_EQ(luaDebuggerTests::g_log.size(), 1u);
    EXPECT_EQ(luaDebuggerTests::g_log[0].rfind("Condition error: ", 0), 0u);
    EXPECT_NE(luaDebuggerTests::g_log[0].find("bad condition"), std::string::npos);
    EXPECT_EQ(zektest::g_console.AllErrors(), "");
}

TEST_F(DebuggerTest, FalseConditionDoesNotStop)
{
    EXPECT_EQ(
        Debug("DebuggerClearBreakpoints() DebuggerAddBreakpoint('prog', 6, function() return false end)"),
        "");
}

TEST_F(DebuggerTest, ArgumentErrorsAndFixedTraceResults)
{
    // Bad arguments make these calls return false, and DebuggerSetHook with a non-thread returns
    // nothing and logs the thread error. The trace functions give fixed results, printed as empty,
    // false and 0.
    EXPECT_EQ(Run("return DebuggerStep()"), "false");
    EXPECT_EQ(Run("return DebuggerAddBreakpoint('a')"), "false");
    EXPECT_EQ(Run("return DebuggerAddBreakpoint(1, 'x')"), "false");
    EXPECT_EQ(Run("return DebuggerEnableHook(1)"), "false");
    EXPECT_EQ(Run("return select('#', DebuggerSetHook(5))"), "0");
    EXPECT_NE(zektest::g_console.AllErrors().find("Invalid parameter (thread expected)"), std::string::npos);
    EXPECT_EQ(Run("return DebuggerGetTrace(coroutine.create(function() end)), DebuggerTracingEnabled(), "
                  "DebuggerPostThreadYield()"),
              "|false|0");
}

TEST_F(DebuggerTest, CountEventsCallTheTick)
{
    // The loop runs long enough for the hook's count event to fire, each time calling
    // DebuggerTick; ticks is read after DebuggerDone.
    EXPECT_EQ(Run("DebuggerSetHook() local s = 0 for i = 1, 200000 do s = s + i end DebuggerDone() "
                  "return g_LuaDebugger.ticks > 0"),
              "true");
}
