/*
 * Declares typed handles for the render, compute and blit encoders, all built on one base handle
 * over the same implementation type. MTLCommandEncoderBase holds what every encoder shares: its
 * device, endEncoding, and signposts and nested debug groups. Each subclass adds only const
 * methods and re-declares retain and autorelease so they return the subclass type. Bindings set on
 * an encoder stay in force for every later draw or dispatch on it, so the setters must come before
 * the call that should use them, and endEncoding closes the encoder.
 */
#pragma once

// Render, compute and blit command encoders. Each method is the selector's first part with the arguments in the
// selector's order: `setVertexBuffer:offset:atIndex:` is `setVertexBuffer(buffer, offset, index)`,
// `setFragmentTextures:withRange:` is `setFragmentTextures(textures, range)`,
// `drawIndexedPrimitives:indexCount:indexType:indexBuffer:indexBufferOffset:instanceCount:baseVertex:baseInstance:`
// is `drawIndexedPrimitives(type, count, indexType, buffer, offset, instances, baseVertex, baseInstance)`, and
// `copyFromTexture:...toBuffer:...` is `copyFromTextureToBuffer(...)`, `copyFromBuffer:...toTexture:...` is
// `copyFromBufferToTexture(...)` and so on where one first part names several messages.
//
// Encoding records; nothing runs until the command buffer is committed. Then, on the GPU worker, blits, fills,
// copies and mipmap generation change real bytes, while draws and dispatches are appended to the device's command
// log (MTLCommandLog.h) with the pipeline, the bindings and the counts in force. A draw or dispatch without a
// pipeline state, or a blit outside its resources, is not encoded; the device keeps a validation message for it.

#include "Forward.h"
#include "MTLObject.h"
#include "MTLPipelineState.h"
#include "MTLStates.h"
#include "MTLTexture.h"
#include "MTLBuffer.h"

// Shared by all three encoder kinds; the subclasses add no data members, so a base handle and a
// subclass handle built from the same pointer refer to the same encoder.
class MTLCommandEncoderBase : public MTLHandle<MTLCommandEncoderBase, MetalStandIn::EncoderImpl>
{
  public:
    using MTLHandle::MTLHandle;

    MTLDevice device() const;
    void endEncoding() const;
    void insertDebugSignpost(const std::string& label) const;
    // pushDebugGroup and popDebugGroup nest like a stack, so each pop closes the most recent open
    // push and labels read as a tree in debugging tools.
    void pushDebugGroup(const std::string& label) const;
    void popDebugGroup() const;
};

class MTLRenderCommandEncoder : public MTLCommandEncoderBase
{
  public:
    using MTLCommandEncoderBase::MTLCommandEncoderBase;
    // Rewraps the pointer from the base handle's retain in this subclass, so a chained call keeps
    // the render methods instead of falling back to the base interface.
    MTLRenderCommandEncoder retain() const { return MTLRenderCommandEncoder(MTLCommandEncoderBase::retain().get()); }
    MTLRenderCommandEncoder autorelease() const
    {
        return MTLRenderCommandEncoder(MTLCommandEncoderBase::autorelease().get());
    }

    void setRenderPipelineState(MTLRenderPipelineState state) const;
    void setVertexBytes(const void* bytes, NSUInteger length, NSUInteger index) const;
    // Later draws read this buffer from slot index starting at byte offset, until another call
    // replaces the slot.
    void setVertexBuffer(MTLBuffer buffer, NSUInteger offset, NSUInteger index) const;
    // Changes only the offset of the buffer already bound at index, without naming the buffer
    // again.
    void setVertexBufferOffset(NSUInteger offset, NSUInteger index) const;
    // Entry i of buffers pairs with offsets[i] and goes to slot range.location + i, so range {2,
    // 3} reads three entries from each array and fills slots 2, 3 and 4.
    void setVertexBuffers(const MTLBuffer* buffers, const NSUInteger* offsets, NSRange range) const;
    void setVertexTexture(MTLTexture texture, NSUInteger index) const;
    void setVertexTextures(const MTLTexture* textures, NSRange range) const;
    void setVertexSamplerState(MTLSamplerState sampler, NSUInteger index) const;
    void setVertexSamplerStates(const MTLSamplerState* samplers, NSRange range) const;
    // Differs from the two-argument form only by the level-of-detail clamp pair; overload
    // resolution picks this one from the two float arguments.
    void setVertexSamplerState(MTLSamplerState sampler, float lodMinClamp, float lodMaxClamp, NSUInteger index) const;
    // The two clamp arrays are indexed like samplers: entry i of each goes to slot range.location
    // + i.
    void setVertexSamplerStates(const MTLSamplerState* samplers, const float* lodMinClamps, const float* lodMaxClamps,
                                NSRange range) const;
    void setFragmentBytes(const void* bytes, NSUInteger length, NSUInteger index) const;
    void setFragmentBuffer(MTLBuffer buffer, NSUInteger offset, NSUInteger index) const;
    void setFragmentBufferOffset(NSUInteger offset, NSUInteger index) const;
    void setFragmentBuffers(const MTLBuffer* buffers, const NSUInteger* offsets, NSRange range) const;
    void setFragmentTexture(MTLTexture texture, NSUInteger index) const;
    void setFragmentTextures(const MTLTexture* textures, NSRange range) const;
    void setFragmentSamplerState(MTLSamplerState sampler, NSUInteger index) const;
    void setFragmentSamplerStates(const MTLSamplerState* samplers, NSRange range) const;
    void setFragmentSamplerState(MTLSamplerState sampler, float lodMinClamp, float lodMaxClamp,
                                 NSUInteger index) const;
    void setFragmentSamplerStates(const MTLSamplerState* samplers, const float* lodMinClamps,
                                  const float* lodMaxClamps, NSRange range) const;
    void setViewport(MTLViewport viewport) const;
    // Reads count consecutive viewports from the array; setScissorRects reads its rects the same
    // way.
    void setViewports(const MTLViewport* viewports, NSUInteger count) const;
    void setScissorRect(MTLScissorRect rect) const;
    void setScissorRects(const MTLScissorRect* rects, NSUInteger count) const;
    void setFrontFacingWinding(MTLWinding winding) const;
    void setCullMode(MTLCullMode mode) const;
    void setDepthClipMode(MTLDepthClipMode mode) const;
    void setDepthBias(float bias, float slopeScale, float clamp) const;
    void setTriangleFillMode(MTLTriangleFillMode mode) const;
    // Takes all four channels at once, following the selector setBlendColorRed:green:blue:alpha:.
    void setBlendColorRed(float red, float green, float blue, float alpha) const;
    void setDepthStencilState(MTLDepthStencilState state) const;
    void setStencilReferenceValue(uint32_t value) const;
    // Takes the front and back values in that order, following
    // setStencilFrontReferenceValue:backReferenceValue:; the one-argument form above takes a
    // single value.
    void setStencilFrontReferenceValue(uint32_t front, uint32_t back) const;
    void setVisibilityResultMode(MTLVisibilityResultMode mode, NSUInteger offset) const;
    void setColorStoreAction(MTLStoreAction action, NSUInteger index) const;
    void setDepthStoreAction(MTLStoreAction action) const;
    void setStencilStoreAction(MTLStoreAction action) const;
    void setTessellationFactorBuffer(MTLBuffer buffer, NSUInteger offset, NSUInteger instanceStride) const;
    void setTessellationFactorScale(float scale) const;

    // The three overloads differ only in trailing counts; by the selector rule the shorter forms
    // are the ones without instanceCount and baseInstance.
    void drawPrimitives(MTLPrimitiveType type, NSUInteger vertexStart, NSUInteger vertexCount) const;
    void drawPrimitives(MTLPrimitiveType type, NSUInteger vertexStart, NSUInteger vertexCount,
                        NSUInteger instanceCount) const;
    void drawPrimitives(MTLPrimitiveType type, NSUInteger vertexStart, NSUInteger vertexCount,
                        NSUInteger instanceCount, NSUInteger baseInstance) const;
    void drawIndexedPrimitives(MTLPrimitiveType type, NSUInteger indexCount, MTLIndexType indexType,
                               MTLBuffer indexBuffer, NSUInteger indexBufferOffset) const;
    void drawIndexedPrimitives(MTLPrimitiveType type, NSUInteger indexCount, MTLIndexType indexType,
                               MTLBuffer indexBuffer, NSUInteger indexBufferOffset, NSUInteger instanceCount) const;
    // baseVertex is the only signed count and is added to each fetched index, so index 5 with
    // baseVertex -2 reads vertex 3.
    void drawIndexedPrimitives(MTLPrimitiveType type, NSUInteger indexCount, MTLIndexType indexType,
                               MTLBuffer indexBuffer, NSUInteger indexBufferOffset, NSUInteger instanceCount,
                               NSInteger baseVertex, NSUInteger baseInstance) const;
    // drawPrimitives:indirectBuffer:indirectBufferOffset:
    void drawPrimitives(MTLPrimitiveType type, MTLBuffer indirectBuffer, NSUInteger indirectBufferOffset) const;
    // drawIndexedPrimitives:indexType:indexBuffer:indexBufferOffset:indirectBuffer:indirectBufferOffset:
    void drawIndexedPrimitives(MTLPrimitiveType type, MTLIndexType indexType, MTLBuffer indexBuffer,
                               NSUInteger indexBufferOffset, MTLBuffer indirectBuffer,
                               NSUInteger indirectBufferOffset) const;
    void drawPatches(NSUInteger controlPoints, NSUInteger patchStart, NSUInteger patchCount,
                     MTLBuffer patchIndexBuffer, NSUInteger patchIndexBufferOffset, NSUInteger instanceCount,
                     NSUInteger baseInstance) const;
    void drawIndexedPatches(NSUInteger controlPoints, NSUInteger patchStart, NSUInteger patchCount,
                            MTLBuffer patchIndexBuffer, NSUInteger patchIndexBufferOffset,
                            MTLBuffer controlPointIndexBuffer, NSUInteger controlPointIndexBufferOffset,
                            NSUInteger instanceCount, NSUInteger baseInstance) const;
    void textureBarrier() const;
    // updateFence:afterStages: and waitForFence:beforeStages:
    void updateFence(MTLFence fence, MTLRenderStages stages) const;
    // Render fences take stages because a render pass runs in stages; the compute and blit forms
    // below take the fence alone.
    void waitForFence(MTLFence fence, MTLRenderStages stages) const;
};

class MTLComputeCommandEncoder : public MTLCommandEncoderBase
{
  public:
    using MTLCommandEncoderBase::MTLCommandEncoderBase;
    // Same rewrapping as the render encoder, returning the compute type.
    MTLComputeCommandEncoder retain() const
    {
        return MTLComputeCommandEncoder(MTLCommandEncoderBase::retain().get());
    }
    MTLComputeCommandEncoder autorelease() const
    {
        return MTLComputeCommandEncoder(MTLCommandEncoderBase::autorelease().get());
    }

    MTLDispatchType dispatchType() const;
    void setComputePipelineState(MTLComputePipelineState state) const;
    void setBytes(const void* bytes, NSUInteger length, NSUInteger index) const;
    void setBuffer(MTLBuffer buffer, NSUInteger offset, NSUInteger index) const;
    void setBufferOffset(NSUInteger offset, NSUInteger index) const;
    void setBuffers(const MTLBuffer* buffers, const NSUInteger* offsets, NSRange range) const;
    void setTexture(MTLTexture texture, NSUInteger index) const;
    void setTextures(const MTLTexture* textures, NSRange range) const;
    void setSamplerState(MTLSamplerState sampler, NSUInteger index) const;
    void setSamplerStates(const MTLSamplerState* samplers, NSRange range) const;
    void setSamplerState(MTLSamplerState sampler, float lodMinClamp, float lodMaxClamp, NSUInteger index) const;
    void setSamplerStates(const MTLSamplerState* samplers, const float* lodMinClamps, const float* lodMaxClamps,
                          NSRange range) const;
    // Sets the threadgroup memory size for slot index used by the following dispatches.
    void setThreadgroupMemoryLength(NSUInteger length, NSUInteger index) const;
    void setStageInRegion(MTLRegion region) const;
    void setStageInRegionWithIndirectBuffer(MTLBuffer buffer, NSUInteger offset) const;
    // The grid is threadgroupsPerGrid times threadsPerThreadgroup per axis, so (4, 2, 1) groups of
    // (8, 8, 1) threads cover 32 by 16 threads.
    void dispatchThreadgroups(MTLSize threadgroupsPerGrid, MTLSize threadsPerThreadgroup) const;
    void dispatchThreadgroupsWithIndirectBuffer(MTLBuffer buffer, NSUInteger offset,
                                                MTLSize threadsPerThreadgroup) const;
    // Gives the grid in threads rather than groups, so a 30 by 16 grid needs no rounding up to
    // whole groups.
    void dispatchThreads(MTLSize threadsPerGrid, MTLSize threadsPerThreadgroup) const;
    // updateFence: and waitForFence:
    void updateFence(MTLFence fence) const;
    void waitForFence(MTLFence fence) const;
};

class MTLBlitCommandEncoder : public MTLCommandEncoderBase
{
  public:
    using MTLCommandEncoderBase::MTLCommandEncoderBase;
    // Same rewrapping as the render encoder, returning the blit type.
    MTLBlitCommandEncoder retain() const { return MTLBlitCommandEncoder(MTLCommandEncoderBase::retain().get()); }
    MTLBlitCommandEncoder autorelease() const
    {
        return MTLBlitCommandEncoder(MTLCommandEncoderBase::autorelease().get());
    }

    // copyFromTexture:sourceSlice:sourceLevel:sourceOrigin:sourceSize:toTexture:destinationSlice:...
    void copyFromTextureToTexture(MTLTexture source, NSUInteger sourceSlice, NSUInteger sourceLevel,
                                  MTLOrigin sourceOrigin, MTLSize sourceSize, MTLTexture destination,
                                  NSUInteger destinationSlice, NSUInteger destinationLevel,
                                  MTLOrigin destinationOrigin) const;
    // copyFromBuffer:sourceOffset:sourceBytesPerRow:sourceBytesPerImage:sourceSize:toTexture:...[options:]
    void copyFromBufferToTexture(MTLBuffer source, NSUInteger sourceOffset, NSUInteger sourceBytesPerRow,
                                 NSUInteger sourceBytesPerImage, MTLSize sourceSize, MTLTexture destination,
                                 NSUInteger destinationSlice, NSUInteger destinationLevel, MTLOrigin destinationOrigin,
                                 MTLBlitOption options = MTLBlitOptionNone) const;
    // copyFromTexture:sourceSlice:sourceLevel:sourceOrigin:sourceSize:toBuffer:...[options:]
    void copyFromTextureToBuffer(MTLTexture source, NSUInteger sourceSlice, NSUInteger sourceLevel,
                                 MTLOrigin sourceOrigin, MTLSize sourceSize, MTLBuffer destination,
                                 NSUInteger destinationOffset, NSUInteger destinationBytesPerRow,
                                 NSUInteger destinationBytesPerImage, MTLBlitOption options = MTLBlitOptionNone) const;
    // copyFromBuffer:sourceOffset:toBuffer:destinationOffset:size:
    void copyFromBufferToBuffer(MTLBuffer source, NSUInteger sourceOffset, MTLBuffer destination,
                                NSUInteger destinationOffset, NSUInteger size) const;
    // range counts bytes and value is written to each of them, so {16, 8} sets bytes 16 through 23
    // and needs a buffer at least 24 bytes long to be encoded.
    void fillBuffer(MTLBuffer buffer, NSRange range, uint8_t value) const;
    // Fills the texture's lower mip levels from its top level.
    void generateMipmapsForTexture(MTLTexture texture) const;
    void synchronizeResource(MTLBuffer buffer) const;
    // The buffer and texture overloads are chosen by argument type; synchronizeTexture below
    // limits the same operation to one slice and level.
    void synchronizeResource(MTLTexture texture) const;
    void synchronizeTexture(MTLTexture texture, NSUInteger slice, NSUInteger level) const;
    // Blit fences take no stages, matching the compute form.
    void updateFence(MTLFence fence) const;
    void waitForFence(MTLFence fence) const;
};
