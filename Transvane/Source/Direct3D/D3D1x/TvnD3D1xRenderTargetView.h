/*
 * Declares a render-target view description shaped like Direct3D 11's, except that its buffer
 * variant starts at a 64-bit element, and a view class that keeps one such description. The union
 * is read according to ViewDimension, so only the member matching that dimension holds meaningful
 * values. The view answers the base view's mip and array slice queries for the resource it was
 * made over, and exposes its description through GetDesc.
 */
#pragma once

#include <d3d11.h>

#include "Direct3D/D3D1x/TvnD3D1x.h"
#include "Direct3D/D3D1x/TvnD3D1xView.h"

// The Direct3D 11 render-target view description with 64-bit buffer elements.
struct D3D1x_RENDER_TARGET_VIEW_DESC
{
    DXGI_FORMAT Format;
    D3D1x_RTV_DIMENSION ViewDimension;
    union
    {
        struct
        {
            // 64 bits wide, unlike the 32-bit field of D3D11_RENDER_TARGET_VIEW_DESC, while
            // NumElements stays 32-bit.
            UINT64 FirstElement;
            UINT NumElements;
        } Buffer;
        struct
        {
            UINT MipSlice;
        } Texture1D;
        struct
        {
            UINT MipSlice;
            UINT FirstArraySlice;
            UINT ArraySize;
        } Texture1DArray;
        struct
        {
            UINT MipSlice;
            UINT PlaneSlice;
        } Texture2D;
        struct
        {
            UINT MipSlice;
            UINT FirstArraySlice;
            UINT ArraySize;
            UINT PlaneSlice;
        } Texture2DArray;
        struct
        {
            // Placeholder so the multisampled case has a member of its own; it carries no data.
            UINT UnusedField_NothingToDefine;
        } Texture2DMS;
        struct
        {
            UINT FirstArraySlice;
            UINT ArraySize;
        } Texture2DMSArray;
        struct
        {
            UINT MipSlice;
            UINT FirstWSlice;
            UINT WSize;
        } Texture3D;
    };
};

class TvnD3D1xRenderTargetView : public TvnD3D1xView
{
  public:
    // Without a description the view covers the resource as described by MakeDefaultDesc.
    TvnD3D1xRenderTargetView(TvnD3D1xDevice& device, TvnD3D1xResource& resource,
                             const D3D1x_RENDER_TARGET_VIEW_DESC* desc);

    static D3D1x_RENDER_TARGET_VIEW_DESC MakeDefaultDesc(const TvnD3D1xResource& resource);

    UINT CalculateFirstMipSlice() const override;
    bool IsBound(TvnD3D1xDeviceContext* context) const override;
    UINT CalculateFirstArraySlice() const override;
    // A render-target view addresses exactly one mip level, so the size is fixed at 1 whatever the
    // description says.
    UINT CalculateMipSliceSize() const override { return 1; }
    UINT CalculateArraySliceSize() const override;

    const D3D1x_RENDER_TARGET_VIEW_DESC& GetDesc() const { return mDesc; }

  private:
    void CreateView();
    UINT DepthSlices() const;

    D3D1x_RENDER_TARGET_VIEW_DESC mDesc;
};
