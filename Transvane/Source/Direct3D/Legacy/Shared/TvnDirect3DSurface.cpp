/*
 * Presents a Vodir3D texture as a Direct3D surface. A surface either owns its storage, which
 * InitSurface creates through CreateViews when there is no container, or uses one subresource of
 * its container texture's storage. GetStorage picks between the two, and views, locking and
 * multisample resolving all go through it. InitSurface fixes the format, pool, lockability, padded
 * size and sample count that GetTextureDescriptor turns into a Vodir3D descriptor. Lock and Unlock
 * map one subresource in pairs, while the reference-counting methods keep the container and device
 * alive as long as the surface is referenced.
 */
#include "Direct3D/Legacy/Shared/TvnDirect3DSurface.h"

#include "Core/Vodir3DHints.h"
#include "Core/Vodir3DPixelFormat.h"
#include "Cursors/CVodirCursor.h"
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DTexture.h"
#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXFormats.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DTexture.h"

#include <algorithm>
#include <cstring>

namespace PF = Vodir3DPixelFormat;

// A container supplies the resource type and storage format, so InitSurface keeps that format. A
// nonzero objectUsage makes the surface hold a device reference from the start, which Release
// gives back when the external count reaches 0.
TvnDirect3DSurface::TvnDirect3DSurface(TvnDirect3DDevice& device, unsigned subresource, uint32_t usage,
                                       TvnDirect3DTexture* container, TvnDirect3DSwapChain* swapChain,
                                       TvnObjectUsage objectUsage)
    : mDevice(device), mObjectUsage(objectUsage), mUsage(usage), mContainer(container), mSwapChain(swapChain),
      mSubresource(subresource)
{
    if (container != nullptr)
    {
        mResourceType = container->GetType();
        mStorageFormat = uint16_t(container->GetK3DFormat());
    }
    if (objectUsage != 0)
    {
        mDevice.AddRef();
        mHoldsDevice = true;
    }
}

TvnDirect3DSurface::TvnDirect3DSurface(TvnDirect3DDevice& device, const void* pixels, unsigned width, unsigned height,
                                       unsigned pitch, TVNXD3DFORMAT format)
    : TvnDirect3DSurface(device, 0, 0, nullptr, nullptr, 0)
{
    // The scratch pool makes the surface lockable, which the copy below needs.
    InitSurface(width, height, 1, 0, format, D3DPOOL_SCRATCH, 0, 0);
    // Depth-stencil formats and null pixels leave the surface uninitialised.
    if (TvnFormatIsDepthStencilBuffer(format) || pixels == nullptr)
        return;
    _TVNXLOCKED_BOX locked{};
    if (Lock(&locked, nullptr, 0) < 0)
    {
        // Lock leaves mLocked set when mapping returns null, so this Unlock clears it; when Lock
        // refused earlier, Unlock only returns an error.
        Unlock();
        return;
    }
    const TvnBlockSize block = GetBlockSize(format);
    const uint64_t rowBytes = GetBytesPerRowFromTvnFormat(format, mWidth);
    const uint64_t rows = (uint64_t(mHeight) + block.height - 1) / block.height;
    // The caller's rows cover its own size; this surface may be larger (minimum block sizes).
    const uint64_t sourceRowBytes = GetBytesPerRowFromTvnFormat(format, width);
    const uint64_t sourceRows = (uint64_t(height) + block.height - 1) / block.height;
    auto* to = static_cast<uint8_t*>(locked.pBits);
    const auto* from = static_cast<const uint8_t*>(pixels);
    // The copy covers the smaller of both sizes in block rows. For example, a 2x2 DXT source is
    // padded to a 4x4 surface: both sides have one block row, and each copy is the smaller row
    // size.
    for (uint64_t row = 0; row < std::min(rows, sourceRows); ++row)
        std::memcpy(to + row * uint64_t(locked.RowPitch), from + row * pitch, size_t(std::min(rowBytes, sourceRowBytes)));
    Unlock();
}

TvnDirect3DSurface::~TvnDirect3DSurface()
{
    // The cursor, views, resolved copy and owned storage are released in this order while the
    // device's context lock is held.
    StTvnContextLock lock(GetVodir3DDevice());
    mCursor.reset();
    mMainView.reset();
    mSRGBView.reset();
    mResolvedStorage.reset();
    mStorage.reset();
}

Vodir3DDevice* TvnDirect3DSurface::GetVodir3DDevice() const
{
    return mDevice.GetVodir3DDevice();
}

// Always returns true. The storage format is chosen only when no container set one: back buffers
// never take the sRGB variant, while other formats take it when the device supports sRGB for them.
// Any pool except the default pool, dynamic usage, and kNVCS all make the surface lockable.
bool TvnDirect3DSurface::InitSurface(unsigned width, unsigned height, unsigned depth, unsigned pitch,
                                     TVNXD3DFORMAT format, uint32_t pool, uint32_t multisampleType,
                                     uint32_t multisampleQuality)
{
    mFormat = format;
    if (mStorageFormat == 0)
        mStorageFormat = uint16_t((mUsage & kUsageBackBuffer) != 0
                                      ? mDevice.GetK3DFormat(format, false)
                                      : mDevice.GetK3DFormat(format, mDevice.IsSRGBTextureFormatSupported(format)));
    mPool = pool;
    if (pool != D3DPOOL_DEFAULT || (mUsage & D3DUSAGE_DYNAMIC) != 0 || format == TvnFormat::kNVCS)
        mUsage |= kUsageLockable;
    InitSquishFlags();

    // Minimum sizes of the block formats (square even where the block is not).
    unsigned minimum = 1;
    if (TvnFormat::IsDXT(format) || format == TvnFourCC("AS44"))
        minimum = 4;
    else if (format == TvnFormat::kPVR || format == TvnFourCC("AS85") || format == TvnFourCC("AS86") ||
             format == TvnFourCC("AS88"))
        minimum = 8;
    else if (format == TvnFourCC("AS54") || format == TvnFourCC("AS55"))
        minimum = 5;
    else if (format == TvnFourCC("AS65") || format == TvnFourCC("AS66"))
        minimum = 6;
    else if (format == TvnFourCC("ASa5") || format == TvnFourCC("ASa6") || format == TvnFourCC("ASa8") ||
             format == TvnFourCC("ASaa"))
        minimum = 10;
    else if (format == TvnFourCC("ASca") || format == TvnFourCC("AScc"))
        minimum = 12;
    // Sides are padded to the format's minimum: a 1x2 DXT surface becomes 4x4. Depth is at least
    // 1.
    mWidth = std::max(width, minimum);
    mHeight = std::max(height, minimum);
    mDepth = std::max(depth, 1u);

    mHasAlpha = DetermineHasAlphaFromFormat(format);
    mBytesPerBlock = GetBytesPerTexelBlockFromTvnFormat(format);
    mPitch = pitch != 0 ? pitch : unsigned(GetBytesPerRowFromTvnFormat(format, mWidth));
    // A multisample type of 0 gives one sample. Non-maskable gives (quality & 0xE) + 2, so quality
    // 3 means 4 samples and quality 0 means 2. Any other type is its own sample count.
    if (multisampleType == 0)
        mSampleCount = 1;
    else if (multisampleType == D3DMULTISAMPLE_NONMASKABLE)
        mSampleCount = (multisampleQuality & 0xE) + 2;
    else
        mSampleCount = multisampleType;
    // Surfaces with a container skip CreateViews here.
    if (mContainer == nullptr)
        CreateViews();
    return true;
}

// Builds the descriptor from pool, usage and container. Cube surfaces get an array size of 6. A
// mip count of 0 asks TvnMipCount for the full chain. The render-target rule for container-less
// default-pool surfaces matches CreateViews, which gives them a render-target view.
Vodir3DTextureDesc TvnDirect3DSurface::GetTextureDescriptor(unsigned width, unsigned height, unsigned depth,
                                                            unsigned mipLevels, unsigned sampleCount) const
{
    Vodir3DTextureDesc desc;
    const bool lockable = IsLockable();
    const bool isNull = mFormat == TvnFormat::kNULL;
    desc.arraySize = 1;
    if (mContainer != nullptr && mResourceType == D3DRTYPE_VOLUMETEXTURE)
        desc.type = Vodir3D::ResourceType::Texture3D;
    else if (mContainer != nullptr && mResourceType == D3DRTYPE_CUBETEXTURE)
    {
        desc.type = Vodir3D::ResourceType::TextureCube;
        desc.arraySize = 6;
    }
    else
        desc.type = sampleCount > 1 ? Vodir3D::ResourceType::Texture2DMS : Vodir3D::ResourceType::Texture2D;
    desc.mapAccess = lockable ? 3 : 0;
    if ((mPool == D3DPOOL_DEFAULT || mPool == D3DPOOL_MANAGED) && !isNull)
        desc.binding |= Vodir3D::kBindShaderResource;
    if ((mUsage & D3DUSAGE_DEPTHSTENCIL) != 0)
        desc.binding |= Vodir3D::kBindDepthStencil;
    if (((mUsage & D3DUSAGE_RENDERTARGET) != 0 && !isNull) ||
        (mContainer == nullptr && mPool == D3DPOOL_DEFAULT && (mUsage & D3DUSAGE_DEPTHSTENCIL) == 0))
        desc.binding |= Vodir3D::kBindRenderTarget;
    if (mPool == D3DPOOL_SYSTEMMEM || mPool == D3DPOOL_SCRATCH)
        desc.usage = lockable ? 7 : 6;
    else
        desc.usage = lockable ? 1 : (mUsage & D3DUSAGE_DYNAMIC) != 0 ? 3 : 6;
    if (mPool == D3DPOOL_SCRATCH || (mPool == D3DPOOL_SYSTEMMEM && mSystemMemoryAsScratch))
        desc.storageFlags = 0x50;
    else if (mPool == D3DPOOL_SYSTEMMEM)
        desc.storageFlags = 0x40;
    if (lockable)
        desc.storageFlags |= 6;
    if (mContainer != nullptr && mContainer->UsesClientStorage())
        desc.storageFlags |= 8;
    // A texture that binds neither as depth-stencil nor as render target, and that lacks flag 0x40
    // (set for the scratch and system-memory pools), gets flags 5 and sets the Metal storage-mode
    // hint.
    if ((desc.binding & (Vodir3D::kBindDepthStencil | Vodir3D::kBindRenderTarget)) == 0 &&
        (desc.storageFlags & 0x40) == 0)
    {
        Vodir3DHints::SetMetalStorageModeForUnmappableTextures(Vodir3DHints::MetalStorageModeHint(1));
        desc.storageFlags |= 5;
    }
    desc.width = width;
    desc.height = height;
    desc.depth = depth;
    desc.sampleCount = sampleCount;
    desc.mipCount = mipLevels != 0 ? mipLevels : TvnMipCount(width, height, 1);
    desc.format = mStorageFormat;
    if (mContainer != nullptr && (mContainer->GetUsage() & D3DUSAGE_AUTOGENMIPMAP) != 0)
        desc.flags |= Vodir3D::kTextureAutoGenerateMips;
    if (PF::IsSRGBFormat(Vodir3D::Format(mStorageFormat)))
        desc.flags |= Vodir3D::kTexturePixelFormatViews;
    // GetAndResetTransientTextureHint clears the hint, so only one descriptor becomes memoryless.
    // Such a texture loses its shader-resource binding.
    if (Vodir3DHints::GetAndResetTransientTextureHint())
    {
        desc.flags |= Vodir3D::kTextureMemoryless;
        desc.binding &= ~uint32_t(Vodir3D::kBindShaderResource);
    }
    return desc;
}

Vodir3DTexture* TvnDirect3DSurface::GetStorage() const
{
    return mContainer != nullptr ? mContainer->GetK3DTexture() : mStorage.get();
}

// Creates one mip of one slice with mSampleCount samples. Views made from the previous storage are
// reset before it is replaced. Back-buffer surfaces use CreateBackbufferTexture.
void TvnDirect3DSurface::CreateTextureStorage()
{
    Vodir3DDevice* device = GetVodir3DDevice();
    if (device == nullptr)
        return;
    StTvnContextLock lock(device);
    const Vodir3DTextureDesc desc = GetTextureDescriptor(mWidth, mHeight, 1, 1, mSampleCount);
    mMainView.reset();
    mSRGBView.reset();
    if ((mUsage & kUsageBackBuffer) != 0)
        mStorage = device->CreateBackbufferTexture(desc, nullptr);
    else
        mStorage = device->CreateTexture(desc, {}, false, nullptr);
}

namespace
{
// Splits the subresource into slice and mip: with 10 mips, subresource 23 gives slice 2 and mip 3.
// Cube storage is viewed as a single 2D face, and binding fills both binding and kind.
std::unique_ptr<Vodir3DResourceView> MakeView(Vodir3DTexture& storage, unsigned subresource, uint32_t binding,
                                              Vodir3D::Format format)
{
    const Vodir3DTextureDesc& desc = storage.GetDesc();
    const unsigned mips = std::max(desc.mipCount, 1u);
    Vodir3DResourceViewDesc view;
    view.first = subresource / mips;
    view.count = 1;
    view.firstMip = uint8_t(subresource % mips);
    view.mipCount = 1;
    view.binding = binding;
    view.kind = binding;
    view.type = desc.type == Vodir3D::ResourceType::TextureCube || desc.type == Vodir3D::ResourceType::TextureCubeArray
                    ? Vodir3D::ResourceType::Texture2D
                    : desc.type;
    view.SetFormat(format);
    return storage.CreateResourceView(view);
}
} // namespace

// kNULL surfaces create no storage. Depth-stencil surfaces get a depth view in the storage format.
// Non-null render targets, and container-less default-pool surfaces, get render-target views
// through InitRTV.
void TvnDirect3DSurface::CreateViews()
{
    Vodir3DDevice* device = GetVodir3DDevice();
    if (device == nullptr)
        return;
    StTvnContextLock lock(device);
    if (mFormat != TvnFormat::kNULL)
    {
        if (mContainer == nullptr)
            CreateTextureStorage();
        else
            mContainer->CreateK3DTexture();
    }
    Vodir3DTexture* storage = GetStorage();
    if ((mUsage & D3DUSAGE_DEPTHSTENCIL) != 0)
    {
        if (storage != nullptr)
            mMainView = MakeView(*storage, mSubresource, Vodir3D::kBindDepthStencil, storage->GetDesc().GetFormat());
    }
    else if ((mUsage & D3DUSAGE_RENDERTARGET) != 0 && mFormat != TvnFormat::kNULL)
        InitRTV();
    else if (mContainer == nullptr && mPool == D3DPOOL_DEFAULT)
        InitRTV();
}

void TvnDirect3DSurface::InitRTV()
{
    Vodir3DTexture* storage = GetStorage();
    if (mFormat == TvnFormat::kNULL || storage == nullptr)
        return;
    const Vodir3D::Format format = storage->GetDesc().GetFormat();
    mSRGBView.reset();
    // For sRGB storage, mSRGBView keeps the storage format and mMainView uses GetSRGBOpposite's
    // format; otherwise only mMainView is made.
    if (PF::IsSRGBFormat(format))
    {
        mSRGBView = MakeView(*storage, mSubresource, Vodir3D::kBindRenderTarget, format);
        mMainView = MakeView(*storage, mSubresource, Vodir3D::kBindRenderTarget, PF::GetSRGBOpposite(format));
    }
    else
        mMainView = MakeView(*storage, mSubresource, Vodir3D::kBindRenderTarget, format);
}

// Creates, on first call only, a single-sample texture with this surface's descriptor, and keeps
// it until the surface is destroyed.
Vodir3DTexture* TvnDirect3DSurface::CreateResolvedK3DTexture()
{
    if (!mResolvedStorage)
    {
        Vodir3DDevice* device = GetVodir3DDevice();
        if (device == nullptr)
            return nullptr;
        StTvnContextLock lock(device);
        mResolvedStorage = device->CreateTexture(GetTextureDescriptor(mWidth, mHeight, 1, 1, 1), {}, false, nullptr);
    }
    return mResolvedStorage.get();
}

// Single-sample surfaces, and surfaces without storage, return the storage directly. For
// multisampled ones the resolve target belongs to the container's face 0 level 0 surface when
// there is one, so sibling surfaces share it. Each call resolves this subresource into the same
// subresource index.
Vodir3DTexture* TvnDirect3DSurface::GetResolvedK3DTexture()
{
    Vodir3DTexture* storage = GetStorage();
    if (mSampleCount < 2 || storage == nullptr)
        return storage;
    TvnDirect3DSurface* owner = this;
    if (mContainer != nullptr && mContainer->GetFaceLevelSurface(0, 0) != nullptr)
        owner = mContainer->GetFaceLevelSurface(0, 0);
    Vodir3DTexture* resolved = owner->CreateResolvedK3DTexture();
    if (resolved == nullptr)
        return nullptr;
    StTvnContextLock lock(GetVodir3DDevice());
    resolved->ResolveSubresource(mSubresource, *storage, mSubresource, GetStorageFormat());
    return resolved;
}

// Refuses a null out, a surface that is not lockable, a second lock, and any depth-stencil format
// other than D16. A zero size maps the whole subresource.
HRESULT TvnDirect3DSurface::Lock(_TVNXLOCKED_BOX* out, const _TVNXBOX* box, unsigned flags)
{
    if (out == nullptr || !IsLockable() || mLocked)
        return D3DERR_INVALIDCALL;
    if (TvnFormatIsDepthStencilBuffer(mFormat) && mFormat != D3DFMT_D16)
        return D3DERR_INVALIDCALL;

    const TvnBlockSize block = GetBlockSize(mFormat);
    CVodirVector3<unsigned> offset(0, 0, 0);
    CVodirVector3<unsigned> size(0, 0, 0); // the whole sub-resource
    if (box != nullptr)
    {
        // Every edge inside the surface, in order, and the block-rounded region inside the aligned surface.
        unsigned alignedWidth, alignedHeight;
        GetBlockAlignedDimensions(alignedWidth, alignedHeight);
        if (box->Left > box->Right || box->Right > mWidth || box->Top > box->Bottom || box->Bottom > mHeight ||
            box->Front > box->Back || box->Back > mDepth)
            return D3DERR_INVALIDCALL;
        // A box smaller than a block widens to one block: a DXT box from 8 to 9 gets width 4, and
        // 8 + 4 must fit the aligned width. A zero-depth box maps one slice.
        const unsigned width = std::max(box->Right - box->Left, block.width);
        const unsigned height = std::max(box->Bottom - box->Top, block.height);
        const unsigned depth = box->Back - box->Front;
        if (uint64_t(box->Left) + width > alignedWidth || uint64_t(box->Top) + height > alignedHeight)
            return D3DERR_INVALIDCALL;
        const bool whole = box->Right - box->Left == mWidth && box->Bottom - box->Top == mHeight && depth == mDepth;
        if (!whole)
        {
            offset = CVodirVector3<unsigned>(box->Left, box->Top, box->Front);
            size = CVodirVector3<unsigned>(width, height, std::max(depth, 1u));
        }
    }

    uint32_t map = 0;
    // With no flags, or D3DLOCK_NOSYSLOCK alone, map stays 0; otherwise each listed flag adds its
    // own bit, with 0x20 mapping to 4.
    if ((flags & ~uint32_t(D3DLOCK_NOSYSLOCK)) != 0)
    {
        if ((flags & D3DLOCK_DISCARD) != 0)
            map |= 1;
        if ((flags & D3DLOCK_NOOVERWRITE) != 0)
            map |= 2;
        if ((flags & 0x20) != 0)
            map |= 4;
        if ((flags & D3DLOCK_READONLY) != 0)
            map |= 8;
        if ((flags & D3DLOCK_DONOTWAIT) != 0)
            map |= 0x10;
    }
    mLastMapFlags = map;

    void* pointer = nullptr;
    unsigned rowPitch = 0, slicePitch = 0;
    if (Vodir3DTexture* storage = GetStorage())
    {
        StTvnContextLock lock(GetVodir3DDevice());
        pointer = storage->MapBase(mSubresource, map, offset, size, rowPitch, slicePitch);
    }
    out->pBits = pointer;
    out->RowPitch = INT(rowPitch);
    out->SlicePitch = INT(slicePitch);
    // mLocked is set even when the pointer is null, so a failed Lock still needs Unlock.
    mLocked = true;
    return pointer != nullptr ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT TvnDirect3DSurface::Unlock()
{
    if (!mLocked)
        return D3DERR_INVALIDCALL;
    if (Vodir3DTexture* storage = GetStorage())
    {
        StTvnContextLock lock(GetVodir3DDevice());
        storage->UnmapBase(mSubresource);
    }
    mLocked = false;
    return D3D_OK;
}

// Raising the container's external count keeps the texture alive while the surface is referenced.
// The first external reference takes a device reference unless one is already held. The surface's
// own count is returned.
ULONG TvnDirect3DSurface::AddRef()
{
    if (mContainer != nullptr)
        mContainer->ExternalAddRef();
    const ULONG count = ExternalAddRef();
    if (count == 1 && !mHoldsDevice)
    {
        mDevice.AddRef();
        mHoldsDevice = true;
    }
    return count;
}

void TvnDirect3DSurface::InternalAddRefFor(const TvnDirect3DDevice& holder)
{
    // A device reference is taken only when the holder is another device; the owning device does
    // not count itself.
    if (&holder != &mDevice)
        mDevice.InternalAddRef();
    if (mContainer != nullptr)
        mContainer->InternalAddRef();
    InternalAddRef();
}

void TvnDirect3DSurface::InternalReleaseFor(const TvnDirect3DDevice& holder)
{
    // The container and the other device are copied before InternalRelease, because that call can
    // destroy the surface; no member is touched afterwards.
    TvnDirect3DTexture* container = mContainer;
    TvnDirect3DDevice* maker = &holder != &mDevice ? &mDevice : nullptr;
    InternalRelease(); // may end the surface
    if (container != nullptr)
        container->InternalRelease();
    if (maker != nullptr)
        maker->InternalRelease();
}

ULONG TvnDirect3DSurface::Release()
{
    TvnDirect3DTexture* container = mContainer;
    TvnDirect3DDevice& device = mDevice;
    // The temporary internal reference keeps the surface alive while mHoldsDevice is updated. The
    // final InternalRelease may destroy it, which is why the container and device were copied into
    // locals. Releasing the container balances AddRef, and the device is released only when the
    // external count reaches 0 while one was held.
    InternalAddRef();
    const ULONG count = ExternalRelease();
    bool dropDevice = false;
    if (count == 0 && mHoldsDevice)
    {
        mHoldsDevice = false;
        dropDevice = true;
    }
    InternalRelease(); // may end the surface
    if (container != nullptr)
        container->Release();
    if (dropDevice)
        device.Release();
    return count;
}
