/*
 * Tests the Lua profiler by running profiler.start and profiler.stop through the ScriptTest
 * fixture and then inspecting LuaProfilerRecords(). The fixture swaps the report callback for
 * CountReport, so each test can count how often stop reported, and restores the previous callback
 * in TearDown. The cases cover per-function call counts and times, frames left by errors without
 * return events, which arguments to stop suppress the report, and an already-installed debug hook.
 */
#include "luaProfiler.h"
#include "zekScriptFixture.h"

#include <winbase.h>

namespace luaProfilerTests
{
// Reset in SetUp and before each stop case, so it counts reports from one run only.
int g_reports = 0;

void CountReport()
{
    ++g_reports;
}

// The record named so, or of the script function starting at that line.
const ZEK::LuaProfilerRecord* Find(const char* name, int line = -1)
{
    // With a line given, the name is ignored. Either way the first match in record order is
    // returned, or nullptr.
    for (const ZEK::LuaProfilerRecord& record : ZEK::LuaProfilerRecords())
        if (line >= 0 ? record.line == line : record.name == name)
            return &record;
    return nullptr;
}

// Raw performance-counter value, used to bound the profiled times of a whole run from outside.
int64_t Ticks()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

class ProfilerTest : public zektest::ScriptTest
{
  protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        g_reports = 0;
        // SetProfilerReport returns the callback it replaces, which TearDown puts back.
        m_previous = ZEK::SetProfilerReport(CountReport);
    }
    void TearDown() override
    {
        ZEK::SetProfilerReport(m_previous);
        ScriptTest::TearDown();
    }
    ZEK::LuaProfilerReport m_previous = nullptr;
};

// Used as a count hook to break an endless loop by raising "limit".
void LimitHook(lua_State* L, lua_Debug*)
{
    luaL_error(L, "limit");
}
} // namespace luaProfilerTests

using luaProfilerTests::ProfilerTest;

TEST_F(ProfilerTest, RecordsCallsAndTimesPerFunction)
{
    // g calls f three times and string.len once. The C function is recorded under the name "len"
    // with source "=[C]" and line -1. The run returns profiler.stop()'s result, "true".
    ASSERT_EQ(Run("local function f() local s = 0 for i = 1, 200 do s = s + i end return s end\n"
                  "function g() for i = 1, 3 do f() end return string.len('abc') end\n"
                  "profiler.start() g() return profiler.stop()"),
              "true");
    EXPECT_EQ(luaProfilerTests::g_reports, 1);

    const ZEK::LuaProfilerRecord* f = luaProfilerTests::Find("f");
    const ZEK::LuaProfilerRecord* g = luaProfilerTests::Find("g");
    const ZEK::LuaProfilerRecord* len = luaProfilerTests::Find("len");
    ASSERT_TRUE(f != nullptr && g != nullptr && len != nullptr);
    EXPECT_EQ(f->calls, 3u);
    EXPECT_EQ(f->line, 1);
    EXPECT_EQ(f->source, "=test");
    EXPECT_EQ(g->calls, 1u);
    EXPECT_EQ(g->line, 2);
    // Totals include callees, so g's total covers f's. The sum over all calls is at least the
    // largest single call.
    EXPECT_GE(g->totalTime, f->totalTime);
    EXPECT_GE(f->totalTime, f->maxTotalTime);
    EXPECT_GE(f->localTime, f->maxLocalTime);
    EXPECT_EQ(len->source, "=[C]");
    EXPECT_EQ(len->line, -1);
    EXPECT_EQ(len->calls, 1u);

    // Ordered by source, then line.
    const auto& records = ZEK::LuaProfilerRecords();
    for (size_t i = 1; i < records.size(); ++i)
        EXPECT_LE(std::tie(records[i - 1].source, records[i - 1].line),
                  std::tie(records[i].source, records[i].line));
}

TEST_F(ProfilerTest, ErrorsUnwindFramesWithoutReturnEvents)
{
    // Timing the whole run bounds every record's total from above.
    const int64_t before = luaProfilerTests::Ticks();
    ASSERT_EQ(Run("local function bad() error('x') end\n"
                  "profiler.start() for i = 1, 100 do pcall(bad) end profiler.stop(nil)"),
              "");
    const int64_t elapsed = luaProfilerTests::Ticks() - before;
    // stop(nil) stops without reporting.
    EXPECT_EQ(luaProfilerTests::g_reports, 0);
    // bad is called from pcall, which cannot name it: found by its line.
    for (const char* name : {"bad", "pcall", "error"})
    {
        const ZEK::LuaProfilerRecord* record =
            luaProfilerTests::Find(name, name == std::string("bad") ? 1 : -1);
        ASSERT_NE(record, nullptr) << name;
        EXPECT_EQ(record->calls, 100u) << name;
        EXPECT_GE(record->localTime, 0) << name;
        EXPECT_LE(record->totalTime, elapsed) << name;
        EXPECT_GE(record->totalTime, record->localTime) << name;
    }
    // bad runs inside pcall, so pcall's total includes bad's even though error unwinds both
    // without return events.
    EXPECT_GE(luaProfilerTests::Find("pcall")->totalTime, luaProfilerTests::Find("bad", 1)->totalTime);
}

TEST_F(ProfilerTest, StopReportsUnlessGivenOneNilOrFalse)
{
    // Only a single nil or false argument suppresses the report. Two nils or a 0 (truthy in Lua)
    // still report, and so does no argument.
    const zektest::ScriptCase cases[] = {
        {"nil", "0"}, {"false", "0"}, {"", "1"}, {"nil, nil", "1"}, {"true", "1"}, {"0", "1"},
    };
    for (const auto& c : cases)
    {
        luaProfilerTests::g_reports = 0;
        EXPECT_EQ(Run(std::string("profiler.start() return profiler.stop(") + c.source + ")"), "true")
            << c.source;
        EXPECT_EQ(std::to_string(luaProfilerTests::g_reports), c.expected) << c.source;
    }
    // Nothing to stop.
    EXPECT_EQ(Run("return profiler.stop()"), "false");
    // g_reports is not reset after the last case left it at 1, so this shows that the idle stop
    // did not report.
    EXPECT_EQ(luaProfilerTests::g_reports, 1);
}

TEST_F(ProfilerTest, KeepsAHookAlreadyInstalled)
{
    // The count hook fires every 1000 instructions. While profiling it must still fire, otherwise
    // the endless loop in the next run never ends.
    lua_sethook(L, luaProfilerTests::LimitHook, LUA_MASKCOUNT, 1000);
    EXPECT_NE(Run("profiler.start() while true do end").find("limit"), std::string::npos);
    // Profiling was still running after the error, so stop returns true.
    EXPECT_EQ(Run("return profiler.stop(false)"), "true");
    // Stopping puts back the hook that was installed before start.
    EXPECT_EQ(lua_gethook(L), luaProfilerTests::LimitHook);
    // A run left open when the state closes is dropped with it.
    EXPECT_EQ(Run("return profiler.start()"), "true");
}
