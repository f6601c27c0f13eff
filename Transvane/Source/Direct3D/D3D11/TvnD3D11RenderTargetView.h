/*
 * Declares Direct3D 11 facades for render-target and depth-stencil views. Each one joins a D3D11
 * view interface to a shared D3D1x view core through TvnD3D11View. The render-target view is built
 * from the unified description. The depth-stencil constructor hands its D3D11 description straight
 * to the base, and its GetDesc asks the core to fill the caller's structure.
 */
#pragma once

#include "Direct3D/D3D11/TvnD3D11View.h"
#include "Direct3D/D3D1x/TvnD3D1xDepthStencilView.h"
#include "Direct3D/D3D1x/TvnD3D1xRenderTargetView.h"

class TvnD3D11RenderTargetView final : public TvnD3D11View<ID3D11RenderTargetView1, TvnD3D1xRenderTargetView>
{
  public:
    static TvnD3D11RenderTargetView* Create(TvnD3D11Device& device, TvnD3D1xResource& resource,
                                            const D3D11_RENDER_TARGET_VIEW_DESC1* desc);

    TvnD3D11RenderTargetView(TvnD3D11Device& device, TvnD3D1xResource& resource,
                             const D3D1x_RENDER_TARGET_VIEW_DESC* desc)
        : TvnD3D11View(device, resource, desc)
    {
    }

    void STDMETHODCALLTYPE GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* pDesc) override;
    void STDMETHODCALLTYPE GetDesc1(D3D11_RENDER_TARGET_VIEW_DESC1* pDesc) override;

    /* Turns the older description into the DESC1 form that Create takes. */
    static D3D11_RENDER_TARGET_VIEW_DESC1 Widen(const D3D11_RENDER_TARGET_VIEW_DESC& desc);
};

class TvnD3D11DepthStencilView final : public TvnD3D11View<ID3D11DepthStencilView, TvnD3D1xDepthStencilView>
{
  public:
    TvnD3D11DepthStencilView(TvnD3D11Device& device, TvnD3D1xResource& resource,
                             const D3D11_DEPTH_STENCIL_VIEW_DESC* desc)
        : TvnD3D11View(device, resource, desc)
    {
    }

    void STDMETHODCALLTYPE GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc) override
    {
        TvnD3D1xDepthStencilView::GetDesc(pDesc);
    }
};
