/*
 * Declares the DirectDraw binary interface the translation library exports: HRESULT codes, one
 * GUID per interface face, the flag words, the description and capability structs, and the
 * abstract COM interfaces. In each interface the order of the virtual declarations fixes the
 * vtable slots that calling code indexes into. The IDirectDraw faces and the surface faces come
 * from shared macros, so each family lists its common methods in one order over its own surface
 * and description types, with face-specific methods after them. The static_asserts check sizes and
 * offsets with 8-byte pointers.
 */
#pragma once

// The DirectDraw interfaces and entry points of the translation library, laid out as on 64-bit Windows.

#include <objbase.h>
#include <windows.h>

#include <cstddef>

// The facility 0x876 that both MAKE_DDHRESULT and MAKE_D3DXHRESULT place in bits 16 to 26.
#define _FACDD 0x876
// For example, MAKE_DDHRESULT(5) is 0x88760005 and MAKE_DDHRESULT(130) is 0x88760082. All of them
// have the failure bit set, so FAILED() is true for each.
#define MAKE_DDHRESULT(code) ((HRESULT)(0x88760000u | (code)))

// Both are COM success codes, so SUCCEEDED() is true for each; compare with == to tell DD_FALSE
// apart from DD_OK.
#define DD_OK S_OK
#define DD_FALSE S_FALSE
// Reuses the generic COM code, so unlike the codes below it does not carry facility 0x876.
#define DDERR_INVALIDPARAMS E_INVALIDARG
#define DDERR_ALREADYINITIALIZED MAKE_DDHRESULT(5)
#define DDERR_CURRENTLYNOTAVAIL MAKE_DDHRESULT(40)
#define DDERR_INVALIDOBJECT MAKE_DDHRESULT(130)
#define DDERR_NOTFOUND MAKE_DDHRESULT(255)
#define DDERR_SURFACEALREADYATTACHED MAKE_DDHRESULT(410)
#define DDERR_SURFACENOTATTACHED MAKE_DDHRESULT(460)
#define DDERR_PRIMARYSURFACEALREADYEXISTS MAKE_DDHRESULT(564)
#define DDERR_INVALIDSURFACETYPE MAKE_DDHRESULT(592)

// QueryInterface with one of these IIDs picks the face. The values must match the ones callers
// were built with, so they are never edited.
DEFINE_GUID(IID_IDirectDraw, 0x6C14DB80, 0xA733, 0x11CE, 0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60);
DEFINE_GUID(IID_IDirectDraw2, 0xB3A6F3E0, 0x2B43, 0x11CF, 0xA2, 0xDE, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56);
DEFINE_GUID(IID_IDirectDraw4, 0x9C59509A, 0x39BD, 0x11D1, 0x8C, 0x4A, 0x00, 0xC0, 0x4F, 0xD9, 0x30, 0xC5);
DEFINE_GUID(IID_IDirectDraw7, 0x15E65EC0, 0x3B9C, 0x11D2, 0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B);
DEFINE_GUID(IID_IDirectDrawSurface, 0x6C14DB81, 0xA733, 0x11CE, 0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5,
            0x60);
DEFINE_GUID(IID_IDirectDrawSurface2, 0x57805885, 0x6EEC, 0x11CF, 0x94, 0x41, 0xA8, 0x23, 0x03, 0xC1, 0x0E,
            0x27);
DEFINE_GUID(IID_IDirectDrawSurface3, 0xDA044E00, 0x69B2, 0x11D0, 0xA1, 0xD5, 0x00, 0xAA, 0x00, 0xB8, 0xDF,
            0xBB);
DEFINE_GUID(IID_IDirectDrawSurface4, 0x0B2B8630, 0xAD35, 0x11D0, 0x8E, 0xA6, 0x00, 0x60, 0x97, 0x97, 0xEA,
            0x5B);
DEFINE_GUID(IID_IDirectDrawSurface7, 0x06675A80, 0x3B9B, 0x11D2, 0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA,
            0x5B);
DEFINE_GUID(IID_IDirectDrawPalette, 0x6C14DB84, 0xA733, 0x11CE, 0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5,
            0x60);
DEFINE_GUID(IID_IDirectDrawClipper, 0x6C14DB85, 0xA733, 0x11CE, 0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5,
            0x60);

// Surface description flags.
#define DDSD_CAPS 0x00000001
// Each DDSD_ bit marks a DDSURFACEDESC or DDSURFACEDESC2 field as valid, and fields whose bit is
// clear in dwFlags are not to be read.
#define DDSD_HEIGHT 0x00000002
#define DDSD_WIDTH 0x00000004
#define DDSD_PITCH 0x00000008
#define DDSD_BACKBUFFERCOUNT 0x00000020
#define DDSD_ZBUFFERBITDEPTH 0x00000040
#define DDSD_ALPHABITDEPTH 0x00000080
// Marks lpSurface as holding the pixel address, as after a Lock.
#define DDSD_LPSURFACE 0x00000800
#define DDSD_PIXELFORMAT 0x00001000
#define DDSD_CKDESTOVERLAY 0x00002000
#define DDSD_CKDESTBLT 0x00004000
#define DDSD_CKSRCOVERLAY 0x00008000
#define DDSD_CKSRCBLT 0x00010000
#define DDSD_MIPMAPCOUNT 0x00020000
#define DDSD_REFRESHRATE 0x00040000
#define DDSD_LINEARSIZE 0x00080000
#define DDSD_TEXTURESTAGE 0x00100000
#define DDSD_FVF 0x00200000
#define DDSD_SRCVBHANDLE 0x00400000
#define DDSD_DEPTH 0x00800000
#define DDSD_ALL 0x00FFF9EE

// Surface capabilities.
#define DDSCAPS_ALPHA 0x00000002
// These bits go in dwCaps of DDSCAPS or DDSCAPS2.
#define DDSCAPS_BACKBUFFER 0x00000004
#define DDSCAPS_COMPLEX 0x00000008
#define DDSCAPS_FLIP 0x00000010
#define DDSCAPS_FRONTBUFFER 0x00000020
#define DDSCAPS_OFFSCREENPLAIN 0x00000040
#define DDSCAPS_OVERLAY 0x00000080
#define DDSCAPS_PALETTE 0x00000100
#define DDSCAPS_PRIMARYSURFACE 0x00000200
#define DDSCAPS_SYSTEMMEMORY 0x00000800
#define DDSCAPS_TEXTURE 0x00001000
#define DDSCAPS_3DDEVICE 0x00002000
#define DDSCAPS_VIDEOMEMORY 0x00004000
#define DDSCAPS_VISIBLE 0x00008000
#define DDSCAPS_WRITEONLY 0x00010000
#define DDSCAPS_ZBUFFER 0x00020000
#define DDSCAPS_OWNDC 0x00040000
#define DDSCAPS_MIPMAP 0x00400000
#define DDSCAPS_ALLOCONLOAD 0x04000000
#define DDSCAPS_LOCALVIDMEM 0x10000000
#define DDSCAPS_NONLOCALVIDMEM 0x20000000
// These two belong in dwCaps2 of DDSCAPS2, not in dwCaps, where 0x10 would read as DDSCAPS_FLIP
// and 0x200 as DDSCAPS_PRIMARYSURFACE.
#define DDSCAPS2_TEXTUREMANAGE 0x00000010
#define DDSCAPS2_CUBEMAP 0x00000200

// Pixel format flags.
#define DDPF_ALPHAPIXELS 0x00000001
#define DDPF_ALPHA 0x00000002
// With DDPF_FOURCC set, dwFourCC names the format and the bit masks are not used.
#define DDPF_FOURCC 0x00000004
#define DDPF_PALETTEINDEXED8 0x00000020
#define DDPF_RGB 0x00000040
#define DDPF_ZBUFFER 0x00000400
#define DDPF_ZPIXELS 0x00002000
#define DDPF_LUMINANCE 0x00020000
#define DDPF_BUMPDUDV 0x00080000
#define DDPF_STENCILBUFFER 0x00004000

// Cooperative levels, blits, locks and enumeration results.
#define DDSCL_FULLSCREEN 0x00000001
#define DDSCL_ALLOWREBOOT 0x00000002
#define DDSCL_NOWINDOWCHANGES 0x00000004
#define DDSCL_NORMAL 0x00000008
#define DDSCL_EXCLUSIVE 0x00000010
#define DDSCL_MULTITHREADED 0x00000400
#define DDSCL_FPUSETUP 0x00000800
// COLORFILL takes its value from dwFillColor of DDBLTFX and DEPTHFILL from dwFillDepth, so a
// DDBLTFX must be passed with either one.
#define DDBLT_COLORFILL 0x00000400
#define DDBLT_KEYSRCOVERRIDE 0x00010000
#define DDBLT_WAIT 0x01000000
#define DDBLT_DEPTHFILL 0x02000000
// DDLOCK_WAIT and DDFLIP_WAIT are both 1 but belong to separate flag words, one for Lock and one
// for Flip.
#define DDLOCK_WAIT 0x00000001
#define DDLOCK_READONLY 0x00000010
#define DDLOCK_WRITEONLY 0x00000020
#define DDLOCK_NOSYSLOCK 0x00000800
#define DDLOCK_DISCARDCONTENTS 0x00002000
#define DDFLIP_WAIT 0x00000001
// Enumeration callbacks return DDENUMRET_OK to go on to the next item and DDENUMRET_CANCEL to
// stop.
#define DDENUMRET_CANCEL 0
#define DDENUMRET_OK 1
// One bit per depth, descending from 1 bit at 0x4000 to 32 bits at 0x100. A mask such as
// dwZBufferBitDepths in DDCAPS ORs them, so DDBD_16 | DDBD_24 is 0x600.
#define DDBD_1 0x00004000
#define DDBD_2 0x00002000
#define DDBD_4 0x00001000
#define DDBD_8 0x00000800
#define DDBD_16 0x00000400
#define DDBD_24 0x00000200
#define DDBD_32 0x00000100

// An inclusive key range; a single key color sets low and high to the same value.
struct DDCOLORKEY
{
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
};
static_assert(sizeof(DDCOLORKEY) == 8);

struct DDSCAPS
{
    DWORD dwCaps;
};
static_assert(sizeof(DDSCAPS) == 4);

// dwVolumeDepth and dwCaps4 share the fourth DWORD, so the struct stays 16 bytes whichever is
// used.
struct DDSCAPS2
{
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCaps3;
    union
    {
        DWORD dwCaps4;
        DWORD dwVolumeDepth;
    };
};
static_assert(sizeof(DDSCAPS2) == 16);

// Each union gives one 4-byte slot several names. The flags in dwFlags decide which reading
// applies, such as RGB masks with DDPF_RGB or a depth with DDPF_ZBUFFER. Eight DWORDs and no
// pointers make it 32 bytes at any pointer size.
struct DDPIXELFORMAT
{
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    union
    {
        DWORD dwRGBBitCount;
        DWORD dwYUVBitCount;
        DWORD dwZBufferBitDepth;
        DWORD dwAlphaBitDepth;
        DWORD dwLuminanceBitCount;
        DWORD dwBumpBitCount;
        DWORD dwPrivateFormatBitCount;
    };
    union
    {
        DWORD dwRBitMask;
        DWORD dwYBitMask;
        DWORD dwStencilBitDepth;
        DWORD dwLuminanceBitMask;
        DWORD dwBumpDuBitMask;
        DWORD dwOperations;
    };
    union
    {
        DWORD dwGBitMask;
        DWORD dwUBitMask;
        DWORD dwZBitMask;
        DWORD dwBumpDvBitMask;
    };
    union
    {
        DWORD dwBBitMask;
        DWORD dwVBitMask;
        DWORD dwStencilBitMask;
        DWORD dwBumpLuminanceBitMask;
    };
    union
    {
        DWORD dwRGBAlphaBitMask;
        DWORD dwYUVAlphaBitMask;
        DWORD dwLuminanceAlphaBitMask;
        DWORD dwRGBZBitMask;
        DWORD dwYUVZBitMask;
    };
};
static_assert(sizeof(DDPIXELFORMAT) == 32);

// Fields up to dwReserved end at byte 40, so lpSurface sits at 40 with no padding. The fields
// total 116 bytes, and the 8-byte pointer alignment pads the struct to 120. As DirectDraw
// requires, dwSize is set to sizeof before the struct is passed in.
struct DDSURFACEDESC
{
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    // lPitch is read with DDSD_PITCH, and dwLinearSize with DDSD_LINEARSIZE for formats without
    // rows.
    union
    {
        LONG lPitch;
        DWORD dwLinearSize;
    };
    DWORD dwBackBufferCount;
    // The three names share one slot, so setting one of them overwrites the others; the DDSD_ flag
    // says which one is meant.
    union
    {
        DWORD dwMipMapCount;
        DWORD dwZBufferBitDepth;
        DWORD dwRefreshRate;
    };
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    void* lpSurface;
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};
static_assert(sizeof(DDSURFACEDESC) == 120);

// Has the same fields as DDSURFACEDESC up to ddpfPixelFormat, then the wider DDSCAPS2 at 112 and
// dwTextureStage at 128; the 132 bytes of fields pad to 136.
struct DDSURFACEDESC2
{
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    union
    {
        LONG lPitch;
        DWORD dwLinearSize;
    };
    // dwDepth shares the back-buffer count slot, for surfaces that have a depth.
    union
    {
        DWORD dwBackBufferCount;
        DWORD dwDepth;
    };
    union
    {
        DWORD dwMipMapCount;
        DWORD dwRefreshRate;
        DWORD dwSrcVBHandle;
    };
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    void* lpSurface;
    // dwEmptyFaceColor overlays the first DWORD of ddckCKDestOverlay.
    union
    {
        DDCOLORKEY ddckCKDestOverlay;
        DWORD dwEmptyFaceColor;
    };
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    // dwFVF reuses the first DWORD of the pixel format and is read with DDSD_FVF instead of
    // DDSD_PIXELFORMAT.
    union
    {
        DDPIXELFORMAT ddpfPixelFormat;
        DWORD dwFVF;
    };
    DDSCAPS2 ddsCaps;
    DWORD dwTextureStage;
};
static_assert(sizeof(DDSURFACEDESC2) == 136);
// Checks the two offsets a change to an earlier field would shift first: lpSurface follows the
// 4-byte fields, and ddpfPixelFormat follows the pointer and the four color keys.
static_assert(offsetof(DDSURFACEDESC2, lpSurface) == 40 && offsetof(DDSURFACEDESC2, ddpfPixelFormat) == 80);

// Forward declarations let DDBLTFX and the interfaces below take pointers to faces defined later
// or not at all.
struct IDirectDrawSurface;
struct IDirectDrawSurface2;
struct IDirectDrawSurface3;
struct IDirectDrawSurface4;
struct IDirectDrawSurface7;
struct IDirectDrawPalette;
struct IDirectDrawClipper;
struct IDirectDraw;

// Each union that holds a pointer is 8 bytes and 8-aligned. That adds 4 bytes of padding after
// dwZSrcConstBitDepth and after dwAlphaSrcConstBitDepth, giving 128 bytes; a DWORD member fills
// only the first 4 bytes of its union.
struct DDBLTFX
{
    DWORD dwSize;
    DWORD dwDDFX;
    DWORD dwROP;
    DWORD dwDDROP;
    DWORD dwRotationAngle;
    DWORD dwZBufferOpCode;
    DWORD dwZBufferLow;
    DWORD dwZBufferHigh;
    DWORD dwZBufferBaseDest;
    DWORD dwZDestConstBitDepth;
    union
    {
        DWORD dwZDestConst;
        IDirectDrawSurface* lpDDSZBufferDest;
    };
    DWORD dwZSrcConstBitDepth;
    union
    {
        DWORD dwZSrcConst;
        IDirectDrawSurface* lpDDSZBufferSrc;
    };
    DWORD dwAlphaEdgeBlendBitDepth;
    DWORD dwAlphaEdgeBlend;
    DWORD dwReserved;
    DWORD dwAlphaDestConstBitDepth;
    union
    {
        DWORD dwAlphaDestConst;
        IDirectDrawSurface* lpDDSAlphaDest;
    };
    DWORD dwAlphaSrcConstBitDepth;
    union
    {
        DWORD dwAlphaSrcConst;
        IDirectDrawSurface* lpDDSAlphaSrc;
    };
    // The fill value the DDBLT_COLORFILL and DDBLT_DEPTHFILL flags use. It shares the slot with
    // lpDDSPattern, so a fill blit must not read it as a pointer.
    union
    {
        DWORD dwFillColor;
        DWORD dwFillDepth;
        DWORD dwFillPixel;
        IDirectDrawSurface* lpDDSPattern;
    };
    DDCOLORKEY ddckDestColorkey;
    DDCOLORKEY ddckSrcColorkey;
};
static_assert(sizeof(DDBLTFX) == 128);

// Ninety-five DWORDs and no pointers, so 380 bytes at any pointer size. GetCaps fills two of
// these, one for the driver and one for the emulation layer.
struct DDCAPS_DX7
{
    DWORD dwSize;
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCKeyCaps;
    DWORD dwFXCaps;
    DWORD dwFXAlphaCaps;
    DWORD dwPalCaps;
    DWORD dwSVCaps;
    DWORD dwAlphaBltConstBitDepths;
    DWORD dwAlphaBltPixelBitDepths;
    DWORD dwAlphaBltSurfaceBitDepths;
    DWORD dwAlphaOverlayConstBitDepths;
    DWORD dwAlphaOverlayPixelBitDepths;
    DWORD dwAlphaOverlaySurfaceBitDepths;
    DWORD dwZBufferBitDepths;
    DWORD dwVidMemTotal;
    DWORD dwVidMemFree;
    DWORD dwMaxVisibleOverlays;
    DWORD dwCurrVisibleOverlays;
    DWORD dwNumFourCCCodes;
    DWORD dwAlignBoundarySrc;
    DWORD dwAlignSizeSrc;
    DWORD dwAlignBoundaryDest;
    DWORD dwAlignSizeDest;
    DWORD dwAlignStrideAlign;
    // Eight DWORDs give 256 bits, one per raster operation code.
    DWORD dwRops[8];
    DDSCAPS ddsOldCaps;
    DWORD dwMinOverlayStretch;
    DWORD dwMaxOverlayStretch;
    DWORD dwMinLiveVideoStretch;
    DWORD dwMaxLiveVideoStretch;
    DWORD dwMinHwCodecStretch;
    DWORD dwMaxHwCodecStretch;
    DWORD dwReserved1;
    DWORD dwReserved2;
    DWORD dwReserved3;
    DWORD dwSVBCaps;
    DWORD dwSVBCKeyCaps;
    DWORD dwSVBFXCaps;
    DWORD dwSVBRops[8];
    DWORD dwVSBCaps;
    DWORD dwVSBCKeyCaps;
    DWORD dwVSBFXCaps;
    DWORD dwVSBRops[8];
    DWORD dwSSBCaps;
    DWORD dwSSBCKeyCaps;
    DWORD dwSSBFXCaps;
    DWORD dwSSBRops[8];
    DWORD dwMaxVideoPorts;
    DWORD dwCurrVideoPorts;
    DWORD dwSVBCaps2;
    DWORD dwNLVBCaps;
    DWORD dwNLVBCaps2;
    DWORD dwNLVBCKeyCaps;
    DWORD dwNLVBFXCaps;
    DWORD dwNLVBRops[8];
    DDSCAPS2 ddsCaps;
};
static_assert(sizeof(DDCAPS_DX7) == 380);
using DDCAPS = DDCAPS_DX7;

// Tested against dwCaps of DDCAPS.
#define DDCAPS_3D 0x00000001
#define DDCAPS_BLT 0x00000040
#define DDCAPS_BLTCOLORFILL 0x04000000
#define DDCAPS_BLTDEPTHFILL 0x10000000
#define DDCAPS_CANCLIP 0x20000000

// liDriverVersion sits at 1024, already 8-aligned after the two 512-byte strings, so the 1064
// bytes carry no padding.
struct DDDEVICEIDENTIFIER
{
    char szDriver[512];
    char szDescription[512];
    LARGE_INTEGER liDriverVersion;
    DWORD dwVendorId;
    DWORD dwDeviceId;
    DWORD dwSubSysId;
    DWORD dwRevision;
    GUID guidDeviceIdentifier;
};
static_assert(sizeof(DDDEVICEIDENTIFIER) == 1064);

// The same layout as DDDEVICEIDENTIFIER with dwWHQLLevel appended at 1064.
struct DDDEVICEIDENTIFIER2
{
    char szDriver[512];
    char szDescription[512];
    LARGE_INTEGER liDriverVersion;
    DWORD dwVendorId;
    DWORD dwDeviceId;
    DWORD dwSubSysId;
    DWORD dwRevision;
    GUID guidDeviceIdentifier;
    DWORD dwWHQLLevel;
};
static_assert(sizeof(DDDEVICEIDENTIFIER2) == 1072); // 1,068 bytes of fields, padded to 8

// Declared only, since the interfaces take these by pointer.
struct DDBLTBATCH;
struct DDOVERLAYFX;

using LPDDENUMMODESCALLBACK = HRESULT(WINAPI*)(DDSURFACEDESC*, void*);
using LPDDENUMMODESCALLBACK2 = HRESULT(WINAPI*)(DDSURFACEDESC2*, void*);
using LPDDENUMSURFACESCALLBACK = HRESULT(WINAPI*)(IDirectDrawSurface*, DDSURFACEDESC*, void*);
using LPDDENUMSURFACESCALLBACK2 = HRESULT(WINAPI*)(IDirectDrawSurface4*, DDSURFACEDESC2*, void*);
using LPDDENUMSURFACESCALLBACK7 = HRESULT(WINAPI*)(IDirectDrawSurface7*, DDSURFACEDESC2*, void*);
using LPDDENUMCALLBACKEXA = BOOL(WINAPI*)(GUID*, LPSTR, LPSTR, void*, HMONITOR);

// Its methods follow IUnknown's three in the order declared, which fixes the vtable slots.
struct IDirectDrawClipper : public IUnknown
{
    // As in DirectDraw, a null lpClipList makes the call report the size it needs in *lpdwSize, so
    // callers query first and then allocate.
    virtual HRESULT STDMETHODCALLTYPE GetClipList(const RECT* lpRect, RGNDATA* lpClipList,
                                                  DWORD* lpdwSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHWnd(HWND* lphWnd) = 0;
    virtual HRESULT STDMETHODCALLTYPE Initialize(IDirectDraw* lpDD, DWORD dwFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsClipListChanged(BOOL* lpbChanged) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetClipList(RGNDATA* lpClipList, DWORD dwFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetHWnd(DWORD dwFlags, HWND hWnd) = 0;
};

// Declared for sources that name it; the translation library makes no palettes.
struct IDirectDrawPalette : public IUnknown
{
};

// The methods every DirectDraw object face has, in their published order, over its own surface and
// description types.
#define TVN_DIRECTDRAW_METHODS(Surface, Desc, ModesCallback, SurfacesCallback)                               \
    virtual HRESULT STDMETHODCALLTYPE Compact() = 0;                                                         \
    virtual HRESULT STDMETHODCALLTYPE CreateClipper(DWORD dwFlags, IDirectDrawClipper** lplpDDClipper,       \
                                                    IUnknown* pUnkOuter) = 0;                                \
    virtual HRESULT STDMETHODCALLTYPE CreatePalette(DWORD dwFlags, PALETTEENTRY* lpColorTable,               \
                                                    IDirectDrawPalette** lplpDDPalette,                      \
                                                    IUnknown* pUnkOuter) = 0;                                \
    virtual HRESULT STDMETHODCALLTYPE CreateSurface(Desc* lpDDSurfaceDesc, Surface** lplpDDSurface,          \
                                                    IUnknown* pUnkOuter) = 0;                                \
    virtual HRESULT STDMETHODCALLTYPE DuplicateSurface(Surface* lpDDSurface,                                 \
                                                       Surface** lplpDupDDSurface) = 0;                      \
    virtual HRESULT STDMETHODCALLTYPE EnumDisplayModes(                                                      \
        DWORD dwFlags, Desc* lpDDSurfaceDesc, void* lpContext, ModesCallback lpEnumModesCallback) = 0;       \
    virtual HRESULT STDMETHODCALLTYPE EnumSurfaces(DWORD dwFlags, Desc* lpDDSD, void* lpContext,             \
                                                   SurfacesCallback lpEnumSurfacesCallback) = 0;             \
    virtual HRESULT STDMETHODCALLTYPE FlipToGDISurface() = 0;                                                \
    virtual HRESULT STDMETHODCALLTYPE GetCaps(DDCAPS* lpDDDriverCaps, DDCAPS* lpDDHELCaps) = 0;              \
    virtual HRESULT STDMETHODCALLTYPE GetDisplayMode(Desc* lpDDSurfaceDesc) = 0;                             \
    virtual HRESULT STDMETHODCALLTYPE GetFourCCCodes(DWORD* lpNumCodes, DWORD* lpCodes) = 0;                 \
    virtual HRESULT STDMETHODCALLTYPE GetGDISurface(Surface** lplpGDIDDSurface) = 0;                         \
    virtual HRESULT STDMETHODCALLTYPE GetMonitorFrequency(DWORD* lpdwFrequency) = 0;                         \
    virtual HRESULT STDMETHODCALLTYPE GetScanLine(DWORD* lpdwScanLine) = 0;                                  \
    virtual HRESULT STDMETHODCALLTYPE GetVerticalBlankStatus(BOOL* lpbIsInVB) = 0;                           \
    virtual HRESULT STDMETHODCALLTYPE Initialize(GUID* lpGUID) = 0;                                          \
    virtual HRESULT STDMETHODCALLTYPE RestoreDisplayMode() = 0;                                              \
    virtual HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND hWnd, DWORD dwFlags) = 0;

// Each face derives only from IUnknown and the faces share no base type, so moving between them
// goes through QueryInterface and never through a cast.
struct IDirectDraw : public IUnknown
{
    // Expands to the common methods over the first-generation surface and description types;
    // SetDisplayMode here takes three arguments where the later faces take five.
    TVN_DIRECTDRAW_METHODS(IDirectDrawSurface, DDSURFACEDESC, LPDDENUMMODESCALLBACK, LPDDENUMSURFACESCALLBACK)
    virtual HRESULT STDMETHODCALLTYPE SetDisplayMode(DWORD dwWidth, DWORD dwHeight, DWORD dwBPP) = 0;
    virtual HRESULT STDMETHODCALLTYPE WaitForVerticalBlank(DWORD dwFlags, HANDLE hEvent) = 0;
};

// Like IDirectDraw, with the five-argument SetDisplayMode and GetAvailableVidMem added at the end.
struct IDirectDraw2 : public IUnknown
{
    TVN_DIRECTDRAW_METHODS(IDirectDrawSurface, DDSURFACEDESC, LPDDENUMMODESCALLBACK, LPDDENUMSURFACESCALLBACK)
    virtual HRESULT STDMETHODCALLTYPE SetDisplayMode(DWORD dwWidth, DWORD dwHeight, DWORD dwBPP,
                                                     DWORD dwRefreshRate, DWORD dwFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE WaitForVerticalBlank(DWORD dwFlags, HANDLE hEvent) = 0;
    // Takes the 4-byte DDSCAPS here, while the later faces take DDSCAPS2.
    virtual HRESULT STDMETHODCALLTYPE GetAvailableVidMem(DDSCAPS* lpDDSCaps, DWORD* lpdwTotal,
                                                         DWORD* lpdwFree) = 0;
};

// Moves to DDSURFACEDESC2 and IDirectDrawSurface4 for every surface parameter in the common block.
struct IDirectDraw4 : public IUnknown
{
    TVN_DIRECTDRAW_METHODS(IDirectDrawSurface4, DDSURFACEDESC2, LPDDENUMMODESCALLBACK2,
                           LPDDENUMSURFACESCALLBACK2)
    virtual HRESULT STDMETHODCALLTYPE SetDisplayMode(DWORD dwWidth, DWORD dwHeight, DWORD dwBPP,
                                                     DWORD dwRefreshRate, DWORD dwFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE WaitForVerticalBlank(DWORD dwFlags, HANDLE hEvent) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAvailableVidMem(DDSCAPS2* lpDDSCaps2, DWORD* lpdwTotal,
                                                         DWORD* lpdwFree) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSurfaceFromDC(HDC hdc, IDirectDrawSurface4** lpDDS) = 0;
    virtual HRESULT STDMETHODCALLTYPE RestoreAllSurfaces() = 0;
    virtual HRESULT STDMETHODCALLTYPE TestCooperativeLevel() = 0;
    // Fills the DDDEVICEIDENTIFIER without dwWHQLLevel.
    virtual HRESULT STDMETHODCALLTYPE GetDeviceIdentifier(DDDEVICEIDENTIFIER* lpdddi, DWORD dwFlags) = 0;
};

// Like IDirectDraw4, but over IDirectDrawSurface7 and its callback, with the larger
// DDDEVICEIDENTIFIER2 and the two mode-test methods at the end.
struct IDirectDraw7 : public IUnknown
{
    TVN_DIRECTDRAW_METHODS(IDirectDrawSurface7, DDSURFACEDESC2, LPDDENUMMODESCALLBACK2,
                           LPDDENUMSURFACESCALLBACK7)
    virtual HRESULT STDMETHODCALLTYPE SetDisplayMode(DWORD dwWidth, DWORD dwHeight, DWORD dwBPP,
                                                     DWORD dwRefreshRate, DWORD dwFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE WaitForVerticalBlank(DWORD dwFlags, HANDLE hEvent) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAvailableVidMem(DDSCAPS2* lpDDSCaps2, DWORD* lpdwTotal,
                                                         DWORD* lpdwFree) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSurfaceFromDC(HDC hdc, IDirectDrawSurface7** lpDDS) = 0;
    virtual HRESULT STDMETHODCALLTYPE RestoreAllSurfaces() = 0;
    virtual HRESULT STDMETHODCALLTYPE TestCooperativeLevel() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceIdentifier(DDDEVICEIDENTIFIER2* lpdddi, DWORD dwFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE StartModeTest(SIZE* lpModesToTest, DWORD dwNumEntries,
                                                    DWORD dwFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE EvaluateMode(DWORD dwFlags, DWORD* pSecondsUntilTimeout) = 0;
};
#undef TVN_DIRECTDRAW_METHODS

// The methods of the first surface interface, in their published order, over a face's own types.
#define TVN_DIRECTDRAWSURFACE_METHODS(Surface, Desc, SurfacesCallback)                                       \
    virtual HRESULT STDMETHODCALLTYPE AddAttachedSurface(Surface* lpDDSAttachedSurface) = 0;                 \
    virtual HRESULT STDMETHODCALLTYPE AddOverlayDirtyRect(RECT* lpRect) = 0;                                 \
    virtual HRESULT STDMETHODCALLTYPE Blt(RECT* lpDestRect, Surface* lpDDSrcSurface, RECT* lpSrcRect,        \
                                          DWORD dwFlags, DDBLTFX* lpDDBltFx) = 0;                            \
    virtual HRESULT STDMETHODCALLTYPE BltBatch(DDBLTBATCH* lpDDBltBatch, DWORD dwCount, DWORD dwFlags) = 0;  \
    virtual HRESULT STDMETHODCALLTYPE BltFast(DWORD dwX, DWORD dwY, Surface* lpDDSrcSurface,                 \
                                              RECT* lpSrcRect, DWORD dwTrans) = 0;                           \
    virtual HRESULT STDMETHODCALLTYPE DeleteAttachedSurface(DWORD dwFlags,                                   \
                                                            Surface* lpDDSAttachedSurface) = 0;              \
    virtual HRESULT STDMETHODCALLTYPE EnumAttachedSurfaces(void* lpContext,                                  \
                                                           SurfacesCallback lpEnumSurfacesCallback) = 0;     \
    virtual HRESULT STDMETHODCALLTYPE EnumOverlayZOrders(DWORD dwFlags, void* lpContext,                     \
                                                         SurfacesCallback lpfnCallback) = 0;                 \
    virtual HRESULT STDMETHODCALLTYPE Flip(Surface* lpDDSurfaceTargetOverride, DWORD dwFlags) = 0;           \
    virtual HRESULT STDMETHODCALLTYPE GetBltStatus(DWORD dwFlags) = 0;                                       \
    virtual HRESULT STDMETHODCALLTYPE GetClipper(IDirectDrawClipper** lplpDDClipper) = 0;                    \
    virtual HRESULT STDMETHODCALLTYPE GetColorKey(DWORD dwFlags, DDCOLORKEY* lpDDColorKey) = 0;              \
    virtual HRESULT STDMETHODCALLTYPE GetDC(HDC* lphDC) = 0;                                                 \
    virtual HRESULT STDMETHODCALLTYPE GetFlipStatus(DWORD dwFlags) = 0;                                      \
    virtual HRESULT STDMETHODCALLTYPE GetOverlayPosition(LONG* lplX, LONG* lplY) = 0;                        \
    virtual HRESULT STDMETHODCALLTYPE GetPalette(IDirectDrawPalette** lplpDDPalette) = 0;                    \
    virtual HRESULT STDMETHODCALLTYPE GetPixelFormat(DDPIXELFORMAT* lpDDPixelFormat) = 0;                    \
    virtual HRESULT STDMETHODCALLTYPE GetSurfaceDesc(Desc* lpDDSurfaceDesc) = 0;                             \
    virtual HRESULT STDMETHODCALLTYPE Initialize(IDirectDraw* lpDD, Desc* lpDDSurfaceDesc) = 0;              \
    virtual HRESULT STDMETHODCALLTYPE IsLost() = 0;                                                          \
    virtual HRESULT STDMETHODCALLTYPE Lock(RECT* lpDestRect, Desc* lpDDSurfaceDesc, DWORD dwFlags,           \
                                           HANDLE hEvent) = 0;                                               \
    virtual HRESULT STDMETHODCALLTYPE ReleaseDC(HDC hDC) = 0;                                                \
    virtual HRESULT STDMETHODCALLTYPE Restore() = 0;                                                         \
    virtual HRESULT STDMETHODCALLTYPE SetClipper(IDirectDrawClipper* lpDDClipper) = 0;                       \
    virtual HRESULT STDMETHODCALLTYPE SetColorKey(DWORD dwFlags, DDCOLORKEY* lpDDColorKey) = 0;              \
    virtual HRESULT STDMETHODCALLTYPE SetOverlayPosition(LONG lX, LONG lY) = 0;                              \
    virtual HRESULT STDMETHODCALLTYPE SetPalette(IDirectDrawPalette* lpDDPalette) = 0;                       \
    virtual HRESULT STDMETHODCALLTYPE Unlock(RECT* lpRect) = 0;                                              \
    virtual HRESULT STDMETHODCALLTYPE UpdateOverlay(RECT* lpSrcRect, Surface* lpDDDestSurface,               \
                                                    RECT* lpDestRect, DWORD dwFlags,                         \
                                                    DDOVERLAYFX* lpDDOverlayFx) = 0;                         \
    virtual HRESULT STDMETHODCALLTYPE UpdateOverlayDisplay(DWORD dwFlags) = 0;                               \
    virtual HRESULT STDMETHODCALLTYPE UpdateOverlayZOrder(DWORD dwFlags, Surface* lpDDSReference) = 0;

// Declares GetAttachedSurface and GetCaps over the caps struct of a face, DDSCAPS or DDSCAPS2.
#define TVN_DIRECTDRAWSURFACE_GETATTACHED(Surface, Caps)                                                     \
    virtual HRESULT STDMETHODCALLTYPE GetAttachedSurface(Caps* lpDDSCaps,                                    \
                                                         Surface** lplpDDAttachedSurface) = 0;               \
    virtual HRESULT STDMETHODCALLTYPE GetCaps(Caps* lpDDSCaps) = 0;

// The first surface face, over DDSURFACEDESC and DDSCAPS.
struct IDirectDrawSurface : public IUnknown
{
    TVN_DIRECTDRAWSURFACE_METHODS(IDirectDrawSurface, DDSURFACEDESC, LPDDENUMSURFACESCALLBACK)
    TVN_DIRECTDRAWSURFACE_GETATTACHED(IDirectDrawSurface, DDSCAPS)
};

// The surface face over DDSURFACEDESC2 and DDSCAPS2; its added methods follow the shared block.
struct IDirectDrawSurface4 : public IUnknown
{
    TVN_DIRECTDRAWSURFACE_METHODS(IDirectDrawSurface4, DDSURFACEDESC2, LPDDENUMSURFACESCALLBACK2)
    TVN_DIRECTDRAWSURFACE_GETATTACHED(IDirectDrawSurface4, DDSCAPS2)
    virtual HRESULT STDMETHODCALLTYPE GetDDInterface(void** lplpDD) = 0;
    virtual HRESULT STDMETHODCALLTYPE PageLock(DWORD dwFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE PageUnlock(DWORD dwFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSurfaceDesc(DDSURFACEDESC2* lpDDSD, DWORD dwFlags) = 0;
    // Stores cbSize bytes under guidTag on the surface; GetPrivateData reads them back, and as in
    // DirectDraw it reports the needed size in *lpcbBufferSize when the buffer is too small.
    virtual HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guidTag, void* lpData, DWORD cbSize,
                                                     DWORD dwFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guidTag, void* lpBuffer,
                                                     DWORD* lpcbBufferSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID guidTag) = 0;
    // As in DirectDraw, the value changes whenever the surface's contents change, so comparing two
    // readings tells whether the surface was modified in between.
    virtual HRESULT STDMETHODCALLTYPE GetUniquenessValue(DWORD* lpValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE ChangeUniquenessValue() = 0;
};

// Like IDirectDrawSurface4, with the priority and level-of-detail methods for managed textures
// added at the end.
struct IDirectDrawSurface7 : public IUnknown
{
    TVN_DIRECTDRAWSURFACE_METHODS(IDirectDrawSurface7, DDSURFACEDESC2, LPDDENUMSURFACESCALLBACK7)
    TVN_DIRECTDRAWSURFACE_GETATTACHED(IDirectDrawSurface7, DDSCAPS2)
    virtual HRESULT STDMETHODCALLTYPE GetDDInterface(void** lplpDD) = 0;
    virtual HRESULT STDMETHODCALLTYPE PageLock(DWORD dwFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE PageUnlock(DWORD dwFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSurfaceDesc(DDSURFACEDESC2* lpDDSD, DWORD dwFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guidTag, void* lpData, DWORD cbSize,
                                                     DWORD dwFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guidTag, void* lpBuffer,
                                                     DWORD* lpcbBufferSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID guidTag) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUniquenessValue(DWORD* lpValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE ChangeUniquenessValue() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPriority(DWORD dwPriority) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPriority(DWORD* lpdwPriority) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetLOD(DWORD dwMaxLOD) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLOD(DWORD* lpdwMaxLOD) = 0;
};
#undef TVN_DIRECTDRAWSURFACE_METHODS
#undef TVN_DIRECTDRAWSURFACE_GETATTACHED

extern "C"
{
    // As in DirectDraw, a null lpGUID selects the primary display driver and pUnkOuter is null,
    // since aggregation is not supported.
    HRESULT WINAPI DirectDrawCreate(GUID* lpGUID, IDirectDraw** lplpDD, IUnknown* pUnkOuter);
    // The face returned in *lplpDD is the one iid names, such as IID_IDirectDraw7; the caller owns
    // one reference to it.
    HRESULT WINAPI DirectDrawCreateEx(GUID* lpGuid, void** lplpDD, REFIID iid, IUnknown* pUnkOuter);
    // Calls lpCallback for each device until it returns FALSE; lpContext is passed through
    // unchanged.
    HRESULT WINAPI DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA lpCallback, void* lpContext, DWORD dwFlags);
}
