// Lifecycle of the context core: construction, state reset, one level of saved state, flush, batches, present
// and markers.
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DStates.h"
#include "Direct3D/D3D1x/TvnD3D1xBlendState.h"
#include "Direct3D/D3D1x/TvnD3D1xBuffer.h"
#include "Direct3D/D3D1x/TvnD3D1xDepthStencilState.h"
#include "Direct3D/D3D1x/TvnD3D1xDepthStencilView.h"
#include "Direct3D/D3D1x/TvnD3D1xDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"
#include "Direct3D/D3D1x/TvnD3D1xInputLayout.h"
#include "Direct3D/D3D1x/TvnD3D1xRasterizerState.h"
#include "Direct3D/D3D1x/TvnD3D1xRenderTargetView.h"
#include "Direct3D/D3D1x/TvnD3D1xSamplerState.h"
#include "Direct3D/D3D1x/TvnD3D1xShader.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderResourceView.h"
#include "Direct3D/D3D1x/TvnD3D1xTexture.h"
#include "Direct3D/D3D1x/TvnD3D1xUnorderedAccessView.h"
#include "Core/K3DConfig.h"
#include "Device/Vodir3DBuffer.h"
#include "Device/Vodir3DStateDesc.h"
#include "Direct3D/DXGI/TvnDXGI.h"
#include "Metal/CMetalDevice.h"

#include <algorithm>
#include <cstring>

// One level of saved context state, filled by SaveState and consumed by RestoreState. Each object
// pointer holds an internal reference taken through Hold. A null state pointer stands for the
// device's default object of that kind.
struct TvnD3D1xDeviceContext::SavedState
{
    // True from SaveState until RestoreState; HasSavedState reports it.
    bool filled = false;
    TvnD3D1xRenderTargetView* renderTargets[kRenderTargets] = {};
    TvnD3D1xDepthStencilView* depthStencilView = nullptr;
    TvnD3D1xDepthStencilState* depthStencilState = nullptr;
    UINT stencilRef = 0;
    // These defaults match the depth bounds that ClearState sets, so restoring a never-filled save
    // leaves the bounds unchanged.
    float depthBounds[2] = {0.0f, 1.0f};
    float blendFactor[4] = {};
    UINT sampleMask = 0xFFFFFFFF;
    // Null here means the device default blend state, which SaveState does not store.
    TvnD3D1xBlendState* blendState = nullptr;
    TvnD3D1xRasterizerState* rasterizerState = nullptr;
    UINT viewportCount = 0;
    D3D1x_VIEWPORT viewports[kViewports] = {};
    UINT scissorCount = 0;
    RECT scissorRects[kViewports] = {};
    TvnD3D1xInputLayout* inputLayout = nullptr;
    uint32_t topology = 0;
    TvnD3D1xBuffer* vertexBuffers[kVertexBuffers] = {};
    UINT vertexStrides[kVertexBuffers] = {};
    uint64_t vertexOffsets[kVertexBuffers] = {};
    TvnD3D1xBuffer* indexBuffer = nullptr;
    DXGI_FORMAT indexFormat = DXGI_FORMAT_UNKNOWN;
    UINT indexOffset = 0;
    TvnD3D1xShader* shaders[kStageCount] = {};
    // Indexed as [stage][slot], with stage following the kStage numbering.
    TvnD3D1xBuffer* constantBuffers[kStageCount][kConstantBuffers] = {};
    UINT firstConstants[kStageCount][kConstantBuffers] = {};
    UINT constantCounts[kStageCount][kConstantBuffers] = {};
    TvnD3D1xSamplerState* samplers[kStageCount][kSamplers] = {};
    TvnD3D1xShaderResourceView* resources[kStageCount][kResources] = {};
    // The outer index is the pipeline, 0 or 1, in the same order as the context's own UAV tables.
    TvnD3D1xUnorderedAccessView* uavs[2][kUnorderedAccessViews] = {};
};

namespace
{
// Passed to HasDriverBug on a Metal device to decide whether the fallback vertex array needs a
// real buffer behind it.
constexpr unsigned kDriverNeedsVertexBuffer = 15;

// Stores `object` in `slot` with an internal reference, dropping the one of what was there.
template <typename T> void Hold(T*& slot, T* object)
{
    // The new reference is added before the old one is dropped. When `object` is already in
    // `slot`, its count therefore never passes through zero.
    if (object != nullptr)
        object->InternalAddRef();
    if (slot != nullptr)
        slot->InternalRelease();
    slot = object;
}

// Empties `slot`; its reference is dropped once the restore is done.
template <typename T> T* Take(T*& slot, std::vector<TvnD3D1xDeviceChild*>& release)
{
    // The reference is not dropped here. The caller must release everything in `release` after
    // use, so the object stays alive while it is handed to the setters.
    T* object = slot;
    slot = nullptr;
    if (object != nullptr)
        release.push_back(object);
    return object;
}
} // namespace

TvnD3D1xDeviceContext::TvnD3D1xDeviceContext(TvnD3D1xDevice& device) : TvnD3D1xDeviceChild(device, true, false)
{
    Vodir3DDevice& vodir = Device3D();
    // Explicit tracking is on only when the API value is 4 and the UsePassBatching option is set.
    // Both must hold.
    mExplicitTracking =
        vodir.GetAPI() == Vodir3D::API(4) && vodir.GetConfig().Get<K3DConfig::Mtl::UsePassBatching>();
    // The fallback objects are created and the VSync interval is reset to 0 while the device
    // context lock is held.
    vodir.LockContext();
    CreateOneTimeK3DObjects();
    vodir.SetVSyncInterval(0);
    vodir.UnlockContext();
}

TvnD3D1xDeviceContext::~TvnD3D1xDeviceContext()
{
    {
        Vodir3DDeviceStLock lock(*this);
        // The fallback array is unbound if the device still has it bound, so the device is not
        // left pointing at freed memory when the array is reset below.
        if (Device3D().GetVertexArray() == mFallbackVertexArray.get())
            Device3D().SetVertexArray(nullptr);
        mFallbackVertexArray.reset();
        mFallbackVertexBuffer.reset();
    }
    // Retired and live interstage buffers go before the queue is emptied.
    mRetiredInterstage.clear();
    for (auto& buffer : mInterstage)
        buffer.reset();
    // Saved-state references are dropped before the destruction queue is processed, so that pass
    // runs after those releases.
    ReleaseSavedState();
    GetDevice().ProcessDestructionQueue(nullptr);
}

// This returns early once the fallback array exists, so later calls do nothing. A non-Metal
// device, or a Metal device without the driver bug, gets an array with no elements. Otherwise the
// array has one element bound to a 16-byte buffer of zeros.
void TvnD3D1xDeviceContext::CreateOneTimeK3DObjects()
{
    if (mFallbackVertexArray != nullptr)
        return;
    Vodir3DDevice& vodir = Device3D();
    const auto* metal = dynamic_cast<const CMetalDevice*>(&vodir);
    // The dynamic_cast yields null for any device that is not a CMetalDevice.
    if (metal == nullptr || !metal->HasDriverBug(kDriverNeedsVertexBuffer))
    {
        mFallbackVertexArray = vodir.CreateVertexArray(nullptr, 0, nullptr, nullptr, 1);
        return;
    }
    // One element reading 16 zero bytes from a buffer of its own, stride 0.
    static const Vodir3DVertexInputDesc vertexInput = [] {
        Vodir3DVertexInputDesc element;
        element.format = uint16_t(TvnDXGI::GetVodir3DFormat(DXGI_FORMAT_R32G32B32A32_FLOAT));
        return element;
    }();
    static const Vodir3DBufferDesc vbDesc = [] {
        Vodir3DBufferDesc desc;
        desc.type = Vodir3D::ResourceType::Buffer;
        desc.usage = 6;
        desc.bufferBinding = 1;
        // 16 bytes is one R32G32B32A32_FLOAT element, four 4-byte floats, which matches the
        // element format above.
        desc.size = 16;
        return desc;
    }();
    static const uint8_t verts[16] = {};
    mFallbackVertexArray = vodir.CreateVertexArray(&vertexInput, 1, nullptr, nullptr, 0);
    // The buffer is created only if it is missing, while the array is replaced on each call that
    // reaches this point.
    if (mFallbackVertexBuffer == nullptr)
        mFallbackVertexBuffer = vodir.CreateBuffer(vbDesc, verts, NString(""), false);
    // If either creation failed, the array is kept without any slot binding.
    if (mFallbackVertexArray != nullptr && mFallbackVertexBuffer != nullptr)
    {
        Vodir3DBuffer* const buffers[1] = {mFallbackVertexBuffer.get()};
        const unsigned long offsets[1] = {0};
        // A stride of 0 makes every vertex read the same 16 zero bytes.
        const unsigned strides[1] = {0};
        mFallbackVertexArray->SetSlotBindings(1, buffers, offsets, strides, false);
    }
}

// This returns every binding to its default. A dirty flag is raised only when the value actually
// changes, so unchanged output-merger and rasterizer state is not sent again. Pointers are
// overwritten directly, and no references are added or dropped here.
void TvnD3D1xDeviceContext::ClearState()
{
    TvnD3D1xDevice& core = GetDevice();
    for (TvnD3D1xRenderTargetView*& target : mRenderTargets)
        if (target != nullptr)
        {
            target = nullptr;
            // The flag is set only if at least one target was bound.
            mRenderTargetsDirty = true;
        }
    if (mDepthStencilView != nullptr)
    {
        mDepthStencilView = nullptr;
        mDepthStencilViewDirty = true;
    }

    TvnD3D1xDepthStencilState* defaultDepth = core.GetDefaultDepthStencilState();
    // The stencil reference travels with the depth-stencil state, so a change to either one marks
    // it dirty.
    if (mDepthStencilState != defaultDepth || mStencilRef != 0)
        mDepthStencilStateDirty = true;
    mDepthStencilState = defaultDepth;
    mStencilRef = 0;
    // A change in depth bounds matters only if the default state enables them. For example, bounds
    // of (0.2, 0.8) with a default that has DepthBoundsEnable off raise no dirty flag.
    if (defaultDepth != nullptr && (mDepthBounds[0] != 0.0f || mDepthBounds[1] != 1.0f))
    {
        D3D1x_DEPTH_STENCIL_DESC desc{};
        defaultDepth->GetDesc(&desc);
        if (desc.DepthBoundsEnable)
            mDepthStencilStateDirty = true;
    }
    mDepthBounds[0] = 0.0f;
    mDepthBounds[1] = 1.0f;

    if (mBlendState != core.GetDefaultBlendState())
        mBlendStateDirty = true;
    mBlendState = core.GetDefaultBlendState();
    std::fill(std::begin(mBlendFactor), std::end(mBlendFactor), 1.0f);
    mSampleMask = 0xFFFFFFFF;
    if (mRasterizerState != core.GetDefaultRasterizerState())
        mRasterizerDirty = true;
    mRasterizerState = core.GetDefaultRasterizerState();

    mViewportCount = 0;
    std::fill(std::begin(mViewports), std::end(mViewports), D3D1x_VIEWPORT{});
    mScissorCount = 0;
    std::fill(std::begin(mScissorRects), std::end(mScissorRects), RECT{});
    mInputLayout = nullptr;
    mTopology = 0;
    // The primitive type goes to the device at once instead of through a dirty flag.
    Device3D().SetPrimitiveType(Vodir3D::Primitive(0), 0);

    std::fill(std::begin(mVertexBuffers), std::end(mVertexBuffers), nullptr);
    std::fill(std::begin(mVertexStrides), std::end(mVertexStrides), 0u);
    std::fill(std::begin(mVertexOffsets), std::end(mVertexOffsets), 0u);
    mIndexBuffer = nullptr;
    mIndexFormat = DXGI_FORMAT_UNKNOWN;
    mIndexType = Vodir3D::Index::None;
    mIndexOffset = 0;

    for (unsigned stage = 0; stage < kStageCount; ++stage)
    {
        if (mShaders[stage] != nullptr)
        {
            mTypeMismatch[stage].Clear();
            mNeedsVariant[stage].Clear();
        }
        mShaders[stage] = nullptr;
    }
    for (unsigned stage = 0; stage < kStageCount; ++stage)
    {
        std::fill(std::begin(mConstantBuffers[stage]), std::end(mConstantBuffers[stage]), nullptr);
        std::fill(std::begin(mFirstConstants[stage]), std::end(mFirstConstants[stage]), 0u);
        // Counts are reset to kMaxConstants, not zero, so a later bind uses the full range unless
        // a count is given.
        std::fill(std::begin(mConstantCounts[stage]), std::end(mConstantCounts[stage]), kMaxConstants);
        Device3D().ClearShaderStageConstantBuffers(Vodir3D::ShaderType(stage));
        Device3D().ClearShaderStageIcbBuffer(Vodir3D::ShaderType(stage));
    }
    // Samplers are cleared slot by slot, and within each slot in the stage order vertex, geometry,
    // hull, domain, pixel, compute.
    static constexpr unsigned kSamplerOrder[kStageCount] = {0, 3, 1, 2, 4, 5};
    for (unsigned slot = 0; slot < kSamplers; ++slot)
        for (unsigned stage : kSamplerOrder)
            SetSampler(stage, slot, nullptr);
    for (unsigned stage = 0; stage < kStageCount; ++stage)
    {
        std::fill(std::begin(mResources[stage]), std::end(mResources[stage]), nullptr);
        mResourceBound[stage].Clear();
        mTypeMismatch[stage].Clear();
        mDummyBound[stage].Clear();
        mNeedsVariant[stage].Clear();
        mVariantBound[stage].Clear();
        Device3D().ClearShaderStageResources(Vodir3D::ShaderType(stage));
    }
    // The device's unordered-access bindings are replaced at the next binding or draw.
    mUAVBound[0] = mUAVBound[1] = 0;
    for (auto& table : mUAVs)
        std::fill(std::begin(table), std::end(table), nullptr);
}

// Only one level is kept. A second call overwrites the earlier save, and Hold drops the references
// it held. Default state objects are stored as null, so RestoreState maps them back to the
// device's current defaults.
void TvnD3D1xDeviceContext::SaveState()
{
    if (mSaved == nullptr)
        mSaved = std::make_unique<SavedState>();
    // The save outlives this call and is freed only by ReleaseSavedState.
    SavedState& s = *mSaved;
    TvnD3D1xDevice& core = GetDevice();
    for (unsigned i = 0; i < kRenderTargets; ++i)
        Hold(s.renderTargets[i], mRenderTargets[i]);
    Hold(s.depthStencilView, mDepthStencilView);
    Hold(s.depthStencilState,
         mDepthStencilState == core.GetDefaultDepthStencilState() ? nullptr : mDepthStencilState);
    s.stencilRef = mStencilRef;
    std::copy(std::begin(mDepthBounds), std::end(mDepthBounds), s.depthBounds);
    std::copy(std::begin(mBlendFactor), std::end(mBlendFactor), s.blendFactor);
    s.sampleMask = mSampleMask;
    Hold(s.blendState, mBlendState == core.GetDefaultBlendState() ? nullptr : mBlendState);
    Hold(s.rasterizerState, mRasterizerState == core.GetDefaultRasterizerState() ? nullptr : mRasterizerState);
    s.viewportCount = mViewportCount;
    std::copy(std::begin(mViewports), std::end(mViewports), s.viewports);
    s.scissorCount = mScissorCount;
    std::copy(std::begin(mScissorRects), std::end(mScissorRects), s.scissorRects);
    Hold(s.inputLayout, mInputLayout);
    s.topology = mTopology;
    for (unsigned i = 0; i < kVertexBuffers; ++i)
    {
        Hold(s.vertexBuffers[i], mVertexBuffers[i]);
        s.vertexStrides[i] = mVertexStrides[i];
        s.vertexOffsets[i] = mVertexOffsets[i];
    }
    Hold(s.indexBuffer, mIndexBuffer);
    s.indexFormat = mIndexFormat;
    s.indexOffset = mIndexOffset;
    for (unsigned stage = 0; stage < kStageCount; ++stage)
    {
        Hold(s.shaders[stage], mShaders[stage]);
        for (unsigned i = 0; i < kConstantBuffers; ++i)
        {
            Hold(s.constantBuffers[stage][i], mConstantBuffers[stage][i]);
            s.firstConstants[stage][i] = mFirstConstants[stage][i];
            s.constantCounts[stage][i] = mConstantCounts[stage][i];
        }
        for (unsigned i = 0; i < kSamplers; ++i)
            Hold(s.samplers[stage][i], mSamplers[stage][i]);
        for (unsigned i = 0; i < kResources; ++i)
            Hold(s.resources[stage][i], mResources[stage][i]);
    }
    for (unsigned pipeline = 0; pipeline < 2; ++pipeline)
        for (unsigned i = 0; i < kUnorderedAccessViews; ++i)
            Hold(s.uavs[pipeline][i], mUAVs[pipeline][i]);
    s.filled = true;
}

// Everything goes back through the context's setters where one is used, so their dirty tracking
// applies. Without a prior save, a fresh SavedState is used: all bindings null, counts zero, blend
// factor zeros, sample mask full.
void TvnD3D1xDeviceContext::RestoreState()
{
    if (mSaved == nullptr)
        mSaved = std::make_unique<SavedState>();
    SavedState& s = *mSaved;
    TvnD3D1xDevice& core = GetDevice();
    // This collects the references taken from the save. They are dropped only after every setter
    // has run.
    std::vector<TvnD3D1xDeviceChild*> release;

    for (unsigned i = 0; i < kRenderTargets; ++i)
        OMSetRenderTarget(i, Take(s.renderTargets[i], release));
    OMSetDepthStencil(Take(s.depthStencilView, release));

    TvnD3D1xDepthStencilState* depth = Take(s.depthStencilState, release);
    // Null stands for the default state, as stored by SaveState.
    if (depth == nullptr)
        depth = core.GetDefaultDepthStencilState();
    if (depth != mDepthStencilState || s.stencilRef != mStencilRef)
        mDepthStencilStateDirty = true;
    // The bounds mark the state dirty only when the restored depth-stencil state enables them, the
    // same rule ClearState uses.
    if (depth != nullptr && (s.depthBounds[0] != mDepthBounds[0] || s.depthBounds[1] != mDepthBounds[1]))
    {
        D3D1x_DEPTH_STENCIL_DESC desc{};
        depth->GetDesc(&desc);
        if (desc.DepthBoundsEnable)
            mDepthStencilStateDirty = true;
    }
    mDepthStencilState = depth;
    mStencilRef = s.stencilRef;
    std::copy(std::begin(s.depthBounds), std::end(s.depthBounds), mDepthBounds);

    TvnD3D1xBlendState* blend = Take(s.blendState, release);
    if (blend == nullptr)
        blend = core.GetDefaultBlendState();
    if (blend != mBlendState)
        mBlendStateDirty = true;
    mBlendState = blend;
    std::copy(std::begin(s.blendFactor), std::end(s.blendFactor), mBlendFactor);
    mSampleMask = s.sampleMask;
    RSSetState(Take(s.rasterizerState, release));

    // A count above kViewports leaves the current viewports untouched.
    if (s.viewportCount <= kViewports)
        RSSetViewportsBase(s.viewportCount, s.viewports);
    mScissorCount = s.scissorCount;
    std::copy(std::begin(s.scissorRects), std::end(s.scissorRects), mScissorRects);
    // The scissors are converted to Vodir3D::Rect and sent at once. The count is capped at
    // kViewports, so an oversized saved count sends every slot.
    Vodir3D::Rect sent[kViewports];
    for (unsigned i = 0; i < kViewports; ++i)
        sent[i] = {mScissorRects[i].left, mScissorRects[i].top, mScissorRects[i].right, mScissorRects[i].bottom};
    Device3D().SetScissorRects(std::min<UINT>(mScissorCount, kViewports), sent);

    // The input layout and vertex buffers are assigned directly without a setter, and the fields
    // are replaced without touching their own references.
    mInputLayout = Take(s.inputLayout, release);
    IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY(s.topology));
    for (unsigned i = 0; i < kVertexBuffers; ++i)
    {
        mVertexBuffers[i] = Take(s.vertexBuffers[i], release);
        mVertexStrides[i] = s.vertexStrides[i];
        mVertexOffsets[i] = s.vertexOffsets[i];
    }
    IASetIndexBuffer(Take(s.indexBuffer, release), s.indexFormat, s.indexOffset);

    // Shaders are set before their constant buffers, samplers and resources.
    for (unsigned stage = 0; stage < kStageCount; ++stage)
        SetShader(stage, Take(s.shaders[stage], release));
    for (unsigned stage = 0; stage < kStageCount; ++stage)
        for (unsigned i = 0; i < kConstantBuffers; ++i)
        {
            mConstantBuffers[stage][i] = Take(s.constantBuffers[stage][i], release);
            mFirstConstants[stage][i] = s.firstConstants[stage][i];
            mConstantCounts[stage][i] = s.constantCounts[stage][i];
            SendConstantBuffer(stage, i);
        }
    for (unsigned stage = 0; stage < kStageCount; ++stage)
        for (unsigned i = 0; i < kSamplers; ++i)
            SetSampler(stage, i, Take(s.samplers[stage][i], release));
    for (unsigned stage = 0; stage < kStageCount; ++stage)
        for (unsigned i = 0; i < kResources; ++i)
            SetSRV(stage, i, Take(s.resources[stage][i], release));
    for (unsigned pipeline = 0; pipeline < 2; ++pipeline)
        for (unsigned i = 0; i < kUnorderedAccessViews; ++i)
            SetUAV(pipeline, i, Take(s.uavs[pipeline][i], release));
    // The save is marked empty before the references are dropped, so HasSavedState is false from
    // here on.
    s.filled = false;
    for (TvnD3D1xDeviceChild* object : release)
        object->InternalRelease();
}

bool TvnD3D1xDeviceContext::HasSavedState() const
{
    return mSaved != nullptr && mSaved->filled;
}

// This drops every reference the save holds and frees it, so HasSavedState returns false
// afterwards. Nothing is rebound.
void TvnD3D1xDeviceContext::ReleaseSavedState()
{
    if (mSaved == nullptr)
        return;
    std::vector<TvnD3D1xDeviceChild*> release;
    SavedState& s = *mSaved;
    for (auto*& view : s.renderTargets)
        Take(view, release);
    Take(s.depthStencilView, release);
    Take(s.depthStencilState, release);
    Take(s.blendState, release);
    Take(s.rasterizerState, release);
    Take(s.inputLayout, release);
    for (auto*& buffer : s.vertexBuffers)
        Take(buffer, release);
    Take(s.indexBuffer, release);
    for (unsigned stage = 0; stage < kStageCount; ++stage)
    {
        Take(s.shaders[stage], release);
        for (auto*& buffer : s.constantBuffers[stage])
            Take(buffer, release);
        for (auto*& sampler : s.samplers[stage])
            Take(sampler, release);
        for (auto*& view : s.resources[stage])
            Take(view, release);
    }
    for (auto& table : s.uavs)
        for (auto*& view : table)
            Take(view, release);
    // The struct is freed before the references are dropped, so no object is released while the
    // save still points at it.
    mSaved.reset();
    for (TvnD3D1xDeviceChild* object : release)
        object->InternalRelease();
}

// Marks every output-merger and rasterizer flag dirty and sends the primitive type, resources,
// constant buffers and samplers to the device again from the context's own fields. It is called
// after Present.
void TvnD3D1xDeviceContext::SetDirty()
{
    mViewportsDirty = mRenderTargetsDirty = mDepthStencilViewDirty = true;
    mRasterizerDirty = mBlendStateDirty = mDepthStencilStateDirty = true;
    Vodir3D::Primitive primitive;
    unsigned controlPoints;
    TopologyToPrimitive(mTopology, primitive, controlPoints);
    Device3D().SetPrimitiveType(primitive, controlPoints);
    for (unsigned stage = 0; stage < kStageCount; ++stage)
    {
        for (unsigned slot = 0; slot < kResources; ++slot)
        {
            TvnD3D1xShaderResourceView* view = mResources[stage][slot];
            Device3D().SetShaderStageResource(Vodir3D::ShaderType(stage), slot,
                                              view != nullptr ? view->GetK3DResourceView() : nullptr);
        }
        // Clearing these masks makes the dummy and variant resources rebind at the next draw.
        mDummyBound[stage].Clear();
        mVariantBound[stage].Clear();
        for (unsigned slot = 0; slot < kConstantBuffers; ++slot)
            SendConstantBuffer(stage, slot);
        for (unsigned slot = 0; slot < kSamplers; ++slot)
            SetSampler(stage, slot, mSamplers[stage][slot]);
    }
}

// Both arguments are ignored. Interstage buffers are reset after the device flush.
void TvnD3D1xDeviceContext::Flush(uint32_t, void*)
{
    Device3D().Flush(false);
    ResetInterstageBuffers();
}

void TvnD3D1xDeviceContext::EndBatch()
{
    // The batch number is passed by address to the destruction queue.
    GetDevice().ProcessDestructionQueue(&mBatchNumber);
}

// Only the sync interval and back buffer are used; the flags and present parameters are ignored.
HRESULT TvnD3D1xDeviceContext::Present(UINT syncInterval, UINT, const DXGI_PRESENT_PARAMETERS*,
                                       TvnD3D1xTexture2D* backBuffer)
{
    // A swap chain that failed to make its back buffer has nothing to show.
    Vodir3DTexture* texture = backBuffer != nullptr ? backBuffer->GetTextureStorage() : nullptr;
    if (texture == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    Vodir3DDevice& vodir = Device3D();
    vodir.LockContext();
    // The VSync interval is sent only when it differs from the last one used.
    if (syncInterval != mSyncInterval)
    {
        vodir.SetVSyncInterval(int(syncInterval));
        mSyncInterval = syncInterval;
    }
    const NSizeT<float> size = vodir.GetBackBufferSize();
    // The back buffer is stretched over the whole device back buffer, whatever its own size.
    const NRectangleT<float> destination(0.0f, 0.0f, size.width, size.height);
    vodir.BlitToDeviceBackbuffer(*texture, false, nullptr, &destination);
    // The lock is released before Swap and the state resend that follow.
    vodir.UnlockContext();
    GetDevice().Swap();
    SetDirty();
    ResetInterstageBuffers();
    GetDevice().ProcessDestructionQueue(&mBatchNumber);
    return S_OK;
}

void TvnD3D1xDeviceContext::SetMarkerInt(const char16_t* name, int)
{
    // A null name becomes an empty marker. UTF-16 names are converted to UTF-8 through NString.
    // The int argument is ignored.
    Device3D().InsertEventMarker(name != nullptr ? NString(name).GetUTF8() : "");
}

void TvnD3D1xDeviceContext::BeginEventInt(const char16_t* name, int)
{
    Device3D().PushDebugGroup(name != nullptr ? NString(name).GetUTF8() : "");
}

void TvnD3D1xDeviceContext::SetMarkerInt(const char* name, int)
{
    Device3D().InsertEventMarker(name != nullptr ? name : "");
}

void TvnD3D1xDeviceContext::BeginEventInt(const char* name, int)
{
    Device3D().PushDebugGroup(name != nullptr ? name : "");
}

void TvnD3D1xDeviceContext::EndEvent()
{
    // This pops the group pushed by either BeginEventInt overload.
    Device3D().PopDebugGroup();
}
