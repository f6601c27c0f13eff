#pragma once

#include "NData.h"
#include "NString.h"
#include "NVariant.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class NDictionary;

// An ordered list of variants; copies share their storage until one of them changes.
//
// Typed getters convert where that is lossless in meaning (numbers between types, numbers from text, text
// from numbers) and give the type's empty value for a missing index or an unconvertible value.
class NArray
{
  public:
    NArray() = default;
    NArray(std::initializer_list<NVariant> values);
    template <typename T> NArray(const std::vector<T>& values)
    {
        for (const T& value : values)
            AppendValue(NVariant(value));
    }

    bool IsEmpty() const { return GetSize() == 0; }
    size_t GetSize() const { return mValues ? mValues->size() : 0; }
    void Clear() { mValues.reset(); }

    // The value at an index; an empty variant when out of range.
    NVariant GetValue(size_t index) const;
    // Replaces the value at an index; false when out of range.
    bool SetValue(size_t index, const NVariant& value);
    void AppendValue(const NVariant& value);
    void AppendValues(const NArray& values);
    // Inserts before an index (clipped to the end).
    void InsertValue(size_t index, const NVariant& value);
    // Removes the value at an index; false when out of range.
    bool RemoveValue(size_t index);

    bool HasValue(const NVariant& value) const;
    // The index of the first equal value, or kNNotFound.
    NIndex FindValue(const NVariant& value) const;

    void ForEach(const std::function<void(size_t index, const NVariant& value)>& visit) const;
    void Sort(const std::function<bool(const NVariant& a, const NVariant& b)>& isBefore);

    bool GetValueBool(size_t index) const;
    int32_t GetValueInt32(size_t index) const;
    int64_t GetValueInt64(size_t index) const;
    uint32_t GetValueUInt32(size_t index) const;
    uint64_t GetValueUInt64(size_t index) const;
    float GetValueFloat32(size_t index) const;
    double GetValueFloat64(size_t index) const;
    NString GetValueString(size_t index) const;
    NData GetValueData(size_t index) const;
    NArray GetValueArray(size_t index) const;
    NDictionary GetValueDictionary(size_t index) const;

    bool operator==(const NArray& other) const;

    std::vector<NVariant>::const_iterator begin() const;
    std::vector<NVariant>::const_iterator end() const;

  private:
    std::vector<NVariant>& GetMutable();

    std::shared_ptr<std::vector<NVariant>> mValues;
};
