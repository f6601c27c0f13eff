/*
 * Records the Direct3D 10/11 binding state of a device context and forwards it to the Vodir3D
 * device. Per-stage bindings (shader resources, unordered-access views, samplers, constant
 * buffers, shaders, topology, scissors) are sent through Device3D() as soon as they change.
 * Output-merger, rasterizer and viewport state only raises dirty flags, to be resolved when a draw
 * is prepared. Read/write hazards go through Overlaps, which compares resource identity, mip range
 * and array-slice range: binding a writable view unbinds overlapping SRVs, and an SRV that would
 * overlap a bound writable target is bound as null. Per-slot bitmasks mirror the non-null pointers
 * so scans visit only bound slots, and the HasBound overloads answer whether an object is
 * referenced anywhere.
 */
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"

#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DStates.h"
#include "Direct3D/D3D1x/TvnD3D1xBlendState.h"
#include "Direct3D/D3D1x/TvnD3D1xBuffer.h"
#include "Direct3D/D3D1x/TvnD3D1xDepthStencilState.h"
#include "Direct3D/D3D1x/TvnD3D1xDepthStencilView.h"
#include "Direct3D/D3D1x/TvnD3D1xDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xRasterizerState.h"
#include "Direct3D/D3D1x/TvnD3D1xRenderTargetView.h"
#include "Direct3D/D3D1x/TvnD3D1xSamplerState.h"
#include "Direct3D/D3D1x/TvnD3D1xShader.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderResourceView.h"
#include "Direct3D/D3D1x/TvnD3D1xUnorderedAccessView.h"

#include <algorithm>
#include <cstring>


// Assumes the device's Vodir3D device is non-null; every call that reaches the 3D layer goes
// through this dereference.
Vodir3DDevice& TvnD3D1xDeviceContext::Device3D() const
{
    return *GetDevice().GetVodir3DDevice();
}

// Views of two different resources never overlap. Otherwise both the mip range and the array-slice
// range must intersect.
bool TvnD3D1xDeviceContext::Overlaps(const TvnD3D1xView& a, const TvnD3D1xView& b)
{
    if (&a.GetResource() != &b.GetResource())
        return false;
    // Tests half-open ranges [x, x+n) and [y, y+m); e.g. mips 2..3 (x=2, n=2) against mip 3 (y=3,
    // m=1) gives max 3 < min(4, 4) = 4, true, while mip 4 gives 4 < 4, false. A count of 0 never
    // intersects.
    auto intersect = [](uint32_t x, uint32_t n, uint32_t y, uint32_t m) {
        return std::max(x, y) < std::min(x + n, y + m);
    };
    return intersect(a.GetFirstMip(), a.GetMipCount(), b.GetFirstMip(), b.GetMipCount()) &&
           intersect(a.GetFirstArraySlice(), a.GetArraySliceCount(), b.GetFirstArraySlice(), b.GetArraySliceCount());
}

void TvnD3D1xDeviceContext::UnbindOverlappingSRVs(const TvnD3D1xView& view)
{
    // Goes through SetSRV so that the mask, the pointer and the device binding change together.
    // ForEach walks a copy of each mask word, so clearing the current slot inside the callback
    // does not disturb the walk.
    for (unsigned stage = 0; stage < kStageCount; ++stage)
        mResourceBound[stage].ForEach([&](unsigned slot) {
            if (Overlaps(*mResources[stage][slot], view))
                SetSRV(stage, slot, nullptr);
        });
}

void TvnD3D1xDeviceContext::UnbindUAV(unsigned pipeline, unsigned slot)
{
    // Bit and pointer are cleared together to keep the invariant that a set bit means a non-null
    // mUAVs entry. slot must be below 64 for the shift.
    mUAVBound[pipeline] &= ~(uint64_t(1) << slot);
    mUAVs[pipeline][slot] = nullptr;
    // The counter view is cleared along with the view.
    Device3D().SetPipelineUnorderedAccessView(Vodir3D::PipelineType(pipeline), slot, nullptr, nullptr);
}

void TvnD3D1xDeviceContext::SetSRV(unsigned stage, unsigned slot, TvnD3D1xShaderResourceView* view)
{
    // Out-of-range stage or slot is ignored silently, with no state change.
    if (stage >= kStageCount || slot >= kResources)
        return;
    if (view != nullptr)
    {
        const UINT bind = view->GetBindFlags();
        bool refused = false;
        // A render-target-capable view is refused while it overlaps any bound render target. The
        // compute stage is exempt, since it does not run alongside the output merger's targets.
        if ((bind & D3D11_BIND_RENDER_TARGET) != 0 && stage != unsigned(Vodir3D::ShaderType::Compute))
            for (TvnD3D1xRenderTargetView* target : mRenderTargets)
                refused = refused || (target != nullptr && Overlaps(*view, *target));
        // Against the bound depth view, a read-only depth view (nonzero D3D11 DSV flags) lets the
        // read through and records that depth is read while bound. A writable one refuses it.
        if (!refused && (bind & D3D11_BIND_DEPTH_STENCIL) != 0 && mDepthStencilView != nullptr &&
            Overlaps(*view, *mDepthStencilView))
        {
            D3D1x_DEPTH_STENCIL_VIEW_DESC desc{};
            mDepthStencilView->GetDesc(&desc);
            if (desc.Flags != 0)
                mReadOnlyDepthRead = true;
            else
                refused = true;
        }
        // Any overlap with a UAV in either pipeline refuses the view. The loop stops at the first
        // hit.
        if (!refused && (bind & D3D11_BIND_UNORDERED_ACCESS) != 0)
            for (unsigned pipeline = 0; pipeline < 2 && !refused; ++pipeline)
                for (uint64_t bits = mUAVBound[pipeline]; bits != 0 && !refused; bits &= bits - 1)
                    refused = Overlaps(*view, *mUAVs[pipeline][__builtin_ctzll(bits)]);
        // A refused view still replaces the old binding: the slot ends up empty rather than
        // keeping its previous view.
        if (refused)
            view = nullptr;
    }

    bool needsVariant = false;
    TvnD3D1xShader* shader = mShaders[stage];
    // The check runs only when the shader's resource types are known. A type of 0 means the shader
    // does not use the slot, so nothing mismatches.
    if (shader != nullptr && ((shader->GetFlags() & TvnD3D1xShader::kFlagCompiled) != 0 || shader->IsFailed()))
    {
        const uint32_t expected = shader->GetK3DResourceType(uint8_t(slot));
        // An empty slot the shader does use counts as a mismatch. needsVariant stays false when
        // the view is null or the slot unused, because the compatibility call is then skipped.
        const bool mismatch =
            expected != 0 && (view == nullptr ||
                              !view->IsResourceTypeCompatible(Vodir3D::ResourceType(expected), stage, needsVariant));
        mTypeMismatch[stage].Set(slot, mismatch);
        mNeedsVariant[stage].Set(slot, needsVariant);
    }

    // Mask and pointer are updated together, so ForEach scans see exactly the non-null slots.
    mResourceBound[stage].Set(slot, view != nullptr);
    mResources[stage][slot] = view;
    Device3D().SetShaderStageResource(Vodir3D::ShaderType(stage), slot,
                                      view != nullptr ? view->GetK3DResourceView() : nullptr);
    // Any dummy or variant substitution made for this slot no longer applies once the real binding
    // changes.
    mDummyBound[stage].Set(slot, false);
    mVariantBound[stage].Set(slot, false);
}

void TvnD3D1xDeviceContext::SetUAV(unsigned pipeline, unsigned slot, TvnD3D1xUnorderedAccessView* view)
{
    // pipeline must be 0 or 1, and slot below 64.
    if (pipeline >= 2 || slot >= kUnorderedAccessViews)
        return;
    if (view == nullptr)
    {
        UnbindUAV(pipeline, slot);
        return;
    }
    const UINT bind = view->GetBindFlags();
    // Only resources that can be shader resources can have overlapping SRVs, so the scan is
    // skipped for the others.
    if ((bind & D3D11_BIND_SHADER_RESOURCE) != 0)
        UnbindOverlappingSRVs(*view);
    if ((bind & D3D11_BIND_RENDER_TARGET) != 0)
        for (TvnD3D1xRenderTargetView*& target : mRenderTargets)
            if (target != nullptr && Overlaps(*view, *target))
                target = nullptr;
    // pipeline ^ 1 swaps 0 and 1. Overlapping views in the other pipeline are unbound before this
    // one is bound.
    const unsigned other = pipeline ^ 1;
    for (uint64_t bits = mUAVBound[other]; bits != 0; bits &= bits - 1)
    {
        const unsigned s = unsigned(__builtin_ctzll(bits));
        if (Overlaps(*view, *mUAVs[other][s]))
            UnbindUAV(other, s);
    }
    // The bit is set before the pointer is used by any scan, so the mask invariant holds once this
    // returns.
    mUAVBound[pipeline] |= uint64_t(1) << slot;
    mUAVs[pipeline][slot] = view;
    Device3D().SetPipelineUnorderedAccessView(Vodir3D::PipelineType(pipeline), slot, view->GetK3DResourceView(),
                                              view->GetCounterView());
}

void TvnD3D1xDeviceContext::SetShader(unsigned stage, TvnD3D1xShader* shader)
{
    // Rebinding the same shader returns early, which avoids repeating the tracking update and the
    // ICB upload.
    if (stage >= kStageCount || shader == mShaders[stage])
        return;
    if (shader == nullptr)
    {
        // With no shader, nothing constrains resource types, so the mismatch and variant masks are
        // emptied.
        mTypeMismatch[stage].Clear();
        mNeedsVariant[stage].Clear();
    }
    else
    {
        // A shader compiled before knows its resource types: the views bound now are checked against them.
        if ((shader->GetFlags() & TvnD3D1xShader::kFlagCompiled) != 0 || shader->IsFailed())
            AdjustSRVTrackingForShaderChange(stage, shader, mShaders[stage]);
        Vodir3DBuffer* icb = nullptr;
        if ((shader->GetFlags() & TvnD3D1xShader::kFlagHasIcb) != 0)
        {
            // The ICB buffer is created on first bind and reused by later binds of the same
            // shader.
            if (shader->GetIcbBuffer() == nullptr)
                shader->CreateIcbBuffer();
            icb = shader->GetIcbBuffer();
        }
        // Without the flag, null is sent so the stage does not keep the previous shader's ICB.
        Device3D().SetShaderStageIcbBuffer(Vodir3D::ShaderType(stage), icb);
    }
    mShaders[stage] = shader;
}

void TvnD3D1xDeviceContext::SetSampler(unsigned stage, unsigned slot, TvnD3D1xSamplerState* sampler)
{
    if (stage >= kStageCount || slot >= kSamplers)
        return;
    // The caller's pointer is kept, even when null, so GetSampler and HasBound report what was
    // bound. The device instead receives the default sampler for a null.
    mSamplers[stage][slot] = sampler;
    TvnD3D1xSamplerState* sent = sampler != nullptr ? sampler : GetDevice().GetDefaultSamplerState();
    const bool comparison = sent != nullptr && sent->IsComparisonFilter();
    // One bit per slot in a 32-bit mask; e.g. a comparison sampler in slot 3 ORs in 8, and a
    // non-comparison one clears that bit.
    mComparisonSamplers[stage] = comparison ? (mComparisonSamplers[stage] | 1u << slot)
                                            : (mComparisonSamplers[stage] & ~(1u << slot));
    Device3D().SetShaderStageSampler(Vodir3D::ShaderType(stage), slot,
                                     sent != nullptr ? sent->GetVodir3DState(comparison) : nullptr);
}

void TvnD3D1xDeviceContext::OMSetRenderTarget(unsigned slot, TvnD3D1xRenderTargetView* view)
{
    // Rebinding the same view returns early without raising the dirty flag.
    if (slot >= kRenderTargets || mRenderTargets[slot] == view)
        return;
    if (view != nullptr)
    {
        if ((view->GetBindFlags() & D3D11_BIND_SHADER_RESOURCE) != 0)
            UnbindOverlappingSRVs(*view);
        // Only UAVs in pipeline 1 are checked against a new render target.
        if ((view->GetBindFlags() & D3D11_BIND_UNORDERED_ACCESS) != 0)
            for (uint64_t bits = mUAVBound[1]; bits != 0; bits &= bits - 1)
            {
                const unsigned s = unsigned(__builtin_ctzll(bits));
                if (Overlaps(*view, *mUAVs[1][s]))
                    UnbindUAV(1, s);
            }
    }
    mRenderTargets[slot] = view;
    // The binding itself is sent during draw preparation.
    mRenderTargetsDirty = true;
}

void TvnD3D1xDeviceContext::OMSetDepthStencil(TvnD3D1xDepthStencilView* view)
{
    if (view == mDepthStencilView)
        return;
    // The scan runs only when the depth resource can also be a shader resource.
    if (view != nullptr && (view->GetBindFlags() & D3D11_BIND_SHADER_RESOURCE) != 0)
    {
        D3D1x_DEPTH_STENCIL_VIEW_DESC desc{};
        view->GetDesc(&desc);
        for (unsigned stage = 0; stage < kStageCount; ++stage)
            mResourceBound[stage].ForEach([&](unsigned slot) {
                if (!Overlaps(*mResources[stage][slot], *view))
                    return;
                // A writable depth view (Flags 0) unbinds every overlapping SRV. A read-only one
                // keeps them and records the read.
                if (desc.Flags == 0)
                    SetSRV(stage, slot, nullptr);
                else
                    mReadOnlyDepthRead = true;
            });
    }
    mDepthStencilView = view;
    mDepthStencilViewDirty = true;
}

void TvnD3D1xDeviceContext::SendConstantBuffer(unsigned stage, unsigned slot)
{
    TvnD3D1xBuffer* buffer = mConstantBuffers[stage][slot];
    // Offset and size are tracked in 16-byte constants and converted to bytes here; e.g. first 16,
    // count 256 sends offset 256, size 4096. A null buffer sends null storage with the recorded
    // range.
    Device3D().SetShaderStageConstantBuffer(Vodir3D::ShaderType(stage), slot,
                                            buffer != nullptr ? buffer->GetBufferStorage() : nullptr,
                                            mFirstConstants[stage][slot] * 16, mConstantCounts[stage][slot] * 16);
}

void TvnD3D1xDeviceContext::SetConstantBuffers(unsigned stage, unsigned startSlot, unsigned count,
                                               TvnD3D1xBuffer* const* buffers, const UINT* firstConstants,
                                               const UINT* constantCounts)
{
    // buffers must hold count entries; so must firstConstants and constantCounts when given.
    if (stage >= kStageCount || buffers == nullptr)
        return;
    for (unsigned i = 0; i < count; ++i)
    {
        // The slot is computed in 64 bits so startSlot + i cannot wrap. The loop stops at the
        // first slot past the last one.
        const uint64_t slot = uint64_t(startSlot) + i;
        if (slot >= kConstantBuffers)
            break;
        mConstantBuffers[stage][slot] = buffers[i];
        mFirstConstants[stage][slot] = firstConstants != nullptr ? firstConstants[i] : 0;
        // Without ranges a slot gets the full window: offset 0 and 4096 constants (65536 bytes).
        mConstantCounts[stage][slot] = constantCounts != nullptr ? constantCounts[i] : kMaxConstants;
        SendConstantBuffer(stage, unsigned(slot));
    }
}

void TvnD3D1xDeviceContext::SetConstantBufferRange(unsigned stage, unsigned slot, UINT firstConstant,
                                                   UINT constantCount)
{
    // Empty or unknown slots are left alone.
    if (stage >= kStageCount || slot >= kConstantBuffers || mConstantBuffers[stage][slot] == nullptr)
        return;
    mFirstConstants[stage][slot] = firstConstant;
    mConstantCounts[stage][slot] = constantCount;
    SendConstantBuffer(stage, slot);
}

// Returns how many slots to bind, where 0 means reject. A zero count also returns 0.
unsigned TvnD3D1xDeviceContext::ValidateSetConstantBuffersParams(UINT startSlot, UINT count,
                                                                 const UINT* firstConstants,
                                                                 const UINT* constantCounts)
{
    // Written as count > k - startSlot so the sum cannot overflow; e.g. start 10 allows up to 4
    // slots, and count 5 returns 0.
    if (startSlot > kConstantBuffers || count > kConstantBuffers - startSlot)
        return 0;
    // Both range arrays must be given, or neither.
    if ((firstConstants == nullptr) != (constantCounts == nullptr))
        return 0;
    if (firstConstants == nullptr)
        return count;
    for (UINT i = 0; i < count; ++i)
        if (firstConstants[i] % 16 != 0 || constantCounts[i] > kMaxConstants || constantCounts[i] % 16 != 0)
            return 0;
    return count;
}

void TvnD3D1xDeviceContext::IASetVertexBuffer(unsigned slot, TvnD3D1xBuffer* buffer, UINT stride, UINT offset)
{
    if (slot >= kVertexBuffers)
        return;
    // Nothing is sent here; vertex buffers are read when a draw is prepared.
    mVertexBuffers[slot] = buffer;
    mVertexStrides[slot] = stride;
    mVertexOffsets[slot] = offset;
}

void TvnD3D1xDeviceContext::IASetIndexBuffer(TvnD3D1xBuffer* buffer, DXGI_FORMAT format, UINT offset)
{
    mIndexBuffer = buffer;
    mIndexFormat = format;
    mIndexOffset = offset;
    // Only R32_UINT and R16_UINT give an index type. Other formats, or a null buffer, give None,
    // while the buffer and format are still stored for the getters.
    mIndexType = buffer == nullptr                 ? Vodir3D::Index::None
                 : format == DXGI_FORMAT_R32_UINT ? Vodir3D::Index::UInt32
                 : format == DXGI_FORMAT_R16_UINT ? Vodir3D::Index::UInt16
                                                  : Vodir3D::Index::None;
}

void TvnD3D1xDeviceContext::TopologyToPrimitive(uint32_t topology, Vodir3D::Primitive& primitive,
                                                unsigned& controlPoints)
{
    // Topologies 0 to 13 are looked up in this table.
    static constexpr uint32_t kTable[14] = {0, 1, 2, 4, 6, 8, 0, 0, 0, 0, 3, 5, 7, 9};
    controlPoints = 0;
    if (topology < 14)
        primitive = Vodir3D::Primitive(kTable[topology]);
    else if (topology >= 33 && topology <= 64)
    {
        primitive = Vodir3D::Primitive(11);
        controlPoints = topology - 32;
    }
    else
        primitive = Vodir3D::Primitive(0);
}

void TvnD3D1xDeviceContext::IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY topology)
{
    // The raw value is kept so GetPrimitiveTopology returns what the caller set.
    mTopology = uint32_t(topology);
    Vodir3D::Primitive primitive;
    unsigned controlPoints;
    TopologyToPrimitive(mTopology, primitive, controlPoints);
    Device3D().SetPrimitiveType(primitive, controlPoints);
}

void TvnD3D1xDeviceContext::RSSetState(TvnD3D1xRasterizerState* state)
{
    // Null binds the device's default state. RSGetState maps that default back to null, so an
    // explicitly bound default object also reads back as null.
    if (state == nullptr)
        state = GetDevice().GetDefaultRasterizerState();
    if (state != mRasterizerState)
        mRasterizerDirty = true;
    mRasterizerState = state;
}

TvnD3D1xRasterizerState* TvnD3D1xDeviceContext::RSGetState() const
{
    return mRasterizerState == GetDevice().GetDefaultRasterizerState() ? nullptr : mRasterizerState;
}

void TvnD3D1xDeviceContext::RSSetViewportsBase(UINT count, const D3D1x_VIEWPORT* viewports)
{
    // Too many viewports, or a nonzero count with a null array, ignores the whole call.
    if (count > kViewports || (count != 0 && viewports == nullptr))
        return;
    if (count != mViewportCount)
    {
        mViewportCount = count;
        mViewportsDirty = true;
    }
    for (UINT i = 0; i < count; ++i)
    {
        const D3D1x_VIEWPORT& v = viewports[i];
        // A viewport reaching past the bound is skipped and its slot keeps the old value, while
        // the count still changes.
        if (!(v.TopLeftX + v.Width <= kViewportBound && v.TopLeftY + v.Height <= kViewportBound))
            continue;
        // The byte comparison avoids raising the dirty flag when a viewport is resent unchanged.
        if (std::memcmp(&v, &mViewports[i], sizeof(v)) == 0)
            continue;
        mViewports[i] = v;
        mViewportsDirty = true;
    }
}

void TvnD3D1xDeviceContext::RSGetViewportsBase(UINT* count, D3D1x_VIEWPORT* viewports) const
{
    if (count == nullptr)
        return;
    // *count always receives the bound count, even when no array is given. Writes are capped at 16
    // entries.
    const UINT wanted = std::min<UINT>(*count, kViewports);
    *count = mViewportCount;
    if (viewports == nullptr)
        return;
    for (UINT i = 0; i < wanted; ++i)
        viewports[i] = i < mViewportCount ? mViewports[i] : D3D1x_VIEWPORT{};
}

void TvnD3D1xDeviceContext::RSSetScissorRectsBase(UINT count, const RECT* rects)
{
    if (count > kViewports || (count != 0 && rects == nullptr))
        return;
    // Zero rects clears all stored rects. Otherwise the first count are copied and the rest keep
    // their old values.
    if (count == 0)
        std::fill(std::begin(mScissorRects), std::end(mScissorRects), RECT{});
    else
        std::copy(rects, rects + count, mScissorRects);
    mScissorCount = count;
    Vodir3D::Rect sent[kViewports];
    for (unsigned i = 0; i < kViewports; ++i)
        sent[i] = {mScissorRects[i].left, mScissorRects[i].top, mScissorRects[i].right, mScissorRects[i].bottom};
    // With a count of 0, all 16 zeroed rects are sent.
    Device3D().SetScissorRects(count != 0 ? count : kViewports, sent);
}

void TvnD3D1xDeviceContext::RSGetScissorRectsBase(UINT* count, RECT* rects) const
{
    // A null or zero *count returns without writing anything.
    if (count == nullptr || *count == 0)
        return;
    // A null array turns the call into a count query.
    if (rects == nullptr)
    {
        *count = mScissorCount;
        return;
    }
    const UINT wanted = std::min<UINT>(*count, kViewports);
    // e.g. *count 5 with 3 bound copies 3, zeroes 2, and sets *count to 3.
    const UINT n = std::min(wanted, mScissorCount);
    for (UINT i = 0; i < wanted; ++i)
        rects[i] = i < n ? mScissorRects[i] : RECT{};
    *count = n;
}

void TvnD3D1xDeviceContext::OMSetBlendState(TvnD3D1xBlendState* state, const float* blendFactor, UINT sampleMask)
{
    if (state == nullptr)
        state = GetDevice().GetDefaultBlendState();
    if (state != mBlendState)
        mBlendStateDirty = true;
    mBlendState = state;
    for (unsigned i = 0; i < 4; ++i)
        mBlendFactor[i] = blendFactor != nullptr ? blendFactor[i] : 1.0f;
    mSampleMask = sampleMask;
}

TvnD3D1xBlendState* TvnD3D1xDeviceContext::OMGetBlendState(float* blendFactor, UINT* sampleMask) const
{
    if (blendFactor != nullptr)
        std::copy(std::begin(mBlendFactor), std::end(mBlendFactor), blendFactor);
    if (sampleMask != nullptr)
        *sampleMask = mSampleMask;
    return mBlendState == GetDevice().GetDefaultBlendState() ? nullptr : mBlendState;
}

void TvnD3D1xDeviceContext::OMSetDepthStencilState(TvnD3D1xDepthStencilState* state, UINT stencilRef)
{
    if (state == nullptr)
        state = GetDevice().GetDefaultDepthStencilState();
    // A change of reference value alone also dirties the state.
    if (state != mDepthStencilState || stencilRef != mStencilRef)
        mDepthStencilStateDirty = true;
    mDepthStencilState = state;
    mStencilRef = stencilRef;
}

TvnD3D1xDepthStencilState* TvnD3D1xDeviceContext::OMGetDepthStencilState(UINT* stencilRef) const
{
    if (stencilRef != nullptr)
        *stencilRef = mStencilRef;
    return mDepthStencilState == GetDevice().GetDefaultDepthStencilState() ? nullptr : mDepthStencilState;
}

void TvnD3D1xDeviceContext::OMSetDepthBounds(float minimum, float maximum)
{
    // The bounds are stored in every case. Only an enabled depth-bounds test in the bound state
    // makes a change matter for the device.
    const bool changed = minimum != mDepthBounds[0] || maximum != mDepthBounds[1];
    mDepthBounds[0] = minimum;
    mDepthBounds[1] = maximum;
    if (!changed || mDepthStencilState == nullptr)
        return;
    D3D1x_DEPTH_STENCIL_DESC desc{};
    mDepthStencilState->GetDesc(&desc);
    if (desc.DepthBoundsEnable)
        mDepthStencilStateDirty = true;
}

bool TvnD3D1xDeviceContext::HasBound(const TvnD3D1xSamplerState* sampler) const
{
    if (sampler == nullptr)
        return false;
    for (const auto& stage : mSamplers)
        for (const TvnD3D1xSamplerState* bound : stage)
            if (bound == sampler)
                return true;
    return false;
}

bool TvnD3D1xDeviceContext::HasBound(const TvnD3D1xBuffer* buffer) const
{
    if (buffer == nullptr)
        return false;
    const UINT bind = buffer->GetDesc().BindFlags;
    // Each list is searched only when the buffer's bind flags allow it to be there.
    if ((bind & D3D11_BIND_VERTEX_BUFFER) != 0 && std::find(std::begin(mVertexBuffers), std::end(mVertexBuffers),
                                                            buffer) != std::end(mVertexBuffers))
        return true;
    if ((bind & D3D11_BIND_INDEX_BUFFER) != 0 && mIndexBuffer == buffer)
        return true;
    if ((bind & D3D11_BIND_CONSTANT_BUFFER) != 0)
        for (const auto& stage : mConstantBuffers)
            if (std::find(std::begin(stage), std::end(stage), buffer) != std::end(stage))
                return true;
    return false;
}

bool TvnD3D1xDeviceContext::HasBound(const TvnD3D1xRenderTargetView* view) const
{
    return view != nullptr &&
           std::find(std::begin(mRenderTargets), std::end(mRenderTargets), view) != std::end(mRenderTargets);
}

bool TvnD3D1xDeviceContext::HasBound(const TvnD3D1xShaderResourceView* view) const
{
    if (view == nullptr)
        return false;
    bool found = false;
    // Only bound slots are visited; later stages are skipped once a match is found.
    for (unsigned stage = 0; stage < kStageCount && !found; ++stage)
        mResourceBound[stage].ForEach([&](unsigned slot) { found = found || mResources[stage][slot] == view; });
    return found;
}

bool TvnD3D1xDeviceContext::HasBound(const TvnD3D1xUnorderedAccessView* view) const
{
    if (view == nullptr)
        return false;
    for (unsigned pipeline = 0; pipeline < 2; ++pipeline)
        for (uint64_t bits = mUAVBound[pipeline]; bits != 0; bits &= bits - 1)
            if (mUAVs[pipeline][__builtin_ctzll(bits)] == view)
                return true;
    return false;
}
