/*
 * Adapts the shared texture base to the Direct3D 8 texture interfaces. A template base joins
 * TvnDirect3DTexture with one Direct3D 8 interface, sends reference counting to the texture base,
 * and answers the private data, priority and LOD calls with D3DERR_INVALIDCALL. The 2D and cube
 * classes turn each per-level call into one of the protected helpers, which take a face index and
 * a level and find the surface through GetFaceLevelSurface. Both concrete classes keep their
 * constructors private, so instances come only from their static Create functions. Two free
 * functions convert between the shared texture and its Direct3D 8 base-texture interface.
 */
#pragma once

#include <d3d8.h>

#include "Direct3D/Legacy/D3D8/TvnDirect3DSurface8.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DTexture.h"

// The IDirect3DBaseTexture8 methods shared by the Direct3D 8 2D and cube textures over the texture base.
template <class Interface> class TvnDirect3DBaseTexture8 : public TvnDirect3DTexture, public Interface
{
  public:
    using TvnDirect3DTexture::TvnDirect3DTexture;

    // No interface IDs are matched here; every request, including IUnknown, goes to
    // InternalQueryInterface.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        return InternalQueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return TvnDirect3DTexture::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return TvnDirect3DTexture::Release(); }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice8** device) override;
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, const void*, DWORD, DWORD) override
    {
        return D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, void*, DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID) override { return D3DERR_INVALIDCALL; }
    // The error code is cast to DWORD, so a caller sees a large nonzero number where a priority
    // would be.
    DWORD STDMETHODCALLTYPE SetPriority(DWORD) override { return DWORD(D3DERR_INVALIDCALL); }
    DWORD STDMETHODCALLTYPE GetPriority() override { return DWORD(D3DERR_INVALIDCALL); }
    void STDMETHODCALLTYPE PreLoad() override {}
    // mType is cast directly, so the stored type must already hold a D3DRESOURCETYPE value.
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRESOURCETYPE(mType); }
    DWORD STDMETHODCALLTYPE SetLOD(DWORD) override { return DWORD(D3DERR_INVALIDCALL); }
    DWORD STDMETHODCALLTYPE GetLOD() override { return DWORD(D3DERR_INVALIDCALL); }
    DWORD STDMETHODCALLTYPE GetLevelCount() override { return mLevels; }

    // Overrides the texture base's surface factory, which builds the surface for one face and
    // level.
    TvnDirect3DSurface* CreateTextureSurface(unsigned width, unsigned height, unsigned depth, unsigned index,
                                             TvnObjectUsage usage) override;
    // Yields no duplicate: a caller of the base's duplication hook gets null for Direct3D 8
    // textures.
    TvnDirect3DTexture* CreateTextureDuplicate() override { return nullptr; }

  protected:
    // The static_cast is unchecked, so it holds only while every surface of the texture is a
    // TvnDirect3DSurface8; a face or level with no surface comes back as null.
    TvnDirect3DSurface8* Level(unsigned face, unsigned level) const
    {
        return static_cast<TvnDirect3DSurface8*>(GetFaceLevelSurface(face, level));
    }
    HRESULT LevelDesc(unsigned face, unsigned level, D3DSURFACE_DESC8* desc) const;
    HRESULT LevelSurface(unsigned face, unsigned level, IDirect3DSurface8** out) const;
    HRESULT LockLevel(unsigned face, unsigned level, D3DLOCKED_RECT* locked, const RECT* rect,
                      DWORD flags) const;
    HRESULT UnlockLevel(unsigned face, unsigned level) const;
};

// A 2D texture has a single face, so every per-level call passes face 0 to the shared helpers.
class TvnDirect3DTexture8 final : public TvnDirect3DBaseTexture8<IDirect3DTexture8>
{
  public:
    // One reference; the levels are made.
    static TvnDirect3DTexture8* Create(TvnDirect3DDevice& device, unsigned width, unsigned height,
                                       unsigned levels, uint32_t usage, TVNXD3DFORMAT format, uint32_t pool,
                                       TvnObjectUsage usage8);

    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC8* desc) override
    {
        return LevelDesc(0, level, desc);
    }
    HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT level, IDirect3DSurface8** out) override
    {
        return LevelSurface(0, level, out);
    }
    HRESULT STDMETHODCALLTYPE LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                       DWORD flags) override
    {
        return LockLevel(0, level, locked, rect, flags);
    }
    HRESULT STDMETHODCALLTYPE UnlockRect(UINT level) override { return UnlockLevel(0, level); }
    // Dirty regions are not tracked; the call fails for every rectangle, null included.
    HRESULT STDMETHODCALLTYPE AddDirtyRect(const RECT*) override { return D3DERR_INVALIDCALL; }

  private:
    using TvnDirect3DBaseTexture8::TvnDirect3DBaseTexture8;
};

// The cube texture passes the caller's D3DCUBEMAP_FACES value straight through as the face index
// of the shared helpers.
class TvnDirect3DCubeTexture8 final : public TvnDirect3DBaseTexture8<IDirect3DCubeTexture8>
{
  public:
    // Takes one edge length where the 2D Create takes a width and a height.
    static TvnDirect3DCubeTexture8* Create(TvnDirect3DDevice& device, unsigned edge, unsigned levels,
                                           uint32_t usage, TVNXD3DFORMAT format, uint32_t pool,
                                           TvnObjectUsage usage8);

    // The description is always read from face 0 at the given level, whatever face the caller has
    // in mind.
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC8* desc) override
    {
        return LevelDesc(0, level, desc);
    }
    HRESULT STDMETHODCALLTYPE GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level,
                                                IDirect3DSurface8** out) override
    {
        return LevelSurface(face, level, out);
    }
    HRESULT STDMETHODCALLTYPE LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked,
                                       const RECT* rect, DWORD flags) override
    {
        return LockLevel(face, level, locked, rect, flags);
    }
    HRESULT STDMETHODCALLTYPE UnlockRect(D3DCUBEMAP_FACES face, UINT level) override
    {
        return UnlockLevel(face, level);
    }
    HRESULT STDMETHODCALLTYPE AddDirtyRect(D3DCUBEMAP_FACES, const RECT*) override
    {
        return D3DERR_INVALIDCALL;
    }

  private:
    using TvnDirect3DBaseTexture8::TvnDirect3DBaseTexture8;
};

// The IDirect3DBaseTexture8 of a texture made by the Direct3D 8 device (null for none).
IDirect3DBaseTexture8* TvnBaseTexture8Of(TvnDirect3DTexture* texture);
// The texture behind an IDirect3DBaseTexture8 (null for none).
TvnDirect3DTexture* TvnTextureOf8(IDirect3DBaseTexture8* texture);
