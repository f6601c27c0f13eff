/*
 * Tests the texture conversion routines and the BC7 decoder. The areas covered are round trips
 * between substituted packed formats and RGBA8, row and slice pitches, format pairs that are
 * refused and leave their output untouched, clear colours quantised to a target precision, and
 * agreement between the BC7 partition and anchor tables. Further tests decode hand-built BC7
 * blocks, expand BC1, BC3, BC7 and BC6H data, and re-encode BC7 and BC6H into DXT5, which squish
 * then decodes for comparison. BlockWriter lays down block fields in order so that each test can
 * spell out a mode's bit layout.
 */
#include "Core/Vodir3DBC7Decoder.h"
#include "Core/Vodir3DTextureConversion.h"

#include <gtest/gtest.h>
#include <squish.h>

namespace TextureConversionTests
{
using Vodir3D::Format;
namespace TC = Vodir3DTextureConversion;

// Builds a 16-byte block from fields, lowest bit first.
class BlockWriter
{
  public:
    // Copies the low `bits` bits of `value` one at a time into mBlock, starting at the write
    // cursor and filling each byte from its lowest bit. For example, Put(2, 2) followed by Put(0,
    // 6) gives byte 0 the value 0x02. Callers keep the total at 128 bits or fewer, because mBlock
    // holds only 16 bytes.
    BlockWriter& Put(unsigned value, unsigned bits)
    {
        for (unsigned i = 0; i < bits; ++i, ++mPosition)
            mBlock[mPosition / 8] |= uint8_t((value >> i & 1) << (mPosition % 8));
        return *this;
    }
    const uint8_t* Data() const { return mBlock; }

  private:
    // Zero-initialised, so any field a test never writes reads as zero bits.
    uint8_t mBlock[16] = {};
    unsigned mPosition = 0;
};

// Returns the four bytes of pixel `index` from a tightly packed 4-byte-per-pixel buffer.
std::vector<uint8_t> Pixel(const uint8_t* rgba, unsigned index)
{
    return std::vector<uint8_t>(rgba + index * 4, rgba + index * 4 + 4);
}

TEST(TextureConversion, SubstitutedFormatsConvertAndComeBack)
{
    std::vector<uint8_t> rgba, back;
    // Luminance expands to equal red, green and blue with an opaque alpha. The reverse conversion
    // takes the value back from those channels.
    const uint8_t luminance[2] = {0x40, 0xC3};
    ASSERT_TRUE(TC::Convert(rgba, Format::L8_UNORM, Format::R8G8B8A8_UNORM, 2, 1, 1, luminance, 0));
    EXPECT_EQ(rgba, (std::vector<uint8_t>{0x40, 0x40, 0x40, 0xFF, 0xC3, 0xC3, 0xC3, 0xFF}));
    ASSERT_TRUE(TC::Convert(back, Format::R8G8B8A8_UNORM, Format::L8_UNORM, 2, 1, 1, rgba.data(), 0));
    EXPECT_EQ(back, (std::vector<uint8_t>{0x40, 0xC3}));

    // Every 4-4-4-4 and 5-6-5 pixel survives the trip; 5-5-5-1 too.
    for (const Format packed : {Format::B4G4R4A4_UNORM, Format::B5G6R5_UNORM, Format::B5G5R5A1_UNORM})
    {
        // Every 16-bit value, stored little-endian, laid out as a 256 x 256 image so that each
        // packed pattern is converted exactly once.
        std::vector<uint8_t> all(65536 * 2);
        for (uint32_t v = 0; v < 65536; ++v)
            all[v * 2] = uint8_t(v), all[v * 2 + 1] = uint8_t(v >> 8);
        ASSERT_TRUE(TC::Convert(rgba, packed, Format::R8G8B8A8_UNORM, 256, 256, 1, all.data(), 0));
        ASSERT_TRUE(TC::Convert(back, Format::R8G8B8A8_UNORM, packed, 256, 256, 1, rgba.data(), 0));
        EXPECT_EQ(back, all) << int(packed);
    }
    // Read little-endian, these bytes are 0x8F00. The top nibble, 8, is alpha, and the next
    // nibble, 15, is red. Expanding each nibble by multiplying by 17 gives 0x88 and 0xFF.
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

    // A sentinel fill, so the final check proves that every refused call leaves `out` unchanged.
    out.assign(3, 0xAB);
    EXPECT_FALSE(TC::Convert(out, Format::R16_FLOAT, Format::R8G8B8A8_UNORM, 1, 1, 1, bgr, 0));
    EXPECT_FALSE(TC::Convert(out, Format::B8G8R8A8_UNORM, Format::B8G8R8X8_UNORM, 1, 1, 1, bgr, 0));
    // A null source is refused even though the format pair itself is supported.
    EXPECT_FALSE(TC::Convert(out, Format::L8_UNORM, Format::R8G8B8A8_UNORM, 1, 1, 1, nullptr, 0));
    EXPECT_FALSE(TC::Convert(out, Format::L8_UNORM, Format::R8G8B8A8_UNORM, 4, 1, 1, bgr, 2)); // pitch too short
    EXPECT_EQ(out, std::vector<uint8_t>(3, 0xAB));
}

TEST(TextureConversion, ClearColoursTakeTheRequestedPrecision)
{
    // Expected values follow from 0.5 becoming 127 in 8 bits. Its top 5 bits are 15, and
    // replicating those bits back to 8 bits gives 123. Alpha 0.3 in a single bit becomes 0.
    const float in[4] = {0.5f, 0.5f, 0.5f, 0.3f};
    float out[4] = {9, 9, 9, 9};
    TC::GetConvertedColorFloat(Format::B5G5R5A1_UNORM, Format::R8G8B8A8_UNORM, in, out);
    EXPECT_FLOAT_EQ(out[0], 123.0f / 255.0f);
    EXPECT_FLOAT_EQ(out[1], 123.0f / 255.0f);
    EXPECT_FLOAT_EQ(out[2], 123.0f / 255.0f);
    EXPECT_FLOAT_EQ(out[3], 0.0f);

    // A format with no alpha channel yields an opaque alpha of 1.
    TC::GetConvertedColorFloat(Format::B5G6R5_UNORM, Format::B8G8R8A8_UNORM, in, out);
    EXPECT_FLOAT_EQ(out[1], 125.0f / 255.0f); // 127 in 6 bits is 31, back 125
    EXPECT_FLOAT_EQ(out[3], 1.0f);
    // The top 4 bits of 127 are 7, and 7 times 17 is 119.
    TC::GetConvertedColorFloat(Format::B4G4R4A4_UNORM, Format::R8G8B8A8_UNORM, in, out);
    EXPECT_FLOAT_EQ(out[0], 119.0f / 255.0f);

    // When both formats are the same there is nothing to quantise, so the output array is not
    // written.
    float untouched[4] = {7, 7, 7, 7};
    TC::GetConvertedColorFloat(Format::R8G8B8A8_UNORM, Format::R8G8B8A8_UNORM, in, untouched);
    EXPECT_EQ(untouched[0], 7.0f);
}
TEST(TextureConversion, BC7PartitionTablesAgreeWithTheirAnchors)
{
    // For both 2 and 3 subsets, across all 64 partitions, pixel 0 must fall in subset 0 and each
    // subset's anchor pixel must fall in that same subset.
    for (unsigned subsets : {2u, 3u})
        for (unsigned partition = 0; partition < 64; ++partition)
        {
            EXPECT_EQ(Vodir3DBC7Decoder::PartitionSubset(subsets, partition, 0), 0u);
            for (unsigned subset = 1; subset < subsets; ++subset)
                EXPECT_EQ(Vodir3DBC7Decoder::PartitionSubset(
                              subsets, partition, Vodir3DBC7Decoder::AnchorPixel(subsets, partition, subset)),
                          subset)
                    << subsets << " subsets, partition " << partition;
        }
}

TEST(TextureConversion, BC7BlocksDecode)
{
    uint8_t rgba[64];
    // Mode 6: one subset, 7-bit endpoints with a p-bit each, 4-bit indices (3 for the anchor).
    BlockWriter mode6;
    // The lowest set bit of the mode field selects mode 6. The endpoint fields that follow are red
    // 0x7F/0, green 0/0x7F, blue 0x40/0x40 and alpha 0x7F/0x7F.
    mode6.Put(1u << 6, 7).Put(0x7F, 7).Put(0x00, 7).Put(0x00, 7).Put(0x7F, 7).Put(0x40, 7).Put(0x40, 7);
    // The p-bits are 1 and 0, giving 0x7F becomes 255, 0 becomes 1, 0x40 becomes 129 for endpoint
    // 0, and 0x7F becomes 254, 0x40 becomes 128 for endpoint 1. After the p-bits come the index of
    // pixel 0 (3 bits, as the anchor), pixel 1's index 15 and pixel 2's index 7.
    mode6.Put(0x7F, 7).Put(0x7F, 7).Put(1, 1).Put(0, 1).Put(0, 3).Put(15, 4).Put(7, 4);
    Vodir3DBC7Decoder::DecodeBlock(mode6.Data(), rgba);
    EXPECT_EQ(Pixel(rgba, 0), (std::vector<uint8_t>{255, 1, 129, 255}));
    EXPECT_EQ(Pixel(rgba, 1), (std::vector<uint8_t>{0, 254, 128, 254}));
    // Red is (34 * 255 + 30 * 0 + 32) >> 6 = 135. Green is (34 * 1 + 30 * 254 + 32) >> 6 = 120.
    EXPECT_EQ(Pixel(rgba, 2), (std::vector<uint8_t>{135, 120, 129, 255})); // weight 30 of 64
    EXPECT_EQ(Pixel(rgba, 3), Pixel(rgba, 0));

    // Mode 5 with rotation 1: the alpha channel trades places with red.
    BlockWriter mode5;
    // Mode 5 with rotation 1. Red endpoint 0 is 0x7F, which expands to 255, and the 8-bit alpha
    // endpoints are both 0x20. Every index is zero, so the rotated pixel is red 0x20 with alpha
    // 255.
    mode5.Put(1u << 5, 6).Put(1, 2).Put(0x7F, 7).Put(0, 7).Put(0, 7).Put(0, 7).Put(0, 7).Put(0, 7);
    mode5.Put(0x20, 8).Put(0x20, 8);
    Vodir3DBC7Decoder::DecodeBlock(mode5.Data(), rgba);
    EXPECT_EQ(Pixel(rgba, 5), (std::vector<uint8_t>{0x20, 0, 0, 255}));

    // Mode 1: two subsets; in partition 0 the right half takes the second pair.
    BlockWriter mode1;
    // The value 2 in two bits sets bit 1, which selects mode 1. It is followed by partition 0.
    mode1.Put(2, 2).Put(0, 6);
    // Each channel writes four 6-bit endpoints, two per subset. Subset 0 is red and subset 1 is
    // blue.
    for (unsigned channel = 0; channel < 3; ++channel)
        mode1.Put(channel == 0 ? 0x3F : 0, 6).Put(channel == 0 ? 0x3F : 0, 6).Put(channel == 2 ? 0x3F : 0, 6).Put(
            channel == 2 ? 0x3F : 0, 6);
    mode1.Put(1, 1).Put(1, 1);
    Vodir3DBC7Decoder::DecodeBlock(mode1.Data(), rgba);
    // The 6-bit value 0 with p-bit 1 becomes 1 in 7 bits, and replicating the top bit into 8 bits
    // gives 2.
    EXPECT_EQ(Pixel(rgba, 0), (std::vector<uint8_t>{255, 2, 2, 255})); // 0 with p-bit 1 is 2 of 255
    EXPECT_EQ(Pixel(rgba, 15), (std::vector<uint8_t>{2, 2, 255, 255}));

    // The reserved mode decodes to transparent black.
    const uint8_t reserved[16] = {0, 0xFF, 0xFF, 0xFF};
    // Prefilled with 0xAA so that the all-zero result shows the decoder wrote every byte.
    std::fill(std::begin(rgba), std::end(rgba), 0xAA);
    Vodir3DBC7Decoder::DecodeBlock(reserved, rgba);
    EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 64), std::vector<uint8_t>(64, 0));
}

TEST(TextureConversion, CompressedBlocksExpand)
{
    // BC1: colour 0 red, colour 1 blue; the last pixel takes colour 1. Two slices, each padded by 8 bytes.
    const uint8_t bc1[32] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x40, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                             0xEE, 0x1F, 0x00, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::vector<uint8_t> out;
    // A 3 x 3 image takes one block per slice, clipped to 9 pixels. A slice pitch of 16 skips the
    // padding bytes.
    ASSERT_TRUE(TC::ExpandCompressed(out, Format::BC1_UNORM, Format::B8G8R8A8_UNORM, 3, 3, 2, bc1, 0, 16));
    ASSERT_EQ(out.size(), 3u * 3 * 2 * 4);
    EXPECT_EQ(Pixel(out.data(), 0), (std::vector<uint8_t>{0, 0, 255, 255})); // BGRA
    // Pixel 9 is the first pixel of slice 1.
    EXPECT_EQ(Pixel(out.data(), 9), (std::vector<uint8_t>{255, 0, 0, 255}));  // slice 1 is blue
    ASSERT_TRUE(TC::ExpandCompressed(out, Format::BC1_UNORM, Format::R8G8B8A8_UNORM, 4, 4, 1, bc1, 0, 0));
    EXPECT_EQ(Pixel(out.data(), 15), (std::vector<uint8_t>{0, 0, 255, 255})); // RGBA, blue

    // BC3: alpha 0x80 throughout.
    uint8_t bc3[16] = {0x80, 0x80};
    std::copy(bc1, bc1 + 8, bc3 + 8);
    ASSERT_TRUE(TC::ExpandCompressed(out, Format::BC3_UNORM, Format::B8G8R8A8_UNORM, 4, 4, 1, bc3, 0, 0));
    EXPECT_EQ(Pixel(out.data(), 0), (std::vector<uint8_t>{0, 0, 255, 0x80}));

    // What cannot be expanded here fails and leaves the output alone.
    out.assign(5, 0xAB);
    EXPECT_FALSE(TC::ExpandCompressed(out, Format::BC7_UNORM, Format::B5G6R5_UNORM, 4, 4, 1, bc3, 0, 0));
    EXPECT_FALSE(TC::ExpandCompressed(out, Format::BC6H_UF16, Format::B5G6R5_UNORM, 4, 4, 1, bc3, 0, 0));
    EXPECT_FALSE(TC::ExpandCompressed(out, Format::R8G8B8A8_UNORM, Format::B8G8R8A8_UNORM, 4, 4, 1, bc3, 0, 0));
    // Two BC1 blocks across need 16 bytes per block row, which is more than the row pitch of 8.
    EXPECT_FALSE(TC::ExpandCompressed(out, Format::BC1_UNORM, Format::B8G8R8A8_UNORM, 8, 4, 1, bc1, 8, 0));
    EXPECT_EQ(out, std::vector<uint8_t>(5, 0xAB));
}

TEST(TextureConversion, BC7AndBC6HReencodeIntoDXT5)
{
    // Two BC7 blocks: a mode 6 gradient with alpha, and a mode 1 block of red and blue halves.
    BlockWriter mode6;
    mode6.Put(1u << 6, 7).Put(0x7F, 7).Put(0x00, 7).Put(0x00, 7).Put(0x7F, 7).Put(0x40, 7).Put(0x40, 7);
    // Unlike the earlier mode 6 block, alpha endpoint 1 is 0x30, so alpha forms a gradient as
    // well.
    mode6.Put(0x7F, 7).Put(0x30, 7).Put(1, 1).Put(0, 1).Put(0, 3).Put(15, 4).Put(7, 4);
    BlockWriter mode1;
    mode1.Put(2, 2).Put(0, 6);
    for (unsigned channel = 0; channel < 3; ++channel)
        mode1.Put(channel == 0 ? 0x3F : 0, 6).Put(channel == 0 ? 0x3F : 0, 6).Put(channel == 2 ? 0x3F : 0, 6).Put(
            channel == 2 ? 0x3F : 0, 6);
    mode1.Put(1, 1).Put(1, 1);
    // 7 x 4 pixels in two slices: the second block row of each slice is cut by the width.
    std::vector<uint8_t> bc7;
    // Each slice is 2 blocks wide and 1 block high. The order puts mode6 then mode1 in slice 0,
    // and mode1 then mode6 in slice 1.
    for (const BlockWriter* block : {&mode6, &mode1, &mode1, &mode6})
        bc7.insert(bc7.end(), block->Data(), block->Data() + 16);

    for (const bool highQuality : {false, true})
    {
        SCOPED_TRACE(highQuality);
        std::vector<uint8_t> expected, dxt5, decoded(7 * 4 * 4);
        // The directly expanded RGBA8 result is the reference that each squish-decoded DXT5 slice
        // is compared with.
        ASSERT_TRUE(TC::ExpandCompressed(expected, Format::BC7_UNORM, Format::R8G8B8A8_UNORM, 7, 4, 2, bc7.data(), 0, 0));
        ASSERT_TRUE(
            TC::ExpandCompressed(dxt5, Format::BC7_UNORM, Format::BC3_UNORM, 7, 4, 2, bc7.data(), 0, 0, highQuality));
        // A width of 7 rounds up to 2 blocks, and each DXT5 block takes 16 bytes. Each slice is
        // therefore 32 bytes, which is the offset used at z * 32.
        ASSERT_EQ(dxt5.size(), 2u * 2 * 16); // two blocks a slice
        for (unsigned z = 0; z < 2; ++z)
        {
            squish::DecompressImage(decoded.data(), 7, 4, dxt5.data() + z * 32, squish::kDxt5);
            // DXT5 holds four colours on a line a block: the gradient's bent middle pixel is up to 35 off.
            for (unsigned i = 0; i < 7 * 4 * 4; ++i)
                EXPECT_NEAR(decoded[i], expected[z * 7 * 4 * 4 + i], 40) << "slice " << z << " byte " << i;
        }
    }

    // BC6H only while the factor asks for it; then it comes out opaque.
    BlockWriter bc6h;
    // A 5-bit mode field followed by six 10-bit endpoint fields. Indices stay zero.
    bc6h.Put(3, 5).Put(1000, 10).Put(0, 10).Put(500, 10).Put(1000, 10).Put(0, 10).Put(500, 10);
    std::vector<uint8_t> out(3, 0xAB);
    TC::EnableBC6toDXT5Conversion(0.5f);
    EXPECT_FALSE(TC::ExpandCompressed(out, Format::BC6H_UF16, Format::BC3_UNORM, 4, 4, 1, bc6h.Data(), 0, 0));
    EXPECT_EQ(out, std::vector<uint8_t>(3, 0xAB));
    TC::EnableBC6toDXT5Conversion(1.0f);
    // The result is stored before asserting, so that the factor is reset to -1 even if the
    // assertion then ends the test. Otherwise the setting would carry over into later tests.
    const bool reencoded = TC::ExpandCompressed(out, Format::BC6H_UF16, Format::BC3_UNORM_SRGB, 4, 4, 1, bc6h.Data(), 0, 0);
    TC::EnableBC6toDXT5Conversion(-1.0f);
    ASSERT_TRUE(reencoded);
    ASSERT_EQ(out.size(), 16u);
    std::vector<uint8_t> expected, decoded(64);
    ASSERT_TRUE(TC::ExpandCompressed(expected, Format::BC6H_UF16, Format::R8G8B8A8_UNORM, 4, 4, 1, bc6h.Data(), 0, 0));
    squish::Decompress(decoded.data(), out.data(), squish::kDxt5);
    for (unsigned i = 0; i < 64; ++i)
        EXPECT_NEAR(decoded[i], expected[i], 12) << i;
    // Alpha byte of pixel 0.
    EXPECT_EQ(decoded[3], 255);
}
} // namespace TextureConversionTests
