/*
 * Checks the string helpers and the default allocator. The split cases cover empty entries,
 * several delimiters and empty input. Printf is checked for formatting and for its output cap, and
 * Mem::Init must install the default allocator.
 */
#include "memAllocator.h"
#include "stlString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stlStringTests
{

TEST(StringUtilities, SplitWithAndWithoutEmptyEntries)
{
    using List = std::vector<std::string>;
    const struct
    {
        const char* text;
        const char* delimiters;
        int flags;
        List expected;
    } cases[] = {
        {"a,b,,c", ",", 0, {"a", "b", "c"}},
        {"a,b,,c", ",", 1, {"a", "b", "", "c"}},
        {",,a,,", ",", 1, {"", "a", ""}},
        {",a,", ",", 0, {"a"}},
        {",a,", ",", 1, {"a"}},
        {"a,;,b", ",;", 1, {"a", "", "", "b"}},
        {"", ",", 1, {}},
        {",,,", ",", 1, {}},
        {"a b", "", 0, {"a b"}},
    };
    // With flag 1, a run of n delimiters between tokens gives n-1 empty entries and so does a run
    // at either end, so a single one gives none. Text of delimiters only gives an empty list.
    for (const auto& c : cases)
    {
        // Starts non-empty to show that Split replaces the list rather than appending to it.
        List out{"stale"};
        YOK::stlStringSplit(c.text, c.delimiters, out, c.flags);
        EXPECT_EQ(out, c.expected) << c.text << " flags " << c.flags;
    }
}

TEST(StringUtilities, PrintfIsBoundedAndLowerLeavesHighBytes)
{
    EXPECT_EQ(YOK::stlPrintf("%s-%03d", "x", 7), "x-007");
    const std::string big(20000, 'q');
    // The output is cut to 16382 characters.
    EXPECT_EQ(YOK::stlPrintf("%s", big.c_str()), big.substr(0, 16382));
    // Only ASCII letters are lowered; bytes above 0x7F pass through unchanged.
    EXPECT_EQ(YOK::stlToLower("AbC\xC4\xD6z"), "abc\xC4\xD6z");
}

TEST(StringUtilities, AllocatorIsTheStandardOne)
{
    YOK::Mem::Init();
    ASSERT_EQ(YOK::Mem::m_pAllocator, YOK::GetDefaultAllocator());
    void* p = YOK::Mem::Alloc(64);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(YOK::Mem::m_pAllocator->IsConsistent(p));
    YOK::Mem::Free(p);
    // The default allocator offers no physical allocation and no stats file, and both calls return
    // null.
    EXPECT_EQ(YOK::Mem::m_pAllocator->PhysicalAlloc(64, 0), nullptr);
    EXPECT_EQ(YOK::AllocStats::SaveToFile("x"), nullptr);
}

} // namespace stlStringTests
