#pragma once

#include "Direct3D/D3D11/TvnD3D11DeviceChild.h"

class TvnD3D11RasterizerState final
    : public TvnD3D11StateFacade<ID3D11RasterizerState2, TvnD3D1xRasterizerState>
{
  public:
    // One reference for the caller; null when the object cannot be made or the cache holds its 4096 kinds.
    static TvnD3D11RasterizerState* Create(TvnD3D11Device& device, const D3D11_RASTERIZER_DESC& desc);
    static TvnD3D11RasterizerState* Create(TvnD3D11Device& device, const D3D11_RASTERIZER_DESC1& desc);
    static TvnD3D11RasterizerState* Create(TvnD3D11Device& device, const D3D11_RASTERIZER_DESC2& desc);

    TvnD3D11RasterizerState(TvnD3D11Device& device, const D3D1x_RASTERIZER_DESC& desc)
        : TvnD3D11StateFacade(device, desc, false)
    {
    }

    void STDMETHODCALLTYPE GetDesc(D3D11_RASTERIZER_DESC* pDesc) override;
    void STDMETHODCALLTYPE GetDesc1(D3D11_RASTERIZER_DESC1* pDesc) override;
    void STDMETHODCALLTYPE GetDesc2(D3D11_RASTERIZER_DESC2* pDesc) override;
};
