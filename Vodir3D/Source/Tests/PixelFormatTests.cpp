/*
 * Checks the pixel-format tables row by row: block size, component count, block dimensions and
 * normalization, the pitch, block-row and storage sizes derived from them, and the Metal format
 * for each. Further tables cover the sRGB, typed and depth twins, and the membership count of each
 * classification predicate. SCOPED_TRACE tags each failure with the format's numeric value so the
 * failing row can be found. Values past the end of the enumeration fix how lookups behave outside
 * the table.
 */
#include "Core/Vodir3DPixelFormat.h"
#include "Metal/CMetalPixelFormat.h"
#include "Metal/CMetalPixelFormatValues.h"

#include <gtest/gtest.h>

namespace PixelFormatTests
{
using Vodir3D::Format;
namespace P = Vodir3DPixelFormat;
namespace M = CMetalPixelFormatValues;

struct FootprintCase
{
    Format format;
    // Block and depth formats report 0 components; UNKNOWN and the value past the table report 0
    // bytes, so their pitch and storage are 0 while their block rows still equal the height.
    uint32_t bytes, components, blockWidth, blockHeight;
    bool normalized;
    uint32_t width, height, depth;
    uint64_t pitch;     // of `width`
    uint32_t blockRows; // of `height`
    // storage is pitch × blockRows × depth, e.g. 16 × 4 × 2 = 128 for the R8G8B8X8 row; it is 64
    // bits because the 16384 × 16384 float row needs 262144 × 16384 = 2^32 bytes.
    uint64_t storage;
    uint16_t metal;
};

// One row per family, block formats at odd sizes, and a value past the table.
const FootprintCase kFootprints[] = {
    {Format::UNKNOWN, 0, 0, 1, 1, false, 3, 3, 1, 0, 3, 0, M::Invalid},
    {Format::A8_UNORM, 1, 1, 1, 1, true, 7, 3, 1, 7, 3, 21, M::A8Unorm},
    {Format::L8_UNORM, 1, 1, 1, 1, true, 2, 2, 1, 2, 2, 4, M::Invalid},
    {Format::R16_FLOAT, 2, 1, 1, 1, false, 5, 1, 1, 10, 1, 10, M::R16Float},
    {Format::B5G5R5X1_UNORM, 2, 4, 1, 1, true, 1, 1, 1, 2, 1, 2, M::BGR5A1Unorm},
    {Format::R5G5B5A1_UNORM, 2, 4, 1, 1, true, 1, 1, 1, 2, 1, 2, M::A1BGR5Unorm},
    {Format::B8G8R8_UNORM, 3, 3, 1, 1, true, 5, 2, 1, 15, 2, 30, M::Invalid},
    {Format::R8G8B8X8_UNORM, 4, 4, 1, 1, true, 4, 4, 2, 16, 4, 128, M::RGBA8Unorm},
    {Format::B8G8R8X8_UNORM_SRGB, 4, 4, 1, 1, true, 1, 1, 1, 4, 1, 4, M::BGRA8Unorm_sRGB},
    {Format::R9G9B9E5_SHAREDEXP, 4, 4, 1, 1, false, 1, 1, 1, 4, 1, 4, M::RGB9E5Float},
    {Format::R32G32B32_FLOAT, 12, 3, 1, 1, false, 3, 1, 1, 36, 1, 36, M::Invalid},
    {Format::R32G32B32A32_FLOAT, 16, 4, 1, 1, false, 16384, 16384, 1, 262144, 16384, 4294967296ull, M::RGBA32Float},
    {Format::BC1_TYPELESS, 8, 0, 4, 4, false, 4, 4, 1, 8, 1, 8, M::Invalid},
    {Format::BC1_UNORM, 8, 0, 4, 4, false, 1, 1, 1, 8, 1, 8, M::BC1_RGBA},
    {Format::BC3_UNORM_SRGB, 16, 0, 4, 4, false, 5, 9, 1, 32, 3, 96, M::BC3_RGBA_sRGB},
    {Format::BC4_UNORM, 8, 0, 4, 4, true, 7, 7, 3, 16, 2, 96, M::BC4_RUnorm},
    {Format::BC6H_UF16, 16, 0, 4, 4, false, 13, 1, 1, 64, 1, 64, M::BC6H_RGBUfloat},
    {Format::BC6H_SF16, 16, 0, 4, 4, false, 4, 4, 1, 16, 1, 16, M::BC6H_RGBFloat},
    {Format::PVRTC_RGBA_4BPP, 8, 0, 4, 4, false, 3, 3, 1, 8, 1, 8, M::PVRTC_RGBA_4BPP},
    {Format::ASTC_4X4_UNORM, 16, 0, 4, 4, true, 4, 4, 1, 16, 1, 16, M::ASTC_4x4_LDR},
    {Format::ASTC_5X4_UNORM_SRGB, 16, 0, 5, 4, true, 6, 5, 1, 32, 2, 64, M::ASTC_5x4_sRGB},
    {Format::ASTC_8X6_UNORM, 16, 0, 8, 6, true, 9, 7, 1, 32, 2, 64, M::ASTC_8x6_LDR},
    {Format::ASTC_10X5_UNORM, 16, 0, 10, 5, true, 11, 11, 1, 32, 3, 96, M::ASTC_10x5_LDR},
    {Format::ASTC_12X10_UNORM, 16, 0, 12, 10, true, 13, 21, 1, 32, 3, 96, M::ASTC_12x10_LDR},
    {Format::ASTC_12X12_TYPELESS, 16, 0, 12, 12, false, 25, 25, 1, 48, 3, 144, M::Invalid},
    {Format::R8G8_B8G8_UNORM, 2, 0, 1, 1, false, 4, 1, 1, 8, 1, 8, M::BGRG422},
    {Format::D24_UNORM, 3, 0, 1, 1, true, 4, 4, 1, 12, 4, 48, M::Invalid},
    {Format::D24_UNORM_S8_UINT, 4, 0, 1, 1, true, 1, 1, 1, 4, 1, 4, M::Depth24Unorm_Stencil8},
    {Format::X32_TYPELESS_G8X24_UINT, 8, 0, 1, 1, false, 1, 1, 1, 8, 1, 8, M::X32_Stencil8},
    {Format(163), 0, 0, 1, 1, false, 21, 21, 1, 0, 21, 0, M::Invalid},
};

// Partial blocks round up: the BC3 row's width 5 is 2 blocks of 16 bytes, so its pitch is 32, its
// height 9 is 3 block rows and its storage is 96; ASTC 12x10 turns width 13 into 2 blocks and
// height 21 into 3 rows.
TEST(Vodir3DPixelFormat, FootprintsAndMetalFormats)
{
    for (const FootprintCase& c : kFootprints)
    {
        // Each failure reports the row's format as a number.
        SCOPED_TRACE(uint32_t(c.format));
        EXPECT_EQ(P::GetBytesPerBlock(c.format), c.bytes);
        EXPECT_EQ(P::GetNumComponents(c.format), c.components);
        EXPECT_EQ(P::GetBlockWidth(c.format), c.blockWidth);
        EXPECT_EQ(P::GetBlockHeight(c.format), c.blockHeight);
        EXPECT_EQ(P::IsNormalizedFormat(c.format), c.normalized);
        EXPECT_EQ(P::CalculatePitchForFormat(c.format, c.width), c.pitch);
        EXPECT_EQ(P::CalculateBlockRowsForFormat(c.format, c.height), c.blockRows);
        // Depth multiplies the per-slice size: the BC4 row's 7 x 7 x 3 gives 2 blocks × 8 bytes =
        // 16, 2 rows, and 16 × 2 × 3 = 96.
        EXPECT_EQ(P::CalculateStorageForFormat(c.format, c.width, c.height, c.depth), c.storage);
        EXPECT_EQ(CMetalPixelFormat::GetMTLFormat(c.format), c.metal);
    }
    // Sizes that wrapped in 32 bits do not wrap; absurd ones saturate.
    EXPECT_EQ(P::CalculateStorageForFormat(Format::R32G32B32A32_FLOAT, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF), UINT64_MAX);
}

// Where a format has no twin of a kind the row expects the format itself, except for
// compatibleTyped, which expects UNKNOWN when there is none.
struct MappingCase
{
    Format format;
    Format srgbEquivalent, srgbOpposite, compatibleTyped, exclusiveTyped, depthEquivalent;
    // The value GetIBPixelFormat must return; most rows expect 0.
    uint32_t imageFormat;
};

// The typeless rows tell the two typed lookups apart: B8G8R8A8_TYPELESS gives UNORM as compatible
// but UNORM_SRGB as exclusive, and R24G8_TYPELESS gives D24_UNORM_S8_UINT for both. Format(200)
// maps to itself everywhere except the compatible lookup.
const MappingCase kMappings[] = {
    {Format::R8G8B8A8_UNORM, Format::R8G8B8A8_UNORM_SRGB, Format::R8G8B8A8_UNORM_SRGB, Format::UNKNOWN,
     Format::R8G8B8A8_UNORM, Format::R8G8B8A8_UNORM, 26},
    {Format::R8G8B8X8_UNORM_SRGB, Format::R8G8B8X8_UNORM_SRGB, Format::R8G8B8X8_UNORM, Format::UNKNOWN,
     Format::R8G8B8X8_UNORM_SRGB, Format::R8G8B8X8_UNORM_SRGB, 27},
    {Format::BC4_UNORM, Format::BC4_UNORM, Format::BC4_UNORM, Format::UNKNOWN, Format::BC4_UNORM, Format::BC4_UNORM, 0},
    {Format::R16_TYPELESS, Format::R16_TYPELESS, Format::R16_TYPELESS, Format::R16_FLOAT, Format::R16_TYPELESS,
     Format::D16_UNORM, 0},
    {Format::B8G8R8A8_TYPELESS, Format::B8G8R8A8_TYPELESS, Format::B8G8R8A8_TYPELESS, Format::B8G8R8A8_UNORM,
     Format::B8G8R8A8_UNORM_SRGB, Format::B8G8R8A8_TYPELESS, 0},
    {Format::BC6H_TYPELESS, Format::BC6H_TYPELESS, Format::BC6H_TYPELESS, Format::BC6H_UF16, Format::BC6H_TYPELESS,
     Format::BC6H_TYPELESS, 0},
    {Format::ASTC_6X6_TYPELESS, Format::ASTC_6X6_TYPELESS, Format::ASTC_6X6_TYPELESS, Format::ASTC_6X6_UNORM,
     Format::ASTC_6X6_TYPELESS, Format::ASTC_6X6_TYPELESS, 0},
    {Format::ASTC_12X12_UNORM, Format::ASTC_12X12_UNORM_SRGB, Format::ASTC_12X12_UNORM_SRGB, Format::UNKNOWN,
     Format::ASTC_12X12_UNORM, Format::ASTC_12X12_UNORM, 0},
    {Format::R32_FLOAT, Format::R32_FLOAT, Format::R32_FLOAT, Format::UNKNOWN, Format::R32_FLOAT, Format::D32_FLOAT, 21},
    {Format::R24_UNORM_X8_TYPELESS, Format::R24_UNORM_X8_TYPELESS, Format::R24_UNORM_X8_TYPELESS, Format::UNKNOWN,
     Format::R24_UNORM_X8_TYPELESS, Format::D24_UNORM_S8_UINT, 0},
    {Format::R32G8X24_TYPELESS, Format::R32G8X24_TYPELESS, Format::R32G8X24_TYPELESS, Format::D32_FLOAT_S8X24_UINT,
     Format::R32G8X24_TYPELESS, Format::D32_FLOAT_S8X24_UINT, 0},
    {Format::R24G8_TYPELESS, Format::R24G8_TYPELESS, Format::R24G8_TYPELESS, Format::D24_UNORM_S8_UINT,
     Format::D24_UNORM_S8_UINT, Format::D24_UNORM_S8_UINT, 0},
    {Format::UNKNOWN, Format::UNKNOWN, Format::UNKNOWN, Format::UNKNOWN, Format::UNKNOWN, Format::UNKNOWN, 0},
    {Format(200), Format(200), Format(200), Format::UNKNOWN, Format(200), Format(200), 0},
};

TEST(Vodir3DPixelFormat, TwinsAndEquivalents)
{
    for (const MappingCase& c : kMappings)
    {
        SCOPED_TRACE(uint32_t(c.format));
        EXPECT_EQ(P::GetSRGBEquivalent(c.format), c.srgbEquivalent);
        EXPECT_EQ(P::GetSRGBOpposite(c.format), c.srgbOpposite);
        EXPECT_EQ(P::GetCompatibleTypedFormat(c.format), c.compatibleTyped);
        EXPECT_EQ(P::GetExclusiveTypedFormat(c.format), c.exclusiveTyped);
        // Colour formats over depth storage map to their depth format, e.g. R32_FLOAT to D32_FLOAT
        // and R24_UNORM_X8_TYPELESS to D24_UNORM_S8_UINT.
        EXPECT_EQ(P::GetDepthEquivalent(c.format), c.depthEquivalent);
        EXPECT_EQ(P::GetIBPixelFormat(c.format), c.imageFormat);
    }
}

TEST(Vodir3DPixelFormat, ClassTests)
{
    // Class membership counted over the whole table; a value past the table is in no class.
    struct ClassCase
    {
        const char* name;
        // A plain function pointer, so each classifier listed must be a free function that takes
        // Format and returns bool.
        bool (*test)(Format);
        int members;
    };
    // Counts cover every value below kFormatCount, so adding or reclassifying a format means
    // updating these counts; stencil-only has no member.
    const ClassCase classes[] = {
        {"typeless", P::IsTypelessFormat, 37},      {"srgb", P::IsSRGBFormat, 22},
        {"integer", P::IsIntegerFormat, 21},        {"float16", P::IsFloat16Format, 3},
        {"float32", P::IsFloat32Format, 4},         {"float or norm", P::IsFloatOrNormalizedIntegerFormat, 43},
        {"packed16", P::IsPacked16Format, 7},       {"8888", P::Is8888NonSRGBFormat, 11},
        {"compressed", P::IsCompressedFormat, 64},  {"bcn", P::IsBCnCompressedFormat, 21},
        {"dxt", P::IsDXTCompressedFormat, 9},       {"depth or stencil", P::IsDepthOrStencilFormat, 10},
        {"depth", P::IsDepthFormat, 8},             {"depth only", P::IsDepthOnlyFormat, 4},
        {"stencil", P::IsStencilFormat, 4},         {"stencil only", P::IsStencilOnlyFormat, 0},
    };
    for (const ClassCase& c : classes)
    {
        int members = 0;
        for (uint32_t value = 0; value < Vodir3D::kFormatCount; ++value)
            members += c.test(Format(value)) ? 1 : 0;
        EXPECT_EQ(members, c.members) << c.name;
        // 163 is the value past the table that the footprint rows also use; each predicate must
        // reject it.
        EXPECT_FALSE(c.test(Format(163))) << c.name;
    }
    EXPECT_TRUE(P::IsTypelessFormat(Format::ASTC_10X10_TYPELESS));
    EXPECT_TRUE(P::IsSRGBFormat(Format::ASTC_10X10_UNORM_SRGB));
    EXPECT_TRUE(P::IsFloatOrNormalizedIntegerFormat(Format::R11G11B10_FLOAT));
    // Edge cases of the classes: R11G11B10_FLOAT counts as float-or-normalized and the
    // shared-exponent format does not, and R24G8_TYPELESS is not depth-or-stencil although its
    // depth equivalent is.
    EXPECT_FALSE(P::IsFloatOrNormalizedIntegerFormat(Format::R9G9B9E5_SHAREDEXP));
    EXPECT_FALSE(P::IsDepthOrStencilFormat(Format::R24G8_TYPELESS));
    EXPECT_TRUE(P::IsUnsignedIntegerFormat(Format::R10G10B10A2_UINT));
    EXPECT_TRUE(P::IsSignedIntegerFormat(Format::R32G32B32_SINT));
}
} // namespace PixelFormatTests
