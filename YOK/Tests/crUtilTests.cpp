/*
 * Checks small engine helpers against fixed expectations: colour conversion and blending,
 * highest-bit search, file-name pointers, wildcard matching with flag bits, SuperFastHash values,
 * and locating a file reference with its line number in a message. Pointer results are compared by
 * address, which shows they point into the caller's string.
 */
#include "crMatch.h"
#include "crUtil.h"
#include "dtSuperFastHash.h"

#include <gtest/gtest.h>

#include <string>

namespace crUtilTests
{

TEST(Utilities, ColoursAndBits)
{
    // The argument packs hue from bit 20, saturation in bits 10 to 19 and brightness in bits 0 to
    // 9; full brightness with zero saturation gives white.
    EXPECT_EQ(YOK::HSBtoRGB(1023), 0x00FFFFFFu);
    EXPECT_EQ(YOK::HSBtoRGB(1023u << 10 | 1023), 0x00FF0000u);
    EXPECT_EQ(YOK::HSBtoRGB(340u << 20 | 1023u << 10 | 1023), 0x0000FF00u); // the start of the third sixth
    EXPECT_EQ(YOK::HSBtoRGB(1020u << 20 | 1023u << 10 | 1023), 0u);
    // Each channel is scaled and truncated: 0xFF * 0.5 = 127.5 becomes 0x7F, 0x80 becomes 0x40,
    // 0x40 becomes 0x20 and 0x20 becomes 0x10.
    EXPECT_EQ(YOK::LerpRGB(0x00000000, 0xFF804020, 0.5f), 0x7F402010u);
    EXPECT_EQ(YOK::LerpRGB(0x10203040, 0x10203040, 0.3f), 0x10203040u);
    // LeftMost gives the index of the highest set bit, and 0 for both 0 and 1.
    EXPECT_EQ(YOK::LeftMost(0), 0);
    EXPECT_EQ(YOK::LeftMost(1), 0);
    EXPECT_EQ(YOK::LeftMost(0x80000000u), 31);
    EXPECT_EQ(YOK::LeftMost(0x00010001u), 16);
}

TEST(Utilities, FileNamesPointIntoThePath)
{
    const char* path = "dir.old/readme";
    // The result points into path just past the dot of "dir.old", even though the last component
    // has no dot.
    EXPECT_EQ(YOK::GetFileExtension(path), path + 4);
    EXPECT_EQ(YOK::GetFileExtension("readme"), nullptr);
    EXPECT_EQ(YOK::GetFileExtension(""), nullptr);
    const char* slash = "a\\b/";
    // The name starts after the last slash of either kind, so a trailing separator yields a
    // pointer to the terminating zero.
    EXPECT_EQ(YOK::GetFileName(slash), slash + 4);
    EXPECT_STREQ(YOK::GetFileName("C:\\x\\y.lua"), "y.lua");
    EXPECT_STREQ(YOK::GetFileName("plain"), "plain");
    EXPECT_EQ(YOK::GetFileName(""), nullptr);
}

TEST(Utilities, WildcardMatching)
{
    const struct
    {
        const char* pattern;
        const char* text;
        uint32_t flags;
        bool match;
    } cases[] = {
        {"*.LUA", "data/Script.lua", 3, true},
        {"*.LUA", "data/Script.lua", 2, false},
        {"*.lua", "data/Script.lua", 0, true},
        {"a*b", "axxbyb", 2, true},
        {"a*b", "axxbyb", 0, false},
        {"a*??", "a", 3, false},
        {"a*??", "ab", 3, false},
        {"a*??", "abc", 3, true},
        {"a*??", "abcd", 3, true},
        {"a*?", "a", 0, false},
        {"*", "", 0, true},
        {"?", "", 0, false},
        {"a?c", "abc", 0, true},
        {"a?c", "ABC", 1, true},
        {"a.b", "a.b.c", 2, false},
        {"*a*b*c", "xaybzc", 2, true},
        {"*.*", "noext", 3, false},
        {"[x]", "[X]", 1, true},
    };
    // Flag bit 0 makes letters compare without case, as the "ABC" and "*.LUA" rows show; a '?'
    // needs exactly one character, while '*' may match none.
    for (const auto& c : cases)
        EXPECT_EQ(YOK::Match(c.pattern, c.text, c.flags), c.match)
            << c.pattern << " / " << c.text << " flags " << c.flags;
}

TEST(Utilities, SuperFastHashOfTheEngine)
{
    // Null and empty input both hash to 0, and the length form agrees with the terminated form.
    EXPECT_EQ(YOK::SuperFastHash(static_cast<const char*>(nullptr)), 0u);
    EXPECT_EQ(YOK::SuperFastHash(""), 0u);
    EXPECT_EQ(YOK::SuperFastHash("abc"), 0x1D272C17u);
    EXPECT_EQ(YOK::SuperFastHash("abc", 3), YOK::SuperFastHash("abc"));
    // Tail bytes above 0x7F are unsigned: all three tail lengths differ from their low-byte twins.
    for (const char* text : {"\xE9", "a\xE9", "ab\xE9", "abcd\xE9"})
    {
        // low is the same text with bit 7 of its last byte cleared, so each pair differs in that
        // one bit; the five-byte text puts its last byte after a whole 4-byte block.
        std::string low(text);
        low.back() = char(low.back() & 0x7F);
        EXPECT_NE(YOK::SuperFastHash(text), YOK::SuperFastHash(low.c_str())) << low;
    }
}

TEST(Utilities, ScanFileNameFindsTheLastReference)
{
    char file[256];
    int line = -1;
    char* rest = nullptr;
    const char* text = "Error in Data/Lua/Main.lua:42: attempt";
    // The result points at the start of the name inside text, nine characters in. The name is
    // copied into file, the number into line, and rest points just past the number.
    EXPECT_EQ(YOK::ScanFileName(text, "lua", file, line, &rest), text + 9);
    EXPECT_STREQ(file, "Data/Lua/Main.lua");
    EXPECT_EQ(line, 42);
    EXPECT_STREQ(rest, ": attempt");

    const char* paren = "x Main.lua (7) y";
    EXPECT_EQ(YOK::ScanFileName(paren, "lua", file, line, &rest), paren + 2);
    EXPECT_STREQ(file, "Main.lua");
    EXPECT_EQ(line, 7);
    EXPECT_STREQ(rest, " y");

    // The last qualifying number wins; a wrong extension, a missing ")" or 12 digits give nothing.
    EXPECT_NE(YOK::ScanFileName("a.lua:1 b.lua:2 c.txt:3", "lua", file, line, &rest), nullptr);
    EXPECT_STREQ(file, "b.lua");
    EXPECT_EQ(line, 2);
    for (const char* none : {"a.txt:5", "a.lua(5", "a.lua 5", "", "a.lua:123456789012 x"})
    {
        // rest is preset, so the check shows that a failed scan writes nullptr to it.
        rest = file;
        EXPECT_EQ(YOK::ScanFileName(none, "lua", file, line, &rest), nullptr) << none;
        EXPECT_EQ(rest, nullptr);
    }
}

} // namespace crUtilTests
