/*
 * Implements the command-encoder interface around one Metal command buffer and at most one open
 * encoder at a time, which may be a render, compute or blit encoder, and passes each call to
 * whichever of them it targets. mKind records the current encoding state and mEncoder holds the
 * open encoder untyped. The private Render, Compute and Blit helpers view that single handle as
 * the type a call needs. Metal needs a fixed order: a command buffer is assigned, an encoder is
 * begun on it, state and work calls follow, and the encoder is ended before another is begun or
 * the buffer is committed. mPipelineValid starts false and is reported by IsPipelineValid.
 */
#pragma once

#include "Metal/IMetalCommandEncoder.h"
#include "MTLCommandEncoder.h"

// Only a reference to the device is kept, so a declaration is enough here.
class CMetalDevice;

// Sends every call to Metal at once, on the calling thread. Draws and dispatches are dropped while the last
// pipeline state set (render or compute) is null.
class CMetalImmediateCommandEncoder final : public IMetalCommandBufferEncoder
{
  public:
    // Keeps a reference to the device, so the device must outlive this encoder.
    explicit CMetalImmediateCommandEncoder(const CMetalDevice& device);
    ~CMetalImmediateCommandEncoder() override;
    // Copying is deleted; a copy would hold the same encoder and command buffer handles as the
    // original, and both could encode into them.
    CMetalImmediateCommandEncoder(const CMetalImmediateCommandEncoder&) = delete;
    CMetalImmediateCommandEncoder& operator=(const CMetalImmediateCommandEncoder&) = delete;

    // Starts at kStateNoBuffer and tells callers which group of calls below fits the current
    // state.
    EncodingState GetEncodingState() const override { return mKind; }
    // Starts false, so a caller can check it before drawing or dispatching.
    bool IsPipelineValid() const { return mPipelineValid; }
    // Hands out the buffer that mCommandBuffer holds as a plain handle; mCommandBuffer keeps the
    // strong reference.
    MTLCommandBuffer GetCommandBuffer() const { return mCommandBuffer; }

    // The encoder debug variants act on the open encoder and the buffer variants act on the
    // command buffer, so each push must be popped on the target it was pushed on, and Metal needs
    // encoder groups balanced before EndEncoding.
    void SetLabel(const std::string& label) override;
    void EndEncoding() override;
    void InsertDebugSignpost(const std::string& label) override;
    void PushDebugGroupToEncoder(const std::string& label) override;
    void PopDebugGroupFromEncoder() override;
    void PushDebugGroupToBuffer(const std::string& label) override;
    void PopDebugGroupFromBuffer() override;
    // Render state and draw calls are accepted by Metal only on a render encoder, so they belong
    // between BeginRenderEncoder and EndEncoding.
    void SetRenderPipelineState(MTLRenderPipelineState state) override;
    void SetRenderPipelineState(CMetalFutureRenderPipelineState* state) override;
    // Metal copies the bytes into the command stream at call time, so the caller's memory can be
    // reused right away; Metal limits this path to small data of up to 4 KB.
    void SetVertexBytes(const void* bytes, NSUInteger length, NSUInteger index) override;
    void SetVertexBuffer(MTLBuffer buffer, NSUInteger offset, NSUInteger index) override;
    // Changes only the offset of the buffer already bound at this index, so a buffer must have
    // been set there first.
    void SetVertexBufferOffset(NSUInteger offset, NSUInteger index) override;
    // The buffers and offsets arrays each hold range.length entries, bound from slot
    // range.location onward; for example, range {2, 3} fills slots 2, 3 and 4.
    void SetVertexBuffers(const MTLBuffer* buffers, const NSUInteger* offsets, NSRange range) override;
    void SetVertexTexture(MTLTexture texture, NSUInteger index) override;
    void SetVertexTextures(const MTLTexture* textures, NSRange range) override;
    void SetVertexSamplerState(MTLSamplerState sampler, NSUInteger index) override;
    void SetVertexSamplerStates(const MTLSamplerState* samplers, NSRange range) override;
    // The clamps limit the levels of detail the sampler may use and override the sampler's own
    // clamps for this binding.
    void SetVertexSamplerState(MTLSamplerState sampler, float lodMinClamp, float lodMaxClamp,
                               NSUInteger index) override;
    void SetVertexSamplerStates(const MTLSamplerState* samplers, const float* lodMinClamps,
                                const float* lodMaxClamps, NSRange range) override;
    // Rasterizer state such as viewport, winding, culling, depth and scissor holds for every later
    // draw in the pass until it is changed.
    void SetViewport(MTLViewport viewport) override;
    // count entries are read from the array.
    void SetViewports(const MTLViewport* viewports, NSUInteger count) override;
    void SetFrontFacingWinding(MTLWinding winding) override;
    void SetCullMode(MTLCullMode mode) override;
    void SetDepthClipMode(MTLDepthClipMode mode) override;
    // The depth offset is the constant bias plus slopeScale times the polygon's depth slope,
    // limited by clamp.
    void SetDepthBias(float bias, float slopeScale, float clamp) override;
    void SetScissorRect(MTLScissorRect rect) override;
    void SetScissorRects(const MTLScissorRect* rects, NSUInteger count) override;
    void SetTriangleFillMode(MTLTriangleFillMode mode) override;
    // Fragment bindings follow the same rules as the vertex binding calls above, for the fragment
    // stage's argument table.
    void SetFragmentBytes(const void* bytes, NSUInteger length, NSUInteger index) override;
    void SetFragmentBuffer(MTLBuffer buffer, NSUInteger offset, NSUInteger index) override;
    void SetFragmentBufferOffset(NSUInteger offset, NSUInteger index) override;
    void SetFragmentBuffers(const MTLBuffer* buffers, const NSUInteger* offsets, NSRange range) override;
    void SetFragmentTexture(MTLTexture texture, NSUInteger index) override;
    void SetFragmentTextures(const MTLTexture* textures, NSRange range) override;
    void SetFragmentSamplerState(MTLSamplerState sampler, NSUInteger index) override;
    void SetFragmentSamplerStates(const MTLSamplerState* samplers, NSRange range) override;
    void SetFragmentSamplerState(MTLSamplerState sampler, float lodMinClamp, float lodMaxClamp,
                                 NSUInteger index) override;
    void SetFragmentSamplerStates(const MTLSamplerState* samplers, const float* lodMinClamps,
                                  const float* lodMaxClamps, NSRange range) override;
    void SetBlendColor(float red, float green, float blue, float alpha) override;
    void SetDepthStencilState(MTLDepthStencilState state) override;
    void SetStencilReferenceValue(uint32_t value) override;
    // Sets separate reference values for front-facing and back-facing primitives; the one-argument
    // form gives both faces the same value.
    void SetStencilReferenceValue(uint32_t front, uint32_t back) override;
    // offset is a byte offset into the visibility result buffer of the current render pass.
    void SetVisibilityResultMode(MTLVisibilityResultMode mode, NSUInteger offset) override;
    // Each of these store-action calls settles a store action that the pass left undecided, so it
    // applies only to an attachment that was begun with MTLStoreActionUnknown.
    void SetColorStoreAction(MTLStoreAction action, NSUInteger colorAttachmentIndex) override;
    void SetDepthStoreAction(MTLStoreAction action) override;
    void SetStencilStoreAction(MTLStoreAction action) override;
    // Overloads without instanceCount draw one instance, and overloads without baseInstance start
    // instance numbering at 0.
    void DrawPrimitives(MTLPrimitiveType type, NSUInteger vertexStart, NSUInteger vertexCount,
                        NSUInteger instanceCount) override;
    void DrawPrimitives(MTLPrimitiveType type, NSUInteger vertexStart, NSUInteger vertexCount) override;
    void DrawIndexedPrimitives(MTLPrimitiveType type, NSUInteger indexCount, MTLIndexType indexType,
                               MTLBuffer indexBuffer, NSUInteger indexBufferOffset,
                               NSUInteger instanceCount) override;
    void DrawIndexedPrimitives(MTLPrimitiveType type, NSUInteger indexCount, MTLIndexType indexType,
                               MTLBuffer indexBuffer, NSUInteger indexBufferOffset) override;
    void DrawPrimitives(MTLPrimitiveType type, NSUInteger vertexStart, NSUInteger vertexCount,
                        NSUInteger instanceCount, NSUInteger baseInstance) override;
    // baseVertex is signed and is added to each index read from the buffer; for example, index 5
    // with baseVertex -2 fetches vertex 3.
    void DrawIndexedPrimitives(MTLPrimitiveType type, NSUInteger indexCount, MTLIndexType indexType,
                               MTLBuffer indexBuffer, NSUInteger indexBufferOffset, NSUInteger instanceCount,
                               NSInteger baseVertex, NSUInteger baseInstance) override;
    // The GPU reads the draw arguments from indirectBuffer at indirectBufferOffset, so the CPU
    // never needs to know the counts.
    void DrawIndirectPrimitives(MTLPrimitiveType type, MTLBuffer indirectBuffer,
                                NSUInteger indirectBufferOffset) override;
    void DrawIndexedIndirectPrimitives(MTLPrimitiveType type, MTLIndexType indexType, MTLBuffer indexBuffer,
                                       NSUInteger indexBufferOffset, MTLBuffer indirectBuffer,
                                       NSUInteger indirectBufferOffset) override;
    // Makes texture writes by earlier draws in this pass visible to later draws.
    void TextureBarrier() override;
    // UpdateFence signals the fence after the given stages finish, and WaitForFence holds the
    // given stages until the fence is signalled.
    void UpdateFence(MTLFence fence, MTLRenderStages stages) override;
    void WaitForFence(MTLFence fence, MTLRenderStages stages) override;
    void SetTessellationFactorBuffer(MTLBuffer buffer, NSUInteger offset, NSUInteger instanceStride) override;
    void SetTessellationFactorScale(float scale) override;
    // Patch draws use the tessellation factor buffer and scale set by the two calls above.
    void DrawPatches(NSUInteger controlPoints, NSUInteger patchStart, NSUInteger patchCount,
                     MTLBuffer patchIndexBuffer, NSUInteger patchIndexBufferOffset, NSUInteger instanceCount,
                     NSUInteger baseInstance) override;
    void DrawIndirectPatches(NSUInteger controlPoints, MTLBuffer patchIndexBuffer,
                             NSUInteger patchIndexBufferOffset, MTLBuffer indirectBuffer,
                             NSUInteger indirectBufferOffset) override;
    void DrawIndexedPatches(NSUInteger controlPoints, NSUInteger patchStart, NSUInteger patchCount,
                            MTLBuffer patchIndexBuffer, NSUInteger patchIndexBufferOffset,
                            MTLBuffer controlPointIndexBuffer, NSUInteger controlPointIndexBufferOffset,
                            NSUInteger instanceCount, NSUInteger baseInstance) override;
    void DrawIndexedIndirectPatches(NSUInteger controlPoints, MTLBuffer patchIndexBuffer,
                                    NSUInteger patchIndexBufferOffset, MTLBuffer controlPointIndexBuffer,
                                    NSUInteger controlPointIndexBufferOffset, MTLBuffer indirectBuffer,
                                    NSUInteger indirectBufferOffset) override;
    // Compute calls from here through DispatchThreads need an open compute encoder, and their
    // binding overloads follow the same slot and range rules as the vertex calls.
    void SetComputePipelineState(MTLComputePipelineState state) override;
    void SetComputePipelineState(CMetalFutureComputePipelineState* state) override;
    void SetBytes(const void* bytes, NSUInteger length, NSUInteger index) override;
    void SetBuffer(MTLBuffer buffer, NSUInteger offset, NSUInteger index) override;
    void SetBufferOffset(NSUInteger offset, NSUInteger index) override;
    void SetBuffers(const MTLBuffer* buffers, const NSUInteger* offsets, NSRange range) override;
    void SetTexture(MTLTexture texture, NSUInteger index) override;
    void SetTextures(const MTLTexture* textures, NSRange range) override;
    void SetSamplerState(MTLSamplerState sampler, NSUInteger index) override;
    void SetSamplerStates(const MTLSamplerState* samplers, NSRange range) override;
    void SetSamplerState(MTLSamplerState sampler, float lodMinClamp, float lodMaxClamp,
                         NSUInteger index) override;
    void SetSamplerStates(const MTLSamplerState* samplers, const float* lodMinClamps,
                          const float* lodMaxClamps, NSRange range) override;
    // Reserves threadgroup memory for the kernel argument at index; Metal needs length to be a
    // multiple of 16 bytes.
    void SetThreadgroupMemoryLength(NSUInteger length, NSUInteger index) override;
    void SetStageInRegion(MTLRegion region) override;
    void SetStageInRegionWithIndirectBuffer(MTLBuffer buffer, NSUInteger indirectBufferOffset) override;
    // Counts whole threadgroups, so covering 100 threads with groups of 32 takes 4 groups, or 128
    // threads, and the kernel must skip the last 28.
    void DispatchThreadgroups(MTLSize threadgroupsPerGrid, MTLSize threadsPerThreadgroup) override;
    void DispatchThreadgroupsWithIndirectBuffer(MTLBuffer buffer, NSUInteger indirectBufferOffset,
                                                MTLSize threadsPerThreadgroup) override;
    void ComputeUpdateFence(MTLFence fence) override;
    void ComputeWaitForFence(MTLFence fence) override;
    // Counts threads rather than groups, so 100 threads with groups of 32 runs exactly 100; this
    // needs a device that supports non-uniform threadgroup sizes.
    void DispatchThreads(MTLSize threadsPerGrid, MTLSize threadsPerThreadgroup) override;
    // Blit calls from here through BlitWaitForFence need an open blit encoder. Synchronizing makes
    // GPU writes to a managed resource readable by the CPU once the command buffer completes.
    void SynchronizeResource(MTLTexture texture) override;
    void SynchronizeTexture(MTLTexture texture, NSUInteger slice, NSUInteger level) override;
    void CopyFromTextureToTexture(MTLTexture source, NSUInteger sourceSlice, NSUInteger sourceLevel,
                                  MTLOrigin sourceOrigin, MTLSize sourceSize, MTLTexture destination,
                                  NSUInteger destinationSlice, NSUInteger destinationLevel,
                                  MTLOrigin destinationOrigin) override;
    // The two strides give the source layout; for example, a 64-pixel-wide RGBA8 row needs at
    // least 256 bytes per row.
    void CopyFromBufferToTexture(MTLBuffer source, NSUInteger sourceOffset, NSUInteger sourceBytesPerRow,
                                 NSUInteger sourceBytesPerImage, MTLSize sourceSize, MTLTexture destination,
                                 NSUInteger destinationSlice, NSUInteger destinationLevel,
                                 MTLOrigin destinationOrigin) override;
    void CopyFromBufferToTexture(MTLBuffer source, NSUInteger sourceOffset, NSUInteger sourceBytesPerRow,
                                 NSUInteger sourceBytesPerImage, MTLSize sourceSize, MTLTexture destination,
                                 NSUInteger destinationSlice, NSUInteger destinationLevel,
                                 MTLOrigin destinationOrigin, MTLBlitOption options) override;
    void CopyFromTextureToBuffer(MTLTexture source, NSUInteger sourceSlice, NSUInteger sourceLevel,
                                 MTLOrigin sourceOrigin, MTLSize sourceSize, MTLBuffer destination,
                                 NSUInteger destinationOffset, NSUInteger destinationBytesPerRow,
                                 NSUInteger destinationBytesPerImage) override;
    void CopyFromTextureToBuffer(MTLTexture source, NSUInteger sourceSlice, NSUInteger sourceLevel,
                                 MTLOrigin sourceOrigin, MTLSize sourceSize, MTLBuffer destination,
                                 NSUInteger destinationOffset, NSUInteger destinationBytesPerRow,
                                 NSUInteger destinationBytesPerImage, MTLBlitOption options) override;
    void GenerateMipmapsForTexture(MTLTexture texture) override;
    // Sets each byte in range to value; for example, range {16, 64} fills bytes 16 through 79.
    void FillBuffer(MTLBuffer buffer, NSRange range, uint8_t value) override;
    void CopyFromBufferToBuffer(MTLBuffer source, NSUInteger sourceOffset, MTLBuffer destination,
                                NSUInteger destinationOffset, NSUInteger size) override;
    void BlitUpdateFence(MTLFence fence) override;
    void BlitWaitForFence(MTLFence fence) override;
    // Completed and scheduled handlers and drawable presents must be added before
    // CommitCommandBuffer, and WaitUntilCompleted blocks the calling thread until a committed
    // buffer finishes.
    void AssignCommandBuffer(MTLCommandBuffer buffer) override;
    void CommitCommandBuffer() override;
    // Metal allows one open encoder per command buffer, so the previous encoder must be ended
    // before a new one is begun.
    IMetalRenderCommandEncoder* BeginRenderEncoder(const MTLRenderPassDescriptor& descriptor) override;
    IMetalComputeCommandEncoder* BeginComputeEncoder(bool concurrent) override;
    IMetalBlitCommandEncoder* BeginBlitEncoder() override;
    void AddCompletedHandler(MTLCommandBuffer::Handler handler) override;
    void AddScheduledHandler(MTLCommandBuffer::Handler handler) override;
    void PresentDrawable(CAMetalDrawable drawable) override;
    void PresentDrawableAfterMinimumDuration(CAMetalDrawable drawable, double seconds) override;
    void WaitUntilCompleted() override;
    void EncodeAndDiscardBatch(CMetalCommandBatch* batch) override;

  private:
    // Each helper views the one mEncoder as a single encoder type without checking mKind, so a
    // caller must use the helper that matches the open encoder.
    MTLRenderCommandEncoder Render() const { return MTLRenderCommandEncoder(mEncoder.get()); }
    MTLComputeCommandEncoder Compute() const { return MTLComputeCommandEncoder(mEncoder.get()); }
    MTLBlitCommandEncoder Blit() const { return MTLBlitCommandEncoder(mEncoder.get()); }

    EncodingState mKind = kStateNoBuffer;
    // A single handle serves all three encoder kinds, which is why the typed helpers above exist.
    MTLCommandEncoderBase mEncoder; // retained while open
    MTLStrong<MTLCommandBuffer> mCommandBuffer;
    bool mPipelineValid = false;
    const CMetalDevice& mDevice;
};
