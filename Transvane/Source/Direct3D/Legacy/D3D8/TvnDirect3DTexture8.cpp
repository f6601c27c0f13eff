/*
 * Implements the template methods shared by Direct3D 8 2D and cube textures, both built on the
 * shared texture. Each mip level is a Direct3D 8 surface made by CreateTextureSurface. The level
 * methods fetch that surface with Level and forward to it, failing with D3DERR_INVALIDCALL when it
 * is null. The Create functions return textures holding one reference with their surfaces set up.
 * Two helpers convert between the shared texture pointer and the Direct3D 8 base-texture
 * interface, choosing the cast from GetType.
 */
#include "Direct3D/Legacy/D3D8/TvnDirect3DTexture8.h"

#include "Direct3D/Legacy/D3D8/TvnDirect3DDevice8.h"
#include "Direct3D/Legacy/Shared/TvnThreadOwnership.h"

template <class Interface> HRESULT TvnDirect3DBaseTexture8<Interface>::GetDevice(IDirect3DDevice8** device)
{
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    // A null device interface is written out as null with D3D_OK.
    IDirect3DDevice8* interface = TvnDirect3DDevice8::InterfaceOf(mDevice);
    if (interface != nullptr)
        interface->AddRef();
    *device = interface;
    return D3D_OK;
}

template <class Interface>
TvnDirect3DSurface* TvnDirect3DBaseTexture8<Interface>::CreateTextureSurface(unsigned width, unsigned height,
                                                                             unsigned, unsigned index,
                                                                             TvnObjectUsage usage)
{
    // Every level gets the texture's format, usage and pool, with no multisampling. The unnamed
    // third parameter is unused.
    const D3DSURFACE_DESC8 desc{
        D3DFORMAT(mFormat), D3DRTYPE_SURFACE, mUsage, D3DPOOL(mPool), 0, D3DMULTISAMPLE_NONE, width, height};
    // The texture is passed as the surface's container and no swap chain is given; the surface
    // comes back holding one reference.
    return TvnDirect3DSurface8::Create(mDevice, desc, index, this, nullptr, usage, false);
}

template <class Interface>
HRESULT TvnDirect3DBaseTexture8<Interface>::LevelDesc(unsigned face, unsigned level,
                                                      D3DSURFACE_DESC8* desc) const
{
    TvnDirect3DSurface8* surface = Level(face, level);
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    // GetDesc applies its usage mask and null check to `desc`.
    return surface->GetDesc(desc);
}

template <class Interface>
HRESULT TvnDirect3DBaseTexture8<Interface>::LevelSurface(unsigned face, unsigned level,
                                                         IDirect3DSurface8** out) const
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    TvnDirect3DSurface8* surface = Level(face, level);
    // A missing level is returned as null with D3D_OK, not as an error.
    if (surface != nullptr)
        surface->AddRef();
    *out = surface;
    return D3D_OK;
}

template <class Interface>
HRESULT TvnDirect3DBaseTexture8<Interface>::LockLevel(unsigned face, unsigned level, D3DLOCKED_RECT* locked,
                                                      const RECT* rect, DWORD flags) const
{
    TvnDirect3DSurface8* surface = Level(face, level);
    return surface != nullptr ? surface->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
}

template <class Interface>
HRESULT TvnDirect3DBaseTexture8<Interface>::UnlockLevel(unsigned face, unsigned level) const
{
    TvnDirect3DSurface8* surface = Level(face, level);
    return surface != nullptr ? surface->UnlockRect() : D3DERR_INVALIDCALL;
}

// Explicit instantiations, so the template members defined in this file exist for both interfaces.
template class TvnDirect3DBaseTexture8<IDirect3DTexture8>;
template class TvnDirect3DBaseTexture8<IDirect3DCubeTexture8>;

TvnDirect3DTexture8* TvnDirect3DTexture8::Create(TvnDirect3DDevice& device, unsigned width, unsigned height,
                                                 unsigned levels, uint32_t usage, TVNXD3DFORMAT format,
                                                 uint32_t pool, TvnObjectUsage usage8)
{
    // Depth is 1 for a 2D texture.
    auto* texture = new TvnDirect3DTexture8(device, D3DRTYPE_TEXTURE, width, height, 1, levels, usage, format,
                                            pool, usage8);
    // The reference is taken before InitSurfaces builds the levels, so the texture returned holds
    // one reference.
    texture->TvnDirect3DTexture::AddRef();
    texture->InitSurfaces();
    return texture;
}

TvnDirect3DCubeTexture8* TvnDirect3DCubeTexture8::Create(TvnDirect3DDevice& device, unsigned edge,
                                                         unsigned levels, uint32_t usage,
                                                         TVNXD3DFORMAT format, uint32_t pool,
                                                         TvnObjectUsage usage8)
{
    // A cube passes its edge length as both width and height.
    auto* texture = new TvnDirect3DCubeTexture8(device, D3DRTYPE_CUBETEXTURE, edge, edge, 1, levels, usage,
                                                format, pool, usage8);
    texture->TvnDirect3DTexture::AddRef();
    texture->InitSurfaces();
    return texture;
}

IDirect3DBaseTexture8* TvnBaseTexture8Of(TvnDirect3DTexture* texture)
{
    if (texture == nullptr)
        return nullptr;
    // The cast must go to the concrete class so the right interface subobject is returned; any
    // type other than a cube is treated as a 2D texture.
    if (texture->GetType() == D3DRTYPE_CUBETEXTURE)
        return static_cast<TvnDirect3DCubeTexture8*>(texture);
    return static_cast<TvnDirect3DTexture8*>(texture);
}

TvnDirect3DTexture* TvnTextureOf8(IDirect3DBaseTexture8* texture)
{
    if (texture == nullptr)
        return nullptr;
    if (texture->GetType() == D3DRTYPE_CUBETEXTURE)
        return static_cast<TvnDirect3DCubeTexture8*>(static_cast<IDirect3DCubeTexture8*>(texture));
    // Going through the concrete interface first gives the correct pointer adjustment back to the
    // shared texture.
    return static_cast<TvnDirect3DTexture8*>(static_cast<IDirect3DTexture8*>(texture));
}
