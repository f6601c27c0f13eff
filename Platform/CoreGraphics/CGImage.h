#pragma once

// Images: a layout over the bytes of a data provider.

#include "CGBase.h"

// An image of `width` x `height` pixels of the given layout, reading rows `bytesPerRow` apart from the provider
// (retained). Null when a size is 0, the layout is one the stand-in cannot read (8-bit, 16-bit integer or half
// and 32-bit float components; grey or RGB, with or without alpha), the rows are shorter than their pixels, or
// the provider holds fewer bytes than the rows. The decode array and interpolation are not used.
CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                         size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo,
                         CGDataProviderRef provider, const CGFloat* decode, bool shouldInterpolate,
                         CGColorRenderingIntent intent);
CGImageRef CGImageRetain(CGImageRef image);
void CGImageRelease(CGImageRef image);

size_t CGImageGetWidth(CGImageRef image);
size_t CGImageGetHeight(CGImageRef image);
size_t CGImageGetBitsPerComponent(CGImageRef image);
size_t CGImageGetBitsPerPixel(CGImageRef image);
size_t CGImageGetBytesPerRow(CGImageRef image);
CGBitmapInfo CGImageGetBitmapInfo(CGImageRef image);
CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef image);
// Not retained: valid while the image lives.
CGColorSpaceRef CGImageGetColorSpace(CGImageRef image);
CGDataProviderRef CGImageGetDataProvider(CGImageRef image);
