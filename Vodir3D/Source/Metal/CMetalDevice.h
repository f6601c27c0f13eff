/*
 * Declares the Metal device that implements the engine's device interface: it creates states,
 * buffers, textures, shaders and queries, takes the bound state, builds render and compute passes,
 * runs draws and the compute kernels that stand in for missing stages, and presents to a layer.
 * Most calls meet in shared members: the current render pass descriptor, the render and compute
 * pipeline keys, the dirty-state bits, the bound colour and depth targets, and the per-stage
 * bindings. Draws go through PrepareForDraw, and dispatches through PrepareForDispatch and then
 * FinalizeComputePass before their encoder is taken. Buffer allocation goes through the pools and
 * the memory tallies, with command-buffer completion reported back from the queue. Indirect
 * arguments are copied or converted into an arena that is reset at each frame's end.
 */
#pragma once

#include "Device/Vodir3DBuffer.h"
#include "Device/Vodir3DDeviceInfo.h"
#include "Device/Vodir3DImGUI.h"
#include "Device/Vodir3DQuery.h"
#include "Device/Vodir3DShader.h"
#include "Device/Vodir3DShaderReflection.h"
#include "Device/Vodir3DStates.h"
#include "Device/Vodir3DTexture.h"
#include "Metal/CMetalDeviceBase.h"
#include "Metal/CMetalMemoryTally.h"
#include "Metal/CMetalPassKeys.h"
#include "Metal/MetalStageBindings.h"
#include "CAMetalLayer.h"
#include "MTLPipelineState.h"
#include "MTLStates.h"
#include "MTLRenderPass.h"
#include "NMutex.h"
#include "NSemaphore.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// Only forward declarations are used here, because members hold these types by pointer, reference
// or unique_ptr; each one a unique_ptr owns must be a complete type wherever CMetalDevice's
// destructor is defined.
class CBackgroundWorkQueue;
class CMetalBackbufferTexture;
class CMetalBuffer;
class CMetalCaptureManager;
class CMetalComputePipelineKey;
class CMetalDeviceBuffer;
class CMetalRenderPipelineKey;
class CMetalReflection;
class CMetalResourceView;
class CMetalShader;
class CMetalTexture;
class CVodirMetalView;
class IMetalRenderCommandEncoder;
class IMetalComputeCommandEncoder;
class CMetalComputePipelineCache;
class CMetalRenderPipelineCache;
class CMetalBufferPool;
class CMetalCommandQueue;
class CMetalDeviceBufferBacking;
namespace CMetalFanIndices
{
// Declared here only, because DrawFanList takes the list by const reference and needs no layout.
struct List;
}

// The Metal implementation of the device interface. Made by the factory, it opens the system Metal device,
// computes its capabilities and creates its command queue.
class CMetalDevice : public CMetalDeviceBase
{
  public:
    // Bits of metalFeatureBits that the backend reads.
    enum FeatureBit : unsigned
    {
        // Each value is a bit position in metalFeatureBits, not a mask: HasMetalFeature shifts the
        // word right by the value and tests the lowest bit. The positions are not contiguous, so
        // new entries must take the bit the capability word really uses.
        kFeatureCompareSamplers = 4,
        kFeatureResolveAndStore = 7,
        kFeatureResolveAndStoreLater = 18,
        kFeatureDepth16 = 33,
        kFeatureDepth24Stencil8 = 34,
        kFeaturePacked16BitColor = 35,
        kFeatureOneComponentVertexFormats = 36,
        kFeatureCaptureScopes = 38,
        kFeatureDebugGroups = 39,
        kFeatureUntrackedResources = 40,
        kFeatureNonUniformThreadgroups = 41,
        kFeatureTimedPresents = 42,
        kFeatureMaxTotalThreadsPerThreadgroup = 46,
        kFeatureConcurrentCompute = 47,
    };

    // Size class of pooled device buffers: allocations of `allocationSize` bytes cut into `elementSize`
    // slices.
    struct CBinDescription
    {
        // Slice size in bytes. With elementSize 256 and allocationSize 65536, one allocation
        // yields 65536 / 256 = 256 slices.
        uint64_t elementSize;
        uint64_t allocationSize;
        uint32_t emptiedAllocationsKept;
    };

    // Takes the same four unsigned values as CreateMTLDevice, in the same order.
    CMetalDevice(const CVodirGPU& gpu, unsigned a, unsigned b, unsigned c, unsigned d,
                 const Vodir3DConfig& config);
    // Defined out of line so that the unique_ptr members of forward-declared types are destroyed
    // where their classes are complete.
    ~CMetalDevice() override;

    // The system default Metal device (+1), whatever the GPU.
    static MTLDevice GetMetalDeviceByGPU(const CVodirGPU& gpu);

    // Opens the Metal device, fills the sample-count table and the capabilities and makes the one-time
    // objects; false without a Metal device.
    bool CreateMTLDevice(unsigned a, unsigned b, unsigned c, unsigned d);
    void FinishInit(CVodirWindow* window) override;

    bool LockContext() override;
    bool UnlockContext() override;

    MTLCommandQueue GetCMTLCommandQueue() override;
    // Memory accounting (CMetalDeviceMemory.cpp): managed and private bytes of the non-volatile tallies.
    uint64_t GetCurrentAllocatedVRAM() override;
    // The pooled flag tells the tallies whether the bytes belong to a pool allocation. A free
    // reports wasVolatile because the tallies keep volatile and non-volatile memory apart, and the
    // bytes must leave the side they were counted on.
    void OnMTLBufferAllocated(MTLBuffer buffer, bool pooled);
    void OnMTLBufferFreed(MTLBuffer buffer, bool wasVolatile, bool pooled);
    // These two move a live buffer between the volatile and non-volatile sides.
    // GetCurrentAllocatedVRAM counts only the non-volatile side, so a buffer marked volatile stops
    // counting until it is made non-volatile again.
    void OnMTLBufferVolatile(MTLBuffer buffer, bool pooled);
    void OnMTLBufferNonVolatile(MTLBuffer buffer, bool pooled);
    void OnMTLTextureAllocated(MTLTexture texture);
    void OnMTLTextureFreed(MTLTexture texture, bool wasVolatile);
    const MetalMemoryTallies& GetMemoryTallies() const { return mMemory; }
    uint64_t GetRecommendedWorkingSetSize() override;

    // Called by the command queue for every buffer opened and completed (completed: on a Metal thread).
    void OnCommandBufferOpened(uint64_t id);
    void OnCommandBufferCompleted(uint64_t id);

    // Example: with bit 39 set in metalFeatureBits, HasMetalFeature(kFeatureDebugGroups) returns
    // true, because (bits >> 39) & 1 is 1.
    bool HasMetalFeature(FeatureBit bit) const { return (metalFeatureBits >> bit & 1) != 0; }
    MTLDevice GetMTLDevice() const { return mMetalDevice; }
    CMetalCommandQueue* GetCommandQueue() const { return mCommandQueue.get(); }
    const std::vector<CBinDescription>& GetBufferPoolBins() const { return mBufferPoolBins; }
    // A pooled backing when pools are on and `poolAllowed`, else a direct one; null when the memory cannot
    // be had.
    std::unique_ptr<CMetalDeviceBufferBacking> CreateBufferBacking(NSUInteger options, uint64_t stride,
                                                                   const void* data, uint64_t allocatedSize,
                                                                   bool poolAllowed, bool mappable,
                                                                   const NString& name);
    // The pool for these resource options (made on first request); null when pools are off.
    CMetalBufferPool* GetBufferPool(NSUInteger options, bool mappable);
    // Buffer sizes are rounded up to this; copies at other offsets need the compute copy.
    uint64_t GetBufferSizeAlignment() const
    {
        // Reads entry 25 of the base's capability limits and falls back to 1 when that entry is
        // zero or negative, so callers that round up by this value never round to 0. With a limit
        // of 256, a 100-byte size rounds up to 256.
        return GetCapLimits()[25] > 0 ? uint64_t(GetCapLimits()[25]) : 1;
    }
    uint64_t GetMaxPooledBufferSize() const { return mMaxPooledBufferSize; }
    uint64_t GetMaxBufferBlitAsComputeBlitSize() const { return mMaxBufferBlitAsComputeBlitSize; }
    uint64_t GetGPUMemorySize() const { return mGPUMemorySize; }
    uint64_t GetVRAMBudget() const { return mVRAMBudget; }
    int GetVSyncInterval() const { return mVSyncInterval; }
    uint32_t GetShaderFeatureWord() const { return mShaderFeatures; }
    // Only words 0 and 1 exist; any higher set returns 0 rather than reading past the pair.
    uint64_t GetDriverWorkarounds(unsigned set) const { return set < 2 ? mDriverWorkarounds[set] : 0; }

    // Returns a string literal, so the pointer stays valid for the life of the program.
    const char* GetAPIName() override { return "Metal"; }
    // Metal has no version numbers to give; 1 and 2 would read as OpenGL to the front ends' warmers.
    uint32_t GetAPIVersion() const override { return 0; }
    uint32_t GetDriverVersion() const override { return 0; }
    std::unique_ptr<Vodir3DBlendState> CreateBlendState(const Vodir3DBlendDesc& desc) override;
    // The two overloads differ in arity, four arguments against five, so a call cannot match both;
    // the unnamed trailing bool is taken by both.
    std::unique_ptr<Vodir3DBuffer> CreateBuffer(const Vodir3DBufferDesc& desc, const void* data,
                                                const NString& name, bool) override;
    // `force`: a device buffer whatever the description (the command queue's own buffers).
    std::unique_ptr<Vodir3DBuffer> CreateBuffer(const Vodir3DBufferDesc& desc, const void* data, bool force,
                                                const NString& name, bool);
    std::unique_ptr<Vodir3DDepthStencilState> CreateDepthStencilState(const Vodir3DDepthStencilDesc& desc) override;
    std::unique_ptr<Vodir3DImGUI> CreateGUI() override;
    std::unique_ptr<Vodir3DOverlay> CreateOverlay() override;
    std::unique_ptr<Vodir3DQuery> CreateQuery(Vodir3D::QueryType type) override;
    std::unique_ptr<Vodir3DRasterizerState> CreateRasterizerState(const Vodir3DRasterizerDesc& desc) override;
    std::unique_ptr<Vodir3DSamplerState> CreateSamplerState(const Vodir3DSamplerDesc& desc) override;
    std::unique_ptr<Vodir3DShaderReflection> CreateShaderReflection(Vodir3D::ShaderType type,
                                                                    Vodir3D::ShaderLanguage) const override;
    // Null unless the reflection is a Metal one.
    std::unique_ptr<Vodir3DShader> CreateShader(std::unique_ptr<Vodir3DShaderReflection> reflection) override;
    // The queue the shader and pipeline futures run on, started on first use.
    CBackgroundWorkQueue* GetBackgroundWorkQueue();
    CMetalRenderPipelineCache* GetRenderPipelineCache() const { return mRenderPipelineCache.get(); }
    CMetalComputePipelineCache* GetComputePipelineCache() const { return mComputePipelineCache.get(); }
    // Null, nothing allocated, for a description beyond the device's limits.
    std::unique_ptr<Vodir3DTexture> CreateTexture(const Vodir3DTextureDesc& desc,
                                                  const std::vector<Vodir3DSubresourceDataDesc>& initialData,
                                                  bool deferCreation, const char* name) override;
    std::unique_ptr<Vodir3DTexture> CreateBackbufferTexture(const Vodir3DTextureDesc& desc, const char* name) override;
    std::unique_ptr<Vodir3DVertexArray> CreateVertexArray(const Vodir3DVertexInputDesc* elements, unsigned elementCount,
                                                          const unsigned* slotDivisors, const bool* slotPatchFlags,
                                                          unsigned slotCount) override;
    // Returns the same language for every stage, so reflection and shader creation never branch on
    // the stage here.
    Vodir3D::ShaderLanguage GetShaderLanguage(Vodir3D::ShaderType) const override
    {
        return Vodir3D::ShaderLanguage::Metal;
    }
    void Flush(bool wait) override;

    // State (CMetalDeviceState.cpp).
    void SetViewports(unsigned count, const Vodir3D::Viewport* viewports) override;
    void SetScissorRects(unsigned count, const Vodir3D::Rect* rects) override;
    void SetBlendColor(const float (&color)[4]) override;
    // Sample mask and D3D-coordinate matching are accepted and dropped: the bodies are empty, so
    // callers get neither an error nor an effect.
    void SetSampleMask(bool, unsigned) override {}
    void SetShouldMatchD3DCoordinates(bool) override {}
    // Always returns 1, whatever has been bound or set.
    int GetCoordinateSystem() const override { return 1; }
    void SetComputePipelineShader(Vodir3DShader* shader) override;
    bool SetRenderPipelineShaders(Vodir3DShader* const (&shaders)[Vodir3D::kRenderStageCount]) override;
    void SetRenderPipelineAttachmentlessParameters(NSizeT<unsigned> size, unsigned sampleCount) override;
    void SetDummyRenderTarget(NSizeT<unsigned> size, unsigned sampleCount, bool reset);
    void AttachVodirNetOverlay(void* view) override;
    void DetachVodirNetOverlay() override;
    void AttachView(void* view) override;
    void DetachView(void* view) override;
    void InitializeDebugMenu() override;
    void BeginCaptureScope() override;
    void EndCaptureScope() override;
    void SetPrimitiveType(Vodir3D::Primitive primitive, unsigned controlPoints) override;

    // Render targets, passes and clears (CMetalDeviceRenderPass.cpp).
    void SetRenderPipelineRenderTargets(Vodir3DResourceView* const (&targets)[Vodir3D::kColorAttachmentCount],
                                        Vodir3DResourceView* depthStencil) override;
    bool FinalizeRenderPass();
    void BeginRenderPass(bool batched);
    void ApplyAttachmentClears();
    void DeferredClearAdded(const CMetalTexture& texture);
    void AttachTargetForClearing(MTLRenderPassDescriptor& descriptor, uint32_t index, MTLTexture texture,
                                 const Vodir3D::ClearData& clear, const Vodir3D::Rect& rect, Vodir3D::Format format,
                                 uint64_t depthPlane, uint64_t slice, bool clearByDraw);
    void ClearRenderableTexture(MTLTexture texture, const Vodir3D::ClearData& clear, const Vodir3D::Rect& rect,
                                Vodir3D::Format format, uint32_t firstDepthLayer, uint64_t firstSlice,
                                uint64_t layerCount);
    void DoDepthStencilClearDraw(IMetalRenderCommandEncoder* encoder, Vodir3D::Format format, uint64_t sampleCount,
                                 const Vodir3D::ClearData& clear);
    void ClearBuffer(CMetalBuffer& buffer, const Vodir3D::ClearData& clear, Vodir3D::Format format, uint64_t offset,
                     uint64_t size);
    // No barrier is recorded; the call is an empty body.
    void TextureBarrier() override {}
    // mColorTargets and mDepthStencilTarget hold plain pointers to views, so a view that is bound
    // must be reported here before it goes away; otherwise a later read of the target would use a
    // dead pointer.
    void OnResourceViewDestruction(const CMetalResourceView& view);
    bool IsBoundRenderTarget(const CMetalTexture& texture) const;
    bool UsesCoalescedClears() const { return mUseCoalescedClears; }
    // mBackbufferTexture and mPendingBackbufferTexture are plain pointers in the same way, so the
    // texture's destruction has to reach the device before either pointer is used again.
    void OnBackbufferTextureDestruction(const CMetalBackbufferTexture& texture);

    // Draws and argument binding (CMetalDeviceDraw.cpp).
    bool DrawPrimitives(unsigned firstVertex, unsigned vertexCount) override;
    bool DrawInstancedPrimitives(unsigned firstVertex, unsigned vertexCount, unsigned instanceCount,
                                 unsigned firstInstance) override;
    bool DrawInstancedIndirectPrimitives(Vodir3DBuffer& arguments, unsigned offset) override;
    bool DrawIndexedPrimitives(unsigned indexCount, Vodir3D::Index index, unsigned long indexOffset,
                               int baseVertex) override;
    bool DrawIndexedInstancedPrimitives(unsigned indexCount, Vodir3D::Index index, unsigned long indexOffset,
                                        unsigned instanceCount) override;
    bool DrawIndexedInstancedPrimitives(unsigned indexCount, Vodir3D::Index index, unsigned long indexOffset,
                                        unsigned instanceCount, int baseVertex, unsigned firstInstance) override;
    bool DrawIndexedInstancedIndirectPrimitives(Vodir3DBuffer& arguments, Vodir3D::Index index,
                                                unsigned offset) override;
    // Non-indexed overlay draws are refused: this always returns false, and only the indexed
    // overlay draw below does any work.
    bool DrawPrimitivesForOverlay(unsigned, unsigned) override { return false; }
    bool DrawIndexedPrimitivesForOverlay(unsigned indexCount, Vodir3D::Index index, unsigned long indexOffset,
                                         int baseVertex) override;
    // Compute (CMetalDeviceCompute.cpp).
    bool DispatchCompute(unsigned long x, unsigned long y, unsigned long z) override;
    bool DispatchComputeIndirect(Vodir3DBuffer& arguments, unsigned offset) override;
    // Emulated stages (CMetalDeviceEmulatedStages.cpp): vertex, hull and geometry work as compute kernels that
    // write into buffers, the draws of what they produced, and the indirect-argument arena.
    bool DispatchPrimitives(unsigned vertexStart, unsigned vertexCount, Vodir3DBuffer* output,
                            unsigned outputOffset) override;
    bool DispatchInstancedPrimitives(unsigned vertexStart, unsigned vertexCount, unsigned instanceCount,
                                     unsigned baseInstance, Vodir3DBuffer* output, unsigned outputOffset) override;
    bool DispatchIndexedInstancedPrimitives(unsigned indexCount, Vodir3D::Index index, unsigned long indexOffset,
                                            unsigned instanceCount, int baseVertex, unsigned baseInstance,
                                            Vodir3DBuffer* output, unsigned outputOffset) override;
    bool DispatchIndexedInstancedIndirectPrimitives(Vodir3DBuffer& arguments, unsigned argumentOffset,
                                                    Vodir3D::Index index, unsigned long indexOffset,
                                                    Vodir3DBuffer* output, unsigned outputOffset,
                                                    unsigned threads) override;
    bool DispatchPatchInstancedPrimitives(unsigned vertexStart, unsigned vertexCount, unsigned instanceCount,
                                          unsigned baseInstance, Vodir3DBuffer& factors, unsigned factorOffset,
                                          Vodir3DBuffer* patchConstants, unsigned patchOffset, Vodir3DBuffer* output,
                                          unsigned outputOffset) override;
    bool DispatchPatchIndexedInstancedPrimitives(unsigned indexCount, Vodir3D::Index index, unsigned long indexOffset,
                                                 unsigned instanceCount, int baseVertex, unsigned baseInstance,
                                                 Vodir3DBuffer& factors, unsigned factorOffset,
                                                 Vodir3DBuffer* patchConstants, unsigned patchOffset,
                                                 Vodir3DBuffer* output, unsigned outputOffset) override;
    bool DrawPatchInstancedPrimitives(unsigned firstVertex, unsigned vertexCount, unsigned instanceCount,
                                      unsigned baseInstance, unsigned controlPoints, Vodir3DBuffer& factors,
                                      unsigned factorOffset) override;
    bool DrawPatchIndexedInstancedPrimitives(unsigned indexCount, Vodir3D::Index index, unsigned long indexOffset,
                                             unsigned instanceCount, int baseVertex, unsigned baseInstance,
                                             unsigned controlPoints, Vodir3DBuffer& factors,
                                             unsigned factorOffset) override;
    bool DispatchGSInstanced(Vodir3D::Index index, unsigned primitiveCount, unsigned vertexCount,
                             unsigned instanceCount, unsigned long indexOffset, int baseVertex,
                             Vodir3DBuffer* input, unsigned inputOffset, Vodir3DBuffer* output,
                             unsigned outputOffset, Vodir3DBuffer* counter, unsigned counterOffset) override;
    bool DispatchGSInstancedIndirect(Vodir3D::Index index, unsigned long indexOffset, Vodir3DBuffer& arguments,
                                     unsigned argumentOffset, Vodir3DBuffer& input, unsigned inputOffset,
                                     Vodir3DBuffer* output, unsigned outputOffset, Vodir3DBuffer* counter,
                                     unsigned counterOffset, unsigned threads) override;
    bool DrawPostGSInstanced(Vodir3D::Primitive primitive, unsigned vertexStart, unsigned vertexCount,
                             unsigned instanceCount, unsigned baseInstance) override;
    bool DrawPostGSInstancedIndirect(Vodir3D::Primitive primitive, Vodir3DBuffer& arguments,
                                     unsigned offset) override;
    void LayeredRenderTargetWorkaroundPostGSBlit() override;
    // Results come back through the two out-parameters, naming the arena buffer and the offset
    // within it, and not through the return value.
    void AllocateDrawInstancedIndirectArgumentBuffer(unsigned vertexCount, unsigned instanceCount,
                                                     unsigned vertexStart, unsigned baseInstance, Vodir3DBuffer** buffer,
                                                     unsigned* offset) override;
    // The source pair (buffer, sourceOffset) is the key of the draw allocation map, so asking
    // twice for the same source in one arena reuses the first conversion.
    void AllocateDrawIndirectArgumentBuffer(Vodir3DBuffer& source, unsigned sourceOffset, Vodir3DBuffer** buffer,
                                            unsigned* offset) override;
    void AllocateDispatchThreadgroupsArgumentBuffer(Vodir3DBuffer& source, unsigned sourceOffset,
                                                    Vodir3DBuffer** buffer, unsigned* offset) override;
    // The offset of `size` fresh bytes in the arena; a full arena is retired and one twice its size made.
    uint32_t AllocateIndirectArgumentBuffer(uint32_t size);
    // The end of a frame: the arena is filled from its start again and no conversion is remembered.
    void ResetIndirectArgumentAllocations();
    // Fetch this after AllocateIndirectArgumentBuffer: an allocation that does not fit replaces
    // the arena with a larger one, so a pointer taken earlier may name the retired buffer.
    CMetalBuffer* GetIndirectArgumentBuffer() const { return mIndirectArgumentBuffer.get(); }
    // Binds the vertex array's index buffer, the patch constants and the output for the compute key's
    // emulated-stage kernel, then prepares the dispatch and its stage-in region.
    bool PrepareForDispatchPrimitives(Vodir3D::Index index, unsigned long indexOffset, unsigned count,
                                      int baseVertex, unsigned instanceCount, unsigned baseInstance,
                                      Vodir3DBuffer* patchConstants, unsigned patchOffset, Vodir3DBuffer* output,
                                      unsigned outputOffset, uint32_t extraBuffers = 0,
                                      MetalStageEncoder encoder = MetalStageEncoder::Compute);
    bool PrepareForDispatchPrimitivesIndirect(Vodir3D::Index index, unsigned long indexOffset, CMetalBuffer& arguments,
                                              unsigned argumentOffset, Vodir3DBuffer* output, unsigned outputOffset,
                                              bool setStageIn, uint32_t extraBuffers = 0,
                                              MetalStageEncoder encoder = MetalStageEncoder::Compute);
    // Binds the compute key's shader, its arguments and its pipeline on `encoder` (a compute pass, or a stage
    // batch of a batched render pass); false when any is missing. `useVertexArray`: the shader pulls the bound
    // vertex array through stage-in; `extraBuffers`: buffer indices sent besides the ones the reflection uses.
    bool PrepareForDispatch(bool useVertexArray, uint32_t extraBuffers = 0,
                            MetalStageEncoder encoder = MetalStageEncoder::Compute);
    // Must run before GetDispatchEncoder for the same encoder value, since that accessor only
    // describes a finalised pass.
    bool FinalizeComputePass(MetalStageEncoder encoder = MetalStageEncoder::Compute);
    // The compute encoder behind `encoder` once the pass is finalised: the compute pass's, or a stage batch.
    IMetalComputeCommandEncoder* GetDispatchEncoder(MetalStageEncoder encoder);
    // Where emulated-stage work of `batched` goes: that stage batch with pass batching on, else a compute pass.
    MetalStageEncoder EmulatedStageEncoder(MetalStageEncoder batched) const
    {
        // With pass batching off, every argument maps to Compute, so emulated-stage work opens a
        // compute pass; with it on, the argument is returned unchanged. Example: a vertex-stage
        // batch value comes back as itself only while mUsePassBatching is true.
        return mUsePassBatching ? batched : MetalStageEncoder::Compute;
    }
    void ApplyComputePipelineShaderArguments(CMetalShader& shader, uint32_t extraBuffers,
                                             IMetalComputeCommandEncoder& encoder,
                                             MetalStageEncoder stageEncoder = MetalStageEncoder::Compute);
    // Buffer copies and fills by kernel, for offsets and sizes the blit encoder cannot take.
    bool PerformBufferToBufferComputeBlit(CMetalBuffer& source, uint64_t sourceOffset, uint64_t size,
                                          CMetalBuffer& destination, uint64_t destinationOffset);
    bool PerformBufferToBufferComputeBlit(const void* bytes, uint64_t size, bool fill, CMetalBuffer& destination,
                                          uint64_t destinationOffset);
    bool PrepareForDraw(bool& skip);
    bool SetShaderResources(CMetalShader& shader, MetalStageEncoder encoder);
    void ApplyRenderPipelineShaderArguments(CMetalShader& first, CMetalShader* fragment, uint32_t extraBuffers);
    // Makes the uniform-block entry of `table` the inline bytes of its block, sized for the reflection's
    // lists plus `extraWords`, and marks it to be sent.
    void SetTvnUniformsEntry(MetalArgumentTable& table, const CMetalReflection& reflection,
                             unsigned extraWords);
    void SetShaderStageBuffer(Vodir3D::ShaderType stage, CMetalBuffer& buffer, uint64_t offset, uint64_t size,
                              uint32_t index, uint32_t access, MetalStageEncoder encoder);
    void SetShaderStageBufferBinding(Vodir3D::ShaderType stage, CMetalBuffer& buffer, uint64_t offset,
                                     uint64_t size, uint32_t index, MetalStageEncoder encoder);
    void SetShaderStageTextureView(Vodir3D::ShaderType stage, CMetalResourceView& view, uint32_t index,
                                   uint32_t access, MetalStageEncoder encoder);
    bool ApplyShaderStageSamplers(Vodir3D::ShaderType stage, const CMetalReflection& reflection,
                                  MetalStageEncoder encoder);
    bool GenerateShaderTvnUniforms(Vodir3D::ShaderType stage, const CMetalReflection& reflection,
                                   MetalStageEncoder encoder);
    bool FinalizeShaderStageUnorderedAccessViews(Vodir3D::ShaderType stage, const CMetalReflection& reflection,
                                                 MetalStageEncoder encoder);
    bool FinalizeShaderStageConstantBuffers(CMetalShader& shader, MetalStageEncoder encoder);
    // Binds the vertex array's buffers; returns the Metal buffer indices it bound.
    uint32_t SetVertexArrayBuffers(Vodir3D::ShaderType stage, MetalStageEncoder encoder);
    // Static, so the index depends only on the stage and the encoder and never on the device's
    // bound state.
    static unsigned GetArgsArrayIndexForShaderType(Vodir3D::ShaderType stage, MetalStageEncoder encoder);
    const MetalStageBindings& GetStageBindings() const { return mStageBindings; }
    // The non-const overload lets callers change bindings in place; the const one serves readers
    // only.
    MetalStageBindings& GetStageBindings() { return mStageBindings; }

    // Presentation (CMetalDevicePresent.cpp).
    void SetBackbuffer(Vodir3D::Format format);
    bool SetDrawable() override;
    void BlitToDeviceBackbuffer(Vodir3DTexture& texture, bool flag, const NRectangleT<float>* source,
                                const NRectangleT<float>* destination) override;
    void BlitToDeviceBackbuffer(MTLTexture texture, Vodir3D::Format format, const NRectangleT<float>* destination);
    // The interface's Swap never waits; only the internal Swap(true) can.
    void Swap() override { Swap(false); }
    void Swap(bool wait);
    void WaitForMinimumPresentDuration();
    void SetMaxFramesPerSecond(unsigned fps) override;
    // Writes the same field as SetVSyncIntervalBase, without validating the value.
    void SetVSyncInterval(int interval) override { mVSyncInterval = interval; }
    // Ignores the flag: entering and leaving fullscreen both just mark the drawable size as
    // changed, and the atomic store makes the mark visible to another thread's load.
    void SetFullscreenState(bool) override { mDrawableSizeDirty.store(true); }
    bool SetFrameBufferSize(const NSizeT<float>& size) override;
    void SetBackBufferOffsetY(float y) override;
    void Show3DView() override;
    void Hide3DView() override;
    bool HasDrawable() const override;
    double GetMinimumPresentDuration() const { return mMinimumPresentDuration; }
    uint32_t GetPresentCount() const { return mPresentCount; }
    // The ids form a four-entry ring indexed modulo 4. Example: present index 5 reads slot 1, and
    // index 4 overwrites what index 0 stored. The ring starts as {1, 0, 0, 0}.
    uint64_t GetPresentCommandId(unsigned index) const { return mPresentCommandIds[index % 4]; }
    CMetalBackbufferTexture* GetBackbufferTexture() const { return mBackbufferTexture; }
    CMetalBackbufferTexture* GetPendingBackbufferTexture() const { return mPendingBackbufferTexture; }
    // The format is kept in 16 bits and cast back, so every backbuffer format value has to fit in
    // a uint16_t.
    Vodir3D::Format GetBackbufferFormat() const { return Vodir3D::Format(mBackbufferFormat); }
    Vodir3D::Format GetBackbufferStorageFormat() const { return Vodir3D::Format(mBackbufferStorageFormat); }
    static Vodir3D::Format BackbufferStorageFormat(Vodir3D::Format format);
    CVodirMetalView* GetMetalView() const { return mMetalView.get(); }
    CAMetalLayer GetMetalLayer() const { return mMetalLayer.get(); }
    MTLRenderPipelineState GetSwapBlitPipelineState() const { return mSwapBlitPipelineState.get(); }
    // Test hook: called where Swap waits for a frame's command buffer (the id waited for).
    void SetPresentWaitObserver(std::function<void(uint64_t)> observer) { mPresentWaitObserver = std::move(observer); }

    // The whole drawable, whatever the rectangle; false without one or outside the BGRA8 formats.
    bool GetImageOfContext(const NRectangleT<float>& rect, CImage& image) override;
    bool GetImageOfContextInternal(MTLTexture texture, const NRectangleT<float>& rect, CImage& image);
    // Always returns false and never writes the three out-parameters, so they keep whatever the
    // caller put in them.
    bool GetImageOfContextDrawBuffer(Vodir3D::Attachment, bool&, bool&, CImage&) override { return false; }
    // Opens the overlay pass over the drawable (or `target`); closed when there is no drawable.
    void PrepareForOverlayDraw() override;
    void PrepareForOverlayDrawToTexture(MTLTexture target, Vodir3D::Format format);
    bool IsOverlayPassOpen() const { return mOverlayPassOpen; }
    const MTLRenderPassDescriptor& GetOverlayPassDescriptor() const { return mOverlayPassDescriptor; }
    // Any stored format can be a target: the sample count alone decides.
    bool HasRenderbufferSupport(Vodir3D::Format format, unsigned sampleCount) override;
    // An empty body: no break is raised on this backend.
    void BreakInDebugger() override {}
    float GetDepthBiasEpsilon(Vodir3D::Format format) override;

    // GPU copies between textures (CMetalDeviceCopy.cpp). The resolve covers whole levels.
    bool ResolveTextureToTexture(Vodir3DTexture& source, uint32_t sourceLevel, uint32_t sourceSlice,
                                 Vodir3DTexture& destination, uint32_t destinationLevel, uint32_t destinationSlice,
                                 uint32_t width, uint32_t height);
    bool DrawTextureToTexture(Vodir3DTexture& source, Vodir3DTexture& destination, uint32_t destinationSubresource,
                              Vodir3D::CopyDrawShaderMode mode);
    // GPU copy of a buffer region (at `bufferOffset` in the buffer's current instance) into a texture region;
    // depth and stencil of a depth-stencil target go in two blits. The blit pass stays open.
    void UnpackBufferToTexture(uint64_t bytesPerRow, uint64_t bytesPerImage, uint64_t bufferOffset, uint32_t slice,
                               uint32_t level, const MTLOrigin& origin, const MTLSize& size,
                               CMetalDeviceBuffer& buffer, CMetalTexture& texture);
    bool DrawTextureToTextureScaled(Vodir3DTexture& source, Vodir3DTexture& destination,
                                    const CVodirVector3<unsigned>& sourceOrigin,
                                    const CVodirVector3<unsigned>& destinationOrigin,
                                    const CVodirVector3<unsigned>& sourceSize,
                                    const CVodirVector3<unsigned>& destinationSize, uint32_t sourceSubresource,
                                    uint32_t destinationSubresource, bool linear);
    // DepthToColour and ColourToDepth each get their own key, and every other mode gets the plain
    // blit key. All three unique_ptrs are dereferenced without a check, so they must exist before
    // any copy asks for a key.
    const CMetalRenderPipelineKey& GetCopyPipelineKey(Vodir3D::CopyDrawShaderMode mode) const
    {
        return mode == Vodir3D::CopyDrawShaderMode::DepthToColour   ? *mDepthToColourPipelineKey
               : mode == Vodir3D::CopyDrawShaderMode::ColourToDepth ? *mColourToDepthPipelineKey
                                                                    : *mBlitPipelineKey;
    }
    // Dereferences without a check as well, so the sub-rectangle blit key must already be made.
    const CMetalRenderPipelineKey& GetScaledCopyPipelineKey() const { return *mBlitSubrectPipelineKey; }
    void PushDebugGroup(const char* name) override;
    void PopDebugGroup() override;
    void InsertEventMarker(const char* name) override;
    // Always 0.0; no GPU frame time is measured here.
    double GetGPUFrameTime() const override { return 0.0; }
    // The background queue's work: queued tasks and those still waiting for others; 0 before it started.
    unsigned GetNumPendingShaderCompilations() const override;
    unsigned GetNumActiveBackgroundWorkerThreads() const override;
    // Four workers for high-rate background work, one otherwise.
    void SetHighRateBackgroundWork(bool high) override;

    // Inspection of the pass and binding state.
    const MTLRenderPassDescriptor& GetRenderPassDescriptor() const { return mRenderPassDescriptor; }
    MTLRenderPassDescriptor& GetRenderPassDescriptorForUpdate() { return mRenderPassDescriptor; }
    // Both keys are dereferenced unchecked and handed out for in-place change; edits show up in
    // the next pipeline built from them.
    CMetalRenderPipelineKey& GetRenderPipelineKey() { return *mRenderPipelineKey; }
    CMetalComputePipelineKey& GetComputePipelineKey() { return *mComputePipelineKey; }
    // The word starts with every bit set, so any test of a dirty bit is true until ClearDirtyState
    // runs. SetDirtyState only ORs bits in: after a clear, SetDirtyState(0x4) and then
    // SetDirtyState(0x1) leave 0x5. Nothing clears single bits; ClearDirtyState drops them all at
    // once.
    uint32_t GetDirtyState() const { return mDirtyState; }
    void SetDirtyState(uint32_t bits) { mDirtyState |= bits; }
    void ClearDirtyState() { mDirtyState = 0; }
    const std::vector<Vodir3D::Viewport>& GetViewports() const { return mViewports; }
    const std::vector<Vodir3D::Rect>& GetScissorRects() const { return mScissorRects; }
    uint32_t GetScissorRectCount() const { return mScissorRectCount; }
    uint32_t GetPendingClearAttachments() const { return mPendingClearAttachments; }
    uint64_t GetRenderTargetWidth() const { return mRenderTargetWidth; }
    uint64_t GetRenderTargetHeight() const { return mRenderTargetHeight; }
    // Eight colour slots; an index of 8 or more returns null rather than reading past
    // mColorTargets.
    CMetalResourceView* GetColorTarget(unsigned index) const { return index < 8 ? mColorTargets[index] : nullptr; }
    CMetalResourceView* GetDepthStencilTarget() const { return mDepthStencilTarget; }
    uint32_t GetRenderTargetLayerCount() const { return mRenderTargetLayerCount; }
    // Slot 1 holds the multisampled dummy target and slot 0 the single-sampled one, so the two
    // kinds never share a texture.
    MTLTexture GetDummyRenderTarget(bool multisample) const { return mDummyRenderTargets[multisample ? 1 : 0].get(); }
    bool IsAttachmentlessPass() const { return mAttachmentlessPass; }
    // The first workaround word, with the process-wide override applied.
    // Bugs 0 to 63 are the first workaround word, 64 to 127 the second; the process override applies.
    bool HasDriverBug(unsigned bit) const { return Vodir3DDeviceInfo::HasDriverBug(mDriverWorkarounds, bit); }
    void SetDriverBug(unsigned bit, bool on);
    // Reads entry 59 of the base's capability bits.
    bool HasNativeLayeredRendering() const { return GetCapBits()[59]; }
    CMetalCaptureManager* GetCaptureManager() const { return mCaptureManager.get(); }
    // The bound of 7 matches mBlitShaders; indices outside it return null.
    CMetalShader* GetBlitShader(unsigned index) const { return index < 7 ? mBlitShaders[index].get() : nullptr; }
    CMetalShader* GetLayeredBlitShader(bool uintComponents, Vodir3D::ResourceType type) const;
    CMetalShader* GetComputeHelperShader(unsigned slot) const
    {
        // Slots are 1-based: slot 3 returns mComputeHelpers[2], while slot 0 or any slot above 5
        // returns null. A caller that passes 0 meaning "none" gets no shader.
        return slot >= 1 && slot <= 5 ? mComputeHelpers[slot - 1].get() : nullptr;
    }
    const MTLRenderPassDescriptor& GetResolvePassDescriptor() const { return mResolvePassDescriptor; }
    const MTLRenderPassDescriptor& GetBlitPassDescriptor() const { return mBlitPassDescriptor; }
    MTLRenderPipelineDescriptor& GetSwapBlitPipelineDescriptor() { return mSwapBlitPipelineDescriptor; }

  protected:
    void SetBlendStateImpl(Vodir3DBlendState* state) override;
    void SetRasterizerStateImpl(Vodir3DRasterizerState* state) override;
    void SetDepthStencilStateImpl(Vodir3DDepthStencilState* state, unsigned stencilReference, float, float) override;
    void SetSpecConstantImpl(const std::string& name, Vodir3D::SpecConstantType type, const void* value) override;
    // Same write as SetVSyncInterval, but not virtual, so derived code can set the field without
    // going through an override.
    void SetVSyncIntervalBase(int interval) { mVSyncInterval = interval; }

  private:
    // Gives the backbuffer texture class access to every private member below, including the
    // pointers the device keeps to it.
    friend class CMetalBackbufferTexture;
    void RecordCopyAccess(CMetalTexture& texture, uint32_t flags, uint32_t tag);
    uint32_t CopySampleCount(const Vodir3DTexture& texture) const;
    void FinishCopyDraw();
    void FinishDispatch();
    bool BindEmulatedStageIndices(CMetalShader& shader, Vodir3D::Index index, unsigned long indexOffset,
                                  uint32_t& extraBuffers, MetalStageEncoder encoder);
    void DispatchOverThreads(uint64_t threads, uint64_t instances, unsigned groupWidth, MetalStageEncoder encoder);
    using IndirectArgumentAllocations = std::map<std::pair<const Vodir3DBuffer*, unsigned>, uint32_t>;
    // The arena copy of a source's arguments, converted once per arena by `helper`.
    void AllocateConvertedArguments(IndirectArgumentAllocations& allocations, uint32_t size, unsigned helper,
                                    Vodir3DBuffer& source, unsigned sourceOffset, Vodir3DBuffer** buffer,
                                    unsigned* offset);
    bool RunArgumentKernel(unsigned helper, CMetalBuffer* source, unsigned sourceOffset, uint32_t arenaOffset,
                           const uint32_t* bytes);
    void ReleaseRetiredArgumentBuffers();
    bool PerformBufferToBufferComputeBlitInternal(uint64_t size, const void* bytes, bool fill);
    void CreateSwapBlitObjects();
    void CreateFillDepthObjects();
    void CreateFillColorObjects();
    void CreateResetIndirectArgsObjects();
    void CreateLayeredBlitObjects();
    void DeleteSwapBlitObjects();
    void DeleteLayeredBlitObjects();
    // The source string is taken by value, so callers can move a built string in without a copy.
    std::unique_ptr<CMetalShader> MakeBuiltinShader(Vodir3D::ShaderType stage, const char* entry, std::string source,
                                                    uint32_t librarySource = 0);
    CAMetalDrawable AcquireDrawable();
    void WaitForPresentId(unsigned index);
    bool DrawFrame(bool indexed);
    void PerformDraw(const std::function<void(IMetalRenderCommandEncoder&)>& issue);
    // A fan, expanded into `list`, drawn as an indexed triangle list from a buffer of its own.
    bool DrawFanList(const CMetalFanIndices::List& list, unsigned instanceCount, int baseVertex,
                     unsigned firstInstance);
    // blendState may be pointed at an object that temporary owns; that pointer is only good while
    // temporary is alive, so the caller has to keep temporary in scope for as long as it uses
    // blendState.
    MTLRenderPassColorAttachmentDescriptor* PerformLastChanceAttachmentReplacement(
        CMetalShader* fragment, MTLRenderPassColorAttachmentDescriptor& saved, uint32_t& sampleCount,
        Vodir3D::Format& colorFormat, Vodir3DBlendState*& blendState,
        std::unique_ptr<Vodir3DBlendState>& temporary);
    void ReportBufferRead(CMetalBuffer& buffer, uint32_t tag);
    void WriteTvnUniformSizes(Vodir3D::ShaderType stage, const CMetalReflection& reflection, uint32_t* block);
    void InitCaps();
    void FillSampleCountTable();
    void InitializeOneTimeObjects();
    void DestroyOneTimeObjects();
    uint64_t ComputeBudget() const;

    MTLDevice mMetalDevice; // retained
    NMutex mContextMutex{3000};
    // Declared mutable so that const members, such as the pending-compilation count, can lock it.
    mutable NMutex mBackgroundQueueMutex{3000};
    std::unique_ptr<CBackgroundWorkQueue> mBackgroundQueue;
    std::unique_ptr<CMetalRenderPipelineCache> mRenderPipelineCache;
    std::unique_ptr<CMetalComputePipelineCache> mComputePipelineCache;

    // These flags, like mVRAMBudgetLimit, mVRAMBudgetReserve and mPresentWithCommandBuffer below,
    // have no default initialiser, so the constructor must assign each one before anything reads
    // it.
    bool mUseCoalescedClears;
    bool mAsyncPipelineStateCreation;
    bool mAsyncShaderCreation;
    bool mAllResourcesUntracked;
    bool mDisableLazyBufferBinding;
    bool mUsePassBatching;
    uint32_t mCleanupBindingThreshold;
    bool mCleanupBindings;
    bool mUseDeviceBufferPools;
    uint64_t mMaxBufferBlitAsComputeBlitSize;
    bool mUseErrorBasedPresentTiming;

    int32_t mVSyncInterval = 0;
    double mMinimumPresentDuration = 0.0;

    MTLRenderPassDescriptor mClearPassDescriptor;
    MTLRenderPassDescriptor mClearDepthStencilPassDescriptor;
    MTLRenderPassDescriptor mResolvePassDescriptor;
    MTLRenderPassDescriptor mBlitPassDescriptor;
    MTLRenderPassDescriptor mScaledBlitPassDescriptor;
    MTLRenderPassDescriptor mRenderPassDescriptor;
    MTLRenderPassDescriptor mOverlayPassDescriptor;
    // Seven entries, the bound GetBlitShader checks.
    std::unique_ptr<CMetalShader> mBlitShaders[7];
    MTLRenderPipelineDescriptor mSwapBlitPipelineDescriptor;
    MTLStrong<MTLRenderPipelineState> mSwapBlitPipelineState;
    uint16_t mBackbufferFormat = 0;
    uint16_t mBackbufferStorageFormat = 0;
    std::unique_ptr<CMetalRenderPipelineKey> mBlitPipelineKey;
    std::unique_ptr<CMetalRenderPipelineKey> mBlitSubrectPipelineKey;
    std::unique_ptr<CMetalRenderPipelineKey> mDepthToColourPipelineKey;
    std::unique_ptr<CMetalRenderPipelineKey> mColourToDepthPipelineKey;
    std::unique_ptr<CMetalComputePipelineKey> mComputePipelineKey;
    std::unique_ptr<CMetalRenderPipelineKey> mRenderPipelineKey;
    // All eight slots start null: no target is bound until SetRenderPipelineRenderTargets runs.
    CMetalResourceView* mColorTargets[8] = {};
    CMetalResourceView* mDepthStencilTarget = nullptr;
    uint32_t mPendingClearAttachments = 0;
    uint32_t mRenderTargetLayerCount = 1;
    float mBlendColor[4] = {};
    uint32_t mScissorRectCount = 0;
    MetalStageBindings mStageBindings;
    std::unique_ptr<CMetalShader> mFillDepthShader;
    MTLStrong<MTLDepthStencilState> mDepthStencilFillState;
    MTLStrong<MTLDepthStencilState> mDepthFillState;
    MTLStrong<MTLDepthStencilState> mStencilFillState;
    std::unique_ptr<CMetalRenderPipelineKey> mFillDepthPipelineKey;
    std::unique_ptr<CMetalShader> mFillColorVertexShader;
    std::unique_ptr<CMetalShader> mFillColorFragmentShader;
    std::unique_ptr<CMetalRenderPipelineKey> mFillColorPipelineKey;
    std::unique_ptr<CMetalRenderPipelineKey> mOverlayPipelineKey;
    MTLStrong<MTLTexture> mDummyRenderTargets[2];
    // Indexed by helper slot minus one; see GetComputeHelperShader.
    std::unique_ptr<CMetalShader> mComputeHelpers[5];
    std::unique_ptr<CMetalShader> mLayeredBlitShaders[2][12];
    // The indirect-argument arena, the conversions already written into it, and arenas the GPU may still
    // read (freed once their command buffer has completed).
    std::unique_ptr<CMetalBuffer> mIndirectArgumentBuffer;
    uint32_t mIndirectArgumentOffset = 0;
    // Draw and dispatch conversions are kept in separate maps keyed by (source buffer address,
    // source offset), so one source used both ways gets two arena copies. Example: drawing twice
    // from buffer B at offset 16 in one frame converts once and returns the same arena offset both
    // times.
    IndirectArgumentAllocations mDrawIndirectArgumentAllocations;
    IndirectArgumentAllocations mDispatchIndirectArgumentAllocations;
    std::vector<std::pair<uint64_t, std::unique_ptr<CMetalBuffer>>> mRetiredArgumentBuffers;
    std::unique_ptr<CMetalCaptureManager> mCaptureManager;

    std::shared_ptr<CVodirMetalView> mMetalView;
    MTLStrong<CAMetalLayer> mMetalLayer;
    CMetalBackbufferTexture* mBackbufferTexture = nullptr;
    CMetalBackbufferTexture* mPendingBackbufferTexture = nullptr;
    std::function<void(uint64_t)> mPresentWaitObserver;
    bool mOverlayPassOpen = false;
    // Each vector starts with one zeroed entry, so element 0 exists before any viewport or scissor
    // has been set.
    std::vector<Vodir3D::Viewport> mViewports{Vodir3D::Viewport{0, 0, 0, 0, 0, 0}};
    std::vector<Vodir3D::Rect> mScissorRects{Vodir3D::Rect{}};
    uint64_t mRenderTargetWidth = ~uint64_t(0);
    uint64_t mRenderTargetHeight = ~uint64_t(0);
    uint32_t mPrimitiveTypeMetal = 3;
    // Every bit is set at construction, so the first draw or dispatch finds all state dirty.
    uint32_t mDirtyState = ~0u;
    bool mAttachmentlessPass = false;
    // Starts true, so the drawable size counts as changed before any fullscreen toggle.
    std::atomic<bool> mDrawableSizeDirty{true};

    // Members are destroyed in reverse order of declaration. Unless the destructor body releases
    // things earlier, the command queue goes away after the pools and memory tallies declared
    // below it, and before the pipeline caches, argument arenas and pass descriptors above it, so
    // moving this line changes teardown order.
    std::unique_ptr<CMetalCommandQueue> mCommandQueue;

    std::atomic<uint8_t> mPresentFrameStarted{0};
    NSemaphore mPresentSemaphore{0};

    uint64_t mMaxPooledBufferSize = 0;
    std::vector<CBinDescription> mBufferPoolBins;
    NMutex mBufferPoolMutex{3000};
    // Two maps, one per value of the mappable flag GetBufferPool takes, so the same resource
    // options can have both a mappable and an unmappable pool. Each pool is made on first request.
    std::map<NSUInteger, std::unique_ptr<CMetalBufferPool>> mBufferPools;
    std::map<NSUInteger, std::unique_ptr<CMetalBufferPool>> mMappableBufferPools;

    MetalMemoryTallies mMemory;
    uint64_t mGPUMemorySize = 0;
    uint64_t mVRAMBudget = 0;
    uint64_t mVRAMBudgetLimit;
    uint64_t mVRAMBudgetReserve;

    double mNextPresentTime = 0.0;
    double mPresentSleep = 0.0;
    double mPresentErrors[3] = {};
    uint64_t mPresentErrorIndex = 0;
    // Read through GetPresentCommandId as a four-slot ring indexed modulo 4.
    uint64_t mPresentCommandIds[4] = {1, 0, 0, 0};
    uint32_t mPresentCount = 0;
    bool mPresentWithCommandBuffer;
};
