/*
 * Presents the shared D3D1x buffer as an ID3D11Buffer. The constructor passes the D3D11
 * description and the optional initial data to the resource base. QueryInterface answers the
 * buffer and resource interfaces itself and defers every other request to the base. GetDesc copies
 * out the stored description.
 */
#pragma once

#include "Direct3D/D3D11/TvnD3D11Resource.h"
#include "Direct3D/D3D1x/TvnD3D1xBuffer.h"

class TvnD3D11Buffer final : public TvnD3D11Resource<ID3D11Buffer, TvnD3D1xBuffer>
{
  public:
    TvnD3D11Buffer(TvnD3D11Device& device, const D3D11_BUFFER_DESC& desc,
                   const D3D11_SUBRESOURCE_DATA* initialData)
        : TvnD3D11Resource(device, &desc, initialData, false)
    {
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        /* A null ppv falls through to the base QueryInterface, which decides the result. */
        if (ppv != nullptr && (riid == IID_ID3D11Buffer || riid == IID_ID3D11Resource))
        {
            AddRef();
            *ppv = static_cast<ID3D11Buffer*>(this);
            return S_OK;
        }
        return TvnD3D11Resource::QueryInterface(riid, ppv);
    }

    void STDMETHODCALLTYPE GetDesc(D3D11_BUFFER_DESC* pDesc) override
    {
        if (pDesc != nullptr)
            *pDesc = TvnD3D1xBuffer::GetDesc();
    }
};
