/*
 * Presents the system mouse as a DirectInput device. Immediate state reads the window layer's
 * mouse state in relative or absolute mode and packs it into a DIMOUSESTATE or DIMOUSESTATE2
 * record, depending on which standard mouse format the caller set, matched by address. Buffered
 * data comes from a mouse hook, installed by the first successful SetCooperativeLevel. The hook
 * turns movement, wheel and button messages into records at the offsets of the standard mouse
 * format and pushes them into the base queue of the device in mDevice. Axis mode lives in
 * mRelative rather than in the property store, and the hook reads it when building movement
 * records.
 */
#include "DirectInput/TvnDirectInputDeviceMouse.h"

#include "Events/CVodirEvent.h"
#include "Input/BrixInput.h"
#include "Windows/CWindowManager.h"

#include <cmath>
#include <cstring>

std::mutex TvnDirectInputDeviceMouse::mDeviceMutex;
TvnDirectInputDeviceMouse* TvnDirectInputDeviceMouse::mDevice = nullptr;

namespace
{
// Granularity reported for the wheel, equal to WHEEL_DELTA.
constexpr DWORD kWheelGranularity = 120;
constexpr DWORD kXButton1 = 0x10000;
constexpr DWORD kXButton2 = 0x20000;

// One enumerated object: its type GUID, its offset in the mouse record, the type value reported
// for it, and its display name.
struct MouseObject
{
    const GUID* guid;
    DWORD offset;
    DWORD type;
    const char* name;
};
// Offsets match sMouseObjects in the standard formats: three axes at 0, 4 and 8, then buttons at
// 12 through 19.
constexpr MouseObject kMouseObjects[] = {
    {&GUID_XAxis, 0, 3, "X-Axis"},           {&GUID_YAxis, 4, 3, "Y-Axis"},
    {&GUID_ZAxis, 8, 3, "Vertical Scroll"},  {&GUID_Button, 12, 4, "Mouse Button"},
    {&GUID_Button, 13, 4, "Mouse Button 2"}, {&GUID_Button, 14, 4, "Mouse Button 3"},
    {&GUID_Button, 15, 4, "Mouse Button 4"}, {&GUID_Button, 16, 4, "Mouse Button 5"},
    {&GUID_Button, 17, 4, "Mouse Button 6"}, {&GUID_Button, 18, 4, "Mouse Button 7"},
    {&GUID_Button, 19, 4, "Mouse Button 8"},
};

void CopyMouseName(const char* name, CHAR (&out)[MAX_PATH])
{
    // The last byte is left untouched, so termination relies on out having been zeroed, as each
    // Instance in EnumAxesAndButtons is.
    std::strncpy(out, name, MAX_PATH - 1);
}

void CopyMouseName(const char* name, WCHAR (&out)[MAX_PATH])
{
    size_t i = 0;
    // Widens each byte by value, which keeps ASCII names intact, and stops after MAX_PATH - 1
    // characters.
    for (; name[i] != '\0' && i < MAX_PATH - 1; ++i)
        out[i] = WCHAR(name[i]);
    out[i] = 0;
}
} // namespace

// No data format is set here, so GetDeviceState fails with E_INVALIDARG until the caller sets
// c_dfDIMouse or c_dfDIMouse2.
TvnDirectInputDeviceMouse::TvnDirectInputDeviceMouse()
{
    std::lock_guard hold(mDeviceMutex);
    mDevice = this;
}

TvnDirectInputDeviceMouse::~TvnDirectInputDeviceMouse()
{
    {
        std::lock_guard hold(mDeviceMutex);
        if (mDevice == this)
            mDevice = nullptr;
    }
    // Outside the mutex: the hook may be running and waiting for it.
    if (mHook != nullptr)
        UnhookWindowsHookEx(mHook);
}

HRESULT TvnDirectInputDeviceMouse::GetDeviceState(DWORD size, void* data)
{
    if (!IsAcquired())
        return DIERR_NOTACQUIRED;
    // Formats are told apart by address, so a copy of a standard format with the same content does
    // not match.
    const bool simple = IsDataFormat(&c_dfDIMouse);
    const bool extended = IsDataFormat(&c_dfDIMouse2);
    if (!simple && !extended)
        return E_INVALIDARG;
    // The caller's buffer must hold the whole record of its format.
    if (data == nullptr || size != GetDataFormat()->dwDataSize)
        return DIERR_INVALIDPARAM;

    Brixwin::KMouseState state;
    // mRelative is passed through to choose the mode of the window layer's reading.
    Brixwin::GetMouseState(state, mRelative, true);
    DIMOUSESTATE2 out{};
    // Fractional values are truncated toward zero: 2.7 gives 2 and -2.7 gives -2.
    out.lX = LONG(std::trunc(state.x));
    out.lY = LONG(std::trunc(state.y));
    out.lZ = state.wheel;
    // The simple record has four button bytes and the extended one has eight. Of the eight, only
    // the first five are filled, from bits 0 to 4 of state.buttons.
    const int buttons = extended ? 5 : 4;
    for (int i = 0; i < buttons; ++i)
        out.rgbButtons[i] = (state.buttons & (1u << i)) != 0 ? kPressed : 0;
    // size equals the format's data size, 16 or 20 bytes, so only the part of DIMOUSESTATE2 that
    // the format covers is copied.
    std::memcpy(data, &out, size);
    return DI_OK;
}

HRESULT TvnDirectInputDeviceMouse::SetCooperativeLevel(HWND window, DWORD flags)
{
    const HRESULT result = TvnDirectInputDevice::SetCooperativeLevel(window, flags);
    // Installed once per device; later calls keep the first hook.
    if (result == DI_OK && mHook == nullptr)
        mHook = SetWindowsHookExA(WH_MOUSE, &MouseHook, nullptr, 0);
    return result;
}

LRESULT CALLBACK TvnDirectInputDeviceMouse::MouseHook(int code, WPARAM wParam, LPARAM lParam)
{
    HHOOK hook = nullptr;
    const auto* info = reinterpret_cast<const MOUSEHOOKSTRUCTEX*>(lParam);
    // Held for the whole hook, CallNextHookEx included, so the device in mDevice cannot be
    // destroyed while records are pushed.
    std::lock_guard hold(mDeviceMutex);
    TvnDirectInputDevice* device = mDevice;
    if (device != nullptr && info != nullptr)
    {
        hook = mDevice->mHook;
        // Each record carries only an offset and a value; PushDeviceData adds the time stamp and
        // sequence number.
        auto push = [device](DWORD offset, DWORD value)
        {
            DIDEVICEOBJECTDATA record{};
            record.dwOfs = offset;
            record.dwData = value;
            device->PushDeviceData(record);
        };
        switch (UINT(wParam))
        {
        case WM_MOUSEMOVE:
        {
            // The framework event when the window layer hands it over, else the step between hooked points.
            float dx = 0.0f;
            float dy = 0.0f;
            // A nonzero dwExtraInfo is read as a CVodirEvent pointer, and its delta is converted
            // to window pixels.
            if (info->base.dwExtraInfo != 0)
            {
                const auto* event = reinterpret_cast<const CVodirEvent*>(info->base.dwExtraInfo);
                const NVectorT<float> delta = event->GetMouseDelta();
                const BrixPoint pixels = CWindowManager::ToWin32(BrixPoint{delta.x, delta.y});
                dx = pixels.x;
                dy = pixels.y;
            }
            else if (mDevice->mHasLastPoint)
            {
                dx = float(info->base.pt.x - mDevice->mLastPoint.x);
                dy = float(info->base.pt.y - mDevice->mLastPoint.y);
            }
            // The point is kept in both branches, so the fallback delta is always measured from
            // the latest move. The first hooked move has no earlier point and pushes nothing.
            mDevice->mLastPoint = info->base.pt;
            mDevice->mHasLastPoint = true;
            const bool relative = mDevice->mRelative;
            // A zero delta pushes nothing, in absolute mode too. A relative delta is truncated and
            // stored as a two's complement DWORD: a dx of -3.7 becomes -3, stored as 0xFFFFFFFD.
            if (dx != 0.0f)
                push(0, relative ? DWORD(LONG(std::trunc(dx))) : DWORD(info->base.pt.x));
            if (dy != 0.0f)
                push(4, relative ? DWORD(LONG(std::trunc(dy))) : DWORD(info->base.pt.y));
            break;
        }
        // Double-clicks count as presses. Left, right and middle map to the button offsets 12, 13
        // and 14.
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: push(12, kPressed); break;
        case WM_LBUTTONUP: push(12, 0); break;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK: push(13, kPressed); break;
        case WM_RBUTTONUP: push(13, 0); break;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK: push(14, kPressed); break;
        case WM_MBUTTONUP: push(14, 0); break;
        // The wheel distance is the signed high word of mouseData: a high word of 0xFF88 gives
        // -120.
        case WM_MOUSEWHEEL: push(8, DWORD(int32_t(info->mouseData) >> 16)); break;
        case WM_XBUTTONDOWN:
        case WM_XBUTTONDBLCLK:
        case WM_XBUTTONUP:
        {
            const DWORD value = UINT(wParam) == WM_XBUTTONUP ? 0 : kPressed;
            // mouseData must equal one X button value exactly. Any other value pushes a record at
            // offset 0 with value 0, as unlisted messages do.
            if (info->mouseData == kXButton2)
                push(16, value);
            else if (info->mouseData == kXButton1)
                push(15, value);
            else
                push(0, 0);
            break;
        }
        default: push(0, 0); break;
        }
    }
    return CallNextHookEx(hook, code, wParam, lParam);
}

HRESULT TvnDirectInputDeviceMouse::GetCapabilities(DIDEVCAPS* caps)
{
    if (caps == nullptr)
        return DIERR_INVALIDPARAM;
    *caps = {};
    caps->dwSize = sizeof(DIDEVCAPS);
    caps->dwFlags = DIDC_ATTACHED;
    caps->dwDevType = DI8DEVTYPE_MOUSE;
    caps->dwAxes = 3;
    caps->dwButtons = 3;
    return DI_OK;
}

HRESULT TvnDirectInputDeviceMouse::GetDeviceInfoA(DIDEVICEINSTANCEA* info)
{
    // dwSize must equal the ANSI structure size exactly.
    if (info == nullptr || info->dwSize != sizeof(DIDEVICEINSTANCEA))
        return E_INVALIDARG;
    *info = {};
    info->dwSize = sizeof(DIDEVICEINSTANCEA);
    info->guidInstance = info->guidProduct = GUID_SysMouse;
    info->dwDevType = 0x112;
    std::strcpy(info->tszInstanceName, "Mouse");
    std::strcpy(info->tszProductName, "Mouse");
    return DI_OK;
}

template <typename Instance, typename Callback>
HRESULT TvnDirectInputDeviceMouse::EnumAxesAndButtons(Callback callback, void* context)
{
    if (callback == nullptr)
        return E_INVALIDARG;
    // Every entry is reported, in table order, whatever flags the caller passed. Only DIENUM_STOP
    // ends the walk early.
    for (const MouseObject& object : kMouseObjects)
    {
        // A fresh zeroed instance on each pass keeps the name terminated, which CopyMouseName
        // relies on.
        Instance instance{};
        instance.dwSize = sizeof(Instance);
        instance.guidType = *object.guid;
        instance.dwOfs = object.offset;
        instance.dwType = object.type;
        CopyMouseName(object.name, instance.tszName);
        if (callback(&instance, context) == DIENUM_STOP)
            break;
    }
    return DI_OK;
}

HRESULT TvnDirectInputDeviceMouse::EnumObjectsA(LPDIENUMDEVICEOBJECTSCALLBACKA callback, void* context, DWORD)
{
    return EnumAxesAndButtons<DIDEVICEOBJECTINSTANCEA>(callback, context);
}

HRESULT TvnDirectInputDeviceMouse::EnumObjectsW(LPDIENUMDEVICEOBJECTSCALLBACKW callback, void* context, DWORD)
{
    return EnumAxesAndButtons<DIDEVICEOBJECTINSTANCEW>(callback, context);
}

HRESULT TvnDirectInputDeviceMouse::GetProperty(DIPROPID property, DIPROPHEADER* header)
{
    // Axis mode and granularity are computed here and never read from the property store.
    const bool axisMode = property.value == DIPROP_AXISMODE.value;
    const bool granularity = property.value == DIPROP_GRANULARITY.value;
    if (!axisMode && !granularity)
        return TvnDirectInputDevice::GetProperty(property, header);
    if (header == nullptr || header->dwSize < sizeof(DIPROPDWORD))
        return DIERR_INVALIDPARAM;
    auto* word = reinterpret_cast<DIPROPDWORD*>(header);
    if (axisMode)
        word->dwData = mRelative ? DIPROPAXISMODE_REL : DIPROPAXISMODE_ABS;
    else
        word->dwData = header->dwObj == 8 ? kWheelGranularity : 1;
    return DI_OK;
}

HRESULT TvnDirectInputDeviceMouse::SetProperty(DIPROPID property, const DIPROPHEADER* header)
{
    if (property.value != DIPROP_AXISMODE.value)
        return TvnDirectInputDevice::SetProperty(property, header);
    if (header == nullptr || header->dwSize < sizeof(DIPROPDWORD))
        return DIERR_INVALIDPARAM;
    // Any value other than DIPROPAXISMODE_REL selects absolute mode, and the value is not kept in
    // the property store.
    mRelative = reinterpret_cast<const DIPROPDWORD*>(header)->dwData == DIPROPAXISMODE_REL;
    return DI_OK;
}
