#pragma once

#include "Core/Vodir3DFormat.h"

#include <cstdint>

class CMetalDevice;
struct Vodir3DTextureDesc;

namespace Vodir3D
{
// The CPU conversion between the format a texture was asked for and the one it is stored in.
enum FormatConversion : uint32_t
{
    kConversionNone = 0,
    kConversionExpandCompressed = 1, // BC1-BC3 to BGRA8, BC7 to RGBA8
    kConversionLuminance = 3,        // L8 to RGBA8
    kConversion4444 = 4,             // B4G4R4A4 to RGBA8
    kConversion5551 = 5,             // B5G5R5A1 to RGBA8
    kConversion555X1 = 6,            // B5G5R5X1 to RGBA8
    kConversion565 = 7,              // B5G6R5 to BGRA8
    kConversion24Bit = 9,            // B8G8R8 to BGRA8
};
} // namespace Vodir3D

// Replaces `format` by the one the device stores instead and sets `conversion`; both stay untouched when no
// rule applies. Depth substitutions apply to buffer-backed textures too, colour ones only to Metal textures.
void AdjustPixelFormat(const CMetalDevice& device, bool bufferBacked, const Vodir3DTextureDesc& desc,
                       Vodir3D::Format& format, Vodir3D::FormatConversion& conversion);
