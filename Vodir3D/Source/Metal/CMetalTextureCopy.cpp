// Copies between textures: a blit when Metal allows one, else a shader copy or a copy through a linear buffer.
#include "Core/Vodir3DAdjustPixelFormat.h"
#include "Core/Vodir3DPixelFormat.h"
#include "Metal/CMetalCommandQueue.h"
#include "Metal/CMetalDevice.h"
#include "Metal/CMetalTexture.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace PF = Vodir3DPixelFormat;
using Vodir3D::Format;
using Vodir3D::CopyDrawShaderMode;
using Vec3 = CVodirVector3<unsigned>;

namespace
{
// Picks the draw-shader mode for a copy between two formats: only the D16/R16 and D32/R32-float
// pairs get a depth mode, in either direction, and every other pair, including same formats, is a
// colour copy.
Vodir3D::CopyDrawShaderMode CopyModeFor(Format destination, Format source)
{
    if ((destination == Format::R16_UNORM && source == Format::D16_UNORM) ||
        (destination == Format::R32_FLOAT && source == Format::D32_FLOAT))
        return CopyDrawShaderMode::DepthToColour;
    if ((destination == Format::D16_UNORM && source == Format::R16_UNORM) ||
        (destination == Format::D32_FLOAT && source == Format::R32_FLOAT))
        return CopyDrawShaderMode::ColourToDepth;
    return CopyDrawShaderMode::Colour;
}

MTLOrigin Origin(const Vec3& v) { return MTLOrigin{v.x, v.y, v.z}; }
} // namespace

// Sub-resources are numbered mip-first within each slice. With mipCount 4, subresource 9 is mip 1
// of slice 2. A mipCount of 0 counts as 1.
CMetalTexture::Place CMetalTexture::PlaceOf(unsigned subresource) const
{
    const unsigned mips = std::max(mDesc.mipCount, 1u);
    return {subresource % mips, subresource / mips};
}

// Counts mips times array size, each at least 1, so a 6-mip, 2-slice texture accepts 0 to 11.
bool CMetalTexture::IsValidSubresource(unsigned subresource) const { return subresource < SubresourceCount(); }

// Copies only the levels and slices that both textures have. Each index is built from its own
// texture's mip count: with a 4-mip source and a 3-mip destination, slice 1 mip 2 is source 6 and
// destination 5. Extents come from the source level and are clamped to the destination later.
void CMetalTexture::CopyResource(Vodir3DTexture& sourceTexture)
{
    auto* source = dynamic_cast<CMetalTexture*>(&sourceTexture);
    if (source == nullptr || source == this)
        return;
    // A buffer-backed destination makes the source's storage and applies its queued clears once up
    // front. CopySubresourceRegionInternal repeats both for each level anyway.
    if (IsBufferBacked())
    {
        source->CreateStorage();
        source->ApplyAllDeferredClears();
    }
    const unsigned mips = std::min(std::max(mDesc.mipCount, 1u), std::max(source->mDesc.mipCount, 1u));
    const unsigned slices = std::min(std::max(mDesc.arraySize, 1u), std::max(source->mDesc.arraySize, 1u));
    for (unsigned slice = 0; slice < slices; ++slice)
        for (unsigned mip = 0; mip < mips; ++mip)
        {
            const Vec3 size(source->MipWidth(mip), source->MipHeight(mip), source->MipDepth(mip));
            CopySubresourceRegion(*source, Vec3(0, 0, 0), Vec3(0, 0, 0), size,
                                  mip + slice * std::max(source->mDesc.mipCount, 1u),
                                  mip + slice * std::max(mDesc.mipCount, 1u));
        }
}

// Draws source subresource 0 into destination subresource 0 with the colour shader, stretched to
// fit. Unlike CopyResource, the source is not checked to be a Metal texture.
void CMetalTexture::CopyResourceScaled(Vodir3DTexture& source)
{
    if (&source != this)
        GetMetalDevice().DrawTextureToTexture(source, *this, 0, CopyDrawShaderMode::Colour);
}

// Copies `count` whole source levels pairwise. The loop stops at the first source index past the
// end. An invalid destination index only makes that one CopySubresourceRegion call do nothing, and
// the loop goes on.
void CMetalTexture::CopyMultipleSubresources(Vodir3DTexture& sourceTexture, unsigned sourceFirst,
                                             unsigned destinationFirst, unsigned count)
{
    auto* source = dynamic_cast<CMetalTexture*>(&sourceTexture);
    if (source == nullptr)
        return;
    for (unsigned i = 0; i < count; ++i)
    {
        const unsigned from = sourceFirst + i;
        if (!source->IsValidSubresource(from))
            return;
        const unsigned mip = source->PlaceOf(from).mip;
        CopySubresourceRegion(*source, Vec3(0, 0, 0), Vec3(0, 0, 0),
                              Vec3(source->MipWidth(mip), source->MipHeight(mip), source->MipDepth(mip)), from,
                              destinationFirst + i);
    }
}

void CMetalTexture::ResolveSubresource(unsigned destinationSubresource, Vodir3DTexture& sourceTexture,
                                       unsigned sourceSubresource, Vodir3D::Format)
{
    auto* source = dynamic_cast<CMetalTexture*>(&sourceTexture);
    if (source == nullptr || !IsValidSubresource(destinationSubresource) ||
        !source->IsValidSubresource(sourceSubresource))
        return;
    const Place from = source->PlaceOf(sourceSubresource);
    const Place to = PlaceOf(destinationSubresource);
    InvalidateHostCopy(destinationSubresource);
    // The resolve extent passed is this texture's full level-0 width and height, whatever the mips
    // chosen.
    GetMetalDevice().ResolveTextureToTexture(*source, from.mip, from.slice, *this, to.mip, to.slice, mDesc.width,
                                             mDesc.height);
}

// Chooses among these routes: a direct blit, a draw straight into this texture, a draw from a
// sampleable temporary, or a draw into a temporary that is then blitted here. Any zero extent or
// invalid index does nothing.
void CMetalTexture::CopySubresourceRegion(Vodir3DTexture& sourceTexture, const Vec3& sourceOrigin,
                                          const Vec3& destinationOrigin, const Vec3& size,
                                          unsigned sourceSubresource, unsigned destinationSubresource)
{
    auto* source = dynamic_cast<CMetalTexture*>(&sourceTexture);
    if (source == nullptr || !IsValidSubresource(destinationSubresource) ||
        !source->IsValidSubresource(sourceSubresource) || size.x == 0 || size.y == 0 || size.z == 0)
        return;
    CMetalDevice& device = GetMetalDevice();
    const Format sourceFormat = source->GetAdjustedFormat();
    const Format destinationFormat = GetAdjustedFormat();
    // A linear-buffer side on either end keeps the copy out of the draw-need test below.
    const bool bufferBacked = IsBufferBacked() || source->IsBufferBacked();
    bool needsDraw = false;
    if (!bufferBacked)
    {
        // Any format conversion on this texture forces a draw. Otherwise, when the device has that
        // feature bit, a draw is needed only when exactly one side is a packed 16-bit format.
        if (mFormatConversion != 0)
            needsDraw = true;
        else if (device.HasMetalFeature(CMetalDevice::FeatureBit(35)))
            needsDraw = PF::IsPacked16Format(sourceFormat) != PF::IsPacked16Format(destinationFormat);
    }
    const CopyDrawShaderMode mode = CopyModeFor(mDesc.GetFormat(), source->mDesc.GetFormat());
    // Compressed texels coming from a buffer-backed source into a texture whose conversion value
    // is 1 must not take either blit route below.
    const bool bcIntoConversion =
        source->IsBufferBacked() && PF::IsCompressedFormat(sourceFormat) && mFormatConversion == 1;
    InvalidateHostCopy(destinationSubresource);
    // Matching sample counts (0 and 1 count alike) and a plain colour copy with no draw need give
    // a blit or linear-buffer copy.
    if (std::max(mDesc.sampleCount, 1u) == std::max(source->mDesc.sampleCount, 1u) &&
        mode == CopyDrawShaderMode::Colour && !needsDraw && !bcIntoConversion)
    {
        CopySubresourceRegionInternal(*source, sourceOrigin, destinationOrigin, size, sourceSubresource,
                                      destinationSubresource);
        return;
    }
    // Otherwise a buffer-backed side still goes through CopySubresourceRegionInternal, even with
    // mismatched sample counts or a depth mode, so it never reaches the draw paths.
    if (bufferBacked && !bcIntoConversion)
    {
        CopySubresourceRegionInternal(*source, sourceOrigin, destinationOrigin, size, sourceSubresource,
                                      destinationSubresource);
        return;
    }
    const bool sourceSampled = (source->mDesc.binding & Vodir3D::kBindShaderResource) != 0;
    const bool destinationDrawn = (mDesc.binding & (Vodir3D::kBindRenderTarget | Vodir3D::kBindDepthStencil)) != 0;
    // Drawn directly when the source can be sampled and this texture can be a render or depth
    // target.
    if (sourceSampled && destinationDrawn && !bufferBacked)
    {
        const Place from = source->PlaceOf(sourceSubresource);
        // A copy counts as whole only from origin zero at mip 0, with the width and height of the
        // source's level 0. It then uses the whole-texture draw. Anything else uses the scaled
        // draw with equal source and destination sizes.
        const bool whole = sourceOrigin == Vec3(0, 0, 0) && destinationOrigin == Vec3(0, 0, 0) &&
                           from.mip == 0 && size.x == source->mDesc.width && size.y == source->mDesc.height;
        if (whole)
            device.DrawTextureToTexture(*source, *this, destinationSubresource, mode);
        else
            device.DrawTextureToTextureScaled(*source, *this, sourceOrigin, destinationOrigin, size, size,
                                              sourceSubresource, destinationSubresource, false);
        return;
    }

    // Through copy-sized temporaries: one the shader can sample, one it can draw into.
    const auto temporary = [&](const Vodir3DTextureDesc& like, Format format, uint32_t binding)
    {
        // Each temporary is exactly the copy's size, with 1 level, 1 slice and a depth of 1, and
        // no storage or texture flags, so it is never buffer-backed. A failed creation yields
        // null, and the caller returns without copying.
        Vodir3DTextureDesc desc = like;
        desc.width = size.x;
        desc.height = size.y;
        desc.depth = 1;
        desc.mipCount = 1;
        desc.arraySize = 1;
        desc.binding = binding;
        desc.storageFlags = 0;
        desc.flags = 0;
        desc.SetFormat(format);
        std::unique_ptr<Vodir3DTexture> made = device.CreateTexture(desc, {}, false, "copy");
        return std::unique_ptr<CMetalTexture>(static_cast<CMetalTexture*>(made.release()));
    };
    std::unique_ptr<CMetalTexture> sampled;
    CMetalTexture* from = source;
    Vec3 fromOrigin = sourceOrigin;
    unsigned fromIndex = sourceSubresource;
    // An unsampleable or buffer-backed source is first blitted into a sampleable temporary at
    // origin zero, index 0, and the draw reads from that instead.
    if (!sourceSampled || source->IsBufferBacked())
    {
        sampled = temporary(source->mDesc, sourceFormat, Vodir3D::kBindShaderResource);
        if (sampled == nullptr)
            return;
        sampled->CopySubresourceRegionInternal(*source, sourceOrigin, Vec3(0, 0, 0), size, sourceSubresource, 0);
        from = sampled.get();
        fromOrigin = Vec3(0, 0, 0);
        fromIndex = 0;
    }
    // A renderable destination that is not buffer-backed takes the draw directly.
    if (destinationDrawn && !IsBufferBacked())
    {
        device.DrawTextureToTextureScaled(*from, *this, fromOrigin, destinationOrigin, size, size, fromIndex,
                                          destinationSubresource, false);
        return;
    }
    // Otherwise the draw goes into a temporary of the destination's adjusted format, bound as
    // depth-stencil for ColourToDepth, and is then blitted into place.
    std::unique_ptr<CMetalTexture> drawn =
        temporary(mDesc, destinationFormat,
                  mode == CopyDrawShaderMode::ColourToDepth ? Vodir3D::kBindDepthStencil : Vodir3D::kBindRenderTarget);
    if (drawn == nullptr)
        return;
    if (fromOrigin == Vec3(0, 0, 0) && from->mDesc.width == size.x && from->mDesc.height == size.y &&
        from->PlaceOf(fromIndex).mip == 0)
        device.DrawTextureToTexture(*from, *drawn, 0, mode);
    else
        device.DrawTextureToTextureScaled(*from, *drawn, fromOrigin, Vec3(0, 0, 0), size, size, fromIndex, 0, false);
    CopySubresourceRegionInternal(*drawn, Vec3(0, 0, 0), destinationOrigin, size, 0, destinationSubresource);
}

// Equal source and destination sizes fall through to the unscaled path with its blit routes. Only
// a real size change draws, passing `filtered` on to choose the filter.
void CMetalTexture::CopySubresourceRegionScaled(Vodir3DTexture& sourceTexture, const Vec3& sourceOrigin,
                                                const Vec3& sourceSize, const Vec3& destinationOrigin,
                                                const Vec3& destinationSize, unsigned sourceSubresource,
                                                unsigned destinationSubresource, bool filtered)
{
    auto* source = dynamic_cast<CMetalTexture*>(&sourceTexture);
    if (source == nullptr || !IsValidSubresource(destinationSubresource) ||
        !source->IsValidSubresource(sourceSubresource))
        return;
    if (sourceSize == destinationSize)
    {
        CopySubresourceRegion(*source, sourceOrigin, destinationOrigin, sourceSize, sourceSubresource,
                              destinationSubresource);
        return;
    }
    // Marks the destination's host copy stale because the draw writes it.
    InvalidateHostCopy(destinationSubresource);
    GetMetalDevice().DrawTextureToTextureScaled(*source, *this, sourceOrigin, destinationOrigin, sourceSize,
                                                destinationSize, sourceSubresource, destinationSubresource,
                                                filtered);
}

// Clamps the region, converts extents between block and texel units, then picks host copy,
// buffer-to-buffer, texture-to-buffer, buffer-to-texture, reinterpret through a private buffer, or
// a texture blit.
void CMetalTexture::CopySubresourceRegionInternal(CMetalTexture& source, const Vec3& sourceOrigin,
                                                  const Vec3& destinationOrigin, Vec3 size, unsigned sourceIndex,
                                                  unsigned destinationIndex)
{
    CMetalDevice& device = GetMetalDevice();
    CMetalCommandQueue* queue = device.GetCommandQueue();
    // Without a command queue, or one lacking its Metal queue, nothing is copied.
    if (queue == nullptr || !queue->GetMTLCommandQueue())
        return;
    // The source's storage and queued clears come first so the blit reads cleared texels. This
    // texture's storage is made before its texture is addressed.
    source.CreateStorage();
    source.ApplyAllDeferredClears();
    CreateStorage();
    const Place from = source.PlaceOf(sourceIndex);
    const Place to = PlaceOf(destinationIndex);
    const Format sourceFormat = source.GetAdjustedFormat();
    const Format destinationFormat = GetAdjustedFormat();
    // Keep the copy inside both levels.
    const auto clampTo = [](unsigned& extent, unsigned origin, unsigned limit)
    { extent = origin >= limit ? 0 : std::min(extent, limit - origin); };
    // The source extent is clamped against the level rounded up to whole blocks. For a width-10
    // level with 4-wide blocks the limit is 12, so origin 8 with size 8 keeps 4.
    clampTo(size.x, sourceOrigin.x, RoundUpToBlock(sourceFormat, source.MipWidth(from.mip)));
    clampTo(size.y, sourceOrigin.y, RoundUpToBlock(sourceFormat, source.MipHeight(from.mip), true));
    clampTo(size.z, sourceOrigin.z, source.MipDepth(from.mip));
    const bool sourceCompressed = PF::IsCompressedFormat(sourceFormat);
    // An expanded texture takes its blocks as texels of the size they stand for.
    const bool destinationCompressed = PF::IsCompressedFormat(
        mFormatConversion == Vodir3D::kConversionExpandCompressed ? mDesc.GetFormat() : destinationFormat);
    // Sizes of an uncompressed side counted in blocks of the compressed one.
    const uint32_t blockWidth = sourceCompressed != destinationCompressed
                                    ? PF::GetBlockWidth(sourceCompressed ? sourceFormat : destinationFormat)
                                    : 1;
    const uint32_t blockHeight = sourceCompressed != destinationCompressed
                                     ? PF::GetBlockHeight(sourceCompressed ? sourceFormat : destinationFormat)
                                     : 1;
    // Converts the extent into destination units. From 4x4 blocks into uncompressed, 16x8 texels
    // become 4x2. Uncompressed into compressed, 4x2 becomes 16x8.
    Vec3 destinationSize = size;
    if (sourceCompressed && !destinationCompressed)
        destinationSize = Vec3((size.x + blockWidth - 1) / blockWidth, (size.y + blockHeight - 1) / blockHeight, size.z);
    else if (!sourceCompressed && destinationCompressed)
        destinationSize = Vec3(size.x * blockWidth, size.y * blockHeight, size.z);
    // The destination extent is clamped the same way, against its own block-rounded level.
    unsigned limit = destinationSize.x;
    clampTo(limit, destinationOrigin.x, RoundUpToBlock(destinationFormat, MipWidth(to.mip)));
    unsigned limitY = destinationSize.y;
    clampTo(limitY, destinationOrigin.y, RoundUpToBlock(destinationFormat, MipHeight(to.mip), true));
    unsigned limitZ = destinationSize.z;
    clampTo(limitZ, destinationOrigin.z, MipDepth(to.mip));
    // When the destination clamp cut something, the source extent is rebuilt from the cut one in
    // source units. A destination limit of 3 blocks wide means 12 compressed source texels.
    if (limit != destinationSize.x || limitY != destinationSize.y || limitZ != destinationSize.z)
    {
        // Shrink the source extent to what lands inside the destination.
        if (sourceCompressed && !destinationCompressed)
            size = Vec3(limit * blockWidth, limitY * blockHeight, limitZ);
        else if (!sourceCompressed && destinationCompressed)
            size = Vec3(limit / blockWidth, limitY / blockHeight, limitZ);
        else
            size = Vec3(limit, limitY, limitZ);
        destinationSize = Vec3(limit, limitY, limitZ);
    }
    if (size.x == 0 || size.y == 0 || size.z == 0)
        return;
    // Host-only sides, and a buffer-backed source into a converted texture that is not
    // buffer-backed, copy on the CPU with the already converted extents.
    if (IsHostOnly() || source.IsHostOnly() ||
        (source.IsBufferBacked() && !IsBufferBacked() && mFormatConversion != Vodir3D::kConversionNone))
    {
        CopyThroughHost(source, sourceOrigin, destinationOrigin, size, destinationSize, sourceIndex, destinationIndex);
        return;
    }

    // Applies queued clears and drops the last clear, because the copy writes. The writes and
    // reads are then registered with the queue before the blit encoder is taken.
    PrepareForAccess(true);
    EndAsyncRead();
    queue->AddTextureAccess(*this, Vodir3D::kAccessWrite, 0);
    queue->AddTextureAccess(source, Vodir3D::kAccessRead, 0);
    IMetalBlitCommandEncoder* blit = queue->GetBlitEncoder();
    // Clamped again at the real level edge rather than the block-rounded one. With a width-10
    // level, origin 8 and extent 4, 2 texels remain.
    const MTLSize extent = source.ClampToLevel(from.mip, Origin(sourceOrigin), MTLSize{size.x, size.y, size.z});
    const MTLSize destinationExtent =
        ClampToLevel(to.mip, Origin(destinationOrigin), MTLSize{destinationSize.x, destinationSize.y, destinationSize.z});
    // Both linear: one buffer copy per block row per depth slice, since the two pitches may
    // differ.
    if (source.IsBufferBacked() && IsBufferBacked())
    {
        // Row by row between the two linear layouts.
        const uint64_t sourcePitch = source.AlignedPitch(sourceFormat, source.MipWidth(from.mip));
        const uint64_t destinationPitch = AlignedPitch(destinationFormat, MipWidth(to.mip));
        const uint64_t sourceImage = sourcePitch * PF::CalculateBlockRowsForFormat(sourceFormat, source.MipHeight(from.mip));
        const uint64_t destinationImage = destinationPitch * PF::CalculateBlockRowsForFormat(destinationFormat, MipHeight(to.mip));
        const uint64_t rowBytes = PF::CalculatePitchForFormat(sourceFormat, size.x);
        const uint32_t rows = PF::CalculateBlockRowsForFormat(sourceFormat, size.y);
        // Origins are turned into block rows and byte offsets. Origin y 8 with 4-high blocks
        // starts at row 2.
        const uint32_t sourceRow = sourceOrigin.y / PF::GetBlockHeight(sourceFormat);
        const uint32_t destinationRow = destinationOrigin.y / PF::GetBlockHeight(destinationFormat);
        const uint64_t sourceX = PF::CalculatePitchForFormat(sourceFormat, sourceOrigin.x);
        const uint64_t destinationX = PF::CalculatePitchForFormat(destinationFormat, destinationOrigin.x);
        for (uint32_t z = 0; z < size.z; ++z)
            for (uint32_t row = 0; row < rows; ++row)
                blit->CopyFromBufferToBuffer(
                    source.GetStagingBuffer(),
                    source.StagingOffset(sourceIndex) + (sourceOrigin.z + z) * sourceImage +
                        (sourceRow + row) * sourcePitch + sourceX,
                    GetStagingBuffer(),
                    StagingOffset(destinationIndex) + (destinationOrigin.z + z) * destinationImage +
                        (destinationRow + row) * destinationPitch + destinationX,
                    rowBytes);
    }
    else if (IsBufferBacked())
    {
        // The pitches and image sizes are those of the whole destination level, so the texels land
        // where a map of this subresource expects them.
        const uint64_t pitch = AlignedPitch(destinationFormat, MipWidth(to.mip));
        const uint64_t image = pitch * PF::CalculateBlockRowsForFormat(destinationFormat, MipHeight(to.mip));
        const uint64_t offset = StagingOffset(destinationIndex) + destinationOrigin.z * image +
                                (destinationOrigin.y / PF::GetBlockHeight(destinationFormat)) * pitch +
                                PF::CalculatePitchForFormat(destinationFormat, destinationOrigin.x);
        blit->CopyFromTextureToBuffer(source.GetActiveTexture(), from.slice, from.mip, Origin(sourceOrigin), extent,
                                      GetStagingBuffer(), offset, pitch, image);
    }
    else if (source.IsBufferBacked())
    {
        // The same layout is read back from the source level's linear storage.
        const uint64_t pitch = source.AlignedPitch(sourceFormat, source.MipWidth(from.mip));
        const uint64_t image = pitch * PF::CalculateBlockRowsForFormat(sourceFormat, source.MipHeight(from.mip));
        const uint64_t offset = source.StagingOffset(sourceIndex) + sourceOrigin.z * image +
                                (sourceOrigin.y / PF::GetBlockHeight(sourceFormat)) * pitch +
                                PF::CalculatePitchForFormat(sourceFormat, sourceOrigin.x);
        blit->CopyFromBufferToTexture(source.GetStagingBuffer(), offset, pitch, image, destinationExtent,
                                      GetActiveTexture(), to.slice, to.mip, Origin(destinationOrigin));
    }
    else if (sourceCompressed != destinationCompressed)
    {
        // Reinterpreted through a linear buffer: the blocks of one side are the texels of the other.
        const uint64_t pitch = PF::CalculatePitchForFormat(sourceFormat, size.x);
        // The buffer holds the region packed at the source's pitch, image times depth.
        const uint64_t image = pitch * PF::CalculateBlockRowsForFormat(sourceFormat, size.y);
        MTLStrong<MTLBuffer> staging = MTLStrong<MTLBuffer>::Adopt(device.GetMTLDevice().newBufferWithLength(
            NSUInteger(image * size.z), MTLResourceStorageModePrivate));
        // When allocation fails, the accesses already registered are finalized before returning
        // with nothing copied.
        if (!staging)
        {
            queue->FinalizeDeviceAccesses();
            return;
        }
        blit->CopyFromTextureToBuffer(source.GetActiveTexture(), from.slice, from.mip, Origin(sourceOrigin), extent,
                                      staging.get(), 0, pitch, image);
        blit->CopyFromBufferToTexture(staging.get(), 0, pitch, image,
                                      destinationExtent,
                                      GetActiveTexture(), to.slice, to.mip, Origin(destinationOrigin));
    }
    else
    {
        // With differing formats that are not sRGB twins, or with no compatible view, the blit
        // reads the source texture as it is.
        MTLTexture read = source.GetActiveTexture();
        // Formats that differ only in sRGB-ness copy through a view of the source in this format.
        if (sourceFormat != destinationFormat && PF::GetSRGBEquivalent(sourceFormat) == PF::GetSRGBEquivalent(destinationFormat))
            if (CMetalResourceView* view = source.GetCompatibleTextureView(destinationFormat))
                read = view->GetMTLTexture();
        blit->CopyFromTextureToTexture(read, from.slice, from.mip, Origin(sourceOrigin), extent, GetActiveTexture(),
                                       to.slice, to.mip, Origin(destinationOrigin));
    }
    // The texture no longer holds just the last clear.
    mLastClear.reset();
    // Each copy ends its access tracking, applies rate control and counts as one command. The
    // queue is flushed when it reports it should be.
    queue->FinalizeDeviceAccesses();
    CMetalDeviceBase::DoGraphicsRateControl();
    queue->commandCount++;
    if (queue->ShouldFlush())
        queue->Flush(false, false, false);
}

// Packs the source region into host bytes and writes them at the destination extent, through
// UpdateSubresource or a write map. A zero-sized region does nothing.
void CMetalTexture::CopyThroughHost(CMetalTexture& source, const Vec3& sourceOrigin, const Vec3& destinationOrigin,
                                    const Vec3& size, const Vec3& destinationSize, unsigned sourceIndex,
                                    unsigned destinationIndex)
{
    CMetalCommandQueue* queue = GetMetalDevice().GetCommandQueue();
    const Format sourceFormat = source.GetAdjustedFormat();
    const Place from = source.PlaceOf(sourceIndex);
    const Place to = PlaceOf(destinationIndex);
    // The region packed: the byte rows are the same on both sides (equal block sizes).
    const uint64_t rowBytes = PF::CalculatePitchForFormat(sourceFormat, size.x);
    const uint64_t rows = PF::CalculateBlockRowsForFormat(sourceFormat, size.y);
    const uint64_t image = rowBytes * rows;
    std::vector<uint8_t> bytes(size_t(image * size.z));
    if (bytes.empty())
        return;
    // A buffer-backed source is read row by row through a read map, using the pitches the map
    // returns.
    if (source.IsBufferBacked())
    {
        unsigned rowPitch = 0, slicePitch = 0;
        const auto* mapped =
            static_cast<const uint8_t*>(source.MapBase(sourceIndex, MetalMap::kRead, sourceOrigin, size, rowPitch,
                                                       slicePitch));
        if (mapped == nullptr)
            return;
        for (uint64_t z = 0; z < size.z; ++z)
            for (uint64_t row = 0; row < rows; ++row)
                std::memcpy(bytes.data() + z * image + row * rowBytes, mapped + z * slicePitch + row * rowPitch,
                            size_t(rowBytes));
        source.UnmapBase(sourceIndex);
    }
    else
    {
        // A Metal texture is read through a shared buffer once the GPU has written it.
        source.CreateStorage();
        source.ApplyAllDeferredClears();
        MTLStrong<MTLBuffer> shared = MTLStrong<MTLBuffer>::Adopt(
            GetMetalDevice().GetMTLDevice().newBufferWithLength(NSUInteger(bytes.size()), MTLResourceStorageModeShared));
        MTLTexture texture = source.GetActiveTexture();
        if (!shared || !texture || shared->contents() == nullptr)
            return;
        // The blit packs the region into the shared buffer at the same rowBytes and image pitches
        // the host copy uses. PVRTC sources ask for row-linear layout.
        queue->AddTextureAccess(source, Vodir3D::kAccessRead, 0);
        queue->GetBlitEncoder()->CopyFromTextureToBuffer(
            texture, from.slice, from.mip, Origin(sourceOrigin), MTLSize{size.x, size.y, size.z}, shared.get(), 0,
            NSUInteger(rowBytes), NSUInteger(image),
            PF::IsPVRCompressedFormat(sourceFormat) ? MTLBlitOptionRowLinearPVRTC : MTLBlitOptionNone);
        queue->FinalizeDeviceAccesses();
        // The shared contents are read only when Flush returns true. Otherwise the destination is
        // left untouched.
        if (!queue->Flush(true, false, false))
            return;
        std::memcpy(bytes.data(), shared->contents(), bytes.size());
    }
    // A destination that is not buffer-backed takes the bytes as an upload, with pitches rowBytes
    // and image.
    if (!IsBufferBacked())
    {
        UpdateSubresource(bytes.data(), unsigned(rowBytes), unsigned(image), destinationOrigin, destinationSize, to.mip,
                          to.slice);
        return;
    }
    unsigned rowPitch = 0, slicePitch = 0;
    auto* mapped = static_cast<uint8_t*>(
        MapBase(destinationIndex, MetalMap::kWrite, destinationOrigin, destinationSize, rowPitch, slicePitch));
    if (mapped == nullptr)
        return;
    // A buffer-backed destination is written through a write map, each row placed at the map's own
    // pitches.
    for (uint64_t z = 0; z < size.z; ++z)
        for (uint64_t row = 0; row < rows; ++row)
            std::memcpy(mapped + z * slicePitch + row * rowPitch, bytes.data() + z * image + row * rowBytes,
                        size_t(rowBytes));
    UnmapBase(destinationIndex);
    mLastClear.reset();
}

// Rounds an extent up to whole blocks in one direction. With 4-wide blocks, 5 becomes 8 and 2
// becomes 4. Formats whose block is 0 or 1 return the extent unchanged.
uint32_t CMetalTexture::RoundUpToBlock(Format format, uint32_t extent, bool vertical)
{
    const uint32_t block = vertical ? PF::GetBlockHeight(format) : PF::GetBlockWidth(format);
    return block <= 1 ? extent : (extent + block - 1) / block * block;
}

// The subresource's offset within one instance's layout, plus mInstanceOffset.
uint64_t CMetalTexture::StagingOffset(unsigned subresource) const
{
    return mSubresourceOffsets[subresource] + mInstanceOffset;
}

// Clears hostValid so that subresource's host copy no longer counts as current. Indices beyond
// mMapped are ignored.
void CMetalTexture::InvalidateHostCopy(unsigned subresource)
{
    if (subresource < mMapped.size())
        mMapped[subresource].hostValid = false;
}
