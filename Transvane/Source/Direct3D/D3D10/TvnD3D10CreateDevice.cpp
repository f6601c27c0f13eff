// The exported entry point of d3d10.dll.
#include <d3d10.h>

#include "Direct3D/D3D10/TvnD3D10Device.h"
#include "Direct3D/DXGI/TvnDXGIAdapter.h"
#include "Direct3D/DXGI/TvnDXGIDevice.h"

#include <exception>

namespace
{
// Clears the caller's output before returning the error, so each failure that goes through here
// leaves *ppDevice null.
HRESULT Fail(HRESULT result, ID3D10Device** ppDevice)
{
    *ppDevice = nullptr;
    return result;
}
} // namespace

extern "C" HRESULT WINAPI D3D10CreateDevice(IDXGIAdapter* pAdapter, D3D10_DRIVER_TYPE DriverType, HMODULE,
                                            UINT Flags, UINT, ID3D10Device** ppDevice)
{
    // With nowhere to put a device, the call returns S_OK without creating anything.
    if (ppDevice == nullptr)
        return S_OK;

    IDXGIAdapter* adapter = pAdapter;
    bool ownsAdapter = false;
    // Without an adapter only the hardware driver type is accepted, and the first adapter of a new
    // factory is used; this function then owns that adapter's reference.
    if (adapter == nullptr)
    {
        if (DriverType != D3D10_DRIVER_TYPE_HARDWARE)
            return Fail(E_INVALIDARG, ppDevice);
        IDXGIFactory* factory = nullptr;
        const HRESULT created = CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&factory));
        if (FAILED(created) || factory == nullptr)
            return Fail(FAILED(created) ? created : E_FAIL, ppDevice);
        // The adapter keeps its factory alive.
        const HRESULT enumerated = factory->EnumAdapters(0, &adapter);
        factory->Release();
        if (FAILED(enumerated))
        {
            if (adapter != nullptr)
                adapter->Release();
            return Fail(enumerated, ppDevice);
        }
        ownsAdapter = true;
    }
    // Only adapters made by this framework can back a device; any other IDXGIAdapter is rejected
    // as E_INVALIDARG.
    auto* tvnAdapter = dynamic_cast<TvnDXGIAdapter*>(adapter);
    if (tvnAdapter == nullptr)
    {
        if (ownsAdapter)
            adapter->Release();
        return Fail(E_INVALIDARG, ppDevice);
    }

    auto* dxgiDevice = new TvnDXGIDevice(tvnAdapter);
    // The Direct3D device takes the DXGI device's only reference; this one only spans the construction.
    dxgiDevice->AddRef();
    TvnD3D10Device* device = nullptr;
    try
    {
        // The core keeps the Direct3D 10 number as given.
        device = new TvnD3D10Device(Flags, D3D_DRIVER_TYPE(DriverType), dxgiDevice);
    }
    catch (const std::exception&)
    {
        device = nullptr;
    }
    // The construction reference and any adapter reference taken above are dropped on both success
    // and failure.
    dxgiDevice->Release();
    if (ownsAdapter)
        adapter->Release();
    if (device == nullptr)
        return Fail(E_FAIL, ppDevice);
    // The caller gets one reference, and the feature level is set to 10_0 whatever flags were
    // passed.
    device->AddRef();
    device->SetFeatureLevel(D3D_FEATURE_LEVEL_10_0);
    *ppDevice = device->GetInterface();
    return S_OK;
}
