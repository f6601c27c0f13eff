/*
 * Declares the Direct3D 9 cube texture, six faces of square levels over the shared base texture.
 * Its constructor and destructor are protected, so instances come only from Create and go away
 * through the reference count.
 */
#pragma once

#include "Direct3D/Legacy/D3D9/TvnDirect3DBaseTexture9.h"

// IDirect3DCubeTexture9: six faces of square levels.
class TvnDirect3DCubeTexture9 : public TvnDirect3DBaseTexture9<IDirect3DCubeTexture9>
{
  public:
    static TvnDirect3DCubeTexture9* Create(TvnDirect3DDevice& device, unsigned edgeLength, unsigned levels,
                                           uint32_t usage, TVNXD3DFORMAT format, uint32_t pool,
                                           TvnObjectUsage objectUsage);

    TvnDirect3DSurface* CreateTextureSurface(unsigned width, unsigned height, unsigned depth, unsigned index,
                                             TvnObjectUsage usage) override;
    TvnDirect3DTexture* CreateTextureDuplicate() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    // The error code is returned as a DWORD, so callers see a large nonzero value instead of a
    // priority.
    DWORD STDMETHODCALLTYPE SetPriority(DWORD) override { return D3DERR_INVALIDCALL; }
    DWORD STDMETHODCALLTYPE GetPriority() override { return D3DERR_INVALIDCALL; }
    void STDMETHODCALLTYPE PreLoad() override {}
    // Sublevels are never generated; together with a fixed D3DTEXF_NONE filter this leaves autogen
    // off.
    void STDMETHODCALLTYPE GenerateMipSubLevels() override {}
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** out) override;
    HRESULT STDMETHODCALLTYPE LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                       DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
    // Dirty regions are not tracked; the call fails for any face and rectangle.
    HRESULT STDMETHODCALLTYPE AddDirtyRect(D3DCUBEMAP_FACES, const RECT*) override { return D3DERR_INVALIDCALL; }

  protected:
    using TvnDirect3DBaseTexture9::TvnDirect3DBaseTexture9;
    // Protected so the object is destroyed through its reference count only.
    ~TvnDirect3DCubeTexture9() override = default;
};
