#pragma once

#include <d3d11.h>

#include "Device/Vodir3DStateDesc.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceChild.h"

#include <memory>

class Vodir3DDepthStencilState;

// The unified depth-stencil description: D3D11_DEPTH_STENCIL_DESC followed by the depth-bounds switch.
struct D3D1x_DEPTH_STENCIL_DESC
{
    BOOL DepthEnable;
    D3D11_DEPTH_WRITE_MASK DepthWriteMask;
    D3D11_COMPARISON_FUNC DepthFunc;
    BOOL StencilEnable;
    UINT8 StencilReadMask;
    UINT8 StencilWriteMask;
    D3D11_DEPTH_STENCILOP_DESC FrontFace;
    D3D11_DEPTH_STENCILOP_DESC BackFace;
    BOOL DepthBoundsEnable;
};
static_assert(sizeof(D3D1x_DEPTH_STENCIL_DESC) == 56);

// A depth-stencil state: its unified description and four 3D-layer variants of it (as described, without
// depth writes, without stencil writes, without either) for read-only depth-stencil views.
class TvnD3D1xDepthStencilState : public TvnD3D1xDeviceChild
{
  public:
    enum Variant
    {
        kAsDescribed = 0,
        kNoDepthWrite = 1,
        kNoStencilWrite = 2,
        kNoDepthStencilWrite = 3,
    };

    TvnD3D1xDepthStencilState(TvnD3D1xDevice& device, const D3D1x_DEPTH_STENCIL_DESC& desc, bool isDefault);
    ~TvnD3D1xDepthStencilState() override;
    bool IsBound(TvnD3D1xDeviceContext* context) const override;

    void GetDesc(D3D1x_DEPTH_STENCIL_DESC* desc) const;
    // ReadOnlyFlags: the bound view's D3D11_DSV_READ_ONLY_DEPTH (1) and _STENCIL (2) bits pick the variant.
    void Apply(UINT StencilRef, float DepthBoundsMin, float DepthBoundsMax, UINT ReadOnlyFlags) const;
    Vodir3DDepthStencilState* GetVodir3DState(Variant variant) const { return mStates[variant].get(); }

    static Vodir3DDepthStencilDesc ConvertDesc(const D3D1x_DEPTH_STENCIL_DESC& desc);
    // D3D11_COMPARISON_FUNC to the 3D layer's compare function; 0 (never) for NEVER and invalid values.
    static uint32_t GetCompareFunc(uint32_t func);
    // D3D11_STENCIL_OP to the 3D layer's operation; 0 (keep) for KEEP and invalid values.
    static uint32_t GetStencilOp(uint32_t op);

  private:
    D3D1x_DEPTH_STENCIL_DESC mDesc;
    std::unique_ptr<Vodir3DDepthStencilState> mStates[4];
};
