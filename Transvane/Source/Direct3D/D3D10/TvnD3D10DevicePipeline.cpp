// The pipeline half of the Direct3D 10 device: every method turns the interfaces into their cores and drives
// the device's context core under the thread ownership.
#include "Direct3D/D3D10/TvnD3D10Device.h"

#include "Direct3D/D3D10/TvnD3D10Buffer.h"
#include "Direct3D/D3D10/TvnD3D10Query.h"
#include "Direct3D/D3D10/TvnD3D10Shader.h"
#include "Direct3D/D3D10/TvnD3D10State.h"
#include "Direct3D/D3D10/TvnD3D10View.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"

#include <algorithm>
#include <cstdint>

namespace
{
using Context = TvnD3D1xDeviceContext;

// The stage indices handed to the context. The stage macro passes each one to a single stage
// family, so stages 1 and 2 are never touched from these methods.
constexpr unsigned kVS = 0, kGS = 3, kPS = 4;

// StartSlot + Count <= limit without 32-bit overflow, and something to do.
bool InRange(UINT start, UINT count, UINT limit)
{
    // Widening to 64 bits stops a wrap: StartSlot 0xFFFFFFFF with count 2 would sum to 1 in 32
    // bits and pass, but here it sums to 4294967297 and fails. With limit 16, start 14 with count
    // 2 passes and start 14 with count 3 fails. Count 0 always fails, so empty calls do nothing.
    return count > 0 && uint64_t(start) + count <= limit;
}

// The core behind a facade interface; null maps to null.
template <typename Core, typename Interface> Core* CoreOf(Interface* object)
{
    // A cross-cast from the COM interface to the core base, which works because each facade
    // derives from both. An object of any other class yields null, so a foreign interface is
    // treated like a null binding.
    return object != nullptr ? dynamic_cast<Core*>(object) : nullptr;
}

// The facade of a core, with a reference added for the caller; null maps to null.
template <typename Interface, typename Core> Interface* Handed(Core* core)
{
    // The reverse cross-cast, from a bound core to its facade interface. It adds one reference,
    // which the caller owns and must release. A core without such a facade gives null.
    Interface* object = core != nullptr ? dynamic_cast<Interface*>(core) : nullptr;
    if (object != nullptr)
        object->AddRef();
    return object;
}

// Shorthand used wherever a buffer interface must become a buffer core.
TvnD3D1xBuffer* BufferOf(ID3D10Buffer* buffer)
{
    return CoreOf<TvnD3D1xBuffer>(buffer);
}
} // namespace

// Binding tables

void TvnD3D10Device::SetStageConstantBuffers(unsigned stage, UINT start, UINT count,
                                             ID3D10Buffer* const* buffers)
{
    // The ownership guard lives until the end of the function, so the context is read and written
    // only while this thread holds the device.
    Ownership ownership(*this);
    // A zero result from the context's own validator ends the call with no slot changed.
    if (Context::ValidateSetConstantBuffersParams(start, count, nullptr, nullptr) == 0)
        return;
    // Sized to the context's maximum and zeroed. The loop below fills only count entries, relying
    // on the validator having bounded count to this size.
    TvnD3D1xBuffer* cores[Context::kConstantBuffers] = {};
    // A null array unbinds every slot in the range.
    for (UINT i = 0; i < count; ++i)
        cores[i] = buffers != nullptr ? BufferOf(buffers[i]) : nullptr;
    // All count slots go to the context in one call, with none of the per-slot comparison the
    // other stage tables make.
    Context().SetConstantBuffers(stage, start, count, cores, nullptr, nullptr);
}

void TvnD3D10Device::GetStageConstantBuffers(unsigned stage, UINT start, UINT count, ID3D10Buffer** buffers)
{
    Ownership ownership(*this);
    // Nothing is written when the out array is null or the range fails, which includes a
    // NumBuffers of zero.
    if (buffers == nullptr || !InRange(start, count, Context::kConstantBuffers))
        return;
    for (UINT i = 0; i < count; ++i)
        buffers[i] = Handed<ID3D10Buffer>(Context().GetConstantBuffer(stage, start + i));
}

void TvnD3D10Device::SetStageResources(unsigned stage, UINT start, UINT count,
                                       ID3D10ShaderResourceView* const* views)
{
    Ownership ownership(*this);
    // A range outside the context's resource slots is ignored as a whole, not clipped.
    if (!InRange(start, count, Context::kResources))
        return;
    for (UINT i = 0; i < count; ++i)
    {
        TvnD3D1xShaderResourceView* view =
            views != nullptr ? CoreOf<TvnD3D1xShaderResourceView>(views[i]) : nullptr;
        // Reads the bound view first and calls SetSRV only on a change, so rebinding the same view
        // leaves the context untouched. A null array unbinds each slot in the range.
        if (view != Context().GetSRV(stage, start + i))
            Context().SetSRV(stage, start + i, view);
    }
}

void TvnD3D10Device::GetStageResources(unsigned stage, UINT start, UINT count,
                                       ID3D10ShaderResourceView** views)
{
    Ownership ownership(*this);
    if (views == nullptr || !InRange(start, count, Context::kResources))
        return;
    // Each entry gets its own reference, and empty slots get null.
    for (UINT i = 0; i < count; ++i)
        views[i] = Handed<ID3D10ShaderResourceView>(Context().GetSRV(stage, start + i));
}

void TvnD3D10Device::SetStageSamplers(unsigned stage, UINT start, UINT count,
                                      ID3D10SamplerState* const* samplers)
{
    Ownership ownership(*this);
    // The same rule as the resource table, checked against the sampler slot count.
    if (!InRange(start, count, Context::kSamplers))
        return;
    for (UINT i = 0; i < count; ++i)
    {
        TvnD3D1xSamplerState* sampler =
            samplers != nullptr ? CoreOf<TvnD3D1xSamplerState>(samplers[i]) : nullptr;
        // Only a changed sampler reaches the context.
        if (sampler != Context().GetSampler(stage, start + i))
            Context().SetSampler(stage, start + i, sampler);
    }
}

void TvnD3D10Device::GetStageSamplers(unsigned stage, UINT start, UINT count, ID3D10SamplerState** samplers)
{
    Ownership ownership(*this);
    if (samplers == nullptr || !InRange(start, count, Context::kSamplers))
        return;
    for (UINT i = 0; i < count; ++i)
        samplers[i] = Handed<ID3D10SamplerState>(Context().GetSampler(stage, start + i));
}

template <typename Interface> void TvnD3D10Device::SetStageShader(unsigned stage, Interface* shader)
{
    Ownership ownership(*this);
    // A null shader, or one with no shader core behind it, becomes null and unbinds the stage.
    TvnD3D1xShader* core = CoreOf<TvnD3D1xShader>(shader);
    // Rebinding the shader that is already bound is skipped.
    if (core != Context().GetShader(stage))
        Context().SetShader(stage, core);
}

template <typename Interface> void TvnD3D10Device::GetStageShader(unsigned stage, Interface** out)
{
    Ownership ownership(*this);
    // The shader handed out carries a reference the caller must release.
    if (out != nullptr)
        *out = Handed<Interface>(Context().GetShader(stage));
}

// Expands to all eight shader, constant buffer, resource and sampler methods of one stage, each
// passing its Stage value to the matching helper.
#define TVN_D3D10_STAGE_DEFINITIONS(Prefix, ShaderInterface, Stage)                                          \
    void TvnD3D10Device::Prefix##SetShader(ShaderInterface* pShader)                                         \
    {                                                                                                        \
        SetStageShader(Stage, pShader);                                                                      \
    }                                                                                                        \
    void TvnD3D10Device::Prefix##GetShader(ShaderInterface** ppShader)                                       \
    {                                                                                                        \
        GetStageShader(Stage, ppShader);                                                                     \
    }                                                                                                        \
    void TvnD3D10Device::Prefix##SetConstantBuffers(UINT StartSlot, UINT NumBuffers,                         \
                                                    ID3D10Buffer* const* ppConstantBuffers)                  \
    {                                                                                                        \
        SetStageConstantBuffers(Stage, StartSlot, NumBuffers, ppConstantBuffers);                            \
    }                                                                                                        \
    void TvnD3D10Device::Prefix##GetConstantBuffers(UINT StartSlot, UINT NumBuffers,                         \
                                                    ID3D10Buffer** ppConstantBuffers)                        \
    {                                                                                                        \
        GetStageConstantBuffers(Stage, StartSlot, NumBuffers, ppConstantBuffers);                            \
    }                                                                                                        \
    void TvnD3D10Device::Prefix##SetShaderResources(UINT StartSlot, UINT NumViews,                           \
                                                    ID3D10ShaderResourceView* const* ppViews)                \
    {                                                                                                        \
        SetStageResources(Stage, StartSlot, NumViews, ppViews);                                              \
    }                                                                                                        \
    void TvnD3D10Device::Prefix##GetShaderResources(UINT StartSlot, UINT NumViews,                           \
                                                    ID3D10ShaderResourceView** ppViews)                      \
    {                                                                                                        \
        GetStageResources(Stage, StartSlot, NumViews, ppViews);                                              \
    }                                                                                                        \
    void TvnD3D10Device::Prefix##SetSamplers(UINT StartSlot, UINT NumSamplers,                               \
                                             ID3D10SamplerState* const* ppSamplers)                          \
    {                                                                                                        \
        SetStageSamplers(Stage, StartSlot, NumSamplers, ppSamplers);                                         \
    }                                                                                                        \
    void TvnD3D10Device::Prefix##GetSamplers(UINT StartSlot, UINT NumSamplers,                               \
                                             ID3D10SamplerState** ppSamplers)                                \
    {                                                                                                        \
        GetStageSamplers(Stage, StartSlot, NumSamplers, ppSamplers);                                         \
    }
// Three expansions cover VS, GS and PS. The macro is undefined right after them, so it serves only
// these definitions.
TVN_D3D10_STAGE_DEFINITIONS(VS, ID3D10VertexShader, kVS)
TVN_D3D10_STAGE_DEFINITIONS(GS, ID3D10GeometryShader, kGS)
TVN_D3D10_STAGE_DEFINITIONS(PS, ID3D10PixelShader, kPS)
#undef TVN_D3D10_STAGE_DEFINITIONS

// Input assembler

void TvnD3D10Device::IASetInputLayout(ID3D10InputLayout* pInputLayout)
{
    Ownership ownership(*this);
    // Has no redundancy check, so every call reaches the context; a null or foreign layout binds
    // null.
    Context().IASetInputLayout(CoreOf<TvnD3D1xInputLayout>(pInputLayout));
}

void TvnD3D10Device::IASetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D10Buffer* const* ppVertexBuffers,
                                        const UINT* pStrides, const UINT* pOffsets)
{
    Ownership ownership(*this);
    // The whole call is dropped when StartSlot plus NumBuffers passes kVertexBufferSlots; the
    // range is not clipped at the last slot.
    if (!InRange(StartSlot, NumBuffers, kVertexBufferSlots))
        return;
    for (UINT i = 0; i < NumBuffers; ++i)
    {
        const unsigned slot = StartSlot + i;
        TvnD3D1xBuffer* buffer = ppVertexBuffers != nullptr ? BufferOf(ppVertexBuffers[i]) : nullptr;
        const UINT stride = pStrides != nullptr ? pStrides[i] : 0;
        const UINT offset = pOffsets != nullptr ? pOffsets[i] : 0;
        // A slot is rewritten if any of buffer, stride or offset changed. For example, binding the
        // same buffer at slot 0 with stride 32 instead of 16 still calls IASetVertexBuffer.
        if (buffer != Context().GetVertexBuffer(slot) || stride != Context().GetVertexStride(slot) ||
            offset != Context().GetVertexOffset(slot))
            Context().IASetVertexBuffer(slot, buffer, stride, offset);
    }
}

void TvnD3D10Device::IASetIndexBuffer(ID3D10Buffer* pIndexBuffer, DXGI_FORMAT Format, UINT Offset)
{
    Ownership ownership(*this);
    // Forwards format and offset as given, with no redundancy check.
    Context().IASetIndexBuffer(BufferOf(pIndexBuffer), Format, Offset);
}

void TvnD3D10Device::IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY Topology)
{
    Ownership ownership(*this);
    Context().IASetPrimitiveTopology(Topology);
}

void TvnD3D10Device::IAGetInputLayout(ID3D10InputLayout** ppInputLayout)
{
    Ownership ownership(*this);
    // The layout handed out carries a reference.
    if (ppInputLayout != nullptr)
        *ppInputLayout = Handed<ID3D10InputLayout>(Context().GetInputLayout());
}

// StartSlot is unnamed because it has no effect: the loop always starts at index 0 of the caller's
// arrays.
void TvnD3D10Device::IAGetVertexBuffers(UINT, UINT NumBuffers, ID3D10Buffer** ppVertexBuffers, UINT* pStrides,
                                        UINT* pOffsets)
{
    // Nothing is reported back, but the caller's out-pointers never keep stale values.
    const UINT count = std::min<UINT>(NumBuffers, kVertexBufferSlots);
    for (UINT i = 0; i < count; ++i)
    {
        if (ppVertexBuffers != nullptr)
            ppVertexBuffers[i] = nullptr;
        if (pStrides != nullptr)
            pStrides[i] = 0;
        if (pOffsets != nullptr)
            pOffsets[i] = 0;
    }
}

void TvnD3D10Device::IAGetIndexBuffer(ID3D10Buffer** pIndexBuffer, DXGI_FORMAT* Format, UINT* Offset)
{
    // Takes no ownership because nothing from the context is read.
    if (pIndexBuffer != nullptr)
        *pIndexBuffer = nullptr;
    if (Format != nullptr)
        *Format = DXGI_FORMAT_UNKNOWN;
    if (Offset != nullptr)
        *Offset = 0;
}

void TvnD3D10Device::SOGetTargets(UINT NumBuffers, ID3D10Buffer** ppSOTargets, UINT* pOffsets)
{
    // No stream output: every target is empty.
    const UINT count = std::min<UINT>(NumBuffers, 4);
    // Clamps to four entries, so with a larger NumBuffers the later entries are left untouched.
    for (UINT i = 0; i < count; ++i)
    {
        if (ppSOTargets != nullptr)
            ppSOTargets[i] = nullptr;
        if (pOffsets != nullptr)
            pOffsets[i] = 0;
    }
}

// Rasteriser

void TvnD3D10Device::RSSetState(ID3D10RasterizerState* pRasterizerState)
{
    Ownership ownership(*this);
    TvnD3D1xRasterizerState* state = CoreOf<TvnD3D1xRasterizerState>(pRasterizerState);
    // Only a changed rasterizer state reaches the context.
    if (state != Context().RSGetState())
        Context().RSSetState(state);
}

void TvnD3D10Device::RSGetState(ID3D10RasterizerState** ppRasterizerState)
{
    Ownership ownership(*this);
    if (ppRasterizerState != nullptr)
        *ppRasterizerState = Handed<ID3D10RasterizerState>(Context().RSGetState());
}

void TvnD3D10Device::RSSetViewports(UINT NumViewports, const D3D10_VIEWPORT* pViewports)
{
    Ownership ownership(*this);
    // A null array drops the call even when NumViewports is zero, so this path cannot clear the
    // viewports.
    if (pViewports == nullptr)
        return;
    // Zeroed, so the slots past the converted count hold all-zero viewports when the array is
    // handed on.
    D3D1x_VIEWPORT converted[Context::kViewports] = {};
    const UINT count = std::min<UINT>(NumViewports, Context::kViewports);
    // The integer fields become floats, for example TopLeftX 10 and Width 640 become 10.0f and
    // 640.0f. The depths are already floats and copy straight across.
    for (UINT i = 0; i < count; ++i)
        converted[i] = {float(pViewports[i].TopLeftX), float(pViewports[i].TopLeftY),
                        float(pViewports[i].Width),    float(pViewports[i].Height),
                        pViewports[i].MinDepth,        pViewports[i].MaxDepth};
    // The core ignores a call with more viewports than it holds.
    Context().RSSetViewportsBase(NumViewports, converted);
}

void TvnD3D10Device::RSGetViewports(UINT* NumViewports, D3D10_VIEWPORT* pViewports)
{
    Ownership ownership(*this);
    if (NumViewports == nullptr)
        return;
    // The number of viewports the context holds; this is what the caller gets back in
    // *NumViewports.
    const UINT bound = Context().GetViewportCount();
    if (pViewports != nullptr)
    {
        // Example: *NumViewports of 2 with 5 bound writes two viewports and returns 5. With
        // pViewports null, only the count is returned.
        const UINT count = std::min(*NumViewports, bound);
        for (UINT i = 0; i < count; ++i)
        {
            const D3D1x_VIEWPORT& v = Context().GetViewport(i);
            // The float-to-integer conversion truncates toward zero, so a stored TopLeftX of 10.7
            // comes back as 10.
            pViewports[i] = {INT(v.TopLeftX), INT(v.TopLeftY), UINT(v.Width),
                             UINT(v.Height),  v.MinDepth,      v.MaxDepth};
        }
    }
    *NumViewports = bound;
}

void TvnD3D10Device::RSSetScissorRects(UINT NumRects, const D3D10_RECT* pRects)
{
    Ownership ownership(*this);
    // The rectangles go to the context as given, without conversion and without a redundancy
    // check.
    Context().RSSetScissorRectsBase(NumRects, pRects);
}

void TvnD3D10Device::RSGetScissorRects(UINT* NumRects, D3D10_RECT* pRects)
{
    Ownership ownership(*this);
    // A null count pointer returns at once; otherwise the count and rectangle pointers go straight
    // to the context.
    if (NumRects != nullptr)
        Context().RSGetScissorRectsBase(NumRects, pRects);
}

// Output merger

void TvnD3D10Device::OMSetRenderTargets(UINT NumViews, ID3D10RenderTargetView* const* ppRenderTargetViews,
                                        ID3D10DepthStencilView* pDepthStencilView)
{
    Ownership ownership(*this);
    // Each of the context's render target slots is written on every call, with no redundancy
    // check.
    for (unsigned slot = 0; slot < Context::kRenderTargets; ++slot)
    {
        // Slots at or past NumViews get null, so binding one view after binding two unbinds slot
        // 1.
        TvnD3D1xRenderTargetView* view = slot < NumViews && ppRenderTargetViews != nullptr
                                             ? CoreOf<TvnD3D1xRenderTargetView>(ppRenderTargetViews[slot])
                                             : nullptr;
        Context().OMSetRenderTarget(slot, view);
    }
    // The depth-stencil view is always replaced, and a null pointer unbinds it.
    Context().OMSetDepthStencil(CoreOf<TvnD3D1xDepthStencilView>(pDepthStencilView));
}

void TvnD3D10Device::OMGetRenderTargets(UINT NumViews, ID3D10RenderTargetView** ppRenderTargetViews,
                                        ID3D10DepthStencilView** ppDepthStencilView)
{
    Ownership ownership(*this);
    // Views asked for without room for them: nothing is written at all.
    if (ppRenderTargetViews == nullptr && NumViews > 0)
        return;
    // Entries at index kRenderTargets and beyond are filled with null, so a NumViews larger than
    // the context's slot count still writes every entry.
    if (ppRenderTargetViews != nullptr)
        for (UINT i = 0; i < NumViews; ++i)
            ppRenderTargetViews[i] = i < Context::kRenderTargets
                                         ? Handed<ID3D10RenderTargetView>(Context().GetRenderTarget(i))
                                         : nullptr;
    // The depth-stencil view is handed back with a reference whenever its out-pointer is given,
    // independent of the views array.
    if (ppDepthStencilView != nullptr)
        *ppDepthStencilView = Handed<ID3D10DepthStencilView>(Context().GetDepthStencilView());
}

void TvnD3D10Device::OMSetBlendState(ID3D10BlendState* pBlendState, const FLOAT BlendFactor[4],
                                     UINT SampleMask)
{
    Ownership ownership(*this);
    TvnD3D1xBlendState* state = CoreOf<TvnD3D1xBlendState>(pBlendState);
    // OMGetBlendState with null out-pointers is used here only for the bound core it returns. The
    // call is skipped when the state, all four factors and the mask match; a null BlendFactor
    // never takes this shortcut.
    if (BlendFactor != nullptr && state == Context().OMGetBlendState(nullptr, nullptr) &&
        std::equal(BlendFactor, BlendFactor + 4, Context().GetBlendFactor()) &&
        SampleMask == Context().GetSampleMask())
        return;
    Context().OMSetBlendState(state, BlendFactor, SampleMask);
}

void TvnD3D10Device::OMGetBlendState(ID3D10BlendState** ppBlendState, FLOAT BlendFactor[4], UINT* pSampleMask)
{
    Ownership ownership(*this);
    // The caller's BlendFactor and mask pointers are passed straight to the context with the
    // request. The state is handed out only when it is asked for.
    TvnD3D1xBlendState* state = Context().OMGetBlendState(BlendFactor, pSampleMask);
    if (ppBlendState != nullptr)
        *ppBlendState = Handed<ID3D10BlendState>(state);
}

void TvnD3D10Device::OMSetDepthStencilState(ID3D10DepthStencilState* pDepthStencilState, UINT StencilRef)
{
    Ownership ownership(*this);
    TvnD3D1xDepthStencilState* state = CoreOf<TvnD3D1xDepthStencilState>(pDepthStencilState);
    // Skipped only when both the state and StencilRef are unchanged.
    if (state == Context().OMGetDepthStencilState(nullptr) && StencilRef == Context().GetStencilRef())
        return;
    Context().OMSetDepthStencilState(state, StencilRef);
}

void TvnD3D10Device::OMGetDepthStencilState(ID3D10DepthStencilState** ppDepthStencilState, UINT* pStencilRef)
{
    Ownership ownership(*this);
    // The caller's StencilRef pointer is passed straight to the context with the request.
    TvnD3D1xDepthStencilState* state = Context().OMGetDepthStencilState(pStencilRef);
    if (ppDepthStencilState != nullptr)
        *ppDepthStencilState = Handed<ID3D10DepthStencilState>(state);
}

// Predication

void TvnD3D10Device::SetPredication(ID3D10Predicate* pPredicate, BOOL PredicateValue)
{
    Ownership ownership(*this);
    // A null or foreign predicate reaches the context as null.
    Context().SetPredication(CoreOf<TvnD3D1xPredicate>(pPredicate), PredicateValue);
}

void TvnD3D10Device::GetPredication(ID3D10Predicate** ppPredicate, BOOL* pPredicateValue)
{
    Ownership ownership(*this);
    // Both outputs are required; if either is missing, nothing is written.
    if (ppPredicate == nullptr || pPredicateValue == nullptr)
        return;
    // The context reports the value through an int, which is copied into the caller's BOOL
    // afterwards.
    int value = 0;
    *ppPredicate = Handed<ID3D10Predicate>(Context().GetPredication(value));
    *pPredicateValue = value;
}

// Draws

void TvnD3D10Device::Draw(UINT VertexCount, UINT StartVertexLocation)
{
    Ownership ownership(*this);
    // Draw calls forward their arguments unchanged, and any checking of counts and bound state is
    // left to the context.
    Context().Draw(VertexCount, StartVertexLocation);
}

void TvnD3D10Device::DrawIndexed(UINT IndexCount, UINT StartIndexLocation, INT BaseVertexLocation)
{
    Ownership ownership(*this);
    Context().DrawIndexed(IndexCount, StartIndexLocation, BaseVertexLocation);
}

void TvnD3D10Device::DrawInstanced(UINT VertexCountPerInstance, UINT InstanceCount, UINT StartVertexLocation,
                                   UINT StartInstanceLocation)
{
    Ownership ownership(*this);
    Context().DrawInstanced(VertexCountPerInstance, InstanceCount, StartVertexLocation,
                            StartInstanceLocation);
}

void TvnD3D10Device::DrawIndexedInstanced(UINT IndexCountPerInstance, UINT InstanceCount,
                                          UINT StartIndexLocation, INT BaseVertexLocation,
                                          UINT StartInstanceLocation)
{
    Ownership ownership(*this);
    Context().DrawIndexedInstanced(IndexCountPerInstance, InstanceCount, StartIndexLocation,
                                   BaseVertexLocation, StartInstanceLocation);
}

void TvnD3D10Device::DrawAuto()
{
    Ownership ownership(*this);
    Context().DrawAuto();
}

// Copies and clears

void TvnD3D10Device::CopySubresourceRegion(ID3D10Resource* pDstResource, UINT DstSubresource, UINT DstX,
                                           UINT DstY, UINT DstZ, ID3D10Resource* pSrcResource,
                                           UINT SrcSubresource, const D3D10_BOX* pSrcBox)
{
    Ownership ownership(*this);
    // A resource whose core cannot be found, including a null one, ends the copy before the
    // context sees it.
    TvnD3D1xResource* dst = TvnD3D10GetResourceCore(pDstResource);
    TvnD3D1xResource* src = TvnD3D10GetResourceCore(pSrcResource);
    if (dst == nullptr || src == nullptr)
        return;
    // D3D10_BOX and D3D11_BOX have the same six UINT fields in the same order, so the box is
    // passed by reinterpretation and a null box stays null.
    Context().CopySubresourceRegion(dst, DstSubresource, DstX, DstY, DstZ, src, SrcSubresource,
                                    reinterpret_cast<const D3D11_BOX*>(pSrcBox), 0);
}

void TvnD3D10Device::CopyResource(ID3D10Resource* pDstResource, ID3D10Resource* pSrcResource)
{
    Ownership ownership(*this);
    TvnD3D1xResource* dst = TvnD3D10GetResourceCore(pDstResource);
    TvnD3D1xResource* src = TvnD3D10GetResourceCore(pSrcResource);
    if (dst != nullptr && src != nullptr)
        Context().CopyResource(dst, src);
}

void TvnD3D10Device::UpdateSubresource(ID3D10Resource* pDstResource, UINT DstSubresource,
                                       const D3D10_BOX* pDstBox, const void* pSrcData, UINT SrcRowPitch,
                                       UINT SrcDepthPitch)
{
    Ownership ownership(*this);
    // Only the destination is checked here; pSrcData and the pitches go to the context as given.
    if (TvnD3D1xResource* dst = TvnD3D10GetResourceCore(pDstResource))
        Context().UpdateSubresource(dst, DstSubresource, reinterpret_cast<const D3D11_BOX*>(pDstBox),
                                    pSrcData, SrcRowPitch, SrcDepthPitch, 0);
}

void TvnD3D10Device::ResolveSubresource(ID3D10Resource* pDstResource, UINT DstSubresource,
                                        ID3D10Resource* pSrcResource, UINT SrcSubresource, DXGI_FORMAT Format)
{
    Ownership ownership(*this);
    TvnD3D1xResource* dst = TvnD3D10GetResourceCore(pDstResource);
    TvnD3D1xResource* src = TvnD3D10GetResourceCore(pSrcResource);
    // Both resources must have cores, or nothing happens.
    if (dst != nullptr && src != nullptr)
        Context().ResolveSubresource(dst, DstSubresource, src, SrcSubresource, Format);
}

void TvnD3D10Device::ClearRenderTargetView(ID3D10RenderTargetView* pRenderTargetView,
                                           const FLOAT ColorRGBA[4])
{
    Ownership ownership(*this);
    // A null view or a null colour drops the clear.
    if (pRenderTargetView != nullptr && ColorRGBA != nullptr)
        Context().ClearRenderTargetView(CoreOf<TvnD3D1xRenderTargetView>(pRenderTargetView), ColorRGBA);
}

void TvnD3D10Device::ClearDepthStencilView(ID3D10DepthStencilView* pDepthStencilView, UINT ClearFlags,
                                           FLOAT Depth, UINT8 Stencil)
{
    Ownership ownership(*this);
    // Only a null view is checked; ClearFlags, Depth and Stencil pass through unchanged.
    if (pDepthStencilView != nullptr)
        Context().ClearDepthStencilView(CoreOf<TvnD3D1xDepthStencilView>(pDepthStencilView), ClearFlags,
                                        Depth, Stencil);
}

void TvnD3D10Device::GenerateMips(ID3D10ShaderResourceView* pShaderResourceView)
{
    Ownership ownership(*this);
    // A null view is ignored rather than passed on.
    if (pShaderResourceView != nullptr)
        Context().GenerateMips(CoreOf<TvnD3D1xShaderResourceView>(pShaderResourceView));
}

// Lifecycle

void TvnD3D10Device::ClearState()
{
    Ownership ownership(*this);
    Context().ClearState();
}

void TvnD3D10Device::Flush()
{
    {
        // The inner block ends the guard's life before EndBatch, so ending the batch runs outside
        // the device's thread ownership.
        Ownership ownership(*this);
        Context().Flush(0, nullptr);
    }
    // Runs after the guard is destroyed, unlike every other context call made by the pipeline
    // methods that take the ownership.
    Context().EndBatch();
}
