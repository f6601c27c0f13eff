#include "Metal/CMetalPixelFormat.h"

#include "Metal/CMetalPixelFormatValues.h"

#include <array>
#include <cstddef>
#include <utility>

namespace
{
namespace M = CMetalPixelFormatValues;

constexpr uint16_t kMTLFormatByIndex[] = {
    M::Invalid, // UNKNOWN
    M::Invalid, // R8_TYPELESS
    M::A8Unorm, // A8_UNORM
    M::R8Unorm, // R8_UNORM
    M::R8Snorm, // R8_SNORM
    M::R8Uint, // R8_UINT
    M::R8Sint, // R8_SINT
    M::Invalid, // L8_UNORM
    M::Invalid, // B2G3R3_UNORM
    M::Invalid, // R16_TYPELESS
    M::R16Unorm, // R16_UNORM
    M::R16Snorm, // R16_SNORM
    M::R16Uint, // R16_UINT
    M::R16Sint, // R16_SINT
    M::R16Float, // R16_FLOAT
    M::Invalid, // L16_UNORM
    M::Invalid, // R8G8_TYPELESS
    M::RG8Unorm, // R8G8_UNORM
    M::RG8Snorm, // R8G8_SNORM
    M::RG8Uint, // R8G8_UINT
    M::RG8Sint, // R8G8_SINT
    M::Invalid, // L8A8_UNORM
    M::B5G6R5Unorm, // B5G6R5_UNORM
    M::A1BGR5Unorm, // R5G5B5A1_UNORM
    M::BGR5A1Unorm, // B5G5R5A1_UNORM
    M::BGR5A1Unorm, // B5G5R5X1_UNORM
    M::ABGR4Unorm, // R4G4B4A4_UNORM
    M::Invalid, // B4G4R4A4_UNORM
    M::Invalid, // B4G4R4X4_UNORM
    M::Invalid, // B8G8R8_UNORM
    M::Invalid, // R32_TYPELESS
    M::R32Uint, // R32_UINT
    M::R32Sint, // R32_SINT
    M::R32Float, // R32_FLOAT
    M::Invalid, // R16G16_TYPELESS
    M::RG16Unorm, // R16G16_UNORM
    M::RG16Snorm, // R16G16_SNORM
    M::RG16Uint, // R16G16_UINT
    M::RG16Sint, // R16G16_SINT
    M::Invalid, // R16G16_SSCALED
    M::RG16Float, // R16G16_FLOAT
    M::Invalid, // R8G8B8A8_TYPELESS
    M::RGBA8Unorm, // R8G8B8A8_UNORM
    M::RGBA8Unorm_sRGB, // R8G8B8A8_UNORM_SRGB
    M::RGBA8Snorm, // R8G8B8A8_SNORM
    M::RGBA8Uint, // R8G8B8A8_UINT
    M::RGBA8Sint, // R8G8B8A8_SINT
    M::Invalid, // R8G8B8A8_USCALED
    M::RGBA8Unorm, // R8G8B8X8_UNORM
    M::RGBA8Unorm_sRGB, // R8G8B8X8_UNORM_SRGB
    M::Invalid, // B8G8R8A8_TYPELESS
    M::BGRA8Unorm, // B8G8R8A8_UNORM
    M::BGRA8Unorm_sRGB, // B8G8R8A8_UNORM_SRGB
    M::Invalid, // B8G8R8X8_TYPELESS
    M::BGRA8Unorm, // B8G8R8X8_UNORM
    M::BGRA8Unorm_sRGB, // B8G8R8X8_UNORM_SRGB
    M::Invalid, // B10G10R10A2_UNORM
    M::Invalid, // R10G10B10A2_TYPELESS
    M::RGB10A2Unorm, // R10G10B10A2_UNORM
    M::Invalid, // R10G10B10A2_SNORM
    M::RGB10A2Uint, // R10G10B10A2_UINT
    M::Invalid, // R10G10B10A2_USCALED
    M::RG11B10Float, // R11G11B10_FLOAT
    M::RGB9E5Float, // R9G9B9E5_SHAREDEXP
    M::Invalid, // R32G32_TYPELESS
    M::RG32Uint, // R32G32_UINT
    M::RG32Sint, // R32G32_SINT
    M::RG32Float, // R32G32_FLOAT
    M::Invalid, // R16G16B16A16_TYPELESS
    M::RGBA16Unorm, // R16G16B16A16_UNORM
    M::RGBA16Snorm, // R16G16B16A16_SNORM
    M::RGBA16Uint, // R16G16B16A16_UINT
    M::RGBA16Sint, // R16G16B16A16_SINT
    M::Invalid, // R16G16B16A16_SSCALED
    M::RGBA16Float, // R16G16B16A16_FLOAT
    M::Invalid, // R32G32B32_TYPELESS
    M::Invalid, // R32G32B32_UINT
    M::Invalid, // R32G32B32_SINT
    M::Invalid, // R32G32B32_FLOAT
    M::Invalid, // R32G32B32A32_TYPELESS
    M::RGBA32Uint, // R32G32B32A32_UINT
    M::RGBA32Sint, // R32G32B32A32_SINT
    M::RGBA32Float, // R32G32B32A32_FLOAT
    M::Invalid, // BC1_TYPELESS
    M::BC1_RGBA, // BC1_UNORM
    M::BC1_RGBA_sRGB, // BC1_UNORM_SRGB
    M::Invalid, // BC2_TYPELESS
    M::BC2_RGBA, // BC2_UNORM
    M::BC2_RGBA_sRGB, // BC2_UNORM_SRGB
    M::Invalid, // BC3_TYPELESS
    M::BC3_RGBA, // BC3_UNORM
    M::BC3_RGBA_sRGB, // BC3_UNORM_SRGB
    M::Invalid, // BC4_TYPELESS
    M::BC4_RUnorm, // BC4_UNORM
    M::BC4_RSnorm, // BC4_SNORM
    M::Invalid, // BC5_TYPELESS
    M::BC5_RGUnorm, // BC5_UNORM
    M::BC5_RGSnorm, // BC5_SNORM
    M::Invalid, // BC6H_TYPELESS
    M::BC6H_RGBUfloat, // BC6H_UF16
    M::BC6H_RGBFloat, // BC6H_SF16
    M::Invalid, // BC7_TYPELESS
    M::BC7_RGBAUnorm, // BC7_UNORM
    M::BC7_RGBAUnorm_sRGB, // BC7_UNORM_SRGB
    M::PVRTC_RGBA_4BPP, // PVRTC_RGBA_4BPP
    M::Invalid, // ASTC_4X4_TYPELESS
    M::ASTC_4x4_LDR, // ASTC_4X4_UNORM
    M::ASTC_4x4_sRGB, // ASTC_4X4_UNORM_SRGB
    M::Invalid, // ASTC_5X4_TYPELESS
    M::ASTC_5x4_LDR, // ASTC_5X4_UNORM
    M::ASTC_5x4_sRGB, // ASTC_5X4_UNORM_SRGB
    M::Invalid, // ASTC_5X5_TYPELESS
    M::ASTC_5x5_LDR, // ASTC_5X5_UNORM
    M::ASTC_5x5_sRGB, // ASTC_5X5_UNORM_SRGB
    M::Invalid, // ASTC_6X5_TYPELESS
    M::ASTC_6x5_LDR, // ASTC_6X5_UNORM
    M::ASTC_6x5_sRGB, // ASTC_6X5_UNORM_SRGB
    M::Invalid, // ASTC_6X6_TYPELESS
    M::ASTC_6x6_LDR, // ASTC_6X6_UNORM
    M::ASTC_6x6_sRGB, // ASTC_6X6_UNORM_SRGB
    M::Invalid, // ASTC_8X5_TYPELESS
    M::ASTC_8x5_LDR, // ASTC_8X5_UNORM
    M::ASTC_8x5_sRGB, // ASTC_8X5_UNORM_SRGB
    M::Invalid, // ASTC_8X6_TYPELESS
    M::ASTC_8x6_LDR, // ASTC_8X6_UNORM
    M::ASTC_8x6_sRGB, // ASTC_8X6_UNORM_SRGB
    M::Invalid, // ASTC_8X8_TYPELESS
    M::ASTC_8x8_LDR, // ASTC_8X8_UNORM
    M::ASTC_8x8_sRGB, // ASTC_8X8_UNORM_SRGB
    M::Invalid, // ASTC_10X5_TYPELESS
    M::ASTC_10x5_LDR, // ASTC_10X5_UNORM
    M::ASTC_10x5_sRGB, // ASTC_10X5_UNORM_SRGB
    M::Invalid, // ASTC_10X6_TYPELESS
    M::ASTC_10x6_LDR, // ASTC_10X6_UNORM
    M::ASTC_10x6_sRGB, // ASTC_10X6_UNORM_SRGB
    M::Invalid, // ASTC_10X8_TYPELESS
    M::ASTC_10x8_LDR, // ASTC_10X8_UNORM
    M::ASTC_10x8_sRGB, // ASTC_10X8_UNORM_SRGB
    M::Invalid, // ASTC_10X10_TYPELESS
    M::ASTC_10x10_LDR, // ASTC_10X10_UNORM
    M::ASTC_10x10_sRGB, // ASTC_10X10_UNORM_SRGB
    M::Invalid, // ASTC_12X10_TYPELESS
    M::ASTC_12x10_LDR, // ASTC_12X10_UNORM
    M::ASTC_12x10_sRGB, // ASTC_12X10_UNORM_SRGB
    M::Invalid, // ASTC_12X12_TYPELESS
    M::ASTC_12x12_LDR, // ASTC_12X12_UNORM
    M::ASTC_12x12_sRGB, // ASTC_12X12_UNORM_SRGB
    M::BGRG422, // R8G8_B8G8_UNORM
    M::GBGR422, // G8R8_G8B8_UNORM
    M::Invalid, // UYVY
    M::Invalid, // YUY2
    M::Depth16Unorm, // D16_UNORM
    M::Invalid, // D24_UNORM
    M::Invalid, // R24G8_TYPELESS
    M::Depth24Unorm_Stencil8, // D24_UNORM_S8_UINT
    M::Invalid, // R24_UNORM_X8_TYPELESS
    M::X24_Stencil8, // X24_TYPELESS_G8_UINT
    M::Invalid, // D32_UNORM
    M::Depth32Float, // D32_FLOAT
    M::Invalid, // R32G8X24_TYPELESS
    M::Depth32Float_Stencil8, // D32_FLOAT_S8X24_UINT
    M::Invalid, // R32_FLOAT_X8X24_TYPELESS
    M::X32_Stencil8, // X32_TYPELESS_G8X24_UINT
};
static_assert(sizeof(kMTLFormatByIndex) / sizeof(kMTLFormatByIndex[0]) == Vodir3D::kFormatCount);

// Built at compile time over the index sequence, so a lookup is one load.
template <std::size_t... I> constexpr std::array<uint16_t, sizeof...(I)> MakeMinimizedConversionTable(std::index_sequence<I...>)
{
    return {kMTLFormatByIndex[I]...};
}

constexpr auto kMTLFormatTable = MakeMinimizedConversionTable(std::make_index_sequence<Vodir3D::kFormatCount>());
} // namespace

uint16_t CMetalPixelFormat::GetMTLFormat(Vodir3D::Format format)
{
    const uint32_t index = uint32_t(format);
    return index < kMTLFormatTable.size() ? kMTLFormatTable[index] : M::Invalid;
}
