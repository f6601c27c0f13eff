/*
 * Declares the Direct3D 9 2D texture. It adds a stored priority to the shared base texture,
 * supplies the hooks that build its level surfaces and duplicates, and declares the
 * IDirect3DTexture9 level calls.
 */
#pragma once

#include "Direct3D/Legacy/D3D9/TvnDirect3DBaseTexture9.h"

// IDirect3DTexture9: a 2D texture with its priority and the small-DXT-level lock rule.
class TvnDirect3DTexture9 : public TvnDirect3DBaseTexture9<IDirect3DTexture9>
{
  public:
    // Every new texture reports this value from GetPriority until SetPriority changes it.
    static constexpr DWORD kInitialPriority = 0x78000000;

    // One reference, or null.
    static TvnDirect3DTexture9* Create(TvnDirect3DDevice& device, unsigned width, unsigned height, unsigned levels,
                                       uint32_t usage, TVNXD3DFORMAT format, uint32_t pool,
                                       TvnObjectUsage objectUsage);
    // The Direct3D 9 interface of any texture kind, with a reference.
    static HRESULT QueryContainer(TvnDirect3DTexture& texture, void** out);

    // These hooks make each level as a Direct3D 9 surface, and a copy as another texture of this
    // class.
    TvnDirect3DSurface* CreateTextureSurface(unsigned width, unsigned height, unsigned depth, unsigned index,
                                             TvnObjectUsage usage) override;
    TvnDirect3DTexture* CreateTextureDuplicate() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    DWORD STDMETHODCALLTYPE SetPriority(DWORD priority) override;
    DWORD STDMETHODCALLTYPE GetPriority() override;
    // Preloading and mipmap generation do nothing here.
    void STDMETHODCALLTYPE PreLoad() override {}
    void STDMETHODCALLTYPE GenerateMipSubLevels() override {}
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT STDMETHODCALLTYPE LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect(UINT level) override;
    HRESULT STDMETHODCALLTYPE AddDirtyRect(const RECT* rect) override;

  protected:
    TvnDirect3DTexture9(TvnDirect3DDevice& device, unsigned width, unsigned height, unsigned levels, uint32_t usage,
                        TVNXD3DFORMAT format, uint32_t pool, TvnObjectUsage objectUsage);
    ~TvnDirect3DTexture9() override = default;

    // The priority is read and written only under the device's thread ownership, in GetPriority
    // and SetPriority.
    DWORD mPriority = kInitialPriority;
};
