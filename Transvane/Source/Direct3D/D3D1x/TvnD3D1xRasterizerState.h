#pragma once

#include <d3d11.h>

#include "Device/Vodir3DStateDesc.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceChild.h"

#include <memory>

class Vodir3DDevice;
class Vodir3DRasterizerState;

// The unified rasterizer description: the layout and numbering of D3D11_RASTERIZER_DESC2.
using D3D1x_RASTERIZER_DESC = D3D11_RASTERIZER_DESC2;

// A rasterizer state: its unified description and the 3D-layer state made from it.
class TvnD3D1xRasterizerState : public TvnD3D1xDeviceChild
{
  public:
    static constexpr unsigned kCacheLimit = 4096;

    TvnD3D1xRasterizerState(TvnD3D1xDevice& device, const D3D1x_RASTERIZER_DESC& desc, bool isDefault);
    ~TvnD3D1xRasterizerState() override;
    bool IsBound(TvnD3D1xDeviceContext* context) const override;

    void GetDesc(D3D1x_RASTERIZER_DESC* desc) const;
    void Apply() const;
    Vodir3DRasterizerState* GetVodir3DState() const { return mState.get(); }

    // The winding follows the 3D device's coordinate system; devices at 10.1 or above always multisample.
    static Vodir3DRasterizerDesc ConvertDesc(const D3D1x_RASTERIZER_DESC& desc, const Vodir3DDevice& device,
                                             D3D_FEATURE_LEVEL level);

  private:
    D3D1x_RASTERIZER_DESC mDesc;
    std::unique_ptr<Vodir3DRasterizerState> mState;
};
