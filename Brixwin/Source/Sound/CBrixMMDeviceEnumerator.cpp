/*
 * Implements COM objects for the one default audio endpoint. CBrixMMDeviceEnumerator is registered
 * as the CLSID_MMDeviceEnumerator class. GetDefaultAudioEndpoint creates one device under a lock
 * and returns it on every call. Each Activate on that device makes a fresh CBrixAudioClient.
 * EnumAudioEndpoints returns an empty collection.
 */
#include "Sound/CBrixMMDeviceEnumerator.h"

#include "Sound/CBrixAudioClient.h"

#include <audioclient.h>

HRESULT CBrixMMDevice::Activate(REFIID iid, DWORD, PROPVARIANT* parameters, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (iid != IID_IAudioClient)
        return E_NOINTERFACE;
    // Activation parameters are not supported; any non-null value is refused.
    if (parameters != nullptr)
        return E_INVALIDARG;
    *object = static_cast<IAudioClient*>(new CBrixAudioClient());
    return S_OK;
}

HRESULT CBrixMMDevice::OpenPropertyStore(DWORD, IPropertyStore** store)
{
    if (store == nullptr)
        return E_POINTER;
    *store = nullptr;
    // Both this method and GetId answer S_FALSE with a null output.
    return S_FALSE;
}

HRESULT CBrixMMDevice::GetId(LPWSTR* id)
{
    if (id == nullptr)
        return E_POINTER;
    *id = nullptr;
    return S_FALSE;
}

CBrixMMDeviceCollection::~CBrixMMDeviceCollection()
{
    // Each held device gives up one reference here.
    for (CBrixMMDevice* device : mDevices)
        device->Release();
}

HRESULT CBrixMMDeviceCollection::GetCount(UINT* count)
{
    if (count == nullptr)
        return E_POINTER;
    *count = UINT(mDevices.size());
    return S_OK;
}

HRESULT CBrixMMDeviceCollection::Item(UINT index, IMMDevice** device)
{
    if (device == nullptr)
        return E_POINTER;
    if (index >= mDevices.size())
        return E_INVALIDARG;
    // The reference is added before the device is handed out, so the caller owns one.
    mDevices[index]->AddRef();
    *device = mDevices[index];
    return S_OK;
}

CBrixMMDeviceEnumerator::~CBrixMMDeviceEnumerator()
{
    if (mDevice != nullptr)
        mDevice->Release();
}

IUnknown* CBrixMMDeviceEnumerator::Create(const GUID&)
{
    return static_cast<IMMDeviceEnumerator*>(new CBrixMMDeviceEnumerator());
}

void CBrixMMDeviceEnumerator::Register()
{
    Brixwin::BrixwinCoRegisterClass(&Create, CLSID_MMDeviceEnumerator);
}

HRESULT CBrixMMDeviceEnumerator::EnumAudioEndpoints(EDataFlow dataFlow, DWORD stateMask, IMMDeviceCollection** devices)
{
    if (devices == nullptr)
        return E_POINTER;
    // Any dataFlow above 2 or stateMask above 15 is rejected. The new collection's constructor
    // reference passes to the caller.
    if (unsigned(dataFlow) > 2 || stateMask > 15)
        return E_INVALIDARG;
    *devices = new CBrixMMDeviceCollection();
    return S_OK;
}

HRESULT CBrixMMDeviceEnumerator::GetDefaultAudioEndpoint(EDataFlow dataFlow, ERole role, IMMDevice** device)
{
    if (device == nullptr)
        return E_POINTER;
    if (unsigned(dataFlow) > 2 || unsigned(role) > 2)
        return E_INVALIDARG;
    // The lock ensures that concurrent first calls create only one device.
    std::lock_guard hold(mLock);
    if (mDevice == nullptr)
        mDevice = new CBrixMMDevice();
    // The enumerator keeps its own reference, released in its destructor, and the caller gets a
    // second one.
    mDevice->AddRef();
    *device = mDevice;
    return S_OK;
}
