/*
 * Implements a copy-on-write dictionary: copies share one std::map through a shared_ptr, and a
 * null pointer stands for the empty dictionary. Every write goes through GetMutable, which
 * allocates the map or detaches it from other copies first. Readers iterate through begin and end,
 * which fall back to a static empty map when there is no storage. Typed getters read through
 * GetValue and NVariantConversion, and Compare ranks values with CompareValues.
 */
#include "NDictionary.h"

#include "NVariantConversion.h"

#include <cstring>

namespace
{
// Gives begin and end a valid empty range when a dictionary has no storage.
const NDictionary::Map kEmptyMap;

int CompareValues(const NVariant& a, const NVariant& b)
{
    if (a == b)
        return 0;
    // Each stage decides only when it finds a difference; two numbers of different types that are
    // numerically equal fall through to their text forms.
    if (a.IsNumeric() && b.IsNumeric())
    {
        const int order = NVariantConversion::GetNumber(a).Compare(NVariantConversion::GetNumber(b));
        if (order != 0)
            return order;
    }
    const std::optional<NString> textA = a.GetString(), textB = b.GetString();
    if (textA && textB)
    {
        const int order = textA->Compare(*textB);
        if (order != 0)
            return order;
    }
    // type_info names are implementation-defined, so this part of the order can differ between
    // compilers.
    const int order = std::strcmp(a.GetType().name(), b.GetType().name());
    if (order != 0)
        return order < 0 ? -1 : 1;
    // Same type, unequal, no common text form: order by storage address so the order is at least consistent.
    return std::less<const void*>()(&a, &b) ? -1 : 1;
}
} // namespace

NDictionary::NDictionary(std::initializer_list<std::pair<const NString, NVariant>> values)
{
    for (const auto& [key, value] : values)
        SetValue(key, value);
}

NDictionary::Map& NDictionary::GetMutable()
{
    if (!mValues)
        mValues = std::make_shared<Map>();
    else if (mValues.use_count() > 1)
        mValues = std::make_shared<Map>(*mValues);
    return *mValues;
}

bool NDictionary::HasKey(const NString& key) const
{
    return mValues && mValues->find(key) != mValues->end();
}

std::vector<NString> NDictionary::GetKeys() const
{
    std::vector<NString> keys;
    keys.reserve(GetSize());
    for (const auto& entry : *this)
        keys.push_back(entry.first);
    return keys;
}

NVariant NDictionary::GetValue(const NString& key) const
{
    if (!mValues)
        return {};
    const auto found = mValues->find(key);
    return found != mValues->end() ? found->second : NVariant();
}

void NDictionary::SetValue(const NString& key, const NVariant& value)
{
    if (!value.IsValid())
    {
        // Removing instead of storing means no stored value is ever an empty variant.
        RemoveKey(key);
        return;
    }
    GetMutable()[key] = value;
}

bool NDictionary::RemoveKey(const NString& key)
{
    // Checking first means removing an absent key neither allocates nor detaches shared storage.
    if (!HasKey(key))
        return false;
    GetMutable().erase(key);
    return true;
}

void NDictionary::Join(const NDictionary& other)
{
    const NDictionary copy(other); // the source may be this dictionary
    // The copy shares the storage, so SetValue detaches this dictionary's map and the snapshot
    // being iterated stays intact.
    for (const auto& [key, value] : copy)
        SetValue(key, value);
}

void NDictionary::ForEach(const std::function<void(const NString&, const NVariant&)>& visit) const
{
    const NDictionary copy(*this); // the visitor may change this dictionary
    // Because the loop runs over a sharing copy, the visitor's writes detach this dictionary's map
    // instead of invalidating these iterators.
    for (const auto& [key, value] : copy)
        visit(key, value);
}

bool NDictionary::GetValueBool(const NString& key) const
{
    return NVariantConversion::GetBool(GetValue(key));
}

int32_t NDictionary::GetValueInt32(const NString& key) const
{
    return NVariantConversion::GetNumber(GetValue(key)).GetInt32();
}

int64_t NDictionary::GetValueInt64(const NString& key) const
{
    return NVariantConversion::GetNumber(GetValue(key)).GetInt64();
}

uint32_t NDictionary::GetValueUInt32(const NString& key) const
{
    return NVariantConversion::GetNumber(GetValue(key)).GetUInt32();
}

uint64_t NDictionary::GetValueUInt64(const NString& key) const
{
    return NVariantConversion::GetNumber(GetValue(key)).GetUInt64();
}

float NDictionary::GetValueFloat32(const NString& key) const
{
    return NVariantConversion::GetNumber(GetValue(key)).GetFloat32();
}

double NDictionary::GetValueFloat64(const NString& key) const
{
    return NVariantConversion::GetNumber(GetValue(key)).GetFloat64();
}

NString NDictionary::GetValueString(const NString& key) const
{
    return NVariantConversion::GetString(GetValue(key));
}

NData NDictionary::GetValueData(const NString& key) const
{
    // Uses GetExact, unlike the numeric and text getters above, which go through converting calls.
    return NVariantConversion::GetExact<NData>(GetValue(key));
}

NArray NDictionary::GetValueArray(const NString& key) const
{
    return NVariantConversion::GetExact<NArray>(GetValue(key));
}

NDictionary NDictionary::GetValueDictionary(const NString& key) const
{
    return NVariantConversion::GetExact<NDictionary>(GetValue(key));
}

NPointT<float> NDictionary::GetValuePoint(const NString& key) const
{
    return NVariantConversion::GetExact<NPointT<float>>(GetValue(key));
}

NVectorT<float> NDictionary::GetValueVector(const NString& key) const
{
    return NVariantConversion::GetExact<NVectorT<float>>(GetValue(key));
}

NSizeT<float> NDictionary::GetValueSize(const NString& key) const
{
    return NVariantConversion::GetExact<NSizeT<float>>(GetValue(key));
}

NRectangleT<float> NDictionary::GetValueRectangle(const NString& key) const
{
    return NVariantConversion::GetExact<NRectangleT<float>>(GetValue(key));
}

int NDictionary::Compare(const NDictionary& other) const
{
    // Shared storage, or no storage on either side, means equal contents.
    if (mValues == other.mValues)
        return 0;
    // Size decides first: {a} ranks before {a, b} whatever the keys.
    if (GetSize() != other.GetSize())
        return GetSize() < other.GetSize() ? -1 : 1;
    auto a = begin(), b = other.begin();
    // Only a is checked against its end because the sizes are equal.
    for (; a != end(); ++a, ++b)
    {
        // The first differing key decides, in NString order, since both maps are sorted the same
        // way.
        const int keyOrder = a->first.Compare(b->first);
        if (keyOrder != 0)
            return keyOrder;
        const int valueOrder = CompareValues(a->second, b->second);
        if (valueOrder != 0)
            return valueOrder;
    }
    return 0;
}

bool NDictionary::operator==(const NDictionary& other) const
{
    // Same shortcut as Compare: shared or absent storage on both sides is equal without looking at
    // entries.
    if (mValues == other.mValues)
        return true;
    if (GetSize() != other.GetSize())
        return false;
    auto a = begin(), b = other.begin();
    for (; a != end(); ++a, ++b)
    {
        // Values use NVariant's own equality, so unlike Compare no numeric or text comparison is
        // applied.
        if (a->first != b->first || !(a->second == b->second))
            return false;
    }
    return true;
}

NDictionary::Map::const_iterator NDictionary::begin() const
{
    return mValues ? mValues->cbegin() : kEmptyMap.cbegin();
}

NDictionary::Map::const_iterator NDictionary::end() const
{
    return mValues ? mValues->cend() : kEmptyMap.cend();
}
