/*
 * Tests for the integer and fixed-point math. g_nSinCos holds degrees 0 to 90, with the sine
 * scaled by 4096 and rounded, and the cosine the largest value whose square plus the sine's square
 * stays within 4096 squared. Sin, Cos and SinCos reduce any int or float angle to that table. The
 * cases also cover Asin to the nearest degree, exact floor square roots in 32 bits, Sqrt64 above
 * that range, double approximations of the arc functions, and Atan2Precise in arc-minutes, where
 * 5400 is a right angle.
 */
#include "crMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace YOK;

TEST(crMath, TableEntriesFollowTheRoundingRules)
{
    EXPECT_EQ(g_nSinCos[0].sine, 0);
    EXPECT_EQ(g_nSinCos[0].cosine, 4096);
    // 4096 times sin 1 is 71.48, which rounds to 71. The cosine is the floor of sqrt(4096² - 71²),
    // about 4095.38, so 4095.
    EXPECT_EQ(g_nSinCos[1].sine, 71);
    EXPECT_EQ(g_nSinCos[1].cosine, 4095);
    EXPECT_EQ(g_nSinCos[2].sine, 143);
    EXPECT_EQ(g_nSinCos[2].cosine, 4093);
    EXPECT_EQ(g_nSinCos[45].sine, 2896);
    EXPECT_EQ(g_nSinCos[90].sine, 4096);
    EXPECT_EQ(g_nSinCos[90].cosine, 0);
    for (int i = 0; i <= 90; ++i)
    {
        const int s = g_nSinCos[i].sine, c = g_nSinCos[i].cosine;
        EXPECT_EQ(s, std::lround(4096 * std::sin(i * M_PI / 180))) << i;
        // Together with the next check, this pins the cosine to exactly floor(sqrt(4096² - s²)).
        EXPECT_LE(c * c + s * s, 4096 * 4096) << i;
        EXPECT_GT((c + 1) * (c + 1) + s * s, 4096 * 4096) << i;
    }
    EXPECT_FLOAT_EQ(g_fSinCos[63].cosine, 0.453991f);
    EXPECT_FLOAT_EQ(g_fSinCos[88].cosine, 0.034900f);
    EXPECT_FLOAT_EQ(g_fSinCos[27].sine, 0.453990f);
}

TEST(crMath, SinCosAtQuadrantEdges)
{
    // Cos reads the sine column (Cos(a) = Sin(a + 90)); SinCos reads the cosine column, which is floored from
    // the rounded sine, so the two differ near the axes.
    struct Case
    {
        int deg, sin, cos, tableCos;
    };
    // For 89 degrees, Cos reads the sine of 179, which is 71. The cosine column instead holds
    // floor(sqrt(4096² - 4095²)), sqrt(8191) being about 90.5, so 90.
    const Case cases[] = {{0, 0, 4096, 4096},          {90, 4096, 0, 0},        {180, 0, -4096, -4096},
                          {270, -4096, 0, 0},          {360, 0, 4096, 4096},    {-90, -4096, 0, 0},
                          {450, 4096, 0, 0},           {-180, 0, -4096, -4096}, {-360, 0, 4096, 4096},
                          {89, 4095, 71, 90},          {91, 4095, -71, -90},    {179, 71, -4095, -4095},
                          {181, -71, -4095, -4095},    {269, -4095, -71, -90},  {271, -4095, 71, 90},
                          {359, -71, 4095, 4095},      {-1, -71, 4095, 4095},   {135, 2896, -2896, -2896},
                          {720 + 30, 2048, 3547, 3547}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(Sin(c.deg), c.sin) << c.deg;
        EXPECT_EQ(Cos(c.deg), c.cos) << c.deg;
        int s = 0, co = 0;
        SinCos(c.deg, s, co);
        EXPECT_EQ(s, c.sin) << c.deg;
        EXPECT_EQ(co, c.tableCos) << c.deg;
        float fs = 0, fc = 0;
        SinCos(c.deg, fs, fc);
        EXPECT_EQ(fs, Sinf(c.deg)) << c.deg;
        EXPECT_NEAR(fs * 4096, c.sin, 2) << c.deg;
        EXPECT_NEAR(fc * 4096, c.tableCos, 20) << c.deg;
        EXPECT_NEAR(Cosf(c.deg) * 4096, c.cos, 2) << c.deg;
    }
    // The float-angle form truncates toward zero first.
    float fs = 0, fc = 0;
    // 90.9 truncates to 90, giving 1. -0.5 truncates to 0 rather than flooring to -1, giving sine
    // 0 and cosine 1.
    SinCos(90.9f, fs, fc);
    EXPECT_EQ(fs, 1.0f);
    SinCos(-0.5f, fs, fc);
    EXPECT_EQ(fs, 0.0f);
    EXPECT_EQ(fc, 1.0f);
    // NaN comes out as angle 0.
    SinCos(std::nanf(""), fs, fc);
    EXPECT_EQ(fs, 0.0f);
    // Extreme angles must not overflow the reduction.
    EXPECT_EQ(Cos(2147483647), Sin(2147483647 % 360 + 90));
    EXPECT_EQ(Sin(-2147483647 - 1), -Sin(2147483648LL % 360));
}

TEST(crMath, AsinPicksTheNearestDegree)
{
    const std::pair<int, int> cases[] = {
        {2048, 30}, {-4096, -90}, {0, 0},   {5000, 90}, {-5000, -90}, {4096, 90}, {71, 1},
        {35, 0},    {36, 1},      {106, 1}, {107, 2},   {-71, -1},    {4095, 89}, {-2147483647 - 1, -90}};
    for (auto [v, d] : cases)
        EXPECT_EQ(Asin(v), d) << v;
    // Every table sine maps back to its own degree.
    for (int i = 0; i <= 90; ++i)
        EXPECT_EQ(Asin(g_nSinCos[i].sine), i);
}

TEST(crMath, SqrtIsExactFloor)
{
    const std::pair<unsigned, unsigned> cases[] = {{0, 0},
                                                   {1, 1},
                                                   {15, 3},
                                                   {16, 4},
                                                   {255, 15},
                                                   {256, 16},
                                                   {1023, 31},
                                                   {1024, 32},
                                                   {65535, 255},
                                                   {65536, 256},
                                                   {(1u << 24) - 1, 4095},
                                                   {1u << 24, 4096},
                                                   {0xFFFE0000u, 65534},
                                                   {65535u * 65535u, 65535},
                                                   {0xFFFE0001u - 1, 65534},
                                                   {0xFFFFFFFFu, 65535}};
    for (auto [x, r] : cases)
        EXPECT_EQ(Sqrt(x), r) << x;

    // Around every square, and a deterministic random sample.
    for (uint64_t k = 1; k < 65536; k += 7)
    {
        const unsigned sq = static_cast<unsigned>(k * k);
        ASSERT_EQ(Sqrt(sq), k) << sq;
        ASSERT_EQ(Sqrt(sq - 1), k - 1) << sq - 1;
    }
    std::mt19937 rng(12345);
    for (int i = 0; i < 200000; ++i)
    {
        // The random shift of 0 to 31 bits spreads samples over every magnitude. r is 64-bit, so
        // (r + 1) squared cannot overflow near the top.
        const unsigned x = rng() >> (rng() % 32);
        const uint64_t r = Sqrt(x);
        ASSERT_LE(r * r, x);
        ASSERT_GT((r + 1) * (r + 1), x);
    }
}

TEST(crMath, Sqrt64DropsLowBitsAboveTheWordRange)
{
    EXPECT_EQ(Sqrt64(0), 0u);
    EXPECT_EQ(Sqrt64(0xFFFFFFFFull), 65535u);
    // Above 2^32 the result can fall below the true floor: the root of 2^33 + 3 is about 92681.9,
    // but 92680 comes back. All ones gives 0xFFFF0000, not 65535 in the low half, while the even
    // power 2^40 stays exact.
    EXPECT_EQ(Sqrt64((1ull << 33) + 3), 92680u);
    EXPECT_EQ(Sqrt64(1ull << 40), 1u << 20);
    EXPECT_EQ(Sqrt64(~0ull), 0xFFFF0000u);
}

TEST(crMath, DoubleArcFunctions)
{
    EXPECT_EQ(Atan(1), 0.7853981633974475);
    EXPECT_EQ(Acos(0) / (kPi / 180), 90.0);
    EXPECT_EQ(Acos(1), 0.0);
    EXPECT_EQ(Acos(-1), kPi);
    // An argument outside [-1, 1] gives 0 instead of NaN, and Atan2 at the origin gives 0.
    EXPECT_EQ(Acos(2), 0.0);
    EXPECT_EQ(Atan2(0, 0), 0.0);
    for (double x : {-10.0, -1.0, -0.7, -0.3, 0.0, 0.2, 0.49, 0.5, 0.9, 1.5, 50.0})
        EXPECT_NEAR(Atan(x), std::atan(x), 2e-6) << x;
    for (double x : {-0.99, -0.5, 0.0, 0.3, 0.8, 0.999})
        EXPECT_NEAR(Acos(x), std::acos(x), 1e-5) << x;
    const std::pair<double, double> pts[] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1},
                                             {0, 1}, {0, -1}, {3, 0},   {-3, 0}};
    for (auto [y, x] : pts)
        EXPECT_NEAR(Atan2(y, x), std::atan2(y, x), 1e-6) << y << "," << x;
}

TEST(crMath, Atan2PreciseInArcMinutes)
{
    struct Case
    {
        int y, x, expected;
    };
    // Arc-minutes run from -10800 to 10800, with the half-turn kept positive for (0,-1). (3,4) is
    // atan 0.75, 36.87 degrees, which is 2212 arc-minutes. The int-minimum y gives -5400 without
    // overflowing.
    const Case cases[] = {{1, 0, 5400},
                          {0, -1, 10800},
                          {1, 1, 2700},
                          {-1, -1, -8100},
                          {0, 5, 0},
                          {0, 0, 0},
                          {-1, 0, -5400},
                          {1, -1, 8100},
                          {-1, 1, -2700},
                          {128, 1, 5373},
                          {1, 128, 27},
                          {3, 4, 2212},
                          {-2147483647 - 1, 0, -5400},
                          {2000000, 2000000, 2700},
                          {2000000, 1000000, 3806}};
    for (const Case& c : cases)
        EXPECT_EQ(Atan2Precise(c.y, c.x), c.expected) << c.y << "," << c.x;
    // Interpolated values stay within a few arc-minutes of the true angle.
    for (int deg = -179; deg < 180; deg += 7)
    {
        // Points on a circle of radius 100000, every 7 degrees around the full turn, must come
        // back within 2 arc-minutes of deg times 60.
        const double rad = deg * M_PI / 180;
        const int y = static_cast<int>(std::lround(100000 * std::sin(rad)));
        const int x = static_cast<int>(std::lround(100000 * std::cos(rad)));
        EXPECT_NEAR(Atan2Precise(y, x), deg * 60, 2) << deg;
    }
}
