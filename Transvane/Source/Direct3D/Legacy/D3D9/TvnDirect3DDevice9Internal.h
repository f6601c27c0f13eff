/*
 * Turns the Direct3D 9 interface pointers the device receives back into the objects behind them,
 * giving null for a null pointer. TextureOf chooses its cast from GetType, so only 2D, cube and
 * volume textures map; any other resource type gives null.
 */
#pragma once

#include "Direct3D/Legacy/D3D9/TvnDirect3DCubeTexture9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DSurface9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DTexture9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DVolumeTexture9.h"

// Interface-to-core lookups shared by the device's files.

inline TvnDirect3DSurface9* SurfaceOf(IDirect3DSurface9* surface)
{
    return surface != nullptr ? TvnDirect3DSurface9::FromInterface(surface) : nullptr;
}

inline TvnDirect3DTexture* TextureOf(IDirect3DBaseTexture9* texture)
{
    if (texture == nullptr)
        return nullptr;
    switch (texture->GetType())
    {
        case D3DRTYPE_TEXTURE:
            return static_cast<TvnDirect3DTexture9*>(static_cast<IDirect3DTexture9*>(texture));
        case D3DRTYPE_CUBETEXTURE:
            return static_cast<TvnDirect3DCubeTexture9*>(static_cast<IDirect3DCubeTexture9*>(texture));
        case D3DRTYPE_VOLUMETEXTURE:
            return static_cast<TvnDirect3DVolumeTexture9*>(static_cast<IDirect3DVolumeTexture9*>(texture));
        default:
            return nullptr;
    }
}
