/*
 * Checks the emulated Windows string functions against fixed expectations: word-sort and ordinal
 * comparison, bounded copying and case mapping, character classification, system and module
 * message text, GUID formatting and BSTR allocation. Each group calls the functions directly with
 * literal inputs. Error codes are read through GetLastError after clearing it with
 * SetLastError(0), so a stale code cannot satisfy the check. Buffers the functions allocate are
 * released by the test, with BrixFreeLocalBlock for FormatMessage and std::free for the BSTR.
 */
#include "System/BrixLocalBlocks.h"

#include <windows.h>

#include <NUUID.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// A hyphen or apostrophe is passed over at first, so "co-op" ties with "coop" on letters. The tie
// then goes to the plain word sorting first. Lower case sorts before upper, and digits before
// letters.
TEST(StringAPI, WordSortSkipsApostrophesAndHyphens)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"co-op", "coop", 1}, {"coop", "co-op", -1}, {"cant", "can't", -1}, {"abc", "abd", -1},
        {"abc", "abc", 0},    {"abc", "ab", 1},      {"a", "A", -1},        {"9", "a", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lstrcmpA(c.a, c.b), c.expected) << c.a << " / " << c.b;
    EXPECT_EQ(lstrcmpiA("HELLO", "hello"), 0);
    // Case-insensitive comparison does not fold ß to ss. ß is above ASCII, so it sorts after the S
    // of STRASSE and the result is 1.
    EXPECT_EQ(lstrcmpiW(u"Straße", u"STRASSE"), 1);
}

TEST(StringAPI, CompareStringUsesTheSortWeights)
{
    // Standing alone, apostrophe and hyphen each sort below a space.
    struct Case
    {
        const char16_t* a;
        const char16_t* b;
        DWORD flags;
        int expected;
    } cases[] = {
        {u"a", u"A", 0, CSTR_LESS_THAN},     {u"A", u"b", 0, CSTR_LESS_THAN},
        {u"'", u" ", 0, CSTR_LESS_THAN},     {u"-", u" ", 0, CSTR_LESS_THAN},
        {u"9", u"a", 0, CSTR_LESS_THAN},     {u"a", u"A", NORM_IGNORECASE, CSTR_EQUAL},
        {u"abc", u"ab", 0, CSTR_GREATER_THAN}, {u"", u"", 0, CSTR_EQUAL},
        {u"z", u"\u00e9", 0, CSTR_LESS_THAN}, // every unit above ASCII sorts after it
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareStringW(0, c.flags, c.a, -1, c.b, -1), c.expected) << NString(c.a).GetUTF8();
    // An explicit count of 2 compares only "ab", so the differing third units are never reached.
    EXPECT_EQ(CompareStringW(0, 0, u"abX", 2, u"abY", 2), CSTR_EQUAL);
    SetLastError(0);
    // A null string gives 0, which is none of the CSTR_ results, and sets ERROR_INVALID_PARAMETER.
    EXPECT_EQ(CompareStringW(0, 0, nullptr, -1, u"a", -1), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(CompareStringA(0, 0, "é", 2, "é", -1), CSTR_EQUAL);
}

TEST(StringAPI, CopyingAndCaseMapping)
{
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // A count of 4 leaves room for three characters and the terminator, and the destination
    // pointer is returned.
    EXPECT_EQ(lstrcpynA(buffer, "abcdef", 4), buffer);
    EXPECT_STREQ(buffer, "abc"); // always terminated
    EXPECT_EQ(lstrlenW(nullptr), 0);
    EXPECT_EQ(lstrlenA("abc"), 3);

    // A pointer whose value is a small number is taken as a single character, and the mapped
    // character comes back in the pointer itself: 0x61 becomes 0x41.
    EXPECT_EQ(CharUpperW(reinterpret_cast<LPWSTR>(uintptr_t(0x61))), reinterpret_cast<LPWSTR>(uintptr_t(0x41)));
    char16_t text[] = u"abc";
    EXPECT_EQ(CharUpperW(text), text);
    EXPECT_EQ(std::u16string(text), u"ABC");

    const char* p = "ab";
    EXPECT_EQ(CharNextA(p), p + 1);
    // At the terminator, CharNextA does not move past it.
    EXPECT_EQ(CharNextA(p + 2), p + 2);
    // Code page 3 returns the pointer unmoved, while code page 0 advances it by one.
    EXPECT_EQ(CharNextExA(3, p, 0), p);
    EXPECT_EQ(CharNextExA(0, p, 0), p + 1);

    WCHAR mapped[8];
    // A null destination with size 0 returns the count needed. With -1 the terminator is included,
    // giving 4, while an explicit 3 gives 3.
    EXPECT_EQ(LCMapStringW(0, LCMAP_UPPERCASE, u"abc", -1, nullptr, 0), 4);
    EXPECT_EQ(LCMapStringW(0, LCMAP_UPPERCASE, u"abc", 3, nullptr, 0), 3);
    EXPECT_EQ(LCMapStringW(0, LCMAP_UPPERCASE, u"abc", -1, mapped, 8), 4);
    EXPECT_EQ(std::u16string(mapped), u"ABC");
    // An extra flag bit beside the mapping flag makes the call fail with 0.
    EXPECT_EQ(LCMapStringW(0, LCMAP_LOWERCASE | 1, u"abc", -1, mapped, 8), 0);
    SetLastError(0);
    // Three units cannot hold "ABC" plus its terminator.
    EXPECT_EQ(LCMapStringW(0, LCMAP_UPPERCASE, u"abc", -1, mapped, 3), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

TEST(StringAPI, CharacterTypes)
{
    WORD types[4] = {};
    // The -1 length makes the terminator the fourth classified unit, so all four entries are
    // written.
    ASSERT_TRUE(GetStringTypeW(CT_CTYPE1, u"A1 ", -1, types));
    EXPECT_EQ(types[0], 0x381);
    EXPECT_EQ(types[1], 0x284);
    EXPECT_EQ(types[2], 0x248);
    EXPECT_EQ(types[3], 0x220);
    const char16_t surrogate[] = {0xD800, 0};
    // A lone high surrogate makes the call fail, yet its entry is still written.
    EXPECT_FALSE(GetStringTypeW(CT_CTYPE1, surrogate, 1, types));
    EXPECT_EQ(types[0], 0x200);
    EXPECT_FALSE(GetStringTypeW(2, u"a", -1, types));
    ASSERT_TRUE(GetStringTypeA(0, CT_CTYPE1, "a", 1, types));
    EXPECT_EQ(types[0] & C1_LOWER, C1_LOWER);
}

TEST(StringAPI, FormatMessageOfASystemError)
{
    LPSTR allocated = nullptr;
    // With the allocate flag, the buffer argument is the address of a pointer that receives the
    // new block. The result 10 is the length of "System (5)" without its terminator.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, 5, 0,
                             reinterpret_cast<LPSTR>(&allocated), 0, nullptr),
              10u);
    ASSERT_NE(allocated, nullptr);
    EXPECT_STREQ(allocated, "System (5)");
    BrixFreeLocalBlock(allocated);

    WCHAR wide[16];
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 5, 0, wide, 16,
                             nullptr),
              10u);
    EXPECT_EQ(std::u16string(wide), u"System (5)");

    // Output that does not fit: nothing written, 0 and ERROR_INSUFFICIENT_BUFFER.
    char small[10];
    std::memset(small, 'x', sizeof small);
    SetLastError(0);
    // Ten characters plus the terminator need 11 units, so a buffer of 10 is one short.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, 0, small, 10, nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(small[0], 'x');

    char text[32];
    // The source string is used as it is and the id 7 plays no part, so the result is its length,
    // 8.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "Own text", 7, 0, text, 32, nullptr), 8u);
    EXPECT_STREQ(text, "Own text");
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE, nullptr, 7, 0, text, 32, nullptr), 10u);
    EXPECT_STREQ(text, "Module (7)");
}

TEST(StringAPI, GUIDTextRoundTrips)
{
    const GUID guid = {0x0123ABCD, 0x4567, 0x89EF, {0xC0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xFE}};
    WCHAR text[40];
    // 38 units hold the 38 characters but not the terminator, so the call fails with 0. With 39 it
    // succeeds, and the count it returns includes the terminator.
    EXPECT_EQ(StringFromGUID2(guid, text, 38), 0);
    ASSERT_EQ(StringFromGUID2(guid, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{0123abcd-4567-89ef-c001-0203040506fe}");

    // Back through the text: the fields read as big-endian numbers, the last eight bytes in order.
    const NUUID parsed{NString(text)};
    const NUUID::Bytes& bytes = parsed.GetBytes();
    GUID back{};
    // Data1 0x0123ABCD comes back from bytes 01 23 AB CD, most significant first.
    back.Data1 = DWORD(bytes[0]) << 24 | DWORD(bytes[1]) << 16 | DWORD(bytes[2]) << 8 | bytes[3];
    back.Data2 = WORD(bytes[4] << 8 | bytes[5]);
    back.Data3 = WORD(bytes[6] << 8 | bytes[7]);
    std::memcpy(back.Data4, &bytes[8], 8);
    EXPECT_TRUE(IsEqualGUID(back, guid));
}

TEST(StringAPI, SysAllocStringCopiesTheText)
{
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    BSTR copy = SysAllocString(u"text");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::u16string(copy), u"text");
    std::free(copy);
}
