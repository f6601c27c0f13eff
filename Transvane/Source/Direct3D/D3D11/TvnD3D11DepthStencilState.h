#pragma once

#include "Direct3D/D3D11/TvnD3D11DeviceChild.h"

class TvnD3D11DepthStencilState final
    : public TvnD3D11StateFacade<ID3D11DepthStencilState, TvnD3D1xDepthStencilState>
{
  public:
    // Consumes the calling thread's depth-bounds request. One reference for the caller; null when the object
    // cannot be made.
    static TvnD3D11DepthStencilState* Create(TvnD3D11Device& device, const D3D11_DEPTH_STENCIL_DESC& desc);
    static D3D1x_DEPTH_STENCIL_DESC ConvertDesc(const D3D11_DEPTH_STENCIL_DESC& desc, bool depthBounds);

    TvnD3D11DepthStencilState(TvnD3D11Device& device, const D3D1x_DEPTH_STENCIL_DESC& desc)
        : TvnD3D11StateFacade(device, desc, false)
    {
    }

    void STDMETHODCALLTYPE GetDesc(D3D11_DEPTH_STENCIL_DESC* pDesc) override;
};
