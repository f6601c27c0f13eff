#pragma once

#include <dxgiformat.h>

#include "Core/Vodir3DFormat.h"

#include <cstdint>

// The one table of DXGI formats: what each supports, the 3D layer's twin and the copy group.
namespace TvnDXGI
{
constexpr unsigned kFormatCount = 188;

// D3D11_FORMAT_SUPPORT bits; 0 above the table.
uint32_t GetFormatSupport(DXGI_FORMAT format);
// The 3D layer's format; 0 where it has no twin or above the table.
Vodir3D::Format GetVodir3DFormat(DXGI_FORMAT format);
// The first DXGI format, in table order, whose twin is `format`; UNKNOWN when none is.
DXGI_FORMAT GetDXGIFormat(Vodir3D::Format format);
uint64_t CalculateStorageForFormat(DXGI_FORMAT format, uint32_t width, uint32_t height, uint32_t depth);
// Whether a copy between resources of the two formats keeps the bits meaningful.
bool AreFormatsCopyable(DXGI_FORMAT a, DXGI_FORMAT b);
} // namespace TvnDXGI
