#pragma once

#include "Types/VodirNetErr.h"

#include "NArray.h"
#include "NDictionary.h"
#include "NMutex.h"
#include "NString.h"

#include <cstdint>
#include <vector>

// One statistic: an INT holds a 32-bit integer, a FLOAT or AVGRATE a 32-bit float; the window is -1 unless
// the definition gives a positive one.
struct VodirNetStatInfo_t
{
    NString mKey;
    bool mIsInteger = false;
    union
    {
        int32_t mInt;
        float mFloat;
    } mValue{0};
    double mWindow = -1.0;
};

// A user's statistic values sorted by key, and the class-wide definitions every value set is checked against.
class CStatistics
{
  public:
    // From the "stat-definition" array; kKNetErr_UnrecognizedFormat (nothing changed) for a bad element.
    static VodirNetErr SetStatDefinitions(const NArray& definitions);
    // The caller holds the definitions lock.
    static const VodirNetStatInfo_t* GetStatDefinition(const NString& key);
    static NMutex& GetDefinitionsLock();
    // The keys of all definitions in ascending order.
    static std::vector<NString> GetKeys();

    // Every definition at its default value.
    VodirNetErr LoadFromDefinitions();
    // The "values" object of a download: kKNetErr_UnsupportedMethod for fewer members than definitions,
    // kKNetErr_UnrecognizedFormat for a value that is not number text; the set changes only on success.
    VodirNetErr LoadFromDictionary(const NDictionary& values);

    const VodirNetStatInfo_t* GetStat(const NString& key) const;
    // False (value untouched) for an unknown key or the other type.
    bool GetStatValue(const NString& key, int& value) const;
    bool GetStatValue(const NString& key, float& value) const;
    // Sets a defined statistic of that type, adding it when the set lacks it; false otherwise.
    bool SetStatValue(const NString& key, int value);
    bool SetStatValue(const NString& key, float value);

    const std::vector<VodirNetStatInfo_t>& GetAll() const { return mStats; }
    bool IsEmpty() const { return mStats.empty(); }

  private:
    VodirNetStatInfo_t* Find(const NString& key);
    // The set's entry for a definition of that type, added at its default when missing.
    VodirNetStatInfo_t* FindOrAdd(const NString& key, bool integer);

    std::vector<VodirNetStatInfo_t> mStats;
};
