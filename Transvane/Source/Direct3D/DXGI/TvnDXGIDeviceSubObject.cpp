/*
 * Holds a counted reference on the owning DXGI device for the sub-object's whole life, and answers
 * IDXGIDeviceSubObject queries.
 */
#include "Direct3D/DXGI/TvnDXGIDeviceSubObject.h"

#include "Direct3D/DXGI/TvnDXGIDevice.h"

TvnDXGIDeviceSubObject::TvnDXGIDeviceSubObject(TvnDXGIDevice* device) : mDXGIDevice(device)
{
    if (mDXGIDevice != nullptr)
        mDXGIDevice->AddRef();
}

TvnDXGIDeviceSubObject::~TvnDXGIDeviceSubObject()
{
    if (mDXGIDevice != nullptr)
        mDXGIDevice->Release();
    mDXGIDevice = nullptr;
}

HRESULT TvnDXGIDeviceSubObject::QueryInterface(REFIID riid, void** ppv)
{
    // Only IDXGIDeviceSubObject is matched here; IDXGIObject and IUnknown come from the base
    // through GetPrimaryInterface.
    if (ppv != nullptr && riid == IID_IDXGIDeviceSubObject)
    {
        AddRef();
        *ppv = static_cast<IDXGIDeviceSubObject*>(this);
        return S_OK;
    }
    return TvnDXGIObject::QueryInterface(riid, ppv);
}

HRESULT TvnDXGIDeviceSubObject::GetDevice(REFIID, void** ppDevice)
{
    if (ppDevice == nullptr)
        return E_INVALIDARG;
    *ppDevice = nullptr;
    return E_NOINTERFACE;
}
