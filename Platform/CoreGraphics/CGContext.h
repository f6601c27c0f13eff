#pragma once

// Bitmap drawing contexts over caller memory: fills, clears and image drawing, blended source-over into
// premultiplied pixels.

#include "CGBase.h"

// A context drawing into `height` rows of `width` pixels, `bytesPerRow` apart, at `data` (which must outlive it;
// null: the context keeps its own cleared memory, and 0 bytes per row then means packed rows). Layouts: 8-bit
// alpha only (kCGImageAlphaOnly), 8-bit grey without alpha, and 32-bit RGB with premultiplied or skipped alpha in
// either byte order. Null for any other layout, a size of 0 or rows shorter than their pixels.
CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo);
void* CGBitmapContextGetData(CGContextRef context);
size_t CGBitmapContextGetWidth(CGContextRef context);
size_t CGBitmapContextGetHeight(CGContextRef context);
size_t CGBitmapContextGetBytesPerRow(CGContextRef context);
size_t CGBitmapContextGetBitsPerPixel(CGContextRef context);
CGBitmapInfo CGBitmapContextGetBitmapInfo(CGContextRef context);

CGContextRef CGContextRetain(CGContextRef context);
void CGContextRelease(CGContextRef context);

// Components 0 to 1, straight (not premultiplied); opaque black at first.
void CGContextSetRGBFillColor(CGContextRef context, CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
// Rectangles cover the pixels whose centres they contain.
void CGContextFillRect(CGContextRef context, CGRect rect);
// Transparent black, whatever the fill colour.
void CGContextClearRect(CGContextRef context, CGRect rect);
// The image scaled into the rectangle (nearest pixel), its first row at the top.
void CGContextDrawImage(CGContextRef context, CGRect rect, CGImageRef image);
