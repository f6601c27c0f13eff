/*
 * Wraps a Direct3D surface as a DirectDraw 7 surface that keeps its DDSURFACEDESC2 for queries and
 * locks. Create sizes the storage and can build a mip chain of further surfaces linked through
 * mNextLevel, which the top level owns and releases. A primary surface is never locked; a Blt that
 * involves a primary presents through the device's implicit swap chain instead, showing the back
 * buffer when one is attached. The back buffer and depth surface are held by internal references,
 * the clipper and texture by external ones. Narrow-description methods convert to the wide form
 * and call the DDSURFACEDESC2 methods.
 */
#include "DirectDraw/TvnDirectDrawSurface7.h"

#include "Direct3D/Legacy/D3D7/TvnDirect3DSwapChain7.h"
#include "Direct3D/Legacy/D3D7/TvnDirect3DTexture7.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXFormats.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DSwapChain.h"
#include "DirectDraw/TvnDirectDrawClipper.h"

#include <algorithm>
#include <cstring>

namespace
{
// Render-target usage wins when a description asks for both a 3D device and a z-buffer; a plain
// surface gets no special usage.
uint32_t UsageFor(const DDSURFACEDESC2& desc)
{
    if ((desc.ddsCaps.dwCaps & DDSCAPS_3DDEVICE) != 0)
        return D3DUSAGE_RENDERTARGET;
    if ((desc.ddsCaps.dwCaps & DDSCAPS_ZBUFFER) != 0)
        return D3DUSAGE_DEPTHSTENCIL;
    return 0;
}

// Returns 0 for a record with the wrong dwSize; otherwise the bytes are read as a DDS_PIXELFORMAT
// and mapped to a surface format.
TVNXD3DFORMAT FormatOf(const DDPIXELFORMAT& format)
{
    if (format.dwSize != sizeof(DDPIXELFORMAT))
        return 0;
    DDS_PIXELFORMAT record;
    std::memcpy(&record, &format, sizeof(record));
    return DDPixelFormatToTvnSurfaceFormat(record);
}

// Leaves out untouched when the format has no DirectDraw pixel-format form.
void FillPixelFormat(TVNXD3DFORMAT format, DDPIXELFORMAT& out)
{
    DDS_PIXELFORMAT record{};
    if (TvnSurfaceFormatToDDPixelFormat(format, record))
        std::memcpy(&out, &record, sizeof(record));
}
} // namespace

// mPrimary is fixed at construction from DDSCAPS_PRIMARYSURFACE; later changes to mDesc do not
// alter it.
TvnDirectDrawSurface7::TvnDirectDrawSurface7(TvnDirect3DDevice& device, const DDSURFACEDESC2& desc,
                                             uint32_t usage, TvnObjectUsage objectUsage)
    : TvnDirect3DSurface(device, 0, usage, nullptr, nullptr, objectUsage), mDesc(desc),
      mPrimary((desc.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) != 0)
{
    // DirectDraw programs lock their surfaces: colour surfaces keep a CPU-reachable copy.
    if ((usage & D3DUSAGE_DEPTHSTENCIL) == 0)
        mUsage |= kUsageLockable;
}

// The clipper and texture were held by external references and the depth and back-buffer surfaces
// by internal ones, so each is given back the same way.
TvnDirectDrawSurface7::~TvnDirectDrawSurface7()
{
    if (mClipper != nullptr)
        mClipper->Release();
    if (mTexture != nullptr)
        mTexture->Release();
    if (mDepthSurface != nullptr)
        mDepthSurface->InternalRelease();
    if (mBackBuffer != nullptr)
        mBackBuffer->InternalRelease();
    // Only the top of a mip chain owns its levels. Each level is unlinked before its release, so
    // the release sees no next level.
    if (mChainOwner)
    {
        TvnDirectDrawSurface7* level = mNextLevel;
        mNextLevel = nullptr;
        while (level != nullptr)
        {
            TvnDirectDrawSurface7* next = level->mNextLevel;
            level->mNextLevel = nullptr;
            level->Release();
            level = next;
        }
    }
}

// The surface comes back with one reference. A missing pixel format means A8R8G8B8, which is
// written into the stored description so GetSurfaceDesc reports it.
TvnDirectDrawSurface7* TvnDirectDrawSurface7::Create(TvnDirect3DDevice& device, const DDSURFACEDESC2& desc,
                                                     TvnObjectUsage usage)
{
    auto* surface = new TvnDirectDrawSurface7(device, desc, UsageFor(desc), usage);
    surface->TvnDirect3DSurface::AddRef();
    TVNXD3DFORMAT format = D3DFMT_A8R8G8B8;
    if ((desc.dwFlags & DDSD_PIXELFORMAT) != 0)
        format = FormatOf(desc.ddpfPixelFormat);
    else
        FillPixelFormat(format, surface->mDesc.ddpfPixelFormat);
    // Storage and mip levels exist only when both width and height are given; otherwise only the
    // format is recorded.
    if ((desc.dwFlags & DDSD_HEIGHT) != 0 && (desc.dwFlags & DDSD_WIDTH) != 0)
    {
        surface->InitSurface(desc.dwWidth, desc.dwHeight, 1, 0, format, D3DPOOL_DEFAULT, 0, 0);
        // Without DDSD_MIPMAPCOUNT the count is 1, which builds no chain.
        surface->CreateSurfaceMipMaps((desc.dwFlags & DDSD_MIPMAPCOUNT) != 0 ? desc.dwMipMapCount : 1);
    }
    else
        surface->mFormat = format;
    return surface;
}

TvnDirectDrawSurface7* TvnDirectDrawSurface7::FromInterface(IDirectDrawSurface7* surface)
{
    return surface != nullptr ? dynamic_cast<TvnDirectDrawSurface7*>(surface) : nullptr;
}

TvnDirectDrawSurface7* TvnDirectDrawSurface7::FromInterface(IDirectDrawSurface4* surface)
{
    return surface != nullptr ? dynamic_cast<TvnDirectDrawSurface7*>(surface) : nullptr;
}

TvnDirectDrawSurface7* TvnDirectDrawSurface7::FromInterface(IDirectDrawSurface* surface)
{
    return surface != nullptr ? dynamic_cast<TvnDirectDrawSurface7*>(surface) : nullptr;
}

// A surface can be shown when it is a render target, or when it is not a depth surface and already
// has a main view.
bool TvnDirectDrawSurface7::IsRenderTargetCapable(const TvnDirect3DSurface& surface)
{
    return (surface.GetUsage() & D3DUSAGE_RENDERTARGET) != 0 ||
           ((surface.GetUsage() & D3DUSAGE_DEPTHSTENCIL) == 0 && surface.GetMainView() != nullptr);
}

// Fields that only the wide form has, such as the second caps words and the texture stage, stay
// zero.
void TvnDirectDrawSurface7::ConvertDesc(const DDSURFACEDESC& from, DDSURFACEDESC2& to)
{
    std::memset(&to, 0, sizeof(to));
    to.dwSize = sizeof(DDSURFACEDESC2);
    to.dwFlags = from.dwFlags;
    to.dwHeight = from.dwHeight;
    to.dwWidth = from.dwWidth;
    to.lPitch = from.lPitch;
    to.dwBackBufferCount = from.dwBackBufferCount;
    to.dwMipMapCount = from.dwMipMapCount;
    to.dwAlphaBitDepth = from.dwAlphaBitDepth;
    to.lpSurface = from.lpSurface;
    to.ddckCKDestOverlay = from.ddckCKDestOverlay;
    to.ddckCKDestBlt = from.ddckCKDestBlt;
    to.ddckCKSrcOverlay = from.ddckCKSrcOverlay;
    to.ddckCKSrcBlt = from.ddckCKSrcBlt;
    to.ddpfPixelFormat = from.ddpfPixelFormat;
    to.ddsCaps.dwCaps = from.ddsCaps.dwCaps;
}

void TvnDirectDrawSurface7::ConvertDesc(const DDSURFACEDESC2& from, DDSURFACEDESC& to)
{
    std::memset(&to, 0, sizeof(to));
    to.dwSize = sizeof(DDSURFACEDESC);
    to.dwFlags = from.dwFlags;
    to.dwHeight = from.dwHeight;
    to.dwWidth = from.dwWidth;
    to.lPitch = from.lPitch;
    to.dwBackBufferCount = from.dwBackBufferCount;
    to.dwMipMapCount = from.dwMipMapCount;
    to.dwAlphaBitDepth = from.dwAlphaBitDepth;
    to.lpSurface = from.lpSurface;
    // In a cube map that word is the empty-face colour.
    if ((from.ddsCaps.dwCaps2 & DDSCAPS2_CUBEMAP) == 0)
        to.ddckCKDestOverlay = from.ddckCKDestOverlay;
    to.ddckCKDestBlt = from.ddckCKDestBlt;
    to.ddckCKSrcOverlay = from.ddckCKSrcOverlay;
    to.ddckCKSrcBlt = from.ddckCKSrcBlt;
    to.ddpfPixelFormat = from.ddpfPixelFormat;
    to.ddsCaps.dwCaps = from.ddsCaps.dwCaps;
}

// Only IID_IUnknown is answered, through the IDirectDrawSurface7 face; every other IID, the
// surface faces included, gets E_NOINTERFACE with *out cleared.
HRESULT TvnDirectDrawSurface7::QueryInterface(REFIID riid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown)
    {
        AddRef();
        *out = static_cast<IDirectDrawSurface7*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG TvnDirectDrawSurface7::Release()
{
    // The texture holds this surface internally: it goes before the last external reference does, so that
    // the surface can end with it.
    if (mTexture != nullptr && (GetCountWordForTesting() & 0xFFFFFFFFu) == 1)
    {
        // The field is cleared first, so the surface no longer points at the texture once the
        // release may have freed it.
        TvnDirect3DTexture7* texture = mTexture;
        mTexture = nullptr;
        texture->Release();
    }
    return TvnDirect3DSurface::Release();
}

// The new texture is referenced before the old one is released, so setting the same texture again
// never lets its count reach zero.
void TvnDirectDrawSurface7::SetTexture(TvnDirect3DTexture7* texture)
{
    if (texture != nullptr)
        texture->AddRef();
    if (mTexture != nullptr)
        mTexture->Release();
    mTexture = texture;
}

// Same order as SetTexture, but with internal references.
void TvnDirectDrawSurface7::SetAttachedBackBufferSurface(TvnDirectDrawSurface7* surface)
{
    if (surface != nullptr)
        surface->InternalAddRef();
    if (mBackBuffer != nullptr)
        mBackBuffer->InternalRelease();
    mBackBuffer = surface;
}

// Searches this surface and then its levels for an exact size; a surface that is not the top of a
// chain gives null.
TvnDirectDrawSurface7* TvnDirectDrawSurface7::GetSurfaceFromChainOfSize(unsigned width, unsigned height)
{
    if (!mChainOwner)
        return nullptr;
    for (TvnDirectDrawSurface7* level = this; level != nullptr; level = level->mNextLevel)
        if (level->GetWidth() == width && level->GetHeight() == height)
            return level;
    return nullptr;
}

// Needs a count of at least 2, and a surface that is neither a render target nor a depth surface
// and has no chain yet. The chain runs down to 1x1 whatever the count: an 8x4 surface with count 2
// gains 4x2, 2x1 and 1x1, so made is 3 and mLevelCount is 4.
void TvnDirectDrawSurface7::CreateSurfaceMipMaps(unsigned count)
{
    if (count < 2 || (mUsage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0 || mNextLevel != nullptr)
        return;
    unsigned width = GetWidth();
    unsigned height = GetHeight();
    unsigned made = 0;
    TvnDirectDrawSurface7* previous = this;
    do
    {
        // A side stops halving at 1, so 8x2 goes to 4x1, then 2x1, then 1x1.
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
        DDSURFACEDESC2 desc = mDesc;
        desc.dwWidth = width;
        desc.dwHeight = height;
        // Levels are created without DDSD_MIPMAPCOUNT, so Create builds no chain of their own.
        desc.dwFlags &= ~DWORD(DDSD_MIPMAPCOUNT);
        // Each level keeps the reference from Create, and the destructor gives it back.
        TvnDirectDrawSurface7* level = Create(mDevice, desc, mObjectUsage);
        previous->mNextLevel = level;
        previous = level;
        ++made;
    } while (width != 1 || height != 1);
    mChainOwner = true;
    // A requested count above the number of levels made is kept as the level count.
    mLevelCount = std::max(made + 1, count);
}

// The stored description is returned as it is, including any pixel format filled in at creation.
HRESULT TvnDirectDrawSurface7::GetSurfaceDesc(DDSURFACEDESC2* desc)
{
    if (desc == nullptr || desc->dwSize != sizeof(DDSURFACEDESC2))
        return E_INVALIDARG;
    *desc = mDesc;
    return DD_OK;
}

HRESULT TvnDirectDrawSurface7::GetSurfaceDesc(DDSURFACEDESC* desc)
{
    if (desc == nullptr || desc->dwSize != sizeof(DDSURFACEDESC))
        return E_INVALIDARG;
    ConvertDesc(mDesc, *desc);
    return DD_OK;
}

// A primary is never locked: its description comes back with a pitch of 0, a null pointer and
// DD_OK.
HRESULT TvnDirectDrawSurface7::Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event)
{
    if (desc == nullptr || event != nullptr || desc->dwSize != sizeof(DDSURFACEDESC2))
        return E_INVALIDARG;
    _TVNXLOCKED_BOX locked{};
    HRESULT result = DD_OK;
    if (!mPrimary)
    {
        if (rect != nullptr)
        {
            // Negative or backward edges are refused before the cast to unsigned; a depth of 0 to
            // 1 covers the single slice.
            if (rect->left < 0 || rect->top < 0 || rect->right < rect->left || rect->bottom < rect->top)
                return E_INVALIDARG;
            const _TVNXBOX box{
                UINT(rect->left), UINT(rect->top), UINT(rect->right), UINT(rect->bottom), 0, 1};
            result = TvnDirect3DSurface::Lock(&locked, &box, flags);
        }
        else
            result = TvnDirect3DSurface::Lock(&locked, nullptr, flags);
    }
    *desc = mDesc;
    // The full stored description is copied and the pitch and pointer fields are marked valid,
    // even if the lock failed.
    desc->dwFlags |= DDSD_PITCH | DDSD_LPSURFACE;
    desc->lPitch = locked.RowPitch;
    desc->lpSurface = locked.pBits;
    return result;
}

// The caller's narrow record is widened for the call and rewritten only on success.
HRESULT TvnDirectDrawSurface7::Lock(RECT* rect, DDSURFACEDESC* desc, DWORD flags, HANDLE event)
{
    if (desc == nullptr)
        return E_INVALIDARG;
    DDSURFACEDESC2 wide;
    ConvertDesc(*desc, wide);
    const HRESULT result = Lock(rect, &wide, flags, event);
    if (result >= 0)
        ConvertDesc(wide, *desc);
    return result;
}

// Presents through the device's implicit swap chain; with no device, or with a chain of another
// type, nothing is shown and DD_OK is still returned.
HRESULT TvnDirectDrawSurface7::FlipSurface()
{
    if (mDevice.GetVodir3DDevice() == nullptr)
        return DD_OK;
    auto* chain = dynamic_cast<TvnDirect3DSwapChain7*>(mDevice.GetImplicitSwapChain());
    if (chain == nullptr)
        return DD_OK;
    // A primary with a back buffer shows what was drawn into the back buffer.
    TvnDirect3DSurface* shown = mPrimary && mBackBuffer != nullptr ? mBackBuffer : this;
    chain->SetPresentedSurface(shown);
    chain->Present(nullptr, nullptr, nullptr, nullptr, 0);
    return DD_OK;
}

// Maps the older face to this class and passes it to the IDirectDrawSurface7 form.
HRESULT TvnDirectDrawSurface7::Blt(RECT* destRect, IDirectDrawSurface* source, RECT* sourceRect, DWORD flags,
                                   DDBLTFX* fx)
{
    TvnDirectDrawSurface7* own = FromInterface(source);
    return Blt(destRect, static_cast<IDirectDrawSurface7*>(own), sourceRect, flags, fx);
}

// Cases are tried in order: any primary first, then colour fill, then depth fill, and last a copy
// from the source; a call that matches none does nothing and returns DD_OK.
HRESULT TvnDirectDrawSurface7::Blt(RECT* destRect, IDirectDrawSurface7* sourceFace, RECT* sourceRect,
                                   DWORD flags, DDBLTFX* fx)
{
    TvnDirectDrawSurface7* source = FromInterface(sourceFace);
    if (mPrimary || (source != nullptr && source->mPrimary))
    {
        // The source is shown when it can be a render target, else this surface; the rectangles
        // and DDBLTFX are not used here.
        TvnDirectDrawSurface7* shown = source != nullptr && IsRenderTargetCapable(*source) ? source : this;
        shown->FlipSurface();
        return DD_OK;
    }
    if ((flags & DDBLT_COLORFILL) != 0)
    {
        if (fx == nullptr || fx->dwSize != sizeof(DDBLTFX))
            return E_INVALIDARG;
        const DWORD color = fx->dwFillColor;
        // The fill colour is split from its high byte down: 0x80FF4020 passes 0x80, 0xFF, 0x40,
        // 0x20.
        ClearSurfaceRectToColor(destRect, uint8_t(color >> 24), uint8_t(color >> 16), uint8_t(color >> 8),
                                uint8_t(color), false);
        return DD_OK;
    }
    if ((flags & DDBLT_DEPTHFILL) != 0)
    {
        if (fx == nullptr || fx->dwSize != sizeof(DDBLTFX))
            return E_INVALIDARG;
        if ((mUsage & D3DUSAGE_DEPTHSTENCIL) == 0)
            return DDERR_INVALIDOBJECT;
        const bool d16 = FormatOf(mDesc.ddpfPixelFormat) == D3DFMT_D16;
        // The clear passes no rectangle list and goes through the device; d16 tells DepthFillValue
        // that the surface is 16-bit.
        mDevice.Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, DepthFillValue(fx->dwFillDepth, d16), 0);
        return DD_OK;
    }
    if (source != nullptr)
    {
        if ((flags & DDBLT_KEYSRCOVERRIDE) != 0)
        {
            if (fx == nullptr)
                return E_INVALIDARG;
            const DDCOLORKEY& key = fx->ddckSrcColorkey;
            // Only a single-colour key is applied. The source's alpha is set to 0 where its pixels
            // match the key, and the key is cached on this destination, so repeating the same key
            // skips the repaint.
            if (key.dwColorSpaceLowValue == key.dwColorSpaceHighValue &&
                (!mCachedKeyValid || mCachedSourceKey != key.dwColorSpaceLowValue))
            {
                const DWORD color = key.dwColorSpaceLowValue;
                source->SetSurfaceRectAlphaOfColor(sourceRect, 0, uint8_t(color >> 16), uint8_t(color >> 8),
                                                   uint8_t(color), false);
                mCachedSourceKey = color;
                mCachedKeyValid = true;
            }
        }
        CopySurfaceFromSurface(*source, sourceRect, destRect, IFOperation(0));
    }
    return DD_OK;
}

// The back buffer is looked up before the mip level when both caps are set. A missing attachment
// of either kind gives DD_OK with *out null; any other caps give DDERR_NOTFOUND.
HRESULT TvnDirectDrawSurface7::GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** out)
{
    if (caps == nullptr || out == nullptr)
        return E_INVALIDARG;
    TvnDirectDrawSurface7* found;
    if ((caps->dwCaps & DDSCAPS_BACKBUFFER) != 0)
        found = mBackBuffer;
    else if ((caps->dwCaps & DDSCAPS_MIPMAP) != 0)
        found = mNextLevel;
    else
        return DDERR_NOTFOUND;
    if (found != nullptr)
        found->AddRef();
    *out = found;
    return DD_OK;
}

HRESULT TvnDirectDrawSurface7::GetAttachedSurface(DDSCAPS* caps, IDirectDrawSurface** out)
{
    if (caps == nullptr || out == nullptr)
        return E_INVALIDARG;
    DDSCAPS2 wide{};
    wide.dwCaps = caps->dwCaps;
    IDirectDrawSurface7* found = nullptr;
    // The wide call already took the reference handed out here.
    const HRESULT result = GetAttachedSurface(&wide, &found);
    if (result < 0)
        return result;
    *out = found != nullptr ? static_cast<IDirectDrawSurface*>(static_cast<TvnDirectDrawSurface7*>(found))
                            : nullptr;
    return result;
}

// Only depth-stencil surfaces attach; a new one replaces the previous depth surface, and each is
// held by an internal reference.
HRESULT TvnDirectDrawSurface7::AddAttachedSurface(IDirectDrawSurface7* face)
{
    if (face == nullptr)
        return E_INVALIDARG;
    TvnDirectDrawSurface7* surface = FromInterface(face);
    if (surface == nullptr || (surface->GetUsage() & D3DUSAGE_DEPTHSTENCIL) == 0)
        return DDERR_INVALIDOBJECT;
    if (surface == mDepthSurface)
        return DDERR_SURFACEALREADYATTACHED;
    surface->InternalAddRef();
    if (mDepthSurface != nullptr)
        mDepthSurface->InternalRelease();
    mDepthSurface = surface;
    return DD_OK;
}

// A null surface detaches whatever depth surface is attached; a surface that is given must be the
// one attached.
HRESULT TvnDirectDrawSurface7::DeleteAttachedSurface(DWORD flags, IDirectDrawSurface7* face)
{
    if (flags != 0)
        return E_INVALIDARG;
    if (face != nullptr)
    {
        TvnDirectDrawSurface7* surface = FromInterface(face);
        if (surface == nullptr)
            return DDERR_INVALIDOBJECT;
        if (surface != mDepthSurface)
            return DDERR_SURFACENOTATTACHED;
    }
    if (mDepthSurface != nullptr)
        mDepthSurface->InternalRelease();
    mDepthSurface = nullptr;
    return DD_OK;
}

// A null clipper, or an object of another class, detaches the current one; setting the clipper
// already held changes nothing.
HRESULT TvnDirectDrawSurface7::SetClipper(IDirectDrawClipper* face)
{
    TvnDirectDrawClipper* clipper = TvnDirectDrawClipper::FromInterface(face);
    if (clipper == mClipper)
        return DD_OK;
    if (clipper != nullptr)
        clipper->AddRef();
    if (mClipper != nullptr)
        mClipper->Release();
    mClipper = clipper;
    return DD_OK;
}
