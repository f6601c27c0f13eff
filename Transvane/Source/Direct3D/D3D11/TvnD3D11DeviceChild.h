/*
 * Supplies, in one template, the IUnknown and ID3D11DeviceChild methods each Direct3D 11 facade
 * forwards to its core. Reference counts go to the core's external counters, private data to
 * TvnD3DObject, and unrecognised queries to InternalQueryInterface. TvnD3D11StateFacade adds a
 * destructor that unregisters the core from the device's state cache.
 */
#pragma once

#include <d3d11.h>

#include "Direct3D/D3D11/TvnD3D11Device.h"

// The ID3D11DeviceChild methods of a Direct3D 11 facade over a device-child core: the facade derives from its
// interface first and from the core second.
template <typename Interface, typename Core> class TvnD3D11DeviceChild : public Interface, public Core
{
  public:
    template <typename... Args>
    explicit TvnD3D11DeviceChild(TvnD3D11Device& device, Args&&... args) : Core(device, std::forward<Args>(args)...)
    {
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        // IUnknown is answered here, always with the Interface subobject, so a facade gives one
        // identity pointer for it. A null ppv falls through to the core.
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
    void STDMETHODCALLTYPE GetDevice(ID3D11Device** ppDevice) override
    {
        if (ppDevice == nullptr)
            return;
        // The downcast is unchecked. It relies on Core having been built from the TvnD3D11Device
        // passed to the constructor.
        TvnD3D11Device& device = static_cast<TvnD3D11Device&>(Core::GetDevice());
        device.AddRef();
        *ppDevice = device.GetInterface();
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
};

// A state facade: its destructor takes the core out of the device's cache first.
template <typename Interface, typename Core> class TvnD3D11StateFacade : public TvnD3D11DeviceChild<Interface, Core>
{
  public:
    using TvnD3D11DeviceChild<Interface, Core>::TvnD3D11DeviceChild;
    ~TvnD3D11StateFacade() override
    {
        // Going through a const Core* picks the cache and the key by the core's type. This
        // destructor body runs before the base destructors, so the entry is removed while the core
        // is still whole.
        const Core* core = this;
        Core::GetDevice().GetStateCache(core).Remove(core);
    }
};
