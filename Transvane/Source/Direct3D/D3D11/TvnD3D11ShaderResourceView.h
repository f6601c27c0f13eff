/*
 * Declares the Direct3D 11 shader-resource-view facade. It keeps its description in unified D3D1x
 * form in the core and converts on the way in and out through the static helpers.
 */
#pragma once

#include "Direct3D/D3D11/TvnD3D11View.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderResourceView.h"

class TvnD3D11ShaderResourceView final
    : public TvnD3D11View<ID3D11ShaderResourceView1, TvnD3D1xShaderResourceView>
{
  public:
    // The unified description of either form; without cube-map arrays a cube-array view becomes a 2D array.
    static D3D1x_SHADER_RESOURCE_VIEW_DESC ConvertToD3D1xDesc(const TvnD3D11Device& device,
                                                              const D3D11_SHADER_RESOURCE_VIEW_DESC1& desc);
    // Lifts the original description to DESC1 with plane slices set to 0.
    static D3D11_SHADER_RESOURCE_VIEW_DESC1 Widen(const D3D11_SHADER_RESOURCE_VIEW_DESC& desc);

    TvnD3D11ShaderResourceView(TvnD3D11Device& device, TvnD3D1xResource& resource,
                               const D3D1x_SHADER_RESOURCE_VIEW_DESC* desc)
        : TvnD3D11View(device, resource, desc)
    {
    }

    void STDMETHODCALLTYPE GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc) override;
    void STDMETHODCALLTYPE GetDesc1(D3D11_SHADER_RESOURCE_VIEW_DESC1* pDesc) override;
};
