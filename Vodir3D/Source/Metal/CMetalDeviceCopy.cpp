// Copies of the Metal device that move texels between textures on the GPU: resolves and shader copies.
#include "Core/Vodir3DPixelFormat.h"
#include "Metal/CMetalBuffer.h"
#include "Metal/CMetalCommandQueue.h"
#include "Metal/CMetalDevice.h"
#include "Metal/CMetalBackbufferTexture.h"
#include "Metal/CMetalPixelFormat.h"
#include "Metal/CMetalRenderPipelineCache.h"
#include "Metal/CMetalRenderPipelineKey.h"
#include "Metal/CMetalTexture.h"
#include "Metal/CMetalTypes.h"
#include "Images/CImage.h"

#include <limits>
#include <vector>

namespace PF = Vodir3DPixelFormat;
using Vodir3D::Format;

namespace
{
// Mip level and array slice that one flat sub-resource index stands for, as Place works them out.
struct SubresourcePlace
{
    uint32_t level;
    uint32_t slice;
};

// Sub-resource i of a texture with m mips: level i mod m, slice i / m (level i when m is 0).
SubresourcePlace Place(const Vodir3DTexture& texture, uint32_t subresource)
{
    // Only the low eight bits of mipCount count, so a mipCount of 0x10A gives 10 mips and a
    // mipCount of 256 reads as 0.
    const uint32_t mips = texture.GetDesc().mipCount & 0xff;
    // The zero case is returned before the modulo and division below, so neither divides by zero.
    if (mips == 0)
        return {subresource, 0};
    // With 4 mips, sub-resource 9 is level 1 of slice 2, and sub-resource 3 is level 3 of slice 0.
    return {subresource % mips, subresource / mips};
}

// The Metal textures of a shader copy, both linear or both sRGB so that no conversion happens.
struct PairedTextures
{
    MTLTexture source;
    MTLTexture destination;
    // Format of whatever texture destination refers to: it becomes the opposite format when a view
    // replaces the destination, so pipeline keys built from it match the attachment.
    Format destinationFormat;
};

// Gives the pair unchanged when both sides agree on sRGB. Otherwise it swaps the sRGB side for a
// view of that texture in its opposite format. If no compatible view comes back, the mismatched
// textures are returned as they are.
PairedTextures PairForCopy(CMetalTexture& source, CMetalTexture& destination)
{
    // Storage is created on both textures before their active textures and views are read below.
    source.CreateStorage();
    destination.CreateStorage();
    PairedTextures pair{source.GetActiveTexture(), destination.GetActiveTexture(), destination.GetAdjustedFormat()};
    const bool sourceSRGB = PF::IsSRGBFormat(source.GetAdjustedFormat());
    if (sourceSRGB == PF::IsSRGBFormat(destination.GetAdjustedFormat()))
        return pair;
    // Source sRGB, destination linear: only the source is viewed through its opposite format, and
    // destinationFormat stays the destination's own.
    if (sourceSRGB)
    {
        if (CMetalResourceView* view =
                source.GetCompatibleTextureView(PF::GetSRGBOpposite(source.GetAdjustedFormat())))
            pair.source = view->GetMTLTexture();
        return pair;
    }
    // Source linear, destination sRGB: the destination is written through a view of its opposite
    // format, and destinationFormat follows that view.
    const Format opposite = PF::GetSRGBOpposite(destination.GetAdjustedFormat());
    if (CMetalResourceView* view = destination.GetCompatibleTextureView(opposite))
    {
        pair.destination = view->GetMTLTexture();
        pair.destinationFormat = opposite;
    }
    return pair;
}
} // namespace

// Records a copy's use of a texture. It prepares the texture for that access and ends any async
// read before a write. It then registers the access with the command queue under the caller's tag;
// the copies here use tags 1, 6 and 7.
void CMetalDevice::RecordCopyAccess(CMetalTexture& texture, uint32_t flags, uint32_t tag)
{
    const bool write = (flags & Vodir3D::kAccessWrite) != 0;
    texture.PrepareForAccess(write);
    if (write)
        texture.EndAsyncRead();
    mCommandQueue->AddTextureAccess(texture, flags, tag);
}

// Looks up sampleCountTable at the sample count minus one. A count of 0 is treated as 1, a count
// past the table's end gives 1, and a zero table entry also gives 1. For example, sampleCount 4
// reads sampleCountTable[3].
uint32_t CMetalDevice::CopySampleCount(const Vodir3DTexture& texture) const
{
    const uint32_t samples = std::max<uint32_t>(texture.GetDesc().sampleCount, 1);
    return samples <= std::size(sampleCountTable) ? std::max<uint32_t>(sampleCountTable[samples - 1], 1) : 1;
}

// Resolves one level and slice of the source into one level and slice of the destination. It runs
// an empty render pass whose attachments name the destination as their resolve texture. The last
// two arguments are ignored. Returns false when either texture is not a Metal texture or there is
// no Metal command queue.
bool CMetalDevice::ResolveTextureToTexture(Vodir3DTexture& sourceTexture, uint32_t sourceLevel, uint32_t sourceSlice,
                                           Vodir3DTexture& destinationTexture, uint32_t destinationLevel,
                                           uint32_t destinationSlice, uint32_t, uint32_t)
{
    auto* source = dynamic_cast<CMetalTexture*>(&sourceTexture);
    auto* destination = dynamic_cast<CMetalTexture*>(&destinationTexture);
    if (source == nullptr || destination == nullptr || !mCommandQueue->GetMTLCommandQueue())
        return false;
    MTLAutoreleasePool pool;
    // The current encoding is ended first, so the resolve gets a pass of its own.
    mCommandQueue->EndEncoding(true);
    source->PrepareForAccess(false);
    destination->PrepareForAccess(true);
    destination->EndAsyncRead();
    source->CreateStorage();
    destination->CreateStorage();
    // Both accesses are registered with tag 0 and finalized before the pass begins, so the queue's
    // tracking covers the resolve.
    mCommandQueue->AddTextureAccess(*source, Vodir3D::kAccessRead, 0);
    mCommandQueue->AddTextureAccess(*destination, Vodir3D::kAccessWrite, 0);
    mCommandQueue->FinalizeDeviceAccesses();

    MTLRenderPassColorAttachmentDescriptor& color = mResolvePassDescriptor.colorAttachments[0];
    MTLRenderPassDepthAttachmentDescriptor& depth = mResolvePassDescriptor.depthAttachment;
    MTLRenderPassStencilAttachmentDescriptor& stencil = mResolvePassDescriptor.stencilAttachment;
    // Every attachment reads the source at sourceLevel and sourceSlice and resolves into
    // destinationLevel and destinationSlice; only the textures differ between attachments.
    const auto attach = [&](MTLRenderPassAttachmentDescriptor& attachment, MTLTexture from, MTLTexture to)
    {
        attachment.texture = from;
        attachment.level = sourceLevel;
        attachment.slice = sourceSlice;
        attachment.resolveTexture = to;
        attachment.resolveLevel = destinationLevel;
        attachment.resolveSlice = destinationSlice;
    };
    const Format format = source->GetAdjustedFormat();
    // Depth and stencil formats resolve through the depth and stencil attachments, and a combined
    // format fills both. Each unused attachment of the shared descriptor is set to null, so
    // nothing from an earlier resolve stays attached.
    if (PF::IsDepthOrStencilFormat(format))
    {
        if (PF::IsStencilFormat(format))
            attach(stencil, source->GetActiveTexture(), destination->GetActiveTexture());
        else
            stencil.texture = nullptr;
        if (PF::IsDepthFormat(format))
            attach(depth, source->GetActiveTexture(), destination->GetActiveTexture());
        else
            depth.texture = nullptr;
        color.texture = nullptr;
    }
    else
    {
        // Colour resolves go through PairForCopy, so a linear and an sRGB texture are paired
        // without conversion.
        const PairedTextures pair = PairForCopy(*source, *destination);
        attach(color, pair.source, pair.destination);
        depth.texture = nullptr;
        stencil.texture = nullptr;
    }
    // The dummy pass has no draws and carries out only the resolve. Encoding ends right after it,
    // so no later work joins that pass.
    mCommandQueue->BeginDummyPass(mResolvePassDescriptor);
    mCommandQueue->OnDummyPass(true);
    mCommandQueue->EndEncoding(true);
    return true;
}

// Copies buffer bytes into a region of one level and slice. A depth-stencil binding with a stencil
// format takes two blits, first the depth plane and then the stencil plane. Any other texture
// takes one blit with no plane option.
void CMetalDevice::UnpackBufferToTexture(uint64_t bytesPerRow, uint64_t bytesPerImage, uint64_t bufferOffset,
                                         uint32_t slice, uint32_t level, const MTLOrigin& origin, const MTLSize& size,
                                         CMetalDeviceBuffer& buffer, CMetalTexture& texture)
{
    texture.CreateStorage();
    const bool depthStencil = (texture.GetDesc().binding & Vodir3D::kBindDepthStencil) != 0 &&
                              PF::IsStencilFormat(texture.GetAdjustedFormat());
    const MTLBlitOption planes[2] = {depthStencil ? MTLBlitOptionDepthFromDepthStencil : MTLBlitOptionNone,
                                     MTLBlitOptionStencilFromDepthStencil};
    // Each blit records its own write and read under tag 1, finalizes them and counts one command.
    for (unsigned i = 0; i < (depthStencil ? 2u : 1u); ++i)
    {
        RecordCopyAccess(texture, Vodir3D::kAccessWrite, 1);
        mCommandQueue->AddBufferAccess(buffer, Vodir3D::kAccessRead, 1);
        MTLTexture destination = texture.GetActiveTexture();
        IMetalBlitCommandEncoder* encoder = mCommandQueue->GetBlitEncoder();
        // The blit is left out when the encoder or the active texture is null, but the access
        // bookkeeping and the command count still run.
        if (encoder != nullptr && destination)
            encoder->CopyFromBufferToTexture(buffer.GetCurrentMTLBuffer(), buffer.GetInstanceOffset() + bufferOffset,
                                             bytesPerRow, bytesPerImage, texture.ClampToLevel(level, origin, size),
                                             destination, slice, level, origin,
                                             planes[i]);
        mCommandQueue->FinalizeDeviceAccesses();
        CMetalDeviceBase::DoGraphicsRateControl();
        mCommandQueue->commandCount++;
    }
    // Both planes' blits read the same staging region: they go in the same command buffer.
    if (mCommandQueue->ShouldFlush())
        mCommandQueue->Flush(false, false, false);
}

// Copies the source into one sub-resource of the destination by drawing one triangle with a cached
// pipeline that samples the source as fragment texture 0. The mode picks the shared pipeline key,
// which is changed before lookup: colour-to-depth sets a depth format, and the other modes set
// colour format 0. Only the default blit key also takes the destination's sample count. Returns
// false for a non-Metal texture, a missing queue, a missing pipeline or a missing encoder.
bool CMetalDevice::DrawTextureToTexture(Vodir3DTexture& sourceTexture, Vodir3DTexture& destinationTexture,
                                        uint32_t subresource, Vodir3D::CopyDrawShaderMode mode)
{
    auto* source = dynamic_cast<CMetalTexture*>(&sourceTexture);
    auto* destination = dynamic_cast<CMetalTexture*>(&destinationTexture);
    if (source == nullptr || destination == nullptr || !mCommandQueue->GetMTLCommandQueue())
        return false;
    MTLAutoreleasePool pool;
    const PairedTextures pair = PairForCopy(*source, *destination);
    CMetalRenderPipelineKey* key = nullptr;
    switch (mode)
    {
    case Vodir3D::CopyDrawShaderMode::ColourToDepth:
        key = mColourToDepthPipelineKey.get();
        key->SetDepthStencilFormat(pair.destinationFormat);
        break;
    case Vodir3D::CopyDrawShaderMode::DepthToColour:
        key = mDepthToColourPipelineKey.get();
        key->SetColorFormat(0, pair.destinationFormat);
        break;
    default:
        key = mBlitPipelineKey.get();
        key->SetColorFormat(0, pair.destinationFormat);
        key->SetSampleCount(CopySampleCount(*destination));
        break;
    }
    CMetalFutureRenderPipelineState* pipeline = mRenderPipelineCache->GetPipeline(*key);
    if (pipeline == nullptr)
        return false;
    // Only the destination is split into level and slice; the source is bound whole.
    const SubresourcePlace place = Place(*destination, subresource);
    MTLRenderPassColorAttachmentDescriptor& color = mBlitPassDescriptor.colorAttachments[0];
    MTLRenderPassDepthAttachmentDescriptor& depth = mBlitPassDescriptor.depthAttachment;
    // Colour-to-depth attaches the destination as depth and nulls the colour attachment. Every
    // other mode does the reverse, so the shared descriptor never keeps both from an earlier call.
    MTLRenderPassAttachmentDescriptor& target =
        mode == Vodir3D::CopyDrawShaderMode::ColourToDepth ? static_cast<MTLRenderPassAttachmentDescriptor&>(depth)
                                                           : color;
    (mode == Vodir3D::CopyDrawShaderMode::ColourToDepth ? static_cast<MTLRenderPassAttachmentDescriptor&>(color)
                                                        : depth)
        .texture = nullptr;
    target.texture = pair.destination;
    target.level = place.level;
    target.slice = place.slice;
    // The copy writes every texel of the target.
    color.loadAction = MTLLoadActionDontCare;
    // The destination write under tag 6 and the source read under tag 7 are recorded before the
    // render pass begins.
    RecordCopyAccess(*destination, Vodir3D::kAccessWrite, 6);
    RecordCopyAccess(*source, Vodir3D::kAccessRead, 7);
    IMetalRenderCommandEncoder* encoder = mCommandQueue->BeginRenderPass(mBlitPassDescriptor);
    if (encoder == nullptr)
        return false;
    encoder->SetRenderPipelineState(pipeline);
    encoder->SetFragmentTexture(pair.source, 0);
    // Three vertices are drawn with no vertex buffer bound here.
    encoder->DrawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
    FinishCopyDraw();
    return true;
}

// Copies a source rectangle into a destination rectangle, which may be a different size, by
// drawing a four-vertex strip with the subrect pipeline. When linear is true the pixel shader is
// mBlitShaders[2], otherwise mBlitShaders[4]. Texels outside the destination rectangle are loaded
// and stored back unchanged.
bool CMetalDevice::DrawTextureToTextureScaled(Vodir3DTexture& sourceTexture, Vodir3DTexture& destinationTexture,
                                              const CVodirVector3<unsigned>& sourceOrigin,
                                              const CVodirVector3<unsigned>& destinationOrigin,
                                              const CVodirVector3<unsigned>& sourceSize,
                                              const CVodirVector3<unsigned>& destinationSize,
                                              uint32_t sourceSubresource, uint32_t destinationSubresource,
                                              bool linear)
{
    auto* source = dynamic_cast<CMetalTexture*>(&sourceTexture);
    auto* destination = dynamic_cast<CMetalTexture*>(&destinationTexture);
    if (source == nullptr || destination == nullptr || !mCommandQueue->GetMTLCommandQueue())
        return false;
    MTLAutoreleasePool pool;
    PairedTextures pair = PairForCopy(*source, *destination);
    // The source is sampled through a view of its own level and slice, with coordinates of that level.
    const SubresourcePlace from = Place(*source, sourceSubresource);
    MTLStrong<MTLTexture> sourceView;
    // Level 0 of slice 0 is sampled directly. Any other sub-resource gets a 2D view of just that
    // level and slice, which sourceView owns until the function returns.
    if (from.level != 0 || from.slice != 0)
    {
        sourceView = MTLStrong<MTLTexture>::Adopt(pair.source.newTextureViewWithPixelFormat(
            pair.source.pixelFormat(), MTLTextureType2D, NSRange{from.level, 1}, NSRange{from.slice, 1}));
        if (!sourceView)
            return false;
        pair.source = sourceView.get();
    }
    // Normalizing size is the source level's size, at least 1. A 512x256 source at level 2 gives
    // 128x64, so origin (32,16) with size (64,32) becomes the rect 0.25, 0.25, 0.75, 0.75.
    const float width = float(std::max(source->GetDesc().width >> from.level, 1u));
    const float height = float(std::max(source->GetDesc().height >> from.level, 1u));

    // The shared subrect key takes this call's colour format, sample count and pixel shader before
    // the cache lookup.
    CMetalRenderPipelineKey& key = *mBlitSubrectPipelineKey;
    key.SetColorFormat(0, pair.destinationFormat);
    key.SetSampleCount(CopySampleCount(*destination));
    key.SetShader(Vodir3D::ShaderType::Pixel, mBlitShaders[linear ? 2 : 4].get());
    CMetalFutureRenderPipelineState* pipeline = mRenderPipelineCache->GetPipeline(key);
    if (pipeline == nullptr)
        return false;
    const SubresourcePlace to = Place(*destination, destinationSubresource);
    MTLRenderPassColorAttachmentDescriptor& color = mScaledBlitPassDescriptor.colorAttachments[0];
    color.texture = pair.destination;
    color.level = to.level;
    color.slice = to.slice;
    // Texels outside the destination rectangle stay.
    color.loadAction = MTLLoadActionLoad;
    color.storeAction = MTLStoreActionStore;
    RecordCopyAccess(*destination, Vodir3D::kAccessWrite, 6);
    RecordCopyAccess(*source, Vodir3D::kAccessRead, 7);
    IMetalRenderCommandEncoder* encoder = mCommandQueue->BeginRenderPass(mScaledBlitPassDescriptor);
    if (encoder == nullptr)
        return false;
    encoder->SetRenderPipelineState(pipeline);
    // Source rectangle as normalized left, top, right and bottom, passed as vertex bytes at index
    // 0.
    const float rect[4] = {float(sourceOrigin.x) / width, float(sourceOrigin.y) / height,
                           float(sourceOrigin.x + sourceSize.x) / width, float(sourceOrigin.y + sourceSize.y) / height};
    encoder->SetVertexBytes(rect, sizeof(rect), 0);
    encoder->SetFragmentTexture(pair.source, 0);
    // The viewport places the strip over the destination rectangle; Rect takes right and bottom
    // edges, not width and height.
    const Vodir3D::Rect viewport{int32_t(destinationOrigin.x), int32_t(destinationOrigin.y),
                                 int32_t(destinationOrigin.x + destinationSize.x),
                                 int32_t(destinationOrigin.y + destinationSize.y)};
    encoder->SetViewport(CMetalTypes::MTLViewport(viewport));
    encoder->DrawPrimitives(MTLPrimitiveTypeTriangleStrip, 0, 4);
    FinishCopyDraw();
    return true;
}

// Shared tail of both draw copies: finalize accesses, apply rate control, count the draw, and end
// encoding so later work does not land in the copy's pass.
void CMetalDevice::FinishCopyDraw()
{
    mCommandQueue->FinalizeDeviceAccesses();
    CMetalDeviceBase::DoGraphicsRateControl();
    mCommandQueue->CountDraw();
    mCommandQueue->EndEncoding(true);
}

// Returns 65536 (2^16) when the format ends up as Metal's 16-bit unorm depth, and 8388608 (2^23)
// otherwise. The format is first redirected to the one it is stored as. D16 becomes D32 float
// without feature bit 33. 24-bit depth becomes D24S8 with feature bit 34, or D32 float S8 without
// it. D32 unorm becomes D32 float.
float CMetalDevice::GetDepthBiasEpsilon(Vodir3D::Format format)
{
    switch (format)
    {
    case Format::D16_UNORM:
        if (!HasMetalFeature(FeatureBit(33)))
            format = Format::D32_FLOAT;
        break;
    case Format::D24_UNORM:
    case Format::D24_UNORM_S8_UINT:
    case Format::R24_UNORM_X8_TYPELESS:
        format = HasMetalFeature(FeatureBit(34)) ? Format::D24_UNORM_S8_UINT : Format::D32_FLOAT_S8X24_UINT;
        break;
    case Format::D32_UNORM:
        format = Format::D32_FLOAT;
        break;
    case Format::R32_FLOAT_X8X24_TYPELESS:
        format = Format::D32_FLOAT_S8X24_UINT;
        break;
    default:
        break;
    }
    return CMetalPixelFormat::GetMTLFormat(format) == uint16_t(MTLPixelFormatDepth16Unorm) ? 65536.0f : 8388608.0f;
}

// Reads the current drawable into image and returns false without a backbuffer or drawable. rect
// is handed on, but the internal read ignores it and reads the whole texture.
bool CMetalDevice::GetImageOfContext(const NRectangleT<float>& rect, CImage& image)
{
    if (mBackbufferTexture == nullptr)
        return false;
    CAMetalDrawable drawable = AcquireDrawable();
    if (!drawable)
        return false;
    MTLAutoreleasePool pool;
    return GetImageOfContextInternal(drawable.texture(), rect, image);
}

bool CMetalDevice::GetImageOfContextInternal(MTLTexture texture, const NRectangleT<float>&, CImage& image)
{
    // The read-back hands the bytes over as four-byte pixels of the BGRA8 family only.
    Format format = Format::UNKNOWN;
    if (texture && texture.pixelFormat() == MTLPixelFormatBGRA8Unorm)
        format = Format::B8G8R8A8_UNORM;
    else if (texture && texture.pixelFormat() == MTLPixelFormatBGRA8Unorm_sRGB)
        format = Format::B8G8R8A8_UNORM_SRGB;
    if (format == Format::UNKNOWN || !mCommandQueue->GetMTLCommandQueue())
        return false;
    // Rows are packed at four bytes per pixel, so a 1920-wide texture gives 7680-byte rows.
    const uint32_t width = uint32_t(texture.width());
    const uint32_t height = uint32_t(texture.height());
    const uint64_t rowBytes = uint64_t(width) * 4;
    std::unique_ptr<Vodir3DTexture> temporary;
    MTLTexture read = texture;
    // Private storage is not readable by the CPU. Its pixels are first blitted into a temporary
    // single-level texture with CPU read access, of the same size and format. temporary owns that
    // texture until return.
    if (texture.storageMode() == MTLStorageModePrivate)
    {
        Vodir3DTextureDesc desc;
        desc.type = Vodir3D::ResourceType::Texture2D;
        desc.mapAccess = 1;
        desc.storageFlags = Vodir3D::kStorageCPURead;
        desc.width = width;
        desc.height = height;
        desc.depth = 1;
        desc.sampleCount = 1;
        desc.mipCount = 1;
        desc.arraySize = 1;
        desc.SetFormat(format);
        temporary = CreateTexture(desc, {}, false, nullptr);
        auto* copy = dynamic_cast<CMetalTexture*>(temporary.get());
        if (copy == nullptr)
            return false;
        copy->CreateStorage();
        read = copy->GetActiveTexture();
        if (!read)
            return false;
        mCommandQueue->GetBlitEncoder()->CopyFromTextureToTexture(texture, 0, 0, MTLOrigin{0, 0, 0},
                                                                  MTLSize{width, height, 1}, read, 0, 0,
                                                                  MTLOrigin{0, 0, 0});
    }
    // A managed texture needs a synchronize blit before its CPU copy holds the GPU's pixels.
    if (read.storageMode() == MTLStorageModeManaged)
        mCommandQueue->GetBlitEncoder()->SynchronizeResource(read);
    // Whatever the storage, the bytes are there only once the GPU has finished the frame.
    if (!mCommandQueue->Flush(true, false, false))
        return false;
    // host holds the rows tightly packed, rowBytes apart.
    std::vector<uint8_t> host(size_t(rowBytes) * height);
    read.getBytes(host.data(), NSUInteger(rowBytes), MTLRegionMake2D(0, 0, width, height), 0);
    if (image.CreateEmpty(NRectangleT<float>(0.0f, 0.0f, float(width), float(height)), short(32), 1) != kNoErr)
        return false;
    CImageBuffer& pixels = image.GetImageBuffer();
    auto* out = static_cast<uint8_t*>(pixels.GetData());
    // The read stops here if the image buffer has no data or a size other than the texture's.
    if (out == nullptr || pixels.GetWidth() != width || pixels.GetHeight() != height)
        return false;
    // Each row is converted from the packed host copy into the image at the image's own row
    // stride, which can differ from rowBytes.
    for (uint32_t y = 0; y < height; ++y)
        CImageBuffer::GetPixels(host.data() + y * rowBytes, kIBPixelFormatX8R8G8B8, width,
                                reinterpret_cast<uint32_t*>(out + size_t(y) * pixels.GetRowBytes()), 0, nullptr,
                                std::numeric_limits<float>::max(), -std::numeric_limits<float>::max());
    return true;
}

// Opens the overlay pass on the current drawable. With no backbuffer or no drawable,
// mOverlayPassOpen is cleared, so DrawIndexedPrimitivesForOverlay refuses to draw.
void CMetalDevice::PrepareForOverlayDraw()
{
    CAMetalDrawable drawable = mBackbufferTexture != nullptr ? AcquireDrawable() : CAMetalDrawable();
    if (!drawable)
    {
        mOverlayPassOpen = false;
        return;
    }
    // A drawable first taken for the overlay still has its zero clear queued; run it now, not over the overlay.
    if (mBackbufferTexture->HasDeferredClears())
    {
        mBackbufferTexture->ApplyAllDeferredClears();
        // Ending the encoding puts the clear in its own pass ahead of the overlay pass.
        mCommandQueue->EndEncoding(false);
    }
    PrepareForOverlayDrawToTexture(drawable.texture(), GetBackbufferStorageFormat());
}

// Sets up mOverlayPassDescriptor and mOverlayPipelineKey to draw over target, loading and storing
// its contents. Colour targets 1 to 7 and the depth-stencil attachment are borrowed from the
// frame's render pass descriptor when the sample-count checks pass.
void CMetalDevice::PrepareForOverlayDrawToTexture(MTLTexture target, Vodir3D::Format format)
{
    MTLAutoreleasePool pool;
    MTLRenderPassColorAttachmentDescriptor& color = mOverlayPassDescriptor.colorAttachments[0];
    color.loadAction = MTLLoadActionLoad;
    color.storeAction = MTLStoreActionStore;
    color.texture = target;
    mOverlayPipelineKey->SetColorFormat(0, format);
    // The overlay shares the frame's depth buffer and extra targets only while every sample count agrees.
    MTLTexture depth = mRenderPassDescriptor.depthAttachment.texture.get();
    const NSUInteger depthSamples = depth ? depth.sampleCount() : 0;
    // Without a depth texture depthSamples is 0, and no texture has a sample count of 0, so match
    // starts false and nothing from the frame is shared.
    bool match = target && depthSamples == target.sampleCount();
    for (unsigned i = 1; i < 8; ++i)
    {
        const MTLRenderPassColorAttachmentDescriptor& frame = mRenderPassDescriptor.colorAttachments[i];
        MTLRenderPassColorAttachmentDescriptor& overlay = mOverlayPassDescriptor.colorAttachments[i];
        const bool ok = !frame.texture || frame.texture.get().sampleCount() == depthSamples;
        overlay.loadAction = frame.loadAction;
        overlay.storeAction = frame.storeAction;
        // Once one extra target disagrees, match stays false for that slot and every later one.
        // Those slots get no texture and an UNKNOWN format, but they still copy the frame's load
        // and store actions.
        match = match && ok;
        overlay.texture = match ? frame.texture.get() : MTLTexture();
        mOverlayPipelineKey->SetColorFormat(
            i, match && mColorTargets[i] != nullptr ? mColorTargets[i]->GetViewFormat() : Format::UNKNOWN);
    }
    mOverlayPipelineKey->SetSampleCount(1);
    MTLRenderPassDepthAttachmentDescriptor& overlayDepth = mOverlayPassDescriptor.depthAttachment;
    MTLRenderPassStencilAttachmentDescriptor& overlayStencil = mOverlayPassDescriptor.stencilAttachment;
    // The frame's depth and stencil are shared only when every check passed and a depth-stencil
    // target is set; otherwise both are detached and the key's depth-stencil format is UNKNOWN.
    if (match && mDepthStencilTarget != nullptr)
    {
        overlayDepth.loadAction = mRenderPassDescriptor.depthAttachment.loadAction;
        overlayDepth.storeAction = mRenderPassDescriptor.depthAttachment.storeAction;
        overlayDepth.texture = mRenderPassDescriptor.depthAttachment.texture.get();
        overlayStencil.loadAction = mRenderPassDescriptor.stencilAttachment.loadAction;
        overlayStencil.storeAction = mRenderPassDescriptor.stencilAttachment.storeAction;
        overlayStencil.texture = mRenderPassDescriptor.stencilAttachment.texture.get();
        mOverlayPipelineKey->SetDepthStencilFormat(mDepthStencilTarget->GetViewFormat());
    }
    else
    {
        overlayDepth.loadAction = overlayStencil.loadAction = MTLLoadActionDontCare;
        overlayDepth.storeAction = overlayStencil.storeAction = MTLStoreActionDontCare;
        overlayDepth.texture = nullptr;
        overlayStencil.texture = nullptr;
        mOverlayPipelineKey->SetDepthStencilFormat(Format::UNKNOWN);
    }
    // DrawIndexedPrimitivesForOverlay draws only while this flag is set.
    mOverlayPassOpen = true;
}
