/*
 * Exercises the Windows-style text layer: MultiByteToWideChar and WideCharToMultiByte across the
 * ANSI, UTF-8, UTF-16 and other code pages, the last-error codes they set, the code-page
 * information queries, and the vodir_ wide-string helpers. Sizes are probed by passing a null
 * output with size zero. That returns the count a real call would write, and it includes the
 * terminator only when the input length is -1. A failing call returns 0 and reports through
 * GetLastError, so each error check first clears the error with SetLastError(0), so that a stale
 * value cannot satisfy it.
 */
#include "Text/BrixCodePage.h"
#include "Visual Studio/msvc_wchar.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

TEST(CodePages, AsciiFastPathCountsTheTerminatorOnlyWhenPresent)
{
    // A length of -1 means the input is NUL-terminated, so the terminator is counted: 3 letters +
    // 1 = 4. With an explicit length of 3 no terminator is produced.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 0), 3);
    // Filled with 'x' so the test can see exactly how far the conversion wrote.
    WCHAR out[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, out, 8), 3);
    EXPECT_EQ(out[3], u'x');
    // With an explicit length of 5 the conversion stops at the embedded NUL. It writes a, b and
    // that NUL (3 units) and drops c and d, as out[3] still holding 'x' shows.
    const char embedded[] = {'a', 'b', 0, 'c', 'd'};
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, embedded, 5, out, 8), 3);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], u'x');
}

TEST(CodePages, Windows1252EuroBothWays)
{
    // ASSERT stops the test here, because under any other ANSI page the byte checks below would
    // not hold.
    ASSERT_EQ(GetACP(), 1252u); // the "C" locale
    WCHAR wide[4] = {};
    const char euro[] = "\x80\xE9";
    // Two bytes plus the terminator that length -1 counts give 3 UTF-16 units.
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, euro, -1, wide, 4), 3);
    EXPECT_EQ(wide[0], 0x20AC);
    EXPECT_EQ(wide[1], 0x00E9);
    char narrow[4] = {};
    // Converting back through page 1252 by number turns U+20AC into 0x80 again; the 3 bytes
    // include the terminator.
    ASSERT_EQ(WideCharToMultiByte(1252, 0, wide, -1, narrow, 4, nullptr, nullptr), 3);
    EXPECT_EQ(uint8_t(narrow[0]), 0x80);
    const WCHAR eAcute = 0xE9;
    // A single character with explicit length 1 and no output is a size probe: one byte, no
    // terminator.
    EXPECT_EQ(WideCharToMultiByte(1252, 0, &eAcute, 1, nullptr, 0, nullptr, nullptr), 1);
}

TEST(CodePages, UnmappableBecomesQuestionMarkAndUsedDefaultIsUntouched)
{
    const WCHAR euro[] = {0x20AC, 0};
    char out[4] = {};
    // Seeded with 5 rather than 0 or 1, so the test can tell that the flag was not written at all.
    BOOL usedDefault = 5;
    // Page 20127 has no byte for U+20AC, so it becomes '?'; the return of 2 counts '?' plus the
    // terminator.
    EXPECT_EQ(WideCharToMultiByte(20127, 0, euro, -1, out, 4, nullptr, &usedDefault), 2);
    EXPECT_STREQ(out, "?");
    EXPECT_EQ(usedDefault, 5);
}

TEST(CodePages, InvalidUtf8AndErrorCodes)
{
    WCHAR out[4] = {};
    // Without MB_ERR_INVALID_CHARS an invalid UTF-8 byte is replaced by U+FFFD and still counts as
    // one output unit.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xFF", 1, out, 4), 1);
    EXPECT_EQ(out[0], 0xFFFD);
    EXPECT_EQ(MultiByteToWideChar(437, 0, "\xFF", 1, out, 4), 1); // unlisted pages read UTF-8
    SetLastError(0);
    // With MB_ERR_INVALID_CHARS the same byte fails the whole call with 0 instead of being
    // replaced.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xFF", 1, out, 4), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));

    WCHAR two[2] = {};
    SetLastError(0);
    // The text needs 4 units (3 letters plus terminator) but only 2 are offered, so the call
    // fails.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, two, 2), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // The units that fit are still written before the failure is reported, so a caller cannot
    // assume the buffer is untouched.
    EXPECT_EQ(two[0], u'a');
    EXPECT_EQ(two[1], u'b');

    char buffer[4];
    // Each row breaks one parameter rule: zero length, null input, input and output sharing one
    // buffer, negative output size, and null output with a nonzero size.
    const struct
    {
        const char* input;
        int length;
        void* output;
        int size;
    } bad[] = {
        {"abc", 0, out, 4}, {nullptr, 3, out, 4}, {buffer, 3, buffer, 4}, {"abc", 3, out, -1}, {"abc", 3, nullptr, 4},
    };
    for (const auto& c : bad)
    {
        SetLastError(0);
        // The void* field lets one table hold both the char buffer and the WCHAR array; it is cast
        // back for the call.
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, c.input, c.length, static_cast<WCHAR*>(c.output), c.size), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
}

TEST(CodePages, LocaleChoosesTheMultibyteEncoding)
{
    // The encoding mapping is fixed: the OEM page maps to UTF-8, and UTF-16LE maps back to 1252.
    EXPECT_EQ(GetEncodingForBrixCodePage(CP_OEMCP), NStringEncoding::UTF8);
    EXPECT_EQ(GetBrixCodePageForEncoding(NStringEncoding::UTF16LE), 1252u);
    // GetACP follows the current LC_CTYPE locale, so a UTF-8 locale reports 65001. The branch is
    // skipped where setlocale cannot switch to that locale.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr)
    {
        EXPECT_EQ(GetACP(), 65001u);
        // Restored before the final check, so later tests that assert 1252 still see the "C"
        // locale.
        std::setlocale(LC_CTYPE, "C");
    }
    EXPECT_EQ(GetACP(), 1252u);
}

TEST(CodePages, InformationAndNulTerminatedHelpers)
{
    CPINFOEXW info;
    // Filled with 0xAB so that fields the query sets can be told from leftover bytes.
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_TRUE(GetCPInfoExW(CP_MACCP, 0, &info));
    EXPECT_EQ(info.MaxCharSize, 1u);
    EXPECT_EQ(info.DefaultChar[0], '?');
    EXPECT_EQ(info.UnicodeDefaultChar, u'?');
    // The wide form fills CodePageName, whereas the narrow query below, for page 437, leaves the
    // caller's name as it was.
    EXPECT_EQ(vodir_wcscmp_2(info.CodePageName, u"MAC"), 0);
    CPINFOEXA narrow;
    std::strcpy(narrow.CodePageName, "kept");
    EXPECT_TRUE(GetCPInfoExA(437, 0, &narrow));
    EXPECT_STREQ(narrow.CodePageName, "kept");
    EXPECT_FALSE(IsValidCodePage(1252));
    EXPECT_FALSE(IsDBCSLeadByte(0x81));

    WCHAR wide[8];
    // Converts through the ANSI page (1252 here), so the byte 0xE9 becomes U+00E9 and comes back
    // unchanged.
    Brixwin::BrixMultiByteToWideString("caf\xE9", wide);
    EXPECT_EQ(vodir_wcscmp_2(wide, u"caf\u00E9"), 0);
    char back[8];
    Brixwin::BrixWideStringToMultiByte(wide, back);
    EXPECT_STREQ(back, "caf\xE9");
}

TEST(WideHelpers, CopyMeasureCompareSearch)
{
    // The nonzero fill shows which slots wcsncpy writes: a short source is padded with zeros up to
    // the count, as five[4] shows.
    WCHAR five[5] = {1, 1, 1, 1, 1};
    vodir_wcsncpy_2(five, u"ab", 5);
    EXPECT_EQ(five[1], u'b');
    EXPECT_EQ(five[2], 0);
    EXPECT_EQ(five[4], 0);
    // A source of 5 or more characters fills all five slots and leaves no terminator.
    vodir_wcsncpy_2(five, u"abcdefg", 5);
    EXPECT_EQ(five[4], u'e');
    // The length helpers accept null pointers and return 0.
    EXPECT_EQ(vodir_wcslen_2(nullptr), 0u);
    EXPECT_EQ(vodir_wcsnlen_2(nullptr, 4), 0u);
    EXPECT_EQ(vodir_wcsnlen_2(u"0123456789", 4), 4u);
    const WCHAR high[] = {0xFFFF, 0};
    // Comparison is on unsigned code units, so 0xFFFF sorts above 'A'.
    EXPECT_GT(vodir_wcscmp_2(high, u"A"), 0);
    // An empty needle gives null in an empty haystack but returns the haystack itself when the
    // haystack is not empty.
    EXPECT_EQ(vodir_wcsstr_2(u"", u""), nullptr);
    const WCHAR* hay = u"hello";
    EXPECT_EQ(vodir_wcsstr_2(hay, u""), hay);
    EXPECT_EQ(vodir_wcsstr_2(hay, u"llo"), hay + 2);
    EXPECT_EQ(vodir_wcsstr_2(hay, u"lol"), nullptr);
    // Only ASCII digits count, so the non-ASCII Unicode digit U+0663 is rejected.
    EXPECT_FALSE(vodir_iswdigit_2(0x0663));
    EXPECT_TRUE(vodir_iswdigit_2(u'7'));
    WCHAR lower[] = u"\u00C9COLE";
    // Lower-casing covers letters outside ASCII: U+00C9 becomes U+00E9.
    vodir_wcslwr_2(lower);
    EXPECT_EQ(vodir_wcscmp_2(lower, u"\u00E9cole"), 0);
    EXPECT_EQ(vodir_wcslwr_2(nullptr), nullptr);
    // A lower-case form longer than its source never runs past the old terminator.
    WCHAR dotted[] = {0x0130, 0, 0x7777};
    // dotted[2] is a sentinel past the terminator and must still read 0x7777 after the call.
    vodir_wcslwr_2(dotted);
    EXPECT_EQ(dotted[0], u'i');
    EXPECT_EQ(dotted[1], 0);
    EXPECT_EQ(dotted[2], 0x7777);
    WCHAR copy[4] = {u'x', u'x', u'x', u'x'};
    // wcscpy returns the destination and copies the terminator but nothing after it. A null source
    // still returns the destination, and a null destination gives null.
    EXPECT_EQ(vodir_wcscpy_2(copy, u"ab"), copy);
    EXPECT_EQ(copy[2], 0);
    EXPECT_EQ(copy[3], u'x');
    EXPECT_EQ(vodir_wcscpy_2(copy, nullptr), copy);
    EXPECT_EQ(vodir_wcsncpy_2(nullptr, u"ab", 2), nullptr);
    EXPECT_TRUE(vodir_iswalpha_2(u'q'));
    EXPECT_FALSE(vodir_iswalpha_2(u'1'));
}

TEST(CodePages, EncoderPathSizesAndShortBuffers)
{
    const struct
    {
        UINT codePage;
        const char* input;
        int length;
        int expected;
    } sizes[] = {
        {CP_UTF8, "h\xC3\xA9", -1, 3}, // the terminator counts
        {CP_UTF8, "h\xC3\xA9", 3, 2},  // not without one
        {CP_OEMCP, "h\xC3\xA9", 3, 2}, // read as UTF-8
        {1252, "h\xC3\xA9", 3, 3},
        {1200, "h\0i\0", 4, 2}, // UTF-16 input
        {12000, "h\0\0\0", 4, 1},
    };
    // Each call is a size probe. 'h' plus the two-byte é is 2 units in UTF-8 but 3 in 1252, where
    // each byte is a character. The page is streamed so that a failing row is named.
    for (const auto& c : sizes)
        EXPECT_EQ(MultiByteToWideChar(c.codePage, 0, c.input, c.length, nullptr, 0), c.expected) << c.codePage;

    WCHAR out[3] = {};
    SetLastError(0);
    // The text needs 6 units plus the terminator, but only 3 fit. The three that fit are still
    // written, with é decoded from two bytes into out[1].
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9llo", -1, out, 3), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(out[1], 0x00E9);
    EXPECT_EQ(out[2], u'l');

    const WCHAR wide[] = {u'h', 0x00E9, 0};
    char narrow[2] = {};
    // In UTF-8 'h' is one byte and U+00E9 two, giving 3 bytes, plus 1 for the terminator when the
    // length is -1.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr), 4);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, 2, nullptr, 0, nullptr, nullptr), 3);
    SetLastError(0);
    // Two bytes are too few for the 4 needed; only the leading 'h' is checked afterwards.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, narrow, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(narrow[0], 'h');
    EXPECT_EQ(WideCharToMultiByte(1200, 0, wide, 2, nullptr, 0, nullptr, nullptr), 4); // bytes of UTF-16
    SetLastError(0);
    // A zero input length is a parameter error, not an empty result.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, 0, narrow, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    // GetCPInfo fails on a null pointer, while the Ex forms below accept null and return TRUE.
    EXPECT_FALSE(GetCPInfo(1252, nullptr));
    CPINFOEXA info;
    std::memset(&info, 0, sizeof info);
    // 1234 is a marker the ANSI query must leave in place while it fills the name and the lead
    // bytes.
    info.CodePage = 1234;
    EXPECT_TRUE(GetCPInfoExA(CP_ACP, 0, &info));
    EXPECT_STREQ(info.CodePageName, "ANSI");
    EXPECT_EQ(info.CodePage, 1234u); // nothing wrote it
    EXPECT_EQ(info.LeadByte[0], 0);
    EXPECT_TRUE(GetCPInfoExW(CP_ACP, 0, nullptr));
    EXPECT_TRUE(GetCPInfoExA(CP_ACP, 0, nullptr));
}
