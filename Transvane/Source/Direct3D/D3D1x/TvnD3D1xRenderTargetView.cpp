/*
 * Builds render target views. Without a caller description, a default one covering the whole
 * resource is derived from its dimension, array size and sample count. CreateView turns that
 * description into a 3D-layer view; a mip above 255, an empty byte range, or a buffer/texture
 * mismatch leaves the view uncreated. The Calculate* accessors and DepthSlices read the same
 * description. They rely on the D3D layout in which Texture1D/Texture2D and
 * Texture1DArray/Texture2DArray place their leading fields alike.
 */
#include "Direct3D/D3D1x/TvnD3D1xRenderTargetView.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"

#include "Core/Vodir3DPixelFormat.h"
#include "Device/Vodir3DResource.h"
#include "Direct3D/D3D1x/TvnD3D1xTextureBase.h"

#include <cstring>

TvnD3D1xRenderTargetView::TvnD3D1xRenderTargetView(TvnD3D1xDevice& device, TvnD3D1xResource& resource,
                                                   const D3D1x_RENDER_TARGET_VIEW_DESC* desc)
    : TvnD3D1xView(device, resource, desc != nullptr ? desc->Format : resource.GetFormat()),
      mDesc(desc != nullptr ? *desc : MakeDefaultDesc(resource))
{
    // mDesc is set in the initializer list before these calls, because CreateView and
    // CalculateSliceInfo both read it.
    SetDeclaredFormat(mDesc.Format);
    mResourceType = TvnD3D1x::GetK3DRTVResourceType(mDesc.ViewDimension);
    CreateView();
    CalculateSliceInfo();
}

D3D1x_RENDER_TARGET_VIEW_DESC TvnD3D1xRenderTargetView::MakeDefaultDesc(const TvnD3D1xResource& resource)
{
    D3D1x_RENDER_TARGET_VIEW_DESC desc;
    // Zeroing leaves the mip and first slice at 0, and leaves ViewDimension at
    // D3D11_RTV_DIMENSION_UNKNOWN for an unlisted dimension.
    std::memset(&desc, 0, sizeof(desc));
    desc.Format = resource.GetFormat();
    const UINT arraySize = resource.GetArraySize();
    switch (resource.GetDimension())
    {
        case D3D11_RESOURCE_DIMENSION_BUFFER:
            desc.ViewDimension = D3D11_RTV_DIMENSION_BUFFER;
            break;
        case D3D11_RESOURCE_DIMENSION_TEXTURE1D:
            desc.ViewDimension =
                arraySize == 1 ? D3D11_RTV_DIMENSION_TEXTURE1D : D3D11_RTV_DIMENSION_TEXTURE1DARRAY;
            // A single-layer 1D resource gets the non-array dimension with ArraySize 0. Four
            // layers give a TEXTURE1DARRAY of size 4.
            desc.Texture1DArray.ArraySize = arraySize == 1 ? 0 : arraySize;
            break;
        case D3D11_RESOURCE_DIMENSION_TEXTURE2D:
            if (resource.GetSampleCount() > 1)
            {
                desc.ViewDimension =
                    arraySize == 1 ? D3D11_RTV_DIMENSION_TEXTURE2DMS : D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY;
                if (arraySize != 1)
                    desc.Texture2DMSArray.ArraySize = arraySize;
            }
            else
            {
                desc.ViewDimension =
                    arraySize == 1 ? D3D11_RTV_DIMENSION_TEXTURE2D : D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
                if (arraySize != 1)
                    desc.Texture2DArray.ArraySize = arraySize;
            }
            break;
        case D3D11_RESOURCE_DIMENSION_TEXTURE3D:
            desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE3D;
            // The 3D view covers the texture's full depth at mip 0.
            desc.Texture3D.WSize = static_cast<const TvnD3D1xTextureBase&>(resource).GetDepth();
            break;
        default:
            break;
    }
    return desc;
}

UINT TvnD3D1xRenderTargetView::DepthSlices() const
{
    // A WSize of 0xFFFFFFFF (-1) asks for all slices from FirstWSlice onward. Any other WSize is
    // returned as given.
    if (mDesc.Texture3D.WSize != 0xFFFFFFFF)
        return mDesc.Texture3D.WSize;
    const TvnD3D1xTextureBase* texture = GetTexBase();
    if (texture == nullptr)
        return 0;
    UINT width = 0, height = 0, depth = 0;
    // Example: a depth of 8 at the view's mip with FirstWSlice 3 gives 5 slices.
    texture->GetSubresourceDimension(mDesc.Texture3D.MipSlice, width, height, depth, false);
    // A first slice past the depth leaves nothing; the range check then refuses the view.
    return mDesc.Texture3D.FirstWSlice < depth ? depth - mDesc.Texture3D.FirstWSlice : 0;
}

void TvnD3D1xRenderTargetView::CreateView()
{
    Vodir3DResourceViewDesc desc = GetDefaultK3DResourceViewDesc();
    desc.binding = Vodir3D::kBindRenderTarget;
    switch (mDesc.ViewDimension)
    {
        case D3D11_RTV_DIMENSION_BUFFER:
        {
            // The element size is the format's bytes per block. A size of zero, or a range that
            // TvnD3D1xViewByteRange rejects, creates no view. Otherwise desc.first and desc.count
            // are filled from the element range.
            const uint64_t size = Vodir3DPixelFormat::GetBytesPerBlock(GetFormat());
            if (size == 0 || !TvnD3D1xViewByteRange(mDesc.Buffer.FirstElement, mDesc.Buffer.NumElements, size,
                                                    desc.first, desc.count))
                return;
            break;
        }
        case D3D11_RTV_DIMENSION_TEXTURE1D:
        case D3D11_RTV_DIMENSION_TEXTURE2D:
            // firstMip is one byte wide, so a mip slice above 255 creates no view. Texture1D and
            // Texture2D share MipSlice at the same place in the union.
            if (mDesc.Texture1D.MipSlice > 0xFF)
                return;
            desc.firstMip = uint8_t(mDesc.Texture1D.MipSlice);
            break;
        case D3D11_RTV_DIMENSION_TEXTURE1DARRAY:
        case D3D11_RTV_DIMENSION_TEXTURE2DARRAY:
            if (mDesc.Texture1DArray.MipSlice > 0xFF)
                return;
            desc.firstMip = uint8_t(mDesc.Texture1DArray.MipSlice);
            desc.first = mDesc.Texture1DArray.FirstArraySlice;
            desc.count = mDesc.Texture1DArray.ArraySize;
            break;
        // A multisample array sets only its slice range. A plain multisample view keeps the
        // default description.
        case D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY:
            desc.first = mDesc.Texture2DMSArray.FirstArraySlice;
            desc.count = mDesc.Texture2DMSArray.ArraySize;
            break;
        case D3D11_RTV_DIMENSION_TEXTURE3D:
            if (mDesc.Texture3D.MipSlice > 0xFF)
                return;
            desc.firstMip = uint8_t(mDesc.Texture3D.MipSlice);
            // The 3D depth slices are expressed as layers, counted by DepthSlices.
            desc.firstLayer = mDesc.Texture3D.FirstWSlice;
            desc.layerCount = DepthSlices();
            break;
        default:
            break;
    }
    // A buffer view needs a buffer, a texture view a texture.
    if ((mDesc.ViewDimension == D3D11_RTV_DIMENSION_BUFFER) != GetResource().IsBuffer())
        return;
    CreateK3DResourceView(desc);
}

UINT TvnD3D1xRenderTargetView::CalculateFirstMipSlice() const
{
    switch (mDesc.ViewDimension)
    {
        case D3D11_RTV_DIMENSION_TEXTURE1D:
        case D3D11_RTV_DIMENSION_TEXTURE2D:
            // Multisample and buffer views fall to the default case and report mip 0.
            return mDesc.Texture1D.MipSlice;
        case D3D11_RTV_DIMENSION_TEXTURE1DARRAY:
        case D3D11_RTV_DIMENSION_TEXTURE2DARRAY:
            return mDesc.Texture1DArray.MipSlice;
        case D3D11_RTV_DIMENSION_TEXTURE3D:
            return mDesc.Texture3D.MipSlice;
        default:
            return 0;
    }
}

UINT TvnD3D1xRenderTargetView::CalculateFirstArraySlice() const
{
    switch (mDesc.ViewDimension)
    {
        case D3D11_RTV_DIMENSION_TEXTURE1DARRAY:
        case D3D11_RTV_DIMENSION_TEXTURE2DARRAY:
            return mDesc.Texture1DArray.FirstArraySlice;
        case D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY:
            return mDesc.Texture2DMSArray.FirstArraySlice;
        default:
            return 0;
    }
}

UINT TvnD3D1xRenderTargetView::CalculateArraySliceSize() const
{
    switch (mDesc.ViewDimension)
    {
        case D3D11_RTV_DIMENSION_TEXTURE1DARRAY:
        case D3D11_RTV_DIMENSION_TEXTURE2DARRAY:
            return mDesc.Texture1DArray.ArraySize;
        case D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY:
            return mDesc.Texture2DMSArray.ArraySize;
        // A 3D view reports its depth slices as its array size; views without an array report 1.
        case D3D11_RTV_DIMENSION_TEXTURE3D:
            return DepthSlices();
        default:
            return 1;
    }
}

bool TvnD3D1xRenderTargetView::IsBound(TvnD3D1xDeviceContext* context) const
{
    // The view is bound when the context reports holding it in one of its slots.
    return context != nullptr && context->HasBound(this);
}
