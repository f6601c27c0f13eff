/*
 * Implements the Direct3D 11 immediate device context as a thin facade over the shared D3D1x
 * context core. Each API call turns interface pointers into core pointers with dynamic_cast and
 * drops calls whose arguments are out of range or unrecognised. Most setters compare against the
 * bound state so unchanged bindings skip the core, and getters hand results back as facade
 * pointers carrying a fresh reference. Work that reaches the rendering device (draws, dispatches,
 * copies, maps, clears, queries) runs under a Vodir3DDeviceStLock on this context, which some
 * methods take again while already holding it. References on the context are mirrored onto the
 * owning device.
 */
#include "Direct3D/D3D11/TvnD3D11DeviceContext.h"

#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DResource.h"
#include "Direct3D/D3D11/TvnD3D11CommandList.h"
#include "Direct3D/D3D11/TvnD3D11ContextArguments.h"
#include "Direct3D/D3D11/TvnD3D11Device.h"
#include "Direct3D/D3D11/TvnD3DUserDefinedAnnotation.h"
#include "Direct3D/D3D1x/TvnD3D1xBlendState.h"
#include "Direct3D/D3D1x/TvnD3D1xBuffer.h"
#include "Direct3D/D3D1x/TvnD3D1xDepthStencilState.h"
#include "Direct3D/D3D1x/TvnD3D1xDepthStencilView.h"
#include "Direct3D/D3D1x/TvnD3D1xInputLayout.h"
#include "Direct3D/D3D1x/TvnD3D1xQuery.h"
#include "Direct3D/D3D1x/TvnD3D1xRasterizerState.h"
#include "Direct3D/D3D1x/TvnD3D1xRenderTargetView.h"
#include "Direct3D/D3D1x/TvnD3D1xSamplerState.h"
#include "Direct3D/D3D1x/TvnD3D1xShader.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderResourceView.h"
#include "Direct3D/D3D1x/TvnD3D1xUnorderedAccessView.h"

#include <algorithm>

namespace
{
// Stage indices into the core's per-stage tables, in the order the macro instantiations below use.
// kGraphics and kCompute choose which UAV set a call reaches: the output-merger set or the compute
// set.
constexpr unsigned kVS = 0, kHS = 1, kDS = 2, kGS = 3, kPS = 4, kCS = 5;
constexpr unsigned kGraphics = 0, kCompute = 1;

// The core behind a facade, and the facade behind a core; null maps to null.
template <typename Core, typename Interface> Core* CoreOf(Interface* object)
{
    // The dynamic_cast crosses from the interface base to the core base of the same facade object.
    // An object lacking that base gives null instead of a misadjusted pointer.
    return object != nullptr ? dynamic_cast<Core*>(object) : nullptr;
}
template <typename Interface, typename Core> Interface* FacadeOf(Core* core)
{
    return core != nullptr ? dynamic_cast<Interface*>(core) : nullptr;
}
// The facade with a reference added for the caller.
template <typename Interface, typename Core> Interface* Handed(Core* core)
{
    // Every getter hands out pointers through this, so each non-null result owns a reference the
    // caller must Release. An empty slot gives null with nothing added.
    Interface* facade = FacadeOf<Interface>(core);
    if (facade != nullptr)
        facade->AddRef();
    return facade;
}

// Buffers and 1D, 2D and 3D textures only.
TvnD3D1xResource* ResourceOf(ID3D11Resource* resource)
{
    if (resource == nullptr)
        return nullptr;
    D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
    // If GetType leaves the value untouched, it stays UNKNOWN and the resource is rejected below.
    resource->GetType(&dimension);
    // Only BUFFER (1) through TEXTURE3D (4) pass. UNKNOWN (0) and anything larger return null, and
    // callers then treat the resource as absent.
    if (dimension < D3D11_RESOURCE_DIMENSION_BUFFER || dimension > D3D11_RESOURCE_DIMENSION_TEXTURE3D)
        return nullptr;
    return dynamic_cast<TvnD3D1xResource*>(resource);
}

TvnD3D1xBuffer* BufferOf(ID3D11Buffer* buffer)
{
    // ResourceOf does the checked conversion. The downcast to TvnD3D1xBuffer that follows relies
    // on the argument having arrived typed as an ID3D11Buffer.
    return static_cast<TvnD3D1xBuffer*>(ResourceOf(buffer));
}

using TvnD3D11ContextArguments::InRange;

bool HasCounter(const TvnD3D1xUnorderedAccessView& view)
{
    // Only buffer views created with the append or counter flag carry a hidden counter, so only
    // they take an initial count. Texture UAVs and plain buffer UAVs ignore it.
    const D3D1x_UNORDERED_ACCESS_VIEW_DESC& desc = view.GetDesc();
    return desc.ViewDimension == D3D11_UAV_DIMENSION_BUFFER &&
           (desc.Buffer.Flags & (D3D11_BUFFER_UAV_FLAG_APPEND | D3D11_BUFFER_UAV_FLAG_COUNTER)) != 0;
}
} // namespace

TvnD3D11DeviceContext* TvnD3D11DeviceContext::Create(TvnD3D11Device& device)
{
    return new TvnD3D11DeviceContext(device);
}

TvnD3D11DeviceContext::TvnD3D11DeviceContext(TvnD3D11Device& device) : TvnD3D1xDeviceContext(device) {}

TvnD3D11DeviceContext::~TvnD3D11DeviceContext()
{
    // Drops the internal reference taken when QueryInterface first made the annotation. References
    // handed to callers remain theirs to release.
    if (mAnnotation != nullptr)
        mAnnotation->InternalRelease();
}

TvnD3D11Device& TvnD3D11DeviceContext::GetD3D11Device() const
{
    // The static_cast holds because Create only accepts a TvnD3D11Device, which this context is
    // built with.
    return static_cast<TvnD3D11Device&>(TvnD3D1xDeviceChild::GetDevice());
}

// IUnknown and ID3D11DeviceChild

HRESULT TvnD3D11DeviceContext::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    // ID3D11DeviceContext through ID3D11DeviceContext4 form a single-inheritance chain, so the
    // ID3D11DeviceContext4 subobject answers for each of them and for IUnknown.
    if (riid == IID_IUnknown || riid == IID_ID3D11DeviceContext || riid == IID_ID3D11DeviceContext1 ||
        riid == IID_ID3D11DeviceContext2 || riid == IID_ID3D11DeviceContext3 || riid == IID_ID3D11DeviceContext4)
    {
        AddRef();
        *ppv = static_cast<ID3D11DeviceContext4*>(this);
        return S_OK;
    }
    if (riid == IID_ID3DUserDefinedAnnotation)
    {
        // The annotation is made on the first request only. InternalAddRef keeps it alive for the
        // context's lifetime, and the AddRef below is the caller's reference, so later queries
        // return the same object.
        if (mAnnotation == nullptr)
        {
            mAnnotation = new TvnD3DUserDefinedAnnotationBase(GetD3D11Device());
            mAnnotation->InternalAddRef();
        }
        mAnnotation->AddRef();
        *ppv = static_cast<ID3DUserDefinedAnnotation*>(mAnnotation);
        return S_OK;
    }
    // Any other IID goes to the core, which decides both the answer and the reference.
    return InternalQueryInterface(riid, ppv);
}

ULONG TvnD3D11DeviceContext::AddRef()
{
    // Each external reference on the context also holds one on the device, so the device outlives
    // every context pointer a caller keeps. The value returned is the context's count.
    GetD3D11Device().AddRef();
    return ExternalAddRef();
}

ULONG TvnD3D11DeviceContext::Release()
{
    // The context count drops first and the device reference second, so the device is still held
    // while the context's own release runs.
    const ULONG count = ExternalRelease();
    GetD3D11Device().Release();
    return count;
}

void TvnD3D11DeviceContext::GetDevice(ID3D11Device** ppDevice)
{
    if (ppDevice == nullptr)
        return;
    GetD3D11Device().AddRef();
    *ppDevice = GetD3D11Device().GetInterface();
}

HRESULT TvnD3D11DeviceContext::GetPrivateData(REFGUID guid, UINT* pDataSize, void* pData)
{
    return TvnD3DObject::GetPrivateData(guid, pDataSize, pData);
}

HRESULT TvnD3D11DeviceContext::SetPrivateData(REFGUID guid, UINT DataSize, const void* pData)
{
    return TvnD3DObject::SetPrivateData(guid, DataSize, pData);
}

HRESULT TvnD3D11DeviceContext::SetPrivateDataInterface(REFGUID guid, const IUnknown* pData)
{
    return TvnD3DObject::SetPrivateDataInterface(guid, const_cast<IUnknown*>(pData));
}

// Stages

template <typename Shader> void TvnD3D11DeviceContext::SetStageShader(unsigned stage, Shader* shader)
{
    // Class-instance arguments from the stage macros are not passed on. Rebinding the shader that
    // is already bound does not reach the core.
    TvnD3D1xShader* core = CoreOf<TvnD3D1xShader>(shader);
    if (core != GetShader(stage))
        SetShader(stage, core);
}

template <typename Shader> void TvnD3D11DeviceContext::GetStageShader(unsigned stage, Shader** out, UINT* count)
{
    if (out != nullptr)
        *out = Handed<Shader>(GetShader(stage));
    // No class instances are ever reported, so the count is always 0.
    if (count != nullptr)
        *count = 0;
}

void TvnD3D11DeviceContext::SetStageConstantBuffers(unsigned stage, UINT start, UINT count,
                                                    ID3D11Buffer* const* buffers, const UINT* first,
                                                    const UINT* counts)
{
    // A zero from the shared validator drops the whole call and leaves every slot unchanged.
    if (ValidateSetConstantBuffersParams(start, count, first, counts) == 0)
        return;
    // The array has one entry per slot, so writing cores[i] for each i below count needs count to
    // be at most kConstantBuffers. A null buffers array sends nulls, which unbinds the range.
    TvnD3D1xBuffer* cores[kConstantBuffers] = {};
    for (UINT i = 0; i < count; ++i)
        cores[i] = buffers != nullptr ? BufferOf(buffers[i]) : nullptr;
    // first and counts pass through unchanged. The plain SetConstantBuffers entry points send
    // nulls for both.
    SetConstantBuffers(stage, start, count, cores, first, counts);
}

void TvnD3D11DeviceContext::GetStageConstantBuffers(unsigned stage, UINT start, UINT count, ID3D11Buffer** buffers,
                                                    UINT* first, UINT* counts)
{
    // Outside the slot range, the output arrays are left untouched rather than nulled.
    if (!InRange(start, count, kConstantBuffers))
        return;
    for (UINT i = 0; i < count; ++i)
    {
        // Each output array is filled independently, so a caller may ask only for offsets and
        // counts, or only for buffers.
        if (buffers != nullptr)
            buffers[i] = Handed<ID3D11Buffer>(static_cast<TvnD3D1xResource*>(GetConstantBuffer(stage, start + i)));
        if (first != nullptr)
            first[i] = GetFirstConstant(stage, start + i);
        if (counts != nullptr)
            counts[i] = GetConstantCount(stage, start + i);
    }
}

void TvnD3D11DeviceContext::SetStageResources(unsigned stage, UINT start, UINT count,
                                              ID3D11ShaderResourceView* const* views)
{
    // Slots are compared one by one, and only changed ones reach SetSRV. For example, start 2 with
    // count 3 visits slots 2, 3 and 4. A null array unbinds the range.
    if (!InRange(start, count, kResources))
        return;
    for (UINT i = 0; i < count; ++i)
    {
        TvnD3D1xShaderResourceView* view =
            views != nullptr ? CoreOf<TvnD3D1xShaderResourceView>(views[i]) : nullptr;
        if (view != GetSRV(stage, start + i))
            SetSRV(stage, start + i, view);
    }
}

void TvnD3D11DeviceContext::GetStageResources(unsigned stage, UINT start, UINT count,
                                              ID3D11ShaderResourceView** views)
{
    // A null views array writes nothing.
    if (!InRange(start, count, kResources) || views == nullptr)
        return;
    for (UINT i = 0; i < count; ++i)
        views[i] = Handed<ID3D11ShaderResourceView>(GetSRV(stage, start + i));
}

void TvnD3D11DeviceContext::SetStageSamplers(unsigned stage, UINT start, UINT count,
                                             ID3D11SamplerState* const* samplers)
{
    // Same per-slot rule as the resource views: a null array unbinds the range, and an unchanged
    // sampler is not set again.
    if (!InRange(start, count, kSamplers))
        return;
    for (UINT i = 0; i < count; ++i)
    {
        TvnD3D1xSamplerState* sampler = samplers != nullptr ? CoreOf<TvnD3D1xSamplerState>(samplers[i]) : nullptr;
        if (sampler != GetSampler(stage, start + i))
            SetSampler(stage, start + i, sampler);
    }
}

void TvnD3D11DeviceContext::GetStageSamplers(unsigned stage, UINT start, UINT count, ID3D11SamplerState** samplers)
{
    if (!InRange(start, count, kSamplers) || samplers == nullptr)
        return;
    for (UINT i = 0; i < count; ++i)
        samplers[i] = Handed<ID3D11SamplerState>(GetSampler(stage, start + i));
}

// Generates each stage's Set and Get methods for shader, constant buffers, resources and samplers
// as calls into the shared helpers above, passing that stage's index. GetConstantBuffers writes
// nothing for a null buffer array, while GetConstantBuffers1 still fills offsets and counts.
#define TVN_D3D11_STAGE_DEFINITIONS(Prefix, ShaderInterface, Stage)                                                   \
    void TvnD3D11DeviceContext::Prefix##SetShader(ShaderInterface* pShader, ID3D11ClassInstance* const*, UINT)      \
    {                                                                                                               \
        SetStageShader(Stage, pShader);                                                                             \
    }                                                                                                               \
    void TvnD3D11DeviceContext::Prefix##GetShader(ShaderInterface** ppShader, ID3D11ClassInstance**,                \
                                                  UINT* pNumClassInstances)                                         \
    {                                                                                                               \
        GetStageShader(Stage, ppShader, pNumClassInstances);                                                        \
    }                                                                                                               \
    void TvnD3D11DeviceContext::Prefix##SetConstantBuffers(UINT StartSlot, UINT NumBuffers,                         \
                                                           ID3D11Buffer* const* ppConstantBuffers)                  \
    {                                                                                                               \
        SetStageConstantBuffers(Stage, StartSlot, NumBuffers, ppConstantBuffers, nullptr, nullptr);                 \
    }                                                                                                               \
    void TvnD3D11DeviceContext::Prefix##SetConstantBuffers1(UINT StartSlot, UINT NumBuffers,                        \
                                                            ID3D11Buffer* const* ppConstantBuffers,                 \
                                                            const UINT* pFirstConstant, const UINT* pNumConstants)  \
    {                                                                                                               \
        SetStageConstantBuffers(Stage, StartSlot, NumBuffers, ppConstantBuffers, pFirstConstant, pNumConstants);    \
    }                                                                                                               \
    void TvnD3D11DeviceContext::Prefix##GetConstantBuffers(UINT StartSlot, UINT NumBuffers,                         \
                                                           ID3D11Buffer** ppConstantBuffers)                        \
    {                                                                                                               \
        if (ppConstantBuffers != nullptr)                                                                           \
            GetStageConstantBuffers(Stage, StartSlot, NumBuffers, ppConstantBuffers, nullptr, nullptr);             \
    }                                                                                                               \
    void TvnD3D11DeviceContext::Prefix##GetConstantBuffers1(UINT StartSlot, UINT NumBuffers,                        \
                                                            ID3D11Buffer** ppConstantBuffers, UINT* pFirstConstant, \
                                                            UINT* pNumConstants)                                    \
    {                                                                                                               \
        GetStageConstantBuffers(Stage, StartSlot, NumBuffers, ppConstantBuffers, pFirstConstant, pNumConstants);    \
    }                                                                                                               \
    void TvnD3D11DeviceContext::Prefix##SetShaderResources(UINT StartSlot, UINT NumViews,                           \
                                                           ID3D11ShaderResourceView* const* ppViews)                \
    {                                                                                                               \
        SetStageResources(Stage, StartSlot, NumViews, ppViews);                                                     \
    }                                                                                                               \
    void TvnD3D11DeviceContext::Prefix##GetShaderResources(UINT StartSlot, UINT NumViews,                           \
                                                           ID3D11ShaderResourceView** ppViews)                      \
    {                                                                                                               \
        GetStageResources(Stage, StartSlot, NumViews, ppViews);                                                     \
    }                                                                                                               \
    void TvnD3D11DeviceContext::Prefix##SetSamplers(UINT StartSlot, UINT NumSamplers,                               \
                                                    ID3D11SamplerState* const* ppSamplers)                          \
    {                                                                                                               \
        SetStageSamplers(Stage, StartSlot, NumSamplers, ppSamplers);                                                \
    }                                                                                                               \
    void TvnD3D11DeviceContext::Prefix##GetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState** ppSamplers) \
    {                                                                                                               \
        GetStageSamplers(Stage, StartSlot, NumSamplers, ppSamplers);                                                \
    }
// Six instantiations, one per stage. The compute stage's UAV methods are written by hand below.
TVN_D3D11_STAGE_DEFINITIONS(VS, ID3D11VertexShader, kVS)
TVN_D3D11_STAGE_DEFINITIONS(HS, ID3D11HullShader, kHS)
TVN_D3D11_STAGE_DEFINITIONS(DS, ID3D11DomainShader, kDS)
TVN_D3D11_STAGE_DEFINITIONS(GS, ID3D11GeometryShader, kGS)
TVN_D3D11_STAGE_DEFINITIONS(PS, ID3D11PixelShader, kPS)
TVN_D3D11_STAGE_DEFINITIONS(CS, ID3D11ComputeShader, kCS)
#undef TVN_D3D11_STAGE_DEFINITIONS

void TvnD3D11DeviceContext::SetCounter(TvnD3D1xUnorderedAccessView* view, const UINT* counts, UINT index)
{
    // index is the view's position in the caller's arrays, not its slot. In the output-merger
    // call, slot UAVStartSlot + i reads count i.
    if (view == nullptr || counts == nullptr || !HasCounter(*view))
        return;
    view->SetAtomicCounterValue(counts[index]);
}

void TvnD3D11DeviceContext::CSSetUnorderedAccessViews(UINT StartSlot, UINT NumUAVs,
                                                      ID3D11UnorderedAccessView* const* ppUnorderedAccessViews,
                                                      const UINT* pUAVInitialCounts)
{
    // A range that does not fit drops the whole call.
    if (!InRange(StartSlot, NumUAVs, kUnorderedAccessViews))
        return;
    for (UINT i = 0; i < NumUAVs; ++i)
    {
        TvnD3D1xUnorderedAccessView* view =
            ppUnorderedAccessViews != nullptr ? CoreOf<TvnD3D1xUnorderedAccessView>(ppUnorderedAccessViews[i])
                                              : nullptr;
        if (view != GetUAV(kCompute, StartSlot + i))
            SetUAV(kCompute, StartSlot + i, view);
        // The device lock is held only while a counter value is written; the binding change above
        // runs without it.
        if (view != nullptr && pUAVInitialCounts != nullptr && HasCounter(*view))
        {
            Vodir3DDeviceStLock lock(*this);
            SetCounter(view, pUAVInitialCounts, i);
        }
    }
}

void TvnD3D11DeviceContext::CSGetUnorderedAccessViews(UINT StartSlot, UINT NumUAVs,
                                                      ID3D11UnorderedAccessView** ppUnorderedAccessViews)
{
    if (!InRange(StartSlot, NumUAVs, kUnorderedAccessViews) || ppUnorderedAccessViews == nullptr)
        return;
    for (UINT i = 0; i < NumUAVs; ++i)
        ppUnorderedAccessViews[i] = Handed<ID3D11UnorderedAccessView>(GetUAV(kCompute, StartSlot + i));
}

// Input assembler

void TvnD3D11DeviceContext::IASetInputLayout(ID3D11InputLayout* pInputLayout)
{
    TvnD3D1xInputLayout* layout = CoreOf<TvnD3D1xInputLayout>(pInputLayout);
    // Rebinding the layout that is already set does not reach the core.
    if (layout != GetInputLayout())
        TvnD3D1xDeviceContext::IASetInputLayout(layout);
}

void TvnD3D11DeviceContext::IASetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer* const* ppVertexBuffers,
                                               const UINT* pStrides, const UINT* pOffsets)
{
    if (!InRange(StartSlot, NumBuffers, kVertexBuffers))
        return;
    for (UINT i = 0; i < NumBuffers; ++i)
    {
        const unsigned slot = StartSlot + i;
        TvnD3D1xBuffer* buffer = ppVertexBuffers != nullptr ? BufferOf(ppVertexBuffers[i]) : nullptr;
        // A missing stride or offset array counts as 0 for every slot.
        const UINT stride = pStrides != nullptr ? pStrides[i] : 0;
        const UINT offset = pOffsets != nullptr ? pOffsets[i] : 0;
        // A slot is rebound when any of buffer, stride or offset differs. For example, the same
        // buffer with offset 16 instead of 0 is rebound.
        if (buffer != GetVertexBuffer(slot) || stride != GetVertexStride(slot) || offset != GetVertexOffset(slot))
            IASetVertexBuffer(slot, buffer, stride, offset);
    }
}

void TvnD3D11DeviceContext::IASetIndexBuffer(ID3D11Buffer* pIndexBuffer, DXGI_FORMAT Format, UINT Offset)
{
    TvnD3D1xBuffer* buffer = BufferOf(pIndexBuffer);
    // Same rule as vertex buffers: buffer, format and offset must all match for the call to be
    // skipped.
    if (buffer != GetIndexBuffer() || Format != GetIndexFormat() || Offset != GetIndexOffset())
        TvnD3D1xDeviceContext::IASetIndexBuffer(buffer, Format, Offset);
}

void TvnD3D11DeviceContext::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology)
{
    // Unlike the other IA setters, this takes the device lock and always reaches the core, even
    // for an unchanged topology.
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::IASetPrimitiveTopology(Topology);
}

void TvnD3D11DeviceContext::IAGetInputLayout(ID3D11InputLayout** ppInputLayout)
{
    if (ppInputLayout != nullptr)
        *ppInputLayout = Handed<ID3D11InputLayout>(GetInputLayout());
}

void TvnD3D11DeviceContext::IAGetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer** ppVertexBuffers,
                                               UINT* pStrides, UINT* pOffsets)
{
    if (!InRange(StartSlot, NumBuffers, kVertexBuffers))
        return;
    for (UINT i = 0; i < NumBuffers; ++i)
    {
        const unsigned slot = StartSlot + i;
        if (ppVertexBuffers != nullptr)
            ppVertexBuffers[i] = Handed<ID3D11Buffer>(static_cast<TvnD3D1xResource*>(GetVertexBuffer(slot)));
        if (pStrides != nullptr)
            pStrides[i] = GetVertexStride(slot);
        if (pOffsets != nullptr)
            pOffsets[i] = UINT(GetVertexOffset(slot));
    }
}

void TvnD3D11DeviceContext::IAGetIndexBuffer(ID3D11Buffer** pIndexBuffer, DXGI_FORMAT* Format, UINT* Offset)
{
    if (pIndexBuffer != nullptr)
        *pIndexBuffer = Handed<ID3D11Buffer>(static_cast<TvnD3D1xResource*>(GetIndexBuffer()));
    if (Format != nullptr)
        *Format = GetIndexFormat();
    if (Offset != nullptr)
        *Offset = GetIndexOffset();
}

void TvnD3D11DeviceContext::IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* pTopology)
{
    if (pTopology != nullptr)
        *pTopology = D3D11_PRIMITIVE_TOPOLOGY(GetPrimitiveTopology());
}

// Rasterizer and output merger

void TvnD3D11DeviceContext::RSSetState(ID3D11RasterizerState* pRasterizerState)
{
    TvnD3D1xRasterizerState* state = CoreOf<TvnD3D1xRasterizerState>(pRasterizerState);
    // Rebinding the rasterizer state that is already bound does not reach the core.
    if (state != TvnD3D1xDeviceContext::RSGetState())
        TvnD3D1xDeviceContext::RSSetState(state);
}

void TvnD3D11DeviceContext::RSSetViewports(UINT NumViewports, const D3D11_VIEWPORT* pViewports)
{
    // A null array leaves viewports as they were, even with a count of 0. The reinterpret_cast
    // requires D3D1x_VIEWPORT to share D3D11_VIEWPORT's layout.
    if (pViewports != nullptr)
        RSSetViewportsBase(NumViewports, reinterpret_cast<const D3D1x_VIEWPORT*>(pViewports));
}

void TvnD3D11DeviceContext::RSSetScissorRects(UINT NumRects, const D3D11_RECT* pRects)
{
    // Unlike viewports, a null array is passed through for the core to handle.
    RSSetScissorRectsBase(NumRects, pRects);
}

void TvnD3D11DeviceContext::RSGetState(ID3D11RasterizerState** ppRasterizerState)
{
    if (ppRasterizerState != nullptr)
        *ppRasterizerState = Handed<ID3D11RasterizerState>(TvnD3D1xDeviceContext::RSGetState());
}

void TvnD3D11DeviceContext::RSGetViewports(UINT* pNumViewports, D3D11_VIEWPORT* pViewports)
{
    // The count pointer is required. The viewport array may be null and is passed through.
    if (pNumViewports != nullptr)
        RSGetViewportsBase(pNumViewports, reinterpret_cast<D3D1x_VIEWPORT*>(pViewports));
}

void TvnD3D11DeviceContext::RSGetScissorRects(UINT* pNumRects, D3D11_RECT* pRects)
{
    if (pNumRects != nullptr)
        RSGetScissorRectsBase(pNumRects, pRects);
}

void TvnD3D11DeviceContext::OMSetBlendState(ID3D11BlendState* pBlendState, const FLOAT BlendFactor[4],
                                            UINT SampleMask)
{
    TvnD3D1xBlendState* state = CoreOf<TvnD3D1xBlendState>(pBlendState);
    // The call is skipped only when a blend factor is given and the state, all four factors and
    // the sample mask match. With a null factor the core is always called.
    if (BlendFactor != nullptr && state == TvnD3D1xDeviceContext::OMGetBlendState(nullptr, nullptr) &&
        std::equal(BlendFactor, BlendFactor + 4, GetBlendFactor()) && SampleMask == GetSampleMask())
        return;
    TvnD3D1xDeviceContext::OMSetBlendState(state, BlendFactor, SampleMask);
}

void TvnD3D11DeviceContext::OMSetDepthStencilState(ID3D11DepthStencilState* pDepthStencilState, UINT StencilRef)
{
    TvnD3D1xDepthStencilState* state = CoreOf<TvnD3D1xDepthStencilState>(pDepthStencilState);
    // Skipped only when both the state and the stencil reference match.
    if (state == TvnD3D1xDeviceContext::OMGetDepthStencilState(nullptr) && StencilRef == GetStencilRef())
        return;
    TvnD3D1xDeviceContext::OMSetDepthStencilState(state, StencilRef);
}

void TvnD3D11DeviceContext::OMSetRenderTargets(UINT NumViews, ID3D11RenderTargetView* const* ppRenderTargetViews,
                                               ID3D11DepthStencilView* pDepthStencilView)
{
    // Passing NumViews as the UAV start slot with zero UAVs makes the combined call unbind every
    // output-merger UAV, provided the targets are accepted and NumViews fits in
    // kUnorderedAccessViews. Slots below the start are cleared first, and the rest by the final
    // sweep.
    OMSetRenderTargetsAndUnorderedAccessViews(NumViews, ppRenderTargetViews, pDepthStencilView, NumViews, 0, nullptr,
                                              nullptr);
}

void TvnD3D11DeviceContext::OMSetRenderTargetsAndUnorderedAccessViews(
    UINT NumRTVs, ID3D11RenderTargetView* const* ppRenderTargetViews, ID3D11DepthStencilView* pDepthStencilView,
    UINT UAVStartSlot, UINT NumUAVs, ID3D11UnorderedAccessView* const* ppUnorderedAccessViews,
    const UINT* pUAVInitialCounts)
{
    // Bounds the render-target slots this call touches. The first cap limit is clamped into
    // 0..kRenderTargets, so a negative value touches no slot and a larger one stops at
    // kRenderTargets.
    const unsigned limit =
        unsigned(std::clamp(GetD3D11Device().GetVodir3DDevice()->GetCapLimits()[0], 0, int(kRenderTargets)));
    // Keeping both sets makes the call a no-op.
    if (NumRTVs == D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL &&
        NumUAVs == D3D11_KEEP_UNORDERED_ACCESS_VIEWS)
        return;
    // A null array stands for null views.
    auto target = [&](UINT j) {
        return ppRenderTargetViews != nullptr ? CoreOf<TvnD3D1xRenderTargetView>(ppRenderTargetViews[j]) : nullptr;
    };
    UINT effective = NumRTVs;
    if (NumRTVs == D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL)
    {
        // Keeping render targets still unbinds any target at or above UAVStartSlot and below
        // limit, so targets cannot share slots with the new UAVs. Lower targets and the depth view
        // stay. effective becomes 0 for the UAV step.
        for (unsigned j = UAVStartSlot; j < limit; ++j)
            if (GetRenderTarget(j) != nullptr)
                OMSetRenderTarget(j, nullptr);
        effective = 0;
    }
    else
    {
        // Too many targets rejects the whole call before any slot changes.
        if (NumRTVs > kRenderTargets)
            return;
        // A non-null view bound in two slots rejects the whole call before any slot changes. For
        // example, {A, null, A} fails and {null, null} passes.
        for (UINT a = 0; a < NumRTVs; ++a)
            for (UINT b = a + 1; b < NumRTVs; ++b)
                if (target(a) != nullptr && target(a) == target(b))
                    return;
        // UAVs starting at slot 0 leave no room for render targets, so every target slot is
        // unbound. A start above 0 keeps the listed targets.
        if (NumUAVs != 0 && NumUAVs != D3D11_KEEP_UNORDERED_ACCESS_VIEWS && UAVStartSlot == 0)
            effective = 0;
        // Slots from effective up to limit are unbound. Slots at or above limit are never touched.
        for (unsigned j = 0; j < limit; ++j)
        {
            TvnD3D1xRenderTargetView* wanted = j < effective ? target(j) : nullptr;
            if (wanted != GetRenderTarget(j))
                OMSetRenderTarget(j, wanted);
        }
        // The depth view is always replaced here, and a null one unbinds it.
        TvnD3D1xDepthStencilView* depth = CoreOf<TvnD3D1xDepthStencilView>(pDepthStencilView);
        if (depth != GetDepthStencilView())
            OMSetDepthStencil(depth);
    }
    // Keeping UAVs still unbinds those in slots below effective, so they do not overlap the new
    // targets. With NumRTVs 2, UAV slots 0 and 1 are cleared and the rest stay.
    if (NumUAVs == D3D11_KEEP_UNORDERED_ACCESS_VIEWS)
    {
        for (unsigned s = 0; s < effective && s < kUnorderedAccessViews; ++s)
            if (GetUAV(kGraphics, s) != nullptr)
                SetUAV(kGraphics, s, nullptr);
        return;
    }
    // The sum is taken in 64 bits so a start near the UINT limit cannot wrap. For example, start
    // 0xFFFFFFFF with 2 views would give 1 in 32 bits.
    if (uint64_t(UAVStartSlot) + NumUAVs > kUnorderedAccessViews)
        return;
    Vodir3DDeviceStLock lock(*this);
    // Bit s stands for UAV slot s. Bits are cleared as slots are handled, so what remains at the
    // end are bound slots this call did not list.
    uint64_t mask = GetUAVMask(kGraphics);
    // Walks the set bits lowest first: ctz gives the index of the lowest set bit, and bits & (bits
    // - 1) drops it. The bits != 0 test keeps ctz off a zero argument. With slots 1, 2 and 4 bound
    // and a start of 3, slots 1 and 2 are cleared here.
    for (uint64_t bits = mask; bits != 0; bits &= bits - 1)
    {
        const unsigned s = unsigned(__builtin_ctzll(bits));
        if (s < UAVStartSlot)
        {
            SetUAV(kGraphics, s, nullptr);
            mask &= ~(uint64_t(1) << s);
        }
    }
    // Listed slots are bound, given their initial counts, and struck from the mask. A null array
    // unbinds them.
    for (UINT i = 0; i < NumUAVs; ++i)
    {
        const unsigned s = UAVStartSlot + i;
        TvnD3D1xUnorderedAccessView* view =
            ppUnorderedAccessViews != nullptr ? CoreOf<TvnD3D1xUnorderedAccessView>(ppUnorderedAccessViews[i])
                                              : nullptr;
        if (view != GetUAV(kGraphics, s))
            SetUAV(kGraphics, s, view);
        SetCounter(view, pUAVInitialCounts, i);
        mask &= ~(uint64_t(1) << s);
    }
    // Clears bound slots past the listed range. Continuing the example with one listed view, slot
    // 3 is set above and slot 4 is cleared here.
    for (uint64_t bits = mask; bits != 0; bits &= bits - 1)
        SetUAV(kGraphics, unsigned(__builtin_ctzll(bits)), nullptr);
}

void TvnD3D11DeviceContext::OMGetRenderTargets(UINT NumViews, ID3D11RenderTargetView** ppRenderTargetViews,
                                               ID3D11DepthStencilView** ppDepthStencilView)
{
    // No UAVs come back, because the UAV array passed on is null.
    OMGetRenderTargetsAndUnorderedAccessViews(NumViews, ppRenderTargetViews, ppDepthStencilView, 0, 0, nullptr);
}

void TvnD3D11DeviceContext::OMGetRenderTargetsAndUnorderedAccessViews(
    UINT NumRTVs, ID3D11RenderTargetView** ppRenderTargetViews, ID3D11DepthStencilView** ppDepthStencilView,
    UINT UAVStartSlot, UINT NumUAVs, ID3D11UnorderedAccessView** ppUnorderedAccessViews)
{
    // A count of 0 or the all-ones keep value writes nothing. Positions past kRenderTargets are
    // filled with null.
    if (ppRenderTargetViews != nullptr && NumRTVs != 0 && NumRTVs != 0xFFFFFFFF)
        for (UINT j = 0; j < NumRTVs; ++j)
            ppRenderTargetViews[j] =
                j < kRenderTargets ? Handed<ID3D11RenderTargetView>(GetRenderTarget(j)) : nullptr;
    if (ppDepthStencilView != nullptr)
        *ppDepthStencilView = Handed<ID3D11DepthStencilView>(GetDepthStencilView());
    if (ppUnorderedAccessViews != nullptr && NumUAVs != 0 && NumUAVs != 0xFFFFFFFF)
        for (UINT i = 0; i < NumUAVs; ++i)
        {
            // Summed in 64 bits, as in the setter, so positions past the end read as null instead
            // of wrapping to low slots.
            const uint64_t s = uint64_t(UAVStartSlot) + i;
            ppUnorderedAccessViews[i] =
                s < kUnorderedAccessViews ? Handed<ID3D11UnorderedAccessView>(GetUAV(kGraphics, unsigned(s))) : nullptr;
        }
}

void TvnD3D11DeviceContext::OMGetBlendState(ID3D11BlendState** ppBlendState, FLOAT BlendFactor[4], UINT* pSampleMask)
{
    // The factor and mask pointers go straight to the core. The state is handed out only when
    // asked for.
    TvnD3D1xBlendState* state = TvnD3D1xDeviceContext::OMGetBlendState(BlendFactor, pSampleMask);
    if (ppBlendState != nullptr)
        *ppBlendState = Handed<ID3D11BlendState>(state);
}

void TvnD3D11DeviceContext::OMGetDepthStencilState(ID3D11DepthStencilState** ppDepthStencilState, UINT* pStencilRef)
{
    TvnD3D1xDepthStencilState* state = TvnD3D1xDeviceContext::OMGetDepthStencilState(pStencilRef);
    if (ppDepthStencilState != nullptr)
        *ppDepthStencilState = Handed<ID3D11DepthStencilState>(state);
}

void TvnD3D11DeviceContext::SOSetTargets(UINT NumBuffers, ID3D11Buffer* const* ppSOTargets, const UINT* pOffsets)
{
    Vodir3DDeviceStLock lock(*this);
    // At most D3D11_SO_BUFFER_SLOT_COUNT buffers are taken; extra ones are dropped. The offsets
    // array is passed on unchanged.
    TvnD3D1xBuffer* buffers[D3D11_SO_BUFFER_SLOT_COUNT] = {};
    const UINT count = std::min(NumBuffers, D3D11_SO_BUFFER_SLOT_COUNT);
    for (UINT i = 0; i < count; ++i)
        buffers[i] = ppSOTargets != nullptr ? BufferOf(ppSOTargets[i]) : nullptr;
    TvnD3D1xDeviceContext::SOSetTargets(count, buffers, pOffsets);
}

void TvnD3D11DeviceContext::SOGetTargets(UINT, ID3D11Buffer**)
{
    // Writes nothing to the caller's array.
    Vodir3DDeviceStLock lock(*this);
}

// Draws and dispatches

void TvnD3D11DeviceContext::Draw(UINT VertexCount, UINT StartVertexLocation)
{
    // Every draw and dispatch below holds the device lock for the whole core call.
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::Draw(VertexCount, StartVertexLocation);
}

void TvnD3D11DeviceContext::DrawIndexed(UINT IndexCount, UINT StartIndexLocation, INT BaseVertexLocation)
{
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::DrawIndexed(IndexCount, StartIndexLocation, BaseVertexLocation);
}

void TvnD3D11DeviceContext::DrawInstanced(UINT VertexCountPerInstance, UINT InstanceCount, UINT StartVertexLocation,
                                          UINT StartInstanceLocation)
{
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::DrawInstanced(VertexCountPerInstance, InstanceCount, StartVertexLocation,
                                         StartInstanceLocation);
}

void TvnD3D11DeviceContext::DrawIndexedInstanced(UINT IndexCountPerInstance, UINT InstanceCount,
                                                 UINT StartIndexLocation, INT BaseVertexLocation,
                                                 UINT StartInstanceLocation)
{
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::DrawIndexedInstanced(IndexCountPerInstance, InstanceCount, StartIndexLocation,
                                                BaseVertexLocation, StartInstanceLocation);
}

void TvnD3D11DeviceContext::DrawAuto()
{
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::DrawAuto();
}

void TvnD3D11DeviceContext::DrawIndexedInstancedIndirect(ID3D11Buffer* pBufferForArgs, UINT Offset)
{
    Vodir3DDeviceStLock lock(*this);
    // A null or unrecognised argument buffer reaches the core as null.
    TvnD3D1xDeviceContext::DrawIndexedInstancedIndirect(BufferOf(pBufferForArgs), Offset);
}

void TvnD3D11DeviceContext::DrawInstancedIndirect(ID3D11Buffer* pBufferForArgs, UINT Offset)
{
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::DrawInstancedIndirect(BufferOf(pBufferForArgs), Offset);
}

void TvnD3D11DeviceContext::Dispatch(UINT X, UINT Y, UINT Z)
{
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::Dispatch(X, Y, Z);
}

void TvnD3D11DeviceContext::DispatchIndirect(ID3D11Buffer* pBufferForArgs, UINT Offset)
{
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::DispatchIndirect(BufferOf(pBufferForArgs), Offset);
}

void TvnD3D11DeviceContext::Begin(ID3D11Asynchronous* pAsync)
{
    // An object that is not a core asynchronous is ignored before the lock is taken. End follows
    // the same rule.
    auto* core = dynamic_cast<TvnD3D1xAsynchronous*>(pAsync);
    if (core == nullptr)
        return;
    Vodir3DDeviceStLock lock(*this);
    core->Begin();
}

void TvnD3D11DeviceContext::End(ID3D11Asynchronous* pAsync)
{
    auto* core = dynamic_cast<TvnD3D1xAsynchronous*>(pAsync);
    if (core == nullptr)
        return;
    Vodir3DDeviceStLock lock(*this);
    core->End();
}

HRESULT TvnD3D11DeviceContext::GetData(ID3D11Asynchronous* pAsync, void* pData, UINT DataSize, UINT GetDataFlags)
{
    auto* core = dynamic_cast<TvnD3D1xAsynchronous*>(pAsync);
    // A null or unrecognised object gives E_FAIL without taking the lock.
    if (core == nullptr)
        return E_FAIL;
    Vodir3DDeviceStLock lock(*this);
    return core->GetData(pData, DataSize, GetDataFlags);
}

void TvnD3D11DeviceContext::SetPredication(ID3D11Predicate* pPredicate, BOOL PredicateValue)
{
    // An object that is not a core predicate reaches the core as null.
    TvnD3D1xDeviceContext::SetPredication(dynamic_cast<TvnD3D1xPredicate*>(pPredicate), PredicateValue);
}

void TvnD3D11DeviceContext::GetPredication(ID3D11Predicate** ppPredicate, BOOL* pPredicateValue)
{
    // Both out pointers are required; with either one missing, neither is written.
    if (ppPredicate == nullptr || pPredicateValue == nullptr)
        return;
    int value = 0;
    // The core fills value, and the predicate facade gets a reference for the caller.
    auto* predicate = dynamic_cast<ID3D11Predicate*>(TvnD3D1xDeviceContext::GetPredication(value));
    if (predicate != nullptr)
        predicate->AddRef();
    *ppPredicate = predicate;
    *pPredicateValue = value;
}

// Resources

HRESULT TvnD3D11DeviceContext::MapRangeCore(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                                            const D3D1x_BOX* box, D3D11_MAPPED_SUBRESOURCE* mapped)
{
    // Map and MapRange both end here. An unrecognised resource or a missing output gives
    // E_INVALIDARG before any lock is taken.
    TvnD3D1xResource* core = ResourceOf(resource);
    if (core == nullptr || mapped == nullptr)
        return E_INVALIDARG;
    // A dynamic resource is written through discard or no-overwrite maps only.
    if (type == D3D11_MAP_WRITE && core->GetUsage() == D3D11_USAGE_DYNAMIC)
        return E_INVALIDARG;
    Vodir3DDeviceStLock lock(*this);
    return core->MapBase(subresource, type, flags, box, mapped);
}

HRESULT TvnD3D11DeviceContext::Map(ID3D11Resource* pResource, UINT Subresource, D3D11_MAP MapType, UINT MapFlags,
                                   D3D11_MAPPED_SUBRESOURCE* pMappedResource)
{
    // Map is MapRange with no box.
    return MapRangeCore(pResource, Subresource, MapType, MapFlags, nullptr, pMappedResource);
}

HRESULT TvnD3D11DeviceContext::MapRange(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                                        const D3D11_BOX* box, D3D11_MAPPED_SUBRESOURCE* mapped)
{
    return MapRangeCore(resource, subresource, type, flags, box, mapped);
}

void TvnD3D11DeviceContext::Unmap(ID3D11Resource* pResource, UINT Subresource)
{
    // Unmapping an unrecognised resource does nothing.
    if (TvnD3D1xResource* core = ResourceOf(pResource))
    {
        Vodir3DDeviceStLock lock(*this);
        core->UnmapBase(Subresource);
    }
}

void TvnD3D11DeviceContext::CopySubresourceRegion(ID3D11Resource* pDstResource, UINT DstSubresource, UINT DstX,
                                                  UINT DstY, UINT DstZ, ID3D11Resource* pSrcResource,
                                                  UINT SrcSubresource, const D3D11_BOX* pSrcBox)
{
    // The plain copy is the flagged copy with flags 0. UpdateSubresource follows the same pattern
    // below.
    CopySubresourceRegion1(pDstResource, DstSubresource, DstX, DstY, DstZ, pSrcResource, SrcSubresource, pSrcBox, 0);
}

void TvnD3D11DeviceContext::CopySubresourceRegion1(ID3D11Resource* pDstResource, UINT DstSubresource, UINT DstX,
                                                   UINT DstY, UINT DstZ, ID3D11Resource* pSrcResource,
                                                   UINT SrcSubresource, const D3D11_BOX* pSrcBox, UINT CopyFlags)
{
    TvnD3D1xResource* dst = ResourceOf(pDstResource);
    TvnD3D1xResource* src = ResourceOf(pSrcResource);
    // A missing or unrecognised end drops the copy silently.
    if (dst == nullptr || src == nullptr)
        return;
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::CopySubresourceRegion(dst, DstSubresource, DstX, DstY, DstZ, src, SrcSubresource, pSrcBox,
                                                 CopyFlags);
}

void TvnD3D11DeviceContext::CopyResource(ID3D11Resource* pDstResource, ID3D11Resource* pSrcResource)
{
    TvnD3D1xResource* dst = ResourceOf(pDstResource);
    TvnD3D1xResource* src = ResourceOf(pSrcResource);
    // Copying a resource onto itself is also dropped.
    if (dst == nullptr || src == nullptr || dst == src)
        return;
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::CopyResource(dst, src);
}

void TvnD3D11DeviceContext::CopyMultipleSubresources(ID3D11Resource* dst, UINT dstFirst, ID3D11Resource* src,
                                                     UINT srcFirst, UINT count)
{
    TvnD3D1xResource* to = ResourceOf(dst);
    TvnD3D1xResource* from = ResourceOf(src);
    if (to == nullptr || from == nullptr)
        return;
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::CopyMultipleSubresources(to, dstFirst, from, srcFirst, count);
}

void TvnD3D11DeviceContext::UpdateSubresource(ID3D11Resource* pDstResource, UINT DstSubresource,
                                              const D3D11_BOX* pDstBox, const void* pSrcData, UINT SrcRowPitch,
                                              UINT SrcDepthPitch)
{
    UpdateSubresource1(pDstResource, DstSubresource, pDstBox, pSrcData, SrcRowPitch, SrcDepthPitch, 0);
}

void TvnD3D11DeviceContext::UpdateSubresource1(ID3D11Resource* pDstResource, UINT DstSubresource,
                                               const D3D11_BOX* pDstBox, const void* pSrcData, UINT SrcRowPitch,
                                               UINT SrcDepthPitch, UINT CopyFlags)
{
    TvnD3D1xResource* dst = ResourceOf(pDstResource);
    if (dst == nullptr)
        return;
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::UpdateSubresource(dst, DstSubresource, pDstBox, pSrcData, SrcRowPitch, SrcDepthPitch,
                                             CopyFlags);
}

void TvnD3D11DeviceContext::CopyStructureCount(ID3D11Buffer* pDstBuffer, UINT DstAlignedByteOffset,
                                               ID3D11UnorderedAccessView* pSrcView)
{
    // Unlike the copies above, nothing is filtered here: the core receives null for a missing or
    // unrecognised buffer or view.
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::CopyStructureCount(BufferOf(pDstBuffer), DstAlignedByteOffset,
                                              CoreOf<TvnD3D1xUnorderedAccessView>(pSrcView));
}

void TvnD3D11DeviceContext::ClearRenderTargetView(ID3D11RenderTargetView* pRenderTargetView,
                                                  const FLOAT ColorRGBA[4])
{
    // Both the view and the colour are required. The clears below likewise need their view, and
    // their values where they take them.
    if (pRenderTargetView == nullptr || ColorRGBA == nullptr)
        return;
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::ClearRenderTargetView(CoreOf<TvnD3D1xRenderTargetView>(pRenderTargetView), ColorRGBA);
}

void TvnD3D11DeviceContext::ClearUnorderedAccessViewUint(ID3D11UnorderedAccessView* pUnorderedAccessView,
                                                         const UINT Values[4])
{
    if (pUnorderedAccessView == nullptr || Values == nullptr)
        return;
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::ClearUnorderedAccessViewUint(CoreOf<TvnD3D1xUnorderedAccessView>(pUnorderedAccessView),
                                                        Values);
}

void TvnD3D11DeviceContext::ClearUnorderedAccessViewFloat(ID3D11UnorderedAccessView* pUnorderedAccessView,
                                                          const FLOAT Values[4])
{
    if (pUnorderedAccessView == nullptr || Values == nullptr)
        return;
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::ClearUnorderedAccessViewFloat(CoreOf<TvnD3D1xUnorderedAccessView>(pUnorderedAccessView),
                                                         Values);
}

void TvnD3D11DeviceContext::ClearDepthStencilView(ID3D11DepthStencilView* pDepthStencilView, UINT ClearFlags,
                                                  FLOAT Depth, UINT8 Stencil)
{
    if (pDepthStencilView == nullptr)
        return;
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::ClearDepthStencilView(CoreOf<TvnD3D1xDepthStencilView>(pDepthStencilView), ClearFlags,
                                                 Depth, Stencil);
}

void TvnD3D11DeviceContext::GenerateMips(ID3D11ShaderResourceView* pShaderResourceView)
{
    if (pShaderResourceView == nullptr)
        return;
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::GenerateMips(CoreOf<TvnD3D1xShaderResourceView>(pShaderResourceView));
}

void TvnD3D11DeviceContext::ResolveSubresource(ID3D11Resource* pDstResource, UINT DstSubresource,
                                               ID3D11Resource* pSrcResource, UINT SrcSubresource, DXGI_FORMAT Format)
{
    TvnD3D1xResource* dst = ResourceOf(pDstResource);
    TvnD3D1xResource* src = ResourceOf(pSrcResource);
    if (dst == nullptr || src == nullptr)
        return;
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::ResolveSubresource(dst, DstSubresource, src, SrcSubresource, Format);
}

void TvnD3D11DeviceContext::DiscardResource(ID3D11Resource*)
{
    // Takes the lock and returns, so no contents are discarded. The two DiscardView variants,
    // ClearView and SwapDeviceContextState below do the same.
    Vodir3DDeviceStLock lock(*this);
}

void TvnD3D11DeviceContext::DiscardView(ID3D11View*)
{
    Vodir3DDeviceStLock lock(*this);
}

void TvnD3D11DeviceContext::DiscardView1(ID3D11View*, const D3D11_RECT*, UINT)
{
    Vodir3DDeviceStLock lock(*this);
}

void TvnD3D11DeviceContext::ClearView(ID3D11View*, const FLOAT[4], const D3D11_RECT*, UINT)
{
    Vodir3DDeviceStLock lock(*this);
}

void TvnD3D11DeviceContext::SwapDeviceContextState(ID3DDeviceContextState*, ID3DDeviceContextState**)
{
    // The previous-state out pointer is not written.
    Vodir3DDeviceStLock lock(*this);
}

// Execution and state

void TvnD3D11DeviceContext::ExecuteCommandList(ID3D11CommandList* pCommandList, BOOL)
{
    TvnD3D11CommandList* list = TvnD3D11CommandList::FromInterface(pCommandList);
    // An unrecognised list is ignored.
    if (list == nullptr)
        return;
    // Every list starts from the default state and leaves it behind.
    Vodir3DDeviceStLock lock(*this);
    // ClearState takes the same lock again while this one is held, so the lock must let its
    // holding thread re-enter.
    ClearState();
    list->Execute(*this);
    ClearState();
}

HRESULT TvnD3D11DeviceContext::FinishCommandList(BOOL, ID3D11CommandList**)
{
    Vodir3DDeviceStLock lock(*this);
    // Always fails on this context, and writes nothing to the out pointer.
    return DXGI_ERROR_INVALID_CALL;
}

void TvnD3D11DeviceContext::ClearState()
{
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::ClearState();
}

void TvnD3D11DeviceContext::Flush()
{
    // Flush flushes every context type, with no event.
    Flush1(D3D11_CONTEXT_TYPE_ALL, nullptr);
}

void TvnD3D11DeviceContext::Flush1(D3D11_CONTEXT_TYPE ContextType, HANDLE hEvent)
{
    {
        // The inner block releases the lock before EndBatch runs.
        Vodir3DDeviceStLock lock(*this);
        TvnD3D1xDeviceContext::Flush(uint32_t(ContextType), hEvent);
    }
    EndBatch();
}

// Direct3D 11.2 to 11.4

HRESULT TvnD3D11DeviceContext::UpdateTileMappings(ID3D11Resource*, UINT, const D3D11_TILED_RESOURCE_COORDINATE*,
                                                  const D3D11_TILE_REGION_SIZE*, ID3D11Buffer*, UINT, const UINT*,
                                                  const UINT*, const UINT*, UINT)
{
    // The tile-mapping calls pass no arguments to the core. CopyTiles, UpdateTiles and
    // TiledResourceBarrier do nothing besides locking.
    Vodir3DDeviceStLock lock(*this);
    return TvnD3D1xDeviceContext::UpdateTileMappings();
}

HRESULT TvnD3D11DeviceContext::CopyTileMappings(ID3D11Resource*, const D3D11_TILED_RESOURCE_COORDINATE*,
                                                ID3D11Resource*, const D3D11_TILED_RESOURCE_COORDINATE*,
                                                const D3D11_TILE_REGION_SIZE*, UINT)
{
    Vodir3DDeviceStLock lock(*this);
    return TvnD3D1xDeviceContext::CopyTileMappings();
}

void TvnD3D11DeviceContext::CopyTiles(ID3D11Resource*, const D3D11_TILED_RESOURCE_COORDINATE*,
                                      const D3D11_TILE_REGION_SIZE*, ID3D11Buffer*, UINT64, UINT)
{
    Vodir3DDeviceStLock lock(*this);
}

void TvnD3D11DeviceContext::UpdateTiles(ID3D11Resource*, const D3D11_TILED_RESOURCE_COORDINATE*,
                                        const D3D11_TILE_REGION_SIZE*, const void*, UINT)
{
    Vodir3DDeviceStLock lock(*this);
}

HRESULT TvnD3D11DeviceContext::ResizeTilePool(ID3D11Buffer*, UINT64)
{
    Vodir3DDeviceStLock lock(*this);
    return TvnD3D1xDeviceContext::ResizeTilePool();
}

void TvnD3D11DeviceContext::TiledResourceBarrier(ID3D11DeviceChild*, ID3D11DeviceChild*)
{
    Vodir3DDeviceStLock lock(*this);
}

void TvnD3D11DeviceContext::SetMarkerInt(LPCWSTR pLabel, INT Data)
{
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::SetMarkerInt(pLabel, Data);
}

void TvnD3D11DeviceContext::BeginEventInt(LPCWSTR pLabel, INT Data)
{
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::BeginEventInt(pLabel, Data);
}

void TvnD3D11DeviceContext::EndEvent()
{
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::EndEvent();
}

void TvnD3D11DeviceContext::SetHardwareProtectionState(BOOL)
{
    // Neither protection call reads or writes the flag.
    Vodir3DDeviceStLock lock(*this);
}

void TvnD3D11DeviceContext::GetHardwareProtectionState(BOOL*)
{
    Vodir3DDeviceStLock lock(*this);
}

// The library's own operations

void TvnD3D11DeviceContext::SetSpecConstant(const std::string& name, Vodir3D::SpecConstantType type,
                                            const void* value)
{
    Vodir3DDeviceStLock lock(*this);
    // Forwards name, type and value to the rendering device under the lock.
    GetD3D11Device().GetVodir3DDevice()->SetSpecConstant(name, type, value);
}

void TvnD3D11DeviceContext::FlushDeferredClears(Vodir3D::Attachment attachment)
{
    Vodir3DDeviceStLock lock(*this);
    // An attachment value of 8 selects the bound depth-stencil view, and values below
    // kRenderTargets select that colour slot. Any other value, or an empty slot, flushes nothing.
    const unsigned which = unsigned(attachment);
    Vodir3DResourceView* view = nullptr;
    if (which == 8 && GetDepthStencilView() != nullptr)
        view = GetDepthStencilView()->GetK3DResourceView();
    else if (which < kRenderTargets && GetRenderTarget(which) != nullptr)
        view = GetRenderTarget(which)->GetK3DResourceView();
    if (view != nullptr)
        view->FlushDeferredClears();
}

void TvnD3D11DeviceContext::SaveState()
{
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::SaveState();
}

void TvnD3D11DeviceContext::RestoreState()
{
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::RestoreState();
}

void TvnD3D11DeviceContext::SetConstantBufferRange(Vodir3D::ShaderType stage, UINT slot, UINT first, UINT count)
{
    // The ShaderType value is used directly as the stage index, with no lock and no range check
    // here.
    TvnD3D1xDeviceContext::SetConstantBufferRange(unsigned(stage), slot, first, count);
}

void TvnD3D11DeviceContext::ResetDiscardInstances(ID3D11Resource* resource)
{
    // Runs without the lock. An unrecognised resource is ignored.
    if (TvnD3D1xResource* core = ResourceOf(resource))
        core->ResetDiscardInstances();
}

void TvnD3D11DeviceContext::GetFrameStatistics(FrameStatistics* statistics)
{
    if (statistics == nullptr)
        return;
    Vodir3DDeviceStLock lock(*this);
    // Only the GPU frame time is filled in, narrowed to float.
    statistics->gpuFrameTime = float(GetD3D11Device().GetVodir3DDevice()->GetGPUFrameTime());
}

void TvnD3D11DeviceContext::OMSetDepthBounds(float minimum, float maximum)
{
    TvnD3D1xDeviceContext::OMSetDepthBounds(minimum, maximum);
}

void TvnD3D11DeviceContext::SetMarkerInt(const char* name, int data)
{
    // The narrow-string marker overloads take the lock, like their wide-string counterparts above.
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::SetMarkerInt(name, data);
}

void TvnD3D11DeviceContext::BeginEventInt(const char* name, int data)
{
    Vodir3DDeviceStLock lock(*this);
    TvnD3D1xDeviceContext::BeginEventInt(name, data);
}
