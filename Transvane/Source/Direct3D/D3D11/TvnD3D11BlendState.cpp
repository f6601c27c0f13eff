/*
 * Translates between the D3D11 blend descriptions and the shared D3D1x description, and makes
 * blend states by passing the converted description to the device's blend-state cache. Both
 * ConvertDesc overloads zero the output, then fill all eight render-target entries. When
 * independent blending is off they copy entry 0 into every slot. GetDesc maps the stored D3D1x
 * description back to the first D3D11 form; GetDesc1 leaves the work to the base class.
 */
#include "Direct3D/D3D11/TvnD3D11BlendState.h"

#include <cstring>

D3D1x_BLEND_DESC TvnD3D11BlendState::ConvertDesc(const D3D11_BLEND_DESC& desc)
{
    D3D1x_BLEND_DESC out;
    // Zeroing first clears padding, and leaves LogicOpEnable and LogicOp at zero because this
    // overload has no source for them.
    std::memset(&out, 0, sizeof(out));
    out.AlphaToCoverageEnable = desc.AlphaToCoverageEnable;
    out.IndependentBlendEnable = desc.IndependentBlendEnable;
    for (unsigned i = 0; i < 8; ++i)
    {
        // With IndependentBlendEnable zero only RenderTarget[0] counts; for example, slot 5 then
        // takes source 0's BlendEnable and write mask.
        const D3D11_RENDER_TARGET_BLEND_DESC& source = desc.RenderTarget[desc.IndependentBlendEnable != 0 ? i : 0];
        D3D1x_RENDER_TARGET_BLEND_DESC& target = out.RenderTarget[i];
        target.BlendEnable = source.BlendEnable;
        target.SrcBlend = source.SrcBlend;
        target.DestBlend = source.DestBlend;
        target.BlendOp = source.BlendOp;
        target.SrcBlendAlpha = source.SrcBlendAlpha;
        target.DestBlendAlpha = source.DestBlendAlpha;
        target.BlendOpAlpha = source.BlendOpAlpha;
        target.RenderTargetWriteMask = source.RenderTargetWriteMask;
    }
    return out;
}

D3D1x_BLEND_DESC TvnD3D11BlendState::ConvertDesc(const D3D11_BLEND_DESC1& desc)
{
    D3D1x_BLEND_DESC out;
    std::memset(&out, 0, sizeof(out));
    out.AlphaToCoverageEnable = desc.AlphaToCoverageEnable;
    out.IndependentBlendEnable = desc.IndependentBlendEnable;
    for (unsigned i = 0; i < 8; ++i)
    {
        // Same replication rule as the first overload, now also carrying the logic-op fields.
        const D3D11_RENDER_TARGET_BLEND_DESC1& source = desc.RenderTarget[desc.IndependentBlendEnable != 0 ? i : 0];
        D3D1x_RENDER_TARGET_BLEND_DESC& target = out.RenderTarget[i];
        target.BlendEnable = source.BlendEnable;
        target.LogicOpEnable = source.LogicOpEnable;
        target.SrcBlend = source.SrcBlend;
        target.DestBlend = source.DestBlend;
        target.BlendOp = source.BlendOp;
        target.SrcBlendAlpha = source.SrcBlendAlpha;
        target.DestBlendAlpha = source.DestBlendAlpha;
        target.BlendOpAlpha = source.BlendOpAlpha;
        target.LogicOp = source.LogicOp;
        target.RenderTargetWriteMask = source.RenderTargetWriteMask;
    }
    return out;
}

TvnD3D11BlendState* TvnD3D11BlendState::Create(TvnD3D11Device& device, const D3D11_BLEND_DESC& desc)
{
    // found is not read after the call; Create returns whatever the cache hands back, including
    // null.
    bool found = false;
    return device.GetBlendStateCache().Get<TvnD3D11BlendState>(device, ConvertDesc(desc), found, 0);
}

TvnD3D11BlendState* TvnD3D11BlendState::Create(TvnD3D11Device& device, const D3D11_BLEND_DESC1& desc)
{
    bool found = false;
    return device.GetBlendStateCache().Get<TvnD3D11BlendState>(device, ConvertDesc(desc), found, 0);
}

void TvnD3D11BlendState::GetDesc(D3D11_BLEND_DESC* pDesc)
{
    // A null pointer is ignored, since the method cannot report an error.
    if (pDesc == nullptr)
        return;
    D3D1x_BLEND_DESC desc;
    // Entries come back as stored, so a state made with independent blending off reports eight
    // identical entries, and the logic-op fields are dropped.
    TvnD3D1xBlendState::GetDesc(&desc);
    pDesc->AlphaToCoverageEnable = desc.AlphaToCoverageEnable;
    pDesc->IndependentBlendEnable = desc.IndependentBlendEnable;
    for (unsigned i = 0; i < 8; ++i)
    {
        const D3D1x_RENDER_TARGET_BLEND_DESC& source = desc.RenderTarget[i];
        D3D11_RENDER_TARGET_BLEND_DESC& target = pDesc->RenderTarget[i];
        target.BlendEnable = source.BlendEnable;
        target.SrcBlend = source.SrcBlend;
        target.DestBlend = source.DestBlend;
        target.BlendOp = source.BlendOp;
        target.SrcBlendAlpha = source.SrcBlendAlpha;
        target.DestBlendAlpha = source.DestBlendAlpha;
        target.BlendOpAlpha = source.BlendOpAlpha;
        target.RenderTargetWriteMask = source.RenderTargetWriteMask;
    }
}

void TvnD3D11BlendState::GetDesc1(D3D11_BLEND_DESC1* pDesc)
{
    // The version-1 structure goes straight to the base class, with no field-by-field conversion.
    TvnD3D1xBlendState::GetDesc(pDesc);
}
