// Draw and dispatch preparation of the context core.
#include "Core/Vodir3DProfilerItem.h"
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DShader.h"
#include "Device/Vodir3DStates.h"
#include "Direct3D/D3D1x/TvnD3D1xBlendState.h"
#include "Direct3D/D3D1x/TvnD3D1xBuffer.h"
#include "Direct3D/D3D1x/TvnD3D1xDepthStencilState.h"
#include "Direct3D/D3D1x/TvnD3D1xDepthStencilView.h"
#include "Direct3D/D3D1x/TvnD3D1xDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContextInternal.h"
#include "Direct3D/D3D1x/TvnD3D1xInputLayout.h"
#include "Direct3D/D3D1x/TvnD3D1xRasterizerState.h"
#include "Direct3D/D3D1x/TvnD3D1xRenderTargetView.h"
#include "Direct3D/D3D1x/TvnD3D1xSamplerState.h"
#include "Direct3D/D3D1x/TvnD3D1xShader.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderResourceView.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderVariantKey.h"
#include "Direct3D/D3D1x/TvnD3D1xUnorderedAccessView.h"
#include "Direct3D/Shared/TvnD3DShaderReflection.h"
#include "Direct3D/Shared/TvnDeviceFacts.h"
#include "Metal/CMetalDevice.h"

namespace
{
// Bits of the device's shader feature word. Each one gates a single fact that the draw and
// dispatch paths write into a shader variant key; when a bit is clear, that fact is left at its
// default in the key.
constexpr uint32_t kReqInterpolation = 0x1, kReqComparison = 0x2, kReqArrayPromotion = 0x4, kReqTessellation = 0x8,
                   kReqAtoC = 0x10, kReqVertexCompute = 0x400,
                   kReqDepth = 0x20, kReqBufferFormats = 0x40, kReqBGRA = 0x80, kReqStencil = 0x100,
                   kReqSamplers = 0x200, kReqPoints = 0x800, kReqGeometryCompute = 0x1000, kReqLODBias = 0x2000,
                   kReqBGRX = 0x4000;
// Indices into the device's cap bitset, read through Cap.
constexpr unsigned kCapNoFragment = 20, kCapTessCompute = 38, kCapGeometryCompute = 58;

// Registers the program samples with a comparison read depth, whatever is bound there.
bool IsDepthRegister(const TvnD3DShaderReflection* reflection, unsigned reg)
{
    // Looks up bit reg % 64 of word reg / 64 in the reflection's comparison-sampled mask. For
    // example, register 70 reads bit 6 of word 1. A null reflection or a register of 128 or above
    // gives false.
    return reflection != nullptr && reg < 128 && ((reflection->mComparisonSampled[reg / 64] >> (reg % 64)) & 1) != 0;
}
} // namespace

// Only a Metal device supplies a feature word. Any other device yields 0, so every
// requirement-gated key fact below is skipped and the variant key stays default.
uint32_t TvnD3D1xDeviceContext::Requirements() const
{
    const auto* metal = dynamic_cast<const CMetalDevice*>(&Device3D());
    return metal != nullptr ? metal->GetShaderFeatureWord() : 0;
}

// Tests one bit of the device cap bitset, using the kCap indices above or other cap indices.
bool TvnD3D1xDeviceContext::Cap(unsigned bit) const
{
    return Device3D().GetCapBits().test(bit);
}

// Bumps the context's own failed-draw counter and the device profiler stat together, so both stay
// in step.
void TvnD3D1xDeviceContext::CountFailedDraw()
{
    ++mFailedDraws;
    Count(GetDevice().GetProfilerItem(TvnD3D1xDevice::kStatFailedDraws));
}

// Adds to the variant key the facts about bound shader resources and UAVs that the requirement
// bits ask for. Callers can narrow the bits: the hull, domain and geometry stages pass only
// kReqBGRX.
void TvnD3D1xDeviceContext::AddResourceFacts(unsigned stage, const TvnD3D1xShader& shader,
                                             TvnD3D1xShaderVariantKey& key, uint32_t requirements) const
{
    // Walks every texture slot the shader declares. An empty slot reads as format 0 and not depth.
    for (uint32_t reg : shader.GetTextureSlots())
    {
        const TvnD3D1xShaderResourceView* view = mResources[stage][reg];
        const uint16_t format = view != nullptr ? uint16_t(view->GetDeclaredFormat()) : 0;
        // For a register whose bound view does not fit the shader's type, a dummy resource is
        // bound instead, so depth is taken from the shader's comparison sampling. Otherwise depth
        // means the bound view carries the depth-stencil bind flag and has neither of the two
        // formats treated here as stencil.
        const bool depth = mTypeMismatch[stage].Test(reg)
                               ? IsDepthRegister(shader.GetReflection(), reg)
                               : view != nullptr && (view->GetBindFlags() & D3D11_BIND_DEPTH_STENCIL) != 0 &&
                                     format != 156 && format != 162;
        if ((requirements & kReqDepth) != 0 && depth)
            key.SetDepthResource(reg, true);
        // Formats 156 and 162 mark a register as a stencil resource. The same two formats are
        // excluded from the depth test above, so a register is never marked both ways through the
        // bind-flag path.
        if ((requirements & kReqStencil) != 0 && (format == 156 || format == 162))
            key.SetStencilResource(reg, true);
        if ((requirements & kReqBGRX) != 0 && (format == 54 || format == 55))
            key.SetBGRxResource(reg, true);
        // Typed texture-buffer views bound in texture slots record their view format, as the
        // buffer-slot loop below does.
        if ((requirements & kReqBufferFormats) != 0 && view != nullptr &&
            view->GetResourceType() == Vodir3D::ResourceType::TextureBuffer)
            key.SetSRVBufferFormat(reg, view->GetFormat());
    }
    // The buffer and UAV format facts below all depend on kReqBufferFormats, so without it the
    // function ends here.
    if ((requirements & kReqBufferFormats) == 0)
        return;
    // Texture-buffer, structured and byte-address slots each record the bound view's format. Empty
    // slots add nothing.
    for (const auto* slots : {&shader.GetTextureBufferSlots(), &shader.GetStructuredBufferSlots(),
                              &shader.GetByteAddressBufferSlots()})
        for (uint32_t reg : *slots)
            if (const TvnD3D1xShaderResourceView* view = mResources[stage][reg])
                key.SetSRVBufferFormat(reg, view->GetFormat());
    // UAVs are kept in two rows: vertex and pixel stages read row 0, and every other stage reads
    // row 1.
    const unsigned pipeline = stage == kStageVertex || stage == kStagePixel ? 0 : 1;
    for (uint32_t reg : shader.GetUnorderedAccessSlots())
        if (const TvnD3D1xUnorderedAccessView* view = mUAVs[pipeline][reg])
            key.SetUAVBufferFormat(reg, view->GetFormat());
}

// Adds the pixel-stage facts to the key: comparison samplers used on non-depth 2D textures, array
// promotion, alpha-to-coverage emulation and sampler LOD bias. It also rebuilds
// mPixelColorComparison, which FinalizeShaderResourceState reads later in the same draw.
void TvnD3D1xDeviceContext::AddPixelFacts(const TvnD3D1xShader& shader, TvnD3D1xShaderVariantKey& key,
                                          uint32_t requirements)
{
    // Cleared on every call, so samplers flagged for an earlier pixel shader or binding do not
    // linger.
    mPixelColorComparison = 0;
    const TvnD3DShaderReflection& reflection = *shader.GetReflection();
    for (uint64_t pair : reflection.mResourceSamplerPairs)
    {
        // Each pair packs the resource register in the low 32 bits and the sampler register in the
        // high 32 bits. Pairs outside the binding tables are ignored.
        const uint32_t t = uint32_t(pair & 0xFFFFFFFF), s = uint32_t(pair >> 32);
        if (t >= kResources || s >= kSamplers)
            continue;
        TvnD3D1xShaderResourceView* view = mResources[kStagePixel][t];
        TvnD3D1xSamplerState* sampler = mSamplers[kStagePixel][s];
        // A comparison sampler paired with a bound, type-matching 2D texture that is not
        // depth-stencil bound. Such a pair is handled in the variant rather than by binding the
        // sampler as a comparison sampler.
        if ((requirements & kReqComparison) != 0 && sampler != nullptr &&
            shader.IsComparisonSampler(uint8_t(s)) && !mTypeMismatch[kStagePixel].Test(t) &&
            view != nullptr && shader.GetK3DResourceType(uint8_t(t)) != 0 &&
            view->GetResource().GetDimension() == D3D11_RESOURCE_DIMENSION_TEXTURE2D &&
            (view->GetBindFlags() & D3D11_BIND_DEPTH_STENCIL) == 0)
        {
            D3D1x_SAMPLER_DESC desc{};
            sampler->GetDesc(&desc);
            // A zero comparison function records nothing. A nonzero one stores the filter and
            // function, and sets the sampler's bit so FinalizeShaderResourceState drops it from
            // the comparison-sampler set.
            if (desc.ComparisonFunc != 0)
            {
                key.SetPixelColorComparison(s, {uint32_t(desc.Filter), uint32_t(desc.ComparisonFunc)});
                mPixelColorComparison |= 1u << s;
            }
        }
        // Views whose storage needs array promotion for the shader's declared resource type make
        // the variant force a non-array texture for that register.
        if ((requirements & kReqArrayPromotion) != 0 && view != nullptr &&
            view->ResourceStorageRequiresArrayPromotion(Vodir3D::ResourceType(shader.GetK3DResourceType(uint8_t(t)))))
            key.SetPixelForcingNonArrayTexture(t, true);
    }
    // Alpha-to-coverage is emulated in the variant only when render target 0 has a resource view
    // that is not multisampled, and the blend state enables it.
    if ((requirements & kReqAtoC) != 0 && mBlendState != nullptr && mRenderTargets[0] != nullptr &&
        mRenderTargets[0]->GetK3DResourceView() != nullptr &&
        mRenderTargets[0]->GetResourceType() != Vodir3D::ResourceType::Texture2DMS &&
        mRenderTargets[0]->GetResourceType() != Vodir3D::ResourceType::Texture2DMSArray)
    {
        D3D1x_BLEND_DESC desc{};
        mBlendState->GetDesc(&desc);
        if (desc.AlphaToCoverageEnable)
            key.SetPixelEmulatingAtoC(true);
    }
    if ((requirements & kReqLODBias) != 0)
        for (uint32_t bits = reflection.mDeclaredSamplers & 0xFFFF; bits != 0; bits &= bits - 1)
            if (TvnD3D1xSamplerState* sampler = mSamplers[kStagePixel][__builtin_ctz(bits)])
            {
                D3D1x_SAMPLER_DESC desc{};
                sampler->GetDesc(&desc);
                if (desc.MipLODBias != 0.0f)
                    key.SetUsesSamplerStateLODBias(true);
            }
}

// Builds the variant key for one render stage from the current bindings and returns the finalized
// variant. A null result sets mSkip, which makes FinalizeDrawState drop and count the draw.
Vodir3DShader* TvnD3D1xDeviceContext::FinalizeStage(unsigned stage)
{
    TvnD3D1xShader* shader = mShaders[stage];
    // An unbound stage yields null. The pixel stage is the exception: unless the device has cap
    // kCapNoFragment, it gets the device's dummy fragment shader.
    if (shader == nullptr)
    {
        if (stage == kStagePixel && !Cap(kCapNoFragment))
            return Device3D().GetDummyFragmentShader();
        return nullptr;
    }
    TvnD3D1xShaderVariantKey key;
    const uint32_t requirements = Requirements();
    TvnD3DShaderReflection* reflection = shader->GetReflection();
    // With reflection flag bit 2 set, vertex and pixel shaders skip every fact and finalize with a
    // default key. Other stages still gather facts.
    const bool variantFree = reflection != nullptr && (reflection->GetFlags() & 2) != 0;
    if (!(variantFree && (stage == kStageVertex || stage == kStagePixel)))
    {
        const bool bgrxOnly = stage == kStageHull || stage == kStageDomain || stage == kStageGeometry;
        AddResourceFacts(stage, *shader, key, bgrxOnly ? (requirements & kReqBGRX) : requirements);
        if (stage == kStageVertex)
        {
            // The vertex shader is built as compute when patch draws go through tessellation
            // compute, or a geometry shader is bound with the geometry-compute cap. mIndexed has
            // already been set by the calling Draw method, so the recorded index format matches
            // the current draw; non-indexed draws record None.
            if ((requirements & kReqVertexCompute) != 0 &&
                ((Device3D().GetPrimitiveType() == Vodir3D::Primitive(kPatch) && Cap(kCapTessCompute)) ||
                 (mShaders[kStageGeometry] != nullptr && Cap(kCapGeometryCompute))))
            {
                key.SetVertexIsCompute(true);
                key.SetVertexIndexFormat(mIndexed ? mIndexType : Vodir3D::Index::None);
            }
            // Pixel input interpolation is applied to the last stage ahead of the pixel shader.
            // The vertex stage does this only when there is no domain or geometry shader, the
            // domain stage only when there is no geometry shader, and the geometry stage always.
            if ((requirements & kReqInterpolation) != 0 && mShaders[kStagePixel] != nullptr &&
                mShaders[kStageDomain] == nullptr && mShaders[kStageGeometry] == nullptr &&
                mShaders[kStagePixel]->GetReflection() != nullptr)
                key.ApplyPixelInputInterpolations(*mShaders[kStagePixel]->GetReflection());
            if ((requirements & kReqBGRA) != 0 && mInputLayout != nullptr)
                for (uint32_t reg : mInputLayout->GetBGRARegisters())
                    key.SetVertexBGRAInput(reg, true);
            // Primitive type 1 with kReqPoints makes the vertex variant record point use.
            if ((requirements & kReqPoints) != 0 && Device3D().GetPrimitiveType() == Vodir3D::Primitive(1))
                key.SetVertexUsingPoint(true);
        }
        else if (stage == kStagePixel)
            AddPixelFacts(*shader, key, requirements);
        else if (stage == kStageGeometry)
        {
            if ((requirements & kReqInterpolation) != 0 && mShaders[kStagePixel] != nullptr &&
                mShaders[kStagePixel]->GetReflection() != nullptr)
                key.ApplyPixelInputInterpolations(*mShaders[kStagePixel]->GetReflection());
            if ((requirements & kReqGeometryCompute) != 0)
            {
                // The geometry variant records the current topology and index format when the
                // geometry-compute requirement is set.
                key.SetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY(mTopology));
                key.SetVertexIndexFormat(mIndexed ? mIndexType : Vodir3D::Index::None);
            }
        }
        else if (stage == kStageDomain)
        {
            if ((requirements & kReqTessellation) != 0)
            {
                // Without a hull shader reflection the key gets the fixed pair {4, 1}. Otherwise
                // it takes the hull's output primitive and partitioning.
                TvnD3DTessPartitioningPrimitive tess{4, 1};
                if (mShaders[kStageHull] != nullptr && mShaders[kStageHull]->GetReflection() != nullptr)
                {
                    D3D11_SHADER_DESC desc{};
                    mShaders[kStageHull]->GetReflection()->GetDesc(&desc);
                    tess = {desc.HSOutputPrimitive, desc.HSPartitioning};
                }
                key.SetTessPartitioningPrimitive(tess);
            }
            if ((requirements & kReqInterpolation) != 0 && mShaders[kStageGeometry] == nullptr &&
                mShaders[kStagePixel] != nullptr && mShaders[kStagePixel]->GetReflection() != nullptr)
                key.ApplyPixelInputInterpolations(*mShaders[kStagePixel]->GetReflection());
        }
    }
    // Every path reaches this call, including the default-key path for variant-free shaders.
    Vodir3DShader* variant = shader->FinalizeVariant(key);
    if (variant == nullptr)
        mSkip = true;
    return variant;
}

// Finalizes all five render stages, hands them to the device, then updates resource tracking for
// shaders seen for the first time. It does nothing once an earlier step has set mSkip.
void TvnD3D1xDeviceContext::ActivateRenderPipelineShaders()
{
    if (mSkip)
        return;
    // Taken before any stage is finalized, so it reflects which shaders were not yet compiled at
    // the start of this draw.
    bool firstTime[5] = {};
    for (unsigned stage = 0; stage < 5; ++stage)
        firstTime[stage] = mShaders[stage] != nullptr &&
                           (mShaders[stage]->GetFlags() & TvnD3D1xShader::kFlagCompiled) == 0 &&
                           !mShaders[stage]->IsFailed();
    // All stages are finalized even after one fails and sets mSkip. The device refusing the set
    // also sets mSkip.
    for (unsigned stage : {kStageVertex, kStageGeometry, kStageHull, kStageDomain, kStagePixel})
        mPipelineShaders[stage] = FinalizeStage(stage);
    Vodir3DShader* const shaders[Vodir3D::kRenderStageCount] = {mPipelineShaders[0], mPipelineShaders[1],
                                                                 mPipelineShaders[2], mPipelineShaders[3],
                                                                 mPipelineShaders[4]};
    if (!Device3D().SetRenderPipelineShaders(shaders))
        mSkip = true;
    // A first compilation makes the shader's resource types known to the tracking, whether or not this draw
    // runs.
    for (unsigned stage : {kStageVertex, kStageHull, kStageDomain, kStageGeometry, kStagePixel})
        if (firstTime[stage])
            AdjustSRVTrackingForShaderChange(stage, mShaders[stage], nullptr);
}

// Binds the input-assembler state: the input layout with the bound vertex buffers and index
// buffer, or a fallback vertex array when there is nothing to describe.
void TvnD3D1xDeviceContext::FinalizeIAState(unsigned stage)
{
    // No layout, or a layout with no slots, uses an attribute-less vertex array. It is created on
    // first need and reused afterwards, and it still carries the index buffer so indexed draws
    // work.
    if (mInputLayout == nullptr || mInputLayout->GetSlotCount() == 0)
    {
        if (mFallbackVertexArray == nullptr)
            mFallbackVertexArray = Device3D().CreateVertexArray(nullptr, 0, nullptr, nullptr, 1);
        Device3D().SetVertexArray(mFallbackVertexArray.get());
        if (mIndexBuffer != nullptr && mFallbackVertexArray != nullptr && mIndexBuffer->GetBufferStorage() != nullptr)
            mFallbackVertexArray->SetElementArrayBinding(*mIndexBuffer->GetBufferStorage());
        return;
    }
    // A dummy slot index at or beyond kVertexBuffers means the layout has none.
    const uint32_t dummy = mInputLayout->GetDummySlot();
    UINT savedStride = 0;
    uint64_t savedOffset = 0;
    // The dummy slot is given stride and offset 0 only for the SetAttributes call. The
    // application's values are restored right after, so later queries and dumps see what was set.
    if (dummy < kVertexBuffers)
    {
        savedStride = mVertexStrides[dummy];
        savedOffset = mVertexOffsets[dummy];
        mVertexStrides[dummy] = 0;
        mVertexOffsets[dummy] = 0;
    }
    mInputLayout->SetAttributes(mInputLayout->GetSlotCount(), mVertexBuffers, mVertexStrides, mVertexOffsets,
                                stage == kStageDomain);
    if (dummy < kVertexBuffers)
    {
        mVertexStrides[dummy] = savedStride;
        mVertexOffsets[dummy] = savedOffset;
    }
    mInputLayout->Bind();
    if (mIndexBuffer != nullptr)
        mInputLayout->SetIndexBuffer(*mIndexBuffer);
}

// Finalizes output-merger state: attachments, blend, sample mask, depth-stencil and the
// read-only-depth barrier. A pixel shader that can write nowhere skips the draw.
void TvnD3D1xDeviceContext::FinalizeOMState()
{
    if (mSkip)
        return;
    bool attachmentless = false;
    if (TvnD3D1xShader* pixel = mShaders[kStagePixel])
    {
        // A target counts only if the shader writes that register and a view is bound there. A
        // bound depth-stencil view alone also counts.
        bool hasTarget = mDepthStencilView != nullptr;
        for (uint32_t reg : pixel->GetRenderTargetList())
            hasTarget = hasTarget || (reg < kRenderTargets && mRenderTargets[reg] != nullptr);
        // With no target, UAVs bound in row 0 that the pixel shader declares make the pass
        // attachmentless instead of skipped.
        if (!hasTarget)
            for (uint32_t reg : pixel->GetUnorderedAccessSlots())
                attachmentless = attachmentless || (mUAVs[0][reg] != nullptr);
        if (!hasTarget && !attachmentless)
        {
            mSkip = true;
            return;
        }
    }
    FinalizeOMRenderTargetState(attachmentless);
    if (mSkip)
        return;
    // Blend and depth-stencil state are reapplied only when dirty. The blend color is sent on
    // every draw.
    if (mBlendStateDirty && mBlendState != nullptr)
    {
        mBlendState->Apply();
        mBlendStateDirty = false;
    }
    Device3D().SetBlendColor(mBlendFactor);
    const int samples = Device3D().GetCapLimits()[3];
    // One bit per sample up to the device limit read at index 3; for example, 4 samples give 0xF.
    // A limit of 32 or more uses all ones and avoids shifting by 32.
    const uint32_t all = samples >= 32 ? 0xFFFFFFFFu : (1u << std::max(samples, 0)) - 1;
    Vodir3DResourceView* target0 = mRenderTargets[0] != nullptr ? mRenderTargets[0]->GetK3DResourceView() : nullptr;
    const bool multisampled = mRenderTargets[0] != nullptr &&
                              (mRenderTargets[0]->GetResourceType() == Vodir3D::ResourceType(5) ||
                               mRenderTargets[0]->GetResourceType() == Vodir3D::ResourceType(6));
    // With no target 0 view, or a target 0 of resource type 5 or 6, the mask is enabled only if it
    // clears some sample within range. For example, all 0xF with mask 0x5 enables it with 0x5,
    // while mask 0xFFFFFFFF disables it. Otherwise the mask is disabled only when bit 0 survives,
    // and no call is made when it does not.
    if (target0 == nullptr || multisampled)
    {
        const bool enable = (all & ~mSampleMask) != 0;
        Device3D().SetSampleMask(enable, enable ? mSampleMask : 0xFFFFFFFFu);
    }
    else if (((all & mSampleMask) & 1) != 0)
        Device3D().SetSampleMask(false, 0xFFFFFFFFu);
    if (mDepthStencilStateDirty && mDepthStencilState != nullptr)
    {
        // Zero-initialized so that Flags is 0 when no depth-stencil view is bound.
        D3D1x_DEPTH_STENCIL_VIEW_DESC desc{};
        if (mDepthStencilView != nullptr)
            mDepthStencilView->GetDesc(&desc);
        mDepthStencilState->Apply(mStencilRef, mDepthBounds[0], mDepthBounds[1], desc.Flags);
        mDepthStencilStateDirty = false;
    }
    // A one-shot request cleared on use. A texture barrier is issued only on the two OpenGL APIs.
    if (mReadOnlyDepthRead)
    {
        mReadOnlyDepthRead = false;
        const Vodir3D::API api = Device3D().GetAPI();
        if (api == Vodir3D::API::OpenGL || api == Vodir3D::API::OpenGLAlternate)
            Device3D().TextureBarrier();
    }
}

void TvnD3D1xDeviceContext::FinalizeOMRenderTargetState(bool attachmentless)
{
    // Both dirty flags are cleared before the early return, so attachments are resent only after a
    // later binding change.
    const bool changed = mRenderTargetsDirty || mDepthStencilViewDirty;
    mRenderTargetsDirty = mDepthStencilViewDirty = false;
    if (!changed)
        return;
    if (attachmentless)
    {
        // The rasterizer's forced sample count; 0 without a rasterizer state.
        D3D1x_RASTERIZER_DESC rasterizer{};
        if (mRasterizerState != nullptr)
            mRasterizerState->GetDesc(&rasterizer);
        // Attachmentless passes take their size from viewport 0, truncated to unsigned, and the
        // rasterizer's forced sample count.
        Device3D().SetRenderPipelineAttachmentlessParameters(
            NSizeT<unsigned>(unsigned(mViewports[0].Width), unsigned(mViewports[0].Height)),
            rasterizer.ForcedSampleCount);
        return;
    }
    Vodir3DResourceView* targets[Vodir3D::kColorAttachmentCount] = {};
    // Copies as many targets as both tables hold, and the rest stay null.
    for (unsigned i = 0; i < kRenderTargets && i < Vodir3D::kColorAttachmentCount; ++i)
        targets[i] = mRenderTargets[i] != nullptr ? mRenderTargets[i]->GetK3DResourceView() : nullptr;
    Device3D().SetRenderPipelineRenderTargets(
        targets, mDepthStencilView != nullptr ? mDepthStencilView->GetK3DResourceView() : nullptr);
}

// Binds a device placeholder view in place of a resource whose type does not fit the shader, then
// records it as dummy-bound and not variant-bound.
void TvnD3D1xDeviceContext::SetDummyResourceForShader(unsigned stage, uint32_t type, uint32_t returnType, bool depth,
                                                      unsigned slot)
{
    using P = TvnD3D1xDevice;
    const TvnD3D1xDevice& core = GetDevice();
    auto byReturn = [&](P::Placeholder sint, P::Placeholder uint, P::Placeholder other) {
        // Return type 3 selects the first placeholder and 4 the second. Any other value selects
        // the third.
        return returnType == 3 ? sint : returnType == 4 ? uint : other;
    };
    Vodir3DResourceView* view = nullptr;
    // Types not listed here, including 0, bind a null view, yet the slot is still recorded as
    // dummy-bound.
    switch (type)
    {
    case 3:
        view = core.GetPlaceholderView(
            byReturn(P::kPlaceholder2DSint, P::kPlaceholder2DUint, depth ? P::kPlaceholderDepth : P::kPlaceholder2DUnorm));
        break;
    case 4: view = core.GetPlaceholderView(P::kPlaceholder2DArray); break;
    case 5: view = core.GetPlaceholderView(P::kPlaceholder2DMS); break;
    case 6: view = core.GetPlaceholderView(P::kPlaceholder2DMSArray); break;
    case 7: view = core.GetPlaceholderView(P::kPlaceholderCube); break;
    case 8: view = core.GetPlaceholderView(P::kPlaceholderCubeArray); break;
    case 9:
        view = core.GetPlaceholderView(byReturn(P::kPlaceholder3DSint, P::kPlaceholder3DUint, P::kPlaceholder3DUnorm));
        break;
    case 10:
        view = core.GetPlaceholderView(Cap(kCapTypedBuffers) ? P::kPlaceholderBufferTyped : P::kPlaceholderBufferUntyped);
        break;
    case 11: view = core.GetPlaceholderView(P::kPlaceholderBufferUntyped); break;
    default: break;
    }
    Device3D().SetShaderStageResource(Vodir3D::ShaderType(stage), slot, view);
    mDummyBound[stage].Set(slot, true);
    mVariantBound[stage].Set(slot, false);
}

// Rebinds only the resource registers whose bound kind, whether dummy, variant or plain view, no
// longer matches what the tracking masks require. It then syncs which samplers are bound in
// comparison mode.
void TvnD3D1xDeviceContext::FinalizeShaderResourceState(unsigned stage)
{
    TvnD3D1xShader* shader = mShaders[stage];
    if (shader == nullptr || shader->GetReflection() == nullptr)
        return;
    const TvnD3DShaderReflection& reflection = *shader->GetReflection();
    Mask128 used;
    used.words[0] = reflection.mDeclaredResources[0];
    used.words[1] = reflection.mDeclaredResources[1];
    Mask128 fix;
    for (unsigned w = 0; w < 2; ++w)
    {
        const uint64_t m = mTypeMismatch[stage].words[w], d = mDummyBound[stage].words[w],
                       v = mNeedsVariant[stage].words[w], vb = mVariantBound[stage].words[w], u = used.words[w];
        // A register needs fixing when the shader uses it and one of four cases holds. It is
        // mismatched but not dummy-bound; dummy-bound but no longer mismatched; variant-bound but
        // no longer in need of a variant; or in need of a variant but not variant-bound.
        fix.words[w] = (m & ~d & u) | (d & ~m & u) | (u & ~v & vb) | (v & u & ~vb);
    }
    fix.ForEach([&](unsigned reg) {
        const uint32_t type = shader->GetK3DResourceType(uint8_t(reg));
        if (mTypeMismatch[stage].Test(reg))
        {
            SetDummyResourceForShader(stage, type, reflection.mResourceRegisters[reg].returnType,
                                      IsDepthRegister(&reflection, reg), reg);
            return;
        }
        // A null view is sent as null, and the slot is then tracked as neither dummy nor variant.
        TvnD3D1xShaderResourceView* view = mResources[stage][reg];
        const bool variant = mNeedsVariant[stage].Test(reg);
        Vodir3DResourceView* sent = nullptr;
        if (view != nullptr)
            sent = variant ? view->GetK3DResourceViewVariant(Vodir3D::ResourceType(type)) : view->GetK3DResourceView();
        Device3D().SetShaderStageResource(Vodir3D::ShaderType(stage), reg, sent);
        mDummyBound[stage].Set(reg, false);
        mVariantBound[stage].Set(reg, variant);
    });

    // The pixel samplers that AddPixelFacts handled inside the variant are bound in non-comparison
    // mode.
    uint32_t wanted = reflection.mComparisonSamplers & 0xFFFF;
    if (stage == kStagePixel)
        wanted &= ~mPixelColorComparison;
    const uint32_t usedSamplers = reflection.mDeclaredSamplers & 0xFFFF;
    // Visits samplers whose wanted comparison mode differs from the tracked one among declared
    // samplers. For example, wanted 0b0101 against tracked-and-used 0b0011 gives 0b0110: register
    // 1 leaves comparison mode and register 2 enters it.
    for (uint32_t bits = wanted ^ (usedSamplers & mComparisonSamplers[stage]); bits != 0; bits &= bits - 1)
    {
        const unsigned reg = unsigned(__builtin_ctz(bits));
        TvnD3D1xSamplerState* sampler =
            mSamplers[stage][reg] != nullptr ? mSamplers[stage][reg] : GetDevice().GetDefaultSamplerState();
        const bool comparison = ((wanted >> reg) & 1) != 0;
        Device3D().SetShaderStageSampler(Vodir3D::ShaderType(stage), reg,
                                         sampler != nullptr ? sampler->GetVodir3DState(comparison) : nullptr);
        mComparisonSamplers[stage] = comparison ? (mComparisonSamplers[stage] | 1u << reg)
                                                : (mComparisonSamplers[stage] & ~(1u << reg));
    }
}

// Recomputes which resource registers mismatch the shader's declared types or need a view variant.
// It immediately rebinds only registers already holding a dummy or a variant whose required type
// changed; the rest are left for FinalizeShaderResourceState.
void TvnD3D1xDeviceContext::AdjustSRVTrackingForShaderChange(unsigned stage, TvnD3D1xShader* shader,
                                                             TvnD3D1xShader* old)
{
    // Cleared first, so a null or failed shader leaves no register flagged.
    mTypeMismatch[stage].Clear();
    mNeedsVariant[stage].Clear();
    if (shader == nullptr || shader->IsFailed())
        return;
    // The old shader is used for comparison only if it compiled without failing. Otherwise every
    // register counts as changed.
    const bool comparable =
        old != nullptr && !old->IsFailed() && (old->GetFlags() & TvnD3D1xShader::kFlagCompiled) != 0;
    const TvnD3DShaderReflection& reflection = *shader->GetReflection();
    Mask128 used;
    used.words[0] = reflection.mDeclaredResources[0];
    used.words[1] = reflection.mDeclaredResources[1];
    used.ForEach([&](unsigned reg) {
        const uint32_t type = shader->GetK3DResourceType(uint8_t(reg));
        TvnD3D1xShaderResourceView* view = mResources[stage][reg];
        bool needsVariant = false;
        // A declared type of 0 never mismatches. An empty slot with a nonzero type always does.
        const bool mismatch =
            type != 0 &&
            (view == nullptr || !view->IsResourceTypeCompatible(Vodir3D::ResourceType(type), stage, needsVariant));
        mTypeMismatch[stage].Set(reg, mismatch);
        mNeedsVariant[stage].Set(reg, needsVariant);
        const bool typeChanged = !comparable || old->GetK3DResourceType(uint8_t(reg)) != type;
        const bool returnChanged =
            !comparable || old->GetReflection()->mResourceRegisters[reg].returnType !=
                               reflection.mResourceRegisters[reg].returnType;
        if (mismatch && mDummyBound[stage].Test(reg) && (typeChanged || returnChanged))
            SetDummyResourceForShader(stage, type, reflection.mResourceRegisters[reg].returnType,
                                      IsDepthRegister(&reflection, reg), reg);
        if (needsVariant && mVariantBound[stage].Test(reg) && typeChanged && view != nullptr)
        {
            Device3D().SetShaderStageResource(Vodir3D::ShaderType(stage), reg,
                                              view->GetK3DResourceViewVariant(Vodir3D::ResourceType(type)));
            mDummyBound[stage].Set(reg, false);
            mVariantBound[stage].Set(reg, true);
        }
    });
}

// Per-draw preparation, in order: shaders, input assembler, output merger, stage resources, then
// viewports and rasterizer. The input assembler is set even when shaders fail, and a skipped draw
// is counted once at the end.
void TvnD3D1xDeviceContext::FinalizeDrawState()
{
    mSkip = false;
    mDrawFailed = false;
    ActivateRenderPipelineShaders();
    // Stage 2 is passed only for patch draws routed through tessellation compute.
    FinalizeIAState(Cap(kCapTessCompute) && Device3D().GetPrimitiveType() == Vodir3D::Primitive(kPatch) ? 2 : 0);
    FinalizeOMState();
    if (!mSkip)
        for (unsigned stage : {kStageVertex, kStageHull, kStageDomain, kStageGeometry, kStagePixel})
            if (stage != kStageHull || !Cap(kCapTessCompute))
                FinalizeShaderResourceState(stage);
    if (!mSkip)
    {
        if (mViewportsDirty)
        {
            Vodir3D::Viewport viewports[kViewports];
            // Only the first mViewportCount viewports are converted and sent.
            for (unsigned i = 0; i < mViewportCount; ++i)
                viewports[i] = {mViewports[i].TopLeftX, mViewports[i].TopLeftY, mViewports[i].Width,
                                mViewports[i].Height,   mViewports[i].MinDepth, mViewports[i].MaxDepth};
            Device3D().SetViewports(mViewportCount, viewports);
            mViewportsDirty = false;
        }
        if (mRasterizerDirty && mRasterizerState != nullptr)
        {
            mRasterizerState->Apply();
            mRasterizerDirty = false;
        }
    }
    if (mSkip)
        CountFailedDraw();
}

bool TvnD3D1xDeviceContext::RoutesToGeometry() const
{
    return mShaders[kStageGeometry] != nullptr && Cap(kCapGeometryCompute);
}

bool TvnD3D1xDeviceContext::RoutesToTessellation() const
{
    return Device3D().GetPrimitiveType() == Vodir3D::Primitive(kPatch) && Cap(kCapTessCompute);
}

// mDrawFailed is true only while DumpState runs.
void TvnD3D1xDeviceContext::ReportRefusedDraw()
{
    mDrawFailed = true;
    DumpState();
    mDrawFailed = false;
}

void TvnD3D1xDeviceContext::Draw(UINT vertexCount, UINT startVertex)
{
    // Routing is checked before any state is prepared. A bound geometry shader with the
    // geometry-compute cap wins over tessellation routing.
    if (RoutesToGeometry())
        return DrawCombinedGSInstanced(vertexCount, 1, 0, INT(startVertex), 0, false);
    if (RoutesToTessellation())
        return DrawCombinedPatch(vertexCount, startVertex);
    Count(GetDevice().GetProfilerItem(TvnD3D1xDevice::kStatDraw));
    Count(GetDevice().GetProfilerItem(TvnD3D1xDevice::kStatVertices), vertexCount);
    // These draw fields must be set before FinalizeDrawState, which builds the vertex and geometry
    // keys from mIndexed.
    mIndexed = false;
    mDrawInstanceCount = 0;
    mDrawStartIndex = 0;
    mDrawCount = vertexCount;
    FinalizeDrawState();
    if (!mSkip && !Device3D().DrawPrimitives(startVertex, vertexCount))
        ReportRefusedDraw();
}

void TvnD3D1xDeviceContext::DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex)
{
    if (RoutesToGeometry())
        return DrawCombinedGSInstanced(indexCount, 1, startIndex, baseVertex, 0, true);
    if (RoutesToTessellation())
        return DrawCombinedPatchIndexed(indexCount, startIndex, baseVertex);
    Count(GetDevice().GetProfilerItem(TvnD3D1xDevice::kStatDrawIdx));
    Count(GetDevice().GetProfilerItem(TvnD3D1xDevice::kStatVertices), indexCount);
    mIndexed = true;
    mDrawInstanceCount = 0;
    mDrawStartIndex = startIndex;
    mDrawCount = indexCount;
    FinalizeDrawState();
    // A zero index count prepares state but sends no draw. The byte offset is the buffer offset
    // plus startIndex times the index size; for example, 64 + 10 × 2 = 84.
    if (!mSkip && indexCount != 0 &&
        !Device3D().DrawIndexedPrimitives(indexCount, mIndexType,
                                          mIndexOffset + uint64_t(startIndex) * IndexSize(mIndexType), baseVertex))
        ReportRefusedDraw();
}

void TvnD3D1xDeviceContext::DrawInstanced(UINT vertexCountPerInstance, UINT instanceCount, UINT startVertex,
                                          UINT startInstance)
{
    if (RoutesToGeometry())
        return DrawCombinedGSInstanced(vertexCountPerInstance, instanceCount, 0, INT(startVertex), startInstance,
                                       false);
    if (RoutesToTessellation())
        return DrawCombinedPatchInstanced(vertexCountPerInstance, instanceCount, startVertex, startInstance);
    mIndexed = false;
    mDrawInstanceCount = instanceCount;
    mDrawStartIndex = 0;
    mDrawCount = vertexCountPerInstance;
    FinalizeDrawState();
    if (!mSkip &&
        !Device3D().DrawInstancedPrimitives(startVertex, vertexCountPerInstance, instanceCount, startInstance))
        ReportRefusedDraw();
}

void TvnD3D1xDeviceContext::DrawIndexedInstanced(UINT indexCountPerInstance, UINT instanceCount, UINT startIndex,
                                                 INT baseVertex, UINT startInstance)
{
    if (RoutesToGeometry())
        return DrawCombinedGSInstanced(indexCountPerInstance, instanceCount, startIndex, baseVertex, startInstance,
                                       true);
    if (RoutesToTessellation())
        return DrawCombinedPatchIndexedInstanced(indexCountPerInstance, instanceCount, startIndex, baseVertex,
                                                 startInstance);
    Count(GetDevice().GetProfilerItem(TvnD3D1xDevice::kStatDrawIdxInst));
    Count(GetDevice().GetProfilerItem(TvnD3D1xDevice::kStatVertices), indexCountPerInstance);
    mIndexed = true;
    mDrawInstanceCount = instanceCount;
    mDrawStartIndex = startIndex;
    mDrawCount = indexCountPerInstance;
    FinalizeDrawState();
    if (!mSkip && !Device3D().DrawIndexedInstancedPrimitives(
                      indexCountPerInstance, mIndexType, mIndexOffset + uint64_t(startIndex) * IndexSize(mIndexType),
                      instanceCount, baseVertex, startInstance))
        ReportRefusedDraw();
}

void TvnD3D1xDeviceContext::DrawAuto()
{
    // Stream output is not supported: the call only prepares.
    mIndexed = false;
    // Counts are zeroed because there is nothing to draw.
    mDrawInstanceCount = mDrawStartIndex = mDrawCount = 0;
    FinalizeDrawState();
}

void TvnD3D1xDeviceContext::DrawInstancedIndirect(TvnD3D1xBuffer* arguments, UINT offset)
{
    if (mShaders[kStageGeometry] != nullptr && Cap(kCapTessCompute))
        return;
    if (RoutesToTessellation())
    {
        // A null argument buffer leaves the words zero, and a zero vertex count draws nothing.
        uint32_t words[4] = {};
        if (arguments != nullptr)
            ReadIndirectArguments(*arguments, offset, words, 4);
        if (words[0] != 0)
            DrawCombinedPatchInstanced(words[0], words[1], words[2], words[3]);
        return;
    }
    mIndexed = false;
    // Counts are unknown on the CPU for indirect draws, so they are zeroed.
    mDrawInstanceCount = mDrawStartIndex = mDrawCount = 0;
    FinalizeDrawState();
    if (!mSkip && arguments != nullptr && arguments->GetBufferStorage() != nullptr &&
        !Device3D().DrawInstancedIndirectPrimitives(*arguments->GetBufferStorage(), offset))
        ReportRefusedDraw();
}

void TvnD3D1xDeviceContext::DrawIndexedInstancedIndirect(TvnD3D1xBuffer* arguments, UINT offset)
{
    if (RoutesToGeometry())
    {
        if (arguments != nullptr && arguments->GetBufferStorage() != nullptr)
            DrawCombinedGSInstancedIndirect(*arguments->GetBufferStorage(), offset);
        return;
    }
    if (RoutesToTessellation())
    {
        // The fourth word is reinterpreted as the signed base vertex.
        uint32_t words[5] = {};
        if (arguments != nullptr)
            ReadIndirectArguments(*arguments, offset, words, 5);
        if (words[0] != 0)
            DrawCombinedPatchIndexedInstanced(words[0], words[1], words[2], INT(words[3]), words[4]);
        return;
    }
    mIndexed = true;
    mDrawInstanceCount = mDrawStartIndex = mDrawCount = 0;
    FinalizeDrawState();
    if (!mSkip && arguments != nullptr && arguments->GetBufferStorage() != nullptr &&
        !Device3D().DrawIndexedInstancedIndirectPrimitives(*arguments->GetBufferStorage(), mIndexType, offset))
        ReportRefusedDraw();
}

// The hull variant, built with only the BGRX resource fact.
Vodir3DShader* TvnD3D1xDeviceContext::FinalizeHSState()
{
    return FinalizeStage(kStageHull);
}

// Prepares a compute dispatch for the given stage's shader. Vertex and geometry stages are run as
// compute kernels with their extra key facts. The resulting kernel always occupies the compute
// slot, and a failure is counted and returned as false.
bool TvnD3D1xDeviceContext::FinalizeDispatchState(unsigned stage)
{
    mSkip = false;
    TvnD3D1xShader* shader = mShaders[stage];
    const bool firstTime =
        shader != nullptr && (shader->GetFlags() & TvnD3D1xShader::kFlagCompiled) == 0 && !shader->IsFailed();
    Vodir3DShader* kernel = nullptr;
    if (shader != nullptr)
    {
        TvnD3D1xShaderVariantKey key;
        const uint32_t requirements = Requirements();
        AddResourceFacts(stage, *shader, key, requirements);
        // Comparison-filter samplers declared by the shader store their whole description in the
        // key.
        if ((requirements & kReqSamplers) != 0 && shader->GetReflection() != nullptr)
            for (uint32_t bits = shader->GetReflection()->mDeclaredSamplers & 0xFFFF; bits != 0; bits &= bits - 1)
            {
                const unsigned reg = unsigned(__builtin_ctz(bits));
                if (TvnD3D1xSamplerState* sampler = mSamplers[stage][reg]; sampler != nullptr && sampler->IsComparisonFilter())
                {
                    D3D1x_SAMPLER_DESC desc{};
                    sampler->GetDesc(&desc);
                    key.SetSamplerState(reg, desc);
                }
            }
        if (stage == kStageVertex && (requirements & kReqVertexCompute) != 0)
        {
            key.SetVertexIsCompute(true);
            key.SetVertexIndexFormat(mIndexed ? mIndexType : Vodir3D::Index::None);
        }
        if (stage == kStageGeometry && (requirements & kReqGeometryCompute) != 0)
        {
            key.SetGeometryIsCompute(true);
            key.SetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY(mTopology));
            key.SetVertexIndexFormat(mIndexed ? mIndexType : Vodir3D::Index::None);
            key.SetUsingIndirectGsAsCompute(mUsingIndirectGSAsCompute);
        }
        kernel = shader->FinalizeVariant(key);
        // A shader that failed while finalizing yields no kernel, even if a variant was returned.
        if (shader->IsFailed())
            kernel = nullptr;
        if (kernel != nullptr && firstTime)
            AdjustSRVTrackingForShaderChange(stage, shader, nullptr);
    }
    mPipelineShaders[kStageCompute] = kernel;
    if (kernel != nullptr)
        Device3D().SetComputePipelineShader(kernel);
    else
        mSkip = true;
    // A compute-stage dispatch clears the vertex array. Other stages bind input-assembler state as
    // draws do.
    if (stage == kStageCompute)
        Device3D().SetVertexArray(nullptr);
    else
        FinalizeIAState(stage);
    if (!mSkip)
        FinalizeShaderResourceState(stage);
    if (mSkip)
    {
        ++mFailedDispatches;
        Count(GetDevice().GetProfilerItem(TvnD3D1xDevice::kStatFailedDispatches));
    }
    return !mSkip;
}

void TvnD3D1xDeviceContext::Dispatch(UINT x, UINT y, UINT z)
{
    // Zero-sized group counts prepare state but send no dispatch.
    if (FinalizeDispatchState(kStageCompute) && x != 0 && y != 0 && z != 0)
        Device3D().DispatchCompute(x, y, z);
}

void TvnD3D1xDeviceContext::DispatchIndirect(TvnD3D1xBuffer* arguments, UINT offset)
{
    if (FinalizeDispatchState(kStageCompute) && arguments != nullptr &&
        arguments->GetBufferStorage() != nullptr)
        Device3D().DispatchComputeIndirect(*arguments->GetBufferStorage(), offset);
}

void TvnD3D1xDeviceContext::DumpState()
{
    // Rebuilt from scratch on each dump: vertex buffers, then each stage, then the pixel shader's
    // bound render targets.
    mLastStateDump.clear();
    if (mInputLayout != nullptr)
    {
        mInputLayout->Dump();
        for (unsigned slot = 0; slot < kVertexBuffers; ++slot)
            if (mVertexBuffers[slot] != nullptr)
                mLastStateDump += mInputLayout->DumpVertexBufferState(slot, mVertexBuffers[slot], mVertexStrides[slot],
                                                                      mVertexOffsets[slot], 0, 0, 4);
    }
    for (unsigned stage = 0; stage < kStageCount; ++stage)
        DumpShaderState(stage);
    if (TvnD3D1xShader* pixel = mShaders[kStagePixel])
        for (uint32_t reg : pixel->GetRenderTargetList())
            if (reg < kRenderTargets && mRenderTargets[reg] != nullptr)
                TvnD3DShaderReflection::appendf(mLastStateDump, "render target %u: %s\n", reg,
                                                mRenderTargets[reg]->GetName().GetUTF8());
}

void TvnD3D1xDeviceContext::DumpShaderState(unsigned stage)
{
    // Stages out of range or without a shader add nothing. Each stage writes its header line, its
    // reflection dump, then its bound samplers and resources.
    TvnD3D1xShader* shader = stage < kStageCount ? mShaders[stage] : nullptr;
    if (shader == nullptr)
        return;
    const std::string reflection = shader->DumpState(false);
    TvnD3DShaderReflection::appendf(mLastStateDump, "stage %u: %zu variants\n", stage, shader->GetVariantCount());
    mLastStateDump += reflection;
    for (uint32_t reg : shader->GetSamplerSlots())
        if (reg < kSamplers && mSamplers[stage][reg] != nullptr)
            TvnD3DShaderReflection::appendf(mLastStateDump, "  sampler %u\n", reg);
    for (const auto* slots : {&shader->GetTextureSlots(), &shader->GetTextureBufferSlots(),
                              &shader->GetStructuredBufferSlots(), &shader->GetByteAddressBufferSlots()})
        for (uint32_t reg : *slots)
            if (reg < kResources && mResources[stage][reg] != nullptr)
                TvnD3DShaderReflection::appendf(mLastStateDump, "  resource %u\n", reg);
}
