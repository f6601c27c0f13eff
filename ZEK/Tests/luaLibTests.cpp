/*
 * Checks engine additions to the Lua libraries: utf8 functions that index by character and clamp
 * to the text, table.foreachv, and the os functions along with their error texts.
 */
#include "zekScriptFixture.h"

namespace luaLibTests
{

using zektest::ScriptCase;
using zektest::ScriptTest;

TEST_F(ScriptTest, Utf8FunctionsStayInsideTheText)
{
    // Three two-byte characters: é ü ß.
    Run("s = '\\195\\169\\195\\188\\195\\159'");
    // Indexes count characters, not bytes. sub clamps out-of-range bounds and returns an empty
    // string for an empty or reversed range. byte gives 0 for an index past the end or a negative
    // one, and len gives 0 for a non-string.
    const ScriptCase cases[] = {
        {"return utf8.len(s), utf8.sub(s, 2, 2) == '\\195\\188', utf8.byte(s, 0)", "3|true|233"},
        {"return utf8.sub(s, -1) == '\\195\\159', utf8.sub(s, 2) == '\\195\\188\\195\\159'", "true|true"},
        {"return utf8.sub(s, -10, 10) == s, utf8.sub(s, 3, 1), utf8.sub(s, 5, 9), utf8.sub('', 1, 1)", "true|||"},
        {"return utf8.byte(s, 3), utf8.byte(s, -1), utf8.len(5)", "0|0|0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
}

TEST_F(ScriptTest, ForeachvStopsAtTheFirstResult)
{
    // The callback runs until it returns a value, and that value becomes the result, so the fourth
    // element is never visited.
    EXPECT_EQ(Run("local seen = 0 local r = table.foreachv({1, 2, 3, 4}, function(v) seen = seen + 1 "
                  "if v == 3 then return v * 10 end end) return r, seen"),
              "30|3");
    EXPECT_EQ(Run("return select('#', table.foreachv({1, 2}, function() end))"), "0");
    EXPECT_NE(Run("table.foreachv(1, print)").find("bad argument #1"), std::string::npos);
}

TEST_F(ScriptTest, OsFunctions)
{
    // os.time takes a missing hour as noon, so the date read back shows hour 12; os.difftime
    // treats a missing second time as 0.
    const ScriptCase cases[] = {
        {"return os.date('*t', os.time{year = 2020, month = 1, day = 15}).month", "1"},
        {"return os.date('*t', os.time{year = 2020, month = 1, day = 15}).hour", "12"},
        {"return os.date('!%Y-%m-%d', 0)", "1970-01-01"},
        {"return os.difftime(10, 4), os.difftime(10)", "6|10"},
        {"return os.time{year = 2020, month = 1}", "error: test:1: field `day' missing in date table"},
        {"return os.execute('ls')", "-1"},
        {"return os.exec{command = 'x', wait = 1}", "error: test:1: 'wait' should be a boolean"},
        {"return os.exec{}", "error: test:1: no command to execute."},
        {"return os.exec(5)", "error: test:1: table or string expected."},
        {"local code, out, err = os.exec('x') return code, out", "1|"},
        {"return os.tmpname()", "error: test:1: `tmpname' not supported"},
        {"return os.clock() % 1000", "0"},
        {"return os.setlocale(nil, 'bogus')", "error: test:1: bad argument #2 to 'setlocale' (invalid option 'bogus')"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
}

} // namespace luaLibTests
