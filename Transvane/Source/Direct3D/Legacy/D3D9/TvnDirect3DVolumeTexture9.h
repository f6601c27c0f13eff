/*
 * Declares the volume texture, which reuses the base texture constructor and adds Create plus the
 * two overrides that build a level and a duplicate. Most interface methods forward to a level.
 * PreLoad and GenerateMipSubLevels do nothing beyond taking thread ownership of the device.
 * AddDirtyBox does the same and then always fails.
 */
#pragma once

#include "Direct3D/Legacy/D3D9/TvnDirect3DBaseTexture9.h"

// IDirect3DVolumeTexture9: levels are TvnDirect3DVolume9 objects.
class TvnDirect3DVolumeTexture9 : public TvnDirect3DBaseTexture9<IDirect3DVolumeTexture9>
{
  public:
    static TvnDirect3DVolumeTexture9* Create(TvnDirect3DDevice& device, unsigned width, unsigned height,
                                             unsigned depth, unsigned levels, uint32_t usage, TVNXD3DFORMAT format,
                                             uint32_t pool, TvnObjectUsage objectUsage);

    TvnDirect3DSurface* CreateTextureSurface(unsigned width, unsigned height, unsigned depth, unsigned index,
                                             TvnObjectUsage usage) override;
    TvnDirect3DTexture* CreateTextureDuplicate() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    // Priority is not kept: both calls return D3DERR_INVALIDCALL converted to DWORD.
    DWORD STDMETHODCALLTYPE SetPriority(DWORD) override { return D3DERR_INVALIDCALL; }
    DWORD STDMETHODCALLTYPE GetPriority() override { return D3DERR_INVALIDCALL; }
    void STDMETHODCALLTYPE PreLoad() override { TvnThreadOwnership ownership(mDevice); }
    void STDMETHODCALLTYPE GenerateMipSubLevels() override { TvnThreadOwnership ownership(mDevice); }
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE GetVolumeLevel(UINT level, IDirect3DVolume9** out) override;
    HRESULT STDMETHODCALLTYPE LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockBox(UINT level) override;
    HRESULT STDMETHODCALLTYPE AddDirtyBox(const D3DBOX*) override
    {
        TvnThreadOwnership ownership(mDevice);
        return D3DERR_INVALIDCALL;
    }

  protected:
    using TvnDirect3DBaseTexture9::TvnDirect3DBaseTexture9;
    // Protected, so instances come from Create.
    ~TvnDirect3DVolumeTexture9() override = default;
};
