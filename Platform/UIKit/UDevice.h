#pragma once

#include "NString.h"

#include <cstdint>

enum UUserInterfaceIdiom : int32_t
{
    kUUserInterfaceIdiomUnspecified = -1,
    kUUserInterfaceIdiomPhone = 0,
    kUUserInterfaceIdiomPad = 1,
    kUUserInterfaceIdiomTV = 2,
};

enum UDeviceBatteryState : int32_t
{
    kUDeviceBatteryStateUnknown = 0,
    kUDeviceBatteryStateUnplugged = 1,
    kUDeviceBatteryStateCharging = 2,
    kUDeviceBatteryStateFull = 3,
};

// The device: its name and idiom, its orientation and its battery. A tablet on external power, full, unless
// a test says otherwise. The battery reads unknown (level -1) while monitoring is off, as on the device.
// Any thread.
class UDevice
{
  public:
    static NString GetName();
    static UUserInterfaceIdiom GetUserInterfaceIdiom();

    // Orientation notifications are posted only while generating them is on (nested begin and end).
    static void BeginGeneratingDeviceOrientationNotifications();
    static void EndGeneratingDeviceOrientationNotifications();
    static bool IsGeneratingDeviceOrientationNotifications();
    static int32_t GetOrientation();

    static void SetBatteryMonitoringEnabled(bool enabled);
    static bool IsBatteryMonitoringEnabled();
    static UDeviceBatteryState GetBatteryState();
    static float GetBatteryLevel();

    // Test surface. SetOrientation posts the orientation notification (with the device as object) when
    // notifications are generated.
    static void SetName(const NString& name);
    static void SetUserInterfaceIdiom(UUserInterfaceIdiom idiom);
    static void SetOrientation(int32_t orientation);
    static void SetBattery(UDeviceBatteryState state, float level);
    static void ResetForTesting();
};
