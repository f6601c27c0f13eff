/*
 * Reads DDS file headers and translates between DirectDraw-style pixel-format records and the
 * surface format codes used elsewhere, plus mip-level and block-fit arithmetic.
 * D3DCreateDDSFileInfoFromData validates the header and the optional extended header and records
 * where pixel data starts. DDPixelFormatToTvnSurfaceFormat and its reverse map formats by flags,
 * bit counts and mask positions. TvnSurfaceFormatIterate walks a fixed list through a cursor the
 * caller holds.
 */
#include "Direct3D/Legacy/D3DX/TvnD3DXFormats.h"

#include "Direct3D/Legacy/Shared/TvnDirect3DSurface.h"

#include <bit>
#include <cstring>

namespace
{
constexpr uint32_t kDDSMagic = 0x20534444; // "DDS "
constexpr uint32_t kDDSCapsTexture = 0x1000;
constexpr uint32_t kDDSDRequired = 0x2 | 0x4 | 0x1000; // height, width, pixel format

unsigned Bits(uint32_t mask)
{
    return unsigned(std::popcount(mask));
}

TVNXD3DFORMAT FromRGB(const DDS_PIXELFORMAT& pf, unsigned a)
{
    // Channels are matched by bit counts, while the blue mask position tells R-first from B-first
    // order: 32 bits with blue 0xFF gives X8R8G8B8, and with blue 0xFF0000 gives X8B8G8R8.
    const unsigned r = Bits(pf.dwRBitMask), g = Bits(pf.dwGBitMask), b = Bits(pf.dwBBitMask);
    const uint32_t bits = pf.dwRGBBitCount;
    if (a == 0)
    {
        if (bits == 16 && r == 5 && g == 6 && b == 5)
            return D3DFMT_R5G6B5;
        if (bits == 16 && r == 5 && g == 5 && b == 5)
            return D3DFMT_X1R5G5B5;
        if (bits == 16 && r == 4 && g == 4 && b == 4)
            return D3DFMT_X4R4G4B4;
        if (bits == 24 && r == 8 && g == 8 && b == 8 && pf.dwBBitMask == 0xFF)
            return D3DFMT_R8G8B8;
        if (bits == 32 && r == 8 && g == 8 && b == 8 && pf.dwBBitMask == 0xFF)
            return D3DFMT_X8R8G8B8;
        if (bits == 32 && r == 8 && g == 8 && b == 8 && pf.dwBBitMask == 0xFF0000)
            return D3DFMT_X8B8G8R8;
        return 0;
    }
    if (bits == 16 && a == 1 && r == 5 && g == 5 && b == 5)
        return D3DFMT_A1R5G5B5;
    if (bits == 16 && a == 4 && r == 4 && g == 4 && b == 4)
        return D3DFMT_A4R4G4B4;
    if (bits == 16 && a == 8 && r == 3 && g == 3 && b == 2)
        return D3DFMT_A8R3G3B2;
    if (bits == 32 && a == 8 && r == 8 && g == 8 && b == 8 && pf.dwBBitMask == 0xFF)
        return D3DFMT_A8R8G8B8;
    if (bits == 32 && a == 8 && r == 8 && g == 8 && b == 8 && pf.dwBBitMask == 0xFF0000)
        return D3DFMT_A8B8G8R8;
    if (bits == 32 && a == 2 && r == 10 && g == 10 && b == 10 && pf.dwBBitMask == 0x3FF)
        return D3DFMT_A2R10G10B10;
    if (bits == 32 && a == 2 && r == 10 && g == 10 && b == 10 && pf.dwBBitMask == 0x3FF00000)
        return D3DFMT_A2B10G10R10;
    return 0;
}
} // namespace

bool D3DCreateDDSFileInfoFromData(const void* data, unsigned long size, DDSFileInfo* info)
{
    // 128 bytes is the 4-byte magic plus the 124-byte header, the least any accepted file has.
    if (data == nullptr || info == nullptr || size < 128)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The magic is written into info before it is checked, so info can be partly changed even when
    // false is returned.
    std::memcpy(&info->magic, bytes, 4);
    if (info->magic != kDDSMagic)
        return false;
    DDS_HEADER header;
    std::memcpy(&header, bytes + 4, sizeof(header));
    if (header.dwSize != 124 || header.ddspf.dwSize != 32 || (header.dwCaps & kDDSCapsTexture) == 0 ||
        (header.dwFlags & kDDSDRequired) != kDDSDRequired)
        return false;
    const bool extended = (header.ddspf.dwFlags & DDPF_FOURCC) != 0 && header.ddspf.dwFourCC == TvnFormat::kDX10;
    // The extended header is 20 bytes at offset 128, so such files need at least 148 bytes.
    if (extended && size < 148)
        return false;
    info->header = header;
    info->extended = DDS_HEADER_DXT10{};
    if (extended)
        std::memcpy(&info->extended, bytes + 128, sizeof(info->extended));
    info->data = bytes + (extended ? 148 : 128);
    return true;
}

TVNXD3DFORMAT DDPixelFormatToTvnSurfaceFormat(const DDS_PIXELFORMAT& pf)
{
    const unsigned a = (pf.dwFlags & DDPF_ALPHAPIXELS) != 0 ? Bits(pf.dwRGBAlphaBitMask) : 0;
    // The checks run in this order, so a record with both alpha-only and RGB flags yields A8; the
    // alpha bit count is taken only when alpha pixels are flagged.
    if ((pf.dwFlags & DDPF_ALPHA) != 0)
        return D3DFMT_A8;
    if ((pf.dwFlags & DDPF_RGB) != 0)
        return FromRGB(pf, a);
    if ((pf.dwFlags & DDPF_LUMINANCE) != 0)
    {
        if (pf.dwRGBBitCount == 16 && a == 0)
            return D3DFMT_L16;
        if ((pf.dwRGBBitCount == 16 || pf.dwRGBBitCount == 8) && a == 8)
            return D3DFMT_A8L8;
        if (pf.dwRGBBitCount == 8 && a == 0)
            return D3DFMT_L8;
        return 0;
    }
    if ((pf.dwFlags & DDPF_ZBUFFER) != 0)
    {
        const bool stencil = (pf.dwFlags & DDPF_STENCILBUFFER) != 0;
        if (pf.dwRGBBitCount == 32 && !stencil)
            return D3DFMT_D32;
        // The red mask field is compared as a stencil bit count: 8 selects D24S8 and 1 selects
        // D15S1.
        if (pf.dwRGBBitCount == 32 && stencil && pf.dwRBitMask == 8)
            return D3DFMT_D24S8;
        if (pf.dwRGBBitCount == 24 && !stencil)
            return D3DFMT_D24X8;
        if (pf.dwRGBBitCount == 16 && !stencil)
            return D3DFMT_D16;
        if (pf.dwRGBBitCount == 16 && stencil && pf.dwRBitMask == 1)
            return D3DFMT_D15S1;
        return 0;
    }
    if ((pf.dwFlags & DDPF_FOURCC) != 0)
    {
        const uint32_t code = pf.dwFourCC;
        // A FourCC record returns the FourCC itself as the format code, only for 113, 114 and the
        // DXT and ASTC codes TvnFormat accepts.
        if (code == 113 || code == 114 || TvnFormat::IsDXT(code) || TvnFormat::IsASTC(code))
            return code;
    }
    return 0;
}

bool TvnSurfaceFormatToDDPixelFormat(TVNXD3DFORMAT format, _DDPIXELFORMAT& pf)
{
    std::memset(&pf, 0, sizeof(pf));
    pf.dwSize = 32;
    // Fills the whole record and returns true, so each case below is a single return.
    auto set = [&pf](uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
    {
        pf.dwFlags = flags;
        pf.dwRGBBitCount = bits;
        pf.dwRBitMask = r;
        pf.dwGBitMask = g;
        pf.dwBBitMask = b;
        pf.dwRGBAlphaBitMask = a;
        return true;
    };
    switch (format)
    {
    case D3DFMT_R8G8B8: return set(0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0);
    case D3DFMT_A8R8G8B8: return set(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    case D3DFMT_X8R8G8B8: return set(0x40, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    case D3DFMT_R5G6B5: return set(0x40, 16, 0xF800, 0x7E0, 0x1F, 0);
    case D3DFMT_X1R5G5B5: return set(0x40, 16, 0x7C00, 0x3E0, 0x1F, 0);
    case D3DFMT_A1R5G5B5: return set(0x41, 16, 0x7C00, 0x3E0, 0x1F, 0x8000);
    case D3DFMT_A4R4G4B4: return set(0x41, 16, 0xF00, 0xF0, 0xF, 0xF000);
    case D3DFMT_X4R4G4B4: return set(0x40, 16, 0xF00, 0xF0, 0xF, 0);
    case D3DFMT_A8B8G8R8: return set(0x41, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
    case D3DFMT_X8B8G8R8: return set(0x40, 32, 0xFF, 0xFF00, 0xFF0000, 0);
    case D3DFMT_A8: return set(0x2, 8, 0, 0, 0, 0xFF);
    case D3DFMT_V8U8: return set(0x80000, 16, 0xFF, 0xFF00, 0, 0);
    case D3DFMT_D32: return set(0x400, 32, 0, 0, 0, 0xFFFFFFFF);
    case D3DFMT_D24X8: return set(0x400, 24, 0, 0, 0, 0xFFFFFF);
    case D3DFMT_D16: return set(0x400, 16, 0, 0, 0, 0xFFFF);
    case D3DFMT_D24S8: return set(0x6000, 24, 8, 0, 0xFF, 0xFFFFFF00);
    default: break;
    }
    // Only these three compressed formats have a reverse mapping; they are written as FourCC
    // records carrying the format code.
    if (format == TvnFormat::kDXT1 || format == TvnFormat::kDXT3 || format == TvnFormat::kDXT5)
    {
        pf.dwFlags = DDPF_FOURCC;
        pf.dwFourCC = format;
        return true;
    }
    return false;
}

TVNXD3DFORMAT TvnSurfaceFormatIterate(int& cursor)
{
    static constexpr TVNXD3DFORMAT kList[] = {
        D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_X4R4G4B4, D3DFMT_A4R4G4B4, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8,
        TvnFormat::kDXT1, TvnFormat::kDXT3, TvnFormat::kDXT5, D3DFMT_V8U8,     D3DFMT_A8,
    };
    // Starting at -1 returns entry 0 and moves the cursor to 1; cursors 1 to 10 return that entry
    // and advance. Any other value, including 11 after the last entry, sets -2 and returns 0, and
    // later calls keep returning 0.
    if (cursor == -1)
    {
        cursor = 1;
        return kList[0];
    }
    if (cursor >= 1 && cursor <= 10)
        return kList[cursor++];
    cursor = -2;
    return 0;
}

bool D3DFormatIsDepthShadow(TVNXD3DFORMAT format)
{
    switch (format)
    {
    case 70: case 71: case 73: case 75: case 77: case 79: case 80: case 82: case 83: case 84:
        return true;
    default:
        return false;
    }
}

unsigned TvnMipCount(unsigned width, unsigned height, unsigned depth)
{
    // OR-ing the sizes gives the bit width of the largest: 256 x 64 x 1 gives 0x141, bit width 9,
    // so 9 levels down to 1x1x1; all zero gives 1.
    const unsigned bits = unsigned(std::bit_width(width | height | depth));
    return bits == 0 ? 1 : bits;
}

unsigned TvnCompressedMipCount(TVNXD3DFORMAT format, unsigned width, unsigned height)
{
    if (!TvnDirect3DSurface::TvnFormatIsCompressed(format))
        return unsigned(std::bit_width(width | height | 1u));
    const TvnBlockSize block = TvnDirect3DSurface::GetBlockSize(format);
    if (width / 2 < block.width)
        return 1;
    unsigned levels = 1;
    // Counts levels while both shifted sizes still hold a block. With a 4x4 block, 64 x 16 gives
    // 64x16, 32x8 and 16x4, then stops at 8x2, so 3. The cap of 32 keeps the shift below the
    // 32-bit width.
    while (levels < 32 && (width >> levels) >= block.width && (height >> levels) >= block.height)
        ++levels;
    return levels;
}

bool TvnCompressedGetIsSizeFit(unsigned width, unsigned height, unsigned blockWidth, unsigned blockHeight)
{
    // ASTC blocks of 5, 6, 10 and 12 are no powers of two: divide, never mask.
    if (blockWidth == 0 || blockHeight == 0)
        return false;
    // With blocks of 6, a 30 x 12 size fits; with blocks of 4 it does not, since 30 % 4 == 2.
    return width % blockWidth == 0 && height % blockHeight == 0;
}
