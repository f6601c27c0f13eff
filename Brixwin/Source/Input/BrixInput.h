#pragma once

#include "Input/CVodirKeyboard.h"
#include "Input/CVodirRawInput.h"
#include "Input/CVodirVirtualKeyboard.h"

#include <windows.h>

#include <NString.h>

#include <cstdint>

namespace Brixwin
{
// The pointer state the window event handler keeps between events: movement summed since the last reset
// (Win32 pixels), the last wheel delta (120 a notch) and the held buttons (1 left, 2 right, 4 middle, 8 and
// 0x10 the extra buttons).
struct KMouseState
{
    float x = 0.0f;
    float y = 0.0f;
    int32_t wheel = 0;
    uint32_t buttons = 0;
};

// A copy of the handler's mouse state; unless `keepPosition` the position fields hold GetCursorPos's point.
// With `reset` the movement and the wheel are zeroed afterwards.
void GetMouseState(KMouseState& state, bool keepPosition, bool reset);

// The framework keyboard state, by framework key code.
void GetBrixKeyboardState(KKeyboardState& state);
// Caps Lock toggled: as the framework keyboard or the last modifiers reported.
bool IsBrixCapsLockOn();
// Windows scan codes of extended keys in their 0x100 form.
bool IsBrixExtendedKey(uint32_t scanCode);

// The on-screen keyboard.
void ShowBrixKeyboard(VodirVirtualKeyboard::Type type, const NString& text, uint32_t maximumCharacters);
void HideBrixKeyboard();
bool IsBrixKeyboardVisible();
void BrixKeyboardSetFocusArea(float x, float y, float width, float height);

// The HRAWINPUT for a WM_INPUT being dispatched: the oldest framework raw-input record, copied for the
// calling thread; 0 when none waits.
LPARAM TakeBrixRawInputRecord();
// Whether a program registered for raw input (the framework's raw-input source is then active).
bool IsBrixRawInputActive();
// GetRawInputDeviceList over a framework device map (null: no devices).
UINT ListBrixRawInputDevices(const CVodirRawInput::DeviceMap* devices, PRAWINPUTDEVICELIST list, PUINT count);
// GetRawInputDeviceInfoW (or, with `narrow`, the UTF-8 device name of GetRawInputDeviceInfoA) for the
// information of a device; null information answers (UINT)-1.
UINT GetBrixRawInputDeviceInfo(const CRIDeviceInfo* info, UINT command, void* data, PUINT size, bool narrow);

// The HKL (a language id) of a framework keyboard layout number.
uintptr_t GetBrixKeyboardLayoutHKL(uint32_t layout);
} // namespace Brixwin
