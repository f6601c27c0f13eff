/*
 * Checks NPathUtilities::Normalise on NString paths in POSIX and Windows styles, and its in-place
 * form on a char buffer.
 */
#include "NPathUtilities.h"

#include <gtest/gtest.h>

TEST(NPathUtilities, Normalise)
{
    struct Case
    {
        const char* input;
        NPathStyle style;
        const char* expected;
    };
    // Empty and "." parts go away, and ".." removes the part before it. Leading ".." parts are
    // kept for relative paths but dropped at a root. A trailing separator is removed except at a
    // root. Windows style turns both slashes into backslashes, while POSIX keeps a backslash as an
    // ordinary character.
    const Case cases[] = {
        {"Data/Maps/A.bin", NPathStyle::POSIX, "Data/Maps/A.bin"},
        {"./a//b/./c/", NPathStyle::POSIX, "a/b/c"},
        {"a/b/../../c", NPathStyle::POSIX, "c"},
        {"../a/../../b", NPathStyle::POSIX, "../../b"},
        {"/../a/..", NPathStyle::POSIX, "/"},
        {"/x/./y/../z", NPathStyle::POSIX, "/x/z"},
        {"", NPathStyle::POSIX, ""},
        {"C:/Game\\\\Data\\..\\Maps\\", NPathStyle::Windows, "C:\\Game\\Maps"},
        {"C:\\..", NPathStyle::Windows, "C:\\"},
        {"a\\b/c", NPathStyle::Windows, "a\\b\\c"},
        {"a\\b", NPathStyle::POSIX, "a\\b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NPathUtilities::Normalise(NString(c.input), c.style), NString(c.expected)) << c.input;

    char buffer[] = "a//b";
    // The buffer form rewrites in place, ends with a NUL and returns the new length, so "a//b" of
    // 4 characters becomes "a/b" of 3.
    EXPECT_EQ(NPathUtilities::Normalise(buffer, 4, NPathStyle::POSIX), 3u);
    EXPECT_STREQ(buffer, "a/b");
}
