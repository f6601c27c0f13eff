/*
 * Drives brixwin_sscanf through table rows and single calls, checking both the return value and
 * exactly what lands in each target. The integer table fills a 64-bit target with a sentinel
 * before each call and builds the expected bytes the same way, so a store that is too wide, or
 * that should not have happened, shows up. The later tests cover strings and scan sets, floats
 * with infinity and NaN, the %n count, and null arguments. The result is the number of fields
 * assigned, or -1 when input ends before any conversion.
 */
#include <brixwin_stdio.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{
// Every byte of this pattern is the same, so a store of 1, 2, 4 or 8 bytes changes only the low
// bytes and leaves the rest recognisable.
constexpr uint64_t kScanfTestsSentinel = 0xAAAAAAAAAAAAAAAAull;

struct ScanfTestsIntegerRow
{
    const char* format;
    const char* input;
    int result;
    uint64_t value; // the stored value, in `bytes` bytes
    size_t bytes;   // 0: nothing stored
};
} // namespace

TEST(MSVCScanf, IntegerConversionsAndResults)
{
    // Worked rows: %hd stores 65537 in 16 bits, which wraps to 1, and %3d stops after three
    // digits, giving 123.
    const ScanfTestsIntegerRow rows[] = {
        {"%d", "42abc", 1, 42, 4},
        {"%d", "abc", 0, 0, 0},
        {"%d", "", -1, 0, 0},
        {"%d", "  \t ", -1, 0, 0},
        {"%d", "\xFF", -1, 0, 0},
        {"%d", "-x", 0, 0, 0},
        {"%x", "0x1A", 1, 26, 4},
        {"%x", "1a", 1, 26, 4},
        {"%x", "0x", -1, 0, 0}, // the prefix alone is no number
        {"%X", "0X", -1, 0, 0},
        {"%x", "0xg", 0, 0, 0},
        {"%i", "0X", -1, 0, 0},
        {"%i", "0 ", 1, 0, 4},
        {"%i", "0x1A", 1, 26, 4},
        {"%i", "012", 1, 10, 4},
        {"%i", "0", 1, 0, 4},
        {"%i", "-019", 1, uint32_t(-1), 4}, // octal stops at 9
        {"%o", "777", 1, 511, 4},
        {"%ld", "-5", 1, uint32_t(-5), 4},
        {"%I64d", "-5", 1, uint64_t(-5), 8},
        {"%lld", "4294967296", 1, 4294967296ull, 8},
        {"%Iu", "18446744073709551615", 1, UINT64_MAX, 8},
        {"%I32x", "ffffffffff", 1, 0xFFFFFFFF, 4}, // wraps in 32 bits
        {"%hd", "65537", 1, 1, 2},
        {"%u", "-1", 1, 0xFFFFFFFF, 4},
        {"%3d", "12345", 1, 123, 4},
        {"%0d", "12345", 0, 0, 0},
        {"%p", "0x1234", 1, 0x1234, 8},
        {"%p", "01234567890abcdef1", 1, 0x1234567890abcdeull, 8}, // 16 digits with the bare "0"
        {"%%%d", "%5", 1, 5, 4},
        {"%%%d", "5", 0, 0, 0},
        {"x%d", "y5", 0, 0, 0},
        {"%*d%d", "1 2", 1, 2, 4},
        {"%hhd", "5", 0, 0, 0},
        {"%Ld", "5", 0, 0, 0},
        {"%lp", "5", 0, 0, 0},
        {"%q", "5", 0, 0, 0},
        {"%", "5", 0, 0, 0},
        {"", "", -1, 0, 0},
        {"", "a", 0, 0, 0},
    };
    for (const ScanfTestsIntegerRow& row : rows)
    {
        // Reset for each row so a store left by the previous row cannot pass for this one.
        uint64_t stored = kScanfTestsSentinel;
        EXPECT_EQ(brixwin_sscanf(row.input, row.format, &stored), row.result) << row.format << " on " << row.input;
        uint64_t expected = kScanfTestsSentinel;
        // Copying the first row.bytes bytes over the sentinel matches a little-endian host, where
        // those are the low-order bytes. With bytes 0 the expectation is the untouched sentinel.
        std::memcpy(&expected, &row.value, row.bytes);
        EXPECT_EQ(stored, expected) << row.format << " on " << row.input;
    }
}

TEST(MSVCScanf, TextAndScanSets)
{
    char text[16] = "zzzz";
    EXPECT_EQ(brixwin_sscanf("", "%s", text), 1); // an empty field still counts
    EXPECT_STREQ(text, "");
    // Leading blanks are skipped, then the width of 5 cuts the field after "abcde".
    EXPECT_EQ(brixwin_sscanf("  abcdefg", "%5s", text), 1);
    EXPECT_STREQ(text, "abcde");
    EXPECT_EQ(brixwin_sscanf("abcd", "%[a-c]", text), 1);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(brixwin_sscanf("x,y", "%[^,]", text), 1);
    EXPECT_STREQ(text, "x");
    // A "]" right after the opening bracket is a member, not the end of the set.
    EXPECT_EQ(brixwin_sscanf("]]x", "%[]]", text), 1);
    EXPECT_STREQ(text, "]]");
    EXPECT_EQ(brixwin_sscanf("c-a-", "%[c-a-]", text), 1); // reversed range, trailing "-" is a member
    EXPECT_STREQ(text, "c-a-");
    EXPECT_EQ(brixwin_sscanf("abc", "%[abc", text), 0); // unclosed set
    char c[2] = {'q', 'q'};
    // Without a blank before it, %c takes the leading space instead of skipping it.
    EXPECT_EQ(brixwin_sscanf(" a", "%c", c), 1);
    EXPECT_EQ(c[0], ' ');
    EXPECT_EQ(brixwin_sscanf(" a", " %c", c), 1);
    EXPECT_EQ(c[0], 'a');
    EXPECT_EQ(brixwin_sscanf("a", "%2c", c), -1); // the input ends first: not counted
    EXPECT_EQ(c[0], 'a');
    // The narrow engine has no wide text: the scan stops there.
    int number = 0;
    // The %d is assigned before the %ls stops the scan, giving 1.
    EXPECT_EQ(brixwin_sscanf("7 abc", "%d %ls", &number, text), 1);
    EXPECT_EQ(brixwin_sscanf("abc", "%S", text), 0);
}

TEST(MSVCScanf, FloatsInfinityAndNaN)
{
    float f = 0;
    double d = 0;
    char rest[8] = "";
    EXPECT_EQ(brixwin_sscanf("-1.5e3", "%f", &f), 1);
    EXPECT_EQ(f, -1500.0f);
    EXPECT_EQ(brixwin_sscanf("2.25", "%lf", &d), 1);
    EXPECT_EQ(d, 2.25);
    // Hex digits are read without a "0x" prefix: 1p4 is 1 times 2 to the 4th, so 16.
    EXPECT_EQ(brixwin_sscanf("1p4", "%la", &d), 1);
    EXPECT_EQ(d, 16.0);
    EXPECT_EQ(brixwin_sscanf("inf", "%f", &f), 1);
    EXPECT_TRUE(std::isinf(f) && f > 0);
    EXPECT_EQ(brixwin_sscanf("-Infinity", "%lf", &d), 1);
    EXPECT_TRUE(std::isinf(d) && d < 0);
    // "inf" is taken as infinity, and the "o" that cannot continue "infinity" is left for %s, so
    // both fields count.
    EXPECT_EQ(brixwin_sscanf("info", "%f%s", &f, rest), 2);
    EXPECT_STREQ(rest, "o");
    f = 1;
    // The failing letter is consumed, so these inputs end with nothing assigned.
    EXPECT_EQ(brixwin_sscanf("infinite", "%f", &f), -1);
    EXPECT_EQ(brixwin_sscanf("infix", "%f", &f), -1);
    // A parenthesised payload after "nan" makes the field fail with 0, and f keeps its earlier 1.
    EXPECT_EQ(brixwin_sscanf("nan(1)", "%f", &f), 0);
    EXPECT_EQ(f, 1);
    EXPECT_EQ(brixwin_sscanf("-NaN", "%lf", &d), 1);
    EXPECT_TRUE(std::isnan(d) && std::signbit(d));
    uint32_t bits = 0;
    EXPECT_EQ(brixwin_sscanf("nan", "%f", &f), 1);
    std::memcpy(&bits, &f, sizeof bits);
    // Compares exact bits, so an unsigned "nan" must give this one pattern, with the sign bit
    // clear.
    EXPECT_EQ(bits, 0x7FC00000u);
    EXPECT_EQ(brixwin_sscanf("nan", "%*f"), -1); // stores nothing
    // A width of 1 consumes only the sign, which is no number.
    EXPECT_EQ(brixwin_sscanf("+1", "%1f", &f), 0);
    EXPECT_EQ(brixwin_sscanf(".e5", "%f", &f), 0);
}

TEST(MSVCScanf, CountOfConsumedBytes)
{
    int value = 0;
    int consumed = -1;
    EXPECT_EQ(brixwin_sscanf("12", "%d%n", &value, &consumed), 1);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(consumed, 2);
    // The leading blank skips two spaces and "ab" matches two bytes, so %n records 4.
    EXPECT_EQ(brixwin_sscanf("  ab 7", " ab%n %d", &consumed, &value), 1);
    EXPECT_EQ(consumed, 4);
    EXPECT_EQ(value, 7);
    consumed = -1;
    // With empty input, %n still stores 0, yet the call reports -1 because no field was assigned.
    EXPECT_EQ(brixwin_sscanf("", "%n", &consumed), -1);
    EXPECT_EQ(consumed, 0);
    EXPECT_EQ(brixwin_sscanf("abc", "%ln", &consumed), 0); // "%n" takes no size prefix
}

TEST(MSVCScanf, NullArgumentsFail)
{
    EXPECT_EQ(brixwin_sscanf(nullptr, "%d"), -1);
    EXPECT_EQ(brixwin_sscanf("5", nullptr), -1);
    // A null target for %d assigns nothing and returns 0, not -1.
    EXPECT_EQ(brixwin_sscanf("5 6", "%d", static_cast<int*>(nullptr)), 0);
}
