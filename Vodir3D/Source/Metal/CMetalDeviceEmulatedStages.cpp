// Stages Metal lacks here, emulated by compute kernels: vertex, hull and geometry work writing into buffers,
// the draws of what they produced, the copy of emulated layered targets into their layers, and the arena of
// GPU-written indirect arguments.
#include "Core/Vodir3DHints.h"
#include "Core/Vodir3DPixelFormat.h"
#include "Metal/CMetalBuffer.h"
#include "Metal/CMetalCommandQueue.h"
#include "Metal/CMetalComputePipelineKey.h"
#include "Metal/CMetalDevice.h"
#include "Metal/CMetalReflection.h"
#include "Metal/CMetalRenderPipelineKey.h"
#include "Metal/CMetalResourceView.h"
#include "Metal/CMetalShader.h"
#include "Metal/CMetalTexture.h"
#include "Metal/CMetalVertexArray.h"

#include <algorithm>

using Vodir3D::ShaderType;

namespace
{
constexpr uint8_t kNoLocation = CMetalReflection::kNoLocation;
constexpr uint32_t kArenaInitialSize = 4096;
constexpr unsigned kHelperResetDrawArguments = 1;
constexpr unsigned kHelperInitialiseDrawArguments = 2;
constexpr unsigned kHelperInitialiseDispatchArguments = 3;

// Returns the buffer only when it is a CMetalDeviceBuffer that reports IsValid and has a current
// MTL buffer, and null otherwise, so callers use one null check to cover a wrong type, an invalid
// buffer and a buffer without storage.
CMetalDeviceBuffer* DeviceBuffer(Vodir3DBuffer* buffer)
{
    auto* metal = dynamic_cast<CMetalDeviceBuffer*>(buffer);
    return metal != nullptr && metal->IsValid() && metal->GetCurrentMTLBuffer() ? metal : nullptr;
}

// Only these three stages record the dispatch count in mStageBindings.emulatedVertexCount; a plain
// compute or any other stage leaves that value as it was.
bool IsEmulatedStage(ShaderType stage)
{
    return stage == ShaderType::Vertex || stage == ShaderType::Hull || stage == ShaderType::Geometry;
}

// Maps a binding slot to its bit in the 32-bit extra-buffer mask handed to PrepareForDispatch, for
// example slot 5 gives 0x20. Slots of 32 or more give 0, so they are still bound but not flagged,
// and the shift never goes past the width of the type.
uint32_t Bit(unsigned index) { return index < 32 ? 1u << index : 0u; }
} // namespace

// Vertex, hull and geometry work.

bool CMetalDevice::BindEmulatedStageIndices(CMetalShader& shader, Vodir3D::Index index, unsigned long indexOffset,
                                            uint32_t& extraBuffers, MetalStageEncoder encoder)
{
    // The vertex array is dereferenced without a check, so callers must first confirm that
    // GetVertexArray is a CMetalVertexArray. It returns false only for an indexed call whose
    // shader has no reflected index slot or whose vertex array has no CMetalBuffer index buffer.
    const CMetalReflection& reflection = shader.GetMetalReflection();
    auto* vertexArray = dynamic_cast<CMetalVertexArray*>(GetVertexArray());
    if (index == Vodir3D::Index::None)
    {
        // For a non-indexed call, None and slot 0 are stored on the vertex array, so an earlier
        // indexed setting does not carry over into this dispatch.
        vertexArray->SetIndexedCompute(Vodir3D::Index::None, 0);
        return true;
    }
    auto* indices = dynamic_cast<CMetalBuffer*>(vertexArray->GetIndexBuffer());
    if (reflection.indexBufferLocation == kNoLocation || indices == nullptr)
        return false;
    // Binds the index buffer read-only at the caller's byte offset, in the table of the shader's
    // own stage, on the encoder the caller chose.
    SetShaderStageBuffer(reflection.shaderType, *indices, indexOffset, 0, reflection.indexBufferLocation,
                         Vodir3D::kAccessRead, encoder);
    // extraBuffers is taken by reference, so the caller's mask gains this slot and later passes it
    // on to PrepareForDispatch.
    extraBuffers |= Bit(reflection.indexBufferLocation);
    vertexArray->SetIndexedCompute(index, reflection.indexBufferLocation);
    return true;
}

bool CMetalDevice::PrepareForDispatchPrimitives(Vodir3D::Index index, unsigned long indexOffset, unsigned count,
                                                int baseVertex, unsigned instanceCount, unsigned baseInstance,
                                                Vodir3DBuffer* patchConstants, unsigned patchOffset,
                                                Vodir3DBuffer* output, unsigned outputOffset, uint32_t extraBuffers,
                                                MetalStageEncoder encoder)
{
    // Shared set-up for every direct emulated-stage dispatch. It binds the indices, patch
    // constants and stream-out buffer, records the vertex count, prepares the pipeline, and only
    // after that sets the stage-in region, because the dispatch encoder is used once
    // PrepareForDispatch has succeeded.
    CMetalShader* shader = mComputePipelineKey->GetShader();
    if (shader == nullptr || dynamic_cast<CMetalVertexArray*>(GetVertexArray()) == nullptr ||
        !mCommandQueue->GetMTLCommandQueue())
        return false;
    const CMetalReflection& reflection = shader->GetMetalReflection();
    const ShaderType stage = reflection.shaderType;
    // The index binding runs before the other buffers are bound, but its result is checked only at
    // the return below. A failed index bind therefore still leaves the patch-constant and output
    // bindings in place.
    const bool indexed = BindEmulatedStageIndices(*shader, index, indexOffset, extraBuffers, encoder);
    // Patch constants are bound only when the caller passes a CMetalBuffer and the shader reflects
    // a slot for them. They are bound write-only, because the kernel produces them.
    if (auto* constants = dynamic_cast<CMetalBuffer*>(patchConstants);
        constants != nullptr && reflection.patchConstantBufferLocation != kNoLocation)
    {
        SetShaderStageBuffer(stage, *constants, patchOffset, 0, reflection.patchConstantBufferLocation,
                             Vodir3D::kAccessWrite, encoder);
        extraBuffers |= Bit(reflection.patchConstantBufferLocation);
    }
    // Stream-out is the buffer the emulated stage writes its results into. With no reflected slot,
    // or with a null or foreign buffer, nothing is bound and no bit is added.
    if (auto* out = dynamic_cast<CMetalBuffer*>(output);
        out != nullptr && reflection.streamOutBufferLocation != kNoLocation)
    {
        SetShaderStageBuffer(stage, *out, outputOffset, 0, reflection.streamOutBufferLocation, Vodir3D::kAccessWrite,
                             encoder);
        extraBuffers |= Bit(reflection.streamOutBufferLocation);
    }
    if (IsEmulatedStage(stage))
        mStageBindings.emulatedVertexCount = count;
    if (!indexed || !PrepareForDispatch(true, extraBuffers, encoder))
        return false;
    // The stage-in region exists only for shaders that have a stream-out slot. Its origin x is
    // baseVertex clamped at 0, and its y is baseInstance. For example, baseVertex -3, baseInstance
    // 1, count 10 and two instances give origin (0,1,0) and size (10,2,1).
    if (reflection.streamOutBufferLocation != kNoLocation)
        GetDispatchEncoder(encoder)->SetStageInRegion(
            MTLRegion{MTLOrigin{NSUInteger(std::max(baseVertex, 0)), baseInstance, 0},
                      MTLSize{count, instanceCount, 1}});
    return true;
}

bool CMetalDevice::PrepareForDispatchPrimitivesIndirect(Vodir3D::Index index, unsigned long indexOffset,
                                                        CMetalBuffer& arguments, unsigned argumentOffset,
                                                        Vodir3DBuffer* output, unsigned outputOffset, bool setStageIn,
                                                        uint32_t extraBuffers, MetalStageEncoder encoder)
{
    CMetalShader* shader = mComputePipelineKey->GetShader();
    // The arguments must be a valid device buffer with storage, because the stage-in region below
    // is read straight from its MTL buffer.
    auto* metalArguments = DeviceBuffer(&arguments);
    if (shader == nullptr || metalArguments == nullptr ||
        dynamic_cast<CMetalVertexArray*>(GetVertexArray()) == nullptr || !mCommandQueue->GetMTLCommandQueue())
        return false;
    const CMetalReflection& reflection = shader->GetMetalReflection();
    // This indirect variant binds no patch constants. Only the indices and the stream-out buffer
    // are added here; the caller has already bound the argument buffer and put its bit in
    // extraBuffers.
    const bool indexed = BindEmulatedStageIndices(*shader, index, indexOffset, extraBuffers, encoder);
    if (auto* out = dynamic_cast<CMetalBuffer*>(output);
        out != nullptr && reflection.streamOutBufferLocation != kNoLocation)
    {
        SetShaderStageBuffer(reflection.shaderType, *out, outputOffset, 0, reflection.streamOutBufferLocation,
                             Vodir3D::kAccessWrite, encoder);
        extraBuffers |= Bit(reflection.streamOutBufferLocation);
    }
    if (!indexed || !PrepareForDispatch(true, extraBuffers, encoder))
        return false;
    // When setStageIn is true, the GPU reads the stage-in region from the argument buffer at the
    // buffer's instance offset plus argumentOffset, so the region follows whatever the GPU last
    // wrote there.
    if (setStageIn)
        GetDispatchEncoder(encoder)->SetStageInRegionWithIndirectBuffer(
            metalArguments->GetCurrentMTLBuffer(), NSUInteger(metalArguments->GetInstanceOffset() + argumentOffset));
    return true;
}

void CMetalDevice::DispatchOverThreads(uint64_t threads, uint64_t instances, unsigned groupWidth,
                                       MetalStageEncoder stageEncoder)
{
    // With non-uniform threadgroups and a nonzero width, the grid is exactly threads by instances,
    // and the group width is capped at the thread count. For example, 10 threads with width 32 run
    // as one group of 10.
    IMetalComputeCommandEncoder* encoder = GetDispatchEncoder(stageEncoder);
    if (HasMetalFeature(kFeatureNonUniformThreadgroups) && groupWidth != 0)
        encoder->DispatchThreads(MTLSize{NSUInteger(threads), NSUInteger(instances), 1},
                                 MTLSize{NSUInteger(std::min<uint64_t>(threads, groupWidth)), 1, 1});
    else
        encoder->DispatchThreadgroups(
            MTLSize{groupWidth == 0 ? 0 : NSUInteger((threads + groupWidth - 1) / groupWidth), NSUInteger(instances),
                    1},
            MTLSize{groupWidth, 1, 1});
    // FinishDispatch follows on both paths, so every dispatch issued here is closed the same way.
    FinishDispatch();
}

bool CMetalDevice::DispatchPrimitives(unsigned vertexStart, unsigned vertexCount, Vodir3DBuffer* output,
                                      unsigned outputOffset)
{
    // A single instance with base instance 0, forwarded to the instanced form.
    return DispatchInstancedPrimitives(vertexStart, vertexCount, 1, 0, output, outputOffset);
}

bool CMetalDevice::DispatchInstancedPrimitives(unsigned vertexStart, unsigned vertexCount, unsigned instanceCount,
                                               unsigned baseInstance, Vodir3DBuffer* output, unsigned outputOffset)
{
    // Every vertex-stage dispatch in this file uses StageBatch2, hull dispatches use StageBatch3,
    // geometry dispatches use StageBatch3b, and argument kernels use StageBatch1.
    const MetalStageEncoder encoder = EmulatedStageEncoder(MetalStageEncoder::StageBatch2);
    // vertexStart is passed as the base vertex, so it becomes the x origin of the stage-in region.
    // There is no index buffer and no patch constants.
    if (!PrepareForDispatchPrimitives(Vodir3D::Index::None, 0, vertexCount, int(vertexStart), instanceCount,
                                      baseInstance, nullptr, 0, output, outputOffset, 0, encoder))
        return false;
    unsigned group[3];
    mComputePipelineKey->GetThreadGroupSize(group);
    // One thread per vertex along x and one row per instance along y. Only the x width of the
    // pipeline's threadgroup size is used.
    DispatchOverThreads(vertexCount, instanceCount, group[0], encoder);
    return true;
}

bool CMetalDevice::DispatchIndexedInstancedPrimitives(unsigned indexCount, Vodir3D::Index index,
                                                      unsigned long indexOffset, unsigned instanceCount,
                                                      int baseVertex, unsigned baseInstance, Vodir3DBuffer* output,
                                                      unsigned outputOffset)
{
    const MetalStageEncoder encoder = EmulatedStageEncoder(MetalStageEncoder::StageBatch2);
    if (!PrepareForDispatchPrimitives(index, indexOffset, indexCount, baseVertex, instanceCount, baseInstance,
                                      nullptr, 0, output, outputOffset, 0, encoder))
        return false;
    unsigned group[3];
    mComputePipelineKey->GetThreadGroupSize(group);
    // One thread per index here, instead of one per vertex.
    DispatchOverThreads(indexCount, instanceCount, group[0], encoder);
    return true;
}

bool CMetalDevice::DispatchIndexedInstancedIndirectPrimitives(Vodir3DBuffer& arguments, unsigned argumentOffset,
                                                              Vodir3D::Index index, unsigned long indexOffset,
                                                              Vodir3DBuffer* output, unsigned outputOffset,
                                                              unsigned threads)
{
    // The arguments buffer holds the dispatch's threadgroup counts at argumentOffset and, from
    // argumentOffset + 12, data that both the stage-in region and the kernel read. The 12 bytes
    // are the three 32-bit threadgroup counts of a Metal indirect dispatch. For example, with
    // argumentOffset 64 the counts fill bytes 64 to 75 and the kernel reads from 76.
    CMetalDeviceBuffer* metalArguments = DeviceBuffer(&arguments);
    CMetalShader* shader = mComputePipelineKey->GetShader();
    if (metalArguments == nullptr || shader == nullptr)
        return false;
    const MetalStageEncoder encoder = EmulatedStageEncoder(MetalStageEncoder::StageBatch2);
    // The read of the arguments is reported before they are bound. The value passed depends on
    // mUsePassBatching.
    ReportBufferRead(*metalArguments, mUsePassBatching ? 4 : 2);
    // Bound where the kernel reads its arguments: its own stage's table (one table for all without batching).
    const uint8_t location = shader->GetMetalReflection().indirectGsArgumentBufferLocation;
    SetShaderStageBuffer(shader->GetMetalReflection().shaderType, *metalArguments, uint64_t(argumentOffset) + 12, 0,
                         location, Vodir3D::kAccessRead, encoder);
    // The argument slot's bit is passed in as the starting mask, so PrepareForDispatch counts that
    // binding together with the indices and the output.
    if (!PrepareForDispatchPrimitivesIndirect(index, indexOffset, *metalArguments, argumentOffset + 12, output,
                                              outputOffset, true, Bit(location), encoder))
        return false;
    unsigned group[3];
    mComputePipelineKey->GetThreadGroupSize(group);
    // The group count comes from the GPU-written arguments, while the group width is the caller's
    // threads capped at the pipeline width. For example, threads 16 with width 64 give groups of
    // 16.
    GetDispatchEncoder(encoder)->DispatchThreadgroupsWithIndirectBuffer(
        metalArguments->GetCurrentMTLBuffer(), NSUInteger(metalArguments->GetInstanceOffset() + argumentOffset),
        MTLSize{std::min(threads, group[0]), 1, 1});
    FinishDispatch();
    return true;
}

bool CMetalDevice::DispatchPatchInstancedPrimitives(unsigned vertexStart, unsigned vertexCount,
                                                    unsigned instanceCount, unsigned baseInstance,
                                                    Vodir3DBuffer& factors, unsigned factorOffset,
                                                    Vodir3DBuffer* patchConstants, unsigned patchOffset,
                                                    Vodir3DBuffer* output, unsigned outputOffset)
{
    // The non-indexed patch form forwards with Index::None, and vertexStart becomes the base
    // vertex.
    return DispatchPatchIndexedInstancedPrimitives(vertexCount, Vodir3D::Index::None, 0, instanceCount,
                                                   int(vertexStart), baseInstance, factors, factorOffset,
                                                   patchConstants, patchOffset, output, outputOffset);
}

bool CMetalDevice::DispatchPatchIndexedInstancedPrimitives(unsigned indexCount, Vodir3D::Index index,
                                                           unsigned long indexOffset, unsigned instanceCount,
                                                           int baseVertex, unsigned baseInstance,
                                                           Vodir3DBuffer& factors, unsigned factorOffset,
                                                           Vodir3DBuffer* patchConstants, unsigned patchOffset,
                                                           Vodir3DBuffer* output, unsigned outputOffset)
{
    CMetalShader* shader = mComputePipelineKey->GetShader();
    // The factor buffer is required. A null would not reach this call, but a buffer of another
    // kind fails the dispatch.
    auto* factorBuffer = dynamic_cast<CMetalBuffer*>(&factors);
    if (shader == nullptr || factorBuffer == nullptr)
        return false;
    const MetalStageEncoder encoder = EmulatedStageEncoder(MetalStageEncoder::StageBatch3);
    // The hull kernel writes the tessellation factors, so they are bound write-only in the Hull
    // table. DrawPatchIndexedInstancedPrimitives later hands the same buffer to the render
    // encoder.
    const uint8_t location = shader->GetMetalReflection().patchFactorBufferLocation;
    uint32_t extra = 0;
    if (location != kNoLocation)
    {
        SetShaderStageBuffer(ShaderType::Hull, *factorBuffer, factorOffset, 0, location, Vodir3D::kAccessWrite,
                             encoder);
        extra = Bit(location);
    }
    if (!PrepareForDispatchPrimitives(index, indexOffset, indexCount, baseVertex, instanceCount, baseInstance,
                                      patchConstants, patchOffset, output, outputOffset, extra, encoder))
        return false;
    // A group holds whole patches.
    unsigned group[3];
    mComputePipelineKey->GetThreadGroupSize(group);
    const unsigned controlPoints = GetControlPoints();
    // The width is rounded down to a whole number of patches. For example, with group width 64 and
    // 3 control points it becomes 63, so no patch straddles two groups. When there are zero
    // control points, or more control points than the group width, the width is 0 and
    // DispatchOverThreads launches no groups.
    const unsigned width = controlPoints == 0 ? 0 : controlPoints * (group[0] / controlPoints);
    DispatchOverThreads(indexCount, instanceCount, width, encoder);
    return true;
}

bool CMetalDevice::DrawPatchInstancedPrimitives(unsigned, unsigned vertexCount, unsigned instanceCount,
                                                unsigned baseInstance, unsigned controlPoints, Vodir3DBuffer& factors,
                                                unsigned factorOffset)
{
    // vertexStart is not used by the patch draw, and the base vertex is passed as 0.
    return DrawPatchIndexedInstancedPrimitives(vertexCount, Vodir3D::Index::None, 0, instanceCount, 0, baseInstance,
                                               controlPoints, factors, factorOffset);
}

bool CMetalDevice::DrawPatchIndexedInstancedPrimitives(unsigned indexCount, Vodir3D::Index index,
                                                       unsigned long indexOffset, unsigned instanceCount, int,
                                                       unsigned baseInstance, unsigned controlPoints,
                                                       Vodir3DBuffer& factors, unsigned factorOffset)
{
    CMetalDeviceBuffer* factorBuffer = DeviceBuffer(&factors);
    if (factorBuffer == nullptr || !mCommandQueue->GetMTLCommandQueue())
        return false;
    // These settings reach the render pipeline key before PrepareForDraw, so the pipeline built
    // there matches the index type and the factor stepping of this draw.
    mRenderPipelineKey->SetTessellationControlPointIndexType(index);
    mRenderPipelineKey->SetTessellationFactorStepFunction(1); // per patch
    CMetalDeviceBuffer* indices = nullptr;
    if (index != Vodir3D::Index::None)
    {
        auto* vertexArray = dynamic_cast<CMetalVertexArray*>(GetVertexArray());
        // An indexed patch draw needs a valid device index buffer. If the vertex array or its
        // buffer is missing, the draw fails before anything is encoded.
        indices = vertexArray != nullptr ? DeviceBuffer(vertexArray->GetIndexBuffer()) : nullptr;
        if (indices == nullptr)
            return false;
        ReportBufferRead(*indices, 7);
    }
    ReportBufferRead(*factorBuffer, 7);
    // The factors are bound read-only to the domain shader only when a domain shader is set and it
    // reflects a factor slot. The tessellator gets them separately inside the draw.
    if (CMetalShader* domain = mRenderPipelineKey->GetShader(ShaderType::Domain))
        if (const uint8_t location = domain->GetMetalReflection().patchFactorBufferLocation; location != kNoLocation)
            SetShaderStageBuffer(ShaderType::Domain, *factorBuffer, factorOffset, 0, location, Vodir3D::kAccessRead,
                                 MetalStageEncoder::Render);
    // The base instance is stored before PrepareForDraw so that the bindings prepared there see
    // it.
    mStageBindings.baseInstance = baseInstance;
    bool skip = false;
    if (!PrepareForDraw(skip))
        return false;
    // When PrepareForDraw asks to skip, the call reports success even though nothing was drawn.
    if (skip)
        return true;
    // Integer division drops a partial patch. For example, 10 indices with 3 control points give 3
    // patches and leave the last index unused. Zero control points give zero patches.
    const NSUInteger patches = controlPoints == 0 ? 0 : indexCount / controlPoints;
    PerformDraw(
        [&](IMetalRenderCommandEncoder& encoder)
        {
            // The factor buffer's instance offset is added to the caller's offset, as for every
            // MTL buffer address in this file.
            encoder.SetTessellationFactorBuffer(factorBuffer->GetCurrentMTLBuffer(),
                                                NSUInteger(factorBuffer->GetInstanceOffset() + factorOffset), 0);
            if (indices == nullptr)
                encoder.DrawPatches(controlPoints, 0, patches, MTLBuffer(), 0, instanceCount, baseInstance);
            else
                encoder.DrawIndexedPatches(controlPoints, 0, patches, MTLBuffer(), 0, indices->GetCurrentMTLBuffer(),
                                           NSUInteger(indices->GetInstanceOffset() + indexOffset), instanceCount,
                                           baseInstance);
        });
    PostDispatch();
    return true;
}

bool CMetalDevice::DispatchGSInstanced(Vodir3D::Index index, unsigned primitiveCount, unsigned vertexCount,
                                       unsigned instanceCount, unsigned long indexOffset, int baseVertex,
                                       Vodir3DBuffer* input, unsigned inputOffset, Vodir3DBuffer* output,
                                       unsigned outputOffset, Vodir3DBuffer* counter, unsigned counterOffset)
{
    CMetalShader* shader = mComputePipelineKey->GetShader();
    // No input when the vertex program writes nothing; a buffer of another kind is refused.
    auto* inputBuffer = dynamic_cast<CMetalBuffer*>(input);
    if (shader == nullptr || (input != nullptr && inputBuffer == nullptr))
        return false;
    const CMetalReflection& reflection = shader->GetMetalReflection();
    const MetalStageEncoder encoder = EmulatedStageEncoder(MetalStageEncoder::StageBatch3b);
    uint32_t extra = 0;
    if (inputBuffer != nullptr && reflection.inputBufferLocation != kNoLocation)
    {
        SetShaderStageBuffer(ShaderType::Geometry, *inputBuffer, inputOffset, 0, reflection.inputBufferLocation,
                             Vodir3D::kAccessRead, encoder);
        extra |= Bit(reflection.inputBufferLocation);
    }
    // The counter is bound for read and write, so the kernel can both read the stream-out count
    // and advance it.
    if (auto* counterBuffer = dynamic_cast<CMetalBuffer*>(counter);
        counterBuffer != nullptr && reflection.streamOutBufferCounterLocation != kNoLocation)
    {
        SetShaderStageBuffer(ShaderType::Geometry, *counterBuffer, counterOffset, 0,
                             reflection.streamOutBufferCounterLocation, Vodir3D::kAccessRead | Vodir3D::kAccessWrite,
                             encoder);
        extra |= Bit(reflection.streamOutBufferCounterLocation);
    }
    // The primitive count is stored before PrepareForDispatchPrimitives, which also stores
    // vertexCount as the emulated vertex count. The prepared state therefore holds both counts.
    mStageBindings.emulatedPrimitiveCount = primitiveCount;
    // The stage-in region passed here is always one instance from 0, while the grid below still
    // has instanceCount rows.
    if (!PrepareForDispatchPrimitives(index, indexOffset, vertexCount, baseVertex, 1, 0, nullptr, 0, output,
                                      outputOffset, extra, encoder))
        return false;
    unsigned group[3];
    mComputePipelineKey->GetThreadGroupSize(group);
    // One thread per primitive, not per vertex.
    DispatchOverThreads(primitiveCount, instanceCount, group[0], encoder);
    return true;
}

bool CMetalDevice::DispatchGSInstancedIndirect(Vodir3D::Index index, unsigned long indexOffset,
                                               Vodir3DBuffer& arguments, unsigned argumentOffset,
                                               Vodir3DBuffer& input, unsigned inputOffset, Vodir3DBuffer* output,
                                               unsigned outputOffset, Vodir3DBuffer* counter, unsigned counterOffset,
                                               unsigned threads)
{
    CMetalShader* shader = mComputePipelineKey->GetShader();
    // Unlike the direct form, the indirect geometry dispatch needs a CMetalBuffer input and fails
    // without one.
    auto* inputBuffer = dynamic_cast<CMetalBuffer*>(&input);
    CMetalDeviceBuffer* metalArguments = DeviceBuffer(&arguments);
    if (shader == nullptr || inputBuffer == nullptr || metalArguments == nullptr)
        return false;
    const CMetalReflection& reflection = shader->GetMetalReflection();
    const MetalStageEncoder encoder = EmulatedStageEncoder(MetalStageEncoder::StageBatch3b);
    uint32_t extra = 0;
    if (reflection.inputBufferLocation != kNoLocation)
    {
        SetShaderStageBuffer(ShaderType::Geometry, *inputBuffer, inputOffset, 0, reflection.inputBufferLocation,
                             Vodir3D::kAccessRead, encoder);
        extra |= Bit(reflection.inputBufferLocation);
    }
    if (auto* counterBuffer = dynamic_cast<CMetalBuffer*>(counter);
        counterBuffer != nullptr && reflection.streamOutBufferCounterLocation != kNoLocation)
    {
        SetShaderStageBuffer(ShaderType::Geometry, *counterBuffer, counterOffset, 0,
                             reflection.streamOutBufferCounterLocation, Vodir3D::kAccessRead | Vodir3D::kAccessWrite,
                             encoder);
        extra |= Bit(reflection.streamOutBufferCounterLocation);
    }
    ReportBufferRead(*metalArguments, 7);
    // As in DispatchIndexedInstancedIndirectPrimitives, the kernel reads from 12 bytes past the
    // threadgroup counts. Here the binding is always in the Geometry table.
    SetShaderStageBuffer(ShaderType::Geometry, *metalArguments, uint64_t(argumentOffset) + 12, 0,
                         reflection.indirectGsArgumentBufferLocation, Vodir3D::kAccessRead, encoder);
    extra |= Bit(reflection.indirectGsArgumentBufferLocation);
    // setStageIn is false, so no stage-in region is read from the arguments. The kernel works only
    // from the bound buffers and the GPU-written counts.
    if (!PrepareForDispatchPrimitivesIndirect(index, indexOffset, *metalArguments, argumentOffset + 12, output,
                                              outputOffset, false, extra, encoder))
        return false;
    // The threadgroup width is the caller's threads as given, not capped at the pipeline width as
    // in DispatchIndexedInstancedIndirectPrimitives.
    GetDispatchEncoder(encoder)->DispatchThreadgroupsWithIndirectBuffer(
        metalArguments->GetCurrentMTLBuffer(), NSUInteger(metalArguments->GetInstanceOffset() + argumentOffset),
        MTLSize{threads, 1, 1});
    FinishDispatch();
    return true;
}

// Draws of the generated primitives.

bool CMetalDevice::DrawPostGSInstanced(Vodir3D::Primitive primitive, unsigned vertexStart, unsigned vertexCount,
                                       unsigned instanceCount, unsigned baseInstance)
{
    // The topology is switched only for this draw and is restored at the end whatever the outcome,
    // so later draws keep the caller's primitive type.
    const Vodir3D::Primitive previous = GetPrimitiveType();
    SetPrimitiveType(primitive, 0);
    bool skip = false;
    // The generated vertices are drawn from the given vertex start with base vertex 0.
    mStageBindings.baseVertex = 0;
    mStageBindings.baseInstance = baseInstance;
    // Without a Metal command queue, PrepareForDraw is never called and the draw returns false. A
    // skipped draw returns true.
    const bool prepared = mCommandQueue->GetMTLCommandQueue() && PrepareForDraw(skip);
    if (prepared && !skip)
    {
        // When bit 24 of the cap bits is clear, the encoder gets base instance 0, although
        // mStageBindings still holds the caller's base instance.
        const bool baseInstances = GetCapBits().test(24);
        PerformDraw(
            [&](IMetalRenderCommandEncoder& encoder)
            {
                encoder.DrawPrimitives(MTLPrimitiveType(mPrimitiveTypeMetal), vertexStart, vertexCount,
                                       instanceCount, baseInstances ? baseInstance : 0);
            });
        PostDispatch();
    }
    SetPrimitiveType(previous, 0);
    return prepared;
}

bool CMetalDevice::DrawPostGSInstancedIndirect(Vodir3D::Primitive primitive, Vodir3DBuffer& arguments, unsigned offset)
{
    // The arguments use Metal's indirect draw layout: vertex count, instance count, vertex start,
    // base instance. AllocateDrawInstancedIndirectArgumentBuffer fills the same layout.
    CMetalDeviceBuffer* metalArguments = DeviceBuffer(&arguments);
    if (metalArguments == nullptr)
        return false;
    const Vodir3D::Primitive previous = GetPrimitiveType();
    SetPrimitiveType(primitive, 0);
    ReportBufferRead(*metalArguments, 7);
    bool skip = false;
    mStageBindings.baseVertex = 0;
    // Both bases are zeroed, because the indirect arguments carry their own vertex start and base
    // instance.
    mStageBindings.baseInstance = 0;
    const bool prepared = mCommandQueue->GetMTLCommandQueue() && PrepareForDraw(skip);
    if (prepared && !skip)
    {
        PerformDraw(
            [&](IMetalRenderCommandEncoder& encoder)
            {
                encoder.DrawIndirectPrimitives(MTLPrimitiveType(mPrimitiveTypeMetal),
                                               metalArguments->GetCurrentMTLBuffer(),
                                               NSUInteger(metalArguments->GetInstanceOffset() + offset));
            });
        PostDispatch();
    }
    SetPrimitiveType(previous, 0);
    return prepared;
}

void CMetalDevice::LayeredRenderTargetWorkaroundPostGSBlit()
{
    if (!mCommandQueue->GetMTLCommandQueue())
        return;
    // The current compute shader is saved and restored after the loop. The compute key's vertex
    // array, however, stays null afterwards.
    CMetalShader* previous = mComputePipelineKey->GetShader();
    for (CMetalResourceView* target : mColorTargets)
    {
        CMetalTexture* texture = target != nullptr ? target->GetMetalTexture() : nullptr;
        if (texture == nullptr)
            continue;
        const Vodir3D::Format format = target->GetViewFormat();
        CMetalShader* kernel = nullptr;
        // The kernel is chosen by format class. A format that is neither float or normalized nor
        // integer gets no kernel, so that target is skipped.
        if (Vodir3DPixelFormat::IsFloatOrNormalizedIntegerFormat(format))
            kernel = GetLayeredBlitShader(false, target->GetViewType());
        else if (Vodir3DPixelFormat::IsIntegerFormat(format))
            kernel = GetLayeredBlitShader(true, target->GetViewType());
        // The shader and vertex array are set before the null check, so a skipped target still
        // leaves the key with no shader until the restore after the loop.
        mComputePipelineKey->SetShader(kernel);
        mComputePipelineKey->SetVertexArray(nullptr);
        if (kernel == nullptr)
            continue;
        // Storage is created before both texture handles are read, and a target whose flattened or
        // layered texture is missing is skipped.
        texture->CreateStorage();
        MTLTexture flattened = texture->GetFlattenedTexture();
        MTLTexture layered = texture->GetActiveTexture();
        if (!flattened || !layered || !PrepareForDispatch(false))
            continue;
        // This copy opens its own compute pass rather than using a stage encoder. The flattened
        // texture goes in slot 0 and the layered texture in slot 1.
        IMetalComputeCommandEncoder* encoder = mCommandQueue->BeginComputePass();
        encoder->SetTexture(flattened, 0);
        encoder->SetTexture(layered, 1);
        unsigned group[3];
        mComputePipelineKey->GetThreadGroupSize(group);
        const Vodir3D::ResourceType type = target->GetViewType();
        // A 1D array target uses one layer, a cube uses six, and any other type uses the larger of
        // its depth and array length.
        const NSUInteger layers = type == Vodir3D::ResourceType::Texture1DArray ? 1
                                  : type == Vodir3D::ResourceType::TextureCube
                                      ? 6
                                      : std::max(layered.depth(), layered.arrayLength());
        const auto groups = [](NSUInteger extent, unsigned width) { return width == 0 ? 0 : (extent + width - 1) / width; };
        // Each axis is rounded up to whole groups. For example, a 1920 by 1080 cube with 8 by 8 by
        // 1 groups gives 240 by 135 by 6 groups. A zero group extent gives zero on that axis.
        encoder->DispatchThreadgroups(MTLSize{groups(layered.width(), group[0]), groups(layered.height(), group[1]),
                                              groups(layers, group[2])},
                                      MTLSize{group[0], group[1], group[2]});
        // Texture slots 0 and 1 of table 0 were set directly on the encoder, so they are marked
        // dirty there.
        mStageBindings.tables[0].dirtyTextures[0] |= 0x3;
        // Each copy is counted as a command and a draw of the frame, and rate control runs after
        // each target.
        mCommandQueue->FinalizeDeviceAccesses();
        mCommandQueue->commandCount++;
        mCommandQueue->drawsThisFrame++;
        CMetalDeviceBase::DoGraphicsRateControl();
    }
    mComputePipelineKey->SetShader(previous);
}

// The indirect-argument arena.

void CMetalDevice::ReleaseRetiredArgumentBuffers()
{
    // Without a command queue, the completed id is taken as the maximum, so every retired buffer
    // is released.
    const uint64_t completed = mCommandQueue ? mCommandQueue->GetCompletedCommandBufferId() : ~uint64_t(0);
    // A buffer retired under command buffer 7 stays while the completed id is 6, and is dropped
    // once it reaches 7.
    std::erase_if(mRetiredArgumentBuffers, [&](const auto& retired) { return retired.first <= completed; });
}

// The arena is a bump allocator over one buffer. Offsets are the sum of earlier sizes, with no
// rounding, so allocations of 16 and then 36 bytes give offsets 0 and 16, and the next starts at
// 52.
uint32_t CMetalDevice::AllocateIndirectArgumentBuffer(uint32_t size)
{
    // Retired buffers whose command buffer has completed are released first, on every allocation.
    ReleaseRetiredArgumentBuffers();
    uint64_t capacity = mIndirectArgumentBuffer ? mIndirectArgumentBuffer->GetSize() : kArenaInitialSize;
    // The space left is computed with the offset clamped to the capacity, so an offset past the
    // end gives 0 rather than wrapping. For example, capacity 4096, offset 4090 and a request of
    // 16 leave 6 bytes, which starts a new arena.
    if (size > capacity - std::min<uint64_t>(capacity, mIndirectArgumentOffset))
    {
        // The GPU may still read the old arena: it goes once the open command buffer has completed.
        if (mIndirectArgumentBuffer)
        {
            const uint64_t open = mCommandQueue->GetCurrentCommandBufferId();
            // If the open command buffer has already completed, nothing can still read the old
            // arena, so it is simply dropped instead of retired.
            if (open > mCommandQueue->GetCompletedCommandBufferId())
                mRetiredArgumentBuffers.emplace_back(open, std::move(mIndirectArgumentBuffer));
            mIndirectArgumentBuffer.reset();
        }
        // Every cached conversion offset points into the old arena, so the caches are emptied
        // together with the offset, and later requests convert again into the new buffer.
        ResetIndirectArgumentAllocations();
        // The capacity doubles until the request fits and then doubles once more. From 4096, a
        // request of 16 gives 8192, and a request of 5000 gives 16384.
        while (capacity < size)
            capacity *= 2;
        capacity *= 2;
    }
    // The first allocation also lands here with the initial 4096 bytes, because there is no buffer
    // yet and 4096 bytes are free.
    if (!mIndirectArgumentBuffer)
    {
        Vodir3DHints::SetExplicitlyTrackedResourceHint(GetConfig().Get<K3DConfig::Mtl::UsePassBatching>());
        Vodir3DBufferDesc desc;
        desc.type = Vodir3D::ResourceType::Buffer;
        desc.binding = Vodir3D::kBindIndirectArguments | Vodir3D::kBindUnorderedAccess;
        desc.usage = 9;
        desc.size = capacity;
        mIndirectArgumentBuffer = CMetalBuffer::Create(*this, desc, nullptr, true, NString());
    }
    // The offset is read only after any replacement above, so a fresh arena starts at 0.
    const uint32_t offset = mIndirectArgumentOffset;
    mIndirectArgumentOffset += size;
    return offset;
}

void CMetalDevice::ResetIndirectArgumentAllocations()
{
    // Sources are written anew each frame: a frame converts its own arguments, from the arena's start.
    mIndirectArgumentOffset = 0;
    // Both caches map sources to arena offsets, so they are emptied together with the offset.
    mDrawIndirectArgumentAllocations.clear();
    mDispatchIndirectArgumentAllocations.clear();
}

bool CMetalDevice::RunArgumentKernel(unsigned helper, CMetalBuffer* source, unsigned sourceOffset,
                                     uint32_t arenaOffset, const uint32_t* bytes)
{
    // Without an arena, or without a Metal command queue, no kernel runs and the call returns
    // false.
    if (!mIndirectArgumentBuffer || !mCommandQueue->GetMTLCommandQueue())
        return false;
    CMetalShader* previous = mComputePipelineKey->GetShader();
    // The helper kernel is swapped in temporarily, and the caller's compute shader is restored
    // whether or not the dispatch ran.
    mComputePipelineKey->SetShader(GetComputeHelperShader(helper));
    const MetalStageEncoder stageEncoder = EmulatedStageEncoder(MetalStageEncoder::StageBatch1);
    // The source is read in slot 0 and the arena slot is written in slot 1, which is why the mask
    // passed to PrepareForDispatch is 0x3.
    if (source != nullptr)
        SetShaderStageBuffer(ShaderType::Compute, *source, sourceOffset, 0, 0, Vodir3D::kAccessRead, stageEncoder);
    SetShaderStageBuffer(ShaderType::Compute, *mIndirectArgumentBuffer, arenaOffset, 0, 1, Vodir3D::kAccessWrite,
                         stageEncoder);
    const bool prepared = PrepareForDispatch(false, 0x3, stageEncoder);
    if (prepared)
    {
        IMetalComputeCommandEncoder* encoder = GetDispatchEncoder(stageEncoder);
        // The inline bytes also go to index 0. In every call shown, a call with bytes has no
        // source, so the two never share the slot.
        if (bytes != nullptr)
            encoder->SetBytes(bytes, 16, 0);
        // A single thread writes one argument record.
        encoder->DispatchThreadgroups(MTLSize{1, 1, 1}, MTLSize{1, 1, 1});
        // After the dispatch, the compute table of this encoder gets dirty bits for the slots used
        // here: 0x3 with a source, 0x1 without.
        mStageBindings.tables[GetArgsArrayIndexForShaderType(ShaderType::Compute, stageEncoder)].dirtyBuffers |=
            source != nullptr ? 0x3 : 0x1;
        mCommandQueue->FinalizeDeviceAccesses();
        mCommandQueue->commandCount++;
        mCommandQueue->drawsThisFrame++;
        CMetalDeviceBase::DoGraphicsRateControl();
    }
    mComputePipelineKey->SetShader(previous);
    return prepared;
}

void CMetalDevice::AllocateDrawInstancedIndirectArgumentBuffer(unsigned vertexCount, unsigned instanceCount,
                                                               unsigned vertexStart, unsigned baseInstance,
                                                               Vodir3DBuffer** buffer, unsigned* offset)
{
    // A direct draw's arguments are never cached, so each call takes a fresh 16-byte slot.
    const uint32_t at = AllocateIndirectArgumentBuffer(16);
    // The arena pointer is read after allocating, because the allocation may have replaced the
    // buffer.
    if (buffer != nullptr)
        *buffer = mIndirectArgumentBuffer.get();
    if (offset != nullptr)
        *offset = at;
    // The values are written in Metal's indirect draw order, which DrawPostGSInstancedIndirect
    // reads back.
    const uint32_t arguments[4] = {vertexCount, instanceCount, vertexStart, baseInstance};
    RunArgumentKernel(kHelperResetDrawArguments, nullptr, 0, at, arguments);
}

void CMetalDevice::AllocateConvertedArguments(IndirectArgumentAllocations& allocations, uint32_t size,
                                              unsigned helper, Vodir3DBuffer& source, unsigned sourceOffset,
                                              Vodir3DBuffer** buffer, unsigned* offset)
{
    // Conversions are cached by source object and byte offset until the next reset. A repeated
    // draw from the same arguments reuses its slot and runs no kernel.
    const auto key = std::make_pair(static_cast<const Vodir3DBuffer*>(&source), sourceOffset);
    auto known = allocations.find(key);
    uint32_t at = 0;
    if (known != allocations.end())
        at = known->second;
    else
    {
        at = AllocateIndirectArgumentBuffer(size);
        // The entry is added only after allocating, because growing the arena clears this same
        // map. An insert made before the allocation would be lost.
        allocations[key] = at;
        // A source that is not a CMetalBuffer is passed as null, so the kernel runs without a
        // bound source.
        RunArgumentKernel(helper, dynamic_cast<CMetalBuffer*>(&source), sourceOffset, at, nullptr);
    }
    if (buffer != nullptr)
        *buffer = mIndirectArgumentBuffer.get();
    if (offset != nullptr)
        *offset = at;
}

void CMetalDevice::AllocateDrawIndirectArgumentBuffer(Vodir3DBuffer& source, unsigned sourceOffset,
                                                      Vodir3DBuffer** buffer, unsigned* offset)
{
    // Converted draw arguments take 16-byte slots in their own cache.
    AllocateConvertedArguments(mDrawIndirectArgumentAllocations, 16, kHelperInitialiseDrawArguments, source,
                               sourceOffset, buffer, offset);
}

void CMetalDevice::AllocateDispatchThreadgroupsArgumentBuffer(Vodir3DBuffer& source, unsigned sourceOffset,
                                                              Vodir3DBuffer** buffer, unsigned* offset)
{
    // Dispatch arguments take 36-byte slots in a separate cache, so a draw and a dispatch
    // conversion of the same source and offset get separate slots.
    AllocateConvertedArguments(mDispatchIndirectArgumentAllocations, 36, kHelperInitialiseDispatchArguments, source,
                               sourceOffset, buffer, offset);
}
