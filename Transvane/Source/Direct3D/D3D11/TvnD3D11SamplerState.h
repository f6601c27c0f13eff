#pragma once

#include "Direct3D/D3D11/TvnD3D11DeviceChild.h"

class TvnD3D11SamplerState final : public TvnD3D11StateFacade<ID3D11SamplerState, TvnD3D1xSamplerState>
{
  public:
    // One reference for the caller; null when the object cannot be made.
    static TvnD3D11SamplerState* Create(TvnD3D11Device& device, const D3D11_SAMPLER_DESC& desc);

    TvnD3D11SamplerState(TvnD3D11Device& device, const D3D1x_SAMPLER_DESC& desc)
        : TvnD3D11StateFacade(device, desc, false)
    {
    }

    void STDMETHODCALLTYPE GetDesc(D3D11_SAMPLER_DESC* pDesc) override;
};
