/*
 * Exercises CImage's loading, probing and saving of image data through its public calls, using
 * fixture files read from a Data folder and a BMP built in memory. Each test loads bytes with
 * CreateFromData or builds a buffer with CreateEmpty, then reads pixels back as 32-bit values in
 * 0xAARRGGBB order through GetImageBuffer. Saving tests write into a per-test folder from
 * NTestFolder and reload the written bytes, so a round trip checks both the writer and the reader.
 * Damaged, truncated and oversized input is expected to fail with kNErrMalformed, never a partial
 * image.
 */
#include "Images/CImage.h"
#include "Testing/NTestFolder.h"

#include "NFileUtilities.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace NativeImageTests
{
// Reads a fixture relative to the working directory; the check is non-fatal, so a missing file
// still returns empty data and the loading assertion that follows reports the failure.
NData Fixture(const char* name)
{
    const NData data = NFileUtilities::GetFileData(NFile(NString("Data/") + name));
    EXPECT_TRUE(data.IsNotEmpty()) << name;
    return data;
}

// Passes only the first length bytes of the data, which lets the damaged-input test truncate a
// fixture without copying it.
NStatus Load(CImage& image, const NData& data, size_t length)
{
    return image.CreateFromData(data.GetData(), unsigned(length));
}

// A 24-bit BMP of 2 x 1 pixels, bottom-up rows padded to 4 bytes.
NData TinyBMP()
{
    const uint8_t header[54] = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1, 0,
                                0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    NData data(sizeof header, header);
    // Each pixel takes three bytes and the row of 6 is padded to 8, so 0x10, 0x20, 0x30 reads back
    // as 0xFF302010 and 0xFF, 0, 0 as 0xFF0000FF.
    const uint8_t pixels[8] = {0x10, 0x20, 0x30, 0xFF, 0x00, 0x00, 0, 0}; // blue, green, red each
    data.AppendData(sizeof pixels, pixels);
    return data;
}

TEST(NativeImage, FixtureLoadsWithItsPixels)
{
    const NData png = Fixture("rgba-3x2.png");
    CImage image;
    ASSERT_EQ(Load(image, png, png.GetSize()), kNoErr);
    EXPECT_EQ(image.GetLayerCount(), 1u);
    // A loaded PNG is expected as a single layer of 32-bit ARGB, whatever the file stores.
    EXPECT_EQ(image.GetFormat(), kIBPixelFormatA8R8G8B8);
    EXPECT_EQ(image.GetWidth(), 3u);
    EXPECT_EQ(image.GetHeight(), 2u);
    EXPECT_EQ(image.GetBitsPerPixel(), 32);
    const CImageBuffer& buffer = image.GetImageBuffer();
    // The second pixel keeps green at 0xFF while alpha is 0x80, so loaded pixels are expected
    // unscaled by their alpha.
    const uint32_t expected[2][3] = {{0xFFFF0000, 0x8000FF00, 0xFF0000FF}, {0xFFFFFFFF, 0x00000000, 0xFF804020}};
    for (uint32_t y = 0; y < 2; ++y)
    {
        for (uint32_t x = 0; x < 3; ++x)
            EXPECT_EQ(buffer.GetPixel(x, y), expected[y][x]) << x << "," << y;
    }
    // at() throws if the key is absent, which fails the test rather than comparing an empty value.
    EXPECT_EQ(image.GetMetaData().at(kCImageMetaDataSRGBIntent).GetStdString(), "0");

    CImage palette;
    const NData indexed = Fixture("palette-2x1.png");
    ASSERT_EQ(Load(palette, indexed, indexed.GetSize()), kNoErr);
    // Indexed colours expand to ARGB; the second entry has alpha 0 yet keeps its colour bytes.
    EXPECT_EQ(palette.GetImageBuffer().GetPixel(0, 0), 0xFF0A141Eu);
    EXPECT_EQ(palette.GetImageBuffer().GetPixel(1, 0), 0x00C86432u);
}

TEST(NativeImage, OtherFormatsAndFrames)
{
    const NData bmp = TinyBMP();
    CImage image;
    ASSERT_EQ(Load(image, bmp, bmp.GetSize()), kNoErr);
    EXPECT_EQ(image.GetImageBuffer().GetPixel(0, 0), 0xFF302010u);
    EXPECT_EQ(image.GetImageBuffer().GetPixel(1, 0), 0xFF0000FFu);
    CImage::ImageProperties properties;
    // The probe reports the 32-bit in-memory layout, not the file's 24-bit rows: rowBytes is 2
    // pixels times 4 bytes, giving 8.
    ASSERT_EQ(CImage::ImagePropertiesFromDataInMemory(properties, bmp.GetData(), unsigned(bmp.GetSize())), kNoErr);
    EXPECT_EQ(properties.width, 2u);
    EXPECT_EQ(properties.bitsPerPixel, 32u);
    EXPECT_EQ(properties.rowBytes, 8u);

    // One layer per frame, the last one current.
    const NData gif = Fixture("two-frames-1x1.gif");
    CImage frames;
    ASSERT_EQ(Load(frames, gif, gif.GetSize()), kNoErr);
    EXPECT_EQ(frames.GetLayerCount(), 2u);
    // After loading, the last frame is current, so its pixel is what GetImageBuffer returns.
    EXPECT_EQ(frames.GetCurrentLayerIndex(), 1u);
    EXPECT_EQ(frames.GetImageBuffer().GetPixel(0, 0), 0xFF0000FFu);
    // Changing the current layer changes which buffer GetImageBuffer hands back.
    frames.SetCurrentLayerIndex(0);
    EXPECT_EQ(frames.GetImageBuffer().GetPixel(0, 0), 0xFFFF0000u);
}

TEST(NativeImage, DamagedInputFailsCleanly)
{
    const NData png = Fixture("rgba-3x2.png");
    ASSERT_GT(png.GetSize(), 40u);
    // Cuts run from inside the 8-byte signature, through the header, to one byte short of the end;
    // every length must fail in both the loader and the probe.
    for (size_t length : {size_t(1), size_t(8), size_t(20), size_t(40), png.GetSize() - 13, png.GetSize() - 1})
    {
        CImage image;
        EXPECT_EQ(Load(image, png, length), kNErrMalformed) << length;
        CImage::ImageProperties properties;
        EXPECT_EQ(CImage::ImagePropertiesFromDataInMemory(properties, png.GetData(), unsigned(length)), kNErrMalformed);
    }
    // A header that claims more than the limits allow.
    NData huge(png);
    const uint8_t width[4] = {0x00, 0x01, 0x00, 0x00}; // 65536
    // Offset 16 is the width field of the PNG header chunk, stored big-endian, so these bytes set
    // a width of 65536.
    std::memcpy(huge.GetMutableData(16), width, 4);
    CImage image;
    EXPECT_EQ(Load(image, huge, huge.GetSize()), kNErrMalformed);
    const char text[] = "not an image at all";
    // sizeof includes the terminating NUL, so 20 bytes are passed.
    EXPECT_EQ(image.CreateFromData(text, sizeof text), kNErrMalformed);
    EXPECT_EQ(image.CreateFromData(nullptr, 0), kNErrMalformed);
}

// Supplies Child() paths inside a folder owned by the fixture.
class NativeImageFiles : public NTestFolder
{
};

TEST_F(NativeImageFiles, PNGRoundTrip)
{
    const NData png = Fixture("rgba-3x2.png");
    CImage original;
    ASSERT_EQ(Load(original, png, png.GetSize()), kNoErr);
    const NFile file = Child("saved.jpg");
    // The type string names JPEG, yet the test expects PNG bytes in the file.
    ASSERT_EQ(original.SaveToFile(file, "public.jpeg", nullptr, false), kNoErr);
    const NData saved = NFileUtilities::GetFileData(file);
    ASSERT_GE(saved.GetSize(), 8u);
    EXPECT_EQ(std::memcmp(saved.GetData(), "\x89PNG", 4), 0);

    CImage reloaded;
    ASSERT_EQ(Load(reloaded, saved, saved.GetSize()), kNoErr);
    ASSERT_EQ(reloaded.GetWidth(), 3u);
    ASSERT_EQ(reloaded.GetHeight(), 2u);
    for (uint32_t y = 0; y < 2; ++y)
    {
        for (uint32_t x = 0; x < 3; ++x)
            EXPECT_EQ(reloaded.GetImageBuffer().GetPixel(x, y), original.GetImageBuffer().GetPixel(x, y));
    }

    NData opaque;
    // With the flag set, alpha is forced to 0xFF and colour is left as is: 0x8000FF00 becomes
    // 0xFF00FF00.
    ASSERT_EQ(original.CopyAsPNGData(opaque, true), kNoErr);
    ASSERT_EQ(Load(reloaded, opaque, opaque.GetSize()), kNoErr);
    EXPECT_EQ(reloaded.GetImageBuffer().GetPixel(1, 0), 0xFF00FF00u);
}

TEST_F(NativeImageFiles, DepthsThatPNGTakes)
{
    // 24-bit pixels are stored blue first and saved in their true colours.
    CImage rgb;
    // Bytes go blue, green, red, so the first pixel 0x10, 0x20, 0x30 must reload as 0xFF302010.
    const uint8_t bgr[6] = {0x10, 0x20, 0x30, 0x01, 0x02, 0x03};
    ASSERT_EQ(rgb.CreateFromData(2, 1, kIBPixelFormatR8G8B8, 6, bgr), kNoErr);
    NData png;
    ASSERT_EQ(rgb.CopyAsPNGData(png, false), kNoErr);
    CImage back;
    ASSERT_EQ(Load(back, png, png.GetSize()), kNoErr);
    EXPECT_EQ(back.GetImageBuffer().GetPixel(0, 0), 0xFF302010u);

    // 64-bit: 16 bits per channel, reduced to 8 on reading.
    CImage wide;
    ASSERT_EQ(wide.CreateEmpty(NRectangleT<float>(0, 0, 1, 1), 64, 1), kNoErr);
    const uint16_t channels[4] = {0xFFFF, 0x8080, 0x0000, 0xFFFF};
    // Both 0xFFFF and 0x8080 read the same in either byte order, so the buffer holds the same
    // channels on any host.
    std::memcpy(wide.GetImageBuffer().GetData(), channels, 8);
    ASSERT_EQ(wide.CopyAsPNGData(png, false), kNoErr);
    ASSERT_EQ(Load(back, png, png.GetSize()), kNoErr);
    // Channels keep their high byte: 0xFFFF, 0x8080, 0x0000, 0xFFFF give red 0xFF, green 0x80,
    // blue 0x00 and alpha 0xFF, that is 0xFFFF8000.
    EXPECT_EQ(back.GetImageBuffer().GetPixel(0, 0), 0xFFFF8000u);

    // 16-bit pixels go through 32-bit ones.
    CImage sixteen;
    ASSERT_EQ(sixteen.CreateEmpty(NRectangleT<float>(0, 0, 2, 2), 16, 1), kNoErr);
    EXPECT_EQ(sixteen.GetFormat(), kIBPixelFormatA1R5G5B5);
    // Pure red with full alpha survives the 1-5-5-5 packing exactly, so it can be compared after
    // the round trip.
    sixteen.GetImageBuffer().SetPixel(1, 1, 0xFFFF0000u);
    ASSERT_EQ(sixteen.SaveToFile(Child("sixteen.png"), "public.png", nullptr, false), kNoErr);
    const NData saved = NFileUtilities::GetFileData(Child("sixteen.png"));
    ASSERT_EQ(Load(back, saved, saved.GetSize()), kNoErr);
    EXPECT_EQ(back.GetImageBuffer().GetPixel(1, 1), 0xFFFF0000u);
    // An untouched pixel reloads as 0, alpha included, so CreateEmpty zeroes the buffer.
    EXPECT_EQ(back.GetImageBuffer().GetPixel(0, 1), 0u);

    // Nothing to save: no file.
    CImage empty;
    EXPECT_EQ(empty.SaveToFile(Child("no.png"), "public.png", nullptr, false), kNErrNotSupported);
    EXPECT_FALSE(Child("no.png").Exists());
}

TEST(NativeImage, LayersBuffersAndFill)
{
    const uint16_t pixels[2][3] = {{0x001F, 0x07E0, 0xEEEE}, {0xF800, 0xFFFF, 0xEEEE}};
    CImage image;
    // The source rows are 6 bytes apart, with the 0xEEEE words skipped, while the image packs 2
    // pixels of 2 bytes into 4-byte rows.
    ASSERT_EQ(image.CreateFromData(2, 2, kIBPixelFormatR5G6B5, 6, pixels), kNoErr);
    EXPECT_EQ(image.GetRowBytes(), 4u);
    EXPECT_EQ(image.GetByteSize(), 8u);
    // 0xF800 sets every red bit in R5G6B5, so the second row's first pixel reads as opaque red
    // 0xFFFF0000.
    EXPECT_EQ(image.GetImageBuffer().GetPixel(0, 1), 0xFFFF0000u);

    image.SetLayerCount(2);
    // After the layer count changes, the current buffer holds no data.
    EXPECT_EQ(image.GetImageBuffer().GetData(), nullptr);

    CImage filled;
    ASSERT_EQ(filled.CreateEmpty(NRectangleT<float>(0, 0, 2, 1), 32, 1), kNoErr);
    filled.FillColor(NColor(1.0f, 0.0f, 0.0f, 0.5f));
    // Red 1.0 at alpha 0.5 is stored as red 0x80 under alpha 0x80.
    EXPECT_EQ(filled.GetImageBuffer().GetPixel(1, 0), 0x80800000u); // premultiplied
    // An area of this size cannot be allocated, so the call reports kNErrMemory instead of
    // building a buffer.
    EXPECT_EQ(filled.CreateEmpty(NRectangleT<float>(0, 0, 1e12f, 1e12f), 32, 1), kNErrMemory);
}
} // namespace NativeImageTests
