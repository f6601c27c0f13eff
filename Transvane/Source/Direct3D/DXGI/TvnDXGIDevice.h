/*
 * Declares the DXGI device. Only the adapter link, the Direct3D back pointer and the latency
 * setting hold state. The adapter link lets the adapter reach this device's Direct3D device for
 * memory queries.
 */
#pragma once

#include "Direct3D/DXGI/TvnDXGIObject.h"

class TvnDXGIAdapter;
class TvnD3DDevice;

// The IDXGIDevice4 beside every Direct3D 10/11 device: links the device to its adapter and keeps the
// maximum frame latency; residency, priority and offers are unsupported.
class TvnDXGIDevice final : public IDXGIDevice4, public TvnDXGIObject
{
  public:
    // Used both as the starting value and whenever SetMaximumFrameLatency receives 0.
    static constexpr UINT kDefaultMaximumFrameLatency = 3;

    explicit TvnDXGIDevice(TvnDXGIAdapter* adapter);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    // Plain counting from the base, unlike the adapter and factory, whose counts are linked.
    ULONG STDMETHODCALLTYPE AddRef() override { return TvnDXGIObject::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return TvnDXGIObject::Release(); }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID name, UINT size, const void* data) override
    {
        return TvnDXGIObject::SetPrivateData(name, size, data);
    }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID name, const IUnknown* unknown) override
    {
        return TvnDXGIObject::SetPrivateDataInterface(name, unknown);
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID name, UINT* size, void* data) override
    {
        return TvnDXGIObject::GetPrivateData(name, size, data);
    }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override;

    HRESULT STDMETHODCALLTYPE GetAdapter(IDXGIAdapter** ppAdapter) override;
    // Surfaces cannot be made through this interface; the call always fails with
    // DXGI_ERROR_UNSUPPORTED.
    HRESULT STDMETHODCALLTYPE CreateSurface(const DXGI_SURFACE_DESC*, UINT, DXGI_USAGE, const DXGI_SHARED_RESOURCE*,
                                            IDXGISurface**) override
    {
        return DXGI_ERROR_UNSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE QueryResourceResidency(IUnknown* const*, DXGI_RESIDENCY*, UINT) override
    {
        return DXGI_ERROR_UNSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE SetGPUThreadPriority(INT) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE GetGPUThreadPriority(INT*) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE SetMaximumFrameLatency(UINT MaxLatency) override;
    HRESULT STDMETHODCALLTYPE GetMaximumFrameLatency(UINT* pMaxLatency) override;
    HRESULT STDMETHODCALLTYPE OfferResources(UINT, IDXGIResource* const*, DXGI_OFFER_RESOURCE_PRIORITY) override
    {
        return DXGI_ERROR_UNSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE ReclaimResources(UINT, IDXGIResource* const*, BOOL*) override
    {
        return DXGI_ERROR_UNSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE EnqueueSetEvent(HANDLE) override { return DXGI_ERROR_UNSUPPORTED; }
    // Returns at once without releasing anything.
    void STDMETHODCALLTYPE Trim() override {}
    HRESULT STDMETHODCALLTYPE OfferResources1(UINT, IDXGIResource* const*, DXGI_OFFER_RESOURCE_PRIORITY, UINT) override
    {
        return DXGI_ERROR_UNSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE ReclaimResources1(UINT, IDXGIResource* const*, DXGI_RECLAIM_RESOURCE_RESULTS*) override
    {
        return DXGI_ERROR_UNSUPPORTED;
    }

    // The Direct3D device that took this DXGI device; no reference.
    void SetD3DDevice(TvnD3DDevice* device) { mD3DDevice = device; }
    // Null until SetD3DDevice runs. CreateSwapChain rejects a DXGI device whose Direct3D device is
    // still null, and QueryVideoMemoryInfo skips it.
    TvnD3DDevice* GetD3DDevice() const { return mD3DDevice; }
    TvnDXGIAdapter* GetDXGIAdapter() const { return mAdapter; }

  protected:
    IDXGIObject* GetPrimaryInterface() override { return static_cast<IDXGIDevice4*>(this); }

  private:
    // Private, so only the final Release ends the object, which then removes itself from the
    // adapter.
    ~TvnDXGIDevice() override;

    // Counted: the constructor adds a reference and the destructor drops it. The adapter, and
    // through its linked counts the factory, therefore outlives the device.
    TvnDXGIAdapter* mAdapter;
    TvnD3DDevice* mD3DDevice = nullptr;
    // Never zero, because SetMaximumFrameLatency maps 0 to the default.
    UINT mMaximumFrameLatency = kDefaultMaximumFrameLatency;
};
