#pragma once

// A calendar date and time of day laid out as the Win32 SYSTEMTIME, so that it passes to and from the Win32
// time functions unchanged. Saved in 16-byte metadata blocks.

#include <windows.h>

#include <cstdint>
#include <string>

namespace YOK
{

struct DateTime
{
    enum _Now
    {
        Now
    };

    uint16_t year = 0;
    uint16_t month = 0;     // 1 to 12
    uint16_t dayOfWeek = 0; // 0 = Sunday
    uint16_t day = 0;       // 1 to 31
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t millisecond = 0;

    DateTime() = default;
    explicit DateTime(const SYSTEMTIME& time);
    // The local time now.
    explicit DateTime(_Now);

    void ToSystemTime(SYSTEMTIME& time) const;
    // Year, month, day, hour, minute, second, millisecond; the day of week is not compared.
    bool operator<(const DateTime& other) const;
    // "03-Mar-2010 14:05:09 pm" in English, through the translation table.
    std::string GetDateTimeTranslated() const;
};
static_assert(sizeof(DateTime) == 16);

} // namespace YOK
