/*
 * Holds the device's name, idiom, orientation and battery in one mutex-guarded DeviceState,
 * created on first use and named after the host, which all static UDevice calls share. Orientation
 * changes are posted as notifications only while the begin/end nesting count is above zero.
 * Battery values set by a test stay hidden behind the monitoring switch.
 */
#include "UDevice.h"

#include "UNotificationCenter.h"

#include <mutex>

#include <unistd.h>

namespace
{
struct DeviceState
{
    std::mutex lock;
    NString name;
    UUserInterfaceIdiom idiom = kUUserInterfaceIdiomPad;
    int32_t orientationGenerators = 0;
    int32_t orientation = 0;
    bool batteryMonitoring = false;
    UDeviceBatteryState batteryState = kUDeviceBatteryStateFull;
    float batteryLevel = 1.0f;
};

NString HostName()
{
    char name[256] = {};
    // One byte is held back so the buffer stays zero-terminated even if the name is truncated; an
    // error or an empty name falls back to a fixed name.
    if (gethostname(name, sizeof(name) - 1) != 0 || name[0] == 0)
        return "Vodir";
    return NString(name);
}

DeviceState& GetState()
{
    static auto* sState = []
    {
        auto* state = new DeviceState();
        state->name = HostName();
        return state;
    }();
    return *sState;
}
} // namespace

NString UDevice::GetName()
{
    std::lock_guard guard(GetState().lock);
    return GetState().name;
}

UUserInterfaceIdiom UDevice::GetUserInterfaceIdiom()
{
    std::lock_guard guard(GetState().lock);
    return GetState().idiom;
}

void UDevice::BeginGeneratingDeviceOrientationNotifications()
{
    std::lock_guard guard(GetState().lock);
    GetState().orientationGenerators++;
}

void UDevice::EndGeneratingDeviceOrientationNotifications()
{
    std::lock_guard guard(GetState().lock);
    // An unmatched End is ignored, so the count never drops below zero.
    if (GetState().orientationGenerators > 0)
        GetState().orientationGenerators--;
}

bool UDevice::IsGeneratingDeviceOrientationNotifications()
{
    std::lock_guard guard(GetState().lock);
    return GetState().orientationGenerators > 0;
}

int32_t UDevice::GetOrientation()
{
    std::lock_guard guard(GetState().lock);
    return GetState().orientation;
}

void UDevice::SetBatteryMonitoringEnabled(bool enabled)
{
    std::lock_guard guard(GetState().lock);
    GetState().batteryMonitoring = enabled;
}

bool UDevice::IsBatteryMonitoringEnabled()
{
    std::lock_guard guard(GetState().lock);
    return GetState().batteryMonitoring;
}

UDeviceBatteryState UDevice::GetBatteryState()
{
    std::lock_guard guard(GetState().lock);
    // With monitoring off the state reads as unknown; values stored by SetBattery show once
    // monitoring is turned on.
    return GetState().batteryMonitoring ? GetState().batteryState : kUDeviceBatteryStateUnknown;
}

float UDevice::GetBatteryLevel()
{
    std::lock_guard guard(GetState().lock);
    return GetState().batteryMonitoring ? GetState().batteryLevel : -1.0f;
}

void UDevice::SetName(const NString& name)
{
    std::lock_guard guard(GetState().lock);
    GetState().name = name;
}

void UDevice::SetUserInterfaceIdiom(UUserInterfaceIdiom idiom)
{
    std::lock_guard guard(GetState().lock);
    GetState().idiom = idiom;
}

void UDevice::SetOrientation(int32_t orientation)
{
    bool post = false;
    {
        std::lock_guard guard(GetState().lock);
        GetState().orientation = orientation;
        post = GetState().orientationGenerators > 0;
    }
    // Posted after the lock is released so observers may call UDevice without deadlocking; the
    // object passed is the address of the internal state.
    if (post)
        UNotificationCenter::Post(kUDeviceOrientationDidChangeNotification, &GetState());
}

void UDevice::SetBattery(UDeviceBatteryState state, float level)
{
    std::lock_guard guard(GetState().lock);
    GetState().batteryState = state;
    GetState().batteryLevel = level;
}

void UDevice::ResetForTesting()
{
    std::lock_guard guard(GetState().lock);
    DeviceState& state = GetState();
    state.name = HostName();
    state.idiom = kUUserInterfaceIdiomPad;
    state.orientation = 0;
    state.batteryMonitoring = false;
    state.batteryState = kUDeviceBatteryStateFull;
    state.batteryLevel = 1.0f;
}
