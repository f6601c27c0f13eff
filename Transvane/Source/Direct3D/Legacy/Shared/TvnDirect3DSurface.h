#pragma once

#include <d3d9.h>

#include "COM/CBrixIUnknown.h"
#include "Core/Vodir3DFormat.h"
#include "Device/Vodir3DResourceDesc.h"
#include "Direct3D/Legacy/Shared/TvnContextLock.h"
#include "Direct3D/Legacy/Shared/TvnFormat.h"
#include "Direct3D/Shared/TvnD3DPrivateData.h"
#include "Images/CImageBuffer.h"
#include "Images/CImageFilter.h"
#include "NGeometry.h"

#include <memory>
#include <vector>

class CVodirCursor;
class TvnDirect3DDevice;
class TvnDirect3DSwapChain;
class TvnDirect3DTexture;
class Vodir3DDevice;
class Vodir3DResourceView;
class Vodir3DTexture;

using _TVNXLOCKED_BOX = D3DLOCKED_BOX;
using _TVNXBOX = D3DBOX;
// 0: made by the translation layer for itself; nonzero: made for the application (holds a device reference).
using TvnObjectUsage = uint32_t;
constexpr TvnObjectUsage kApplicationObject = 1;

struct TvnBlockSize
{
    unsigned width = 1;
    unsigned height = 1;
};

// The one surface behind every Direct3D surface, texture level, back buffer and depth buffer: its storage in
// the 3D layer (a texture of its own or one sub-resource of its container's), its views, CPU access through
// Lock and Unlock, and the CPU copies, fills and DXT coding over them.
class TvnDirect3DSurface : public TvnD3DPrivateData, public CBrixIUnknownMTNoCS
{
  public:
    static constexpr uint32_t kUsageBackBuffer = 0x40000000;
    static constexpr uint32_t kUsageLockable = 0x80000000;

    TvnDirect3DSurface(TvnDirect3DDevice& device, unsigned subresource, uint32_t usage, TvnDirect3DTexture* container,
                       TvnDirect3DSwapChain* swapChain, TvnObjectUsage objectUsage);
    // A scratch surface holding a copy of caller pixels.
    TvnDirect3DSurface(TvnDirect3DDevice& device, const void* pixels, unsigned width, unsigned height,
                       unsigned pitch, TVNXD3DFORMAT format);
    ~TvnDirect3DSurface() override;

    bool InitSurface(unsigned width, unsigned height, unsigned depth, unsigned pitch, TVNXD3DFORMAT format,
                     uint32_t pool, uint32_t multisampleType, uint32_t multisampleQuality);
    static HRESULT ValidateCreationParams(unsigned width, unsigned height, unsigned depth, TVNXD3DFORMAT format);

    HRESULT Lock(_TVNXLOCKED_BOX* out, const _TVNXBOX* box, unsigned flags);
    HRESULT Unlock();
    ULONG AddRef();
    ULONG Release();
    // An internal reference that a core, or an object of a core, holds on the surface and its container.
    // While another core than its own holds it, the surface holds its own core too: it reads that core's 3D
    // device to its end. (Its own core's holds do not, or the core would hold itself.)
    void InternalAddRefFor(const TvnDirect3DDevice& holder);
    // Gives such a reference back: the surface, its container and then its core may end here.
    void InternalReleaseFor(const TvnDirect3DDevice& holder);

    Vodir3DTextureDesc GetTextureDescriptor(unsigned width, unsigned height, unsigned depth, unsigned mipLevels,
                                            unsigned sampleCount) const;
    void CreateViews();
    void InitRTV();
    void CreateTextureStorage();
    // The texture holding this surface's pixels: its own, or the container's.
    Vodir3DTexture* GetStorage() const;
    Vodir3DTexture* GetResolvedK3DTexture();
    Vodir3DTexture* CreateResolvedK3DTexture();

    // Copies, fills and read-back.
    bool CopySurfaceFromSurface(TvnDirect3DSurface& source, const RECT* sourceRect, const RECT* destRect,
                                IFOperation operation);
    bool CopySurfaceFromSurfaceFast(TvnDirect3DSurface& source, const RECT* sourceRect, const RECT* destRect,
                                    IFOperation operation);
    bool CopySurfaceFromSurfaceLock(TvnDirect3DSurface& source, const RECT* sourceRect, const RECT* destRect,
                                    IFOperation operation);
    bool CopySurfaceFromMemory(const unsigned char* pixels, unsigned width, unsigned height, unsigned pitch,
                               TVNXD3DFORMAT format, const RECT* sourceRect, const RECT* destRect,
                               IFOperation operation);
    // False only when the surface memory could not be locked.
    bool ClearSurfaceRectToColor(const RECT* rect, unsigned char a, unsigned char r, unsigned char g, unsigned char b,
                                 bool useSRGBView);
    void SetSurfaceRectAlphaOfColor(const RECT* rect, unsigned char a, unsigned char r, unsigned char g,
                                    unsigned char b, bool allPixels);
    CImageBuffer* GetImageBuffer();
    void UpdateImageBuffer();
    void DecompressImage();
    std::shared_ptr<CVodirCursor> GetSurfaceAsCursor(const NPointT<float>& hotSpot);
    void InitSquishFlags();

    // Format classes and sizes.
    static TvnBlockSize GetBlockSize(TVNXD3DFORMAT format);
    static unsigned GetBytesPerTexelBlockFromTvnFormat(TVNXD3DFORMAT format);
    static uint64_t GetBytesPerRowFromTvnFormat(TVNXD3DFORMAT format, unsigned width);
    static uint64_t GetBytesPerSliceFromTvnFormat(TVNXD3DFORMAT format, unsigned width, unsigned height);
    static bool TvnFormatIsCompressed(TVNXD3DFORMAT format);
    static bool TvnFormatIsDXTCompressed(TVNXD3DFORMAT format) { return TvnFormat::IsDXT(format); }
    static bool TvnFormatIsDepthStencilBuffer(TVNXD3DFORMAT format);
    static bool TvnFormatIsNonlockableDepthStencil(TVNXD3DFORMAT format);
    static bool TvnFormatIsLockable(TVNXD3DFORMAT format) { return !TvnFormatIsNonlockableDepthStencil(format); }
    static unsigned GetColorBitsFromTvnFormat(TVNXD3DFORMAT format);
    static unsigned GetDepthBitsFromTvnFormat(TVNXD3DFORMAT format);
    static unsigned GetStencilBitsFromTvnFormat(TVNXD3DFORMAT format);
    static bool DetermineHasAlphaFromFormat(TVNXD3DFORMAT format);
    static TVNXD3DFORMAT TvnFormatFromIBPixelFormat(uint32_t format);

    uint64_t GetSurfaceStorageSize() const;
    void GetBlockAlignedDimensions(unsigned& width, unsigned& height) const;

    TvnDirect3DDevice& GetDevice() const { return mDevice; }
    Vodir3DDevice* GetVodir3DDevice() const;
    TVNXD3DFORMAT GetFormat() const { return mFormat; }
    uint32_t GetUsage() const { return mUsage; }
    uint32_t GetPool() const { return mPool; }
    uint32_t GetResourceType() const { return mResourceType; }
    Vodir3D::Format GetStorageFormat() const { return Vodir3D::Format(mStorageFormat); }
    unsigned GetSampleCount() const { return mSampleCount; }
    unsigned GetWidth() const { return mWidth; }
    unsigned GetHeight() const { return mHeight; }
    unsigned GetDepth() const { return mDepth; }
    unsigned GetPitch() const { return mPitch; }
    unsigned GetSubresource() const { return mSubresource; }
    bool HasAlpha() const { return mHasAlpha; }
    bool IsLocked() const { return mLocked; }
    bool IsLockable() const { return (mUsage & kUsageLockable) != 0; }
    uint32_t GetSquishFlags() const { return mSquishFlags; }
    TvnDirect3DTexture* GetContainer() const { return mContainer; }
    TvnDirect3DSwapChain* GetSwapChain() const { return mSwapChain; }
    Vodir3DResourceView* GetMainView() const { return mMainView.get(); }
    Vodir3DResourceView* GetSRGBView() const { return mSRGBView.get(); }
    void SetSystemMemoryAsScratch(bool value) { mSystemMemoryAsScratch = value; }
    // Scratch storage (and system memory kept as scratch) that only the CPU reaches.
    bool IsCPUOnly() const
    {
        return mPool == D3DPOOL_SCRATCH || (mPool == D3DPOOL_SYSTEMMEM && mSystemMemoryAsScratch);
    }
    // The map flags of the last Lock (tests read what reached the 3D layer).
    uint32_t GetLastMapFlags() const { return mLastMapFlags; }

  protected:
    TvnDirect3DDevice& mDevice;
    TvnObjectUsage mObjectUsage;
    TVNXD3DFORMAT mFormat = 0;
    uint32_t mUsage = 0;
    uint32_t mPool = 0;
    uint32_t mResourceType = 1;
    uint16_t mStorageFormat = 0;
    uint32_t mSampleCount = 1;
    TvnDirect3DTexture* mContainer;
    std::unique_ptr<Vodir3DTexture> mStorage;
    std::unique_ptr<Vodir3DTexture> mResolvedStorage;
    std::unique_ptr<Vodir3DResourceView> mMainView;
    std::unique_ptr<Vodir3DResourceView> mSRGBView;
    TvnDirect3DSwapChain* mSwapChain;
    unsigned mWidth = 0;
    unsigned mHeight = 0;
    unsigned mDepth = 0;
    unsigned mSubresource;
    unsigned mPitch = 0;
    unsigned mBytesPerBlock = 0;
    bool mHasAlpha = false;
    bool mLocked = false;
    uint32_t mSquishFlags = 0;
    std::vector<uint8_t> mPixelCopy;
    CImageBuffer mImageBuffer;
    bool mImageBufferValid = false;
    bool mSystemMemoryAsScratch = false;
    bool mHoldsDevice = false;
    std::shared_ptr<CVodirCursor> mCursor;
    uint32_t mLastMapFlags = 0;

  private:
    bool EnsurePixelCopy();
};
