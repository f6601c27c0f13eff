/*
 * These tests exercise the graphics functions through their public calls. Each test records the
 * live-object tally in SetUp, and TearDown checks that every object it made was released. Helpers
 * build images over copied bytes and contexts over caller vectors. The cases check exact bytes in
 * memory for data blocks, layout refusal, fills, clears, and image drawing at 1:1 and scaled
 * sizes.
 */
#include "CFData.h"
#include "CGColorSpace.h"
#include "CGContext.h"
#include "CGDataProvider.h"
#include "CGImage.h"
#include "CGTestControls.h"

#include <gtest/gtest.h>

#include <vector>

namespace CoreGraphicsTests
{
// Checks that a test releases everything it made.
class CoreGraphics : public ::testing::Test
{
  protected:
    void SetUp() override { live = CGTestControls::GetLiveObjectCount(); }
    void TearDown() override { EXPECT_EQ(CGTestControls::GetLiveObjectCount(), live); }

    // An image over a copy of `bytes`.
    CGImageRef Image(const std::vector<uint8_t>& bytes, size_t width, size_t height, size_t bpc, size_t bpp,
                     size_t rowBytes, CGBitmapInfo info, bool grey = false)
    {
        // The provider retains the block, and the image retains the provider and colour space. So
        // the helper can release its own references, leaving the returned image as the only owner.
        CFDataRef data = CFDataCreate(kCFAllocatorDefault, bytes.data(), CFIndex(bytes.size()));
        CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
        CFRelease(data);
        CGColorSpaceRef space = grey ? CGColorSpaceCreateDeviceGray() : CGColorSpaceCreateDeviceRGB();
        CGImageRef image = CGImageCreate(width, height, bpc, bpp, rowBytes, space, info, provider, nullptr, false,
                                         kCGRenderingIntentDefault);
        CGColorSpaceRelease(space);
        CGDataProviderRelease(provider);
        return image;
    }
    // A context of the given layout over `pixels`.
    CGContextRef Context(std::vector<uint8_t>& pixels, size_t width, size_t height, size_t rowBytes, CGBitmapInfo info)
    {
        CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
        // An RGB space is passed even for alpha-only contexts.
        CGContextRef context = CGBitmapContextCreate(pixels.data(), width, height, 8, rowBytes, space, info);
        CGColorSpaceRelease(space);
        return context;
    }

    long live = 0;
};

TEST_F(CoreGraphics, DataBlocksAndProvidersReleaseWhatTheyHold)
{
    const uint8_t bytes[4] = {1, 2, 3, 4};
    CFDataRef copy = CFDataCreate(kCFAllocatorDefault, bytes, 4);
    ASSERT_NE(copy, nullptr);
    // A copy gets its own storage, while the no-copy view below points at the caller's array.
    EXPECT_NE(CFDataGetBytePtr(copy), bytes);
    EXPECT_EQ(CFDataGetLength(copy), 4);
    CFDataRef view = CFDataCreateWithBytesNoCopy(kCFAllocatorDefault, bytes, 4, kCFAllocatorNull);
    EXPECT_EQ(CFDataGetBytePtr(view), bytes);
    EXPECT_EQ(CFDataCreate(kCFAllocatorDefault, nullptr, 3), nullptr);
    EXPECT_EQ(CFDataCreate(kCFAllocatorDefault, bytes, -1), nullptr);

    // The provider keeps the block alive; its callback sees the info and bytes it was made with.
    CGDataProviderRef provider = CGDataProviderCreateWithCFData(copy);
    // Two: the caller's reference plus the provider's.
    EXPECT_EQ(CFGetRetainCount(copy), 2);
    CFDataRef again = CGDataProviderCopyData(provider);
    EXPECT_EQ(std::vector<uint8_t>(CFDataGetBytePtr(again), CFDataGetBytePtr(again) + 4),
              std::vector<uint8_t>(bytes, bytes + 4));
    CGDataProviderRelease(provider);
    EXPECT_EQ(CFGetRetainCount(copy), 1);
    static int released = 0;
    provider = CGDataProviderCreateWithData(&released, bytes, 4, [](void* info, const void* data, size_t size)
                                            { *static_cast<int*>(info) += data != nullptr && size == 4 ? 1 : 100; });
    CGDataProviderRelease(provider);
    EXPECT_EQ(released, 1);
    for (CFTypeRef object : {CFTypeRef(copy), CFTypeRef(view), CFTypeRef(again)})
        CFRelease(object);
    // Null is accepted and ignored.
    CFRelease(nullptr);
}

TEST_F(CoreGraphics, ImagesRefuseLayoutsAndSizesTheyCannotRead)
{
    const std::vector<uint8_t> bytes(64);
    struct Case
    {
        size_t width, height, bpc, bpp, rowBytes;
        CGBitmapInfo info;
        bool made;
    };
    // A provider must hold stride × (height − 1) plus one row of pixels. The half-float case needs
    // 32 + 32 = 64 bytes, while the 4 × 5 case needs 16 × 4 + 16 = 80, more than the 64 given.
    // Three 8-bit components make 24 bits, not 32.
    const Case cases[] = {
        {4, 4, 8, 32, 16, kCGImageAlphaLast, true},
        {4, 4, 8, 32, 16, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, true},
        {4, 2, 16, 64, 32, kCGImageAlphaLast | kCGBitmapFloatComponents | kCGBitmapByteOrder16Little, true},
        {2, 2, 32, 128, 32, kCGImageAlphaLast | kCGBitmapFloatComponents, true},
        {4, 4, 8, 24, 12, kCGImageAlphaNone, true},
        {4, 4, 8, 32, 16, kCGImageAlphaNone, false},                            // 32 bits of three components
        {2, 2, 32, 128, 32, kCGImageAlphaLast, false},                          // 32-bit integers
        {4, 4, 8, 32, 12, kCGImageAlphaLast, false},                            // rows shorter than their pixels
        {4, 5, 8, 32, 16, kCGImageAlphaLast, false},                            // more rows than bytes
        {0, 4, 8, 32, 16, kCGImageAlphaLast, false},
        {4, 4, 8, 32, 16, kCGImageAlphaOnly + 1, false},
    };
    for (const Case& c : cases)
    {
        CGImageRef image = Image(bytes, c.width, c.height, c.bpc, c.bpp, c.rowBytes, c.info);
        EXPECT_EQ(image != nullptr, c.made) << c.width << "x" << c.height << " " << c.bpp << " " << c.info;
        if (image != nullptr)
        {
            // Created images report back the layout values they were given.
            EXPECT_EQ(CGImageGetBitmapInfo(image), c.info);
            EXPECT_EQ(CGImageGetBytesPerRow(image), c.rowBytes);
            EXPECT_EQ(CGImageGetAlphaInfo(image), CGImageAlphaInfo(c.info & kCGBitmapAlphaInfoMask));
            EXPECT_NE(CGImageGetDataProvider(image), nullptr);
        }
        CGImageRelease(image);
    }
}

TEST_F(CoreGraphics, FillsBlendPremultipliedAndClearsMakeTransparent)
{
    // Blue, green, red, alpha in memory: premultiplied alpha first, 32-bit little-endian.
    std::vector<uint8_t> pixels(3 * 2 * 4 + 4, 0xEE); // rows of 16 bytes
    // Three 4-byte pixels leave 4 bytes of padding in each 16-byte row, and the 0xEE fill shows
    // which bytes get written.
    CGContextRef context = Context(pixels, 3, 2, 16, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(CGBitmapContextGetBitsPerPixel(context), 32u);
    // Clearing first turns every pixel into transparent black, all 0 bytes, whatever memory held
    // before.
    CGContextClearRect(context, CGRectMake(0, 0, 3, 2));
    CGContextSetRGBFillColor(context, 1.0, 0.5, 0.0, 0.5);
    // The bottom row: y counts up from the last row in memory.
    CGContextFillRect(context, CGRectMake(1, 0, 2, 1));
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 12), std::vector<uint8_t>(12, 0));
    EXPECT_EQ(pixels[12], 0xEE); // row padding untouched
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 16, pixels.begin() + 20), std::vector<uint8_t>(4, 0));
    // Half-opaque orange premultiplies to red 0.5 → 128, green 0.25 → 64, blue 0 and alpha 128,
    // stored as blue, green, red, alpha.
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 20, pixels.begin() + 24), (std::vector<uint8_t>{0, 64, 128, 128}));
    // An opaque colour covers what is there.
    CGContextSetRGBFillColor(context, 0.0, 0.0, 1.0, 1.0);
    CGContextFillRect(context, CGRectMake(2, 0, 1, 1));
    // Blue at full alpha replaces the half-opaque orange entirely.
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 24, pixels.begin() + 28), (std::vector<uint8_t>{255, 0, 0, 255}));
    CGContextRelease(context);

    // Layouts a context cannot have, and rows too short.
    EXPECT_EQ(Context(pixels, 3, 2, 16, kCGImageAlphaLast), nullptr);
    // RGB without alpha or a skip byte is refused here. Below, 8-byte rows cannot hold three
    // 4-byte pixels.
    EXPECT_EQ(Context(pixels, 3, 2, 16, kCGImageAlphaNone), nullptr);
    EXPECT_EQ(Context(pixels, 3, 2, 8, kCGImageAlphaPremultipliedLast), nullptr);
    std::vector<uint8_t> alpha(4);
    // A one-byte alpha layout with a 32-bit byte order is still accepted, since reversal applies
    // only to four channels.
    CGContextRef mask = Context(alpha, 2, 2, 2, kCGImageAlphaOnly | kCGBitmapByteOrder32Little);
    ASSERT_NE(mask, nullptr);
    CGContextSetRGBFillColor(mask, 1.0, 1.0, 1.0, 0.2);
    CGContextFillRect(mask, CGRectMake(0, 0, 2, 2));
    // 0.2 × 255 = 51 in every byte.
    EXPECT_EQ(alpha, std::vector<uint8_t>(4, 51));
    CGContextRelease(mask);
}

TEST_F(CoreGraphics, DrawnImagesArePremultipliedUprightAndScaled)
{
    // 2 x 2 straight red, green, blue, alpha: opaque red, half-transparent white; transparent, opaque blue.
    const std::vector<uint8_t> rgba = {255, 0, 0, 255, 255, 255, 255, 128, 9, 9, 9, 0, 0, 0, 255, 255};
    struct Case
    {
        std::vector<uint8_t> bytes;
        size_t bpc, bpp, rowBytes;
        CGBitmapInfo info;
    };
    std::vector<uint8_t> argbLittle; // alpha first in a little-endian word: blue, green, red, alpha
    for (size_t i = 0; i < 16; i += 4)
        argbLittle.insert(argbLittle.end(), {rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]});
    std::vector<uint8_t> half; // 16-bit float, little-endian
    for (uint8_t v : rgba)
    {
        const uint16_t h = v == 0 ? 0 : v == 255 ? 0x3C00 : v == 128 ? 0x3808 : 0x2086; // 128 is 0.503..., 9 ~0.035
        half.insert(half.end(), {uint8_t(h), uint8_t(h >> 8)});
    }
    const Case cases[] = {
        {rgba, 8, 32, 8, kCGImageAlphaLast},
        {argbLittle, 8, 32, 8, kCGImageAlphaFirst | kCGBitmapByteOrder32Little},
        {half, 16, 64, 16, kCGImageAlphaLast | kCGBitmapFloatComponents | kCGBitmapByteOrder16Little},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.info);
        CGImageRef image = Image(c.bytes, 2, 2, c.bpc, c.bpp, c.rowBytes, c.info);
        ASSERT_NE(image, nullptr);
        std::vector<uint8_t> pixels(16, 0);
        // A premultiplied RGBA context of the same size, so each image pixel maps to exactly one
        // context pixel.
        CGContextRef context = Context(pixels, 2, 2, 8, kCGImageAlphaPremultipliedLast);
        CGContextDrawImage(context, CGRectMake(0, 0, 2, 2), image);
        // Straight white at alpha 128 becomes 128 in every byte, and the transparent pixel's
        // colour 9 drops to 0. The image's first row lands in the first row in memory.
        EXPECT_EQ(pixels, (std::vector<uint8_t>{255, 0, 0, 255, 128, 128, 128, 128, 0, 0, 0, 0, 0, 0, 255, 255}));

        // Into the top-left quarter of a 4 x 4 context without alpha, over black.
        std::vector<uint8_t> large(64, 0);
        CGContextRef big = Context(large, 4, 4, 16, kCGImageAlphaNoneSkipLast);
        // y from 2 to 4 is the top half, which is the first two 16-byte rows in memory.
        CGContextDrawImage(big, CGRectMake(0, 2, 2, 2), image);
        // With no alpha, the half-white pixel shows over black as 128, and the skip byte is
        // written as 255.
        EXPECT_EQ(std::vector<uint8_t>(large.begin(), large.begin() + 8), (std::vector<uint8_t>{255, 0, 0, 255, 128, 128, 128, 255}));
        EXPECT_EQ(std::vector<uint8_t>(large.begin() + 16, large.begin() + 24), (std::vector<uint8_t>{0, 0, 0, 255, 0, 0, 255, 255}));
        // The third row lies outside the rectangle and stays 0.
        EXPECT_EQ(std::vector<uint8_t>(large.begin() + 32, large.begin() + 40), (std::vector<uint8_t>(8, 0)));
        // Scaled to the whole context: each pixel becomes two by two.
        std::fill(large.begin(), large.end(), 0);
        CGContextDrawImage(big, CGRectMake(0, 0, 4, 4), image);
        // The second row in memory still shows the image's first row, with each pixel doubled.
        EXPECT_EQ(std::vector<uint8_t>(large.begin() + 16, large.begin() + 32),
                  (std::vector<uint8_t>{255, 0, 0, 255, 255, 0, 0, 255, 128, 128, 128, 255, 128, 128, 128, 255}));
        CGContextRelease(big);
        CGContextRelease(context);
        CGImageRelease(image);
    }
}
} // namespace CoreGraphicsTests
