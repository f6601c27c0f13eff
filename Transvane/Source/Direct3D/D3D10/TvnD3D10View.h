#pragma once

#include "Direct3D/D3D10/TvnD3D10Resource.h"
#include "Direct3D/D3D1x/TvnD3D1xDepthStencilView.h"
#include "Direct3D/D3D1x/TvnD3D1xRenderTargetView.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderResourceView.h"

// The ID3D10View method of a view facade.
template <typename Interface, typename Core> class TvnD3D10View : public TvnD3D10DeviceChild<Interface, Core>
{
  public:
    using TvnD3D10DeviceChild<Interface, Core>::TvnD3D10DeviceChild;

    void STDMETHODCALLTYPE GetResource(ID3D10Resource** ppResource) override
    {
        if (ppResource == nullptr)
            return;
        ID3D10Resource* resource = TvnD3D10GetResourceInterface(&Core::GetResource());
        if (resource != nullptr)
            resource->AddRef();
        *ppResource = resource;
    }
};

class TvnD3D10ShaderResourceView final
    : public TvnD3D10View<ID3D10ShaderResourceView1, TvnD3D1xShaderResourceView>
{
  public:
    static D3D1x_SHADER_RESOURCE_VIEW_DESC ConvertToD3D1xDesc(const D3D10_SHADER_RESOURCE_VIEW_DESC& desc);
    // Without cube-map arrays a cube-array view becomes a 2D-array view.
    static D3D1x_SHADER_RESOURCE_VIEW_DESC ConvertToD3D1xDesc(const TvnD3D1xDevice& device,
                                                              const D3D10_SHADER_RESOURCE_VIEW_DESC1& desc);
    // The device makes it under its context lock and drops one the 3D layer refused.
    static TvnD3D10ShaderResourceView* Create(TvnD3D1xDevice& device, TvnD3D1xResource& resource,
                                              const D3D1x_SHADER_RESOURCE_VIEW_DESC* desc);

    TvnD3D10ShaderResourceView(TvnD3D1xDevice& device, TvnD3D1xResource& resource,
                               const D3D1x_SHADER_RESOURCE_VIEW_DESC* desc)
        : TvnD3D10View(device, resource, desc)
    {
    }

    void STDMETHODCALLTYPE GetDesc(D3D10_SHADER_RESOURCE_VIEW_DESC* pDesc) override;
    void STDMETHODCALLTYPE GetDesc1(D3D10_SHADER_RESOURCE_VIEW_DESC1* pDesc) override;
};

class TvnD3D10RenderTargetView final : public TvnD3D10View<ID3D10RenderTargetView, TvnD3D1xRenderTargetView>
{
  public:
    // The device makes it under its context lock and drops one the 3D layer refused.
    static TvnD3D10RenderTargetView* Create(TvnD3D1xDevice& device, TvnD3D1xResource& resource,
                                            const D3D10_RENDER_TARGET_VIEW_DESC* desc);

    TvnD3D10RenderTargetView(TvnD3D1xDevice& device, TvnD3D1xResource& resource,
                             const D3D1x_RENDER_TARGET_VIEW_DESC* desc)
        : TvnD3D10View(device, resource, desc)
    {
    }

    void STDMETHODCALLTYPE GetDesc(D3D10_RENDER_TARGET_VIEW_DESC* pDesc) override;
};

class TvnD3D10DepthStencilView final : public TvnD3D10View<ID3D10DepthStencilView, TvnD3D1xDepthStencilView>
{
  public:
    // The device makes it under its context lock and drops one the 3D layer refused.
    static TvnD3D10DepthStencilView* Create(TvnD3D1xDevice& device, TvnD3D1xResource& resource,
                                            const D3D10_DEPTH_STENCIL_VIEW_DESC* desc);

    TvnD3D10DepthStencilView(TvnD3D1xDevice& device, TvnD3D1xResource& resource,
                             const D3D1x_DEPTH_STENCIL_VIEW_DESC* desc)
        : TvnD3D10View(device, resource, desc)
    {
    }

    void STDMETHODCALLTYPE GetDesc(D3D10_DEPTH_STENCIL_VIEW_DESC* pDesc) override;
};
