/*
 * Declares abstract interfaces for sending Metal commands: a shared base for labels and debug
 * groups, one interface each for the render, compute and blit encoders, and a command-buffer
 * encoder that inherits all three. The command-buffer encoder adds the buffer's lifecycle and
 * reports which encoder is open through EncodingState. The state comments give the call order:
 * AssignCommandBuffer moves from kStateNoBuffer to kStateBuffer, one Begin*Encoder call opens the
 * render, compute or blit state, and CommitCommandBuffer returns to kStateNoBuffer. The header
 * holds only pure virtual declarations, so every behaviour comes from the implementing classes.
 */
#pragma once

#include "CAMetalLayer.h"
#include "MTLBuffer.h"
#include "MTLCommandBuffer.h"
#include "MTLPipelineState.h"
#include "MTLRenderPass.h"
#include "MTLStates.h"
#include "MTLTexture.h"
#include "MTLTypes.h"

#include <cstdint>
#include <string>

// These types appear only as pointer parameters, so forward declarations are enough and their
// headers need not be included here.
class CMetalCommandBatch;
class CMetalFutureComputePipelineState;
class CMetalFutureRenderPipelineState;

// The one path of Metal commands: a command buffer and the render, compute or blit encoder open on it. The
// immediate encoder sends each call to Metal at once; the threaded encoder and the command batch record it
// and replay it through an immediate encoder later.
class IMetalCommandEncoder
{
  public:
    // The destructor is virtual, so deleting an implementation through any of these interface
    // pointers runs the derived destructor.
    virtual ~IMetalCommandEncoder() = default;
    virtual void SetLabel(const std::string& label) = 0;
    // EndEncoding is declared on the shared base, so render, compute and blit encoders are all
    // closed through the same call.
    virtual void EndEncoding() = 0;
    virtual void InsertDebugSignpost(const std::string& label) = 0;
    // Debug groups come in two scopes, one on the open encoder and one on the command buffer, and
    // each push needs a matching pop in the same scope.
    virtual void PushDebugGroupToEncoder(const std::string& label) = 0;
    virtual void PopDebugGroupFromEncoder() = 0;
    virtual void PushDebugGroupToBuffer(const std::string& label) = 0;
    virtual void PopDebugGroupFromBuffer() = 0;
};

class IMetalRenderCommandEncoder : public IMetalCommandEncoder
{
  public:
    // The overload taking a CMetalFutureRenderPipelineState pointer lets callers pass that type
    // without a ready MTLRenderPipelineState value.
    virtual void SetRenderPipelineState(MTLRenderPipelineState state) = 0;
    virtual void SetRenderPipelineState(CMetalFutureRenderPipelineState* state) = 0;
    // Passes length bytes read from bytes as the buffer argument at index, with no MTLBuffer
    // involved.
    virtual void SetVertexBytes(const void* bytes, NSUInteger length, NSUInteger index) = 0;
    virtual void SetVertexBuffer(MTLBuffer buffer, NSUInteger offset, NSUInteger index) = 0;
    // Changes only the offset of the buffer already bound at index, without binding the buffer
    // again.
    virtual void SetVertexBufferOffset(NSUInteger offset, NSUInteger index) = 0;
    // In the range forms, the arrays hold range.length entries that bind to indices range.location
    // onward, one entry per index.
    virtual void SetVertexBuffers(const MTLBuffer* buffers, const NSUInteger* offsets, NSRange range) = 0;
    virtual void SetVertexTexture(MTLTexture texture, NSUInteger index) = 0;
    virtual void SetVertexTextures(const MTLTexture* textures, NSRange range) = 0;
    virtual void SetVertexSamplerState(MTLSamplerState sampler, NSUInteger index) = 0;
    virtual void SetVertexSamplerStates(const MTLSamplerState* samplers, NSRange range) = 0;
    // These sampler overloads also carry a minimum and maximum level-of-detail clamp, given per
    // sampler in the array form.
    virtual void SetVertexSamplerState(MTLSamplerState sampler, float lodMinClamp, float lodMaxClamp,
                                       NSUInteger index) = 0;
    virtual void SetVertexSamplerStates(const MTLSamplerState* samplers, const float* lodMinClamps,
                                        const float* lodMaxClamps, NSRange range) = 0;
    virtual void SetViewport(MTLViewport viewport) = 0;
    // The plural viewport and scissor forms read count entries from the array.
    virtual void SetViewports(const MTLViewport* viewports, NSUInteger count) = 0;
    virtual void SetFrontFacingWinding(MTLWinding winding) = 0;
    virtual void SetCullMode(MTLCullMode mode) = 0;
    virtual void SetDepthClipMode(MTLDepthClipMode mode) = 0;
    virtual void SetDepthBias(float bias, float slopeScale, float clamp) = 0;
    virtual void SetScissorRect(MTLScissorRect rect) = 0;
    virtual void SetScissorRects(const MTLScissorRect* rects, NSUInteger count) = 0;
    virtual void SetTriangleFillMode(MTLTriangleFillMode mode) = 0;
    virtual void SetFragmentBytes(const void* bytes, NSUInteger length, NSUInteger index) = 0;
    virtual void SetFragmentBuffer(MTLBuffer buffer, NSUInteger offset, NSUInteger index) = 0;
    virtual void SetFragmentBufferOffset(NSUInteger offset, NSUInteger index) = 0;
    virtual void SetFragmentBuffers(const MTLBuffer* buffers, const NSUInteger* offsets, NSRange range) = 0;
    virtual void SetFragmentTexture(MTLTexture texture, NSUInteger index) = 0;
    virtual void SetFragmentTextures(const MTLTexture* textures, NSRange range) = 0;
    virtual void SetFragmentSamplerState(MTLSamplerState sampler, NSUInteger index) = 0;
    virtual void SetFragmentSamplerStates(const MTLSamplerState* samplers, NSRange range) = 0;
    virtual void SetFragmentSamplerState(MTLSamplerState sampler, float lodMinClamp, float lodMaxClamp,
                                         NSUInteger index) = 0;
    virtual void SetFragmentSamplerStates(const MTLSamplerState* samplers, const float* lodMinClamps,
                                          const float* lodMaxClamps, NSRange range) = 0;
    virtual void SetBlendColor(float red, float green, float blue, float alpha) = 0;
    virtual void SetDepthStencilState(MTLDepthStencilState state) = 0;
    virtual void SetStencilReferenceValue(uint32_t value) = 0;
    virtual void SetStencilReferenceValue(uint32_t front, uint32_t back) = 0;
    // The offset locates where visibility results are written for draws that follow.
    virtual void SetVisibilityResultMode(MTLVisibilityResultMode mode, NSUInteger offset) = 0;
    // The store actions are set on the open render encoder rather than in the pass descriptor.
    virtual void SetColorStoreAction(MTLStoreAction action, NSUInteger colorAttachmentIndex) = 0;
    virtual void SetDepthStoreAction(MTLStoreAction action) = 0;
    virtual void SetStencilStoreAction(MTLStoreAction action) = 0;
    // The draw overloads differ only in trailing arguments; the shorter forms leave out instance
    // count, base vertex or base instance.
    virtual void DrawPrimitives(MTLPrimitiveType type, NSUInteger vertexStart, NSUInteger vertexCount,
                                NSUInteger instanceCount) = 0;
    virtual void DrawPrimitives(MTLPrimitiveType type, NSUInteger vertexStart, NSUInteger vertexCount) = 0;
    virtual void DrawIndexedPrimitives(MTLPrimitiveType type, NSUInteger indexCount, MTLIndexType indexType,
                                       MTLBuffer indexBuffer, NSUInteger indexBufferOffset,
                                       NSUInteger instanceCount) = 0;
    virtual void DrawIndexedPrimitives(MTLPrimitiveType type, NSUInteger indexCount, MTLIndexType indexType,
                                       MTLBuffer indexBuffer, NSUInteger indexBufferOffset) = 0;
    virtual void DrawPrimitives(MTLPrimitiveType type, NSUInteger vertexStart, NSUInteger vertexCount,
                                NSUInteger instanceCount, NSUInteger baseInstance) = 0;
    // baseVertex is NSInteger, not NSUInteger, because it is added to every index and may be
    // negative.
    virtual void DrawIndexedPrimitives(MTLPrimitiveType type, NSUInteger indexCount, MTLIndexType indexType,
                                       MTLBuffer indexBuffer, NSUInteger indexBufferOffset,
                                       NSUInteger instanceCount, NSInteger baseVertex,
                                       NSUInteger baseInstance) = 0;
    // In the indirect forms the draw arguments are read from indirectBuffer at
    // indirectBufferOffset instead of being passed as values.
    virtual void DrawIndirectPrimitives(MTLPrimitiveType type, MTLBuffer indirectBuffer,
                                        NSUInteger indirectBufferOffset) = 0;
    virtual void DrawIndexedIndirectPrimitives(MTLPrimitiveType type, MTLIndexType indexType,
                                               MTLBuffer indexBuffer, NSUInteger indexBufferOffset,
                                               MTLBuffer indirectBuffer, NSUInteger indirectBufferOffset) = 0;
    virtual void TextureBarrier() = 0;
    // The render fence calls take the stages at which to update or wait. The compute and blit
    // versions use prefixed names because IMetalCommandBufferEncoder inherits all three
    // interfaces, and identical names from different bases would make name lookup ambiguous.
    virtual void UpdateFence(MTLFence fence, MTLRenderStages stages) = 0;
    virtual void WaitForFence(MTLFence fence, MTLRenderStages stages) = 0;
    // The tessellation factor buffer and scale apply to the DrawPatches family below.
    virtual void SetTessellationFactorBuffer(MTLBuffer buffer, NSUInteger offset,
                                             NSUInteger instanceStride) = 0;
    virtual void SetTessellationFactorScale(float scale) = 0;
    // The patch draws come in four kinds: direct or indirect, each with or without a control-point
    // index buffer.
    virtual void DrawPatches(NSUInteger controlPoints, NSUInteger patchStart, NSUInteger patchCount,
                             MTLBuffer patchIndexBuffer, NSUInteger patchIndexBufferOffset,
                             NSUInteger instanceCount, NSUInteger baseInstance) = 0;
    virtual void DrawIndirectPatches(NSUInteger controlPoints, MTLBuffer patchIndexBuffer,
                                     NSUInteger patchIndexBufferOffset, MTLBuffer indirectBuffer,
                                     NSUInteger indirectBufferOffset) = 0;
    virtual void DrawIndexedPatches(NSUInteger controlPoints, NSUInteger patchStart, NSUInteger patchCount,
                                    MTLBuffer patchIndexBuffer, NSUInteger patchIndexBufferOffset,
                                    MTLBuffer controlPointIndexBuffer,
                                    NSUInteger controlPointIndexBufferOffset, NSUInteger instanceCount,
                                    NSUInteger baseInstance) = 0;
    virtual void DrawIndexedIndirectPatches(NSUInteger controlPoints, MTLBuffer patchIndexBuffer,
                                            NSUInteger patchIndexBufferOffset,
                                            MTLBuffer controlPointIndexBuffer,
                                            NSUInteger controlPointIndexBufferOffset,
                                            MTLBuffer indirectBuffer, NSUInteger indirectBufferOffset) = 0;
};

class IMetalComputeCommandEncoder : public IMetalCommandEncoder
{
  public:
    // Compute methods drop the Vertex or Fragment prefix. The names still differ from the render
    // ones, so the combined interface can expose both sets without clashes.
    virtual void SetComputePipelineState(MTLComputePipelineState state) = 0;
    virtual void SetComputePipelineState(CMetalFutureComputePipelineState* state) = 0;
    virtual void SetBytes(const void* bytes, NSUInteger length, NSUInteger index) = 0;
    virtual void SetBuffer(MTLBuffer buffer, NSUInteger offset, NSUInteger index) = 0;
    virtual void SetBufferOffset(NSUInteger offset, NSUInteger index) = 0;
    virtual void SetBuffers(const MTLBuffer* buffers, const NSUInteger* offsets, NSRange range) = 0;
    virtual void SetTexture(MTLTexture texture, NSUInteger index) = 0;
    virtual void SetTextures(const MTLTexture* textures, NSRange range) = 0;
    virtual void SetSamplerState(MTLSamplerState sampler, NSUInteger index) = 0;
    virtual void SetSamplerStates(const MTLSamplerState* samplers, NSRange range) = 0;
    virtual void SetSamplerState(MTLSamplerState sampler, float lodMinClamp, float lodMaxClamp,
                                 NSUInteger index) = 0;
    virtual void SetSamplerStates(const MTLSamplerState* samplers, const float* lodMinClamps,
                                  const float* lodMaxClamps, NSRange range) = 0;
    // Sets the threadgroup memory length for the threadgroup argument at index.
    virtual void SetThreadgroupMemoryLength(NSUInteger length, NSUInteger index) = 0;
    // The stage-in region can be set directly or read from an indirect buffer.
    virtual void SetStageInRegion(MTLRegion region) = 0;
    virtual void SetStageInRegionWithIndirectBuffer(MTLBuffer buffer, NSUInteger indirectBufferOffset) = 0;
    // DispatchThreadgroups counts the grid in threadgroups, while DispatchThreads below counts it
    // in threads.
    virtual void DispatchThreadgroups(MTLSize threadgroupsPerGrid, MTLSize threadsPerThreadgroup) = 0;
    virtual void DispatchThreadgroupsWithIndirectBuffer(MTLBuffer buffer, NSUInteger indirectBufferOffset,
                                                        MTLSize threadsPerThreadgroup) = 0;
    virtual void ComputeUpdateFence(MTLFence fence) = 0;
    virtual void ComputeWaitForFence(MTLFence fence) = 0;
    virtual void DispatchThreads(MTLSize threadsPerGrid, MTLSize threadsPerThreadgroup) = 0;
};

class IMetalBlitCommandEncoder : public IMetalCommandEncoder
{
  public:
    // Two forms are offered: synchronizing a whole texture, or one slice and mipmap level of it.
    virtual void SynchronizeResource(MTLTexture texture) = 0;
    virtual void SynchronizeTexture(MTLTexture texture, NSUInteger slice, NSUInteger level) = 0;
    virtual void CopyFromTextureToTexture(MTLTexture source, NSUInteger sourceSlice, NSUInteger sourceLevel,
                                          MTLOrigin sourceOrigin, MTLSize sourceSize, MTLTexture destination,
                                          NSUInteger destinationSlice, NSUInteger destinationLevel,
                                          MTLOrigin destinationOrigin) = 0;
    virtual void CopyFromBufferToTexture(MTLBuffer source, NSUInteger sourceOffset,
                                         NSUInteger sourceBytesPerRow, NSUInteger sourceBytesPerImage,
                                         MTLSize sourceSize, MTLTexture destination,
                                         NSUInteger destinationSlice, NSUInteger destinationLevel,
                                         MTLOrigin destinationOrigin) = 0;
    // These copy overloads add an MTLBlitOption argument; the others pass no options.
    virtual void CopyFromBufferToTexture(MTLBuffer source, NSUInteger sourceOffset,
                                         NSUInteger sourceBytesPerRow, NSUInteger sourceBytesPerImage,
                                         MTLSize sourceSize, MTLTexture destination,
                                         NSUInteger destinationSlice, NSUInteger destinationLevel,
                                         MTLOrigin destinationOrigin, MTLBlitOption options) = 0;
    virtual void CopyFromTextureToBuffer(MTLTexture source, NSUInteger sourceSlice, NSUInteger sourceLevel,
                                         MTLOrigin sourceOrigin, MTLSize sourceSize, MTLBuffer destination,
                                         NSUInteger destinationOffset, NSUInteger destinationBytesPerRow,
                                         NSUInteger destinationBytesPerImage) = 0;
    virtual void CopyFromTextureToBuffer(MTLTexture source, NSUInteger sourceSlice, NSUInteger sourceLevel,
                                         MTLOrigin sourceOrigin, MTLSize sourceSize, MTLBuffer destination,
                                         NSUInteger destinationOffset, NSUInteger destinationBytesPerRow,
                                         NSUInteger destinationBytesPerImage, MTLBlitOption options) = 0;
    virtual void GenerateMipmapsForTexture(MTLTexture texture) = 0;
    // Every byte in the range is set to value.
    virtual void FillBuffer(MTLBuffer buffer, NSRange range, uint8_t value) = 0;
    virtual void CopyFromBufferToBuffer(MTLBuffer source, NSUInteger sourceOffset, MTLBuffer destination,
                                        NSUInteger destinationOffset, NSUInteger size) = 0;
    virtual void BlitUpdateFence(MTLFence fence) = 0;
    virtual void BlitWaitForFence(MTLFence fence) = 0;
};

// IMetalCommandEncoder is inherited non-virtually through each of the three bases, so an object
// holds three copies of that base. One override of each of its methods in an implementing class
// covers all three copies. Converting to IMetalCommandEncoder* must go through a named
// intermediate base.
class IMetalCommandBufferEncoder : public IMetalRenderCommandEncoder,
                                   public IMetalBlitCommandEncoder,
                                   public IMetalComputeCommandEncoder
{
  public:
    // Values 1 to 3 name the kind of encoder currently open. The state is reported as the caller
    // sees it.
    enum EncodingState : uint32_t
    {
        kStateBuffer = 0, // a command buffer is assigned, no Metal encoder open
        kStateCompute = 1,
        kStateRender = 2,
        kStateBlit = 3,
        kStateNoBuffer = 4, // after construction and after CommitCommandBuffer
    };

    // Assigning a command buffer leaves kStateNoBuffer; it must come before any Begin*Encoder
    // call.
    virtual void AssignCommandBuffer(MTLCommandBuffer buffer) = 0;
    virtual void CommitCommandBuffer() = 0;
    // Each Begin method returns the interface for the encoder it opens, and that encoder's
    // commands go through the returned pointer.
    virtual IMetalRenderCommandEncoder* BeginRenderEncoder(const MTLRenderPassDescriptor& descriptor) = 0;
    // concurrent selects whether the compute encoder is opened for concurrent or serial dispatch.
    virtual IMetalComputeCommandEncoder* BeginComputeEncoder(bool concurrent) = 0;
    virtual IMetalBlitCommandEncoder* BeginBlitEncoder() = 0;
    // The completed and scheduled handlers are added to the assigned command buffer.
    virtual void AddCompletedHandler(MTLCommandBuffer::Handler handler) = 0;
    virtual void AddScheduledHandler(MTLCommandBuffer::Handler handler) = 0;
    virtual void PresentDrawable(CAMetalDrawable drawable) = 0;
    // seconds is the minimum time the drawable must stay on screen before it is replaced.
    virtual void PresentDrawableAfterMinimumDuration(CAMetalDrawable drawable, double seconds) = 0;
    virtual void WaitUntilCompleted() = 0;
    // Takes a recorded CMetalCommandBatch and encodes its commands through this encoder.
    virtual void EncodeAndDiscardBatch(CMetalCommandBatch* batch) = 0;

    // The kind as this encoder's caller sees it.
    virtual EncodingState GetEncodingState() const = 0;
};
