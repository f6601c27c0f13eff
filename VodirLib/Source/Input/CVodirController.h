#pragma once

#include "NString.h"

#include <cstdint>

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

enum CVodirControllerDeviceType : uint32_t
{
    kControllerDeviceTypeNone = 0,
    kControllerDeviceTypeUnknown = 1,
    kControllerDeviceTypeMFIGamepad = 12,
    kControllerDeviceTypeMFIAttachedGamepad = 13,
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
    virtual bool GetIsConnected() const { return mConnected; }
    virtual void SetIsConnected(bool connected) { mConnected = connected; }
    virtual bool IsUsingCustomDriver() const { return false; }

  private:
    uint32_t mIndex = 0xFFFFFFFF;
    NString mName;
    CVodirControllerDeviceType mDeviceType;
    CVodirControllerCategory mCategory;
    bool mConnected = true;
};
