/*
 * Tests NUUID: new values are random version-4 identifiers, text form round-trips through parsing
 * (lowercase and braces accepted), malformed text is rejected without changing a value, and the
 * nil value is invalid.
 */
#include "NUUID.h"

#include <gtest/gtest.h>

#include <set>

TEST(NUUID, NewIdentifiersAreVersion4AndDistinct)
{
    std::set<NUUID> seen;
    for (int i = 0; i < 100; i++)
    {
        const NUUID uuid;
        EXPECT_TRUE(uuid.IsValid());
        // The high nibble of byte 6 holds the version (4), and the top two bits of byte 8 hold the
        // variant, binary 10.
        EXPECT_EQ(uuid.GetBytes()[6] >> 4, 4);
        EXPECT_EQ(uuid.GetBytes()[8] & 0xC0, 0x80);
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(NUUID, TextRoundTripAndParsing)
{
    const NUUID uuid;
    const NString text = uuid.GetString();
    EXPECT_TRUE(text.IsMatch("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    EXPECT_EQ(NUUID(text), uuid);
    EXPECT_EQ(NUUID(NString("{") + text.GetLower() + "}"), uuid);

    for (const char* bad : {"", "not-a-uuid", "0123456789AB-CDEF-0123-4567-89ABCDEF0123",
                            "G1234567-89AB-CDEF-0123-456789ABCDEF", "{01234567-89AB-CDEF-0123-456789ABCDEF"})
    {
        EXPECT_FALSE(NUUID(NString(bad)).IsValid()) << bad;
        NUUID kept = uuid;
        // A failed SetValue leaves the previous value untouched.
        EXPECT_FALSE(kept.SetValue(bad));
        EXPECT_EQ(kept, uuid);
    }
    EXPECT_FALSE(NUUID::GetNil().IsValid());
    EXPECT_EQ(NUUID::GetNil().GetString(), "00000000-0000-0000-0000-000000000000");
}
