/*
 * Declares the COM-facing layer of DirectInput 8. ImpDirectInput8T is the DirectInput object and
 * ImpDirectInputDevice8T the device facade; each is templated on the narrow or wide interface and
 * counted through CBrixIUnknownST. The DirectInput object owns a TvnDirectInput8 that picks a
 * device for each CreateDevice, and each facade owns the device it wraps, so the device is
 * destroyed with its facade. Methods with no device counterpart return E_NOTIMPL inline.
 */
#pragma once

#include "COM/CBrixIUnknown.h"
#include "DirectInput/TvnDirectInputDevice.h"

#include <dinput.h>

#include <memory>

// Chooses and makes the device behind a CreateDevice request.
class TvnDirectInput8
{
  public:
    // withOuter is true when CreateDevice received an aggregation outer; the caller owns the
    // returned device.
    std::unique_ptr<TvnDirectInputDevice> MakeDevice(const GUID& guid, bool withOuter) const;
};

// The device facades of both character widths over one device.
template <typename Interface> class ImpDirectInputDevice8T : public Interface, public CBrixIUnknownST
{
  public:
    // Takes sole ownership of the device; the facade destroys the device when the facade itself is
    // destroyed.
    explicit ImpDirectInputDevice8T(std::unique_ptr<TvnDirectInputDevice> device) : mDevice(std::move(device)) {}

    // A borrowed pointer, valid only while this facade lives.
    TvnDirectInputDevice* GetDevice() const { return mDevice.get(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override;
    // Both map onto the external count of CBrixIUnknownST, the same count that QueryInterface and
    // CreateDevice raise.
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE GetCapabilities(LPDIDEVCAPS caps) override;
    HRESULT STDMETHODCALLTYPE EnumObjects(typename Interface::EnumObjectsCallback callback, LPVOID context,
                                          DWORD flags) override;
    HRESULT STDMETHODCALLTYPE GetProperty(DIPROPID property, LPDIPROPHEADER header) override;
    HRESULT STDMETHODCALLTYPE SetProperty(DIPROPID property, LPCDIPROPHEADER header) override;
    HRESULT STDMETHODCALLTYPE Acquire() override;
    HRESULT STDMETHODCALLTYPE Unacquire() override;
    HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD size, LPVOID data) override;
    HRESULT STDMETHODCALLTYPE GetDeviceData(DWORD recordSize, LPDIDEVICEOBJECTDATA records, LPDWORD inOut,
                                            DWORD flags) override;
    HRESULT STDMETHODCALLTYPE SetDataFormat(LPCDIDATAFORMAT format) override;
    HRESULT STDMETHODCALLTYPE SetEventNotification(HANDLE event) override;
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE GetObjectInfo(typename Interface::ObjectInstanceType* info, DWORD object,
                                            DWORD how) override;
    HRESULT STDMETHODCALLTYPE GetDeviceInfo(typename Interface::DeviceInstanceType* info) override;
    HRESULT STDMETHODCALLTYPE RunControlPanel(HWND, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD, REFGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateEffect(REFGUID, const DIEFFECT*, IDirectInputEffect**, IUnknown*) override
    {
        return E_NOTIMPL;
    }
    // Because enumeration fails, callers find no effects, and CreateEffect above cannot make one
    // either.
    HRESULT STDMETHODCALLTYPE EnumEffects(LPDIENUMEFFECTSCALLBACK, LPVOID, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetEffectInfo(typename Interface::EffectInfoType*, REFGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetForceFeedbackState(LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SendForceFeedbackCommand(DWORD command) override;
    HRESULT STDMETHODCALLTYPE EnumCreatedEffectObjects(LPDIENUMCREATEDEFFECTOBJECTSCALLBACK, LPVOID, DWORD) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Escape(DIEFFESCAPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Poll() override;
    // Output toward the device is not carried; nothing reaches the wrapped device.
    HRESULT STDMETHODCALLTYPE SendDeviceData(DWORD, LPCDIDEVICEOBJECTDATA, LPDWORD, DWORD) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EnumEffectsInFile(const typename Interface::CharType*, LPDIENUMEFFECTSINFILECALLBACK,
                                                LPVOID, DWORD) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE WriteEffectToFile(const typename Interface::CharType*, DWORD, void*, DWORD) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE BuildActionMap(typename Interface::ActionFormatType*, const typename Interface::CharType*,
                                             DWORD) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetActionMap(typename Interface::ActionFormatType*, const typename Interface::CharType*,
                                           DWORD) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetImageInfo(typename Interface::ImageInfoType*) override { return E_NOTIMPL; }

  private:
    // Set once in the constructor; through CreateDevice it always comes from MakeDevice, and every
    // path of MakeDevice returns a device.
    std::unique_ptr<TvnDirectInputDevice> mDevice;
};
using ImpDirectInputDevice8A = ImpDirectInputDevice8T<IDirectInputDevice8A>;
using ImpDirectInputDevice8W = ImpDirectInputDevice8T<IDirectInputDevice8W>;

template <typename Interface, typename Device> class ImpDirectInput8T : public Interface, public CBrixIUnknownST
{
  public:
    // Each DirectInput object gets its own device chooser.
    ImpDirectInput8T() : mDirectInput(std::make_unique<TvnDirectInput8>()) {}

    // Fails for every IID without writing to the output pointer.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE CreateDevice(REFGUID guid, typename Interface::DeviceType** out,
                                           IUnknown* outer) override;
    // Succeeds without calling the callback, so an application enumerating devices receives none,
    // not even the controllers in TvnDIDeviceList.
    HRESULT STDMETHODCALLTYPE EnumDevices(DWORD, typename Interface::EnumDevicesType, LPVOID, DWORD) override
    {
        return DI_OK;
    }
    // Reports DI_OK for any GUID, whether or not a device exists for it.
    HRESULT STDMETHODCALLTYPE GetDeviceStatus(REFGUID) override { return DI_OK; }
    HRESULT STDMETHODCALLTYPE RunControlPanel(HWND, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindDevice(REFGUID, const typename Interface::CharType*, GUID*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EnumDevicesBySemantics(const typename Interface::CharType*,
                                                     typename Interface::ActionFormatType*, void*, LPVOID,
                                                     DWORD) override;
    HRESULT STDMETHODCALLTYPE ConfigureDevices(LPDICONFIGUREDEVICESCALLBACK, DICONFIGUREDEVICESPARAMS*, DWORD,
                                               LPVOID) override
    {
        return E_NOTIMPL;
    }

  private:
    // Owned for the object's lifetime; CreateDevice reaches MakeDevice through it.
    std::unique_ptr<TvnDirectInput8> mDirectInput;
};
using ImpDirectInput8A = ImpDirectInput8T<IDirectInput8A, ImpDirectInputDevice8A>;
using ImpDirectInput8W = ImpDirectInput8T<IDirectInput8W, ImpDirectInputDevice8W>;
