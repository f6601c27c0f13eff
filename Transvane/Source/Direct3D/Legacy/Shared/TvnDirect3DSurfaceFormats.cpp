/*
 * Answers layout questions about texture format codes: block footprint, bytes per block, row and
 * slice sizes, whether a format is compressed or depth-stencil, and its color, depth, stencil and
 * alpha traits. Compressed families (DXT, PVR, ASTC) are handled as blocks of texels, and every
 * other format as 1×1 blocks. The size helpers build on each other: GetBlockSize and the per-block
 * byte count feed the row size, which feeds the slice size and, through the surface's own width,
 * height, depth and format, its storage size. Unknown formats give 0, false or a 1×1 block rather
 * than failing.
 */
#include "Direct3D/Legacy/Shared/TvnDirect3DSurface.h"

#include <algorithm>

TvnBlockSize TvnDirect3DSurface::GetBlockSize(TVNXD3DFORMAT format)
{
    if (format == TvnFormat::kPVR || TvnFormat::IsDXT(format))
        return {4, 4};
    if (TvnFormat::IsASTC(format))
    {
        // ASTC block sizes are read from the format code itself as characters: 'a' gives 10, 'c'
        // gives 12, and a digit gives its value, so a byte '8' gives 8.
        auto digit = [](unsigned c) { return c == 'a' ? 10u : c == 'c' ? 12u : c - '0'; };
        // The width comes from the third byte and the height from the top byte.
        return {digit((format >> 16) & 0xFF), digit(format >> 24)};
    }
    return {1, 1};
}

unsigned TvnDirect3DSurface::GetBytesPerTexelBlockFromTvnFormat(TVNXD3DFORMAT format)
{
    switch (format)
    {
    case 27: case 28: case 41: case 50: case 52:
        return 1;
    case 23: case 24: case 25: case 26: case 29: case 30: case 40: case 51: case 60: case 61: case 70: case 73:
    case 80: case 81: case 101: case 111: case 117:
        return 2;
    case 20: case 77:
        return 3;
    case 21: case 22: case 31: case 32: case 33: case 34: case 35: case 62: case 63: case 64: case 65: case 67:
    case 71: case 75: case 82: case 84: case 102: case 112: case 114:
        return 4;
    case 36: case 83: case 110: case 113: case 115:
        return 8;
    case 116:
        return 16;
    // Formats not in the table fall through to the named FourCC and special codes below; anything
    // still unmatched gives 0 bytes.
    default:
        break;
    }
    if (format == TvnFormat::kNVCS)
        return 1;
    if (format == TvnFourCC("YUY2") || format == TvnFourCC("UYVY") || format == TvnFourCC("RGBG") ||
        format == TvnFourCC("GRGB") || format == TvnFormat::kDF16)
        return 2;
    if (format == TvnFormat::kDF24)
        return 3;
    if (format == TvnFormat::kINTZ)
        return 4;
    // DXT1 is tested before the general DXT check so that it gets 8-byte blocks while the other
    // DXT formats get 16.
    if (format == TvnFormat::kPVR || format == TvnFormat::kDXT1)
        return 8;
    if (TvnFormat::IsDXT(format) || TvnFormat::IsASTC(format))
        return 16;
    return 0;
}

uint64_t TvnDirect3DSurface::GetBytesPerRowFromTvnFormat(TVNXD3DFORMAT format, unsigned width)
{
    const TvnBlockSize block = GetBlockSize(format);
    // Width is rounded up to whole blocks. For example, a 4×4 format with 16-byte blocks and width
    // 10 gives (10+3)/4 = 3 blocks, which is 48 bytes. A 1×1 format gives width times bytes per
    // texel.
    return uint64_t(GetBytesPerTexelBlockFromTvnFormat(format)) * ((uint64_t(width) + block.width - 1) / block.width);
}

uint64_t TvnDirect3DSurface::GetBytesPerSliceFromTvnFormat(TVNXD3DFORMAT format, unsigned width, unsigned height)
{
    const TvnBlockSize block = GetBlockSize(format);
    // Height is likewise rounded up to block rows, so height 10 in a 4-high format counts as 3
    // rows of blocks.
    return ((uint64_t(height) + block.height - 1) / block.height) * GetBytesPerRowFromTvnFormat(format, width);
}

bool TvnDirect3DSurface::TvnFormatIsCompressed(TVNXD3DFORMAT format)
{
    // Covers the same three families that GetBlockSize treats as blocks.
    return TvnFormat::IsDXT(format) || format == TvnFormat::kPVR || TvnFormat::IsASTC(format);
}

bool TvnDirect3DSurface::TvnFormatIsDepthStencilBuffer(TVNXD3DFORMAT format)
{
    switch (format)
    {
    case 70: case 71: case 73: case 75: case 77: case 79: case 80: case 82: case 83: case 84: case 85:
        return true;
    default:
        return format == TvnFormat::kDF24 || format == TvnFormat::kDF16 || format == TvnFormat::kINTZ;
    }
}

bool TvnDirect3DSurface::TvnFormatIsNonlockableDepthStencil(TVNXD3DFORMAT format)
{
    switch (format)
    {
    // This is a subset of the depth-stencil list above; the depth-stencil codes left out here
    // count as lockable.
    case 71: case 73: case 75: case 77: case 79: case 80: case 83:
        return true;
    default:
        return format == TvnFormat::kDF24 || format == TvnFormat::kDF16 || format == TvnFormat::kINTZ;
    }
}

unsigned TvnDirect3DSurface::GetColorBitsFromTvnFormat(TVNXD3DFORMAT format)
{
    switch (format)
    {
    case 20: case 21: case 22: case 32: case 33: return 24;
    case 23: return 16;
    case 24: case 25: return 15;
    case 26: case 30: return 12;
    case 27: case 29: return 8;
    case 31: case 35: return 30;
    case 36: case 113: return 48;
    case 116: return 96;
    // Depth, compressed and unlisted formats report no color bits.
    default: return 0;
    }
}

unsigned TvnDirect3DSurface::GetDepthBitsFromTvnFormat(TVNXD3DFORMAT format)
{
    switch (format)
    {
    case 71: case 82: case 83: case 84: return 32;
    case 75: case 77: case 79: return 24;
    case 80: return 16;
    case 73: return 15;
    default: break;
    }
    if (format == TvnFormat::kDF24 || format == TvnFormat::kINTZ)
        return 24;
    if (format == TvnFormat::kDF16)
        return 16;
    return 0;
}

unsigned TvnDirect3DSurface::GetStencilBitsFromTvnFormat(TVNXD3DFORMAT format)
{
    switch (format)
    {
    case 75: case 83: case 85: return 8;
    case 79: return 4;
    case 73: return 1;
    // INTZ is the only special code with stencil bits.
    default: return format == TvnFormat::kINTZ ? 8 : 0;
    }
}

bool TvnDirect3DSurface::DetermineHasAlphaFromFormat(TVNXD3DFORMAT format)
{
    switch (format)
    {
    case 0: case 20: case 22: case 23: case 24: case 27: case 30: case 33: case 34: case 41: case 50: case 60:
    case 61: case 63: case 64: case 65: case 71: case 73: case 75: case 77: case 79: case 80: case 81: case 82:
    case 83: case 84: case 85: case 100: case 101: case 102: case 110: case 111: case 112: case 114: case 115:
    case 117:
        // Every format listed here is reported as having no alpha.
        return false;
    default:
        break;
    }
    // Any other format, including unknown ones and compressed ones other than DXT1, is assumed to
    // carry alpha unless it is one of these codes.
    return !(format == TvnFormat::kDXT1 || format == TvnFourCC("YUY2") || format == TvnFourCC("UYVY") ||
             format == TvnFourCC("RGBG") || format == TvnFourCC("GRGB") || format == TvnFormat::kDF24 ||
             format == TvnFormat::kDF16 || format == TvnFormat::kINTZ);
}

TVNXD3DFORMAT TvnDirect3DSurface::TvnFormatFromIBPixelFormat(uint32_t format)
{
    switch (format)
    {
    case 3: return D3DFMT_A8;
    case 4: return D3DFMT_L8;
    case 6: return D3DFMT_A8L8;
    case 8: return D3DFMT_L16;
    case 11: return D3DFMT_A4R4G4B4;
    case 12: return D3DFMT_X4R4G4B4;
    case 13: return D3DFMT_A1R5G5B5;
    case 14: return D3DFMT_X1R5G5B5;
    case 15: return D3DFMT_R5G6B5;
    case 16: return D3DFMT_R8G8B8;
    case 21: return D3DFMT_R32F;
    case 22: return D3DFMT_A8R8G8B8;
    case 23: return D3DFMT_X8R8G8B8;
    // Unmapped pixel formats give 0, not an error.
    default: return 0;
    }
}

HRESULT TvnDirect3DSurface::ValidateCreationParams(unsigned width, unsigned height, unsigned, TVNXD3DFORMAT format)
{
    const TvnBlockSize block = GetBlockSize(format);
    // The third parameter is ignored.
    if (width % block.width == 0 && height % block.height == 0)
        return D3D_OK;
    // Only DXT formats reject sizes that are not block multiples. For example, DXT with width 10
    // fails because 10 % 4 = 2, while ASTC or PVR at the same size is accepted.
    return TvnFormat::IsDXT(format) ? D3DERR_INVALIDCALL : D3D_OK;
}

uint64_t TvnDirect3DSurface::GetSurfaceStorageSize() const
{
    // A depth of 0 gives a size of 0.
    return GetBytesPerSliceFromTvnFormat(mFormat, mWidth, mHeight) * mDepth;
}

void TvnDirect3DSurface::GetBlockAlignedDimensions(unsigned& width, unsigned& height) const
{
    const TvnBlockSize block = GetBlockSize(mFormat);
    // Rounds up to whole blocks, so a width of 10 in a 4-wide format becomes 12.
    width = (mWidth + block.width - 1) / block.width * block.width;
    height = (mHeight + block.height - 1) / block.height * block.height;
}
