#pragma once

#include <d3d9.h>

#include "COM/CBrixIUnknown.h"
#include "Core/Vodir3DFormat.h"
#include "Direct3D/Legacy/Core/TvnForeignBindings.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DSurface.h"
#include "Direct3D/Shared/TvnD3DPrivateData.h"

#include <memory>
#include <string>
#include <vector>

// The shared base of every 2D, cube and volume texture: one 3D-layer texture with its shader views and one
// surface per face and level; level counts, client storage, sRGB views and the mirror that draws read while
// the texture is also being rendered to.
class TvnDirect3DTexture : public TvnD3DPrivateData, public CBrixIUnknownMTNoCS
{
  public:
    TvnDirect3DTexture(TvnDirect3DDevice& device, uint32_t type, unsigned width, unsigned height, unsigned depth,
                       unsigned levels, uint32_t usage, TVNXD3DFORMAT format, uint32_t pool,
                       TvnObjectUsage objectUsage);
    ~TvnDirect3DTexture() override;

    // The front end's own level object (one creation reference).
    virtual TvnDirect3DSurface* CreateTextureSurface(unsigned width, unsigned height, unsigned depth, unsigned index,
                                                     TvnObjectUsage usage) = 0;
    // A texture of the same description, filled with this one's contents.
    virtual TvnDirect3DTexture* CreateTextureDuplicate() = 0;

    // D3D_OK when a texture of this type, size and level count fits the device: no more levels than the whole
    // chain down to 1x1x1 (0 asks for the chain) and no side above the device's limit (a limit of 0 is not
    // known and not applied); D3DERR_INVALIDCALL otherwise.
    static HRESULT ValidateExtent(const D3DCAPS9& caps, uint32_t type, unsigned width, unsigned height,
                                  unsigned depth, unsigned levels);

    void InitClientStorage();
    void InitSurfaces();
    void CreateK3DTexture();
    void CreateViews();

    TvnDirect3DSurface* GetFaceLevelSurface(unsigned face, unsigned level) const;
    // Clamped to the last level; returns the previous LOD.
    unsigned SetLOD(unsigned lod);
    unsigned GetLOD() const { return mLOD; }
    TvnDirect3DTexture* GetTextureMirror();
    void SetTextureMirrorDirty() { mMirrorDirty = true; }
    bool IsTextureMirrorDirty() const { return mMirrorDirty; }

    ULONG AddRef() { return ExternalAddRef(); }
    ULONG Release();

    TvnDirect3DDevice& GetDevice() const { return mDevice; }
    // The other cores that bind the texture (the Direct3D 7 devices of one object share their textures).
    TvnForeignBindings& GetForeignBindings() { return mForeignBindings; }
    uint32_t GetType() const { return mType; }
    uint32_t GetUsage() const { return mUsage; }
    TVNXD3DFORMAT GetFormat() const { return mFormat; }
    uint32_t GetPool() const { return mPool; }
    unsigned GetWidth() const { return mWidth; }
    unsigned GetHeight() const { return mHeight; }
    unsigned GetDepth() const { return mDepthSize; }
    unsigned GetLevelCount() const { return mLevels; }
    unsigned GetFaceCount() const { return mFaces; }
    bool UsesClientStorage() const { return mClientStorage; }
    bool IsDepthFormat() const { return mDepthFormat; }
    Vodir3DTexture* GetK3DTexture() const { return mTexture.get(); }
    Vodir3D::Format GetK3DFormat() const { return mK3DFormat; }
    Vodir3DResourceView* GetDefaultView() const { return mDefaultView.get(); }
    Vodir3DResourceView* GetSRGBView() const { return mSRGBView.get(); }
    const std::string& GetDebugName() const { return mDebugName; }

  protected:
    uint32_t mType;
    uint32_t mUsage;
    TVNXD3DFORMAT mFormat;
    uint32_t mPool;
    std::string mDebugName;
    TvnDirect3DDevice& mDevice;
    TvnObjectUsage mObjectUsage;
    bool mHoldsDevice = false;
    unsigned mWidth;
    unsigned mHeight;
    unsigned mDepthSize;
    std::unique_ptr<Vodir3DTexture> mTexture;
    Vodir3D::Format mK3DFormat;
    std::unique_ptr<Vodir3DResourceView> mDefaultView;
    std::unique_ptr<Vodir3DResourceView> mSRGBView;
    unsigned mLevels;
    unsigned mFaces;
    unsigned mLOD = 0;
    bool mLODPending = false;
    std::vector<TvnDirect3DSurface*> mSurfaces;
    bool mClientStorage = false;
    bool mDepthFormat = false;
    TvnDirect3DTexture* mMirror = nullptr;
    bool mMirrorDirty = false;
    TvnForeignBindings mForeignBindings;
};
