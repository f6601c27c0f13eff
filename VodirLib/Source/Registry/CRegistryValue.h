/*
 * Declares the registry's store types, and the value class that holds one of them in a union
 * selected by mType.
 */
#pragma once

#include "NString.h"

#include <cstdint>

// Store types of a registry value.
enum CRegistryValueType : int
{
    // Unknown is both the state of a default-constructed value and the type reported for a missing
    // name.
    kRegistryTypeUnknown = 0,
    kRegistryTypeBoolean = 1,
    kRegistryTypeInteger = 2,
    kRegistryTypeDouble = 3,
    kRegistryTypeString = 4,
    kRegistryTypeBinary = 5,
};

// One typed value of the registry. Copies are deep.
class CRegistryValue
{
  public:
    CRegistryValue() = default;
    explicit CRegistryValue(bool value);
    explicit CRegistryValue(int value);
    explicit CRegistryValue(double value);
    explicit CRegistryValue(const NString& value);
    CRegistryValue(long long size, const void* bytes);

    CRegistryValue(const CRegistryValue& other);
    CRegistryValue& operator=(const CRegistryValue& other);
    CRegistryValue(CRegistryValue&& other) noexcept;
    CRegistryValue& operator=(CRegistryValue&& other) noexcept;
    virtual ~CRegistryValue();

    // Replaces this value with a deep copy of other; a source of unknown type leaves this value
    // unknown.
    void Clone(const CRegistryValue& other);

    int GetType() const { return mType; }
    // Defined only for a value of their own type; callers check GetType first.
    bool GetBoolean() const { return mBoolean; }
    int GetInteger() const { return mInteger; }
    double GetDouble() const { return mDouble; }
    const NString& GetString() const { return *mString; }
    const void* GetBinary(long long& size) const;

  private:
    void Free();
    void Swap(CRegistryValue& other) noexcept;
    void SetBinary(long long size, const void* bytes);

    // Selects the live union member; Free and Clone read it to decide what to release or copy.
    int mType = kRegistryTypeUnknown;
    union
    {
        bool mBoolean;
        int mInteger;
        double mDouble;
        NString* mString;
        // This default initialiser gives a default-constructed value a null payload.
        uint8_t* mBytes = nullptr;
    };
    // Byte count for binary values; it is zero for every other type.
    long long mSize = 0;
};
