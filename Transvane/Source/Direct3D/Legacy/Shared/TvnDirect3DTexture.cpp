/*
 * Implements a texture as a grid of per-face, per-level surfaces backed by one 3D-device texture
 * plus shader-resource views. The constructor settles client storage, the debug name and the
 * device format. InitSurfaces then sizes the level chain, creates the surfaces, creates the device
 * texture and finally the surfaces' views, in that order. A level-of-detail request made before
 * the device texture exists is stored and applied when it is created. A lazily created mirror
 * duplicate is recopied only when marked dirty, and Release ties the optional device reference to
 * the last external reference.
 */
#include "Direct3D/Legacy/Shared/TvnDirect3DTexture.h"

#include "Core/Vodir3DPixelFormat.h"
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DTexture.h"
#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"
#include "Direct3D/Legacy/D3D9/TvnSystem.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXFormats.h"
#include "Direct3D/Shared/TvnD3DConfigRegistry.h"

#include <algorithm>
#include <mutex>

namespace PF = Vodir3DPixelFormat;

namespace
{
// These are registry switches; texture pools only get client storage when both are on.
struct StorageSwitches
{
    bool clientStorage = true;
    bool poolStorage = false;
};

const StorageSwitches& Switches()
{
    static StorageSwitches sSwitches;
    static std::once_flag sOnce;
    // The registry is read once per process, and call_once makes the first read safe across
    // threads.
    std::call_once(sOnce,
                   []
                   {
                       if (TvnD3DConfigRegistry::Has("EnableTextureClientStorage"))
                           sSwitches.clientStorage = TvnD3DConfigRegistry::GetBoolean("EnableTextureClientStorage");
                       sSwitches.poolStorage = TvnD3DConfigRegistry::GetBoolean("EnableTexturePoolStorage");
                   });
    return sSwitches;
}
} // namespace

TvnDirect3DTexture::TvnDirect3DTexture(TvnDirect3DDevice& device, uint32_t type, unsigned width, unsigned height,
                                       unsigned depth, unsigned levels, uint32_t usage, TVNXD3DFORMAT format,
                                       uint32_t pool, TvnObjectUsage objectUsage)
    : mType(type), mUsage(usage), mFormat(format), mPool(pool), mDevice(device), mObjectUsage(objectUsage),
      mWidth(width), mHeight(height), mDepthSize(depth), mLevels(levels),
      mFaces(type == D3DRTYPE_CUBETEXTURE ? 6 : 1)
{
    // A nonzero object usage makes the texture hold a device reference. mHoldsDevice lets Release
    // drop it exactly once.
    if (objectUsage != 0)
    {
        mDevice.AddRef();
        mHoldsDevice = true;
    }
    InitClientStorage();
    if (const char* name = TvnGetTextureNameHint())
        mDebugName = name;
    // The name hint is cleared after reading so that it names only this texture.
    TvnSetTextureNameHint(nullptr);
    // The device format is chosen with the format's sRGB support taken into account.
    mK3DFormat = mDevice.GetK3DFormat(format, mDevice.IsSRGBTextureFormatSupported(format));
    mDepthFormat = D3DFormatIsDepthShadow(format);
}

TvnDirect3DTexture::~TvnDirect3DTexture()
{
    // No core keeps the texture in a slot: the other cores that bind it first, each under its slot lock.
    mForeignBindings.ObjectEnds([this](TvnDirect3DDevice& core)
                                { core.ForeignTextureIsBeingDestroyed(this); });
    // The owning device is told after the foreign cores are.
    mDevice.TextureIsBeingDestroyed(this);
    for (TvnDirect3DSurface*& surface : mSurfaces)
        if (surface != nullptr)
        {
            TvnDirect3DSurface* dying = surface;
            // The slot is emptied before the release, so any reentry sees null rather than a dying
            // surface.
            surface = nullptr;
            dying->InternalRelease();
        }
    {
        StTvnContextLock lock(mDevice.GetVodir3DDevice());
        // The views are dropped before the texture they view, all under the device's context lock.
        mDefaultView.reset();
        mSRGBView.reset();
        mTexture.reset();
    }
    if (mMirror != nullptr)
        mMirror->Release();
}

void TvnDirect3DTexture::InitClientStorage()
{
    // The engine's one-shot request serves the next texture only.
    if (TvnSystem::IsEngineHintOn(TvnSystem::kHintClientStorage))
    {
        TvnSystem::SetEngineHints(TvnSystem::kHintClientStorage, false);
        mClientStorage = true;
        return;
    }
    const StorageSwitches& switches = Switches();
    // Both switches must be on for pool-based client storage.
    if (!switches.clientStorage || !switches.poolStorage)
        return;
    // The managed through scratch pools always get client storage.
    if (mPool >= D3DPOOL_MANAGED && mPool <= D3DPOOL_SCRATCH)
        mClientStorage = true;
    else if (mPool == D3DPOOL_DEFAULT)
        mClientStorage = !TvnDirect3DSurface::TvnFormatIsCompressed(mFormat) && (mUsage & 0x203) == 0;
}

HRESULT TvnDirect3DTexture::ValidateExtent(const D3DCAPS9& caps, uint32_t type, unsigned width, unsigned height,
                                           unsigned depth, unsigned levels)
{
    const bool volume = type == D3DRTYPE_VOLUMETEXTURE;
    const unsigned widthLimit = volume ? caps.MaxVolumeExtent : caps.MaxTextureWidth;
    const unsigned heightLimit = volume ? caps.MaxVolumeExtent : caps.MaxTextureHeight;
    // A limit of 0 means no limit. Volume textures check all three extents against
    // MaxVolumeExtent.
    auto above = [](unsigned value, unsigned limit) { return limit != 0 && value > limit; };
    if (above(width, widthLimit) || above(height, heightLimit) || (volume && above(depth, caps.MaxVolumeExtent)))
        return D3DERR_INVALIDCALL;
    // A level count of 0 always passes here, since InitSurfaces fills it in.
    return levels > TvnMipCount(width, height, volume ? depth : 1) ? D3DERR_INVALIDCALL : D3D_OK;
}

void TvnDirect3DTexture::InitSurfaces()
{
    mLOD = 0;
    mLODPending = false;
    if ((mUsage & D3DUSAGE_AUTOGENMIPMAP) != 0)
        mLevels = 1;
    else if (mLevels == 0)
        mLevels = TvnDirect3DSurface::TvnFormatIsCompressed(mFormat) ? TvnCompressedMipCount(mFormat, mWidth, mHeight)
                                                                      : TvnMipCount(mWidth, mHeight, mDepthSize);
    // No more levels than the chain has: the level table is sized by the count.
    mLevels = std::min(mLevels, TvnMipCount(mWidth, mHeight, mDepthSize));
    const bool fresh = mSurfaces.empty();
    if (fresh)
    {
        // Slots are laid out face by face: index = level + face × levels. For example, a cube with
        // 3 levels puts face 2, level 1 at index 7.
        mSurfaces.assign(size_t(mFaces) * mLevels, nullptr);
        for (unsigned face = 0; face < mFaces; ++face)
        {
            unsigned w = mWidth, h = mHeight, d = mDepthSize;
            for (unsigned level = 0; level < mLevels; ++level)
            {
                const unsigned index = level + face * mLevels;
                TvnDirect3DSurface* surface = CreateTextureSurface(w, h, d, index, 0);
                if (surface != nullptr)
                {
                    // The level lives by the texture's internal hold, not by its creation reference.
                    surface->InternalAddRef();
                    surface->Release();
                }
                mSurfaces[index] = surface;
                // The chain stops after the 1×1×1 level, leaving any later slots null.
                if (w == 1 && h == 1 && d == 1)
                    break;
                // Each extent halves, but never below 1; for example, 8×2 becomes 4×1 and then
                // 2×1.
                w = std::max(w / 2, 1u);
                h = std::max(h / 2, 1u);
                d = std::max(d / 2, 1u);
            }
        }
    }
    // This runs on every call, but CreateK3DTexture returns early once the texture exists.
    CreateK3DTexture();
    // The levels' target views address the texture's storage, so they come once it exists.
    if (fresh)
        for (TvnDirect3DSurface* surface : mSurfaces)
            if (surface != nullptr)
                surface->CreateViews();
}

void TvnDirect3DTexture::CreateK3DTexture()
{
    // The descriptor comes from the level-0 surface, so without it there is no texture.
    if (mFormat == TvnFormat::kNULL || mTexture || mSurfaces.empty() || mSurfaces[0] == nullptr)
        return;
    Vodir3DDevice* device = mDevice.GetVodir3DDevice();
    if (device == nullptr)
        return;
    StTvnContextLock lock(device);
    const unsigned levels = (mUsage & D3DUSAGE_AUTOGENMIPMAP) != 0 ? 1 : mLevels;
    const Vodir3DTextureDesc desc = mSurfaces[0]->GetTextureDescriptor(mWidth, mHeight, mDepthSize, levels, 1);
    mTexture = device->CreateTexture(desc, {}, false, mDebugName.empty() ? nullptr : mDebugName.c_str());
    if (!mTexture)
        return;
    // This applies a SetLOD made before the texture existed.
    if (mLODPending)
    {
        mTexture->SetLargestMipLevel(uint8_t(mLOD));
        mLODPending = false;
    }
    CreateViews();
}

void TvnDirect3DTexture::CreateViews()
{
    // Views are made only for textures bindable as shader resources.
    if (mFormat == TvnFormat::kNULL || !mTexture ||
        (mTexture->GetDesc().binding & Vodir3D::kBindShaderResource) == 0)
        return;
    const Vodir3DTextureDesc& desc = mTexture->GetDesc();
    Vodir3DResourceViewDesc view;
    view.first = 0;
    // A volume texture gets one view element; other textures get their full array size.
    view.count = mType == D3DRTYPE_VOLUMETEXTURE ? 1 : desc.arraySize;
    view.firstMip = 0;
    view.mipCount = uint8_t(desc.mipCount);
    view.binding = Vodir3D::kBindShaderResource;
    view.kind = Vodir3D::kBindShaderResource;
    view.type = desc.type;
    const Vodir3D::Format format = desc.GetFormat();
    // For sRGB storage, the sRGB view uses the format itself and the default view uses its
    // opposite format. Otherwise only the default view is made.
    if (PF::IsSRGBFormat(format))
    {
        view.SetFormat(format);
        mSRGBView = mTexture->CreateResourceView(view);
        view.SetFormat(PF::GetSRGBOpposite(format));
        mDefaultView = mTexture->CreateResourceView(view);
    }
    else
    {
        view.SetFormat(format);
        mDefaultView = mTexture->CreateResourceView(view);
    }
}

TvnDirect3DSurface* TvnDirect3DTexture::GetFaceLevelSurface(unsigned face, unsigned level) const
{
    if (face >= mFaces || level >= mLevels)
        return nullptr;
    const size_t index = size_t(level) + size_t(face) * mLevels;
    // The size check guards against a table smaller than faces × levels.
    return index < mSurfaces.size() ? mSurfaces[index] : nullptr;
}

unsigned TvnDirect3DTexture::SetLOD(unsigned lod)
{
    const unsigned previous = mLOD;
    // The LOD is clamped to the last level. For example, with 4 levels, SetLOD(10) gives 3, and
    // with 0 levels it gives 0.
    lod = std::min(lod, mLevels == 0 ? 0 : mLevels - 1);
    mLOD = lod;
    if (lod != previous)
    {
        if (mTexture)
        {
            StTvnContextLock lock(mDevice.GetVodir3DDevice());
            mTexture->SetLargestMipLevel(uint8_t(lod));
        }
        else
            mLODPending = true;
    }
    // The previous LOD is returned, as in the Direct3D API.
    return previous;
}

TvnDirect3DTexture* TvnDirect3DTexture::GetTextureMirror()
{
    if (mMirror != nullptr)
    {
        if (mMirrorDirty)
        {
            // The mirror is recopied only after the texture is marked dirty.
            mDevice.CopyTexture(*this, *mMirror);
            mMirrorDirty = false;
        }
        return mMirror;
    }
    // A fresh duplicate counts as up to date. If it comes back null, the next call tries again.
    mMirror = CreateTextureDuplicate();
    mMirrorDirty = false;
    return mMirror;
}

ULONG TvnDirect3DTexture::Release()
{
    // The device is copied to a local first because the final InternalRelease can destroy the
    // texture.
    TvnDirect3DDevice& device = mDevice;
    // The extra internal reference keeps the texture alive through ExternalRelease.
    InternalAddRef();
    const ULONG count = ExternalRelease();
    // The device reference goes with the last external one, once.
    const bool dropDevice = count == 0 && mHoldsDevice;
    if (dropDevice)
        mHoldsDevice = false;
    InternalRelease(); // may end the texture
    if (dropDevice)
        device.Release();
    // The external count is returned, not the internal one.
    return count;
}
