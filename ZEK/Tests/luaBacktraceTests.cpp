/*
 * Tests the script line backtrace. A hook set by SetBacktraceHook records each executed source and
 * line into the ring from GetBacktraceLog. LuaBacktraceDump(n) prints entries as "path(line):
 * text" for files or "[Inline source] name" for string chunks, each ending in CRLF. The fixture
 * clears the ring before and after each test and sends dev-log lines into g_lines through a tap,
 * restoring the earlier tap on teardown. Some tests call Record directly to check the ring's
 * bound, out-of-range lines and unreadable files.
 */
#include "luaBacktrace.h"
#include "luaDevLog.h"
#include "zekFileFixture.h"

namespace luaBacktraceTests
{

// Every dev-log line sent while a BacktraceTest runs.
std::vector<std::string> g_lines;

void Tap(const char* line)
{
    g_lines.push_back(line);
}

class BacktraceTest : public zektest::ScriptFileTest
{
  protected:
    void SetUp() override
    {
        ScriptFileTest::SetUp();
        ZEK::GetBacktraceLog().Clear();
        ZEK::LuaInitBacktrace(L);
        g_lines.clear();
        // SetDevLogTap returns the tap it replaced, which TearDown puts back.
        m_tap = ZEK::SetDevLogTap(Tap);
    }
    void TearDown() override
    {
        ZEK::SetDevLogTap(m_tap);
        ZEK::GetBacktraceLog().Clear();
        ScriptFileTest::TearDown();
    }
    ZEK::DevLogTap m_tap = nullptr;
};

} // namespace luaBacktraceTests

using luaBacktraceTests::BacktraceTest;
using luaBacktraceTests::g_lines;

TEST_F(BacktraceTest, PrintsFileLinesAndInlineSources)
{
    // The file mixes CRLF and LF endings; each printed line has its own ending removed and gets
    // CRLF.
    Put("scripts/walk.lua", "x = 1\r\ny = 2\nz = 3\n");
    std::string osPath;
    // The dump names files by their OS path, so the expected text is built from it.
    ASSERT_EQ(YOK::FS::GetMetadata("scripts/walk.lua", YOK::FS::idOSPath, osPath), nullptr);
    const std::string file = "x = 1\r\ny = 2\nz = 3\n";
    ASSERT_EQ(Run("SetBacktraceHook()"), "");
    // The "@" prefix marks a file chunk, whose lines are read back from the file system.
    ASSERT_EQ(Run(file, "@scripts/walk.lua"), "");
    const std::string inlineCode = "w = 4";
    // An inline entry prints its chunk name, so naming the chunk by its own code makes the dump
    // show that code.
    ASSERT_EQ(Run(inlineCode, inlineCode.c_str()), "");
    ASSERT_EQ(Run("debug.sethook()", "debug.sethook()"), "");

    // 5000 is more than the ring holds, so every recorded entry is printed.
    const std::string all = Run("return LuaBacktraceDump(5000)");
    EXPECT_NE(all.find(osPath + "(1): x = 1\r\n" + osPath + "(2): y = 2\r\n" + osPath + "(3): z = 3\r\n"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("[Inline source] w = 4\r\n"), std::string::npos) << all;
    // 0 gives the newest entry alone: the line that stopped the hook.
    EXPECT_EQ(Run("return LuaBacktraceDump(0)"), "[Inline source] debug.sethook()\r\n");
    EXPECT_EQ(ZEK::CurLuaLine(), "[Inline source] debug.sethook()");
}

TEST_F(BacktraceTest, OutOfRangeOmittedAndMissingFiles)
{
    Put("scripts/short.lua", "a = 1\n");
    std::string osPath;
    ASSERT_EQ(YOK::FS::GetMetadata("scripts/short.lua", YOK::FS::idOSPath, osPath), nullptr);
    ZEK::TBacktraceLog& log = ZEK::GetBacktraceLog();
    log.Record("@scripts/short.lua", 7);
    log.Record("@global/lualib.lua", 1);
    log.Record("@scripts/gone.lua", 2);
    log.Record("@scripts/short.lua", 1);
    // The missing file's text is kept but not printed by the call that composed it.
    EXPECT_EQ(Run("return LuaBacktraceDump(10)"),
              osPath + "(7): [Line number outside of file range]\r\n" + osPath + "(1): a = 1\r\n");
    const std::string again = Run("return LuaBacktraceDump(10)");
    // An unopenable file is printed without a line number.
    EXPECT_NE(again.find("gone.lua: [File open error]\r\n"), std::string::npos) << again;
    EXPECT_EQ(again.find("lualib"), std::string::npos);
}

TEST_F(BacktraceTest, EntriesOutliveTheirSourceStrings)
{
    // The chunk and its source name become garbage; the ring keeps its own copy.
    ASSERT_EQ(Run("SetBacktraceHook() local f = loadstring('local q = 1', 'tmp' .. string.rep('x', 64)) f() "
                  "f = nil debug.sethook()"),
              "");
    // Collecting and then making many strings of the same size gives the freed name's memory a
    // chance to be reused; the old name still prints whole.
    ASSERT_EQ(Run("collectgarbage() collectgarbage() local s = {} for i = 1, 200 do s[i] = 'tmp' .. "
                  "string.rep('y', 64) .. i end"),
              "");
    const std::string all = Run("return LuaBacktraceDump(1000)");
    EXPECT_NE(all.find("[Inline source] tmp" + std::string(64, 'x') + "\r\n"), std::string::npos) << all;
}

TEST_F(BacktraceTest, RingKeepsTheLast1000)
{
    ZEK::TBacktraceLog& log = ZEK::GetBacktraceLog();
    // 1005 records into a 1000-entry ring push out exactly the first five, the only ones named
    // "old".
    for (int i = 0; i < 1005; ++i)
        log.Record(i < 5 ? "old" : "new", i);
    EXPECT_EQ(log.GetCount(), 1000);
    EXPECT_EQ(Run("return LuaBacktraceDump(5000)").find("old"), std::string::npos);
    // Many distinct inline sources: the interned names stay bounded and the ring stays right.
    for (int i = 0; i < 10000; ++i)
        log.Record(("chunk " + std::to_string(i)).c_str(), 1);
    // The two newest of the 10000 come out oldest first.
    EXPECT_EQ(Run("return LuaBacktraceDump(2)"),
              "[Inline source] chunk 9998\r\n[Inline source] chunk 9999\r\n");
}

TEST_F(BacktraceTest, ArgumentErrorsReturnNothing)
{
    // select('#', ...) counts returned values: a missing or non-number argument yields none at
    // all, not nil.
    EXPECT_EQ(Run("return select('#', LuaBacktraceDump())"), "0");
    EXPECT_EQ(Run("return select('#', LuaBacktraceDump('x'))"), "0");
    EXPECT_NE(zektest::g_console.AllErrors().find("Invalid number of arguments - 1 expected, got 0"),
              std::string::npos);
}

TEST_F(BacktraceTest, StackDumpDescribesValues)
{
    ASSERT_EQ(Run("t = {} t.ui = t t[1] = 'x'"), "");
    lua_getglobal(L, "t");
    lua_pushnil(L);
    lua_pushboolean(L, 1);
    lua_pushnumber(L, -5);
    lua_pushstring(L, "");
    // lua_CreatePoint pushes a point userdata and returns its storage; with Z unset it prints as a
    // 2D point.
    ZEK::lua_CreatePoint(L)[0] = YOK::Point(1, 2, YOK::kUnsetZ);
    ZEK::LuaDumpStack(L);
    lua_settop(L, 0);
    ASSERT_GE(g_lines.size(), 10u);
    // One header line, then one line per item; the table also writes nested lines, among them the
    // marker for t.ui, which points back to t.
    EXPECT_EQ(g_lines[0], "\nLua stack contains 6 items:");
    EXPECT_EQ(g_lines[1], "#1 Table (1) :");
    // The number of the table's nested lines varies, so only the header, the table line and the
    // last five lines are compared exactly.
    const std::vector<std::string> rest(g_lines.end() - 5, g_lines.end());
    EXPECT_EQ(rest, (std::vector<std::string>{"#2 Nil", "#3 Bool true", "#4 Number -5", "#5 String (0) ''",
                                              "#6 Point2D: (1, 2)"}));
    bool known = false;
    for (const std::string& line : g_lines)
        known |= line == "\t (a known recursive object)";
    EXPECT_TRUE(known);
}
