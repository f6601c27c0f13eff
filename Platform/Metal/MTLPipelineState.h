/*
 * Declares the value descriptors for render and compute pipelines and the two pipeline state
 * handles built from them. Every descriptor is an aggregate with member defaults, so a
 * default-constructed value, the static factory functions and reset() all give the same starting
 * point. Vertex and stage-input layouts and attributes sit in fixed arrays indexed by slot. The
 * state classes hand back their device, thread limits and a descriptor copy.
 */
#pragma once

// Render and compute pipeline states and their value descriptors. `newRenderPipelineStateWithDescriptor:error:`
// and `newComputePipelineStateWithDescriptor:options:reflection:error:` (on MTLDevice) check that the functions
// fit their stage and that the formats and sample count are ones the device knows; otherwise they return null
// and fill the error. The state keeps a copy of its descriptor for inspection.

#include "Forward.h"
#include "MTLLibrary.h"
#include "MTLObject.h"
#include "MTLTypes.h"

#include <array>
#include <map>
#include <optional>
#include <string>

// Length of every layout and attribute array below, so slots and attribute indices run from 0 to
// 30; an index of 31 or more is out of range for these std::array members.
constexpr size_t kMTLMaxBufferArguments = 31;

struct MTLVertexBufferLayoutDescriptor
{
    NSUInteger stride = 0;
    MTLVertexStepFunction stepFunction = MTLVertexStepFunctionPerVertex;
    NSUInteger stepRate = 1;
};

struct MTLVertexAttributeDescriptor
{
    MTLVertexFormat format = MTLVertexFormatInvalid;
    NSUInteger offset = 0;
    NSUInteger bufferIndex = 0;
};

struct MTLVertexDescriptor
{
    // The {} initialisers give each of the 31 elements its member defaults: stride 0, per-vertex
    // stepping at rate 1, and an invalid format at offset 0 of buffer 0.
    std::array<MTLVertexBufferLayoutDescriptor, kMTLMaxBufferArguments> layouts{};
    std::array<MTLVertexAttributeDescriptor, kMTLMaxBufferArguments> attributes{};

    static MTLVertexDescriptor vertexDescriptor() { return {}; }
};

struct MTLBufferLayoutDescriptor
{
    NSUInteger stride = 0;
    MTLStepFunction stepFunction = MTLStepFunctionThreadPositionInGridX;
    NSUInteger stepRate = 1;
};

struct MTLAttributeDescriptor
{
    MTLVertexFormat format = MTLVertexFormatInvalid; // MTLAttributeFormat shares these numbers
    NSUInteger offset = 0;
    NSUInteger bufferIndex = 0;
};

struct MTLStageInputOutputDescriptor
{
    std::array<MTLBufferLayoutDescriptor, kMTLMaxBufferArguments> layouts{};
    std::array<MTLAttributeDescriptor, kMTLMaxBufferArguments> attributes{};
    MTLIndexType indexType = MTLIndexTypeUInt16;
    NSUInteger indexBufferIndex = 0;

    static MTLStageInputOutputDescriptor stageInputOutputDescriptor() { return {}; }
};

struct MTLRenderPipelineColorAttachmentDescriptor
{
    MTLPixelFormat pixelFormat = MTLPixelFormatInvalid;
    bool blendingEnabled = false;
    MTLBlendFactor sourceRGBBlendFactor = MTLBlendFactorOne;
    MTLBlendFactor destinationRGBBlendFactor = MTLBlendFactorZero;
    MTLBlendOperation rgbBlendOperation = MTLBlendOperationAdd;
    MTLBlendFactor sourceAlphaBlendFactor = MTLBlendFactorOne;
    MTLBlendFactor destinationAlphaBlendFactor = MTLBlendFactorZero;
    MTLBlendOperation alphaBlendOperation = MTLBlendOperationAdd;
    NSUInteger writeMask = MTLColorWriteMaskAll;
};

struct MTLRenderPipelineDescriptor
{
    std::string label;
    MTLStrong<MTLFunction> vertexFunction;
    MTLStrong<MTLFunction> fragmentFunction;
    MTLVertexDescriptor vertexDescriptor;
    NSUInteger sampleCount = 1;
    bool alphaToCoverageEnabled = false;
    bool alphaToOneEnabled = false;
    bool rasterizationEnabled = true;
    // Eight colour attachments, each starting with an invalid pixel format and blending off; the
    // One/Zero/Add factors pass the source colour through unchanged if blending is switched on.
    std::array<MTLRenderPipelineColorAttachmentDescriptor, 8> colorAttachments{};
    MTLPixelFormat depthAttachmentPixelFormat = MTLPixelFormatInvalid;
    MTLPixelFormat stencilAttachmentPixelFormat = MTLPixelFormatInvalid;
    MTLPrimitiveTopologyClass inputPrimitiveTopology = MTLPrimitiveTopologyClassUnspecified;
    MTLTessellationPartitionMode tessellationPartitionMode = MTLTessellationPartitionModePow2;
    NSUInteger maxTessellationFactor = 16;
    bool tessellationFactorScaleEnabled = false;
    MTLTessellationFactorFormat tessellationFactorFormat = MTLTessellationFactorFormatHalf;
    MTLTessellationControlPointIndexType tessellationControlPointIndexType =
        MTLTessellationControlPointIndexTypeNone;
    MTLTessellationFactorStepFunction tessellationFactorStepFunction = MTLTessellationFactorStepFunctionConstant;
    MTLWinding tessellationOutputWindingOrder = MTLWindingClockwise;
    // Keyed by option name; std::map holds one flag per name, so setting a name again replaces its
    // flag, and iteration runs in sorted name order.
    std::map<std::string, bool> driverCompilerOptions;

    // Assigns a freshly default-constructed descriptor, so the label, both function references,
    // every attachment and the compiler options return to their defaults in one step.
    void reset() { *this = MTLRenderPipelineDescriptor(); }
};

struct MTLComputePipelineDescriptor
{
    std::string label;
    MTLStrong<MTLFunction> computeFunction;
    bool threadGroupSizeIsMultipleOfThreadExecutionWidth = false;
    NSUInteger maxTotalThreadsPerThreadgroup = 0;
    // Empty by default and after reset(); has_value() tells whether a stage-input layout was
    // given.
    std::optional<MTLStageInputOutputDescriptor> stageInputDescriptor;

    void reset() { *this = MTLComputePipelineDescriptor(); }
};

class MTLRenderPipelineState : public MTLHandle<MTLRenderPipelineState, MetalStandIn::RenderPipelineStateImpl>
{
  public:
    using MTLHandle::MTLHandle;
    MTLDevice device() const;
    // Returned by value, so edits to the result never reach the state.
    MTLRenderPipelineDescriptor descriptor() const;
};

class MTLComputePipelineState : public MTLHandle<MTLComputePipelineState, MetalStandIn::ComputePipelineStateImpl>
{
  public:
    using MTLHandle::MTLHandle;
    MTLDevice device() const;
    NSUInteger maxTotalThreadsPerThreadgroup() const;
    NSUInteger threadExecutionWidth() const;
    MTLComputePipelineDescriptor descriptor() const;
};
