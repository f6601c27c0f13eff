#include "Core/Vodir3DBC6HDecoder.h"
#include "Core/Vodir3DTextureConversion.h"

#include <gtest/gtest.h>

#include <array>

namespace BC6HDecoderTests
{
using Vodir3D::Format;
namespace BC6H = Vodir3DBC6HDecoder;
namespace TC = Vodir3DTextureConversion;

// Builds a 16-byte block from fields, lowest bit first.
class Block
{
  public:
    Block& Put(unsigned value, unsigned bits)
    {
        for (unsigned i = 0; i < bits; ++i, ++mPosition)
            mBytes[mPosition / 8] |= uint8_t((value >> i & 1) << (mPosition % 8));
        return *this;
    }
    // Bit `bit` of `value` alone.
    Block& Bit(unsigned value, unsigned bit) { return Put(value >> bit, 1); }
    // Bits `high` down to `low` of `value`, the highest first (a reversed field).
    Block& Reversed(unsigned value, unsigned high, unsigned low)
    {
        for (unsigned bit = high + 1; bit-- > low;)
            Bit(value, bit);
        return *this;
    }
    const uint8_t* Data() const { return mBytes.data(); }
    unsigned Position() const { return mPosition; }

  private:
    std::array<uint8_t, 16> mBytes = {};
    unsigned mPosition = 0;
};

using Pixel = std::array<uint16_t, 3>;

Pixel At(const uint16_t* rgb, unsigned pixel) { return {rgb[pixel * 3], rgb[pixel * 3 + 1], rgb[pixel * 3 + 2]}; }

// Mode 11 (one region, 10-bit endpoints as they stand): pixel 0 takes endpoint 0, pixel 1 endpoint 1, pixel 2 index 8.
Block Mode11(unsigned rw, unsigned gw, unsigned bw, unsigned rx, unsigned gx, unsigned bx)
{
    Block b;
    b.Put(3, 5).Put(rw, 10).Put(gw, 10).Put(bw, 10).Put(rx, 10).Put(gx, 10).Put(bx, 10);
    b.Put(0, 3).Put(15, 4).Put(8, 4);
    return b;
}

TEST(BC6HDecoder, ModeLayoutsPlaceEveryBitOnce)
{
    // Endpoint bits and red, green, blue delta bits of modes 1 to 14 as the format publishes them.
    const unsigned precision[14][4] = {{10, 5, 5, 5}, {7, 6, 6, 6},   {11, 5, 4, 4}, {11, 4, 5, 4}, {11, 4, 4, 5},
                                       {9, 5, 5, 5},  {8, 6, 5, 5},   {8, 5, 6, 5},  {8, 5, 5, 6},  {6, 6, 6, 6},
                                       {10, 10, 10, 10}, {11, 9, 9, 9}, {12, 8, 8, 8}, {16, 4, 4, 4}};
    for (unsigned mode = 1; mode <= 14; ++mode)
    {
        EXPECT_TRUE(BC6H::IsLayoutConsistent(mode)) << mode;
        EXPECT_EQ(BC6H::EndpointBits(mode), precision[mode - 1][0]) << mode;
        for (unsigned channel = 0; channel < 3; ++channel)
            EXPECT_EQ(BC6H::DeltaBits(mode, channel), precision[mode - 1][channel + 1]) << mode;
    }
    EXPECT_FALSE(BC6H::IsLayoutConsistent(0));
    EXPECT_FALSE(BC6H::IsLayoutConsistent(15));
}

TEST(BC6HDecoder, OneRegionUnsignedInterpolatesAndScales)
{
    // 10-bit 0 stays 0, 1023 becomes 0xFFFF and 512 becomes (512 << 16 + 0x8000) >> 10 = 32800; the final
    // scaling x * 31 >> 6 gives 0, 0x7BFF (65504, the largest half) and 15887 (0x3E0F).
    const Block b = Mode11(0, 512, 1023, 1023, 512, 0);
    uint16_t rgb[48];
    BC6H::DecodeBlock(b.Data(), false, rgb);
    EXPECT_EQ(At(rgb, 0), (Pixel{0x0000, 0x3E0F, 0x7BFF}));
    EXPECT_EQ(At(rgb, 1), (Pixel{0x7BFF, 0x3E0F, 0x0000}));
    // Index 8 weighs 34 of 64: red (65535 * 34 + 32) >> 6 = 34815, blue (65535 * 30 + 32) >> 6 = 30720.
    EXPECT_EQ(At(rgb, 2), (Pixel{0x41DF, 0x3E0F, 0x3A20}));
    EXPECT_EQ(At(rgb, 15), (Pixel{0x0000, 0x3E0F, 0x7BFF}));
}

TEST(BC6HDecoder, TwoRegionsWithDeltasAndAnchor)
{
    // Mode 1, shape 17: pixels 1, 2, 3 and 7 are region 1, whose anchor is pixel 2 (two index bits).
    // Base (100, 200, 300); deltas of 5 signed bits: x (-4, 3, 0), y (15, -16, 1), z (-1, 0, 5).
    const unsigned rw = 100, gw = 200, bw = 300, rx = 28, gx = 3, bx = 0, ry = 15, gy = 16, by = 1, rz = 31, gz = 0,
                   bz = 5, shape = 17;
    Block b;
    b.Put(0, 2).Bit(gy, 4).Bit(by, 4).Bit(bz, 4).Put(rw, 10).Put(gw, 10).Put(bw, 10);
    b.Put(rx, 5).Bit(gz, 4).Put(gy, 4).Put(gx, 5).Bit(bz, 0).Put(gz, 4).Put(bx, 5).Bit(bz, 1).Put(by, 4);
    b.Put(ry, 5).Bit(bz, 2).Put(rz, 5).Bit(bz, 3).Put(shape, 5);
    ASSERT_EQ(b.Position(), 82u);
    const unsigned indices[16] = {0, 4, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 7};
    for (unsigned pixel = 0; pixel < 16; ++pixel)
        b.Put(indices[pixel], pixel == 0 || pixel == 2 ? 2 : 3);
    ASSERT_EQ(b.Position(), 128u);

    // Endpoints (100, 200, 300), (96, 203, 300), (115, 184, 301), (99, 200, 305); a 10-bit v unquantises to
    // v * 64 + 32 and scales by 31 >> 6.
    uint16_t rgb[48];
    BC6H::DecodeBlock(b.Data(), false, rgb);
    EXPECT_EQ(At(rgb, 0), (Pixel{3115, 6215, 9315}));
    EXPECT_EQ(At(rgb, 15), (Pixel{2991, 6308, 9315}));
    EXPECT_EQ(At(rgb, 2), (Pixel{3580, 5719, 9346}));
    EXPECT_EQ(At(rgb, 7), (Pixel{3084, 6215, 9470}));
    // Index 4 weighs 37: red (7392 * 27 + 6368 * 37 + 32) >> 6 = 6800, scaled 3293.
    EXPECT_EQ(rgb[1 * 3], 3293);
}

TEST(BC6HDecoder, SixteenBitBaseWithReversedHighBitsAndWrappingDeltas)
{
    // Mode 14: base bits 10 to 15 are stored highest first. Red 0xD155 with delta -1, green 1 with +7, blue
    // 0xFFFF with +1 wrapping to 0.
    const unsigned rw = 0xD155, gw = 0x0001, bw = 0xFFFF;
    Block b;
    b.Put(15, 5).Put(rw, 10).Put(gw, 10).Put(bw, 10);
    b.Put(0xF, 4).Reversed(rw, 15, 10).Put(7, 4).Reversed(gw, 15, 10).Put(1, 4).Reversed(bw, 15, 10);
    b.Put(0, 3).Put(15, 4);
    uint16_t rgb[48];
    BC6H::DecodeBlock(b.Data(), false, rgb);
    // 53589 * 31 >> 6 = 25957; 53588 * 31 >> 6 = 25956; 8 * 31 >> 6 = 3.
    EXPECT_EQ(At(rgb, 0), (Pixel{25957, 0, 0x7BFF}));
    EXPECT_EQ(At(rgb, 1), (Pixel{25956, 3, 0}));

    // Signed, the same bits are -11947 and -11948, 1 and 8, -1 and 0; negatives scale by 31 >> 5 on the
    // magnitude and take the sign bit, so -1 ends as negative zero.
    BC6H::DecodeBlock(b.Data(), true, rgb);
    EXPECT_EQ(At(rgb, 0), (Pixel{0x8000 | 11573, 0, 0x8000}));
    EXPECT_EQ(At(rgb, 1), (Pixel{0x8000 | 11574, 7, 0}));

    // A signed base of -0x8000 would scale to 0xFC00, negative infinity; it ends at the largest finite negative.
    Block lowest;
    lowest.Put(15, 5).Put(0, 10).Put(0, 10).Put(0, 10).Put(0, 4).Reversed(0x8000, 15, 10);
    BC6H::DecodeBlock(lowest.Data(), true, rgb);
    EXPECT_EQ(At(rgb, 0), (Pixel{0xFBFF, 0, 0}));
}

TEST(BC6HDecoder, SignedUntransformedEndpoints)
{
    // 10-bit signed: -512 and 511 saturate to -/+0x7FFF (half -/+65504); 100 unquantises to
    // (100 << 15 + 0x4000) >> 9 = 6432, scaled 6432 * 31 >> 5 = 6231; -1 to -96, scaled -93.
    const Block b = Mode11(0x200, 100, 0x3FF, 511, 0, 0x39C);
    uint16_t rgb[48];
    BC6H::DecodeBlock(b.Data(), true, rgb);
    EXPECT_EQ(At(rgb, 0), (Pixel{0xFBFF, 6231, 0x8000 | 93}));
    EXPECT_EQ(At(rgb, 1), (Pixel{0x7BFF, 0, 0x8000 | 6231}));
    // Index 8: red (-32767 * 30 + 32767 * 34 + 32) >> 6 = 2048, scaled 1984; blue
    // (-96 * 30 - 6432 * 34 + 32) >> 6 rounds down to -3462, scaled -3353; green (6432 * 30 + 32) >> 6 = 3015, scaled 2920.
    EXPECT_EQ(At(rgb, 2), (Pixel{1984, 2920, 0x8000 | 3353}));
}

TEST(BC6HDecoder, ReservedModesDecodeToZero)
{
    for (const uint8_t mode : {0x13, 0x17, 0x1B, 0x1F})
    {
        uint8_t block[16];
        std::fill(std::begin(block), std::end(block), 0xFF);
        block[0] = uint8_t(0xE0 | mode);
        uint16_t rgb[48];
        std::fill(std::begin(rgb), std::end(rgb), 0xAAAA);
        BC6H::DecodeBlock(block, false, rgb);
        EXPECT_EQ(std::vector<uint16_t>(rgb, rgb + 48), std::vector<uint16_t>(48, 0)) << int(mode);
    }
}

TEST(BC6HDecoder, ExpandsIntoEveryOutputForm)
{
    const Block b = Mode11(0, 512, 1023, 1023, 512, 0);
    std::vector<uint8_t> out;
    // 8-bit, clamped to 0 to 1: pixel 2's blue 0x3A20 is 0.765625, 195 of 255. Only 3 x 3 of the block is kept.
    ASSERT_TRUE(TC::ExpandCompressed(out, Format::BC6H_UF16, Format::R8G8B8A8_UNORM, 3, 3, 1, b.Data(), 0, 0));
    ASSERT_EQ(out.size(), 3u * 3 * 4);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 12),
              (std::vector<uint8_t>{0, 255, 255, 255, 255, 255, 0, 255, 255, 255, 195, 255}));
    ASSERT_TRUE(TC::ExpandCompressed(out, Format::BC6H_UF16, Format::B8G8R8A8_UNORM, 4, 4, 1, b.Data(), 0, 0));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 8, out.begin() + 12), (std::vector<uint8_t>{195, 255, 255, 255}));

    // Half RGBA with alpha 1.0, and the raw form of three halves a pixel (8-bit RGBA with the switch on).
    ASSERT_TRUE(TC::ExpandCompressed(out, Format::BC6H_UF16, Format::R16G16B16A16_FLOAT, 4, 4, 1, b.Data(), 0, 0));
    ASSERT_EQ(out.size(), 16u * 8);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 16, out.begin() + 24),
              (std::vector<uint8_t>{0xDF, 0x41, 0x0F, 0x3E, 0x20, 0x3A, 0x00, 0x3C}));
    ASSERT_TRUE(TC::ExpandCompressed(out, Format::BC6H_UF16, Format::BC6H_UF16, 4, 4, 1, b.Data(), 0, 0));
    ASSERT_EQ(out.size(), 16u * 6);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 12, out.begin() + 18),
              (std::vector<uint8_t>{0xDF, 0x41, 0x0F, 0x3E, 0x20, 0x3A}));
    TC::ConvertBC6HToRGBA(true);
    const bool expanded = TC::ExpandCompressed(out, Format::BC6H_UF16, Format::BC6H_UF16, 4, 4, 1, b.Data(), 0, 0);
    TC::ConvertBC6HToRGBA(false);
    ASSERT_TRUE(expanded);
    EXPECT_EQ(out.size(), 16u * 4);

    // Forms without a conversion fail and leave the output alone.
    out.assign(3, 0xAB);
    EXPECT_FALSE(TC::ExpandCompressed(out, Format::BC6H_UF16, Format::BC3_UNORM, 4, 4, 1, b.Data(), 0, 0));
    EXPECT_FALSE(TC::ExpandCompressed(out, Format::BC6H_SF16, Format::R32G32B32_FLOAT, 4, 4, 1, b.Data(), 0, 0));
    EXPECT_EQ(out, std::vector<uint8_t>(3, 0xAB));
}

TEST(BC6HDecoder, LargeVolumesSplitAcrossThreadsDecodeEverySlice)
{
    // 35 slices of one block each, slice z with red base z * 29: the split covers every slice, the remainder too.
    const unsigned depth = 35;
    std::vector<uint8_t> blocks;
    for (unsigned z = 0; z < depth; ++z)
    {
        const Block b = Mode11(z * 29, 0, 0, z * 29, 0, 0);
        blocks.insert(blocks.end(), b.Data(), b.Data() + 16);
    }
    std::vector<uint8_t> split, whole;
    ASSERT_TRUE(TC::ExpandCompressed(split, Format::BC6H_UF16, Format::BC6H_UF16, 4, 4, depth, blocks.data(), 0, 0));
    TC::EnableBC6HHalfConversionHack(true);
    const bool expanded =
        TC::ExpandCompressed(whole, Format::BC6H_UF16, Format::BC6H_UF16, 4, 4, depth, blocks.data(), 0, 0);
    TC::EnableBC6HHalfConversionHack(false);
    ASSERT_TRUE(expanded);
    EXPECT_EQ(split, whole);
    // Slice 34: red 986 unquantises to 986 * 64 + 32 = 63136, scaled 30581.
    const size_t last = size_t(34) * 16 * 6;
    EXPECT_EQ(split[last] | split[last + 1] << 8, 30581);
}
} // namespace BC6HDecoderTests
