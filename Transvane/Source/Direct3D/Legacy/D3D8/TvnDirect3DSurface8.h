/*
 * Declares the Direct3D 8 surface class, which joins the shared surface with the IDirect3DSurface8
 * interface. Instances come only from Create. AddRef and Release forward to the shared surface, so
 * both bases share one count. The stored description is what GetDesc reports.
 */
#pragma once

#include <d3d8.h>

#include "Direct3D/Legacy/Shared/TvnDirect3DSurface.h"

// IDirect3DSurface8 over the shared surface: back buffers, depth buffers, render targets, image surfaces and
// texture levels of the Direct3D 8 device.
class TvnDirect3DSurface8 : public TvnDirect3DSurface, public IDirect3DSurface8
{
  public:
    // One reference. `imageSurface` keeps a system-memory surface as CPU-only storage.
    static TvnDirect3DSurface8* Create(TvnDirect3DDevice& device, const D3DSURFACE_DESC8& desc,
                                       unsigned subresource, TvnDirect3DTexture* texture,
                                       TvnDirect3DSwapChain* swapChain, TvnObjectUsage usage,
                                       bool imageSurface);
    // A plain downcast with no type check. It is only valid for interfaces that belong to this
    // class.
    static TvnDirect3DSurface8* FromInterface(IDirect3DSurface8* surface)
    {
        return surface != nullptr ? static_cast<TvnDirect3DSurface8*>(surface) : nullptr;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    // Both reference-count methods use the shared surface's count.
    ULONG STDMETHODCALLTYPE AddRef() override { return TvnDirect3DSurface::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return TvnDirect3DSurface::Release(); }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice8** device) override;
    // Private data is not supported; all three private-data calls and GetContainer always fail
    // with D3DERR_INVALIDCALL.
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, const void*, DWORD, DWORD) override
    {
        return D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, void*, DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetContainer(REFIID, void**) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC8* desc) override;
    HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect() override;

  private:
    // Private, so every surface is built through Create, which adds the reference, sets up storage
    // and fills in the size.
    TvnDirect3DSurface8(TvnDirect3DDevice& device, const D3DSURFACE_DESC8& desc, unsigned subresource,
                        TvnDirect3DTexture* texture, TvnDirect3DSwapChain* swapChain, TvnObjectUsage usage);

    // Size is filled in by Create; Usage keeps the internal high bits that GetDesc masks out.
    D3DSURFACE_DESC8 mDesc;
};
