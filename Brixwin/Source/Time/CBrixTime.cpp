/*
 * Converts between Windows FILETIME and SYSTEMTIME records, framework seconds counted from
 * 2001-01-01 UTC, and proleptic Gregorian dates, and works out daylight-saving state from a
 * TIME_ZONE_INFORMATION record. The calendar math runs on day counts from 1970-01-01:
 * BrixDaysFromCivil and CivilFromDays are inverses, and BrixSecondsFromUTCFields shifts their
 * result to the 2001 epoch. FILETIME values travel as 64-bit 100-ns tick counts offset by
 * kBrixFileTimeTicksTo2001. For zone rules, ConvertRelativeToYear turns each rule date into an
 * instant, DaylightSavingTimeTransitionsAroundYear adds the biases and sorts six changes, and
 * BrixIsDaylightAt scans them; non-UTC zones go through NDate.
 */
#include "Time/CBrixTime.h"

#include <algorithm>
#include <cmath>

namespace
{
// Rounds toward negative infinity rather than zero, e.g. FloorDiv(-1, 12) is -1 where -1 / 12 is
// 0, so months and days before a boundary fall into the previous year or era.
int64_t FloorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

bool IsUTC(const NString& zone)
{
    return zone.GetStdString() == kNTimeZoneUTC;
}

struct CivilDate
{
    int64_t year;
    int64_t month;
    int64_t day;
};

CivilDate CivilFromDays(int64_t days)
{
    // Days since 1970-01-01 to a Gregorian date, counting in 400-year eras from 0000-03-01.
    days += 719468;
    // Flooring keeps dayOfEra within 0..146096 even for dates before year 0.
    const int64_t era = FloorDiv(days, 146097);
    const int64_t dayOfEra = days - era * 146097;
    // Removes the leap days of the era so the division yields a year of era in 0..399, with years
    // starting in March.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Month index counted from March (0) to February (11); the 153/5 ratio reproduces the 31/30
    // pattern of month lengths.
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    // January and February (index 10 and 11) belong to the following civil year, which the year
    // adjustment below adds back.
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    return CivilDate{yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Seconds between 1970 and 2001.
constexpr int64_t kSeconds1970To2001 = 978307200;
} // namespace

// Example: 1970-01-01 gives year 1969 after the March shift, era 4, yearOfEra 369, dayOfYear 306,
// dayOfEra 135080, and 4 * 146097 + 135080 - 719468 = 0.
int64_t BrixDaysFromCivil(int64_t year, int64_t month, int64_t day)
{
    // Carry the month into the year first, so month 13 is January of the next year.
    year += FloorDiv(month - 1, 12);
    // Normalises the month to 1..12 after the carry: month 0 becomes December of the year before,
    // month 14 February of the next year.
    month = month - 1 - FloorDiv(month - 1, 12) * 12 + 1;
    // Years start in March so the leap day falls at the end of the counted year.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = FloorDiv(year, 400);
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468 + (day - 1);
}

double BrixSecondsFromUTCFields(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                                double second)
{
    // Example: 2001-01-01 00:00 is day 11323, and 11323 * 86400 - 978307200 = 0.
    const int64_t whole =
        BrixDaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 - kSeconds1970To2001;
    return double(whole) + second;
}

DWORD BrixWrapTickCount(uint64_t milliseconds)
{
    // Example: 0xFFFFFFFF milliseconds wraps to 0, and one millisecond more to 1.
    return DWORD(milliseconds % 0xFFFFFFFFull);
}

uint64_t BrixToFileTimeTicks(const FILETIME& fileTime)
{
    return (uint64_t(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
}

FILETIME BrixToFileTime(uint64_t ticks)
{
    return FILETIME{DWORD(ticks & 0xFFFFFFFFu), DWORD(ticks >> 32)};
}

void BrixToFileTime(double seconds, FILETIME& out)
{
    // The product loses the low digits for large values, so the sub-second part is rounded on its own and
    // the whole seconds are the candidate nearest to the product.
    const double whole = std::floor(seconds);
    // Rounding can give 10000000 when the fraction is just below one; the candidate one second
    // lower then still lands on the right total.
    const int64_t sub = int64_t(std::llround((seconds - whole) * 1e7));
    // The truncated product is only the yardstick; the candidate nearest to it decides which whole
    // second the rounded fraction belongs to.
    const int64_t target = int64_t(seconds * 1e7);
    int64_t best = 0;
    int64_t bestDistance = INT64_MAX;
    for (int64_t candidate = int64_t(whole) - 1; candidate <= int64_t(whole) + 1; ++candidate)
    {
        const int64_t total = candidate * int64_t(kBrixTicksPerSecond) + sub;
        const int64_t distance = total > target ? total - target : target - total;
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = total;
        }
    }
    // Adding the 2001 offset turns the ticks since 2001 into ticks since 1601.
    out = BrixToFileTime(uint64_t(best) + kBrixFileTimeTicksTo2001);
}

void BrixToFileTime(const NDate& date, FILETIME& out)
{
    BrixToFileTime(date.GetTime(), out);
}

void BrixToNDate(const FILETIME& fileTime, NDate& out)
{
    // The signed cast makes instants before 2001 come out as negative seconds.
    const int64_t ticks = int64_t(BrixToFileTimeTicks(fileTime) - kBrixFileTimeTicksTo2001);
    out.SetTime(double(ticks) / 1e7);
}

void BrixToNTime(const SYSTEMTIME& st, double& out, BrixSYSTEMTIMEMode mode)
{
    // Milliseconds ride along as the fractional part of the seconds.
    const double second = double(st.wSecond) + double(st.wMilliseconds) / 1000.0;
    if (mode == kBrixSYSTEMTIMEModeUTC)
    {
        out = BrixSecondsFromUTCFields(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, second);
        return;
    }
    // Outside UTC the fields are wall-clock time in the default zone, resolved by NDate.
    const NGregorianDate fields{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, second};
    out = NDate(fields, kNTimeZoneDefault).GetTime();
}

void BrixToNDate(const SYSTEMTIME& st, NDate& out, BrixSYSTEMTIMEMode mode)
{
    double seconds = 0.0;
    BrixToNTime(st, seconds, mode);
    out.SetTime(seconds);
}

void BrixToSystemTime(double seconds, SYSTEMTIME& out, const NString& zone)
{
    if (IsUTC(zone))
    {
        // Flooring moves a negative fractional second into the previous whole second, so the
        // milliseconds stay positive.
        const double whole = std::floor(seconds);
        const int64_t total = int64_t(whole) + kSeconds1970To2001;
        const int64_t days = FloorDiv(total, 86400);
        const int64_t inDay = total - days * 86400;
        const CivilDate date = CivilFromDays(days);
        out.wYear = WORD(date.year);
        out.wMonth = WORD(date.month);
        out.wDay = WORD(date.day);
        out.wHour = WORD(inDay / 3600);
        out.wMinute = WORD(inDay / 60 % 60);
        out.wSecond = WORD(inDay % 60);
        out.wDayOfWeek = WORD(((days % 7) + 7 + 4) % 7); // 1970-01-01 was a Thursday
        // The clamp keeps a fraction such as 0.9996, which rounds to 1000, within the field.
        out.wMilliseconds = WORD(std::min<int64_t>(std::llround((seconds - whole) * 1000.0), 999));
        return;
    }
    const NDate date(seconds);
    const NGregorianDate fields = date.GetDate(zone);
    const double whole = std::floor(fields.second);
    out.wYear = WORD(fields.year);
    out.wMonth = WORD(fields.month);
    out.wDay = WORD(fields.day);
    out.wHour = WORD(fields.hour);
    out.wMinute = WORD(fields.minute);
    out.wSecond = WORD(whole);
    // The remainder keeps the value within 0..6.
    out.wDayOfWeek = WORD(date.GetDayOfWeek(zone) % 7);
    out.wMilliseconds = WORD(std::min<int64_t>(std::llround((fields.second - whole) * 1000.0), 999));
}

void BrixToSystemTime(const NDate& date, SYSTEMTIME& out, const NString& zone)
{
    BrixToSystemTime(date.GetTime(), out, zone);
}

uint64_t ConvertRelativeToYear(const SYSTEMTIME& date, int year)
{
    // A record with a year is used as given.
    int64_t day = date.wDay;
    int64_t useYear = date.wYear;
    if (date.wYear == 0)
    {
        useYear = year;
        const int64_t firstDays = BrixDaysFromCivil(year, date.wMonth, 1);
        const int64_t first = ((firstDays % 7) + 7 + 4) % 7;
        const int64_t target = date.wDayOfWeek;
        // Example: a month whose 1st is a Wednesday (3), second Sunday (target 0, wDay 2): 0 < 3
        // gives 1 - 3 + 14 = 12.
        day = target >= first ? 1 + (target - first) + 7 * (int64_t(date.wDay) - 1)
                              : 1 + (target - first) + 7 * int64_t(date.wDay);
        // Month length from the next month's 1st, with month 13 carried into January; a fifth
        // occurrence past the end steps back a week, e.g. March 2024 starts on Friday so the last
        // Sunday is 1 - 5 + 35 = 31.
        const int64_t lastDay = BrixDaysFromCivil(year, date.wMonth + 1, 1) - firstDays;
        if (day > lastDay)
            day -= 7;
    }
    const double seconds =
        BrixSecondsFromUTCFields(useYear, date.wMonth, day, date.wHour, date.wMinute, 0.0) +
        double(date.wSecond);
    // Seconds are rounded to whole ticks per second before the milliseconds are added in
    // 10000-tick steps.
    const int64_t ticks = int64_t(std::llround(seconds)) * int64_t(kBrixTicksPerSecond) +
                          int64_t(kBrixFileTimeTicksTo2001) + int64_t(date.wMilliseconds) * 10000;
    return uint64_t(ticks);
}

std::array<BrixDaylightSavingTransition, 6>
DaylightSavingTimeTransitionsAroundYear(const TIME_ZONE_INFORMATION& tzi, int year)
{
    std::array<BrixDaylightSavingTransition, 6> transitions;
    size_t n = 0;
    // Adding Bias plus the bias in force before the change turns the wall-clock rule time into
    // UTC, since UTC equals local time plus bias.
    for (int y = year - 1; y <= year + 1; ++y)
    {
        // The standard date is given in daylight wall-clock time, the daylight date in standard time.
        transitions[n++] = {ConvertRelativeToYear(tzi.StandardDate, y) +
                                uint64_t(int64_t(tzi.Bias + tzi.DaylightBias) * kBrixTicksPerMinute),
                            0};
        transitions[n++] = {ConvertRelativeToYear(tzi.DaylightDate, y) +
                                uint64_t(int64_t(tzi.Bias + tzi.StandardBias) * kBrixTicksPerMinute),
                            1};
    }
    // Sorting matters only when the rules cross a year boundary; a southern-hemisphere rule puts
    // daylight start before standard start within a year.
    std::sort(transitions.begin(), transitions.end(),
              [](const BrixDaylightSavingTransition& a, const BrixDaylightSavingTransition& b)
              { return a.ticks < b.ticks; });
    return transitions;
}

bool BrixIsDaylightAt(const std::array<BrixDaylightSavingTransition, 6>& transitions, uint64_t ticks)
{
    // Before the first change, the state is the opposite of what that change begins.
    if (ticks < transitions.front().ticks)
        return transitions.front().IsDaylightSavingsTimeResult == 0;
    int kind = transitions.front().IsDaylightSavingsTimeResult;
    for (const BrixDaylightSavingTransition& transition : transitions)
    {
        // A change exactly at the instant counts as already in effect; only later ones stop the
        // scan.
        if (transition.ticks > ticks)
            break;
        kind = transition.IsDaylightSavingsTimeResult;
    }
    return kind == 1;
}
