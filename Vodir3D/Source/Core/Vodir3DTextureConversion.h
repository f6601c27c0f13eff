#pragma once

#include "Core/Vodir3DFormat.h"

#include <cstdint>
#include <vector>

// CPU conversion of texels between a format the caller uses and the format a device stores instead.
namespace Vodir3DTextureConversion
{
using Vodir3D::Format;

// Converts `depth` slices of `width` x `height` pixels from `source` (rows `pitch` bytes apart, 0: packed;
// slices `pitch` x `height` apart) into tightly packed pixels of `destination`. False, `out` untouched, for
// pairs without a conversion and when there is no data.
bool Convert(std::vector<uint8_t>& out, Format source, Format destination, uint32_t width, uint32_t height,
             uint32_t depth, const void* data, uint32_t pitch);

// Expands `depth` slices of `width` x `height` pixels of block-compressed data (block rows `rowPitch` bytes
// apart, slices `slicePitch` apart; 0: packed) into pixels of `destination`, rows packed. DXT (through libsquish)
// and BC7 expand into 8-bit R8G8B8A8 or B8G8R8A8 (or their sRGB members); BC6H into those (clamped to 0 to 1),
// into R16G16B16A16_FLOAT, or, for a BC6H destination, into half-float RGB (6 bytes a pixel; 8-bit RGBA when
// ConvertBC6HToRGBA is on). BC7 into BC3 (DXT5), and BC6H into BC3 while the DXT5 factor is 1.0 or more, is
// decoded and compressed again into DXT5 blocks, slice by slice (`highQuality`: iterative cluster fit, slower).
// False, `out` untouched, for other pairs.
bool ExpandCompressed(std::vector<uint8_t>& out, Format source, Format destination, uint32_t width, uint32_t height,
                      uint32_t depth, const void* data, uint32_t rowPitch, uint32_t slicePitch,
                      bool highQuality = false);

// Process-wide switches of the Direct3D 10/11 front end for BC6H data.
void ConvertBC6HToRGBA(bool on);
void EnableBC6HHalfConversionHack(bool on);
void EnableBC6toDXT5Conversion(float factor);
bool IsBC6HToRGBAConversionEnabled();
float GetBC6toDXT5ConversionFactor();

// A clear colour quantised to the precision of the requested format, so that a clear of its substitute
// stores what the requested format would hold. Formats without a rule leave `out` untouched.
void GetConvertedColorFloat(Format requested, Format stored, const float* in, float* out);
} // namespace Vodir3DTextureConversion
