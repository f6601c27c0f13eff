#include "Direct3D/Legacy/D3D7/TvnDirect3DTexture7.h"

#include "DirectDraw/TvnDirectDrawSurface7.h"

TvnDirect3DTexture7::TvnDirect3DTexture7(TvnDirect3DDevice& device, TvnDirectDrawSurface7& surface, unsigned width,
                                         unsigned height, unsigned levels, bool renderTarget, TvnObjectUsage usage)
    : TvnDirect3DTexture(device, D3DRTYPE_TEXTURE, width, height, 1, levels, renderTarget ? D3DUSAGE_RENDERTARGET : 0,
                         surface.GetFormat(), D3DPOOL_DEFAULT, usage),
      mSurface(&surface)
{
    // An internal hold: the surface's own reference on this texture goes with the surface's last external one.
    mSurface->InternalAddRef();
}

TvnDirect3DTexture7::~TvnDirect3DTexture7()
{
    mSurface->InternalRelease();
}

TvnDirect3DTexture7* TvnDirect3DTexture7::Create(TvnDirect3DDevice& device, TvnDirectDrawSurface7& surface,
                                                 unsigned width, unsigned height, unsigned levels, bool renderTarget,
                                                 TvnObjectUsage usage)
{
    auto* texture = new TvnDirect3DTexture7(device, surface, width, height, levels, renderTarget, usage);
    texture->AddRef();
    texture->InitSurfaces();
    return texture;
}

TvnDirect3DSurface* TvnDirect3DTexture7::CreateTextureSurface(unsigned width, unsigned height, unsigned, unsigned,
                                                              TvnObjectUsage usage)
{
    // The surface itself, a surface of its level chain, or a new surface of the asked size. The texture base
    // holds each level it is given.
    TvnDirectDrawSurface7* level = nullptr;
    if (mSurface->GetWidth() == width && mSurface->GetHeight() == height)
        level = mSurface;
    else
        level = mSurface->GetSurfaceFromChainOfSize(width, height);
    if (level != nullptr)
    {
        level->TvnDirect3DSurface::AddRef();
        return level;
    }
    DDSURFACEDESC2 desc = mSurface->GetDescription();
    desc.dwWidth = width;
    desc.dwHeight = height;
    desc.dwFlags |= DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwFlags &= ~DWORD(DDSD_MIPMAPCOUNT);
    if ((desc.dwFlags & DDSD_CAPS) != 0)
        desc.ddsCaps.dwCaps &= ~DWORD(DDSCAPS_PRIMARYSURFACE);
    return TvnDirectDrawSurface7::Create(mDevice, desc, usage);
}
