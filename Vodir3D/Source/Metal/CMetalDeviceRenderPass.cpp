/*
 * Builds Metal render passes from the bound color and depth-stencil views and runs texture and
 * buffer clears. SetRenderPipelineRenderTargets rebinds attachments, updates the pipeline key,
 * computes the smallest target size and layer count, and ends the open encoder when attachments
 * change. FinalizeRenderPass decides when a new pass is needed. BeginRenderPass then records
 * accesses, turns hints and queued clears into load, store and resolve actions, and resets the
 * descriptor to Load/Store. mPendingClearAttachments marks queued clears, with bits 0–7 for colors
 * and kDepthStencilBit for depth-stencil. Standalone clears use their own descriptors in a dummy
 * pass.
 */
#include "Metal/CMetalDevice.h"

#include "Core/Vodir3DHints.h"
#include "Core/Vodir3DPixelFormat.h"
#include "Metal/CMetalBackbufferTexture.h"
#include "Metal/CMetalBuffer.h"
#include "Metal/CMetalCommandQueue.h"
#include "Metal/CMetalFuturePipelineState.h"
#include "Metal/CMetalRenderPipelineCache.h"
#include "Metal/CMetalRenderPipelineKey.h"
#include "Metal/CMetalResourceView.h"
#include "Metal/CMetalStates.h"
#include "Metal/CMetalTexture.h"
#include "Metal/CMetalTypes.h"

#include <algorithm>

namespace PF = Vodir3DPixelFormat;

namespace
{
// This bit sits just above the eight color bits in every attachment mask of this file.
constexpr uint32_t kDepthStencilBit = 1u << 8;
// Index used for the depth-stencil attachment; it is 8 or more, so it can never address a color
// slot.
constexpr uint32_t kDepthStencilIndex = 0xFFFFFFFF;

bool CoversTexture(const Vodir3D::Rect& rect, MTLTexture texture)
{
    // Edges: a right or bottom edge of 0 means the whole extent.
    return rect.left == 0 && rect.top == 0 && (rect.right == 0 || NSUInteger(rect.right) == texture.width()) &&
           (rect.bottom == 0 || NSUInteger(rect.bottom) == texture.height());
}

// Formats that driver bug 27 forces to be cleared by drawing rather than by load action, except
// for stencil-only clears.
bool IsDepthBug27Format(Vodir3D::Format format)
{
    return format == Vodir3D::Format::D16_UNORM || format == Vodir3D::Format::D24_UNORM_S8_UINT ||
           format == Vodir3D::Format::R24_UNORM_X8_TYPELESS;
}

// Uses the larger of count and layerCount, and at least 1.
uint32_t ViewLayerCount(const CMetalResourceView& view)
{
    const Vodir3DResourceViewDesc& desc = view.GetDesc();
    return uint32_t(std::max<uint64_t>(std::max<uint64_t>(desc.count, desc.layerCount), 1));
}
} // namespace

bool CMetalDevice::IsBoundRenderTarget(const CMetalTexture& texture) const
{
    for (const CMetalResourceView* view : mColorTargets)
        if (view != nullptr && view->GetMetalTexture() == &texture)
            return true;
    return mDepthStencilTarget != nullptr && mDepthStencilTarget->GetMetalTexture() == &texture;
}

void CMetalDevice::SetRenderPipelineRenderTargets(
    Vodir3DResourceView* const (&targets)[Vodir3D::kColorAttachmentCount], Vodir3DResourceView* depthStencil)
{
    MTLAutoreleasePool pool;
    // Clears queued on targets that leave the pass are applied by their textures.
    auto stillBound = [&](const CMetalTexture* texture)
    {
        for (Vodir3DResourceView* view : targets)
            if (auto* metal = dynamic_cast<CMetalResourceView*>(view); metal && metal->GetMetalTexture() == texture)
                return true;
        auto* metal = dynamic_cast<CMetalResourceView*>(depthStencil);
        return metal != nullptr && metal->GetMetalTexture() == texture;
    };
    // Old targets with queued clears that are not in the new set are collected here. Their clears
    // run only at the end, after the new attachments are in place and the encoder has been ended.
    std::vector<CMetalTexture*> leaving;
    for (CMetalResourceView* old : mColorTargets)
        if (old && old->GetMetalTexture() && old->GetMetalTexture()->HasDeferredClears() &&
            !stillBound(old->GetMetalTexture()))
            leaving.push_back(old->GetMetalTexture());
    if (mDepthStencilTarget && mDepthStencilTarget->GetMetalTexture() &&
        mDepthStencilTarget->GetMetalTexture()->HasDeferredClears() &&
        !stillBound(mDepthStencilTarget->GetMetalTexture()))
        leaving.push_back(mDepthStencilTarget->GetMetalTexture());

    mAttachmentlessPass = false;
    // The sizes start at their maximum so that each accounted target can only shrink them; the
    // smallest target sets the pass size.
    mRenderTargetWidth = ~uint64_t(0);
    mRenderTargetHeight = ~uint64_t(0);
    mPendingClearAttachments = 0;
    // Marks that no view has been seen yet; it becomes a layer count of 1 further down.
    uint32_t layers = 0x7FFFFFFF;
    bool changed = false;
    uint32_t sampleCount = ~0u;
    bool anyColor = false;

    bool layered = false;
    uint32_t flattenedWidth = ~0u;
    uint32_t flattenedHeight = ~0u;
    // Skips views without a texture or with a buffer texture. The sample count comes from
    // sampleCountTable, and the last accounted target wins. The size is taken at the view's first
    // mip, and flattened targets stack their array slices in height. For example, a flattened
    // 256×256 array of 4 at mip 1 gives 128×512.
    auto account = [&](CMetalResourceView& view, uint32_t bit, bool flattened)
    {
        CMetalTexture* texture = view.GetMetalTexture();
        if (texture == nullptr || texture->GetDesc().type == Vodir3D::ResourceType::Buffer)
            return false;
        if (texture->HasDeferredClears())
            mPendingClearAttachments |= bit;
        const Vodir3DTextureDesc& desc = texture->GetDesc();
        const unsigned n = std::clamp(desc.sampleCount, 1u, 32u);
        sampleCount = std::max<uint32_t>(sampleCountTable[n - 1], 1);
        const unsigned mip = view.GetDesc().firstMip;
        const uint64_t height = flattened ? uint64_t(std::max(desc.arraySize, 1u)) * desc.height : desc.height;
        mRenderTargetWidth = std::min<uint64_t>(mRenderTargetWidth, std::max(desc.width >> mip, 1u));
        mRenderTargetHeight = std::min<uint64_t>(mRenderTargetHeight, std::max<uint64_t>(height >> mip, 1));
        return true;
    };

    for (unsigned i = 0; i < Vodir3D::kColorAttachmentCount; ++i)
    {
        MTLRenderPassColorAttachmentDescriptor& attachment = mRenderPassDescriptor.colorAttachments[i];
        auto* view = dynamic_cast<CMetalResourceView*>(targets[i]);
        if (view == nullptr)
        {
            changed = changed || bool(attachment.texture);
            attachment.texture = nullptr;
            mRenderPipelineKey->SetColorFormat(i, Vodir3D::Format::UNKNOWN);
            mColorTargets[i] = nullptr;
            continue;
        }
        anyColor = true;
        const uint32_t viewLayers = std::min(layers, ViewLayerCount(*view));
        layers = viewLayers;
        bool flattened = false;
        // The view binds itself unless the pass needs layered rendering that the device lacks
        // natively, which happens with two or more layers.
        if (viewLayers < 2 || HasNativeLayeredRendering() || view->GetMetalTexture() == nullptr)
        {
            if (view->BindAsRenderTarget(attachment))
                changed = true;
        }
        else
        {
            // Layers drawn one below the other into the flattened texture, copied out after the draws.
            MTLTexture flat = view->GetMetalTexture()->GetFlattenedTexture();
            attachment.texture = flat;
            if (flat)
            {
                flattenedWidth = uint32_t(flat.width());
                flattenedHeight = uint32_t(flat.height());
            }
            layered = flattened = true;
        }
        mRenderPipelineKey->SetColorFormat(i, view->GetViewFormat());
        mColorTargets[i] = view;
        // Load/Store is set only for attachments whose texture was accounted.
        if (account(*view, 1u << i, flattened))
        {
            attachment.loadAction = MTLLoadActionLoad;
            attachment.storeAction = MTLStoreActionStore;
        }
    }

    auto* depthView = dynamic_cast<CMetalResourceView*>(depthStencil);
    if (depthView == nullptr)
    {
        changed = changed || bool(mRenderPassDescriptor.depthAttachment.texture) ||
                  bool(mRenderPassDescriptor.stencilAttachment.texture);
        mRenderPassDescriptor.depthAttachment.texture = nullptr;
        mRenderPassDescriptor.stencilAttachment.texture = nullptr;
        mRenderPipelineKey->SetDepthStencilFormat(Vodir3D::Format::UNKNOWN);
        mDepthStencilTarget = nullptr;
    }
    else
    {
        mRenderPipelineKey->SetDepthStencilFormat(depthView->GetViewFormat());
        mDepthStencilTarget = depthView;
        layers = std::min(layers, ViewLayerCount(*depthView));
        account(*depthView, kDepthStencilBit, false);
        // BindAsDepthStencil reports whether the descriptor changed; when it does, the open
        // encoder is ended below.
        if (depthView->BindAsDepthStencil(mRenderPassDescriptor))
            changed = true;
        for (MTLRenderPassAttachmentDescriptor* attachment :
             {static_cast<MTLRenderPassAttachmentDescriptor*>(&mRenderPassDescriptor.depthAttachment),
              static_cast<MTLRenderPassAttachmentDescriptor*>(&mRenderPassDescriptor.stencilAttachment)})
        {
            attachment->loadAction = MTLLoadActionLoad;
            attachment->storeAction = MTLStoreActionStore;
        }
        // With driver bug 45, a depth-only pass gets a dummy color target of the computed size and
        // sample count.
        if (HasDriverBug(45) && !anyColor && depthView->GetMetalTexture() != nullptr)
        {
            const Vodir3DTextureDesc& desc = depthView->GetMetalTexture()->GetDesc();
            SetDummyRenderTarget(NSizeT<unsigned>(unsigned(mRenderTargetWidth), unsigned(mRenderTargetHeight)),
                                 desc.sampleCount, false);
        }
    }

    const uint32_t layerCount = layers == 0x7FFFFFFF ? 1 : layers;
    if (HasNativeLayeredRendering())
    {
        // A single layer is written as array length 0, and any other count as itself.
        const NSUInteger arrayLength = layerCount == 1 ? 0 : layerCount;
        if (mRenderPassDescriptor.renderTargetArrayLength != arrayLength)
        {
            mRenderPassDescriptor.renderTargetArrayLength = arrayLength;
            changed = true;
        }
        mRenderTargetLayerCount = layerCount;
    }
    else if (layered)
    {
        // Emulated layering passes the layer count and the flattened size to the stage bindings.
        // It always counts as a change, so the encoder ends.
        mStageBindings.layeredTargetLayerCount = layerCount;
        mStageBindings.layeredTargetHeight = flattenedHeight;
        mStageBindings.layeredTargetWidth = flattenedWidth;
        mRenderTargetLayerCount = 1;
        changed = true;
    }
    if (!layered)
    {
        mStageBindings.layeredTargetLayerCount = 1;
        mStageBindings.layeredTargetWidth = ~0u;
        mStageBindings.layeredTargetHeight = ~0u;
        if (!HasNativeLayeredRendering())
            mRenderTargetLayerCount = 1;
    }

    mRenderPipelineKey->SetSampleCount(sampleCount);
    // Ending the encoder makes the next FinalizeRenderPass start a pass with the new descriptor.
    if (changed && mCommandQueue->GetMTLCommandQueue())
        mCommandQueue->EndEncoding(true);
    for (CMetalTexture* texture : leaving)
        texture->ApplyAllDeferredClears();
}

bool CMetalDevice::FinalizeRenderPass()
{
    // A queued clear needs a new pass unless hints say that attachment's initial contents are
    // unused.
    const uint32_t initialUnused = Vodir3DHints::GetAttachmentInitialValueUnused();
    if ((mPendingClearAttachments & ~initialUnused) != 0)
        mCommandQueue->EndEncoding(true);
    // A changed descriptor, an open dummy pass or hazardFlags equal to 1 also force the current
    // encoder to end.
    if (mCommandQueue->passDescriptorChanged != 0 || mCommandQueue->GetPassKind() == CMetalCommandQueue::kPassDummy ||
        mCommandQueue->hazardFlags == 1)
        mCommandQueue->EndEncoding(true);
    if (mCommandQueue->GetRenderEncoder() != nullptr)
        return true;
    // Returns whether an encoder exists after trying to begin one.
    BeginRenderPass(mUsePassBatching);
    return mCommandQueue->GetRenderEncoder() != nullptr;
}

void CMetalDevice::BeginRenderPass(bool batched)
{
    if (mPendingClearAttachments != 0)
        ApplyAttachmentClears();
    uint32_t initialUnused = Vodir3DHints::GetAndResetAttachmentInitialValueUnused();
    uint32_t resultUnused = Vodir3DHints::GetAndResetAttachmentResultUnused();
    // A target whose latest access position is base + 134 or later sets hazard bit 0x2; for
    // example, with base 1000 that is any position from 1134 on.
    const uint64_t hazardThreshold = mCommandQueue->GetBaseAccessPosition() + 134;

    // Memoryless textures never store their result. Their load is DontCare, unless a clear is
    // queued, in which case the Clear action set earlier is kept.
    auto markMemoryless = [&](CMetalTexture& texture, uint32_t bit)
    {
        if (!texture.IsMemoryless())
            return;
        resultUnused |= bit;
        if ((mPendingClearAttachments & bit) != 0)
            initialUnused &= ~bit;
        else
            initialUnused |= bit;
    };

    for (unsigned i = 0; i < 8; ++i)
    {
        CMetalResourceView* view = mColorTargets[i];
        CMetalTexture* texture = view ? view->GetMetalTexture() : nullptr;
        if (texture == nullptr)
            continue;
        texture->PrepareForAccess(true);
        texture->EndAsyncRead();
        const MetalTimePoint latest =
            texture->lastWrite.accessPosition > texture->lastRead.accessPosition ? texture->lastWrite : texture->lastRead;
        if (latest.accessPosition >= hazardThreshold)
            mCommandQueue->hazardFlags |= 0x2;
        mCommandQueue->AddTextureAccess(*texture, Vodir3D::kAccessRead | Vodir3D::kAccessWrite, 6);
        markMemoryless(*texture, 1u << i);
    }
    if (mDepthStencilTarget != nullptr && mDepthStencilTarget->GetMetalTexture() != nullptr)
    {
        CMetalTexture& texture = *mDepthStencilTarget->GetMetalTexture();
        const Vodir3D::Format format = mDepthStencilTarget->GetViewFormat();
        const uint32_t flags = mDepthStencilTarget->GetDesc().kind;
        // The pass is read-only when the depth part is read-only (flag 0x1, or no depth) and the
        // stencil part is too (no stencil, or flag 0x2). For example, D24S8 with only flag 0x1 has
        // a writable stencil, so it is not read-only.
        const bool readOnly = ((flags & 0x1) != 0 || !PF::IsDepthFormat(format)) &&
                              (!PF::IsStencilFormat(format) || (flags & 0x2) != 0);
        const uint32_t access = readOnly ? Vodir3D::kAccessRead : Vodir3D::kAccessRead | Vodir3D::kAccessWrite;
        texture.PrepareForAccess(!readOnly);
        if (!readOnly)
            texture.EndAsyncRead();
        const MetalTimePoint latest =
            texture.lastWrite.accessPosition > texture.lastRead.accessPosition ? texture.lastWrite : texture.lastRead;
        // A read-only target only conflicts with an earlier write, so only the last write position
        // is checked.
        const uint64_t position = readOnly ? texture.lastWrite.accessPosition : latest.accessPosition;
        if (position >= hazardThreshold)
            mCommandQueue->hazardFlags |= 0x2;
        mCommandQueue->AddTextureAccess(texture, access, 6);
        markMemoryless(texture, kDepthStencilBit);
    }

    // A DontCare set here overrides a Clear that ApplyAttachmentClears set earlier for the same
    // bit.
    for (unsigned i = 0; i < 8; ++i)
    {
        if ((initialUnused >> i & 1) != 0)
            mRenderPassDescriptor.colorAttachments[i].loadAction = MTLLoadActionDontCare;
        if ((resultUnused >> i & 1) != 0)
            mRenderPassDescriptor.colorAttachments[i].storeAction = MTLStoreActionDontCare;
    }
    if ((initialUnused & kDepthStencilBit) != 0)
    {
        mRenderPassDescriptor.depthAttachment.loadAction = MTLLoadActionDontCare;
        mRenderPassDescriptor.stencilAttachment.loadAction = MTLLoadActionDontCare;
    }
    if ((resultUnused & kDepthStencilBit) != 0)
    {
        mRenderPassDescriptor.depthAttachment.storeAction = MTLStoreActionDontCare;
        mRenderPassDescriptor.stencilAttachment.storeAction = MTLStoreActionDontCare;
    }

    // The resolve hint is read and reset here. Colors get a resolve texture from the hinted view,
    // while depth-stencil gets only the resolve store action.
    const uint32_t resolved = Vodir3DHints::GetAndResetAttachmentResultMultisampleResolved();
    for (unsigned i = 0; i < 8; ++i)
    {
        if ((resolved >> i & 1) == 0)
            continue;
        MTLRenderPassColorAttachmentDescriptor& attachment = mRenderPassDescriptor.colorAttachments[i];
        attachment.storeAction = MTLStoreActionMultisampleResolve;
        auto* view = dynamic_cast<CMetalResourceView*>(Vodir3DHints::GetMultisampleResolveView(Vodir3D::Attachment(i)));
        if (view != nullptr && view->GetMetalTexture() != nullptr)
        {
            view->GetMetalTexture()->CreateStorage();
            attachment.resolveTexture = view->GetMTLTexture();
            attachment.resolveSlice = NSUInteger(view->GetDesc().first);
            attachment.resolveLevel = view->GetDesc().firstMip;
        }
    }
    if ((resolved & kDepthStencilBit) != 0)
    {
        mRenderPassDescriptor.depthAttachment.storeAction = MTLStoreActionMultisampleResolve;
        mRenderPassDescriptor.stencilAttachment.storeAction = MTLStoreActionMultisampleResolve;
    }

    // A new encoder has no bound state, so every state and every stage binding is sent again.
    mDirtyState = ~0u;
    mStageBindings.MarkAllDirty();
    if (batched)
        mCommandQueue->BeginBatchedRenderPass(mRenderPassDescriptor);
    else
        mCommandQueue->BeginRenderPass(mRenderPassDescriptor);

    // Back to Load and Store for the passes to come.
    const uint32_t reload = mPendingClearAttachments | initialUnused;
    // Stores changed by hints or resolves go back to Store, and resolve textures are removed so
    // the shared descriptor stops pointing at them.
    const uint32_t restore = resultUnused | resolved;
    for (unsigned i = 0; i < 8; ++i)
    {
        MTLRenderPassColorAttachmentDescriptor& attachment = mRenderPassDescriptor.colorAttachments[i];
        if ((reload >> i & 1) != 0)
            attachment.loadAction = MTLLoadActionLoad;
        if ((restore >> i & 1) != 0)
            attachment.storeAction = MTLStoreActionStore;
        if ((resolved >> i & 1) != 0)
            attachment.resolveTexture = nullptr;
    }
    if ((reload & kDepthStencilBit) != 0)
    {
        mRenderPassDescriptor.depthAttachment.loadAction = MTLLoadActionLoad;
        mRenderPassDescriptor.stencilAttachment.loadAction = MTLLoadActionLoad;
    }
    if ((restore & kDepthStencilBit) != 0)
    {
        mRenderPassDescriptor.depthAttachment.storeAction = MTLStoreActionStore;
        mRenderPassDescriptor.stencilAttachment.storeAction = MTLStoreActionStore;
    }
    // Any clear still marked was either folded into this pass or dropped by its texture.
    mPendingClearAttachments = 0;
}

void CMetalDevice::ApplyAttachmentClears()
{
    // Applies the first queued clear of a texture as the pass's load action. A texture that is not
    // memoryless is cleared only when its queued clears match the current size and layer count;
    // otherwise the clear is skipped.
    auto apply = [&](CMetalResourceView& view, uint32_t index)
    {
        CMetalTexture* texture = view.GetMetalTexture();
        if (texture == nullptr || !texture->HasDeferredClears())
            return;
        if (!texture->IsMemoryless() &&
            !texture->DeferredClearsMatchAttachment(view, mRenderTargetWidth, mRenderTargetHeight,
                                                    mRenderTargetLayerCount))
            return;
        const MetalTextureClear& clear = texture->GetDeferredClears().front();
        const Vodir3D::Format format = Vodir3D::Format(clear.format);
        // With driver bug 27, the listed depth formats keep their clear unless it is stencil-only
        // (kind 16).
        if (index == kDepthStencilIndex && IsDepthBug27Format(format) && clear.data.kind != 16 && HasDriverBug(27))
            return;
        if (index != kDepthStencilIndex)
            mRenderPassDescriptor.colorAttachments[index].loadAction = MTLLoadActionClear;
        // A clear recorded against a different MTLTexture from the active one is attached at layer
        // and slice 0; otherwise the recorded layer and slice are used.
        const bool ownView = clear.target.get() != texture->GetActiveTexture();
        AttachTargetForClearing(mRenderPassDescriptor, index, clear.target.get(), clear.data, clear.rect, format,
                                ownView ? 0 : clear.firstLayer, ownView ? 0 : clear.firstSlice, false);
        texture->DropDeferredClears();
    };
    if ((mPendingClearAttachments & kDepthStencilBit) != 0 && mDepthStencilTarget != nullptr)
        apply(*mDepthStencilTarget, kDepthStencilIndex);
    for (unsigned i = 0; i < 8; ++i)
        if ((mPendingClearAttachments >> i & 1) != 0 && mColorTargets[i] != nullptr)
            apply(*mColorTargets[i], i);
}

// Marks every bound attachment that uses this texture, so one texture bound twice gets both bits.
void CMetalDevice::DeferredClearAdded(const CMetalTexture& texture)
{
    for (unsigned i = 0; i < 8; ++i)
        if (mColorTargets[i] != nullptr && mColorTargets[i]->GetMetalTexture() == &texture)
            mPendingClearAttachments |= 1u << i;
    if (mDepthStencilTarget != nullptr && mDepthStencilTarget->GetMetalTexture() == &texture)
        mPendingClearAttachments |= kDepthStencilBit;
}

// Kind 1 clears a float color and kind 2 an unsigned color; 8 clears depth, 16 stencil and 24
// both; other kinds are ignored. The action is Clear unless clearByDraw is set. Then it is Load
// for a partial rectangle, so pixels outside it survive, and DontCare for a full one.
void CMetalDevice::AttachTargetForClearing(MTLRenderPassDescriptor& descriptor, uint32_t index, MTLTexture texture,
                                           const Vodir3D::ClearData& clear, const Vodir3D::Rect& rect,
                                           Vodir3D::Format format, uint64_t depthPlane, uint64_t slice,
                                           bool clearByDraw)
{
    // A null texture counts as partial.
    const bool partial = !texture || !CoversTexture(rect, texture);
    const MTLLoadAction action =
        !clearByDraw ? MTLLoadActionClear : (partial ? MTLLoadActionLoad : MTLLoadActionDontCare);
    const uint8_t kind = clear.kind;
    if (kind == 1 || kind == 2)
    {
        if (index >= 8)
            return;
        MTLRenderPassColorAttachmentDescriptor& color = descriptor.colorAttachments[index];
        color.texture = texture;
        color.depthPlane = NSUInteger(depthPlane);
        color.slice = NSUInteger(slice);
        color.clearColor =
            kind == 1 ? MTLClearColorMake(clear.color[0], clear.color[1], clear.color[2], clear.color[3])
                      : MTLClearColorMake(double(clear.colorUInt[0]), double(clear.colorUInt[1]),
                                          double(clear.colorUInt[2]), double(clear.colorUInt[3]));
        color.loadAction = action;
        return;
    }
    if (kind != 8 && kind != 16 && kind != 24)
        return;
    MTLRenderPassDepthAttachmentDescriptor& depth = descriptor.depthAttachment;
    MTLRenderPassStencilAttachmentDescriptor& stencil = descriptor.stencilAttachment;
    depth.texture = texture;
    depth.depthPlane = NSUInteger(depthPlane);
    depth.slice = NSUInteger(slice);
    const bool hasStencil = PF::IsStencilFormat(format);
    if (hasStencil)
    {
        stencil.texture = texture;
        stencil.depthPlane = NSUInteger(depthPlane);
        stencil.slice = NSUInteger(slice);
    }
    else
    {
        stencil.texture = nullptr;
    }
    if (kind == 8)
    {
        depth.clearDepth = clear.depthStencil.depth;
        depth.loadAction = action;
        // A depth-only clear keeps the existing stencil by loading it.
        if (hasStencil)
            stencil.loadAction = MTLLoadActionLoad;
    }
    else if (kind == 16)
    {
        stencil.clearStencil = clear.depthStencil.stencil;
        depth.loadAction = MTLLoadActionLoad;
        stencil.loadAction = action;
    }
    else
    {
        depth.clearDepth = clear.depthStencil.depth;
        stencil.clearStencil = clear.depthStencil.stencil;
        depth.loadAction = action;
        stencil.loadAction = action;
    }
}

void CMetalDevice::ClearRenderableTexture(MTLTexture texture, const Vodir3D::ClearData& clear,
                                          const Vodir3D::Rect& rect, Vodir3D::Format format, uint32_t firstDepthLayer,
                                          uint64_t firstSlice, uint64_t layerCount)
{
    MTLAutoreleasePool pool;
    if (!texture || !mCommandQueue->GetMTLCommandQueue())
        return;
    // Full clears use the load action unless driver bug 61 applies to an 8888 non-sRGB format, or
    // bug 27 applies to a listed depth format without a stencil-only clear. Partial clears always
    // draw.
    const bool full = CoversTexture(rect, texture);
    bool clearByDraw = !full;
    if (full)
        clearByDraw = (HasDriverBug(61) && PF::Is8888NonSRGBFormat(format)) ||
                      (HasDriverBug(27) && clear.kind != 16 && IsDepthBug27Format(format));
    MTLRenderPassDescriptor* descriptor = nullptr;
    if (clear.kind == 1 || clear.kind == 2)
        descriptor = &mClearPassDescriptor;
    else if (clear.kind == 8 || clear.kind == 16 || clear.kind == 24)
        descriptor = &mClearDepthStencilPassDescriptor;
    if (descriptor == nullptr)
        return;
    AttachTargetForClearing(*descriptor, 0, texture, clear, rect, format, firstDepthLayer, firstSlice, clearByDraw);
    if (HasNativeLayeredRendering())
        descriptor->renderTargetArrayLength = layerCount > 1 ? NSUInteger(layerCount) : 0;
    IMetalRenderCommandEncoder* encoder = mCommandQueue->BeginDummyPass(*descriptor);
    if (clearByDraw && encoder != nullptr)
    {
        if (!full)
        {
            // A right or bottom edge of 0 means the full extent, and negative edges clamp to 0.
            // For example, rect {16, 8, 0, 64} on 128×128 gives a viewport at 16,8 of size 112×56.
            const NSUInteger right = rect.right == 0 ? texture.width() : NSUInteger(std::max(rect.right, 0));
            const NSUInteger bottom = rect.bottom == 0 ? texture.height() : NSUInteger(std::max(rect.bottom, 0));
            MTLViewport viewport{double(rect.left), double(rect.top), double(right) - double(rect.left),
                                 double(bottom) - double(rect.top), 0.0, 1.0};
            encoder->SetViewport(viewport);
        }
        // Only float colors are drawn: the fill pipeline gets the 16 color bytes at fragment slot
        // 0.
        if (clear.kind == 1 && mFillColorPipelineKey)
        {
            mFillColorPipelineKey->SetColorFormat(0, format);
            mFillColorPipelineKey->SetSampleCount(uint32_t(texture.sampleCount()));
            if (CMetalFutureRenderPipelineState* pipeline = mRenderPipelineCache->GetPipeline(*mFillColorPipelineKey))
            {
                encoder->SetRenderPipelineState(pipeline);
                encoder->SetFragmentBytes(clear.color, 16, 0);
                encoder->DrawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
            }
        }
        else if (clear.kind == 8 || clear.kind == 16 || clear.kind == 24)
        {
            DoDepthStencilClearDraw(encoder, format, texture.sampleCount(), clear);
        }
    }
    // The descriptors are shared by every clear: they keep no texture alive.
    descriptor->colorAttachments[0].texture = nullptr;
    descriptor->depthAttachment.texture = nullptr;
    descriptor->stencilAttachment.texture = nullptr;
    // Every clear is a pass of its own, ended at once.
    mCommandQueue->OnDummyPass(true);
    mCommandQueue->EndEncoding(true);
}

void CMetalDevice::DoDepthStencilClearDraw(IMetalRenderCommandEncoder* encoder, Vodir3D::Format format,
                                           uint64_t sampleCount, const Vodir3D::ClearData& clear)
{
    // The depth value goes to the vertex stage as 4 bytes; kinds 16 and 24 also set the stencil
    // reference.
    if (encoder == nullptr || !mFillDepthPipelineKey)
        return;
    mFillDepthPipelineKey->SetDepthStencilFormat(format);
    mFillDepthPipelineKey->SetSampleCount(uint32_t(sampleCount));
    CMetalFutureRenderPipelineState* pipeline = mRenderPipelineCache->GetPipeline(*mFillDepthPipelineKey);
    if (pipeline == nullptr)
        return;
    encoder->SetRenderPipelineState(pipeline);
    if (clear.kind == 16)
    {
        encoder->SetDepthStencilState(mStencilFillState.get());
        encoder->SetStencilReferenceValue(clear.depthStencil.stencil);
    }
    else if (clear.kind == 24)
    {
        encoder->SetDepthStencilState(mDepthStencilFillState.get());
        encoder->SetStencilReferenceValue(clear.depthStencil.stencil);
    }
    else
    {
        encoder->SetDepthStencilState(mDepthFillState.get());
    }
    encoder->SetVertexBytes(&clear.depthStencil.depth, 4, 0);
    encoder->DrawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
}

void CMetalDevice::ClearBuffer(CMetalBuffer& buffer, const Vodir3D::ClearData& clear, Vodir3D::Format format,
                               uint64_t offset, uint64_t size)
{
    uint64_t elementSize = 0;
    uint32_t value[4] = {};
    // Kind 4 fills 4-byte elements with the first unsigned value.
    if (clear.kind == 4)
    {
        elementSize = 4;
        value[0] = clear.colorUInt[0];
    }
    else if (clear.kind == 2)
    {
        // For kind 2, integer formats with 4-byte components copy all four values. Any other
        // format proceeds only for an all-zero color, keeping value zero, and returns without
        // clearing otherwise.
        elementSize = PF::GetBytesPerBlock(format);
        const uint32_t components = std::max<uint32_t>(PF::GetNumComponents(format), 1);
        if (elementSize / components == 4 && PF::IsIntegerFormat(format))
        {
            std::copy(std::begin(clear.colorUInt), std::end(clear.colorUInt), value);
        }
        else if (clear.colorUInt[0] != 0 || clear.colorUInt[1] != 0 || clear.colorUInt[2] != 0 ||
                 clear.colorUInt[3] != 0)
        {
            return;
        }
    }
    if (elementSize == 0)
        return;
    // Offset and size become element counts by integer division; for example, offset 64 and size
    // 256 with 16-byte elements give first element 4 and count 16.
    buffer.ClearBufferData(format, offset / elementSize, size / elementSize, elementSize, value);
}

void CMetalDevice::OnResourceViewDestruction(const CMetalResourceView& view)
{
    // Whatever its binding flags say, a dying view must not stay bound.
    for (unsigned i = 0; i < 8; ++i)
    {
        if (mColorTargets[i] == &view)
        {
            mColorTargets[i] = nullptr;
            // The pending-clear bit goes too, so no later pass applies a clear to the removed
            // slot.
            mPendingClearAttachments &= ~(1u << i);
        }
    }
    if (mDepthStencilTarget == &view)
    {
        mDepthStencilTarget = nullptr;
        mPendingClearAttachments &= ~kDepthStencilBit;
    }
}

void CMetalDevice::OnBackbufferTextureDestruction(const CMetalBackbufferTexture& texture)
{
    // Destroying the current backbuffer promotes the pending one at once and applies its format to
    // the layer.
    if (mBackbufferTexture == &texture)
    {
        mBackbufferTexture = mPendingBackbufferTexture;
        mPendingBackbufferTexture = nullptr;
        if (mBackbufferTexture != nullptr)
            SetBackbuffer(mBackbufferTexture->GetDesc().GetFormat());
    }
    else if (mPendingBackbufferTexture == &texture)
    {
        mPendingBackbufferTexture = nullptr;
    }
}
