// Compute dispatches of the Metal device and the buffer copy and fill kernels.
#include "Core/Vodir3DHints.h"
#include "Metal/CMetalBuffer.h"
#include "Metal/CMetalCommandBatch.h"
#include "Metal/CMetalCommandQueue.h"
#include "Metal/CMetalComputePipelineCache.h"
#include "Metal/CMetalComputePipelineKey.h"
#include "Metal/CMetalDevice.h"
#include "Metal/CMetalFuturePipelineState.h"
#include "Metal/CMetalReflection.h"
#include "Metal/CMetalShader.h"
#include "Metal/CMetalVertexArray.h"

#include <bit>

using Vodir3D::ShaderType;

namespace
{
// Calls run(start, length) once per run of consecutive set bits, lowest run first, with start
// offset by base. For 0x72 it calls run(base+1, 1) and then run(base+4, 3).
template <typename F>
void ForEachBitRun(uint64_t bits, unsigned base, F&& run)
{
    while (bits != 0)
    {
        const unsigned start = unsigned(std::countr_zero(bits));
        const unsigned length = unsigned(std::countr_one(bits >> start));
        run(base + start, length);
        // Clears the run just reported. A full 64-bit run is cleared directly because shifting by
        // 64 is undefined.
        bits = length >= 64 ? 0 : bits & ~(((uint64_t(1) << length) - 1) << start);
    }
}
} // namespace

namespace
{
bool IsStageBatch(MetalStageEncoder encoder)
{
    // Relies on the stage batch encoders being contiguous in the enum from StageBatch1 to
    // StageBatch3b.
    return encoder >= MetalStageEncoder::StageBatch1 && encoder <= MetalStageEncoder::StageBatch3b;
}

// Stage batch index of encoders 1 to 4 (3 and 4 share the third).
unsigned StageBatchIndex(MetalStageEncoder encoder)
{
    return encoder == MetalStageEncoder::StageBatch1 ? 0 : encoder == MetalStageEncoder::StageBatch2 ? 1 : 2;
}
} // namespace

// Stage batch encoders exist only inside a batched render pass and give null otherwise; every
// other encoder goes to the compute pass.
IMetalComputeCommandEncoder* CMetalDevice::GetDispatchEncoder(MetalStageEncoder encoder)
{
    if (IsStageBatch(encoder))
    {
        if (mCommandQueue->GetPassKind() != CMetalCommandQueue::kPassBatchedRender)
            return nullptr;
        return mCommandQueue->GetComputeStageBatch(StageBatchIndex(encoder));
    }
    return mCommandQueue->BeginComputePass();
}

bool CMetalDevice::FinalizeComputePass(MetalStageEncoder encoder)
{
    const CMetalCommandQueue::PassKind needed =
        IsStageBatch(encoder) ? CMetalCommandQueue::kPassBatchedRender : CMetalCommandQueue::kPassCompute;
    // The open encoder is ended when the dummy pass overflowed, when the hazard flags are 1 or 2,
    // or when the open pass is of the wrong kind.
    if (mCommandQueue->GetDummyPassOverflow() || mCommandQueue->hazardFlags == 1 || mCommandQueue->hazardFlags == 2 ||
        mCommandQueue->GetPassKind() != needed)
        mCommandQueue->EndEncoding(true);
    if (IsStageBatch(encoder))
    {
        if (mCommandQueue->GetPassKind() != CMetalCommandQueue::kPassBatchedRender)
            BeginRenderPass(true);
        return GetDispatchEncoder(encoder) != nullptr;
    }
    // Any encoder that is neither a stage batch nor Compute restarts the render pass and refuses
    // the dispatch.
    if (encoder != MetalStageEncoder::Compute)
    {
        BeginRenderPass(true);
        return false;
    }
    if (mCommandQueue->GetPassKind() == CMetalCommandQueue::kPassCompute)
        return true;
    // A new compute encoder starts with no bindings, so every binding is marked dirty to be sent
    // again.
    IMetalComputeCommandEncoder* compute = mCommandQueue->BeginComputePass();
    mStageBindings.MarkAllDirty();
    return compute != nullptr;
}

bool CMetalDevice::PrepareForDispatch(bool useVertexArray, uint32_t extraBuffers, MetalStageEncoder encoder)
{
    // Spec constants are finalized before the shader is read. Resources and vertex buffers are set
    // before FinalizeComputePass settles which encoder receives the arguments.
    mComputePipelineKey->FinalizeSpecConstantState(*this);
    CMetalShader* shader = mComputePipelineKey->GetShader();
    if (shader == nullptr || !SetShaderResources(*shader, encoder))
        return false;
    // A vertex array that is not a CMetalVertexArray is treated as none; the buffer bits of a
    // valid one join extraBuffers.
    auto* vertexArray = useVertexArray ? dynamic_cast<CMetalVertexArray*>(GetVertexArray()) : nullptr;
    if (vertexArray != nullptr)
        extraBuffers |= SetVertexArrayBuffers(shader->GetMetalReflection().shaderType, encoder);
    mComputePipelineKey->SetVertexArray(vertexArray);
    if (!FinalizeComputePass(encoder))
        return false;
    CMetalFutureComputePipelineState* pipeline = mComputePipelineCache->GetPipeline(*mComputePipelineKey);
    IMetalComputeCommandEncoder* compute = GetDispatchEncoder(encoder);
    if (pipeline == nullptr || compute == nullptr)
        return false;
    // The pipeline state is set only when it differs from the one last set, which is tracked in
    // mStageBindings.
    if (pipeline != mStageBindings.currentComputePipeline)
    {
        mStageBindings.currentComputePipeline = pipeline;
        compute->SetComputePipelineState(pipeline);
    }
    ApplyComputePipelineShaderArguments(*shader, extraBuffers, *compute, encoder);
    return true;
}

void CMetalDevice::ApplyComputePipelineShaderArguments(CMetalShader& shader, uint32_t extraBuffers,
                                                       IMetalComputeCommandEncoder& encoder,
                                                       MetalStageEncoder stageEncoder)
{
    const CMetalReflection& reflection = shader.GetMetalReflection();
    for (unsigned i = 0; i < reflection.GetNumThreadGroupBuffers(); ++i)
        encoder.SetThreadgroupMemoryLength(NSUInteger(reflection.GetThreadGroupBufferSize(i)), i);
    MetalArgumentTable& table =
        mStageBindings.tables[GetArgsArrayIndexForShaderType(reflection.shaderType, stageEncoder)];
    if (reflection.requiresTvnUniforms)
    {
        // The kernel's extra words: the emulated counts, and for geometry the layered-target values.
        const ShaderType stage = reflection.shaderType;
        // Word count: 2 for emulated counts on vertex, hull or geometry stages without non-uniform
        // threadgroups, plus 2 for geometry without native layered rendering, so at most 4.
        unsigned words = 0;
        if (!HasMetalFeature(kFeatureNonUniformThreadgroups) &&
            (stage == ShaderType::Vertex || stage == ShaderType::Hull || stage == ShaderType::Geometry))
            words += 2;
        if (stage == ShaderType::Geometry && !HasNativeLayeredRendering())
            words += 2;
        SetTvnUniformsEntry(table, reflection, words);
    }
    // Only dirty buffers that the shader uses or the caller adds are sent, limited to the low 31
    // slots, and their dirty bits are cleared first.
    const uint32_t send = table.dirtyBuffers & ((reflection.usedBufferLocations | extraBuffers) & 0x7FFFFFFF);
    table.dirtyBuffers &= ~send;
    // Byte entries are sent one by one with SetBytes, passing their offsets entry as the length;
    // null entries are skipped.
    for (uint32_t bits = send & ~table.bufferIsObject; bits != 0; bits &= bits - 1)
    {
        const unsigned index = unsigned(std::countr_zero(bits));
        if (table.bytes[index] != nullptr)
            encoder.SetBytes(table.bytes[index], NSUInteger(table.offsets[index]), index);
    }
    NSUInteger offsets[MetalArgumentTable::kBufferIndices];
    for (unsigned i = 0; i < MetalArgumentTable::kBufferIndices; ++i)
        offsets[i] = NSUInteger(table.offsets[i]);
    // Object buffers are bound with one SetBuffers call per run of consecutive slots.
    ForEachBitRun(send & table.bufferIsObject, 0, [&](unsigned start, unsigned length)
                  { encoder.SetBuffers(&table.buffers[start], &offsets[start], NSRange{start, length}); });
    for (unsigned half = 0; half < 2; ++half)
    {
        const uint64_t textures = table.dirtyTextures[half] & reflection.usedTextureLocations[half];
        table.dirtyTextures[half] &= ~textures;
        // Textures use two 64-bit halves, and runs in the second half start at 64.
        ForEachBitRun(textures, half * 64, [&](unsigned start, unsigned length)
                      { encoder.SetTextures(&table.textures[start], NSRange{start, length}); });
    }
    ApplyShaderStageSamplers(reflection.shaderType, reflection, stageEncoder);
}

void CMetalDevice::FinishDispatch()
{
    mCommandQueue->FinalizeDeviceAccesses();
    mCommandQueue->commandCount++;
    mCommandQueue->drawsThisFrame++;
    CMetalDeviceBase::DoGraphicsRateControl();
    PostDispatch();
}

bool CMetalDevice::DispatchCompute(unsigned long x, unsigned long y, unsigned long z)
{
    // The hint belongs to this dispatch whether or not it can be encoded.
    const CVodirVector3<unsigned> hint = Vodir3DHints::GetAndResetMetalDispatchSizeHint();
    if (!mCommandQueue->GetMTLCommandQueue() || !PrepareForDispatch(true))
        return false;
    unsigned group[3];
    mComputePipelineKey->GetThreadGroupSize(group);
    IMetalComputeCommandEncoder* encoder = mCommandQueue->BeginComputePass();
    // With non-uniform threadgroups and a nonzero hint, the grid is the hint in threads and each
    // group axis is clamped to it. A hint of 100 by 1 by 1 with groups of 256 therefore gives one
    // group of 100 threads. Otherwise x, y and z count threadgroups.
    const bool hinted = hint.x != 0 || hint.y != 0 || hint.z != 0;
    if (HasMetalFeature(kFeatureNonUniformThreadgroups) && hinted)
        encoder->DispatchThreads(MTLSize{hint.x, hint.y, hint.z},
                                 MTLSize{std::min(hint.x, group[0]), std::min(hint.y, group[1]),
                                         std::min(hint.z, group[2])});
    else
        encoder->DispatchThreadgroups(MTLSize{x, y, z}, MTLSize{group[0], group[1], group[2]});
    FinishDispatch();
    return true;
}

bool CMetalDevice::DispatchComputeIndirect(Vodir3DBuffer& argumentBuffer, unsigned offset)
{
    auto* arguments = dynamic_cast<CMetalDeviceBuffer*>(&argumentBuffer);
    if (arguments == nullptr || !arguments->IsValid() || !arguments->GetCurrentMTLBuffer() || !mCommandQueue->GetMTLCommandQueue())
        return false;
    // The argument buffer read is reported before the pipeline is prepared. The read position is
    // the buffer's instance offset plus offset.
    ReportBufferRead(*arguments, 2);
    if (!PrepareForDispatch(true))
        return false;
    unsigned group[3];
    mComputePipelineKey->GetThreadGroupSize(group);
    mCommandQueue->BeginComputePass()->DispatchThreadgroupsWithIndirectBuffer(
        arguments->GetCurrentMTLBuffer(), NSUInteger(arguments->GetInstanceOffset() + offset),
        MTLSize{group[0], group[1], group[2]});
    FinishDispatch();
    return true;
}

bool CMetalDevice::PerformBufferToBufferComputeBlit(CMetalBuffer& source, uint64_t sourceOffset, uint64_t size,
                                                    CMetalBuffer& destination, uint64_t destinationOffset)
{
    // The current compute shader is saved and restored around the helper. Source binds at buffer 0
    // and destination at buffer 1.
    CMetalShader* previous = mComputePipelineKey->GetShader();
    mComputePipelineKey->SetShader(GetComputeHelperShader(4));
    SetShaderStageBuffer(ShaderType::Compute, source, sourceOffset, 0, 0, Vodir3D::kAccessRead,
                         MetalStageEncoder::Compute);
    SetShaderStageBuffer(ShaderType::Compute, destination, destinationOffset, 0, 1, Vodir3D::kAccessWrite,
                         MetalStageEncoder::Compute);
    const bool done = PerformBufferToBufferComputeBlitInternal(size, nullptr, false);
    mComputePipelineKey->SetShader(previous);
    return done;
}

// The internal step sends the host bytes to buffer 0: one byte for a fill, size bytes for a copy.
bool CMetalDevice::PerformBufferToBufferComputeBlit(const void* bytes, uint64_t size, bool fill,
                                                    CMetalBuffer& destination, uint64_t destinationOffset)
{
    CMetalShader* previous = mComputePipelineKey->GetShader();
    mComputePipelineKey->SetShader(GetComputeHelperShader(fill ? 5 : 4));
    SetShaderStageBuffer(ShaderType::Compute, destination, destinationOffset, 0, 1, Vodir3D::kAccessWrite,
                         MetalStageEncoder::Compute);
    const bool done = PerformBufferToBufferComputeBlitInternal(size, bytes, fill);
    mComputePipelineKey->SetShader(previous);
    return done;
}

bool CMetalDevice::PerformBufferToBufferComputeBlitInternal(uint64_t size, const void* bytes, bool fill)
{
    // Sizes of 0 or above UINT32_MAX are rejected, and extraBuffers 0x3 forces slots 0 and 1 to be
    // sent.
    if (size == 0 || size > UINT32_MAX || !mCommandQueue->GetMTLCommandQueue() || !PrepareForDispatch(false, 0x3))
        return false;
    // Layout words go to buffer 2. Groups round size up to 256 threads, so threads is never below
    // size and bytesPerThread comes out as 1. For size 1000 this gives 4 groups, 1024 threads,
    // lastThread 999 and lastThreadBytes 1.
    const uint64_t groups = (size + 255) / 256;
    const uint64_t threads = groups * 256;
    const uint32_t bytesPerThread = uint32_t((size + threads - 1) / threads);
    const uint32_t lastThread = bytesPerThread < size ? uint32_t(size / bytesPerThread - 1) : 0;
    const uint32_t lastThreadBytes = uint32_t(size % bytesPerThread + bytesPerThread);
    const uint32_t layout[3] = {bytesPerThread, lastThread, lastThreadBytes};
    IMetalComputeCommandEncoder* encoder = mCommandQueue->BeginComputePass();
    encoder->SetBytes(layout, sizeof(layout), 2);
    if (bytes != nullptr)
        encoder->SetBytes(bytes, NSUInteger(fill ? 1 : size), 0);
    encoder->DispatchThreadgroups(MTLSize{NSUInteger(groups), 1, 1}, MTLSize{256, 1, 1});
    // Slots 0 to 2 were overwritten directly, so they are marked dirty and rebound for the next
    // dispatch.
    mStageBindings.tables[0].dirtyBuffers |= 0x7;
    // The same bookkeeping as FinishDispatch, without PostDispatch.
    mCommandQueue->FinalizeDeviceAccesses();
    mCommandQueue->commandCount++;
    mCommandQueue->drawsThisFrame++;
    CMetalDeviceBase::DoGraphicsRateControl();
    return true;
}
