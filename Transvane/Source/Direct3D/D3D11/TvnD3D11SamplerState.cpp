/*
 * Builds sampler facades through the device's sampler-state cache and reports descriptions by byte
 * copies between the D3D11 and unified layouts.
 */
#include "Direct3D/D3D11/TvnD3D11SamplerState.h"

#include <cstring>

// Both memcpy calls below depend on the two layouts having the same size.
static_assert(sizeof(D3D11_SAMPLER_DESC) == sizeof(D3D1x_SAMPLER_DESC));

TvnD3D11SamplerState* TvnD3D11SamplerState::Create(TvnD3D11Device& device, const D3D11_SAMPLER_DESC& desc)
{
    D3D1x_SAMPLER_DESC unified;
    std::memcpy(&unified, &desc, sizeof(unified));
    bool found = false;
    return device.GetSamplerStateCache().Get<TvnD3D11SamplerState>(device, unified, found, 0);
}

void TvnD3D11SamplerState::GetDesc(D3D11_SAMPLER_DESC* pDesc)
{
    if (pDesc == nullptr)
        return;
    D3D1x_SAMPLER_DESC desc;
    TvnD3D1xSamplerState::GetDesc(&desc);
    std::memcpy(pDesc, &desc, sizeof(*pDesc));
}
