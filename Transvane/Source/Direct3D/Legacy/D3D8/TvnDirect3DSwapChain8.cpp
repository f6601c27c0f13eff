/*
 * Implements the IDirect3DSwapChain8 methods on top of the shared swap chain. Create converts the
 * Direct3D 8 presentation parameters to the shared form, initialises the chain and returns null if
 * the result is not valid. The two Convert functions map parameters in each direction.
 * CreateBackBuffer and CreateDepthStencil build the Direct3D 8 surfaces once and keep them under
 * an internal hold. Present and GetBackBuffer run while holding the device's thread ownership.
 */
#include "Direct3D/Legacy/D3D8/TvnDirect3DSwapChain8.h"

#include "Direct3D/Legacy/D3D8/TvnDirect3DSurface8.h"
#include "Direct3D/Legacy/Shared/TvnThreadOwnership.h"

namespace
{
// The chain keeps its surfaces by an internal hold, so that they do not keep the device alive.
TvnDirect3DSurface* HoldInternally(TvnDirect3DSurface8* surface)
{
    // The internal hold is taken before the public reference is dropped, so the count never
    // reaches zero in between.
    surface->InternalAddRef();
    surface->TvnDirect3DSurface::Release();
    return surface;
}
} // namespace

TvnDirect3DSwapChain8* TvnDirect3DSwapChain8::Create(TvnDirect3DDevice& device,
                                                     const D3DPRESENT_PARAMETERS8& parameters,
                                                     TvnObjectUsage usage)
{
    auto* chain = new TvnDirect3DSwapChain8(device, usage);
    // The chain starts with one external reference, which the caller receives, or which is
    // released on failure.
    chain->ExternalAddRef();
    chain->mParameters = ConvertPresentationParametersToBase(parameters);
    // The parameters must be set before InitMembers runs, because it builds from mParameters.
    chain->InitMembers();
    if (!chain->IsValid())
    {
        // Releasing the only reference disposes of the invalid chain.
        chain->ExternalRelease();
        return nullptr;
    }
    return chain;
}

_TVNXPRESENT_PARAMETERS_
TvnDirect3DSwapChain8::ConvertPresentationParametersToBase(const D3DPRESENT_PARAMETERS8& p)
{
    // Fields are positional. The sixth, 1, is the multisample quality, and the full-screen
    // presentation interval becomes the shared presentation interval.
    return _TVNXPRESENT_PARAMETERS_{p.BackBufferWidth,
                                    p.BackBufferHeight,
                                    TVNXD3DFORMAT(p.BackBufferFormat),
                                    p.BackBufferCount,
                                    UINT(p.MultiSampleType),
                                    1,
                                    UINT(p.SwapEffect),
                                    p.hDeviceWindow,
                                    p.Windowed,
                                    p.EnableAutoDepthStencil,
                                    TVNXD3DFORMAT(p.AutoDepthStencilFormat),
                                    p.Flags,
                                    p.FullScreen_RefreshRateInHz,
                                    p.FullScreen_PresentationInterval};
}

D3DPRESENT_PARAMETERS8
TvnDirect3DSwapChain8::ConvertPresentationParametersFromBase(const _TVNXPRESENT_PARAMETERS_& p)
{
    // Starts zeroed, so any Direct3D 8 field not set below stays 0.
    D3DPRESENT_PARAMETERS8 out{};
    out.BackBufferWidth = p.BackBufferWidth;
    out.BackBufferHeight = p.BackBufferHeight;
    out.BackBufferFormat = D3DFORMAT(p.BackBufferFormat);
    out.BackBufferCount = p.BackBufferCount;
    out.MultiSampleType = D3DMULTISAMPLE_TYPE(p.MultiSampleType);
    out.SwapEffect = D3DSWAPEFFECT(p.SwapEffect);
    out.hDeviceWindow = p.hDeviceWindow;
    out.Windowed = p.Windowed;
    out.EnableAutoDepthStencil = p.EnableAutoDepthStencil;
    out.AutoDepthStencilFormat = D3DFORMAT(p.AutoDepthStencilFormat);
    out.Flags = p.Flags;
    out.FullScreen_RefreshRateInHz = p.FullScreen_RefreshRateInHz;
    // The shared presentation interval goes back into the full-screen field, mirroring the
    // conversion into the shared form.
    out.FullScreen_PresentationInterval = p.PresentationInterval;
    return out;
}

HRESULT TvnDirect3DSwapChain8::QueryInterface(REFIID riid, void** out)
{
    // A null output pointer gives E_POINTER rather than D3DERR_INVALIDCALL.
    if (out == nullptr)
        return E_POINTER;
    if (riid == IID_IDirect3DSwapChain8)
    {
        // The swap-chain interface is answered here with an added reference. Any other IID goes to
        // the shared lookup.
        AddRef();
        *out = static_cast<IDirect3DSwapChain8*>(this);
        return S_OK;
    }
    return InternalQueryInterface(riid, out);
}

HRESULT TvnDirect3DSwapChain8::Present(const RECT* sourceRect, const RECT* destRect, HWND window,
                                       const RGNDATA* dirtyRegion)
{
    TvnThreadOwnership ownership(mDevice);
    // The shared Present gets 0 for its last argument.
    return TvnDirect3DSwapChain::Present(sourceRect, destRect, window, dirtyRegion, 0);
}

HRESULT TvnDirect3DSwapChain8::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** out)
{
    // Only back buffer 0 of the mono type can be fetched; any other index or type fails.
    if (out == nullptr || index != 0 || type != D3DBACKBUFFER_TYPE_MONO)
        return D3DERR_INVALIDCALL;
    TvnThreadOwnership ownership(mDevice);
    auto* back = static_cast<TvnDirect3DSurface8*>(GetTvnBackBuffer());
    // With no back buffer, the call still returns D3D_OK and writes null.
    if (back != nullptr)
        back->AddRef();
    *out = back;
    return D3D_OK;
}

void TvnDirect3DSwapChain8::CreateBackBuffer()
{
    // Once created, the back buffer is kept and not rebuilt.
    if (mBackBuffer != nullptr)
        return;
    const D3DPRESENT_PARAMETERS8 parameters = ConvertPresentationParametersFromBase(mParameters);
    DWORD usage = D3DUSAGE_RENDERTARGET | TvnDirect3DSurface::kUsageBackBuffer;
    // The lockable flag in the presentation parameters adds the shared lockable usage bit.
    if ((parameters.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0)
        usage |= TvnDirect3DSurface::kUsageLockable;
    // Field order is format, type, usage, pool, size, multisample, width, height. Size is 0 here
    // because Create computes it.
    const D3DSURFACE_DESC8 desc{parameters.BackBufferFormat,
                                D3DRTYPE_SURFACE,
                                usage,
                                D3DPOOL_DEFAULT,
                                0,
                                parameters.MultiSampleType,
                                parameters.BackBufferWidth,
                                parameters.BackBufferHeight};
    mBackBuffer = HoldInternally(TvnDirect3DSurface8::Create(mDevice, desc, 0, nullptr, this, mUsage, false));
}

void TvnDirect3DSwapChain8::CreateDepthStencil()
{
    // Nothing is made when automatic depth-stencil is off or one already exists.
    if (mDepthStencil != nullptr || !mParameters.EnableAutoDepthStencil)
        return;
    // The depth-stencil matches the back buffer's width, height and multisample type.
    const D3DSURFACE_DESC8 desc{D3DFORMAT(mParameters.AutoDepthStencilFormat),
                                D3DRTYPE_SURFACE,
                                D3DUSAGE_DEPTHSTENCIL,
                                D3DPOOL_DEFAULT,
                                0,
                                D3DMULTISAMPLE_TYPE(mParameters.MultiSampleType),
                                mParameters.BackBufferWidth,
                                mParameters.BackBufferHeight};
    mDepthStencil =
        HoldInternally(TvnDirect3DSurface8::Create(mDevice, desc, 0, nullptr, this, mUsage, false));
}
