/*
 * Moves pixels between CImage layers and CoreGraphics images, and wraps the current buffer in a
 * bitmap context for drawing. CreateFromCGImageRef resets the image to one layer and hands off to
 * TakeCGImage. TakeCGImage copies bytes directly when the source is straight-alpha 8-bit RGB;
 * otherwise CGContextDrawImage converts the image through the context that
 * CreateCGContextForDrawing makes. FillColor draws through that same context and writes the buffer
 * itself when no context can be made. CopyAsCGImageRef goes the other way, describing the buffer's
 * format to CGImageCreate over a copy of its bytes, and the caller owns what it returns.
 */
#include "Images/CImage.h"

#include "Images/CCoreGraphicsUtilities.h"

#include "CFData.h"
#include "CGColorSpace.h"
#include "CGContext.h"
#include "CGDataProvider.h"
#include "CGImage.h"

#include <algorithm>
#include <cstring>
#include <vector>

// The image's side of the 2D graphics interface: images in and out, and drawing contexts over the pixels.

namespace
{
// Premultiplies a colour value's channels by its alpha.
uint32_t Premultiply(uint32_t colour)
{
    // Alpha is the top byte, and each colour byte is scaled by alpha/255 with rounding. Example:
    // for 0x80FF4000, red becomes (255·128+127)/255 = 128 and green becomes (64·128+127)/255 = 32,
    // giving 0x80802000.
    const uint32_t alpha = colour >> 24;
    auto channel = [alpha](uint32_t value) { return (value * alpha + 127) / 255; };
    return (alpha << 24) | (channel((colour >> 16) & 0xFF) << 16) | (channel((colour >> 8) & 0xFF) << 8) |
           channel(colour & 0xFF);
}

// Images whose bytes are copied as they are: 8-bit colour channels with straight alpha.
bool IsStraight8Bit(CGImageRef image)
{
    // Only images that pass every test qualify: non-premultiplied alpha, 8 bits per component, 32
    // bits per pixel, three colour components, and the default or either 32-bit byte order.
    // Premultiplied, opaque, wider or other colour-space images take the drawing path in
    // TakeCGImage instead.
    const CGImageAlphaInfo alpha = CGImageGetAlphaInfo(image);
    const CGBitmapInfo order = CGImageGetBitmapInfo(image) & kCGBitmapByteOrderMask;
    return (alpha == kCGImageAlphaLast || alpha == kCGImageAlphaFirst) && CGImageGetBitsPerComponent(image) == 8 &&
           CGImageGetBitsPerPixel(image) == 32 && CGColorSpaceGetNumberOfComponents(CGImageGetColorSpace(image)) == 3 &&
           (order == kCGBitmapByteOrderDefault || order == kCGBitmapByteOrder32Little ||
            order == kCGBitmapByteOrder32Big);
}
} // namespace

NStatus CImage::TakeCGImage(CGImageRef image)
{
    const size_t width = CGImageGetWidth(image), height = CGImageGetHeight(image);
    // Sizes must be non-zero and fit the uint32_t the layers use; anything else is rejected before
    // any allocation.
    if (width == 0 || height == 0 || width > UINT32_MAX || height > UINT32_MAX)
        return kNErrParam;
    if (!IsStraight8Bit(image))
    {
        // The interface converts while it draws; the result is premultiplied (or opaque).
        const NStatus status = AllocateCurrentLayer(uint32_t(width), uint32_t(height), kIBPixelFormatA8R8G8B8, 32);
        if (status != kNoErr)
            return status;
        if (CGContextRef context = CreateCGContextForDrawing())
        {
            CGContextDrawImage(context, CGRectMake(0, 0, CGFloat(width), CGFloat(height)), image);
            CGContextRelease(context);
        }
        return kNoErr;
    }
    // The layer takes the source's own row stride, so that one memcpy lands every row in place,
    // padding included.
    const size_t rowBytes = CGImageGetBytesPerRow(image);
    if (rowBytes > UINT32_MAX)
        return kNErrMemory;
    const NStatus status =
        AllocateCurrentLayer(uint32_t(width), uint32_t(height), kIBPixelFormatA8R8G8B8, 32, uint32_t(rowBytes));
    if (status != kNoErr)
        return status;
    CFDataRef bytes = CGDataProviderCopyData(CGImageGetDataProvider(image));
    if (bytes == nullptr)
        return kNErrMemory;
    uint8_t* target = mLayers[mCurrentLayer].pixels.GetMutableData();
    // Copying at most rowBytes × height keeps a longer provider buffer from overrunning the layer.
    // The bytes stay straight alpha, not premultiplied.
    std::memcpy(target, CFDataGetBytePtr(bytes), std::min(size_t(CFDataGetLength(bytes)), rowBytes * height));
    CFRelease(bytes);
    // Bring each pixel into blue, green, red, alpha order from where its layout keeps the channels.
    const bool little = (CGImageGetBitmapInfo(image) & kCGBitmapByteOrderMask) == kCGBitmapByteOrder32Little;
    const bool alphaFirst = CGImageGetAlphaInfo(image) == kCGImageAlphaFirst;
    // Only this layout already matches the layer's byte order, so it needs no per-pixel reorder.
    if (alphaFirst && little)
        return kNoErr; // already blue, green, red, alpha
    for (size_t y = 0; y < height; ++y)
    {
        uint8_t* pixel = target + y * rowBytes;
        for (size_t x = 0; x < width; ++x, pixel += 4)
        {
            // Channels are read into locals first because each case overwrites bytes it still
            // needs. In the red-first case only bytes 0 and 2 trade places, since green and alpha
            // already sit at positions 1 and 3.
            const uint8_t p0 = pixel[0], p1 = pixel[1], p2 = pixel[2], p3 = pixel[3];
            if (alphaFirst) // alpha, red, green, blue
                pixel[0] = p3, pixel[1] = p2, pixel[2] = p1, pixel[3] = p0;
            else if (little) // alpha, blue, green, red
                pixel[0] = p1, pixel[1] = p2, pixel[2] = p3, pixel[3] = p0;
            else // red, green, blue, alpha
                pixel[0] = p2, pixel[2] = p0;
        }
    }
    return kNoErr;
}

NStatus CImage::CreateFromCGImageRef(CGImageRef image)
{
    if (image == nullptr)
        return kNErrParam;
    InitMembers();
    SetLayerCount(1);
    // mCurrentLayer is set directly before TakeCGImage, which writes through
    // mLayers[mCurrentLayer].
    mCurrentLayer = 0;
    const NStatus status = TakeCGImage(image);
    // On failure the layers are disposed, so no partly built layer remains.
    if (status != kNoErr)
    {
        DisposeLayers();
        return status;
    }
    SetCurrentLayerIndex(0);
    return kNoErr;
}

CGContextRef CImage::CreateCGContextForDrawing()
{
    // Returns null when the buffer has no pixels. The context draws directly into the buffer's
    // memory, and the caller releases it.
    void* pixels = mImageBuffer.GetData();
    if (pixels == nullptr)
        return nullptr;
    // Little-endian 32-bit order with alpha first puts bytes in blue, green, red, alpha order. A8
    // becomes an alpha-only context, the two alpha formats become premultiplied, and every other
    // format is described as opaque. CoreGraphics gives a null context for combinations it
    // rejects.
    CGBitmapInfo info = kCGBitmapByteOrder32Little | kCGImageAlphaNone;
    if (mFormat == kIBPixelFormatA8)
        info = kCGBitmapByteOrder32Little | kCGImageAlphaOnly;
    else if (mFormat == kIBPixelFormatA1R5G5B5 || mFormat == kIBPixelFormatA8R8G8B8)
        info = kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst;
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGContextRef context = CGBitmapContextCreate(pixels, GetWidth(), GetHeight(), 8, mImageBuffer.GetRowBytes(), space, info);
    CGColorSpaceRelease(space);
    return context;
}

void CImage::FillColor(const NColor& colour)
{
    if (CGContextRef context = CreateCGContextForDrawing())
    {
        // Only the buffer rectangle is touched. Clearing first makes the result the fill colour
        // itself, alpha included, rather than that colour blended over the old pixels.
        const CGRect rect = CGRectMake(mImageBufferRect.origin.x, mImageBufferRect.origin.y,
                                       mImageBufferRect.size.width, mImageBufferRect.size.height);
        CGContextSetRGBFillColor(context, colour.red, colour.green, colour.blue, colour.alpha);
        CGContextClearRect(context, rect);
        CGContextFillRect(context, rect);
        CGContextRelease(context);
        return;
    }
    // Formats the interface draws nothing into are filled directly, so that a fill never leaves them as they were.
    const uint32_t value = mImageBuffer.HasAlpha() ? Premultiply(colour.GetARGB()) : colour.GetARGB();
    mImageBuffer.ClearImage(value);
}

CGImageRef CImage::CopyAsCGImageRef(bool ignoreAlpha) const
{
    // Returns null for an empty buffer or for a bit depth other than 8, 24, 32, 64 or 128.
    // Otherwise the caller owns the returned image.
    const auto* pixels = static_cast<const uint8_t*>(mImageBuffer.GetData());
    const uint32_t width = GetWidth(), height = GetHeight(), rowBytes = mImageBuffer.GetRowBytes();
    if (pixels == nullptr || width == 0 || height == 0)
        return nullptr;
    size_t bitsPerComponent = 8;
    CGBitmapInfo info = 0;
    // skipAlpha makes CoreGraphics ignore the fourth channel; ignoreAlpha lets a caller drop real
    // alpha as well.
    const bool skipAlpha = ignoreAlpha || mFormat == kIBPixelFormatR8G8B8X8 || mFormat == kIBPixelFormatX8B8G8R8 ||
                           mFormat == kIBPixelFormatX8R8G8B8;
    switch (mBitsPerPixel)
    {
    // 8- and 24-bit buffers carry no alpha and use the default byte order.
    case 8:
    case 24: break;
    case 32:
        // R32F is one 32-bit float channel, hence float components here and the grey colour space
        // below.
        if (mFormat == kIBPixelFormatR32F)
            bitsPerComponent = 32, info = kCGBitmapFloatComponents | kCGBitmapByteOrder32Little;
        // The X formats' fourth byte is no alpha: it is skipped whatever the caller asks.
        else if (mFormat == kIBPixelFormatR8G8B8A8 || mFormat == kIBPixelFormatR8G8B8X8)
            info = kCGBitmapByteOrder32Little | (skipAlpha ? kCGImageAlphaNoneSkipLast : kCGImageAlphaLast);
        else if (mFormat == kIBPixelFormatA8B8G8R8 || mFormat == kIBPixelFormatX8B8G8R8)
            info = kCGBitmapByteOrder32Big | (skipAlpha ? kCGImageAlphaNoneSkipLast : kCGImageAlphaLast);
        else if (mFormat == kIBPixelFormatA8R8G8B8 || mFormat == kIBPixelFormatX8R8G8B8)
            info = kCGBitmapByteOrder32Little | (skipAlpha ? kCGImageAlphaNoneSkipFirst : kCGImageAlphaFirst);
        else
            info = kCGBitmapByteOrder32Little;
        break;
    // The channels are stored little-endian, which the interface reads only when told.
    case 64:
        bitsPerComponent = 16;
        info = kCGImageAlphaLast | kCGBitmapByteOrder16Little |
               (mFormat == kIBPixelFormatA16B16G16R16F ? kCGBitmapFloatComponents : 0);
        break;
    case 128:
        bitsPerComponent = 32;
        info = kCGImageAlphaLast | kCGBitmapByteOrder32Little |
               (mFormat == kIBPixelFormatA32B32G32R32F ? kCGBitmapFloatComponents : 0);
        break;
    default: return nullptr;
    }
    // The whole stride is copied, so the image's bytes-per-row matches the buffer's.
    const size_t size = size_t(rowBytes) * height;
    CFDataRef data = nullptr;
    if (mBitsPerPixel == 24)
    {
        // Stored blue first; the interface reads red first.
        std::vector<uint8_t> copy(pixels, pixels + size);
        // Bytes 0 and 2 of each three-byte pixel are swapped in a private copy, so the const
        // buffer stays as it was; row padding past width·3 is not touched.
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                std::swap(copy[size_t(y) * rowBytes + x * 3], copy[size_t(y) * rowBytes + x * 3 + 2]);
        data = CFDataCreate(kCFAllocatorDefault, copy.data(), CFIndex(size));
    }
    else
        data = CFDataCreate(kCFAllocatorDefault, pixels, CFIndex(size));
    if (data == nullptr)
        return nullptr;
    CGDataProviderRef provider = CCoreGraphicsUtilities::CreateCGDataProviderForCFData(data, nullptr);
    CFRelease(data);
    // 8-bit and R32F buffers hold one channel and get a grey colour space; every other depth is
    // RGB.
    const bool grey = mBitsPerPixel == 8 || mFormat == kIBPixelFormatR32F;
    CGColorSpaceRef space = grey ? CGColorSpaceCreateDeviceGray() : CGColorSpaceCreateDeviceRGB();
    CGImageRef image = CGImageCreate(width, height, bitsPerComponent, size_t(mBitsPerPixel), rowBytes, space, info,
                                     provider, nullptr, false, kCGRenderingIntentDefault);
    CGDataProviderRelease(provider);
    CGColorSpaceRelease(space);
    return image;
}
