// The exported entry points of d3d11.dll and dxgi.dll.
#include <d3d11.h>

#include "Direct3D/D3D11/TvnD3D11CreateDevice.h"
#include "Direct3D/D3D11/TvnD3D11Device.h"
#include "Direct3D/DXGI/TvnDXGIAdapter.h"
#include "Direct3D/DXGI/TvnDXGIDevice.h"
#include "Direct3D/DXGI/TvnDXGIFactory.h"
#include "Direct3D/Shared/TvnD3DConfigRegistry.h"
#include "Direct3D/Shared/TvnD3DFeatureLevel.h"

#include <exception>
#include <mutex>

namespace
{
// The one device of the process when "ForceUniqueTvnD3D11Device" is set. Set once, under the lock.
struct UniqueDevice
{
    std::mutex lock;
    // -1 until the first read, then 0 or 1 until ResetUniqueDeviceForTesting.
    int forced = -1; // "ForceUniqueTvnD3D11Device", read on the first call
    TvnDXGIDevice* dxgiDevice = nullptr; // holds one reference
    ID3D11Device5* device = nullptr;     // holds one reference, never given back
};

UniqueDevice& GetUniqueDevice()
{
    // The object is heap-allocated and never deleted, so it is not torn down with other statics
    // and its lock stays usable to the end of the process.
    static UniqueDevice* sUnique = new UniqueDevice;
    return *sUnique;
}

bool IsForcedUnique()
{
    UniqueDevice& unique = GetUniqueDevice();
    std::lock_guard<std::mutex> lock(unique.lock);
    // The registry is read once; later changes to the value are not seen until the reset.
    if (unique.forced < 0)
        unique.forced = TvnD3DConfigRegistry::GetBoolean("ForceUniqueTvnD3D11Device") ? 1 : 0;
    return unique.forced != 0;
}

// Makes the device of one call; null when the core cannot be built.
ID3D11Device5* MakeDevice(UINT flags, D3D_DRIVER_TYPE driverType, TvnDXGIDevice* dxgiDevice, bool threaded)
{
    try
    {
        // A construction that throws becomes null, which D3D11CreateDevice reports as
        // E_INVALIDARG.
        return TvnD3D11Device::Create(flags, driverType, dxgiDevice, threaded);
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

HRESULT Fail(HRESULT result, ID3D11Device** ppDevice)
{
    if (ppDevice != nullptr)
        *ppDevice = nullptr;
    return result;
}
} // namespace

extern "C" HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter* pAdapter, D3D_DRIVER_TYPE DriverType, HMODULE Software,
                                            UINT Flags, const D3D_FEATURE_LEVEL* pFeatureLevels, UINT FeatureLevels,
                                            UINT, ID3D11Device** ppDevice, D3D_FEATURE_LEVEL* pFeatureLevel,
                                            ID3D11DeviceContext** ppImmediateContext)
{
    const bool forcedUnique = IsForcedUnique();

    TvnDXGIAdapter* adapter = nullptr;
    IDXGIAdapter* ownedAdapter = nullptr; // the default adapter's reference, given back before returning
    if (pAdapter != nullptr)
    {
        // An explicit adapter needs D3D_DRIVER_TYPE_UNKNOWN and no software module, and it must be
        // this layer's TvnDXGIAdapter.
        if (DriverType != D3D_DRIVER_TYPE_UNKNOWN || Software != nullptr)
            return Fail(E_INVALIDARG, ppDevice);
        adapter = dynamic_cast<TvnDXGIAdapter*>(pAdapter);
        if (adapter == nullptr)
            return Fail(E_INVALIDARG, ppDevice);
    }
    else
    {
        IDXGIFactory1* factory = nullptr;
        // This resolves to the CreateDXGIFactory1 defined below, so the enumerated adapter is this
        // layer's own object, which the static_cast further down depends on.
        const HRESULT created = CreateDXGIFactory1(IID_IDXGIFactory1, reinterpret_cast<void**>(&factory));
        if (FAILED(created))
            return Fail(created, ppDevice);
        const HRESULT enumerated = factory->EnumAdapters(0, &ownedAdapter);
        // The factory goes right away; ownedAdapter keeps its own reference until the end of the
        // call.
        factory->Release();
        if (FAILED(enumerated))
            return Fail(enumerated, ppDevice);
        adapter = static_cast<TvnDXGIAdapter*>(static_cast<IDXGIAdapter4*>(ownedAdapter));
    }

    const bool threaded = TvnD3DConfigRegistry::GetBoolean("EnableTvnD3D11Threaded");
    // Clearing the flag keeps MakeDeferredContext from refusing deferred contexts on a threaded
    // device.
    if (threaded)
        Flags &= ~UINT(D3D11_CREATE_DEVICE_SINGLETHREADED);

    ID3D11Device5* device = nullptr;
    std::unique_lock<std::mutex> uniqueLock;
    if (forcedUnique)
    {
        UniqueDevice& unique = GetUniqueDevice();
        // The lock is held until the function returns, so the shared device's reference and
        // feature-level steps are serialised too.
        uniqueLock = std::unique_lock<std::mutex>(unique.lock);
        if (unique.dxgiDevice == nullptr)
        {
            // The DXGI device is built with the first call's adapter; later calls' adapters are
            // not used for it.
            unique.dxgiDevice = new TvnDXGIDevice(adapter);
            unique.dxgiDevice->AddRef();
        }
        if (unique.device == nullptr)
        {
            // If making the device fails, unique.device stays null and the next call tries again
            // with the same DXGI device.
            unique.device = MakeDevice(Flags, DriverType, unique.dxgiDevice, threaded);
            if (unique.device != nullptr)
            {
                unique.device->AddRef();
                // The references taken on the immediate context here are not given back anywhere
                // in this file.
                ID3D11DeviceContext* context = nullptr;
                unique.device->GetImmediateContext(&context);
                if (context != nullptr)
                    context->AddRef();
            }
        }
        device = unique.device;
    }
    else
    {
        auto* dxgiDevice = new TvnDXGIDevice(adapter);
        // The Direct3D device takes the DXGI device's only reference; this one only spans the construction.
        dxgiDevice->AddRef();
        device = MakeDevice(Flags, DriverType, dxgiDevice, threaded);
        dxgiDevice->Release();
    }
    if (device == nullptr)
    {
        if (ownedAdapter != nullptr)
            ownedAdapter->Release();
        // Any failure to build the core is reported as E_INVALIDARG, after the default adapter's
        // reference is returned.
        return Fail(E_INVALIDARG, ppDevice);
    }

    // This is the caller's reference: it is stored in ppDevice, or released again at the end when
    // ppDevice is null.
    device->AddRef();
    if (ppImmediateContext != nullptr)
        device->GetImmediateContext(ppImmediateContext);
    if (ownedAdapter != nullptr)
        ownedAdapter->Release();

    TvnD3D11Device* front = TvnD3D11Device::FromInterface(device);
    D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_9_1;
    // When nothing in the caller's list is supported, level stays D3D_FEATURE_LEVEL_9_1, and
    // pFeatureLevel still receives it.
    const bool found = TvnD3D::DetermineFeatureLevel(*front->GetVodir3DDevice(), pFeatureLevels, FeatureLevels, &level);
    if (pFeatureLevel != nullptr)
        *pFeatureLevel = level;
    if (!found)
    {
        // Both references taken for the caller are given back. In unique mode the device then
        // lives on through the struct's reference.
        if (ppImmediateContext != nullptr && *ppImmediateContext != nullptr)
        {
            (*ppImmediateContext)->Release();
            *ppImmediateContext = nullptr;
        }
        device->Release();
        return Fail(E_INVALIDARG, ppDevice);
    }
    // In unique mode each successful call stores its own chosen level on the shared device.
    front->SetFeatureLevel(level);

    if (ppDevice != nullptr)
        *ppDevice = device;
    else
        device->Release();
    return S_OK;
}

extern "C" HRESULT WINAPI CreateDXGIFactory2(UINT Flags, REFIID riid, void** ppFactory)
{
    if (ppFactory == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    auto* factory = new TvnDXGIFactory(Flags);
    // Only IDXGIFactory through IDXGIFactory5 are accepted; later factory interfaces fail here.
    if (!(riid == IID_IDXGIFactory || riid == IID_IDXGIFactory1 || riid == IID_IDXGIFactory2 ||
          riid == IID_IDXGIFactory3 || riid == IID_IDXGIFactory4 || riid == IID_IDXGIFactory5))
    {
        // Not referenced yet: the first reference and its release destroy the pair.
        factory->AddRef();
        factory->Release();
        return DXGI_ERROR_INVALID_CALL;
    }
    factory->AddRef();
    *ppFactory = static_cast<IDXGIFactory7*>(factory);
    return S_OK;
}

extern "C" HRESULT WINAPI CreateDXGIFactory(REFIID riid, void** ppFactory)
{
    // The older entry points create factories with no flags.
    return CreateDXGIFactory2(0, riid, ppFactory);
}

extern "C" HRESULT WINAPI CreateDXGIFactory1(REFIID riid, void** ppFactory)
{
    return CreateDXGIFactory2(0, riid, ppFactory);
}

void TvnD3D11::ResetUniqueDeviceForTesting()
{
    UniqueDevice& unique = GetUniqueDevice();
    std::lock_guard<std::mutex> lock(unique.lock);
    // The immediate-context references taken when the unique device was made are left as they are.
    if (unique.device != nullptr)
        unique.device->Release();
    if (unique.dxgiDevice != nullptr)
        unique.dxgiDevice->Release();
    unique.device = nullptr;
    unique.dxgiDevice = nullptr;
    unique.forced = -1;
}
