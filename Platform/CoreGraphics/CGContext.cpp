/*
 * Draws into bitmap contexts whose pixels live in caller memory or in an owned, zeroed buffer.
 * Each drawing call first turns its rectangle, given with a bottom-left origin, into a clipped
 * span of memory rows counted from the top. Fills and images then blend premultiplied colours with
 * source-over, reading and writing each pixel through the context's layout. The fill colour is
 * stored premultiplied, so a fully opaque fill skips the blend and writes one precomputed pixel
 * pattern.
 */
#include "CGContext.h"

#include "CGColorSpace.h"
#include "CGDataProviderInternal.h"
#include "CGImageInternal.h"
#include "CGObject.h"
#include "CGPixelLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace SI = CoreGraphicsStandIn;

struct CGContext : SI::Object
{
    std::vector<uint8_t> owned;
    uint8_t* data = nullptr;
    size_t width = 0;
    size_t height = 0;
    size_t bytesPerRow = 0;
    CGBitmapInfo bitmapInfo = 0;
    SI::PixelLayout layout;
    // Kept premultiplied by CGContextSetRGBFillColor; starts as opaque black.
    float fill[4] = {0.0f, 0.0f, 0.0f, 1.0f}; // premultiplied
};

namespace
{
// The pixel span a rectangle covers, rows counted from the top of memory; false when it covers none.
struct Span
{
    size_t x0, x1, y0, y1;
};

bool Cover(const CGContext& context, const CGRect& rect, Span& span)
{
    CGFloat x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    // A negative size moves the origin: x 5 with width -3 becomes x 2 with width 3.
    if (w < 0)
        x += w, w = -w;
    if (h < 0)
        y += h, h = -h;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h))
        return false;
    // Rounds to the nearest pixel edge and clamps to the bitmap, so a rectangle hanging off an
    // edge is cut at that edge.
    const auto clampTo = [](CGFloat v, size_t limit) { return size_t(std::clamp<CGFloat>(std::round(v), 0, CGFloat(limit))); };
    span.x0 = clampTo(x, context.width);
    span.x1 = clampTo(x + w, context.width);
    // Bottom-left origin: y counts up from the last row.
    const size_t bottom = clampTo(y, context.height), top = clampTo(y + h, context.height);
    // With height 10, y 2 and h 3 give bottom 2 and top 5, so memory rows 5 to 7 are covered.
    span.y0 = context.height - top;
    span.y1 = context.height - bottom;
    // A zero-area or fully off-bitmap rectangle yields an empty span and draws nothing.
    return span.x0 < span.x1 && span.y0 < span.y1;
}

uint8_t* PixelAt(CGContext& context, size_t x, size_t y)
{
    return context.data + y * context.bytesPerRow + x * context.layout.bytesPerPixel;
}

void Over(float destination[4], const float source[4])
{
    // Source-over on premultiplied colours: half-opaque red (0.5,0,0,0.5) over opaque blue gives
    // (0.5,0,0.5,1).
    const float keep = 1.0f - source[3];
    for (int c = 0; c < 4; ++c)
        destination[c] = source[c] + destination[c] * keep;
}
} // namespace

CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo)
{
    SI::PixelLayout layout;
    if (width == 0 || height == 0 ||
        !SI::DescribeContextLayout(bitsPerComponent, CGColorSpaceGetNumberOfComponents(space), bitmapInfo, layout))
        return nullptr;
    size_t rowBytes = 0, total = 0;
    // With a 4-byte pixel, width 100 needs 400 bytes per row; the products are checked so that
    // huge sizes fail instead of wrapping.
    if (__builtin_mul_overflow(width, size_t(layout.bytesPerPixel), &rowBytes))
        return nullptr;
    // Only an owned buffer gets tightly packed rows by default; caller memory needs an explicit
    // stride of at least rowBytes.
    if (data == nullptr && bytesPerRow == 0)
        bytesPerRow = rowBytes;
    if (bytesPerRow < rowBytes || __builtin_mul_overflow(bytesPerRow, height, &total))
        return nullptr;
    auto* context = new (std::nothrow) CGContext;
    if (context == nullptr)
        return nullptr;
    if (data == nullptr)
    {
        try
        {
            context->owned.assign(total, 0);
        }
        catch (const std::bad_alloc&)
        {
            context->Release();
            return nullptr;
        }
        data = context->owned.data();
    }
    context->data = static_cast<uint8_t*>(data);
    context->width = width;
    context->height = height;
    context->bytesPerRow = bytesPerRow;
    context->bitmapInfo = bitmapInfo;
    context->layout = layout;
    return context;
}

void* CGBitmapContextGetData(CGContextRef context)
{
    return context != nullptr ? context->data : nullptr;
}

size_t CGBitmapContextGetWidth(CGContextRef context)
{
    return context != nullptr ? context->width : 0;
}

size_t CGBitmapContextGetHeight(CGContextRef context)
{
    return context != nullptr ? context->height : 0;
}

size_t CGBitmapContextGetBytesPerRow(CGContextRef context)
{
    return context != nullptr ? context->bytesPerRow : 0;
}

size_t CGBitmapContextGetBitsPerPixel(CGContextRef context)
{
    // Derived from the layout's bytes per pixel, so it is always a multiple of 8.
    return context != nullptr ? context->layout.bytesPerPixel * 8 : 0;
}

CGBitmapInfo CGBitmapContextGetBitmapInfo(CGContextRef context)
{
    return context != nullptr ? context->bitmapInfo : 0;
}

CGContextRef CGContextRetain(CGContextRef context)
{
    if (context != nullptr)
        context->Retain();
    return context;
}

void CGContextRelease(CGContextRef context)
{
    if (context != nullptr)
        context->Release();
}

void CGContextSetRGBFillColor(CGContextRef context, CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha)
{
    if (context == nullptr)
        return;
    // NaN becomes 0 and other values clamp to 0..1; red 1 with alpha 0.5 stores (0.5,0,0,0.5).
    const auto unit = [](CGFloat v) { return std::isnan(v) ? 0.0f : float(std::clamp<CGFloat>(v, 0, 1)); };
    const float a = unit(alpha);
    context->fill[0] = unit(red) * a;
    context->fill[1] = unit(green) * a;
    context->fill[2] = unit(blue) * a;
    context->fill[3] = a;
}

namespace
{
// Writes one pixel value over the span.
void Store(CGContext& context, const Span& span, const float colour[4])
{
    // The colour is encoded once, so the loops are plain copies of bytesPerPixel bytes each.
    uint8_t pattern[4] = {};
    SI::WritePixel(context.layout, pattern, colour);
    const size_t bytes = context.layout.bytesPerPixel;
    for (size_t y = span.y0; y < span.y1; ++y)
        for (size_t x = span.x0; x < span.x1; ++x)
            std::memcpy(PixelAt(context, x, y), pattern, bytes);
}
} // namespace

void CGContextFillRect(CGContextRef context, CGRect rect)
{
    Span span;
    if (context == nullptr || !Cover(*context, rect, span) || context->fill[3] == 0.0f)
        return; // a transparent colour over anything leaves it as it is
    // Full opacity replaces pixels outright, which gives the same result as the blend because keep
    // would be 0.
    if (context->fill[3] == 1.0f)
    {
        Store(*context, span, context->fill);
        return;
    }
    for (size_t y = span.y0; y < span.y1; ++y)
        for (size_t x = span.x0; x < span.x1; ++x)
        {
            uint8_t* pixel = PixelAt(*context, x, y);
            float colour[4];
            SI::ReadPixel(context->layout, pixel, colour);
            Over(colour, context->fill);
            SI::WritePixel(context->layout, pixel, colour);
        }
}

void CGContextClearRect(CGContextRef context, CGRect rect)
{
    Span span;
    if (context == nullptr || !Cover(*context, rect, span))
        return;
    // Clears to fully transparent zero, with no blending.
    const float clear[4] = {};
    Store(*context, span, clear);
}

void CGContextDrawImage(CGContextRef context, CGRect rect, CGImageRef image)
{
    Span span;
    if (context == nullptr || image == nullptr || !Cover(*context, rect, span))
        return;
    // Where the rectangle starts in memory rows and columns, before clipping.
    const CGFloat left = std::min(rect.origin.x, rect.origin.x + rect.size.width);
    const CGFloat top = CGFloat(context->height) - std::max(rect.origin.y, rect.origin.y + rect.size.height);
    // Cover already rejected a zero width or height, so these divisors are nonzero. A negative
    // size is not mirrored: columns still run left to right.
    const CGFloat scaleX = CGFloat(image->width) / std::fabs(rect.size.width);
    const CGFloat scaleY = CGFloat(image->height) / std::fabs(rect.size.height);
    const uint8_t* source = image->provider->bytes;
    for (size_t y = span.y0; y < span.y1; ++y)
    {
        // Nearest sampling at pixel centres: drawing a 2-wide image into width 4 from left 0 maps
        // column x 3 to 3.5*0.5 = 1.75, which is image column 1. The min keeps rounding inside the
        // image.
        const size_t row = std::min(image->height - 1, size_t(std::max<CGFloat>(0, (CGFloat(y) + 0.5 - top) * scaleY)));
        for (size_t x = span.x0; x < span.x1; ++x)
        {
            const size_t column =
                std::min(image->width - 1, size_t(std::max<CGFloat>(0, (CGFloat(x) + 0.5 - left) * scaleX)));
            float from[4], colour[4];
            SI::ReadPixel(image->layout, source + row * image->bytesPerRow + column * image->layout.bytesPerPixel, from);
            uint8_t* pixel = PixelAt(*context, x, y);
            SI::ReadPixel(context->layout, pixel, colour);
            // Image pixels are blended with the same source-over step as translucent fills; the
            // fill colour plays no part.
            Over(colour, from);
            SI::WritePixel(context->layout, pixel, colour);
        }
    }
}
