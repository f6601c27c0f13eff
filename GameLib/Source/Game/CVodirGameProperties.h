#pragma once

#include "NData.h"
#include "NDictionary.h"
#include "NString.h"
#include "NVariant.h"

inline constexpr const char* kKPropertyCompanyName = "CompanyName";
inline constexpr const char* kKPropertyProductName = "ProductName";
inline constexpr const char* kKPropertyAppRegistry = "AppRegistry";

// The game's start-up properties, and typed access to its registry values below the key named by the
// "AppRegistry" property (HKEY_CURRENT_USER). A value path is a value name, or sub-keys and a value name
// separated by backslashes.
class CVodirGameProperties
{
  public:
    static CVodirGameProperties* Get();

    CVodirGameProperties() = default;
    virtual ~CVodirGameProperties() = default;

    bool HasProperty(const NString& name) const { return mProperties.HasKey(name); }
    void SetProperty(const NString& name, const NVariant& value) { mProperties.SetValue(name, value); }
    void SetProperty(const NString& name, const char* text)
    {
        mProperties.SetValue(name, NVariant(NString(text)));
    }
    // Empty when missing or not text.
    NString GetPropertyString(const NString& name) const;
    void RemoveAllProperties() { mProperties = NDictionary(); }

    // Reads give false, 0 or empty when the value is missing; every operation refuses to act while
    // "AppRegistry" is not set.
    bool HasRegistryValue(const NString& path) const;
    bool GetRegistryBoolean(const NString& path) const;
    int32_t GetRegistryInt32(const NString& path) const;
    double GetRegistryFloat64(const NString& path) const;
    NString GetRegistryString(const NString& path) const;
    NData GetRegistryData(const NString& path) const;

    // Writes by the variant's type: bool, int32 and uint32 as REG_DWORD, float and double as an 8-byte
    // double, text as REG_SZ, NData as REG_BINARY; any other type writes nothing.
    void SetRegistryValueInternal(const NString& path, const NVariant& value);
    // Writes only when the value does not exist yet.
    void AddRegistryValue(const NString& path, const NVariant& value);

  private:
    bool Locate(const NString& path, NString& keyPath, NString& valueName) const;

    NDictionary mProperties;
};
