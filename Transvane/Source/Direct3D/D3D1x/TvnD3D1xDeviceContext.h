/*
 * Declares the Direct3D 10/11 device context: a public API mirroring context calls (copies,
 * clears, state save and restore, present, bindings, draws and dispatches) over fixed-size arrays
 * of plain object pointers. The setters in the implementation forward per-stage bindings at once
 * and raise dirty flags for output-merger, rasterizer and viewport state, which draw preparation
 * later resolves. Mask128 and 64-bit masks mark non-null slots so hazard scans and lookups touch
 * only bound entries. Geometry and tessellation emulation suballocates interstage buffers per type
 * and retires outgrown ones until ResetInterstageBuffers. Default state objects come from the
 * owning device and read back as null through the Get accessors.
 */
#pragma once

#include <d3d11.h>

#include "Core/Vodir3DFormat.h"
#include "Core/Vodir3DTypes.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceChild.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TvnD3D1xBlendState;
class TvnD3D1xBuffer;
class TvnD3D1xResource;
class TvnD3D1xDepthStencilState;
class TvnD3D1xDepthStencilView;
class TvnD3D1xInputLayout;
class TvnD3D1xRasterizerState;
class TvnD3D1xRenderTargetView;
class TvnD3D1xSamplerState;
class TvnD3D1xShader;
class TvnD3D1xShaderResourceView;
class TvnD3D1xUnorderedAccessView;
class TvnD3D1xView;
class Vodir3DBuffer;
class Vodir3DDevice;
class Vodir3DShader;
class Vodir3DVertexArray;
class TvnD3D1xShaderVariantKey;
class TvnD3D1xPredicate;
class TvnD3D1xTexture2D;
struct DXGI_PRESENT_PARAMETERS;

// Six floats in Direct3D viewport order. RSSetViewportsBase compares entries with memcmp, which
// relies on there being no padding.
struct D3D1x_VIEWPORT
{
    float TopLeftX;
    float TopLeftY;
    float Width;
    float Height;
    float MinDepth;
    float MaxDepth;
};
static_assert(sizeof(D3D1x_VIEWPORT) == 24);

// The binding state of a Direct3D 10/11 context. Per-stage bindings reach the 3D layer at once; what needs
// several bindings together waits for the draw. Bindings are plain pointers: objects ask IsBound.
class TvnD3D1xDeviceContext : public TvnD3D1xDeviceChild
{
  public:
    // Stages are indexed by Vodir3D::ShaderType value, and SetSRV compares against
    // ShaderType::Compute.
    static constexpr unsigned kStageCount = 6;
    static constexpr unsigned kRenderTargets = 8;
    static constexpr unsigned kVertexBuffers = 32;
    static constexpr unsigned kConstantBuffers = 14;
    static constexpr unsigned kSamplers = 16;
    // Exactly the 128 bits a Mask128 holds.
    static constexpr unsigned kResources = 128;
    // One bit each in a 64-bit mUAVBound word.
    static constexpr unsigned kUnorderedAccessViews = 64;
    static constexpr unsigned kViewports = 16;
    // Counted in 16-byte constants: 4096 is 65536 bytes. It is also the default count when no
    // ranges are given.
    static constexpr unsigned kMaxConstants = 4096;
    // A viewport whose right or bottom edge passes this is skipped; e.g. TopLeftX 32000 with Width
    // 1000 reaches 33000.
    static constexpr float kViewportBound = 32767.0f;

    explicit TvnD3D1xDeviceContext(TvnD3D1xDevice& device);
    ~TvnD3D1xDeviceContext() override;

    // Binds the default states and full constant ranges (ClearState).
    void ClearBindings() { ClearState(); }

    // Copies, updates and clears. Bad or unsupported combinations are ignored.
    void CopyResource(TvnD3D1xResource* dst, TvnD3D1xResource* src);
    void CopySubresourceRegion(TvnD3D1xResource* dst, UINT dstSubresource, UINT dstX, UINT dstY, UINT dstZ,
                               TvnD3D1xResource* src, UINT srcSubresource, const D3D11_BOX* box, UINT flags);
    void CopyMultipleSubresources(TvnD3D1xResource* dst, UINT dstFirst, TvnD3D1xResource* src, UINT srcFirst,
                                  UINT count);
    void UpdateSubresource(TvnD3D1xResource* dst, UINT subresource, const D3D11_BOX* box, const void* data,
                           UINT rowPitch, UINT depthPitch, UINT flags);
    void ResolveSubresource(TvnD3D1xResource* dst, UINT dstSubresource, TvnD3D1xResource* src, UINT srcSubresource,
                            DXGI_FORMAT format);
    // Copies the view's append counter; nothing when the four bytes do not fit at dstOffset.
    void CopyStructureCount(TvnD3D1xBuffer* dst, UINT dstOffset, TvnD3D1xUnorderedAccessView* view);
    void GenerateMips(TvnD3D1xShaderResourceView* view);
    void ClearRenderTargetView(TvnD3D1xRenderTargetView* view, const float* colour);
    void ClearUnorderedAccessViewUint(TvnD3D1xUnorderedAccessView* view, const UINT* values);
    void ClearUnorderedAccessViewFloat(TvnD3D1xUnorderedAccessView* view, const float* values);
    void ClearDepthStencilView(TvnD3D1xDepthStencilView* view, UINT clearFlags, float depth, uint8_t stencil);
    // The clear record of a render-target colour: integer formats get saturated, truncated integers.
    static Vodir3D::ClearData ColorClearData(Vodir3D::Format format, const float* colour);
    // Structured and raw views clear every 32-bit word to the first value (record kind 4).
    static Vodir3D::ClearData UnorderedAccessClearData(bool rawWord, const UINT* values);
    // Tile-mapping calls report E_NOTIMPL; the other tiled-resource and protection calls accept
    // their arguments and do nothing.
    HRESULT UpdateTileMappings() { return E_NOTIMPL; }
    HRESULT CopyTileMappings() { return E_NOTIMPL; }
    HRESULT ResizeTilePool() { return E_NOTIMPL; }
    void CopyTiles() {}
    void UpdateTiles() {}
    void TiledResourceBarrier() {}
    void SetHardwareProtectionState(BOOL) {}
    void GetHardwareProtectionState(BOOL*) {}
    UINT GetType() const { return 0; }
    UINT GetContextFlags() const { return UINT(E_NOTIMPL); }

    // Lifecycle: state reset, one level of saved state, flush, batches and present.
    void CreateOneTimeK3DObjects();
    // Non-owning pointers; the context keeps ownership through unique_ptr.
    Vodir3DVertexArray* GetFallbackVertexArray() const { return mFallbackVertexArray.get(); }
    Vodir3DBuffer* GetFallbackVertexBuffer() const { return mFallbackVertexBuffer.get(); }
    void ClearState();
    // Saves every binding with an internal reference on each object; a second save replaces the first.
    void SaveState();
    // Binds what was saved and empties the snapshot (its plain values stay).
    void RestoreState();
    bool HasSavedState() const;
    // After a present: what the device may have dropped is sent again.
    void SetDirty();
    void Flush(uint32_t type, void* hint);
    void EndBatch();
    // Blits the back buffer, hands the frame over and ends the batch. DXGI_ERROR_INVALID_CALL without a
    // back buffer.
    virtual HRESULT Present(UINT syncInterval, UINT flags, const DXGI_PRESENT_PARAMETERS* parameters,
                            TvnD3D1xTexture2D* backBuffer);
    // Returned by reference, so callers load or advance the same counter.
    std::atomic<uint64_t>& GetBatchNumber() { return mBatchNumber; }
    UINT GetSyncInterval() const { return mSyncInterval; }
    // The BOOL is narrowed to a bool, and GetPredication reports it back as 1 or 0.
    void SetPredication(TvnD3D1xPredicate* predicate, BOOL value)
    {
        mPredicate = predicate;
        mPredicateValue = value != 0;
    }
    TvnD3D1xPredicate* GetPredication(int& value) const
    {
        value = mPredicateValue ? 1 : 0;
        return mPredicate;
    }
    void SetMarkerInt(const char16_t* name, int);
    void BeginEventInt(const char16_t* name, int);
    void SetMarkerInt(const char* name, int);
    void BeginEventInt(const char* name, int);
    void EndEvent();
    // Annotations are always reported as disabled.
    bool IsAnnotationEnabled() const { return false; }

    void SetShader(unsigned stage, TvnD3D1xShader* shader);
    // Unlike most getters below, this one checks its range and returns null for an unknown stage.
    TvnD3D1xShader* GetShader(unsigned stage) const { return stage < kStageCount ? mShaders[stage] : nullptr; }
    void SetSampler(unsigned stage, unsigned slot, TvnD3D1xSamplerState* sampler);
    void SetSRV(unsigned stage, unsigned slot, TvnD3D1xShaderResourceView* view);
    void SetUAV(unsigned pipeline, unsigned slot, TvnD3D1xUnorderedAccessView* view);
    void OMSetRenderTarget(unsigned slot, TvnD3D1xRenderTargetView* view);
    void OMSetDepthStencil(TvnD3D1xDepthStencilView* view);
    void SetConstantBuffers(unsigned stage, unsigned startSlot, unsigned count, TvnD3D1xBuffer* const* buffers,
                            const UINT* firstConstants, const UINT* constantCounts);
    void SetConstantBufferRange(unsigned stage, unsigned slot, UINT firstConstant, UINT constantCount);
    static unsigned ValidateSetConstantBuffersParams(UINT startSlot, UINT count, const UINT* firstConstants,
                                                     const UINT* constantCounts);

    // Only stored; it is read when a draw is prepared.
    void IASetInputLayout(TvnD3D1xInputLayout* layout) { mInputLayout = layout; }
    void IASetVertexBuffer(unsigned slot, TvnD3D1xBuffer* buffer, UINT stride, UINT offset);
    void IASetIndexBuffer(TvnD3D1xBuffer* buffer, DXGI_FORMAT format, UINT offset);
    void IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY topology);
    static void TopologyToPrimitive(uint32_t topology, Vodir3D::Primitive& primitive, unsigned& controlPoints);

    void RSSetState(TvnD3D1xRasterizerState* state);
    TvnD3D1xRasterizerState* RSGetState() const;
    void RSSetViewportsBase(UINT count, const D3D1x_VIEWPORT* viewports);
    void RSGetViewportsBase(UINT* count, D3D1x_VIEWPORT* viewports) const;
    void RSSetScissorRectsBase(UINT count, const RECT* rects);
    void RSGetScissorRectsBase(UINT* count, RECT* rects) const;

    void OMSetBlendState(TvnD3D1xBlendState* state, const float* blendFactor, UINT sampleMask);
    TvnD3D1xBlendState* OMGetBlendState(float* blendFactor, UINT* sampleMask) const;
    void OMSetDepthStencilState(TvnD3D1xDepthStencilState* state, UINT stencilRef);
    TvnD3D1xDepthStencilState* OMGetDepthStencilState(UINT* stencilRef) const;
    void OMSetDepthBounds(float minimum, float maximum);
    // Stream-out targets are accepted and ignored.
    void SOSetTargets(UINT, TvnD3D1xBuffer* const*, const UINT*) {}

    // Draws and dispatches: each prepares the pipeline and calls the device unless preparation failed.
    void Draw(UINT vertexCount, UINT startVertex);
    void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex);
    void DrawInstanced(UINT vertexCountPerInstance, UINT instanceCount, UINT startVertex, UINT startInstance);
    void DrawIndexedInstanced(UINT indexCountPerInstance, UINT instanceCount, UINT startIndex, INT baseVertex,
                              UINT startInstance);
    void DrawAuto();
    void DrawInstancedIndirect(TvnD3D1xBuffer* arguments, UINT offset);
    void DrawIndexedInstancedIndirect(TvnD3D1xBuffer* arguments, UINT offset);
    void Dispatch(UINT x, UINT y, UINT z);
    void DispatchIndirect(TvnD3D1xBuffer* arguments, UINT offset);

    void FinalizeDrawState();
    bool FinalizeDispatchState(unsigned stage);
    // The hull variant for the bound state; null (and the draw skipped) without one.
    Vodir3DShader* FinalizeHSState();

    // A refused draw writes what was bound to the diagnostics.
    void DumpState();
    void DumpShaderState(unsigned stage);
    // The text of the last dump.
    const std::string& GetLastStateDump() const { return mLastStateDump; }

    // Geometry-shader and tessellation emulation: vertex, geometry and hull work run as compute kernels
    // writing into interstage buffers, and a final draw reads the last one through a stream-out layout.
    enum InterstageBuffer
    {
        kInterstageVertex,
        kInterstageGeometry,
        kInterstageFactors,
        kInterstagePatchConstants,
        kInterstageHull,
        kInterstageCount,
    };
    // Suballocates `size` bytes (rounded up to 256); null buffer when the size cannot be held.
    void AllocateInterstageBufferRegion(unsigned type, uint64_t size, TvnD3D1xBuffer** buffer, uint32_t* offset);
    // Used counts back to 0 and retired buffers freed: the device no longer reads them.
    void ResetInterstageBuffers();
    // type must be below kInterstageCount; there is no range check.
    uint32_t GetInterstageCapacity(unsigned type) const { return mInterstageCapacity[type]; }
    size_t GetRetiredInterstageCount() const { return mRetiredInterstage.size(); }
    void SetExplicitTracking(bool on) { mExplicitTracking = on; }
    bool IsExplicitTracking() const { return mExplicitTracking; }

    void DrawCombinedGSInstanced(UINT count, UINT instances, UINT startIndex, INT baseOrStartVertex,
                                 UINT startInstance, bool indexed);
    void DrawCombinedGSInstancedIndirect(Vodir3DBuffer& arguments, UINT offset);
    void DrawCombinedPatch(UINT vertexCount, UINT startVertex);
    void DrawCombinedPatchIndexed(UINT indexCount, UINT startIndex, INT baseVertex);
    void DrawCombinedPatchInstanced(UINT vertexCount, UINT instanceCount, UINT startVertex, UINT startInstance);
    void DrawCombinedPatchIndexedInstanced(UINT indexCount, UINT instanceCount, UINT startIndex, INT baseVertex,
                                           UINT startInstance);
    // Output primitive and vertices per input primitive of a geometry program's output topology and
    // maximum vertex count; false when the topology is not drawn.
    static bool GeometryOutput(uint32_t outputTopology, uint32_t maxVertices, Vodir3D::Primitive& primitive,
                               uint32_t& verticesPerPrimitive);
    // Vertices per primitive and step of an input topology; false for the ones not emulated.
    static bool GeometryInput(uint32_t topology, uint32_t& vertices, uint32_t& step);
    // The failure counters only count; they do not reset here.
    bool IsSkipped() const { return mSkip; }
    uint64_t GetFailedDraws() const { return mFailedDraws; }
    uint64_t GetFailedDispatches() const { return mFailedDispatches; }
    Vodir3DShader* GetPipelineShader(unsigned stage) const { return mPipelineShaders[stage]; }
    // Both masks are cleared per slot by SetSRV whenever the real binding changes.
    bool IsDummyBound(unsigned stage, unsigned slot) const { return mDummyBound[stage].Test(slot); }
    bool IsVariantBound(unsigned stage, unsigned slot) const { return mVariantBound[stage].Test(slot); }

    // Whether an object is bound here (the objects' IsBound).
    bool HasBound(const TvnD3D1xBlendState* state) const { return state != nullptr && mBlendState == state; }
    bool HasBound(const TvnD3D1xDepthStencilState* state) const
    {
        return state != nullptr && mDepthStencilState == state;
    }
    bool HasBound(const TvnD3D1xRasterizerState* state) const { return state != nullptr && mRasterizerState == state; }
    bool HasBound(const TvnD3D1xSamplerState* sampler) const;
    bool HasBound(const TvnD3D1xBuffer* buffer) const;
    bool HasBound(const TvnD3D1xRenderTargetView* view) const;
    bool HasBound(const TvnD3D1xDepthStencilView* view) const { return view != nullptr && mDepthStencilView == view; }
    bool HasBound(const TvnD3D1xShaderResourceView* view) const;
    bool HasBound(const TvnD3D1xUnorderedAccessView* view) const;

    // Read access for draw preparation and the tests.
    TvnD3D1xInputLayout* GetInputLayout() const { return mInputLayout; }
    // These do not check their indexes, so the caller must keep stage, slot and pipeline within
    // the k constants.
    TvnD3D1xRenderTargetView* GetRenderTarget(unsigned slot) const { return mRenderTargets[slot]; }
    TvnD3D1xDepthStencilView* GetDepthStencilView() const { return mDepthStencilView; }
    TvnD3D1xShaderResourceView* GetSRV(unsigned stage, unsigned slot) const { return mResources[stage][slot]; }
    TvnD3D1xUnorderedAccessView* GetUAV(unsigned pipeline, unsigned slot) const { return mUAVs[pipeline][slot]; }
    TvnD3D1xBuffer* GetConstantBuffer(unsigned stage, unsigned slot) const { return mConstantBuffers[stage][slot]; }
    UINT GetFirstConstant(unsigned stage, unsigned slot) const { return mFirstConstants[stage][slot]; }
    UINT GetConstantCount(unsigned stage, unsigned slot) const { return mConstantCounts[stage][slot]; }
    TvnD3D1xSamplerState* GetSampler(unsigned stage, unsigned slot) const { return mSamplers[stage][slot]; }
    // Reads the slot's bit of the per-stage comparison mask written by SetSampler.
    bool IsComparisonSamplerBound(unsigned stage, unsigned slot) const { return (mComparisonSamplers[stage] >> slot) & 1; }
    uint32_t GetPrimitiveTopology() const { return mTopology; }
    // Any pipeline index other than 0 or 1 gives an empty mask.
    uint64_t GetUAVMask(unsigned pipeline) const { return pipeline < 2 ? mUAVBound[pipeline] : 0; }
    TvnD3D1xBuffer* GetVertexBuffer(unsigned slot) const { return mVertexBuffers[slot]; }
    UINT GetVertexStride(unsigned slot) const { return mVertexStrides[slot]; }
    uint64_t GetVertexOffset(unsigned slot) const { return mVertexOffsets[slot]; }
    TvnD3D1xBuffer* GetIndexBuffer() const { return mIndexBuffer; }
    DXGI_FORMAT GetIndexFormat() const { return mIndexFormat; }
    UINT GetIndexOffset() const { return mIndexOffset; }
    // These return the stored pointer even when it is a device default, unlike OMGetBlendState and
    // OMGetDepthStencilState, which map the default to null.
    TvnD3D1xDepthStencilState* GetDepthStencilStateCore() const { return mDepthStencilState; }
    UINT GetStencilRef() const { return mStencilRef; }
    TvnD3D1xBlendState* GetBlendStateCore() const { return mBlendState; }
    const float* GetBlendFactor() const { return mBlendFactor; }
    UINT GetSampleMask() const { return mSampleMask; }
    Vodir3D::Index GetIndexType() const { return mIndexType; }
    UINT GetViewportCount() const { return mViewportCount; }
    const D3D1x_VIEWPORT& GetViewport(unsigned i) const { return mViewports[i]; }
    UINT GetScissorCount() const { return mScissorCount; }
    // RSSetViewportsBase raises the flag; the code that sends viewports is expected to lower it.
    bool AreViewportsDirty() const { return mViewportsDirty; }
    void SetViewportsDirty(bool dirty) { mViewportsDirty = dirty; }
    bool IsReadOnlyDepthRead() const { return mReadOnlyDepthRead; }
    bool IsTypeMismatch(unsigned stage, unsigned slot) const { return mTypeMismatch[stage].Test(slot); }
    bool NeedsVariant(unsigned stage, unsigned slot) const { return mNeedsVariant[stage].Test(slot); }

  private:
    // 128 bits in two words: bit / 64 picks the word and bit % 64 the bit, e.g. bit 70 is bit 6 of
    // words[1]. Bits must stay below 128.
    struct Mask128
    {
        uint64_t words[2] = {};
        bool Test(unsigned bit) const { return (words[bit / 64] >> (bit % 64)) & 1; }
        void Set(unsigned bit, bool on)
        {
            const uint64_t b = uint64_t(1) << (bit % 64);
            words[bit / 64] = on ? (words[bit / 64] | b) : (words[bit / 64] & ~b);
        }
        void Clear() { words[0] = words[1] = 0; }
        // Calls f(bit) for every set bit, lowest first.
        template <typename F> void ForEach(F f) const
        {
            // Each word is copied into bits before the walk, so the callback may clear bits in the
            // mask itself without upsetting the iteration.
            for (unsigned w = 0; w < 2; ++w)
                for (uint64_t bits = words[w]; bits != 0; bits &= bits - 1)
                    f(w * 64 + unsigned(__builtin_ctzll(bits)));
        }
    };
    // Static, since it reads only the two views.
    static bool Overlaps(const TvnD3D1xView& a, const TvnD3D1xView& b);
    uint32_t Requirements() const;
    bool Cap(unsigned bit) const;
    void ActivateRenderPipelineShaders();
    Vodir3DShader* FinalizeStage(unsigned stage);
    void AddResourceFacts(unsigned stage, const TvnD3D1xShader& shader, TvnD3D1xShaderVariantKey& key,
                          uint32_t requirements) const;
    void AddPixelFacts(const TvnD3D1xShader& shader, TvnD3D1xShaderVariantKey& key, uint32_t requirements);
    void FinalizeIAState(unsigned stage);
    void FinalizeOMState();
    void FinalizeOMRenderTargetState(bool attachmentless);
    void FinalizeShaderResourceState(unsigned stage);
    void AdjustSRVTrackingForShaderChange(unsigned stage, TvnD3D1xShader* shader, TvnD3D1xShader* old);
    void SetDummyResourceForShader(unsigned stage, uint32_t type, uint32_t returnType, bool depth, unsigned slot);
    void CountFailedDraw();
    bool RoutesToGeometry() const;
    bool RoutesToTessellation() const;
    // After the device refused a draw.
    void ReportRefusedDraw();
    // Selects which kind of draw DrawCombinedPatchImpl performs from its common argument list.
    enum class PatchEntry
    {
        Plain,
        Indexed,
        Instanced,
        IndexedInstanced
    };
    void DrawCombinedPatchImpl(PatchEntry entry, UINT count, UINT instances, UINT startIndex, INT baseOrStartVertex,
                               UINT startInstance);
    // Reads an indirect argument record of `words` 32-bit values; all zero when it does not fit the buffer.
    void ReadIndirectArguments(TvnD3D1xBuffer& buffer, UINT offset, uint32_t* words, unsigned count);
    void UnbindOverlappingSRVs(const TvnD3D1xView& view);
    void UnbindUAV(unsigned pipeline, unsigned slot);
    void SendConstantBuffer(unsigned stage, unsigned slot);
    Vodir3DDevice& Device3D() const;

    // Null entries are unbound slots. OMSetRenderTarget and SetUAV write here, and draw
    // preparation sends them when mRenderTargetsDirty is set.
    TvnD3D1xRenderTargetView* mRenderTargets[kRenderTargets] = {};
    TvnD3D1xDepthStencilView* mDepthStencilView = nullptr;
    TvnD3D1xDepthStencilState* mDepthStencilState = nullptr;
    UINT mStencilRef = 0;
    // Minimum and maximum, starting at 0 and 1; OMSetDepthBounds compares against these to detect
    // a change.
    float mDepthBounds[2] = {0.0f, 1.0f};
    // All dirty flags start true, so the first draw sends every piece of state.
    bool mRenderTargetsDirty = true;
    bool mDepthStencilViewDirty = true;
    bool mDepthStencilStateDirty = true;
    TvnD3D1xBlendState* mBlendState = nullptr;
    // Zero until the first OMSetBlendState, which uses 1.0 for a null factor.
    float mBlendFactor[4] = {};
    // All samples enabled by default.
    UINT mSampleMask = 0xFFFFFFFF;
    bool mBlendStateDirty = true;
    TvnD3D1xRasterizerState* mRasterizerState = nullptr;
    bool mRasterizerDirty = true;
    UINT mViewportCount = 0;
    // Entries keep their values past mViewportCount; RSGetViewportsBase zeroes them only in its
    // output.
    D3D1x_VIEWPORT mViewports[kViewports] = {};
    bool mViewportsDirty = true;
    UINT mScissorCount = 0;
    RECT mScissorRects[kViewports] = {};
    TvnD3D1xInputLayout* mInputLayout = nullptr;
    // Raw D3D topology value, not the converted primitive.
    uint32_t mTopology = 0;
    TvnD3D1xBuffer* mVertexBuffers[kVertexBuffers] = {};
    UINT mVertexStrides[kVertexBuffers] = {};
    // Stored as 64 bits, although IASetVertexBuffer takes a 32-bit offset.
    uint64_t mVertexOffsets[kVertexBuffers] = {};
    TvnD3D1xBuffer* mIndexBuffer = nullptr;
    DXGI_FORMAT mIndexFormat = DXGI_FORMAT_UNKNOWN;
    // Derived in IASetIndexBuffer from buffer and format. It is None for a null buffer or an
    // unsupported format.
    Vodir3D::Index mIndexType = Vodir3D::Index::None;
    UINT mIndexOffset = 0;
    TvnD3D1xShader* mShaders[kStageCount] = {};
    // The three constant-buffer arrays share indexes. Ranges are in 16-byte constants and become
    // bytes only when sent.
    TvnD3D1xBuffer* mConstantBuffers[kStageCount][kConstantBuffers] = {};
    UINT mFirstConstants[kStageCount][kConstantBuffers] = {};
    UINT mConstantCounts[kStageCount][kConstantBuffers] = {};
    TvnD3D1xSamplerState* mSamplers[kStageCount][kSamplers] = {};
    // A bit is set exactly when the matching mResources entry is non-null; SetSRV keeps the two in
    // step.
    Mask128 mResourceBound[kStageCount];
    TvnD3D1xShaderResourceView* mResources[kStageCount][kResources] = {};
    // Bit n is set exactly when mUAVs[pipeline][n] is non-null.
    uint64_t mUAVBound[2] = {};
    TvnD3D1xUnorderedAccessView* mUAVs[2][kUnorderedAccessViews] = {};
    // Set per slot when the stage's shader uses the slot with an incompatible or missing view.
    // Emptied when the stage's shader is removed.
    Mask128 mTypeMismatch[kStageCount];
    // Both substitution masks are cleared per slot by SetSRV.
    Mask128 mDummyBound[kStageCount];
    Mask128 mNeedsVariant[kStageCount];
    Mask128 mVariantBound[kStageCount];
    // One bit per sampler slot; 16 slots fit in 32 bits.
    uint32_t mComparisonSamplers[kStageCount] = {};
    // Set when an SRV reads a resource under a read-only depth view; nothing in the setters shown
    // resets it.
    bool mReadOnlyDepthRead = false;

    bool mIndexed = false;
    // Per-stage shader objects resolved during draw preparation, read by GetPipelineShader.
    Vodir3DShader* mPipelineShaders[kStageCount] = {};
    bool mSkip = false;
    bool mDrawFailed = false;
    uint32_t mPixelColorComparison = 0;
    std::unique_ptr<Vodir3DVertexArray> mFallbackVertexArray;
    // Fed to the fallback vertex array on devices that cannot draw without a vertex buffer.
    std::unique_ptr<Vodir3DBuffer> mFallbackVertexBuffer;
    UINT mDrawInstanceCount = 0;
    UINT mDrawStartIndex = 0;
    UINT mDrawCount = 0;
    bool mUsingIndirectGSAsCompute = false;

    struct SavedState;
    void ReleaseSavedState();
    std::unique_ptr<SavedState> mSaved;
    // Starts at 1.
    std::atomic<uint64_t> mBatchNumber{1};
    UINT mSyncInterval = 0;
    TvnD3D1xPredicate* mPredicate = nullptr;
    bool mPredicateValue = false;
    std::string mLastStateDump;
    bool mExplicitTracking = false;
    // unique_ptr cannot default-construct a function-pointer deleter, so each of the five elements
    // is given DestroyInterstage explicitly.
    std::unique_ptr<TvnD3D1xBuffer, void (*)(TvnD3D1xBuffer*)> mInterstage[kInterstageCount] = {
        {nullptr, DestroyInterstage}, {nullptr, DestroyInterstage}, {nullptr, DestroyInterstage},
        {nullptr, DestroyInterstage}, {nullptr, DestroyInterstage}};
    // Bytes available and bytes handed out in each type's current buffer; ResetInterstageBuffers
    // sets the used counts back to 0.
    uint32_t mInterstageCapacity[kInterstageCount] = {};
    uint32_t mInterstageUsed[kInterstageCount] = {};
    // Buffers replaced by larger ones are kept alive here, under the same deleter, until
    // ResetInterstageBuffers frees them.
    std::vector<std::unique_ptr<TvnD3D1xBuffer, void (*)(TvnD3D1xBuffer*)>> mRetiredInterstage;
    static void DestroyInterstage(TvnD3D1xBuffer* buffer);
    // Exposed through GetFailedDraws and GetFailedDispatches.
    uint64_t mFailedDraws = 0;
    uint64_t mFailedDispatches = 0;
};
