/*
 * Declares the Direct3D 9 surface class. It joins the shared surface with IDirect3DSurface9,
 * forwards the reference count to the shared base, and stubs the calls it does not support.
 */
#pragma once

#include <d3d9.h>

#include "Direct3D/Legacy/Shared/TvnDirect3DSurface.h"

// IDirect3DSurface9 over the shared surface.
class TvnDirect3DSurface9 : public TvnDirect3DSurface, public IDirect3DSurface9
{
  public:
    // One reference; the private usage bits (lockable, back buffer) of the description are honoured.
    static TvnDirect3DSurface9* Create(TvnDirect3DDevice& device, const D3DSURFACE_DESC& desc, unsigned subresource,
                                       TvnDirect3DTexture* container, TvnDirect3DSwapChain* swapChain,
                                       TvnObjectUsage objectUsage);
    // This is an unchecked downcast. It is valid only for interfaces produced by this class.
    static TvnDirect3DSurface9* FromInterface(IDirect3DSurface9* surface)
    {
        return static_cast<TvnDirect3DSurface9*>(surface);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return TvnDirect3DSurface::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return TvnDirect3DSurface::Release(); }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags) override;
    // Reading or freeing private data always fails, although SetPrivateData stores it in the
    // shared store.
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, void*, DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID) override { return D3DERR_INVALIDCALL; }
    // Priority is fixed at 0 and PreLoad does nothing.
    DWORD STDMETHODCALLTYPE SetPriority(DWORD) override { return 0; }
    DWORD STDMETHODCALLTYPE GetPriority() override { return 0; }
    void STDMETHODCALLTYPE PreLoad() override {}
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT STDMETHODCALLTYPE GetContainer(REFIID riid, void** container) override;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect() override;
    // Device contexts are not supported, so both calls always fail.
    HRESULT STDMETHODCALLTYPE GetDC(HDC*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE ReleaseDC(HDC) override { return D3DERR_INVALIDCALL; }

    // This surface when lockable, else a lockable system-memory copy (of the contents when asked).
    HRESULT GetLockableVariant(IDirect3DSurface9** out, bool copyContents);
    // Returns the description exactly as stored, private usage bits included, unlike GetDesc which
    // masks them. The texture's small-level DXT rule reads widths through it.
    const D3DSURFACE_DESC& GetStoredDesc() const { return mDesc; }

  protected:
    TvnDirect3DSurface9(TvnDirect3DDevice& device, const D3DSURFACE_DESC& desc, unsigned subresource,
                        TvnDirect3DTexture* container, TvnDirect3DSwapChain* swapChain, TvnObjectUsage objectUsage);
    ~TvnDirect3DSurface9() override = default;

    // The description given to Create, kept unchanged for the life of the surface.
    D3DSURFACE_DESC mDesc;
};
