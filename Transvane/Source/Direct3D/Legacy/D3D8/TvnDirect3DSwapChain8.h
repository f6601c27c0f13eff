#pragma once

#include <d3d8.h>

#include "Direct3D/Legacy/Shared/TvnDirect3DSwapChain.h"

// IDirect3DSwapChain8 over the shared swap chain; makes the Direct3D 8 back buffer and depth-stencil
// surfaces.
class TvnDirect3DSwapChain8 : public TvnDirect3DSwapChain, public IDirect3DSwapChain8
{
  public:
    // One reference, or null when the chain did not come out valid.
    static TvnDirect3DSwapChain8* Create(TvnDirect3DDevice& device, const D3DPRESENT_PARAMETERS8& parameters,
                                         TvnObjectUsage usage);
    // MultiSampleQuality becomes 1; the presentation interval comes from the full-screen one.
    static _TVNXPRESENT_PARAMETERS_
    ConvertPresentationParametersToBase(const D3DPRESENT_PARAMETERS8& parameters);
    static D3DPRESENT_PARAMETERS8
    ConvertPresentationParametersFromBase(const _TVNXPRESENT_PARAMETERS_& parameters);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE Present(const RECT* sourceRect, const RECT* destRect, HWND window,
                                      const RGNDATA* dirtyRegion) override;
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type,
                                            IDirect3DSurface8** out) override;

  protected:
    TvnDirect3DSwapChain8(TvnDirect3DDevice& device, TvnObjectUsage usage)
        : TvnDirect3DSwapChain(device, usage)
    {
    }
    ~TvnDirect3DSwapChain8() override = default;

    void CreateBackBuffer() override;
    void CreateDepthStencil() override;
};
