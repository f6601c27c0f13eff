/*
 * Creates the shader resource, unordered access, render target and depth stencil views for the
 * device. Each older-form entry point widens its description to the newer form and forwards to the
 * matching "1" method. That method looks up the resource core, checks that the core carries the
 * bind flag the view kind needs, and hands a construction lambda to AnswerView. AnswerView runs
 * the lambda under the 3D device's context lock, deletes a view that reports itself incomplete,
 * and turns standard exceptions into HRESULTs. A null output pointer is answered before any view
 * is built.
 */
#include "Device/Vodir3DDevice.h"
#include "Direct3D/D3D11/TvnD3D11Device.h"
#include "Direct3D/D3D11/TvnD3D11RenderTargetView.h"
#include "Direct3D/D3D11/TvnD3D11ShaderResourceView.h"
#include "Direct3D/D3D11/TvnD3D11UnorderedAccessView.h"

#include <exception>
#include <new>

namespace
{
// Makes a view under the context lock; a view whose description leaves its resource is refused.
template <typename Make, typename Interface>
HRESULT AnswerView(TvnD3D11Device& device, Make make, Interface** out)
{
    // The lock is taken before the try and released after both catch clauses, so a return value or
    // a caught exception from make still reaches UnlockContext.
    Vodir3DDevice* vodir = device.GetVodir3DDevice();
    vodir->LockContext();
    HRESULT result = S_OK;
    // std::bad_alloc is caught before std::exception, from which it derives. With the clauses
    // reversed, an out-of-memory failure would come back as E_INVALIDARG.
    try
    {
        auto* view = make();
        if (!view->IsComplete())
        {
            // An incomplete view is deleted before it has been given any reference, and *out is
            // left untouched.
            delete view;
            result = E_INVALIDARG;
        }
        else
        {
            // This reference belongs to the caller, and *out is written only on this path.
            view->AddRef();
            *out = view;
        }
    }
    catch (const std::bad_alloc&)
    {
        result = E_OUTOFMEMORY;
    }
    catch (const std::exception&)
    {
        result = E_INVALIDARG;
    }
    vodir->UnlockContext();
    return result;
}

// The resource core when it exists and carries the bind flag the view kind needs.
TvnD3D1xResource* Viewable(ID3D11Resource* resource, UINT bindFlag)
{
    // All callers turn a null result into E_INVALIDARG. For example, a texture bound only as a
    // shader resource and passed to CreateRenderTargetView1 has (flags & D3D11_BIND_RENDER_TARGET)
    // == 0, so Viewable returns null.
    TvnD3D1xResource* core = TvnD3D11GetResourceCore(resource);
    return core != nullptr && core->IsComplete() && (core->GetBindFlags() & bindFlag) != 0 ? core : nullptr;
}
} // namespace

HRESULT TvnD3D11Device::CreateShaderResourceView(ID3D11Resource* pResource,
                                                 const D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                                 ID3D11ShaderResourceView** ppSRView)
{
    ID3D11ShaderResourceView1* view = nullptr;
    // When pDesc is null, null is forwarded rather than a pointer to this zeroed struct.
    D3D11_SHADER_RESOURCE_VIEW_DESC1 desc1{};
    if (pDesc != nullptr)
        desc1 = TvnD3D11ShaderResourceView::Widen(*pDesc);
    const HRESULT result = CreateShaderResourceView1(pResource, pDesc != nullptr ? &desc1 : nullptr,
                                                     ppSRView != nullptr ? &view : nullptr);
    // The view arrives as ID3D11ShaderResourceView1 and is stored through the base-interface
    // pointer. ppSRView is written only on S_OK, so an S_FALSE answer for a null ppSRView writes
    // nothing.
    if (result == S_OK)
        *ppSRView = view;
    return result;
}

HRESULT TvnD3D11Device::CreateShaderResourceView1(ID3D11Resource* pResource,
                                                  const D3D11_SHADER_RESOURCE_VIEW_DESC1* pDesc1,
                                                  ID3D11ShaderResourceView1** ppSRView1)
{
    TvnD3D1xResource* resource = Viewable(pResource, D3D11_BIND_SHADER_RESOURCE);
    if (resource == nullptr)
        return E_INVALIDARG;
    D3D1x_SHADER_RESOURCE_VIEW_DESC desc{};
    // The conversion takes the device as well as the description, unlike the unordered access
    // conversion.
    if (pDesc1 != nullptr)
        desc = TvnD3D11ShaderResourceView::ConvertToD3D1xDesc(*this, *pDesc1);
    // The lambda captures unified by reference. The pointer stays valid because AnswerView runs
    // the lambda before this function returns.
    const D3D1x_SHADER_RESOURCE_VIEW_DESC* unified = pDesc1 != nullptr ? &desc : nullptr;
    if (TvnD3D1xShaderResourceView::ValidateDesc(*resource, unified) != S_OK)
        return E_INVALIDARG;
    // Arguments are fully validated before this S_FALSE, so a null output checks a description
    // without making a view.
    if (ppSRView1 == nullptr)
        return S_FALSE;
    return AnswerView(
        *this, [&] { return new TvnD3D11ShaderResourceView(*this, *resource, unified); }, ppSRView1);
}

HRESULT TvnD3D11Device::CreateUnorderedAccessView(ID3D11Resource* pResource,
                                                  const D3D11_UNORDERED_ACCESS_VIEW_DESC* pDesc,
                                                  ID3D11UnorderedAccessView** ppUAView)
{
    ID3D11UnorderedAccessView1* view = nullptr;
    D3D11_UNORDERED_ACCESS_VIEW_DESC1 desc1{};
    if (pDesc != nullptr)
        desc1 = TvnD3D11UnorderedAccessView::Widen(*pDesc);
    const HRESULT result = CreateUnorderedAccessView1(pResource, pDesc != nullptr ? &desc1 : nullptr,
                                                      ppUAView != nullptr ? &view : nullptr);
    if (result == S_OK)
        *ppUAView = view;
    return result;
}

HRESULT TvnD3D11Device::CreateUnorderedAccessView1(ID3D11Resource* pResource,
                                                   const D3D11_UNORDERED_ACCESS_VIEW_DESC1* pDesc1,
                                                   ID3D11UnorderedAccessView1** ppUAView1)
{
    TvnD3D1xResource* resource = Viewable(pResource, D3D11_BIND_UNORDERED_ACCESS);
    if (resource == nullptr)
        return E_INVALIDARG;
    if (ppUAView1 == nullptr)
        return E_OUTOFMEMORY;
    // No ValidateDesc step runs here, so a bad description is caught only by the view's IsComplete
    // check inside AnswerView.
    D3D1x_UNORDERED_ACCESS_VIEW_DESC desc{};
    if (pDesc1 != nullptr)
        desc = TvnD3D11UnorderedAccessView::ConvertToD3D1xDesc(*pDesc1);
    return AnswerView(
        *this,
        [&]
        { return new TvnD3D11UnorderedAccessView(*this, *resource, pDesc1 != nullptr ? &desc : nullptr); },
        ppUAView1);
}

HRESULT TvnD3D11Device::CreateRenderTargetView(ID3D11Resource* pResource,
                                               const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                               ID3D11RenderTargetView** ppRTView)
{
    // A null resource is refused before GetType is called on it.
    if (pResource == nullptr)
        return E_INVALIDARG;
    // This form makes no render target of a buffer.
    D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
    // Dimension starts as UNKNOWN, so only a resource that reports itself as a buffer takes the
    // branch below.
    pResource->GetType(&dimension);
    if (dimension == D3D11_RESOURCE_DIMENSION_BUFFER)
        return E_OUTOFMEMORY;
    ID3D11RenderTargetView1* view = nullptr;
    D3D11_RENDER_TARGET_VIEW_DESC1 desc1{};
    if (pDesc != nullptr)
        desc1 = TvnD3D11RenderTargetView::Widen(*pDesc);
    const HRESULT result = CreateRenderTargetView1(pResource, pDesc != nullptr ? &desc1 : nullptr,
                                                   ppRTView != nullptr ? &view : nullptr);
    if (result == S_OK)
        *ppRTView = view;
    return result;
}

HRESULT TvnD3D11Device::CreateRenderTargetView1(ID3D11Resource* pResource,
                                                const D3D11_RENDER_TARGET_VIEW_DESC1* pDesc1,
                                                ID3D11RenderTargetView1** ppRTView1)
{
    TvnD3D1xResource* resource = Viewable(pResource, D3D11_BIND_RENDER_TARGET);
    if (resource == nullptr)
        return E_INVALIDARG;
    if (ppRTView1 == nullptr)
        return E_OUTOFMEMORY;
    // The newer description goes to Create unchanged, and a null one is allowed there.
    return AnswerView(
        *this, [&] { return TvnD3D11RenderTargetView::Create(*this, *resource, pDesc1); }, ppRTView1);
}

HRESULT TvnD3D11Device::CreateDepthStencilView(ID3D11Resource* pResource,
                                               const D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc,
                                               ID3D11DepthStencilView** ppDepthStencilView)
{
    TvnD3D1xResource* resource = Viewable(pResource, D3D11_BIND_DEPTH_STENCIL);
    if (resource == nullptr)
        return E_INVALIDARG;
    if (ppDepthStencilView == nullptr)
        return E_OUTOFMEMORY;
    // The D3D11 depth stencil description is handed to the view constructor as it is, with no
    // widening or conversion here.
    return AnswerView(
        *this, [&] { return new TvnD3D11DepthStencilView(*this, *resource, pDesc); }, ppDepthStencilView);
}
