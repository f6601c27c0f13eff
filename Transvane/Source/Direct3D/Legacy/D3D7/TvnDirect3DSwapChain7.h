#pragma once

#include "Direct3D/Legacy/Shared/TvnDirect3DSwapChain.h"

// The implicit swap chain of the Direct3D 7 device: it makes no surfaces of its own. Its back buffer is the
// render-target surface the device was set up with, or the surface a flip presents; its depth-stencil surface
// the target's attached depth surface. Both are held by an internal reference for the chain's device, and may
// be surfaces another device's core made.
class TvnDirect3DSwapChain7 final : public TvnDirect3DSwapChain
{
  public:
    // One reference.
    static TvnDirect3DSwapChain7* Create(TvnDirect3DDevice& device,
                                         const _TVNXPRESENT_PARAMETERS_& parameters)
    {
        auto* chain = new TvnDirect3DSwapChain7(device);
        chain->ExternalAddRef();
        chain->mParameters = parameters;
        chain->InitMembers();
        return chain;
    }
    void SetPresentedSurface(TvnDirect3DSurface* surface) { Hold(mBackBuffer, surface); }
    void SetDepthStencilSurface(TvnDirect3DSurface* surface) { Hold(mDepthStencil, surface); }

  private:
    explicit TvnDirect3DSwapChain7(TvnDirect3DDevice& device) : TvnDirect3DSwapChain(device, 0) {}
    ~TvnDirect3DSwapChain7() override = default;

    void Hold(TvnDirect3DSurface*& slot, TvnDirect3DSurface* surface)
    {
        if (surface != nullptr)
            surface->InternalAddRefFor(mDevice);
        if (slot != nullptr)
            slot->InternalReleaseFor(mDevice);
        slot = surface;
    }
};
