#include "Types/CVodirNetIDBase.h"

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
