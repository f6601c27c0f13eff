#pragma once

#include "NArray.h"
#include "NData.h"
#include "NGeometry.h"
#include "NString.h"
#include "NVariant.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// A map from text keys to variants, with its keys in sorted (code point) order; copies share their storage
// until one of them changes.
//
// Typed getters convert as NArray's do and give the type's empty value for a missing key.
class NDictionary
{
  public:
    using Map = std::map<NString, NVariant>;

    NDictionary() = default;
    NDictionary(std::initializer_list<std::pair<const NString, NVariant>> values);

    bool IsEmpty() const { return GetSize() == 0; }
    size_t GetSize() const { return mValues ? mValues->size() : 0; }
    void Clear() { mValues.reset(); }

    bool HasKey(const NString& key) const;
    // The keys in order.
    std::vector<NString> GetKeys() const;
    // The value of a key; an empty variant when absent.
    NVariant GetValue(const NString& key) const;
    // Sets a value; an empty variant removes the key.
    void SetValue(const NString& key, const NVariant& value);
    // Removes a key; false when it was absent.
    bool RemoveKey(const NString& key);
    // Adds every entry of another dictionary, replacing values of keys both have.
    void Join(const NDictionary& other);

    void ForEach(const std::function<void(const NString& key, const NVariant& value)>& visit) const;

    bool GetValueBool(const NString& key) const;
    int32_t GetValueInt32(const NString& key) const;
    int64_t GetValueInt64(const NString& key) const;
    uint32_t GetValueUInt32(const NString& key) const;
    uint64_t GetValueUInt64(const NString& key) const;
    float GetValueFloat32(const NString& key) const;
    double GetValueFloat64(const NString& key) const;
    NString GetValueString(const NString& key) const;
    NData GetValueData(const NString& key) const;
    NArray GetValueArray(const NString& key) const;
    NDictionary GetValueDictionary(const NString& key) const;
    // Geometry values of 32-bit floats, as stored; the zero value for a missing key or another type.
    NPointT<float> GetValuePoint(const NString& key) const;
    NVectorT<float> GetValueVector(const NString& key) const;
    NSizeT<float> GetValueSize(const NString& key) const;
    NRectangleT<float> GetValueRectangle(const NString& key) const;

    // Order: by size, then key by key, then by value text where values differ (values without text form are
    // ordered by type name). 0 only for equal contents.
    int Compare(const NDictionary& other) const;
    bool operator==(const NDictionary& other) const;

    Map::const_iterator begin() const;
    Map::const_iterator end() const;

  private:
    Map& GetMutable();

    std::shared_ptr<Map> mValues;
};
