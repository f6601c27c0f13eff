/*
 * Turns a depth-stencil description into four 3D-layer states at construction, and lets Apply pick
 * one on each call using the bound view's read-only flags. ConvertDesc translates the description
 * once. The constructor then edits that converted copy to remove depth writes, stencil writes or
 * both, creating a state after each edit. The original description is kept for GetDesc, and all
 * four states are created and released under the object's device lock.
 */
#include "Direct3D/D3D1x/TvnD3D1xDepthStencilState.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"

#include "Direct3D/Shared/TvnD3D1xSamplerStateMapping.h"
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DStates.h"
#include "Direct3D/D3D1x/TvnD3D1xDevice.h"

#include <cstring>

TvnD3D1xDepthStencilState::TvnD3D1xDepthStencilState(TvnD3D1xDevice& device, const D3D1x_DEPTH_STENCIL_DESC& desc,
                                                     bool isDefault)
    : TvnD3D1xDeviceChild(device, isDefault, false)
{
    std::memcpy(&mDesc, &desc, sizeof(mDesc));
    Vodir3DDepthStencilDesc converted = ConvertDesc(mDesc);
    Vodir3DDevice* device3D = device.GetVodir3DDevice();
    Vodir3DDeviceStLock lock(*this);
    // All edits below reuse one converted copy, so their order matters. Depth write is cleared and
    // then restored; the stencil masks are cleared; then depth write is cleared again. This yields
    // all four variants without converting twice.
    mStates[kAsDescribed] = device3D->CreateDepthStencilState(converted);
    const uint8_t depthWrite = converted.depthWriteEnable;
    converted.depthWriteEnable = 0;
    mStates[kNoDepthWrite] = device3D->CreateDepthStencilState(converted);
    converted.depthWriteEnable = depthWrite;
    converted.frontFace.writeMask = 0;
    converted.backFace.writeMask = 0;
    mStates[kNoStencilWrite] = device3D->CreateDepthStencilState(converted);
    converted.depthWriteEnable = 0;
    mStates[kNoDepthStencilWrite] = device3D->CreateDepthStencilState(converted);
}

TvnD3D1xDepthStencilState::~TvnD3D1xDepthStencilState()
{
    Vodir3DDeviceStLock lock(*this);
    for (auto& state : mStates)
        state.reset();
}

void TvnD3D1xDepthStencilState::GetDesc(D3D1x_DEPTH_STENCIL_DESC* desc) const
{
    if (desc != nullptr)
        std::memcpy(desc, &mDesc, sizeof(mDesc));
}

void TvnD3D1xDepthStencilState::Apply(UINT StencilRef, float DepthBoundsMin, float DepthBoundsMax,
                                      UINT ReadOnlyFlags) const
{
    // Flags 1, 2 and 3 select the read-only variants, and any other value, 0 included, uses the
    // described state. For example, a view with both read-only bits (3) gets the state that writes
    // neither depth nor stencil.
    const Variant variant = ReadOnlyFlags == 1   ? kNoDepthWrite
                            : ReadOnlyFlags == 2 ? kNoStencilWrite
                            : ReadOnlyFlags == 3 ? kNoDepthStencilWrite
                                                 : kAsDescribed;
    GetDevice().GetVodir3DDevice()->SetDepthStencilState(mStates[variant].get(), StencilRef, DepthBoundsMin,
                                                         DepthBoundsMax);
}

uint32_t TvnD3D1xDepthStencilState::GetCompareFunc(uint32_t func)
{
    return TvnD3D1xSamplerStateMapping::GetCompareFunc(func);
}

uint32_t TvnD3D1xDepthStencilState::GetStencilOp(uint32_t op)
{
    // D3D11 numbers the operations from KEEP (1) to DECR (8). ZERO (2) through DECR (8) shift down
    // by one, so ZERO gives 1 and DECR gives 7, while KEEP and out-of-range values give 0.
    return op >= D3D11_STENCIL_OP_ZERO && op <= D3D11_STENCIL_OP_DECR ? op - 1 : 0;
}

Vodir3DDepthStencilDesc TvnD3D1xDepthStencilState::ConvertDesc(const D3D1x_DEPTH_STENCIL_DESC& desc)
{
    // Every field, the named padding included, starts at zero.
    Vodir3DDepthStencilDesc out;
    out.depthEnable = desc.DepthEnable != 0;
    if (out.depthEnable)
    {
        // Only D3D11_DEPTH_WRITE_MASK_ALL enables writes; any other mask value turns them off.
        out.depthWriteEnable = desc.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL;
        out.depthCompare = GetCompareFunc(desc.DepthFunc);
    }
    else
    {
        // With depth off, the description's write mask and function are ignored in favour of fixed
        // values, so two descriptions that differ only there convert to the same result.
        out.depthWriteEnable = 0;
        out.depthCompare = 7;
    }
    out.depthBoundsEnable = desc.DepthBoundsEnable != 0;
    out.stencilEnable = desc.StencilEnable != 0;
    // The lambda reads out.stencilEnable, so it must run after that field is set. Both faces share
    // the description's single read mask and single write mask.
    const auto face = [&](const D3D11_DEPTH_STENCILOP_DESC& source, Vodir3DStencilFaceDesc& target)
    {
        if (out.stencilEnable)
        {
            target.stencilFailOp = GetStencilOp(source.StencilFailOp);
            target.depthStencilPassOp = GetStencilOp(source.StencilPassOp);
            target.depthFailOp = GetStencilOp(source.StencilDepthFailOp);
            target.stencilCompare = GetCompareFunc(source.StencilFunc);
            target.readMask = desc.StencilReadMask;
            target.writeMask = desc.StencilWriteMask;
        }
        else
        {
            // With stencil off, both faces get the same fixed operations, compare value and full
            // 255 masks, whatever the description holds.
            target.stencilFailOp = 0;
            target.depthStencilPassOp = 0;
            target.depthFailOp = 0;
            target.stencilCompare = 7;
            target.readMask = 255;
            target.writeMask = 255;
        }
    };
    face(desc.FrontFace, out.frontFace);
    face(desc.BackFace, out.backFace);
    return out;
}

bool TvnD3D1xDepthStencilState::IsBound(TvnD3D1xDeviceContext* context) const
{
    // A null context counts as not bound.
    return context != nullptr && context->HasBound(this);
}
