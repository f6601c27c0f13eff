/*
 * Builds a depth-stencil view over a texture. The constructor takes the given description or
 * derives one from the resource, creates the 3D-layer view, then lets the base class compute slice
 * information. The slice queries all read the same stored description, relying on D3D11's 1D and
 * 2D view members sharing a layout. Buffers get no 3D view.
 */
#include "Direct3D/D3D1x/TvnD3D1xDepthStencilView.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"

#include "Direct3D/D3D1x/TvnD3D1xResource.h"

#include <cstring>

// The base receives the same format that mDesc ends up with: both use desc->Format when a
// description is supplied, and the resource's format otherwise.
TvnD3D1xDepthStencilView::TvnD3D1xDepthStencilView(TvnD3D1xDevice& device, TvnD3D1xResource& resource,
                                                   const D3D1x_DEPTH_STENCIL_VIEW_DESC* desc)
    : TvnD3D1xView(device, resource, desc != nullptr ? desc->Format : resource.GetFormat()),
      mDesc(desc != nullptr ? *desc : MakeDefaultDesc(resource))
{
    // The declared format and the 3D resource type are taken from mDesc before the view is
    // created, and the slice information is computed last.
    SetDeclaredFormat(mDesc.Format);
    mResourceType = TvnD3D1x::GetK3DDSVResourceType(mDesc.ViewDimension);
    CreateView();
    CalculateSliceInfo();
}

D3D1x_DEPTH_STENCIL_VIEW_DESC TvnD3D1xDepthStencilView::MakeDefaultDesc(const TvnD3D1xResource& resource)
{
    D3D1x_DEPTH_STENCIL_VIEW_DESC desc;
    // Zeroing first leaves MipSlice and FirstArraySlice at 0, so the default view covers mip 0
    // starting at slice 0.
    std::memset(&desc, 0, sizeof(desc));
    desc.Format = resource.GetFormat();
    const UINT arraySize = resource.GetArraySize();
    switch (resource.GetDimension())
    {
        case D3D11_RESOURCE_DIMENSION_TEXTURE1D:
            // A one-slice 1D texture gets the plain dimension. Any other count, 0 included, gets
            // the array form covering all slices.
            desc.ViewDimension =
                arraySize == 1 ? D3D11_DSV_DIMENSION_TEXTURE1D : D3D11_DSV_DIMENSION_TEXTURE1DARRAY;
            if (arraySize != 1)
                desc.Texture1DArray.ArraySize = arraySize;
            break;
        case D3D11_RESOURCE_DIMENSION_TEXTURE2D:
            // Multisampled 2D textures need the MS dimensions, which carry no mip slice.
            if (resource.GetSampleCount() > 1)
            {
                desc.ViewDimension =
                    arraySize > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY : D3D11_DSV_DIMENSION_TEXTURE2DMS;
                if (arraySize > 1)
                    desc.Texture2DMSArray.ArraySize = arraySize;
            }
            else
            {
                desc.ViewDimension =
                    arraySize > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DARRAY : D3D11_DSV_DIMENSION_TEXTURE2D;
                if (arraySize > 1)
                    desc.Texture2DArray.ArraySize = arraySize;
            }
            break;
        // 3D textures and buffers have no depth-stencil form, so they get UNKNOWN.
        default:
            desc.ViewDimension = D3D11_DSV_DIMENSION_UNKNOWN;
            break;
    }
    return desc;
}

void TvnD3D1xDepthStencilView::CreateView()
{
    // A buffer never gets a 3D-layer view, whatever its description says.
    if (GetResource().IsBuffer())
        return;
    Vodir3DResourceViewDesc desc = GetDefaultK3DResourceViewDesc();
    desc.binding = Vodir3D::kBindDepthStencil;
    // Each read-only flag sets its own bit in kind, so both flags together give 0x3.
    if (mDesc.Flags & D3D11_DSV_READ_ONLY_DEPTH)
        desc.kind |= 0x1;
    if (mDesc.Flags & D3D11_DSV_READ_ONLY_STENCIL)
        desc.kind |= 0x2;
    switch (mDesc.ViewDimension)
    {
        case D3D11_DSV_DIMENSION_TEXTURE1D:
        case D3D11_DSV_DIMENSION_TEXTURE2D:
            // Texture1D and Texture2D alias the same MipSlice field, and so do the two array
            // members, so one read serves both dimensions. A mip slice above 255 does not fit in
            // firstMip, and the view is then left uncreated.
            if (mDesc.Texture1D.MipSlice > 0xFF)
                return;
            desc.firstMip = uint8_t(mDesc.Texture1D.MipSlice);
            break;
        case D3D11_DSV_DIMENSION_TEXTURE1DARRAY:
        case D3D11_DSV_DIMENSION_TEXTURE2DARRAY:
            if (mDesc.Texture1DArray.MipSlice > 0xFF)
                return;
            desc.firstMip = uint8_t(mDesc.Texture1DArray.MipSlice);
            desc.first = mDesc.Texture1DArray.FirstArraySlice;
            desc.count = mDesc.Texture1DArray.ArraySize;
            break;
        // Multisample arrays set only the slice range; their mip stays at the default.
        case D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY:
            desc.first = mDesc.Texture2DMSArray.FirstArraySlice;
            desc.count = mDesc.Texture2DMSArray.ArraySize;
            break;
        // Single multisample and unknown dimensions keep the default range.
        default:
            break;
    }
    CreateK3DResourceView(desc);
}

UINT TvnD3D1xDepthStencilView::CalculateFirstMipSlice() const
{
    switch (mDesc.ViewDimension)
    {
        case D3D11_DSV_DIMENSION_TEXTURE1D:
        case D3D11_DSV_DIMENSION_TEXTURE2D:
            return mDesc.Texture1D.MipSlice;
        case D3D11_DSV_DIMENSION_TEXTURE1DARRAY:
        case D3D11_DSV_DIMENSION_TEXTURE2DARRAY:
            return mDesc.Texture1DArray.MipSlice;
        default:
            // Multisampled and unknown dimensions report mip 0.
            return 0;
    }
}

UINT TvnD3D1xDepthStencilView::CalculateFirstArraySlice() const
{
    switch (mDesc.ViewDimension)
    {
        case D3D11_DSV_DIMENSION_TEXTURE1DARRAY:
        case D3D11_DSV_DIMENSION_TEXTURE2DARRAY:
            return mDesc.Texture1DArray.FirstArraySlice;
        case D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY:
            return mDesc.Texture2DMSArray.FirstArraySlice;
        default:
            return 0;
    }
}

UINT TvnD3D1xDepthStencilView::CalculateArraySliceSize() const
{
    switch (mDesc.ViewDimension)
    {
        case D3D11_DSV_DIMENSION_TEXTURE1DARRAY:
        case D3D11_DSV_DIMENSION_TEXTURE2DARRAY:
            return mDesc.Texture1DArray.ArraySize;
        case D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY:
            return mDesc.Texture2DMSArray.ArraySize;
        default:
            // Views that are not arrays span one slice.
            return 1;
    }
}

bool TvnD3D1xDepthStencilView::IsBound(TvnD3D1xDeviceContext* context) const
{
    // A null context counts as not bound.
    return context != nullptr && context->HasBound(this);
}
