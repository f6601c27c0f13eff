#pragma once

#include "DirectInput/TvnDirectInputDevice.h"

#include <mutex>

// The system mouse: immediate state from the window layer's mouse state, buffered data from a mouse hook.
// Only the newest mouse device is fed.
class TvnDirectInputDeviceMouse : public TvnDirectInputDevice
{
  public:
    TvnDirectInputDeviceMouse();
    ~TvnDirectInputDeviceMouse() override;

    HRESULT GetDeviceState(DWORD size, void* data) override;
    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
    HRESULT GetCapabilities(DIDEVCAPS* caps) override;
    HRESULT GetDeviceInfoA(DIDEVICEINSTANCEA* info) override;
    HRESULT EnumObjectsA(LPDIENUMDEVICEOBJECTSCALLBACKA callback, void* context, DWORD flags) override;
    HRESULT EnumObjectsW(LPDIENUMDEVICEOBJECTSCALLBACKW callback, void* context, DWORD flags) override;
    HRESULT GetProperty(DIPROPID property, DIPROPHEADER* header) override;
    HRESULT SetProperty(DIPROPID property, const DIPROPHEADER* header) override;

    bool IsRelative() const { return mRelative; }

    static LRESULT CALLBACK MouseHook(int code, WPARAM wParam, LPARAM lParam);

  private:
    template <typename Instance, typename Callback> HRESULT EnumAxesAndButtons(Callback callback, void* context);

    bool mRelative = true;
    HHOOK mHook = nullptr; // this device's own hook
    bool mHasLastPoint = false;
    POINT mLastPoint{};

    static std::mutex mDeviceMutex; // guards mDevice against the hook
    static TvnDirectInputDeviceMouse* mDevice;
};
