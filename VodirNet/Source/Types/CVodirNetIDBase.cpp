#include "Types/CVodirNetIDBase.h"

#include <cmath>
#include <string>

NString CVodirNetIDBaseCommon::ToString() const
{
    return NString(std::to_string(mID));
}

uint32_t VodirNetIDConvertFromIDString(const NString& text)
{
    uint64_t value = 0;
    for (char c : text.GetStdString())
    {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + uint64_t(c - '0');
        // Too large for an id: no id rather than a different user's.
        if (value > 0xFFFFFFFFull)
            return 0;
    }
    return uint32_t(value);
}

std::optional<uint64_t> VodirNetID64FromNumber(const NNumber& number)
{
    if (number.IsNegative())
        return std::nullopt;
    if (number.IsInteger())
        return number.GetUInt64();
    // Beyond 2^53 a real no longer tells which whole number the text held.
    const double value = number.GetFloat64();
    if (!(value <= 9007199254740992.0) || std::trunc(value) != value)
        return std::nullopt;
    return uint64_t(value);
}

std::optional<uint32_t> VodirNetIDFromNumber(const NNumber& number)
{
    const std::optional<uint64_t> id = VodirNetID64FromNumber(number);
    if (!id || *id > 0xFFFFFFFFull)
        return std::nullopt;
    return uint32_t(*id);
}
