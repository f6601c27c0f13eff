// Tokens as the compiler sees them: numerals, strings, long brackets, line breaks and lexical errors.
#include <climits>
#include <string>
#include <vector>

#include "Disasm.h"
#include "VmFixture.h"

using namespace vmtest;

// ConstantsOf turns one literal into the constant listing the compiler produced for it, so a test
// sees the value after lexing and constant folding, not the raw token.
class LexerTest : public VmTest
{
  protected:
    // The constants of "local a = <text>".
    std::vector<std::string> ConstantsOf(const std::string& text)
    {
        // Making the text the value of a local turns it into one expression whose only constant is
        // the literal, e.g. "0x1F" gives the list {"31"}.
        CompileResult r = Compile("local a = " + text);
        // EXPECT rather than ASSERT lets the helper still return; after a failed compile the empty
        // vector makes the caller's comparison fail too, with the source text attached.
        EXPECT_EQ(r.status, 0) << text << ": " << r.message;
        return r.proto ? Constants(r.proto) : std::vector<std::string>{};
    }
};

// Decimal numerals above INT_MAX clamp to INT_MAX. Hexadecimal numerals up to 32 bits read as
// signed, so 0x80000000 is INT_MIN. Wider hexadecimal gives -1 rather than its low bits, so
// 0x100000000 is -1, not 0. Leading zeros are plain decimal digits.
TEST_F(LexerTest, NumeralsAreThirtyTwoBitIntegers)
{
    struct Case
    {
        const char* numeral;
        lua_Number value;
    };
    const Case cases[] = {
        {"10", 10},
        {"0x1F", 31},
        {"0XfF", 255},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999", INT_MAX},
        {"0x7FFFFFFF", INT_MAX},
        {"0x80000000", INT_MIN},
        {"0xFFFFFFFF", -1},
        {"0x1FFFFFFFF", -1},
        {"0x100000000", -1},
        {"-2147483648", -2147483647}, // minus applied to the clamped numeral
        {"0x1e+5", 35},               // the numeral 0x1e, a plus sign, the numeral 5
        {"007", 7},
    };
    // std::to_string of the expected value matches the listing's integer text, e.g. INT_MIN
    // becomes "-2147483648".
    for (const Case& c : cases)
        EXPECT_EQ(ConstantsOf(c.numeral), std::vector<std::string>{std::to_string(c.value)}) << c.numeral;
}

// Fractions, exponents and hex floats are all rejected. The quoted text is the whole run the lexer
// took as one numeral, so "3abc", "12_3" and "1..2" appear complete in the message.
TEST_F(LexerTest, MalformedNumerals)
{
    for (const char* numeral :
         {"1.5", "1e3", "1E+5", ".5", "5.", "3abc", "1x", "0x", "1..2", "12_3", "0x1p4"})
    {
        std::string expected = std::string("test:1: malformed number near '") + numeral + "'";
        EXPECT_EQ(CompileError(std::string("x = ") + numeral), expected) << numeral;
    }
}

// A decimal escape takes at most three digits, so "\0067" is byte 6 followed by '7'. An escaped
// newline or CRLF becomes one "\n", and an unknown escape such as \z or \q yields the letter
// itself.
TEST_F(LexerTest, ShortStringsAndEscapes)
{
    struct Case
    {
        std::string source;
        std::string value;
    };
    const Case cases[] = {
        {"'\\65\\066\\0067'", std::string("AB\x06") + "7"},
        {"\"\\a\\b\\f\\n\\r\\t\\v\"", "\a\b\f\n\r\t\v"},
        {"'\\\\\\\"\\''", "\\\"'"},
        {"'a\\\nb'", "a\nb"},
        {"'a\\\r\nb'", "a\nb"},
        {"'\\z\\q'", "zq"},
        {"'\\0'", std::string(1, '\0')},
        {"'\\255'", "\xff"},
        {"\"it's\"", "it's"},
        {"''", ""},
    };
    for (const Case& c : cases)
    {
        // The listing shows string bytes verbatim between double quotes with no re-escaping, so
        // the expected text is the raw value, NUL and 0xFF bytes included.
        std::string quoted;
        for (char ch : c.value)
            quoted += ch;
        EXPECT_EQ(ConstantsOf(c.source), std::vector<std::string>{"\"" + quoted + "\""}) << c.source;
    }
}

// A line break right after the opening bracket is dropped, and each \n, \r\n or \n\r inside is
// stored as one "\n". Only a closing bracket of the same level ends the string, so "]]" and "]=]"
// inside a level-2 string are text.
TEST_F(LexerTest, LongBracketsWithLevels)
{
    struct Case
    {
        std::string source;
        std::string value;
    };
    const Case cases[] = {
        {"[[abc]]", "abc"},
        {"[[\nabc]]", "abc"},
        {"[==[\r\nabc]==]", "abc"},
        {"[==[a]]b]=]c]==]", "a]]b]=]c"},
        {"[=[[[x]]]=]", "[[x]]"},
        {"[==[\na\r\nb\n\rc]==]", "a\nb\nc"},
        {"[[]]", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConstantsOf(c.source), std::vector<std::string>{"\"" + c.value + "\""}) << c.source;
}

// The level-2 comment ends only at "]==]", so the "]]" inside it is still comment. Names are
// case-sensitive, so End and NIL are ordinary globals, not keywords.
TEST_F(LexerTest, CommentsAndNames)
{
    // A long comment followed by an assignment on the same line.
    CompileResult r = Compile("--[==[ note ]] ]==] x = 1 -- rest\nEnd = 2 NIL = 3");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(Constants(r.proto), (std::vector<std::string>{"\"x\"", "1", "\"End\"", "2", "\"NIL\"", "3"}));

    // name . name .. name
    r = Compile("return a.b..c");
    ASSERT_EQ(r.status, 0) << r.message;
    // The lexer splits "a.b..c" into a field access and a concatenation: GETTABLE indexes with the
    // constant "b", then CONCAT joins registers 0 and 1.
    EXPECT_EQ(Disassemble(r.proto),
              (std::vector<std::string>{"GETGLOBAL 0 K(0)", "GETTABLE 0 0 K(1)", "GETGLOBAL 1 K(2)",
                                        "CONCAT 0 0 1", "RETURN 0 2", "RETURN 0 1"}));
}

TEST_F(LexerTest, LineBreaksCountOnce)
{
    CompileResult r = Compile("x = 1\r\nx = 2\n\rx = 3\n\nx = 4\rx = 5");
    ASSERT_EQ(r.status, 0) << r.message;
    std::vector<int> lines;
    for (int pc = 0; pc < r.proto->sizecode; pc += 2) // LOADK, SETGLOBAL per statement
        lines.push_back(r.proto->lineinfo[pc]);
    EXPECT_EQ(lines, (std::vector<int>{1, 2, 3, 5, 6, 6}));
}

TEST_F(LexerTest, LexicalErrors)
{
    struct Case
    {
        std::string source;
        std::string message;
    };
    const Case cases[] = {
        {"x = 'abc", "test:1: unfinished string near '<eof>'"},
        {"x = 'abc\ny'", "test:1: unfinished string near ''abc'"},
        {"x = \"a\\", "test:1: unfinished string near '<eof>'"},
        {"x = 'ab\\300'", "test:1: escape sequence too large near ''ab'"},
        {"x = [=x", "test:1: invalid long string delimiter near '[='"},
        {"x = [[ a [[ b ]]", "test:1: nesting of [[...]] is deprecated near '['"},
        {"x = [[abc", "test:1: unfinished long string near '<eof>'"},
        {"x = [==[abc]=]", "test:1: unfinished long string near '<eof>'"},
        {"--[[abc\n\n", "test:3: unfinished long comment near '<eof>'"},
        {"\n\nx = 'a", "test:3: unfinished string near '<eof>'"},
        {"x = 1 @", "test:1: unexpected symbol near '@'"},
        {"x = \x01", "test:1: unexpected symbol near 'char(1)'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompileError(c.source), c.message) << c.source;
}

// A name starting with "@" is shown without the "@", and any other name as [string "..."]. An
// overlong file name keeps its last 72 characters behind "...".
TEST_F(LexerTest, ChunkNamesInMessages)
{
    EXPECT_EQ(Compile("x = 'a", "@scripts/start.lua").message,
              "scripts/start.lua:1: unfinished string near '<eof>'");
    EXPECT_EQ(Compile("x = 'a", "x = 'a").message, "[string \"x = 'a\"]:1: unfinished string near '<eof>'");
    std::string longName = "@" + std::string(100, 'd') + ".lua";
    EXPECT_EQ(Compile("?", longName.c_str()).message,
              "..." + longName.substr(longName.size() - 72) + ":1: unexpected symbol near '?'");
}
