/*
 * Keeps the game's start-up properties in one process-wide dictionary, and maps registry value
 * paths onto values below the key that the "AppRegistry" property names, in HKEY_CURRENT_USER.
 * Every registry read and write first goes through Locate, which splits the path into a key path
 * and a value name. While "AppRegistry" is missing or not text, reads give false, 0 or empty and
 * writes do nothing, so the property must be set before any registry call.
 */
#include "Game/CVodirGameProperties.h"

#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"

CVodirGameProperties* CVodirGameProperties::Get()
{
    // A function-local static, built on the first call and shared by every caller.
    static CVodirGameProperties sInstance;
    return &sInstance;
}

NString CVodirGameProperties::GetPropertyString(const NString& name) const
{
    const NVariant value = mProperties.GetValue(name);
    // A value of another type gives null here, so a number property reads as empty text.
    const NString* text = value.GetValue<NString>();
    return text != nullptr ? *text : NString();
}

bool CVodirGameProperties::Locate(const NString& path, NString& keyPath, NString& valueName) const
{
    const NString key = GetPropertyString(kKPropertyAppRegistry);
    if (key.IsEmpty())
        return false;
    // The "AppRegistry" key and the value path are combined into the key path and value name used
    // by every accessor below.
    Brixwin::NormaliseBrixRegistryPath(key, path, keyPath, valueName);
    return true;
}

bool CVodirGameProperties::HasRegistryValue(const NString& path) const
{
    NString key, name;
    // Locate fails first when "AppRegistry" is unset, and the registry is then not asked at all.
    return Locate(path, key, name) && Brixwin::HasBrixRegistryValue(key, name, HKEY_CURRENT_USER);
}

bool CVodirGameProperties::GetRegistryBoolean(const NString& path) const
{
    NString key, name;
    return Locate(path, key, name) && GetBrixRegistryBoolean(key, name, HKEY_CURRENT_USER);
}

int32_t CVodirGameProperties::GetRegistryInt32(const NString& path) const
{
    NString key, name;
    return Locate(path, key, name) ? GetBrixRegistryInt32(key, name, HKEY_CURRENT_USER) : 0;
}

double CVodirGameProperties::GetRegistryFloat64(const NString& path) const
{
    NString key, name;
    return Locate(path, key, name) ? GetBrixRegistryFloat64(key, name, HKEY_CURRENT_USER) : 0.0;
}

NString CVodirGameProperties::GetRegistryString(const NString& path) const
{
    NString key, name;
    return Locate(path, key, name) ? GetBrixRegistryString(key, name, HKEY_CURRENT_USER) : NString();
}

NData CVodirGameProperties::GetRegistryData(const NString& path) const
{
    NString key, name;
    return Locate(path, key, name) ? GetBrixRegistryData(key, name, HKEY_CURRENT_USER) : NData();
}

void CVodirGameProperties::SetRegistryValueInternal(const NString& path, const NVariant& value)
{
    NString key, name;
    if (!Locate(path, key, name))
        return;
    const HKEY root = HKEY_CURRENT_USER;
    // The branches are tried in order and the first type held wins; a uint32 keeps its bits, so
    // 4294967295 is stored as -1, and a float is widened to double.
    if (const bool* flag = value.GetValue<bool>())
        SetBrixRegistryBoolean(key, name, *flag, root);
    else if (const int32_t* number = value.GetValue<int32_t>())
        SetBrixRegistryInt32(key, name, *number, root);
    else if (const uint32_t* unsignedNumber = value.GetValue<uint32_t>())
        SetBrixRegistryInt32(key, name, int32_t(*unsignedNumber), root);
    else if (const float* single = value.GetValue<float>())
        SetBrixRegistryFloat64(key, name, double(*single), root);
    else if (const double* real = value.GetValue<double>())
        SetBrixRegistryFloat64(key, name, *real, root);
    else if (const NString* text = value.GetValue<NString>())
        SetBrixRegistryString(key, name, *text, root);
    else if (const NData* data = value.GetValue<NData>())
        SetBrixRegistryData(key, name, *data, root);
}

void CVodirGameProperties::AddRegistryValue(const NString& path, const NVariant& value)
{
    // An existing value of any type is left as it is; the check and the write are two separate
    // registry calls.
    if (!HasRegistryValue(path))
        SetRegistryValueInternal(path, value);
}
