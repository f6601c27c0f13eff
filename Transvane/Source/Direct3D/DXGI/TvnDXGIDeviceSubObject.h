/*
 * Declares the shared base for objects that belong to a DXGI device. It forwards the IDXGIObject
 * calls to TvnDXGIObject and keeps the owning device pointer.
 */
#pragma once

#include "Direct3D/DXGI/TvnDXGIObject.h"

class TvnDXGIDevice;

// A DXGI object that belongs to a DXGI device, which it holds with one reference.
class TvnDXGIDeviceSubObject : public IDXGIDeviceSubObject, public TvnDXGIObject
{
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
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
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override
    {
        return TvnDXGIObject::GetParent(riid, ppParent);
    }
    // A device interface this object does not know: null and E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** ppDevice) override;

    // The owning device, which stays valid while this object lives because of the reference held
    // on it.
    TvnDXGIDevice* GetDXGIDevice() const { return mDXGIDevice; }

  protected:
    // Protected, so only derived classes create and destroy it; a null device is allowed and is
    // simply not counted.
    explicit TvnDXGIDeviceSubObject(TvnDXGIDevice* device);
    ~TvnDXGIDeviceSubObject() override;

    // Virtual so derived classes can publish a more specific interface; this version gives the
    // IDXGIDeviceSubObject face.
    IDXGIObject* GetPrimaryInterface() override { return static_cast<IDXGIDeviceSubObject*>(this); }

  private:
    TvnDXGIDevice* mDXGIDevice;
};
