#pragma once

#include <ddraw.h>

#include "Direct3D/Legacy/Shared/TvnFormat.h"

#include <cstdint>

// The published 32-byte pixel-format record of DDS files and of DirectDraw.
struct DDS_PIXELFORMAT
{
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwFourCC;
    uint32_t dwRGBBitCount;
    uint32_t dwRBitMask;
    uint32_t dwGBitMask;
    uint32_t dwBBitMask;
    uint32_t dwRGBAlphaBitMask;
};
static_assert(sizeof(DDS_PIXELFORMAT) == 32);
using _DDPIXELFORMAT = DDS_PIXELFORMAT;

// The published 124-byte DDS header.
struct DDS_HEADER
{
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwHeight;
    uint32_t dwWidth;
    uint32_t dwPitchOrLinearSize;
    uint32_t dwDepth;
    uint32_t dwMipMapCount;
    uint32_t dwReserved1[11];
    DDS_PIXELFORMAT ddspf;
    uint32_t dwCaps;
    uint32_t dwCaps2;
    uint32_t dwCaps3;
    uint32_t dwCaps4;
    uint32_t dwReserved2;
};
static_assert(sizeof(DDS_HEADER) == 124);

struct DDS_HEADER_DXT10
{
    uint32_t dxgiFormat;
    uint32_t resourceDimension;
    uint32_t miscFlag;
    uint32_t arraySize;
    uint32_t miscFlags2;
};
static_assert(sizeof(DDS_HEADER_DXT10) == 20);

// The DDPF_ pixel-format flags are DirectDraw's.

// The parsed head of a DDS file; points into the caller's data and owns nothing.
struct DDSFileInfo
{
    uint32_t magic = 0;
    DDS_HEADER header{};
    DDS_HEADER_DXT10 extended{};
    const uint8_t* data = nullptr;
};

// True when `data` is a DDS file the loaders accept; fills `info`.
bool D3DCreateDDSFileInfoFromData(const void* data, unsigned long size, DDSFileInfo* info);
// The format a DDS or DirectDraw pixel format describes; 0 when none matches.
TVNXD3DFORMAT DDPixelFormatToTvnSurfaceFormat(const DDS_PIXELFORMAT& pf);
// The reverse for the formats the loaders write; false for others (the record is still cleared, dwSize set).
bool TvnSurfaceFormatToDDPixelFormat(TVNXD3DFORMAT format, _DDPIXELFORMAT& pf);
// The next format of the Direct3D 7 texture-format list; start at -1, stop at the first 0.
TVNXD3DFORMAT TvnSurfaceFormatIterate(int& cursor);
bool D3DFormatIsDepthShadow(TVNXD3DFORMAT format);
unsigned TvnMipCount(unsigned width, unsigned height, unsigned depth);
unsigned TvnCompressedMipCount(TVNXD3DFORMAT format, unsigned width, unsigned height);
// Whether the size is a whole number of blocks (any block size, not only powers of two).
bool TvnCompressedGetIsSizeFit(unsigned width, unsigned height, unsigned blockWidth, unsigned blockHeight);
