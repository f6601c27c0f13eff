/*
 * Converts render target view descriptions between the D3D11 forms and the unified form the view
 * core keeps. Widen lifts the older description to the newer one, and Create turns the newer one
 * into the unified form before building the view. GetDesc1 and GetDesc convert back the other way,
 * with GetDesc going through GetDesc1. Each conversion starts from a zeroed struct, so a field one
 * form lacks, such as the plane slice, reads as zero.
 */
#include "Direct3D/D3D11/TvnD3D11RenderTargetView.h"

#include <cstring>

static_assert(sizeof(D3D11_RENDER_TARGET_VIEW_DESC1) - 8 <= sizeof(D3D1x_RENDER_TARGET_VIEW_DESC) - 8);

D3D11_RENDER_TARGET_VIEW_DESC1 TvnD3D11RenderTargetView::Widen(const D3D11_RENDER_TARGET_VIEW_DESC& desc)
{
    D3D11_RENDER_TARGET_VIEW_DESC1 desc1;
    std::memset(&desc1, 0, sizeof(desc1));
    desc1.Format = desc.Format;
    desc1.ViewDimension = desc.ViewDimension;
    // The two Texture2D kinds are copied field by field because the newer form adds a PlaneSlice
    // to each, which stays zero here.
    switch (desc.ViewDimension)
    {
        case D3D11_RTV_DIMENSION_TEXTURE2D:
            desc1.Texture2D.MipSlice = desc.Texture2D.MipSlice;
            break;
        case D3D11_RTV_DIMENSION_TEXTURE2DARRAY:
            desc1.Texture2DArray.MipSlice = desc.Texture2DArray.MipSlice;
            desc1.Texture2DArray.FirstArraySlice = desc.Texture2DArray.FirstArraySlice;
            desc1.Texture2DArray.ArraySize = desc.Texture2DArray.ArraySize;
            break;
        default:
            // The remaining kinds share one layout in both forms. Texture3D's three UINTs are as
            // large as any other member of the older union, so one block copy covers them all.
            std::memcpy(&desc1.Buffer, &desc.Buffer, sizeof(desc.Texture3D));
            break;
    }
    return desc1;
}

TvnD3D11RenderTargetView* TvnD3D11RenderTargetView::Create(TvnD3D11Device& device, TvnD3D1xResource& resource,
                                                           const D3D11_RENDER_TARGET_VIEW_DESC1* desc)
{
    // With a null description, the view is built from null and no unified struct is made.
    if (desc == nullptr)
        return new TvnD3D11RenderTargetView(device, resource, nullptr);
    D3D1x_RENDER_TARGET_VIEW_DESC unified;
    std::memset(&unified, 0, sizeof(unified));
    unified.Format = desc->Format;
    unified.ViewDimension = desc->ViewDimension;
    // Buffer fields are assigned one by one rather than copied as bytes. GetDesc1 narrows the
    // unified FirstElement back with a UINT cast.
    if (desc->ViewDimension == D3D11_RTV_DIMENSION_BUFFER)
    {
        unified.Buffer.FirstElement = desc->Buffer.FirstElement;
        unified.Buffer.NumElements = desc->Buffer.NumElements;
    }
    else
    {
        // Past the buffer case the words line up one for one.
        std::memcpy(&unified.Texture2DArray, &desc->Texture2DArray, sizeof(desc->Texture2DArray));
    }
    return new TvnD3D11RenderTargetView(device, resource, &unified);
}

void TvnD3D11RenderTargetView::GetDesc1(D3D11_RENDER_TARGET_VIEW_DESC1* pDesc)
{
    if (pDesc == nullptr)
        return;
    const D3D1x_RENDER_TARGET_VIEW_DESC& desc = TvnD3D1xRenderTargetView::GetDesc();
    std::memset(pDesc, 0, sizeof(*pDesc));
    pDesc->Format = desc.Format;
    pDesc->ViewDimension = D3D11_RTV_DIMENSION(desc.ViewDimension);
    if (desc.ViewDimension == D3D11_RTV_DIMENSION_BUFFER)
    {
        // The cast narrows the unified FirstElement to the UINT the D3D11 struct holds.
        pDesc->Buffer.FirstElement = UINT(desc.Buffer.FirstElement);
        pDesc->Buffer.NumElements = desc.Buffer.NumElements;
    }
    else
    {
        // This reverses the block copy in Create for every non-buffer kind.
        std::memcpy(&pDesc->Texture2DArray, &desc.Texture2DArray, sizeof(pDesc->Texture2DArray));
    }
}

void TvnD3D11RenderTargetView::GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* pDesc)
{
    if (pDesc == nullptr)
        return;
    D3D11_RENDER_TARGET_VIEW_DESC1 desc1;
    // GetDesc1 does the unified-to-D3D11 conversion, so this method only narrows the newer form to
    // the older one.
    GetDesc1(&desc1);
    std::memset(pDesc, 0, sizeof(*pDesc));
    pDesc->Format = desc1.Format;
    pDesc->ViewDimension = desc1.ViewDimension;
    // The first form has no plane slice; its words are the second form's without it.
    if (desc1.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY)
    {
        pDesc->Texture2DArray.MipSlice = desc1.Texture2DArray.MipSlice;
        pDesc->Texture2DArray.FirstArraySlice = desc1.Texture2DArray.FirstArraySlice;
        pDesc->Texture2DArray.ArraySize = desc1.Texture2DArray.ArraySize;
    }
    else if (desc1.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2D)
    {
        // PlaneSlice has no place in the older form and is dropped.
        pDesc->Texture2D.MipSlice = desc1.Texture2D.MipSlice;
    }
    else
    {
        // The other kinds share their layout, and the Texture3D-sized block covers the largest
        // remaining union member.
        std::memcpy(&pDesc->Texture3D, &desc1.Texture3D, sizeof(pDesc->Texture3D));
    }
}
