#pragma once

#include "Direct3D/D3D10/TvnD3D10DeviceChild.h"

// The four Direct3D 10 state facades; equal descriptions share one object per device.
class TvnD3D10BlendState final : public TvnD3D10StateFacade<ID3D10BlendState1, TvnD3D1xBlendState>
{
  public:
    // One reference for the caller; null when the object cannot be made.
    static TvnD3D10BlendState* Create(TvnD3D1xDevice& device, const D3D10_BLEND_DESC& desc);
    static TvnD3D10BlendState* Create(TvnD3D1xDevice& device, const D3D10_BLEND_DESC1& desc);
    static D3D1x_BLEND_DESC ConvertDesc(const D3D10_BLEND_DESC& desc);
    static D3D1x_BLEND_DESC ConvertDesc(const D3D10_BLEND_DESC1& desc);

    TvnD3D10BlendState(TvnD3D1xDevice& device, const D3D1x_BLEND_DESC& desc)
        : TvnD3D10StateFacade(device, desc, false)
    {
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        return Answer(riid, ppv, {&IID_ID3D10BlendState, &IID_ID3D10BlendState1});
    }
    void STDMETHODCALLTYPE GetDesc(D3D10_BLEND_DESC* pDesc) override;
    void STDMETHODCALLTYPE GetDesc1(D3D10_BLEND_DESC1* pDesc) override;
};

class TvnD3D10DepthStencilState final
    : public TvnD3D10StateFacade<ID3D10DepthStencilState, TvnD3D1xDepthStencilState>
{
  public:
    // Consumes the calling thread's depth-bounds request. One reference for the caller; null when the object
    // cannot be made.
    static TvnD3D10DepthStencilState* Create(TvnD3D1xDevice& device, const D3D10_DEPTH_STENCIL_DESC& desc);

    TvnD3D10DepthStencilState(TvnD3D1xDevice& device, const D3D1x_DEPTH_STENCIL_DESC& desc)
        : TvnD3D10StateFacade(device, desc, false)
    {
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        return Answer(riid, ppv, {&IID_ID3D10DepthStencilState});
    }
    void STDMETHODCALLTYPE GetDesc(D3D10_DEPTH_STENCIL_DESC* pDesc) override;
};

class TvnD3D10RasterizerState final
    : public TvnD3D10StateFacade<ID3D10RasterizerState, TvnD3D1xRasterizerState>
{
  public:
    // One reference for the caller; null when the object cannot be made or the cache holds its 4096 kinds.
    static TvnD3D10RasterizerState* Create(TvnD3D1xDevice& device, const D3D10_RASTERIZER_DESC& desc);

    TvnD3D10RasterizerState(TvnD3D1xDevice& device, const D3D1x_RASTERIZER_DESC& desc)
        : TvnD3D10StateFacade(device, desc, false)
    {
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        return Answer(riid, ppv, {&IID_ID3D10RasterizerState});
    }
    void STDMETHODCALLTYPE GetDesc(D3D10_RASTERIZER_DESC* pDesc) override;
};

class TvnD3D10SamplerState final : public TvnD3D10StateFacade<ID3D10SamplerState, TvnD3D1xSamplerState>
{
  public:
    // One reference for the caller; null when the object cannot be made.
    static TvnD3D10SamplerState* Create(TvnD3D1xDevice& device, const D3D10_SAMPLER_DESC& desc);

    TvnD3D10SamplerState(TvnD3D1xDevice& device, const D3D1x_SAMPLER_DESC& desc)
        : TvnD3D10StateFacade(device, desc, false)
    {
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        return Answer(riid, ppv, {&IID_ID3D10SamplerState});
    }
    void STDMETHODCALLTYPE GetDesc(D3D10_SAMPLER_DESC* pDesc) override;
};
