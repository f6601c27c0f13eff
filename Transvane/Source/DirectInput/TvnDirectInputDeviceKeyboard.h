#pragma once

#include "DirectInput/TvnDirectInputDevice.h"

#include <mutex>

// The system keyboard: immediate state from the window layer's keyboard state, buffered data from a
// low-level keyboard hook. Only the newest keyboard device is fed.
class TvnDirectInputDeviceKeyboard : public TvnDirectInputDevice
{
  public:
    TvnDirectInputDeviceKeyboard();
    ~TvnDirectInputDeviceKeyboard() override;

    HRESULT GetDeviceState(DWORD size, void* data) override;
    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
    HRESULT GetCapabilities(DIDEVCAPS* caps) override;
    HRESULT GetDeviceInfoA(DIDEVICEINSTANCEA* info) override;
    HRESULT EnumObjectsA(LPDIENUMDEVICEOBJECTSCALLBACKA callback, void* context, DWORD flags) override;
    HRESULT EnumObjectsW(LPDIENUMDEVICEOBJECTSCALLBACKW callback, void* context, DWORD flags) override;
    HRESULT GetProperty(DIPROPID property, DIPROPHEADER* header) override;

    static LRESULT CALLBACK KeyboardHook(int code, WPARAM wParam, LPARAM lParam);

  private:
    template <typename Instance, typename Callback> HRESULT EnumKeys(Callback callback, void* context, DWORD flags);

    HHOOK mHook = nullptr; // this device's own hook

    static std::mutex mDeviceMutex; // guards mDevice against the hook
    static TvnDirectInputDeviceKeyboard* mDevice;
};
