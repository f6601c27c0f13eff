/*
 * Declares the Direct3D 9 swap chain. It joins the shared chain with IDirect3DSwapChain9, routes
 * reference counting to the external count, and overrides the two surface builders.
 */
#pragma once

#include <d3d9.h>

#include "Direct3D/Legacy/Shared/TvnDirect3DSwapChain.h"

// IDirect3DSwapChain9 over the shared swap chain; makes the Direct3D 9 back buffer and depth-stencil surfaces.
class TvnDirect3DSwapChain9 : public TvnDirect3DSwapChain, public IDirect3DSwapChain9
{
  public:
    // One reference, or null (released) when the chain did not come out valid. Usage 0 for the implicit chain.
    static TvnDirect3DSwapChain9* Create(TvnDirect3DDevice& device, const D3DPRESENT_PARAMETERS& parameters,
                                         TvnObjectUsage usage);
    // These convert between the Direct3D 9 and shared parameter forms, field by field, in both
    // directions.
    static _TVNXPRESENT_PARAMETERS_ ConvertPresentationParametersToBase(const D3DPRESENT_PARAMETERS& parameters);
    static D3DPRESENT_PARAMETERS ConvertPresentationParametersFromBase(const _TVNXPRESENT_PARAMETERS_& parameters);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    // Application references use the external count. The chain's own surfaces are kept by the
    // separate internal hold.
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE Present(const RECT* sourceRect, const RECT* destRect, HWND window,
                                      const RGNDATA* dirtyRegion, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE GetFrontBufferData(IDirect3DSurface9* surface) override;
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out) override;
    // Raster status is not supported, so this always fails.
    HRESULT STDMETHODCALLTYPE GetRasterStatus(D3DRASTER_STATUS*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetDisplayMode(D3DDISPLAYMODE* mode) override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    HRESULT STDMETHODCALLTYPE GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) override;

  protected:
    // The chain is made only through Create, which also initializes and validates it.
    TvnDirect3DSwapChain9(TvnDirect3DDevice& device, TvnObjectUsage usage) : TvnDirect3DSwapChain(device, usage) {}
    ~TvnDirect3DSwapChain9() override = default;

    // Each builds its surface at most once; a second call leaves the existing surface in place.
    void CreateBackBuffer() override;
    void CreateDepthStencil() override;
};
