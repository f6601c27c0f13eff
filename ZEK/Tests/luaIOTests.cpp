/*
 * Exercises the Lua io library as routed through the engine's file system. The ScriptFileTest
 * fixture supplies Put to create files and Contents to read them back. Run executes a chunk and
 * returns its results joined by '|', or a text starting with "error: " when it raises. The tests
 * cover open-mode translation, reading and writing, number parsing, seeking, line iterators, the
 * folder and os file helpers, and how argument errors are logged.
 */
#include "zekFileFixture.h"

#include "luaIO.h"

namespace luaIOTests
{

using zektest::ScriptCase;
using zektest::ScriptFileTest;

// Each mode string maps to a fixed flag set. The b and t suffixes leave the flags of "r"
// unchanged, and the empty mode yields no flags.
TEST(IoOpenMode, ModesTranslateToOpenFlags)
{
    const struct
    {
        const char* mode;
        unsigned flags;
    } cases[] = {{"r", 0x31}, {"rb", 0x31}, {"rt", 0x31}, {"r+", 0x03}, {"w", 0x0E},
                 {"w+", 0x0F}, {"a", 0x06}, {"a+", 0x07}, {"", 0x00}};
    for (const auto& c : cases)
        EXPECT_EQ(ZEK::TransateOpenMode(c.mode), c.flags) << c.mode;
}

TEST_F(ScriptFileTest, WrittenFilesReadBackThroughTheEngineFileSystem)
{
    // write accepts numbers as well as strings and returns true; after close, io.type and tostring
    // both report the file as closed.
    EXPECT_EQ(Run("local f = io.open('out.txt', 'w') "
                  "local ok = f:write(12, 'ab\\n', 'line2') f:close() return ok, io.type(f), tostring(f)"),
              "true|closed file|file (closed file)");
    EXPECT_EQ(Contents("out.txt"), "12ab\nline2");
    // At the end of the file '*a' still yields an empty string, while '*l' and read(0) give nil.
    EXPECT_EQ(Run("local f = io.open('out.txt') local a, b = f:read('*l', '*l') "
                  "return a, b, f:read('*a'), f:read('*l'), f:read(0)"),
              "12ab|line2||nil|nil");
    // The file held 10 bytes, so after appending '!' seek('end') reports 11.
    EXPECT_EQ(Run("local f = io.open('out.txt', 'a') f:write('!') f:close() "
                  "f = io.open('out.txt') return f:read('*a'), f:seek('end')"),
              "12ab\nline2!|11");

    // The default files.
    EXPECT_EQ(Run("io.output('dflt.txt') io.write('x', 5) io.close() io.input('dflt.txt') return io.read('*a')"), "x5");
    EXPECT_EQ(Run("return io.open('none.txt')"), "nil|File Not Found");
    EXPECT_EQ(Run("local f = io.open('out.txt') f:close() return pcall(f.read, f)"),
              "false|bad argument #1 to '?' (attempt to use a closed file)");
    // An unknown read format raises, so Run's text starts with "error: ".
    EXPECT_EQ(Run("return io.open('out.txt'):read('*x')").rfind("error: ", 0), 0u);
    Put("crlf.txt", "a\r\nb\r\n");
    // Text mode drops the carriage return before the newline. Binary mode keeps it, so the same
    // line reads back as "a\r".
    EXPECT_EQ(Run("local f = io.open('crlf.txt', 'rt') local t = f:read('*l') "
                  "local g = io.open('crlf.txt', 'rb') return t, g:read('*l') == 'a\\r'"),
              "a|true");
}

TEST_F(ScriptFileTest, ReadNumberConsumesSpaceSignAndDigitsAndStopsAtTheEnd)
{
    Put("n.txt", "  42\n-7 +3x");
    // Leading spaces and the newline are skipped and both signs are accepted. Reading stops before
    // 'x', and the failed fourth read leaves it unread, so '*a' returns "x".
    EXPECT_EQ(Run("local f = io.open('n.txt') local a, b, c = f:read('*n', '*n', '*n') "
                  "return a, b, c, f:read('*n'), f:read('*a')"),
              "42|-7|3|nil|x");
    // At the end, or with nothing but space left, there is no number; the loop ends.
    Put("tail.txt", "5  \n");
    // After the 5 only spaces and a newline remain, so the second read gives nil and the loop body
    // runs once.
    EXPECT_EQ(Run("local f = io.open('tail.txt') local n, c = 0, 0 "
                  "for v in function() return f:read('*n') end do n = n + v c = c + 1 end return n, c"),
              "5|1");
    Put("empty.txt", "");
    EXPECT_EQ(Run("return io.open('empty.txt'):read('*n')"), "nil");
}

TEST_F(ScriptFileTest, SeekMovesWithinTheUnsignedRangeOnly)
{
    Put("s.txt", "abcdefgh");
    EXPECT_EQ(Run("local f = io.open('s.txt') return f:seek('set', 5), f:read(1), f:seek(), f:seek('end')"),
              "5|f|6|8");
    // From position 2, moving back 3 would give -1. That is refused with nil and a message, the
    // position stays at 2, and the next byte read is 'c'.
    EXPECT_EQ(Run("local f = io.open('s.txt') f:seek('set', 2) "
                  "local a, b = f:seek('cur', -3) return a, b, f:seek(), f:read(1)"),
              "nil|Invalid seek position|2|c");
    EXPECT_EQ(Run("local f = io.open('s.txt') return f:seek('end', -9)"), "nil|Invalid seek position");
    // A write past the end grows the file.
    EXPECT_EQ(Run("local f = io.open('s.txt', 'r+') f:seek('end', 2) f:write('Z') f:close() return true"), "true");
    // Seeking 2 past the 8-byte end and writing one byte gives 11 bytes, with the gap filled by
    // two zero bytes.
    EXPECT_EQ(Contents("s.txt"), std::string("abcdefgh\0\0Z", 11));
}

TEST_F(ScriptFileTest, LinesIteratorsAndLongLines)
{
    const std::string longLine(40000, 'q');
    Put("l.txt", longLine + "\nshort\n");
    EXPECT_EQ(Run("local t = {} for l in io.lines('l.txt') do t[#t + 1] = #l end return t[1], t[2], #t"),
              "40000|5|2");
    // The io.lines iterator closes its file on reaching the end: the third call ends the loop and
    // a fourth raises. f:lines() below leaves the file open.
    EXPECT_EQ(Run("local it = io.lines('l.txt') it() it() it() return pcall(it)"),
              "false|file is already closed");
    EXPECT_EQ(Run("local f = io.open('l.txt') local n = 0 for l in f:lines() do n = n + 1 end return n, io.type(f)"),
              "2|file");
    EXPECT_EQ(Run("return pcall(io.lines, 'none.txt')").rfind("false|bad argument #1", 0), 0u);
}

TEST_F(ScriptFileTest, FolderFunctionsAndOsFileCalls)
{
    Put("dir/a.lua", "1");
    Put("dir/b.txt", "2");
    Put("dir/sub/c.lua", "3");
    // listfiles descends into subfolders by default, as the match of dir/sub/c.lua shows. Results
    // are sorted first because their listing order is not relied on. os_path turns the relative
    // name into a Windows-style absolute path with backslashes.
    const ScriptCase cases[] = {
        {"return io.exists('dir/a.lua'), io.exists('dir/none')", "true|false"},
        {"local t = io.listfiles('dir', '*.lua') table.sort(t) return #t, t[1], t[2]", "2|dir/a.lua|dir/sub/c.lua"},
        {"local t = io.listfiles('dir', '*', 'folders') return #t, t[1]", "1|dir/sub"},
        {"return #io.listfiles('dir', '*', 'flat')", "3"},
        {"return io.createpath('new/deep'), io.exists('new/deep')", "true|true"},
        {"return os.rename('dir/b.txt', 'dir/c.txt'), io.exists('dir/c.txt')", "true|true"},
        {"return os.remove('dir/c.txt'), io.exists('dir/c.txt')", "true|false"},
        {"return os.remove('dir/c.txt')", "nil|File Not Found"},
        {"return io.getmetadata('dir/a.lua', 'modification_time'):match('^%d%d%d%d%-%d%d%-%d%d%-%d%d%-%d%d%-%d%d%-%d%d%d%d$') ~= nil",
         "true"},
        {"return io.getmetadata('dir/a.lua', 'os_path')", "C:\\Vodir\\Temp\\dir\\a.lua"},
    };
    for (const ScriptCase& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
}

TEST_F(ScriptFileTest, FolderFunctionArgumentErrorsAreReportedWithNoResults)
{
    const struct
    {
        const char* call;
        const char* error;
    } cases[] = {
        {"io.listfiles()", "Invalid number of arguments - 3 expected, got 0"},
        {"io.listfiles('dir', 1)", "arg 2 - 'string' expected, got 'number'."},
        {"io.getmetadata('dir')", "Invalid number of arguments - 3 expected, got 1"},
        {"io.getmetadata('dir', 'os_path', 1)", "arg 3 - 'boolean' expected, got 'number'."},
    };
    for (const auto& c : cases)
    {
        // Errors are cleared each round so the lookup below finds only this call's message.
        // select('#') shows the failing call returned no values at all.
        zektest::g_console.errors.clear();
        EXPECT_EQ(Run(std::string("return select('#', ") + c.call + ")"), "0") << c.call;
        EXPECT_NE(zektest::g_console.AllErrors().find(c.error), std::string::npos) << c.call;
    }
}

} // namespace luaIOTests
