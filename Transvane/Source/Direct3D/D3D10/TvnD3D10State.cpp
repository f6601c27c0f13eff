/*
 * Converts the Direct3D 10 blend, depth-stencil, rasterizer and sampler descriptions into the
 * unified records, and converts them back for GetDesc. Each Create builds a unified record and
 * asks the device's matching cache for an object. Equal records therefore yield one shared object.
 * GetDesc reads the stored unified record and copies out the Direct3D 10 fields, often as raw
 * bytes where the size checks below show the layouts agree.
 */
#include "Direct3D/D3D10/TvnD3D10State.h"

#include "Direct3D/D3D1x/TvnD3D1x.h"

#include <cstring>

// These sizes are what the raw byte copies in the Create and GetDesc methods below rely on.
static_assert(sizeof(D3D10_SAMPLER_DESC) == sizeof(D3D1x_SAMPLER_DESC));
static_assert(sizeof(D3D10_DEPTH_STENCIL_DESC) == sizeof(D3D11_DEPTH_STENCIL_DESC));
static_assert(sizeof(D3D10_RASTERIZER_DESC) == sizeof(D3D11_RASTERIZER_DESC));

namespace
{
D3D1x_RENDER_TARGET_BLEND_DESC TargetEntry(BOOL enable, D3D10_BLEND src, D3D10_BLEND dst, D3D10_BLEND_OP op,
                                           D3D10_BLEND srcAlpha, D3D10_BLEND dstAlpha, D3D10_BLEND_OP opAlpha,
                                           UINT8 mask)
{
    D3D1x_RENDER_TARGET_BLEND_DESC entry;
    // The zeroing gives every field not set below a zero value, so equal inputs produce byte-equal
    // entries.
    std::memset(&entry, 0, sizeof(entry));
    entry.BlendEnable = enable;
    // The casts keep the numeric values, since the Direct3D 10 and 11 blend enumerations share
    // them.
    entry.SrcBlend = D3D11_BLEND(src);
    entry.DestBlend = D3D11_BLEND(dst);
    entry.BlendOp = D3D11_BLEND_OP(op);
    entry.SrcBlendAlpha = D3D11_BLEND(srcAlpha);
    entry.DestBlendAlpha = D3D11_BLEND(dstAlpha);
    entry.BlendOpAlpha = D3D11_BLEND_OP(opAlpha);
    entry.RenderTargetWriteMask = mask;
    return entry;
}
} // namespace

D3D1x_BLEND_DESC TvnD3D10BlendState::ConvertDesc(const D3D10_BLEND_DESC& desc)
{
    D3D1x_BLEND_DESC out;
    std::memset(&out, 0, sizeof(out));
    out.AlphaToCoverageEnable = desc.AlphaToCoverageEnable;
    // Enables and masks are per target; the factors are shared.
    out.IndependentBlendEnable = TRUE;
    // Every target gets the same factors, with its own enable and write mask.
    for (unsigned i = 0; i < 8; ++i)
        out.RenderTarget[i] =
            TargetEntry(desc.BlendEnable[i], desc.SrcBlend, desc.DestBlend, desc.BlendOp, desc.SrcBlendAlpha,
                        desc.DestBlendAlpha, desc.BlendOpAlpha, desc.RenderTargetWriteMask[i]);
    return out;
}

D3D1x_BLEND_DESC TvnD3D10BlendState::ConvertDesc(const D3D10_BLEND_DESC1& desc)
{
    D3D1x_BLEND_DESC out;
    std::memset(&out, 0, sizeof(out));
    out.AlphaToCoverageEnable = desc.AlphaToCoverageEnable;
    out.IndependentBlendEnable = desc.IndependentBlendEnable;
    for (unsigned i = 0; i < 8; ++i)
    {
        const D3D10_RENDER_TARGET_BLEND_DESC1& source =
            desc.RenderTarget[desc.IndependentBlendEnable != 0 ? i : 0];
        out.RenderTarget[i] = TargetEntry(source.BlendEnable, source.SrcBlend, source.DestBlend,
                                          source.BlendOp, source.SrcBlendAlpha, source.DestBlendAlpha,
                                          source.BlendOpAlpha, source.RenderTargetWriteMask);
    }
    return out;
}

TvnD3D10BlendState* TvnD3D10BlendState::Create(TvnD3D1xDevice& device, const D3D10_BLEND_DESC& desc)
{
    bool found = false;
    // found is filled by the cache but not read here. Only the rasterizer path passes a limit as
    // the last argument.
    return device.GetBlendStateCache().Get<TvnD3D10BlendState>(device, ConvertDesc(desc), found, 0);
}

TvnD3D10BlendState* TvnD3D10BlendState::Create(TvnD3D1xDevice& device, const D3D10_BLEND_DESC1& desc)
{
    bool found = false;
    return device.GetBlendStateCache().Get<TvnD3D10BlendState>(device, ConvertDesc(desc), found, 0);
}

void TvnD3D10BlendState::GetDesc(D3D10_BLEND_DESC* pDesc)
{
    if (pDesc == nullptr)
        return;
    D3D1x_BLEND_DESC desc;
    TvnD3D1xBlendState::GetDesc(&desc);
    // The shared factors come from target 0. For a state made from the first form, all eight
    // targets hold the same factors anyway.
    const D3D1x_RENDER_TARGET_BLEND_DESC& first = desc.RenderTarget[0];
    pDesc->AlphaToCoverageEnable = desc.AlphaToCoverageEnable;
    pDesc->SrcBlend = D3D10_BLEND(first.SrcBlend);
    pDesc->DestBlend = D3D10_BLEND(first.DestBlend);
    pDesc->BlendOp = D3D10_BLEND_OP(first.BlendOp);
    pDesc->SrcBlendAlpha = D3D10_BLEND(first.SrcBlendAlpha);
    pDesc->DestBlendAlpha = D3D10_BLEND(first.DestBlendAlpha);
    pDesc->BlendOpAlpha = D3D10_BLEND_OP(first.BlendOpAlpha);
    for (unsigned i = 0; i < 8; ++i)
    {
        const D3D1x_RENDER_TARGET_BLEND_DESC& entry =
            desc.RenderTarget[desc.IndependentBlendEnable != 0 ? i : 0];
        pDesc->BlendEnable[i] = entry.BlendEnable;
        pDesc->RenderTargetWriteMask[i] = UINT8(entry.RenderTargetWriteMask);
    }
}

void TvnD3D10BlendState::GetDesc1(D3D10_BLEND_DESC1* pDesc)
{
    if (pDesc == nullptr)
        return;
    D3D1x_BLEND_DESC desc;
    TvnD3D1xBlendState::GetDesc(&desc);
    pDesc->AlphaToCoverageEnable = desc.AlphaToCoverageEnable;
    pDesc->IndependentBlendEnable = desc.IndependentBlendEnable;
    for (unsigned i = 0; i < 8; ++i)
    {
        // Each target is copied as stored. With independent blending off, ConvertDesc already made
        // all eight equal to entry 0.
        const D3D1x_RENDER_TARGET_BLEND_DESC& source = desc.RenderTarget[i];
        pDesc->RenderTarget[i] = {source.BlendEnable,
                                  D3D10_BLEND(source.SrcBlend),
                                  D3D10_BLEND(source.DestBlend),
                                  D3D10_BLEND_OP(source.BlendOp),
                                  D3D10_BLEND(source.SrcBlendAlpha),
                                  D3D10_BLEND(source.DestBlendAlpha),
                                  D3D10_BLEND_OP(source.BlendOpAlpha),
                                  UINT8(source.RenderTargetWriteMask)};
    }
}

TvnD3D10DepthStencilState* TvnD3D10DepthStencilState::Create(TvnD3D1xDevice& device,
                                                             const D3D10_DEPTH_STENCIL_DESC& desc)
{
    D3D1x_DEPTH_STENCIL_DESC unified;
    std::memset(&unified, 0, sizeof(unified));
    unified.DepthEnable = desc.DepthEnable;
    unified.DepthWriteMask = D3D11_DEPTH_WRITE_MASK(desc.DepthWriteMask);
    // When the depth test is off, DepthFunc stays zero. Descriptions that differ only in a
    // disabled test's fields therefore give the same record, and so share one cached object.
    if (desc.DepthEnable != 0)
        unified.DepthFunc = D3D11_COMPARISON_FUNC(desc.DepthFunc);
    unified.StencilEnable = desc.StencilEnable;
    // The stencil masks and faces are kept only when stenciling is on, for the same reason as
    // DepthFunc.
    if (desc.StencilEnable != 0)
    {
        unified.StencilReadMask = desc.StencilReadMask;
        unified.StencilWriteMask = desc.StencilWriteMask;
        // The face records have the same layout in both APIs, so they are copied as raw bytes.
        std::memcpy(&unified.FrontFace, &desc.FrontFace, sizeof(desc.FrontFace));
        std::memcpy(&unified.BackFace, &desc.BackFace, sizeof(desc.BackFace));
    }
    // The calling thread's request is read and cleared on every Create, even when the cache
    // already holds the object. The request must therefore be set just before this call.
    unified.DepthBoundsEnable = TvnD3D1x::GetAndClearDepthBoundsEnable() ? TRUE : FALSE;
    bool found = false;
    return device.GetDepthStencilStateCache().Get<TvnD3D10DepthStencilState>(device, unified, found, 0);
}

void TvnD3D10DepthStencilState::GetDesc(D3D10_DEPTH_STENCIL_DESC* pDesc)
{
    if (pDesc == nullptr)
        return;
    D3D1x_DEPTH_STENCIL_DESC desc;
    TvnD3D1xDepthStencilState::GetDesc(&desc);
    // Only the leading bytes, sized as the Direct3D 10 record, are copied, so DepthBoundsEnable is
    // not reported. A state made with depth off reports DepthFunc as zero, not the caller's value.
    std::memcpy(pDesc, &desc, sizeof(*pDesc));
}

TvnD3D10RasterizerState* TvnD3D10RasterizerState::Create(TvnD3D1xDevice& device,
                                                         const D3D10_RASTERIZER_DESC& desc)
{
    D3D1x_RASTERIZER_DESC unified;
    std::memset(&unified, 0, sizeof(unified));
    // The Direct3D 10 record is copied over the front of the zeroed record; anything past it stays
    // zero.
    std::memcpy(&unified, &desc, sizeof(desc));
    bool found = false;
    return device.GetRasterizerStateCache().Get<TvnD3D10RasterizerState>(
        device, unified, found, TvnD3D1xRasterizerState::kCacheLimit);
}

void TvnD3D10RasterizerState::GetDesc(D3D10_RASTERIZER_DESC* pDesc)
{
    if (pDesc == nullptr)
        return;
    D3D1x_RASTERIZER_DESC desc;
    TvnD3D1xRasterizerState::GetDesc(&desc);
    std::memcpy(pDesc, &desc, sizeof(*pDesc));
}

TvnD3D10SamplerState* TvnD3D10SamplerState::Create(TvnD3D1xDevice& device, const D3D10_SAMPLER_DESC& desc)
{
    D3D1x_SAMPLER_DESC unified;
    // The copy uses the size of the unified record; the first size check makes that equal to the
    // source's size.
    std::memcpy(&unified, &desc, sizeof(unified));
    bool found = false;
    return device.GetSamplerStateCache().Get<TvnD3D10SamplerState>(device, unified, found, 0);
}

void TvnD3D10SamplerState::GetDesc(D3D10_SAMPLER_DESC* pDesc)
{
    if (pDesc == nullptr)
        return;
    D3D1x_SAMPLER_DESC desc;
    TvnD3D1xSamplerState::GetDesc(&desc);
    std::memcpy(pDesc, &desc, sizeof(*pDesc));
}
