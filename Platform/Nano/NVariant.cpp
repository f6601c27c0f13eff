/*
 * Converts a variant's held value to a number or text, and compares variants. A number is read by
 * trying each listed arithmetic type against the exact held type. Text is parsed through NNumber,
 * and bool is turned into words before any number is tried.
 */
#include "NVariant.h"

#include "NData.h"

namespace
{
template <typename T> bool ReadArithmetic(const NVariant& variant, std::optional<NNumber>& number)
{
    const T* value = variant.GetValue<T>();
    if (value == nullptr)
        return false;
    number = NNumber(*value);
    return true;
}

template <typename... Types> bool ReadAnyArithmetic(const NVariant& variant, std::optional<NNumber>& number)
{
    // The fold stops at the first type that matches; at most one can match, since the held type is
    // exact.
    return (ReadArithmetic<Types>(variant, number) || ...);
}

std::optional<NNumber> ReadNumber(const NVariant& variant)
{
    std::optional<NNumber> number;
    ReadAnyArithmetic<bool, char, signed char, unsigned char, short, unsigned short, int, unsigned int, long,
                      unsigned long, long long, unsigned long long, float, double, long double, char8_t,
                      char16_t, char32_t, wchar_t>(variant, number);
    return number;
}
} // namespace

bool NVariant::IsNumeric() const
{
    // Text is not numeric here, even when GetNumber could parse it.
    return IsType<NNumber>() || ReadNumber(*this).has_value();
}

std::optional<NNumber> NVariant::GetNumber() const
{
    if (const NNumber* number = GetValue<NNumber>())
        return *number;
    if (const NString* text = GetValue<NString>())
    {
        NNumber number;
        // Text that does not parse gives no number rather than zero.
        if (!number.SetValue(*text))
            return std::nullopt;
        return number;
    }
    return ReadNumber(*this);
}

std::optional<NString> NVariant::GetString() const
{
    if (const NString* text = GetValue<NString>())
        return *text;
    // bool is checked before GetNumber, which would otherwise turn it into a number.
    if (const bool* flag = GetValue<bool>())
        return NString(*flag ? "true" : "false");
    if (const std::optional<NNumber> number = GetNumber())
        return number->GetString();
    return std::nullopt;
}

bool NVariant::operator==(const NVariant& other) const
{
    // The same shared value, or two empty variants, is equal at once; this is the only way values
    // of a type without == compare equal.
    if (mValue == other.mValue)
        return true;
    // The types must match exactly, so an int 1 and a long 1 are unequal.
    if (!mValue || !other.mValue || mValue->GetType() != other.mValue->GetType())
        return false;
    return mValue->Equals(*other.mValue);
}
