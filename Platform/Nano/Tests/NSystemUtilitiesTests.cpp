/*
 * Sanity-checks machine queries against loose bounds, then tests CompareVersions, which compares
 * digit runs by numeric value and other text by character. Each version case is checked in both
 * orders, so the result must be antisymmetric.
 */
#include "NSystemUtilities.h"

#include <gtest/gtest.h>

TEST(NSystemUtilities, MachineFacts)
{
    uint32_t logical = NSystemUtilities::GetCPUCount(false);
    uint32_t physical = NSystemUtilities::GetCPUCount(true);
    EXPECT_GE(logical, 1u);
    EXPECT_GE(physical, 1u);
    EXPECT_LE(physical, logical);

    size_t page = NSystemUtilities::GetPageSize();
    EXPECT_GE(page, 4096u);
    // Only a power of two has no bits in common with itself minus one, e.g. 4096 & 4095 = 0.
    EXPECT_EQ(page & (page - 1), 0u);

    EXPECT_GT(NSystemUtilities::GetSystemRAM(), 64u * 1024 * 1024);
    EXPECT_GT(NSystemUtilities::GetProcessVMSize(), 0u);
    // The argument acts as an integer divisor of the speed.
    EXPECT_EQ(NSystemUtilities::GetCPUSpeed(1000000), NSystemUtilities::GetCPUSpeed(1) / 1000000);
    EXPECT_EQ(NSystemUtilities::GetOSVersion() & 0xFF000000u, 0x30000000u);
    EXPECT_TRUE(NSystemUtilities::GetOSBuild().IsNotEmpty());
}

TEST(NSystemUtilities, CompareVersions)
{
    struct Case
    {
        const char* a;
        const char* b;
        int result;
    };
    // "1.2" sorts before "1.2.1" since a shorter prefix comes first; digit runs longer than 64
    // bits still compare by value; an empty string equals itself and precedes "1".
    const Case cases[] = {
        {"app:level2", "app:level10", -1},
        {"1.10", "1.9", 1},
        {"1.2.3", "1.2.3", 0},
        {"1.2", "1.2.1", -1},
        {"007", "7", 0},
        {"99999999999999999999999", "100000000000000000000000", -1}, // beyond 64 bits
        {"a", "b", -1},
        {"", "", 0},
        {"", "1", -1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(NSystemUtilities::CompareVersions(c.a, c.b), c.result) << c.a << " vs " << c.b;
        EXPECT_EQ(NSystemUtilities::CompareVersions(c.b, c.a), -c.result) << c.b << " vs " << c.a;
    }
}
