/*
 * Tests how images convert to and from the 2D graphics library. It covers reading a CGImage in
 * several pixel layouts into 32-bit ARGB, handing stored pixels out as a CGImage with matching
 * bitmap info, drawing through a bitmap context that shares the image's pixels, and wrapping data
 * blocks in data providers. The fixture records the library's live-object count before each test
 * and requires the same count afterwards, so any object a conversion makes and does not release
 * fails the test. Image builds a source image from raw bytes for one layout, then drops its own
 * references to the data, colour space and provider, which the image holds.
 */
#include "Images/CCoreGraphicsUtilities.h"
#include "Images/CImage.h"

#include "CFData.h"
#include "CGColorSpace.h"
#include "CGContext.h"
#include "CGDataProvider.h"
#include "CGImage.h"
#include "CGTestControls.h"
#include "NFileUtilities.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace NativeImageCoreGraphicsTests
{
// Every test gives back every 2D graphics object it made.
class NativeImageGraphics : public ::testing::Test
{
  protected:
    void SetUp() override { live = CGTestControls::GetLiveObjectCount(); }
    void TearDown() override { EXPECT_EQ(CGTestControls::GetLiveObjectCount(), live); }

    // Height is derived as the byte count over the row size: one 24-bit pixel gives 3-byte rows,
    // so 3 bytes make one row.
    static CGImageRef Image(const std::vector<uint8_t>& bytes, size_t width, size_t bpc, size_t bpp, CGBitmapInfo info)
    {
        CFDataRef data = CFDataCreate(kCFAllocatorDefault, bytes.data(), CFIndex(bytes.size()));
        CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
        CFRelease(data);
        CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
        const size_t rowBytes = width * bpp / 8;
        CGImageRef image = CGImageCreate(width, bytes.size() / rowBytes, bpc, bpp, rowBytes, space, info, provider,
                                         nullptr, false, kCGRenderingIntentDefault);
        CGColorSpaceRelease(space);
        CGDataProviderRelease(provider);
        return image;
    }

    long live = 0;
};

TEST_F(NativeImageGraphics, StraightAlphaIsCopiedAndEveryOtherImageIsDrawn)
{
    // One pixel red 0x10, green 0x20, blue 0x30, alpha 0x40 in each layout.
    struct Case
    {
        std::vector<uint8_t> bytes;
        size_t bpp;
        CGBitmapInfo info;
        uint32_t expected; // 0xAARRGGBB as stored
    };
    // Each layout stores the same colour. The bytes differ only in component order and byte order;
    // for 32-bit little-endian, the four bytes are reversed.
    const Case cases[] = {
        {{0x10, 0x20, 0x30, 0x40}, 32, kCGImageAlphaLast, 0x40102030},
        {{0x40, 0x30, 0x20, 0x10}, 32, kCGImageAlphaLast | kCGBitmapByteOrder32Little, 0x40102030},
        {{0x40, 0x10, 0x20, 0x30}, 32, kCGImageAlphaFirst, 0x40102030},
        {{0x30, 0x20, 0x10, 0x40}, 32, kCGImageAlphaFirst | kCGBitmapByteOrder32Little, 0x40102030},
        // Premultiplied stays premultiplied; without alpha the pixel is opaque.
        {{0x10, 0x20, 0x30, 0x40}, 32, kCGImageAlphaPremultipliedLast, 0x40102030},
        {{0x10, 0x20, 0x30, 0x40}, 32, kCGImageAlphaNoneSkipLast, 0xFF102030},
        {{0x10, 0x20, 0x30}, 24, kCGImageAlphaNone, 0xFF102030},
    };
    for (const Case& c : cases)
    {
        // Each failure reports which bitmap info was used.
        SCOPED_TRACE(c.info);
        CGImageRef source = Image(c.bytes, 1, 8, c.bpp, c.info);
        ASSERT_NE(source, nullptr);
        CImage image;
        // Whatever the source layout, the result is one layer in A8R8G8B8.
        ASSERT_EQ(image.CreateFromCGImageRef(source), kNoErr);
        CGImageRelease(source);
        EXPECT_EQ(image.GetLayerCount(), 1u);
        EXPECT_EQ(image.GetFormat(), kIBPixelFormatA8R8G8B8);
        EXPECT_EQ(image.GetFrame().size.width, 1.0f);
        EXPECT_EQ(image.GetImageBuffer().GetPixel(0, 0), c.expected);
    }
    // A straight image keeps a colour under alpha 0, which premultiplying would lose.
    CGImageRef clear = Image({0x10, 0x20, 0x30, 0x00, 1, 2, 3, 4}, 2, 8, 32, kCGImageAlphaLast);
    CImage image;
    ASSERT_EQ(image.CreateFromCGImageRef(clear), kNoErr);
    CGImageRelease(clear);
    EXPECT_EQ(image.GetImageBuffer().GetPixel(0, 0), 0x00102030u);
    // The second pixel's bytes 1 2 3 4 read as alpha 4 with colour 1 2 3, again without any change
    // from premultiplying.
    EXPECT_EQ(image.GetImageBuffer().GetPixel(1, 0), 0x04010203u);
    EXPECT_EQ(image.CreateFromCGImageRef(nullptr), kNErrParam);
}

TEST_F(NativeImageGraphics, ImagesHandedOutDescribeTheStoredPixels)
{
    struct Case
    {
        IBPixelFormat format;
        bool ignoreAlpha;
        size_t bpc;
        CGBitmapInfo info;
        size_t components;
    };
    // Each stored format is paired with the bits per component, bitmap info and colour-space
    // component count its copy must carry. The same A8R8G8B8 storage is described as alpha-first,
    // or as skip-first when ignoreAlpha is set.
    const Case cases[] = {
        {kIBPixelFormatA8, false, 8, 0, 1},
        {kIBPixelFormatR8G8B8, false, 8, 0, 3},
        {kIBPixelFormatR32F, false, 32, kCGBitmapFloatComponents | kCGBitmapByteOrder32Little, 1},
        {kIBPixelFormatA8R8G8B8, false, 8, kCGBitmapByteOrder32Little | kCGImageAlphaFirst, 3},
        {kIBPixelFormatA8R8G8B8, true, 8, kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipFirst, 3},
        {kIBPixelFormatX8R8G8B8, false, 8, kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipFirst, 3},
        {kIBPixelFormatR8G8B8A8, false, 8, kCGBitmapByteOrder32Little | kCGImageAlphaLast, 3},
        {kIBPixelFormatA8B8G8R8, true, 8, kCGBitmapByteOrder32Big | kCGImageAlphaNoneSkipLast, 3},
        {kIBPixelFormatA16B16G16R16F, false, 16, kCGBitmapFloatComponents | kCGImageAlphaLast | kCGBitmapByteOrder16Little, 3},
        {kIBPixelFormatA32B32G32R32F, false, 32, kCGBitmapFloatComponents | kCGImageAlphaLast | kCGBitmapByteOrder32Little, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        CImage image;
        ASSERT_EQ(image.CreateEmpty(NRectangleT<float>(0, 0, 3, 2), c.format, 1), kNoErr);
        CGImageRef copy = image.CopyAsCGImageRef(c.ignoreAlpha);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(CGImageGetWidth(copy), 3u);
        EXPECT_EQ(CGImageGetHeight(copy), 2u);
        EXPECT_EQ(CGImageGetBitsPerComponent(copy), c.bpc);
        // The copy's bits per pixel and row bytes must match the stored buffer exactly.
        EXPECT_EQ(CGImageGetBitsPerPixel(copy), size_t(image.GetBitsPerPixel()));
        EXPECT_EQ(CGImageGetBytesPerRow(copy), image.GetRowBytes());
        EXPECT_EQ(CGImageGetBitmapInfo(copy), c.info);
        EXPECT_EQ(CGColorSpaceGetNumberOfComponents(CGImageGetColorSpace(copy)), c.components);
        CGImageRelease(copy);
    }
    CImage sixteen;
    ASSERT_EQ(sixteen.CreateEmpty(NRectangleT<float>(0, 0, 2, 2), kIBPixelFormatR5G6B5, 1), kNoErr);
    // A 16-bit R5G6B5 image and an image with no pixels both give null.
    EXPECT_EQ(sixteen.CopyAsCGImageRef(false), nullptr);
    EXPECT_EQ(CImage().CopyAsCGImageRef(false), nullptr);

    // A copy: later changes to the image do not reach it, and it comes back as it went.
    CImage original;
    const uint32_t pixels[2] = {0x80402010, 0xFF0000FF};
    ASSERT_EQ(original.CreateFromData(2, 1, kIBPixelFormatA8R8G8B8, 8, pixels), kNoErr);
    CGImageRef copy = original.CopyAsCGImageRef(false);
    original.GetImageBuffer().ClearImage(0);
    CImage back;
    ASSERT_EQ(back.CreateFromCGImageRef(copy), kNoErr);
    CGImageRelease(copy);
    EXPECT_EQ(back.GetImageBuffer().GetPixel(0, 0), 0x80402010u);
    EXPECT_EQ(back.GetImageBuffer().GetPixel(1, 0), 0xFF0000FFu);

    // 24-bit pixels are handed over red first.
    CImage rgb;
    // Stored bytes 30 20 10 are blue, green, red; they read back as 0xFF102030.
    const uint8_t bgr[3] = {0x30, 0x20, 0x10};
    ASSERT_EQ(rgb.CreateFromData(1, 1, kIBPixelFormatR8G8B8, 3, bgr), kNoErr);
    CGImageRef rgbCopy = rgb.CopyAsCGImageRef(false);
    ASSERT_EQ(back.CreateFromCGImageRef(rgbCopy), kNoErr);
    CGImageRelease(rgbCopy);
    EXPECT_EQ(back.GetImageBuffer().GetPixel(0, 0), 0xFF102030u);
}

TEST_F(NativeImageGraphics, DrawingContextsAndFills)
{
    CImage image;
    ASSERT_EQ(image.CreateEmpty(NRectangleT<float>(0, 0, 2, 2), short(32), 1), kNoErr);
    CGContextRef context = image.CreateCGContextForDrawing();
    ASSERT_NE(context, nullptr);
    // The context writes straight into the image's own buffer, so drawing needs no copy back.
    EXPECT_EQ(CGBitmapContextGetData(context), image.GetImageBuffer().GetData());
    EXPECT_EQ(CGBitmapContextGetBitmapInfo(context), kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst);
    // The context's bottom row is the image's last.
    CGContextSetRGBFillColor(context, 0.0, 0.0, 1.0, 1.0);
    // (0, 0, 1, 1) in context space is the bottom-left pixel, image pixel (0, 1); pixel (0, 0)
    // stays 0.
    CGContextFillRect(context, CGRectMake(0, 0, 1, 1));
    CGContextRelease(context);
    EXPECT_EQ(image.GetImageBuffer().GetPixel(0, 1), 0xFF0000FFu);
    EXPECT_EQ(image.GetImageBuffer().GetPixel(0, 0), 0u);

    // A fill replaces what was there, premultiplied.
    image.FillColor(NColor(0.0f, 1.0f, 0.0f, 0.5f));
    // Alpha 0.5 becomes 0x80, and green 1.0 x 0.5 is also 0x80, so every pixel is 0x80008000.
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x)
            EXPECT_EQ(image.GetImageBuffer().GetPixel(x, y), 0x80008000u);

    CImage mask;
    ASSERT_EQ(mask.CreateEmpty(NRectangleT<float>(0, 0, 3, 1), short(8), 1), kNoErr);
    context = mask.CreateCGContextForDrawing();
    ASSERT_NE(context, nullptr);
    // An 8-bit image gets an alpha-only context.
    EXPECT_EQ(CGBitmapContextGetBitmapInfo(context), kCGBitmapByteOrder32Little | kCGImageAlphaOnly);
    CGContextRelease(context);
    mask.FillColor(NColor(1.0f, 1.0f, 1.0f, 0.2f));
    // Only alpha is stored: 0.2 x 255 = 51 in each byte of the 3 x 1 mask; the check reads the
    // third.
    EXPECT_EQ(static_cast<const uint8_t*>(mask.GetImageBuffer().GetData())[2], 51);

    // No context for 16-bit pixels; a fill reaches them all the same.
    CImage sixteen;
    ASSERT_EQ(sixteen.CreateEmpty(NRectangleT<float>(0, 0, 2, 1), short(16), 1), kNoErr);
    EXPECT_EQ(sixteen.CreateCGContextForDrawing(), nullptr);
    // Opaque red reads back as 0xFFFF0000 from the 16-bit image as well.
    sixteen.FillColor(NColor(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(sixteen.GetImageBuffer().GetPixel(1, 0), 0xFFFF0000u);
    EXPECT_EQ(CImage().CreateCGContextForDrawing(), nullptr);
}

TEST_F(NativeImageGraphics, ProvidersOverDataBlocksKeepThemAlive)
{
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, bytes, 6);
    // Points at the block's bytes, used below to place a start inside the block.
    const auto* first = CFDataGetBytePtr(data);
    // Each provider takes its own reference to the block, so the count is 3 with the test's own.
    CGDataProviderRef all = CCoreGraphicsUtilities::CreateCGDataProviderForCFData(data, nullptr);
    // A start 4 bytes into the 6-byte block gives a provider over the last two bytes, 5 and 6.
    CGDataProviderRef tail =
        CCoreGraphicsUtilities::CreateCGDataProviderForCFData(data, const_cast<uint8_t*>(first + 4));
    EXPECT_EQ(CFGetRetainCount(data), 3);
    CFRelease(data); // the providers keep it
    CFDataRef copy = CGDataProviderCopyData(tail);
    EXPECT_EQ(std::vector<uint8_t>(CFDataGetBytePtr(copy), CFDataGetBytePtr(copy) + CFDataGetLength(copy)),
              (std::vector<uint8_t>{5, 6}));
    CFRelease(copy);
    copy = CGDataProviderCopyData(all);
    EXPECT_EQ(CFDataGetLength(copy), 6);
    CFRelease(copy);
    // A start outside the block gives nothing.
    EXPECT_EQ(CCoreGraphicsUtilities::CreateCGDataProviderForCFData(nullptr, nullptr), nullptr);
    CGDataProviderRelease(all);
    CGDataProviderRelease(tail);
    CCoreGraphicsUtilities::ReleaseCGDataProviderCFData(nullptr, nullptr, 0);

    CFDataRef other = CFDataCreate(kCFAllocatorDefault, bytes, 2);
    // bytes + 3 lies in the test's array, not inside other's block. No provider is made, and
    // other's count stays 1, so a refused start takes no reference.
    EXPECT_EQ(CCoreGraphicsUtilities::CreateCGDataProviderForCFData(other, const_cast<uint8_t*>(bytes + 3)), nullptr);
    EXPECT_EQ(CFGetRetainCount(other), 1);
    CFRelease(other);
}

TEST_F(NativeImageGraphics, DecodingAndSavingReleaseWhatTheyMake)
{
    const NData png = NFileUtilities::GetFileData(NFile("Data/rgba-3x2.png"));
    ASSERT_TRUE(png.IsNotEmpty());
    CImage image;
    // Decoding and PNG encoding both run under the fixture's count check, which shows each path
    // releases the library objects it makes.
    ASSERT_EQ(image.CreateFromData(png.GetData(), unsigned(png.GetSize())), kNoErr);
    NData saved;
    ASSERT_EQ(image.CopyAsPNGData(saved, false), kNoErr);
    // Seven bytes that are not an image are refused as malformed.
    EXPECT_EQ(image.CreateFromData("nothing", 7), kNErrMalformed);
}
} // namespace NativeImageCoreGraphicsTests
