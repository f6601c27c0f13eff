/*
 * Converts unordered-access view descriptors between the Direct3D 11 record, its 1-suffixed
 * extension and the shared D3D1x record the core view stores. Widen and ConvertToD3D1xDesc turn
 * the caller's descriptor into that record. GetDesc1 reads the stored record back out, and GetDesc
 * narrows GetDesc1's answer, so both getters report the same view.
 */
#include "Direct3D/D3D11/TvnD3D11UnorderedAccessView.h"

#include <cstring>

D3D11_UNORDERED_ACCESS_VIEW_DESC1
TvnD3D11UnorderedAccessView::Widen(const D3D11_UNORDERED_ACCESS_VIEW_DESC& desc)
{
    D3D11_UNORDERED_ACCESS_VIEW_DESC1 desc1;
    // Zeroing first leaves every field the copy below does not reach at 0, PlaneSlice included.
    std::memset(&desc1, 0, sizeof(desc1));
    desc1.Format = desc.Format;
    desc1.ViewDimension = desc.ViewDimension;
    // The dimension-specific fields share one union, so this copies the union's first
    // sizeof(Buffer) bytes whatever the dimension is.
    std::memcpy(&desc1.Buffer, &desc.Buffer, sizeof(desc.Buffer));
    if (desc.ViewDimension == D3D11_UAV_DIMENSION_TEXTURE2D)
        desc1.Texture2D.PlaneSlice = 0;
    return desc1;
}

D3D1x_UNORDERED_ACCESS_VIEW_DESC
TvnD3D11UnorderedAccessView::ConvertToD3D1xDesc(const D3D11_UNORDERED_ACCESS_VIEW_DESC1& desc)
{
    D3D1x_UNORDERED_ACCESS_VIEW_DESC unified;
    std::memset(&unified, 0, sizeof(unified));
    unified.Format = desc.Format;
    unified.ViewDimension = desc.ViewDimension;
    // Buffers are copied field by field; every other dimension is copied as the bytes of the
    // union's Texture2DArray member.
    if (desc.ViewDimension == D3D11_UAV_DIMENSION_BUFFER)
    {
        unified.Buffer.FirstElement = desc.Buffer.FirstElement;
        unified.Buffer.NumElements = desc.Buffer.NumElements;
        unified.Buffer.Flags = desc.Buffer.Flags;
    }
    else
    {
        std::memcpy(&unified.Texture2DArray, &desc.Texture2DArray, sizeof(desc.Texture2DArray));
    }
    return unified;
}

void TvnD3D11UnorderedAccessView::GetDesc1(D3D11_UNORDERED_ACCESS_VIEW_DESC1* pDesc)
{
    if (pDesc == nullptr)
        return;
    const D3D1x_UNORDERED_ACCESS_VIEW_DESC& desc = TvnD3D1xUnorderedAccessView::GetDesc();
    std::memset(pDesc, 0, sizeof(*pDesc));
    pDesc->Format = desc.Format;
    pDesc->ViewDimension = D3D11_UAV_DIMENSION(desc.ViewDimension);
    if (desc.ViewDimension == D3D11_UAV_DIMENSION_BUFFER)
        pDesc->Buffer = {UINT(desc.Buffer.FirstElement), desc.Buffer.NumElements, desc.Buffer.Flags};
    else
        std::memcpy(&pDesc->Texture2DArray, &desc.Texture2DArray, sizeof(pDesc->Texture2DArray));
}

void TvnD3D11UnorderedAccessView::GetDesc(D3D11_UNORDERED_ACCESS_VIEW_DESC* pDesc)
{
    if (pDesc == nullptr)
        return;
    D3D11_UNORDERED_ACCESS_VIEW_DESC1 desc1;
    GetDesc1(&desc1);
    std::memset(pDesc, 0, sizeof(*pDesc));
    pDesc->Format = desc1.Format;
    pDesc->ViewDimension = desc1.ViewDimension;
    // Only the 2D-array case is rebuilt field by field, leaving out the PlaneSlice the 1-suffixed
    // record carries; other dimensions copy the union's leading bytes.
    if (desc1.ViewDimension == D3D11_UAV_DIMENSION_TEXTURE2DARRAY)
    {
        pDesc->Texture2DArray = {desc1.Texture2DArray.MipSlice, desc1.Texture2DArray.FirstArraySlice,
                                 desc1.Texture2DArray.ArraySize};
    }
    else
    {
        std::memcpy(&pDesc->Buffer, &desc1.Buffer, sizeof(pDesc->Buffer));
    }
}
