/*
 * Turns the device's bound state into Metal render-encoder calls for draws. Stage bindings first
 * go into per-stage MetalArgumentTable entries with dirty bits, through SetShaderStageBuffer and
 * SetShaderStageTextureView, which also record accesses with the command queue and raise hazard
 * flags. ApplyRenderPipelineShaderArguments later sends only the dirty entries that a shader uses,
 * grouping neighbouring slots into single calls. PrepareForDraw runs the steps in order: shader
 * resources, vertex buffers, optional attachment replacement, render pass, pipeline lookup,
 * dynamic state, then arguments. Every Draw* entry point sets base vertex and instance, calls
 * PrepareForDraw, and lets PerformDraw issue the call; triangle fans are expanded into indexed
 * triangle lists beforehand.
 */
#include "Metal/CMetalDevice.h"

#include "Core/Vodir3DPixelFormat.h"
#include "Metal/CMetalBuffer.h"
#include "Metal/CMetalCommandQueue.h"
#include "Metal/CMetalFanIndices.h"
#include "Metal/CMetalFuturePipelineState.h"
#include "Metal/CMetalReflection.h"
#include "Metal/CMetalRenderPipelineCache.h"
#include "Metal/CMetalRenderPipelineKey.h"
#include "Metal/CMetalResourceView.h"
#include "Metal/CMetalShader.h"
#include "Metal/CMetalStates.h"
#include "Metal/CMetalTexture.h"
#include "Metal/CMetalTypes.h"
#include "Metal/CMetalVertexArray.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace PF = Vodir3DPixelFormat;
using Vodir3D::ShaderType;

namespace
{
// An access at or past the queue's base access position plus this distance sets a hazard flag.
constexpr uint64_t kHazardDistance = 134;
// Version stored for Metal buffer objects. Host buffers store their change count instead, so a
// switch between the two kinds fails the version check.
constexpr uint64_t kMetalBufferVersion = ~uint64_t(0);

// Null for a null view or for a view whose storage is not a Metal buffer.
CMetalBuffer* ViewBuffer(Vodir3DResourceView* view)
{
    return view != nullptr ? dynamic_cast<CMetalBuffer*>(&view->GetStorage()) : nullptr;
}

// First element times bytes per block, so a 4-byte format with first 10 gives 40. A format with 0
// bytes per block counts as 1, which makes first a byte offset.
uint64_t ViewByteOffset(const Vodir3DResourceView& view)
{
    const uint32_t element = PF::GetBytesPerBlock(view.GetFormat());
    return view.GetDesc().first * (element != 0 ? element : 1);
}

uint64_t ViewElementCount(const Vodir3DResourceView& view)
{
    return view.GetDesc().count;
}

// Runs of consecutive set bits, lowest first.
template <typename Word, typename Fn> void ForEachRun(Word bits, unsigned base, Fn&& fn)
{
    while (bits != 0)
    {
        const unsigned start = unsigned(std::countr_zero(bits));
        const unsigned length = unsigned(std::countr_one(Word(bits >> start)));
        fn(base + start, length);
        // A run that reaches the top bit is the last one, and breaking here avoids a shift by the
        // full word width when the run fills the word.
        if (start + length >= sizeof(Word) * 8)
            break;
        bits &= ~(((Word(1) << length) - 1) << start);
    }
}
} // namespace

// Chooses which of mStageBindings.tables a stage uses. Pixel always uses table 1 and Domain always
// table 0. On the Render or Compute encoder every other stage uses table 0. On any other encoder
// Hull and Geometry use table 2, and Vertex and all remaining stages use table 3.
unsigned CMetalDevice::GetArgsArrayIndexForShaderType(ShaderType stage, MetalStageEncoder encoder)
{
    const bool direct = encoder == MetalStageEncoder::Render || encoder == MetalStageEncoder::Compute;
    switch (stage)
    {
    case ShaderType::Vertex: return direct ? 0 : 3;
    case ShaderType::Hull: return direct ? 0 : 2;
    case ShaderType::Domain: return 0;
    case ShaderType::Geometry: return direct ? 0 : 2;
    case ShaderType::Pixel: return 1;
    default: return direct ? 0 : 3;
    }
}

// Registers a read of buffer. If the buffer is not explicitly tracked and its last write is at or
// past base plus kHazardDistance, buffer hazard bit 0x1 is set. latest is computed but not used.
void CMetalDevice::ReportBufferRead(CMetalBuffer& buffer, uint32_t tag)
{
    const MetalTimePoint latest =
        buffer.lastWrite.accessPosition > buffer.lastRead.accessPosition ? buffer.lastWrite : buffer.lastRead;
    (void)latest;
    if (!buffer.explicitlyTracked &&
        buffer.lastWrite.accessPosition >= mCommandQueue->GetBaseAccessPosition() + kHazardDistance)
        mCommandQueue->hazardFlags |= 0x1;
    mCommandQueue->AddBufferAccess(buffer, Vodir3D::kAccessRead, tag);
}

void CMetalDevice::SetShaderStageBuffer(ShaderType stage, CMetalBuffer& buffer, uint64_t offset, uint64_t size,
                                        uint32_t index, uint32_t access, MetalStageEncoder encoder)
{
    const uint32_t tag = MetalStageEncoderAccessTag(encoder);
    const MetalTimePoint latest =
        buffer.lastWrite.accessPosition > buffer.lastRead.accessPosition ? buffer.lastWrite : buffer.lastRead;
    // A write is checked against the latest access of either kind, a read only against the last
    // write, since only a write makes a later read hazardous.
    const uint64_t position =
        (access & Vodir3D::kAccessWrite) != 0 ? latest.accessPosition : buffer.lastWrite.accessPosition;
    if ((access & Vodir3D::kAccessWrite) != 0)
        buffer.EndAsyncRead();
    if (!buffer.explicitlyTracked && position >= mCommandQueue->GetBaseAccessPosition() + kHazardDistance)
        mCommandQueue->hazardFlags |= 0x1;
    mCommandQueue->AddBufferAccess(buffer, access, tag);
    // The binding goes into the table after the access is recorded; nothing reaches the encoder
    // until ApplyRenderPipelineShaderArguments.
    SetShaderStageBufferBinding(stage, buffer, offset, size, index, encoder);
}

// Stores one buffer binding in the stage's table. The dirty bit is set only when something
// changed, or when mDisableLazyBufferBinding is set, so rebinding the same buffer sends nothing.
// Indices at or past kBufferIndices are dropped.
void CMetalDevice::SetShaderStageBufferBinding(ShaderType stage, CMetalBuffer& buffer, uint64_t offset,
                                               uint64_t size, uint32_t index, MetalStageEncoder encoder)
{
    if (index >= MetalArgumentTable::kBufferIndices)
        return;
    MetalArgumentTable& table = mStageBindings.tables[GetArgsArrayIndexForShaderType(stage, encoder)];
    const uint32_t bit = 1u << index;
    // Host buffers are sent as inline bytes: bytes points into the host data, offsets holds the
    // length and versions holds the change count, so an edit to host data marks the entry dirty
    // again. With total 256 and offset 64, size 0 or 1000 gives length 192, and offset 300 gives
    // length 0.
    if (auto* host = dynamic_cast<CMetalHostBuffer*>(&buffer))
    {
        const uint64_t total = host->GetSize();
        const uint64_t start = std::min(offset, total);
        const uint64_t remaining = total - start;
        const uint64_t length = size != 0 ? std::min(size, remaining) : remaining;
        const void* bytes = static_cast<const uint8_t*>(host->GetBasePointer()) + start;
        // A cleared bufferIsObject bit sends the entry through SetVertexBytes or SetFragmentBytes.
        table.bufferIsObject &= ~bit;
        if (table.bytes[index] != bytes || table.buffers[index] || table.offsets[index] != length ||
            table.versions[index] != host->GetChangeCount() || mDisableLazyBufferBinding)
        {
            table.bytes[index] = bytes;
            table.buffers[index] = MTLBuffer();
            table.offsets[index] = length;
            table.versions[index] = host->GetChangeCount();
            table.dirtyBuffers |= bit;
        }
        return;
    }
    auto* device = dynamic_cast<CMetalDeviceBuffer*>(&buffer);
    if (device == nullptr)
        return;
    const MTLBuffer metal = device->GetCurrentMTLBuffer();
    // For a Metal buffer, offsets holds the byte offset into it, with the instance offset
    // included.
    const uint64_t metalOffset = device->GetInstanceOffset() + offset;
    table.bufferIsObject |= bit;
    if (table.buffers[index] != metal || table.bytes[index] != nullptr || table.offsets[index] != metalOffset ||
        table.versions[index] != kMetalBufferVersion || mDisableLazyBufferBinding)
    {
        table.buffers[index] = metal;
        table.bytes[index] = nullptr;
        table.offsets[index] = metalOffset;
        table.versions[index] = kMetalBufferVersion;
        table.dirtyBuffers |= bit;
    }
}

// Binds a texture view and records its access like SetShaderStageBuffer does. The check is against
// a write by either kind of access, or against the latest access for a write. A hit sets texture
// hazard bit 0x2. Views without a Metal texture, and indices past kTextureIndices, are ignored.
void CMetalDevice::SetShaderStageTextureView(ShaderType stage, CMetalResourceView& view, uint32_t index,
                                             uint32_t access, MetalStageEncoder encoder)
{
    CMetalTexture* texture = view.GetMetalTexture();
    if (texture == nullptr || index >= MetalArgumentTable::kTextureIndices)
        return;
    const uint32_t tag = MetalStageEncoderAccessTag(encoder);
    const bool write = (access & Vodir3D::kAccessWrite) != 0;
    texture->PrepareForAccess(write);
    const MetalTimePoint latest =
        texture->lastWrite.accessPosition > texture->lastRead.accessPosition ? texture->lastWrite : texture->lastRead;
    const uint64_t position = write ? latest.accessPosition : texture->lastWrite.accessPosition;
    if (write)
        texture->EndAsyncRead();
    // Tag 7 compares with the render pass threshold position; every other tag compares with base
    // plus kHazardDistance.
    const uint64_t threshold = tag == 7 ? mCommandQueue->GetRenderPassThresholdPosition()
                                        : mCommandQueue->GetBaseAccessPosition() + kHazardDistance;
    if (position >= threshold)
        mCommandQueue->hazardFlags |= 0x2;
    mCommandQueue->AddTextureAccess(*texture, access, tag);
    MetalArgumentTable& table = mStageBindings.tables[GetArgsArrayIndexForShaderType(stage, encoder)];
    const MTLTexture metal = view.GetMTLTexture();
    if (table.textures[index] != metal)
    {
        table.textures[index] = metal;
        // Texture dirty bits are two 64-bit words, so index 70 sets bit 6 of word 1.
        table.dirtyTextures[index / 64] |= 1ull << (index % 64);
    }
}

bool CMetalDevice::ApplyShaderStageSamplers(ShaderType stage, const CMetalReflection& reflection,
                                            MetalStageEncoder encoder)
{
    // Render work sends to the render encoder; stage batches and compute passes to their compute encoder.
    IMetalRenderCommandEncoder* render = nullptr;
    IMetalComputeCommandEncoder* compute = nullptr;
    if (encoder == MetalStageEncoder::Render)
        render = mCommandQueue->GetRenderEncoder();
    else if (encoder == MetalStageEncoder::Compute
                 ? mCommandQueue->GetPassKind() == CMetalCommandQueue::kPassCompute
                 : encoder >= MetalStageEncoder::StageBatch1 && encoder <= MetalStageEncoder::StageBatch3b)
        compute = GetDispatchEncoder(encoder);
    if (render == nullptr && compute == nullptr)
        return true;
    for (const auto& samplerRange : reflection.samplerRanges)
    {
        // The list ends at the first entry whose start is 0xFF. A range [2,5) fills array entries
        // 0 to 2 from slots 2 to 4 and is sent as range {2,3}.
        if (samplerRange[0] == 0xFF)
            break;
        const unsigned first = samplerRange[0];
        const unsigned end = std::min<unsigned>(samplerRange[1], kSamplerSlots);
        if (end <= first)
            continue;
        MTLSamplerState samplers[kSamplerSlots];
        // Slots without a Metal sampler state leave their array entry default-constructed.
        for (unsigned slot = first; slot < end; ++slot)
            if (auto* state = dynamic_cast<CMetalSamplerState*>(GetShaderStageSampler(stage, slot)))
                samplers[slot - first] = state->GetMTLSamplerState();
        const NSRange range{first, end - first};
        if (compute != nullptr)
            compute->SetSamplerStates(samplers, range);
        else if (stage == ShaderType::Pixel)
            render->SetFragmentSamplerStates(samplers, range);
        else
            render->SetVertexSamplerStates(samplers, range);
    }
    return true;
}

// Fills the bounds section of the uniform block in three groups: 3D views first, then bounds[1]
// views, then bounds[0] views. Each group starts at a word fixed by the sizes of the groups before
// it, so a view skipped in one group never moves the next group. bounds[1] views take one word
// each, width and height as two u16. bounds[0] views take one word: the width for types 1 and 2,
// the element count for types 10 and 11.
void CMetalDevice::WriteTvnUniformSizes(ShaderType stage, const CMetalReflection& reflection, uint32_t* block)
{
    unsigned word = 0;
    auto* halves = reinterpret_cast<uint16_t*>(block);
    // 3D views: width, height and depth as three u16 and one left as it was (two words each).
    for (uint8_t slot : reflection.resourceViewsRequiringBounds[2])
    {
        auto* view = GetShaderStageResource(stage, slot);
        auto* texture = view ? dynamic_cast<CMetalTexture*>(&view->GetStorage()) : nullptr;
        if (texture == nullptr || view->GetDesc().type != Vodir3D::ResourceType::Texture3D)
            continue;
        const Vodir3DTextureDesc& desc = texture->GetDesc();
        halves[word * 2] = uint16_t(desc.width);
        halves[word * 2 + 1] = uint16_t(desc.height);
        halves[word * 2 + 2] = uint16_t(desc.depth);
        word += 2;
    }
    // Two 3D views and three bounds[1] views put bounds[1] at word 4 and bounds[0] at word 7.
    unsigned next = unsigned(reflection.resourceViewsRequiringBounds[2].size()) * 2;
    word = next;
    for (uint8_t slot : reflection.resourceViewsRequiringBounds[1])
    {
        auto* view = GetShaderStageResource(stage, slot);
        auto* texture = view ? dynamic_cast<CMetalTexture*>(&view->GetStorage()) : nullptr;
        const unsigned type = view ? unsigned(view->GetDesc().type) : 0;
        if (texture == nullptr || type < 3 || type > 8 || word >= MetalArgumentTable::kUniformWords)
            continue;
        halves[word * 2] = uint16_t(texture->GetDesc().width);
        halves[word * 2 + 1] = uint16_t(texture->GetDesc().height);
        ++word;
    }
    next += unsigned(reflection.resourceViewsRequiringBounds[1].size());
    word = next;
    for (uint8_t slot : reflection.resourceViewsRequiringBounds[0])
    {
        auto* view = GetShaderStageResource(stage, slot);
        const unsigned type = view ? unsigned(view->GetDesc().type) : 0;
        if (view == nullptr || word >= MetalArgumentTable::kUniformWords)
            continue;
        // Views of other types write nothing and do not advance word.
        if (type == 1 || type == 2)
        {
            auto* texture = dynamic_cast<CMetalTexture*>(&view->GetStorage());
            if (texture == nullptr)
                continue;
            block[word++] = texture->GetDesc().width;
        }
        else if (type == 10 || type == 11)
        {
            block[word++] = uint32_t(ViewElementCount(*view));
        }
    }
}

// Words after the bounds section are appended in a fixed order, after space left for the unordered
// access view and constant buffer bounds, which the two Finalize methods fill. The order is base
// vertex and instance, position fix-up, emulated vertex and primitive counts, layered-target
// values, then LOD biases. put drops words past kUniformWords but still counts them.
// ApplyRenderPipelineShaderArguments counts these extra words separately to size what it sends.
bool CMetalDevice::GenerateShaderTvnUniforms(ShaderType stage, const CMetalReflection& reflection,
                                             MetalStageEncoder encoder)
{
    if (!reflection.requiresTvnUniforms)
        return true;
    uint32_t* block = mStageBindings.tables[GetArgsArrayIndexForShaderType(stage, encoder)].uniforms;
    WriteTvnUniformSizes(stage, reflection, block);
    const unsigned sizeWords = unsigned(reflection.resourceViewsRequiringBounds[2].size()) * 2 +
                               unsigned(reflection.resourceViewsRequiringBounds[1].size()) +
                               unsigned(reflection.resourceViewsRequiringBounds[0].size());
    unsigned word = sizeWords + unsigned(reflection.unorderedAccessViewsRequiringBounds.size()) +
                    unsigned(reflection.constantBuffersRequiringBounds.size());
    auto put = [&](uint32_t value)
    {
        if (word < MetalArgumentTable::kUniformWords)
            block[word] = value;
        ++word;
    };
    if (stage == ShaderType::Vertex && HasDriverBug(31) && reflection.takesBaseVertexAndInstance)
    {
        put(mStageBindings.baseVertex);
        put(mStageBindings.baseInstance);
    }
    if (reflection.hasPosFixup && !mViewports.empty())
    {
        const Vodir3D::Viewport& viewport = mViewports.front();
        const float v = reflection.posFixupValue;
        // Fix-up words are v divided by the width and minus v divided by the height, as float
        // bits, with 0 for a zero size; v 1 with width 800 stores 0.00125.
        put(std::bit_cast<uint32_t>(viewport.width != 0.0f ? v / viewport.width : 0.0f));
        put(std::bit_cast<uint32_t>(viewport.height != 0.0f ? -v / viewport.height : 0.0f));
    }
    const bool emulatedThreadgroups = !HasMetalFeature(kFeatureNonUniformThreadgroups);
    const bool emulatedLayers = !HasNativeLayeredRendering();
    if (emulatedThreadgroups &&
        (stage == ShaderType::Geometry ||
         ((stage == ShaderType::Vertex || stage == ShaderType::Hull) && reflection.runsAsComputeKernel)))
    {
        put(mStageBindings.emulatedVertexCount);
        put(mStageBindings.emulatedPrimitiveCount);
    }
    if (stage == ShaderType::Geometry)
    {
        if (emulatedLayers)
        {
            put(mStageBindings.layeredTargetHeight);
            put(mStageBindings.layeredTargetLayerCount);
        }
        // Geometry returns here, so the pixel-only sections below are never added for it.
        return true;
    }
    if (stage == ShaderType::Pixel && reflection.readsFragmentPosition && emulatedLayers)
    {
        put(mStageBindings.layeredTargetLayerCount);
        put(mStageBindings.layeredTargetHeight);
        for (uint32_t value : mStageBindings.layeredViewport)
            put(value);
    }
    if (stage == ShaderType::Pixel && reflection.usesSamplerLODBias)
    {
        for (const auto& range : reflection.samplerRanges)
        {
            if (range[0] == 0xFF)
                break;
            // One bias per sampler slot in the ranges, 0.0 where no sampler is bound.
            for (unsigned slot = range[0]; slot < range[1] && slot < kSamplerSlots; ++slot)
            {
                Vodir3DSamplerState* sampler = GetShaderStageSampler(stage, slot);
                put(std::bit_cast<uint32_t>(sampler != nullptr ? sampler->GetDesc().mipLODBias : 0.0f));
            }
        }
    }
    return true;
}

// Writes the element count of each unordered access view that needs bounds, right after the
// resource-view section, and then binds every unordered access view and atomic counter. The
// Compute stage takes the compute pipeline's views and all other stages the render pipeline's. A
// missing view makes the result false, but the remaining views are still bound.
bool CMetalDevice::FinalizeShaderStageUnorderedAccessViews(ShaderType stage, const CMetalReflection& reflection,
                                                           MetalStageEncoder encoder)
{
    const Vodir3D::PipelineType pipeline =
        stage == ShaderType::Compute ? Vodir3D::PipelineType::Compute : Vodir3D::PipelineType::Render;
    bool result = true;
    if (reflection.requiresTvnUniforms && !reflection.unorderedAccessViewsRequiringBounds.empty())
    {
        uint32_t* block = mStageBindings.tables[GetArgsArrayIndexForShaderType(stage, encoder)].uniforms;
        unsigned word = unsigned(reflection.resourceViewsRequiringBounds[2].size()) * 2 +
                        unsigned(reflection.resourceViewsRequiringBounds[1].size()) +
                        unsigned(reflection.resourceViewsRequiringBounds[0].size());
        for (uint8_t slot : reflection.unorderedAccessViewsRequiringBounds)
        {
            Vodir3DResourceView* view = GetPipelineUnorderedAccessView(pipeline, slot);
            if (view == nullptr)
                result = false;
            else if (word < MetalArgumentTable::kUniformWords)
                block[word] = uint32_t(ViewElementCount(*view));
            ++word;
        }
    }
    for (unsigned i = 0; i < reflection.unorderedAccessViewCount; ++i)
    {
        // The slot is packed above the low two bits, which hold the access, and the access is
        // raised to at least kAccessRead; entry 13 gives slot 3 with access bits 1.
        const unsigned slot = reflection.unorderedAccessViews[i] / 4u;
        const uint32_t access = std::max<uint32_t>(reflection.unorderedAccessViews[i] & 3u, Vodir3D::kAccessRead);
        Vodir3DResourceView* view = GetPipelineUnorderedAccessView(pipeline, slot);
        if (view == nullptr)
        {
            result = false;
            continue;
        }
        bool isBuffer = false;
        const unsigned location = reflection.GetUnorderedAccessViewLocation(slot, isBuffer);
        // The buffer path needs the reflection to mark the location as a buffer and the storage to
        // be a Metal buffer; anything else is tried as a texture view and skipped if it is
        // neither.
        if (CMetalBuffer* buffer = ViewBuffer(view); isBuffer && buffer != nullptr)
            SetShaderStageBuffer(stage, *buffer, ViewByteOffset(*view), 0, location, access, encoder);
        else if (auto* metalView = dynamic_cast<CMetalResourceView*>(view))
            SetShaderStageTextureView(stage, *metalView, location, access, encoder);
    }
    for (unsigned i = 0; i < reflection.atomicCounterCount; ++i)
    {
        // Atomic counters use the same slot packing and are always bound read-write.
        const unsigned slot = reflection.atomicCounters[i] / 4u;
        Vodir3DResourceView* view = GetPipelineCounterView(pipeline, slot);
        CMetalBuffer* buffer = ViewBuffer(view);
        if (buffer == nullptr)
        {
            result = false;
            continue;
        }
        SetShaderStageBuffer(stage, *buffer, ViewByteOffset(*view), 0, reflection.GetAtomicCounterLocation(slot),
                             Vodir3D::kAccessRead | Vodir3D::kAccessWrite, encoder);
    }
    return result;
}

// For each constant buffer that needs bounds, writes the number of whole 16-byte vectors it can
// read, after the unordered access view section. It then binds every constant buffer the shader
// uses; a slot with no buffer gets the dummy constant buffer, bound whole. Always returns true.
bool CMetalDevice::FinalizeShaderStageConstantBuffers(CMetalShader& shader, MetalStageEncoder encoder)
{
    const CMetalReflection& reflection = shader.GetMetalReflection();
    const ShaderType stage = reflection.shaderType;
    if (reflection.requiresTvnUniforms)
    {
        uint32_t* block = mStageBindings.tables[GetArgsArrayIndexForShaderType(stage, encoder)].uniforms;
        unsigned word = unsigned(reflection.resourceViewsRequiringBounds[2].size()) * 2 +
                        unsigned(reflection.resourceViewsRequiringBounds[1].size()) +
                        unsigned(reflection.resourceViewsRequiringBounds[0].size()) +
                        unsigned(reflection.unorderedAccessViewsRequiringBounds.size());
        for (uint8_t slot : reflection.constantBuffersRequiringBounds)
        {
            const ConstantBufferBinding binding = GetShaderStageConstantBuffer(stage, slot);
            uint32_t vectors = 0;
            if (binding.buffer != nullptr)
            {
                // A 1000-byte buffer at offset 256 with size 1024 has 744 bytes available, which
                // gives 46 vectors; an offset at or past the end gives 0.
                const uint64_t available =
                    binding.buffer->GetSize() > binding.offset ? binding.buffer->GetSize() - binding.offset : 0;
                vectors = uint32_t(std::min<uint64_t>(available, binding.size) / 16);
            }
            if (word < MetalArgumentTable::kUniformWords)
                block[word] = vectors;
            ++word;
        }
    }
    for (const CMetalShader::Binding& entry : shader.GetConstantBufferBindings())
    {
        const ConstantBufferBinding binding = GetShaderStageConstantBuffer(stage, entry.slot);
        Vodir3DBuffer* source = binding.buffer != nullptr ? binding.buffer : GetDummyConstantBuffer();
        auto* buffer = dynamic_cast<CMetalBuffer*>(source);
        if (buffer == nullptr)
            continue;
        SetShaderStageBuffer(stage, *buffer, binding.buffer ? binding.offset : 0,
                             binding.buffer ? binding.size : 0, entry.index, Vodir3D::kAccessRead, encoder);
    }
    return true;
}

// Binds the buffer views and then the texture views. A missing one fails the call, but only after
// every other view has been bound. On success the uniform words are generated and the unordered
// access views are bound; if those fail, constant buffers are not bound.
bool CMetalDevice::SetShaderResources(CMetalShader& shader, MetalStageEncoder encoder)
{
    const CMetalReflection& reflection = shader.GetMetalReflection();
    const ShaderType stage = reflection.shaderType;
    bool failed = false;
    for (const CMetalShader::Binding& entry : shader.GetBufferViewBindings())
    {
        Vodir3DResourceView* view = GetShaderStageResource(stage, entry.slot);
        CMetalBuffer* buffer = ViewBuffer(view);
        if (buffer == nullptr)
        {
            failed = true;
            continue;
        }
        SetShaderStageBuffer(stage, *buffer, ViewByteOffset(*view), 0, entry.index, Vodir3D::kAccessRead, encoder);
    }
    for (const CMetalShader::Binding& entry : shader.GetTextureViewBindings())
    {
        auto* view = dynamic_cast<CMetalResourceView*>(GetShaderStageResource(stage, entry.slot));
        if (view == nullptr || view->GetMetalTexture() == nullptr)
        {
            failed = true;
            continue;
        }
        SetShaderStageTextureView(stage, *view, entry.index, Vodir3D::kAccessRead, encoder);
    }
    if (failed)
        return false;
    GenerateShaderTvnUniforms(stage, reflection, encoder);
    if (!FinalizeShaderStageUnorderedAccessViews(stage, reflection, encoder))
        return false;
    FinalizeShaderStageConstantBuffers(shader, encoder);
    return true;
}

// Returns a mask of the Metal buffer indices bound, which ApplyRenderPipelineShaderArguments adds
// to the shader's used locations. Slots with no buffer, or whose index is past kBufferIndices, are
// skipped.
uint32_t CMetalDevice::SetVertexArrayBuffers(ShaderType stage, MetalStageEncoder encoder)
{
    auto* vertexArray = dynamic_cast<CMetalVertexArray*>(GetVertexArray());
    if (vertexArray == nullptr)
        return 0;
    // Without base-instance draws the per-instance rows are found by starting their buffers further on.
    const bool baseInstanceDraws = GetCapBits()[24];
    uint32_t bound = 0;
    for (unsigned slot = 0; slot < MetalArgumentTable::kBufferIndices; ++slot)
    {
        const uint32_t index = vertexArray->GetMetalBufferIndex(slot);
        auto* buffer = dynamic_cast<CMetalBuffer*>(vertexArray->GetSlotBuffer(slot));
        if (index >= MetalArgumentTable::kBufferIndices || buffer == nullptr)
            continue;
        uint64_t offset = vertexArray->GetSlotOffset(slot);
        // With stride 32 and baseInstance 5, an instanced slot starts 160 bytes further on.
        if (!baseInstanceDraws && vertexArray->GetSlotDivisor(slot) != 0)
            offset += uint64_t(mStageBindings.baseInstance) * vertexArray->GetSlotStride(slot);
        SetShaderStageBuffer(stage, *buffer, offset, 0, index, Vodir3D::kAccessRead, encoder);
        bound |= 1u << index;
    }
    return bound;
}

// Points the entry at tvnUniformsLocation at the table's inline uniform array. The length is the
// word count, capped at kUniformWords, times 4 and at least 4 bytes. The dirty bit is always set,
// so the block is re-sent every time this runs.
void CMetalDevice::SetTvnUniformsEntry(MetalArgumentTable& table, const CMetalReflection& reflection,
                                       unsigned extraWords)
{
    const unsigned index = reflection.tvnUniformsLocation;
    if (index >= MetalArgumentTable::kBufferIndices)
        return;
    const unsigned words = unsigned(reflection.resourceViewsRequiringBounds[2].size()) * 2 +
                           unsigned(reflection.resourceViewsRequiringBounds[1].size()) +
                           unsigned(reflection.resourceViewsRequiringBounds[0].size()) +
                           unsigned(reflection.unorderedAccessViewsRequiringBounds.size()) +
                           unsigned(reflection.constantBuffersRequiringBounds.size()) + extraWords;
    // Three words give 12 bytes, rounded to 16 when 3D views are present.
    uint64_t length = uint64_t(std::min(words, MetalArgumentTable::kUniformWords)) * 4;
    // The ushort3 members make the declared structure 8-byte aligned.
    if (!reflection.resourceViewsRequiringBounds[2].empty())
        length = (length + 7) & ~uint64_t(7);
    table.bytes[index] = table.uniforms;
    table.buffers[index] = MTLBuffer();
    table.offsets[index] = std::max<uint64_t>(length, 4);
    table.versions[index] = mCommandQueue->commandCount;
    table.bufferIsObject &= ~(1u << index);
    table.dirtyBuffers |= 1u << index;
}

// Sends the dirty entries used by the first stage, which is vertex-side, and the optional fragment
// stage. The first stage uses its own table plus extraBuffers, the vertex-array indices; the
// fragment stage always uses table 1. Does nothing without a render encoder.
void CMetalDevice::ApplyRenderPipelineShaderArguments(CMetalShader& first, CMetalShader* fragment,
                                                      uint32_t extraBuffers)
{
    IMetalRenderCommandEncoder* encoder = mCommandQueue->GetRenderEncoder();
    if (encoder == nullptr)
        return;
    auto apply = [&](CMetalShader& shader, unsigned tableIndex, uint32_t extra, bool isFragment)
    {
        const CMetalReflection& reflection = shader.GetMetalReflection();
        MetalArgumentTable& table = mStageBindings.tables[tableIndex];
        if (reflection.requiresTvnUniforms)
        {
            unsigned words = 0;
            const bool emulatedLayers = !HasNativeLayeredRendering();
            if (!isFragment)
            {
                if (reflection.hasPosFixup)
                    words += 2;
                if (HasDriverBug(31) && reflection.takesBaseVertexAndInstance)
                    words += 2;
                if (reflection.shaderType == ShaderType::Geometry)
                {
                    if (!HasMetalFeature(kFeatureNonUniformThreadgroups))
                        words += 2;
                    if (emulatedLayers)
                        words += 2;
                }
            }
            else
            {
                if (reflection.readsFragmentPosition && emulatedLayers)
                    words += 6;
                if (reflection.usesSamplerLODBias)
                    words += reflection.samplerCount;
            }
            SetTvnUniformsEntry(table, reflection, words);
        }
        // Only dirty entries that the shader uses, or that are in extra, are sent and cleared; bit
        // 31 is masked off. Dirty entries the shader does not use stay dirty for a later shader.
        const uint32_t send = table.dirtyBuffers & ((reflection.usedBufferLocations | extra) & 0x7FFFFFFF);
        table.dirtyBuffers &= ~send;
        // Inline-byte entries go one call each, lowest index first, each pass clearing the lowest
        // set bit.
        for (uint32_t bits = send & ~table.bufferIsObject; bits != 0; bits &= bits - 1)
        {
            const unsigned index = unsigned(std::countr_zero(bits));
            if (isFragment)
                encoder->SetFragmentBytes(table.bytes[index], NSUInteger(table.offsets[index]), index);
            else
                encoder->SetVertexBytes(table.bytes[index], NSUInteger(table.offsets[index]), index);
        }
        NSUInteger offsets[MetalArgumentTable::kBufferIndices];
        for (unsigned i = 0; i < MetalArgumentTable::kBufferIndices; ++i)
            offsets[i] = NSUInteger(table.offsets[i]);
        // Object buffers go in runs, so dirty indices 0 to 2 and 5 take two calls.
        ForEachRun(send & table.bufferIsObject, 0,
                   [&](unsigned start, unsigned length)
                   {
                       if (isFragment)
                           encoder->SetFragmentBuffers(&table.buffers[start], &offsets[start], NSRange{start, length});
                       else
                           encoder->SetVertexBuffers(&table.buffers[start], &offsets[start], NSRange{start, length});
                   });
        // Textures are checked in two 64-bit halves, the second starting at slot 64.
        for (unsigned half = 0; half < 2; ++half)
        {
            const uint64_t sendTextures = table.dirtyTextures[half] & reflection.usedTextureLocations[half];
            table.dirtyTextures[half] &= ~sendTextures;
            ForEachRun(sendTextures, half * 64,
                       [&](unsigned start, unsigned length)
                       {
                           if (isFragment)
                               encoder->SetFragmentTextures(&table.textures[start], NSRange{start, length});
                           else
                               encoder->SetVertexTextures(&table.textures[start], NSRange{start, length});
                       });
        }
        // Samplers carry no dirty bits and are sent on every call.
        ApplyShaderStageSamplers(reflection.shaderType, reflection, MetalStageEncoder::Render);
    };
    apply(first, GetArgsArrayIndexForShaderType(first.GetMetalReflection().shaderType, MetalStageEncoder::Render),
          extraBuffers, false);
    if (fragment != nullptr)
        apply(*fragment, 1, 0, true);
}

// Acts only under driver bug 54, when the fragment shader uses early fragment tests and no bound
// colour target has a non-zero write mask. It then installs a dummy render target and a blend
// state writing all channels of target 0. It saves colour attachment 0, the sample count, colour
// format 0 and the blend state for PrepareForDraw to restore. It returns &saved after a
// replacement and null otherwise.
MTLRenderPassColorAttachmentDescriptor* CMetalDevice::PerformLastChanceAttachmentReplacement(
    CMetalShader* fragment, MTLRenderPassColorAttachmentDescriptor& saved, uint32_t& sampleCount,
    Vodir3D::Format& colorFormat, Vodir3DBlendState*& blendState, std::unique_ptr<Vodir3DBlendState>& temporary)
{
    if (!HasDriverBug(54) || fragment == nullptr || !fragment->GetMetalReflection().earlyFragmentTests)
        return nullptr;
    Vodir3DBlendState* blend = mRenderPipelineKey->GetBlendState();
    if (blend == nullptr)
        return nullptr;
    bool anyColor = false;
    for (unsigned i = 0; i < 8; ++i)
    {
        if (mColorTargets[i] == nullptr)
            continue;
        anyColor = true;
        if (blend->GetDesc().renderTargets[i].writeMask != 0)
            return nullptr;
    }
    saved = mRenderPassDescriptor.colorAttachments[0];
    sampleCount = mRenderPipelineKey->GetSampleCount();
    colorFormat = mRenderPipelineKey->GetColorFormat(0);
    blendState = blend;
    Vodir3DBlendDesc desc = blend->GetDesc();
    desc.renderTargets[0].writeMask = 0xF;
    // temporary owns the new blend state that the key points to until PrepareForDraw puts
    // savedBlend back.
    temporary = std::make_unique<CMetalBlendState>(*this, desc);
    mRenderPipelineKey->SetBlendState(temporary.get());
    // The dummy target takes colour attachment 0's size, or the depth attachment's when no colour
    // target is bound, or 1x1 when that texture is null.
    MTLTexture sizeSource = anyColor ? saved.texture.get() : mRenderPassDescriptor.depthAttachment.texture.get();
    const NSizeT<unsigned> size(sizeSource ? unsigned(sizeSource.width()) : 1,
                                sizeSource ? unsigned(sizeSource.height()) : 1);
    SetDummyRenderTarget(size, sampleCount, false);
    // Encoding ends so the next pass uses the dummy target.
    mCommandQueue->EndEncoding(true);
    return &saved;
}

// Returns true when a pipeline was found and the dirty state was applied to the encoder. skip
// comes back true when an empty scissor means nothing may be drawn. The replaced attachment is
// restored whatever the result. Vertex-array buffers are bound even when shader resources failed.
bool CMetalDevice::PrepareForDraw(bool& skip)
{
    mRenderPipelineKey->SetPrimitive(GetPrimitiveType());
    mRenderPipelineKey->FinalizeSpecConstantState(*this);
    // The first stage is Geometry if set, else Domain for patch lists, else Vertex; its reflection
    // picks the vertex-side table.
    CMetalShader* first = mRenderPipelineKey->GetShader(ShaderType::Geometry);
    if (first == nullptr && GetPrimitiveType() == Vodir3D::Primitive::PatchList)
        first = mRenderPipelineKey->GetShader(ShaderType::Domain);
    if (first == nullptr)
        first = mRenderPipelineKey->GetShader(ShaderType::Vertex);
    CMetalShader* fragment = mRenderPipelineKey->GetShader(ShaderType::Pixel);
    const ShaderType stage = first != nullptr ? first->GetMetalReflection().shaderType : ShaderType::Vertex;
    mCommandQueue->EnforceCommandBufferLimitsForDraw();

    auto* rasterizer = dynamic_cast<CMetalRasterizerState*>(GetRasterizerState());
    auto* depthStencil = dynamic_cast<CMetalDepthStencilState*>(GetDepthStencilState());
    bool resourcesReady = false;
    // resourcesReady needs both states, and the pipeline is looked up only when it holds, so
    // rasterizer and depthStencil are never null where they are used below.
    if (rasterizer != nullptr && depthStencil != nullptr && first != nullptr)
        resourcesReady = SetShaderResources(*first, MetalStageEncoder::Render) &&
                         (fragment == nullptr || SetShaderResources(*fragment, MetalStageEncoder::Render));
    const uint32_t extraBuffers = SetVertexArrayBuffers(stage, MetalStageEncoder::Render);

    MTLRenderPassColorAttachmentDescriptor saved;
    uint32_t savedSamples = 0;
    Vodir3D::Format savedFormat = Vodir3D::Format::UNKNOWN;
    Vodir3DBlendState* savedBlend = nullptr;
    std::unique_ptr<Vodir3DBlendState> temporaryBlend;
    const bool replaced = PerformLastChanceAttachmentReplacement(fragment, saved, savedSamples, savedFormat,
                                                                 savedBlend, temporaryBlend) != nullptr;

    const bool passReady = resourcesReady && FinalizeRenderPass();
    IMetalRenderCommandEncoder* encoder = mCommandQueue->GetRenderEncoder();

    // When a stage has more bindings than the threshold, all of that stage's buffer and texture
    // slots are unbound on the encoder and every table is marked dirty, so the used entries are
    // re-sent. When both stages exceed it, only the first is cleared.
    if (mCleanupBindings && encoder != nullptr && first != nullptr)
    {
        auto bindingCount = [](const CMetalShader& shader)
        {
            return uint32_t(shader.GetConstantBufferBindings().size() + shader.GetBufferViewBindings().size() +
                            shader.GetTextureViewBindings().size());
        };
        int cleanStage = -1;
        if (mCleanupBindingThreshold < bindingCount(*first))
            cleanStage = 0;
        else if (fragment != nullptr && bindingCount(*fragment) > mCleanupBindingThreshold)
            cleanStage = 1;
        if (cleanStage >= 0)
        {
            MTLBuffer buffers[MetalArgumentTable::kBufferIndices];
            NSUInteger offsets[MetalArgumentTable::kBufferIndices] = {};
            MTLTexture textures[MetalArgumentTable::kTextureIndices];
            if (cleanStage == 0)
            {
                encoder->SetVertexBuffers(buffers, offsets, NSRange{0, MetalArgumentTable::kBufferIndices});
                encoder->SetVertexTextures(textures, NSRange{0, MetalArgumentTable::kTextureIndices});
            }
            else
            {
                encoder->SetFragmentBuffers(buffers, offsets, NSRange{0, MetalArgumentTable::kBufferIndices});
                encoder->SetFragmentTextures(textures, NSRange{0, MetalArgumentTable::kTextureIndices});
            }
            for (MetalArgumentTable& table : mStageBindings.tables)
                table.MarkAllDirty();
        }
    }

    auto* vertexArray = dynamic_cast<CMetalVertexArray*>(GetVertexArray());
    if (vertexArray != nullptr)
        vertexArray->SetIndexedCompute(Vodir3D::Index::None, 0);
    mRenderPipelineKey->SetVertexArray(vertexArray);

    CMetalFutureRenderPipelineState* pipeline =
        passReady && encoder != nullptr ? mRenderPipelineCache->GetPipeline(*mRenderPipelineKey) : nullptr;
    bool result = false;
    if (pipeline != nullptr)
    {
        // mDirtyState bits: 0x1 blend colour, 0x2 rasterizer, 0x4 depth-stencil, 0x8 scissor, 0x10
        // viewports, 0x20 visibility; PerformDraw clears them all.
        if (mDirtyState & 0x1)
            encoder->SetBlendColor(mBlendColor[0], mBlendColor[1], mBlendColor[2], mBlendColor[3]);
        if (mDirtyState & 0x2)
            rasterizer->ApplyToEncoder(*encoder);
        const size_t viewportCount = mViewports.size();
        // More viewports than maxViewports falls back to a single rect and a single viewport.
        const bool several = viewportCount >= 2 && viewportCount <= maxViewports;
        if (mDirtyState & 0x8)
        {
            MTLScissorRect rects[16] = {};
            bool skipDraw = false;
            if (rasterizer->GetDesc().scissorEnable != 0 && mScissorRectCount != 0)
            {
                const size_t count = std::min<size_t>(mScissorRects.size(), 16);
                for (size_t i = 0; i < count; ++i)
                {
                    const Vodir3D::Rect& rect = mScissorRects[i];
                    // Edges are clamped to the target, so left -10 and right 50 on a 40-wide
                    // target give x 0 and width 40.
                    auto clampX = [&](int32_t v) { return std::min<uint64_t>(uint64_t(std::max(v, 0)), mRenderTargetWidth); };
                    auto clampY = [&](int32_t v) { return std::min<uint64_t>(uint64_t(std::max(v, 0)), mRenderTargetHeight); };
                    const uint64_t left = clampX(rect.left), right = clampX(rect.right);
                    const uint64_t top = clampY(rect.top), bottom = clampY(rect.bottom);
                    rects[i] = MTLScissorRect{NSUInteger(left), NSUInteger(top),
                                              NSUInteger(right > left ? right - left : 0),
                                              NSUInteger(bottom > top ? bottom - top : 0)};
                    // An empty scissor skips the draw only when the vertex reflection is missing
                    // or has no unordered access views.
                    if (rects[i].width == 0 || rects[i].height == 0)
                    {
                        const Vodir3DShaderReflection* vertex = mRenderPipelineKey->GetReflection(ShaderType::Vertex);
                        if (vertex == nullptr || vertex->unorderedAccessViewCount == 0)
                            skipDraw = true;
                    }
                }
            }
            else
            {
                // Without scissoring, the rects follow the viewports clipped to the target;
                // viewport x 100 with width 2000 on a 1920-wide target gives width 1820.
                for (size_t i = 0; i < std::min<size_t>(viewportCount, 16); ++i)
                {
                    const Vodir3D::Viewport& viewport = mViewports[i];
                    const uint64_t x = uint64_t(std::max(viewport.x, 0.0f));
                    const uint64_t y = uint64_t(std::max(viewport.y, 0.0f));
                    const uint64_t width = uint64_t(std::max(viewport.width, 0.0f));
                    const uint64_t height = uint64_t(std::max(viewport.height, 0.0f));
                    rects[i] = MTLScissorRect{
                        NSUInteger(x), NSUInteger(y),
                        NSUInteger(std::min(width, mRenderTargetWidth > x ? mRenderTargetWidth - x : 0)),
                        NSUInteger(std::min(height, mRenderTargetHeight > y ? mRenderTargetHeight - y : 0))};
                }
            }
            if (skipDraw)
                skip = true;
            else if (several)
                encoder->SetScissorRects(rects, viewportCount);
            else
                encoder->SetScissorRect(rects[0]);
        }
        if ((mDirtyState & 0x4) && mRenderPipelineKey->GetDepthStencilFormat() != Vodir3D::Format::UNKNOWN)
        {
            const bool stencilTexture = bool(mRenderPassDescriptor.stencilAttachment.texture);
            // Without a stencil texture, a state with stencil enabled is swapped for its
            // no-stencil variant, and the reference value is set only when a stencil texture
            // exists.
            if (!stencilTexture && depthStencil->GetDesc().stencilEnable != 0)
                encoder->SetDepthStencilState(depthStencil->GetMTLDepthStencilStateNoStencil());
            else
                encoder->SetDepthStencilState(depthStencil->GetMTLDepthStencilState());
            if (stencilTexture)
                encoder->SetStencilReferenceValue(GetStencilReference());
        }
        // The pipeline is set only when it differs from the one last set through this path.
        if (pipeline != mStageBindings.currentRenderPipeline)
        {
            encoder->SetRenderPipelineState(pipeline);
            mStageBindings.currentRenderPipeline = pipeline;
        }
        if (mDirtyState & 0x10)
        {
            MTLViewport viewports[16];
            const size_t count = std::min<size_t>(viewportCount, 16);
            for (size_t i = 0; i < count; ++i)
                viewports[i] = CMetalTypes::MTLViewport(mViewports[i]);
            if (several)
                encoder->SetViewports(viewports, count);
            else
                encoder->SetViewport(viewports[0]);
        }
        ApplyRenderPipelineShaderArguments(*first, fragment, extraBuffers);
        if (mDirtyState & 0x20)
        {
            if (mCommandQueue->HasActiveCountingQuery())
            {
                const uint64_t offset = mCommandQueue->GetOcclusionQueryBufferOffset();
                // Without an occlusion slot the visibility mode is left as it was; cap bit 26
                // picks counting over boolean results.
                if (offset != CMetalCommandQueue::kNoOcclusionSlot)
                    encoder->SetVisibilityResultMode(GetCapBits()[26] ? MTLVisibilityResultModeCounting
                                                                      : MTLVisibilityResultModeBoolean,
                                                     NSUInteger(offset));
            }
            else
            {
                encoder->SetVisibilityResultMode(MTLVisibilityResultModeDisabled, 0);
            }
        }
        result = true;
    }
    // Restoring the original attachment marks the pass descriptor changed, so the next pass uses
    // the real colour target again.
    if (replaced)
    {
        MTLRenderPassColorAttachmentDescriptor& color = mRenderPassDescriptor.colorAttachments[0];
        color.loadAction = saved.loadAction;
        color.storeAction = saved.storeAction;
        color.texture = saved.texture;
        mRenderPipelineKey->SetSampleCount(savedSamples);
        mRenderPipelineKey->SetColorFormat(0, savedFormat);
        mRenderPipelineKey->SetBlendState(savedBlend);
        mCommandQueue->passDescriptorChanged = 1;
    }
    return result;
}

// The draw is issued only with an open render encoder, but the dirty state is cleared and the
// bookkeeping and PostDraw run either way.
void CMetalDevice::PerformDraw(const std::function<void(IMetalRenderCommandEncoder&)>& issue)
{
    if (IMetalRenderCommandEncoder* encoder = mCommandQueue->GetRenderEncoder())
        issue(*encoder);
    mDirtyState = 0;
    mCommandQueue->FinalizeDeviceAccesses();
    mCommandQueue->DoGraphicsRateControl();
    mCommandQueue->CountDraw();
    PostDraw();
}

// Draws an expanded fan as an indexed triangle list from a new shared buffer holding list.bytes.
// Base vertex and instance go into mStageBindings before PrepareForDraw, so the uniforms and
// instance offsets see them. Unless cap bits 23 and 24 are both set, the shorter draw call carries
// neither baseVertex nor firstInstance.
bool CMetalDevice::DrawFanList(const CMetalFanIndices::List& list, unsigned instanceCount, int baseVertex,
                               unsigned firstInstance)
{
    if (list.count == 0)
        return true; // fewer than three corners: no triangle
    // The encoder keeps the buffer until the command buffer is done with it.
    const MTLStrong<MTLBuffer> indices = MTLStrong<MTLBuffer>::Adopt(
        mMetalDevice.newBufferWithBytes(list.bytes.data(), list.bytes.size(), MTLResourceStorageModeShared));
    if (!indices)
        return false;
    mStageBindings.baseVertex = uint32_t(baseVertex);
    mStageBindings.baseInstance = firstInstance;
    bool skip = false;
    if (!PrepareForDraw(skip))
        return false;
    if (skip)
        return true;
    const bool baseSupport = GetCapBits()[23] && GetCapBits()[24];
    const MTLIndexType type = CMetalTypes::MTLIndexType(list.type);
    PerformDraw(
        [&](IMetalRenderCommandEncoder& encoder)
        {
            if (baseSupport)
                encoder.DrawIndexedPrimitives(MTLPrimitiveTypeTriangle, list.count, type, indices.get(), 0,
                                              instanceCount, baseVertex, firstInstance);
            else
                encoder.DrawIndexedPrimitives(MTLPrimitiveTypeTriangle, list.count, type, indices.get(), 0,
                                              instanceCount);
        });
    return true;
}

// Fans are expanded from the vertex range and drawn as one instance with base vertex and base
// instance 0.
bool CMetalDevice::DrawPrimitives(unsigned firstVertex, unsigned vertexCount)
{
    if (!mCommandQueue->GetMTLCommandQueue())
        return false;
    if (GetPrimitiveType() == Vodir3D::Primitive::TriangleFan)
    {
        CMetalFanIndices::List list;
        return CMetalFanIndices::FromVertices(firstVertex, vertexCount, list) && DrawFanList(list, 1, 0, 0);
    }
    // Base values are reset so uniforms and instance offsets from an earlier draw do not carry
    // over.
    mStageBindings.baseVertex = 0;
    mStageBindings.baseInstance = 0;
    bool skip = false;
    if (!PrepareForDraw(skip))
        return false;
    if (skip)
        return true;
    PerformDraw([&](IMetalRenderCommandEncoder& encoder)
                { encoder.DrawPrimitives(MTLPrimitiveType(mPrimitiveTypeMetal), firstVertex, vertexCount); });
    return true;
}

bool CMetalDevice::DrawInstancedPrimitives(unsigned firstVertex, unsigned vertexCount, unsigned instanceCount,
                                           unsigned firstInstance)
{
    if (!mCommandQueue->GetMTLCommandQueue())
        return false;
    if (GetPrimitiveType() == Vodir3D::Primitive::TriangleFan)
    {
        CMetalFanIndices::List list;
        return CMetalFanIndices::FromVertices(firstVertex, vertexCount, list) &&
               DrawFanList(list, instanceCount, 0, firstInstance);
    }
    mStageBindings.baseVertex = 0;
    // firstInstance also shifts instanced vertex buffers when base-instance draws are unavailable.
    mStageBindings.baseInstance = firstInstance;
    bool skip = false;
    if (!PrepareForDraw(skip))
        return false;
    if (skip)
        return true;
    PerformDraw(
        [&](IMetalRenderCommandEncoder& encoder)
        {
            encoder.DrawPrimitives(MTLPrimitiveType(mPrimitiveTypeMetal), firstVertex, vertexCount, instanceCount,
                                   firstInstance);
        });
    return true;
}

bool CMetalDevice::DrawInstancedIndirectPrimitives(Vodir3DBuffer& arguments, unsigned offset)
{
    auto* buffer = dynamic_cast<CMetalDeviceBuffer*>(&arguments);
    // A fan's corners are counted on the GPU here: it cannot be expanded.
    if (!mCommandQueue->GetMTLCommandQueue() || buffer == nullptr || !buffer->IsValid() ||
        !buffer->GetCurrentMTLBuffer() || GetPrimitiveType() == Vodir3D::Primitive::TriangleFan)
        return false;
    // The arguments buffer read is recorded with tag 7 before the draw state is prepared.
    ReportBufferRead(*buffer, 7);
    mStageBindings.baseVertex = 0;
    mStageBindings.baseInstance = 0;
    bool skip = false;
    if (!PrepareForDraw(skip))
        return false;
    if (skip)
        return true;
    PerformDraw(
        [&](IMetalRenderCommandEncoder& encoder)
        {
            encoder.DrawIndirectPrimitives(MTLPrimitiveType(mPrimitiveTypeMetal), buffer->GetCurrentMTLBuffer(),
                                           buffer->GetInstanceOffset() + offset);
        });
    return true;
}

bool CMetalDevice::DrawIndexedPrimitives(unsigned indexCount, Vodir3D::Index index, unsigned long indexOffset,
                                         int baseVertex)
{
    return DrawIndexedInstancedPrimitives(indexCount, index, indexOffset, 1, baseVertex, 0);
}

bool CMetalDevice::DrawIndexedInstancedPrimitives(unsigned indexCount, Vodir3D::Index index,
                                                  unsigned long indexOffset, unsigned instanceCount)
{
    // Base vertex and first instance are both 0.
    return DrawIndexedInstancedPrimitives(indexCount, index, indexOffset, instanceCount, 0, 0);
}

bool CMetalDevice::DrawIndexedInstancedPrimitives(unsigned indexCount, Vodir3D::Index index,
                                                  unsigned long indexOffset, unsigned instanceCount, int baseVertex,
                                                  unsigned firstInstance)
{
    auto* vertexArray = dynamic_cast<CMetalVertexArray*>(GetVertexArray());
    auto* indices = vertexArray ? dynamic_cast<CMetalDeviceBuffer*>(vertexArray->GetIndexBuffer()) : nullptr;
    if (!mCommandQueue->GetMTLCommandQueue() || indices == nullptr || !indices->IsValid())
        return false;
    if (GetPrimitiveType() == Vodir3D::Primitive::TriangleFan)
    {
        // The fan's corners are read back (waiting for any GPU write of them) and drawn as a list.
        const uint64_t bytes = uint64_t(indexCount) * (index == Vodir3D::Index::UInt16 ? 2 : 4);
        CMetalFanIndices::List list;
        bool expanded = false;
        // With fewer than three indices nothing is read, and DrawFanList treats a list with count
        // 0 as nothing to draw.
        if (indexCount < 3)
            expanded = true;
        else if (bytes <= indices->GetSize() && indexOffset <= indices->GetSize() - bytes)
        {
            const void* corners = indices->Map(MetalMap::kRead, indexOffset, static_cast<unsigned long>(bytes));
            expanded = CMetalFanIndices::FromIndices(corners, index, indexCount, list);
            indices->Unmap();
        }
        return expanded && DrawFanList(list, instanceCount, baseVertex, firstInstance);
    }
    ReportBufferRead(*indices, 7);
    mStageBindings.baseVertex = uint32_t(baseVertex);
    mStageBindings.baseInstance = firstInstance;
    bool skip = false;
    if (!PrepareForDraw(skip))
        return false;
    if (skip)
        return true;
    // Both cap bits are needed for the draw call that takes base vertex and first instance.
    const bool baseSupport = GetCapBits()[23] && GetCapBits()[24];
    PerformDraw(
        [&](IMetalRenderCommandEncoder& encoder)
        {
            if (baseSupport)
                encoder.DrawIndexedPrimitives(MTLPrimitiveType(mPrimitiveTypeMetal), indexCount,
                                              CMetalTypes::MTLIndexType(index), indices->GetCurrentMTLBuffer(),
                                              NSUInteger(indices->GetInstanceOffset() + indexOffset), instanceCount,
                                              baseVertex, firstInstance);
            else
                encoder.DrawIndexedPrimitives(MTLPrimitiveType(mPrimitiveTypeMetal), indexCount,
                                              CMetalTypes::MTLIndexType(index), indices->GetCurrentMTLBuffer(),
                                              NSUInteger(indices->GetInstanceOffset() + indexOffset), instanceCount);
        });
    return true;
}

bool CMetalDevice::DrawIndexedInstancedIndirectPrimitives(Vodir3DBuffer& arguments, Vodir3D::Index index,
                                                          unsigned offset)
{
    auto* vertexArray = dynamic_cast<CMetalVertexArray*>(GetVertexArray());
    auto* indices = vertexArray ? dynamic_cast<CMetalDeviceBuffer*>(vertexArray->GetIndexBuffer()) : nullptr;
    auto* buffer = dynamic_cast<CMetalDeviceBuffer*>(&arguments);
    if (!mCommandQueue->GetMTLCommandQueue() || indices == nullptr || !indices->IsValid() || buffer == nullptr ||
        !buffer->IsValid() || !buffer->GetCurrentMTLBuffer() ||
        GetPrimitiveType() == Vodir3D::Primitive::TriangleFan)
        return false;
    ReportBufferRead(*indices, 7);
    ReportBufferRead(*buffer, 7);
    mStageBindings.baseVertex = 0;
    mStageBindings.baseInstance = 0;
    bool skip = false;
    if (!PrepareForDraw(skip))
        return false;
    if (skip)
        return true;
    PerformDraw(
        [&](IMetalRenderCommandEncoder& encoder)
        {
            // The index buffer offset is just its instance offset; the index range comes from the
            // arguments buffer.
            encoder.DrawIndexedIndirectPrimitives(MTLPrimitiveType(mPrimitiveTypeMetal),
                                                  CMetalTypes::MTLIndexType(index), indices->GetCurrentMTLBuffer(),
                                                  NSUInteger(indices->GetInstanceOffset()),
                                                  buffer->GetCurrentMTLBuffer(),
                                                  NSUInteger(buffer->GetInstanceOffset() + offset));
        });
    return true;
}

// Draws into the overlay pass set up by PrepareForOverlayDrawToTexture, copying the render key's
// shaders, vertex array and blend state to the overlay key. The draw is issued even when resource
// binding fails, and that failure is the return value.
bool CMetalDevice::DrawIndexedPrimitivesForOverlay(unsigned indexCount, Vodir3D::Index index,
                                                   unsigned long indexOffset, int baseVertex)
{
    auto* vertexArray = dynamic_cast<CMetalVertexArray*>(GetVertexArray());
    auto* indices = vertexArray ? dynamic_cast<CMetalDeviceBuffer*>(vertexArray->GetIndexBuffer()) : nullptr;
    if (!mOverlayPassOpen || indices == nullptr || !indices->IsValid())
        return false;
    CMetalShader* vertex = mRenderPipelineKey->GetShader(ShaderType::Vertex);
    CMetalShader* fragment = mRenderPipelineKey->GetShader(ShaderType::Pixel);
    if (vertex == nullptr)
        return false;
    mOverlayPipelineKey->SetShaders(
        reinterpret_cast<CMetalShader* const(&)[CMetalRenderPipelineKey::kStages]>(*mRenderPipelineKey->GetShaders()));
    mOverlayPipelineKey->SetVertexArray(vertexArray);
    mOverlayPipelineKey->SetBlendState(mRenderPipelineKey->GetBlendState());
    const bool resources = SetShaderResources(*vertex, MetalStageEncoder::Render) &&
                           (fragment == nullptr || SetShaderResources(*fragment, MetalStageEncoder::Render));
    const uint32_t extra = SetVertexArrayBuffers(ShaderType::Vertex, MetalStageEncoder::Render);
    ReportBufferRead(*indices, 7);
    IMetalRenderCommandEncoder* encoder = mCommandQueue->GetRenderEncoder();
    // A new overlay pass begins unless an encoder is open and overlay attachment 0 is colour
    // target 0's texture.
    if (encoder == nullptr || mColorTargets[0] == nullptr ||
        mOverlayPassDescriptor.colorAttachments[0].texture.get() != mColorTargets[0]->GetMTLTexture())
        encoder = mCommandQueue->BeginRenderPass(mOverlayPassDescriptor);
    if (encoder == nullptr)
        return false;
    // Every table is marked dirty because the encoder may be a fresh pass with no bindings of its
    // own.
    mStageBindings.MarkAllDirty();
    ApplyRenderPipelineShaderArguments(*vertex, fragment, extra);
    if (CMetalFutureRenderPipelineState* pipeline = mRenderPipelineCache->GetPipeline(*mOverlayPipelineKey))
        encoder->SetRenderPipelineState(pipeline);
    if (GetCapBits()[23] && GetCapBits()[24])
        encoder->DrawIndexedPrimitives(MTLPrimitiveType(mPrimitiveTypeMetal), indexCount,
                                       CMetalTypes::MTLIndexType(index), indices->GetCurrentMTLBuffer(),
                                       NSUInteger(indices->GetInstanceOffset() + indexOffset), 1, baseVertex, 0);
    else
        encoder->DrawIndexedPrimitives(MTLPrimitiveType(mPrimitiveTypeMetal), indexCount,
                                       CMetalTypes::MTLIndexType(index), indices->GetCurrentMTLBuffer(),
                                       NSUInteger(indices->GetInstanceOffset() + indexOffset), 1);
    // Same bookkeeping as PerformDraw, done inline on this encoder.
    mDirtyState = 0;
    mCommandQueue->FinalizeDeviceAccesses();
    mCommandQueue->DoGraphicsRateControl();
    mCommandQueue->CountDraw();
    PostDraw();
    return resources;
}
