#pragma once

#include "Device/Vodir3DTexture.h"
#include "Metal/CMetalPassKeys.h"
#include "Metal/CMetalResourceStorage.h"
#include "Metal/CMetalResourceView.h"
#include "MTLBuffer.h"
#include "MTLTexture.h"
#include "NReadWriteLock.h"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CMetalDevice;

// A clear queued on a texture until a render pass takes it as its load action or another access applies it.
struct MetalTextureClear
{
    Vodir3D::ClearData data;
    Vodir3D::Rect rect;
    MTLStrong<MTLTexture> target; // the view's Metal texture
    uint16_t format = 0;
    uint32_t firstSlice = 0;
    uint32_t sliceCount = 0;
    uint32_t firstLayer = 0;
    uint32_t layerCount = 0;
    uint8_t firstMip = 0;
    uint8_t mipCount = 0;
};

// A texture of the Metal backend. One logical texture may own several Metal textures at once, its discard
// instances, so that a texture rewritten every frame with discarding maps never waits for the GPU. Textures
// with the staging flag live in one linear Metal buffer instead (buffer-backed), and dynamic 2D textures may
// sit over linear buffers the CPU writes in place (future mapping).
class CMetalTexture : public Vodir3DTexture, public CMetalResourceStorage, public Vodir3DResourceInstance
{
  public:
    // One map request of a sub-resource.
    struct MapInfo
    {
        uint32_t flags = 0;
        uint32_t x = 0, y = 0, z = 0;
        uint32_t width = 0, height = 0, depth = 0;
    };
    static_assert(sizeof(MapInfo) == 28);

    // Whether a description fits the device's limits (widths and heights, depths and array sizes).
    static bool FitsDevice(const CMetalDevice& device, const Vodir3DTextureDesc& desc);

    CMetalTexture(CMetalDevice& device, const Vodir3DTextureDesc& desc,
                  const std::vector<Vodir3DSubresourceDataDesc>& initialData, bool deferCreation, const char* name,
                  OnlyCreatedByCMetalDevice);
    ~CMetalTexture() override;

    // Vodir3DTexture
    std::unique_ptr<Vodir3DResourceView> CreateResourceView(const Vodir3DResourceViewDesc& desc) override;
    void BeginAsyncRead(const std::shared_ptr<Vodir3DAsyncReadData>& data) override
    {
        CMetalResourceStorage::BeginAsyncRead(data);
    }
    void EndAsyncRead() override { CMetalResourceStorage::EndAsyncRead(); }
    void CompleteAsyncRead() override;
    bool SupportsFutureMapping() const override { return mFutureMapping; }
    void AdvanceToFutureInstance() override;
    void ResetDiscardInstances() override;
    void* MapBase(unsigned subresource, uint32_t flags, const CVodirVector3<unsigned>& origin,
                  const CVodirVector3<unsigned>& size, unsigned& rowPitch, unsigned& slicePitch) override;
    void UnmapBase(unsigned subresource) override;
    void SetLargestMipLevel(unsigned char) override {}
    void CopyResource(Vodir3DTexture& source) override;
    void CopyResourceScaled(Vodir3DTexture& source) override;
    void CopySubresourceRegion(Vodir3DTexture& source, const CVodirVector3<unsigned>& sourceOrigin,
                               const CVodirVector3<unsigned>& destinationOrigin, const CVodirVector3<unsigned>& size,
                               unsigned sourceSubresource, unsigned destinationSubresource) override;
    void CopySubresourceRegionScaled(Vodir3DTexture& source, const CVodirVector3<unsigned>& sourceOrigin,
                                     const CVodirVector3<unsigned>& sourceSize,
                                     const CVodirVector3<unsigned>& destinationOrigin,
                                     const CVodirVector3<unsigned>& destinationSize,
                                     unsigned sourceSubresource, unsigned destinationSubresource,
                                     bool filtered) override;
    // `count` consecutive sub-resources, whole source levels.
    void CopyMultipleSubresources(Vodir3DTexture& source, unsigned sourceFirst, unsigned destinationFirst,
                                  unsigned count) override;
    void UpdateSubresource(const void* data, unsigned rowPitch, unsigned slicePitch,
                           const CVodirVector3<unsigned>& origin, const CVodirVector3<unsigned>& size, unsigned mip,
                           unsigned slice) override;
    void ResolveSubresource(unsigned destinationSubresource, Vodir3DTexture& source, unsigned sourceSubresource,
                            Vodir3D::Format format) override;
    // The blit (or linear-buffer) copy of one region, clamped to both levels.
    void CopySubresourceRegionInternal(CMetalTexture& source, const CVodirVector3<unsigned>& sourceOrigin,
                                       const CVodirVector3<unsigned>& destinationOrigin, CVodirVector3<unsigned> size,
                                       unsigned sourceIndex, unsigned destinationIndex);

    // CMetalResourceStorage
    void OnDeviceAccessChanged(Vodir3D::ShaderResourceAccess access, MetalTimePoint point) override;
    // Vodir3DResourceInstance
    unsigned GetInstanceCount() const override;

    MTLTextureDescriptor GetMTLTextureDescriptor() const;
    // Makes the Metal texture now if it does not exist yet.
    void CreateStorage();
    MTLTexture GetActiveTexture() const;
    // A copy extent cut at the level's edge: compressed copies cover whole blocks except where they reach the
    // edge, and a level smaller than a block ends inside its only block.
    MTLSize ClampToLevel(unsigned mip, const MTLOrigin& origin, MTLSize size) const
    {
        const auto cut = [](NSUInteger extent, NSUInteger at, NSUInteger limit)
        { return at >= limit ? NSUInteger(0) : std::min(extent, limit - at); };
        return MTLSize{cut(size.width, origin.x, MipWidth(mip)), cut(size.height, origin.y, MipHeight(mip)),
                       cut(size.depth, origin.z, MipDepth(mip))};
    }
    MTLTexture GetBaseCMTLTexture();
    bool AdjustFormatForView(Vodir3D::Format& format) const;
    MTLTexture GetMTLViewForActiveTexture(const CMetalResourceView& view);
    CMetalResourceView* GetCompatibleTextureView(Vodir3D::Format format);
    // Clears the whole of what a view covers at once (render pass with a clear load action).
    // An R8 copy of the stencil plane for shaders that sample it; copied again only after a write.
    MTLTexture GetStencilPortionClone(const CMetalResourceView& view);
    // A clear of a view drawn at once, over its rectangle.
    void ClearNow(const CMetalResourceView& view, const Vodir3D::ClearData& data, const Vodir3D::Rect& rect);

    // Deferred clears: queued by a view while the texture is a bound render target.
    void EnqueueDeferredClear(const CMetalResourceView& view, const Vodir3D::ClearData& data,
                              const Vodir3D::Rect& rect);
    // A clear of a whole Metal texture standing for this one (a new drawable's zero clear).
    void EnqueueDeferredClear(MTLTexture target, Vodir3D::Format format, const Vodir3D::ClearData& data);
    void ApplyAllDeferredClears();
    // One queued clear made on a view of this view's format and ranges, covering the whole texture.
    bool DeferredClearsMatchAttachment(const CMetalResourceView& view, uint64_t width, uint64_t height,
                                       uint32_t layerCount) const;
    bool HasDeferredClears() const { return !mDeferredClears.empty(); }
    const std::vector<MetalTextureClear>& GetDeferredClears() const { return mDeferredClears; }
    void DropDeferredClears() { mDeferredClears.clear(); }
    // A 2D texture holding every slice (or depth layer) of level 0 one below the other, for devices without
    // layered rendering; made on first use, null when it cannot be made.
    MTLTexture GetFlattenedTexture();
    // Applies queued clears before any other access; `dropLastClear` when the access writes.
    void PrepareForAccess(bool dropLastClear);
    void DropLastClear() { mLastClear.reset(); }
    bool IsMemoryless() const { return (mDesc.flags & Vodir3D::kTextureMemoryless) != 0; }

    bool IsBufferBacked() const { return (mDesc.storageFlags & Vodir3D::kStorageStaging) != 0; }
    bool IsHostOnly() const { return mHostOnly; }
    uint16_t GetMTLPixelFormat() const { return mMTLPixelFormat; }
    uint32_t GetActiveInstance() const { return mActiveInstance; }
    MTLBuffer GetStagingBuffer() const { return mStagingBuffer.get(); }
    uint64_t GetSubresourceOffset(unsigned subresource) const { return mSubresourceOffsets[subresource]; }
    uint64_t GetStagingInstanceSize() const { return mStagingInstanceSize; }

    // The texture that drawing through a view of this one reaches, when it is not the texture's own (the
    // drawable of a back buffer drawn directly).
    virtual MTLTexture GetDirectDrawTexture(const CMetalResourceView*) { return MTLTexture(); }

  private:
    friend class CMetalBackbufferTexture;
    struct Place
    {
        unsigned mip;
        unsigned slice;
    };
    Place PlaceOf(unsigned subresource) const;
    bool IsValidSubresource(unsigned subresource) const;
    // The CPU side of a copy (host-only textures, buffer-backed sources into converted textures): the source
    // region is read through a map (or a blit into a shared buffer) and written through a map or an upload.
    void CopyThroughHost(CMetalTexture& source, const CVodirVector3<unsigned>& sourceOrigin,
                         const CVodirVector3<unsigned>& destinationOrigin, const CVodirVector3<unsigned>& size,
                         const CVodirVector3<unsigned>& destinationSize, unsigned sourceIndex,
                         unsigned destinationIndex);
    static uint32_t RoundUpToBlock(Vodir3D::Format format, uint32_t extent, bool vertical = false);
    uint64_t StagingOffset(unsigned subresource) const;
    void InvalidateHostCopy(unsigned subresource);
    void AddDeferredClear(MetalTextureClear&& clear, bool covers);
    struct TexturePoolEntry
    {
        MTLStrong<MTLBuffer> buffer;
        MTLStrong<MTLTexture> texture;
        MetalTimePoint lastUse;
        std::vector<MapInfo> maps;
        std::unordered_map<std::string, MTLStrong<MTLTexture>> views;
    };
    struct MappedSubresource
    {
        std::unique_ptr<uint8_t[]> host;
        // The caller-format copy of a map of a converted texture.
        std::unique_ptr<uint8_t[]> conversion;
        uint64_t conversionSize = 0;
        bool hostValid = false;
    };

    void Init(const std::vector<Vodir3DSubresourceDataDesc>& initialData, const char* name, bool deferCreation);
    void SetAdjustedMTLPixelFormat(Vodir3D::Format format);
    // One new instance from the descriptor; false when Metal refused it.
    bool CreateMTLTexture(const MTLTextureDescriptor& descriptor, TexturePoolEntry& entry);
    void AppendFirstInstance();
    void InitializeRenderableTextureToZero();
    void ClearLayers(MTLTexture texture, Vodir3D::Format format, NSUInteger level, NSUInteger firstSlice,
                     NSUInteger firstPlane, NSUInteger layers, const Vodir3D::ClearData& data);
    void CalculateStagingBufferSizes();
    void CreateMTLStagingBuffer(const std::vector<Vodir3DSubresourceDataDesc>& initialData);
    void UploadInitialData(const std::vector<Vodir3DSubresourceDataDesc>& initialData);
    // The upload of texels already in the stored format.
    void UploadStored(const void* data, unsigned rowPitch, unsigned slicePitch, const CVodirVector3<unsigned>& origin,
                      const CVodirVector3<unsigned>& size, unsigned mip, unsigned slice);
    uint64_t RowAlignment() const;
    uint64_t AlignedPitch(Vodir3D::Format format, uint32_t width) const;
    uint32_t MipWidth(unsigned mip) const { return std::max(mDesc.width >> mip, 1u); }
    uint32_t MipHeight(unsigned mip) const { return std::max(mDesc.height >> mip, 1u); }
    uint32_t MipDepth(unsigned mip) const
    {
        return mDesc.type == Vodir3D::ResourceType::Texture3D ? std::max(mDesc.depth >> mip, 1u) : 1u;
    }
    unsigned SubresourceCount() const { return std::max(mDesc.mipCount, 1u) * std::max(mDesc.arraySize, 1u); }
    void* MapBuffer(unsigned subresource, uint32_t flags, const MapInfo& info, unsigned& rowPitch,
                    unsigned& slicePitch);
    void* MapTexture(unsigned subresource, uint32_t flags, const MapInfo& info, unsigned& rowPitch,
                     unsigned& slicePitch);
    uint8_t* CreateHostBuffer(unsigned subresource);
    void AdvanceToNextInstance();
    void AllocateAndAdvanceToNextInstance();
    void AllocateMoreInstancesTexture();
    void AllocateMoreInstancesBuffer();
    MTLTexture CreateMTLViewForActiveTexture(const Vodir3DResourceViewDesc& desc, Vodir3D::ResourceType type,
                                             Vodir3D::Format format);
    void ReleaseInstance(TexturePoolEntry& entry);

    uint16_t mMTLPixelFormat = 0;
    bool mForceShaderWrite = false;
    bool mFutureMapping = false;
    bool mHostOnly = false;
    bool mNeedMoreInstances = false;
    uint32_t mActiveInstance = 0;
    std::vector<TexturePoolEntry> mInstances;
    NReadWriteLock mInstanceLock;
    std::vector<MappedSubresource> mMapped;
    std::vector<MapInfo> mHostMaps; // map records of textures without instances (buffer-backed)
    MTLStrong<MTLBuffer> mStagingBuffer;
    std::vector<uint64_t> mSubresourceOffsets;
    uint64_t mStagingInstanceSize = 0;
    std::vector<MetalTimePoint> mBufferInstanceTimes;
    std::map<uint16_t, std::unique_ptr<CMetalResourceView>> mCompatibleViews;
    // The R8 copy of the stencil plane, the buffer it passes through and the write it was copied after.
    MTLStrong<MTLTexture> mStencilClone;
    MTLStrong<MTLBuffer> mStencilCloneBuffer;
    MetalTimePoint mStencilCloneWrite;
    bool mStencilCloneCopied = false;
    std::vector<MetalTextureClear> mDeferredClears;
    std::unique_ptr<MetalTextureClear> mLastClear; // the last clear applied, until something writes the texture
    MTLStrong<MTLTexture> mFlattenedTexture;
};
