/*
 * Declares the texture and surface half of the D3DX interface: sentinel sizes and formats, filter
 * flags, image file formats and the D3DXIMAGE_INFO record, then the C entry points. Those read
 * image files from memory into surfaces and textures, build mip chains and write images back out.
 * The loaders take a filter word built from the D3DX_FILTER_ values, into whose top bits
 * D3DX_SKIP_DDS_MIP_LEVELS can pack a count of levels to skip. D3DXGetImageInfoFromFileInMemory
 * and the pSrcInfo parameters report what a file holds.
 */
#pragma once

// D3DX9 textures and surfaces: image information, loading from memory and files, mip filtering, saving.

#include "d3dx9core.h"

// Sentinels at the top of the UINT range: D3DX_DEFAULT is 0xFFFFFFFF, D3DX_DEFAULT_NONPOW2
// 0xFFFFFFFE and D3DX_FROM_FILE 0xFFFFFFFD, beyond any real size or count.
#define D3DX_DEFAULT ((UINT)-1)
#define D3DX_DEFAULT_NONPOW2 ((UINT)-2)
#define D3DX_FROM_FILE ((UINT)-3)
// The same bit pattern as D3DX_FROM_FILE, cast so it can be passed as a format.
#define D3DFMT_FROM_FILE ((D3DFORMAT)-3)

// The low 16 bits hold one filter by value, not one bit per filter: POINT is 2 and LINEAR 3. So
// (filter & 0xFFFF) == 3 tests for linear, while filter & D3DX_FILTER_LINEAR would also be nonzero
// for NONE, POINT and BOX.
#define D3DX_FILTER_NONE (1 << 0)
#define D3DX_FILTER_POINT (2 << 0)
#define D3DX_FILTER_LINEAR (3 << 0)
#define D3DX_FILTER_TRIANGLE (4 << 0)
#define D3DX_FILTER_BOX (5 << 0)
// Bits 16 to 18, one per axis; D3DX_FILTER_MIRROR sets all three.
#define D3DX_FILTER_MIRROR_U (1 << 16)
#define D3DX_FILTER_MIRROR_V (2 << 16)
#define D3DX_FILTER_MIRROR_W (4 << 16)
#define D3DX_FILTER_MIRROR (7 << 16)
// Dithering takes bits 19 and 20 and sRGB bits 21 and 22, with D3DX_FILTER_SRGB setting both sRGB
// bits; these combine with the filter value.
#define D3DX_FILTER_DITHER (1 << 19)
#define D3DX_FILTER_DITHER_DIFFUSION (2 << 19)
#define D3DX_FILTER_SRGB_IN (1 << 21)
#define D3DX_FILTER_SRGB_OUT (2 << 21)
#define D3DX_FILTER_SRGB (3 << 21)

#define D3DX_SKIP_DDS_MIP_LEVELS_MASK 0x1F
#define D3DX_SKIP_DDS_MIP_LEVELS_SHIFT 26
// Packs levels into bits 26 to 30 and swaps D3DX_DEFAULT for BOX, because the all-ones default
// would fill the packed bits. Levels 2 with D3DX_DEFAULT gives 0x08000000 | 5 = 0x08000005, and
// levels 33 is masked down to 1. filter is evaluated twice, so pass it without side effects.
#define D3DX_SKIP_DDS_MIP_LEVELS(levels, filter)                                                                      \
    ((((levels) & D3DX_SKIP_DDS_MIP_LEVELS_MASK) << D3DX_SKIP_DDS_MIP_LEVELS_SHIFT) |                               \
     ((filter) == D3DX_DEFAULT ? D3DX_FILTER_BOX : (filter)))

enum D3DXIMAGE_FILEFORMAT : DWORD
{
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
    D3DXIFF_PPM = 5,
    D3DXIFF_DIB = 6,
    D3DXIFF_HDR = 7,
    D3DXIFF_PFM = 8,
    D3DXIFF_FORCE_DWORD = 0x7fffffff
};

// Seven 4-byte fields with no padding, hence 28 bytes.
struct D3DXIMAGE_INFO
{
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    D3DFORMAT Format;
    D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
};
static_assert(sizeof(D3DXIMAGE_INFO) == 28);

extern "C"
{
// Reads only what the file's header describes into pSrcInfo; no device or texture is involved.
HRESULT WINAPI D3DXGetImageInfoFromFileInMemory(LPCVOID pSrcData, UINT SrcDataSize, D3DXIMAGE_INFO* pSrcInfo);

// As in D3DX, a null pDestRect or pSrcRect means the whole surface, and a ColorKey of 0 turns
// keying off.
HRESULT WINAPI Transvane_D3DXLoadSurfaceFromMemory_9(LPDIRECT3DSURFACE9 pDestSurface, const PALETTEENTRY* pDestPalette,
                                                     const RECT* pDestRect, LPCVOID pSrcMemory, D3DFORMAT SrcFormat,
                                                     UINT SrcPitch, const PALETTEENTRY* pSrcPalette,
                                                     const RECT* pSrcRect, DWORD Filter, D3DCOLOR ColorKey);
HRESULT WINAPI Transvane_D3DXLoadSurfaceFromSurface_9(LPDIRECT3DSURFACE9 pDestSurface, const PALETTEENTRY* pDestPalette,
                                                      const RECT* pDestRect, LPDIRECT3DSURFACE9 pSrcSurface,
                                                      const PALETTEENTRY* pSrcPalette, const RECT* pSrcRect,
                                                      DWORD Filter, D3DCOLOR ColorKey);
// As in D3DX, the levels below SrcLevel are rebuilt from it with MipFilter.
HRESULT WINAPI Transvane_D3DXFilterTexture_9(LPDIRECT3DBASETEXTURE9 pBaseTexture, const PALETTEENTRY* pPalette,
                                             UINT SrcLevel, DWORD MipFilter);

// Width, Height and MipLevels accept the D3DX_DEFAULT sentinels. On success *ppTexture holds one
// reference, which the caller releases.
HRESULT WINAPI Transvane_D3DXCreateTextureFromFileInMemoryEx_9(
    LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData, UINT SrcDataSize, UINT Width, UINT Height, UINT MipLevels,
    DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey,
    D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* pPalette, LPDIRECT3DTEXTURE9* ppTexture);
HRESULT WINAPI Transvane_D3DXLoadSurfaceFromFileInMemory_9(LPDIRECT3DSURFACE9 pDestSurface,
                                                         const PALETTEENTRY* pDestPalette, const RECT* pDestRect,
                                                         LPCVOID pSrcData, UINT SrcDataSize, const RECT* pSrcRect,
                                                         DWORD Filter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo);
HRESULT WINAPI Transvane_D3DXCreateCubeTextureFromFileInMemoryEx_9(
    LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData, UINT SrcDataSize, UINT Size, UINT MipLevels, DWORD Usage,
    D3DFORMAT Format, D3DPOOL Pool, DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
    PALETTEENTRY* pPalette, LPDIRECT3DCUBETEXTURE9* ppCubeTexture);
HRESULT WINAPI Transvane_D3DXCreateCubeTextureFromFileInMemory_9(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData,
                                                                 UINT SrcDataSize, LPDIRECT3DCUBETEXTURE9* ppCubeTexture);

// Savers write the whole surface, or level 0 of a texture (the +X face of a cube), as PNG or JPEG.
HRESULT WINAPI D3DXSaveSurfaceToFileInMemory(LPD3DXBUFFER* ppDestBuf, D3DXIMAGE_FILEFORMAT DestFormat,
                                             LPDIRECT3DSURFACE9 pSrcSurface, const PALETTEENTRY* pSrcPalette,
                                             const RECT* pSrcRect);
HRESULT WINAPI Transvane_D3DXSaveSurfaceToFileA_9(LPCSTR pDestFile, D3DXIMAGE_FILEFORMAT DestFormat,
                                                  LPDIRECT3DSURFACE9 pSrcSurface, const PALETTEENTRY* pSrcPalette,
                                                  const RECT* pSrcRect);
// The caller receives *ppDestBuf with one reference and must Release it.
HRESULT WINAPI D3DXSaveTextureToFileInMemory(LPD3DXBUFFER* ppDestBuf, D3DXIMAGE_FILEFORMAT DestFormat,
                                             LPDIRECT3DBASETEXTURE9 pSrcTexture, const PALETTEENTRY* pSrcPalette);
HRESULT WINAPI Transvane_D3DXSaveTextureToFileW_9(LPCWSTR pDestFile, D3DXIMAGE_FILEFORMAT DestFormat,
                                                  LPDIRECT3DBASETEXTURE9 pSrcTexture, const PALETTEENTRY* pSrcPalette);
HRESULT WINAPI Transvane_D3DXSaveTextureToFileA_9(LPCSTR pDestFile, D3DXIMAGE_FILEFORMAT DestFormat,
                                                  LPDIRECT3DBASETEXTURE9 pSrcTexture, const PALETTEENTRY* pSrcPalette);
}
