/*
 * Turns a variant into a number, bool, string or exact type. Each getter gives a
 * default-constructed value when the conversion fails.
 */
#pragma once

#include "NVariant.h"

#include <optional>

// Conversions shared by the typed getters of the collections.
namespace NVariantConversion
{
inline NNumber GetNumber(const NVariant& value)
{
    return value.GetNumber().value_or(NNumber());
}

inline bool GetBool(const NVariant& value)
{
    if (const bool* flag = value.GetValue<bool>())
        return *flag;
    // Only "true" and "yes", in any case, give true here; other text falls through to number
    // parsing.
    if (const NString* text = value.GetValue<NString>())
    {
        if (text->EqualTo("true", kNStringNoCase) || text->EqualTo("yes", kNStringNoCase))
            return true;
    }
    // Text that does not parse reaches GetBool as a default NNumber.
    return GetNumber(value).GetBool();
}

inline NString GetString(const NVariant& value)
{
    return value.GetString().value_or(NString());
}

template <typename T> T GetExact(const NVariant& value)
{
    const T* held = value.GetValue<T>();
    // A different held type gives T(), even when it could be converted.
    return held != nullptr ? *held : T();
}
} // namespace NVariantConversion
