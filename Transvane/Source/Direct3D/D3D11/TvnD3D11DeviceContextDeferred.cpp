/*
 * Records the calls made on a Direct3D 11 deferred context into a command list, so they can be
 * replayed later on another context. Each recording call gives Record two things: a replay
 * function with no captures, and a writer lambda. Record runs the writer once to measure the
 * command, allocates that much in the current list, and runs it again to store the arguments. When
 * the list runs, the replay function reads the values back through a consumer in the same order
 * and calls the same method on the target context. Getters keep no recorded state and report nulls
 * and zeros. Map hands out a block owned by the list, and FinishCommandList gives away the current
 * list and starts recording into a fresh one from the pool.
 */
#include "Direct3D/D3D11/TvnD3D11DeviceContextDeferred.h"

#include "Core/Vodir3DPixelFormat.h"
#include "Direct3D/D3D11/TvnD3D11ContextArguments.h"
#include "Direct3D/D3D11/TvnD3D11Device.h"
#include "Direct3D/D3D11/TvnD3DUserDefinedAnnotation.h"
#include "Direct3D/D3D1x/TvnD3D1x.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"
#include "Direct3D/D3D1x/TvnD3D1xTextureBase.h"
#include "Direct3D/DXGI/TvnDXGI.h"

#include <algorithm>

namespace
{
using TvnD3D11ContextArguments::ByteWidthOf;
using TvnD3D11ContextArguments::DimensionOf;
using TvnD3D11ContextArguments::InRange;
using Target = TvnD3D11DeviceContextBase;
using Consumer = TvnD3D11CommandList::CCommandConsumer;
using Producer = TvnD3D11CommandList::CCommandProducer;
using Core = TvnD3D1xDeviceContext;

// Gives the library format and the size of one texture subresource, read from the texture object.
// For a buffer, or for a resource that is not a TvnD3D1xTextureBase, it returns the Extent exactly
// as default-constructed, and callers then size their data from those defaults.
TvnD3D11ContextArguments::Extent GetRecordedExtent(ID3D11Resource* resource, UINT subresource,
                                                   D3D11_RESOURCE_DIMENSION dimension)
{
    TvnD3D11ContextArguments::Extent extent;
    if (!TvnD3D11ContextArguments::IsTexture(dimension))
        return extent;
    auto* texture = dynamic_cast<TvnD3D1xTextureBase*>(resource);
    if (texture == nullptr)
        return extent;
    // The texture's DXGI format is converted to the library's own format, which is what the
    // Vodir3DPixelFormat size helpers in MapRange and RecordUpdate take.
    extent.format = TvnDXGI::GetVodir3DFormat(texture->GetFormat());
    texture->GetSubresourceDimension(subresource, extent.width, extent.height, extent.depth, true);
    return extent;
}

// The fixed part of a recorded Map.
struct MapCommandHeader
{
    // The header holds the resource as a plain pointer, so MapRange separately asks the list to
    // retain it.
    ID3D11Resource* resource;
    UINT subresource;
    D3D11_MAP type;
    UINT flags;
    D3D11_RESOURCE_DIMENSION dimension;
    // The number of bytes in block. For a buffer this is its whole byte width; for a texture it is
    // the full storage of the subresource.
    uint64_t dataSize;
    // The row and slice pitch of the packed layout inside block, which are also the pitches the
    // caller of Map is given. depthPitch stays zero for buffers.
    uint64_t rowPitch;
    uint64_t depthPitch;
    // The rows per slice that replay copies for a texture. It is zero for buffers, whose replay
    // copies dataSize in one piece.
    uint64_t blockRows;
    // For textures this is the whole subresource, from front 0 to its depth, and replay takes back
    // minus front as the slice count. It is zeroed for buffers.
    D3D11_BOX box;
    // Memory from AllocateMapBlock. The caller writes through it, and replay copies from it into
    // the real mapping.
    uint8_t* block;
};

// The layout ExecuteFunction gives a stored command: the list's command header, followed by a
// std::function built in place. The relocation callback casts the command's start to this type to
// reach the function.
struct ExecuteFunctionCommand
{
    TvnD3D11CommandList::CommandHeader header;
    std::function<void()> function;
};
} // namespace

TvnD3D11DeviceContextDeferred* TvnD3D11DeviceContextDeferred::Create(TvnD3D11Device& device,
                                                                     TvnD3D11CommandListPool& pool)
{
    // Allocated with plain new. The constructor gives the context its first list before any call
    // can be recorded.
    return new TvnD3D11DeviceContextDeferred(device, pool);
}

TvnD3D11DeviceContextDeferred::TvnD3D11DeviceContextDeferred(TvnD3D11Device& device, TvnD3D11CommandListPool& pool)
    : TvnD3D1xDeviceChild(device, false, false), mD3D11Device(device), mPool(&pool)
{
    // The annotation is a separate reference-counted object. The reference taken here is released
    // in the destructor, and QueryInterface hands out further references to the same object.
    mAnnotation = new TvnD3DUserDefinedAnnotationBase(device);
    mAnnotation->AddRef();
    // The context always has a list to record into. This list is held by the context until
    // FinishCommandList hands it to the caller and takes a new one, or until the destructor
    // releases it.
    mList = mPool->Allocate();
}

TvnD3D11DeviceContextDeferred::~TvnD3D11DeviceContextDeferred()
{
    // Only the context's own references are released here. A list already handed out by
    // FinishCommandList belongs to its caller and is not touched.
    mAnnotation->Release();
    mList->Release();
}

// The writer runs twice: first into a Producer that only measures, then into the storage the list
// allocated for that size. It must write the same values in the same order both times, and any
// effect it has outside the producer must check IsMeasuring so it happens only once. The replay
// function is a plain function pointer, so it carries no captures and reads everything it needs
// back from the stream.
template <typename Writer>
void TvnD3D11DeviceContextDeferred::Record(TvnD3D11CommandList::ReplayFunction replay, const Writer& write)
{
    Producer measure;
    write(measure);
    // AllocateCommand returns a producer that is still measuring when it cannot provide the space.
    // The check below uses that to detect the failure.
    Producer producer = mList->AllocateCommand({measure.GetSize()});
    // A command that cannot be stored is dropped.
    if (producer.IsMeasuring())
        return;
    write(producer);
    // Completing the command ties the replay function to the bytes just written, so replay knows
    // which function reads them.
    TvnD3D11CommandList::Complete(producer, replay);
}

// IUnknown and ID3D11DeviceChild

HRESULT TvnD3D11DeviceContextDeferred::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    // ID3D11DeviceContext4 derives from every earlier context interface and from IUnknown. One
    // pointer cast therefore answers all of these identifiers, each time with a new reference on
    // the context itself.
    if (riid == IID_ID3D11DeviceContext || riid == IID_ID3D11DeviceContext1 ||
        riid == IID_ID3D11DeviceContext2 || riid == IID_ID3D11DeviceContext3 ||
        riid == IID_ID3D11DeviceContext4 || riid == IID_IUnknown)
    {
        AddRef();
        *ppv = static_cast<ID3D11DeviceContext4*>(this);
        return S_OK;
    }
    // The annotation interface belongs to its own object, so the reference is taken on that object
    // and not on the context.
    if (riid == IID_ID3DUserDefinedAnnotation)
    {
        mAnnotation->AddRef();
        *ppv = static_cast<ID3DUserDefinedAnnotation*>(mAnnotation);
        return S_OK;
    }
    // Any other identifier is passed to the shared device-child lookup, which decides the result.
    return InternalQueryInterface(riid, ppv);
}

ULONG TvnD3D11DeviceContextDeferred::AddRef()
{
    // Reference counting goes through the device-child base's external count, used by both AddRef
    // and Release.
    return ExternalAddRef();
}

ULONG TvnD3D11DeviceContextDeferred::Release()
{
    return ExternalRelease();
}

void TvnD3D11DeviceContextDeferred::GetDevice(ID3D11Device** ppDevice)
{
    if (ppDevice == nullptr)
        return;
    // The device gains a reference before its interface pointer is returned, so the caller owns
    // that reference and must release it. A null output pointer returns without touching the
    // device's count.
    mD3D11Device.AddRef();
    *ppDevice = mD3D11Device.GetInterface();
}

HRESULT TvnD3D11DeviceContextDeferred::GetPrivateData(REFGUID guid, UINT* pDataSize, void* pData)
{
    return TvnD3DObject::GetPrivateData(guid, pDataSize, pData);
}

HRESULT TvnD3D11DeviceContextDeferred::SetPrivateData(REFGUID guid, UINT DataSize, const void* pData)
{
    return TvnD3DObject::SetPrivateData(guid, DataSize, pData);
}

HRESULT TvnD3D11DeviceContextDeferred::SetPrivateDataInterface(REFGUID guid, const IUnknown* pData)
{
    // The base takes a non-const IUnknown, so the const from the interface signature is cast away
    // here.
    return TvnD3DObject::SetPrivateDataInterface(guid, const_cast<IUnknown*>(pData));
}

// Stages

#define TVN_DEFERRED_STAGE(Prefix, ShaderInterface, Stage)                                                           \
    void TvnD3D11DeviceContextDeferred::Prefix##SetShader(ShaderInterface* pShader, ID3D11ClassInstance* const*,     \
                                                          UINT)                                                      \
    {                                                                                                                \
        Record(+[](Target& t, Consumer& c) { t.Prefix##SetShader(c.Read<ShaderInterface*>(), nullptr, 0); },         \
               [&](Producer& p) { p.WriteObject(pShader); });                                                       \
    }                                                                                                                \
    void TvnD3D11DeviceContextDeferred::Prefix##GetShader(ShaderInterface** ppShader, ID3D11ClassInstance**,         \
                                                          UINT* pNumClassInstances)                                  \
    {                                                                                                                \
        if (ppShader != nullptr)                                                                                     \
            *ppShader = nullptr;                                                                                     \
        if (pNumClassInstances != nullptr)                                                                           \
            *pNumClassInstances = 0;                                                                                 \
    }                                                                                                                \
    void TvnD3D11DeviceContextDeferred::Prefix##SetConstantBuffers(UINT StartSlot, UINT NumBuffers,                  \
                                                                   ID3D11Buffer* const* ppConstantBuffers)           \
    {                                                                                                                \
        RecordConstantBuffers(Stage, StartSlot, NumBuffers, ppConstantBuffers, nullptr, nullptr, false);            \
    }                                                                                                                \
    void TvnD3D11DeviceContextDeferred::Prefix##SetConstantBuffers1(UINT StartSlot, UINT NumBuffers,                 \
                                                                    ID3D11Buffer* const* ppConstantBuffers,          \
                                                                    const UINT* pFirstConstant,                      \
                                                                    const UINT* pNumConstants)                       \
    {                                                                                                                \
        RecordConstantBuffers(Stage, StartSlot, NumBuffers, ppConstantBuffers, pFirstConstant, pNumConstants, true); \
    }                                                                                                                \
    void TvnD3D11DeviceContextDeferred::Prefix##GetConstantBuffers(UINT StartSlot, UINT NumBuffers,                  \
                                                                   ID3D11Buffer** ppConstantBuffers)                 \
    {                                                                                                                \
        Prefix##GetConstantBuffers1(StartSlot, NumBuffers, ppConstantBuffers, nullptr, nullptr);                    \
    }                                                                                                                \
    void TvnD3D11DeviceContextDeferred::Prefix##GetConstantBuffers1(UINT StartSlot, UINT NumBuffers,                 \
                                                                    ID3D11Buffer** ppConstantBuffers,                \
                                                                    UINT* pFirstConstant, UINT* pNumConstants)       \
    {                                                                                                                \
        if (!InRange(StartSlot, NumBuffers, Core::kConstantBuffers))                                                 \
            return;                                                                                                  \
        for (UINT i = 0; i < NumBuffers; ++i)                                                                        \
        {                                                                                                            \
            if (ppConstantBuffers != nullptr)                                                                        \
                ppConstantBuffers[i] = nullptr;                                                                      \
            if (pFirstConstant != nullptr)                                                                           \
                pFirstConstant[i] = 0;                                                                               \
            if (pNumConstants != nullptr)                                                                            \
                pNumConstants[i] = 0;                                                                                \
        }                                                                                                            \
    }                                                                                                                \
    void TvnD3D11DeviceContextDeferred::Prefix##SetShaderResources(UINT StartSlot, UINT NumViews,                    \
                                                                   ID3D11ShaderResourceView* const* ppViews)         \
    {                                                                                                                \
        RecordResources(Stage, StartSlot, NumViews, ppViews);                                                        \
    }                                                                                                                \
    void TvnD3D11DeviceContextDeferred::Prefix##GetShaderResources(UINT StartSlot, UINT NumViews,                    \
                                                                   ID3D11ShaderResourceView** ppViews)               \
    {                                                                                                                \
        if (InRange(StartSlot, NumViews, Core::kResources) && ppViews != nullptr)                                    \
            std::fill_n(ppViews, NumViews, nullptr);                                                                 \
    }                                                                                                                \
    void TvnD3D11DeviceContextDeferred::Prefix##SetSamplers(UINT StartSlot, UINT NumSamplers,                        \
                                                            ID3D11SamplerState* const* ppSamplers)                   \
    {                                                                                                                \
        RecordSamplers(Stage, StartSlot, NumSamplers, ppSamplers);                                                   \
    }                                                                                                                \
    void TvnD3D11DeviceContextDeferred::Prefix##GetSamplers(UINT StartSlot, UINT NumSamplers,                        \
                                                            ID3D11SamplerState** ppSamplers)                         \
    {                                                                                                                \
        if (InRange(StartSlot, NumSamplers, Core::kSamplers) && ppSamplers != nullptr)                               \
            std::fill_n(ppSamplers, NumSamplers, nullptr);                                                           \
    }
// Each expansion defines one stage's calls, with stage numbers 0 for VS through 5 for CS matching
// the switches below. SetShader records only the shader: class instances are dropped, and replay
// passes null and zero for them. The constant-buffer, resource and sampler setters hand the stage
// number to the shared recorders. Every getter reports an empty binding, because the deferred
// context keeps no copy of what it records. The array getters leave their outputs untouched when
// the slot span fails InRange.
TVN_DEFERRED_STAGE(VS, ID3D11VertexShader, 0)
TVN_DEFERRED_STAGE(HS, ID3D11HullShader, 1)
TVN_DEFERRED_STAGE(DS, ID3D11DomainShader, 2)
TVN_DEFERRED_STAGE(GS, ID3D11GeometryShader, 3)
TVN_DEFERRED_STAGE(PS, ID3D11PixelShader, 4)
TVN_DEFERRED_STAGE(CS, ID3D11ComputeShader, 5)
#undef TVN_DEFERRED_STAGE

namespace
{
// The stage's binding calls by stage number.
void SetConstantBuffers1(Target& t, unsigned stage, UINT start, UINT n, ID3D11Buffer* const* buffers,
                         const UINT* first, const UINT* counts)
{
    // Stage numbers follow the macro expansions above: 0 VS, 1 HS, 2 DS, 3 GS, 4 PS. Every other
    // value goes to the compute stage, and the macros pass 5 for it.
    switch (stage)
    {
    case 0: t.VSSetConstantBuffers1(start, n, buffers, first, counts); break;
    case 1: t.HSSetConstantBuffers1(start, n, buffers, first, counts); break;
    case 2: t.DSSetConstantBuffers1(start, n, buffers, first, counts); break;
    case 3: t.GSSetConstantBuffers1(start, n, buffers, first, counts); break;
    case 4: t.PSSetConstantBuffers1(start, n, buffers, first, counts); break;
    default: t.CSSetConstantBuffers1(start, n, buffers, first, counts); break;
    }
}
void SetConstantBuffers(Target& t, unsigned stage, UINT start, UINT n, ID3D11Buffer* const* buffers)
{
    // Same stage mapping, used by the recording without offsets, so replay calls the plain setter
    // rather than the one with constant ranges.
    switch (stage)
    {
    case 0: t.VSSetConstantBuffers(start, n, buffers); break;
    case 1: t.HSSetConstantBuffers(start, n, buffers); break;
    case 2: t.DSSetConstantBuffers(start, n, buffers); break;
    case 3: t.GSSetConstantBuffers(start, n, buffers); break;
    case 4: t.PSSetConstantBuffers(start, n, buffers); break;
    default: t.CSSetConstantBuffers(start, n, buffers); break;
    }
}
void SetShaderResources(Target& t, unsigned stage, UINT start, UINT n, ID3D11ShaderResourceView* const* views)
{
    // Same stage mapping for shader-resource views.
    switch (stage)
    {
    case 0: t.VSSetShaderResources(start, n, views); break;
    case 1: t.HSSetShaderResources(start, n, views); break;
    case 2: t.DSSetShaderResources(start, n, views); break;
    case 3: t.GSSetShaderResources(start, n, views); break;
    case 4: t.PSSetShaderResources(start, n, views); break;
    default: t.CSSetShaderResources(start, n, views); break;
    }
}
void SetSamplers(Target& t, unsigned stage, UINT start, UINT n, ID3D11SamplerState* const* samplers)
{
    // Same stage mapping for samplers.
    switch (stage)
    {
    case 0: t.VSSetSamplers(start, n, samplers); break;
    case 1: t.HSSetSamplers(start, n, samplers); break;
    case 2: t.DSSetSamplers(start, n, samplers); break;
    case 3: t.GSSetSamplers(start, n, samplers); break;
    case 4: t.PSSetSamplers(start, n, samplers); break;
    default: t.CSSetSamplers(start, n, samplers); break;
    }
}
} // namespace

// Records one stage's constant-buffer binding in one of two layouts. Without ranges, the command
// holds stage, start, count and buffers, and replays through the plain setter. With ranges, it
// adds two presence flags and the offset and count arrays, and replays through the setter that
// takes them. The stage is stored as a fixed 32-bit value, so the reader knows its width.
void TvnD3D11DeviceContextDeferred::RecordConstantBuffers(unsigned stage, UINT start, UINT count,
                                                          ID3D11Buffer* const* buffers, const UINT* first,
                                                          const UINT* counts, bool withRanges)
{
    // A slot span that does not fit the constant-buffer slots is dropped without recording
    // anything.
    if (!InRange(start, count, Core::kConstantBuffers))
        return;
    if (!withRanges)
    {
        Record(+[](Target& t, Consumer& c) {
                   // Each value except the last is read into a local first. The order in which
                   // function arguments are evaluated is unspecified, and the reads must consume
                   // the stream in the order the writer laid it down.
                   const auto stage = c.Read<uint32_t>();
                   const UINT start = c.Read<UINT>(), n = c.Read<UINT>();
                   SetConstantBuffers(t, stage, start, n, c.ReadArray<ID3D11Buffer*>(n));
               },
               [&](Producer& p) {
                   p.Write(uint32_t(stage));
                   p.Write(start);
                   p.Write(count);
                   p.WriteObjects(buffers, count);
               });
        return;
    }
    Record(+[](Target& t, Consumer& c) {
               const auto stage = c.Read<uint32_t>();
               const UINT start = c.Read<UINT>(), n = c.Read<UINT>();
               // Both arrays are always read back at their full length n. The flag bytes decide
               // whether replay passes them on or passes null, so a null offset or count array at
               // record time is null again on replay.
               const bool hasFirst = c.Read<uint8_t>() != 0, hasCounts = c.Read<uint8_t>() != 0;
               ID3D11Buffer* const* buffers = c.ReadArray<ID3D11Buffer*>(n);
               const UINT* first = c.ReadArray<UINT>(n);
               const UINT* counts = c.ReadArray<UINT>(n);
               SetConstantBuffers1(t, stage, start, n, buffers, hasFirst ? first : nullptr,
                                   hasCounts ? counts : nullptr);
           },
           [&](Producer& p) {
               p.Write(uint32_t(stage));
               p.Write(start);
               p.Write(count);
               // One byte each records whether the caller gave offsets and counts; replay reads
               // them back as hasFirst and hasCounts.
               p.Write(uint8_t(first != nullptr));
               p.Write(uint8_t(counts != nullptr));
               p.WriteObjects(buffers, count);
               p.WriteArray(first, count);
               p.WriteArray(counts, count);
           });
}

void TvnD3D11DeviceContextDeferred::RecordResources(unsigned stage, UINT start, UINT count,
                                                    ID3D11ShaderResourceView* const* views)
{
    // A slot span beyond the shader-resource slots, or a null view array, drops the call before
    // anything is measured.
    if (!InRange(start, count, Core::kResources) || views == nullptr)
        return;
    Record(+[](Target& t, Consumer& c) {
               const auto stage = c.Read<uint32_t>();
               const UINT start = c.Read<UINT>(), n = c.Read<UINT>();
               SetShaderResources(t, stage, start, n, c.ReadArray<ID3D11ShaderResourceView*>(n));
           },
           [&](Producer& p) {
               p.Write(uint32_t(stage));
               p.Write(start);
               p.Write(count);
               p.WriteObjects(views, count);
           });
}

void TvnD3D11DeviceContextDeferred::RecordSamplers(unsigned stage, UINT start, UINT count,
                                                   ID3D11SamplerState* const* samplers)
{
    // A slot span beyond the sampler slots, or a null sampler array, drops the call.
    if (!InRange(start, count, Core::kSamplers) || samplers == nullptr)
        return;
    Record(+[](Target& t, Consumer& c) {
               const auto stage = c.Read<uint32_t>();
               const UINT start = c.Read<UINT>(), n = c.Read<UINT>();
               SetSamplers(t, stage, start, n, c.ReadArray<ID3D11SamplerState*>(n));
           },
           [&](Producer& p) {
               p.Write(uint32_t(stage));
               p.Write(start);
               p.Write(count);
               p.WriteObjects(samplers, count);
           });
}

void TvnD3D11DeviceContextDeferred::CSSetUnorderedAccessViews(UINT StartSlot, UINT NumUAVs,
                                                              ID3D11UnorderedAccessView* const* ppUnorderedAccessViews,
                                                              const UINT* pUAVInitialCounts)
{
    // A span beyond the unordered-access-view slots is dropped.
    if (!InRange(StartSlot, NumUAVs, Core::kUnorderedAccessViews))
        return;
    Record(+[](Target& t, Consumer& c) {
               const UINT start = c.Read<UINT>(), n = c.Read<UINT>();
               ID3D11UnorderedAccessView* const* views = c.ReadArray<ID3D11UnorderedAccessView*>(n);
               // Replay always passes an initial-count array of n entries read from the stream.
               // There is no presence flag here as there is for vertex-buffer strides.
               t.CSSetUnorderedAccessViews(start, n, views, c.ReadArray<UINT>(n));
           },
           [&](Producer& p) {
               p.Write(StartSlot);
               p.Write(NumUAVs);
               p.WriteObjects(ppUnorderedAccessViews, NumUAVs);
               p.WriteArray(pUAVInitialCounts, NumUAVs);
           });
}

void TvnD3D11DeviceContextDeferred::CSGetUnorderedAccessViews(UINT StartSlot, UINT NumUAVs,
                                                              ID3D11UnorderedAccessView** ppUnorderedAccessViews)
{
    // The output is filled with nulls only when the span fits; otherwise it is left as the caller
    // passed it.
    if (InRange(StartSlot, NumUAVs, Core::kUnorderedAccessViews) && ppUnorderedAccessViews != nullptr)
        std::fill_n(ppUnorderedAccessViews, NumUAVs, nullptr);
}

// Input assembler

void TvnD3D11DeviceContextDeferred::IASetInputLayout(ID3D11InputLayout* pInputLayout)
{
    // Only the layout pointer is stored. The target sees it when this command's place in the list
    // is reached.
    Record(+[](Target& t, Consumer& c) { t.IASetInputLayout(c.Read<ID3D11InputLayout*>()); },
           [&](Producer& p) { p.WriteObject(pInputLayout); });
}

void TvnD3D11DeviceContextDeferred::IASetVertexBuffers(UINT StartSlot, UINT NumBuffers,
                                                       ID3D11Buffer* const* ppVertexBuffers, const UINT* pStrides,
                                                       const UINT* pOffsets)
{
    // A span beyond the vertex-buffer slots drops the call.
    if (!InRange(StartSlot, NumBuffers, Core::kVertexBuffers))
        return;
    Record(+[](Target& t, Consumer& c) {
               const UINT start = c.Read<UINT>(), n = c.Read<UINT>();
               // Strides and offsets each carry a presence flag, so a null array at record time
               // becomes null again on replay, while the arrays themselves are read at full
               // length.
               const bool hasStrides = c.Read<uint8_t>() != 0, hasOffsets = c.Read<uint8_t>() != 0;
               ID3D11Buffer* const* buffers = c.ReadArray<ID3D11Buffer*>(n);
               const UINT* strides = c.ReadArray<UINT>(n);
               const UINT* offsets = c.ReadArray<UINT>(n);
               t.IASetVertexBuffers(start, n, buffers, hasStrides ? strides : nullptr,
                                    hasOffsets ? offsets : nullptr);
           },
           [&](Producer& p) {
               p.Write(StartSlot);
               p.Write(NumBuffers);
               p.Write(uint8_t(pStrides != nullptr));
               p.Write(uint8_t(pOffsets != nullptr));
               p.WriteObjects(ppVertexBuffers, NumBuffers);
               p.WriteArray(pStrides, NumBuffers);
               p.WriteArray(pOffsets, NumBuffers);
           });
}

void TvnD3D11DeviceContextDeferred::IASetIndexBuffer(ID3D11Buffer* pIndexBuffer, DXGI_FORMAT Format, UINT Offset)
{
    Record(+[](Target& t, Consumer& c) {
               // The buffer and format are read into locals before the offset, keeping the three
               // reads in the order they were written.
               ID3D11Buffer* buffer = c.Read<ID3D11Buffer*>();
               const auto format = c.Read<DXGI_FORMAT>();
               t.IASetIndexBuffer(buffer, format, c.Read<UINT>());
           },
           [&](Producer& p) {
               p.WriteObject(pIndexBuffer);
               p.Write(Format);
               p.Write(Offset);
           });
}

void TvnD3D11DeviceContextDeferred::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology)
{
    Record(+[](Target& t, Consumer& c) { t.IASetPrimitiveTopology(c.Read<D3D11_PRIMITIVE_TOPOLOGY>()); },
           [&](Producer& p) { p.Write(Topology); });
}

void TvnD3D11DeviceContextDeferred::IAGetInputLayout(ID3D11InputLayout** ppInputLayout)
{
    // Like every getter here, this reports nothing bound: the deferred context has no state to
    // answer from.
    if (ppInputLayout != nullptr)
        *ppInputLayout = nullptr;
}

void TvnD3D11DeviceContextDeferred::IAGetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer** ppVertexBuffers,
                                                       UINT* pStrides, UINT* pOffsets)
{
    if (!InRange(StartSlot, NumBuffers, Core::kVertexBuffers))
        return;
    for (UINT i = 0; i < NumBuffers; ++i)
    {
        if (ppVertexBuffers != nullptr)
            ppVertexBuffers[i] = nullptr;
        if (pStrides != nullptr)
            pStrides[i] = 0;
        if (pOffsets != nullptr)
            pOffsets[i] = 0;
    }
}

void TvnD3D11DeviceContextDeferred::IAGetIndexBuffer(ID3D11Buffer** pIndexBuffer, DXGI_FORMAT* Format, UINT* Offset)
{
    if (pIndexBuffer != nullptr)
        *pIndexBuffer = nullptr;
    if (Format != nullptr)
        *Format = DXGI_FORMAT_UNKNOWN;
    if (Offset != nullptr)
        *Offset = 0;
}

void TvnD3D11DeviceContextDeferred::IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* pTopology)
{
    // An undefined topology is what a context with no recorded state reports.
    if (pTopology != nullptr)
        *pTopology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
}

// Rasterizer and output merger

void TvnD3D11DeviceContextDeferred::RSSetState(ID3D11RasterizerState* pRasterizerState)
{
    Record(+[](Target& t, Consumer& c) { t.RSSetState(c.Read<ID3D11RasterizerState*>()); },
           [&](Producer& p) { p.WriteObject(pRasterizerState); });
}

void TvnD3D11DeviceContextDeferred::RSSetViewports(UINT NumViewports, const D3D11_VIEWPORT* pViewports)
{
    // More viewports than the core's limit drops the call. Zero viewports is recorded, and
    // replayed with an empty array.
    if (NumViewports > Core::kViewports)
        return;
    Record(+[](Target& t, Consumer& c) {
               const UINT n = c.Read<UINT>();
               t.RSSetViewports(n, c.ReadArray<D3D11_VIEWPORT>(n));
           },
           [&](Producer& p) {
               p.Write(NumViewports);
               p.WriteArray(pViewports, NumViewports);
           });
}

void TvnD3D11DeviceContextDeferred::RSSetScissorRects(UINT NumRects, const D3D11_RECT* pRects)
{
    // Scissor rectangles share the viewport limit Core::kViewports.
    if (NumRects > Core::kViewports)
        return;
    Record(+[](Target& t, Consumer& c) {
               const UINT n = c.Read<UINT>();
               t.RSSetScissorRects(n, c.ReadArray<D3D11_RECT>(n));
           },
           [&](Producer& p) {
               p.Write(NumRects);
               p.WriteArray(pRects, NumRects);
           });
}

void TvnD3D11DeviceContextDeferred::RSGetState(ID3D11RasterizerState** ppRasterizerState)
{
    if (ppRasterizerState != nullptr)
        *ppRasterizerState = nullptr;
}

void TvnD3D11DeviceContextDeferred::RSGetViewports(UINT* pNumViewports, D3D11_VIEWPORT*)
{
    // Only the count is reported, as zero, and the caller's viewport array is left untouched.
    if (pNumViewports != nullptr)
        *pNumViewports = 0;
}

void TvnD3D11DeviceContextDeferred::RSGetScissorRects(UINT* pNumRects, D3D11_RECT*)
{
    if (pNumRects != nullptr)
        *pNumRects = 0;
}

void TvnD3D11DeviceContextDeferred::OMSetBlendState(ID3D11BlendState* pBlendState, const FLOAT BlendFactor[4],
                                                    UINT SampleMask)
{
    // The blend factor is always stored as four floats, and replay passes a pointer to the stored
    // copy rather than to the caller's array.
    Record(+[](Target& t, Consumer& c) {
               ID3D11BlendState* state = c.Read<ID3D11BlendState*>();
               const FLOAT* factor = c.ReadArray<FLOAT>(4);
               t.OMSetBlendState(state, factor, c.Read<UINT>());
           },
           [&](Producer& p) {
               p.WriteObject(pBlendState);
               p.WriteArray(BlendFactor, 4);
               p.Write(SampleMask);
           });
}

void TvnD3D11DeviceContextDeferred::OMSetDepthStencilState(ID3D11DepthStencilState* pDepthStencilState,
                                                           UINT StencilRef)
{
    // The state pointer is read before the stencil reference, matching the order written.
    Record(+[](Target& t, Consumer& c) {
               ID3D11DepthStencilState* state = c.Read<ID3D11DepthStencilState*>();
               t.OMSetDepthStencilState(state, c.Read<UINT>());
           },
           [&](Producer& p) {
               p.WriteObject(pDepthStencilState);
               p.Write(StencilRef);
           });
}

void TvnD3D11DeviceContextDeferred::OMSetRenderTargets(UINT NumViews, ID3D11RenderTargetView* const* ppRenderTargetViews,
                                                       ID3D11DepthStencilView* pDepthStencilView)
{
    // Forwards with the UAV start slot equal to NumViews and a UAV count of zero. No
    // unordered-access views are stored, only the render targets and the depth-stencil view.
    OMSetRenderTargetsAndUnorderedAccessViews(NumViews, ppRenderTargetViews, pDepthStencilView, NumViews, 0, nullptr,
                                              nullptr);
}

void TvnD3D11DeviceContextDeferred::OMSetRenderTargetsAndUnorderedAccessViews(
    UINT NumRTVs, ID3D11RenderTargetView* const* ppRenderTargetViews, ID3D11DepthStencilView* pDepthStencilView,
    UINT UAVStartSlot, UINT NumUAVs, ID3D11UnorderedAccessView* const* ppUnorderedAccessViews,
    const UINT* pUAVInitialCounts)
{
    // The keep sentinel skips the render-target limit check, and the next check does the same for
    // unordered-access views. Any other count above the core's limit drops the call.
    if (NumRTVs != D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL && NumRTVs > Core::kRenderTargets)
        return;
    // The sum is taken in 64 bits so a start slot near the top of UINT cannot wrap. For example,
    // start 4294967295 with 2 views would wrap to 1 in 32 bits and pass, but in 64 bits it is
    // 4294967297 and is refused.
    if (NumUAVs != D3D11_KEEP_UNORDERED_ACCESS_VIEWS &&
        uint64_t(UAVStartSlot) + NumUAVs > Core::kUnorderedAccessViews)
        return;
    // With a keep sentinel, no views of that kind are stored. Replay computes the same zero length
    // from the sentinel it reads back, so the writer and reader stay in step.
    const UINT rtvs = NumRTVs == D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL ? 0 : NumRTVs;
    const UINT uavs = NumUAVs == D3D11_KEEP_UNORDERED_ACCESS_VIEWS ? 0 : NumUAVs;
    Record(+[](Target& t, Consumer& c) {
               const UINT numRTVs = c.Read<UINT>();
               ID3D11DepthStencilView* dsv = c.Read<ID3D11DepthStencilView*>();
               const UINT uavStart = c.Read<UINT>(), numUAVs = c.Read<UINT>();
               // Presence flags for the UAV array and the initial counts. The render-target array
               // has no flag and is passed on as read.
               const bool hasUAVs = c.Read<uint8_t>() != 0, hasCounts = c.Read<uint8_t>() != 0;
               ID3D11RenderTargetView* const* rtvArray = c.ReadArray<ID3D11RenderTargetView*>(
                   numRTVs == D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL ? 0 : numRTVs);
               const UINT uavs = numUAVs == D3D11_KEEP_UNORDERED_ACCESS_VIEWS ? 0 : numUAVs;
               ID3D11UnorderedAccessView* const* uavArray = c.ReadArray<ID3D11UnorderedAccessView*>(uavs);
               const UINT* counts = c.ReadArray<UINT>(uavs);
               t.OMSetRenderTargetsAndUnorderedAccessViews(numRTVs, rtvArray, dsv, uavStart, numUAVs,
                                                           hasUAVs ? uavArray : nullptr,
                                                           hasCounts ? counts : nullptr);
           },
           [&](Producer& p) {
               p.Write(NumRTVs);
               // The depth-stencil view is written as a plain value rather than through
               // WriteObject, so the list is asked below to retain it.
               p.Write(pDepthStencilView);
               p.Write(UAVStartSlot);
               p.Write(NumUAVs);
               p.Write(uint8_t(ppUnorderedAccessViews != nullptr));
               p.Write(uint8_t(pUAVInitialCounts != nullptr));
               p.WriteObjects(ppRenderTargetViews, rtvs);
               p.WriteObjects(ppUnorderedAccessViews, uavs);
               p.WriteArray(pUAVInitialCounts, uavs);
               // This runs only on the storing pass. If the measuring pass also ran it, the view
               // would be retained twice, or retained for a command that is then dropped.
               if (!p.IsMeasuring())
                   GetCurrentList().RetainReference(pDepthStencilView);
           });
}

void TvnD3D11DeviceContextDeferred::OMGetRenderTargets(UINT NumViews, ID3D11RenderTargetView** ppRenderTargetViews,
                                                       ID3D11DepthStencilView** ppDepthStencilView)
{
    // Forwards with no unordered-access views requested, so only render targets and the
    // depth-stencil view are reported, all as null.
    OMGetRenderTargetsAndUnorderedAccessViews(NumViews, ppRenderTargetViews, ppDepthStencilView, 0, 0, nullptr);
}

void TvnD3D11DeviceContextDeferred::OMGetRenderTargetsAndUnorderedAccessViews(
    UINT NumRTVs, ID3D11RenderTargetView** ppRenderTargetViews, ID3D11DepthStencilView** ppDepthStencilView,
    UINT UAVStartSlot, UINT NumUAVs, ID3D11UnorderedAccessView** ppUnorderedAccessViews)
{
    // Each output array is filled only when its span fits the limits; otherwise it is left
    // untouched.
    if (ppRenderTargetViews != nullptr && NumRTVs <= Core::kRenderTargets)
        std::fill_n(ppRenderTargetViews, NumRTVs, nullptr);
    if (ppDepthStencilView != nullptr)
        *ppDepthStencilView = nullptr;
    if (ppUnorderedAccessViews != nullptr && uint64_t(UAVStartSlot) + NumUAVs <= Core::kUnorderedAccessViews)
        std::fill_n(ppUnorderedAccessViews, NumUAVs, nullptr);
}

void TvnD3D11DeviceContextDeferred::OMGetBlendState(ID3D11BlendState** ppBlendState, FLOAT BlendFactor[4],
                                                    UINT* pSampleMask)
{
    if (ppBlendState != nullptr)
        *ppBlendState = nullptr;
    if (BlendFactor != nullptr)
        std::fill_n(BlendFactor, 4, 0.0f);
    if (pSampleMask != nullptr)
        *pSampleMask = 0;
}

void TvnD3D11DeviceContextDeferred::OMGetDepthStencilState(ID3D11DepthStencilState** ppDepthStencilState,
                                                           UINT* pStencilRef)
{
    if (ppDepthStencilState != nullptr)
        *ppDepthStencilState = nullptr;
    if (pStencilRef != nullptr)
        *pStencilRef = 0;
}

void TvnD3D11DeviceContextDeferred::SOSetTargets(UINT NumBuffers, ID3D11Buffer* const* ppSOTargets,
                                                 const UINT* pOffsets)
{
    // At most four stream-output targets, the Direct3D 11 stream-output slot count; a larger count
    // drops the call.
    if (NumBuffers > 4)
        return;
    Record(+[](Target& t, Consumer& c) {
               const UINT n = c.Read<UINT>();
               ID3D11Buffer* const* buffers = c.ReadArray<ID3D11Buffer*>(n);
               // Buffers are read before offsets, and replay always passes an offset array of n
               // entries.
               t.SOSetTargets(n, buffers, c.ReadArray<UINT>(n));
           },
           [&](Producer& p) {
               p.Write(NumBuffers);
               p.WriteObjects(ppSOTargets, NumBuffers);
               p.WriteArray(pOffsets, NumBuffers);
           });
}

void TvnD3D11DeviceContextDeferred::SOGetTargets(UINT NumBuffers, ID3D11Buffer** ppSOTargets)
{
    if (ppSOTargets != nullptr && NumBuffers <= 4)
        std::fill_n(ppSOTargets, NumBuffers, nullptr);
}

// Draws, dispatches, queries

void TvnD3D11DeviceContextDeferred::Draw(UINT VertexCount, UINT StartVertexLocation)
{
    // Draws and dispatches store only their integer arguments. On replay they run against whatever
    // state the target holds at that point, including bindings recorded earlier in the same list.
    Record(+[](Target& t, Consumer& c) {
               const UINT count = c.Read<UINT>();
               t.Draw(count, c.Read<UINT>());
           },
           [&](Producer& p) {
               p.Write(VertexCount);
               p.Write(StartVertexLocation);
           });
}

void TvnD3D11DeviceContextDeferred::DrawIndexed(UINT IndexCount, UINT StartIndexLocation, INT BaseVertexLocation)
{
    Record(+[](Target& t, Consumer& c) {
               const UINT count = c.Read<UINT>(), start = c.Read<UINT>();
               t.DrawIndexed(count, start, c.Read<INT>());
           },
           [&](Producer& p) {
               p.Write(IndexCount);
               p.Write(StartIndexLocation);
               p.Write(BaseVertexLocation);
           });
}

void TvnD3D11DeviceContextDeferred::DrawInstanced(UINT VertexCountPerInstance, UINT InstanceCount,
                                                  UINT StartVertexLocation, UINT StartInstanceLocation)
{
    Record(+[](Target& t, Consumer& c) {
               // The three leading counts are read into locals so the stream is consumed in
               // written order before the last value.
               const UINT count = c.Read<UINT>(), instances = c.Read<UINT>(), start = c.Read<UINT>();
               t.DrawInstanced(count, instances, start, c.Read<UINT>());
           },
           [&](Producer& p) {
               p.Write(VertexCountPerInstance);
               p.Write(InstanceCount);
               p.Write(StartVertexLocation);
               p.Write(StartInstanceLocation);
           });
}

void TvnD3D11DeviceContextDeferred::DrawIndexedInstanced(UINT IndexCountPerInstance, UINT InstanceCount,
                                                         UINT StartIndexLocation, INT BaseVertexLocation,
                                                         UINT StartInstanceLocation)
{
    Record(+[](Target& t, Consumer& c) {
               const UINT count = c.Read<UINT>(), instances = c.Read<UINT>(), start = c.Read<UINT>();
               const INT base = c.Read<INT>();
               t.DrawIndexedInstanced(count, instances, start, base, c.Read<UINT>());
           },
           [&](Producer& p) {
               p.Write(IndexCountPerInstance);
               p.Write(InstanceCount);
               p.Write(StartIndexLocation);
               p.Write(BaseVertexLocation);
               p.Write(StartInstanceLocation);
           });
}

void TvnD3D11DeviceContextDeferred::DrawAuto()
{
    // The writer stores nothing and replay reads nothing; the command is only its replay function.
    Record(+[](Target& t, Consumer&) { t.DrawAuto(); }, [](Producer&) {});
}

// Indirect draws and dispatches store the argument buffer and byte offset. The buffer's contents
// are read by the target when the command replays, not when it is recorded.
#define TVN_DEFERRED_INDIRECT(Method)                                                                                \
    void TvnD3D11DeviceContextDeferred::Method(ID3D11Buffer* pBufferForArgs, UINT Offset)                            \
    {                                                                                                                \
        Record(+[](Target& t, Consumer& c) {                                                                         \
                   ID3D11Buffer* buffer = c.Read<ID3D11Buffer*>();                                                   \
                   t.Method(buffer, c.Read<UINT>());                                                                 \
               },                                                                                                    \
               [&](Producer& p) {                                                                                    \
                   p.WriteObject(pBufferForArgs);                                                                    \
                   p.Write(Offset);                                                                                  \
               });                                                                                                   \
    }
TVN_DEFERRED_INDIRECT(DrawIndexedInstancedIndirect)
TVN_DEFERRED_INDIRECT(DrawInstancedIndirect)
TVN_DEFERRED_INDIRECT(DispatchIndirect)
#undef TVN_DEFERRED_INDIRECT

void TvnD3D11DeviceContextDeferred::Dispatch(UINT X, UINT Y, UINT Z)
{
    // X and Y are read into locals before Z, in the order written.
    Record(+[](Target& t, Consumer& c) {
               const UINT x = c.Read<UINT>(), y = c.Read<UINT>();
               t.Dispatch(x, y, c.Read<UINT>());
           },
           [&](Producer& p) {
               p.Write(X);
               p.Write(Y);
               p.Write(Z);
           });
}

void TvnD3D11DeviceContextDeferred::Begin(ID3D11Asynchronous* pAsync)
{
    // Query begins and ends are recorded like any other command, so they take effect only when the
    // list runs on the target.
    Record(+[](Target& t, Consumer& c) { t.Begin(c.Read<ID3D11Asynchronous*>()); },
           [&](Producer& p) { p.WriteObject(pAsync); });
}

void TvnD3D11DeviceContextDeferred::End(ID3D11Asynchronous* pAsync)
{
    Record(+[](Target& t, Consumer& c) { t.End(c.Read<ID3D11Asynchronous*>()); },
           [&](Producer& p) { p.WriteObject(pAsync); });
}

void TvnD3D11DeviceContextDeferred::SetPredication(ID3D11Predicate* pPredicate, BOOL PredicateValue)
{
    // The predicate pointer is read before the predicate value, in the order written.
    Record(+[](Target& t, Consumer& c) {
               ID3D11Predicate* predicate = c.Read<ID3D11Predicate*>();
               t.SetPredication(predicate, c.Read<BOOL>());
           },
           [&](Producer& p) {
               p.WriteObject(pPredicate);
               p.Write(PredicateValue);
           });
}

void TvnD3D11DeviceContextDeferred::GetPredication(ID3D11Predicate** ppPredicate, BOOL* pPredicateValue)
{
    // No predicate is reported, because none is tracked at record time.
    if (ppPredicate != nullptr)
        *ppPredicate = nullptr;
    if (pPredicateValue != nullptr)
        *pPredicateValue = FALSE;
}

// Resources

HRESULT TvnD3D11DeviceContextDeferred::Map(ID3D11Resource* pResource, UINT Subresource, D3D11_MAP MapType,
                                           UINT MapFlags, D3D11_MAPPED_SUBRESOURCE* pMappedResource)
{
    // Map is MapRange with no box, so it always covers the whole subresource.
    return MapRange(pResource, Subresource, MapType, MapFlags, nullptr, pMappedResource);
}

// Serves only write maps. The caller gets memory owned by the list; at replay the command maps the
// real resource on the target and copies that memory in. The box argument is ignored. Whatever the
// caller has written into the block by the time the list replays is what reaches the resource.
HRESULT TvnD3D11DeviceContextDeferred::MapRange(ID3D11Resource* resource, UINT subresource, D3D11_MAP type,
                                                UINT flags, const D3D11_BOX*, D3D11_MAPPED_SUBRESOURCE* mapped)
{
    // Read maps and plain write maps fail. The block handed out starts with none of the resource's
    // contents, except what a no-overwrite map copies from an earlier block below.
    if (type != D3D11_MAP_WRITE_DISCARD && type != D3D11_MAP_WRITE_NO_OVERWRITE)
        return E_FAIL;
    const D3D11_RESOURCE_DIMENSION dimension = DimensionOf(resource);
    // Dimensions outside the range from buffer to 3D texture fail, which includes an unknown
    // resource. A null output pointer also fails.
    if (dimension < D3D11_RESOURCE_DIMENSION_BUFFER || dimension > D3D11_RESOURCE_DIMENSION_TEXTURE3D ||
        mapped == nullptr)
        return E_FAIL;
    MapCommandHeader header{resource, subresource, type, flags, dimension, 0, 0, 0, 0, {}, nullptr};
    if (dimension == D3D11_RESOURCE_DIMENSION_BUFFER)
    {
        // A buffer is mapped whole, as one row of its byte width; depthPitch and blockRows stay
        // zero.
        header.dataSize = header.rowPitch = ByteWidthOf(resource);
    }
    else
    {
        // For a texture, the pitches describe a packed layout with no padding. depthPitch is
        // blockRows times rowPitch, so a 256-byte row with 64 block rows gives 16384 bytes per
        // slice.
        const TvnD3D11ContextArguments::Extent extent = GetRecordedExtent(resource, subresource, dimension);
        header.dataSize =
            Vodir3DPixelFormat::CalculateStorageForFormat(extent.format, extent.width, extent.height, extent.depth);
        header.rowPitch = Vodir3DPixelFormat::CalculatePitchForFormat(extent.format, extent.width);
        header.blockRows = Vodir3DPixelFormat::CalculateBlockRowsForFormat(extent.format, extent.height);
        header.depthPitch = header.blockRows * header.rowPitch;
        header.box = {0, 0, 0, extent.width, extent.height, extent.depth};
    }
    // D3D11_MAPPED_SUBRESOURCE holds the pitches as UINT. Values that need more than 32 bits
    // cannot be reported, so the map fails instead.
    if (header.rowPitch > 0xFFFFFFFFu || header.depthPitch > 0xFFFFFFFFu)
        return E_OUTOFMEMORY;
    // The block lives apart from the stream so the pointer survives later commands.
    header.block = mList->AllocateMapBlock(header.dataSize);
    if (header.block == nullptr)
        return E_OUTOFMEMORY;
    // A no-overwrite map leaves data already in use alone. So the new block starts as a copy of a
    // block from an earlier map command for the same resource, subresource and size. Bytes the
    // caller does not write then keep their earlier values when this command's copy replaces the
    // resource contents. If no such block exists, the block keeps whatever AllocateMapBlock gave
    // it.
    if (type == D3D11_MAP_WRITE_NO_OVERWRITE)
    {
        const uint8_t* previous = mList->FindMapBlock([&](const uint8_t* command) {
            Consumer c(command);
            // Place gives the stored header where it lies in the list, without copying it, so the
            // predicate compares against it directly.
            const MapCommandHeader* other = c.Place<MapCommandHeader>();
            return other->resource == resource && other->subresource == subresource &&
                   other->dataSize == header.dataSize;
        });
        if (previous != nullptr)
            std::memcpy(header.block, previous, header.dataSize);
    }
    // The command's size is measured by placing one header in a measuring producer. The mapped
    // data lives in the block, not in the stream.
    Producer producer;
    producer.Place<MapCommandHeader>();
    Producer stored = mList->AllocateCommand({producer.GetSize()});
    // Failure to store the command fails the map, and the caller gets no pointer.
    if (stored.IsMeasuring())
        return E_OUTOFMEMORY;
    stored.Write(header);
    // The header keeps the resource as a plain pointer, so the list is asked to retain it
    // alongside the command.
    mList->RetainReference(resource);
    // Links the command's start with its block in the list. Later no-overwrite maps find the block
    // by reading this command's header in FindMapBlock.
    mList->RegisterMapCommand(stored.GetStart(), header.block);
    TvnD3D11CommandList::Complete(stored, +[](Target& t, Consumer& c) {
        // The header is copied out of the stream, so the loops below work on plain local values.
        const MapCommandHeader h = c.Read<MapCommandHeader>();
        D3D11_MAPPED_SUBRESOURCE target{};
        // A map the target refuses has nowhere to copy to, and nothing to unmap.
        if (FAILED(t.Map(h.resource, h.subresource, h.type, h.flags, &target)) || target.pData == nullptr)
            return;
        auto* to = static_cast<uint8_t*>(target.pData);
        // A buffer is copied whole. A texture is copied row by row, because the target's RowPitch
        // and DepthPitch can be wider than the packed pitches, and only rowPitch bytes are written
        // per row. Example: rowPitch 64, two block rows and two slices, with a target RowPitch of
        // 256 and DepthPitch of 1024. Slice 1, row 1 comes from block offset 192 and lands at
        // target offset 1280.
        if (h.dimension == D3D11_RESOURCE_DIMENSION_BUFFER)
            std::memcpy(to, h.block, h.dataSize);
        else
            for (UINT s = 0; s < h.box.back - h.box.front; ++s)
                for (uint64_t r = 0; r < h.blockRows; ++r)
                    std::memcpy(to + r * target.RowPitch + uint64_t(s) * target.DepthPitch,
                                h.block + r * h.rowPitch + s * h.depthPitch, h.rowPitch);
        // The copy is complete here, so the replayed map is closed straight away.
        t.Unmap(h.resource, h.subresource);
    });
    // The caller writes through the list's block using the packed pitches. The casts are in range
    // after the 32-bit check above.
    mapped->pData = header.block;
    mapped->RowPitch = UINT(header.rowPitch);
    mapped->DepthPitch = UINT(header.depthPitch);
    return S_OK;
}

// There is nothing to do at record time: the copy into the resource happens when the map command
// replays.
void TvnD3D11DeviceContextDeferred::Unmap(ID3D11Resource*, UINT) {}

// Records an update by copying the caller's data into the command immediately, so the caller may
// reuse its memory as soon as the call returns. Texture data is repacked to tight pitches, and
// replay hands those pitches to the target.
void TvnD3D11DeviceContextDeferred::RecordUpdate(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box,
                                                 const void* data, UINT rowPitch, UINT depthPitch, UINT copyFlags)
{
    const D3D11_RESOURCE_DIMENSION dimension = DimensionOf(resource);
    // Unknown dimensions and a null data pointer drop the call.
    if (dimension < D3D11_RESOURCE_DIMENSION_BUFFER || dimension > D3D11_RESOURCE_DIMENSION_TEXTURE3D ||
        data == nullptr)
        return;
    // A box whose far edge lies before its near edge on any axis drops the call. Empty boxes, with
    // equal edges, pass.
    if (box != nullptr && (box->right < box->left || box->bottom < box->top || box->back < box->front))
        return;
    uint64_t size = 0, packedRow = 0, blockRows = 1, slicePitch = 0;
    UINT depth = 1;
    if (dimension == D3D11_RESOURCE_DIMENSION_BUFFER)
    {
        // A buffer is one row. Its width is the box's span in bytes, or the whole buffer when
        // there is no box. A box reaching past the buffer's end drops the call. The caller's depth
        // pitch is carried along unchanged.
        const UINT width = box != nullptr ? box->right - box->left : ByteWidthOf(resource);
        if (box != nullptr && box->right > ByteWidthOf(resource))
            return;
        size = packedRow = width;
        slicePitch = depthPitch;
    }
    else
    {
        TvnD3D11ContextArguments::Extent extent = GetRecordedExtent(resource, subresource, dimension);
        // The box must lie within the subresource, and the extent then shrinks to the box's size.
        // For example, a box from 8 to 24 on x gives a width of 16.
        if (box != nullptr)
        {
            if (box->right > extent.width || box->bottom > extent.height || box->back > extent.depth)
                return;
            extent.width = box->right - box->left;
            extent.height = box->bottom - box->top;
            extent.depth = box->back - box->front;
        }
        // Size, row pitch and slice pitch describe the packed copy. The caller's pitches only say
        // where to read from.
        size = Vodir3DPixelFormat::CalculateStorageForFormat(extent.format, extent.width, extent.height, extent.depth);
        packedRow = Vodir3DPixelFormat::CalculatePitchForFormat(extent.format, extent.width);
        blockRows = Vodir3DPixelFormat::CalculateBlockRowsForFormat(extent.format, extent.height);
        slicePitch = blockRows * packedRow;
        depth = extent.depth;
    }
    // A buffer's slice pitch is the caller's depth pitch, passed on as it is; a texture's slices are packed.
    const bool buffer = dimension == D3D11_RESOURCE_DIMENSION_BUFFER;
    // The pitches must fit the UINT fields written below. For textures, the storage must also hold
    // depth full slices, which keeps the copy loop inside the block.
    if (packedRow > 0xFFFFFFFFu || slicePitch > 0xFFFFFFFFu ||
        (!buffer && size < uint64_t(depth) * slicePitch))
        return;
    const bool hasBox = box != nullptr;
    // Without a box, a zeroed box is stored anyway so the command layout never varies. The flag
    // byte written before it tells replay to pass null instead.
    const D3D11_BOX stored = hasBox ? *box : D3D11_BOX{};
    Record(+[](Target& t, Consumer& c) {
               ID3D11Resource* resource = c.Read<ID3D11Resource*>();
               const UINT subresource = c.Read<UINT>();
               const bool noBox = c.Read<uint8_t>() != 0;
               const D3D11_BOX box = c.Read<D3D11_BOX>();
               const UINT row = c.Read<UINT>(), slice = c.Read<UINT>();
               const UINT flags = c.Read<UINT>();
               const uint64_t size = c.Read<uint64_t>();
               // Block returns the stored data in place, and replay passes it with the packed
               // pitches.
               const uint8_t* block = c.Block(size);
               // Nonzero copy flags need the method that takes them; zero uses the plain method.
               if (flags != 0)
                   t.UpdateSubresource1(resource, subresource, noBox ? nullptr : &box, block, row, slice, flags);
               else
                   t.UpdateSubresource(resource, subresource, noBox ? nullptr : &box, block, row, slice);
           },
           [&](Producer& p) {
               p.WriteObject(resource);
               p.Write(subresource);
               p.Write(uint8_t(!hasBox));
               p.Write(stored);
               p.Write(UINT(packedRow));
               p.Write(UINT(slicePitch));
               p.Write(copyFlags);
               p.Write(size);
               // When Block gives no memory, the copy is skipped; the size has already been
               // written and counted.
               uint8_t* block = p.Block(size);
               if (block == nullptr)
                   return;
               const auto* from = static_cast<const uint8_t*>(data);
               // Rows are read at the caller's pitches and written packed. With packedRow 64 and a
               // caller rowPitch of 256, row 3 of slice 0 is read at byte 768 and stored at byte
               // 192. A buffer has one slice of one row, so this is a single copy of its width.
               for (UINT s = 0; s < depth; ++s)
                   for (uint64_t r = 0; r < blockRows; ++r)
                       std::memcpy(block + s * slicePitch + r * packedRow,
                                   from + uint64_t(s) * depthPitch + r * rowPitch, packedRow);
           });
}

void TvnD3D11DeviceContextDeferred::UpdateSubresource(ID3D11Resource* pDstResource, UINT DstSubresource,
                                                      const D3D11_BOX* pDstBox, const void* pSrcData,
                                                      UINT SrcRowPitch, UINT SrcDepthPitch)
{
    // Zero copy flags make replay call the plain UpdateSubresource.
    RecordUpdate(pDstResource, DstSubresource, pDstBox, pSrcData, SrcRowPitch, SrcDepthPitch, 0);
}

void TvnD3D11DeviceContextDeferred::UpdateSubresource1(ID3D11Resource* pDstResource, UINT DstSubresource,
                                                       const D3D11_BOX* pDstBox, const void* pSrcData,
                                                       UINT SrcRowPitch, UINT SrcDepthPitch, UINT CopyFlags)
{
    RecordUpdate(pDstResource, DstSubresource, pDstBox, pSrcData, SrcRowPitch, SrcDepthPitch, CopyFlags);
}

void TvnD3D11DeviceContextDeferred::CopySubresourceRegion(ID3D11Resource* pDstResource, UINT DstSubresource,
                                                          UINT DstX, UINT DstY, UINT DstZ,
                                                          ID3D11Resource* pSrcResource, UINT SrcSubresource,
                                                          const D3D11_BOX* pSrcBox)
{
    // Zero copy flags make replay call the plain CopySubresourceRegion.
    CopySubresourceRegion1(pDstResource, DstSubresource, DstX, DstY, DstZ, pSrcResource, SrcSubresource, pSrcBox,
                           0);
}

void TvnD3D11DeviceContextDeferred::CopySubresourceRegion1(ID3D11Resource* pDstResource, UINT DstSubresource,
                                                           UINT DstX, UINT DstY, UINT DstZ,
                                                           ID3D11Resource* pSrcResource, UINT SrcSubresource,
                                                           const D3D11_BOX* pSrcBox, UINT CopyFlags)
{
    // When no source box is given, a zeroed box is stored so the command has a fixed layout. The
    // flag byte written with it makes replay pass null again.
    const D3D11_BOX box = pSrcBox != nullptr ? *pSrcBox : D3D11_BOX{};
    Record(+[](Target& t, Consumer& c) {
               ID3D11Resource* dst = c.Read<ID3D11Resource*>();
               const UINT dstSub = c.Read<UINT>(), x = c.Read<UINT>(), y = c.Read<UINT>(), z = c.Read<UINT>();
               ID3D11Resource* src = c.Read<ID3D11Resource*>();
               const UINT srcSub = c.Read<UINT>();
               const bool noBox = c.Read<uint8_t>() != 0;
               const D3D11_BOX box = c.Read<D3D11_BOX>();
               const UINT flags = c.Read<UINT>();
               if (flags != 0)
                   t.CopySubresourceRegion1(dst, dstSub, x, y, z, src, srcSub, noBox ? nullptr : &box, flags);
               else
                   t.CopySubresourceRegion(dst, dstSub, x, y, z, src, srcSub, noBox ? nullptr : &box);
           },
           [&](Producer& p) {
               p.WriteObject(pDstResource);
               p.Write(DstSubresource);
               p.Write(DstX);
               p.Write(DstY);
               p.Write(DstZ);
               p.WriteObject(pSrcResource);
               p.Write(SrcSubresource);
               p.Write(uint8_t(pSrcBox == nullptr));
               p.Write(box);
               p.Write(CopyFlags);
           });
}

void TvnD3D11DeviceContextDeferred::CopyResource(ID3D11Resource* pDstResource, ID3D11Resource* pSrcResource)
{
    // The scaled-copy flag is taken and cleared when the call is recorded, then stored with the
    // command. It is set again just before the replayed CopyResource, so it applies to this copy
    // and not to whatever is current when the list runs.
    const bool scaled = TvnD3D1x::GetAndClearUseScaledCopyResource();
    Record(+[](Target& t, Consumer& c) {
               ID3D11Resource* dst = c.Read<ID3D11Resource*>();
               ID3D11Resource* src = c.Read<ID3D11Resource*>();
               TvnD3D1x::SetUseScaledCopyResource(c.Read<uint8_t>() != 0);
               t.CopyResource(dst, src);
           },
           [&](Producer& p) {
               p.WriteObject(pDstResource);
               p.WriteObject(pSrcResource);
               p.Write(uint8_t(scaled));
           });
}

void TvnD3D11DeviceContextDeferred::CopyStructureCount(ID3D11Buffer* pDstBuffer, UINT DstAlignedByteOffset,
                                                       ID3D11UnorderedAccessView* pSrcView)
{
    // The structure count is read from the view by the target when the command replays, not at
    // record time.
    Record(+[](Target& t, Consumer& c) {
               ID3D11Buffer* dst = c.Read<ID3D11Buffer*>();
               const UINT offset = c.Read<UINT>();
               t.CopyStructureCount(dst, offset, c.Read<ID3D11UnorderedAccessView*>());
           },
           [&](Producer& p) {
               p.WriteObject(pDstBuffer);
               p.Write(DstAlignedByteOffset);
               p.WriteObject(pSrcView);
           });
}

// Clears store the view and its four clear values. The values are copied into the command, so the
// caller's array need not outlive the call.
#define TVN_DEFERRED_CLEAR(Method, View, Value)                                                                      \
    void TvnD3D11DeviceContextDeferred::Method(View* pView, const Value values[4])                                  \
    {                                                                                                                \
        Record(+[](Target& t, Consumer& c) {                                                                         \
                   View* view = c.Read<View*>();                                                                     \
                   t.Method(view, c.ReadArray<Value>(4));                                                            \
               },                                                                                                    \
               [&](Producer& p) {                                                                                    \
                   p.WriteObject(pView);                                                                             \
                   p.WriteArray(values, 4);                                                                          \
               });                                                                                                   \
    }
TVN_DEFERRED_CLEAR(ClearRenderTargetView, ID3D11RenderTargetView, FLOAT)
TVN_DEFERRED_CLEAR(ClearUnorderedAccessViewUint, ID3D11UnorderedAccessView, UINT)
TVN_DEFERRED_CLEAR(ClearUnorderedAccessViewFloat, ID3D11UnorderedAccessView, FLOAT)
#undef TVN_DEFERRED_CLEAR

void TvnD3D11DeviceContextDeferred::ClearDepthStencilView(ID3D11DepthStencilView* pDepthStencilView, UINT ClearFlags,
                                                          FLOAT Depth, UINT8 Stencil)
{
    // Flags, depth and stencil are read back in the order written, and the stencil value is stored
    // as a single UINT8.
    Record(+[](Target& t, Consumer& c) {
               ID3D11DepthStencilView* view = c.Read<ID3D11DepthStencilView*>();
               const UINT flags = c.Read<UINT>();
               const FLOAT depth = c.Read<FLOAT>();
               t.ClearDepthStencilView(view, flags, depth, c.Read<UINT8>());
           },
           [&](Producer& p) {
               p.WriteObject(pDepthStencilView);
               p.Write(ClearFlags);
               p.Write(Depth);
               p.Write(Stencil);
           });
}

void TvnD3D11DeviceContextDeferred::GenerateMips(ID3D11ShaderResourceView* pShaderResourceView)
{
    Record(+[](Target& t, Consumer& c) { t.GenerateMips(c.Read<ID3D11ShaderResourceView*>()); },
           [&](Producer& p) { p.WriteObject(pShaderResourceView); });
}

void TvnD3D11DeviceContextDeferred::SetResourceMinLOD(ID3D11Resource* pResource, FLOAT MinLOD)
{
    // Recorded and replayed on the target. On the immediate context declared in the header, this
    // call does nothing.
    Record(+[](Target& t, Consumer& c) {
               ID3D11Resource* resource = c.Read<ID3D11Resource*>();
               t.SetResourceMinLOD(resource, c.Read<FLOAT>());
           },
           [&](Producer& p) {
               p.WriteObject(pResource);
               p.Write(MinLOD);
           });
}

void TvnD3D11DeviceContextDeferred::ResolveSubresource(ID3D11Resource* pDstResource, UINT DstSubresource,
                                                       ID3D11Resource* pSrcResource, UINT SrcSubresource,
                                                       DXGI_FORMAT Format)
{
    Record(+[](Target& t, Consumer& c) {
               ID3D11Resource* dst = c.Read<ID3D11Resource*>();
               const UINT dstSub = c.Read<UINT>();
               ID3D11Resource* src = c.Read<ID3D11Resource*>();
               const UINT srcSub = c.Read<UINT>();
               t.ResolveSubresource(dst, dstSub, src, srcSub, c.Read<DXGI_FORMAT>());
           },
           [&](Producer& p) {
               p.WriteObject(pDstResource);
               p.Write(DstSubresource);
               p.WriteObject(pSrcResource);
               p.Write(SrcSubresource);
               p.Write(Format);
           });
}

void TvnD3D11DeviceContextDeferred::DiscardResource(ID3D11Resource* pResource)
{
    // Discards take effect at their place in the replayed list, after any earlier recorded writes
    // to the same resource.
    Record(+[](Target& t, Consumer& c) { t.DiscardResource(c.Read<ID3D11Resource*>()); },
           [&](Producer& p) { p.WriteObject(pResource); });
}

void TvnD3D11DeviceContextDeferred::DiscardView(ID3D11View* pResourceView)
{
    Record(+[](Target& t, Consumer& c) { t.DiscardView(c.Read<ID3D11View*>()); },
           [&](Producer& p) { p.WriteObject(pResourceView); });
}

void TvnD3D11DeviceContextDeferred::DiscardView1(ID3D11View*, const D3D11_RECT*, UINT) {}

void TvnD3D11DeviceContextDeferred::ClearView(ID3D11View*, const FLOAT[4], const D3D11_RECT*, UINT) {}

void TvnD3D11DeviceContextDeferred::SwapDeviceContextState(ID3DDeviceContextState*,
                                                           ID3DDeviceContextState** ppPreviousState)
{
    // No state object is exchanged, and the previous state is reported as null.
    if (ppPreviousState != nullptr)
        *ppPreviousState = nullptr;
}

// Execution and state

void TvnD3D11DeviceContextDeferred::ExecuteCommandList(ID3D11CommandList* pCommandList, BOOL RestoreContextState)
{
    // A nested list is stored as a command and runs only when the outer list replays, with the
    // restore flag passed on.
    Record(+[](Target& t, Consumer& c) {
               ID3D11CommandList* list = c.Read<ID3D11CommandList*>();
               t.ExecuteCommandList(list, c.Read<BOOL>());
           },
           [&](Producer& p) {
               p.WriteObject(pCommandList);
               p.Write(RestoreContextState);
           });
}

// Gives the caller the context's own reference to the current list, with no extra AddRef, and
// starts recording into a new list from the pool. The restore flag is ignored. Calls recorded
// afterwards go only to the new list.
HRESULT TvnD3D11DeviceContextDeferred::FinishCommandList(BOOL, ID3D11CommandList** ppCommandList)
{
    // With a null output, nothing is handed over and the current list keeps recording.
    if (ppCommandList == nullptr)
        return E_POINTER;
    *ppCommandList = mList;
    mList = mPool->Allocate();
    return S_OK;
}

void TvnD3D11DeviceContextDeferred::ClearState()
{
    // Recorded like any other command, so it resets the target's state at this point of replay.
    // The deferred context has no state of its own to reset.
    Record(+[](Target& t, Consumer&) { t.ClearState(); }, [](Producer&) {});
}

void TvnD3D11DeviceContextDeferred::Flush()
{
    // The flush is replayed on the target, so it happens when the list runs rather than when it is
    // recorded.
    Record(+[](Target& t, Consumer&) { t.Flush(); }, [](Producer&) {});
}

void TvnD3D11DeviceContextDeferred::Flush1(D3D11_CONTEXT_TYPE, HANDLE) {}

// Direct3D 11.2 to 11.4

HRESULT TvnD3D11DeviceContextDeferred::UpdateTileMappings(ID3D11Resource*, UINT, const D3D11_TILED_RESOURCE_COORDINATE*,
                                                          const D3D11_TILE_REGION_SIZE*, ID3D11Buffer*, UINT,
                                                          const UINT*, const UINT*, const UINT*, UINT)
{
    return E_NOTIMPL;
}

HRESULT TvnD3D11DeviceContextDeferred::CopyTileMappings(ID3D11Resource*, const D3D11_TILED_RESOURCE_COORDINATE*,
                                                        ID3D11Resource*, const D3D11_TILED_RESOURCE_COORDINATE*,
                                                        const D3D11_TILE_REGION_SIZE*, UINT)
{
    return E_NOTIMPL;
}

void TvnD3D11DeviceContextDeferred::CopyTiles(ID3D11Resource*, const D3D11_TILED_RESOURCE_COORDINATE*,
                                              const D3D11_TILE_REGION_SIZE*, ID3D11Buffer*, UINT64, UINT)
{
}

void TvnD3D11DeviceContextDeferred::UpdateTiles(ID3D11Resource*, const D3D11_TILED_RESOURCE_COORDINATE*,
                                                const D3D11_TILE_REGION_SIZE*, const void*, UINT)
{
}

HRESULT TvnD3D11DeviceContextDeferred::ResizeTilePool(ID3D11Buffer*, UINT64)
{
    return E_NOTIMPL;
}

void TvnD3D11DeviceContextDeferred::TiledResourceBarrier(ID3D11DeviceChild*, ID3D11DeviceChild*) {}
void TvnD3D11DeviceContextDeferred::SetMarkerInt(LPCWSTR, INT) {}
void TvnD3D11DeviceContextDeferred::BeginEventInt(LPCWSTR, INT) {}
void TvnD3D11DeviceContextDeferred::EndEvent() {}
void TvnD3D11DeviceContextDeferred::SetHardwareProtectionState(BOOL) {}

void TvnD3D11DeviceContextDeferred::GetHardwareProtectionState(BOOL* pProtectionEnable)
{
    // Protection is always reported as disabled for a deferred context.
    if (pProtectionEnable != nullptr)
        *pProtectionEnable = FALSE;
}

// The library's own operations

TvnD3D11Device& TvnD3D11DeviceContextDeferred::GetD3D11Device() const
{
    return mD3D11Device;
}

void TvnD3D11DeviceContextDeferred::CopyMultipleSubresources(ID3D11Resource* dst, UINT dstFirst, ID3D11Resource* src,
                                                             UINT srcFirst, UINT count)
{
    // Both resources, both first indices and the count are read back in the order written before
    // the target's own operation is called.
    Record(+[](Target& t, Consumer& c) {
               ID3D11Resource* dst = c.Read<ID3D11Resource*>();
               const UINT dstFirst = c.Read<UINT>();
               ID3D11Resource* src = c.Read<ID3D11Resource*>();
               const UINT srcFirst = c.Read<UINT>();
               t.CopyMultipleSubresources(dst, dstFirst, src, srcFirst, c.Read<UINT>());
           },
           [&](Producer& p) {
               p.WriteObject(dst);
               p.Write(dstFirst);
               p.WriteObject(src);
               p.Write(srcFirst);
               p.Write(count);
           });
}

void TvnD3D11DeviceContextDeferred::SetSpecConstant(const std::string&, Vodir3D::SpecConstantType, const void*) {}

void TvnD3D11DeviceContextDeferred::FlushDeferredClears(Vodir3D::Attachment attachment)
{
    // The attachment value is stored as given and handed to the target's FlushDeferredClears at
    // replay.
    Record(+[](Target& t, Consumer& c) { t.FlushDeferredClears(c.Read<Vodir3D::Attachment>()); },
           [&](Producer& p) { p.Write(attachment); });
}

void TvnD3D11DeviceContextDeferred::SaveState() {}
void TvnD3D11DeviceContextDeferred::RestoreState() {}

void TvnD3D11DeviceContextDeferred::SetConstantBufferRange(Vodir3D::ShaderType stage, UINT slot, UINT first,
                                                           UINT count)
{
    // Stage, slot, first and count are read back in that order before the call.
    Record(+[](Target& t, Consumer& c) {
               const auto stage = c.Read<Vodir3D::ShaderType>();
               const UINT slot = c.Read<UINT>(), first = c.Read<UINT>();
               t.SetConstantBufferRange(stage, slot, first, c.Read<UINT>());
           },
           [&](Producer& p) {
               p.Write(stage);
               p.Write(slot);
               p.Write(first);
               p.Write(count);
           });
}

void TvnD3D11DeviceContextDeferred::ResetDiscardInstances(ID3D11Resource*) {}
void TvnD3D11DeviceContextDeferred::GetFrameStatistics(FrameStatistics*) {}

void TvnD3D11DeviceContextDeferred::OMSetDepthBounds(float minimum, float maximum)
{
    // The minimum is read into a local before the maximum, keeping the two reads in written order.
    Record(+[](Target& t, Consumer& c) {
               const float minimum = c.Read<float>();
               t.OMSetDepthBounds(minimum, c.Read<float>());
           },
           [&](Producer& p) {
               p.Write(minimum);
               p.Write(maximum);
           });
}

// A std::function cannot be moved byte by byte, so it is built in place in the command, and the
// list gets a callback that can move or destroy it. The size is measured by placing one
// std::function in a measuring producer. If the list cannot store the command, the call is
// dropped, as in Record.
void TvnD3D11DeviceContextDeferred::ExecuteFunction(const std::function<void()>& function)
{
    Producer measure;
    measure.Place<std::function<void()>>();
    Producer producer = mList->AllocateCommand({measure.GetSize()});
    if (producer.IsMeasuring())
        return;
    // Copies the caller's function into the command's storage, so the caller's object need not
    // outlive the call.
    producer.ConstructComplexType<std::function<void()>>(function);
    // The first 32 bits at the command's start are read as the command's size, which the list
    // needs to register the element.
    const uint64_t size = *reinterpret_cast<const uint32_t*>(producer.GetStart());
    // With a destination, the callback move-constructs the function there and then destroys the
    // source. With null, it only destroys the source. The source is always destroyed, and a
    // function survives only where the destination points.
    mList->RegisterComplexElement(producer.GetStart(), size, [](void* source, void* destination) {
        auto* from = reinterpret_cast<ExecuteFunctionCommand*>(source);
        if (destination != nullptr)
            new (&reinterpret_cast<ExecuteFunctionCommand*>(destination)->function)
                std::function<void()>(std::move(from->function));
        from->function.~function();
    });
    TvnD3D11CommandList::Complete(producer, +[](Target& t, Consumer& c) {
        // Place gives the stored function where it lies, without copying. The immediate context's
        // ExecuteFunction simply calls it.
        t.ExecuteFunction(*c.Place<std::function<void()>>());
    });
}

void TvnD3D11DeviceContextDeferred::SetMarkerInt(const char*, int) {}
void TvnD3D11DeviceContextDeferred::BeginEventInt(const char*, int) {}
