#pragma once

// How the stand-in reads and writes one pixel of the layouts it supports (not part of its interface).

#include "CGBase.h"

namespace CoreGraphicsStandIn
{
struct PixelLayout
{
    enum class Storage
    {
        UInt8,
        UInt16,
        Half,
        Float32,
    };
    Storage storage = Storage::UInt8;
    unsigned channels = 0;      // components in memory, alpha or skipped byte included
    unsigned colourChannels = 0; // 0 (alpha only), 1 (grey) or 3 (RGB)
    int alphaChannel = -1;      // channel of alpha, -1 without one
    bool hasAlpha = false;      // false: the alpha channel is skipped
    bool premultiplied = false;
    bool bigEndian = true;      // of 16- and 32-bit units
    bool reversed = false;      // the bytes of each 32-bit 8-bit-channel pixel are in reverse order
    unsigned bytesPerPixel = 0;
};

// The layout of an image; false for combinations the stand-in cannot read.
bool DescribeImageLayout(size_t bitsPerComponent, size_t bitsPerPixel, size_t colourComponents, CGBitmapInfo info,
                         PixelLayout& layout);
// The layout of a bitmap context: 8-bit alpha only, 8-bit grey, or 32-bit RGB with premultiplied or skipped alpha.
bool DescribeContextLayout(size_t bitsPerComponent, size_t colourComponents, CGBitmapInfo info, PixelLayout& layout);

// One pixel as premultiplied red, green, blue, alpha.
void ReadPixel(const PixelLayout& layout, const uint8_t* pixel, float rgba[4]);
// One premultiplied pixel into the layout.
void WritePixel(const PixelLayout& layout, uint8_t* pixel, const float rgba[4]);
} // namespace CoreGraphicsStandIn
