#pragma once

#include "Registry/CRegistryValue.h"
#include "NString.h"

#include <map>

// Orders key and value names without regard to case.
struct CRegistryOrdering
{
    bool operator()(const NString& a, const NString& b) const { return a.Compare(b, kNStringNoCase) < 0; }
};

// One key of the registry: named sub-keys, named typed values, and redirections that send values to
// another key.
class CRegistryKey
{
  public:
    CRegistryKey(CRegistryKey* parent, const NString& name);
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;
    virtual ~CRegistryKey();

    const NString& GetName() const { return mName; }
    CRegistryKey* GetParent() const { return mParent; }

    // Sub-keys.
    unsigned long GetSubKeyCount() const { return (unsigned long)mSubKeys.size(); }
    CRegistryKey* GetSubKeyByIndex(unsigned long index) const;
    bool HasSubKey(const NString& name) const { return mSubKeys.count(name) != 0; }
    CRegistryKey* GetSubKey(const NString& name) const;
    CRegistryKey* CreateSubKey(const NString& name);
    CRegistryKey* CreateSubKey(const NString& path, const NString& separator);
    CRegistryKey* FindSubKey(const NString& path, const NString& separator) const;
    void DeleteSubKey(const NString& name);
    // Whether `key` is this key or lies below it.
    bool Contains(const CRegistryKey* key) const;

    // The key's own values in name order; redirections play no part.
    unsigned long GetValueCount() const { return (unsigned long)mValues.size(); }
    NString GetValueNameByIndex(unsigned long index) const;
    int GetValueTypeByIndex(unsigned long index) const;
    bool GetBooleanByIndex(unsigned long index, bool defaultValue) const;
    int GetIntegerByIndex(unsigned long index, int defaultValue) const;
    double GetDoubleByIndex(unsigned long index, double defaultValue) const;
    NString GetStringByIndex(unsigned long index, const NString& defaultValue) const;
    const void* GetBinaryByIndex(unsigned long index, long long& size) const;
    const CRegistryValue* GetValueByIndex(unsigned long index) const;

    // Values by name, following redirections.
    bool FindValue(const NString& name, CRegistryValue** value);
    int GetValueType(const NString& name);
    int GetInteger(const NString& name, int defaultValue);
    NString GetString(const NString& name, const NString& defaultValue);
    const void* GetBinary(const NString& name, long long& size);

    void SetValue(const NString& name, const CRegistryValue& value);
    void SetBoolean(const NString& name, bool value) { SetValue(name, CRegistryValue(value)); }
    void SetInteger(const NString& name, int value) { SetValue(name, CRegistryValue(value)); }
    void SetDouble(const NString& name, double value) { SetValue(name, CRegistryValue(value)); }
    void SetString(const NString& name, const NString& value) { SetValue(name, CRegistryValue(value)); }
    void SetBinary(const NString& name, long long size, const void* bytes)
    {
        SetValue(name, CRegistryValue(size, bytes));
    }
    void DeleteValue(const NString& name);

    // Redirection of one value name; a null target removes it. Whole-key redirections are set by CRegistry.
    void SetValueKeyOverride(const NString& name, CRegistryKey* target);
    CRegistryKey* GetKeyOverride() const { return mKeyOverride; }

  private:
    friend class CRegistry;

    bool FindValue(const NString& name, CRegistryValue** value, int depth);
    const CRegistryValue* GetValueAt(unsigned long index) const;
    // Drops every redirection of this key that points into `subtree`.
    void DropRedirectionsInto(const CRegistryKey* subtree);

    NString mName;
    CRegistryKey* mParent;
    std::map<NString, CRegistryKey*, CRegistryOrdering> mSubKeys;
    std::map<NString, CRegistryValue, CRegistryOrdering> mValues;
    std::map<NString, CRegistryKey*, CRegistryOrdering> mValueOverrides;
    CRegistryKey* mKeyOverride = nullptr;
};
