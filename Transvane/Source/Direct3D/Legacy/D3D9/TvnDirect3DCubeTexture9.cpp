/*
 * Implements the Direct3D 9 cube texture. Create builds the texture with the edge length as both
 * width and height, takes the caller's reference and then builds the surfaces, which come back
 * through CreateTextureSurface. The per-face, per-level methods take device ownership, find the
 * surface with GetFaceLevelSurface and forward to the TvnDirect3DSurface9; a face or level without
 * a surface fails with D3DERR_INVALIDCALL, except in GetCubeMapSurface.
 */
#include "Direct3D/Legacy/D3D9/TvnDirect3DCubeTexture9.h"

#include "Direct3D/Legacy/D3D9/TvnDirect3DSurface9.h"

TvnDirect3DCubeTexture9* TvnDirect3DCubeTexture9::Create(TvnDirect3DDevice& device, unsigned edgeLength,
                                                         unsigned levels, uint32_t usage, TVNXD3DFORMAT format,
                                                         uint32_t pool, TvnObjectUsage objectUsage)
{
    auto* texture = new TvnDirect3DCubeTexture9(device, D3DRTYPE_CUBETEXTURE, edgeLength, edgeLength, 1, levels, usage,
                                                format, pool, objectUsage);
    // The caller's reference is taken before InitSurfaces, which builds the surface of each face
    // and level through CreateTextureSurface.
    texture->TvnDirect3DTexture::AddRef();
    texture->InitSurfaces();
    return texture;
}

// Depth is ignored; each surface gets the texture's format, usage and pool, no multisampling, and
// the texture as its container.
TvnDirect3DSurface* TvnDirect3DCubeTexture9::CreateTextureSurface(unsigned width, unsigned height, unsigned,
                                                                  unsigned index, TvnObjectUsage usage)
{
    const D3DSURFACE_DESC desc{D3DFORMAT(mFormat), D3DRTYPE_SURFACE, mUsage, D3DPOOL(mPool), D3DMULTISAMPLE_NONE, 0,
                               width, height};
    return TvnDirect3DSurface9::Create(mDevice, desc, index, this, nullptr, usage);
}

TvnDirect3DTexture* TvnDirect3DCubeTexture9::CreateTextureDuplicate()
{
    // mWidth serves as the edge length; the copy is made with object usage 0, then the device
    // copies this texture's contents into it.
    TvnDirect3DCubeTexture9* duplicate = Create(mDevice, mWidth, mLevels, mUsage, mFormat, mPool, 0);
    mDevice.CopyTexture(*this, *duplicate);
    return duplicate;
}

HRESULT TvnDirect3DCubeTexture9::QueryInterface(REFIID riid, void** out)
{
    return QueryTexture(this, riid, out, IID_IDirect3DCubeTexture9);
}

HRESULT TvnDirect3DCubeTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    TvnThreadOwnership ownership(mDevice);
    // The description is always read from face 0 at the given level.
    auto* surface = static_cast<TvnDirect3DSurface9*>(GetFaceLevelSurface(0, level));
    return surface != nullptr ? surface->GetDesc(desc) : D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DCubeTexture9::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** out)
{
    TvnThreadOwnership ownership(mDevice);
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    auto* surface = static_cast<TvnDirect3DSurface9*>(GetFaceLevelSurface(unsigned(face), level));
    // A missing face or level still returns D3D_OK, with *out set to null.
    if (surface != nullptr)
        surface->AddRef();
    *out = surface;
    return D3D_OK;
}

HRESULT TvnDirect3DCubeTexture9::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked,
                                          const RECT* rect, DWORD flags)
{
    TvnThreadOwnership ownership(mDevice);
    auto* surface = static_cast<TvnDirect3DSurface9*>(GetFaceLevelSurface(unsigned(face), level));
    return surface != nullptr ? surface->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DCubeTexture9::UnlockRect(D3DCUBEMAP_FACES face, UINT level)
{
    TvnThreadOwnership ownership(mDevice);
    auto* surface = static_cast<TvnDirect3DSurface9*>(GetFaceLevelSurface(unsigned(face), level));
    return surface != nullptr ? surface->UnlockRect() : D3DERR_INVALIDCALL;
}
