#include "MTLPixelFormatInfo.h"

#include <gtest/gtest.h>

#include <cmath>

namespace MTLPixelFormatInfoTests
{
TEST(PixelFormatInfo, KnowsBlocksAndPlanes)
{
    const MTLPixelFormatInfo* bc1 = MTLGetPixelFormatInfo(MTLPixelFormatBC1_RGBA);
    ASSERT_TRUE(bc1);
    EXPECT_EQ(bc1->bytesPerBlock, 8u);
    EXPECT_EQ(bc1->blockWidth, 4u);
    EXPECT_FALSE(bc1->hasCodec);
    const MTLPixelFormatInfo* astc = MTLGetPixelFormatInfo(MTLPixelFormatASTC_10x6_LDR);
    EXPECT_EQ(astc->blockWidth, 10u);
    EXPECT_EQ(astc->blockHeight, 6u);
    const MTLPixelFormatInfo* stencilView = MTLGetPixelFormatInfo(MTLPixelFormatX32_Stencil8);
    EXPECT_FALSE(stencilView->hasDepth);
    EXPECT_TRUE(stencilView->hasStencil);
    EXPECT_EQ(MTLGetPixelFormatInfo(MTLPixelFormat(2)), nullptr);
}

TEST(PixelFormatInfo, TexelsSurviveEncodeAndDecode)
{
    struct Case
    {
        MTLPixelFormat format;
        double value[4];
        double tolerance;
    };
    const Case cases[] = {
        {MTLPixelFormatRGBA8Unorm, {0.2, 0.4, 0.6, 1.0}, 0.5 / 255},
        {MTLPixelFormatRGBA8Unorm_sRGB, {0.2, 0.4, 0.6, 1.0}, 0.01},
        {MTLPixelFormatRG8Snorm, {-0.5, 0.75, 0, 1}, 0.5 / 127},
        {MTLPixelFormatRGBA16Float, {1.5, -2.25, 0.0009765625, 65504}, 0},
        {MTLPixelFormatRG32Sint, {-7, 123456, 0, 1}, 0},
        {MTLPixelFormatRGB10A2Unorm, {0.1, 0.5, 0.9, 2.0 / 3.0}, 0.5 / 1023 + 1e-9},
        {MTLPixelFormatRG11B10Float, {0.5, 2.0, 8.0, 1}, 0},
        {MTLPixelFormatRGB9E5Float, {0.5, 0.25, 1.0, 1}, 0},
        {MTLPixelFormatABGR4Unorm, {0.2, 0.4, 0.6, 0.8}, 0.5 / 15},
        {MTLPixelFormatDepth24Unorm_Stencil8, {0.5, 200, 0, 0}, 1.0 / 16777215},
    };
    for (const Case& c : cases)
    {
        uint8_t texel[16] = {};
        double decoded[4];
        ASSERT_TRUE(MTLEncodeTexel(c.format, c.value, texel)) << c.format;
        ASSERT_TRUE(MTLDecodeTexel(c.format, texel, decoded)) << c.format;
        int channels = c.format == MTLPixelFormatDepth24Unorm_Stencil8 ? 2 : 4;
        if (c.format == MTLPixelFormatRG11B10Float || c.format == MTLPixelFormatRGB9E5Float)
            channels = 3;
        for (int i = 0; i < channels; i++)
            EXPECT_NEAR(decoded[i], c.value[i], c.tolerance) << c.format << " channel " << i;
    }
}

TEST(PixelFormatInfo, HalfConversionKeepsSpecialValues)
{
    EXPECT_EQ(MTLFloatToHalf(1.0f), 0x3C00);
    EXPECT_EQ(MTLFloatToHalf(-2.0f), 0xC000);
    EXPECT_EQ(MTLFloatToHalf(1e6f), 0x7C00);
    EXPECT_EQ(MTLFloatToHalf(5.96046448e-8f), 0x0001);
    EXPECT_TRUE(std::isnan(MTLHalfToFloat(MTLFloatToHalf(NAN))));
    EXPECT_EQ(MTLHalfToFloat(0x7BFF), 65504.0f);
}
} // namespace MTLPixelFormatInfoTests
