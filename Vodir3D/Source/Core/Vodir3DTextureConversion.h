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

// A clear colour quantised to the precision of the requested format, so that a clear of its substitute
// stores what the requested format would hold. Formats without a rule leave `out` untouched.
void GetConvertedColorFloat(Format requested, Format stored, const float* in, float* out);
} // namespace Vodir3DTextureConversion
