/*
 * Checks CImageBuffer's conversions between stored pixels and 32-bit colours in both directions
 * for the listed formats, plus monochrome and palette pixels, float ranges, the 64-bit paths,
 * copies into other formats and orderings, and single-pixel access and clearing. The main test
 * walks a table of one-pixel cases through the static GetPixels and SetPixels. The others build
 * small CImageBuffer objects over local arrays and check both returned values and the memory
 * around them, with 0xEE, 0x77 or 0x5A fill bytes showing what was left untouched.
 */
#include "Images/CImageBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace PixelFormatTests
{
using Bytes = std::vector<uint8_t>;

// One table row: a single pixel checked three ways, reading stored, writing written and, when
// survives is set, a write followed by a read.
struct FormatCase
{
    IBPixelFormat format;
    Bytes stored;              // one pixel as it sits in memory
    uint32_t read;             // what GetPixels makes of it
    uint32_t written;          // a colour to write
    std::optional<Bytes> writes; // what SetPixels makes of it; none when the format is not written
    std::optional<uint32_t> survives; // a colour that reads back unchanged after a write
};

// Gives the float's bytes in native order, so R32F rows can hold exact float values.
Bytes Float32(float value)
{
    Bytes bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// Colours keep alpha in the top byte: A8 stores 0x80 and reads 0x80000000, and A8R8G8B8 bytes 44
// 33 22 11 read as 0x11223344, first byte lowest. X8 formats read the top byte as FF and write 00
// into the unused byte. A1R5G5B5 with the top bit clear reads alpha 0, yet writing alpha 0x01 sets
// that bit. Rows with no writes expect SetPixels to leave the target untouched; kIBPixelFormatNone
// and the unnamed value 36 both read 0.
const FormatCase kCases[] = {
    {kIBPixelFormatR8, {0x40}, 0xFF404040, 0xFF404040, std::nullopt, std::nullopt},
    {kIBPixelFormatA8, {0x80}, 0x80000000, 0x80FFFFFF, Bytes{0x80}, 0x80000000},
    {kIBPixelFormatL8, {0x40}, 0xFF404040, 0xFF404040, Bytes{0x40}, 0xFF404040},
    // Luminance low, alpha high, written the way it is read.
    {kIBPixelFormatA8L8, {0xFF, 0x80}, 0x80FF0000, 0x80FF0000, Bytes{0xFF, 0x80}, 0x80FF0000},
    // Alpha from the high byte; written as 0 whatever the colour.
    {kIBPixelFormatA16, {0x34, 0x12}, 0x12000000, 0xFFFFFFFF, Bytes{0x00, 0x00}, std::nullopt},
    {kIBPixelFormatL16, {0x00, 0xAB}, 0xFFABABAB, 0xFFABABAB, Bytes{0x00, 0xAB}, 0xFFABABAB},
    {kIBPixelFormatV8U8, {0x11, 0x22}, 0x00001122, 0xFFFFFFFF, std::nullopt, std::nullopt},
    {kIBPixelFormatR16F, {0x00, 0x3C}, 0, 0xFFFFFFFF, std::nullopt, std::nullopt},
    // Floor, not rounding: 0x80 is 7 in 4 bits.
    {kIBPixelFormatA4R4G4B4, {0x77, 0xF7}, 0xFF777777, 0xFF808080, Bytes{0x77, 0xF7}, 0xFF777777},
    // The unused nibble reads as alpha 0.
    {kIBPixelFormatX4R4G4B4, {0x77, 0xF7}, 0x00777777, 0xFF808080, Bytes{0x77, 0x07}, std::nullopt},
    {kIBPixelFormatA1R5G5B5, {0xFF, 0x7F}, 0x00FFFFFF, 0xFFFFFFFF, Bytes{0xFF, 0xFF}, 0xFFFFFFFF},
    {kIBPixelFormatA1R5G5B5, {0x00, 0x80}, 0xFF000000, 0x01000000, Bytes{0x00, 0x80}, 0xFF000000},
    {kIBPixelFormatX1R5G5B5, {0xFF, 0x7F}, 0xFFFFFFFF, 0xFFFFFFFF, Bytes{0xFF, 0x7F}, 0xFFFFFFFF},
    {kIBPixelFormatR5G6B5, {0xFF, 0xFF}, 0xFFFFFFFF, 0xFFFFFFFF, Bytes{0xFF, 0xFF}, 0xFFFFFFFF},
    // 5-bit 16 expands to 131; 131 reduces back to 15.
    {kIBPixelFormatR5G6B5, {0x00, 0x80}, 0xFF830000, 0xFF830000, Bytes{0x00, 0x78}, 0xFF000000},
    {kIBPixelFormatR8G8B8, {0x01, 0x02, 0x03}, 0xFF030201, 0xFF030201, Bytes{0x01, 0x02, 0x03}, 0xFF030201},
    {kIBPixelFormatV16U16, {1, 2, 3, 4}, 0, 0xFFFFFFFF, std::nullopt, std::nullopt},
    {kIBPixelFormatQ8W8V8U8, {1, 2, 3, 4}, 0, 0xFFFFFFFF, std::nullopt, std::nullopt},
    {kIBPixelFormatG16R16, {1, 2, 3, 4}, 0, 0xFFFFFFFF, std::nullopt, std::nullopt},
    {kIBPixelFormatG16R16F, {1, 2, 3, 4}, 0, 0xFFFFFFFF, std::nullopt, std::nullopt},
    // A run of one has no range: black.
    {kIBPixelFormatR32F, Float32(0.5f), 0xFF000000, 0xFF330000, Float32(0.2f), std::nullopt},
    {kIBPixelFormatA8R8G8B8, {0x44, 0x33, 0x22, 0x11}, 0x11223344, 0x11223344, Bytes{0x44, 0x33, 0x22, 0x11},
     0x11223344},
    {kIBPixelFormatX8R8G8B8, {0x44, 0x33, 0x22, 0x11}, 0xFF223344, 0x11223344, Bytes{0x44, 0x33, 0x22, 0x00},
     0xFF223344},
    {kIBPixelFormatR8G8B8A8, {0x11, 0x44, 0x33, 0x22}, 0x11223344, 0x11223344, Bytes{0x11, 0x44, 0x33, 0x22},
     0x11223344},
    {kIBPixelFormatR8G8B8X8, {0x99, 0x44, 0x33, 0x22}, 0xFF223344, 0x11223344, Bytes{0x00, 0x44, 0x33, 0x22},
     0xFF223344},
    {kIBPixelFormatA8B8G8R8, {0x22, 0x33, 0x44, 0x11}, 0x11223344, 0x11223344, Bytes{0x22, 0x33, 0x44, 0x11},
     0x11223344},
    {kIBPixelFormatX8B8G8R8, {0x22, 0x33, 0x44, 0x99}, 0xFF223344, 0x11223344, Bytes{0x22, 0x33, 0x44, 0x00},
     0xFF223344},
    {kIBPixelFormatQ16W16V16U16, Bytes(8, 0x7F), 0, 0xFFFFFFFF, std::nullopt, std::nullopt},
    {kIBPixelFormatA16B16G16R16, {0x00, 0x22, 0x00, 0x33, 0x00, 0x44, 0x00, 0x11}, 0x11223344, 0xFFFFFFFF,
     std::nullopt, std::nullopt},
    // Halves red, green, blue, alpha in memory: 1.0, 0.5, 0, 1.0.
    {kIBPixelFormatA16B16G16R16F, {0x00, 0x3C, 0x00, 0x38, 0x00, 0x00, 0x00, 0x3C}, 0xFFFF8000, 0xFFFF0000,
     Bytes{0x00, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3C}, 0x80402010},
    {kIBPixelFormatG32R32F, Bytes(8, 0x3F), 0, 0xFFFFFFFF, std::nullopt, std::nullopt},
    {kIBPixelFormatA32B32G32R32,
     {0, 0, 0x22, 0, 0, 0, 0x33, 0, 0, 0, 0x44, 0, 0, 0, 0x11, 0},
     0x11223344, 0xFFFFFFFF, std::nullopt, std::nullopt},
    {kIBPixelFormatD24S8Depth, {0x00, 0x00, 0xAB, 0x7F}, 0xABABABAB, 0xFFFFFFFF, std::nullopt, std::nullopt},
    {kIBPixelFormatD24S8Stencil, {0x00, 0x00, 0x00, 0x7F}, 0x7FFFFFFF, 0xFFFFFFFF, std::nullopt, std::nullopt},
    {kIBPixelFormatNone, {0x12}, 0, 0xFFFFFFFF, std::nullopt, std::nullopt},
    {IBPixelFormat(36), {0x12}, 0, 0xFFFFFFFF, std::nullopt, std::nullopt},
};

TEST(PixelFormat, EachFormatReadsWritesAndRoundTrips)
{
    for (const FormatCase& format : kCases)
    {
        SCOPED_TRACE(testing::Message() << "format " << format.format);
        // Seeded with a pattern so a format whose GetPixels left the output untouched fails even
        // where 0 is expected.
        uint32_t colour = 0x5A5A5A5A;
        CImageBuffer::GetPixels(format.stored.data(), format.format, 1, &colour);
        EXPECT_EQ(colour, format.read);

        // At least one byte, since value 36 and some other formats report size 0 and the
        // comparison still needs one byte plus the guard.
        const size_t size = std::max<size_t>(CImageBuffer::GetPixelSize(format.format), 1);
        Bytes target(size + 1, 0xEE); // one guard byte past the pixel
        CImageBuffer::SetPixels(target.data(), format.format, 1, &format.written);
        // Formats that are not written expect every byte still 0xEE, and the guard appended next
        // must survive in all cases.
        Bytes expected = format.writes.value_or(Bytes(size, 0xEE));
        expected.push_back(0xEE);
        EXPECT_EQ(target, expected);

        if (format.survives)
        {
            // A fresh zeroed pixel, so the round trip does not depend on the earlier write.
            Bytes pixel(size, 0);
            CImageBuffer::SetPixels(pixel.data(), format.format, 1, &*format.survives);
            uint32_t back = 0;
            CImageBuffer::GetPixels(pixel.data(), format.format, 1, &back);
            EXPECT_EQ(back, *format.survives);
        }
    }
}

TEST(PixelFormat, PixelSizesAndBufferNumbers)
{
    // Mono1 packs several pixels per byte and reports 0 bytes per pixel, as does the unnamed value
    // 36.
    EXPECT_EQ(CImageBuffer::GetPixelSize(kIBPixelFormatMono1), 0u);
    EXPECT_EQ(CImageBuffer::GetPixelSize(kIBPixelFormatR8G8B8), 3u);
    EXPECT_EQ(CImageBuffer::GetPixelSize(kIBPixelFormatA32B32G32R32F), 16u);
    EXPECT_EQ(CImageBuffer::GetPixelSize(IBPixelFormat(36)), 0u);
    uint8_t memory[4] = {};
    const CImageBuffer halfFloat(1, 1, kIBPixelFormatG16R16F, 4, memory);
    EXPECT_EQ(halfFloat.GetPixelBytes(), 0u);
    const CImageBuffer r32f(1, 1, kIBPixelFormatR32F, 4, memory);
    EXPECT_TRUE(r32f.HasFloatComponents());
    const CImageBuffer argb1555(1, 1, kIBPixelFormatA1R5G5B5, 2, memory);
    EXPECT_TRUE(argb1555.HasAlpha(0));
    EXPECT_FALSE(argb1555.HasAlpha(2));
    // Expansion tables for 5- and 6-bit channels: 16 × 255 / 31 is 131.6, taken down to 131, and
    // 21 × 255 / 63 is exactly 85; the R5G6B5 rows rely on the first.
    EXPECT_EQ(CImageBuffer::mTable5To8[16], 131);
    EXPECT_EQ(CImageBuffer::mTable6To8[21], 85);
}

TEST(PixelFormat, MonochromeAndPalette)
{
    // Pixels come from the most significant bit down: 1 reads white, 0 black.
    const uint8_t bits[] = {0b10100000};
    uint32_t colours[3];
    CImageBuffer::GetPixels(bits, kIBPixelFormatMono1, 3, colours);
    EXPECT_EQ(colours[0], 0xFFFFFFFFu);
    EXPECT_EQ(colours[1], 0xFF000000u);
    const uint32_t palette[2] = {0xFF112233, 0xFF445566};
    // With a two-entry palette the mapping flips: a set bit gives palette[0] and a clear bit
    // palette[1].
    CImageBuffer::GetPixels(bits, kIBPixelFormatMono1, 3, colours, 2, palette);
    EXPECT_EQ(colours[0], palette[0]);
    EXPECT_EQ(colours[1], palette[1]);

    uint8_t written[1] = {0b01011111};
    const uint32_t values[3] = {0x12345678, 0xFF000000, 0xFFFFFFFF};
    // Only the top three bits change, to 1, 0, 1: the non-black 0x12345678 and white write 1,
    // black writes 0, and the low five bits keep their 1s.
    CImageBuffer::SetPixels(written, kIBPixelFormatMono1, 3, values);
    EXPECT_EQ(written[0], 0b10111111);

    uint8_t row[2] = {0, 0};
    CImageBuffer mono(10, 1, kIBPixelFormatMono1, 2, row);
    // In a 10-pixel row, pixel 9 is the second bit of the second byte, 0b01000000.
    mono.SetPixel(9, 0, 0xFFFFFFFF);
    EXPECT_EQ(row[1], 0b01000000);
    EXPECT_EQ(mono.GetPixel(9, 0), 0xFFFFFFFFu);
    EXPECT_EQ(mono.GetPixel(8, 0), 0xFF000000u);

    // Indexed: the last equal entry wins, a colour in no entry keeps the old index.
    const uint32_t indexed[3] = {0xFF0000FF, 0xFF00FF00, 0xFF00FF00};
    uint8_t indices[3] = {9, 9, 9};
    const uint32_t wanted[3] = {0xFF00FF00, 0xFFABCDEF, 0xFF0000FF};
    // Green matches entries 1 and 2 and gets 2; the unmatched colour leaves index 9; blue gets 0.
    CImageBuffer::SetPixels(indices, kIBPixelFormatP8, 3, wanted, 3, indexed);
    EXPECT_EQ(indices[0], 2);
    EXPECT_EQ(indices[1], 9);
    EXPECT_EQ(indices[2], 0);
    // Index 9 lies past the three entries and reads as 0.
    CImageBuffer::GetPixels(indices, kIBPixelFormatP8, 3, colours, 3, indexed);
    EXPECT_EQ(colours[0], 0xFF00FF00u);
    EXPECT_EQ(colours[1], 0u); // beyond the palette
    EXPECT_EQ(colours[2], 0xFF0000FFu);
}

TEST(PixelFormat, FloatRanges)
{
    const float values[] = {0.0f, 0.5f, 1.0f, NAN, INFINITY};
    uint32_t colours[5];
    // Without a given range the run's own finite values set it, 0 to 1 here, so 0.5 gives 0x80
    // while NaN and infinity read black.
    CImageBuffer::GetPixels(values, kIBPixelFormatR32F, 5, colours);
    EXPECT_EQ(colours[0], 0xFF000000u);
    EXPECT_EQ(colours[1], 0xFF808080u);
    EXPECT_EQ(colours[2], 0xFFFFFFFFu);
    EXPECT_EQ(colours[3], 0xFF000000u);
    EXPECT_EQ(colours[4], 0xFF000000u);
    // An explicit range of 0 to 2 puts 1.0 in the middle, 0x80.
    CImageBuffer::GetPixels(values, kIBPixelFormatR32F, 3, colours, 0, nullptr, 0.0f, 2.0f);
    EXPECT_EQ(colours[2], 0xFF808080u);
    const float none[] = {NAN, NAN};
    // All NaN leaves no range, so every pixel reads black.
    CImageBuffer::GetPixels(none, kIBPixelFormatR32F, 2, colours);
    EXPECT_EQ(colours[1], 0xFF000000u);

    // One range for red, green and blue, another for alpha.
    const float rgba[] = {0.0f, 2.0f, 4.0f, 10.0f, 4.0f, NAN, 0.0f, 20.0f};
    // Memory holds red, green, blue, alpha. The colour range over both pixels is 0 to 4: pixel 0's
    // 0, 2, 4 give red 0, green 0x80, blue 0xFF, and its alpha 10 is the bottom of the alpha range
    // 10 to 20. Pixel 1 gives red 0xFF, NaN green 0, blue 0, alpha 0xFF.
    CImageBuffer::GetPixels(rgba, kIBPixelFormatA32B32G32R32F, 2, colours);
    EXPECT_EQ(colours[0], 0x000080FFu);
    EXPECT_EQ(colours[1], 0xFFFF0000u);
    const float flatAlpha[] = {0.0f, 1.0f, 1.0f, 5.0f};
    // A single alpha value has no range and reads 0, while colours 0, 1, 1 span 0 to 1.
    CImageBuffer::GetPixels(flatAlpha, kIBPixelFormatA32B32G32R32F, 1, colours);
    EXPECT_EQ(colours[0], 0x0000FFFFu);
}

TEST(PixelFormat, SixtyFourBitPaths)
{
    const uint16_t g16r16[2] = {0x1234, 0xABCD};
    uint64_t wide = 0;
    // The expected value has 0xFFFF in the lowest 16 bits, the first stored word above it, the
    // second above that and 0 in the top 16 bits; SetPixels64 must put both words back.
    CImageBuffer::GetPixels64(g16r16, kIBPixelFormatG16R16, 1, &wide);
    EXPECT_EQ(wide, 0xFFFFull | (0x1234ull << 16) | (0xABCDull << 32));
    uint16_t back[2] = {};
    CImageBuffer::SetPixels64(back, kIBPixelFormatG16R16, 1, &wide);
    EXPECT_EQ(back[0], 0x1234);
    EXPECT_EQ(back[1], 0xABCD);

    // Halves red, green, blue, alpha, as the 32-bit path reads them.
    const uint16_t halves[4] = {0x3C00, 0x3800, 0x0000, 0x7E00}; // 1, 0.5, 0, NaN
    CImageBuffer::GetPixels64(halves, kIBPixelFormatA16B16G16R16F, 1, &wide);
    EXPECT_EQ(wide, 0xFFFFull | (0xFFFFull << 16) | (0x8000ull << 32));
    uint32_t argb = 0;
    CImageBuffer::SetPixels64(&argb, kIBPixelFormatA8R8G8B8, 1, &wide);
    // The same colour the table's A16B16G16R16F row reads, though alpha is NaN here rather than
    // 1.0: each 16-bit channel keeps its high byte.
    EXPECT_EQ(argb, 0xFFFF8000u);
    uint32_t untouched = 0x5A5A5A5A;
    // SetPixels64 is expected to leave an A16 target as it was.
    CImageBuffer::SetPixels64(&untouched, kIBPixelFormatA16, 1, &wide);
    EXPECT_EQ(untouched, 0x5A5A5A5Au);
}

TEST(PixelFormat, CopyPixelsToBuffer)
{
    // Two rows of two pixels, with padding at each row's end.
    uint8_t pixels[2][12] = {{1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE, 0xEE, 0xEE},
                             {9, 10, 11, 12, 13, 14, 15, 16, 0xEE, 0xEE, 0xEE, 0xEE}};
    // Rows are 12 bytes apart: two 4-byte pixels and 4 padding bytes.
    const CImageBuffer buffer(2, 2, kIBPixelFormatA8R8G8B8, 12, &pixels[0][0]);

    uint8_t same[16];
    // The copy is packed: 16 bytes, with the padding left out.
    EXPECT_EQ(buffer.CopyPixelsToBuffer(kIBPixelFormatA8R8G8B8, same, sizeof same, kIBPixelOrderingNative), 16u);
    EXPECT_EQ(std::memcmp(same, pixels[0], 8), 0);
    EXPECT_EQ(std::memcmp(same + 8, pixels[1], 8), 0);

    uint8_t shortOne[11];
    std::memset(shortOne, 0x77, sizeof shortOne);
    // R8G8B8 needs 2 × 2 × 3 = 12 bytes; with only 11 the call reports 12 and writes nothing.
    EXPECT_EQ(buffer.CopyPixelsToBuffer(kIBPixelFormatR8G8B8, shortOne, sizeof shortOne, kIBPixelOrderingNative), 12u);
    EXPECT_EQ(shortOne[0], 0x77);
    EXPECT_EQ(shortOne[10], 0x77);

    uint8_t rgb[12];
    // Reversed R8G8B8 takes each pixel's first three bytes backwards: 1, 2, 3 becomes 3, 2, 1, and
    // byte 4 is dropped.
    EXPECT_EQ(buffer.CopyPixelsToBuffer(kIBPixelFormatR8G8B8, rgb, sizeof rgb, kIBPixelOrderingReversed), 12u);
    const uint8_t expectedRGB[12] = {3, 2, 1, 7, 6, 5, 11, 10, 9, 15, 14, 13};
    EXPECT_EQ(std::memcmp(rgb, expectedRGB, 12), 0);

    // Reversed R8G8B8A8 is A8B8G8R8 with no byte reversal.
    uint8_t abgr[16];
    buffer.CopyPixelsToBuffer(kIBPixelFormatR8G8B8A8, abgr, sizeof abgr, kIBPixelOrderingReversed);
    EXPECT_EQ(abgr[0], 3);
    EXPECT_EQ(abgr[3], 4);
    uint8_t reversed[16];
    // Reversed A8R8G8B8 turns all four bytes round: 1, 2, 3, 4 becomes 4, 3, 2, 1.
    buffer.CopyPixelsToBuffer(kIBPixelFormatA8R8G8B8, reversed, sizeof reversed, kIBPixelOrderingReversed);
    EXPECT_EQ(reversed[0], 4);
    EXPECT_EQ(reversed[3], 1);
}

TEST(PixelFormat, SinglePixelsAndClearing)
{
    uint16_t pixels[2][3] = {};
    // Rows of three 16-bit words, 6 bytes apart: two pixels and one padding word each.
    CImageBuffer buffer(2, 2, kIBPixelFormatR5G6B5, 6, &pixels[0][0]);
    buffer.SetPixel(1, 1, 0xFFFFFFFF);
    buffer.SetPixel(2, 0, 0xFFFFFFFF); // outside: ignored
    EXPECT_EQ(pixels[1][1], 0xFFFF);
    EXPECT_EQ(pixels[0][2], 0);
    EXPECT_EQ(buffer.GetPixel(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(buffer.GetPixel(0, 2), 0u);

    // Blue 0xFF becomes 0x1F in the low five bits, and red and green 0 leave the rest clear.
    buffer.ClearImage(0xFF0000FF);
    EXPECT_EQ(pixels[0][0], 0x001F);
    EXPECT_EQ(pixels[1][1], 0x001F);
    EXPECT_EQ(pixels[0][2], 0); // the padding stays

    // Built over const memory; the copy keeps that, so clearing and setting through it leave
    // pixels unchanged.
    const CImageBuffer readOnly(2, 2, kIBPixelFormatR5G6B5, 6, static_cast<const void*>(&pixels[0][0]));
    CImageBuffer copy = readOnly;
    copy.ClearImage(0);
    copy.SetPixel(0, 0, 0);
    EXPECT_EQ(pixels[0][0], 0x001F);

    float r32f = 7.0f;
    const CImageBuffer single(1, 1, kIBPixelFormatR32F, 4, &r32f);
    // One float gives no range, so 7.0 reads black.
    EXPECT_EQ(single.GetPixel(0, 0), 0xFF000000u);
    uint32_t nothing = 0x5A5A5A5A;
    // A count of 0 writes nothing.
    CImageBuffer::GetPixels(pixels, kIBPixelFormatR5G6B5, 0, &nothing);
    EXPECT_EQ(nothing, 0x5A5A5A5Au);
}
} // namespace PixelFormatTests
