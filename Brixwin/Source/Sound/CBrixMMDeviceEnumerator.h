/*
 * Declares the default endpoint device, its device collection and the enumerator that hands them
 * out. Each class derives from the framework's counted base and forwards QueryInterface, AddRef
 * and Release to it. Each constructor adds the reference that its creator owns.
 */
#pragma once

#include "COM/CBrixIUnknown.h"

#include <mmdeviceapi.h>

#include <mutex>
#include <vector>

// The one default audio endpoint: its audio client plays through the framework's audio renderer.
class CBrixMMDevice : public IMMDevice, public CBrixIUnknownMTNoCS
{
  public:
    // Every Activate on this device returns a new audio client rather than a shared one.
    CBrixMMDevice() { ExternalAddRef(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return InternalQueryInterface(iid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD context, PROPVARIANT* parameters, void** object) override;
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD access, IPropertyStore** store) override;
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR* id) override;
    // Answers S_FALSE and leaves the state unwritten.
    HRESULT STDMETHODCALLTYPE GetState(DWORD*) override { return S_FALSE; }
};

// Always empty here.
class CBrixMMDeviceCollection : public IMMDeviceCollection, public CBrixIUnknownMTNoCS
{
  public:
    // The constructor adds the reference that EnumAudioEndpoints hands to its caller.
    CBrixMMDeviceCollection() { ExternalAddRef(); }
    ~CBrixMMDeviceCollection() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return InternalQueryInterface(iid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE GetCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE Item(UINT index, IMMDevice** device) override;

  private:
    // The collection holds one reference per device, released in the destructor.
    std::vector<CBrixMMDevice*> mDevices;
};

class CBrixMMDeviceEnumerator : public IMMDeviceEnumerator, public CBrixIUnknownMTNoCS
{
  public:
    CBrixMMDeviceEnumerator() { ExternalAddRef(); }
    ~CBrixMMDeviceEnumerator() override;

    // The class factory, and its registration as CLSID_MMDeviceEnumerator.
    static IUnknown* Create(const GUID& iid);
    static void Register();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return InternalQueryInterface(iid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow dataFlow, DWORD stateMask,
                                                 IMMDeviceCollection** devices) override;
    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow dataFlow, ERole role, IMMDevice** device) override;
    // Every id gets this fixed failure, even one that matches the default device.
    HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR, IMMDevice**) override { return HRESULT(0x80070490); }
    // Callbacks are accepted and not kept, so no endpoint notifications are ever delivered.
    HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient*) override { return S_OK; }

  private:
    // Guards only the lazy creation of mDevice and the reference added to it.
    std::mutex mLock;
    // Created on the first GetDefaultAudioEndpoint call and then shared by every later one.
    CBrixMMDevice* mDevice = nullptr; // one reference, made on first request
};
