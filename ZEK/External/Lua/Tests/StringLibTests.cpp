// String library: basic functions, format, patterns, gsub and dump.
#include "LibFixture.h"

#include <string>

namespace vmtest
{
namespace
{

using StringLibTest = LibTest;

// Each case gives a chunk and its expected text, with results separated by "|"; RunCases checks
// them in order.
TEST_F(StringLibTest, BasicFunctions)
{
    static const ScriptCase cases[] = {
        {"return string.byte('abc', -1), string.byte('abc'), string.byte('abc', 10)", "99|97"},
        {"return string.byte('abc', 1, -1)", "97|98|99"},
        {"return string.byte('abc', 0, 100)", "97|98|99"},
        {"return string.char(104, 105), string.char()", "hi|"},
        {"return string.char(256)", "error: test:1: bad argument #1 to 'char' (invalid value)"},
        {"return string.char(65, -1)", "error: test:1: bad argument #2 to 'char' (invalid value)"},
        {"return string.sub('abcd', 2, -2), string.sub('abcd', -2), string.sub('abcd', 3, 2), "
         "string.sub('abcd', -100, 100)",
         "bc|cd||abcd"},
        {"return string.len('a\\0b'), ('xyz'):len(), #''", "3|3|0"},
        {"return string.lower('AbC\\128'), string.upper('aBc')", "abc\x80|ABC"},
        {"return string.rep('ab', 3), string.rep('x', 0), string.rep('x', -5)", "ababab||"},
        {"return string.rep('abc', 2147483647)", "error: test:1: resulting string too large"},
        {"return string.rep('', 2147483647), string.rep('', -1)", "|"},
        {"return string.reverse('abc'), string.reverse('')", "cba|"},
        {"return string.len(123), string.sub(12345, 2, 3)", "3|23"},
        {"return string.gfind('a', 'b')", "error: test:1: 'string.gfind' was renamed to 'string.gmatch'"},
        {"return pcall(string.gfind)", "false|'string.gfind' was renamed to 'string.gmatch'"},
    };
    RunCases(cases);
}

TEST_F(StringLibTest, Format)
{
    static const ScriptCase cases[] = {
        {"return string.format('%5.2f', 3)", " 3.00"},
        {"return string.format('%x|%X|%o', 255, -1, 8)", "ff|FFFFFFFFFFFFFFFF|10"},
        {"return string.format('%u', -1)", "18446744073709551615"},
        {"return string.format('%d|%i|%5d|%-5d|%05d', '12', -7, 42, 42, -42)", "12|-7|   42|42   |-0042"},
        {"return string.format('%d %d', 2147483647, -2147483647 - 1)", "2147483647 -2147483648"},
        {"return string.format('%g|%e|%.1f', 1000000, 5, 2)", "1e+06|5.000000e+00|2.0"},
        {"return string.format('[%c]', 0), string.format('%c%c', 72, 105)", "[]|Hi"},
        {"return string.format('%s|%5s|%-5s|%.2s', 'ab', 'ab', 'ab', 'abc')", "ab|   ab|ab   |ab"},
        {"return string.format('%s', 12)", "12"},
        {"return string.format('%q', 'a\"b\\\\c\\nd\\re\\0f')", "\"a\\\"b\\\\c\\\nd\\re\\000f\""},
        {"return string.format('100%%')", "100%"},
        {"return string.format('%+d|% d|%#x', 5, 5, 255)", "+5| 5|0xff"},
        {"return string.format('%123d', 1)", "error: test:1: invalid format (width or precision too long)"},
        {"return string.format('%.123f', 1)", "error: test:1: invalid format (width or precision too long)"},
        {"return string.format('%-+ #0-d', 1)", "error: test:1: invalid format (repeated flags)"},
        {"return string.format('%-+ #0d', 1)", "+1"},
        {"return string.format('%y', 1)", "error: test:1: invalid option '%y' to 'format'"},
        {"return string.format('abc%')", "error: test:1: invalid option '%' to 'format'"},
        {"return string.format('%--')", "error: test:1: invalid option '%' to 'format'"},
        {"return string.format('%d')",
         "error: test:1: bad argument #2 to 'format' (number expected, got no value)"},
        {"return string.format('%d', {})",
         "error: test:1: bad argument #2 to 'format' (number expected, got table)"},
        {"return string.format('%s')",
         "error: test:1: bad argument #2 to 'format' (string expected, got no value)"},
    };
    RunCases(cases);
}

TEST_F(StringLibTest, FormatKeepsLongStringsWhole)
{
    // 150 bytes with no precision: appended unchanged, width ignored, embedded zeros kept.
    EXPECT_EQ(Run("local s = string.rep('x', 149) .. '\\0' return string.format('%5s', s) == s"), "true");
    // With a precision the long string is still cut: 150 bytes under %.99s leave 99.
    EXPECT_EQ(Run("return #string.format('%.99s', string.rep('y', 150))"), "99");
}

TEST_F(StringLibTest, FindAndMatch)
{
    static const ScriptCase cases[] = {
        {"return string.find('a.b', '.', 1, true)", "2|2"},
        {"return string.find('a.b', '.')", "1|1"},
        {"return string.find('hello', 'l')", "3|3"},
        {"return string.find('hello', 'xyz')", "nil"},
        {"return string.find('hello', '')", "1|0"},
        {"return string.find('hello', '', 10)", "6|5"},
        {"return string.find('hello', 'l', -2)", "4|4"},
        {"return string.find('hello', '(h)(e)')", "1|2|h|e"},
        {"return string.find('a\\0b', '\\0', 1, true)", "2|2"},
        {"return string.find('a\\0b', '%z')", "2|2"},
        {"return string.match('key = value', '(%w+)%s*=%s*(%w+)')", "key|value"},
        {"return string.match('hello', '()ll()')", "3|5"},
        {"return string.match('hello world', '%a+', 6)", "world"},
        {"return string.match('  trim  ', '^%s*(.-)%s*$')", "trim"},
        {"return string.match('abc', '^b'), string.match('abc', '^a')", "nil|a"},
        {"return string.match('abc', 'c$'), string.match('abc', 'b$'), string.match('a$c', 'a$c')",
         "c|nil|a$c"},
        {"return string.match('THE (quick) fox', '%((%a+)%)')", "quick"},
        {"return string.match('f(a(b)c)d', '%b()')", "(a(b)c)"},
        {"return string.match('f(a(bc', '%b()')", "nil"},
        {"return string.match('THE (quick) fox', '%f[%a]%a+%f[%A]', 5)", "quick"},
        {"return string.match('hello', '%f[%l]%l+')", "hello"},
        {"return string.match('x = \"a\" .. \"b\"', '([\"\\'])(.-)%1')", "\"|a"},
        {"return string.match('2024-01-15', '(%d+)-(%d+)-(%d+)')", "2024|01|15"},
        {"return string.match('[]', '[]]'), string.match('a-z', '[a%-]+'), string.match('x^', '[%^x]+')",
         "]|a-|x^"},
        {"return string.match('abc123', '[^%a]+'), string.match('abc', '[a-b]*')", "123|ab"},
        {"return string.match('aaa', 'a-b'), string.match('aaab', 'a-b'), string.match('aaa', 'a*'), "
         "string.match('b', 'a?b')",
         "nil|aaab|aaa|b"},
        {"return string.match('\\1\\2', '%c+') == '\\1\\2', string.match('a.b', '%p'), string.match('Ab', "
         "'%u%l')",
         "true|.|Ab"},
        {"return string.match('0x1F', '0x(%x+)'), string.match('a b', '%S+'), string.match('_', '%W')",
         "1F|a|_"},
    };
    RunCases(cases);
}

TEST_F(StringLibTest, PatternErrors)
{
    static const ScriptCase cases[] = {
        {"return string.find('a', '%')", "error: test:1: malformed pattern (ends with '%')"},
        {"return string.find('a', '[a')", "error: test:1: malformed pattern (missing ']')"},
        {"return string.find('a', '[a%')", "error: test:1: malformed pattern (missing ']')"},
        {"return string.find('a', '[^')", "error: test:1: malformed pattern (missing ']')"},
        {"return string.find('a', '%b')", "error: test:1: unbalanced pattern"},
        {"return string.find('a', '%bx')", "error: test:1: unbalanced pattern"},
        {"return string.find('a', '%f')", "error: test:1: missing '[' after '%f' in pattern"},
        {"return string.find('a', '%fa')", "error: test:1: missing '[' after '%f' in pattern"},
        {"return string.find('a', '(a')", "error: test:1: unfinished capture"},
        {"return string.find('a', '.)')", "error: test:1: invalid pattern capture"},
        {"return string.find('aa', '(a)%2')", "error: test:1: invalid capture index"},
        {"return string.find('aa', '(a%1)')", "error: test:1: invalid capture index"},
        {"return string.find('aa', '%0')", "error: test:1: invalid capture index"},
        {"return string.gsub('abc', '(b)', '%2')", "error: test:1: invalid capture index"},
        {"return string.find(string.rep('a', 40), string.rep('(a)', 33))",
         "error: test:1: too many captures"},
    };
    RunCases(cases);
    // 32 captures are the limit: find returns the start, the end and the 32 captures, 34 values in
    // all.
    EXPECT_EQ(Run("return select('#', string.find(string.rep('a', 40), string.rep('(a)', 32)))"), "34");
}

TEST_F(StringLibTest, DeepPatternsRaiseInsteadOfExhaustingTheStack)
{
    // Every optional item nests one more matcher call; a long enough pattern must fail cleanly.
    EXPECT_EQ(Run("return string.find(string.rep('a', 100000), string.rep('a?', 100000))"),
              "error: test:1: pattern too complex");
    // A shorter pattern of 150 greedy items stays within the depth limit and matches all 100
    // bytes.
    EXPECT_EQ(Run("return string.find(string.rep('a', 100), string.rep('a*', 150))"), "1|100");
    // The state is usable afterwards.
    EXPECT_EQ(Run("return string.match('abc', 'b')"), "b");
}

TEST_F(StringLibTest, Gmatch)
{
    static const ScriptCase cases[] = {
        {"local t = {} for w in string.gmatch('one two  three', '%a+') do t[#t + 1] = w end\n"
         "return table.concat(t, ',')",
         "one,two,three"},
        {"local t = {} for k, v in string.gmatch('a=1, b=2', '(%w+)=(%w+)') do t[#t + 1] = k .. v end\n"
         "return table.concat(t, ',')",
         "a1,b2"},
        // Empty matches move on by one byte.
        {"local n = 0 for w in string.gmatch('abc', 'x*') do n = n + 1 end return n", "4"},
        {"local t = {} for p in string.gmatch('abc', '()') do t[#t + 1] = p end return table.concat(t, ',')",
         "1,2,3,4"},
        {"return string.gmatch('a')",
         "error: test:1: bad argument #2 to 'gmatch' (string expected, got no value)"},
    };
    RunCases(cases);
}

TEST_F(StringLibTest, Gsub)
{
    static const ScriptCase cases[] = {
        {"return string.gsub('hello world', 'o', '0')", "hell0 w0rld|2"},
        {"return string.gsub('hello world', 'o', '0', 1)", "hell0 world|1"},
        {"return string.gsub('hello world', 'o', '0', 0)", "hello world|0"},
        {"return string.gsub('abc', 'x', true)", "abc|0"},
        {"return string.gsub('abc', 'b', true)",
         "error: test:1: bad argument #3 to 'gsub' (string/function/table expected)"},
        {"return string.gsub('abc', '%w', '%1%1')", "aabbcc|3"},
        {"return string.gsub('abc', '(%w)', '<%0:%1>')", "<a:a><b:b><c:c>|3"},
        {"return string.gsub('abc', 'b', '%%-%x')", "a%-xc|1"},
        {"return string.gsub('abc', 'b', '50%')", "a50%c|1"},
        {"return string.gsub('abc', '', '-')", "-a-b-c-|4"},
        {"return string.gsub('abc', 'x*', '-')", "-a-b-c-|4"},
        {"return string.gsub('hello', '^h', 'H')", "Hello|1"},
        {"return string.gsub('aaa', '^a', 'b')", "baa|1"},
        {"return string.gsub('abc', '^', '>')", ">abc|1"},
        {"return string.gsub('abc', '$', '<')", "abc<|1"},
        {"return string.gsub('abc', '%w', 5)", "555|3"},
        {"return string.gsub('$name is $age', '%$(%w+)', {name = 'Bo', age = 7})", "Bo is 7|2"},
        {"return string.gsub('$x $y', '%$(%w+)', {x = false})", "$x $y|2"},
        {"return string.gsub('a b', '%w', function(c) return c:upper() end)", "A B|2"},
        {"return string.gsub('a b', '(%w)', function(c) if c == 'a' then return nil end return 1 end)",
         "a 1|2"},
        {"return string.gsub('k=v', '(%w)=(%w)', function(k, v) return v .. '=' .. k end)", "v=k|1"},
        {"return string.gsub('a', 'a', function() return {} end)",
         "error: test:1: invalid replacement value (a table)"},
        {"return string.gsub('a', 'a', {a = true})", "error: test:1: invalid replacement value (a boolean)"},
        {"return string.gsub('abc', '()', '%1')", "1a2b3c4|4"},
        {"return string.gsub('f(x) g(y)', '%b()', '[]')", "f[] g[]|2"},
        {"return string.gsub('THE (quick) fox', '%f[%a]%a+', 'W')", "W (W) W|3"},
    };
    RunCases(cases);
}

TEST_F(StringLibTest, StringsIndexTheStringTable)
{
    // Strings index the string table through their metatable, so method calls work and s.len is
    // the very same function as string.len.
    EXPECT_EQ(Run("local s = 'abc' return s:upper(), s:sub(2), ('%d'):format(7), s.len == string.len"),
              "ABC|bc|7|true");
}

TEST_F(StringLibTest, DumpWritesABinaryChunk)
{
    // The first five bytes of the dump make up the binary chunk header checked here.
    EXPECT_EQ(Run("local s = string.dump(function(a) return a end) return s:byte(1), s:sub(2, 4), s:byte(5)"),
              "27|Lua|81");
    // print here is the fixture's C closure, which has no bytecode to dump.
    EXPECT_EQ(Run("return string.dump(print)"), "error: test:1: unable to dump given function");
    EXPECT_EQ(Run("return string.dump(1)"),
              "error: test:1: bad argument #1 to 'dump' (function expected, got number)");
}

TEST_F(StringLibTest, DumpRoundTrips)
{
    // A function dumped and loaded again with loadstring must behave like the original: 2 + 3 and
    // the constant 'k'.
    EXPECT_EQ(Run("local function f(a, b) local t = {a, b, 'k'} return t[1] + t[2], t[3] end\n"
                  "local g = assert(loadstring(string.dump(f)))\n"
                  "return g(2, 3)"),
              "5|k");
}

TEST_F(StringLibTest, DumpKeepsTheBlockNumbersOfLargeConstructors)
{
    // Past 25,550 items a constructor's block number sits in a word of its own after SETLIST; numbers whose
    // low bits look like an interpreter form must come back unchanged.
    std::string source = "local function f() return {";
    // 30000 literal items in one constructor, well past the threshold above, so block numbers
    // beyond it appear in the dump.
    for (int i = 1; i <= 30000; ++i)
        source += std::to_string(i) + ",";
    source += "} end\n"
              "local t = assert(loadstring(string.dump(f)))()\n"
              "for i = 1, 30000 do if t[i] ~= i then return 'item ' .. i, t[i] end end\n"
              "return #t";
    EXPECT_EQ(Run(source), "30000");
}

} // namespace
} // namespace vmtest
