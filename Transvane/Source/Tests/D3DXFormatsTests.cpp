/*
 * Checks the DDS and pixel-format helpers. Covers reading a DDS head into DDSFileInfo with its
 * bounds checks, converting DDS pixel-format records to surface formats and back, walking the
 * Direct3D 7 surface list, and counting mip levels for plain and block formats. DDSHead builds a
 * buffer of the given size with the "DDS " magic and a 124-byte header for a 16x8 image. Pixels
 * builds a single pixel-format record. Each case runs through a converter and compares the result
 * with the expected format, where 0 means no match.
 */
#include "Direct3D/Legacy/D3DX/TvnD3DXFormats.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DSurface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace d3dx_formats_tests
{
// A DDS file head: magic, header, and (with the "DX10" FourCC) the extended header.
std::vector<uint8_t> DDSHead(uint32_t flags, uint32_t caps, uint32_t fourCC = 0, size_t size = 128)
{
    // A size below 128 leaves only the magic. Otherwise the header fills bytes 4 to 127, and any
    // extra bytes stay zero, such as the 20 extension bytes of a 148-byte head.
    std::vector<uint8_t> bytes(size, 0);
    DDS_HEADER header{};
    header.dwSize = 124;
    header.dwFlags = flags;
    header.dwWidth = 16;
    header.dwHeight = 8;
    header.ddspf.dwSize = 32;
    // Without a FourCC the record is RGB, with a zero bit count and zero masks.
    header.ddspf.dwFlags = fourCC != 0 ? DDPF_FOURCC : DDPF_RGB;
    header.ddspf.dwFourCC = fourCC;
    header.dwCaps = caps;
    std::memcpy(bytes.data(), "DDS ", 4);
    if (size >= 128)
        std::memcpy(bytes.data() + 4, &header, sizeof(header));
    return bytes;
}

DDS_PIXELFORMAT Pixels(uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return DDS_PIXELFORMAT{32, flags, 0, bits, r, g, b, a};
}
} // namespace d3dx_formats_tests

using namespace d3dx_formats_tests;

TEST(D3DXFormats, DDSHeadsAreCheckedBeforeAnythingIsRead)
{
    DDSFileInfo info;
    // Height, width and pixel-format flags (0x2, 0x4, 0x1000) without DDSD_CAPS; the caps value
    // 0x1000 is the texture cap.
    const std::vector<uint8_t> plain = DDSHead(0x2 | 0x4 | 0x1000, 0x1000); // no DDSD_CAPS: still accepted
    ASSERT_TRUE(D3DCreateDDSFileInfoFromData(plain.data(), plain.size(), &info));
    // Pixel data starts right after the 4-byte magic and the 124-byte header.
    EXPECT_EQ(info.data, plain.data() + 128);
    EXPECT_EQ(info.header.dwWidth, 16u);

    std::vector<uint8_t> extended = DDSHead(0x1007, 0x1000, TvnFormat::kDX10, 148);
    const uint32_t dxgi = 71;
    // The first extension word is read into extended.dxgiFormat, and the data starts after the 20
    // extension bytes, at 148.
    std::memcpy(extended.data() + 128, &dxgi, 4);
    ASSERT_TRUE(D3DCreateDDSFileInfoFromData(extended.data(), extended.size(), &info));
    EXPECT_EQ(info.data, extended.data() + 148);
    EXPECT_EQ(info.extended.dxgiFormat, 71u);
    // A DX10 FourCC record has no surface format, so the converter gives 0.
    EXPECT_EQ(DDPixelFormatToTvnSurfaceFormat(info.header.ddspf), 0u);

    struct BadCase
    {
        std::vector<uint8_t> bytes;
        const char* why;
    };
    std::vector<uint8_t> wrongMagic = plain;
    wrongMagic[0] = 'X';
    std::vector<uint8_t> wrongSize = plain;
    // Byte 4 is the low byte of dwSize, which turns 124 into 120.
    wrongSize[4] = 120;
    // 0x1007 adds DDSD_CAPS to the flags of the plain head, and 0x1003 lacks the width flag 0x4.
    // 147 bytes is one short of magic, header and extension.
    const BadCase cases[] = {
        {std::vector<uint8_t>(plain.begin(), plain.begin() + 100), "100 bytes"},
        {wrongMagic, "magic"},
        {wrongSize, "header size"},
        {DDSHead(0x1007, 0), "no texture caps"},
        {DDSHead(0x1003, 0x1000), "no width"},
        {DDSHead(0x1007, 0x1000, TvnFormat::kDX10, 147), "DX10 without its extension"},
    };
    for (const BadCase& c : cases)
        EXPECT_FALSE(D3DCreateDDSFileInfoFromData(c.bytes.data(), c.bytes.size(), &info)) << c.why;
    // A null pointer is refused even when the size claims 200 bytes.
    EXPECT_FALSE(D3DCreateDDSFileInfoFromData(nullptr, 200, &info));
}

TEST(D3DXFormats, PixelFormatsConvertBothWays)
{
    struct FormatCase
    {
        DDS_PIXELFORMAT pf;
        TVNXD3DFORMAT format;
    };
    // FourCC records pass their code through unchanged, except ATI2, which is expected to give 0.
    const FormatCase cases[] = {
        {Pixels(DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), D3DFMT_A8R8G8B8},
        {Pixels(DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), D3DFMT_X8R8G8B8}, // alpha only with the flag
        {Pixels(DDPF_RGB, 32, 0xFF, 0xFF00, 0xFF0000, 0), D3DFMT_X8B8G8R8},
        {Pixels(DDPF_RGB, 16, 0xF800, 0x7E0, 0x1F, 0), D3DFMT_R5G6B5},
        {Pixels(DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x3E0, 0x1F, 0x8000), D3DFMT_A1R5G5B5},
        {Pixels(DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000), D3DFMT_A2R10G10B10},
        {Pixels(DDPF_RGB, 8, 0xE0, 0x1C, 0x3, 0), 0}, // the RGB group matched: no later group
        {Pixels(DDPF_LUMINANCE | DDPF_ALPHAPIXELS, 8, 0xF, 0, 0, 0xF0), 0},
        {Pixels(DDPF_LUMINANCE | DDPF_ALPHAPIXELS, 16, 0xFF, 0, 0, 0xFF00), D3DFMT_A8L8},
        {Pixels(DDPF_LUMINANCE, 8, 0xFF, 0, 0, 0), D3DFMT_L8},
        {Pixels(DDPF_ALPHA, 8, 0, 0, 0, 0xFF), D3DFMT_A8},
        {Pixels(DDPF_ZBUFFER, 32, 0, 0, 0, 0xFFFFFFFF), D3DFMT_D32},
        {Pixels(DDPF_ZBUFFER | DDPF_STENCILBUFFER, 32, 8, 0, 0xFF, 0xFFFFFF00), D3DFMT_D24S8},
        {Pixels(DDPF_ZBUFFER | DDPF_STENCILBUFFER, 24, 8, 0, 0, 0), 0},
        {Pixels(DDPF_ZBUFFER | DDPF_STENCILBUFFER, 16, 1, 0, 0, 0), D3DFMT_D15S1},
        {DDS_PIXELFORMAT{32, DDPF_FOURCC, TvnFourCC("ASca"), 0, 0, 0, 0, 0}, TvnFourCC("ASca")},
        {DDS_PIXELFORMAT{32, DDPF_FOURCC, 113, 0, 0, 0, 0, 0}, 113},
        {DDS_PIXELFORMAT{32, DDPF_FOURCC, TvnFourCC("ATI2"), 0, 0, 0, 0, 0}, 0},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(DDPixelFormatToTvnSurfaceFormat(c.pf), c.format) << c.pf.dwFlags << "/" << c.pf.dwRGBBitCount;

    // The reverse for the loaders' formats; D24S8's record is not recognised back.
    for (TVNXD3DFORMAT format : {TVNXD3DFORMAT(D3DFMT_A8R8G8B8), TVNXD3DFORMAT(D3DFMT_R5G6B5),
                                 TVNXD3DFORMAT(D3DFMT_A4R4G4B4), TVNXD3DFORMAT(D3DFMT_D16), TvnFormat::kDXT5})
    {
        _DDPIXELFORMAT pf;
        ASSERT_TRUE(TvnSurfaceFormatToDDPixelFormat(format, pf)) << format;
        EXPECT_EQ(DDPixelFormatToTvnSurfaceFormat(pf), format);
    }
    _DDPIXELFORMAT pf;
    // D24S8 converts, but the forward conversion does not recognise the flags it writes, so the
    // round trip ends at 0.
    ASSERT_TRUE(TvnSurfaceFormatToDDPixelFormat(D3DFMT_D24S8, pf));
    EXPECT_EQ(pf.dwFlags, 0x6000u);
    EXPECT_EQ(DDPixelFormatToTvnSurfaceFormat(pf), 0u);
    // Filling with 0xCD shows that an unsupported format still resets the record, setting dwSize
    // to 32 and zeroing the other fields, while returning false.
    std::memset(&pf, 0xCD, sizeof(pf));
    EXPECT_FALSE(TvnSurfaceFormatToDDPixelFormat(D3DFMT_L8, pf));
    EXPECT_EQ(pf.dwSize, 32u);
    EXPECT_EQ(pf.dwFlags | pf.dwFourCC | pf.dwRGBBitCount | pf.dwRBitMask | pf.dwRGBAlphaBitMask, 0u);
}

TEST(D3DXFormats, TheDirect3D7ListAndDepthFormats)
{
    std::vector<TVNXD3DFORMAT> listed;
    // The cursor starts at -1 and moves on with each call; a returned 0 ends the list.
    int cursor = -1;
    for (TVNXD3DFORMAT format = TvnSurfaceFormatIterate(cursor); format != 0; format = TvnSurfaceFormatIterate(cursor))
        listed.push_back(format);
    EXPECT_EQ(listed, (std::vector<TVNXD3DFORMAT>{D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_X4R4G4B4, D3DFMT_A4R4G4B4,
                                                  D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, TvnFormat::kDXT1, TvnFormat::kDXT3,
                                                  TvnFormat::kDXT5, D3DFMT_V8U8, D3DFMT_A8}));
    // After the last format the cursor reads -2, and any further call keeps returning 0.
    EXPECT_EQ(cursor, -2);
    EXPECT_EQ(TvnSurfaceFormatIterate(cursor), 0u);
    EXPECT_TRUE(D3DFormatIsDepthShadow(D3DFMT_D24S8));
    EXPECT_FALSE(D3DFormatIsDepthShadow(D3DFMT_L16));
    EXPECT_FALSE(D3DFormatIsDepthShadow(D3DFMT_S8_LOCKABLE));
}

TEST(D3DXFormats, MipCountsAndBlockFits)
{
    struct MipCase
    {
        TVNXD3DFORMAT format;
        unsigned width, height;
        unsigned levels;
    };
    // Plain levels halve down to 1x1: 256x128 goes 256, 128, ..., 1, nine levels, and 0x0 still
    // counts one. The compressed counts stop while the shorter side still holds a block: DXT1
    // 256x64 goes 64, 32, 16, 8, 4, five levels, and 8x4 gives one.
    const MipCase cases[] = {
        {D3DFMT_A8R8G8B8, 256, 128, 9}, {D3DFMT_A8R8G8B8, 1, 1, 1},   {D3DFMT_A8R8G8B8, 0, 0, 1},
        {TvnFormat::kDXT1, 4, 4, 1},    {TvnFormat::kDXT1, 8, 4, 1},  {TvnFormat::kDXT1, 8, 8, 2},
        {TvnFormat::kDXT1, 256, 64, 5}, {TvnFormat::kDXT1, 256, 256, 7}, {TvnFourCC("AScc"), 48, 48, 3},
    };
    for (const MipCase& c : cases)
        EXPECT_EQ(c.format == D3DFMT_A8R8G8B8 ? TvnMipCount(c.width, c.height, 1)
                                              : TvnCompressedMipCount(c.format, c.width, c.height),
                  c.levels)
            << c.format << " " << c.width << "x" << c.height;
    // Blocks of 5, 6, 10 and 12 divide; masking would not.
    EXPECT_TRUE(TvnCompressedGetIsSizeFit(10, 12, 5, 6));
    EXPECT_FALSE(TvnCompressedGetIsSizeFit(12, 12, 5, 6));
    EXPECT_TRUE(TvnCompressedGetIsSizeFit(120, 60, 12, 10));
    // A zero block width gives false instead of dividing by zero.
    EXPECT_FALSE(TvnCompressedGetIsSizeFit(8, 8, 0, 4));
    // ASa8 blocks are expected to be 10 by 8 texels.
    const TvnBlockSize block = TvnDirect3DSurface::GetBlockSize(TvnFourCC("ASa8"));
    EXPECT_EQ(block.width, 10u);
    EXPECT_EQ(block.height, 8u);
}
