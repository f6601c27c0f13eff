/*
 * Keeps one process-wide table of stat definitions (key, integer or float, default value, window)
 * and, per instance, the stat values in mStats. Both are sorted with KeyLess, so every lookup is a
 * binary search. Definitions are parsed from an array of objects and swapped in under
 * GetDefinitionsLock. Values come from the definitions' defaults, from a dictionary of numeric
 * strings, or one at a time, where setting a stat not yet held adds it from its definition.
 */
#include "Stats/CStatistics.h"

#include "NNumber.h"
#include "NVariant.h"

#include <algorithm>

namespace
{
std::vector<VodirNetStatInfo_t>& Definitions()
{
    // A function-local static, so every CStatistics shares one table; readers hold
    // GetDefinitionsLock.
    static std::vector<VodirNetStatInfo_t> definitions;
    return definitions;
}

bool KeyLess(const VodirNetStatInfo_t& a, const VodirNetStatInfo_t& b)
{
    // Sorting and searching both use this byte-wise string order, so they always agree.
    return a.mKey.GetStdString() < b.mKey.GetStdString();
}

// A member's text; empty when missing or not a string.
NString TextOf(const NDictionary& object, const char* key)
{
    const NVariant value = object.GetValue(key);
    const NString* text = value.GetValue<NString>();
    return text != nullptr ? *text : NString();
}

void SetValue(VodirNetStatInfo_t& info, const NNumber& number)
{
    // Only the field matching the stat's type is written.
    if (info.mIsInteger)
        info.mValue.mInt = number.GetInt32();
    else
        info.mValue.mFloat = number.GetFloat32();
}

template <typename V>
const VodirNetStatInfo_t* Search(const V& stats, const NString& key)
{
    VodirNetStatInfo_t probe;
    probe.mKey = key;
    // Needs stats sorted by KeyLess. With keys a and c, searching for b lands on c, which does not
    // match, so the result is null.
    const auto it = std::lower_bound(stats.begin(), stats.end(), probe, KeyLess);
    return it != stats.end() && it->mKey == key ? &*it : nullptr;
}
} // namespace

NMutex& CStatistics::GetDefinitionsLock()
{
    static NMutex lock(3000);
    return lock;
}

VodirNetErr CStatistics::SetStatDefinitions(const NArray& definitions)
{
    std::vector<VodirNetStatInfo_t> loaded;
    for (size_t index = 0; index < definitions.GetSize(); ++index)
    {
        const NVariant element = definitions.GetValue(index);
        const NDictionary* object = element.GetValue<NDictionary>();
        // Any malformed element fails the whole call, and the old definitions stay in place
        // because the swap only happens at the end.
        if (object == nullptr)
            return kKNetErr_UnrecognizedFormat;
        VodirNetStatInfo_t info;
        info.mKey = TextOf(*object, "key");
        const NString type = TextOf(*object, "type");
        if (info.mKey.IsEmpty() || type.IsEmpty())
            return kKNetErr_UnrecognizedFormat;
        if (type == "INT")
            info.mIsInteger = true;
        else if (type == "FLOAT" || type == "AVGRATE")
            info.mIsInteger = false;
        else
            return kKNetErr_UnrecognizedFormat;
        NNumber number;
        if (!number.SetValue(TextOf(*object, "default_value")))
            number = NNumber(int64_t(0));
        SetValue(info, number);
        NNumber window;
        // The window is kept only when it parses and is positive; otherwise the definition's
        // default stays.
        if (window.SetValue(TextOf(*object, "window")) && window.GetFloat32() > 0.0f)
            info.mWindow = window.GetFloat32();
        loaded.push_back(info);
    }
    // A key defined twice keeps its first definition.
    std::stable_sort(loaded.begin(), loaded.end(), KeyLess);
    loaded.erase(std::unique(loaded.begin(), loaded.end(),
                             [](const VodirNetStatInfo_t& a, const VodirNetStatInfo_t& b) { return a.mKey == b.mKey; }),
                 loaded.end());
    // Parsing runs unlocked, and the lock covers only the swap.
    StNMutex hold(GetDefinitionsLock());
    Definitions() = std::move(loaded);
    return kKNetErr_None;
}

const VodirNetStatInfo_t* CStatistics::GetStatDefinition(const NString& key)
{
    // Takes no lock itself; both shown callers already hold GetDefinitionsLock.
    return Search(Definitions(), key);
}

std::vector<NString> CStatistics::GetKeys()
{
    StNMutex hold(GetDefinitionsLock());
    std::vector<NString> keys;
    for (const VodirNetStatInfo_t& info : Definitions())
        keys.push_back(info.mKey);
    return keys;
}

VodirNetErr CStatistics::LoadFromDefinitions()
{
    StNMutex hold(GetDefinitionsLock());
    // The definitions are already sorted, so mStats can be searched at once.
    mStats = Definitions();
    return kKNetErr_None;
}

VodirNetErr CStatistics::LoadFromDictionary(const NDictionary& values)
{
    StNMutex hold(GetDefinitionsLock());
    // Only the count is compared; with 3 definitions, a 2-entry dictionary fails whatever its
    // keys.
    if (values.GetSize() < Definitions().size())
        return kKNetErr_UnsupportedMethod;
    VodirNetErr noted = kKNetErr_None;
    std::vector<VodirNetStatInfo_t> loaded;
    for (const auto& [key, value] : values)
    {
        const NString* text = value.GetValue<NString>();
        NNumber number;
        if (text == nullptr || !number.SetValue(*text))
        {
            // One value that is not a numeric string fails the load and leaves mStats untouched,
            // though the loop still runs to the end.
            noted = kKNetErr_UnrecognizedFormat;
            continue;
        }
        const VodirNetStatInfo_t* definition = GetStatDefinition(key);
        // Keys with no definition are skipped without error.
        if (definition == nullptr)
            continue;
        VodirNetStatInfo_t info = *definition;
        SetValue(info, number);
        loaded.push_back(info);
    }
    if (noted != kKNetErr_None)
        return noted;
    // Sorted here because the dictionary's iteration order is not relied on.
    std::sort(loaded.begin(), loaded.end(), KeyLess);
    mStats = std::move(loaded);
    return kKNetErr_None;
}

const VodirNetStatInfo_t* CStatistics::GetStat(const NString& key) const
{
    return Search(mStats, key);
}

bool CStatistics::GetStatValue(const NString& key, int& value) const
{
    const VodirNetStatInfo_t* info = GetStat(key);
    // There is no conversion between types: a float stat read as int answers false.
    if (info == nullptr || !info->mIsInteger)
        return false;
    value = info->mValue.mInt;
    return true;
}

bool CStatistics::GetStatValue(const NString& key, float& value) const
{
    const VodirNetStatInfo_t* info = GetStat(key);
    if (info == nullptr || info->mIsInteger)
        return false;
    value = info->mValue.mFloat;
    return true;
}

VodirNetStatInfo_t* CStatistics::Find(const NString& key)
{
    return const_cast<VodirNetStatInfo_t*>(Search(mStats, key));
}

VodirNetStatInfo_t* CStatistics::FindOrAdd(const NString& key, bool integer)
{
    // An existing stat of the other type is refused rather than converted; mStats is per instance,
    // so this lookup needs no lock.
    if (VodirNetStatInfo_t* info = Find(key))
        return info->mIsInteger == integer ? info : nullptr;
    StNMutex hold(GetDefinitionsLock());
    const VodirNetStatInfo_t* definition = GetStatDefinition(key);
    if (definition == nullptr || definition->mIsInteger != integer)
        return nullptr;
    const auto at = std::lower_bound(mStats.begin(), mStats.end(), *definition, KeyLess);
    // Inserted at its sorted place so Search stays valid; earlier pointers into mStats may not
    // survive the insert.
    return &*mStats.insert(at, *definition);
}

bool CStatistics::SetStatValue(const NString& key, int value)
{
    // False for an undefined key or a float stat.
    VodirNetStatInfo_t* info = FindOrAdd(key, true);
    if (info == nullptr)
        return false;
    info->mValue.mInt = value;
    return true;
}

bool CStatistics::SetStatValue(const NString& key, float value)
{
    VodirNetStatInfo_t* info = FindOrAdd(key, false);
    if (info == nullptr)
        return false;
    info->mValue.mFloat = value;
    return true;
}
