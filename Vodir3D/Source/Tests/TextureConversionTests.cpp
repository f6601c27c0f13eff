#include "Core/Vodir3DTextureConversion.h"

#include <gtest/gtest.h>

namespace TextureConversionTests
{
using Vodir3D::Format;
namespace TC = Vodir3DTextureConversion;

TEST(TextureConversion, SubstitutedFormatsConvertAndComeBack)
{
    std::vector<uint8_t> rgba, back;
    const uint8_t luminance[2] = {0x40, 0xC3};
    ASSERT_TRUE(TC::Convert(rgba, Format::L8_UNORM, Format::R8G8B8A8_UNORM, 2, 1, 1, luminance, 0));
    EXPECT_EQ(rgba, (std::vector<uint8_t>{0x40, 0x40, 0x40, 0xFF, 0xC3, 0xC3, 0xC3, 0xFF}));
    ASSERT_TRUE(TC::Convert(back, Format::R8G8B8A8_UNORM, Format::L8_UNORM, 2, 1, 1, rgba.data(), 0));
    EXPECT_EQ(back, (std::vector<uint8_t>{0x40, 0xC3}));

    // Every 4-4-4-4 and 5-6-5 pixel survives the trip; 5-5-5-1 too.
    for (const Format packed : {Format::B4G4R4A4_UNORM, Format::B5G6R5_UNORM, Format::B5G5R5A1_UNORM})
    {
        std::vector<uint8_t> all(65536 * 2);
        for (uint32_t v = 0; v < 65536; ++v)
            all[v * 2] = uint8_t(v), all[v * 2 + 1] = uint8_t(v >> 8);
        ASSERT_TRUE(TC::Convert(rgba, packed, Format::R8G8B8A8_UNORM, 256, 256, 1, all.data(), 0));
        ASSERT_TRUE(TC::Convert(back, Format::R8G8B8A8_UNORM, packed, 256, 256, 1, rgba.data(), 0));
        EXPECT_EQ(back, all) << int(packed);
    }
    const uint8_t red4444[2] = {0x00, 0x8F}; // alpha 8, red 15
    ASSERT_TRUE(TC::Convert(rgba, Format::B4G4R4A4_UNORM, Format::R8G8B8A8_UNORM, 1, 1, 1, red4444, 0));
    EXPECT_EQ(rgba, (std::vector<uint8_t>{0xFF, 0x00, 0x00, 0x88}));
}

TEST(TextureConversion, RowsSlicesAndUnsupportedPairs)
{
    // Two slices of 2 x 1 with padded rows: every slice converted, rows packed.
    const uint8_t bgr[] = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
    std::vector<uint8_t> out;
    ASSERT_TRUE(TC::Convert(out, Format::B8G8R8_UNORM, Format::B8G8R8A8_UNORM, 2, 1, 2, bgr, 8));
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));

    out.assign(3, 0xAB);
    EXPECT_FALSE(TC::Convert(out, Format::R16_FLOAT, Format::R8G8B8A8_UNORM, 1, 1, 1, bgr, 0));
    EXPECT_FALSE(TC::Convert(out, Format::B8G8R8A8_UNORM, Format::B8G8R8X8_UNORM, 1, 1, 1, bgr, 0));
    EXPECT_FALSE(TC::Convert(out, Format::L8_UNORM, Format::R8G8B8A8_UNORM, 1, 1, 1, nullptr, 0));
    EXPECT_FALSE(TC::Convert(out, Format::L8_UNORM, Format::R8G8B8A8_UNORM, 4, 1, 1, bgr, 2)); // pitch too short
    EXPECT_EQ(out, std::vector<uint8_t>(3, 0xAB));
}

TEST(TextureConversion, ClearColoursTakeTheRequestedPrecision)
{
    const float in[4] = {0.5f, 0.5f, 0.5f, 0.3f};
    float out[4] = {9, 9, 9, 9};
    TC::GetConvertedColorFloat(Format::B5G5R5A1_UNORM, Format::R8G8B8A8_UNORM, in, out);
    EXPECT_FLOAT_EQ(out[0], 123.0f / 255.0f);
    EXPECT_FLOAT_EQ(out[1], 123.0f / 255.0f);
    EXPECT_FLOAT_EQ(out[2], 123.0f / 255.0f);
    EXPECT_FLOAT_EQ(out[3], 0.0f);

    TC::GetConvertedColorFloat(Format::B5G6R5_UNORM, Format::B8G8R8A8_UNORM, in, out);
    EXPECT_FLOAT_EQ(out[1], 125.0f / 255.0f); // 127 in 6 bits is 31, back 125
    EXPECT_FLOAT_EQ(out[3], 1.0f);
    TC::GetConvertedColorFloat(Format::B4G4R4A4_UNORM, Format::R8G8B8A8_UNORM, in, out);
    EXPECT_FLOAT_EQ(out[0], 119.0f / 255.0f);

    float untouched[4] = {7, 7, 7, 7};
    TC::GetConvertedColorFloat(Format::R8G8B8A8_UNORM, Format::R8G8B8A8_UNORM, in, untouched);
    EXPECT_EQ(untouched[0], 7.0f);
}
} // namespace TextureConversionTests
