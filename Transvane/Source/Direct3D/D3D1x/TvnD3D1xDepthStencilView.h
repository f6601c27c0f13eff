/*
 * Describes a depth-stencil view that keeps its own D3D11 description, answers the base view's mip
 * and slice queries from it, and builds its 3D-layer view privately during construction.
 */
#pragma once

#include <d3d11.h>

#include "Direct3D/D3D1x/TvnD3D1x.h"
#include "Direct3D/D3D1x/TvnD3D1xView.h"

using D3D1x_DEPTH_STENCIL_VIEW_DESC = D3D11_DEPTH_STENCIL_VIEW_DESC;

class TvnD3D1xDepthStencilView : public TvnD3D1xView
{
  public:
    TvnD3D1xDepthStencilView(TvnD3D1xDevice& device, TvnD3D1xResource& resource,
                             const D3D1x_DEPTH_STENCIL_VIEW_DESC* desc);

    static D3D1x_DEPTH_STENCIL_VIEW_DESC MakeDefaultDesc(const TvnD3D1xResource& resource);

    UINT CalculateFirstMipSlice() const override;
    bool IsBound(TvnD3D1xDeviceContext* context) const override;
    UINT CalculateFirstArraySlice() const override;
    /* Every depth-stencil view targets a single mip level. */
    UINT CalculateMipSliceSize() const override { return 1; }
    UINT CalculateArraySliceSize() const override;

    void GetDesc(D3D1x_DEPTH_STENCIL_VIEW_DESC* desc) const
    {
        if (desc != nullptr)
            *desc = mDesc;
    }

  private:
    void CreateView();

    D3D1x_DEPTH_STENCIL_VIEW_DESC mDesc;
};
