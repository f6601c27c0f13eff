// Resource creation, surface copies, fills and clears of the Direct3D 9 device.
#include "Direct3D/Legacy/D3D9/TvnDirect3DDevice9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DDevice9Internal.h"

#include "Device/Vodir3DDevice.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3D9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DCubeTexture9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DDevice9CopyRules.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DIndexBuffer9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DSurface9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DTexture9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DVertexBuffer9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DVolumeTexture9.h"
#include "Direct3D/Legacy/Shared/TvnThreadOwnership.h"

#include <new>

namespace
{
// Added to the usage of lockable render targets and of every offscreen plain surface made here;
// depth-stencil surfaces never get it.
constexpr DWORD kUsageLockable = 0x80000000;

// Sends depth-stencil formats through the render-target and depth-stencil rules even when no such
// usage bit is set.
bool IsDepthFormat(D3DFORMAT format)
{
    return TvnDirect3DSurface::TvnFormatIsDepthStencilBuffer(TVNXD3DFORMAT(format));
}

// Gathers what the copy rules need from one surface: the fields of its description, its sample
// count, and whether it sits in a texture, known by its having a container.
TvnSurfaceFacts FactsOf(TvnDirect3DSurface9& surface)
{
    D3DSURFACE_DESC desc{};
    surface.GetDesc(&desc);
    TvnSurfaceFacts facts;
    facts.format = desc.Format;
    facts.usage = desc.Usage;
    facts.pool = desc.Pool;
    facts.multiSample = desc.MultiSampleType;
    facts.sampleCount = surface.GetSampleCount();
    facts.width = desc.Width;
    facts.height = desc.Height;
    facts.inTexture = static_cast<TvnDirect3DSurface&>(surface).GetContainer() != nullptr;
    return facts;
}
} // namespace

HRESULT TvnDirect3DDevice9::CheckFormat(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) const
{
    TvnDirect3DObject* direct3d = mCore->GetDirect3D();
    if (direct3d == nullptr)
        return D3DERR_INVALIDCALL;
    // Support is always asked of adapter 0 with the fixed adapter format.
    const HRESULT result = direct3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage, type, format);
    // Example: any negative answer, whatever its kind, becomes D3DERR_INVALIDCALL, and any success
    // code becomes D3D_OK.
    return result < 0 ? D3DERR_INVALIDCALL : D3D_OK;
}

HRESULT TvnDirect3DDevice9::CheckTextureRequest(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format,
                                                D3DPOOL pool) const
{
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0 || IsDepthFormat(format))
    {
        // Only the role bits are asked about, so other bits such as D3DUSAGE_DYNAMIC do not affect
        // support; for a depth format with neither role bit, the usage asked is 0.
        if (CheckFormat(usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL), type, format) < 0)
            return D3DERR_INVALIDCALL;
        // Example: D3DUSAGE_RENDERTARGET in D3DPOOL_MANAGED fails here even when the format is
        // supported, and so does D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC in D3DPOOL_DEFAULT.
        if (pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC) != 0)
            return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

HRESULT TvnDirect3DDevice9::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                          D3DPOOL pool, IDirect3DTexture9** out, HANDLE*)
{
    // Taken before the argument checks, so they, the caps read and the creation all run under the
    // core's ownership until return.
    TvnThreadOwnership ownership(*mCore);
    // When out is null nothing is written; a failure in the checks before creation also leaves
    // *out at its old value.
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    // The checks run in order and stop at the first failure, whose own HRESULT is returned: usage
    // and pool first, then size and format, then extent and levels against the core's caps.
    HRESULT result = CheckTextureRequest(usage, D3DRTYPE_TEXTURE, format, pool);
    if (result >= 0)
        result = TvnDirect3DSurface::ValidateCreationParams(width, height, 1, TVNXD3DFORMAT(format));
    if (result >= 0)
        result = TvnDirect3DTexture::ValidateExtent(mCore->GetCaps(), D3DRTYPE_TEXTURE, width, height, 1, levels);
    if (result < 0)
        return result;
    TvnDirect3DTexture9* texture = nullptr;
    try
    {
        texture = TvnDirect3DTexture9::Create(*mCore, width, height, levels, usage, TVNXD3DFORMAT(format), pool,
                                              kApplicationObject);
    }
    catch (const std::bad_alloc&)
    {
        texture = nullptr;
    }
    *out = texture;
    // Once creation is tried, *out always receives the result, null on failure, which is paired
    // with E_OUTOFMEMORY; a caught std::bad_alloc counts as a null result.
    return texture != nullptr ? D3D_OK : E_OUTOFMEMORY;
}

HRESULT TvnDirect3DDevice9::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                                D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** out, HANDLE*)
{
    TvnThreadOwnership ownership(*mCore);
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    // Volume textures skip the usage, pool and format checks, and an extent or level failure is
    // reported as D3DERR_INVALIDCALL rather than with its own code.
    if (TvnDirect3DTexture::ValidateExtent(mCore->GetCaps(), D3DRTYPE_VOLUMETEXTURE, width, height, depth, levels) < 0)
        return D3DERR_INVALIDCALL;
    TvnDirect3DVolumeTexture9* texture = TvnDirect3DVolumeTexture9::Create(
        *mCore, width, height, depth, levels, usage, TVNXD3DFORMAT(format), pool, kApplicationObject);
    *out = texture;
    return texture != nullptr ? D3D_OK : E_OUTOFMEMORY;
}

HRESULT TvnDirect3DDevice9::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DCubeTexture9** out, HANDLE*)
{
    TvnThreadOwnership ownership(*mCore);
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    // Same order as CreateTexture, with the edge used as both width and height.
    HRESULT result = CheckTextureRequest(usage, D3DRTYPE_CUBETEXTURE, format, pool);
    if (result >= 0)
        result = TvnDirect3DSurface::ValidateCreationParams(edge, edge, 1, TVNXD3DFORMAT(format));
    if (result >= 0)
        result = TvnDirect3DTexture::ValidateExtent(mCore->GetCaps(), D3DRTYPE_CUBETEXTURE, edge, edge, 1, levels);
    if (result < 0)
        return result;
    TvnDirect3DCubeTexture9* texture =
        TvnDirect3DCubeTexture9::Create(*mCore, edge, levels, usage, TVNXD3DFORMAT(format), pool, kApplicationObject);
    *out = texture;
    return texture != nullptr ? D3D_OK : E_OUTOFMEMORY;
}

HRESULT TvnDirect3DDevice9::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                               IDirect3DVertexBuffer9** out, HANDLE*)
{
    TvnThreadOwnership ownership(*mCore);
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    // Brace order follows D3DVERTEXBUFFER_DESC: Format, Type, Usage, Pool, Size, FVF, with the
    // format always D3DFMT_VERTEXDATA.
    const D3DVERTEXBUFFER_DESC desc{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf};
    TvnDirect3DVertexBuffer9* buffer = TvnDirect3DVertexBuffer9::Create(*mCore, this, length, desc);
    *out = buffer;
    return buffer != nullptr ? D3D_OK : E_OUTOFMEMORY;
}

HRESULT TvnDirect3DDevice9::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DIndexBuffer9** out, HANDLE*)
{
    TvnThreadOwnership ownership(*mCore);
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    // Brace order follows D3DINDEXBUFFER_DESC: Format, Type, Usage, Pool, Size; the index format
    // goes in as given.
    const D3DINDEXBUFFER_DESC desc{format, D3DRTYPE_INDEXBUFFER, usage, pool, length};
    TvnDirect3DIndexBuffer9* buffer = TvnDirect3DIndexBuffer9::Create(*mCore, this, length, desc);
    *out = buffer;
    return buffer != nullptr ? D3D_OK : E_OUTOFMEMORY;
}

HRESULT TvnDirect3DDevice9::MakeSurface(const D3DSURFACE_DESC& desc, HRESULT nullResult, IDirect3DSurface9** out)
{
    TvnDirect3DSurface9* surface = TvnDirect3DSurface9::Create(*mCore, desc, 0, nullptr, nullptr, kApplicationObject);
    *out = surface;
    return surface != nullptr ? D3D_OK : nullResult;
}

HRESULT TvnDirect3DDevice9::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                               D3DMULTISAMPLE_TYPE multisample, DWORD quality, BOOL lockable,
                                               IDirect3DSurface9** out, HANDLE*)
{
    TvnThreadOwnership ownership(*mCore);
    // The format must be supported as a render target; width, height, multisample type and quality
    // are not checked here.
    if (out == nullptr || CheckFormat(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, format) < 0)
        return D3DERR_INVALIDCALL;
    // Example: lockable TRUE gives D3DUSAGE_RENDERTARGET | kUsageLockable, and FALSE gives
    // D3DUSAGE_RENDERTARGET alone.
    const DWORD usage = D3DUSAGE_RENDERTARGET | (lockable ? kUsageLockable : 0);
    // Brace order follows D3DSURFACE_DESC: Format, Type, Usage, Pool, MultiSampleType,
    // MultiSampleQuality, Width, Height.
    const D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, usage, D3DPOOL_DEFAULT, multisample, quality, width, height};
    return MakeSurface(desc, D3DERR_OUTOFVIDEOMEMORY, out);
}

// The unnamed BOOL is ignored, so the surface gets only D3DUSAGE_DEPTHSTENCIL and never the
// lockable bit.
HRESULT TvnDirect3DDevice9::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                      D3DMULTISAMPLE_TYPE multisample, DWORD quality, BOOL,
                                                      IDirect3DSurface9** out, HANDLE*)
{
    TvnThreadOwnership ownership(*mCore);
    if (out == nullptr || CheckFormat(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format) < 0)
        return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC desc{format,      D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT,
                               multisample, quality,          width,                 height};
    return MakeSurface(desc, D3DERR_OUTOFVIDEOMEMORY, out);
}

HRESULT TvnDirect3DDevice9::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                        IDirect3DSurface9** out, HANDLE*)
{
    TvnThreadOwnership ownership(*mCore);
    if (out == nullptr || pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    const TVNXD3DFORMAT tvnFormat = TVNXD3DFORMAT(format);
    // Scratch surfaces refuse only nonlockable depth-stencil formats, while any other pool refuses
    // every depth format and DXT-compressed formats. Example: a DXT format is accepted in
    // D3DPOOL_SCRATCH but refused in D3DPOOL_SYSTEMMEM.
    if (pool == D3DPOOL_SCRATCH)
    {
        if (TvnDirect3DSurface::TvnFormatIsNonlockableDepthStencil(tvnFormat))
            return D3DERR_INVALIDCALL;
    }
    else if (IsDepthFormat(format) || TvnDirect3DSurface::TvnFormatIsDXTCompressed(tvnFormat))
        return D3DERR_INVALIDCALL;
    const HRESULT result = TvnDirect3DSurface::ValidateCreationParams(width, height, 1, tvnFormat);
    if (result < 0)
        return result;
    // Plain surfaces get no multisampling and quality 0, whatever the pool.
    const D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, kUsageLockable, pool, D3DMULTISAMPLE_NONE, 0, width, height};
    return MakeSurface(desc, E_OUTOFMEMORY, out);
}

HRESULT TvnDirect3DDevice9::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect,
                                          IDirect3DSurface9* destination, const POINT* destPoint)
{
    TvnThreadOwnership ownership(*mCore);
    // SurfaceOf gives null for a null argument, which is refused before any facts are read.
    TvnDirect3DSurface9* from = SurfaceOf(source);
    TvnDirect3DSurface9* to = SurfaceOf(destination);
    if (from == nullptr || to == nullptr)
        return D3DERR_INVALIDCALL;
    const TvnSurfaceFacts fromFacts = FactsOf(*from);
    const TvnSurfaceFacts toFacts = FactsOf(*to);
    // Both facts are passed, so both sides are tested: the source must be in D3DPOOL_SYSTEMMEM and
    // the destination in D3DPOOL_DEFAULT.
    if (TvnDirect3DDevice9CopyRules::CheckUpdateSurfacePools(&fromFacts, &toFacts) < 0)
        return D3DERR_INVALIDCALL;
    // sourceRect and destPoint go to the core unexamined, and its HRESULT is returned as is.
    return mCore->UpdateSurface(from, sourceRect, to, destPoint);
}

HRESULT TvnDirect3DDevice9::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination)
{
    TvnThreadOwnership ownership(*mCore);
    TvnDirect3DTexture* from = TextureOf(source);
    TvnDirect3DTexture* to = TextureOf(destination);
    // A null pointer, an unsupported texture type and a failed copy all give D3DERR_INVALIDCALL;
    // this method makes no pool or size check.
    if (from == nullptr || to == nullptr || !mCore->CopyTexture(*from, *to))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT TvnDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination)
{
    TvnThreadOwnership ownership(*mCore);
    TvnDirect3DSurface9* from = SurfaceOf(renderTarget);
    TvnDirect3DSurface9* to = SurfaceOf(destination);
    if (from == nullptr || to == nullptr)
        return D3DERR_INVALIDCALL;
    // Once the rules pass, the copy runs with null rectangles and operation 0, the operation
    // StretchRect uses for filters other than point and linear.
    if (TvnDirect3DDevice9CopyRules::CheckGetRenderTargetData(FactsOf(*from), FactsOf(*to)) < 0)
        return D3DERR_INVALIDCALL;
    // A failed copy is reported, not answered with success.
    return to->CopySurfaceFromSurfaceFast(*from, nullptr, nullptr, IFOperation(0)) ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DDevice9::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect,
                                        IDirect3DSurface9* destination, const RECT* destRect,
                                        D3DTEXTUREFILTERTYPE filter)
{
    TvnThreadOwnership ownership(*mCore);
    TvnDirect3DSurface9* from = SurfaceOf(source);
    TvnDirect3DSurface9* to = SurfaceOf(destination);
    if (from == nullptr || to == nullptr)
        return D3DERR_INVALIDCALL;
    if (TvnDirect3DDevice9CopyRules::CheckStretchRect(FactsOf(*from), sourceRect, FactsOf(*to), destRect) < 0)
        return D3DERR_INVALIDCALL;
    const IFOperation operation = IFOperation(TvnDirect3DDevice9CopyRules::StretchOperation(filter));
    return to->CopySurfaceFromSurfaceFast(*from, sourceRect, destRect, operation) ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DDevice9::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color)
{
    TvnThreadOwnership ownership(*mCore);
    TvnDirect3DSurface9* target = SurfaceOf(surface);
    if (target == nullptr)
        return D3DERR_INVALIDCALL;
    // A GetDesc failure is returned with its own code, the only result here other than D3D_OK and
    // D3DERR_INVALIDCALL.
    D3DSURFACE_DESC desc{};
    const HRESULT described = target->GetDesc(&desc);
    if (described < 0)
        return described;
    if (TvnDirect3DDevice9CopyRules::CheckColorFill(FactsOf(*target)) < 0)
        return D3DERR_INVALIDCALL;
    // The surface takes the 3D device's context lock itself; a failed lock is reported.
    const bool filled = target->ClearSurfaceRectToColor(rect, uint8_t(color >> 24), uint8_t(color >> 16),
                                                        uint8_t(color >> 8), uint8_t(color), false);
    // The fill above receives the D3DCOLOR split high byte first, as alpha, red, green and blue:
    // 0x80FF4000 gives 0x80, 0xFF, 0x40 and 0x00.
    return filled ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DDevice9::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                  DWORD stencil)
{
    TvnThreadOwnership ownership(*mCore);
    // No flag, rectangle or format check happens in this method; the core's HRESULT is returned
    // unchanged.
    return mCore->Clear(count, rects, flags, color, z, stencil);
}
