#pragma once

#include <d3d9.h>

#include "COM/CBrixIUnknown.h"
#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DSurface.h"

// The swap chain of the Direct3D 7, 8 and 9 devices: the presentation parameters, the back buffer and the
// automatic depth-stencil surface; applies the window's frame-buffer size and full-screen state on the main
// run loop and presents by blitting the back buffer into the 3D device's drawable, then flipping.
class TvnDirect3DSwapChain : public CBrixIUnknownMTNoCS
{
  public:
    TvnDirect3DSwapChain(TvnDirect3DDevice& device, TvnObjectUsage usage);
    ~TvnDirect3DSwapChain() override;

    // Completes the parameters: the window, a windowed back buffer's size and format, the buffer count.
    void InitMembers();
    // D3DERR_INVALIDCALL, presenting nothing, without a back buffer.
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND windowOverride, const RGNDATA* dirtyRegion,
                    DWORD flags);
    void UpdateState();
    void UpdateVsync();
    TvnDirect3DSurface* GetTvnBackBuffer();
    TvnDirect3DSurface* GetTvnDepthStencil();
    HRESULT GetFrontBufferData(TvnDirect3DSurface* surface);
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) const;

    // The 3D layer's vsync interval for a presentation interval.
    static int VsyncIntervalFor(UINT presentationInterval);

    TvnDirect3DDevice& GetDevice() const { return mDevice; }
    const _TVNXPRESENT_PARAMETERS_& GetParameters() const { return mParameters; }
    _TVNXPRESENT_PARAMETERS_& GetMutableParameters() { return mParameters; }
    HWND GetWindow() const { return mWindow; }
    bool IsValid() const { return mValid; }
    TvnObjectUsage GetUsage() const { return mUsage; }
    // The swap chain whose window settings were applied last (tests reset it).
    static TvnDirect3DSwapChain* GetLastPresentSwapChain();

  protected:
    virtual void CreateBackBuffer() {}
    virtual void CreateDepthStencil() {}
    void ApplyWindowSettings();

    TvnDirect3DDevice& mDevice;
    _TVNXPRESENT_PARAMETERS_ mParameters{};
    // Internal references, given back for the chain's device (InternalReleaseFor).
    TvnDirect3DSurface* mBackBuffer = nullptr;
    TvnDirect3DSurface* mDepthStencil = nullptr;
    TvnObjectUsage mUsage;
    HWND mWindow = nullptr;
    bool mValid = false;
};
