#pragma once

#include <d3d9types.h>

#include <cstdint>

// The translation library's surface format: the published D3DFORMAT values plus FourCC codes of its own.
using TVNXD3DFORMAT = uint32_t;

constexpr TVNXD3DFORMAT TvnFourCC(const char (&code)[5])
{
    return TVNXD3DFORMAT(uint8_t(code[0])) | TVNXD3DFORMAT(uint8_t(code[1])) << 8 |
           TVNXD3DFORMAT(uint8_t(code[2])) << 16 | TVNXD3DFORMAT(uint8_t(code[3])) << 24;
}

namespace TvnFormat
{
constexpr TVNXD3DFORMAT kDXT1 = TvnFourCC("DXT1");
constexpr TVNXD3DFORMAT kDXT2 = TvnFourCC("DXT2");
constexpr TVNXD3DFORMAT kDXT3 = TvnFourCC("DXT3");
constexpr TVNXD3DFORMAT kDXT4 = TvnFourCC("DXT4");
constexpr TVNXD3DFORMAT kDXT5 = TvnFourCC("DXT5");
constexpr TVNXD3DFORMAT kPVR = TvnFourCC("PVR!");
constexpr TVNXD3DFORMAT kDF24 = TvnFourCC("DF24");
constexpr TVNXD3DFORMAT kDF16 = TvnFourCC("DF16");
constexpr TVNXD3DFORMAT kINTZ = TvnFourCC("INTZ");
constexpr TVNXD3DFORMAT kNULL = TvnFourCC("NULL");
constexpr TVNXD3DFORMAT kNVCS = TvnFourCC("NVCS");
constexpr TVNXD3DFORMAT kDX10 = TvnFourCC("DX10");

// The fourteen ASTC block codes: third and fourth characters give block width and height (a = 10, c = 12).
constexpr TVNXD3DFORMAT kASTC[14] = {
    TvnFourCC("AS44"), TvnFourCC("AS54"), TvnFourCC("AS55"), TvnFourCC("AS65"), TvnFourCC("AS66"),
    TvnFourCC("AS85"), TvnFourCC("AS86"), TvnFourCC("AS88"), TvnFourCC("ASa5"), TvnFourCC("ASa6"),
    TvnFourCC("ASa8"), TvnFourCC("ASaa"), TvnFourCC("ASca"), TvnFourCC("AScc"),
};

constexpr bool IsASTC(TVNXD3DFORMAT format)
{
    for (TVNXD3DFORMAT code : kASTC)
        if (code == format)
            return true;
    return false;
}

constexpr bool IsDXT(TVNXD3DFORMAT format)
{
    return format == kDXT1 || format == kDXT2 || format == kDXT3 || format == kDXT4 || format == kDXT5;
}
} // namespace TvnFormat
