#pragma once

#include "NDate.h"
#include "NDictionary.h"
#include "NString.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class CVodirGPU;

namespace Rules
{
// The device as the rules see it: named numbers, number lists, strings and flags gathered from the
// system, the GPU, the application information, the date and the bundle's information dictionary.
// Absent names read 0, an empty list, an empty string or false.
class CMachine
{
  public:
    struct EmptyTag
    {
    };

    // Gathers every property of this device.
    CMachine();
    // A machine without properties, filled by hand (tests, fuzzing).
    explicit CMachine(EmptyTag);
    CMachine(const CMachine& other) = default;
    CMachine& operator=(const CMachine& other) = default;

    // The process's machine, built on first use; fetch it again after a refresh instead of keeping it.
    static CMachine& GetDefaultMachine();
    static CMachine& RefreshDefaultMachine();

    uint64_t GetNumber(const NString& name) const;
    const std::vector<uint64_t>& GetNumberList(const NString& name) const;
    const NString& GetString(const NString& name) const;
    bool GetFlag(const NString& name) const;

    void SetNumber(const NString& name, uint64_t value) { mNumbers[name] = value; }
    void SetNumberList(const NString& name, const std::vector<uint64_t>& value)
    {
        mNumberLists[name] = value;
    }
    void SetString(const NString& name, const NString& value) { mStrings[name] = value; }
    void SetFlag(const NString& name) { mFlags.insert(name); }

    // Gathers the GPU properties again from `gpu`, over same-named values (flags stay).
    void RegenerateGPUProperties(const CVodirGPU& gpu);

    // major * 2^40 + minor * 2^20 + patch, modulo 2^64.
    static uint64_t GetVersionsAsSingleNumber(uint64_t major, uint64_t minor, uint64_t patch);
    // Seconds from 2001-01-01 00:00 UTC to local midnight of the date in the zone: 0 before, saturated
    // at 2^32 - 1 after. Month and day are taken as 8-bit values.
    static uint32_t DateToValue(int64_t year, uint32_t month, uint32_t day,
                                const NString& timeZone = kNTimeZoneDefault);

    // The gathering steps, in the constructor's order.
    void SetVodirInfoProperties();
    void SetOSProperties();
    void SetBasicHardwareProperties();
    void SetGPUProperties(const CVodirGPU* gpu);
    void SetDateProperties(const NDate& now = NDate(), const NString& timeZone = kNTimeZoneDefault);
    void SetPlatformSpecificProperties();
    void AddDictionaryEntries(const NDictionary& dictionary);

  private:
    std::map<NString, uint64_t> mNumbers;
    std::map<NString, std::vector<uint64_t>> mNumberLists;
    std::map<NString, NString> mStrings;
    std::set<NString> mFlags;
    std::vector<uint64_t> mEmptyNumberList;
    NString mEmptyString;
};
} // namespace Rules
