#include "Direct3D/D3D11/TvnD3D11Device.h"

HRESULT TvnD3D11Device::CreateShaderResourceView(ID3D11Resource* pResource, const D3D11_SHADER_RESOURCE_VIEW_DESC*,
                                                 ID3D11ShaderResourceView**)
{
    return pResource == nullptr ? E_INVALIDARG : E_NOTIMPL;
}

HRESULT TvnD3D11Device::CreateShaderResourceView1(ID3D11Resource* pResource, const D3D11_SHADER_RESOURCE_VIEW_DESC1*,
                                                  ID3D11ShaderResourceView1**)
{
    return pResource == nullptr ? E_INVALIDARG : E_NOTIMPL;
}

HRESULT TvnD3D11Device::CreateUnorderedAccessView(ID3D11Resource* pResource, const D3D11_UNORDERED_ACCESS_VIEW_DESC*,
                                                  ID3D11UnorderedAccessView**)
{
    return pResource == nullptr ? E_INVALIDARG : E_NOTIMPL;
}

HRESULT TvnD3D11Device::CreateUnorderedAccessView1(ID3D11Resource* pResource,
                                                   const D3D11_UNORDERED_ACCESS_VIEW_DESC1*,
                                                   ID3D11UnorderedAccessView1**)
{
    return pResource == nullptr ? E_INVALIDARG : E_NOTIMPL;
}

HRESULT TvnD3D11Device::CreateRenderTargetView(ID3D11Resource* pResource, const D3D11_RENDER_TARGET_VIEW_DESC*,
                                               ID3D11RenderTargetView**)
{
    return pResource == nullptr ? E_INVALIDARG : E_NOTIMPL;
}

HRESULT TvnD3D11Device::CreateRenderTargetView1(ID3D11Resource* pResource, const D3D11_RENDER_TARGET_VIEW_DESC1*,
                                                ID3D11RenderTargetView1**)
{
    return pResource == nullptr ? E_INVALIDARG : E_NOTIMPL;
}

HRESULT TvnD3D11Device::CreateDepthStencilView(ID3D11Resource* pResource, const D3D11_DEPTH_STENCIL_VIEW_DESC*,
                                               ID3D11DepthStencilView**)
{
    return pResource == nullptr ? E_INVALIDARG : E_NOTIMPL;
}
