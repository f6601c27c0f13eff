/*
 * Serves the XInput entry points from the input device manager's controllers. Each call finds the
 * connected controller at the user index, then copies its state into XInput form, forwards rumble
 * speeds to it, or reports fixed capabilities for its category. Reads share one packet counter and
 * mask out buttons that are not reported. They also scale stick pairs back onto the circle for
 * device types outside 5 to 11.
 */
#include <xinput.h>

#include "Device/Vodir3DImGUI.h"
#include "Input/CVodirInputDeviceManager.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{
// Shared by every user index; each successful read takes the next number.
std::atomic<uint32_t> sPacketNumber{0};

// Bits 0x0400 and 0x0800 have no XInput meaning and are never reported.
constexpr WORD kButtonMask = 0xF3FF;
constexpr WORD kLimitedButtonMask = 0xF33F;
// Radius of the circle that the sticks are limited to.
constexpr double kStickLimit = 32767.0;

// Returns null both for an empty slot and for a disconnected controller, so callers need only one
// check.
std::shared_ptr<CVodirController> ConnectedController(DWORD index)
{
    std::shared_ptr<CVodirController> controller = CVodirInputDeviceManager::Get()->GetControllerAt(index);
    if (!controller || !controller->GetIsConnected())
        return nullptr;
    return controller;
}

// Pads of the console and Steam kinds already keep their sticks inside the circle.
bool KeepsSticksInCircle(uint32_t deviceType)
{
    return deviceType >= 5 && deviceType <= 11;
}

// Scales the pair along its own direction so its length becomes the limit, truncating toward zero;
// pairs already inside the circle are left as they are. For example, (32767, 32767) becomes
// (23169, 23169).
void LimitStick(SHORT& x, SHORT& y)
{
    const double length = std::sqrt(double(x) * double(x) + double(y) * double(y));
    if (length <= kStickLimit)
        return;
    x = SHORT(std::trunc(double(x) / length * kStickLimit));
    y = SHORT(std::trunc(double(y) / length * kStickLimit));
}
} // namespace

extern "C" DWORD WINAPI XInputGetState(DWORD dwUserIndex, XINPUT_STATE* pState)
{
    // While the debug GUI holds the game's input the game reads no pad.
    if (pState == nullptr || Vodir3DImGUI::sBlockGameInput)
        return ERROR_INVALID_DATA;
    std::shared_ptr<CVodirController> controller = ConnectedController(dwUserIndex);
    CVodirControllerState current;
    // Nothing has been written to pState before this point, so a failed read leaves the caller's
    // structure as it was.
    if (!controller || !controller->GetCurrentState(current))
        return ERROR_DEVICE_NOT_CONNECTED;

    // fetch_add returns the old value, so each successful read gets the next number even across
    // threads; the counter wraps at 2^32.
    pState->dwPacketNumber = sPacketNumber.fetch_add(1, std::memory_order_relaxed);
    XINPUT_GAMEPAD& pad = pState->Gamepad;
    pad.wButtons = WORD(current.buttons & kButtonMask);
    pad.bLeftTrigger = current.leftTrigger;
    pad.bRightTrigger = current.rightTrigger;
    pad.sThumbLX = current.thumbLX;
    pad.sThumbLY = current.thumbLY;
    pad.sThumbRX = current.thumbRX;
    pad.sThumbRY = current.thumbRY;
    if (!KeepsSticksInCircle(controller->GetDeviceType()))
    {
        LimitStick(pad.sThumbRX, pad.sThumbRY);
        LimitStick(pad.sThumbLX, pad.sThumbLY);
    }
    return ERROR_SUCCESS;
}

extern "C" DWORD WINAPI XInputSetState(DWORD dwUserIndex, XINPUT_VIBRATION* pVibration)
{
    if (pVibration == nullptr)
        return ERROR_INVALID_DATA;
    std::shared_ptr<CVodirController> controller = ConnectedController(dwUserIndex);
    if (!controller)
        return ERROR_DEVICE_NOT_CONNECTED;
    // Speeds are passed on unscaled, and unlike XInputGetState this call does not check the debug
    // GUI's block.
    controller->ActivateHaptic(pVibration->wLeftMotorSpeed, pVibration->wRightMotorSpeed);
    return ERROR_SUCCESS;
}

extern "C" DWORD WINAPI XInputGetCapabilities(DWORD dwUserIndex, DWORD, XINPUT_CAPABILITIES* pCapabilities)
{
    if (pCapabilities == nullptr)
        return ERROR_INVALID_DATA;
    std::shared_ptr<CVodirController> controller = ConnectedController(dwUserIndex);
    if (!controller)
        return ERROR_DEVICE_NOT_CONNECTED;

    // Zeroed first, so any field not set below, Flags among them, reads as 0.
    std::memset(pCapabilities, 0, sizeof(*pCapabilities));
    pCapabilities->Type = XINPUT_DEVTYPE_GAMEPAD;
    BYTE subType = XINPUT_DEVSUBTYPE_GAMEPAD;
    switch (controller->GetCategory())
    {
    case kControllerCategoryWheel: subType = XINPUT_DEVSUBTYPE_WHEEL; break;
    case kControllerCategoryJoystick: subType = XINPUT_DEVSUBTYPE_ARCADE_STICK; break;
    case kControllerCategoryFlightStick: subType = XINPUT_DEVSUBTYPE_FLIGHT_STICK; break;
    case kControllerCategoryDancePad: subType = XINPUT_DEVSUBTYPE_DANCE_PAD; break;
    default: break;
    }
    pCapabilities->SubType = subType;
    // Only the gamepad subtype, which is also the default for unlisted categories, reports the
    // full button mask.
    pCapabilities->Gamepad.wButtons = subType == XINPUT_DEVSUBTYPE_GAMEPAD ? kButtonMask : kLimitedButtonMask;
    pCapabilities->Gamepad.bLeftTrigger = 1;
    pCapabilities->Gamepad.bRightTrigger = 1;
    pCapabilities->Gamepad.sThumbLX = 1;
    pCapabilities->Gamepad.sThumbLY = 1;
    pCapabilities->Gamepad.sThumbRX = 1;
    pCapabilities->Gamepad.sThumbRY = 1;
    pCapabilities->Vibration.wLeftMotorSpeed = 0xFFFF;
    pCapabilities->Vibration.wRightMotorSpeed = 0xFFFF;
    return ERROR_SUCCESS;
}

// Accepts the enable flag and ignores it.
extern "C" void WINAPI XInputEnable(BOOL) {}

extern "C" DWORD TvnXInputInit()
{
    // Only obtains the manager; the function always returns 0.
    CVodirInputDeviceManager::Get();
    return 0;
}
