/*
 * Declares the adapter a factory hands out. Its IDXGIObject calls are forwarded to the shared
 * base, and its budget and content-protection calls are answered by fixed stubs.
 */
#pragma once

#include "Direct3D/DXGI/TvnDXGIObject.h"

#include <vector>

class TvnDXGIDevice;
class TvnDXGIFactory;
class TvnDXGIOutput;

// The one adapter of a factory: stands for the GPU the 3D layer currently uses. Its counts are linked with
// its factory's, so holding either keeps both alive.
class TvnDXGIAdapter final : public IDXGIAdapter4, public TvnDXGIObject
{
  public:
    // Takes the owning factory without adding a reference here; the linked counts in AddRef and
    // Release keep the two alive together.
    explicit TvnDXGIAdapter(TvnDXGIFactory* factory);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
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

    HRESULT STDMETHODCALLTYPE EnumOutputs(UINT Output, IDXGIOutput** ppOutput) override;
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* pDesc) override;
    HRESULT STDMETHODCALLTYPE CheckInterfaceSupport(REFGUID InterfaceName, LARGE_INTEGER* pUMDVersion) override;
    HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* pDesc) override;
    HRESULT STDMETHODCALLTYPE GetDesc2(DXGI_ADAPTER_DESC2* pDesc) override;
    // Content-protection teardown is not supported, and the matching unregister does nothing.
    HRESULT STDMETHODCALLTYPE RegisterHardwareContentProtectionTeardownStatusEvent(HANDLE, DWORD*) override
    {
        return DXGI_ERROR_UNSUPPORTED;
    }
    void STDMETHODCALLTYPE UnregisterHardwareContentProtectionTeardownStatus(DWORD) override {}
    HRESULT STDMETHODCALLTYPE QueryVideoMemoryInfo(UINT NodeIndex, DXGI_MEMORY_SEGMENT_GROUP MemorySegmentGroup,
                                                   DXGI_QUERY_VIDEO_MEMORY_INFO* pVideoMemoryInfo) override;
    // Reservations and budget notifications are accepted and succeed with no effect; the register
    // call writes no cookie.
    HRESULT STDMETHODCALLTYPE SetVideoMemoryReservation(UINT, DXGI_MEMORY_SEGMENT_GROUP, UINT64) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RegisterVideoMemoryBudgetChangeNotificationEvent(HANDLE, DWORD*) override { return S_OK; }
    void STDMETHODCALLTYPE UnregisterVideoMemoryBudgetChangeNotification(DWORD) override {}
    HRESULT STDMETHODCALLTYPE GetDesc3(DXGI_ADAPTER_DESC3* pDesc) override;

    // The DXGI devices made on this adapter, in registration order; not counted.
    void AddDevice(TvnDXGIDevice* device);
    void RemoveDevice(TvnDXGIDevice* device);
    // Read in this order by QueryVideoMemoryInfo; the entries are raw pointers that TvnDXGIDevice
    // adds in its constructor and removes in its destructor.
    const std::vector<TvnDXGIDevice*>& GetDevices() const { return mDevices; }
    TvnDXGIFactory* GetFactory() const { return mFactory; }

  protected:
    // The base answers IDXGIObject and IUnknown with this, so those queries get the IDXGIAdapter4
    // face and go through the linked AddRef.
    IDXGIObject* GetPrimaryInterface() override { return static_cast<IDXGIAdapter4*>(this); }

  private:
    // Private, so the object ends only through its own final Release.
    ~TvnDXGIAdapter() override;

    // Back pointer that is not counted directly; instead, the factory's internal count is raised
    // for each external adapter reference.
    TvnDXGIFactory* mFactory;
    // Holds one reference, taken in the constructor and dropped in the destructor.
    TvnDXGIOutput* mOutput;
    std::vector<TvnDXGIDevice*> mDevices;
};
