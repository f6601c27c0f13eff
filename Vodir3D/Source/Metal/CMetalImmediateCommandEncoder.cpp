/*
 * Sends each encoder call straight to Metal, with one object serving as the render, compute and
 * blit encoder. A command buffer is assigned first; a Begin method opens a retained encoder of the
 * wanted kind on it and records that kind, calls go to that encoder, and EndEncoding ends and
 * releases it so another can be opened on the same buffer. CommitCommandBuffer commits the buffer
 * and keeps the reference. Draws and dispatches are dropped while the last pipeline state set was
 * null or a failed future, tracked by one flag that render and compute share. Batches recorded
 * elsewhere are replayed onto it by EncodeAndDiscardBatch.
 */
#include "Metal/CMetalImmediateCommandEncoder.h"

#include "Metal/CMetalCommandBatch.h"
#include "Metal/CMetalDevice.h"
#include "Metal/CMetalFuturePipelineState.h"
#include "Metal/CMetalPassKeys.h"

// Held by reference, so the device must outlive the encoder; it is only asked about features when
// a compute encoder is opened.
CMetalImmediateCommandEncoder::CMetalImmediateCommandEncoder(const CMetalDevice& device) : mDevice(device) {}

// An encoder still open here is not released: its command buffer owns it.
CMetalImmediateCommandEncoder::~CMetalImmediateCommandEncoder() = default;

// Common operations.

void CMetalImmediateCommandEncoder::SetLabel(const std::string& label)
{
    // The label, signpost and encoder debug group calls go through the common encoder base, so
    // they behave the same for render, compute and blit encoders.
    mEncoder.setLabel(label);
}

void CMetalImmediateCommandEncoder::EndEncoding()
{
    // Ends the Metal encoder, then releases the reference the Begin method took with retain.
    mEncoder.endEncoding();
    mEncoder.release();
    // The handle is emptied so the ended encoder is not used again, and the kind goes back to a
    // buffer with no open encoder, ready for the next Begin method.
    mEncoder = MTLCommandEncoderBase();
    mKind = kStateBuffer;
}

void CMetalImmediateCommandEncoder::InsertDebugSignpost(const std::string& label)
{
    mEncoder.insertDebugSignpost(label);
}

void CMetalImmediateCommandEncoder::PushDebugGroupToEncoder(const std::string& label)
{
    // A group pushed here belongs to the open encoder and is popped from it before EndEncoding.
    mEncoder.pushDebugGroup(label);
}

void CMetalImmediateCommandEncoder::PopDebugGroupFromEncoder()
{
    mEncoder.popDebugGroup();
}

void CMetalImmediateCommandEncoder::PushDebugGroupToBuffer(const std::string& label)
{
    // Groups pushed on the command buffer can wrap several encoders opened in turn on that buffer.
    mCommandBuffer->pushDebugGroup(label);
}

void CMetalImmediateCommandEncoder::PopDebugGroupFromBuffer()
{
    mCommandBuffer->popDebugGroup();
}

// Render.

void CMetalImmediateCommandEncoder::SetRenderPipelineState(MTLRenderPipelineState state)
{
    // A null state clears the flag and binds nothing, so the last bound pipeline stays on the
    // encoder but every draw below is skipped until a non-null state is set.
    mPipelineValid = bool(state);
    if (state)
        Render().setRenderPipelineState(state);
}

void CMetalImmediateCommandEncoder::SetRenderPipelineState(CMetalFutureRenderPipelineState* state)
{
    // A null future means no pipeline: later draws are skipped.
    if (state == nullptr)
    {
        mPipelineValid = false;
        return;
    }
    // Blocks until the background compile finishes; a failed compile gives a null Metal state,
    // which the overload above turns into a cleared flag, so a pipeline whose shader failed drops
    // every draw until another state is set.
    state->EnsureCompleted();
    SetRenderPipelineState(state->GetMTLRenderPipelineState());
}

void CMetalImmediateCommandEncoder::SetVertexBytes(const void* bytes, NSUInteger length, NSUInteger index)
{
    // Each render call below assumes BeginRenderEncoder opened the current encoder and EndEncoding
    // has not yet closed it.
    Render().setVertexBytes(bytes, length, index);
}

void CMetalImmediateCommandEncoder::SetVertexBuffer(MTLBuffer buffer, NSUInteger offset, NSUInteger index)
{
    Render().setVertexBuffer(buffer, offset, index);
}

void CMetalImmediateCommandEncoder::SetVertexBufferOffset(NSUInteger offset, NSUInteger index)
{
    Render().setVertexBufferOffset(offset, index);
}

void CMetalImmediateCommandEncoder::SetVertexBuffers(const MTLBuffer* buffers, const NSUInteger* offsets,
                                                     NSRange range)
{
    // buffers and offsets are parallel arrays with range.length entries starting at slot
    // range.location, e.g. range {2, 3} sets slots 2, 3 and 4.
    Render().setVertexBuffers(buffers, offsets, range);
}

void CMetalImmediateCommandEncoder::SetVertexTexture(MTLTexture texture, NSUInteger index)
{
    Render().setVertexTexture(texture, index);
}

void CMetalImmediateCommandEncoder::SetVertexTextures(const MTLTexture* textures, NSRange range)
{
    Render().setVertexTextures(textures, range);
}

void CMetalImmediateCommandEncoder::SetVertexSamplerState(MTLSamplerState sampler, NSUInteger index)
{
    Render().setVertexSamplerState(sampler, index);
}

void CMetalImmediateCommandEncoder::SetVertexSamplerStates(const MTLSamplerState* samplers, NSRange range)
{
    Render().setVertexSamplerStates(samplers, range);
}

void CMetalImmediateCommandEncoder::SetVertexSamplerState(MTLSamplerState sampler, float lodMinClamp,
                                                          float lodMaxClamp, NSUInteger index)
{
    // The LOD clamps apply to this slot's binding only; the sampler object itself is unchanged.
    Render().setVertexSamplerState(sampler, lodMinClamp, lodMaxClamp, index);
}

void CMetalImmediateCommandEncoder::SetVertexSamplerStates(const MTLSamplerState* samplers,
                                                           const float* lodMinClamps,
                                                           const float* lodMaxClamps, NSRange range)
{
    Render().setVertexSamplerStates(samplers, lodMinClamps, lodMaxClamps, range);
}

void CMetalImmediateCommandEncoder::SetViewport(MTLViewport viewport)
{
    Render().setViewport(viewport);
}

void CMetalImmediateCommandEncoder::SetViewports(const MTLViewport* viewports, NSUInteger count)
{
    // count viewports are read from the array, one per viewport index starting at 0.
    Render().setViewports(viewports, count);
}

void CMetalImmediateCommandEncoder::SetFrontFacingWinding(MTLWinding winding)
{
    Render().setFrontFacingWinding(winding);
}

void CMetalImmediateCommandEncoder::SetCullMode(MTLCullMode mode)
{
    Render().setCullMode(mode);
}

void CMetalImmediateCommandEncoder::SetDepthClipMode(MTLDepthClipMode) {}

void CMetalImmediateCommandEncoder::SetDepthBias(float bias, float slopeScale, float clamp)
{
    // clamp limits the total bias that bias and slopeScale can add to each fragment's depth.
    Render().setDepthBias(bias, slopeScale, clamp);
}

void CMetalImmediateCommandEncoder::SetScissorRect(MTLScissorRect rect)
{
    Render().setScissorRect(rect);
}

void CMetalImmediateCommandEncoder::SetScissorRects(const MTLScissorRect* rects, NSUInteger count)
{
    // count rectangles are read from the array, one per viewport index starting at 0.
    Render().setScissorRects(rects, count);
}

void CMetalImmediateCommandEncoder::SetTriangleFillMode(MTLTriangleFillMode mode)
{
    Render().setTriangleFillMode(mode);
}

void CMetalImmediateCommandEncoder::SetFragmentBytes(const void* bytes, NSUInteger length, NSUInteger index)
{
    // The bytes are copied into the command stream at encode time, so the caller's memory can be
    // reused once the call returns.
    Render().setFragmentBytes(bytes, length, index);
}

void CMetalImmediateCommandEncoder::SetFragmentBuffer(MTLBuffer buffer, NSUInteger offset, NSUInteger index)
{
    Render().setFragmentBuffer(buffer, offset, index);
}

void CMetalImmediateCommandEncoder::SetFragmentBufferOffset(NSUInteger offset, NSUInteger index)
{
    Render().setFragmentBufferOffset(offset, index);
}

void CMetalImmediateCommandEncoder::SetFragmentBuffers(const MTLBuffer* buffers, const NSUInteger* offsets,
                                                       NSRange range)
{
    Render().setFragmentBuffers(buffers, offsets, range);
}

void CMetalImmediateCommandEncoder::SetFragmentTexture(MTLTexture texture, NSUInteger index)
{
    Render().setFragmentTexture(texture, index);
}

void CMetalImmediateCommandEncoder::SetFragmentTextures(const MTLTexture* textures, NSRange range)
{
    Render().setFragmentTextures(textures, range);
}

void CMetalImmediateCommandEncoder::SetFragmentSamplerState(MTLSamplerState sampler, NSUInteger index)
{
    Render().setFragmentSamplerState(sampler, index);
}

void CMetalImmediateCommandEncoder::SetFragmentSamplerStates(const MTLSamplerState* samplers, NSRange range)
{
    Render().setFragmentSamplerStates(samplers, range);
}

void CMetalImmediateCommandEncoder::SetFragmentSamplerState(MTLSamplerState sampler, float lodMinClamp,
                                                            float lodMaxClamp, NSUInteger index)
{
    Render().setFragmentSamplerState(sampler, lodMinClamp, lodMaxClamp, index);
}

void CMetalImmediateCommandEncoder::SetFragmentSamplerStates(const MTLSamplerState* samplers,
                                                             const float* lodMinClamps,
                                                             const float* lodMaxClamps, NSRange range)
{
    Render().setFragmentSamplerStates(samplers, lodMinClamps, lodMaxClamps, range);
}

void CMetalImmediateCommandEncoder::SetBlendColor(float red, float green, float blue, float alpha)
{
    // Metal takes the four blend constant channels in one call.
    Render().setBlendColorRed(red, green, blue, alpha);
}

void CMetalImmediateCommandEncoder::SetDepthStencilState(MTLDepthStencilState state)
{
    Render().setDepthStencilState(state);
}

void CMetalImmediateCommandEncoder::SetStencilReferenceValue(uint32_t value)
{
    // The single-value form gives the front and back faces the same reference.
    Render().setStencilReferenceValue(value);
}

void CMetalImmediateCommandEncoder::SetStencilReferenceValue(uint32_t front, uint32_t back)
{
    // Front and back faces get separate references, in that order.
    Render().setStencilFrontReferenceValue(front, back);
}

void CMetalImmediateCommandEncoder::SetVisibilityResultMode(MTLVisibilityResultMode mode, NSUInteger offset)
{
    // offset is a byte offset into the visibility result buffer the render pass descriptor names.
    Render().setVisibilityResultMode(mode, offset);
}

void CMetalImmediateCommandEncoder::SetColorStoreAction(MTLStoreAction action,
                                                        NSUInteger colorAttachmentIndex)
{
    // Sets the store action after the pass has begun, for an attachment whose pass descriptor left
    // the store action unknown.
    Render().setColorStoreAction(action, colorAttachmentIndex);
}

void CMetalImmediateCommandEncoder::SetDepthStoreAction(MTLStoreAction action)
{
    Render().setDepthStoreAction(action);
}

void CMetalImmediateCommandEncoder::SetStencilStoreAction(MTLStoreAction action)
{
    Render().setStencilStoreAction(action);
}

void CMetalImmediateCommandEncoder::DrawPrimitives(MTLPrimitiveType type, NSUInteger vertexStart,
                                                   NSUInteger vertexCount, NSUInteger instanceCount)
{
    // Every draw below checks the flag first, so with no valid pipeline the draw is dropped rather
    // than reaching Metal.
    if (mPipelineValid)
        Render().drawPrimitives(type, vertexStart, vertexCount, instanceCount);
}

void CMetalImmediateCommandEncoder::DrawPrimitives(MTLPrimitiveType type, NSUInteger vertexStart,
                                                   NSUInteger vertexCount)
{
    if (mPipelineValid)
        Render().drawPrimitives(type, vertexStart, vertexCount);
}

void CMetalImmediateCommandEncoder::DrawIndexedPrimitives(MTLPrimitiveType type, NSUInteger indexCount,
                                                          MTLIndexType indexType, MTLBuffer indexBuffer,
                                                          NSUInteger indexBufferOffset,
                                                          NSUInteger instanceCount)
{
    if (mPipelineValid)
        Render().drawIndexedPrimitives(type, indexCount, indexType, indexBuffer, indexBufferOffset,
                                       instanceCount);
}

void CMetalImmediateCommandEncoder::DrawIndexedPrimitives(MTLPrimitiveType type, NSUInteger indexCount,
                                                          MTLIndexType indexType, MTLBuffer indexBuffer,
                                                          NSUInteger indexBufferOffset)
{
    if (mPipelineValid)
        Render().drawIndexedPrimitives(type, indexCount, indexType, indexBuffer, indexBufferOffset);
}

void CMetalImmediateCommandEncoder::DrawPrimitives(MTLPrimitiveType type, NSUInteger vertexStart,
                                                   NSUInteger vertexCount, NSUInteger instanceCount,
                                                   NSUInteger baseInstance)
{
    if (mPipelineValid)
        Render().drawPrimitives(type, vertexStart, vertexCount, instanceCount, baseInstance);
}

void CMetalImmediateCommandEncoder::DrawIndexedPrimitives(MTLPrimitiveType type, NSUInteger indexCount,
                                                          MTLIndexType indexType, MTLBuffer indexBuffer,
                                                          NSUInteger indexBufferOffset,
                                                          NSUInteger instanceCount, NSInteger baseVertex,
                                                          NSUInteger baseInstance)
{
    // baseVertex is signed and added to each index before the vertex is fetched, and baseInstance
    // offsets the instance id.
    if (mPipelineValid)
        Render().drawIndexedPrimitives(type, indexCount, indexType, indexBuffer, indexBufferOffset,
                                       instanceCount, baseVertex, baseInstance);
}

void CMetalImmediateCommandEncoder::DrawIndirectPrimitives(MTLPrimitiveType type, MTLBuffer indirectBuffer,
                                                           NSUInteger indirectBufferOffset)
{
    // The draw's counts are read from indirectBuffer when the GPU runs it, not when it is encoded.
    if (mPipelineValid)
        Render().drawPrimitives(type, indirectBuffer, indirectBufferOffset);
}

void CMetalImmediateCommandEncoder::DrawIndexedIndirectPrimitives(
    MTLPrimitiveType type, MTLIndexType indexType, MTLBuffer indexBuffer, NSUInteger indexBufferOffset,
    MTLBuffer indirectBuffer, NSUInteger indirectBufferOffset)
{
    // Both the index range and the counts come from indirectBuffer at GPU time; indexBuffer only
    // supplies the indices.
    if (mPipelineValid)
        Render().drawIndexedPrimitives(type, indexType, indexBuffer, indexBufferOffset, indirectBuffer,
                                       indirectBufferOffset);
}

void CMetalImmediateCommandEncoder::TextureBarrier() {}

void CMetalImmediateCommandEncoder::UpdateFence(MTLFence fence, MTLRenderStages stages)
{
    // Signals the fence once the given render stages of earlier work in this encoder are done.
    Render().updateFence(fence, stages);
}

void CMetalImmediateCommandEncoder::WaitForFence(MTLFence fence, MTLRenderStages stages)
{
    // Later work in the given stages waits for the fence to be updated by another encoder.
    Render().waitForFence(fence, stages);
}

void CMetalImmediateCommandEncoder::SetTessellationFactorBuffer(MTLBuffer buffer, NSUInteger offset,
                                                                NSUInteger instanceStride)
{
    // instanceStride is the byte step between the factors of one instance and the next.
    Render().setTessellationFactorBuffer(buffer, offset, instanceStride);
}

void CMetalImmediateCommandEncoder::SetTessellationFactorScale(float scale)
{
    Render().setTessellationFactorScale(scale);
}

void CMetalImmediateCommandEncoder::DrawPatches(NSUInteger controlPoints, NSUInteger patchStart,
                                                NSUInteger patchCount, MTLBuffer patchIndexBuffer,
                                                NSUInteger patchIndexBufferOffset, NSUInteger instanceCount,
                                                NSUInteger baseInstance)
{
    // Patch draws are gated by the same flag as other draws.
    if (mPipelineValid)
        Render().drawPatches(controlPoints, patchStart, patchCount, patchIndexBuffer, patchIndexBufferOffset,
                             instanceCount, baseInstance);
}

void CMetalImmediateCommandEncoder::DrawIndirectPatches(NSUInteger, MTLBuffer, NSUInteger, MTLBuffer,
                                                        NSUInteger)
{
}

void CMetalImmediateCommandEncoder::DrawIndexedPatches(NSUInteger controlPoints, NSUInteger patchStart,
                                                       NSUInteger patchCount, MTLBuffer patchIndexBuffer,
                                                       NSUInteger patchIndexBufferOffset,
                                                       MTLBuffer controlPointIndexBuffer,
                                                       NSUInteger controlPointIndexBufferOffset,
                                                       NSUInteger instanceCount, NSUInteger baseInstance)
{
    if (mPipelineValid)
        Render().drawIndexedPatches(controlPoints, patchStart, patchCount, patchIndexBuffer,
                                    patchIndexBufferOffset, controlPointIndexBuffer,
                                    controlPointIndexBufferOffset, instanceCount, baseInstance);
}

void CMetalImmediateCommandEncoder::DrawIndexedIndirectPatches(NSUInteger, MTLBuffer, NSUInteger, MTLBuffer,
                                                               NSUInteger, MTLBuffer, NSUInteger)
{
}

// Compute.

void CMetalImmediateCommandEncoder::SetComputePipelineState(MTLComputePipelineState state)
{
    // Shares the flag with the render setter, so setting a compute state replaces whatever the
    // last render state left.
    mPipelineValid = bool(state);
    if (state)
        Compute().setComputePipelineState(state);
}

void CMetalImmediateCommandEncoder::SetComputePipelineState(CMetalFutureComputePipelineState* state)
{
    // A null future leaves no pipeline: dispatches are skipped until a state is set.
    if (state == nullptr)
    {
        mPipelineValid = false;
        return;
    }
    // Blocks until the compile finishes; a failed one leaves the flag cleared through the overload
    // above.
    state->EnsureCompleted();
    SetComputePipelineState(state->GetMTLComputePipelineState());
}

void CMetalImmediateCommandEncoder::SetBytes(const void* bytes, NSUInteger length, NSUInteger index)
{
    // Each compute call below assumes BeginComputeEncoder opened the current encoder.
    Compute().setBytes(bytes, length, index);
}

void CMetalImmediateCommandEncoder::SetBuffer(MTLBuffer buffer, NSUInteger offset, NSUInteger index)
{
    Compute().setBuffer(buffer, offset, index);
}

void CMetalImmediateCommandEncoder::SetBufferOffset(NSUInteger offset, NSUInteger index)
{
    Compute().setBufferOffset(offset, index);
}

void CMetalImmediateCommandEncoder::SetBuffers(const MTLBuffer* buffers, const NSUInteger* offsets,
                                               NSRange range)
{
    Compute().setBuffers(buffers, offsets, range);
}

void CMetalImmediateCommandEncoder::SetTexture(MTLTexture texture, NSUInteger index)
{
    Compute().setTexture(texture, index);
}

void CMetalImmediateCommandEncoder::SetTextures(const MTLTexture* textures, NSRange range)
{
    Compute().setTextures(textures, range);
}

void CMetalImmediateCommandEncoder::SetSamplerState(MTLSamplerState sampler, NSUInteger index)
{
    Compute().setSamplerState(sampler, index);
}

void CMetalImmediateCommandEncoder::SetSamplerStates(const MTLSamplerState* samplers, NSRange range)
{
    Compute().setSamplerStates(samplers, range);
}

void CMetalImmediateCommandEncoder::SetSamplerState(MTLSamplerState sampler, float lodMinClamp,
                                                    float lodMaxClamp, NSUInteger index)
{
    Compute().setSamplerState(sampler, lodMinClamp, lodMaxClamp, index);
}

void CMetalImmediateCommandEncoder::SetSamplerStates(const MTLSamplerState* samplers,
                                                     const float* lodMinClamps, const float* lodMaxClamps,
                                                     NSRange range)
{
    Compute().setSamplerStates(samplers, lodMinClamps, lodMaxClamps, range);
}

void CMetalImmediateCommandEncoder::SetThreadgroupMemoryLength(NSUInteger length, NSUInteger index)
{
    // Reserves length bytes of threadgroup memory for the kernel argument at index.
    Compute().setThreadgroupMemoryLength(length, index);
}

void CMetalImmediateCommandEncoder::SetStageInRegion(MTLRegion region)
{
    Compute().setStageInRegion(region);
}

void CMetalImmediateCommandEncoder::SetStageInRegionWithIndirectBuffer(MTLBuffer buffer,
                                                                       NSUInteger indirectBufferOffset)
{
    // The stage-in region is read from buffer at indirectBufferOffset when the GPU runs the
    // dispatch.
    Compute().setStageInRegionWithIndirectBuffer(buffer, indirectBufferOffset);
}

void CMetalImmediateCommandEncoder::DispatchThreadgroups(MTLSize threadgroupsPerGrid,
                                                         MTLSize threadsPerThreadgroup)
{
    // Dispatches are dropped while no valid compute pipeline is set, just like draws.
    if (mPipelineValid)
        Compute().dispatchThreadgroups(threadgroupsPerGrid, threadsPerThreadgroup);
}

void CMetalImmediateCommandEncoder::DispatchThreadgroupsWithIndirectBuffer(MTLBuffer buffer,
                                                                           NSUInteger indirectBufferOffset,
                                                                           MTLSize threadsPerThreadgroup)
{
    if (mPipelineValid)
        Compute().dispatchThreadgroupsWithIndirectBuffer(buffer, indirectBufferOffset, threadsPerThreadgroup);
}

void CMetalImmediateCommandEncoder::ComputeUpdateFence(MTLFence fence)
{
    Compute().updateFence(fence);
}

void CMetalImmediateCommandEncoder::ComputeWaitForFence(MTLFence fence)
{
    Compute().waitForFence(fence);
}

void CMetalImmediateCommandEncoder::DispatchThreads(MTLSize threadsPerGrid, MTLSize threadsPerThreadgroup)
{
    // threadsPerGrid counts threads, not groups, so the grid need not be a whole number of
    // threadgroups.
    if (mPipelineValid)
        Compute().dispatchThreads(threadsPerGrid, threadsPerThreadgroup);
}

// Blit.

void CMetalImmediateCommandEncoder::SynchronizeResource(MTLTexture) {}

void CMetalImmediateCommandEncoder::SynchronizeTexture(MTLTexture, NSUInteger, NSUInteger) {}

void CMetalImmediateCommandEncoder::CopyFromTextureToTexture(MTLTexture source, NSUInteger sourceSlice,
                                                             NSUInteger sourceLevel, MTLOrigin sourceOrigin,
                                                             MTLSize sourceSize, MTLTexture destination,
                                                             NSUInteger destinationSlice,
                                                             NSUInteger destinationLevel,
                                                             MTLOrigin destinationOrigin)
{
    // Each blit call below assumes BeginBlitEncoder opened the current encoder.
    Blit().copyFromTextureToTexture(source, sourceSlice, sourceLevel, sourceOrigin, sourceSize, destination,
                                    destinationSlice, destinationLevel, destinationOrigin);
}

void CMetalImmediateCommandEncoder::CopyFromBufferToTexture(
    MTLBuffer source, NSUInteger sourceOffset, NSUInteger sourceBytesPerRow, NSUInteger sourceBytesPerImage,
    MTLSize sourceSize, MTLTexture destination, NSUInteger destinationSlice, NSUInteger destinationLevel,
    MTLOrigin destinationOrigin)
{
    // sourceBytesPerRow and sourceBytesPerImage give the layout of the buffer data that sourceSize
    // describes.
    Blit().copyFromBufferToTexture(source, sourceOffset, sourceBytesPerRow, sourceBytesPerImage, sourceSize,
                                   destination, destinationSlice, destinationLevel, destinationOrigin);
}

void CMetalImmediateCommandEncoder::CopyFromBufferToTexture(
    MTLBuffer source, NSUInteger sourceOffset, NSUInteger sourceBytesPerRow, NSUInteger sourceBytesPerImage,
    MTLSize sourceSize, MTLTexture destination, NSUInteger destinationSlice, NSUInteger destinationLevel,
    MTLOrigin destinationOrigin, MTLBlitOption options)
{
    Blit().copyFromBufferToTexture(source, sourceOffset, sourceBytesPerRow, sourceBytesPerImage, sourceSize,
                                   destination, destinationSlice, destinationLevel, destinationOrigin,
                                   options);
}

void CMetalImmediateCommandEncoder::CopyFromTextureToBuffer(MTLTexture source, NSUInteger sourceSlice,
                                                            NSUInteger sourceLevel, MTLOrigin sourceOrigin,
                                                            MTLSize sourceSize, MTLBuffer destination,
                                                            NSUInteger destinationOffset,
                                                            NSUInteger destinationBytesPerRow,
                                                            NSUInteger destinationBytesPerImage)
{
    Blit().copyFromTextureToBuffer(source, sourceSlice, sourceLevel, sourceOrigin, sourceSize, destination,
                                   destinationOffset, destinationBytesPerRow, destinationBytesPerImage);
}

void CMetalImmediateCommandEncoder::CopyFromTextureToBuffer(
    MTLTexture source, NSUInteger sourceSlice, NSUInteger sourceLevel, MTLOrigin sourceOrigin,
    MTLSize sourceSize, MTLBuffer destination, NSUInteger destinationOffset,
    NSUInteger destinationBytesPerRow, NSUInteger destinationBytesPerImage, MTLBlitOption options)
{
    Blit().copyFromTextureToBuffer(source, sourceSlice, sourceLevel, sourceOrigin, sourceSize, destination,
                                   destinationOffset, destinationBytesPerRow, destinationBytesPerImage,
                                   options);
}

void CMetalImmediateCommandEncoder::GenerateMipmapsForTexture(MTLTexture texture)
{
    Blit().generateMipmapsForTexture(texture);
}

void CMetalImmediateCommandEncoder::FillBuffer(MTLBuffer buffer, NSRange range, uint8_t value)
{
    // Every byte of range is set to value, e.g. range {16, 8} with value 0 clears bytes 16 to 23.
    Blit().fillBuffer(buffer, range, value);
}

void CMetalImmediateCommandEncoder::CopyFromBufferToBuffer(MTLBuffer source, NSUInteger sourceOffset,
                                                           MTLBuffer destination,
                                                           NSUInteger destinationOffset, NSUInteger size)
{
    // size and both offsets are in bytes.
    Blit().copyFromBufferToBuffer(source, sourceOffset, destination, destinationOffset, size);
}

void CMetalImmediateCommandEncoder::BlitUpdateFence(MTLFence fence)
{
    // Signals the fence once the blits encoded before it are done.
    Blit().updateFence(fence);
}

void CMetalImmediateCommandEncoder::BlitWaitForFence(MTLFence fence)
{
    Blit().waitForFence(fence);
}

// Command buffer.

void CMetalImmediateCommandEncoder::AssignCommandBuffer(MTLCommandBuffer buffer)
{
    // Replaces the buffer reference, dropping the one kept since the last commit, and marks a
    // buffer with no encoder open.
    mCommandBuffer = buffer;
    mKind = kStateBuffer;
}

void CMetalImmediateCommandEncoder::CommitCommandBuffer()
{
    // The buffer stays referenced until the next assignment, for WaitUntilCompleted.
    mCommandBuffer->commit();
    mKind = kStateNoBuffer;
}

IMetalRenderCommandEncoder*
CMetalImmediateCommandEncoder::BeginRenderEncoder(const MTLRenderPassDescriptor& descriptor)
{
    // retain takes a reference that EndEncoding's release balances; the recorded kind says which
    // interface the open encoder serves.
    mEncoder =
        MTLCommandEncoderBase(mCommandBuffer->renderCommandEncoderWithDescriptor(descriptor).retain().get());
    mKind = kStateRender;
    // Returns itself: the same object answers all three encoder interfaces.
    return this;
}

IMetalComputeCommandEncoder* CMetalImmediateCommandEncoder::BeginComputeEncoder(bool concurrent)
{
    MTLComputeCommandEncoder encoder;
    // Concurrent dispatch is used only when asked for and the device has the feature; otherwise
    // the default encoder is made, so a caller asking for concurrent dispatch may get serial.
    if (concurrent && mDevice.HasMetalFeature(CMetalDevice::kFeatureConcurrentCompute))
        encoder = mCommandBuffer->computeCommandEncoderWithDispatchType(MTLDispatchTypeConcurrent);
    else
        encoder = mCommandBuffer->computeCommandEncoder();
    // Retained as in the render case, and released by EndEncoding.
    mEncoder = MTLCommandEncoderBase(encoder.retain().get());
    mKind = kStateCompute;
    return this;
}

IMetalBlitCommandEncoder* CMetalImmediateCommandEncoder::BeginBlitEncoder()
{
    // Retained as the other encoders are, and released by EndEncoding.
    mEncoder = MTLCommandEncoderBase(mCommandBuffer->blitCommandEncoder().retain().get());
    mKind = kStateBlit;
    return this;
}

void CMetalImmediateCommandEncoder::AddCompletedHandler(MTLCommandBuffer::Handler handler)
{
    // Handlers go on the assigned buffer and must be added before CommitCommandBuffer.
    mCommandBuffer->addCompletedHandler(std::move(handler));
}

void CMetalImmediateCommandEncoder::AddScheduledHandler(MTLCommandBuffer::Handler handler)
{
    mCommandBuffer->addScheduledHandler(std::move(handler));
}

void CMetalImmediateCommandEncoder::PresentDrawable(CAMetalDrawable drawable)
{
    // Schedules the present on the assigned buffer; it must be added before the buffer is
    // committed.
    mCommandBuffer->presentDrawable(drawable);
}

void CMetalImmediateCommandEncoder::PresentDrawableAfterMinimumDuration(CAMetalDrawable drawable,
                                                                        double seconds)
{
    // The drawable is shown for at least the given number of seconds before being replaced.
    mCommandBuffer->presentDrawableAfterMinimumDuration(drawable, seconds);
}

void CMetalImmediateCommandEncoder::WaitUntilCompleted()
{
    // Blocks the calling thread until the GPU has finished the last assigned buffer.
    mCommandBuffer->waitUntilCompleted();
}

void CMetalImmediateCommandEncoder::EncodeAndDiscardBatch(CMetalCommandBatch* batch)
{
    // Objective-C objects autoreleased while the batch is replayed are freed when this call
    // returns, not left to an outer pool.
    MTLAutoreleasePool pool;
    // The batch replays its recorded commands through this encoder's methods and then discards
    // them; the pass key lets only this class make the call.
    batch->EncodeToImmediateEncoderAndDiscard(*this, Vodir3D::OnlyCalledBy<CMetalImmediateCommandEncoder>());
}
