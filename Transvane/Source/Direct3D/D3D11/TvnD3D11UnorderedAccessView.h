/*
 * Direct3D 11 unordered-access view over a TvnD3D1x core view. The static converters turn Direct3D
 * 11 descriptors into the shared D3D1x record that the constructor takes, and the two GetDesc
 * forms read the core's record back.
 */
#pragma once

#include "Direct3D/D3D11/TvnD3D11View.h"
#include "Direct3D/D3D1x/TvnD3D1xUnorderedAccessView.h"

class TvnD3D11UnorderedAccessView final
    : public TvnD3D11View<ID3D11UnorderedAccessView1, TvnD3D1xUnorderedAccessView>
{
  public:
    static D3D1x_UNORDERED_ACCESS_VIEW_DESC ConvertToD3D1xDesc(const D3D11_UNORDERED_ACCESS_VIEW_DESC1& desc);
    static D3D11_UNORDERED_ACCESS_VIEW_DESC1 Widen(const D3D11_UNORDERED_ACCESS_VIEW_DESC& desc);

    TvnD3D11UnorderedAccessView(TvnD3D11Device& device, TvnD3D1xResource& resource,
                                const D3D1x_UNORDERED_ACCESS_VIEW_DESC* desc)
        : TvnD3D11View(device, resource, desc)
    {
    }

    void STDMETHODCALLTYPE GetDesc(D3D11_UNORDERED_ACCESS_VIEW_DESC* pDesc) override;
    void STDMETHODCALLTYPE GetDesc1(D3D11_UNORDERED_ACCESS_VIEW_DESC1* pDesc) override;
};
