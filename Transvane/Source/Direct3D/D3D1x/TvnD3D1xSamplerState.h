#pragma once

#include "Device/Vodir3DStateDesc.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceChild.h"
#include "Direct3D/D3D1x/TvnD3D1xSamplerDesc.h"

#include <cstdint>
#include <memory>

class Vodir3DSamplerState;

using D3D1x_TEXTURE_ADDRESS_MODE = uint32_t;
using D3D1x_COMPARISON_FUNC = uint32_t;

// A sampler state: its unified description and two 3D-layer samplers made from it, without and with
// comparison. Comparison filters (Filter & 0x180 == 0x80) bind the second.
class TvnD3D1xSamplerState : public TvnD3D1xDeviceChild
{
  public:
    TvnD3D1xSamplerState(TvnD3D1xDevice& device, const D3D1x_SAMPLER_DESC& desc, bool isDefault);
    ~TvnD3D1xSamplerState() override;
    bool IsBound(TvnD3D1xDeviceContext* context) const override;

    void GetDesc(D3D1x_SAMPLER_DESC* desc) const;
    Vodir3DSamplerState* GetVodir3DState(bool comparison) const { return mStates[comparison ? 1 : 0].get(); }
    bool IsComparisonFilter() const { return (mDesc.Filter & 0x180) == 0x80; }

    // The mappings the shader translator also uses: D3D11_TEXTURE_ADDRESS_MODE to the 3D layer's address
    // mode, D3D11_COMPARISON_FUNC to its compare function.
    static uint32_t GetAddressMode(D3D1x_TEXTURE_ADDRESS_MODE mode);
    static uint32_t GetCompareFunc(D3D1x_COMPARISON_FUNC func);

    // `comparison` sets the comparison flag of the result.
    static Vodir3DSamplerDesc ConvertDesc(const D3D1x_SAMPLER_DESC& desc, bool comparison);

  private:
    D3D1x_SAMPLER_DESC mDesc;
    std::unique_ptr<Vodir3DSamplerState> mStates[2];
};
