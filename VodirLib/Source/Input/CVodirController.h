/*
 * Declares the category and device-type numbers a controller carries, a fixed 12-byte pad state,
 * and the base controller class. Every hardware hook on the class is virtual with a do-nothing
 * default that returns false, zero or true, so a subclass overrides only what its device supports.
 * The base itself keeps name, type, category, list slot, connected flag and last input time.
 */
#pragma once

#include "NString.h"

#include <cstdint>

// Values 0 to 10 are also positions in the name table of
// CVodirInputDeviceManager::ConvertDeviceCategoryToString, so renumbering them changes the names
// reported.
enum CVodirControllerCategory : uint32_t
{
    kControllerCategoryUnknown = 0,
    kControllerCategoryGamepad = 1,
    kControllerCategoryWheel = 2,
    kControllerCategoryPedals = 3,
    kControllerCategoryJoystick = 4,
    kControllerCategoryFlightStick = 5,
    kControllerCategoryDancePad = 6,
    kControllerCategoryGuitar = 7,
    kControllerCategoryDrums = 8,
    kControllerCategoryKeyboard = 9,
    kControllerCategoryMouse = 10,
};

// ConvertDeviceTypeToString turns 0 into an empty string, 1 into "Unknown", and 12 and 13 into
// "MFIGamepad" and "MFIAttachedGamepad".
enum CVodirControllerDeviceType : uint32_t
{
    kControllerDeviceTypeNone = 0,
    kControllerDeviceTypeUnknown = 1,
    kControllerDeviceTypeMFIGamepad = 12,
    kControllerDeviceTypeMFIAttachedGamepad = 13,
};

// The XInput gamepad layout that the XInput emulation reads.
struct CVodirControllerState
{
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    int16_t thumbLX = 0;
    int16_t thumbLY = 0;
    int16_t thumbRX = 0;
    int16_t thumbRY = 0;
};
// 2 + 1 + 1 + 4 × 2 bytes with no padding; reordering or widening a field would add padding and
// trip this check.
static_assert(sizeof(CVodirControllerState) == 12);

enum CVodirControllerAxis : uint32_t
{
};

// One game controller known to the input device manager. Held by shared pointer.
class CVodirController
{
  public:
    explicit CVodirController(const NString& name = NString(),
                              CVodirControllerDeviceType type = kControllerDeviceTypeUnknown,
                              CVodirControllerCategory category = kControllerCategoryGamepad);
    virtual ~CVodirController() = default;

    const NString& GetName() const { return mName; }
    CVodirControllerDeviceType GetDeviceType() const { return mDeviceType; }
    CVodirControllerCategory GetCategory() const { return mCategory; }
    uint32_t GetIndex() const { return mIndex; }
    void SetIndex(uint32_t index) { mIndex = index; }
    // Virtual because the manager reads it to find reusable slots, so a subclass can report its
    // own link state.
    virtual bool GetIsConnected() const { return mConnected; }
    virtual void SetIsConnected(bool connected) { mConnected = connected; }
    virtual bool IsUsingCustomDriver() const { return false; }

    virtual void Open(uint32_t) {}
    virtual void Close() {}
    virtual bool GetCapabilities(CVodirControllerState&) { return false; }
    virtual bool GetCurrentState(CVodirControllerState&) { return false; }
    virtual bool HasDeviceReadPermission() const { return true; }
    virtual bool HasDeviceWritePermission() const { return true; }
    virtual void ActivateHaptic(uint16_t, uint16_t) {}
    virtual void SuspendHaptic(bool) {}
    virtual void SetCurrentControlScheme(uint32_t) {}
    virtual bool EnableHaptic() { return false; }
    virtual bool SetLEDPlayerNumber(uint8_t) { return false; }
    virtual bool SetRevLEDs(const bool*, unsigned long) { return false; }
    virtual bool SetDigitsOnDisplay(int) { return false; }
    virtual bool GetIsForceFeedbackSupported() const { return false; }
    virtual bool SetFFGain(double) { return false; }
    virtual bool SetAutocenterStrength(double) { return false; }
    virtual bool SetWheelOperatingRange(uint16_t) { return false; }
    virtual int SetConstantForceInternal(CVodirControllerAxis, double, uint32_t, uint32_t, int16_t&) { return 0; }

    void UpdateLastInputTime();
    uint64_t GetLastInputTime() const { return mLastInputTime; }

  protected:
    // Lets a subclass settle its type after construction, once it knows more about the device.
    void SetDeviceType(CVodirControllerDeviceType type) { mDeviceType = type; }

  private:
    // 0xFFFFFFFF until SetIndex assigns a slot, as AddController does with the list position.
    uint32_t mIndex = 0xFFFFFFFF;
    NString mName;
    CVodirControllerDeviceType mDeviceType;
    CVodirControllerCategory mCategory;
    // Starts true. It becomes false when the device is lost or removed, and
    // OnPlatformDeviceDiscovered then reuses the slot.
    bool mConnected = true;
    // 0 until UpdateLastInputTime stamps it with NTimeUtilities::GetClockTime.
    uint64_t mLastInputTime = 0;
};
