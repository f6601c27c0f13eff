#pragma once

#include <d3d11.h>

#include "Device/Vodir3DStateDesc.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceChild.h"

#include <memory>

class Vodir3DBlendState;

// The unified blend description: the layout and numbering of D3D11_BLEND_DESC1.
using D3D1x_BLEND_DESC = D3D11_BLEND_DESC1;
using D3D1x_RENDER_TARGET_BLEND_DESC = D3D11_RENDER_TARGET_BLEND_DESC1;

// A blend state: its unified description and the 3D-layer state made from it.
class TvnD3D1xBlendState : public TvnD3D1xDeviceChild
{
  public:
    // isDefault: the device's own default object, which holds no device reference.
    TvnD3D1xBlendState(TvnD3D1xDevice& device, const D3D1x_BLEND_DESC& desc, bool isDefault);
    ~TvnD3D1xBlendState() override;
    bool IsBound(TvnD3D1xDeviceContext* context) const override;

    void GetDesc(D3D1x_BLEND_DESC* desc) const;
    void Apply() const;
    Vodir3DBlendState* GetVodir3DState() const { return mState.get(); }

    static Vodir3DBlendDesc ConvertDesc(const D3D1x_BLEND_DESC& desc);
    // D3D11_BLEND to the 3D layer's factor; 0 (zero) for values it does not list.
    static uint32_t GetBlendFactor(uint32_t blend);
    // D3D11_BLEND_OP to the 3D layer's operation; 0 (add) for ADD and invalid values.
    static uint32_t GetBlendOp(uint32_t op);
    // D3D11_LOGIC_OP to the 3D layer's logic operation; 0 above 15.
    static uint32_t GetLogicOp(uint32_t op);

  private:
    D3D1x_BLEND_DESC mDesc;
    std::unique_ptr<Vodir3DBlendState> mState;
};
