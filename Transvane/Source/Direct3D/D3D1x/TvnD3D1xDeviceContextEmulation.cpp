// Geometry-shader and tessellation emulation of the context core: the vertex, geometry and hull stages run as
// compute kernels over interstage buffers, and a final draw reads the last one through a stream-out layout.
#include "Core/K3DConfig.h"
#include "Core/Vodir3DHints.h"
#include "Core/Vodir3DProfilerItem.h"
#include "Device/Vodir3DBuffer.h"
#include "Device/Vodir3DDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xBuffer.h"
#include "Direct3D/D3D1x/TvnD3D1xDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContextInternal.h"
#include "Direct3D/D3D1x/TvnD3D1xInputLayout.h"
#include "Direct3D/D3D1x/TvnD3D1xShader.h"
#include "Direct3D/Shared/TvnD3DShaderReflection.h"
#include "Metal/CMetalDevice.h"

#include <cstring>
#include <exception>
#include <limits>

namespace
{
// Bit indices into the device capability set. The first is one of the two inputs to
// DirectPostGeometryDraw. When the second is missing, a pixel program that writes the render
// target array index gets a blit after the draw.
constexpr unsigned kCapPostGeometryDraw = 25, kCapLayeredTargets = 59;
// Interstage regions are rounded up to multiples of 256 bytes. A type's first buffer is at least
// 4096 bytes unless one request is already that large.
constexpr uint64_t kInterstageGranularity = 256, kFirstInterstageSize = 4096;

// Output registers a program writes, 16 bytes each per vertex; 0 when it writes none.
uint32_t OutputRegisters(const TvnD3D1xShader* shader)
{
    if (shader == nullptr || shader->GetReflection() == nullptr)
        return 0;
    const int32_t highest = shader->GetReflection()->GetHighestOutputRegister();
    return highest >= 0 ? uint32_t(highest) + 1 : 0;
}

// A null shader yields an all-zero description, which GeometryOutput rejects because topology 0
// matches no case. When reflection reports no output topology, the shader's own geometry topology
// and vertex limit fill it in.
D3D11_SHADER_DESC Describe(const TvnD3D1xShader* shader)
{
    D3D11_SHADER_DESC desc{};
    if (shader != nullptr && shader->GetReflection() != nullptr)
        shader->GetReflection()->GetDesc(&desc);
    if (shader != nullptr && desc.GSOutputTopology == 0)
    {
        desc.GSOutputTopology = shader->GetGeometryOutputTopology();
        desc.GSMaxOutputVertexCount = shader->GetGeometryMaxOutputVertices();
    }
    return desc;
}

// Only a Metal device reports driver bugs. For any other device the dynamic_cast gives null and
// the answer is false.
bool HasDriverWorkaround(Vodir3DDevice& device, unsigned bit)
{
    const auto* metal = dynamic_cast<const CMetalDevice*>(&device);
    return metal != nullptr && metal->HasDriverBug(bit);
}

// Whether the final draw of a geometry emulation draws directly instead of through its argument buffer.
bool DirectPostGeometryDraw(Vodir3DDevice& device)
{
    // The draw is direct when the configuration asks to preserve primitive order or the device
    // lacks the capability bit. Otherwise the final draw reads an argument record that is handed
    // to the geometry dispatch.
    return device.GetConfig().Get<K3DConfig::Mtl::GSPreservePrimitiveOrder>() ||
           !device.GetCapBits().test(kCapPostGeometryDraw);
}
} // namespace

// Interstage buffers are allocated while the device core owns the thread instead of holding the context lock.
class TvnD3D1xInterstageOwnership
{
  public:
    // Drops the context lock before taking thread ownership, and the destructor undoes both in
    // reverse order, so the context is locked again when the scope ends. Copying is deleted so
    // each unlock pairs with exactly one relock.
    explicit TvnD3D1xInterstageOwnership(TvnD3D1xDevice& device) : mDevice(device)
    {
        mDevice.GetVodir3DDevice()->UnlockContext();
        mDevice.AcquireThreadOwnership();
    }
    ~TvnD3D1xInterstageOwnership()
    {
        mDevice.ReleaseThreadOwnership();
        mDevice.GetVodir3DDevice()->LockContext();
    }
    TvnD3D1xInterstageOwnership(const TvnD3D1xInterstageOwnership&) = delete;
    TvnD3D1xInterstageOwnership& operator=(const TvnD3D1xInterstageOwnership&) = delete;

  private:
    TvnD3D1xDevice& mDevice;
};

// Deleter of the interstage pointer type, so current and retired buffers are freed with plain
// delete.
void TvnD3D1xDeviceContext::DestroyInterstage(TvnD3D1xBuffer* buffer)
{
    delete buffer;
}

// Maps a geometry output topology to the final draw's primitive and a vertex budget per input
// primitive. With maxVertices 4: case 1 gives 4, case 3 gives 2*4-2 = 6, case 5 gives 3*4-6 = 6.
// The guards keep the unsigned subtraction from wrapping. Any other topology returns false, and
// the callers then draw nothing.
bool TvnD3D1xDeviceContext::GeometryOutput(uint32_t outputTopology, uint32_t maxVertices,
                                           Vodir3D::Primitive& primitive, uint32_t& verticesPerPrimitive)
{
    switch (outputTopology)
    {
    case 1:
        primitive = Vodir3D::Primitive(1);
        verticesPerPrimitive = maxVertices;
        return true;
    case 3:
        primitive = Vodir3D::Primitive(2);
        verticesPerPrimitive = maxVertices >= 1 ? 2 * maxVertices - 2 : 0;
        return true;
    case 5:
        primitive = Vodir3D::Primitive(6);
        verticesPerPrimitive = maxVertices >= 2 ? 3 * maxVertices - 6 : 0;
        return true;
    default: return false;
    }
}

// Gives the vertices per input primitive and the advance between primitives for topologies 1 to 5;
// row 0 is never read. Callers count primitives as (count - vertices + step) / step. Topology 4
// with 7 vertices gives (7-3+3)/3 = 2; topology 5 with 6 vertices gives (6-3+1)/1 = 4.
bool TvnD3D1xDeviceContext::GeometryInput(uint32_t topology, uint32_t& vertices, uint32_t& step)
{
    static constexpr uint32_t kTable[6][2] = {{0, 0}, {1, 1}, {2, 2}, {2, 1}, {3, 3}, {3, 1}};
    if (topology < 1 || topology > 5)
        return false;
    vertices = kTable[topology][0];
    step = kTable[topology][1];
    return true;
}

// Hands out a region of the current buffer of one interstage type, or replaces that buffer with a
// larger one. On any failure the outputs stay null and 0.
void TvnD3D1xDeviceContext::AllocateInterstageBufferRegion(unsigned type, uint64_t size, TvnD3D1xBuffer** buffer,
                                                           uint32_t* offset)
{
    *buffer = nullptr;
    *offset = 0;
    if (type >= kInterstageCount)
        return;
    // Rounds up to the granularity: 100 becomes 256, and 512 stays 512.
    size = (size + kInterstageGranularity - 1) / kInterstageGranularity * kInterstageGranularity;
    const uint32_t used = mInterstageUsed[type];
    // The region fits after the bytes already used, so it starts at the used mark. Without
    // explicit tracking the mark stays 0, so every fitting request gets offset 0 of the same
    // buffer.
    if (mInterstage[type] != nullptr && uint64_t(mInterstageCapacity[type]) - used >= size)
        *offset = used;
    else
    {
        // The new capacity is the request plus the bytes already used, except for a type's first
        // small request, which gets 4096. For example, a first request of 300 rounds to 512 and
        // gets 4096. Later, with 3840 used, a 512-byte request does not fit (256 free) and makes a
        // 4352-byte buffer.
        const uint64_t capacity =
            size >= kFirstInterstageSize || mInterstageCapacity[type] != 0 ? size + used : kFirstInterstageSize;
        // Byte widths are 32-bit.
        if (capacity > std::numeric_limits<uint32_t>::max())
            return;
        // One buffer can be bound as vertex, index, shader-resource or unordered-access buffer and
        // read for indirect arguments. This lets kernel output and the later draw share it.
        D3D1x_BUFFER_DESC desc{UINT(capacity),
                               D3D11_USAGE_DEFAULT,
                               D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER | D3D11_BIND_SHADER_RESOURCE |
                                   D3D11_BIND_UNORDERED_ACCESS,
                               0,
                               D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS,
                               UINT(capacity)};
        // The context's tracking flag is set as a hint before the buffer is constructed.
        Vodir3DHints::SetExplicitlyTrackedResourceHint(mExplicitTracking);
        // The new buffer stays owned here until it is installed, so each early return below frees
        // it.
        std::unique_ptr<TvnD3D1xBuffer, void (*)(TvnD3D1xBuffer*)> made(nullptr, DestroyInterstage);
        try
        {
            made.reset(new TvnD3D1xBuffer(GetDevice(), &desc, nullptr, true));
        }
        catch (const std::exception&)
        {
            return; // the region is missing: the draw does nothing
        }
        if (made->GetBufferStorage() == nullptr)
            return;
        // The replaced buffer is retired rather than destroyed. Regions handed out earlier
        // therefore keep pointing at live buffers until ResetInterstageBuffers.
        if (mInterstage[type] != nullptr)
            mRetiredInterstage.push_back(std::move(mInterstage[type]));
        mInterstage[type] = std::move(made);
        // The cast keeps the value, since capacity was checked against the 32-bit limit. The new
        // buffer starts empty, and its region is at offset 0.
        mInterstageCapacity[type] = uint32_t(capacity);
        mInterstageUsed[type] = 0;
    }
    *buffer = mInterstage[type].get();
    // Only explicitly tracked contexts advance the mark: offset 256 plus size 512 leaves it at
    // 768.
    if (mExplicitTracking)
        mInterstageUsed[type] = uint32_t(*offset + size);
}

// Rewinds every type's used mark to 0 and frees retired buffers. Current buffers are kept and
// reused from offset 0.
void TvnD3D1xDeviceContext::ResetInterstageBuffers()
{
    std::fill(std::begin(mInterstageUsed), std::end(mInterstageUsed), 0u);
    mRetiredInterstage.clear();
}

// Copies count 32-bit words at offset into words. The array is zero-filled first, so every early
// return leaves zeros.
void TvnD3D1xDeviceContext::ReadIndirectArguments(TvnD3D1xBuffer& buffer, UINT offset, uint32_t* words,
                                                  unsigned count)
{
    std::memset(words, 0, count * sizeof(uint32_t));
    // A record that does not fit the buffer reads as zeros.
    if (uint64_t(offset) + count * sizeof(uint32_t) > buffer.GetDesc().ByteWidth)
        return;
    D3D1x_MAPPED_SUBRESOURCE mapped{};
    // A failed map or a null pointer leaves zeros. Unmap runs only after a successful map.
    if (FAILED(buffer.MapBase(0, 1, 0, nullptr, &mapped)) || mapped.pData == nullptr)
        return;
    std::memcpy(words, static_cast<const uint8_t*>(mapped.pData) + offset, count * sizeof(uint32_t));
    buffer.UnmapBase(0);
}

// Emulates a draw with a geometry stage in three steps. The vertex kernel writes vertex outputs to
// the vertex region. The geometry kernel reads them and writes the geometry region. The final draw
// reads that region through the stream-out layout on slot 0.
void TvnD3D1xDeviceContext::DrawCombinedGSInstanced(UINT count, UINT instances, UINT startIndex,
                                                    INT baseOrStartVertex, UINT startInstance, bool indexed)
{
    Vodir3DDevice& device = Device3D();
    // Zero instances, zero count or a patch primitive draws nothing.
    if (instances == 0 || count == 0 || device.GetPrimitiveType() == Vodir3D::Primitive(kPatch))
        return;
    TvnD3D1xShader* geometry = mShaders[kStageGeometry];
    const D3D11_SHADER_DESC gsDesc = Describe(geometry);
    Vodir3D::Primitive primitive;
    uint32_t perPrimitive = 0, v = 0, s = 0;
    // An unsupported output or input topology ends the draw, as does a missing geometry shader,
    // whose zeroed description matches no output case.
    if (!GeometryOutput(gsDesc.GSOutputTopology, gsDesc.GSMaxOutputVertexCount, primitive, perPrimitive) ||
        !GeometryInput(mTopology, v, s))
        return;
    // Fewer vertices than one primitive needs give 0 primitives.
    const uint32_t n = count >= v ? (count - v + s) / s : 0;

    // Slot 0 and the input layout are overwritten for the final draw, so they are saved here.
    TvnD3D1xBuffer* const savedBuffer = mVertexBuffers[0];
    const UINT savedStride = mVertexStrides[0];
    const uint64_t savedOffset = mVertexOffsets[0];
    TvnD3D1xInputLayout* const savedLayout = mInputLayout;

    // Cleared before state finalization so a skip from an earlier draw does not carry over; it is
    // read after FinalizeDrawState.
    mSkip = false;
    FinalizeOMState();
    // A function-local static: it is evaluated on the first call only, and later calls reuse it
    // whatever device they use.
    static const bool direct = DirectPostGeometryDraw(device);

    Vodir3DBuffer* arguments = nullptr;
    unsigned argumentOffset = 0;
    TvnD3D1xBuffer* vertexOutput = nullptr;
    TvnD3D1xBuffer* geometryOutput = nullptr;
    uint32_t vertexOffset = 0, geometryOffset = 0;
    TvnD3D1xInputLayout* streamOut = nullptr;
    const uint32_t vsRegisters = OutputRegisters(mShaders[kStageVertex]);
    const uint32_t gsRegisters = OutputRegisters(geometry);
    {
        // Allocation runs under thread ownership. Leaving the scope relocks the context before any
        // dispatch state is finalized.
        TvnD3D1xInterstageOwnership ownership(GetDevice());
        // Only the argument-buffer path needs an instanced indirect argument record.
        if (!direct)
            device.AllocateDrawInstancedIndirectArgumentBuffer(0, 1, 0, 0, &arguments, &argumentOffset);
        // Vertex region example: count 6, instances 2 and 3 registers give 6*2*3*16 = 576 bytes,
        // rounded to 768.
        if (vsRegisters != 0)
            AllocateInterstageBufferRegion(kInterstageVertex, uint64_t(instances) * count * vsRegisters * 16,
                                           &vertexOutput, &vertexOffset);
        if (geometry != nullptr)
        {
            // Geometry region example: 2 registers, perPrimitive 6, instances 2 and n 4 give
            // 2*6*2*4*16 = 1536 bytes.
            if (gsRegisters != 0)
                AllocateInterstageBufferRegion(kInterstageGeometry,
                                               uint64_t(gsRegisters) * perPrimitive * instances * n * 16,
                                               &geometryOutput, &geometryOffset);
            streamOut = geometry->GetStreamOutInputLayout();
        }
    }
    // A region that was not allocated passes null storage to the kernels.
    Vodir3DBuffer* const vertexStorage = vertexOutput != nullptr ? vertexOutput->GetBufferStorage() : nullptr;
    Vodir3DBuffer* const geometryStorage = geometryOutput != nullptr ? geometryOutput->GetBufferStorage() : nullptr;

    // Records the draw on the context before the vertex-stage dispatch state is finalized.
    mIndexed = indexed;
    mDrawInstanceCount = instances;
    mDrawCount = count;
    mDrawStartIndex = startIndex;
    if (FinalizeDispatchState(kStageVertex))
    {
        // The first index's byte offset adds startIndex times the index size: size 2 and
        // startIndex 10 add 20. The non-indexed path uses baseOrStartVertex as the first vertex.
        if (indexed)
            device.DispatchIndexedInstancedPrimitives(count, mIndexType,
                                                      mIndexOffset + uint64_t(startIndex) * IndexSize(mIndexType),
                                                      instances, baseOrStartVertex, startInstance, vertexStorage,
                                                      vertexOffset);
        else
            device.DispatchInstancedPrimitives(unsigned(baseOrStartVertex), count, instances, startInstance,
                                               vertexStorage, vertexOffset);
    }

    // Clears the application's input layout so the geometry-stage state is finalized without it.
    mInputLayout = nullptr;
    // A vertex program that writes nothing leaves the kernel without an input buffer.
    if (FinalizeDispatchState(kStageGeometry) && n != 0)
        device.DispatchGSInstanced(indexed ? mIndexType : Vodir3D::Index::None, n, count, instances,
                                   startIndex, baseOrStartVertex, vertexStorage, vertexOffset,
                                   geometryStorage, geometryOffset, arguments, argumentOffset);

    // Slot 0 is rebound only when both the stream-out layout and the geometry region exist. The
    // stride is 16 bytes per register, so 2 registers give 32.
    if (streamOut != nullptr && geometryOutput != nullptr)
    {
        mVertexBuffers[0] = geometryOutput;
        mVertexStrides[0] = gsRegisters * 16;
        mVertexOffsets[0] = geometryOffset;
        mInputLayout = streamOut;
    }

    // The final draw is not indexed. Its instance count is 1 on the direct path and 0 otherwise.
    mIndexed = false;
    mDrawCount = 0;
    mDrawInstanceCount = direct ? 1 : 0;
    FinalizeDrawState();
    if (!mSkip)
    {
        bool drawn = true;
        // The argument path draws from the record given to the geometry dispatch. The direct path
        // draws perPrimitive*instances*n vertices, for example 6*2*4 = 48, as one instance. With
        // no record, nothing is drawn and nothing is reported.
        if (!direct && arguments != nullptr)
            drawn = device.DrawPostGSInstancedIndirect(primitive, *arguments, argumentOffset);
        else if (direct)
            drawn = device.DrawPostGSInstanced(primitive, 0, perPrimitive * instances * n, 1, 0);
        if (!drawn)
            ReportRefusedDraw();
    }
    // Without the layered-target capability, a pixel program flagged as writing the render target
    // array index gets a device blit after the draw.
    if (!Cap(kCapLayeredTargets) && mShaders[kStagePixel] != nullptr &&
        mShaders[kStagePixel]->GetReflection() != nullptr &&
        (mShaders[kStagePixel]->GetReflection()->GetFlags() &
         TvnD3DShaderReflection::kFlagRenderTargetArrayIndex) != 0)
        device.LayeredRenderTargetWorkaroundPostGSBlit();

    // Restores the slot-0 binding and layout saved above.
    mVertexBuffers[0] = savedBuffer;
    mVertexStrides[0] = savedStride;
    mVertexOffsets[0] = savedOffset;
    mInputLayout = savedLayout;
}

// Counts are not known on the CPU here. Regions are sized for the worst case from the hint limits,
// and the kernels and draw read their counts from records derived from args at offset.
void TvnD3D1xDeviceContext::DrawCombinedGSInstancedIndirect(Vodir3DBuffer& args, UINT offset)
{
    Vodir3DDevice& device = Device3D();
    // Skipped when a Metal device reports driver bug 62, or for a patch primitive.
    if (HasDriverWorkaround(device, 62) || device.GetPrimitiveType() == Vodir3D::Primitive(kPatch))
        return;
    uint32_t indexLimit = 0, instanceLimit = 0;
    Vodir3DHints::GetMetalDrawIndexedInstancedIndirectLimits(indexLimit, instanceLimit);
    // A zero limit leaves no room for any output.
    if (indexLimit == 0 || instanceLimit == 0)
        return;
    TvnD3D1xShader* geometry = mShaders[kStageGeometry];
    const D3D11_SHADER_DESC gsDesc = Describe(geometry);
    Vodir3D::Primitive primitive;
    uint32_t perPrimitive = 0, v = 0, s = 0;
    if (!GeometryOutput(gsDesc.GSOutputTopology, gsDesc.GSMaxOutputVertexCount, primitive, perPrimitive) ||
        !GeometryInput(mTopology, v, s))
        return;
    // Worst-case primitive count by the same formula: an index limit of 300 with topology 4 gives
    // (300-3+3)/3 = 100.
    const uint32_t primitiveLimit = indexLimit >= v ? (indexLimit - v + s) / s : 0;

    TvnD3D1xBuffer* const savedBuffer = mVertexBuffers[0];
    const UINT savedStride = mVertexStrides[0];
    const uint64_t savedOffset = mVertexOffsets[0];
    TvnD3D1xInputLayout* const savedLayout = mInputLayout;
    // The same decision as in DrawCombinedGSInstanced, but in its own static, fixed on this
    // method's first call.
    static const bool direct = DirectPostGeometryDraw(device);

    Vodir3DBuffer* drawArguments = nullptr;
    unsigned drawOffset = 0;
    Vodir3DBuffer* dispatchArguments = nullptr;
    unsigned dispatchOffset = 0;
    TvnD3D1xBuffer* vertexOutput = nullptr;
    TvnD3D1xBuffer* geometryOutput = nullptr;
    uint32_t vertexOffset = 0, geometryOffset = 0;
    TvnD3D1xInputLayout* streamOut = nullptr;
    const uint32_t vsRegisters = OutputRegisters(mShaders[kStageVertex]);
    const uint32_t gsRegisters = OutputRegisters(geometry);
    {
        TvnD3D1xInterstageOwnership ownership(GetDevice());
        // The direct path takes a draw record derived from the application's record. Otherwise a
        // fresh instanced record is handed to the geometry dispatch below.
        if (direct)
            device.AllocateDrawIndirectArgumentBuffer(args, offset, &drawArguments, &drawOffset);
        else
            device.AllocateDrawInstancedIndirectArgumentBuffer(0, 1, 0, 0, &drawArguments, &drawOffset);
        // The threadgroup record for both kernels is derived from the application's record.
        device.AllocateDispatchThreadgroupsArgumentBuffer(args, offset, &dispatchArguments, &dispatchOffset);
        // The vertex region is sized for indexLimit*instanceLimit vertices: 300*2*3*16 = 28800
        // bytes, rounded to 28928.
        AllocateInterstageBufferRegion(kInterstageVertex, uint64_t(indexLimit) * instanceLimit * vsRegisters * 16,
                                       &vertexOutput, &vertexOffset);
        AllocateInterstageBufferRegion(kInterstageGeometry,
                                       uint64_t(primitiveLimit) * perPrimitive * instanceLimit * gsRegisters * 16,
                                       &geometryOutput, &geometryOffset);
        if (geometry != nullptr)
            streamOut = geometry->GetStreamOutInputLayout();
    }
    // Any missing region or record ends the draw before bound state changes, so nothing needs
    // restoring.
    if (vertexOutput == nullptr || geometryOutput == nullptr || dispatchArguments == nullptr ||
        drawArguments == nullptr)
        return;
    Vodir3DBuffer* const vertexStorage = vertexOutput->GetBufferStorage();
    Vodir3DBuffer* const geometryStorage = geometryOutput->GetBufferStorage();

    // Marked indexed with zero counts, since the real counts live in the argument records.
    mIndexed = true;
    mDrawInstanceCount = mDrawCount = mDrawStartIndex = 0;
    if (FinalizeDispatchState(kStageVertex))
        device.DispatchIndexedInstancedIndirectPrimitives(*dispatchArguments, dispatchOffset, mIndexType,
                                                          mIndexOffset, vertexStorage, vertexOffset, indexLimit);
    mInputLayout = nullptr;
    // Set only while the geometry-stage state is finalized and dispatched, and cleared right
    // after.
    mUsingIndirectGSAsCompute = true;
    // The last argument divides the index limit by the step: 300 with step 3 gives 100, and with
    // step 1 gives 300.
    if (FinalizeDispatchState(kStageGeometry))
        device.DispatchGSInstancedIndirect(mIndexType, mIndexOffset, *dispatchArguments, dispatchOffset,
                                           *vertexStorage, vertexOffset, geometryStorage, geometryOffset,
                                           direct ? nullptr : drawArguments, direct ? 0 : drawOffset,
                                           indexLimit / s);
    mUsingIndirectGSAsCompute = false;

    // Only the layout is checked, since geometryOutput is known to be non-null here.
    if (streamOut != nullptr)
    {
        mVertexBuffers[0] = geometryOutput;
        mVertexStrides[0] = gsRegisters * 16;
        mVertexOffsets[0] = geometryOffset;
        mInputLayout = streamOut;
    }
    mIndexed = false;
    FinalizeDrawState();
    // This path draws only through drawArguments. A refusal is reported unless the draw was
    // skipped.
    if (!mSkip && !device.DrawPostGSInstancedIndirect(primitive, *drawArguments, drawOffset))
        ReportRefusedDraw();
    if (!Cap(kCapLayeredTargets) && mShaders[kStagePixel] != nullptr &&
        mShaders[kStagePixel]->GetReflection() != nullptr &&
        (mShaders[kStagePixel]->GetReflection()->GetFlags() &
         TvnD3DShaderReflection::kFlagRenderTargetArrayIndex) != 0)
        device.LayeredRenderTargetWorkaroundPostGSBlit();

    mVertexBuffers[0] = savedBuffer;
    mVertexStrides[0] = savedStride;
    mVertexOffsets[0] = savedOffset;
    mInputLayout = savedLayout;
}

// Each wrapper forwards to DrawCombinedPatchImpl. Non-instanced entries pass 1 instance and start
// instance 0; non-indexed entries pass start index 0.
void TvnD3D1xDeviceContext::DrawCombinedPatch(UINT vertexCount, UINT startVertex)
{
    DrawCombinedPatchImpl(PatchEntry::Plain, vertexCount, 1, 0, INT(startVertex), 0);
}

void TvnD3D1xDeviceContext::DrawCombinedPatchIndexed(UINT indexCount, UINT startIndex, INT baseVertex)
{
    DrawCombinedPatchImpl(PatchEntry::Indexed, indexCount, 1, startIndex, baseVertex, 0);
}

void TvnD3D1xDeviceContext::DrawCombinedPatchInstanced(UINT vertexCount, UINT instanceCount, UINT startVertex,
                                                       UINT startInstance)
{
    DrawCombinedPatchImpl(PatchEntry::Instanced, vertexCount, instanceCount, 0, INT(startVertex), startInstance);
}

void TvnD3D1xDeviceContext::DrawCombinedPatchIndexedInstanced(UINT indexCount, UINT instanceCount, UINT startIndex,
                                                              INT baseVertex, UINT startInstance)
{
    DrawCombinedPatchImpl(PatchEntry::IndexedInstanced, indexCount, instanceCount, startIndex, baseVertex,
                          startInstance);
}

// Emulates tessellation. The vertex kernel writes vertex outputs. The hull kernel reads them
// through the vertex stream-out layout and writes control points, patch constants and factors. The
// final patch draw reads the control points on slot 0 and the constants on slot 1.
void TvnD3D1xDeviceContext::DrawCombinedPatchImpl(PatchEntry entry, UINT count, UINT instances, UINT startIndex,
                                                  INT baseOrStartVertex, UINT startInstance)
{
    Vodir3DDevice& device = Device3D();
    const bool instanced = entry == PatchEntry::Instanced || entry == PatchEntry::IndexedInstanced;
    const bool indexed = entry == PatchEntry::Indexed || entry == PatchEntry::IndexedInstanced;
    // c is how far mTopology is above 32, and 0 otherwise; it splits vertices into patches.
    // Example: mTopology 35, count 9 and 2 instances, instanced, give c 3, total 18, patches 6 and
    // perInstancePatches 3.
    const uint32_t c = mTopology > 32 ? mTopology - 32 : 0;
    const uint64_t total = instanced ? uint64_t(count) * instances : count;
    const uint64_t patches = c != 0 ? total / c : 0;
    const uint32_t perInstancePatches = c != 0 ? count / c : 0;
    TvnD3D1xShader* hull = mShaders[kStageHull];
    const D3D11_SHADER_DESC hsDesc = Describe(hull);
    // Output control points per patch come from the hull description, or 3 without a hull. With k
    // 4 in the example, finalCount = 4*2*3 = 24.
    const uint32_t k = hull != nullptr ? hsDesc.cControlPoints : 3;
    const uint32_t drawInstances = instanced ? instances : 1;
    // The device takes 32-bit counts.
    if (total > std::numeric_limits<uint32_t>::max() ||
        uint64_t(k) * drawInstances * perInstancePatches > std::numeric_limits<uint32_t>::max())
        return;
    const uint32_t n = uint32_t(total);
    const uint32_t finalCount = k * drawInstances * perInstancePatches;

    mSkip = false;
    // A null hull variant ends the draw before anything is allocated or rebound.
    Vodir3DShader* hullVariant = FinalizeHSState();
    if (hullVariant == nullptr)
        return;
    TvnD3D1xBuffer* factors = nullptr;
    uint32_t factorOffset = 0;
    {
        TvnD3D1xInterstageOwnership ownership(GetDevice());
        // Factors take 12 bytes per patch for the quad domain and 8 otherwise: 6 triangle patches
        // need 48, rounded to 256. They are allocated and checked before any binding is saved.
        AllocateInterstageBufferRegion(kInterstageFactors,
                                       patches * (hsDesc.TessellatorDomain == D3D_TESSELLATOR_DOMAIN_QUAD ? 12 : 8),
                                       &factors, &factorOffset);
    }
    if (factors == nullptr)
        return;

    // Slots 0 and 1 are both saved because the final draw binds the hull output and the patch
    // constants there.
    TvnD3D1xBuffer* const savedBuffers[2] = {mVertexBuffers[0], mVertexBuffers[1]};
    const UINT savedStrides[2] = {mVertexStrides[0], mVertexStrides[1]};
    const uint64_t savedOffsets[2] = {mVertexOffsets[0], mVertexOffsets[1]};
    TvnD3D1xInputLayout* const savedLayout = mInputLayout;

    const uint32_t vsRegisters = OutputRegisters(mShaders[kStageVertex]);
    const uint32_t hsRegisters = OutputRegisters(hull);
    // A constant region exists only when the hull reflection flags a patch constant buffer. With a
    // highest patch register of 1 and 6 patches, it takes 6*2*16 = 192 bytes.
    const bool patchConstants =
        (hull->GetReflection()->GetFlags() & TvnD3DShaderReflection::kFlagPatchConstantBuffer) != 0;
    const int32_t highestPatch = hull->GetReflection()->GetHighestPatchRegister();
    const uint32_t patchRegisters = highestPatch >= 0 ? uint32_t(highestPatch) + 1 : 0;
    TvnD3D1xBuffer* vertexOutput = nullptr;
    TvnD3D1xBuffer* hullOutput = nullptr;
    TvnD3D1xBuffer* constants = nullptr;
    uint32_t vertexOffset = 0, hullOffset = 0, constantOffset = 0;
    TvnD3D1xInputLayout* vertexLayout = nullptr;
    TvnD3D1xInputLayout* hullLayout = nullptr;
    {
        TvnD3D1xInterstageOwnership ownership(GetDevice());
        // The vertex region holds registers*16 bytes for each of the total vertices. The hull
        // region holds that much for each of the finalCount control points, so 24 with 2 registers
        // need 768 bytes.
        if (vsRegisters != 0)
            AllocateInterstageBufferRegion(kInterstageVertex, uint64_t(n) * vsRegisters * 16, &vertexOutput,
                                           &vertexOffset);
        if (hsRegisters != 0)
            AllocateInterstageBufferRegion(kInterstageHull, uint64_t(finalCount) * hsRegisters * 16, &hullOutput,
                                           &hullOffset);
        if (patchConstants)
            AllocateInterstageBufferRegion(kInterstagePatchConstants, patches * patchRegisters * 16, &constants,
                                           &constantOffset);
        if (mShaders[kStageVertex] != nullptr)
            vertexLayout = mShaders[kStageVertex]->GetStreamOutInputLayout();
        hullLayout = hull->GetStreamOutInputLayout();
    }
    Vodir3DBuffer* const vertexStorage = vertexOutput != nullptr ? vertexOutput->GetBufferStorage() : nullptr;
    Vodir3DBuffer* const factorStorage = factors->GetBufferStorage();

    // Records the draw before the vertex-stage dispatch state is finalized. A non-instanced draw
    // records 0 instances.
    mIndexed = indexed;
    mDrawInstanceCount = instanced ? instances : 0;
    mDrawCount = count;
    mDrawStartIndex = startIndex;
    // A zero count dispatches nothing, but state is still finalized and rebound.
    if (FinalizeDispatchState(kStageVertex) && count != 0)
    {
        const unsigned long indexOffset = mIndexOffset + uint64_t(startIndex) * IndexSize(mIndexType);
        switch (entry)
        {
        case PatchEntry::Plain:
            device.DispatchPrimitives(unsigned(baseOrStartVertex), count, vertexStorage, vertexOffset);
            break;
        case PatchEntry::Indexed:
            device.DispatchIndexedInstancedPrimitives(count, mIndexType, indexOffset, 1, baseOrStartVertex, 0,
                                                      vertexStorage, vertexOffset);
            break;
        case PatchEntry::Instanced:
            device.DispatchInstancedPrimitives(unsigned(baseOrStartVertex), count, instances, startInstance,
                                               vertexStorage, vertexOffset);
            break;
        case PatchEntry::IndexedInstanced:
            device.DispatchIndexedInstancedPrimitives(count, mIndexType, indexOffset, instances, baseOrStartVertex,
                                                      startInstance, vertexStorage, vertexOffset);
            break;
        }
    }
    // Binds the vertex output on slot 0 with the vertex stream-out layout before the hull-stage
    // state is finalized; 3 registers give a 48-byte stride.
    if (vertexLayout != nullptr && vertexOutput != nullptr)
    {
        mVertexBuffers[0] = vertexOutput;
        mVertexStrides[0] = vsRegisters * 16;
        mVertexOffsets[0] = vertexOffset;
        mInputLayout = vertexLayout;
    }

    // The hull kernel runs over all n vertices as one instance. It writes factors, optional
    // constants and optional control points.
    if (FinalizeDispatchState(kStageHull) && count != 0)
        device.DispatchPatchInstancedPrimitives(0, n, 1, 0, *factorStorage, factorOffset,
                                                constants != nullptr ? constants->GetBufferStorage() : nullptr,
                                                constantOffset,
                                                hullOutput != nullptr ? hullOutput->GetBufferStorage() : nullptr,
                                                hullOffset);
    // Slot 1 is rebound only when constants exist. Otherwise it keeps the application's buffer
    // until the restore.
    if (hullLayout != nullptr && hullOutput != nullptr)
    {
        mVertexBuffers[0] = hullOutput;
        mVertexStrides[0] = hsRegisters * 16;
        mVertexOffsets[0] = hullOffset;
        if (constants != nullptr)
        {
            mVertexBuffers[1] = constants;
            mVertexStrides[1] = patchRegisters * 16;
            mVertexOffsets[1] = constantOffset;
        }
        mInputLayout = hullLayout;
    }

    // Every call that reaches here counts a draw. Vertices are counted only when the draw is
    // issued.
    Count(GetDevice().GetProfilerItem(TvnD3D1xDevice::kStatDrawIdx));
    mIndexed = false;
    // The final draw is not indexed. It covers finalCount control points in patches of k and
    // records 0 instances.
    mDrawCount = finalCount;
    mDrawInstanceCount = 0;
    FinalizeDrawState();
    if (!mSkip && finalCount != 0)
    {
        Count(GetDevice().GetProfilerItem(TvnD3D1xDevice::kStatVertices), finalCount);
        // k goes to the device as control points per patch, along with the factor region.
        if (!device.DrawPatchInstancedPrimitives(0, finalCount, 1, 0, k, *factorStorage, factorOffset))
            ReportRefusedDraw();
    }

    // Restores both slots and the layout saved before any rebinding.
    for (unsigned slot = 0; slot < 2; ++slot)
    {
        mVertexBuffers[slot] = savedBuffers[slot];
        mVertexStrides[slot] = savedStrides[slot];
        mVertexOffsets[slot] = savedOffsets[slot];
    }
    mInputLayout = savedLayout;
}
