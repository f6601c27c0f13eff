/*
 * Declares the volume object that a volume texture holds for each level. It inherits both the
 * shared surface, which holds the storage and the lock, and the IDirect3DVolume9 interface. AddRef
 * and Release forward to the surface, so both bases share one count. The constructor and
 * destructor are protected, so objects come only from Create.
 */
#pragma once

#include <d3d9.h>

#include "Direct3D/Legacy/Shared/TvnDirect3DSurface.h"

// IDirect3DVolume9: one level of a volume texture over the shared surface.
class TvnDirect3DVolume9 : public TvnDirect3DSurface, public IDirect3DVolume9
{
  public:
    static TvnDirect3DVolume9* Create(TvnDirect3DDevice& device, const D3DVOLUME_DESC& desc, unsigned index,
                                      TvnDirect3DTexture* container, TvnObjectUsage usage);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return TvnDirect3DSurface::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return TvnDirect3DSurface::Release(); }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags) override;
    // Private data can be stored through SetPrivateData but never read back or freed here; both
    // calls fail, as does GetContainer.
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, void*, DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetContainer(REFIID, void**) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetDesc(D3DVOLUME_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockBox() override;

  protected:
    TvnDirect3DVolume9(TvnDirect3DDevice& device, const D3DVOLUME_DESC& desc, unsigned index,
                       TvnDirect3DTexture* container, TvnObjectUsage usage);
    ~TvnDirect3DVolume9() override = default;

    // The description given at creation, which GetDesc returns with its usage masked.
    D3DVOLUME_DESC mDesc;
};
