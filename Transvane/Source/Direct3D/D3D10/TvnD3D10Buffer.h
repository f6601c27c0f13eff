/*
 * Declares the Direct3D 10 buffer facade, which puts the ID3D10Buffer interface over the shared
 * Direct3D 10/11 buffer core.
 */
#pragma once

#include "Direct3D/D3D10/TvnD3D10Resource.h"
#include "Direct3D/D3D1x/TvnD3D1xBuffer.h"

class TvnD3D10Buffer final : public TvnD3D10Resource<ID3D10Buffer, TvnD3D1xBuffer>
{
  public:
    TvnD3D10Buffer(TvnD3D1xDevice& device, const D3D10_BUFFER_DESC& desc,
                   const D3D10_SUBRESOURCE_DATA* initialData);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        /* The buffer and resource IIDs are listed for Answer; any other IID is left to Answer's
           own handling. */
        return Answer(riid, ppv, {&IID_ID3D10Buffer, &IID_ID3D10Resource});
    }
    HRESULT STDMETHODCALLTYPE Map(D3D10_MAP MapType, UINT MapFlags, void** ppData) override;
    /* A buffer has a single subresource, so unmapping always targets index 0. */
    void STDMETHODCALLTYPE Unmap() override { UnmapSubresource(0); }
    void STDMETHODCALLTYPE GetDesc(D3D10_BUFFER_DESC* pDesc) override;
};
