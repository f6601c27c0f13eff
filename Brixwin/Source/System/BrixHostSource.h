#pragma once

#include <NString.h>

#include <cstdint>

// What the machine tells about itself: processors and caches, names and power. The system-information
// functions read it through GetBrixHostSource, so tests can stand in a machine of their own.

// The power description: what the framework reports of the device's power.
struct BrixPowerDescription
{
    bool onMainsPower = true;
    bool hasBattery = false;
    int32_t maximumCapacity = 100;
    int32_t currentCapacity = 0; // percent; negative when the level cannot be measured
    int32_t remainingTime = 0;   // seconds; 0 when unknown
    bool charging = false;
    bool full = false;

    bool operator==(const BrixPowerDescription&) const = default;
};

// Processor counts and the first processor's caches: index 1 to 3 hold the level-1 to level-3 values, 0 for
// a level the machine lacks.
struct BrixProcessorLayout
{
    uint32_t logical = 1;
    uint32_t physical = 1;
    uint64_t cacheSharing[4] = {}; // logical processors sharing the cache
    uint64_t cacheSize[4] = {};    // bytes
};

class IBrixHostSource
{
  public:
    virtual ~IBrixHostSource() = default;

    virtual BrixProcessorLayout GetProcessorLayout() = 0;
    virtual size_t GetPageSize() = 0;
    // The user's full name, and the machine's name: empty when the system gives none.
    virtual NString GetUserName() = 0;
    virtual NString GetMachineName() = 0;
    // False when the power state cannot be described.
    virtual bool GetPowerDescription(BrixPowerDescription& description) = 0;
};

IBrixHostSource& GetBrixHostSource();
// Replaces the machine's own source (tests); null restores it. The caller keeps ownership.
void SetBrixHostSource(IBrixHostSource* source);

// The Linux source: sysconf and /sys/devices/system/cpu for processors, the password database and the host
// name, /sys/class/power_supply for power ("mains power, no battery" when it has nothing). The root folders
// can be replaced for tests.
class CBrixLinuxHostSource : public IBrixHostSource
{
  public:
    explicit CBrixLinuxHostSource(const NString& cpuFolder = "/sys/devices/system/cpu",
                                  const NString& powerFolder = "/sys/class/power_supply");

    BrixProcessorLayout GetProcessorLayout() override;
    size_t GetPageSize() override;
    NString GetUserName() override;
    NString GetMachineName() override;
    bool GetPowerDescription(BrixPowerDescription& description) override;

  private:
    NString mCPUFolder;
    NString mPowerFolder;
};
