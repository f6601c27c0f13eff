/*
 * Checks the pixel format table and the texel and half-float conversions. It covers block sizes
 * and planes from MTLGetPixelFormatInfo, and round trips through MTLEncodeTexel and MTLDecodeTexel
 * within each format's tolerance. It also covers the exact bit patterns that rounding to half
 * floats and to the shared-exponent format must give. Encoded texels are read back as
 * little-endian integers, low byte first.
 */
#include "MTLPixelFormatInfo.h"

#include <gtest/gtest.h>

#include <cmath>

namespace MTLPixelFormatInfoTests
{
TEST(PixelFormatInfo, KnowsBlocksAndPlanes)
{
    // BC1 stores each 4x4 block in 8 bytes.
    const MTLPixelFormatInfo* bc1 = MTLGetPixelFormatInfo(MTLPixelFormatBC1_RGBA);
    ASSERT_TRUE(bc1);
    EXPECT_EQ(bc1->bytesPerBlock, 8u);
    EXPECT_EQ(bc1->blockWidth, 4u);
    EXPECT_FALSE(bc1->hasCodec);
    const MTLPixelFormatInfo* astc = MTLGetPixelFormatInfo(MTLPixelFormatASTC_10x6_LDR);
    EXPECT_EQ(astc->blockWidth, 10u);
    EXPECT_EQ(astc->blockHeight, 6u);
    // A stencil-only view of a depth-stencil format: stencil but no depth.
    const MTLPixelFormatInfo* stencilView = MTLGetPixelFormatInfo(MTLPixelFormatX32_Stencil8);
    EXPECT_FALSE(stencilView->hasDepth);
    EXPECT_TRUE(stencilView->hasStencil);
    // An unknown format value gives a null pointer.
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
    // Tolerances are half a step of each format's integer encoding, for example 0.5/255 for 8-bit
    // unorm; sRGB gets 0.01 for its nonlinear curve, and values chosen to be exact get 0.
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
        // 16 bytes holds the largest texel here; unused bytes stay zero.
        uint8_t texel[16] = {};
        double decoded[4];
        ASSERT_TRUE(MTLEncodeTexel(c.format, c.value, texel)) << c.format;
        ASSERT_TRUE(MTLDecodeTexel(c.format, texel, decoded)) << c.format;
        // Depth-stencil decodes to depth and stencil only, and the two packed float formats have
        // no alpha, so only those channels are compared.
        int channels = c.format == MTLPixelFormatDepth24Unorm_Stencil8 ? 2 : 4;
        if (c.format == MTLPixelFormatRG11B10Float || c.format == MTLPixelFormatRGB9E5Float)
            channels = 3;
        for (int i = 0; i < channels; i++)
            EXPECT_NEAR(decoded[i], c.value[i], c.tolerance) << c.format << " channel " << i;
    }
}

TEST(PixelFormatInfo, HalfConversionKeepsSpecialValues)
{
    // 1.0 and -2.0 are exact; 1e6 passes the half maximum and becomes infinity; 5.96e-8 is 2^-24,
    // the least subnormal.
    EXPECT_EQ(MTLFloatToHalf(1.0f), 0x3C00);
    EXPECT_EQ(MTLFloatToHalf(-2.0f), 0xC000);
    EXPECT_EQ(MTLFloatToHalf(1e6f), 0x7C00);
    EXPECT_EQ(MTLFloatToHalf(5.96046448e-8f), 0x0001);
    EXPECT_TRUE(std::isnan(MTLHalfToFloat(MTLFloatToHalf(NAN))));
    // 0x7BFF is the largest finite half, 65504.
    EXPECT_EQ(MTLHalfToFloat(0x7BFF), 65504.0f);
}

TEST(PixelFormatInfo, HalfFloatsRoundToNearestTiesToEven)
{
    struct Case
    {
        double value;
        uint16_t half;
    };
    // At the top, 65520 lies halfway between 65504 and 65536; 65536 has the even mantissa and
    // overflows, so 65520 becomes infinity while 65519 rounds down to 0x7BFF.
    const Case cases[] = {
        {2049, 0x6800},                                            // tie between 2048 and 2050: the even 2048
        {2051, 0x6802},                                            // tie between 2050 and 2052: the even 2052
        {1 + std::ldexp(1.0, -11), 0x3C00},                        // tie above 1
        {1 + 3 * std::ldexp(1.0, -11), 0x3C02},                    // tie: up to the even mantissa
        {1 + std::ldexp(1.0, -11) + std::ldexp(1.0, -30), 0x3C01}, // just past the tie (lost through a float)
        {std::ldexp(1.0, -25), 0x0000},                            // half the least subnormal
        {3 * std::ldexp(1.0, -25), 0x0002},                        // one and a half subnormal steps
        {1023.5 * std::ldexp(1.0, -24), 0x0400}, // the largest subnormal rounds up to the least normal
        {-2049, 0xE800},
        {65519, 0x7BFF},
        {65520, 0x7C00},
        {1.5, 0x3E00}, // exact values stay
        {0.0009765625, 0x1400},
        {65504, 0x7BFF},
    };
    for (const Case& c : cases)
    {
        // Encoded as R16Float, whose two texel bytes hold the half low byte first.
        double value[4] = {c.value, 0, 0, 0};
        uint8_t texel[2] = {};
        ASSERT_TRUE(MTLEncodeTexel(MTLPixelFormatR16Float, value, texel));
        EXPECT_EQ(uint16_t(texel[0] | texel[1] << 8), c.half) << c.value;
    }
    // The float entry point rounds the same tie to the even 2048.
    EXPECT_EQ(MTLFloatToHalf(2049.0f), 0x6800);
}

TEST(PixelFormatInfo, SharedExponentRisesWhenTheMantissaRoundsTo512)
{
    struct Case
    {
        double value[4];
        uint32_t packed;
    };
    // Packed words hold red in bits 0 to 8, green in 9 to 17, blue in 18 to 26 and the exponent in
    // 27 to 31, each mantissa scaled by 2^(exponent - 24); alpha is ignored.
    const Case cases[] = {
        {{511.75, 3, 0, 1}, 0xC8000500},   // 511.75 rounds to 512: exponent 25, mantissas 256, 2, 0
        {{511.25, 3, 0, 1}, 0xC00007FF},   // 511 still fits exponent 24
        {{1.0, 0.5, 0.25, 1}, 0x81010100}, // exact: exponent 16, mantissas 256, 128, 64
    };
    for (const Case& c : cases)
    {
        // In the second case exponent 24 gives a scale of 1: red 511 is 0x1FF, green 3 is 3 << 9 =
        // 0x600, and 24 << 27 is 0xC0000000, so the word is 0xC00007FF.
        uint32_t packed = 0;
        ASSERT_TRUE(MTLEncodeTexel(MTLPixelFormatRGB9E5Float, c.value, reinterpret_cast<uint8_t*>(&packed)));
        EXPECT_EQ(packed, c.packed) << std::hex << packed;
    }
}
} // namespace MTLPixelFormatInfoTests
