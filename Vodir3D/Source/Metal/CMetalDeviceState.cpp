/*
 * Holds the Metal device's state setters. Viewport, scissor, blend, rasterizer and depth-stencil
 * changes are compared with the stored values where the code checks them and recorded as bits in
 * mDirtyState. Shaders, blend state, formats, sample counts and spec-constant changes are pushed
 * into the render and compute pipeline keys. Attachmentless passes bind a cached R8 dummy color
 * texture in place of real targets. The remaining methods attach views to the Metal view, run
 * capture scopes through the capture manager, choose a query class by type and toggle driver
 * workaround bits.
 */
#include "Metal/CMetalDevice.h"

#include "Metal/CMetalCaptureManager.h"
#include "Metal/CMetalCommandQueue.h"
#include "Metal/CMetalComputePipelineKey.h"
#include "Metal/CMetalCountingQuery.h"
#include "Metal/CMetalPixelFormat.h"
#include "Metal/CMetalReflection.h"
#include "Metal/CMetalRenderPipelineKey.h"
#include "Metal/CMetalShader.h"
#include "Metal/CMetalTimeQuery.h"
#include "Targets/iOS/Metal/CVodirMetalView.h"
#include "UView.h"

#include <cstring>

namespace
{
// True only when a reflection exists and lists at least one spec constant, so a null reflection
// for a stage without a shader counts as none.
bool HasSpecConstants(const Vodir3DShaderReflection* reflection)
{
    return reflection != nullptr && !reflection->specConstants.empty();
}
} // namespace

void CMetalDevice::SetViewports(unsigned count, const Vodir3D::Viewport* viewports)
{
    if (count == 0 || viewports == nullptr)
        return;
    // In this path only viewports[0] is read, count is otherwise ignored and mDirtyState is not
    // touched; mViewports must already hold an entry because front() is written without a size
    // check.
    if (mStageBindings.layeredTargetLayerCount >= 2 && !HasNativeLayeredRendering())
    {
        // The flattened target is drawn whole; the shaders place each layer from the requested viewport.
        Vodir3D::Viewport& first = mViewports.front();
        first = Vodir3D::Viewport{0.0f, 0.0f, float(mStageBindings.layeredTargetWidth),
                                  float(mStageBindings.layeredTargetHeight), 0.0f, 0.0f};
        // Float coordinates are truncated to unsigned, so an x of 10.7 is stored as 10.
        mStageBindings.layeredViewport[0] = uint32_t(viewports[0].x);
        mStageBindings.layeredViewport[1] = uint32_t(viewports[0].y);
        mStageBindings.layeredViewport[2] = uint32_t(viewports[0].width);
        mStageBindings.layeredViewport[3] = uint32_t(viewports[0].height);
        return;
    }
    // A byte-wise match of the same count skips the update, so re-setting identical viewports
    // marks nothing dirty.
    if (count == mViewports.size() && std::memcmp(mViewports.data(), viewports, count * sizeof(*viewports)) == 0)
        return;
    mViewports.assign(viewports, viewports + count);
    mDirtyState |= 0x18;
}

void CMetalDevice::SetScissorRects(unsigned count, const Vodir3D::Rect* rects)
{
    // A change in count marks scissors dirty even when count is zero or rects is null, so clearing
    // scissors still takes effect while the old rects stay stored.
    if (count != mScissorRectCount)
        mDirtyState |= 0x8;
    mScissorRectCount = count;
    if (count == 0 || rects == nullptr)
        return;
    mScissorRects.assign(rects, rects + count);
    mDirtyState |= 0x8;
}

void CMetalDevice::SetBlendColor(const float (&color)[4])
{
    // The comparison is bitwise, so 0.0 and -0.0 count as different colors.
    if (std::memcmp(mBlendColor, color, sizeof(mBlendColor)) == 0)
        return;
    std::memcpy(mBlendColor, color, sizeof(mBlendColor));
    mDirtyState |= 0x1;
}

void CMetalDevice::SetBlendStateImpl(Vodir3DBlendState* state)
{
    mRenderPipelineKey->SetBlendState(state);
}

void CMetalDevice::SetRasterizerStateImpl(Vodir3DRasterizerState* state)
{
    // Compares object pointers only, so a different state object with identical contents still
    // sets the dirty bits.
    if (state != GetRasterizerState())
        mDirtyState |= 0xA;
}

void CMetalDevice::SetDepthStencilStateImpl(Vodir3DDepthStencilState*, unsigned, float, float)
{
    // The arguments are ignored and the bit is set on every call.
    mDirtyState |= 0x4;
}

void CMetalDevice::SetSpecConstantImpl(const std::string&, Vodir3D::SpecConstantType, const void*)
{
    // Name, type and value are not used here; only pipeline keys whose bound shaders declare spec
    // constants are marked changed.
    bool render = false;
    for (unsigned stage = 0; stage < CMetalRenderPipelineKey::kStages; ++stage)
        render = render || HasSpecConstants(mRenderPipelineKey->GetReflection(Vodir3D::ShaderType(stage)));
    if (render)
        mRenderPipelineKey->MarkSpecConstantsChanged();
    if (HasSpecConstants(mComputePipelineKey->GetReflection()))
        mComputePipelineKey->MarkSpecConstantsChanged();
}

bool CMetalDevice::SetRenderPipelineShaders(Vodir3DShader* const (&shaders)[Vodir3D::kRenderStageCount])
{
    using Vodir3D::ShaderType;
    // A vertex or a domain shader is required. A geometry shader also needs the capability bit
    // tested here, but the shaders are stored in the key even when false is returned.
    bool usable = shaders[unsigned(ShaderType::Vertex)] != nullptr || shaders[unsigned(ShaderType::Domain)] != nullptr;
    if (shaders[unsigned(ShaderType::Geometry)] != nullptr)
        usable = usable && GetCapBits()[58];
    // Shaders that are not CMetalShader become null through dynamic_cast.
    CMetalShader* metal[CMetalRenderPipelineKey::kStages] = {};
    for (unsigned stage = 0; stage < CMetalRenderPipelineKey::kStages; ++stage)
        metal[stage] = dynamic_cast<CMetalShader*>(shaders[stage]);
    mRenderPipelineKey->SetShaders(metal);
    const Vodir3DShaderReflection* hull = mRenderPipelineKey->GetReflection(ShaderType::Hull);
    // Only winding and partition mode come from a Metal hull reflection. Without one, all four
    // tessellation fields are reset so a previous hull shader's settings do not remain.
    if (const auto* metalHull = dynamic_cast<const CMetalReflection*>(hull))
    {
        mRenderPipelineKey->SetTessellationWinding(metalHull->tessellationWinding);
        mRenderPipelineKey->SetTessellationPartitionMode(metalHull->tessellationPartitionMode);
    }
    else
    {
        mRenderPipelineKey->SetTessellationWinding(0);
        mRenderPipelineKey->SetTessellationPartitionMode(0);
        mRenderPipelineKey->SetTessellationControlPointIndexType(Vodir3D::Index::None);
        mRenderPipelineKey->SetTessellationFactorStepFunction(0);
    }
    return usable;
}

void CMetalDevice::SetComputePipelineShader(Vodir3DShader* shader)
{
    mComputePipelineKey->SetShader(dynamic_cast<CMetalShader*>(shader));
}

void CMetalDevice::SetPrimitiveType(Vodir3D::Primitive primitive, unsigned controlPoints)
{
    // Metal has no adjacency primitives, so each adjacency variant maps to its plain line or
    // triangle kind.
    StorePrimitiveType(primitive, controlPoints);
    using P = Vodir3D::Primitive;
    switch (primitive)
    {
    case P::PointList: mPrimitiveTypeMetal = MTLPrimitiveTypePoint; break;
    case P::LineList:
    case P::LineListAdjacency: mPrimitiveTypeMetal = MTLPrimitiveTypeLine; break;
    case P::LineStrip:
    case P::LineStripAdjacency: mPrimitiveTypeMetal = MTLPrimitiveTypeLineStrip; break;
    case P::TriangleStrip:
    case P::TriangleStripAdjacency: mPrimitiveTypeMetal = MTLPrimitiveTypeTriangleStrip; break;
    // Fans are drawn as the triangle lists the draws expand them into.
    default: mPrimitiveTypeMetal = MTLPrimitiveTypeTriangle; break;
    }
}

void CMetalDevice::SetRenderPipelineAttachmentlessParameters(NSizeT<unsigned> size, unsigned sampleCount)
{
    // Binds the dummy color target with a reset and detaches depth and stencil. It also ends the
    // current encoding when a Metal command queue exists.
    mAttachmentlessPass = true;
    SetDummyRenderTarget(size, sampleCount, true);
    for (MTLRenderPassAttachmentDescriptor* attachment :
         {static_cast<MTLRenderPassAttachmentDescriptor*>(&mRenderPassDescriptor.depthAttachment),
          static_cast<MTLRenderPassAttachmentDescriptor*>(&mRenderPassDescriptor.stencilAttachment)})
    {
        attachment->loadAction = MTLLoadActionDontCare;
        attachment->storeAction = MTLStoreActionDontCare;
        attachment->texture = nullptr;
    }
    mRenderPipelineKey->SetDepthStencilFormat(Vodir3D::Format::UNKNOWN);
    mDepthStencilTarget = nullptr;
    if (mCommandQueue->GetMTLCommandQueue())
        mCommandQueue->EndEncoding(true);
}

void CMetalDevice::SetDummyRenderTarget(NSizeT<unsigned> size, unsigned sampleCount, bool reset)
{
    // Scopes autoreleased temporaries created while building the texture.
    MTLAutoreleasePool pool;
    if (reset)
    {
        mRenderTargetWidth = size.width;
        mRenderTargetHeight = size.height;
    }
    // Zero is treated as one and values above 32 are clamped before indexing sampleCountTable. For
    // example, sampleCount 0 gives n 1 and reads entry 0, and a table value below 1 becomes 1.
    const unsigned n = sampleCount == 0 ? 1 : std::min(sampleCount, 32u);
    const unsigned samples = std::max<unsigned>(sampleCountTable[n - 1], 1);
    // Two cached textures are kept: slot 0 for single-sampled targets and slot 1 for multisampled
    // ones.
    MTLStrong<MTLTexture>& slot = mDummyRenderTargets[sampleCount < 2 ? 0 : 1];
    unsigned width = size.width;
    unsigned height = size.height;
    // The cached texture is reused when it is at least as large as requested and has the same
    // sample count.
    if (!(slot && slot->width() >= width && slot->height() >= height && slot->sampleCount() == samples))
    {
        if (slot)
        {
            // Grows to the larger of the old and new sizes. A cached 800x600 target with a
            // 1024x512 request is rebuilt as 1024x600, so alternating sizes do not recreate it
            // each time.
            width = std::max<unsigned>(width, unsigned(slot->width()));
            height = std::max<unsigned>(height, unsigned(slot->height()));
            slot = nullptr;
        }
        MTLTextureDescriptor desc = MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(
            MTLPixelFormatR8Unorm, std::max(width, 1u), std::max(height, 1u), false);
        desc.textureType = sampleCount < 2 ? MTLTextureType2D : MTLTextureType2DMultisample;
        desc.sampleCount = samples;
        // Private, render-target-only storage, since the contents are never loaded or stored.
        desc.setStorageMode(MTLStorageModePrivate);
        desc.usage = MTLTextureUsageRenderTarget;
        slot = MTLStrong<MTLTexture>::Adopt(mMetalDevice.newTextureWithDescriptor(desc));
    }
    MTLRenderPassColorAttachmentDescriptor& color = mRenderPassDescriptor.colorAttachments[0];
    color.loadAction = MTLLoadActionDontCare;
    color.storeAction = MTLStoreActionDontCare;
    color.texture = slot.get();
    mRenderPipelineKey->SetColorFormat(0, Vodir3D::Format::R8_UNORM);
    // The key receives the clamped n, while the texture uses the table value.
    mRenderPipelineKey->SetSampleCount(n);
    if (reset)
    {
        // A reset clears all eight color targets; attachments 1 to 7 are emptied and attachment 0
        // keeps the dummy texture.
        for (unsigned i = 0; i < 8; ++i)
            mColorTargets[i] = nullptr;
        for (unsigned i = 1; i < 8; ++i)
        {
            mRenderPassDescriptor.colorAttachments[i].texture = nullptr;
            mRenderPipelineKey->SetColorFormat(i, Vodir3D::Format::UNKNOWN);
        }
    }
}

void CMetalDevice::AttachVodirNetOverlay(void* view)
{
    auto* overlay = static_cast<UView*>(view);
    if (overlay == nullptr || mMetalView == nullptr)
        return;
    UView& metalView = *mMetalView;
    // The overlay fills the Metal view's bounds and resizes with it.
    overlay->SetFrame(metalView.GetBounds());
    overlay->autoresizingMask = kUViewAutoresizingFlexibleWidth | kUViewAutoresizingFlexibleHeight;
    // shared_from_this requires the overlay to be owned by a shared_ptr already.
    metalView.AddSubview(overlay->shared_from_this());
}

void CMetalDevice::DetachVodirNetOverlay()
{
    if (mMetalView == nullptr)
        return;
    UView& metalView = *mMetalView;
    // Iterates over a copy because removal changes the subview list. Every subview is removed, not
    // only the overlay.
    const std::vector<std::shared_ptr<UView>> subviews = metalView.GetSubviews();
    for (const std::shared_ptr<UView>& subview : subviews)
        subview->RemoveFromSuperview();
}

void CMetalDevice::AttachView(void* view)
{
    if (view == nullptr || mMetalView == nullptr)
        return;
    mMetalView->AddSubview(static_cast<UView*>(view)->shared_from_this());
}

void CMetalDevice::DetachView(void* view)
{
    if (view != nullptr)
        static_cast<UView*>(view)->RemoveFromSuperview();
}

void CMetalDevice::InitializeDebugMenu()
{
    if (mCaptureManager)
        mCaptureManager->InitializeDebugMenu();
}

void CMetalDevice::BeginCaptureScope()
{
    if (!mCaptureManager)
        return;
    // The scope is set up with index 0, triggered and then begun, in that order.
    mCaptureManager->SetupCaptureScope(0);
    mCaptureManager->TriggerCaptureScope();
    mCaptureManager->BeginCaptureScope();
}

void CMetalDevice::EndCaptureScope()
{
    if (mCaptureManager)
        mCaptureManager->EndCaptureScope();
}

std::unique_ptr<Vodir3DQuery> CMetalDevice::CreateQuery(Vodir3D::QueryType type)
{
    const uint32_t value = uint32_t(type);
    // These three type values get a counting query; every other type gets a time query.
    if (value == 2 || value == 8 || value == 9)
        return std::make_unique<CMetalCountingQuery>(*this, type);
    return std::make_unique<CMetalTimeQuery>(*this, type);
}

void CMetalDevice::SetDriverBug(unsigned bit, bool on)
{
    // Bits of 64 or more are ignored; only the first workaround word is written.
    if (bit >= 64)
        return;
    if (on)
        mDriverWorkarounds[0] |= 1ull << bit;
    else
        mDriverWorkarounds[0] &= ~(1ull << bit);
}
