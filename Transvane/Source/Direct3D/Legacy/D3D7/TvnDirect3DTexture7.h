#pragma once

#include "Direct3D/Legacy/Shared/TvnDirect3DTexture.h"

class TvnDirectDrawSurface7;

// The Direct3D texture behind a DirectDraw surface set as a Direct3D 7 texture: its levels are the surface
// and the surfaces of its level chain. It has no COM face of its own; it holds the surface internally.
class TvnDirect3DTexture7 final : public TvnDirect3DTexture
{
  public:
    // One reference; the levels are set up.
    static TvnDirect3DTexture7* Create(TvnDirect3DDevice& device, TvnDirectDrawSurface7& surface,
                                       unsigned width, unsigned height, unsigned levels, bool renderTarget,
                                       TvnObjectUsage usage);

    TvnDirect3DSurface* CreateTextureSurface(unsigned width, unsigned height, unsigned depth, unsigned index,
                                             TvnObjectUsage usage) override;
    TvnDirect3DTexture* CreateTextureDuplicate() override { return nullptr; }
    TvnDirectDrawSurface7& GetSurface() const { return *mSurface; }
    // The levels are surfaces with storage of their own: their pixels are copied into the texture's.
    void RefreshFromSurfaces();

  private:
    TvnDirect3DTexture7(TvnDirect3DDevice& device, TvnDirectDrawSurface7& surface, unsigned width,
                        unsigned height, unsigned levels, bool renderTarget, TvnObjectUsage usage);
    ~TvnDirect3DTexture7() override;

    TvnDirectDrawSurface7* mSurface;
};
