/*
 * Checks NNumber's parsing of text, its clamping conversions to narrower types, its text output,
 * and its ordering across signed, unsigned and real values. Integers and reals are kept apart, as
 * IsInteger and IsReal show.
 */
#include "NNumber.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(NNumber, ParsesLikeCWithBaseZero)
{
    struct Case
    {
        const char* text;
        bool valid;
        bool integer;
        double value;
    };
    // Parsing follows C with base zero: leading spaces and trailing junk are allowed. A leading 0
    // means octal, so "010" is 8 and "09" stops after the 0, and "0x" alone keeps the 0. A "." or
    // an exponent makes the value real, while "2e" with no exponent digits stays the integer 2.
    // Overflow gives infinity and underflow zero, and the text still counts as valid.
    const Case cases[] = {
        {"42", true, true, 42},
        {"  -17xyz", true, true, -17},
        {"010", true, true, 8},
        {"0x10", true, true, 16},
        {"0X1f!", true, true, 31},
        {"0", true, true, 0},
        {"09", true, true, 0},
        {"0x", true, true, 0},
        {"+7", true, true, 7},
        {"3.75", true, false, 3.75},
        {"-.5", true, false, -0.5},
        {"1e3", true, false, 1000},
        {"010.5", true, false, 10.5},
        {"2e", true, true, 2},
        {"", false, true, 0},
        {"abc", false, true, 0},
        {"-", false, true, 0},
        {".", false, true, 0},
        {"1e999", true, false, INFINITY},
        {"1e-999", true, false, 0},
    };
    for (const Case& c : cases)
    {
        NNumber number;
        EXPECT_EQ(number.SetValue(c.text), c.valid) << c.text;
        EXPECT_EQ(number.IsInteger(), c.integer) << c.text;
        EXPECT_EQ(number.GetFloat64(), c.value) << c.text;
    }
}

TEST(NNumber, LargeValuesAndSaturation)
{
    // UINT64_MAX fits as unsigned, and each narrower getter clamps to its own maximum instead of
    // wrapping.
    NNumber big("18446744073709551615");
    EXPECT_TRUE(big.IsInteger());
    EXPECT_EQ(big.GetUInt64(), UINT64_MAX);
    EXPECT_EQ(big.GetInt64(), INT64_MAX);
    EXPECT_EQ(big.GetInt32(), INT32_MAX);
    EXPECT_EQ(NNumber("-9223372036854775808").GetInt64(), INT64_MIN);
    // One past the uint64 range is kept as a real.
    EXPECT_TRUE(NNumber("99999999999999999999").IsReal());

    EXPECT_EQ(NNumber(-5).GetUInt32(), 0u);
    // Reals convert toward zero, so 3.9 gives 3 and -3.9 gives -3, while NaN gives 0 and
    // out-of-range values clamp.
    EXPECT_EQ(NNumber(3.9).GetInt32(), 3);
    EXPECT_EQ(NNumber(-3.9).GetInt32(), -3);
    EXPECT_EQ(NNumber(1e30).GetInt64(), INT64_MAX);
    EXPECT_EQ(NNumber(NAN).GetInt32(), 0);
    EXPECT_EQ(NNumber(300).GetUInt8(), 255);
    EXPECT_EQ(NNumber(-300).GetInt8(), -128);
}

TEST(NNumber, TextAndOrder)
{
    EXPECT_EQ(NNumber(-12).GetString(), "-12");
    EXPECT_EQ(NNumber(UINT64_MAX).GetString(), "18446744073709551615");
    EXPECT_EQ(NNumber(0.1).GetString(), "0.1");
    // The text made from 0.1 must parse back to exactly the same double.
    EXPECT_EQ(NNumber(NNumber(0.1).GetString()).GetFloat64(), 0.1);
    EXPECT_EQ(NNumber(2.5f).GetString(), "2.5");

    // -1 must sort below UINT64_MAX, which a plain unsigned comparison would get backwards.
    EXPECT_LT(NNumber(-1), NNumber(UINT64_MAX));
    EXPECT_EQ(NNumber(2), NNumber(2.0));
    EXPECT_LT(NNumber(2), NNumber(2.5));
    EXPECT_GT(NNumber(INT64_MAX).Compare(NNumber(-1.0)), 0);
}
