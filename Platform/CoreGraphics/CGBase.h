#pragma once

// Types shared by the 2D graphics stand-in: geometry, bitmap layout words and the opaque object handles.
//
// Objects are reference counted: a function named Create... or Copy... returns one the caller releases
// (CFRelease, or the type's own ...Release, which accepts null).

#include <cstddef>
#include <cstdint>

using CGFloat = double;

struct CGPoint
{
    CGFloat x = 0;
    CGFloat y = 0;
};

struct CGSize
{
    CGFloat width = 0;
    CGFloat height = 0;
};

// Origin at the bottom left: y grows upwards, as in the platform.
struct CGRect
{
    CGPoint origin;
    CGSize size;
};

inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height)
{
    return CGRect{CGPoint{x, y}, CGSize{width, height}};
}

// Where the alpha channel sits and whether colours are premultiplied by it: bits 0-4 of a bitmap info word.
enum CGImageAlphaInfo : uint32_t
{
    kCGImageAlphaNone = 0,
    kCGImageAlphaPremultipliedLast = 1,
    kCGImageAlphaPremultipliedFirst = 2,
    kCGImageAlphaLast = 3,
    kCGImageAlphaFirst = 4,
    kCGImageAlphaNoneSkipLast = 5,
    kCGImageAlphaNoneSkipFirst = 6,
    kCGImageAlphaOnly = 7,
};

using CGBitmapInfo = uint32_t;
constexpr CGBitmapInfo kCGBitmapAlphaInfoMask = 0x1F;
constexpr CGBitmapInfo kCGBitmapFloatComponents = 0x100;
// The order of the bytes of a 16- or 32-bit unit of a pixel; the default is big-endian.
constexpr CGBitmapInfo kCGBitmapByteOrderMask = 0x7000;
constexpr CGBitmapInfo kCGBitmapByteOrderDefault = 0;
constexpr CGBitmapInfo kCGBitmapByteOrder16Little = 0x1000;
constexpr CGBitmapInfo kCGBitmapByteOrder32Little = 0x2000;
constexpr CGBitmapInfo kCGBitmapByteOrder16Big = 0x3000;
constexpr CGBitmapInfo kCGBitmapByteOrder32Big = 0x4000;

enum CGColorRenderingIntent : int32_t
{
    kCGRenderingIntentDefault = 0,
};

using CFTypeRef = const void*;
using CFIndex = long;
using CFAllocatorRef = const struct __CFAllocator*;
using CFDataRef = const struct __CFData*;
using CGColorSpaceRef = struct CGColorSpace*;
using CGDataProviderRef = struct CGDataProvider*;
using CGImageRef = struct CGImage*;
using CGContextRef = struct CGContext*;
