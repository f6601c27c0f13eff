#pragma once

#include "NString.h"

#include <cstdint>
#include <map>

// The power state as the battery reports it.
struct CSUPowerDesc
{
    bool onExternalPower = false; // unknown, charging and full count as external power
    bool hasBattery = false;
    int32_t fullCharge = 0;
    int32_t currentCharge = 0; // percent, truncated; -100 when the level is unknown
    int32_t secondsRemaining = 0;
    int32_t secondTimeValue = 0;
    bool charging = false;
    bool charged = false;

    bool operator==(const CSUPowerDesc&) const = default;
};

// Device questions: the hardware model and its readable name, the device's name and kind, the system
// version, the battery and a few constants of this platform.
class CSystemUtilities
{
  public:
    // Model identifier to readable name ("iPad8,1" -> "iPad Pro 11″"); exact, case-sensitive keys.
    static const std::map<NString, NString> knownModelNames;

    // The "hw.machine" value; "Unknown Model" when it cannot be read.
    static NString GetModelName();
    // "Unknown" for an identifier missing from the table.
    static NString GetHumanReadableModelName(const NString& model);
    static NString GetMachineName();
    // 1 phone or other, 2 tablet, 3 television.
    static int GetMachineType();

    static int GetSystemVersionMajor();
    static int GetSystemVersionMinor();
    static int GetSystemVersionPatch();
    // Replaces the packed system version (0x00MMmmpp in its low 24 bits) for tests; 0 restores the system's.
    static void SetSystemVersionForTesting(uint32_t packed);

    static NString GetCPUBrandString() { return "Apple"; }
    static int GetSystemDistribution() { return 1; }
    // Always 0; switches battery monitoring on for the reading and off again.
    static int GetPowerInfo(CSUPowerDesc& power);
    // Runs nothing.
    static NString SystemOutput(const NString& command);
};
