/*
 * Translates shader-resource-view descriptions between the D3D11 forms and the unified D3D1x form
 * kept by the view core. Widen lifts the original description to DESC1, and ConvertToD3D1xDesc
 * builds the unified description for the core. GetDesc1 and GetDesc read it back in the reverse
 * direction. On devices without cube-map arrays, cube-array views become 2D array views and are
 * reported back as 2D arrays.
 */
#include "Direct3D/D3D11/TvnD3D11ShaderResourceView.h"

#include "Device/Vodir3DDevice.h"
#include "Direct3D/Shared/TvnDeviceFacts.h"

#include <cstring>

namespace
{
// Capability: cube-map arrays.
} // namespace

D3D11_SHADER_RESOURCE_VIEW_DESC1
TvnD3D11ShaderResourceView::Widen(const D3D11_SHADER_RESOURCE_VIEW_DESC& desc)
{
    // Zeroing first means fields absent from the original form, such as plane slices, start at 0.
    D3D11_SHADER_RESOURCE_VIEW_DESC1 desc1;
    std::memset(&desc1, 0, sizeof(desc1));
    desc1.Format = desc.Format;
    desc1.ViewDimension = desc.ViewDimension;
    // The array form copies its own four fields and leaves PlaneSlice zeroed. Every other
    // dimension copies the union as a whole, sized by TextureCubeArray, one of its largest
    // members.
    if (desc.ViewDimension == D3D11_SRV_DIMENSION_TEXTURE2DARRAY)
        std::memcpy(&desc1.Texture2DArray, &desc.Texture2DArray, sizeof(desc.Texture2DArray));
    else
        std::memcpy(&desc1.Buffer, &desc.Buffer, sizeof(desc.TextureCubeArray));
    // In the original form Texture2D has only two fields, so the whole-union copy carries an
    // unrelated third word into PlaneSlice; it is reset to 0 here.
    if (desc.ViewDimension == D3D11_SRV_DIMENSION_TEXTURE2D)
        desc1.Texture2D.PlaneSlice = 0;
    return desc1;
}

D3D1x_SHADER_RESOURCE_VIEW_DESC
TvnD3D11ShaderResourceView::ConvertToD3D1xDesc(const TvnD3D11Device& device,
                                               const D3D11_SHADER_RESOURCE_VIEW_DESC1& desc)
{
    // The union starts zeroed, so dimensions with no case below, and fields no case sets, stay 0.
    D3D1x_SHADER_RESOURCE_VIEW_DESC unified;
    std::memset(&unified, 0, sizeof(unified));
    unified.Format = desc.Format;
    unified.ViewDimension = desc.ViewDimension;
    switch (desc.ViewDimension)
    {
        case D3D11_SRV_DIMENSION_BUFFER:
            unified.Buffer.FirstElement = desc.Buffer.FirstElement;
            unified.Buffer.NumElements = desc.Buffer.NumElements;
            break;
        // The extended buffer form keeps its flags; the plain buffer form leaves them 0.
        case D3D11_SRV_DIMENSION_BUFFEREX:
            unified.Buffer.FirstElement = desc.BufferEx.FirstElement;
            unified.Buffer.NumElements = desc.BufferEx.NumElements;
            unified.Buffer.Flags = desc.BufferEx.Flags;
            break;
        case D3D11_SRV_DIMENSION_TEXTURE1DARRAY:
            // The trailing float of each texture form is set to 0.0f.
            unified.Texture1DArray = {desc.Texture1DArray.MostDetailedMip, desc.Texture1DArray.MipLevels,
                                      desc.Texture1DArray.FirstArraySlice, desc.Texture1DArray.ArraySize,
                                      0.0f};
            break;
        case D3D11_SRV_DIMENSION_TEXTURE2D:
            unified.Texture2D = {desc.Texture2D.MostDetailedMip, desc.Texture2D.MipLevels,
                                 desc.Texture2D.PlaneSlice, 0.0f};
            break;
        case D3D11_SRV_DIMENSION_TEXTURE2DARRAY:
            unified.Texture2DArray = {desc.Texture2DArray.MostDetailedMip, desc.Texture2DArray.MipLevels,
                                      desc.Texture2DArray.FirstArraySlice, desc.Texture2DArray.ArraySize,
                                      desc.Texture2DArray.PlaneSlice,      0.0f};
            break;
        case D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY:
            unified.Texture2DMSArray = {desc.Texture2DMSArray.FirstArraySlice,
                                        desc.Texture2DMSArray.ArraySize};
            break;
        case D3D11_SRV_DIMENSION_TEXTURECUBEARRAY:
            // Without cube-map arrays the view becomes a 2D array with six slices per cube,
            // starting at the first face. For example, First2DArrayFace 6 with NumCubes 2 gives
            // slices 6 to 17. This matches textures whose cube flag TvnD3D11Texture2D::Create
            // dropped for the same reason.
            if (!device.GetVodir3DDevice()->GetCapBits().test(kCapCubeArrays))
            {
                unified.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
                unified.Texture2DArray = {desc.TextureCubeArray.MostDetailedMip,
                                          desc.TextureCubeArray.MipLevels,
                                          desc.TextureCubeArray.First2DArrayFace,
                                          desc.TextureCubeArray.NumCubes * 6,
                                          0,
                                          0.0f};
            }
            else
            {
                unified.TextureCubeArray = {
                    desc.TextureCubeArray.MostDetailedMip, desc.TextureCubeArray.MipLevels,
                    desc.TextureCubeArray.First2DArrayFace, desc.TextureCubeArray.NumCubes, 0.0f};
            }
            break;
        // These three forms begin with MostDetailedMip and MipLevels, so all of them are read and
        // written through the Texture1D member.
        case D3D11_SRV_DIMENSION_TEXTURE1D:
        case D3D11_SRV_DIMENSION_TEXTURE3D:
        case D3D11_SRV_DIMENSION_TEXTURECUBE:
            unified.Texture1D = {desc.Texture1D.MostDetailedMip, desc.Texture1D.MipLevels, 0.0f};
            break;
        default:
            break;
    }
    return unified;
}

// Rebuilds DESC1 from the core's unified description, so a cube-array view that was stored as a 2D
// array is reported as a 2D array.
void TvnD3D11ShaderResourceView::GetDesc1(D3D11_SHADER_RESOURCE_VIEW_DESC1* pDesc)
{
    if (pDesc == nullptr)
        return;
    const D3D1x_SHADER_RESOURCE_VIEW_DESC& desc = TvnD3D1xShaderResourceView::GetDesc();
    std::memset(pDesc, 0, sizeof(*pDesc));
    pDesc->Format = desc.Format;
    pDesc->ViewDimension = D3D11_SRV_DIMENSION(desc.ViewDimension);
    switch (desc.ViewDimension)
    {
        case D3D11_SRV_DIMENSION_BUFFER:
            // The unified first element is narrowed to UINT.
            pDesc->Buffer.FirstElement = UINT(desc.Buffer.FirstElement);
            pDesc->Buffer.NumElements = desc.Buffer.NumElements;
            break;
        case D3D11_SRV_DIMENSION_BUFFEREX:
            pDesc->BufferEx = {UINT(desc.Buffer.FirstElement), desc.Buffer.NumElements, desc.Buffer.Flags};
            break;
        case D3D11_SRV_DIMENSION_TEXTURE1DARRAY:
            pDesc->Texture1DArray = {desc.Texture1DArray.MostDetailedMip, desc.Texture1DArray.MipLevels,
                                     desc.Texture1DArray.FirstArraySlice, desc.Texture1DArray.ArraySize};
            break;
        case D3D11_SRV_DIMENSION_TEXTURE2D:
            pDesc->Texture2D = {desc.Texture2D.MostDetailedMip, desc.Texture2D.MipLevels,
                                desc.Texture2D.PlaneSlice};
            break;
        case D3D11_SRV_DIMENSION_TEXTURE2DARRAY:
            pDesc->Texture2DArray = {desc.Texture2DArray.MostDetailedMip, desc.Texture2DArray.MipLevels,
                                     desc.Texture2DArray.FirstArraySlice, desc.Texture2DArray.ArraySize,
                                     desc.Texture2DArray.PlaneSlice};
            break;
        case D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY:
            pDesc->Texture2DMSArray = {desc.Texture2DMSArray.FirstArraySlice,
                                       desc.Texture2DMSArray.ArraySize};
            break;
        case D3D11_SRV_DIMENSION_TEXTURECUBEARRAY:
            pDesc->TextureCubeArray = {desc.TextureCubeArray.MostDetailedMip, desc.TextureCubeArray.MipLevels,
                                       desc.TextureCubeArray.First2DArrayFace,
                                       desc.TextureCubeArray.NumCubes};
            break;
        case D3D11_SRV_DIMENSION_TEXTURE1D:
        case D3D11_SRV_DIMENSION_TEXTURE3D:
        case D3D11_SRV_DIMENSION_TEXTURECUBE:
            pDesc->Texture1D = {desc.Texture1D.MostDetailedMip, desc.Texture1D.MipLevels};
            break;
        default:
            break;
    }
}

// Builds DESC1 first and then narrows it. The array form copies four fields and drops PlaneSlice;
// other dimensions copy the union by the TextureCubeArray size.
void TvnD3D11ShaderResourceView::GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc)
{
    if (pDesc == nullptr)
        return;
    D3D11_SHADER_RESOURCE_VIEW_DESC1 desc1;
    GetDesc1(&desc1);
    std::memset(pDesc, 0, sizeof(*pDesc));
    pDesc->Format = desc1.Format;
    pDesc->ViewDimension = desc1.ViewDimension;
    if (desc1.ViewDimension == D3D11_SRV_DIMENSION_TEXTURE2DARRAY)
        std::memcpy(&pDesc->Texture2DArray, &desc1.Texture2DArray, sizeof(pDesc->Texture2DArray));
    else
        std::memcpy(&pDesc->Buffer, &desc1.Buffer, sizeof(pDesc->TextureCubeArray));
}
