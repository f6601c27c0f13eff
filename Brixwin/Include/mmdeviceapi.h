/*
 * Declares the audio endpoint COM interfaces, outside the Brixwin namespace, with the ids for
 * creating the device enumerator through CoCreateInstance. The enumerator hands out device
 * collections and single devices.
 */
#pragma once

#include <objbase.h>
#include <windows.h>

DEFINE_GUID(CLSID_MMDeviceEnumerator, 0xBCDE0395, 0xE52F, 0x467C, 0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E);
DEFINE_GUID(IID_IMMDeviceEnumerator, 0xA95664D2, 0x9614, 0x4F35, 0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6);

enum EDataFlow
{
    eRender = 0,
    eCapture = 1,
    eAll = 2,
};
enum ERole
{
    eConsole = 0,
    eMultimedia = 1,
    eCommunications = 2,
};

/* DEVICE_STATEMASK_ALL covers four state bits, and only the lowest of them is named here. Passing
   DEVICE_STATE_ACTIVE to EnumAudioEndpoints keeps the collection to active endpoints. */
#define DEVICE_STATE_ACTIVE 0x00000001
#define DEVICE_STATEMASK_ALL 0x0000000F

struct IPropertyStore;
struct IMMNotificationClient;

/* The pure virtual methods follow IUnknown's three in declaration order, so that order fixes the
   slot layout callers rely on and must not change. */
struct IMMDevice : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD context, PROPVARIANT* parameters,
                                               void** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD access, IPropertyStore** store) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetId(LPWSTR* id) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetState(DWORD* state) = 0;
};

struct IMMDeviceCollection : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetCount(UINT* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Item(UINT index, IMMDevice** device) = 0;
};

struct IMMDeviceEnumerator : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow dataFlow, DWORD stateMask,
                                                         IMMDeviceCollection** devices) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow dataFlow, ERole role,
                                                              IMMDevice** device) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR id, IMMDevice** device) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
};
