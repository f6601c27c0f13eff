/*
 * Chooses the format a texture is actually stored in on a Metal device, given the device's
 * features, capability bits and driver-bug flags, together with the CPU conversion to use on
 * upload. Colour formats are widened to 8-bit-per-channel formats only for textures that are not
 * buffer-backed. Depth formats are substituted in either case. BC formats are expanded on the CPU
 * when the BC capability bit is missing or when the flagged driver bug meets a mipmapped
 * non-power-of-two texture. Any format with no matching rule, or whose condition fails, is left as
 * it was.
 */
#include "Core/Vodir3DAdjustPixelFormat.h"

#include "Metal/CMetalDevice.h"

#include <bit>

namespace
{
constexpr unsigned kCapBCFormats = 7;
constexpr unsigned kBugExpandMippedNonPowerOfTwo = 58;

// Sets both outputs together. Cases that assign only `format` leave whatever conversion the caller
// passed in.
void Set(Vodir3D::Format& format, Vodir3D::FormatConversion& conversion, Vodir3D::Format to,
         Vodir3D::FormatConversion with)
{
    format = to;
    conversion = with;
}
} // namespace

void AdjustPixelFormat(const CMetalDevice& device, bool bufferBacked, const Vodir3DTextureDesc& desc,
                       Vodir3D::Format& format, Vodir3D::FormatConversion& conversion)
{
    using namespace Vodir3D;
    const bool packed16 = device.HasMetalFeature(CMetalDevice::kFeaturePacked16BitColor);
    const bool depth16 = device.HasMetalFeature(CMetalDevice::kFeatureDepth16);
    const bool depth24 = device.HasMetalFeature(CMetalDevice::kFeatureDepth24Stencil8);
    const bool bc = device.GetCapBits().test(kCapBCFormats);
    // Only a texture with at least two mip levels qualifies. For example, 100x64 with 3 levels
    // counts because 100 is not a power of two, while 128x64 with 3 levels does not.
    const bool mippedNonPowerOfTwo = device.HasDriverBug(kBugExpandMippedNonPowerOfTwo) &&
                                     desc.mipCount >= 2 &&
                                     (!std::has_single_bit(desc.width) || !std::has_single_bit(desc.height));
    // Buffer-backed textures never have BC data expanded.
    const bool expandDXT = !bufferBacked && (!bc || mippedNonPowerOfTwo);
    switch (format)
    {
    case Format::L8_UNORM:
        if (!bufferBacked)
            Set(format, conversion, Format::R8G8B8A8_UNORM, kConversionLuminance);
        break;
    case Format::B5G6R5_UNORM:
        if (!bufferBacked && !packed16)
            Set(format, conversion, Format::B8G8R8A8_UNORM, kConversion565);
        break;
    case Format::B5G5R5A1_UNORM:
        if (!bufferBacked && !packed16)
            Set(format, conversion, Format::R8G8B8A8_UNORM, kConversion5551);
        break;
    case Format::B5G5R5X1_UNORM:
        if (!bufferBacked && !packed16)
            Set(format, conversion, Format::R8G8B8A8_UNORM, kConversion555X1);
        break;
    case Format::B4G4R4A4_UNORM:
        if (!bufferBacked)
            Set(format, conversion, Format::R8G8B8A8_UNORM, kConversion4444);
        break;
    case Format::B8G8R8_UNORM:
        if (!bufferBacked)
            Set(format, conversion, Format::B8G8R8A8_UNORM, kConversion24Bit);
        break;
    case Format::B8G8R8X8_UNORM:
        // A plain format swap with no conversion set.
        if (!bufferBacked)
            format = Format::B8G8R8A8_UNORM;
        break;
    case Format::B8G8R8X8_UNORM_SRGB:
        if (!bufferBacked)
            format = Format::B8G8R8A8_UNORM_SRGB;
        break;
    case Format::BC1_UNORM:
    case Format::BC2_UNORM:
    case Format::BC3_UNORM:
        if (expandDXT)
            Set(format, conversion, Format::B8G8R8A8_UNORM, kConversionExpandCompressed);
        break;
    case Format::BC1_UNORM_SRGB:
    case Format::BC2_UNORM_SRGB:
    case Format::BC3_UNORM_SRGB:
        // Unlike the linear BC1-BC3 formats, the sRGB ones are also expanded for 3D textures that
        // are not buffer-backed, even when BC is supported.
        if (expandDXT || (!bufferBacked && desc.type == ResourceType::Texture3D))
            Set(format, conversion, Format::B8G8R8A8_UNORM_SRGB, kConversionExpandCompressed);
        break;
    case Format::BC7_UNORM:
    case Format::BC7_UNORM_SRGB:
        // BC7 is expanded only for the driver bug, never for a missing BC capability. It expands
        // to RGBA rather than BGRA, keeping sRGB-ness.
        if (!bufferBacked && mippedNonPowerOfTwo)
            Set(format, conversion,
                format == Format::BC7_UNORM ? Format::R8G8B8A8_UNORM : Format::R8G8B8A8_UNORM_SRGB,
                kConversionExpandCompressed);
        break;
    case Format::UYVY:
        if (!bufferBacked)
            format = Format::R8G8_B8G8_UNORM;
        break;
    case Format::YUY2:
        if (!bufferBacked)
            format = Format::G8R8_G8B8_UNORM;
        break;
    case Format::D16_UNORM:
        // Without 16-bit depth support, D16 falls back to 32-bit float depth.
        if (!depth16)
            format = Format::D32_FLOAT;
        break;
    // D32_UNORM is always replaced, whether or not the texture is buffer-backed.
    case Format::D32_UNORM: format = Format::D32_FLOAT; break;
    case Format::D24_UNORM:
    case Format::D24_UNORM_S8_UINT:
    case Format::R24_UNORM_X8_TYPELESS:
        // All three 24-bit depth variants become the same combined depth-stencil format, or a
        // 32-bit float depth with stencil when the device lacks 24-bit depth.
        format = depth24 ? Format::D24_UNORM_S8_UINT : Format::D32_FLOAT_S8X24_UINT;
        break;
    case Format::R32_FLOAT_X8X24_TYPELESS: format = Format::D32_FLOAT_S8X24_UINT; break;
    case Format::X24_TYPELESS_G8_UINT:
        // The stencil-view format follows the same depth24 choice as the depth formats above.
        if (!depth24)
            format = Format::X32_TYPELESS_G8X24_UINT;
        break;
    default: break;
    }
}
