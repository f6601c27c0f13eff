#pragma once

#include <cstdint>

// The process-wide driver-bug override: for every bit set in sHasDriverBugOverride the value of that driver
// bug comes from sDriverBugOverride instead of the device's own workaround words. Both are laid out like the
// device's two words (bug n is bit n % 64 of word n / 64) and are read without locks.
struct Vodir3DDeviceInfo
{
    static inline uint64_t sHasDriverBugOverride[2] = {0, 0};
    static inline uint64_t sDriverBugOverride[2] = {0, 0};

    // Driver bug `bit` of a device whose own words are `own`, the override applied.
    static bool HasDriverBug(const uint64_t (&own)[2], unsigned bit)
    {
        if (bit >= 128)
            return false;
        const unsigned word = bit / 64;
        const uint64_t mask = uint64_t(1) << (bit % 64);
        const uint64_t value = (sHasDriverBugOverride[word] & mask) != 0 ? sDriverBugOverride[word] : own[word];
        return (value & mask) != 0;
    }
};
