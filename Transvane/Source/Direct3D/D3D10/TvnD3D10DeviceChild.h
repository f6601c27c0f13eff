#pragma once

#include <d3d10.h>

#include "Direct3D/D3D1x/TvnD3D1xDevice.h"
#include "Direct3D/Shared/TvnD3DObject.h"

#include <utility>

class TvnD3D10Device;

// The device a Direct3D 10 facade answers from GetDevice: its own device as ID3D10Device with a reference
// added, or null when that device is not a Direct3D 10 device.
ID3D10Device* TvnD3D10GetDeviceInterface(TvnD3D1xDevice& device);

// The ID3D10DeviceChild methods of a Direct3D 10 facade over a device-child core: the facade derives from its
// interface first and from the core second.
template <typename Interface, typename Core> class TvnD3D10DeviceChild : public Interface, public Core
{
  public:
    template <typename... Args>
    explicit TvnD3D10DeviceChild(TvnD3D1xDevice& device, Args&&... args)
        : Core(device, std::forward<Args>(args)...)
    {
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv != nullptr && riid == IID_IUnknown)
        {
            AddRef();
            *ppv = static_cast<Interface*>(this);
            return S_OK;
        }
        return this->InternalQueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return this->ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return this->ExternalRelease(); }
    void STDMETHODCALLTYPE GetDevice(ID3D10Device** ppDevice) override
    {
        if (ppDevice != nullptr)
            *ppDevice = TvnD3D10GetDeviceInterface(Core::GetDevice());
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* pDataSize, void* pData) override
    {
        return TvnD3DObject::GetPrivateData(guid, pDataSize, pData);
    }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT DataSize, const void* pData) override
    {
        return TvnD3DObject::SetPrivateData(guid, DataSize, pData);
    }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* pData) override
    {
        return TvnD3DObject::SetPrivateDataInterface(guid, const_cast<IUnknown*>(pData));
    }

    Interface* GetInterface() { return this; }

  protected:
    // Answers the facade's own identifiers; anything else goes to the COM base.
    HRESULT Answer(REFIID riid, void** ppv, std::initializer_list<const GUID*> own)
    {
        if (ppv == nullptr)
            return E_POINTER;
        for (const GUID* iid : own)
            if (riid == *iid)
            {
                AddRef();
                *ppv = static_cast<Interface*>(this);
                return S_OK;
            }
        return TvnD3D10DeviceChild::QueryInterface(riid, ppv);
    }
};

// A state facade: its destructor takes the core out of the device's cache first.
template <typename Interface, typename Core>
class TvnD3D10StateFacade : public TvnD3D10DeviceChild<Interface, Core>
{
  public:
    using TvnD3D10DeviceChild<Interface, Core>::TvnD3D10DeviceChild;
    ~TvnD3D10StateFacade() override
    {
        const Core* core = this;
        Core::GetDevice().GetStateCache(core).Remove(core);
    }
};
