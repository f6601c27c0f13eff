/*
 * Converts Direct3D 10 shader-resource, render-target and depth-stencil view descriptions to and
 * from the unified records. The view cores store these unified records. Each Create or conversion
 * zeroes a unified record, copies the format and dimension, and fills only the union arm for that
 * dimension. The matching GetDesc zeroes the caller's record and copies that arm back. Cube-array
 * views fall back to two-dimensional arrays when the device lacks the cube-array capability, so
 * such a view reports the fallback form afterwards.
 */
#include "Direct3D/D3D10/TvnD3D10View.h"

#include "Device/Vodir3DDevice.h"
#include "Direct3D/Shared/TvnDeviceFacts.h"

#include <cstring>

namespace
{
// Capability: cube-map arrays.
} // namespace

D3D1x_SHADER_RESOURCE_VIEW_DESC
TvnD3D10ShaderResourceView::ConvertToD3D1xDesc(const D3D10_SHADER_RESOURCE_VIEW_DESC& desc)
{
    D3D10_SHADER_RESOURCE_VIEW_DESC1 desc1;
    // The record is zeroed first, so the trailing bytes of the second form, which the first form
    // lacks, read as zero.
    std::memset(&desc1, 0, sizeof(desc1));
    // The first form is the second without the cube-array case.
    std::memcpy(&desc1, &desc, sizeof(desc));
    D3D1x_SHADER_RESOURCE_VIEW_DESC unified;
    std::memset(&unified, 0, sizeof(unified));
    unified.Format = desc1.Format;
    unified.ViewDimension = desc1.ViewDimension;
    switch (desc1.ViewDimension)
    {
        case D3D10_SRV_DIMENSION_BUFFER:
            // Values are assigned one by one because the unified Buffer fields may differ in
            // width.
            unified.Buffer.FirstElement = desc1.Buffer.FirstElement;
            unified.Buffer.NumElements = desc1.Buffer.NumElements;
            break;
        case D3D10_SRV_DIMENSION_TEXTURE1DARRAY:
            // Extra fields of the unified arm are set to zero.
            unified.Texture1DArray = {desc1.Texture1DArray.MostDetailedMip, desc1.Texture1DArray.MipLevels,
                                      desc1.Texture1DArray.FirstArraySlice, desc1.Texture1DArray.ArraySize,
                                      0.0f};
            break;
        case D3D10_SRV_DIMENSION_TEXTURE2D:
            // The third field and the float of the unified arm are set to zero.
            unified.Texture2D = {desc1.Texture2D.MostDetailedMip, desc1.Texture2D.MipLevels, 0, 0.0f};
            break;
        case D3D10_SRV_DIMENSION_TEXTURE2DARRAY:
            unified.Texture2DArray = {desc1.Texture2DArray.MostDetailedMip,
                                      desc1.Texture2DArray.MipLevels,
                                      desc1.Texture2DArray.FirstArraySlice,
                                      desc1.Texture2DArray.ArraySize,
                                      0,
                                      0.0f};
            break;
        // TEXTURE2DMS has no fields and falls to the default case, which leaves the zeroed arm as
        // it is.
        case D3D10_SRV_DIMENSION_TEXTURE2DMSARRAY:
            unified.Texture2DMSArray = {desc1.Texture2DMSArray.FirstArraySlice,
                                        desc1.Texture2DMSArray.ArraySize};
            break;
        case D3D10_SRV_DIMENSION_TEXTURE1D:
        case D3D10_SRV_DIMENSION_TEXTURE3D:
        case D3D10_SRV_DIMENSION_TEXTURECUBE:
            // These three arms begin with MostDetailedMip and MipLevels, so writing through
            // Texture1D fills whichever one applies.
            unified.Texture1D = {desc1.Texture1D.MostDetailedMip, desc1.Texture1D.MipLevels, 0.0f};
            break;
        default:
            break;
    }
    return unified;
}

D3D1x_SHADER_RESOURCE_VIEW_DESC
TvnD3D10ShaderResourceView::ConvertToD3D1xDesc(const TvnD3D1xDevice& device,
                                               const D3D10_SHADER_RESOURCE_VIEW_DESC1& desc)
{
    // Descriptions that are not cube arrays fit in the first form, so they are narrowed and
    // converted there.
    if (desc.ViewDimension != D3D10_1_SRV_DIMENSION_TEXTURECUBEARRAY)
    {
        D3D10_SHADER_RESOURCE_VIEW_DESC first;
        std::memcpy(&first, &desc, sizeof(first));
        return ConvertToD3D1xDesc(first);
    }
    D3D1x_SHADER_RESOURCE_VIEW_DESC unified;
    std::memset(&unified, 0, sizeof(unified));
    unified.Format = desc.Format;
    const D3D10_TEXCUBE_ARRAY_SRV1& cubes = desc.TextureCubeArray;
    // Without the capability, each cube becomes six slices of a two-dimensional array. For
    // example, NumCubes 2 with First2DArrayFace 6 gives slices 6 through 17, that is ArraySize 12
    // starting at slice 6.
    if (!device.GetVodir3DDevice()->GetCapBits().test(kCapCubeArrays))
    {
        unified.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2DARRAY;
        unified.Texture2DArray = {
            cubes.MostDetailedMip, cubes.MipLevels, cubes.First2DArrayFace, cubes.NumCubes * 6, 0, 0.0f};
    }
    else
    {
        unified.ViewDimension = D3D10_1_SRV_DIMENSION_TEXTURECUBEARRAY;
        unified.TextureCubeArray = {cubes.MostDetailedMip, cubes.MipLevels, cubes.First2DArrayFace,
                                    cubes.NumCubes, 0.0f};
    }
    return unified;
}

TvnD3D10ShaderResourceView* TvnD3D10ShaderResourceView::Create(TvnD3D1xDevice& device,
                                                               TvnD3D1xResource& resource,
                                                               const D3D1x_SHADER_RESOURCE_VIEW_DESC* desc)
{
    // The description is already unified here, and may be null.
    return new TvnD3D10ShaderResourceView(device, resource, desc);
}

void TvnD3D10ShaderResourceView::GetDesc1(D3D10_SHADER_RESOURCE_VIEW_DESC1* pDesc)
{
    if (pDesc == nullptr)
        return;
    // The stored record is read. A cube array that fell back is reported as a two-dimensional
    // array.
    const D3D1x_SHADER_RESOURCE_VIEW_DESC& desc = TvnD3D1xShaderResourceView::GetDesc();
    std::memset(pDesc, 0, sizeof(*pDesc));
    pDesc->Format = desc.Format;
    pDesc->ViewDimension = D3D10_SRV_DIMENSION1(desc.ViewDimension);
    switch (desc.ViewDimension)
    {
        case D3D10_SRV_DIMENSION_BUFFER:
            // The cast keeps the low 32 bits of FirstElement.
            pDesc->Buffer = {UINT(desc.Buffer.FirstElement), desc.Buffer.NumElements};
            break;
        case D3D10_SRV_DIMENSION_TEXTURE1DARRAY:
            pDesc->Texture1DArray = {desc.Texture1DArray.MostDetailedMip, desc.Texture1DArray.MipLevels,
                                     desc.Texture1DArray.FirstArraySlice, desc.Texture1DArray.ArraySize};
            break;
        case D3D10_SRV_DIMENSION_TEXTURE2D:
            pDesc->Texture2D = {desc.Texture2D.MostDetailedMip, desc.Texture2D.MipLevels};
            break;
        case D3D10_SRV_DIMENSION_TEXTURE2DARRAY:
            pDesc->Texture2DArray = {desc.Texture2DArray.MostDetailedMip, desc.Texture2DArray.MipLevels,
                                     desc.Texture2DArray.FirstArraySlice, desc.Texture2DArray.ArraySize};
            break;
        case D3D10_SRV_DIMENSION_TEXTURE2DMSARRAY:
            pDesc->Texture2DMSArray = {desc.Texture2DMSArray.FirstArraySlice,
                                       desc.Texture2DMSArray.ArraySize};
            break;
        // This case is reached only for views whose stored dimension is still a cube array, which
        // happens only on devices with the capability.
        case D3D10_1_SRV_DIMENSION_TEXTURECUBEARRAY:
            pDesc->TextureCubeArray = {desc.TextureCubeArray.MostDetailedMip, desc.TextureCubeArray.MipLevels,
                                       desc.TextureCubeArray.First2DArrayFace,
                                       desc.TextureCubeArray.NumCubes};
            break;
        case D3D10_SRV_DIMENSION_TEXTURE1D:
        case D3D10_SRV_DIMENSION_TEXTURE3D:
        case D3D10_SRV_DIMENSION_TEXTURECUBE:
            pDesc->Texture1D = {desc.Texture1D.MostDetailedMip, desc.Texture1D.MipLevels};
            break;
        default:
            break;
    }
}

void TvnD3D10ShaderResourceView::GetDesc(D3D10_SHADER_RESOURCE_VIEW_DESC* pDesc)
{
    if (pDesc == nullptr)
        return;
    D3D10_SHADER_RESOURCE_VIEW_DESC1 desc1;
    // The first form is a leading part of the second, so its bytes are copied from the front of
    // the full description.
    GetDesc1(&desc1);
    std::memcpy(pDesc, &desc1, sizeof(*pDesc));
}

TvnD3D10RenderTargetView* TvnD3D10RenderTargetView::Create(TvnD3D1xDevice& device, TvnD3D1xResource& resource,
                                                           const D3D10_RENDER_TARGET_VIEW_DESC* desc)
{
    if (desc == nullptr)
        return new TvnD3D10RenderTargetView(device, resource, nullptr);
    D3D1x_RENDER_TARGET_VIEW_DESC unified;
    std::memset(&unified, 0, sizeof(unified));
    unified.Format = desc->Format;
    unified.ViewDimension = desc->ViewDimension;
    switch (desc->ViewDimension)
    {
        case D3D10_RTV_DIMENSION_BUFFER:
            // Assigned one by one because the Buffer fields may differ in width.
            unified.Buffer.FirstElement = desc->Buffer.FirstElement;
            unified.Buffer.NumElements = desc->Buffer.NumElements;
            break;
        case D3D10_RTV_DIMENSION_TEXTURE2D:
            unified.Texture2D.MipSlice = desc->Texture2D.MipSlice;
            break;
        case D3D10_RTV_DIMENSION_TEXTURE2DARRAY:
            unified.Texture2DArray.MipSlice = desc->Texture2DArray.MipSlice;
            unified.Texture2DArray.FirstArraySlice = desc->Texture2DArray.FirstArraySlice;
            unified.Texture2DArray.ArraySize = desc->Texture2DArray.ArraySize;
            break;
        default:
            // The other cases have the same words in the same places.
            std::memcpy(&unified.Texture3D, &desc->Texture3D, sizeof(desc->Texture3D));
            break;
    }
    return new TvnD3D10RenderTargetView(device, resource, &unified);
}

void TvnD3D10RenderTargetView::GetDesc(D3D10_RENDER_TARGET_VIEW_DESC* pDesc)
{
    if (pDesc == nullptr)
        return;
    const D3D1x_RENDER_TARGET_VIEW_DESC& desc = TvnD3D1xRenderTargetView::GetDesc();
    std::memset(pDesc, 0, sizeof(*pDesc));
    pDesc->Format = desc.Format;
    pDesc->ViewDimension = D3D10_RTV_DIMENSION(desc.ViewDimension);
    switch (desc.ViewDimension)
    {
        case D3D10_RTV_DIMENSION_BUFFER:
            // The cast keeps the low 32 bits of FirstElement.
            pDesc->Buffer = {UINT(desc.Buffer.FirstElement), desc.Buffer.NumElements};
            break;
        case D3D10_RTV_DIMENSION_TEXTURE2D:
            pDesc->Texture2D.MipSlice = desc.Texture2D.MipSlice;
            break;
        case D3D10_RTV_DIMENSION_TEXTURE2DARRAY:
            pDesc->Texture2DArray = {desc.Texture2DArray.MipSlice, desc.Texture2DArray.FirstArraySlice,
                                     desc.Texture2DArray.ArraySize};
            break;
        default:
            // This is the same whole-arm copy as in Create, in the reverse direction.
            std::memcpy(&pDesc->Texture3D, &desc.Texture3D, sizeof(pDesc->Texture3D));
            break;
    }
}

TvnD3D10DepthStencilView* TvnD3D10DepthStencilView::Create(TvnD3D1xDevice& device, TvnD3D1xResource& resource,
                                                           const D3D10_DEPTH_STENCIL_VIEW_DESC* desc)
{
    if (desc == nullptr)
        return new TvnD3D10DepthStencilView(device, resource, nullptr);
    // The unified record has the flags word after the dimension.
    D3D1x_DEPTH_STENCIL_VIEW_DESC unified;
    std::memset(&unified, 0, sizeof(unified));
    unified.Format = desc->Format;
    // The cast keeps the numeric value; Direct3D 10 and 11 number these dimensions the same way.
    unified.ViewDimension = D3D11_DSV_DIMENSION(desc->ViewDimension);
    // Direct3D 10 has no flags word, so the flags stay zero.
    unified.Flags = 0;
    // Texture2DArray is the widest arm, so this copy carries whichever arm the dimension selects.
    std::memcpy(&unified.Texture2DArray, &desc->Texture2DArray, sizeof(desc->Texture2DArray));
    return new TvnD3D10DepthStencilView(device, resource, &unified);
}

void TvnD3D10DepthStencilView::GetDesc(D3D10_DEPTH_STENCIL_VIEW_DESC* pDesc)
{
    if (pDesc == nullptr)
        return;
    D3D1x_DEPTH_STENCIL_VIEW_DESC desc;
    TvnD3D1xDepthStencilView::GetDesc(&desc);
    std::memset(pDesc, 0, sizeof(*pDesc));
    pDesc->Format = desc.Format;
    pDesc->ViewDimension = D3D10_DSV_DIMENSION(desc.ViewDimension);
    // The flags word has no Direct3D 10 field and is dropped.
    std::memcpy(&pDesc->Texture2DArray, &desc.Texture2DArray, sizeof(pDesc->Texture2DArray));
}
