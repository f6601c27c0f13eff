/*
 * Checks NRandom. Seeded generators repeat their sequences, ranged getters stay within inclusive
 * bounds, and floating values fall in [0, 1). GetData returns the size asked for, and
 * NRandomCryptographicGenerator works as a standard uniform random bit generator.
 */
#include "NRandom.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

TEST(NRandom, SeededSequencesRepeat)
{
    NRandom a(1234), b(1234), c(1235);
    bool differs = false;
    for (int i = 0; i < 16; i++)
    {
        const uint64_t x = a.NextUInt64();
        EXPECT_EQ(x, b.NextUInt64());
        // Seed 1235 must differ from 1234 in at least one of the 16 values, so a seed that had no
        // effect would fail.
        differs |= x != c.NextUInt64();
    }
    EXPECT_TRUE(differs);
}

TEST(NRandom, RangesAreInclusiveAndCovered)
{
    std::set<int32_t> seen;
    // 2000 draws over five values make missing any of them practically impossible, so all five
    // must be seen.
    for (int i = 0; i < 2000; i++)
    {
        const int32_t v = NRandom::GetInt32(-2, 2);
        ASSERT_GE(v, -2);
        ASSERT_LE(v, 2);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(NRandom::GetUInt32(7, 7), 7u);
    EXPECT_EQ(NRandom::GetUInt32(9, 3), 9u); // reversed bounds give the low one
    NRandom full(1);
    // Only checks that a range spanning all of int64 returns without fault; the value itself is
    // not used.
    full.NextInt64(INT64_MIN, INT64_MAX); // the whole range must not overflow
    for (int i = 0; i < 1000; i++)
    {
        const double f = NRandom::GetFloat64();
        ASSERT_GE(f, 0.0);
        ASSERT_LT(f, 1.0);
        const float g = NRandom::GetFloat32();
        ASSERT_GE(g, 0.0f);
        ASSERT_LT(g, 1.0f);
    }
}

TEST(NRandom, DataAndCryptographicGenerator)
{
    const NData data = NRandom::GetData(33);
    EXPECT_EQ(data.GetSize(), 33u);
    EXPECT_NE(data, NData(33));

    NRandomCryptographicGenerator generator;
    // Feeding the generator to std::uniform_int_distribution needs it to meet the standard
    // generator requirements, and 2000 draws over 64 values should reach each one.
    std::uniform_int_distribution<int> distribution(0, 63);
    std::set<int> seen;
    for (int i = 0; i < 2000; i++)
        seen.insert(distribution(generator));
    EXPECT_EQ(seen.size(), 64u);
    uint8_t bytes[40] = {};
    // The static form fills the caller's buffer and reports kNoErr on success.
    EXPECT_EQ(NRandomCryptographicGenerator::GetData(sizeof(bytes), bytes), kNoErr);
}
