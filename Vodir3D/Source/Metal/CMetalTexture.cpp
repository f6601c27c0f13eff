/*
 * Implements texture storage on Metal. A non-buffer texture keeps a ring of Metal texture
 * instances with one active one: discard maps move to the next idle instance or grow the ring, and
 * future maps reserve instances ahead, counted in the high half of mInstanceState. A buffer-backed
 * texture instead keeps one staging buffer split into equal instance slices, addressed by
 * mInstanceOffset. Clears may be queued, and they are applied before uploads, maps and stencil
 * copies touch the texture. Maps go through a host copy per sub-resource, converting texels when
 * the stored format differs from the requested one.
 */
#include "Metal/CMetalTexture.h"

#include "Core/Vodir3DAdjustPixelFormat.h"
#include "Core/Vodir3DPixelFormat.h"
#include "Core/Vodir3DTextureConversion.h"
#include "Metal/CMetalCommandQueue.h"
#include "Metal/CMetalDevice.h"
#include "Metal/CMetalInternal.h"
#include "Metal/CMetalPixelFormat.h"
#include "Metal/CMetalTypes.h"

#include <algorithm>
#include <cstring>

using Vodir3D::Format;
namespace PF = Vodir3DPixelFormat;

namespace
{
// Every type not listed, Texture2D included, becomes a plain 2D texture; a multisampled 2D array
// shares the 2D-array type and differs only by the sample count its descriptor gets.
MTLTextureType TextureTypeFor(Vodir3D::ResourceType type)
{
    switch (type)
    {
        case Vodir3D::ResourceType::Texture1D:
            return MTLTextureType1D;
        case Vodir3D::ResourceType::Texture1DArray:
            return MTLTextureType1DArray;
        case Vodir3D::ResourceType::Texture2DArray:
        case Vodir3D::ResourceType::Texture2DMSArray:
            return MTLTextureType2DArray;
        case Vodir3D::ResourceType::Texture2DMS:
            return MTLTextureType2DMultisample;
        case Vodir3D::ResourceType::TextureCube:
            return MTLTextureTypeCube;
        case Vodir3D::ResourceType::TextureCubeArray:
            return MTLTextureTypeCubeArray;
        case Vodir3D::ResourceType::Texture3D:
            return MTLTextureType3D;
        case Vodir3D::ResourceType::TextureBuffer:
            return MTLTextureTypeTextureBuffer;
        default:
            return MTLTextureType2D;
    }
}

// The key is the description's raw bytes, so two views share a cached Metal view only when all
// sizeof(desc) bytes of their descriptions are equal.
std::string ViewKey(const Vodir3DResourceViewDesc& desc)
{
    return std::string(reinterpret_cast<const char*>(&desc), sizeof(desc));
}

constexpr uint32_t kCapMultisampleArrays = 13;
constexpr uint32_t kCapNativeLayeredRendering = 59;
} // namespace

// Checks a description against the device's cap limits. Entry 4 bounds width and height and entry
// 5 bounds depth and array size, falling back to 16384 and 2048 when the entry is not positive. A
// zero width or height fails, and a mip count of 0 counts as 1, with at most 32 allowed.
bool CMetalTexture::FitsDevice(const CMetalDevice& device, const Vodir3DTextureDesc& desc)
{
    const auto& limits = device.GetCapLimits();
    const uint64_t side = limits[4] > 0 ? uint64_t(limits[4]) : 16384;
    const uint64_t extent = limits[5] > 0 ? uint64_t(limits[5]) : 2048;
    if (desc.width == 0 || desc.height == 0 || desc.width > side || desc.height > side)
        return false;
    if (desc.depth > extent || desc.arraySize > extent)
        return false;
    return std::max(desc.mipCount, 1u) <= 32;
}

CMetalTexture::CMetalTexture(CMetalDevice& device, const Vodir3DTextureDesc& desc,
                             const std::vector<Vodir3DSubresourceDataDesc>& initialData, bool deferCreation,
                             const char* name, OnlyCreatedByCMetalDevice)
    : Vodir3DTexture(device, desc), CMetalResourceStorage(device)
{
    // Zero mip, array and depth counts become 1 before Init, so sub-resource counts, mip sizes and
    // the instance budget below never see a zero.
    if (mDesc.mipCount == 0)
        mDesc.mipCount = 1;
    if (mDesc.arraySize == 0)
        mDesc.arraySize = 1;
    if (mDesc.depth == 0)
        mDesc.depth = 1;
    Init(initialData, name, deferCreation);
    // The instance ring may grow to the configured byte budget divided by one level-0 image, never
    // below 3. For example, a 64 MiB budget over a 4 MiB image allows 16, while a zero budget or a
    // zero size leaves 3.
    const uint64_t budget = device.GetConfig().Get<K3DConfig::Core::MaxTextureFutureInstanceSize>();
    const uint64_t size = PF::CalculateStorageForFormat(GetAdjustedFormat(), mDesc.width, mDesc.height, mDesc.depth);
    SetMaxInstanceCount(budget == 0 || size == 0 ? 3 : std::max<uint64_t>(3, budget / size));
}

void CMetalTexture::Init(const std::vector<Vodir3DSubresourceDataDesc>& initialData, const char* name,
                         bool deferCreation)
{
    CMetalDevice& device = GetMetalDevice();
    // The storage-mode hint is taken and reset here so it applies to this texture only; the
    // memoryless flag overrides it, and so does HasDriverBug(64 + 50) for a PVR-compressed
    // non-buffer texture.
    Vodir3DHints::MetalStorageModeHint hint = Vodir3DHints::GetAndResetMetalStorageModeHint();
    if ((mDesc.flags & Vodir3D::kTextureMemoryless) != 0)
        hint = Vodir3DHints::MetalStorageModeHint(kStorageHintMemoryless);
    if (PF::IsPVRCompressedFormat(mDesc.GetFormat()) && !IsBufferBacked() &&
        device.HasDriverBug(64 + 50))
        hint = Vodir3DHints::MetalStorageModeHint(kStorageHintShared);
    const bool untracked = device.GetConfig().Get<K3DConfig::Mtl::AllResourcesUntracked>() &&
                           device.HasMetalFeature(CMetalDevice::kFeatureUntrackedResources);
    const bool depthStencil = !IsBufferBacked() && PF::IsDepthOrStencilFormat(mDesc.GetFormat());
    resourceOptions = ComputeMTLResourceOptions(device, mDesc.type, mDesc.binding, mDesc.usage, mDesc.storageFlags,
                                                untracked, depthStencil, hint, mDesc.GetFormat());
    mForceShaderWrite = Vodir3DHints::GetAndResetMetalForceTextureShaderWriteHint();
    // Sets mAdjustedFormat, mMTLPixelFormat and mFormatConversion, which the code below and every
    // later upload and map read.
    SetAdjustedMTLPixelFormat(mDesc.GetFormat());
    // Linear buffer-backed instances are used only when the config enables them and the texture is
    // a single-slice, single-depth, non-multisampled 2D texture with usage 1 that is not a render
    // target; maps of such a texture go through MapBuffer.
    mFutureMapping = device.GetConfig().Get<K3DConfig::Mtl::UseBufferBackedDynamicTextures>() &&
                     mDesc.type == Vodir3D::ResourceType::Texture2D && mDesc.usage == 1 && mDesc.depth == 1 &&
                     mDesc.arraySize == 1 && mDesc.sampleCount <= 1 &&
                     (mDesc.binding & Vodir3D::kBindRenderTarget) == 0;
    SetGrowthFactor(1.1f);
    // One record per sub-resource, holding that sub-resource's host copy and whether the copy
    // still matches the texture.
    mMapped.resize(SubresourceCount());
    if (name != nullptr)
        SetName(name);
    // A buffer-backed texture never gets a Metal texture. mCreated is set so CreateStorage does
    // nothing, and the contents live in the staging buffer, or in per-sub-resource host copies
    // when host storage was requested. The instance-time list starts with one entry unless the
    // storage is private.
    if (IsBufferBacked())
    {
        mCreated = true;
        mHostOnly = (mDesc.storageFlags & Vodir3D::kStorageHostRequested) != 0;
        mHostMaps.resize(SubresourceCount());
        CreateMTLStagingBuffer(initialData);
        if (GetStorageMode() != MTLStorageModePrivate)
            mBufferInstanceTimes.assign(1, MetalTimePoint());
        return;
    }
    // With deferCreation the first Metal instance is made on first use instead; UploadStored,
    // MapBase, the view lookups and the stencil clone all call CreateStorage first.
    if (!deferCreation)
        CreateStorage();
    if (!initialData.empty())
        UploadInitialData(initialData);
}

void CMetalTexture::SetAdjustedMTLPixelFormat(Format format)
{
    // A typeless format takes its typed counterpart, and for a depth-stencil binding the depth
    // equivalent of that.
    if (PF::IsTypelessFormat(format))
    {
        format = PF::GetCompatibleTypedFormat(format);
        if ((mDesc.binding & Vodir3D::kBindDepthStencil) != 0)
            format = PF::GetDepthEquivalent(format);
    }
    // Formats the device cannot store are kept in another one and converted on the CPU.
    Vodir3D::FormatConversion conversion = Vodir3D::kConversionNone;
    // AdjustPixelFormat may replace the format with one the device can store and report the
    // conversion; uploads and maps then convert between the requested format in mDesc and the
    // stored one.
    AdjustPixelFormat(GetMetalDevice(), IsBufferBacked(), mDesc, format, conversion);
    mFormatConversion = conversion;
    // The forced-sRGB hint is consumed like the storage hint; views in the requested format then
    // need pixel-format-view usage, hence the flag.
    if (Vodir3DHints::GetAndResetForceSRGBHint())
    {
        format = PF::GetSRGBEquivalent(format);
        mDesc.flags |= Vodir3D::kTexturePixelFormatViews;
    }
    if (conversion >= Vodir3D::kConversion4444 && conversion <= Vodir3D::kConversion565)
        mDesc.flags |= Vodir3D::kTexturePixelFormatViews;
    mAdjustedFormat = uint16_t(format);
    mMTLPixelFormat = CMetalPixelFormat::GetMTLFormat(format);
    // With no Metal pixel format, a real texture records UNKNOWN as its adjusted format, which
    // view creation then sees; buffer-backed textures keep theirs because they have no Metal
    // texture.
    if (mMTLPixelFormat == 0 && !IsBufferBacked())
        mAdjustedFormat = uint16_t(Format::UNKNOWN);
}

MTLTextureDescriptor CMetalTexture::GetMTLTextureDescriptor() const
{
    const CMetalDevice& device = GetMetalDevice();
    MTLTextureDescriptor d;
    d.textureType = TextureTypeFor(mDesc.type);
    d.width = mDesc.width;
    d.height = mDesc.height;
    // Only 3D textures carry a depth; array textures carry their layers in arrayLength.
    d.depth = mDesc.type == Vodir3D::ResourceType::Texture3D ? mDesc.depth : 1;
    d.mipmapLevelCount = mDesc.mipCount;
    // The requested count is clamped to 1..32 and looked up in the device's table, with a result
    // of at least 1: a request of 0 reads entry 0, and a request of 64 reads entry 31.
    const uint32_t requested = std::clamp(mDesc.sampleCount, 1u, 32u);
    d.sampleCount = std::max<NSUInteger>(device.sampleCountTable[requested - 1], 1);
    if (mDesc.type == Vodir3D::ResourceType::Texture2DMSArray && !device.GetCapBits().test(kCapMultisampleArrays))
        d.sampleCount = 1;
    // Every other texture type is single-sampled whatever was requested, and so is a multisampled
    // array when the device lacks kCapMultisampleArrays.
    if (d.textureType != MTLTextureType2DMultisample && mDesc.type != Vodir3D::ResourceType::Texture2DMSArray)
        d.sampleCount = 1;
    const bool cube = mDesc.type == Vodir3D::ResourceType::TextureCube ||
                      mDesc.type == Vodir3D::ResourceType::TextureCubeArray;
    // Cube types count faces in arraySize, while Metal counts cubes: 12 faces give an arrayLength
    // of 2, and fewer than 6 faces still give 1.
    d.arrayLength = std::max<NSUInteger>(cube ? mDesc.arraySize / 6 : mDesc.arraySize, 1);
    d.resourceOptions = resourceOptions;
    d.pixelFormat = MTLPixelFormat(mMTLPixelFormat);
    NSUInteger usage = 0;
    if ((mDesc.binding & Vodir3D::kBindShaderResource) != 0)
        usage |= MTLTextureUsageShaderRead;
    if ((mDesc.binding & Vodir3D::kBindUnorderedAccess) != 0)
        usage |= MTLTextureUsageShaderRead | MTLTextureUsageShaderWrite;
    // Unordered-access, depth-stencil and render-target bindings all add render-target usage, so a
    // UAV texture gets read, write and render-target usage.
    if ((mDesc.binding &
         (Vodir3D::kBindUnorderedAccess | Vodir3D::kBindDepthStencil | Vodir3D::kBindRenderTarget)) != 0)
        usage |= MTLTextureUsageRenderTarget;
    // Without kCapNativeLayeredRendering, a texture with more than one slice or depth plane also
    // gets shader-write usage, as does one created under the force-shader-write hint.
    if (mForceShaderWrite ||
        (!device.GetCapBits().test(kCapNativeLayeredRendering) && (mDesc.depth > 1 || mDesc.arraySize > 1)))
        usage |= MTLTextureUsageShaderWrite;
    const Format format = mDesc.GetFormat();
    const bool depthOrStencilOnly = PF::IsDepthOnlyFormat(GetAdjustedFormat()) ||
                                    PF::IsStencilOnlyFormat(GetAdjustedFormat());
    const bool bug40 = device.HasDriverBug(40);
    // Pixel-format-view usage comes from the flag set in SetAdjustedMTLPixelFormat, or from
    // HasDriverBug(40) for an R32_UINT shader-resource render target; it is never added for
    // depth-only or stencil-only stored formats.
    if (!depthOrStencilOnly &&
        ((mDesc.flags & Vodir3D::kTexturePixelFormatViews) != 0 ||
         (format == Format::R32_UINT && bug40 && (mDesc.binding & Vodir3D::kBindShaderResource) != 0 &&
          (mDesc.binding & Vodir3D::kBindRenderTarget) != 0)))
        usage |= MTLTextureUsagePixelFormatView;
    d.usage = usage;
    return d;
}

void CMetalTexture::CreateStorage()
{
    if (mCreated)
        return;
    // Only the first call makes an instance; later instances come from
    // AllocateMoreInstancesTexture.
    AppendFirstInstance();
}

void CMetalTexture::AppendFirstInstance()
{
    MTLAutoreleasePool pool;
    // mCreated is set before the attempt, so a failed creation leaves the ring empty and
    // CreateStorage does not try again; GetActiveTexture then returns a null texture.
    mCreated = true;
    TexturePoolEntry entry;
    if (!CreateMTLTexture(GetMTLTextureDescriptor(), entry))
        return;
    {
        // Writers of mInstances take mInstanceLock exclusively, because the future-map path and
        // AdvanceToFutureInstance read it under the shared lock.
        std::unique_lock lock(mInstanceLock);
        mInstances.push_back(std::move(entry));
    }
    // Render targets and depth-stencil textures start zeroed, so their first contents are defined.
    if ((mDesc.binding & (Vodir3D::kBindDepthStencil | Vodir3D::kBindRenderTarget)) != 0)
        InitializeRenderableTextureToZero();
}

bool CMetalTexture::CreateMTLTexture(const MTLTextureDescriptor& descriptor, TexturePoolEntry& entry)
{
    MTLDevice device = GetMetalDevice().GetMTLDevice();
    if (mFutureMapping)
    {
        // A linear instance is a buffer with the texture laid on it at the device's linear
        // alignment, and its last row is not padded. For example, 100 texels of 4 bytes at
        // 256-byte alignment give rows of 400 bytes and a pitch of 512, so 10 rows need 512 * 9 +
        // 400 = 5008 bytes.
        const uint64_t bytesPerBlock = PF::GetBytesPerBlock(GetAdjustedFormat());
        const uint64_t alignment = std::max<uint64_t>(
            device.minimumLinearTextureAlignmentForPixelFormat(MTLPixelFormat(mMTLPixelFormat)), 1);
        const uint64_t rowBytes = uint64_t(mDesc.width) * bytesPerBlock;
        const uint64_t pitch = RoundUp(rowBytes, alignment);
        const uint64_t length = pitch * (uint64_t(PF::CalculateBlockRowsForFormat(GetAdjustedFormat(), mDesc.height)) - 1) +
                                rowBytes;
        entry.buffer = MTLStrong<MTLBuffer>::Adopt(device.newBufferWithLength(length, descriptor.resourceOptions));
        if (!entry.buffer)
            return false;
        entry.texture = MTLStrong<MTLTexture>::Adopt(entry.buffer->newTextureWithDescriptor(descriptor, 0, pitch));
    }
    else
    {
        entry.texture = MTLStrong<MTLTexture>::Adopt(device.newTextureWithDescriptor(descriptor));
    }
    entry.maps.assign(SubresourceCount(), MapInfo());
    // The device is told of each allocation, and ReleaseInstance reports the matching free.
    if (entry.buffer)
        GetMetalDevice().OnMTLBufferAllocated(entry.buffer.get(), false);
    else if (entry.texture)
        GetMetalDevice().OnMTLTextureAllocated(entry.texture.get());
    // Only a texture counts as success, so a buffer whose texture could not be made is still a
    // failure.
    return bool(entry.texture);
}

void CMetalTexture::InitializeRenderableTextureToZero()
{
    Vodir3D::ClearData clear;
    clear.kind = Vodir3D::ClearData::kColorFloat;
    // Depth-stencil bindings clear depth to 0, and stencil to 0 as well when the stored format has
    // stencil; other renderables take a float-colour clear.
    if ((mDesc.binding & Vodir3D::kBindDepthStencil) != 0)
    {
        clear.kind = PF::IsStencilFormat(GetAdjustedFormat()) ? Vodir3D::ClearData::kDepthStencil
                                                               : Vodir3D::ClearData::kDepth;
        clear.depthStencil.depth = 0.0f;
        clear.depthStencil.stencil = 0;
    }
    // Every layer of level 0 is cleared, meaning array slices or, for a 3D texture, depth planes:
    // a 3D texture of depth 8 clears 8 planes.
    const NSUInteger layers = std::max(mDesc.arraySize, MipDepth(0));
    ClearLayers(GetActiveTexture(), GetAdjustedFormat(), 0, 0, 0, layers, clear);
}

void CMetalTexture::ClearLayers(MTLTexture texture, Format format, NSUInteger level, NSUInteger firstSlice,
                                NSUInteger firstPlane, NSUInteger layers, const Vodir3D::ClearData& data)
{
    CMetalCommandQueue* queue = GetMetalDevice().GetCommandQueue();
    if (queue == nullptr || !texture)
        return;
    // The GPU write is recorded and every host copy is marked stale before any pass is encoded, so
    // a later map reads back from the texture.
    MarkWrite(*queue);
    for (uint16_t sub = 0; sub < mMapped.size(); ++sub)
        mMapped[sub].hostValid = false;
    // For a 3D texture the layer index walks depth planes with slice 0; otherwise it walks slices
    // from firstSlice with plane 0.
    const bool is3D = texture.textureType() == MTLTextureType3D;
    // Each layer gets its own render pass that only clears on load and stores, so beginning and
    // ending it at once is the whole clear.
    for (NSUInteger layer = 0; layer < layers; ++layer)
    {
        MTLRenderPassDescriptor pass;
        MTLRenderPassAttachmentDescriptor* attachment = nullptr;
        if (PF::IsDepthOrStencilFormat(format))
        {
            if (PF::IsDepthFormat(format))
            {
                pass.depthAttachment.texture = texture;
                pass.depthAttachment.loadAction = MTLLoadActionClear;
                pass.depthAttachment.storeAction = MTLStoreActionStore;
                pass.depthAttachment.clearDepth = data.depthStencil.depth;
                attachment = &pass.depthAttachment;
            }
            // Stencil's level, slice and plane are set here because the shared step below fills
            // only `attachment`, which is the depth attachment when the format has both.
            if (PF::IsStencilFormat(format))
            {
                pass.stencilAttachment.texture = texture;
                pass.stencilAttachment.loadAction = MTLLoadActionClear;
                pass.stencilAttachment.storeAction = MTLStoreActionStore;
                pass.stencilAttachment.clearStencil = data.depthStencil.stencil;
                pass.stencilAttachment.level = level;
                pass.stencilAttachment.slice = is3D ? 0 : firstSlice + layer;
                pass.stencilAttachment.depthPlane = is3D ? firstPlane + layer : 0;
            }
        }
        else
        {
            MTLRenderPassColorAttachmentDescriptor& color = pass.colorAttachments[0];
            color.texture = texture;
            color.loadAction = MTLLoadActionClear;
            color.storeAction = MTLStoreActionStore;
            // Unsigned clears use their integer values; every other kind uses the float colour.
            if (data.kind == Vodir3D::ClearData::kColorUInt)
                color.clearColor = MTLClearColorMake(data.colorUInt[0], data.colorUInt[1], data.colorUInt[2],
                                                     data.colorUInt[3]);
            else
                color.clearColor = MTLClearColorMake(data.color[0], data.color[1], data.color[2], data.color[3]);
            attachment = &color;
        }
        if (attachment != nullptr)
        {
            attachment->level = level;
            attachment->slice = is3D ? 0 : firstSlice + layer;
            attachment->depthPlane = is3D ? firstPlane + layer : 0;
        }
        queue->BeginRenderPass(pass);
        queue->EndEncoding(false);
    }
}

void CMetalTexture::ClearNow(const CMetalResourceView& view, const Vodir3D::ClearData& data,
                             const Vodir3D::Rect& rect)
{
    CMetalDevice& device = GetMetalDevice();
    CMetalCommandQueue* queue = device.GetCommandQueue();
    if (queue == nullptr || !queue->GetMTLCommandQueue())
        return;
    // The open encoder is ended before the clear encodes its own work.
    queue->EndEncoding(false);
    // Queued clears run first and the last-clear record is dropped, so a later deferred clear
    // equal to this one is not skipped as already done.
    PrepareForAccess(true);
    EndAsyncRead();
    MarkWrite(*queue);
    for (uint16_t sub = 0; sub < mMapped.size(); ++sub)
        mMapped[sub].hostValid = false;
    const Vodir3DResourceViewDesc& desc = view.GetDesc();
    // A zero count means one, so a view with count 6 and layerCount 0 clears 6 layers below.
    const uint64_t slices = std::max<uint64_t>(desc.count, 1), planes = std::max<uint32_t>(desc.layerCount, 1);
    // Without layered rendering several layers are cleared in the flattened texture as one.
    if (!device.HasNativeLayeredRendering() && (slices > 1 || planes > 1))
    {
        device.ClearRenderableTexture(GetFlattenedTexture(), data, rect, view.GetViewFormat(), 0, 0, 1);
        return;
    }
    // With the range applied, the view's Metal texture starts at its first slice, so the slice
    // offset is 0.
    device.ClearRenderableTexture(view.GetMTLTexture(), data, rect, view.GetViewFormat(), desc.firstLayer,
                                  view.IsRangeApplied() ? 0 : desc.first, std::max(slices, uint64_t(planes)));
}

// Deferred clears.

void CMetalTexture::EnqueueDeferredClear(const CMetalResourceView& view, const Vodir3D::ClearData& data,
                                         const Vodir3D::Rect& rect)
{
    // The Metal texture must exist before the view's texture is taken as the clear's target.
    CreateStorage();
    const Vodir3DResourceViewDesc& desc = view.GetDesc();
    MetalTextureClear clear;
    clear.data = data;
    clear.rect = rect;
    clear.target = view.GetMTLTexture();
    clear.format = uint16_t(view.GetViewFormat());
    // Slice and mip offsets are relative to the view's texture, so they are 0 when the range is
    // applied; zero counts are stored as 1.
    clear.firstSlice = view.IsRangeApplied() ? 0 : uint32_t(desc.first);
    clear.sliceCount = uint32_t(std::max<uint64_t>(desc.count, 1));
    clear.firstLayer = desc.firstLayer;
    clear.layerCount = std::max<uint32_t>(desc.layerCount, 1);
    clear.firstMip = view.IsRangeApplied() ? 0 : desc.firstMip;
    clear.mipCount = std::max<uint8_t>(desc.mipCount, 1);
    // A zero right or bottom edge stands for the full width or height of the view's first mip.
    const bool covers = rect.left == 0 && rect.top == 0 &&
                        (rect.right == 0 || uint32_t(rect.right) == MipWidth(desc.firstMip)) &&
                        (rect.bottom == 0 || uint32_t(rect.bottom) == MipHeight(desc.firstMip));
    AddDeferredClear(std::move(clear), covers);
}

// Queues a clear of a whole single-slice, single-mip target given directly; the zero rectangle
// stands for the whole level.
void CMetalTexture::EnqueueDeferredClear(MTLTexture target, Format format, const Vodir3D::ClearData& data)
{
    MetalTextureClear clear;
    clear.data = data;
    clear.target = target;
    clear.format = uint16_t(format);
    clear.sliceCount = 1;
    clear.layerCount = 1;
    clear.mipCount = 1;
    AddDeferredClear(std::move(clear), true);
}

namespace
{
// Whether a clear of kind `kind` makes one of kind `old` pointless (depth and stencil together cover either).
bool ClearKindCovers(uint8_t kind, uint8_t old)
{
    // The rule is not symmetric: kind 24 covers an old kind 8 because they share a bit, but kind 8
    // does not cover an old 24.
    if (kind == 255)
        return old == 255;
    return kind == old || (kind == 24 && (old & 24) != 0) || (kind | old) == 3 || (kind | old) == 5;
}

bool RangeContains(uint32_t first, uint32_t count, uint32_t oldFirst, uint32_t oldCount)
{
    // Sums are taken in 64 bits so a large count cannot wrap. First 2 with count 4 contains 3 with
    // count 3 (3..5), but not 5 with count 2 (5..6).
    return first <= oldFirst && uint64_t(oldFirst) + oldCount <= uint64_t(first) + count;
}

// The clear's rectangle with a zero right or bottom edge standing for the whole level.
Vodir3D::Rect ClearExtent(const MetalTextureClear& clear)
{
    Vodir3D::Rect rect = clear.rect;
    if (clear.target)
    {
        // For example, a 1024-wide target cleared at firstMip 3 gives 128, while a 4-wide target
        // at firstMip 5 shifts to 0 and is raised to 1. Without a target the rectangle stays as
        // given.
        if (rect.right == 0)
            rect.right = int32_t(std::max<NSUInteger>(clear.target.get().width() >> clear.firstMip, 1));
        if (rect.bottom == 0)
            rect.bottom = int32_t(std::max<NSUInteger>(clear.target.get().height() >> clear.firstMip, 1));
    }
    return rect;
}

// A later clear covers an earlier one only on the same Metal texture, over its ranges and its rectangle.
bool ClearCovers(const MetalTextureClear& clear, const MetalTextureClear& old)
{
    if (clear.target.get() != old.target.get() || !ClearKindCovers(clear.data.kind, old.data.kind) ||
        !RangeContains(clear.firstSlice, clear.sliceCount, old.firstSlice, old.sliceCount) ||
        !RangeContains(clear.firstLayer, clear.layerCount, old.firstLayer, old.layerCount) ||
        !RangeContains(clear.firstMip, clear.mipCount, old.firstMip, old.mipCount))
        return false;
    const Vodir3D::Rect a = ClearExtent(clear);
    const Vodir3D::Rect b = ClearExtent(old);
    // After the kinds and ranges pass, the new rectangle must enclose the old one, with zero edges
    // resolved.
    return a.left <= b.left && a.top <= b.top && a.right >= b.right && a.bottom >= b.bottom;
}

// The same clear again: kind, values, rectangle, target, format and ranges all equal.
bool SameClear(const MetalTextureClear& a, const MetalTextureClear& b)
{
    const Vodir3D::Rect ra = ClearExtent(a);
    const Vodir3D::Rect rb = ClearExtent(b);
    // Clear values are compared as the raw bytes of colorUInt, whatever the kind.
    return a.data.kind == b.data.kind && std::memcmp(a.data.colorUInt, b.data.colorUInt, sizeof(a.data.colorUInt)) == 0 &&
           ra.left == rb.left && ra.top == rb.top && ra.right == rb.right && ra.bottom == rb.bottom &&
           a.target.get() == b.target.get() && a.format == b.format && a.firstSlice == b.firstSlice &&
           a.sliceCount == b.sliceCount && a.firstLayer == b.firstLayer && a.layerCount == b.layerCount &&
           a.firstMip == b.firstMip && a.mipCount == b.mipCount;
}
} // namespace

void CMetalTexture::AddDeferredClear(MetalTextureClear&& clear, bool)
{
    // A queued clear wholly covered by the new one is dropped, so repeated clears of one target
    // leave only the newest; partly overlapping clears both stay, in order.
    std::erase_if(mDeferredClears, [&](const MetalTextureClear& old) { return ClearCovers(clear, old); });
    mDeferredClears.push_back(std::move(clear));
    GetMetalDevice().DeferredClearAdded(*this);
}

void CMetalTexture::ApplyAllDeferredClears()
{
    if (mDeferredClears.empty())
        return;
    std::vector<MetalTextureClear> clears;
    // The queue is emptied before any clear runs, so it is also empty on every return below.
    clears.swap(mDeferredClears);
    // Nothing has written the texture since this very clear was applied.
    if (clears.size() == 1 && mLastClear && SameClear(*mLastClear, clears.front()))
        return;
    CMetalDevice& device = GetMetalDevice();
    CMetalCommandQueue* queue = device.GetCommandQueue();
    if (queue == nullptr || !queue->GetMTLCommandQueue())
        return;
    queue->EndEncoding(false);
    for (const MetalTextureClear& clear : clears)
    {
        MarkWrite(*queue);
        for (uint16_t sub = 0; sub < mMapped.size(); ++sub)
            mMapped[sub].hostValid = false;
        // Zero counts were stored as 1, so layers is at least 1; 4 slices and 1 layer clear 4
        // layers.
        const uint32_t layers = std::max(clear.sliceCount, clear.layerCount);
        // Without native layered rendering, any multi-layer clear goes to the flattened texture as
        // one layer at offset 0.
        if (!device.HasNativeLayeredRendering() && layers > 1)
            device.ClearRenderableTexture(GetFlattenedTexture(), clear.data, clear.rect, Format(clear.format), 0, 0, 1);
        else
            device.ClearRenderableTexture(clear.target.get(), clear.data, clear.rect, Format(clear.format),
                                          clear.firstLayer, clear.firstSlice, layers);
    }
    // Only the last clear is remembered; a GPU write reported to OnDeviceAccessChanged, or a
    // ClearNow, resets it so that a repeat is applied again.
    mLastClear = std::make_unique<MetalTextureClear>(clears.back());
}

bool CMetalTexture::DeferredClearsMatchAttachment(const CMetalResourceView& view, uint64_t width, uint64_t height,
                                                  uint32_t layerCount) const
{
    // True only when exactly one clear is queued and it matches this view's format, ranges and
    // Metal texture, the pass's size and layer count, and covers the whole level.
    if (mDeferredClears.size() != 1)
        return false;
    const MetalTextureClear& clear = mDeferredClears.front();
    const Vodir3DResourceViewDesc& desc = view.GetDesc();
    // The view's layer count is the larger of its slice and plane counts, and at least 1.
    const uint32_t viewLayers =
        uint32_t(std::max<uint64_t>(std::max<uint64_t>(desc.count, desc.layerCount), 1));
    const uint32_t firstSlice = view.IsRangeApplied() ? 0 : uint32_t(desc.first);
    const uint8_t firstMip = view.IsRangeApplied() ? 0 : desc.firstMip;
    if (clear.format != uint16_t(view.GetViewFormat()) || clear.firstSlice != firstSlice ||
        clear.sliceCount != std::max<uint64_t>(desc.count, 1) || clear.firstLayer != desc.firstLayer ||
        clear.layerCount != std::max<uint32_t>(desc.layerCount, 1) || clear.firstMip != firstMip ||
        clear.target.get() != view.GetMTLTexture())
        return false;
    if (layerCount != viewLayers)
        return false;
    // The pass covers the level the view renders to.
    if (width != MipWidth(desc.firstMip) || height != MipHeight(desc.firstMip))
        return false;
    // Zero edges stand for the full size.
    return clear.rect.left == 0 && clear.rect.top == 0 &&
           (clear.rect.right == 0 || uint64_t(clear.rect.right) == width) &&
           (clear.rect.bottom == 0 || uint64_t(clear.rect.bottom) == height);
}

MTLTexture CMetalTexture::GetFlattenedTexture()
{
    // Built once and kept until destruction.
    if (mFlattenedTexture)
        return mFlattenedTexture.get();
    // Layers are stacked vertically, so a 512-high texture with 6 slices flattens to 3072 rows. If
    // that exceeds the device's maximum dimension, or the format has no Metal equivalent, a null
    // texture is returned and nothing is cached.
    const uint64_t layers = std::max<uint64_t>(std::max(mDesc.arraySize, MipDepth(0)), 1);
    const uint64_t height = uint64_t(mDesc.height) * layers;
    if (height > GetMetalDevice().GetTextureLimits().maxDimension || mMTLPixelFormat == 0)
        return MTLTexture();
    MTLAutoreleasePool pool;
    MTLTextureDescriptor descriptor = MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(
        MTLPixelFormat(mMTLPixelFormat), mDesc.width, NSUInteger(height), false);
    // Private storage with render-target and read usage, holding one mip.
    descriptor.usage = MTLTextureUsageRenderTarget | MTLTextureUsageShaderRead;
    descriptor.setStorageMode(MTLStorageModePrivate);
    mFlattenedTexture =
        MTLStrong<MTLTexture>::Adopt(GetMetalDevice().GetMTLDevice().newTextureWithDescriptor(descriptor));
    return mFlattenedTexture.get();
}

void CMetalTexture::PrepareForAccess(bool dropLastClear)
{
    ApplyAllDeferredClears();
    if (dropLastClear)
        mLastClear.reset();
}

// Linear layout.

uint64_t CMetalTexture::RowAlignment() const
{
    // Linear-instance textures use Metal's own alignment for the format and others use the
    // device's linear row alignment; both are kept at 1 or more so the rounding never works with
    // 0.
    if (mFutureMapping)
        return std::max<uint64_t>(GetMetalDevice().GetMTLDevice().minimumLinearTextureAlignmentForPixelFormat(
                                      MTLPixelFormat(mMTLPixelFormat)),
                                  1);
    return std::max<uint64_t>(GetMetalDevice().linearRowAlignment, 1);
}

uint64_t CMetalTexture::AlignedPitch(Format format, uint32_t width) const
{
    // For example, a 100-texel row of 4-byte texels is 400 bytes, which rounds to 512 at 256-byte
    // alignment.
    return RoundUp(PF::CalculatePitchForFormat(format, width), RowAlignment());
}

void CMetalTexture::CalculateStagingBufferSizes()
{
    const Format format = mDesc.GetFormat();
    mSubresourceOffsets.assign(SubresourceCount(), 0);
    uint64_t total = 0;
    // The sub-resource index is mip + slice * mipCount, and offsets grow in that order: with 2
    // mips and 3 slices, mip 1 of slice 2 is index 5.
    for (uint32_t slice = 0; slice < mDesc.arraySize; ++slice)
        for (uint32_t mip = 0; mip < mDesc.mipCount; ++mip)
        {
            mSubresourceOffsets[mip + slice * mDesc.mipCount] = total;
            // Each level takes depth × block rows × aligned pitch, so a 64 × 64 level of a 4-byte
            // format at 256-byte alignment takes 1 × 64 × 256 = 16384 bytes. The sum is one
            // instance's size.
            total += uint64_t(MipDepth(mip)) * PF::CalculateBlockRowsForFormat(format, MipHeight(mip)) *
                     AlignedPitch(format, MipWidth(mip));
        }
    mStagingInstanceSize = total;
}

void CMetalTexture::CreateMTLStagingBuffer(const std::vector<Vodir3DSubresourceDataDesc>& initialData)
{
    CalculateStagingBufferSizes();
    // Host-only textures keep no staging buffer; CreateHostBuffer gives each sub-resource its own
    // memory instead.
    if (!mHostOnly)
    {
        MTLAutoreleasePool pool;
        // Buffer-backed textures use their own resource options; anything else gets private
        // storage.
        const NSUInteger options = IsBufferBacked() ? resourceOptions
                                                    : (resourceOptions & ~MTLResourceStorageModeMask) |
                                                          MTLResourceStorageModePrivate;
        // At least one byte is requested even when the instance size is 0.
        mStagingBuffer = MTLStrong<MTLBuffer>::Adopt(
            GetMetalDevice().GetMTLDevice().newBufferWithLength(std::max<uint64_t>(mStagingInstanceSize, 1), options));
    }
    if (!initialData.empty())
        UploadInitialData(initialData);
}

void CMetalTexture::UploadInitialData(const std::vector<Vodir3DSubresourceDataDesc>& initialData)
{
    for (uint32_t slice = 0; slice < mDesc.arraySize; ++slice)
        for (uint32_t mip = 0; mip < mDesc.mipCount; ++mip)
        {
            // initialData is indexed like sub-resources; entries past its end or with null data
            // are skipped, and each upload covers the whole mip.
            const size_t index = mip + size_t(slice) * mDesc.mipCount;
            if (index >= initialData.size() || initialData[index].data == nullptr)
                continue;
            const Vodir3DSubresourceDataDesc& data = initialData[index];
            UpdateSubresource(data.data, data.rowPitch, data.slicePitch, CVodirVector3<unsigned>(),
                              CVodirVector3<unsigned>(MipWidth(mip), MipHeight(mip), MipDepth(mip)), mip, slice);
        }
}

// Upload.

void CMetalTexture::UpdateSubresource(const void* data, unsigned rowPitch, unsigned slicePitch,
                                      const CVodirVector3<unsigned>& origin, const CVodirVector3<unsigned>& size,
                                      unsigned mip, unsigned slice)
{
    // Null data or an out-of-range mip or slice uploads nothing.
    if (data == nullptr || mip >= mDesc.mipCount || slice >= mDesc.arraySize)
        return;
    if (mFormatConversion == Vodir3D::kConversionNone)
    {
        UploadStored(data, rowPitch, slicePitch, origin, size, mip, slice);
        return;
    }
    // The caller's texels in the stored format, rows and slices packed; blocks past the mip's edge are dropped.
    if (origin.x >= MipWidth(mip) || origin.y >= MipHeight(mip) || origin.z >= MipDepth(mip))
        return;
    // The region is clipped to the mip, so origin.x 60 with size.x 16 in a 64-wide mip converts 4
    // texels.
    const CVodirVector3<unsigned> region(std::min(size.x, MipWidth(mip) - origin.x),
                                         std::min(size.y, MipHeight(mip) - origin.y),
                                         std::min(size.z, MipDepth(mip) - origin.z));
    std::vector<uint8_t> converted;
    // A failed conversion uploads nothing.
    if (!ConvertFormat(converted, mDesc.GetFormat(), GetAdjustedFormat(), uint8_t(mip), origin, region, nullptr, data,
                       rowPitch, false, slicePitch))
        return;
    // The converted texels are packed, so the pitch is the stored format's tight pitch for the
    // region's width.
    const unsigned pitch = unsigned(PF::CalculatePitchForFormat(GetAdjustedFormat(), region.x));
    UploadStored(converted.data(), pitch, pitch * region.y, origin, region, mip, slice);
}

void CMetalTexture::UploadStored(const void* data, unsigned rowPitch, unsigned slicePitch,
                                 const CVodirVector3<unsigned>& origin, const CVodirVector3<unsigned>& size,
                                 unsigned mip, unsigned slice)
{
    // Storage is made and queued clears are applied before the write, so a clear queued earlier
    // cannot land on top of the upload.
    CreateStorage();
    ApplyAllDeferredClears();
    const unsigned subresource = mip + slice * mDesc.mipCount;
    // The host copy of this sub-resource no longer matches the texture.
    mMapped[subresource].hostValid = false;
    CMetalCommandQueue* queue = GetMetalDevice().GetCommandQueue();
    if (queue == nullptr)
        return;
    const Format format = GetAdjustedFormat();
    const uint32_t blockWidth = PF::GetBlockWidth(format);
    const uint32_t blockHeight = PF::GetBlockHeight(format);
    const uint64_t bytesPerBlock = PF::GetBytesPerBlock(format);
    CVodirVector3<unsigned> copied = size;
    // A block-sized extent on a mip smaller than one block is cut to the mip: with 4 × 4 blocks, a
    // size of 4 on a 2-wide mip becomes 2.
    if (copied.x == blockWidth && MipWidth(mip) < blockWidth)
        copied.x = MipWidth(mip);
    if (copied.y == blockHeight && MipHeight(mip) < blockHeight)
        copied.y = MipHeight(mip);
    // The region must lie inside the mip (sums in 64 bits).
    if (copied.x == 0 || copied.y == 0 || copied.z == 0 || uint64_t(origin.x) + copied.x > MipWidth(mip) ||
        uint64_t(origin.y) + copied.y > MipHeight(mip) || uint64_t(origin.z) + copied.z > MipDepth(mip))
        return;
    // Buffer-backed, non-host-only textures first go through PrepareForMap as a write map, and
    // upload nothing when it returns false.
    if (IsBufferBacked() && !mHostOnly && !PrepareForMap(*queue, MetalMap::kWrite, 0))
        return;
    // The texture is busy while the completed command buffer id is behind its last recorded GPU
    // write or read.
    const uint64_t done = queue->GetCompletedCommandBufferId();
    const bool busy = done < lastWrite.commandBufferId || done < lastRead.commandBufferId;
    const MTLStorageMode mode = GetStorageMode();
    // The CPU may write in place when storage is shared, or when it is neither private nor
    // memoryless and no GPU write has been recorded.
    const bool writable = mode == MTLStorageModeShared ||
                          (mode != MTLStorageModePrivate && mode != MTLStorageModeMemoryless &&
                           lastWrite.commandBufferId == 0);
    const bool is1D = mDesc.type == Vodir3D::ResourceType::Texture1D ||
                      mDesc.type == Vodir3D::ResourceType::Texture1DArray;
    const bool is3D = mDesc.type == Vodir3D::ResourceType::Texture3D;
    // Idle, CPU-writable real textures are written directly; everything else goes through the
    // memory copies below.
    if (!IsBufferBacked() && !busy && writable)
    {
        MTLTexture texture = GetActiveTexture();
        // 1D textures pass a row pitch of 0 and non-3D textures a slice pitch of 0.
        texture.replaceRegion(MTLRegionMake3D(origin.x, origin.y, origin.z, copied.x, copied.y, copied.z), mip,
                              slice, data, is1D ? 0 : rowPitch, is3D ? slicePitch : 0);
        return;
    }
    // Staged data is laid out with the aligned pitch: an image is pitch × block rows, and the
    // total is image × depth.
    const uint64_t pitch = AlignedPitch(format, copied.x);
    const uint64_t rows = PF::CalculateBlockRowsForFormat(format, copied.y);
    const uint64_t imageSize = pitch * rows;
    const uint64_t total = imageSize * copied.z;
    const uint64_t rowBytes = PF::CalculatePitchForFormat(format, copied.x);
    const auto* source = static_cast<const uint8_t*>(data);
    // Copies the caller's data into `destination`, with one memcpy of `total` bytes when the
    // layouts match, else row by row with the destination offset to `at` in blocks.
    auto copyRows = [&](uint8_t* destination, uint64_t destinationPitch, uint64_t destinationImage,
                        const CVodirVector3<unsigned>& at, bool rowByRow)
    {
        if (!rowByRow)
        {
            std::memcpy(destination, source, size_t(total));
            return;
        }
        // For a 3D texture source images are slicePitch apart; otherwise they are rowPitch × rows
        // apart.
        const uint64_t sourceImage = is3D ? slicePitch : uint64_t(rowPitch) * rows;
        for (uint64_t layer = 0; layer < copied.z; ++layer)
            for (uint64_t row = 0; row < rows; ++row)
                std::memcpy(destination + bytesPerBlock * (at.x / blockWidth) +
                                destinationPitch * (at.y / blockHeight + row) + destinationImage * (at.z + layer),
                            source + layer * sourceImage + row * rowPitch, size_t(rowBytes));
    };
    if (IsBufferBacked())
    {
        // A buffer-backed write lands in the host copy for host-only textures, or else in the
        // active instance slice of the staging buffer at the sub-resource's offset.
        uint8_t* base = nullptr;
        if (mHostOnly)
            base = CreateHostBuffer(subresource);
        else if (mStagingBuffer)
        {
            auto* contents = static_cast<uint8_t*>(mStagingBuffer->contents());
            if (contents != nullptr)
                base = contents + mSubresourceOffsets[subresource] + mInstanceOffset;
        }
        if (base == nullptr)
            return;
        const uint64_t fullPitch = AlignedPitch(format, MipWidth(mip));
        const uint64_t fullImage = fullPitch * PF::CalculateBlockRowsForFormat(format, MipHeight(mip));
        // One memcpy suffices only when the caller's pitches equal the full-mip layout, the origin
        // is zero and the full width is written.
        const bool whole = rowPitch == fullPitch && (!is3D || slicePitch == fullImage) && origin == CVodirVector3<unsigned>() &&
                           copied.x == MipWidth(mip);
        copyRows(base, fullPitch, fullImage, origin, !whole);
        return;
    }
    // The queue's staging region takes a 32-bit size, so uploads of 4 GiB or more are dropped.
    if (total > 0xFFFFFFFFull)
        return;
    // A region of the queue's staging buffer, aligned to the block size, is filled packed from
    // offset 0 and then copied into the texture by the queue.
    uint8_t* region = queue->GetStagingBufferRegion(uint32_t(total), uint32_t(bytesPerBlock));
    if (region == nullptr)
        return;
    const bool whole = rowPitch == pitch && (!is3D || slicePitch == imageSize);
    copyRows(region, pitch, imageSize, CVodirVector3<unsigned>(), !whole);
    queue->CopyStagingBufferRegionToTexture(pitch, imageSize, slice, mip, MTLOrigin{origin.x, origin.y, origin.z},
                                            MTLSize{copied.x, copied.y, copied.z}, *this);
}

// Maps.

uint8_t* CMetalTexture::CreateHostBuffer(unsigned subresource)
{
    MappedSubresource& mapped = mMapped[subresource];
    if (mapped.host == nullptr)
    {
        // Sized for the whole mip at the aligned pitch, zeroed and at least 1 byte long, then kept
        // and reused by later maps of the same sub-resource.
        const unsigned mip = subresource % mDesc.mipCount;
        const Format format = GetAdjustedFormat();
        const uint64_t bytes = AlignedPitch(format, MipWidth(mip)) *
                               PF::CalculateBlockRowsForFormat(format, MipHeight(mip)) * MipDepth(mip);
        mapped.host.reset(new uint8_t[size_t(std::max<uint64_t>(bytes, 1))]());
    }
    return mapped.host.get();
}

void* CMetalTexture::MapBase(unsigned subresource, uint32_t flags, const CVodirVector3<unsigned>& origin,
                             const CVodirVector3<unsigned>& size, unsigned& rowPitch, unsigned& slicePitch)
{
    // Both pitches are 0 on every failed return.
    rowPitch = slicePitch = 0;
    if (subresource >= SubresourceCount())
        return nullptr;
    CreateStorage();
    ApplyAllDeferredClears();
    const unsigned mip = subresource % mDesc.mipCount;
    MapInfo info;
    info.flags = flags;
    info.x = origin.x;
    info.y = origin.y;
    info.z = origin.z;
    // A zero in any size component maps a whole-mip extent, and with a non-zero origin that extent
    // fails the bounds check: origin.x 8 on a 64-wide mip gives 8 + 64 > 64.
    const bool whole = size.x == 0 || size.y == 0 || size.z == 0;
    info.width = whole ? MipWidth(mip) : size.x;
    info.height = whole ? MipHeight(mip) : size.y;
    info.depth = whole ? MipDepth(mip) : size.z;
    if (uint64_t(info.x) + info.width > MipWidth(mip) || uint64_t(info.y) + info.height > MipHeight(mip) ||
        uint64_t(info.z) + info.depth > MipDepth(mip))
        return nullptr;
    // Buffer-backed and linear-instance textures map buffer memory; others map a host copy filled
    // from the Metal texture.
    void* result = IsBufferBacked() || mFutureMapping ? MapBuffer(subresource, flags, info, rowPitch, slicePitch)
                                                      : MapTexture(subresource, flags, info, rowPitch, slicePitch);
    if (result == nullptr)
    {
        rowPitch = slicePitch = 0;
        return nullptr;
    }
    // MapBuffer returns the start of the sub-resource, so a buffer-backed map is moved to its
    // origin in whole blocks, rounding up: with 4-wide blocks of 8 bytes, x = 5 lands at block 2,
    // byte 16.
    if (IsBufferBacked() && (info.x | info.y | info.z) != 0)
    {
        const Format format = GetAdjustedFormat();
        const uint64_t bw = PF::GetBlockWidth(format), bh = PF::GetBlockHeight(format);
        result = static_cast<uint8_t*>(result) + PF::GetBytesPerBlock(format) * ((info.x + bw - 1) / bw) +
                 uint64_t(rowPitch) * ((info.y + bh - 1) / bh) + uint64_t(info.z) * slicePitch;
    }
    return result;
}

void* CMetalTexture::MapBuffer(unsigned subresource, uint32_t flags, const MapInfo& info, unsigned& rowPitch,
                               unsigned& slicePitch)
{
    CMetalCommandQueue* queue = GetMetalDevice().GetCommandQueue();
    const unsigned mip = subresource % mDesc.mipCount;
    const Format format = GetAdjustedFormat();
    // The pitches always describe the whole mip at the aligned pitch, whatever the region.
    const uint64_t pitch = AlignedPitch(format, MipWidth(mip));
    rowPitch = unsigned(pitch);
    slicePitch = unsigned(pitch * PF::CalculateBlockRowsForFormat(format, MipHeight(mip)));
    if (queue == nullptr)
        return nullptr;
    // A future map fills an instance ahead of the active one. mInstanceState keeps the active
    // index in its low 16 bits and the number of instances already mapped ahead in its high 16
    // bits.
    if ((flags & MetalMap::kFuture) != 0)
    {
        std::shared_lock lock(mInstanceLock);
        const uint32_t state = mInstanceState.load();
        const uint32_t count = uint32_t(mInstances.size());
        if (count == 0)
            return nullptr;
        // For example, with 4 instances, active 1 and 2 mapped ahead (state 0x00020001), the next
        // free one is (1 + 2 + 1) % 4 = 0.
        const uint32_t next = ((state & 0xFFFF) + (state >> 16) + 1) % count;
        TexturePoolEntry& entry = mInstances[next];
        // The map fails when that slot wraps back to the active one or the GPU still uses it;
        // mNeedMoreInstances then asks the next discard advance to grow the ring, unless the slot
        // was never used.
        if (next == (state & 0xFFFF) || entry.lastUse.commandBufferId > queue->GetCompletedCommandBufferId())
        {
            mNeedMoreInstances = entry.lastUse.commandBufferId != 0 || next == (state & 0xFFFF);
            return nullptr;
        }
        // One more instance now counts as mapped ahead, and AdvanceToFutureInstance consumes it.
        mInstanceState.fetch_add(0x10000);
        entry.maps[subresource] = info;
        return entry.buffer ? entry.buffer->contents() : nullptr;
    }
    // Discard moves on first: linear-instance textures move through the texture ring,
    // buffer-backed ones through the staging-buffer slices.
    if ((flags & MetalMap::kDiscard) != 0)
    {
        if (mFutureMapping)
            AdvanceToNextInstance();
        else
            AllocateAndAdvanceToNextInstance();
    }
    uint8_t* memory = nullptr;
    // The memory is the host-only copy, the active linear instance's buffer, or the active slice
    // of the staging buffer at the sub-resource's offset, chosen in that order.
    if (mHostOnly)
        memory = CreateHostBuffer(subresource);
    else if (mFutureMapping)
    {
        TexturePoolEntry& entry = mInstances[mActiveInstance];
        entry.maps[subresource] = info;
        memory = entry.buffer ? static_cast<uint8_t*>(entry.buffer->contents()) : nullptr;
    }
    else if (mStagingBuffer)
    {
        auto* contents = static_cast<uint8_t*>(mStagingBuffer->contents());
        memory = contents != nullptr ? contents + mSubresourceOffsets[subresource] + mInstanceOffset : nullptr;
        mHostMaps[subresource] = info;
    }
    // PrepareForMap is asked only once memory is found, and host-only maps skip it.
    if (memory == nullptr || (!mHostOnly && !PrepareForMap(*queue, flags, 0)))
        return nullptr;
    return memory;
}

void* CMetalTexture::MapTexture(unsigned subresource, uint32_t flags, const MapInfo& info, unsigned& rowPitch,
                                unsigned& slicePitch)
{
    CMetalCommandQueue* queue = GetMetalDevice().GetCommandQueue();
    // A real texture without an instance cannot be mapped.
    if (queue == nullptr || mInstances.empty())
        return nullptr;
    if ((flags & MetalMap::kDiscard) != 0)
        AdvanceToNextInstance();
    if (!PrepareForMap(*queue, flags, 0))
        return nullptr;
    const unsigned mip = subresource % mDesc.mipCount;
    const unsigned slice = subresource / mDesc.mipCount;
    const Format format = GetAdjustedFormat();
    // The host copy is laid out tightly for the region's own width, not at the aligned pitch.
    uint8_t* host = CreateHostBuffer(subresource);
    MappedSubresource& mapped = mMapped[subresource];
    const uint64_t pitch = PF::CalculatePitchForFormat(format, info.width);
    const uint64_t image = pitch * PF::CalculateBlockRowsForFormat(format, info.height);
    // The host copy stands for the texture only in the layout of a whole-mip map; a region map lays its rows
    // out by its own width and a write map changes it, so neither may be served from it later.
    const bool wholeMip = info.x == 0 && info.y == 0 && info.z == 0 && info.width == MipWidth(mip) &&
                          info.height == MipHeight(mip) && info.depth == MipDepth(mip);
    // Read maps fetch the region from the GPU texture unless the host copy is still valid and the
    // map covers the whole mip; write and discard maps hand out the host copy as it stands.
    if ((flags & (MetalMap::kDiscard | MetalMap::kWrite)) == 0 && !(mapped.hostValid && wholeMip))
        GetActiveTexture().getBytes(host, pitch, image,
                                    MTLRegionMake3D(info.x, info.y, info.z, info.width, info.height, info.depth), mip,
                                    slice);
    // Validity is kept only after a whole-mip read map of a texture the GPU cannot write through a
    // UAV, render-target or depth-stencil binding; OnDeviceAccessChanged and writes clear it.
    mapped.hostValid = wholeMip && (flags & (MetalMap::kDiscard | MetalMap::kWrite)) == 0 &&
                       (mDesc.binding & (Vodir3D::kBindUnorderedAccess | Vodir3D::kBindDepthStencil |
                                         Vodir3D::kBindRenderTarget)) == 0;
    // UnmapBase reads this record to learn the region and whether to write back.
    mInstances[mActiveInstance].maps[subresource] = info;
    if (mFormatConversion == Vodir3D::kConversionNone)
    {
        rowPitch = unsigned(pitch);
        slicePitch = unsigned(image);
        return host;
    }
    // A converted texture hands out its texels in the requested format; unmap converts them back.
    const Format requested = mDesc.GetFormat();
    const uint64_t callerPitch = PF::CalculatePitchForFormat(requested, info.width);
    const uint64_t callerImage = callerPitch * PF::CalculateBlockRowsForFormat(requested, info.height);
    const uint64_t callerBytes = std::max<uint64_t>(callerImage * info.depth, 1);
    // The requested-format buffer only grows, so a smaller later map reuses it.
    if (mapped.conversionSize < callerBytes)
    {
        mapped.conversion.reset(new uint8_t[size_t(callerBytes)]());
        mapped.conversionSize = callerBytes;
    }
    // Read maps convert the stored texels back; write and discard maps hand out the buffer's old
    // contents for the caller to overwrite.
    if ((flags & (MetalMap::kDiscard | MetalMap::kWrite)) == 0)
    {
        std::vector<uint8_t> back;
        const CVodirVector3<unsigned> region(info.width, info.height, info.depth);
        if (ConvertFormat(back, format, requested, uint8_t(mip), CVodirVector3<unsigned>(info.x, info.y, info.z),
                          region, nullptr, host, unsigned(pitch), false, unsigned(image)) &&
            back.size() <= callerBytes)
            std::memcpy(mapped.conversion.get(), back.data(), back.size());
        else // what cannot be converted back is handed out as stored
            std::memcpy(mapped.conversion.get(), host, size_t(std::min(callerBytes, image * info.depth)));
    }
    // The pitches returned are those of the requested format at the region's width.
    rowPitch = unsigned(callerPitch);
    slicePitch = unsigned(callerImage);
    return mapped.conversion.get();
}

void CMetalTexture::UnmapBase(unsigned subresource)
{
    // Buffer-backed and linear-instance maps already point at instance memory, so nothing is
    // written back here.
    if (subresource >= SubresourceCount() || IsBufferBacked() || mFutureMapping || mInstances.empty())
        return;
    const MapInfo& info = mInstances[mActiveInstance].maps[subresource];
    // Maps with the read flag write nothing back, and neither does a sub-resource never mapped,
    // whose record has zero width.
    if ((info.flags & MetalMap::kRead) != 0 || mMapped[subresource].host == nullptr || info.width == 0)
        return;
    const unsigned mip = subresource % mDesc.mipCount;
    const unsigned slice = subresource / mDesc.mipCount;
    const Format format = GetAdjustedFormat();
    const uint64_t pitch = PF::CalculatePitchForFormat(format, info.width);
    const uint64_t image = pitch * PF::CalculateBlockRowsForFormat(format, info.height);
    MappedSubresource& mapped = mMapped[subresource];
    if (mFormatConversion != Vodir3D::kConversionNone)
    {
        // The caller wrote the requested format; the texture takes the stored one. Nothing is written when
        // the texels cannot be converted.
        const Format requested = mDesc.GetFormat();
        const uint64_t callerPitch = PF::CalculatePitchForFormat(requested, info.width);
        const uint64_t callerImage = callerPitch * PF::CalculateBlockRowsForFormat(requested, info.height);
        std::vector<uint8_t> stored;
        if (mapped.conversion == nullptr || callerImage * info.depth > mapped.conversionSize ||
            !ConvertFormat(stored, requested, format, uint8_t(mip), CVodirVector3<unsigned>(info.x, info.y, info.z),
                           CVodirVector3<unsigned>(info.width, info.height, info.depth), nullptr,
                           mapped.conversion.get(), unsigned(callerPitch), false, unsigned(callerImage)) ||
            stored.size() != image * info.depth)
            return;
        std::memcpy(mapped.host.get(), stored.data(), stored.size());
    }
    // The whole mapped region is written from the host copy at its tight pitch.
    GetActiveTexture().replaceRegion(MTLRegionMake3D(info.x, info.y, info.z, info.width, info.height, info.depth),
                                     mip, slice, mMapped[subresource].host.get(), pitch, image);
}

// Instances.

unsigned CMetalTexture::GetInstanceCount() const
{
    // Buffer-backed textures count staging-buffer slices; others count Metal texture instances.
    return IsBufferBacked() ? unsigned(mBufferInstanceTimes.size()) : unsigned(mInstances.size());
}

MTLTexture CMetalTexture::GetActiveTexture() const
{
    // Null until CreateStorage has made the first instance.
    return mActiveInstance < mInstances.size() ? mInstances[mActiveInstance].texture.get() : MTLTexture();
}

MTLTexture CMetalTexture::GetBaseCMTLTexture()
{
    CreateStorage();
    return GetActiveTexture();
}

void CMetalTexture::OnDeviceAccessChanged(Vodir3D::ShaderResourceAccess access, MetalTimePoint point)
{
    if (IsBufferBacked() || mActiveInstance >= mInstances.size())
        return;
    // The point is stored on the active instance, and the ring uses it to tell when that instance
    // is free again.
    mInstances[mActiveInstance].lastUse = point;
    // A GPU write makes the remembered last clear and every host copy stale.
    if ((access & Vodir3D::kAccessWrite) != 0)
        mLastClear.reset();
    if ((access & Vodir3D::kAccessWrite) != 0)
        for (MappedSubresource& mapped : mMapped)
            mapped.hostValid = false;
}

void CMetalTexture::AdvanceToNextInstance()
{
    CMetalCommandQueue* queue = GetMetalDevice().GetCommandQueue();
    if (queue == nullptr || mInstances.empty())
        return;
    // For example, with 3 instances and active 2, next is 0. If the GPU has not finished with 0,
    // or a future map asked for more, fresh instances are inserted after 2 and next becomes the
    // first of them.
    uint32_t next = (mActiveInstance + 1) % uint32_t(mInstances.size());
    if (queue->GetCompletedCommandBufferId() < mInstances[next].lastUse.commandBufferId || mNeedMoreInstances)
    {
        AllocateMoreInstancesTexture();
        next = (mActiveInstance + 1) % uint32_t(mInstances.size());
    }
    mActiveInstance = next;
    // Only the low 16 bits change, so the count of instances mapped ahead survives; the loop
    // retries on a concurrent update.
    uint32_t state = mInstanceState.load();
    while (!mInstanceState.compare_exchange_weak(state, (state & 0xFFFF0000u) | next))
    {
    }
    // lastRead takes the new instance's last use, so waits on this texture refer to the instance
    // now active.
    lastRead = mInstances[next].lastUse;
}

void CMetalTexture::AllocateMoreInstancesTexture()
{
    const uint32_t count = std::max<uint32_t>(uint32_t(mInstances.size()), 1);
    // GetNewInstanceCount decides the ring's new size, and nothing happens unless it is larger.
    const uint32_t target = GetNewInstanceCount();
    if (target <= count)
        return;
    MTLAutoreleasePool pool;
    const MTLTextureDescriptor descriptor = GetMTLTextureDescriptor();
    std::vector<TexturePoolEntry> fresh(target - count);
    for (TexturePoolEntry& entry : fresh)
        if (!CreateMTLTexture(descriptor, entry))
            return; // no memory: the ring stays as it was
    {
        std::unique_lock lock(mInstanceLock);
        // New instances go right after the active one, so the next advance picks the first of them
        // while the busy ones keep their places.
        mInstances.insert(mInstances.begin() + mActiveInstance + 1, std::make_move_iterator(fresh.begin()),
                          std::make_move_iterator(fresh.end()));
    }
    mNeedMoreInstances = false;
    // The fresh instances have no GPU history, so the read and write points are cleared.
    lastRead = MetalTimePoint();
    lastWrite = MetalTimePoint();
}

void CMetalTexture::AllocateAndAdvanceToNextInstance()
{
    CMetalCommandQueue* queue = GetMetalDevice().GetCommandQueue();
    if (queue == nullptr || mBufferInstanceTimes.empty())
        return;
    const uint64_t done = queue->GetCompletedCommandBufferId();
    // The later of the read and write points, by access position, is what the current slice was
    // last used for.
    const MetalTimePoint later = lastRead.accessPosition >= lastWrite.accessPosition ? lastRead : lastWrite;
    const uint32_t count = uint32_t(mBufferInstanceTimes.size());
    if (count > 1)
    {
        // With more than one slice, the next one is taken once the GPU has completed its last use;
        // the current slice's time is saved first so the ring waits for it later.
        const uint32_t next = (mActiveInstance + 1) % count;
        if (done >= mBufferInstanceTimes[next].commandBufferId)
        {
            mBufferInstanceTimes[mActiveInstance] = later;
            lastRead = mBufferInstanceTimes[next];
            mActiveInstance = next;
            mInstanceOffset = uint64_t(next) * mStagingInstanceSize;
            return;
        }
    }
    else if (done >= later.commandBufferId)
    {
        // A single slice whose last use has completed is simply reused.
        return;
    }
    // Otherwise the staging buffer grows.
    AllocateMoreInstancesBuffer();
}

void CMetalTexture::AllocateMoreInstancesBuffer()
{
    const uint32_t count = std::max<uint32_t>(uint32_t(mBufferInstanceTimes.size()), 1);
    const uint32_t target = GetNewInstanceCount();
    if (target <= count || mHostOnly)
        return;
    MTLAutoreleasePool pool;
    // The new buffer holds `target` slices of mStagingInstanceSize bytes; host-only textures never
    // grow.
    const uint64_t length = uint64_t(target) * mStagingInstanceSize;
    MTLStrong<MTLBuffer> buffer =
        MTLStrong<MTLBuffer>::Adopt(GetMetalDevice().GetMTLDevice().newBufferWithLength(length, resourceOptions));
    if (!buffer)
        return;
    // The old buffer is replaced without copying its contents; all slice times start empty and
    // slice 0 becomes active.
    mStagingBuffer = buffer;
    mBufferInstanceTimes.assign(target, MetalTimePoint());
    mActiveInstance = 0;
    mInstanceOffset = 0;
    lastRead = lastWrite = MetalTimePoint();
}

void CMetalTexture::AdvanceToFutureInstance()
{
    // Makes the next reserved future instance active, under the shared lock like the future-map
    // path.
    std::shared_lock lock(mInstanceLock);
    const uint32_t count = uint32_t(mInstances.size());
    if (count == 0)
        return;
    uint32_t state = mInstanceState.load();
    uint32_t next = 0;
    do
    {
        // Nothing happens when no instance is reserved ahead.
        if ((state >> 16) == 0)
            return;
        // For example, state 0x00020001 with 4 instances becomes 0x00010002, meaning active 2 with
        // one instance still reserved.
        next = ((state & 0xFFFF) + 1) % count;
    } while (!mInstanceState.compare_exchange_weak(state, (((state >> 16) - 1) << 16) | next));
    mActiveInstance = next;
    lastRead = mInstances[next].lastUse;
}

void CMetalTexture::ResetDiscardInstances()
{
    // Trims the ring of a real texture to the active instance and those reserved ahead, releasing
    // the rest.
    if (IsBufferBacked() || mInstances.size() <= 1)
        return;
    std::unique_lock lock(mInstanceLock);
    const uint32_t count = uint32_t(mInstances.size());
    const uint32_t state = mInstanceState.load(std::memory_order_acquire);
    const uint32_t active = state & 0xFFFF;
    // For example, with 5 instances, active 3 and 1 reserved, instances 3 and 4 are kept as 0 and
    // 1, and 0, 1 and 2 are released.
    const uint32_t kept = std::min<uint32_t>((state >> 16) + 1, count);
    std::vector<TexturePoolEntry> ring;
    for (uint32_t i = 0; i < kept; ++i)
        ring.push_back(std::move(mInstances[(active + i) % count]));
    for (uint32_t i = kept; i < count; ++i)
        ReleaseInstance(mInstances[(active + i) % count]);
    mInstances = std::move(ring);
    mActiveInstance = 0;
    // Active becomes index 0 while the reserved count is kept, matching the reordered ring.
    mInstanceState.store(state & 0xFFFF0000u);
}

void CMetalTexture::ReleaseInstance(TexturePoolEntry& entry)
{
    // The instance's cached views go first.
    entry.views.clear();
    if (IsDeviceAlive())
    {
        if (entry.buffer)
            GetMetalDevice().OnMTLBufferFreed(entry.buffer.get(), false, false);
        else if (entry.texture)
            GetMetalDevice().OnMTLTextureFreed(entry.texture.get(), false);
    }
    // Without a device, or without the purge setting, the strong references are simply dropped.
    CMetalCommandQueue* queue = IsDeviceAlive() ? GetMetalDevice().GetCommandQueue() : nullptr;
    if (queue == nullptr || !GetMetalDevice().GetConfig().Get<K3DConfig::Mtl::PurgeTexturesBeforeRelease>())
    {
        entry.texture = nullptr;
        entry.buffer = nullptr;
        return;
    }
    // Released once the last command buffer that used it has completed.
    MTLTexture texture = entry.texture.get().retain();
    MTLBuffer buffer = entry.buffer.get().retain();
    entry.texture = nullptr;
    entry.buffer = nullptr;
    // The lambda holds the extra retain taken above until it runs, so the objects outlive the
    // strong references dropped just before.
    auto release = [texture, buffer]
    {
        texture.setPurgeableState(MTLPurgeableStateEmpty);
        texture.release();
        buffer.setPurgeableState(MTLPurgeableStateEmpty);
        buffer.release();
    };
    if (entry.lastUse.commandBufferId <= queue->GetCompletedCommandBufferId())
        release();
    else
        queue->GetCompletedCallbacks().AddCallback(entry.lastUse.commandBufferId, release);
}

// Views.

bool CMetalTexture::AdjustFormatForView(Format& format) const
{
    // Maps a view's format to one the Metal texture can be viewed in; on refusal the texture's own
    // stored format is written back and false is returned.
    const CMetalDevice& device = GetMetalDevice();
    const Format own = GetAdjustedFormat();
    Vodir3D::FormatConversion conversion = Vodir3D::kConversionNone;
    AdjustPixelFormat(device, IsBufferBacked(), mDesc, format, conversion);
    // A depth-stencil texture cannot be viewed in a colour format.
    if ((mDesc.binding & Vodir3D::kBindDepthStencil) != 0 && !PF::IsDepthOrStencilFormat(format))
    {
        format = own;
        return false;
    }
    bool refused = false;
    // HasDriverBug(24), (26), (37) and (64 + 4) each refuse further depth and stencil-plane
    // formats, with the texture's requested format deciding the stencil-plane cases.
    if (device.HasDriverBug(24) && PF::IsDepthOrStencilFormat(format))
        refused = true;
    if (device.HasDriverBug(26) || device.HasDriverBug(37))
    {
        const Format requested = mDesc.GetFormat();
        if (format == Format::D16_UNORM || format == Format::D32_FLOAT || format == Format::R24_UNORM_X8_TYPELESS ||
            format == Format::R32_FLOAT_X8X24_TYPELESS)
            refused = true;
        if (format == Format::X32_TYPELESS_G8X24_UINT && requested != Format::D32_FLOAT_S8X24_UINT &&
            requested != Format::R32_FLOAT_X8X24_TYPELESS)
            refused = true;
        if (format == Format::X24_TYPELESS_G8_UINT && requested != Format::D24_UNORM_S8_UINT &&
            requested != Format::R24_UNORM_X8_TYPELESS)
            refused = true;
    }
    if (device.HasDriverBug(64 + 4) && format == Format::D32_FLOAT)
        refused = true;
    if (refused || format == Format::UNKNOWN)
    {
        format = own;
        return false;
    }
    return true;
}

std::unique_ptr<Vodir3DResourceView> CMetalTexture::CreateResourceView(const Vodir3DResourceViewDesc& desc)
{
    MTLAutoreleasePool pool;
    // IsFullView is taken before format adjustment; the view counts as range-applied when it
    // covers the whole texture or its format was accepted, and bindings and clears then use zero
    // mip and slice offsets.
    const bool full = IsFullView(desc);
    Format format = desc.GetFormat();
    bool adjusted = AdjustFormatForView(format);
    // With HasDriverBug(47), a shader-resource view of a stencil plane is made in R8_UINT, which
    // on a stencil-format texture makes the view read the stencil clone.
    if (GetMetalDevice().HasDriverBug(47) &&
        (format == Format::X32_TYPELESS_G8X24_UINT || format == Format::X24_TYPELESS_G8_UINT) &&
        (desc.binding & Vodir3D::kBindShaderResource) != 0)
        format = Format::R8_UINT;
    // A refused format falls back to the texture's own type and stored format.
    const Vodir3D::ResourceType type = adjusted ? desc.type : mDesc.type;
    if (!adjusted)
        format = GetAdjustedFormat();
    return std::make_unique<CMetalResourceView>(GetMetalDevice(), *this, desc, type, format, full || adjusted);
}

MTLTexture CMetalTexture::GetMTLViewForActiveTexture(const CMetalResourceView& view)
{
    if (MTLTexture direct = GetDirectDrawTexture(&view))
        return direct;
    CreateStorage();
    if (mActiveInstance >= mInstances.size())
        return MTLTexture();
    // Views are cached per instance, so switching instances builds new ones, and releasing an
    // instance drops its views.
    auto& views = mInstances[mActiveInstance].views;
    const std::string key = ViewKey(view.GetDesc());
    auto found = views.find(key);
    if (found != views.end())
        return found->second.get();
    MTLStrong<MTLTexture> made = MTLStrong<MTLTexture>::Adopt(
        CreateMTLViewForActiveTexture(view.GetDesc(), view.GetViewType(), view.GetViewFormat()));
    MTLTexture result = made.get();
    views.emplace(key, std::move(made));
    return result;
}

MTLTexture CMetalTexture::CreateMTLViewForActiveTexture(const Vodir3DResourceViewDesc& desc,
                                                        Vodir3D::ResourceType type, Format format)
{
    MTLTexture active = GetActiveTexture();
    Format requested = desc.GetFormat();
    const bool own = AdjustFormatForView(requested);
    // The result is retained here because the caller adopts it; the active texture itself serves
    // when the format is refused, or for a full view in the texture's own format and type.
    if (!own || (IsFullView(desc) && format == GetAdjustedFormat() && type == mDesc.type))
        return active.retain();
    const uint16_t metalFormat = CMetalPixelFormat::GetMTLFormat(format);
    if (metalFormat == 0)
        return active.retain();
    // Zero counts mean the rest, so 10 mips with firstMip 3 and mipCount 0 give 7.
    const NSUInteger mips = desc.mipCount != 0 ? desc.mipCount : mDesc.mipCount - desc.firstMip;
    const NSUInteger slices = desc.count != 0 ? NSUInteger(desc.count) : mDesc.arraySize - NSUInteger(desc.first);
    return active.newTextureViewWithPixelFormat(MTLPixelFormat(metalFormat), TextureTypeFor(type),
                                                NSRange{desc.firstMip, mips}, NSRange{NSUInteger(desc.first), slices});
}

CMetalResourceView* CMetalTexture::GetCompatibleTextureView(Format format)
{
    // One whole-texture view per format, built on first request and owned by mCompatibleViews.
    auto found = mCompatibleViews.find(uint16_t(format));
    if (found != mCompatibleViews.end())
        return found->second.get();
    Vodir3DResourceViewDesc desc;
    desc.first = 0;
    desc.count = mDesc.arraySize;
    desc.firstLayer = 0;
    desc.layerCount = MipDepth(0);
    desc.binding = mDesc.binding;
    desc.SetFormat(format);
    desc.firstMip = 0;
    desc.mipCount = uint8_t(mDesc.mipCount);
    desc.type = mDesc.type;
    std::unique_ptr<Vodir3DResourceView> view = CreateResourceView(desc);
    auto* metal = static_cast<CMetalResourceView*>(view.release());
    mCompatibleViews[uint16_t(format)].reset(metal);
    return metal;
}

// Stencil clone.

MTLTexture CMetalTexture::GetStencilPortionClone(const CMetalResourceView&)
{
    // Gives a shader-readable R8Uint copy of the stencil of mip 0.
    CMetalDevice& device = GetMetalDevice();
    CMetalCommandQueue* queue = device.GetCommandQueue();
    if (queue == nullptr || !queue->GetMTLCommandQueue() || IsBufferBacked() ||
        !PF::IsStencilFormat(GetAdjustedFormat()))
        return MTLTexture();
    CreateStorage();
    const NSUInteger width = mDesc.width, height = mDesc.height, depth = MipDepth(0);
    // The clone and its staging buffer are made once; the buffer takes one byte per texel of mip
    // 0.
    if (!mStencilClone)
    {
        MTLAutoreleasePool pool;
        MTLTextureDescriptor descriptor = GetMTLTextureDescriptor();
        descriptor.pixelFormat = MTLPixelFormatR8Uint;
        descriptor.usage = MTLTextureUsageShaderRead;
        descriptor.mipmapLevelCount = 1;
        descriptor.resourceOptions = (descriptor.resourceOptions & ~MTLResourceStorageModeMask) |
                                     MTLResourceStorageModePrivate;
        mStencilClone = MTLStrong<MTLTexture>::Adopt(device.GetMTLDevice().newTextureWithDescriptor(descriptor));
        mStencilCloneBuffer = MTLStrong<MTLBuffer>::Adopt(
            device.GetMTLDevice().newBufferWithLength(width * height * depth, MTLResourceStorageModePrivate));
    }
    if (!mStencilClone || !mStencilCloneBuffer)
        return MTLTexture();
    // Queued clears are applied first so they appear in the copy.
    ApplyAllDeferredClears();
    // The copy is redone only when the last write point has changed since the previous copy.
    if (mStencilCloneCopied && mStencilCloneWrite == lastWrite)
        return mStencilClone.get();
    queue->AddTextureAccess(*this, Vodir3D::kAccessRead, 0);
    IMetalBlitCommandEncoder* blit = queue->GetBlitEncoder();
    // Stencil goes from the depth-stencil texture into the buffer with a row pitch of width bytes,
    // then from the buffer into the clone; only mip 0 and slice 0 are copied.
    blit->CopyFromTextureToBuffer(GetActiveTexture(), 0, 0, MTLOrigin{0, 0, 0}, MTLSize{width, height, depth},
                                  mStencilCloneBuffer.get(), 0, width, width * height,
                                  MTLBlitOptionStencilFromDepthStencil);
    blit->CopyFromBufferToTexture(mStencilCloneBuffer.get(), 0, width, width * height, MTLSize{width, height, depth},
                                  mStencilClone.get(), 0, 0, MTLOrigin{0, 0, 0});
    mStencilCloneWrite = lastWrite;
    mStencilCloneCopied = true;
    queue->FinalizeDeviceAccesses();
    CMetalDeviceBase::DoGraphicsRateControl();
    // Counts as one command, like GenerateMips, and may flush the queue.
    queue->commandCount++;
    if (queue->ShouldFlush())
        queue->Flush(false, false, false);
    return mStencilClone.get();
}

// Asynchronous read.

void CMetalTexture::CompleteAsyncRead()
{
    if (asyncRead == nullptr)
        return;
    // The pending read is taken off the texture first.
    std::shared_ptr<Vodir3DAsyncReadData> read = TakeAsyncRead();
    // Every sub-resource is read, so that the one the caller asks for is there whichever it is.
    const unsigned count = SubresourceCount();
    std::vector<Vodir3DAsyncReadData::MapInfo> maps(count);
    std::vector<std::vector<uint8_t>> copies(count);
    uint64_t total = 0;
    for (unsigned subresource = 0; subresource < count; ++subresource)
    {
        const unsigned mip = subresource % std::max(mDesc.mipCount, 1u);
        unsigned rowPitch = 0, slicePitch = 0;
        // Each sub-resource is mapped whole for reading and unmapped after its bytes are copied; a
        // failed map leaves that entry empty.
        void* mapped = MapBase(subresource, MetalMap::kRead, CVodirVector3<unsigned>(), CVodirVector3<unsigned>(),
                               rowPitch, slicePitch);
        if (mapped == nullptr)
            continue;
        // Each sub-resource contributes slicePitch × depth bytes.
        const uint64_t bytes = uint64_t(slicePitch) * MipDepth(mip);
        const auto* from = static_cast<const uint8_t*>(mapped);
        copies[subresource].assign(from, from + bytes);
        UnmapBase(subresource);
        maps[subresource].rowPitch = rowPitch;
        maps[subresource].slicePitch = slicePitch;
        total += bytes;
    }
    // All copies go into one block in sub-resource order, each map's data points into it, and the
    // block is handed over with the maps.
    std::unique_ptr<uint8_t[]> block(new uint8_t[size_t(std::max<uint64_t>(total, 1))]);
    uint64_t at = 0;
    for (unsigned subresource = 0; subresource < count; ++subresource)
    {
        if (copies[subresource].empty())
            continue;
        std::memcpy(block.get() + at, copies[subresource].data(), copies[subresource].size());
        maps[subresource].data = block.get() + at;
        at += copies[subresource].size();
    }
    read->SetAsyncReadData(maps, block);
}

// Destruction.

CMetalTexture::~CMetalTexture()
{
    // Without its device the texture only lets go of its Metal objects.
    mDeferredClears.clear();
    // The flattened texture and compatible views are dropped and any async read is ended before
    // the instances go.
    mFlattenedTexture = nullptr;
    EndAsyncRead();
    mCompatibleViews.clear();
    // The ring is emptied under the exclusive lock, so readers under the shared lock never see it
    // half-released.
    std::unique_lock lock(mInstanceLock);
    for (TexturePoolEntry& entry : mInstances)
        ReleaseInstance(entry);
    mInstances.clear();
}
