#include "crColorLerp.h"

#include <gtest/gtest.h>

using namespace YOK;

TEST(crColorLerp, ChannelsMoveLinearlyAndClamp)
{
    ColorLerp c;
    c.red = {0, 255, 1000, 2000};
    c.alpha = {255, 255, 0, 0};
    const std::pair<int, uint32_t> cases[] = {
        {1500, 0xFF7F0000}, {500, 0xFF000000}, {5000, 0xFFFF0000}, {1000, 0xFF000000}, {2000, 0xFFFF0000}};
    for (auto [time, argb] : cases)
        EXPECT_EQ(c.Get(time, false), argb) << time;

    // Equal times: constant at the start value, whatever the end value.
    c.green = {40, 200, 300, 300};
    EXPECT_EQ((c.Get(-100000, false) >> 8) & 0xFF, 40u);
    EXPECT_EQ((c.Get(100000, false) >> 8) & 0xFF, 40u);

    // Falling values and times near the int limits.
    c.blue = {200, 100, -2147483647 - 1, 2147483647};
    EXPECT_EQ(c.Get(0, false) & 0xFF, 150u);
}

TEST(crColorLerp, PackingAndLinearisation)
{
    ColorLerp c;
    c.red = {255, 255, 0, 0};
    c.alpha = {255, 255, 0, 0};
    EXPECT_EQ(c.Get(0, false), 0xFFFF0000u);

    c.red = {128, 128, 0, 0};
    c.green = {255, 255, 0, 0};
    c.alpha = {128, 128, 0, 0};
    const uint32_t lin = c.Get(0, true);
    EXPECT_EQ((lin >> 16) & 0xFF, 55u);
    EXPECT_EQ((lin >> 8) & 0xFF, 255u);
    EXPECT_EQ(lin & 0xFF, 0u);
    EXPECT_EQ(lin >> 24, 128u); // alpha is not converted

    // Out-of-range values are not clamped: only the low 8 bits are packed.
    c.red = {0x1234, 0x1234, 0, 0};
    c.green = {-1, -1, 0, 0};
    EXPECT_EQ(c.Get(0, false), 0x8034FF00u);
    EXPECT_NO_FATAL_FAILURE(c.Get(0, true));
}
