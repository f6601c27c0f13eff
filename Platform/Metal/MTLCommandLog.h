#pragma once

// The command log of a device: one record per command the GPU worker ran, in execution order. Draws and
// dispatches carry the pipeline, the bindings and the render state in force; blits carry their resources. Objects
// are recorded by identity (the handle's get()), so a record never keeps an object alive.

#include "MTLTypes.h"

#include <map>
#include <string>
#include <vector>

enum class MTLCommandKind
{
    RenderPass,      // a render pass began (attachments in `targets`, `destination` = colour 0)
    Draw,            // drawPrimitives
    DrawIndexed,     // drawIndexedPrimitives
    DrawIndirect,    // drawPrimitives with an indirect buffer
    DrawIndexedIndirect,
    DrawPatches,
    DrawIndexedPatches,
    DispatchThreadgroups,
    DispatchThreadgroupsIndirect,
    DispatchThreads,
    CopyBufferToBuffer,
    CopyBufferToTexture,
    CopyTextureToBuffer,
    CopyTextureToTexture,
    FillBuffer,
    GenerateMipmaps,
    UpdateFence,     // updateFence: of any encoder (`source` = the fence)
    WaitForFence,    // waitForFence: of any encoder (`source` = the fence)
};

struct MTLBindingRecord
{
    const void* object = nullptr;    // buffer, texture or sampler; null for inline bytes
    NSUInteger offset = 0;           // buffer offset
    std::vector<uint8_t> bytes;      // inline bytes (setVertexBytes and friends)
    float lodMinClamp = 0.0f;
    float lodMaxClamp = 3.402823466e+38f;

    bool operator==(const MTLBindingRecord&) const = default;
};

struct MTLStageBindings
{
    std::map<NSUInteger, MTLBindingRecord> buffers;
    std::map<NSUInteger, MTLBindingRecord> textures;
    std::map<NSUInteger, MTLBindingRecord> samplers;
};

struct MTLRenderStateRecord
{
    const void* depthStencilState = nullptr;
    std::vector<MTLViewport> viewports;
    std::vector<MTLScissorRect> scissorRects;
    MTLCullMode cullMode = MTLCullModeNone;
    MTLWinding frontFacingWinding = MTLWindingClockwise;
    MTLTriangleFillMode triangleFillMode = MTLTriangleFillModeFill;
    MTLDepthClipMode depthClipMode = MTLDepthClipModeClip;
    float depthBias = 0, depthSlopeScale = 0, depthBiasClamp = 0;
    float blendColor[4] = {0, 0, 0, 0};
    uint32_t stencilFrontReference = 0, stencilBackReference = 0;
    MTLVisibilityResultMode visibilityResultMode = MTLVisibilityResultModeDisabled;
    NSUInteger visibilityResultOffset = 0;
    const void* tessellationFactorBuffer = nullptr;
    NSUInteger tessellationFactorOffset = 0, tessellationFactorInstanceStride = 0;
    float tessellationFactorScale = 1.0f;
};

struct MTLCommandRecord
{
    MTLCommandKind kind = MTLCommandKind::Draw;
    uint64_t commandBufferIndex = 0; // the command buffer's gpuIndex()
    std::string encoderLabel;

    // Draws and dispatches.
    const void* pipelineState = nullptr;
    MTLStageBindings vertex, fragment, compute;
    MTLRenderStateRecord renderState;
    std::map<NSUInteger, NSUInteger> threadgroupMemoryLengths;
    MTLRegion stageInRegion;
    MTLPrimitiveType primitiveType = MTLPrimitiveTypeTriangle;
    NSUInteger vertexStart = 0, vertexCount = 0, instanceCount = 1, baseInstance = 0;
    NSUInteger indexCount = 0;
    NSInteger baseVertex = 0;
    MTLIndexType indexType = MTLIndexTypeUInt16;
    const void* indexBuffer = nullptr;
    NSUInteger indexBufferOffset = 0;
    std::vector<uint32_t> indices; // direct indexed draws: the index values as the draw ran
    const void* indirectBuffer = nullptr;
    NSUInteger indirectBufferOffset = 0;
    NSUInteger controlPoints = 0, patchStart = 0, patchCount = 0;
    const void* patchIndexBuffer = nullptr;
    NSUInteger patchIndexBufferOffset = 0;
    MTLSize threadgroups, threadsPerThreadgroup, threads;
    // Draws: the ranges of the setVertexBuffers calls made since the encoder's previous draw, in order.
    std::vector<NSRange> vertexBufferCalls;

    // Blits and render passes.
    const void* source = nullptr;
    const void* destination = nullptr;
    std::vector<const void*> targets; // render pass: colour attachments 0-7, then depth, then stencil
    std::vector<MTLLoadAction> loadActions; // render pass: in the order of `targets`
    MTLClearColor clearColor{0.0, 0.0, 0.0, 0.0}; // render pass: colour attachment 0's
    NSUInteger size = 0;
    MTLBlitOption blitOptions = MTLBlitOptionNone; // buffer-texture copies
};
