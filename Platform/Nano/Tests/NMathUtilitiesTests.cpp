/*
 * Checks NMathUtilities::AreEqual, which compares floats and doubles by their distance in units in
 * the last place, around zero, NaN and infinity. Also checks IsZero, whose tolerance differs
 * between float and double.
 */
#include "NMathUtilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(NMathUtilities, AreEqualInUlps)
{
    const float one = 1.0f;
    const float next = std::nextafter(one, 2.0f);
    float far = one;
    // After 16 steps far is exactly 16 representable floats above one, so a limit of 15 must fail
    // and a limit of 16 must pass.
    for (int i = 0; i < 16; i++)
        far = std::nextafter(far, 2.0f);
    EXPECT_TRUE(NMathUtilities::AreEqual(one, next, 1));
    EXPECT_FALSE(NMathUtilities::AreEqual(one, next, 0));
    EXPECT_FALSE(NMathUtilities::AreEqual(one, far, 15));
    EXPECT_TRUE(NMathUtilities::AreEqual(one, far, 16));

    // Across zero, NaN and infinities.
    EXPECT_TRUE(NMathUtilities::AreEqual(0.0f, -0.0f, 0));
    const float tiny = std::numeric_limits<float>::denorm_min();
    // The smallest positive and negative denormals lie one step on either side of zero, two steps
    // apart, so the distance is counted across the sign.
    EXPECT_TRUE(NMathUtilities::AreEqual(tiny, -tiny, 2));
    EXPECT_FALSE(NMathUtilities::AreEqual(1.0f, -1.0f, 15));
    EXPECT_FALSE(NMathUtilities::AreEqual(NAN, NAN, 1000));
    EXPECT_TRUE(NMathUtilities::AreEqual(INFINITY, INFINITY, 0));
    // The largest finite float and infinity are neighbours in bit order, yet they must not compare
    // equal.
    EXPECT_FALSE(NMathUtilities::AreEqual(std::numeric_limits<float>::max(), INFINITY, 15));

    const double d = 0.1 + 0.2;
    EXPECT_TRUE(NMathUtilities::AreEqual(d, 0.3, 15));
    EXPECT_FALSE(d == 0.3);
    // The opposite extremes lie further apart than even the largest int32 limit, so this must stay
    // false.
    EXPECT_FALSE(NMathUtilities::AreEqual(-std::numeric_limits<double>::max(),
                                          std::numeric_limits<double>::max(),
                                          std::numeric_limits<int32_t>::max()));
}

TEST(NMathUtilities, IsZero)
{
    EXPECT_TRUE(NMathUtilities::IsZero(0.0f));
    EXPECT_TRUE(NMathUtilities::IsZero(-1e-9f));
    EXPECT_FALSE(NMathUtilities::IsZero(1e-3f));
    // 1e-17 counts as zero for a double while 1e-9 does not, though -1e-9f does for a float, so
    // the tolerance is chosen per type.
    EXPECT_TRUE(NMathUtilities::IsZero(1e-17));
    EXPECT_FALSE(NMathUtilities::IsZero(1e-9));
    EXPECT_FALSE(NMathUtilities::IsZero(double(NAN)));
}
