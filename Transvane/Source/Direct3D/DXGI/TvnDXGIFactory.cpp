/*
 * Implements adapter enumeration and swap-chain creation for the factory. The factory builds its
 * one adapter at construction and links counts with it, just as the adapter does in reverse. A
 * swap chain can be made from a DXGI, Direct3D 11 or internal Direct3D device. That device is
 * first resolved to the internal TvnD3DDevice, which is then passed with the desc to
 * TvnDXGISwapChain::Create. The HWND variant rewrites its descs into the older
 * DXGI_SWAP_CHAIN_DESC and goes through CreateSwapChain.
 */
#include "Direct3D/DXGI/TvnDXGIFactory.h"

#include <d3d11.h>

#include "Direct3D/D3D11/TvnD3D11Device.h"
#include "Direct3D/DXGI/TvnDXGIAdapter.h"
#include "Direct3D/DXGI/TvnDXGIDevice.h"
#include "Direct3D/DXGI/TvnDXGISwapChain.h"
#include "Direct3D/Shared/TvnD3DDevice.h"
#include "Display/CVodirDisplayManager.h"

// The adapter gets this factory as its back pointer; no AddRef is taken on it here.
TvnDXGIFactory::TvnDXGIFactory(UINT flags) : mAdapter(new TvnDXGIAdapter(this)), mCreationFlags(flags) {}

HRESULT TvnDXGIFactory::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv != nullptr && (riid == IID_IDXGIFactory || riid == IID_IDXGIFactory1 || riid == IID_IDXGIFactory2 ||
                           riid == IID_IDXGIFactory3 || riid == IID_IDXGIFactory4 || riid == IID_IDXGIFactory5 ||
                           riid == IID_IDXGIFactory6 || riid == IID_IDXGIFactory7))
    {
        AddRef();
        *ppv = static_cast<IDXGIFactory7*>(this);
        return S_OK;
    }
    return TvnDXGIObject::QueryInterface(riid, ppv);
}

ULONG TvnDXGIFactory::AddRef()
{
    // Each external reference on the factory is mirrored as an internal one on the adapter, so the
    // two stay alive together.
    if (mAdapter != nullptr)
        mAdapter->InternalAddRef();
    return ExternalAddRef();
}

ULONG TvnDXGIFactory::Release()
{
    // The adapter's count is dropped before the factory's own, because the final release may end
    // the factory and its mAdapter with it.
    if (mAdapter != nullptr)
        mAdapter->InternalRelease();
    return ExternalRelease();
}

HRESULT TvnDXGIFactory::EnumAdapters(UINT Adapter, IDXGIAdapter** ppAdapter)
{
    if (ppAdapter == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    // Only adapter 0 exists; a null out pointer is checked first and gives DXGI_ERROR_INVALID_CALL
    // rather than NOT_FOUND.
    if (Adapter != 0)
        return DXGI_ERROR_NOT_FOUND;
    mAdapter->AddRef();
    *ppAdapter = static_cast<IDXGIAdapter4*>(mAdapter);
    return S_OK;
}

HRESULT TvnDXGIFactory::EnumAdapters1(UINT Adapter, IDXGIAdapter1** ppAdapter)
{
    // IDXGIAdapter1 derives from IDXGIAdapter, so the same pointer serves both.
    return EnumAdapters(Adapter, reinterpret_cast<IDXGIAdapter**>(ppAdapter));
}

HRESULT TvnDXGIFactory::CreateSwapChain(IUnknown* pDevice, DXGI_SWAP_CHAIN_DESC* pDesc, IDXGISwapChain** ppSwapChain)
{
    if (ppSwapChain == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    *ppSwapChain = nullptr;
    // The out pointer is already null, so every failure below leaves the caller with null.
    if (pDevice == nullptr || pDesc == nullptr)
        return DXGI_ERROR_INVALID_CALL;

    // The Direct3D device behind the given one; the first match wins.
    TvnD3DDevice* device = nullptr;
    // Resolution order: a TvnDXGIDevice gives its Direct3D device, and fails if it has none.
    // Otherwise an ID3D11Device found by QueryInterface is mapped to its internal device. Failing
    // that, the object itself is tried as a TvnD3DDevice.
    if (auto* dxgiDevice = dynamic_cast<TvnDXGIDevice*>(pDevice))
    {
        device = dxgiDevice->GetD3DDevice();
        if (device == nullptr)
            return DXGI_ERROR_INVALID_CALL;
    }
    else
    {
        ID3D11Device* d3d11 = nullptr;
        if (SUCCEEDED(pDevice->QueryInterface(IID_ID3D11Device, reinterpret_cast<void**>(&d3d11))) && d3d11 != nullptr)
        {
            device = TvnD3D11Device::FromInterface(d3d11);
            // Drops the reference that QueryInterface took; the internal device pointer is kept
            // without one.
            d3d11->Release();
        }
        else
        {
            device = dynamic_cast<TvnD3DDevice*>(pDevice);
        }
    }
    if (device == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    IDXGISwapChain4* chain = TvnDXGISwapChain::Create(*device, *pDesc);
    // A reference is added to what Create returns before it goes to the caller.
    chain->AddRef();
    *ppSwapChain = chain;
    return S_OK;
}

HRESULT TvnDXGIFactory::CreateSwapChainForHwnd(IUnknown* pDevice, HWND hWnd, const DXGI_SWAP_CHAIN_DESC1* pDesc,
                                               const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* pFullscreenDesc, IDXGIOutput*,
                                               IDXGISwapChain1** ppSwapChain)
{
    if (pDesc == nullptr || ppSwapChain == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    // The DESC1 fields Stereo, Scaling and AlphaMode have no place in the older desc and are
    // dropped; the restrict-to-output argument is ignored.
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc.Width = pDesc->Width;
    desc.BufferDesc.Height = pDesc->Height;
    desc.BufferDesc.Format = pDesc->Format;
    if (pFullscreenDesc != nullptr)
    {
        desc.BufferDesc.RefreshRate = pFullscreenDesc->RefreshRate;
        desc.BufferDesc.ScanlineOrdering = pFullscreenDesc->ScanlineOrdering;
        desc.BufferDesc.Scaling = pFullscreenDesc->Scaling;
        desc.Windowed = pFullscreenDesc->Windowed;
    }
    else
    {
        // Without a fullscreen desc the chain is windowed at the desktop rate, truncated to whole
        // hertz over 1, so 59.94 gives 59/1; scanline ordering and scaling stay zero.
        desc.BufferDesc.RefreshRate = {UINT(float(CVodirDisplayManager::GetDesktopRefreshRate())), 1};
        desc.Windowed = TRUE;
    }
    desc.SampleDesc = pDesc->SampleDesc;
    desc.BufferUsage = pDesc->BufferUsage;
    desc.BufferCount = pDesc->BufferCount;
    desc.SwapEffect = pDesc->SwapEffect;
    desc.Flags = pDesc->Flags;
    desc.OutputWindow = hWnd;
    IDXGISwapChain* chain = nullptr;
    // Goes through the virtual CreateSwapChain, which nulls its out value first, so on failure the
    // caller also gets null.
    const HRESULT result = static_cast<IDXGIFactory7*>(this)->CreateSwapChain(pDevice, &desc, &chain);
    *ppSwapChain = reinterpret_cast<IDXGISwapChain1*>(chain);
    return result;
}
