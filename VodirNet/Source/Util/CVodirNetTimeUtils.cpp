/*
 * Converts between server times in milliseconds since 1970 and NDate, whose time is seconds
 * shifted by kNTimeSince1970.
 */
#include "Util/CVodirNetTimeUtils.h"

#include "NTimeUtilities.h"

NDate CVodirNetTimeUtils::ToNDate(const NNumber& serverTime)
{
    return NDate(double(serverTime.GetUInt64()) / 1000.0 - kNTimeSince1970);
}

NNumber CVodirNetTimeUtils::FromNDate(const NDate& date)
{
    const double milliseconds = (date.GetTime() + kNTimeSince1970) * 1000.0;
    // Dates before 1970 (or not a number) have no server time.
    if (!(milliseconds > 0.0))
        return NNumber(uint64_t(0));
    // Values at or above the uint64_t range are clamped, which keeps the conversion defined.
    if (milliseconds >= 18446744073709551615.0)
        return NNumber(UINT64_MAX);
    return NNumber(uint64_t(milliseconds));
}

NString CVodirNetTimeUtils::NDateToString(const NDate& date)
{
    return FromNDate(date).GetString();
}
