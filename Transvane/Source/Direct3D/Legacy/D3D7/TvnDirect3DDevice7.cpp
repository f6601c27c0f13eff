/*
 * The Direct3D 7 device: a front over the shared device core that turns D3D7 calls, with their
 * DirectDraw surfaces and D3D7 structs, into core calls made under thread ownership. The front and
 * the core share one reference count. Create initialises the core. Then either PrepareForSurfaces
 * gives it a 1×1 back buffer so surfaces can be made early, or InitializeDevice binds the
 * application's target, viewport and default state. Vertex-buffer draws bind stream 0 with a
 * declaration cached per FVF, and indexed draws copy their indices into a device-owned dynamic
 * index buffer. ReleaseKeptObjects drops these holds when the device goes.
 */
#include "Direct3D/Legacy/D3D7/TvnDirect3DDevice7.h"

#include "Device/Vodir3DDevice.h"
#include "Direct3D/Legacy/Core/TvnFrontEndCore.h"
#include "Direct3D/Legacy/D3D7/TvnDirect3D7.h"
#include "Direct3D/Legacy/D3D7/TvnDirect3DSwapChain7.h"
#include "Direct3D/Legacy/D3D7/TvnDirect3DTexture7.h"
#include "Direct3D/Legacy/D3D7/TvnDirect3DVertexBuffer7.h"
#include "Direct3D/Legacy/D3D9/TvnSystem.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXFVF.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXFormats.h"
#include "Direct3D/Legacy/Shared/TvnContextLock.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DIndexBuffer.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DVertexDeclaration.h"
#include "Direct3D/Legacy/Shared/TvnThreadOwnership.h"
#include "DirectDraw/TvnDirectDrawSurface7.h"

#include <cstring>

// The core with the Direct3D 7 hooks of the set-up.
class TvnDirect3DDevice7::Core final : public TvnFrontEndCore<TvnDirect3DDevice7>
{
  public:
    // The core is made with the Direct3D 7 version tag, and the hooks below feed it D3D7 objects.
    explicit Core(TvnDirect3DDevice7& front) : TvnFrontEndCore(front, kVersionD3D7) {}

    // The index buffer of DrawIndexedPrimitiveVB, holding one external reference. It is replaced
    // when a draw needs more bytes and released in ReleaseKeptObjects.
    TvnDirect3DIndexBuffer* mIndexRing = nullptr;
    uint32_t mIndexRingOffset = 0;

  protected:
    TvnDirect3DTexture* CreateDummyTexture() override
    {
        // A front that is no longer live gives no dummy texture.
        TvnDirect3DDevice7* front = LiveFront();
        return front != nullptr ? front->CreateDummyTexture() : nullptr;
    }
    // The chain is the D3D7 type, which InitializeDevice and ReleaseKeptObjects reach through
    // dynamic_cast.
    TvnDirect3DSwapChain* CreateImplicitSwapChain(const _TVNXPRESENT_PARAMETERS_& parameters) override
    {
        return TvnDirect3DSwapChain7::Create(*this, parameters);
    }
    // Empty, since the set-up after the reset is done by InitializeDevice.
    void FinishInitializeDevice() override {}
};

namespace
{

// The Direct3D 7 viewport, material and light have the Direct3D 9 layouts under other names.
template <class To, class From> const To& Convert(const From& from, To&& to = To())
{
    // The size check makes the byte copy exact. The default `to` is a temporary that lives until
    // the end of the full expression holding the call, so the returned reference is valid only
    // while the core call that takes it runs.
    static_assert(sizeof(To) == sizeof(From));
    std::memcpy(&to, &from, sizeof(To));
    return to;
}

template <class Core, class Out, class Get> HRESULT GetThrough(Out* out, Get get)
{
    // A null output is passed on as null, so the core gives its own result for it. Otherwise the
    // core fills a zeroed D3D9 struct, which is copied to the caller's struct whatever the result.
    if (out == nullptr)
        return get(static_cast<Core*>(nullptr));
    Core value{};
    const HRESULT result = get(&value);
    static_assert(sizeof(Core) == sizeof(Out));
    std::memcpy(out, &value, sizeof(Out));
    return result;
}

DWORD BitDepthFlag(unsigned bytes)
{
    // Bytes per texel to a DirectDraw bit-depth flag: for example, a 4-byte X8R8G8B8 target gives
    // DDBD_32. Any size other than 1 to 4 gives 0.
    switch (bytes)
    {
        case 1:
            return DDBD_8;
        case 2:
            return DDBD_16;
        case 3:
            return DDBD_24;
        case 4:
            return DDBD_32;
        default:
            return 0;
    }
}
} // namespace

TvnDirect3DDevice7::TvnDirect3DDevice7(TvnDirect3D7& direct3d, REFCLSID deviceGuid)
    : mCore(new Core(*this)), mDirect3D(&direct3d), mDeviceGuid(deviceGuid)
{
    // The device's own count lives in the core; this first reference is the one the caller of
    // Create receives.
    mCore->AddRef();
}

TvnDirect3DDevice7::~TvnDirect3DDevice7() = default;

void TvnDirect3DDevice7::ReleaseKeptObjects()
{
    // The object makes nothing more on this device. Nobody calls into the device any more: what it keeps
    // goes without its thread ownership, which would take a reference again.
    mDirect3D->DeviceIsBeingDestroyed(this);
    // Draw bindings are cleared before the declarations they point to are released.
    mCore->SetDrawBindings(nullptr, nullptr, nullptr);
    mDeclaration = nullptr;
    // Each entry received an ExternalAddRef in SetFVF, and this is its matching release.
    for (auto& [fvf, declaration] : mFVFDeclarations)
        declaration->ExternalRelease();
    mFVFDeclarations.clear();
    if (mCore->mIndexRing != nullptr)
        mCore->mIndexRing->ExternalRelease();
    mCore->mIndexRing = nullptr;
    // The surfaces hold the core in turn: the core's and the chain's holds on them go here.
    mCore->ReleaseRetainedObjects();
    // The chain's surfaces are dropped so the surfaces no longer point back through the chain.
    if (auto* chain = dynamic_cast<TvnDirect3DSwapChain7*>(mCore->GetImplicitSwapChain()))
    {
        chain->SetPresentedSurface(nullptr);
        chain->SetDepthStencilSurface(nullptr);
    }
}

TvnDirect3DDevice7* TvnDirect3DDevice7::Create(TvnDirect3D7& direct3d, REFCLSID deviceGuid)
{
    auto* device = new TvnDirect3DDevice7(direct3d, deviceGuid);
    // A negative HRESULT from InitializeCore releases the constructor's reference and returns
    // null.
    if (device->mCore->InitializeCore(direct3d, 0, D3DDEVTYPE_HAL, nullptr, 0) < 0)
    {
        device->Release();
        return nullptr;
    }
    return device;
}

TvnDirect3DDevice& TvnDirect3DDevice7::GetCore() const
{
    // TvnDirect3D7::CreateDevice compares this with a surface's device to decide on hand-over.
    return *mCore;
}

HRESULT TvnDirect3DDevice7::QueryInterface(REFIID riid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    // Only IUnknown is answered. Any other IID, IDirect3DDevice7 included, nulls *out and returns
    // E_NOINTERFACE.
    if (riid == IID_IUnknown)
    {
        AddRef();
        *out = static_cast<IUnknown*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// One count with the core, so that the thread ownership's reference keeps the whole device alive.
ULONG TvnDirect3DDevice7::AddRef()
{
    return mCore->AddRef();
}

ULONG TvnDirect3DDevice7::Release()
{
    return mCore->DeviceRelease();
}

TvnDirect3DTexture* TvnDirect3DDevice7::CreateDummyTexture()
{
    // A 2×2 A8R8G8B8 texture surface, made on this device's core.
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    desc.dwWidth = 2;
    desc.dwHeight = 2;
    DDS_PIXELFORMAT format{};
    TvnSurfaceFormatToDDPixelFormat(D3DFMT_A8R8G8B8, format);
    std::memcpy(&desc.ddpfPixelFormat, &format, sizeof(format));
    desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
    TvnDirectDrawSurface7* surface = TvnDirectDrawSurface7::Create(*mCore, desc, 0);
    TvnDirect3DTexture7* texture = TvnDirect3DTexture7::Create(*mCore, *surface, 2, 2, 0, false, 0);
    // The texture holds the surface.
    surface->TvnDirect3DSurface::Release();
    return texture;
}

void TvnDirect3DDevice7::PrepareForSurfaces(HWND window, bool fullScreen)
{
    // The whole reset runs under thread ownership.
    TvnThreadOwnership ownership(*mCore);
    _TVNXPRESENT_PARAMETERS_ parameters{};
    // A 1×1 placeholder back buffer; InitializeDevice later resets with the target's real size.
    parameters.BackBufferWidth = 1;
    parameters.BackBufferHeight = 1;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.BackBufferCount = 1;
    parameters.hDeviceWindow = window;
    parameters.Windowed = fullScreen ? FALSE : TRUE;
    mCore->Reset(parameters);
}

HRESULT TvnDirect3DDevice7::InitializeDevice(TvnDirectDrawSurface7* primary, TvnDirectDrawSurface7* target,
                                             HWND window, bool fullScreen)
{
    TvnThreadOwnership ownership(*mCore);
    // Device resources are freed before the arguments are checked, so a call with a bad surface
    // still leaves the device without them.
    mCore->FreeDeviceResources();
    if (primary == nullptr || target == nullptr || !TvnDirectDrawSurface7::IsRenderTargetCapable(*target))
        return DDERR_INVALIDPARAMS;
    _TVNXPRESENT_PARAMETERS_ parameters{};
    parameters.BackBufferWidth = target->GetWidth();
    parameters.BackBufferHeight = target->GetHeight();
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.BackBufferCount = 1;
    parameters.hDeviceWindow = window;
    parameters.Windowed = fullScreen ? FALSE : TRUE;
    // The core's reset path makes the chain through the hook; here it is made and installed directly.
    mCore->Reset(parameters);
    auto* chain = dynamic_cast<TvnDirect3DSwapChain7*>(mCore->GetImplicitSwapChain());
    if (chain == nullptr)
        return E_OUTOFMEMORY;
    chain->SetPresentedSurface(target);

    // The target's format is used, with the primary's as a fallback when the target's is 0.
    const TVNXD3DFORMAT colorFormat = target->GetFormat() != 0 ? target->GetFormat() : primary->GetFormat();
    TvnDirect3DSurface* depth = target->GetAttachedDepthSurface();
    // The depth format is read before the surfaces are initialised again below.
    const TVNXD3DFORMAT depthFormat = depth != nullptr ? depth->GetFormat() : 0;
    const unsigned width = target->GetWidth(), height = target->GetHeight();
    // The target is set up again as a single-level default-pool surface of its own size. A failure
    // returns before any binding.
    if (!target->InitSurface(width, height, 1, 0, colorFormat, D3DPOOL_DEFAULT, 0, 0))
        return DDERR_INVALIDPARAMS;
    if (depth != nullptr)
    {
        if (!depth->InitSurface(width, height, 1, 0, depthFormat, D3DPOOL_DEFAULT, 0, 0))
            return DDERR_INVALIDPARAMS;
        chain->SetDepthStencilSurface(depth);
    }
    // SetRenderTarget binds the target as back buffer 0 with its attached depth surface, or with
    // none when nothing is attached.
    SetRenderTarget(static_cast<IDirectDrawSurface7*>(target), 0);
    // The viewport covers the whole target with a depth range of 0 to 1.
    D3DVIEWPORT9 viewport{0, 0, width, height, 0.0f, 1.0f};
    mCore->SetViewport(&viewport);
    Vodir3DDevice* device = mCore->GetVodir3DDevice();
    if (device != nullptr)
        device->Update();
    // The target is cleared to 0 (black with alpha 0), and depth is left alone.
    Clear(0, nullptr, D3DCLEAR_TARGET, 0, 0.0f, 0);
    // Caps come after the binding, since they read the bound target's and depth surface's formats.
    InitContextCaps();
    mCore->InitRenderState();
    mCore->InitTextureState();
    mCore->InitSamplerState();
    mCore->InitLightingState();
    // The null device is checked only after the set-up, so it returns E_OUTOFMEMORY with
    // mInitialized left false.
    if (device == nullptr)
        return E_OUTOFMEMORY;
    mInitialized = true;
    return D3D_OK;
}

void TvnDirect3DDevice7::InitContextCaps()
{
    // The D3D7 description is built from the D3D9 caps. Line caps carry only perspective and alpha
    // texture caps, and texture blend caps are fixed to modulate and modulate-alpha.
    const D3DCAPS9& caps = mCore->GetCaps();
    D3DDEVICEDESC7 desc{};
    desc.dwDevCaps = caps.DevCaps;
    desc.dpcLineCaps.dwTextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA;
    D3DPRIMCAPS& tri = desc.dpcTriCaps;
    tri.dwRasterCaps = caps.RasterCaps;
    tri.dwZCmpCaps = caps.ZCmpCaps;
    tri.dwSrcBlendCaps = caps.SrcBlendCaps;
    tri.dwDestBlendCaps = caps.DestBlendCaps;
    tri.dwAlphaCmpCaps = caps.AlphaCmpCaps;
    tri.dwShadeCaps = caps.ShadeCaps;
    tri.dwTextureCaps = caps.TextureCaps;
    tri.dwTextureFilterCaps = caps.TextureFilterCaps;
    tri.dwTextureBlendCaps = D3DPTBLENDCAPS_MODULATE | D3DPTBLENDCAPS_MODULATEALPHA;
    tri.dwTextureAddressCaps = caps.TextureAddressCaps;
    // With no render target, the render bit depth stays 0.
    if (const TvnDirect3DSurface* target = mCore->GetRenderTarget(0))
        desc.dwDeviceRenderBitDepth =
            BitDepthFlag(TvnDirect3DSurface::GetBytesPerTexelBlockFromTvnFormat(target->GetFormat()));
    // For example, D24S8, D24X8 and D24X4S4 give DDBD_24. No depth surface, or a format not
    // listed, leaves the Z-buffer depth at 0.
    switch (mCore->GetDepthStencilSurface() != nullptr ? mCore->GetDepthStencilSurface()->GetFormat() : 0)
    {
        case D3DFMT_D32:
            desc.dwDeviceZBufferBitDepth = DDBD_32;
            break;
        case D3DFMT_D24S8:
        case D3DFMT_D24X8:
        case D3DFMT_D24X4S4:
            desc.dwDeviceZBufferBitDepth = DDBD_24;
            break;
        case D3DFMT_D16:
            desc.dwDeviceZBufferBitDepth = DDBD_16;
            break;
        default:
            break;
    }
    desc.dwMaxTextureWidth = caps.MaxTextureWidth;
    desc.dwMaxTextureHeight = caps.MaxTextureHeight;
    desc.dwMaxTextureRepeat = caps.MaxTextureRepeat;
    desc.dwMaxTextureAspectRatio = caps.MaxTextureAspectRatio;
    desc.dwMaxAnisotropy = caps.MaxAnisotropy;
    desc.dvGuardBandLeft = caps.GuardBandLeft;
    desc.dvGuardBandTop = caps.GuardBandTop;
    desc.dvGuardBandRight = caps.GuardBandRight;
    desc.dvGuardBandBottom = caps.GuardBandBottom;
    desc.dvExtentsAdjust = caps.ExtentsAdjust;
    desc.dwStencilCaps = caps.StencilCaps;
    desc.dwFVFCaps = caps.FVFCaps;
    desc.dwTextureOpCaps = caps.TextureOpCaps;
    desc.wMaxTextureBlendStages = WORD(caps.MaxTextureBlendStages);
    desc.wMaxSimultaneousTextures = WORD(caps.MaxSimultaneousTextures);
    desc.dwMaxActiveLights = caps.MaxActiveLights;
    desc.dvMaxVertexW = caps.MaxVertexW;
    desc.deviceGUID = mDeviceGuid;
    desc.wMaxUserClipPlanes = WORD(caps.MaxUserClipPlanes);
    desc.wMaxVertexBlendMatrices = WORD(caps.MaxVertexBlendMatrices);
    desc.dwVertexProcessingCaps = caps.VertexProcessingCaps;
    mDesc = desc;
}

HRESULT TvnDirect3DDevice7::GetCaps(D3DDEVICEDESC7* desc)
{
    if (desc == nullptr)
        return DDERR_INVALIDPARAMS;
    *desc = mDesc;
    return D3D_OK;
}

HRESULT TvnDirect3DDevice7::EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, void* context)
{
    if (callback == nullptr)
        return DDERR_INVALIDPARAMS;
    // The cursor starts at -1, and the loop ends only when TvnSurfaceFormatIterate sets it to -2.
    // Formats that are 0, not supported as textures, or without a DirectDraw pixel format are
    // skipped.
    int cursor = -1;
    while (cursor != -2)
    {
        const TVNXD3DFORMAT format = TvnSurfaceFormatIterate(cursor);
        DDS_PIXELFORMAT record{};
        if (format == 0 ||
            !mDirect3D->SupportsFormatForTypeAndUsage(D3DFORMAT(format), D3DRTYPE_TEXTURE, 0) ||
            !TvnSurfaceFormatToDDPixelFormat(format, record))
            continue;
        DDPIXELFORMAT pixelFormat;
        std::memcpy(&pixelFormat, &record, sizeof(record));
        // DDENUMRET_CANCEL from the callback stops the enumeration; any other return goes on.
        if (callback(&pixelFormat, context) == DDENUMRET_CANCEL)
            break;
    }
    return D3D_OK;
}

HRESULT TvnDirect3DDevice7::BeginScene()
{
    TvnThreadOwnership ownership(*mCore);
    // The core's result is not checked: D3D_OK is always returned.
    mCore->BeginScene();
    return D3D_OK;
}

HRESULT TvnDirect3DDevice7::EndScene()
{
    TvnThreadOwnership ownership(*mCore);
    mCore->EndScene();
    return D3D_OK;
}

HRESULT TvnDirect3DDevice7::GetDirect3D(IDirect3D7** out)
{
    if (out == nullptr)
        return DDERR_INVALIDPARAMS;
    // The caller receives the object with a reference added.
    mDirect3D->AddRef();
    *out = mDirect3D;
    return D3D_OK;
}

HRESULT TvnDirect3DDevice7::SetRenderTarget(IDirectDrawSurface7* face, DWORD)
{
    TvnDirectDrawSurface7* surface = TvnDirectDrawSurface7::FromInterface(face);
    if (surface == nullptr)
        return DDERR_INVALIDPARAMS;
    if (!TvnDirectDrawSurface7::IsRenderTargetCapable(*surface))
        return DDERR_INVALIDSURFACETYPE;
    // An attached depth surface must carry D3DUSAGE_DEPTHSTENCIL; with none attached, the
    // depth-stencil binding becomes null.
    TvnDirect3DSurface* depth = surface->GetAttachedDepthSurface();
    if (depth != nullptr && (depth->GetUsage() & D3DUSAGE_DEPTHSTENCIL) == 0)
        return DDERR_INVALIDSURFACETYPE;
    // Ownership is taken only after the checks have passed.
    TvnThreadOwnership ownership(*mCore);
    mCore->SetDeviceBackBufferSurface(surface, 0);
    mCore->SetDeviceDepthStencilSurface(depth);
    return D3D_OK;
}

HRESULT TvnDirect3DDevice7::GetRenderTarget(IDirectDrawSurface7** out)
{
    if (out == nullptr)
        return DDERR_INVALIDPARAMS;
    // A target that is not a DirectDraw surface leaves *out as it was and still returns D3D_OK.
    auto* surface = dynamic_cast<TvnDirectDrawSurface7*>(mCore->GetRenderTarget(0));
    if (surface != nullptr)
    {
        surface->AddRef();
        *out = surface;
    }
    return D3D_OK;
}

HRESULT TvnDirect3DDevice7::Clear(DWORD count, D3DRECT* rects, DWORD flags, D3DCOLOR color, D3DVALUE z,
                                  DWORD stencil)
{
    TvnThreadOwnership ownership(*mCore);
    // Without a depth surface, a Z clear fails before a stencil clear is checked. With one, a
    // stencil clear needs stencil bits: for example, D16 has none and gives
    // D3DERR_STENCILBUFFER_NOTPRESENT.
    const TvnDirect3DSurface* depth = mCore->GetDepthStencilSurface();
    if (depth == nullptr)
    {
        if ((flags & D3DCLEAR_ZBUFFER) != 0)
            return D3DERR_ZBUFFER_NOTPRESENT;
        if ((flags & D3DCLEAR_STENCIL) != 0)
            return D3DERR_STENCILBUFFER_NOTPRESENT;
    }
    else if ((flags & D3DCLEAR_STENCIL) != 0 &&
             TvnDirect3DSurface::GetStencilBitsFromTvnFormat(depth->GetFormat()) == 0)
        return D3DERR_STENCILBUFFER_NOTPRESENT;
    return mCore->Clear(count, rects, flags, color, z, stencil);
}

HRESULT TvnDirect3DDevice7::SetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->SetTransform(state, matrix);
}

HRESULT TvnDirect3DDevice7::SetViewport(D3DVIEWPORT7* viewport)
{
    TvnThreadOwnership ownership(*mCore);
    // The converted struct lives until the core call returns.
    return mCore->SetViewport(viewport != nullptr ? &Convert<D3DVIEWPORT9>(*viewport) : nullptr);
}

HRESULT TvnDirect3DDevice7::GetViewport(D3DVIEWPORT7* viewport)
{
    TvnThreadOwnership ownership(*mCore);
    return GetThrough<D3DVIEWPORT9>(viewport, [&](D3DVIEWPORT9* out) { return mCore->GetViewport(out); });
}

HRESULT TvnDirect3DDevice7::SetMaterial(D3DMATERIAL7* material)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->SetMaterial(material != nullptr ? &Convert<D3DMATERIAL9>(*material) : nullptr);
}

HRESULT TvnDirect3DDevice7::GetMaterial(D3DMATERIAL7* material)
{
    TvnThreadOwnership ownership(*mCore);
    return GetThrough<D3DMATERIAL9>(material, [&](D3DMATERIAL9* out) { return mCore->GetMaterial(out); });
}

HRESULT TvnDirect3DDevice7::SetLight(DWORD index, D3DLIGHT7* light)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->SetLight(index, light != nullptr ? &Convert<D3DLIGHT9>(*light) : nullptr);
}

HRESULT TvnDirect3DDevice7::GetLight(DWORD index, D3DLIGHT7* light)
{
    TvnThreadOwnership ownership(*mCore);
    return GetThrough<D3DLIGHT9>(light, [&](D3DLIGHT9* out) { return mCore->GetLight(index, out); });
}

HRESULT TvnDirect3DDevice7::LightEnable(DWORD index, BOOL enable)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->LightEnable(index, enable);
}

HRESULT TvnDirect3DDevice7::GetLightEnable(DWORD index, BOOL* enable)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->GetLightEnable(index, enable);
}

HRESULT TvnDirect3DDevice7::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->SetRenderState_Internal(state, value, true);
}

HRESULT TvnDirect3DDevice7::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->GetRenderState(state, value);
}

HRESULT TvnDirect3DDevice7::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->GetTextureStageState(stage, type, value);
}

HRESULT TvnDirect3DDevice7::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    TvnThreadOwnership ownership(*mCore);
    return mCore->SetTextureStageState(stage, type, value);
}

HRESULT TvnDirect3DDevice7::ValidateDevice(DWORD* passes)
{
    // One pass is always reported, whatever the current state.
    if (passes == nullptr)
        return DDERR_INVALIDPARAMS;
    *passes = 1;
    return D3D_OK;
}

HRESULT TvnDirect3DDevice7::SetTexture(DWORD stage, IDirectDrawSurface7* face)
{
    TvnThreadOwnership ownership(*mCore);
    TvnDirect3DTexture7* texture = nullptr;
    // A null or foreign surface leaves texture null, so the stage is unbound.
    if (TvnDirectDrawSurface7* surface = TvnDirectDrawSurface7::FromInterface(face))
    {
        // The texture is kept on its surface. The first use makes it, and the surface holds it, so
        // the creation reference is dropped; later uses refresh it from its surfaces.
        texture = surface->GetTexture();
        if (texture == nullptr)
        {
            texture = TvnDirect3DTexture7::Create(*mCore, *surface, surface->GetWidth(), surface->GetHeight(),
                                                  surface->GetNumberOfSurfaceLevels(),
                                                  TvnDirectDrawSurface7::IsRenderTargetCapable(*surface),
                                                  kApplicationObject);
            surface->SetTexture(texture);
            texture->Release(); // the surface holds it
        }
        else
            texture->RefreshFromSurfaces();
    }
    // The slot changes under the lock a draw holds: a texture another device made clears it when it ends.
    StTvnContextLock lock(mCore->GetVodir3DDevice());
    return mCore->SetTexture(stage, texture);
}

void TvnDirect3DDevice7::SetFVF(DWORD fvf)
{
    // operator[] inserts a null entry for a new FVF, so each FVF gets one declaration, kept with
    // the map's own reference until ReleaseKeptObjects.
    TvnDirect3DVertexDeclaration*& declaration = mFVFDeclarations[fvf];
    if (declaration == nullptr)
    {
        declaration = new TvnDirect3DVertexDeclaration(*mCore, unsigned(fvf));
        declaration->ExternalAddRef();
    }
    mDeclaration = declaration;
    // Only the declaration is bound; the other two bindings are passed as null.
    mCore->SetDrawBindings(mDeclaration, nullptr, nullptr);
}

HRESULT TvnDirect3DDevice7::DrawPrimitive(D3DPRIMITIVETYPE, DWORD, void*, DWORD vertexCount, DWORD)
{
    StTvnContextLock lock(mCore->GetVodir3DDevice());
    // Under the context lock, a user-pointer draw succeeds only with zero vertices; any other
    // count returns DDERR_INVALIDPARAMS.
    return vertexCount == 0 ? D3D_OK : DDERR_INVALIDPARAMS;
}

HRESULT TvnDirect3DDevice7::DrawIndexedPrimitive(D3DPRIMITIVETYPE, DWORD, void*, DWORD vertexCount, WORD*,
                                                 DWORD, DWORD)
{
    StTvnContextLock lock(mCore->GetVodir3DDevice());
    return vertexCount == 0 ? D3D_OK : DDERR_INVALIDPARAMS;
}

HRESULT TvnDirect3DDevice7::DrawPrimitiveVB(D3DPRIMITIVETYPE type, IDirect3DVertexBuffer7* face,
                                            DWORD startVertex, DWORD vertexCount, DWORD)
{
    TvnThreadOwnership ownership(*mCore);
    StTvnContextLock lock(mCore->GetVodir3DDevice());
    // A zero-vertex draw returns before the buffer is checked, so even a null buffer succeeds
    // then.
    if (vertexCount == 0)
        return D3D_OK;
    TvnDirect3DVertexBuffer7* buffer = TvnDirect3DVertexBuffer7::FromInterface(face);
    if (buffer == nullptr)
        return DDERR_INVALIDPARAMS;
    const DWORD fvf = buffer->GetDesc().dwFVF;
    // Stream 0 takes the buffer with a stride from its FVF: for example, XYZ with DIFFUSE gives 12
    // + 4 = 16 bytes.
    mCore->SetVertexBufferForStream(0, buffer, CalcVertexSize(fvf), 0);
    SetFVF(fvf);
    // The draw starts at startVertex, with no indices.
    return mCore->DrawPrimitivesCore(type, vertexCount, startVertex, 0, 0, 0);
}

HRESULT TvnDirect3DDevice7::DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE type, IDirect3DVertexBuffer7* face,
                                                   DWORD startVertex, DWORD vertexCount, WORD* indices,
                                                   DWORD indexCount, DWORD)
{
    TvnThreadOwnership ownership(*mCore);
    StTvnContextLock lock(mCore->GetVodir3DDevice());
    if (vertexCount == 0)
        return D3D_OK;
    TvnDirect3DVertexBuffer7* buffer = TvnDirect3DVertexBuffer7::FromInterface(face);
    // The cap keeps indexCount * 2 within 32 bits: 0x7FFFFFFF indices give 0xFFFFFFFE bytes.
    if (buffer == nullptr || indices == nullptr || indexCount == 0 || indexCount > 0x7FFFFFFF)
        return DDERR_INVALIDPARAMS;
    const DWORD fvf = buffer->GetDesc().dwFVF;
    mCore->SetVertexBufferForStream(0, buffer, CalcVertexSize(fvf), 0);
    SetFVF(fvf);
    // The indices go into a buffer of the device's own, made anew when they do not fit.
    const uint32_t bytes = indexCount * 2;
    // The buffer is replaced only when it is too small, with at least 4096 bytes. For example, 300
    // indices (600 bytes) get a 4096-byte buffer, and 3000 indices (6000 bytes) get 6000 bytes;
    // smaller draws after that reuse it.
    if (mCore->mIndexRing == nullptr || mCore->mIndexRing->GetSize() < bytes)
    {
        if (mCore->mIndexRing != nullptr)
            mCore->mIndexRing->ExternalRelease();
        TvnSystem::SetEngineHints(TvnSystem::kHintSkipBufferClear, true);
        mCore->mIndexRing =
            new TvnDirect3DIndexBuffer(*mCore, std::max<uint32_t>(bytes, 4096),
                                       D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, Vodir3D::Index::UInt16, 0);
        mCore->mIndexRing->ExternalAddRef();
    }
    // Each draw discards and writes its indices from offset 0.
    void* target = mCore->mIndexRing->LockBuffer(0, bytes, D3DLOCK_DISCARD);
    if (target == nullptr)
    {
        // The buffer is unlocked even when the lock gave no pointer.
        mCore->mIndexRing->UnlockBuffer();
        return DDERR_INVALIDPARAMS;
    }
    std::memcpy(target, indices, bytes);
    mCore->mIndexRing->UnlockBuffer();
    // The draw core adds the ring's base vertex.
    mCore->mIndexRing->mBaseVertexIndex = int32_t(startVertex);
    mCore->SetDeviceIndexBuffer(mCore->mIndexRing);
    // The indices start at 0 in the buffer, and the vertex start is 0 because the base vertex
    // carries startVertex.
    return mCore->DrawPrimitivesCore(type, vertexCount, 0, indexCount, 0, 0);
}
