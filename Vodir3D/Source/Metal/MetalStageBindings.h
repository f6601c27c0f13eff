#pragma once

#include "MTLBuffer.h"
#include "MTLTexture.h"

#include <cstdint>

class CMetalFutureComputePipelineState;
class CMetalFutureRenderPipelineState;

// The encoder that receives a stage's arguments: the three stage batches of a batched render pass (3 and 4
// both name the third), the render encoder, the compute encoder.
enum class MetalStageEncoder : uint32_t
{
    None = 0,
    StageBatch1 = 1,
    StageBatch2 = 2,
    StageBatch3 = 3,
    StageBatch3b = 4,
    Render = 5,
    Compute = 6,
};

// The access tag under which the command queue records a resource access of that encoder.
constexpr uint32_t MetalStageEncoderAccessTag(MetalStageEncoder encoder)
{
    switch (encoder)
    {
    case MetalStageEncoder::StageBatch1: return 3;
    case MetalStageEncoder::StageBatch2: return 4;
    case MetalStageEncoder::StageBatch3:
    case MetalStageEncoder::StageBatch3b: return 5;
    case MetalStageEncoder::Render: return 7;
    case MetalStageEncoder::Compute: return 2;
    default: return 1;
    }
}

// One argument table: what each Metal buffer and texture index holds, what must be sent again, and the
// uniform block of the shader translators.
struct MetalArgumentTable
{
    static constexpr unsigned kBufferIndices = 31;
    static constexpr unsigned kTextureIndices = 128;
    static constexpr unsigned kUniformWords = 98;

    MTLBuffer buffers[kBufferIndices];
    const void* bytes[kBufferIndices] = {}; // inline-bytes entries
    uint64_t offsets[kBufferIndices] = {};  // byte offset, or the length of inline bytes
    uint64_t versions[kBufferIndices] = {};
    MTLTexture textures[kTextureIndices];
    uint32_t uniforms[kUniformWords] = {};
    uint32_t dirtyBuffers = 0;
    uint64_t dirtyTextures[2] = {};
    uint32_t bufferIsObject = 0;

    void MarkAllDirty()
    {
        dirtyBuffers = (1u << kBufferIndices) - 1;
        dirtyTextures[0] = dirtyTextures[1] = ~uint64_t(0);
    }
};

// The per-stage bindings and per-pass state of the device's draws.
struct MetalStageBindings
{
    CMetalFutureRenderPipelineState* currentRenderPipeline = nullptr;
    CMetalFutureComputePipelineState* currentComputePipeline = nullptr;
    MetalArgumentTable tables[4];
    uint32_t emulatedVertexCount = 0;
    uint32_t emulatedPrimitiveCount = 0;
    uint32_t layeredTargetLayerCount = 1;
    uint32_t layeredTargetHeight = ~0u;
    uint32_t layeredTargetWidth = ~0u;
    uint32_t layeredViewport[4] = {};
    uint32_t baseVertex = 0;
    uint32_t baseInstance = 0;

    void MarkAllDirty()
    {
        for (MetalArgumentTable& table : tables)
            table.MarkAllDirty();
        currentRenderPipeline = nullptr;
        currentComputePipeline = nullptr;
    }
};
