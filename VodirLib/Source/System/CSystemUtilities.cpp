/*
 * Answers device questions from the system: the model identifier through sysctl, a fixed table
 * that turns identifiers into readable names, the device name and interface kind, the packed
 * system version split into its three bytes, and a battery snapshot. Every version getter goes
 * through one helper, so a test override set with SetSystemVersionForTesting replaces the system
 * value everywhere at once. Power readings are serialized by a process-wide lock because each one
 * switches battery monitoring on and off around its read.
 */
#include "System/CSystemUtilities.h"

#include "NSystemUtilities.h"
#include "UDevice.h"
#include "USysctl.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace
{
// Zero means no override; any other value is returned in place of the system's version.
std::atomic<uint32_t> gSystemVersionOverride{0};
// Held across the whole enable, read and disable sequence, so one thread's reading cannot have
// monitoring switched off by another thread halfway through.
std::mutex gPowerLock;

uint32_t GetPackedSystemVersion()
{
    const uint32_t forced = gSystemVersionOverride.load();
    return forced != 0 ? forced : NSystemUtilities::GetOSVersion();
}
} // namespace

// Several identifiers map to one name; the map orders its keys itself, so the order of this
// listing does not matter.
const std::map<NString, NString> CSystemUtilities::knownModelNames = {
    {"iPad1,1", "iPad 1"},
    {"iPad2,1", "iPad 2"},
    {"iPad2,2", "iPad 2"},
    {"iPad2,3", "iPad 2"},
    {"iPad2,4", "iPad 2"},
    {"iPad2,5", "iPad Mini 1"},
    {"iPad2,6", "iPad Mini 1"},
    {"iPad2,7", "iPad Mini 1"},
    {"iPad3,1", "iPad 3"},
    {"iPad3,2", "iPad 3"},
    {"iPad3,3", "iPad 3"},
    {"iPad3,4", "iPad 4"},
    {"iPad3,5", "iPad 4"},
    {"iPad3,6", "iPad 4"},
    {"iPad4,1", "iPad Air 1"},
    {"iPad4,2", "iPad Air 1"},
    {"iPad4,3", "iPad Air 1"},
    {"iPad4,4", "iPad Mini 2"},
    {"iPad4,5", "iPad Mini 2"},
    {"iPad4,6", "iPad Mini 2"},
    {"iPad4,7", "iPad Mini 3"},
    {"iPad4,8", "iPad Mini 3"},
    {"iPad4,9", "iPad Mini 3"},
    {"iPad5,1", "iPad Mini 4"},
    {"iPad5,2", "iPad Mini 4"},
    {"iPad5,3", "iPad Air 2"},
    {"iPad5,4", "iPad Air 2"},
    {"iPad6,3", "iPad Pro 9.7"},
    {"iPad6,4", "iPad Pro 9.7"},
    {"iPad6,7", "iPad Pro 12.9"},
    {"iPad6,8", "iPad Pro 12.9"},
    {"iPad6,11", "iPad 5"},
    {"iPad6,12", "iPad 5"},
    {"iPad7,1", "iPad Pro 12.9 (2nd Gen)"},
    {"iPad7,2", "iPad Pro 12.9 (2nd Gen)"},
    {"iPad7,3", "iPad Pro 10.5"},
    {"iPad7,4", "iPad Pro 10.5"},
    {"iPad7,5", "iPad 6"},
    {"iPad7,6", "iPad 6"},
    {"iPad8,1", "iPad Pro 11″"},
    {"iPad8,2", "iPad Pro 11″"},
    {"iPad8,3", "iPad Pro 11″"},
    {"iPad8,4", "iPad Pro 11″"},
    {"iPad8,5", "iPad Pro 12.9 (3rd Gen)"},
    {"iPad8,6", "iPad Pro 12.9 (3rd Gen)"},
    {"iPad8,7", "iPad Pro 12.9 (3rd Gen)"},
    {"iPad8,8", "iPad Pro 12.9 (3rd Gen)"},
    {"iPad11,1", "iPad Mini 5"},
    {"iPad11,2", "iPad Mini 5"},
    {"iPad11,3", "iPad Air 3"},
    {"iPad11,4", "iPad Air 3"},
    {"iPhone1,1", "iPhone 1"},
    {"iPhone1,2", "iPhone 3G"},
    {"iPhone2,1", "iPhone 3GS"},
    {"iPhone3,1", "iPhone 4"},
    {"iPhone3,2", "iPhone 4"},
    {"iPhone3,3", "iPhone 4"},
    {"iPhone4,1", "iPhone 4S"},
    {"iPhone5,1", "iPhone 5"},
    {"iPhone5,2", "iPhone 5"},
    {"iPhone5,3", "iPhone 5C"},
    {"iPhone5,4", "iPhone 5C"},
    {"iPhone6,1", "iPhone 5S"},
    {"iPhone6,2", "iPhone 5S"},
    {"iPhone7,1", "iPhone 6 Plus"},
    {"iPhone7,2", "iPhone 6"},
    {"iPhone8,1", "iPhone 6S"},
    {"iPhone8,2", "iPhone 6S Plus"},
    {"iPhone8,4", "iPhone SE"},
    {"iPhone9,1", "iPhone 7"},
    {"iPhone9,2", "iPhone 7 Plus"},
    {"iPhone9,3", "iPhone 7"},
    {"iPhone9,4", "iPhone 7 Plus"},
    {"iPhone10,1", "iPhone 8"},
    {"iPhone10,4", "iPhone 8"},
    {"iPhone10,2", "iPhone 8 Plus"},
    {"iPhone10,5", "iPhone 8 Plus"},
    {"iPhone10,3", "iPhone X"},
    {"iPhone10,6", "iPhone X"},
    {"iPhone11,2", "iPhone XS"},
    {"iPhone11,4", "iPhone XS Max"},
    {"iPhone11,6", "iPhone XS Max"},
    {"iPhone11,8", "iPhone XR"},
    {"iPhone12,1", "iPhone 11"},
    {"iPhone12,3", "iPhone 11 Pro"},
    {"iPhone12,5", "iPhone 11 Pro Max"},
    {"AppleTV2,1", "Apple TV 2G"},
    {"AppleTV3,1", "Apple TV 3G"},
    {"AppleTV3,2", "Apple TV 3G"},
    {"AppleTV5,3", "Apple TV 4G"},
    {"AppleTV6,2", "Apple TV 4K"},
    {"Watch1,1", "Apple Watch"},
    {"Watch1,2", "Apple Watch"},
    {"Watch2,6", "Apple Watch Series 1"},
    {"Watch2,7", "Apple Watch Series 1"},
    {"Watch2,3", "Apple Watch Series 2"},
    {"Watch2,4", "Apple Watch Series 2"},
    {"Watch3,1", "Apple Watch Series 3"},
    {"Watch3,2", "Apple Watch Series 3"},
    {"Watch3,3", "Apple Watch Series 3"},
    {"Watch3,4", "Apple Watch Series 3"},
    {"iPod1,1", "iPod Touch"},
    {"iPod2,1", "iPod Touch 2G"},
    {"iPod3,1", "iPod Touch 3G"},
    {"iPod4,1", "iPod Touch 4G"},
    {"iPod5,1", "iPod Touch 5G"},
    {"iPod7,1", "iPod Touch 6G"},
    {"iPod9,1", "iPod Touch 7G"},
};

NString CSystemUtilities::GetModelName()
{
    size_t size = 0;
    // The first call passes no buffer and only learns the length, terminator included; a zero
    // length is treated like a failure.
    if (USysctlByName("hw.machine", nullptr, &size) != 0 || size == 0)
        return "Unknown Model";
    // Zero-filled, so the text is terminated even if the second call writes fewer bytes than it
    // announced.
    std::vector<char> text(size, 0);
    if (USysctlByName("hw.machine", text.data(), &size) != 0)
        return "Unknown Model";
    // Forces a terminator into the last byte in case the value filled the whole buffer; with a
    // length of 8 the result has at most 7 characters.
    text.back() = 0;
    return NString(text.data());
}

NString CSystemUtilities::GetHumanReadableModelName(const NString& model)
{
    const auto entry = knownModelNames.find(model);
    return entry != knownModelNames.end() ? entry->second : NString("Unknown");
}

NString CSystemUtilities::GetMachineName()
{
    return UDevice::GetName();
}

int CSystemUtilities::GetMachineType()
{
    // A tablet idiom gives 2 and a television idiom 3; the phone idiom and any other idiom fall to
    // 1.
    switch (UDevice::GetUserInterfaceIdiom())
    {
        case kUUserInterfaceIdiomPad:
            return 2;
        case kUUserInterfaceIdiomTV:
            return 3;
        default:
            return 1;
    }
}

int CSystemUtilities::GetSystemVersionMajor()
{
    // Shifting right by 16 and masking keeps bits 16 to 23, so 0x0E0302 gives 14; the minor getter
    // takes bits 8 to 15 (3) and the patch getter bits 0 to 7 (2).
    return int((GetPackedSystemVersion() >> 16) & 0xFF);
}

int CSystemUtilities::GetSystemVersionMinor()
{
    return int((GetPackedSystemVersion() >> 8) & 0xFF);
}

int CSystemUtilities::GetSystemVersionPatch()
{
    return int(GetPackedSystemVersion() & 0xFF);
}

void CSystemUtilities::SetSystemVersionForTesting(uint32_t packed)
{
    // Stored atomically, so a test may set it while other threads read the version.
    gSystemVersionOverride.store(packed);
}

int CSystemUtilities::GetPowerInfo(CSUPowerDesc& power)
{
    // Battery monitoring is process-wide state.
    std::lock_guard guard(gPowerLock);
    // Monitoring must be on before the state and level are read; it is switched off again before
    // returning.
    UDevice::SetBatteryMonitoringEnabled(true);
    const UDeviceBatteryState state = UDevice::GetBatteryState();
    const float level = UDevice::GetBatteryLevel();
    power.onExternalPower = state != kUDeviceBatteryStateUnplugged;
    power.hasBattery = true;
    power.fullCharge = 100;
    // The level is a fraction scaled to percent and truncated toward zero, so 0.876 becomes 87.
    power.currentCharge = int32_t(level * 100.0f);
    // No time estimate is read, so both time fields are reported as zero.
    power.secondsRemaining = 0;
    power.secondTimeValue = 0;
    power.charging = state == kUDeviceBatteryStateCharging;
    power.charged = state == kUDeviceBatteryStateFull;
    UDevice::SetBatteryMonitoringEnabled(false);
    return 0;
}

NString CSystemUtilities::SystemOutput(const NString&)
{
    return "Switch to NTask please.";
}
