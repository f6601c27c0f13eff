#pragma once

#include "Core/Vodir3DFormat.h"

#include <cstdint>

// Facts about each Vodir3D::Format, answered from one static table. Values above the last format answer
// 0, false, 1 (block dimensions) or themselves (the mappings). Pure and reentrant.
namespace Vodir3DPixelFormat
{
using Vodir3D::Format;

// Bytes per pixel, or per block for the block-compressed formats.
uint32_t GetBytesPerBlock(Format format);
uint32_t GetNumComponents(Format format);
bool IsNormalizedFormat(Format format);

bool IsTypelessFormat(Format format);
bool IsSRGBFormat(Format format);
bool IsIntegerFormat(Format format);
bool IsSignedIntegerFormat(Format format);
bool IsUnsignedIntegerFormat(Format format);
bool IsFloat16Format(Format format);
bool IsFloat32Format(Format format);
bool IsFloatOrNormalizedIntegerFormat(Format format);
bool IsPacked16Format(Format format);
bool Is8888NonSRGBFormat(Format format);
bool IsCompressedFormat(Format format);
bool IsBCnCompressedFormat(Format format);
bool IsDXTCompressedFormat(Format format);
bool IsBC6CompressedFormat(Format format);
bool IsBC7CompressedFormat(Format format);
bool IsPVRCompressedFormat(Format format);
bool IsDepthOrStencilFormat(Format format);
bool IsDepthFormat(Format format);
bool IsDepthOnlyFormat(Format format);
bool IsStencilFormat(Format format);
bool IsStencilOnlyFormat(Format format);

uint32_t GetBlockWidth(Format format);
uint32_t GetBlockHeight(Format format);

// Sizes are 64-bit so that large descriptions cannot wrap into small allocations.
uint64_t CalculatePitchForFormat(Format format, uint32_t width);
uint32_t CalculateBlockRowsForFormat(Format format, uint32_t height);
uint64_t CalculateStorageForFormat(Format format, uint32_t width, uint32_t height, uint32_t depth);

Format GetSRGBEquivalent(Format format);
Format GetSRGBOpposite(Format format);
Format GetCompatibleTypedFormat(Format format);
Format GetExclusiveTypedFormat(Format format);
Format GetDepthEquivalent(Format format);
// The framework image's pixel-format code for CPU-side images; 0 when there is none.
uint32_t GetIBPixelFormat(Format format);
} // namespace Vodir3DPixelFormat
