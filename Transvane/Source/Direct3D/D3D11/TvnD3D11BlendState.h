/*
 * Declares the D3D11 blend-state facade over the shared D3D1x blend state. Create converts either
 * D3D11 description version and obtains the object from the device's cache. GetDesc and GetDesc1
 * report the stored description back in D3D11 form.
 */
#pragma once

#include "Direct3D/D3D11/TvnD3D11DeviceChild.h"

class TvnD3D11BlendState final : public TvnD3D11StateFacade<ID3D11BlendState1, TvnD3D1xBlendState>
{
  public:
    // One reference for the caller; null when the object cannot be made.
    static TvnD3D11BlendState* Create(TvnD3D11Device& device, const D3D11_BLEND_DESC& desc);
    static TvnD3D11BlendState* Create(TvnD3D11Device& device, const D3D11_BLEND_DESC1& desc);
    static D3D1x_BLEND_DESC ConvertDesc(const D3D11_BLEND_DESC& desc);
    static D3D1x_BLEND_DESC ConvertDesc(const D3D11_BLEND_DESC1& desc);

    TvnD3D11BlendState(TvnD3D11Device& device, const D3D1x_BLEND_DESC& desc) : TvnD3D11StateFacade(device, desc, false)
    {
    }

    void STDMETHODCALLTYPE GetDesc(D3D11_BLEND_DESC* pDesc) override;
    void STDMETHODCALLTYPE GetDesc1(D3D11_BLEND_DESC1* pDesc) override;
};
