/*
 * Declares the Direct3D 10 texture objects for one, two and three dimensions. Each one wraps the
 * matching unified texture core through TvnD3D10Resource. Each constructor takes the already
 * converted unified description and initial data, while the static Create takes the Direct3D 10
 * forms. QueryInterface answers the texture's own interface and ID3D10Resource. Unmap goes
 * straight to the shared subresource unmap.
 */
#pragma once

#include "Direct3D/D3D10/TvnD3D10Resource.h"
#include "Direct3D/D3D1x/TvnD3D1xTexture.h"

class TvnD3D10Texture1D final : public TvnD3D10Resource<ID3D10Texture1D, TvnD3D1xTexture1D>
{
  public:
    // One reference goes to the caller.
    static TvnD3D10Texture1D* Create(TvnD3D1xDevice& device, const D3D10_TEXTURE1D_DESC& desc,
                                     const D3D10_SUBRESOURCE_DATA* initialData);

    // Gets the unified description that Create converted.
    TvnD3D10Texture1D(TvnD3D1xDevice& device, const D3D1x_TEXTURE1D_DESC& desc,
                      const D3D1x_SUBRESOURCE_DATA* initialData)
        : TvnD3D10Resource(device, desc, initialData, false)
    {
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        // Interfaces are answered only from this list, plus what Answer itself adds.
        return Answer(riid, ppv, {&IID_ID3D10Texture1D, &IID_ID3D10Resource});
    }
    // A one-dimensional map returns only a data pointer, with no pitch.
    HRESULT STDMETHODCALLTYPE Map(UINT Subresource, D3D10_MAP MapType, UINT MapFlags, void** ppData) override;
    void STDMETHODCALLTYPE Unmap(UINT Subresource) override { UnmapSubresource(Subresource); }
    void STDMETHODCALLTYPE GetDesc(D3D10_TEXTURE1D_DESC* pDesc) override;
};

class TvnD3D10Texture2D final : public TvnD3D10Resource<ID3D10Texture2D, TvnD3D1xTexture2D>
{
  public:
    // A swap chain's back buffer when swapChain is given.
    static TvnD3D10Texture2D* Create(TvnD3D1xDevice& device, const D3D10_TEXTURE2D_DESC& desc,
                                     const D3D10_SUBRESOURCE_DATA* initialData, TvnDXGISwapChain* swapChain);

    TvnD3D10Texture2D(TvnD3D1xDevice& device, const D3D1x_TEXTURE2D_DESC& desc,
                      const D3D1x_SUBRESOURCE_DATA* initialData, TvnDXGISwapChain* swapChain)
        : TvnD3D10Resource(device, desc, initialData, false, swapChain)
    {
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        return Answer(riid, ppv, {&IID_ID3D10Texture2D, &IID_ID3D10Resource});
    }
    // A two-dimensional map also reports the row pitch in the mapped record.
    HRESULT STDMETHODCALLTYPE Map(UINT Subresource, D3D10_MAP MapType, UINT MapFlags,
                                  D3D10_MAPPED_TEXTURE2D* pMappedTex2D) override;
    void STDMETHODCALLTYPE Unmap(UINT Subresource) override { UnmapSubresource(Subresource); }
    void STDMETHODCALLTYPE GetDesc(D3D10_TEXTURE2D_DESC* pDesc) override;
};

class TvnD3D10Texture3D final : public TvnD3D10Resource<ID3D10Texture3D, TvnD3D1xTexture3D>
{
  public:
    static TvnD3D10Texture3D* Create(TvnD3D1xDevice& device, const D3D10_TEXTURE3D_DESC& desc,
                                     const D3D10_SUBRESOURCE_DATA* initialData);

    TvnD3D10Texture3D(TvnD3D1xDevice& device, const D3D1x_TEXTURE3D_DESC& desc,
                      const D3D1x_SUBRESOURCE_DATA* initialData)
        : TvnD3D10Resource(device, desc, initialData, false)
    {
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        return Answer(riid, ppv, {&IID_ID3D10Texture3D, &IID_ID3D10Resource});
    }
    // A three-dimensional map reports both the row pitch and the depth pitch.
    HRESULT STDMETHODCALLTYPE Map(UINT Subresource, D3D10_MAP MapType, UINT MapFlags,
                                  D3D10_MAPPED_TEXTURE3D* pMappedTex3D) override;
    // Each dimension's unmap ends up in the same shared unmap.
    void STDMETHODCALLTYPE Unmap(UINT Subresource) override { UnmapSubresource(Subresource); }
    void STDMETHODCALLTYPE GetDesc(D3D10_TEXTURE3D_DESC* pDesc) override;
};
