/*
 * Checks the MSVC-style printf family: the narrow brixwin_* functions, the wide vodir_* functions
 * on 16-bit WCHAR, and MSVCStylePrintfHelper called directly. Table tests build each row by
 * formatting at construction, keeping the format, the output or "<-1>", and the expected text,
 * then compare every row in a loop. Other tests trace buffer cuts, terminators, return counts and
 * errno. The rows fix size prefixes, flags, widths and precisions, character and string types,
 * float rounding, and which conversions are rejected.
 */
#include <brixwin_stdio.h>

#include "Text/MSVCStylePrintf.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{
// One narrow table row; actual holds the formatted text, or "<-1>" when the call failed.
struct PrintfTestsRow
{
    const char* format;
    std::string actual;
    const char* expected;
};

// Formats through the narrow entry point; a failed call reads as "<-1>".
PrintfTestsRow PrintfTestsNarrow(const char* expected, const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int result = brixwin_vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return {format, result < 0 ? "<-1>" : std::string(buffer, size_t(result)), expected};
}

struct PrintfTestsWideRow
{
    std::u16string format;
    std::u16string actual;
    std::u16string expected;
};

// Wide counterpart of PrintfTestsNarrow; the count of 256 is in WCHAR units, not bytes.
PrintfTestsWideRow PrintfTestsWide(const char16_t* expected, const char16_t* format, ...)
{
    WCHAR buffer[256];
    va_list args;
    va_start(args, format);
    const int result = vodir_vsnwprintf_2(buffer, 256, format, args);
    va_end(args);
    return {format, result < 0 ? u"<-1>" : std::u16string(buffer, size_t(result)), expected};
}

// A counted string as %Z reads it: length bytes are printed from buffer. For example {3, 5,
// "abcdef"} prints "abc", and a wide length of 4 bytes prints two units, "xy".
struct PrintfTestsCounted
{
    uint16_t length;
    uint16_t maximumLength;
    const void* buffer;
};
} // namespace

TEST(MSVCPrintf, NarrowConversionsFlagsWidthsAndPrecisions)
{
    const PrintfTestsCounted counted{3, 5, "abcdef"};
    const PrintfTestsCounted countedWide{4, 20, u"xyz!"}; // lengths in bytes: two units
    const double infinity = HUGE_VAL;
    // Some rows show choices that may surprise: the h prefix does not narrow here (70000 prints
    // whole, and "%hx" of -1 prints sixteen f's); "%.0f" of 2.5 gives 3 while "%.0lf" gives 2; a
    // negative precision from "*" is ignored; a bare "%F" prints F, but "%.1F" fails; an unknown
    // "%y" prints literally, but "%5y" fails.
    const PrintfTestsRow rows[] = {
        // sizes: "l" is 32 bits, "I64", "ll", "I" and "z" are 64
        PrintfTestsNarrow("ffffffff", "%lx", (uint64_t(1) << 33) - 1),
        PrintfTestsNarrow("5", "%I32d", (uint64_t(1) << 32) + 5),
        PrintfTestsNarrow("-9223372036854775808", "%I64d", INT64_MIN),
        PrintfTestsNarrow("1099511627776 1099511627776", "%lld %Id", int64_t(1) << 40, size_t(1) << 40),
        PrintfTestsNarrow("1099511627776", "%zd", size_t(1) << 40),
        PrintfTestsNarrow("70000 300", "%hd %hhd", 70000, 300),
        PrintfTestsNarrow("ffffffffffffffff", "%hx", -1),
        PrintfTestsNarrow("4294967295", "%u", -1),
        // flags
        PrintfTestsNarrow("0xFF 0x0 010 00", "%#X %#x %#o %#o", 255, 0, 8, 0),
        PrintfTestsNarrow("-0042|42   |007||", "%05d|%-05d|%.3d|%.0d|", -42, 42, 7, 0),
        PrintfTestsNarrow(" 5 +5 +5", "% d %+ d % +d", 5, 5, 5),
        PrintfTestsNarrow("   -7", "%05.1d", -7),
        // width and precision from the arguments; a negative width justifies left
        PrintfTestsNarrow("   42|7   |3.14|ab", "%*d|%*d|%.*f|%.*s", 5, 42, -4, 7, 2, 3.14159, 2, "abc"),
        PrintfTestsNarrow("2.500000", "%.*f", -3, 2.5),
        // pointers, characters, strings
        PrintfTestsNarrow("0000000000001234", "%p", reinterpret_cast<void*>(0x1234)),
        PrintfTestsNarrow("A|\xE9|\xE9|B", "%5c|%C|%lc|%hc", 'A', u'\u00E9', u'\u00E9', 'B'),
        PrintfTestsNarrow("(null)|ab|ab   |wide|   \xE9", "%s|%.2s|%-5s|%S|%4S", static_cast<const char*>(nullptr),
                          "abc", "ab", u"wide", u"\u00E9"),
        PrintfTestsNarrow("wide|narrow", "%ls|%hs", u"wide", "narrow"),
        PrintfTestsNarrow("abc|xy|(null)", "%Z|%wZ|%Z", &counted, &countedWide, nullptr),
        // floats: an exact half goes away from zero unless "l" or "L" is given
        PrintfTestsNarrow("3 1 2 2", "%.0f %.0f %.0lf %.0Lf", 2.5, 0.5, 2.5, 2.5),
        PrintfTestsNarrow("5.000000 1.500000", "%f %Lf", 5.0, 1.5),
        PrintfTestsNarrow("1.000000e+00 INF inf 0.5 0.5 1E-10", "%e %E %f %a %A %G", 1.0, infinity, infinity, 0.5,
                          0.5, 1e-10),
        PrintfTestsNarrow("+2.0|-0001.50|1.5   |  1.5", "%+.1f|%-08.2f|%-6.1f|%5.1f", 2.0, -1.5, 1.5, 1.5),
        // escapes and failures
        PrintfTestsNarrow("100% y", "100%% %y"),
        PrintfTestsNarrow("<-1>", "%5y"),
        PrintfTestsNarrow("F", "%F"),
        PrintfTestsNarrow("<-1>", "%.1F", 1.0),
        PrintfTestsNarrow("<-1>", "abc%"),
        PrintfTestsNarrow("<-1>", "%5"),
        PrintfTestsNarrow("<-1>", "%Ld", 1),
        PrintfTestsNarrow("<-1>", "%wd", 1),
        PrintfTestsNarrow("<-1>", "%hf", 1.0),
        PrintfTestsNarrow("<-1>", "%I64s", "a"),
        PrintfTestsNarrow("<-1>", "%lp", nullptr),
    };
    // The format is streamed so that a failing row names itself.
    for (const PrintfTestsRow& row : rows)
        EXPECT_EQ(row.actual, row.expected) << "format " << row.format;
}

TEST(MSVCPrintf, NPrintsNothingAndFails)
{
    int target = 1234;
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    // %n is refused: the call fails with -1 and target keeps 1234.
    EXPECT_EQ(brixwin_snprintf(buffer, sizeof buffer, "ab%n", &target), -1);
    EXPECT_EQ(target, 1234);
    EXPECT_EQ(std::string(buffer, 3), "abx"); // what came before stays, unterminated
}

TEST(MSVCPrintf, WideConversions)
{
    // The wide functions swap the string types: %s takes wide text and %S narrow text. %n fails
    // here too.
    const PrintfTestsWideRow rows[] = {
        PrintfTestsWide(u"wide|narrow|wide", u"%s|%S|%ls", u"wide", "narrow", u"wide"),
        PrintfTestsWide(u"\u00E9|A|\u20AC", u"%c|%C|%wc", u'\u00E9', 'A', u'\u20AC'),
        PrintfTestsWide(u"  -42|0x1f|ffffffff", u"%5d|%#x|%lx", -42, 31, (uint64_t(1) << 33) - 1),
        PrintfTestsWide(u"3|0000000000ABCDEF", u"%.0f|%p", 2.5, reinterpret_cast<void*>(0xABCDEF)),
        PrintfTestsWide(u"%", u"%%"),
        PrintfTestsWide(u"<-1>", u"%n", nullptr),
    };
    for (const PrintfTestsWideRow& row : rows)
        EXPECT_EQ(row.actual, row.expected);
}

TEST(MSVCPrintf, CutOutputAndCounts)
{
    char narrow[8];
    std::memset(narrow, 'x', sizeof narrow);
    EXPECT_EQ(brixwin_snprintf(narrow, 5, "hello"), 5); // exactly full: no terminator
    EXPECT_EQ(std::string(narrow, 6), "hellox");
    // "abcd" fills 4 exactly and answers 4. "abcde" fails but still stores four bytes over "hell",
    // so "hellox" becomes "abcdox".
    EXPECT_EQ(brixwin_snprintf(narrow, 4, "%s", "abcd"), 4);
    EXPECT_EQ(brixwin_snprintf(narrow, 4, "%s", "abcde"), -1);
    EXPECT_EQ(std::string(narrow, 6), "abcdox");
    // A null buffer with count 0 only measures: "12345-abc" is 9.
    EXPECT_EQ(brixwin_snprintf(nullptr, 0, "%d-%s", 12345, "abc"), 9);
    errno = 0;
    // A null buffer with a nonzero count fails with EINVAL, while a size of 0 for sprintf_s gives
    // ERANGE.
    EXPECT_EQ(brixwin_snprintf(nullptr, 4, "abc"), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(sprintf_s(narrow, 0, "abc"), -1);
    EXPECT_EQ(errno, ERANGE);

    WCHAR wide[6] = {u'x', u'x', u'x', u'x', u'x', u'x'};
    // With count 3, "abc" is stored without a terminator and the call answers -1; the fourth unit
    // keeps its 'x'.
    EXPECT_EQ(vodir_snwprintf_2(wide, 3, u"abcd"), -1);
    EXPECT_EQ(std::u16string(wide, 4), u"abcx");
    auto vswprintf = [&](size_t count, const WCHAR* format, ...) {
        va_list args;
        va_start(args, format);
        const int result = vodir_vswprintf_2(wide, count, format, args);
        va_end(args);
        return result;
    };
    // The vswprintf variant answers the full length, 4, for the same overflow.
    EXPECT_EQ(vswprintf(3, u"abcd"), 4);
    EXPECT_EQ(vodir_snwprintf_2(wide, 3, u"abc"), 3);
    EXPECT_EQ(vodir_snwprintf_2(wide, 6, u"%d", 42), 2);
    // "42" fits with its terminator, so the string stops after two units.
    EXPECT_EQ(std::u16string(wide), u"42");

    // Enormous fields are counted without being produced.
    EXPECT_EQ(brixwin_snprintf(nullptr, 0, "%2000000000d", 1), 2000000000);
    // "1." plus 5000 digits is 5002.
    EXPECT_EQ(brixwin_snprintf(nullptr, 0, "%.5000f", 1.0), 5002);
    // The call fails, but the first 8 bytes, "1.000000", stay unterminated.
    EXPECT_EQ(brixwin_snprintf(narrow, sizeof narrow, "%.3000e", 1.0), -1);
    EXPECT_EQ(std::string(narrow, sizeof narrow), "1.000000");
}

TEST(MSVCPrintf, CharacterThatDoesNotFitWholeEndsTheStoredOutput)
{
    // "é" takes two bytes in UTF-8 and one byte of room is left after "a".
    const uint64_t arguments[] = {0xE9};
    // The cursor reads 0xE9 as the argument for %C.
    Brixwin::VAListMSWrapper cursor(arguments, 1);
    char buffer[4] = {'x', 'x', 'x', 'x'};
    // With count 2, "a" takes one byte and the two-byte "é" does not fit, so storing stops after
    // "a". The answer is still the full length: 1 + 2 + 1 = 4.
    EXPECT_EQ(Brixwin::MSVCStylePrintfHelper(buffer, 2, "a%Cb", cursor, NStringEncoding::UTF8), 4);
    EXPECT_EQ(std::string(buffer, 4), "axxx");
}
