/*
 * Presents the shared swap chain as IDirect3DSwapChain9. Create takes the external reference,
 * stores the parameters in their shared form, runs InitMembers and gives up the chain when it is
 * not valid. The CreateBackBuffer and CreateDepthStencil overrides build Direct3D 9 surfaces from
 * those parameters and keep them by an internal hold. Each public call except the two conversions
 * takes the device's thread ownership and then forwards to the shared chain or converts between
 * the two parameter forms.
 */
#include "Direct3D/Legacy/D3D9/TvnDirect3DSwapChain9.h"

#include "Direct3D/Legacy/D3D9/TvnDirect3DSurface9.h"
#include "Direct3D/Legacy/Shared/TvnThreadOwnership.h"

namespace
{
// The chain keeps its surfaces by an internal hold, so that they do not keep the device alive.
TvnDirect3DSurface* HoldInternally(TvnDirect3DSurface* surface, const TvnDirect3DDevice& device)
{
    // The internal hold is taken before the creation reference is dropped, so the surface's count
    // never falls to zero in between. The returned pointer is the same surface.
    surface->InternalAddRefFor(device);
    surface->Release();
    return surface;
}
} // namespace

TvnDirect3DSwapChain9* TvnDirect3DSwapChain9::Create(TvnDirect3DDevice& device, const D3DPRESENT_PARAMETERS& parameters,
                                                     TvnObjectUsage usage)
{
    auto* chain = new TvnDirect3DSwapChain9(device, usage);
    // The reference is taken before the parameters are stored and InitMembers runs. On an invalid
    // chain the same reference is released and null returned.
    chain->ExternalAddRef();
    chain->mParameters = ConvertPresentationParametersToBase(parameters);
    chain->InitMembers();
    if (!chain->IsValid())
    {
        chain->ExternalRelease();
        return nullptr;
    }
    return chain;
}

_TVNXPRESENT_PARAMETERS_ TvnDirect3DSwapChain9::ConvertPresentationParametersToBase(const D3DPRESENT_PARAMETERS& p)
{
    // This is aggregate initialization, so the order must follow the shared structure's member
    // order. Enumerations are widened to UINT and formats converted to TVNXD3DFORMAT.
    return _TVNXPRESENT_PARAMETERS_{p.BackBufferWidth,     p.BackBufferHeight,
                                    TVNXD3DFORMAT(p.BackBufferFormat), p.BackBufferCount,
                                    UINT(p.MultiSampleType), p.MultiSampleQuality,
                                    UINT(p.SwapEffect),  p.hDeviceWindow,
                                    p.Windowed,          p.EnableAutoDepthStencil,
                                    TVNXD3DFORMAT(p.AutoDepthStencilFormat), p.Flags,
                                    p.FullScreen_RefreshRateInHz, p.PresentationInterval};
}

D3DPRESENT_PARAMETERS TvnDirect3DSwapChain9::ConvertPresentationParametersFromBase(const _TVNXPRESENT_PARAMETERS_& p)
{
    // Each of the fourteen fields is copied back with its enumeration or format cast. A conversion
    // to the shared form and back yields the same values.
    D3DPRESENT_PARAMETERS out{};
    out.BackBufferWidth = p.BackBufferWidth;
    out.BackBufferHeight = p.BackBufferHeight;
    out.BackBufferFormat = D3DFORMAT(p.BackBufferFormat);
    out.BackBufferCount = p.BackBufferCount;
    out.MultiSampleType = D3DMULTISAMPLE_TYPE(p.MultiSampleType);
    out.MultiSampleQuality = p.MultiSampleQuality;
    out.SwapEffect = D3DSWAPEFFECT(p.SwapEffect);
    out.hDeviceWindow = p.hDeviceWindow;
    out.Windowed = p.Windowed;
    out.EnableAutoDepthStencil = p.EnableAutoDepthStencil;
    out.AutoDepthStencilFormat = D3DFORMAT(p.AutoDepthStencilFormat);
    out.Flags = p.Flags;
    out.FullScreen_RefreshRateInHz = p.FullScreen_RefreshRateInHz;
    out.PresentationInterval = p.PresentationInterval;
    return out;
}

HRESULT TvnDirect3DSwapChain9::QueryInterface(REFIID riid, void** out)
{
    // Thread ownership is taken here before the null check, unlike the surface's QueryInterface.
    TvnThreadOwnership ownership(mDevice);
    if (out == nullptr)
        return E_POINTER;
    if (riid == IID_IDirect3DSwapChain9 || riid == IID_IUnknown)
    {
        AddRef();
        *out = static_cast<IDirect3DSwapChain9*>(this);
        return S_OK;
    }
    return InternalQueryInterface(riid, out);
}

HRESULT TvnDirect3DSwapChain9::Present(const RECT* sourceRect, const RECT* destRect, HWND window,
                                       const RGNDATA* dirtyRegion, DWORD flags)
{
    TvnThreadOwnership ownership(mDevice);
    return TvnDirect3DSwapChain::Present(sourceRect, destRect, window, dirtyRegion, flags);
}

HRESULT TvnDirect3DSwapChain9::GetFrontBufferData(IDirect3DSurface9* surface)
{
    TvnThreadOwnership ownership(mDevice);
    // A null surface passes through as null. Any other value is cast as this code's own surface
    // class, so it must have come from it.
    return TvnDirect3DSwapChain::GetFrontBufferData(
        surface != nullptr ? static_cast<TvnDirect3DSurface*>(TvnDirect3DSurface9::FromInterface(surface)) : nullptr);
}

HRESULT TvnDirect3DSwapChain9::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out)
{
    TvnThreadOwnership ownership(mDevice);
    // Only back buffer 0 of the mono type is served; any other index or type fails.
    if (out == nullptr || index != 0 || type != D3DBACKBUFFER_TYPE_MONO)
        return D3DERR_INVALIDCALL;
    // When the chain has no back buffer, *out is set to null and D3D_OK is still returned.
    auto* back = static_cast<TvnDirect3DSurface9*>(GetTvnBackBuffer());
    if (back != nullptr)
        back->AddRef();
    *out = back;
    return D3D_OK;
}

HRESULT TvnDirect3DSwapChain9::GetDisplayMode(D3DDISPLAYMODE* mode)
{
    TvnThreadOwnership ownership(mDevice);
    if (mode == nullptr)
        return D3DERR_INVALIDCALL;
    // Only the null check is done here; the mode itself comes from the shared chain.
    return TvnDirect3DSwapChain::GetDisplayMode(mode);
}

HRESULT TvnDirect3DSwapChain9::GetDevice(IDirect3DDevice9** device)
{
    TvnThreadOwnership ownership(mDevice);
    // A device without a Direct3D 9 interface fails the call, as in the surface's GetDevice.
    IDirect3DDevice9* interface = mDevice.GetD3D9Interface();
    if (device == nullptr || interface == nullptr)
        return D3DERR_INVALIDCALL;
    interface->AddRef();
    *device = interface;
    return D3D_OK;
}

HRESULT TvnDirect3DSwapChain9::GetPresentParameters(D3DPRESENT_PARAMETERS* parameters)
{
    TvnThreadOwnership ownership(mDevice);
    if (parameters == nullptr)
        return D3DERR_INVALIDCALL;
    *parameters = ConvertPresentationParametersFromBase(mParameters);
    return D3D_OK;
}

void TvnDirect3DSwapChain9::CreateBackBuffer()
{
    // The buffer is built once; later calls keep the existing one.
    if (mBackBuffer != nullptr)
        return;
    D3DPRESENT_PARAMETERS parameters;
    // The parameters come back from mParameters in their Direct3D 9 form. The call fails only on a
    // null pointer.
    if (GetPresentParameters(&parameters) < 0)
        return;
    // The back buffer is always a render target with the private back-buffer bit. It also gets the
    // lockable bit when the parameters ask for D3DPRESENTFLAG_LOCKABLE_BACKBUFFER.
    DWORD usage = D3DUSAGE_RENDERTARGET | TvnDirect3DSurface::kUsageBackBuffer;
    if ((parameters.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0)
        usage |= TvnDirect3DSurface::kUsageLockable;
    // Fields are format, type, usage, pool, multisample type, multisample quality, width, height.
    // This is the same order as in the depth-stencil and lockable-target descriptions.
    const D3DSURFACE_DESC desc{parameters.BackBufferFormat,     D3DRTYPE_SURFACE,  usage,
                               D3DPOOL_DEFAULT,                 parameters.MultiSampleType,
                               parameters.MultiSampleQuality, parameters.BackBufferWidth, parameters.BackBufferHeight};
    // The surface records this chain as its swap chain and has no container. It is then kept by
    // the internal hold.
    mBackBuffer =
        HoldInternally(TvnDirect3DSurface9::Create(mDevice, desc, 0, nullptr, this, mUsage), mDevice);
}

void TvnDirect3DSwapChain9::CreateDepthStencil()
{
    // Nothing is built when a depth-stencil already exists or the parameters disable the automatic
    // depth-stencil.
    if (mDepthStencil != nullptr || !mParameters.EnableAutoDepthStencil)
        return;
    // The shared parameters are read directly, with formats and multisampling cast back. The
    // surface has the back buffer's size and multisampling.
    const D3DSURFACE_DESC desc{D3DFORMAT(mParameters.AutoDepthStencilFormat),
                               D3DRTYPE_SURFACE,
                               D3DUSAGE_DEPTHSTENCIL,
                               D3DPOOL_DEFAULT,
                               D3DMULTISAMPLE_TYPE(mParameters.MultiSampleType),
                               mParameters.MultiSampleQuality,
                               mParameters.BackBufferWidth,
                               mParameters.BackBufferHeight};
    mDepthStencil =
        HoldInternally(TvnDirect3DSurface9::Create(mDevice, desc, 0, nullptr, this, mUsage), mDevice);
}
