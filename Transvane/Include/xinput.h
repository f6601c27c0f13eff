/*
 * Declares the XInput controller API for C callers: button bit masks, device type codes, the
 * packed state, vibration and capability records, and the entry points that fill or apply them.
 * Each record's size is pinned by a static_assert, so a layout change that would shift what the
 * entry points read or write fails to compile.
 */
#pragma once

#include <windows.h>

#define XINPUT_GAMEPAD_DPAD_UP 0x0001
#define XINPUT_GAMEPAD_DPAD_DOWN 0x0002
#define XINPUT_GAMEPAD_DPAD_LEFT 0x0004
#define XINPUT_GAMEPAD_DPAD_RIGHT 0x0008
#define XINPUT_GAMEPAD_START 0x0010
#define XINPUT_GAMEPAD_BACK 0x0020
#define XINPUT_GAMEPAD_LEFT_THUMB 0x0040
#define XINPUT_GAMEPAD_RIGHT_THUMB 0x0080
#define XINPUT_GAMEPAD_LEFT_SHOULDER 0x0100
#define XINPUT_GAMEPAD_RIGHT_SHOULDER 0x0200
// The face buttons take the top four bits of wButtons, one bit each, so buttons held together
// combine with OR, e.g. A and B give 0x1000 | 0x2000 = 0x3000.
#define XINPUT_GAMEPAD_A 0x1000
#define XINPUT_GAMEPAD_B 0x2000
#define XINPUT_GAMEPAD_X 0x4000
#define XINPUT_GAMEPAD_Y 0x8000

#define XINPUT_DEVTYPE_GAMEPAD 0x01
#define XINPUT_DEVSUBTYPE_GAMEPAD 0x01
#define XINPUT_DEVSUBTYPE_WHEEL 0x02
#define XINPUT_DEVSUBTYPE_ARCADE_STICK 0x03
#define XINPUT_DEVSUBTYPE_FLIGHT_STICK 0x04
#define XINPUT_DEVSUBTYPE_DANCE_PAD 0x05

#define XINPUT_FLAG_GAMEPAD 0x00000001
#define XUSER_MAX_COUNT 4

#ifndef ERROR_DEVICE_NOT_CONNECTED
// Supplied only when the Windows headers have not defined it already.
#define ERROR_DEVICE_NOT_CONNECTED 1167
#endif

struct XINPUT_GAMEPAD
{
    WORD wButtons;
    BYTE bLeftTrigger;
    BYTE bRightTrigger;
    SHORT sThumbLX;
    SHORT sThumbLY;
    SHORT sThumbRX;
    SHORT sThumbRY;
};
using PXINPUT_GAMEPAD = XINPUT_GAMEPAD*;
// Two bytes of buttons, two trigger bytes and four 16-bit stick axes add up to 12 with no padding.
static_assert(sizeof(XINPUT_GAMEPAD) == 12);

struct XINPUT_STATE
{
    // The packet number changes when the controller's state changes, so equal numbers from two
    // polls mean nothing new.
    DWORD dwPacketNumber;
    XINPUT_GAMEPAD Gamepad;
};
using PXINPUT_STATE = XINPUT_STATE*;
static_assert(sizeof(XINPUT_STATE) == 16);

struct XINPUT_VIBRATION
{
    WORD wLeftMotorSpeed;
    WORD wRightMotorSpeed;
};
using PXINPUT_VIBRATION = XINPUT_VIBRATION*;
static_assert(sizeof(XINPUT_VIBRATION) == 4);

struct XINPUT_CAPABILITIES
{
    BYTE Type;
    BYTE SubType;
    WORD Flags;
    XINPUT_GAMEPAD Gamepad;
    XINPUT_VIBRATION Vibration;
};
using PXINPUT_CAPABILITIES = XINPUT_CAPABILITIES*;
// 1 + 1 + 2 + 12 + 4 = 20 bytes.
static_assert(sizeof(XINPUT_CAPABILITIES) == 20);

extern "C"
{
    DWORD WINAPI XInputGetState(DWORD dwUserIndex, XINPUT_STATE* pState);
    DWORD WINAPI XInputSetState(DWORD dwUserIndex, XINPUT_VIBRATION* pVibration);
    DWORD WINAPI XInputGetCapabilities(DWORD dwUserIndex, DWORD dwFlags, XINPUT_CAPABILITIES* pCapabilities);
    void WINAPI XInputEnable(BOOL enable);

    // Makes sure the framework's input device manager exists; called by the shell's input start-up.
    DWORD TvnXInputInit();
}
