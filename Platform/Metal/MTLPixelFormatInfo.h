#pragma once

// Facts about each pixel format the stand-in knows (block size and shape, depth and stencil planes) and the codec
// that the CPU-side clears, resolves and mipmap generation use to read and write one texel.

#include "MTLTypes.h"

#include <cstdint>

struct MTLPixelFormatInfo
{
    uint32_t bytesPerBlock = 0;
    uint32_t blockWidth = 1;
    uint32_t blockHeight = 1;
    bool hasDepth = false;
    bool hasStencil = false;
    bool isSRGB = false;
    bool isCompressed = false;
    bool hasCodec = false; // the texel can be read and written as four doubles
};

// Null for a format the stand-in does not know.
const MTLPixelFormatInfo* MTLGetPixelFormatInfo(MTLPixelFormat format);

// Colour formats: r, g, b, a (normalised formats in 0..1 or -1..1, integer formats as integers; sRGB formats
// decode to linear values). Depth-stencil formats: [0] depth, [1] stencil. Both return false without a codec.
bool MTLDecodeTexel(MTLPixelFormat format, const uint8_t* texel, double out[4]);
bool MTLEncodeTexel(MTLPixelFormat format, const double in[4], uint8_t* texel);

// Formats whose texel is four 8-bit normalised channels, each decoded and encoded on its own (so that a texel's
// conversion between two of them is a table per channel): the byte of r, g, b and a. False for other formats.
bool MTLGetByteChannels(MTLPixelFormat format, uint32_t position[4]);

// Writes only the depth or only the stencil plane of a texel; false when the format has no such plane.
bool MTLWriteDepth(MTLPixelFormat format, double depth, uint8_t* texel);
bool MTLWriteStencil(MTLPixelFormat format, uint32_t stencil, uint8_t* texel);

// Byte layout of the depth and stencil planes when a blit copies one of them to or from a buffer: the plane's
// bytes per pixel and their offset inside the texel. False when the format has no such plane.
bool MTLGetPlaneLayout(MTLPixelFormat format, MTLBlitOption plane, uint32_t& bytesPerPixel, uint32_t& offset);

float MTLHalfToFloat(uint16_t half);
uint16_t MTLFloatToHalf(float value);
