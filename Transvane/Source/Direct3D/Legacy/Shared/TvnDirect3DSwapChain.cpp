/*
 * Implements a swap chain: it completes its presentation parameters from the window and display
 * mode, holds the back buffer and automatic depth-stencil surface, and presents by blitting the
 * back buffer into the 3D device's drawable and then flipping. Window size and full-screen state
 * are pushed to the window and 3D device on the main run loop only when a different chain was last
 * applied, which is tracked by a file-wide pointer. InitMembers is expected to run after the
 * parameters are filled in. The back buffer and depth-stencil are made lazily through virtual
 * creators that do nothing here.
 */
#include "Direct3D/Legacy/Shared/TvnDirect3DSwapChain.h"

#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DTexture.h"
#include "Direct3D/Legacy/Core/TvnDirect3DObject.h"
#include "NRunLoop.h"
#include "Window/CVodirWindow.h"
#include "Windows/CWindowManager.h"

namespace
{
// This is the chain whose window settings were applied most recently. Present and UpdateState
// reapply settings only when it differs from the calling chain.
TvnDirect3DSwapChain* sLastPresentSwapChain = nullptr;
} // namespace

TvnDirect3DSwapChain* TvnDirect3DSwapChain::GetLastPresentSwapChain()
{
    return sLastPresentSwapChain;
}

TvnDirect3DSwapChain::TvnDirect3DSwapChain(TvnDirect3DDevice& device, TvnObjectUsage usage)
    : mDevice(device), mUsage(usage)
{
    // Only chains with usage 1 hold a device reference; the destructor gives it back under the
    // same test.
    if (mUsage == 1)
        mDevice.AddRef();
}

TvnDirect3DSwapChain::~TvnDirect3DSwapChain()
{
    if (mBackBuffer != nullptr)
        mBackBuffer->InternalReleaseFor(mDevice);
    if (mDepthStencil != nullptr)
        mDepthStencil->InternalReleaseFor(mDevice);
    // The surfaces are given back through the device before the chain drops its own device
    // reference.
    mBackBuffer = mDepthStencil = nullptr;
    if (mUsage == 1)
        mDevice.Release();
    if (sLastPresentSwapChain == this)
        sLastPresentSwapChain = nullptr;
}

void TvnDirect3DSwapChain::InitMembers()
{
    // The chain counts as valid even when no window is found.
    mValid = true;
    mWindow = mParameters.hDeviceWindow != nullptr ? mParameters.hDeviceWindow : mDevice.GetFocusWindow();
    if (mWindow == nullptr)
        return;
    if (mParameters.Windowed)
    {
        if (mParameters.BackBufferWidth == 0 || mParameters.BackBufferHeight == 0)
        {
            WINDOWINFO info{};
            info.cbSize = sizeof(info);
            if (GetWindowInfo(mWindow, &info))
            {
                mParameters.BackBufferWidth = UINT(info.rcClient.right - info.rcClient.left);
                // If GetWindowInfo fails, the size stays 0.
                mParameters.BackBufferHeight = UINT(info.rcClient.bottom - info.rcClient.top);
            }
        }
        if (mParameters.BackBufferFormat == 0)
        {
            D3DDISPLAYMODE mode{};
            if (GetDisplayMode(&mode) >= 0)
                mParameters.BackBufferFormat = TVNXD3DFORMAT(mode.Format);
        }
    }
    // Counts of 1 and 2 are kept; 0, 3 and more become 1.
    if (mParameters.BackBufferCount == 0 || mParameters.BackBufferCount >= 3)
        mParameters.BackBufferCount = 1;
}

void TvnDirect3DSwapChain::ApplyWindowSettings()
{
    CVodirWindow* window = Brixwin::GetBrixVodirWindow(mWindow);
    Vodir3DDevice* device = mDevice.GetVodir3DDevice();
    const NSizeT<float> size(float(mParameters.BackBufferWidth), float(mParameters.BackBufferHeight));
    const bool windowed = mParameters.Windowed != 0;
    if (window != nullptr && device != nullptr)
        NRunLoop::AddToMainSync(
            [&]
            {
                if (windowed)
                {
                    // Going windowed leaves full screen before resizing; going full screen sets
                    // the size first.
                    window->EndFullScreen();
                    device->SetFullscreenState(false);
                    device->SetFrameBufferSize(size);
                }
                else
                {
                    device->SetFrameBufferSize(size);
                    window->BeginFullScreen();
                    device->SetFullscreenState(true);
                }
            });
    // This is set even when the window or device is missing, so the settings are not retried on
    // the next Present.
    sLastPresentSwapChain = this;
}

void TvnDirect3DSwapChain::UpdateState()
{
    if (sLastPresentSwapChain != this)
        ApplyWindowSettings();
}

int TvnDirect3DSwapChain::VsyncIntervalFor(UINT interval)
{
    switch (interval)
    {
    case D3DPRESENT_INTERVAL_IMMEDIATE: return 0;
    case D3DPRESENT_INTERVAL_TWO: return 2;
    case D3DPRESENT_INTERVAL_THREE: return 3;
    case D3DPRESENT_INTERVAL_FOUR: return 4;
    // D3DPRESENT_INTERVAL_ONE, D3DPRESENT_INTERVAL_DEFAULT and any unknown value all give 1.
    default: return 1;
    }
}

void TvnDirect3DSwapChain::UpdateVsync()
{
    Vodir3DDevice* device = mDevice.GetVodir3DDevice();
    if (device == nullptr)
        return;
    StTvnContextLock lock(device);
    device->SetVSyncInterval(VsyncIntervalFor(mParameters.PresentationInterval));
}

TvnDirect3DSurface* TvnDirect3DSwapChain::GetTvnBackBuffer()
{
    // The base CreateBackBuffer does nothing, so the result can still be null.
    if (mBackBuffer == nullptr)
        CreateBackBuffer();
    return mBackBuffer;
}

TvnDirect3DSurface* TvnDirect3DSwapChain::GetTvnDepthStencil()
{
    // The depth-stencil is made only when the parameters ask for one.
    if (mDepthStencil == nullptr && mParameters.EnableAutoDepthStencil)
        CreateDepthStencil();
    return mDepthStencil;
}

HRESULT TvnDirect3DSwapChain::GetFrontBufferData(TvnDirect3DSurface* surface)
{
    // This does not create the back buffer, so it fails until one exists.
    if (surface == nullptr || mBackBuffer == nullptr)
        return D3DERR_INVALIDCALL;
    const RECT whole{0, 0, LONG(mBackBuffer->GetWidth()), LONG(mBackBuffer->GetHeight())};
    // The whole back buffer is copied; the copy's outcome is not checked.
    surface->CopySurfaceFromSurfaceFast(*mBackBuffer, &whole, &whole, kIFOperationCopy);
    return D3D_OK;
}

HRESULT TvnDirect3DSwapChain::GetDisplayMode(D3DDISPLAYMODE* mode) const
{
    TvnDirect3DObject* direct3d = mDevice.GetDirect3D();
    if (direct3d == nullptr)
        return D3DERR_INVALIDCALL;
    return direct3d->GetAdapterDisplayMode(mDevice.GetAdapter(), mode);
}

HRESULT TvnDirect3DSwapChain::Present(const RECT* sourceRect, const RECT* destRect, HWND, const RGNDATA*, DWORD)
{
    if (sLastPresentSwapChain != this)
        ApplyWindowSettings();
    Vodir3DDevice* device = mDevice.GetVodir3DDevice();
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    {
        StTvnContextLock lock(device);
        const float backWidth = float(mParameters.BackBufferWidth), backHeight = float(mParameters.BackBufferHeight);
        NRectangleT<float> source(0.0f, 0.0f, backWidth, backHeight);
        // RECT edges are turned into an origin plus a size.
        if (sourceRect != nullptr)
            source = NRectangleT<float>(float(sourceRect->left), float(sourceRect->top),
                                        float(sourceRect->right - sourceRect->left),
                                        float(sourceRect->bottom - sourceRect->top));
        const NSizeT<float> drawable = device->GetBackBufferSize();
        NRectangleT<float> destination(0.0f, 0.0f, drawable.width, drawable.height);
        // The destination is scaled from back-buffer coordinates to the drawable. For example,
        // with a 640×480 back buffer, a 1280×960 drawable and destRect {0,0,320,240}, the result
        // is (0, 0, 640, 480). A zero back-buffer size skips the scaling, so the whole drawable is
        // used.
        if (destRect != nullptr && backWidth > 0.0f && backHeight > 0.0f)
        {
            const float x = drawable.width * float(destRect->left) / backWidth;
            const float y = drawable.height * float(destRect->top) / backHeight;
            destination = NRectangleT<float>(x, y, drawable.width * float(destRect->right) / backWidth - x,
                                             drawable.height * float(destRect->bottom) / backHeight - y);
        }
        if (mBackBuffer == nullptr)
            CreateBackBuffer();
        // Without a back buffer there is nothing to show: no blit, no flip.
        Vodir3DTexture* texture = mBackBuffer != nullptr ? mBackBuffer->GetResolvedK3DTexture() : nullptr;
        if (texture == nullptr)
            return D3DERR_INVALIDCALL;
        device->BlitToDeviceBackbuffer(*texture, false, &source, &destination);
    }
    // The context lock is released before finalizing the render target and flipping.
    mDevice.FinalizeRenderTargetState();
    mDevice.Flip(this);
    return D3D_OK;
}
