/*
 * Pixels pass through one common form, premultiplied red, green, blue and alpha as floats. The
 * describe functions turn bit sizes and bitmap info into a PixelLayout. ReadPixel decodes any
 * readable image layout into that form, and WritePixel encodes it into one of the 8-bit context
 * layouts. Channel and ReadAlphaInfo are the shared helpers for reading one component and placing
 * alpha.
 */
#include "CGPixelLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace CoreGraphicsStandIn
{
namespace
{
float HalfToFloat(uint16_t half)
{
    const int exponent = half >> 10 & 31, mantissa = half & 1023;
    float value;
    // Subnormals scale the mantissa by 2^-24, while normal values add the hidden bit. For example,
    // 0x3C00 (exponent 15, mantissa 0) gives 1024 × 2^-10 = 1.
    if (exponent == 0)
        value = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        value = mantissa == 0 ? INFINITY : NAN;
    else
        value = std::ldexp(float(mantissa | 1024), exponent - 25);
    return (half & 0x8000) != 0 ? -value : value;
}

float Unit(float value)
{
    return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

uint8_t ToByte(float value)
{
    // Rounds to nearest, so 0.5 gives 127.5 and then 128.
    return uint8_t(std::lround(Unit(value) * 255.0f));
}

float Channel(const PixelLayout& layout, const uint8_t* pixel, unsigned channel)
{
    switch (layout.storage)
    {
    case PixelLayout::Storage::UInt8:
        // With 4 reversed channels, channel 0 is read from the last byte of the pixel.
        return float(pixel[layout.reversed ? layout.channels - 1 - channel : channel]) / 255.0f;
    case PixelLayout::Storage::UInt16:
    case PixelLayout::Storage::Half:
    {
        const uint8_t* at = pixel + channel * 2;
        const uint16_t value = layout.bigEndian ? uint16_t(at[0] << 8 | at[1]) : uint16_t(at[1] << 8 | at[0]);
        return layout.storage == PixelLayout::Storage::Half ? Unit(HalfToFloat(value)) : float(value) / 65535.0f;
    }
    case PixelLayout::Storage::Float32:
    {
        const uint8_t* at = pixel + channel * 4;
        uint8_t bytes[4] = {at[0], at[1], at[2], at[3]};
        // Big-endian floats have their bytes reversed before they are copied into a float.
        if (layout.bigEndian)
            std::reverse(bytes, bytes + 4);
        float value;
        std::memcpy(&value, bytes, 4);
        return Unit(value);
    }
    }
    return 0.0f;
}

bool ReadAlphaInfo(CGBitmapInfo info, unsigned colourChannels, PixelLayout& layout)
{
    layout.colourChannels = colourChannels;
    switch (info & kCGBitmapAlphaInfoMask)
    {
    case kCGImageAlphaNone: layout.channels = colourChannels; return true;
    // The cases fall through. Premultiplied forms also set hasAlpha, and the skip forms reserve an
    // alpha channel while leaving hasAlpha false.
    case kCGImageAlphaPremultipliedLast: layout.premultiplied = true; [[fallthrough]];
    case kCGImageAlphaLast: layout.hasAlpha = true; [[fallthrough]];
    case kCGImageAlphaNoneSkipLast:
        layout.channels = colourChannels + 1;
        layout.alphaChannel = int(colourChannels);
        return true;
    case kCGImageAlphaPremultipliedFirst: layout.premultiplied = true; [[fallthrough]];
    case kCGImageAlphaFirst: layout.hasAlpha = true; [[fallthrough]];
    case kCGImageAlphaNoneSkipFirst:
        layout.channels = colourChannels + 1;
        layout.alphaChannel = 0;
        return true;
    case kCGImageAlphaOnly:
        layout.channels = 1;
        layout.colourChannels = 0;
        layout.alphaChannel = 0;
        layout.hasAlpha = true;
        // Alpha-only layouts drop the colour channels but still need a colour space of 0, 1 or 3
        // components.
        return colourChannels == 0 || colourChannels == 3 || colourChannels == 1;
    default: return false;
    }
}
} // namespace

bool DescribeImageLayout(size_t bitsPerComponent, size_t bitsPerPixel, size_t colourComponents, CGBitmapInfo info,
                         PixelLayout& layout)
{
    layout = PixelLayout();
    // Checked first, so ReadAlphaInfo's acceptance of 0 components never applies to images.
    if (colourComponents != 1 && colourComponents != 3)
        return false;
    if (!ReadAlphaInfo(info, unsigned(colourComponents), layout))
        return false;
    const bool floats = (info & kCGBitmapFloatComponents) != 0;
    const CGBitmapInfo order = info & kCGBitmapByteOrderMask;
    switch (bitsPerComponent)
    {
    case 8:
        if (floats)
            return false;
        layout.storage = PixelLayout::Storage::UInt8;
        // Little-endian 32-bit units hold their channels in reverse memory order.
        layout.reversed = order == kCGBitmapByteOrder32Little;
        // Byte reversal is defined only for four 8-bit channels, so a 32-bit little-endian order
        // on a grey or three-channel image is refused.
        if (layout.reversed && layout.channels != 4)
            return false;
        break;
    case 16:
        layout.storage = floats ? PixelLayout::Storage::Half : PixelLayout::Storage::UInt16;
        // Sixteen-bit units are big-endian unless the 16-bit little-endian order is given.
        layout.bigEndian = order != kCGBitmapByteOrder16Little;
        break;
    case 32:
        if (!floats)
            return false;
        layout.storage = PixelLayout::Storage::Float32;
        layout.bigEndian = order != kCGBitmapByteOrder32Little;
        break;
    default: return false;
    }
    // For example, RGBA half floats give 4 × 16 / 8 = 8 bytes, so bitsPerPixel must be 64.
    layout.bytesPerPixel = unsigned(layout.channels * bitsPerComponent / 8);
    return bitsPerPixel == layout.bytesPerPixel * 8;
}

bool DescribeContextLayout(size_t bitsPerComponent, size_t colourComponents, CGBitmapInfo info, PixelLayout& layout)
{
    layout = PixelLayout();
    const CGBitmapInfo alpha = info & kCGBitmapAlphaInfoMask;
    const CGBitmapInfo order = info & kCGBitmapByteOrderMask;
    // Contexts take only 8-bit integer components, in the default order or one of the 32-bit
    // orders.
    if (bitsPerComponent != 8 || (info & kCGBitmapFloatComponents) != 0 ||
        (order != kCGBitmapByteOrderDefault && order != kCGBitmapByteOrder32Little && order != kCGBitmapByteOrder32Big))
        return false;
    if (alpha == kCGImageAlphaOnly)
        ReadAlphaInfo(info, 0, layout);
    else if (colourComponents == 1 && alpha == kCGImageAlphaNone)
        ReadAlphaInfo(info, 1, layout);
    else if (colourComponents == 3 &&
             (alpha == kCGImageAlphaPremultipliedFirst || alpha == kCGImageAlphaPremultipliedLast ||
              alpha == kCGImageAlphaNoneSkipFirst || alpha == kCGImageAlphaNoneSkipLast))
        ReadAlphaInfo(info, 3, layout);
    else
        return false;
    layout.storage = PixelLayout::Storage::UInt8;
    // A 32-bit little-endian order on an alpha-only or grey context is accepted but changes
    // nothing, since only four-channel pixels are reversed.
    layout.reversed = order == kCGBitmapByteOrder32Little && layout.channels == 4;
    layout.bytesPerPixel = layout.channels;
    return true;
}

void ReadPixel(const PixelLayout& layout, const uint8_t* pixel, float rgba[4])
{
    const float alpha = layout.hasAlpha ? Channel(layout, pixel, unsigned(layout.alphaChannel)) : 1.0f;
    // Colours start after alpha only when alpha comes first and there are colours, so alpha-only
    // pixels are not shifted.
    const unsigned first = layout.alphaChannel == 0 && layout.colourChannels != 0 ? 1 : 0;
    for (unsigned c = 0; c < 3; ++c)
    {
        float value = 0.0f;
        if (layout.colourChannels == 3)
            value = Channel(layout, pixel, first + c);
        else if (layout.colourChannels == 1)
            value = Channel(layout, pixel, first);
        // Premultiplied colours are capped at alpha, while straight ones are multiplied. For
        // example, straight white at alpha 128/255 gives about 0.502.
        rgba[c] = layout.premultiplied ? std::min(value, alpha) : value * alpha;
    }
    rgba[3] = alpha;
}

void WritePixel(const PixelLayout& layout, uint8_t* pixel, const float rgba[4])
{
    // Contexts are 8-bit: alpha only, grey, or RGB with premultiplied or skipped alpha.
    uint8_t channels[4] = {};
    if (layout.colourChannels == 0)
        channels[0] = ToByte(rgba[3]);
    else if (layout.colourChannels == 1)
        channels[0] = ToByte(0.299f * rgba[0] + 0.587f * rgba[1] + 0.114f * rgba[2]);
    else
    {
        const unsigned first = layout.alphaChannel == 0 ? 1 : 0;
        const float alpha = layout.hasAlpha ? rgba[3] : 1.0f;
        for (unsigned c = 0; c < 3; ++c)
            // A context without alpha shows colours over black.
            channels[first + c] = ToByte(rgba[c]);
        channels[layout.alphaChannel] = layout.hasAlpha ? ToByte(alpha) : 255;
    }
    for (unsigned c = 0; c < layout.channels; ++c)
        pixel[layout.reversed ? layout.channels - 1 - c : c] = channels[c];
}
} // namespace CoreGraphicsStandIn
