#pragma once

#include "NString.h"
#include "NanoTypes.h"

#include <cstdint>

// Facts about the machine and the process, read from /proc, /sys and the C library.
class NSystemUtilities
{
  public:
    // Processor count: physical cores, or logical processors (hardware threads). Never below 1.
    static uint32_t GetCPUCount(bool physical = false);

    // Processor speed in hertz divided by `divisor` (0 when unknown).
    static uint64_t GetCPUSpeed(uint64_t divisor = 1);

    // Processor model name and vendor identifier; empty when the system does not say.
    static NString GetCPUName();
    static NString GetCPUVendorID();

    static size_t GetPageSize();

    // Physical memory of the machine, and the virtual memory size of this process, in bytes.
    static uint64_t GetSystemRAM();
    static uint64_t GetProcessVMSize();

    // Operating-system version as 0x30000000 + (major << 16) + (minor << 8) + patch, each part capped at 255.
    static uint32_t GetOSVersion();
    // The operating system's build text (the kernel's build description); empty when the system does not say.
    static NString GetOSBuild();

    // Version order: runs of digits compare by value ("v2" < "v10"), other characters one by one.
    // Returns -1, 0 or 1.
    static int CompareVersions(const NString& a, const NString& b);
};
