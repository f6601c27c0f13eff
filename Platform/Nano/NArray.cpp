/*
 * Implements NArray as copy-on-write: copies share one vector through mValues, and every change
 * goes through GetMutable, which first makes a private copy when the vector is shared. A null
 * mValues stands for an empty array, so readers check GetSize before dereferencing, and begin and
 * end fall back to a static empty vector. Typed getters read through GetValue and pass the result
 * to NVariantConversion, so an out-of-range index converts an empty variant.
 */
#include "NArray.h"

#include "NDictionary.h"
#include "NVariantConversion.h"

#include <algorithm>

namespace
{
// Gives begin and end one real container to return iterators from when the array has no storage.
const std::vector<NVariant> kEmptyValues;
}

NArray::NArray(std::initializer_list<NVariant> values)
{
    // An empty list leaves mValues null, the same state as a default-constructed array.
    if (values.size() != 0)
        mValues = std::make_shared<std::vector<NVariant>>(values);
}

std::vector<NVariant>& NArray::GetMutable()
{
    if (!mValues)
        mValues = std::make_shared<std::vector<NVariant>>();
    else if (mValues.use_count() > 1)
        mValues = std::make_shared<std::vector<NVariant>>(*mValues);
    return *mValues;
}

NVariant NArray::GetValue(size_t index) const
{
    if (index >= GetSize())
        return {};
    return (*mValues)[index];
}

bool NArray::SetValue(size_t index, const NVariant& value)
{
    // The range check comes before GetMutable, so a failed call never detaches shared storage.
    if (index >= GetSize())
        return false;
    GetMutable()[index] = value;
    return true;
}

void NArray::AppendValue(const NVariant& value)
{
    GetMutable().push_back(value);
}

void NArray::AppendValues(const NArray& values)
{
    const NArray copy(values); // the source may be this array
    // With the copy holding a reference, GetMutable sees a shared vector and detaches, so the
    // insert never reads from the vector it is growing.
    std::vector<NVariant>& list = GetMutable();
    list.insert(list.end(), copy.begin(), copy.end());
}

void NArray::InsertValue(size_t index, const NVariant& value)
{
    std::vector<NVariant>& list = GetMutable();
    // An index past the end is clipped to the size: InsertValue(99, v) on three elements inserts
    // at index 3.
    list.insert(list.begin() + ptrdiff_t(std::min(index, list.size())), value);
}

bool NArray::RemoveValue(size_t index)
{
    if (index >= GetSize())
        return false;
    std::vector<NVariant>& list = GetMutable();
    list.erase(list.begin() + ptrdiff_t(index));
    return true;
}

bool NArray::HasValue(const NVariant& value) const
{
    return FindValue(value) != kNNotFound;
}

NIndex NArray::FindValue(const NVariant& value) const
{
    for (size_t i = 0; i < GetSize(); i++)
    {
        // The first match wins: finding 1 in [1, 2, 1] gives 0.
        if ((*mValues)[i] == value)
            return NIndex(i);
    }
    return kNNotFound;
}

void NArray::ForEach(const std::function<void(size_t, const NVariant&)>& visit) const
{
    const NArray copy(*this); // the visitor may change this array
    // The copy keeps the original vector alive; a visitor's change detaches this array, so the
    // visitor still sees the values as they were at the start.
    for (size_t i = 0; i < copy.GetSize(); i++)
        visit(i, (*copy.mValues)[i]);
}

void NArray::Sort(const std::function<bool(const NVariant&, const NVariant&)>& isBefore)
{
    // Zero or one element is left untouched, so no shared storage is copied; the stable sort keeps
    // equal elements in their original order.
    if (GetSize() > 1)
    {
        std::vector<NVariant>& list = GetMutable();
        std::stable_sort(list.begin(), list.end(), isBefore);
    }
}

bool NArray::GetValueBool(size_t index) const
{
    return NVariantConversion::GetBool(GetValue(index));
}

int32_t NArray::GetValueInt32(size_t index) const
{
    return NVariantConversion::GetNumber(GetValue(index)).GetInt32();
}

int64_t NArray::GetValueInt64(size_t index) const
{
    return NVariantConversion::GetNumber(GetValue(index)).GetInt64();
}

uint32_t NArray::GetValueUInt32(size_t index) const
{
    return NVariantConversion::GetNumber(GetValue(index)).GetUInt32();
}

uint64_t NArray::GetValueUInt64(size_t index) const
{
    return NVariantConversion::GetNumber(GetValue(index)).GetUInt64();
}

float NArray::GetValueFloat32(size_t index) const
{
    return NVariantConversion::GetNumber(GetValue(index)).GetFloat32();
}

double NArray::GetValueFloat64(size_t index) const
{
    return NVariantConversion::GetNumber(GetValue(index)).GetFloat64();
}

NString NArray::GetValueString(size_t index) const
{
    return NVariantConversion::GetString(GetValue(index));
}

NData NArray::GetValueData(size_t index) const
{
    return NVariantConversion::GetExact<NData>(GetValue(index));
}

NArray NArray::GetValueArray(size_t index) const
{
    return NVariantConversion::GetExact<NArray>(GetValue(index));
}

NDictionary NArray::GetValueDictionary(size_t index) const
{
    return NVariantConversion::GetExact<NDictionary>(GetValue(index));
}

bool NArray::operator==(const NArray& other) const
{
    // Arrays sharing one vector, or both without storage, are equal without comparing elements.
    if (mValues == other.mValues)
        return true;
    if (GetSize() != other.GetSize())
        return false;
    return std::equal(begin(), end(), other.begin());
}

std::vector<NVariant>::const_iterator NArray::begin() const
{
    return mValues ? mValues->cbegin() : kEmptyValues.cbegin();
}

std::vector<NVariant>::const_iterator NArray::end() const
{
    return mValues ? mValues->cend() : kEmptyValues.cend();
}
