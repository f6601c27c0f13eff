/*
 * Tests the base script environment: which libraries are opened, print going to the console and an
 * optional echo, and the counting allocator with its statistics line. It also covers LuaRegConst
 * and LuaDoString's error handling. Tests run on the shared ScriptTest state and read what the
 * console capture g_console collected.
 */
#include "zekScriptFixture.h"

#include "luaLib.h"

namespace luaBaseTests
{

using zektest::ScriptTest;

TEST_F(ScriptTest, EnvironmentOpensTheEngineLibrariesWithoutMath)
{
    // Run joins several results with '|'; math is absent while utf8, os and the engine's
    // table.foreachv and printerror are present.
    EXPECT_EQ(Run("return type(math), type(utf8), type(os), type(table.foreachv), type(printerror)"),
              "nil|table|table|function|function");
    EXPECT_EQ(Run("return type(package.preload['socket.core'])"), "function");
    EXPECT_EQ(Run("return collectgarbage('count') > 0"), "true");
}

std::vector<std::string> g_echoed;

TEST_F(ScriptTest, PrintReachesTheConsoleAndTheEchoAsWholeLines)
{
    g_echoed.clear();
    ZEK::SetConsoleEcho([](ZEK::ConsoleLine kind, const char* text) {
        g_echoed.push_back((kind == ZEK::ConsoleLine::Error ? "E:" : "P:") + std::string(text));
    });
    // Several arguments are joined by a tab, an empty print gives an empty line, and a newline in
    // the text splits it into separate lines.
    EXPECT_EQ(Run("print('a', 1) print() print('b\\nc') return 0"), "0");
    ZEK::SetConsoleEcho(nullptr);
    const std::vector<std::string> lines{"a\t1", "", "b", "c"};
    EXPECT_EQ(zektest::g_console.shown, lines);
    EXPECT_EQ(g_echoed, (std::vector<std::string>{"P:a\t1", "P:", "P:b", "P:c"}));
    // After SetConsoleEcho(nullptr) nothing more reaches the echo.
    Run("print('after')");
    EXPECT_EQ(g_echoed.size(), 4u);
}

TEST_F(ScriptTest, AllocatorKeepsShrunkBlocksAndCountsTheDifference)
{
    ZEK::CLuaStatsSender* stats = ZEK::GetLuaStatsSender();
    ASSERT_NE(stats, nullptr);
    const int32_t before = stats->m_nCurrent;
    // The arguments follow lua_Alloc (ud, block, old size, new size): a null block of 100
    // allocates and adds 100 to the current count.
    void* block = ZEK::LuaAllocator(nullptr, nullptr, 0, 100);
    EXPECT_EQ(stats->m_nCurrent, before + 100);
    // Shrinking returns the same block and lowers the count by the difference, 60, while the peak
    // keeps the high mark.
    EXPECT_EQ(ZEK::LuaAllocator(nullptr, block, 100, 40), block);
    EXPECT_EQ(stats->m_nCurrent, before + 40);
    EXPECT_GE(stats->m_nPeak, before + 100);
    // New size 0 frees the block, returns null and brings the count back.
    EXPECT_EQ(ZEK::LuaAllocator(nullptr, block, 40, 0), nullptr);
    EXPECT_EQ(stats->m_nCurrent, before);
}

TEST_F(ScriptTest, StatisticsLine)
{
    ZEK::CLuaStatsSender* stats = ZEK::GetLuaStatsSender();
    stats->m_nAllocations = 10;
    char buffer[256] = "untouched";
    // With 0 as second argument nothing is written, the return is 0 and the allocation counter is
    // kept.
    EXPECT_EQ(stats->FormatStatistics(2.0f, 0, buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(stats->m_nAllocations, 10);

    stats->m_nCurrent = 2048 + 100;
    stats->m_nPeak = 4096;
    const int n = stats->FormatStatistics(2.0f, 1, buffer, sizeof(buffer));
    // Worked numbers: 2148 bytes print as 2K and 4096 as 4K, and 10 allocations over 2.0 seconds
    // give 5.00 per second; the counter is then reset.
    EXPECT_STREQ(buffer, "Lua memory: 2K of 196608K (4K peak), 5.00 allocations per second\n");
    EXPECT_EQ(n, int(std::strlen(buffer)));
    EXPECT_EQ(stats->m_nAllocations, 0);
    char tiny[8];
    // With an 8-byte buffer the return is 8, not the full line's length.
    EXPECT_EQ(stats->FormatStatistics(1.0f, 1, tiny, sizeof(tiny)), 8);
}

TEST_F(ScriptTest, RegConstCreatesTheTableAndKeepsTheLaterValue)
{
    EXPECT_EQ(Run("return const.InvalidZ"), "2147483647"); // registered by the point type
    // With const removed, LuaRegConst creates the table; a second registration of the same name
    // overwrites the first.
    lua_pushnil(L);
    lua_setglobal(L, "const");
    ZEK::LuaRegConst(L, "A", 1);
    ZEK::LuaRegConst(L, "A", 2);
    EXPECT_EQ(Run("return const.A"), "2");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptTest, DoStringReportsErrorsAndLeavesThemWhenAsked)
{
    EXPECT_TRUE(ZEK::LuaDoString(L, "x = 5", nullptr, true));
    EXPECT_EQ(Run("return x"), "5");

    // With false, the error message stays on the stack for the caller to pop, and it is still
    // reported to the console once.
    EXPECT_FALSE(ZEK::LuaDoString(L, "x = = 1", nullptr, false));
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_NE(std::string(lua_tostring(L, 1)).find("'='"), std::string::npos);
    lua_settop(L, 0);
    ASSERT_EQ(zektest::g_console.errors.size(), 1u);

    // With true, the error is popped and the stack is left empty.
    EXPECT_FALSE(ZEK::LuaDoString(L, "error('boom')", nullptr, true));
    EXPECT_EQ(lua_gettop(L), 0);

    Run("env = {}");
    // The third argument names a global table used as the chunk's environment, so y lands in env
    // and not among the globals.
    EXPECT_TRUE(ZEK::LuaDoString(L, "y = 7", "env", true));
    EXPECT_EQ(Run("return y, env.y"), "nil|7");
}

} // namespace luaBaseTests
