/*
 * Answers questions about each format code from one constant table and from fixed code lists and
 * ranges. The table holds one row per format, and two static_asserts check at build time that it
 * has exactly kFormatCount rows and that row i describes code i. Because of this, the lookups can
 * index the table by code after a bounds check. Predicates and block sizes test the code against
 * inclusive ranges or explicit lists, and ASTC codes are handled arithmetically as triples. Size
 * helpers combine bytes per block with block dimensions, rounding partial blocks up, and the
 * mappings return their input, UNKNOWN or 0 when nothing applies.
 */
#include "Core/Vodir3DPixelFormat.h"

#include <initializer_list>

namespace
{
using Vodir3D::Format;

// One table row. bytesPerBlock is per pixel for plain formats and per block for block-compressed
// ones; components is 0 in the block-compressed, packed YUV and depth rows.
struct Vodir3DFormatTraits
{
    Format format;
    uint32_t bytesPerBlock;
    uint32_t components;
    bool normalized;
};

// Row i describes format i.
constexpr Vodir3DFormatTraits sFormatTraitsTable[] = {
    {Format::UNKNOWN, 0, 0, false},
    {Format::R8_TYPELESS, 1, 1, false},
    {Format::A8_UNORM, 1, 1, true},
    {Format::R8_UNORM, 1, 1, true},
    {Format::R8_SNORM, 1, 1, true},
    {Format::R8_UINT, 1, 1, false},
    {Format::R8_SINT, 1, 1, false},
    {Format::L8_UNORM, 1, 1, true},
    {Format::B2G3R3_UNORM, 1, 3, true},
    {Format::R16_TYPELESS, 2, 1, false},
    {Format::R16_UNORM, 2, 1, true},
    {Format::R16_SNORM, 2, 1, true},
    {Format::R16_UINT, 2, 1, false},
    {Format::R16_SINT, 2, 1, false},
    {Format::R16_FLOAT, 2, 1, false},
    {Format::L16_UNORM, 2, 1, true},
    {Format::R8G8_TYPELESS, 2, 2, false},
    {Format::R8G8_UNORM, 2, 2, true},
    {Format::R8G8_SNORM, 2, 2, true},
    {Format::R8G8_UINT, 2, 2, false},
    {Format::R8G8_SINT, 2, 2, false},
    {Format::L8A8_UNORM, 2, 2, true},
    {Format::B5G6R5_UNORM, 2, 3, true},
    {Format::R5G5B5A1_UNORM, 2, 4, true},
    {Format::B5G5R5A1_UNORM, 2, 4, true},
    {Format::B5G5R5X1_UNORM, 2, 4, true},
    {Format::R4G4B4A4_UNORM, 2, 4, true},
    {Format::B4G4R4A4_UNORM, 2, 4, true},
    {Format::B4G4R4X4_UNORM, 2, 4, true},
    {Format::B8G8R8_UNORM, 3, 3, true},
    {Format::R32_TYPELESS, 4, 1, false},
    {Format::R32_UINT, 4, 1, false},
    {Format::R32_SINT, 4, 1, false},
    {Format::R32_FLOAT, 4, 1, false},
    {Format::R16G16_TYPELESS, 4, 2, false},
    {Format::R16G16_UNORM, 4, 2, true},
    {Format::R16G16_SNORM, 4, 2, true},
    {Format::R16G16_UINT, 4, 2, false},
    {Format::R16G16_SINT, 4, 2, false},
    {Format::R16G16_SSCALED, 4, 2, false},
    {Format::R16G16_FLOAT, 4, 2, false},
    {Format::R8G8B8A8_TYPELESS, 4, 4, false},
    {Format::R8G8B8A8_UNORM, 4, 4, true},
    {Format::R8G8B8A8_UNORM_SRGB, 4, 4, true},
    {Format::R8G8B8A8_SNORM, 4, 4, true},
    {Format::R8G8B8A8_UINT, 4, 4, false},
    {Format::R8G8B8A8_SINT, 4, 4, false},
    {Format::R8G8B8A8_USCALED, 4, 4, false},
    {Format::R8G8B8X8_UNORM, 4, 4, true},
    {Format::R8G8B8X8_UNORM_SRGB, 4, 4, true},
    {Format::B8G8R8A8_TYPELESS, 4, 4, false},
    {Format::B8G8R8A8_UNORM, 4, 4, true},
    {Format::B8G8R8A8_UNORM_SRGB, 4, 4, true},
    {Format::B8G8R8X8_TYPELESS, 4, 4, false},
    {Format::B8G8R8X8_UNORM, 4, 4, true},
    {Format::B8G8R8X8_UNORM_SRGB, 4, 4, true},
    {Format::B10G10R10A2_UNORM, 4, 4, true},
    {Format::R10G10B10A2_TYPELESS, 4, 4, false},
    {Format::R10G10B10A2_UNORM, 4, 4, true},
    {Format::R10G10B10A2_SNORM, 4, 4, true},
    {Format::R10G10B10A2_UINT, 4, 4, false},
    {Format::R10G10B10A2_USCALED, 4, 4, false},
    {Format::R11G11B10_FLOAT, 4, 4, false},
    {Format::R9G9B9E5_SHAREDEXP, 4, 4, false},
    {Format::R32G32_TYPELESS, 8, 2, false},
    {Format::R32G32_UINT, 8, 2, false},
    {Format::R32G32_SINT, 8, 2, false},
    {Format::R32G32_FLOAT, 8, 2, false},
    {Format::R16G16B16A16_TYPELESS, 8, 4, false},
    {Format::R16G16B16A16_UNORM, 8, 4, true},
    {Format::R16G16B16A16_SNORM, 8, 4, true},
    {Format::R16G16B16A16_UINT, 8, 4, false},
    {Format::R16G16B16A16_SINT, 8, 4, false},
    {Format::R16G16B16A16_SSCALED, 8, 4, false},
    {Format::R16G16B16A16_FLOAT, 8, 4, false},
    {Format::R32G32B32_TYPELESS, 12, 3, false},
    {Format::R32G32B32_UINT, 12, 3, false},
    {Format::R32G32B32_SINT, 12, 3, false},
    {Format::R32G32B32_FLOAT, 12, 3, false},
    {Format::R32G32B32A32_TYPELESS, 16, 4, false},
    {Format::R32G32B32A32_UINT, 16, 4, false},
    {Format::R32G32B32A32_SINT, 16, 4, false},
    {Format::R32G32B32A32_FLOAT, 16, 4, false},
    {Format::BC1_TYPELESS, 8, 0, false},
    {Format::BC1_UNORM, 8, 0, false},
    {Format::BC1_UNORM_SRGB, 8, 0, false},
    {Format::BC2_TYPELESS, 16, 0, false},
    {Format::BC2_UNORM, 16, 0, false},
    {Format::BC2_UNORM_SRGB, 16, 0, false},
    {Format::BC3_TYPELESS, 16, 0, false},
    {Format::BC3_UNORM, 16, 0, false},
    {Format::BC3_UNORM_SRGB, 16, 0, false},
    {Format::BC4_TYPELESS, 8, 0, false},
    {Format::BC4_UNORM, 8, 0, true},
    {Format::BC4_SNORM, 8, 0, true},
    {Format::BC5_TYPELESS, 16, 0, false},
    {Format::BC5_UNORM, 16, 0, true},
    {Format::BC5_SNORM, 16, 0, true},
    {Format::BC6H_TYPELESS, 16, 0, false},
    {Format::BC6H_UF16, 16, 0, false},
    {Format::BC6H_SF16, 16, 0, false},
    {Format::BC7_TYPELESS, 16, 0, false},
    {Format::BC7_UNORM, 16, 0, false},
    {Format::BC7_UNORM_SRGB, 16, 0, false},
    {Format::PVRTC_RGBA_4BPP, 8, 0, false},
    {Format::ASTC_4X4_TYPELESS, 16, 0, false},
    {Format::ASTC_4X4_UNORM, 16, 0, true},
    {Format::ASTC_4X4_UNORM_SRGB, 16, 0, true},
    {Format::ASTC_5X4_TYPELESS, 16, 0, false},
    {Format::ASTC_5X4_UNORM, 16, 0, true},
    {Format::ASTC_5X4_UNORM_SRGB, 16, 0, true},
    {Format::ASTC_5X5_TYPELESS, 16, 0, false},
    {Format::ASTC_5X5_UNORM, 16, 0, true},
    {Format::ASTC_5X5_UNORM_SRGB, 16, 0, true},
    {Format::ASTC_6X5_TYPELESS, 16, 0, false},
    {Format::ASTC_6X5_UNORM, 16, 0, true},
    {Format::ASTC_6X5_UNORM_SRGB, 16, 0, true},
    {Format::ASTC_6X6_TYPELESS, 16, 0, false},
    {Format::ASTC_6X6_UNORM, 16, 0, true},
    {Format::ASTC_6X6_UNORM_SRGB, 16, 0, true},
    {Format::ASTC_8X5_TYPELESS, 16, 0, false},
    {Format::ASTC_8X5_UNORM, 16, 0, true},
    {Format::ASTC_8X5_UNORM_SRGB, 16, 0, true},
    {Format::ASTC_8X6_TYPELESS, 16, 0, false},
    {Format::ASTC_8X6_UNORM, 16, 0, true},
    {Format::ASTC_8X6_UNORM_SRGB, 16, 0, true},
    {Format::ASTC_8X8_TYPELESS, 16, 0, false},
    {Format::ASTC_8X8_UNORM, 16, 0, true},
    {Format::ASTC_8X8_UNORM_SRGB, 16, 0, true},
    {Format::ASTC_10X5_TYPELESS, 16, 0, false},
    {Format::ASTC_10X5_UNORM, 16, 0, true},
    {Format::ASTC_10X5_UNORM_SRGB, 16, 0, true},
    {Format::ASTC_10X6_TYPELESS, 16, 0, false},
    {Format::ASTC_10X6_UNORM, 16, 0, true},
    {Format::ASTC_10X6_UNORM_SRGB, 16, 0, true},
    {Format::ASTC_10X8_TYPELESS, 16, 0, false},
    {Format::ASTC_10X8_UNORM, 16, 0, true},
    {Format::ASTC_10X8_UNORM_SRGB, 16, 0, true},
    {Format::ASTC_10X10_TYPELESS, 16, 0, false},
    {Format::ASTC_10X10_UNORM, 16, 0, true},
    {Format::ASTC_10X10_UNORM_SRGB, 16, 0, true},
    {Format::ASTC_12X10_TYPELESS, 16, 0, false},
    {Format::ASTC_12X10_UNORM, 16, 0, true},
    {Format::ASTC_12X10_UNORM_SRGB, 16, 0, true},
    {Format::ASTC_12X12_TYPELESS, 16, 0, false},
    {Format::ASTC_12X12_UNORM, 16, 0, true},
    {Format::ASTC_12X12_UNORM_SRGB, 16, 0, true},
    {Format::R8G8_B8G8_UNORM, 2, 0, false},
    {Format::G8R8_G8B8_UNORM, 2, 0, false},
    {Format::UYVY, 2, 0, false},
    {Format::YUY2, 2, 0, false},
    {Format::D16_UNORM, 2, 0, true},
    {Format::D24_UNORM, 3, 0, true},
    {Format::R24G8_TYPELESS, 4, 0, false},
    {Format::D24_UNORM_S8_UINT, 4, 0, true},
    {Format::R24_UNORM_X8_TYPELESS, 4, 0, true},
    {Format::X24_TYPELESS_G8_UINT, 4, 0, false},
    {Format::D32_UNORM, 4, 0, true},
    {Format::D32_FLOAT, 4, 0, false},
    {Format::R32G8X24_TYPELESS, 8, 0, false},
    {Format::D32_FLOAT_S8X24_UINT, 8, 0, false},
    {Format::R32_FLOAT_X8X24_TYPELESS, 8, 0, false},
    {Format::X32_TYPELESS_G8X24_UINT, 8, 0, false},
};
// Adding a format without a row, or a row without a format, stops the build here.
static_assert(sizeof(sFormatTraitsTable) / sizeof(sFormatTraitsTable[0]) == Vodir3D::kFormatCount);

// Compile-time order check. Because of it, every lookup below can use the code as the index, and
// the code lists in the predicates refer to the same formats as the table rows at those positions.
constexpr bool RowsInValueOrder()
{
    for (uint32_t i = 0; i < Vodir3D::kFormatCount; ++i)
    {
        if (uint32_t(sFormatTraitsTable[i].format) != i)
            return false;
    }
    return true;
}
static_assert(RowsInValueOrder());

constexpr uint32_t Code(Format format)
{
    return uint32_t(format);
}

// Both bounds are inclusive: InRange(f, 83, 146) holds for 83 and for 146.
constexpr bool InRange(Format format, uint32_t first, uint32_t last)
{
    return Code(format) >= first && Code(format) <= last;
}

constexpr bool IsOneOf(Format format, std::initializer_list<uint32_t> codes)
{
    for (uint32_t code : codes)
    {
        if (Code(format) == code)
            return true;
    }
    return false;
}

// 105 through 146 is 42 codes, which makes fourteen triples.
constexpr bool IsASTC(Format format)
{
    return InRange(format, 105, 146);
}

// ASTC members come in threes from 105: typeless, UNORM, UNORM_SRGB.
constexpr uint32_t ASTCMember(Format format)
{
    // Example: 108 gives (108 - 105) % 3 = 0, a typeless member, and 110 gives 2, an sRGB member.
    // Callers test IsASTC first, because below 105 the unsigned subtraction wraps.
    return (Code(format) - 105) % 3;
}

// The sum is done in 64 bits so that a value near UINT32_MAX does not wrap: (4294967295 + 3) / 4 =
// 1073741824. Callers here pass block dimensions, which are at least 1, so b is never 0.
constexpr uint32_t DivideRoundingUp(uint32_t n, uint32_t b)
{
    return uint32_t((uint64_t(n) + b - 1) / b);
}
} // namespace

namespace Vodir3DPixelFormat
{
// Codes at or beyond kFormatCount return 0 instead of reading past the table; the next two lookups
// guard the same way.
uint32_t GetBytesPerBlock(Format format)
{
    return Code(format) < Vodir3D::kFormatCount ? sFormatTraitsTable[Code(format)].bytesPerBlock : 0;
}

uint32_t GetNumComponents(Format format)
{
    return Code(format) < Vodir3D::kFormatCount ? sFormatTraitsTable[Code(format)].components : 0;
}

bool IsNormalizedFormat(Format format)
{
    return Code(format) < Vodir3D::kFormatCount && sFormatTraitsTable[Code(format)].normalized;
}

// An explicit list plus the first member of each ASTC triple; codes outside both give false.
bool IsTypelessFormat(Format format)
{
    if (IsOneOf(format, {0, 1, 9, 16, 30, 34, 41, 50, 53, 57, 64, 68, 75, 79, 83, 86, 89, 92, 95, 98, 101, 153, 159}))
        return true;
    return IsASTC(format) && ASTCMember(format) == 0;
}

// The listed codes plus the third member of each ASTC triple.
bool IsSRGBFormat(Format format)
{
    if (IsOneOf(format, {43, 49, 52, 55, 85, 88, 91, 103}))
        return true;
    return IsASTC(format) && ASTCMember(format) == 2;
}

bool IsSignedIntegerFormat(Format format)
{
    return IsOneOf(format, {6, 13, 20, 32, 38, 46, 66, 72, 77, 81});
}

bool IsUnsignedIntegerFormat(Format format)
{
    return IsOneOf(format, {5, 12, 19, 31, 37, 45, 60, 65, 71, 76, 80});
}

// Only the codes in the two lists count; float and normalized formats are reported by their own
// predicates.
bool IsIntegerFormat(Format format)
{
    return IsSignedIntegerFormat(format) || IsUnsignedIntegerFormat(format);
}

bool IsFloat16Format(Format format)
{
    return IsOneOf(format, {14, 40, 74});
}

bool IsFloat32Format(Format format)
{
    return IsOneOf(format, {33, 67, 78, 82});
}

// The inclusive range 21 to 29 plus the listed codes.
bool IsFloatOrNormalizedIntegerFormat(Format format)
{
    return InRange(format, 21, 29) ||
           IsOneOf(format, {2, 3, 4, 7, 8, 10, 11, 14, 15, 17, 18, 33, 35, 36, 40, 42, 43, 44, 48, 49, 51, 52, 54,
                            55, 56, 58, 59, 62, 67, 69, 70, 74, 78, 82});
}

bool IsPacked16Format(Format format)
{
    return InRange(format, 22, 28);
}

bool Is8888NonSRGBFormat(Format format)
{
    return IsOneOf(format, {41, 42, 44, 45, 46, 47, 48, 50, 51, 53, 54});
}

bool IsCompressedFormat(Format format)
{
    return InRange(format, 83, 146);
}

bool IsBCnCompressedFormat(Format format)
{
    return InRange(format, 83, 103);
}

bool IsDXTCompressedFormat(Format format)
{
    return InRange(format, 83, 91);
}

bool IsBC6CompressedFormat(Format format)
{
    return InRange(format, 98, 100);
}

bool IsBC7CompressedFormat(Format format)
{
    return InRange(format, 101, 103);
}

bool IsPVRCompressedFormat(Format format)
{
    return Code(format) == 104;
}

bool IsDepthOrStencilFormat(Format format)
{
    return IsOneOf(format, {151, 152, 154, 155, 156, 157, 158, 160, 161, 162});
}

bool IsDepthFormat(Format format)
{
    return IsOneOf(format, {151, 152, 154, 155, 157, 158, 160, 161});
}

bool IsDepthOnlyFormat(Format format)
{
    return IsOneOf(format, {151, 152, 157, 158});
}

bool IsStencilFormat(Format format)
{
    return IsOneOf(format, {154, 156, 160, 162});
}

// Answers false for every format.
bool IsStencilOnlyFormat(Format)
{
    return false;
}

// Block widths by inclusive code range; for example, 120 lies in 120..128 and gives 8. Codes
// outside every range give 1, so the pitch math treats them as one pixel per block.
uint32_t GetBlockWidth(Format format)
{
    if (InRange(format, 83, 107))
        return 4;
    if (InRange(format, 108, 113))
        return 5;
    if (InRange(format, 114, 119))
        return 6;
    if (InRange(format, 120, 128))
        return 8;
    if (InRange(format, 129, 140))
        return 10;
    if (InRange(format, 141, 146))
        return 12;
    return 1;
}

// Heights follow the per-triple ASTC layout, so the ranges interleave: 111 gives 5, 117 gives 6,
// and 120 gives 5 again.
uint32_t GetBlockHeight(Format format)
{
    if (InRange(format, 83, 110))
        return 4;
    if (InRange(format, 111, 116) || InRange(format, 120, 122) || InRange(format, 129, 131))
        return 5;
    if (InRange(format, 117, 119) || InRange(format, 123, 125) || InRange(format, 132, 134))
        return 6;
    if (InRange(format, 126, 128) || InRange(format, 135, 137))
        return 8;
    if (InRange(format, 138, 143))
        return 10;
    if (InRange(format, 144, 146))
        return 12;
    return 1;
}

// Example: 8 bytes per block with block width 4 at width 10 gives ceil(10 / 4) = 3 blocks, which
// is 24 bytes. A plain 4-byte format at width 100 gives 400, and width 0 gives 0.
uint64_t CalculatePitchForFormat(Format format, uint32_t width)
{
    // An out-of-range code gives a pitch of 0, which the overlay's SetImage treats as "upload
    // nothing".
    if (Code(format) >= Vodir3D::kFormatCount)
        return 0;
    return uint64_t(GetBytesPerBlock(format)) * DivideRoundingUp(width, GetBlockWidth(format));
}

// Example: height 10 with 4-row blocks needs 3 block rows; plain formats return the height itself.
uint32_t CalculateBlockRowsForFormat(Format format, uint32_t height)
{
    return DivideRoundingUp(height, GetBlockHeight(format));
}

// Multiplies the pitch by depth, then by block rows, checking each product with the compiler's
// overflow builtin. Example: pitch 400, depth 1 and 50 block rows give 20000 bytes.
uint64_t CalculateStorageForFormat(Format format, uint32_t width, uint32_t height, uint32_t depth)
{
    // Even 64 bits can overflow for absurd sizes: saturate, so a limit check always refuses them.
    uint64_t size = CalculatePitchForFormat(format, width);
    if (__builtin_mul_overflow(size, uint64_t(depth), &size) ||
        __builtin_mul_overflow(size, uint64_t(CalculateBlockRowsForFormat(format, height)), &size))
        return UINT64_MAX;
    return size;
}

namespace
{
// (linear, sRGB) pairs outside ASTC.
constexpr uint32_t kSRGBPairs[][2] = {{42, 43}, {48, 49}, {51, 52}, {54, 55}, {84, 85}, {87, 88}, {90, 91}, {102, 103}};
} // namespace

// Maps only the linear member of each pair, or an ASTC UNORM member to the next code. An sRGB,
// typeless or unpaired format comes back unchanged.
Format GetSRGBEquivalent(Format format)
{
    for (const auto& pair : kSRGBPairs)
    {
        if (Code(format) == pair[0])
            return Format(pair[1]);
    }
    if (IsASTC(format) && ASTCMember(format) == 1)
        return Format(Code(format) + 1);
    return format;
}

// Works like GetSRGBEquivalent but in both directions: 42 gives 43, 43 gives 42, and an ASTC sRGB
// member steps back one code.
Format GetSRGBOpposite(Format format)
{
    for (const auto& pair : kSRGBPairs)
    {
        if (Code(format) == pair[0])
            return Format(pair[1]);
        if (Code(format) == pair[1])
            return Format(pair[0]);
    }
    if (IsASTC(format) && ASTCMember(format) == 1)
        return Format(Code(format) + 1);
    if (IsASTC(format) && ASTCMember(format) == 2)
        return Format(Code(format) - 1);
    return format;
}

// Gives a typed format for a typeless one. The block-compressed typeless codes in the grouped
// cases, and the ASTC typeless members, map to the code right after them. Every other input, typed
// formats included, yields UNKNOWN.
Format GetCompatibleTypedFormat(Format format)
{
    switch (Code(format))
    {
    case 1: return Format::R8_UNORM;
    case 9: return Format::R16_FLOAT;
    case 16: return Format::R8G8_UNORM;
    case 30: return Format::R32_FLOAT;
    case 34: return Format::R16G16_FLOAT;
    case 41: return Format::R8G8B8A8_UNORM;
    case 50: return Format::B8G8R8A8_UNORM;
    case 53: return Format::B8G8R8X8_UNORM;
    case 57: return Format::R10G10B10A2_UNORM;
    case 64: return Format::R32G32_FLOAT;
    case 68: return Format::R16G16B16A16_FLOAT;
    case 75: return Format::R32G32B32_FLOAT;
    case 79: return Format::R32G32B32A32_FLOAT;
    case 83:
    case 86:
    case 89:
    case 92:
    case 95:
    case 98:
    case 101: return Format(Code(format) + 1);
    case 153: return Format::D24_UNORM_S8_UINT;
    case 159: return Format::D32_FLOAT_S8X24_UINT;
    default: break;
    }
    if (IsASTC(format) && ASTCMember(format) == 0)
        return Format(Code(format) + 1);
    return Format::UNKNOWN;
}

// Covers fewer typeless codes than GetCompatibleTypedFormat and returns any other input unchanged
// rather than UNKNOWN. For 50 and 53 it picks the sRGB typed format where that function picks the
// non-sRGB one.
Format GetExclusiveTypedFormat(Format format)
{
    switch (Code(format))
    {
    case 50: return Format::B8G8R8A8_UNORM_SRGB;
    case 53: return Format::B8G8R8X8_UNORM_SRGB;
    case 83: return Format::BC1_UNORM;
    case 86: return Format::BC2_UNORM;
    case 89: return Format::BC3_UNORM;
    case 101: return Format::BC7_UNORM;
    case 153: return Format::D24_UNORM_S8_UINT;
    default: return format;
    }
}

// Ranges are tested in order and the first match wins; a code in none of them comes back
// unchanged.
Format GetDepthEquivalent(Format format)
{
    if (InRange(format, 9, 14) || Code(format) == 151)
        return Format::D16_UNORM;
    if (InRange(format, 30, 33) || Code(format) == 158)
        return Format::D32_FLOAT;
    if (InRange(format, 153, 156))
        return Format::D24_UNORM_S8_UINT;
    if (InRange(format, 159, 162))
        return Format::D32_FLOAT_S8X24_UINT;
    return format;
}

// Both members of each kSRGBPairs pair listed here return the same value, so the sRGB distinction
// is not carried over to the CPU image code.
uint32_t GetIBPixelFormat(Format format)
{
    switch (Code(format))
    {
    case 2: return 3;
    case 3: return 2;
    case 7: return 4;
    case 14: return 10;
    case 15: return 8;
    case 18: return 9;
    case 21: return 6;
    case 22: return 15;
    case 24: return 13;
    case 25: return 14;
    case 27: return 11;
    case 28: return 12;
    case 29: return 16;
    case 33: return 21;
    case 35: return 19;
    case 36: return 17;
    case 40: return 20;
    case 42:
    case 43: return 26;
    case 44: return 18;
    case 48:
    case 49: return 27;
    case 51:
    case 52: return 22;
    case 54:
    case 55: return 23;
    case 67: return 31;
    case 69: return 29;
    case 70: return 28;
    case 74: return 30;
    case 82: return 33;
    default: return 0;
    }
}
} // namespace Vodir3DPixelFormat
