/*
 * Images are checked and built in one step. The layout comes from the component sizes, the colour
 * space's component count and the bitmap info. The rows are then checked against the provider's
 * byte count. The image retains its colour space and provider until its last release, and every
 * getter answers 0 or null for a null image.
 */
#include "CGImageInternal.h"

#include "CGColorSpace.h"
#include "CGDataProviderInternal.h"

#include <new>

CGImage::~CGImage()
{
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
}

CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                         size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo,
                         CGDataProviderRef provider, const CGFloat*, bool, CGColorRenderingIntent)
{
    CoreGraphicsStandIn::PixelLayout layout;
    // The colour space supplies the colour component count that DescribeImageLayout accepts only
    // as 1 or 3.
    if (width == 0 || height == 0 || space == nullptr || provider == nullptr ||
        !CoreGraphicsStandIn::DescribeImageLayout(bitsPerComponent, bitsPerPixel,
                                                  CGColorSpaceGetNumberOfComponents(space), bitmapInfo, layout))
        return nullptr;
    size_t rowBytes = 0, needed = 0;
    // The last row needs only its pixels, not a full stride. For example, 4 RGBA 8-bit pixels give
    // rowBytes 16, and with bytesPerRow 16 and height 4 the provider must hold 16 × 3 + 16 = 64
    // bytes. Any overflow in these products fails the call.
    if (__builtin_mul_overflow(width, size_t(layout.bytesPerPixel), &rowBytes) || bytesPerRow < rowBytes ||
        __builtin_mul_overflow(bytesPerRow, height - 1, &needed) || __builtin_add_overflow(needed, rowBytes, &needed) ||
        provider->size < needed)
        return nullptr;
    auto* image = new (std::nothrow) CGImage;
    if (image == nullptr)
        return nullptr;
    image->width = width;
    image->height = height;
    image->bitsPerComponent = bitsPerComponent;
    image->bitsPerPixel = bitsPerPixel;
    image->bytesPerRow = bytesPerRow;
    image->bitmapInfo = bitmapInfo;
    image->space = CGColorSpaceRetain(space);
    image->provider = CGDataProviderRetain(provider);
    image->layout = layout;
    return image;
}

CGImageRef CGImageRetain(CGImageRef image)
{
    if (image != nullptr)
        image->Retain();
    return image;
}

void CGImageRelease(CGImageRef image)
{
    if (image != nullptr)
        image->Release();
}

size_t CGImageGetWidth(CGImageRef image)
{
    return image != nullptr ? image->width : 0;
}

size_t CGImageGetHeight(CGImageRef image)
{
    return image != nullptr ? image->height : 0;
}

size_t CGImageGetBitsPerComponent(CGImageRef image)
{
    return image != nullptr ? image->bitsPerComponent : 0;
}

size_t CGImageGetBitsPerPixel(CGImageRef image)
{
    return image != nullptr ? image->bitsPerPixel : 0;
}

size_t CGImageGetBytesPerRow(CGImageRef image)
{
    return image != nullptr ? image->bytesPerRow : 0;
}

CGBitmapInfo CGImageGetBitmapInfo(CGImageRef image)
{
    return image != nullptr ? image->bitmapInfo : 0;
}

CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef image)
{
    // Keeps only the alpha bits, so byte order and the float flag do not reach the result.
    return CGImageAlphaInfo(CGImageGetBitmapInfo(image) & kCGBitmapAlphaInfoMask);
}

CGColorSpaceRef CGImageGetColorSpace(CGImageRef image)
{
    return image != nullptr ? image->space : nullptr;
}

CGDataProviderRef CGImageGetDataProvider(CGImageRef image)
{
    return image != nullptr ? image->provider : nullptr;
}
