#pragma once

#include <windows.h>

#include <NDate.h>
#include <NString.h>

#include <array>
#include <cstdint>

// Conversions between Windows time records and the framework's time values, and the daylight-saving rules
// of a TIME_ZONE_INFORMATION record.

// 100-ns ticks from 1601-01-01 to 2001-01-01, and seconds from 1601 to 1970.
inline constexpr uint64_t kBrixFileTimeTicksTo2001 = 126227808000000000ull;
inline constexpr int64_t kBrixSecondsFrom1601To1970 = 11644473600ll;
inline constexpr uint64_t kBrixTicksPerSecond = 10000000ull;
inline constexpr int64_t kBrixTicksPerMinute = 600000000ll;

// How the fields of a SYSTEMTIME are read: as UTC, or in the default time zone.
enum BrixSYSTEMTIMEMode : int
{
    kBrixSYSTEMTIMEModeUTC = 0,
    kBrixSYSTEMTIMEModeDefault = 1,
};

uint64_t BrixToFileTimeTicks(const FILETIME& fileTime);
FILETIME BrixToFileTime(uint64_t ticks);
// Framework seconds to ticks, rounded to the nearest 100 ns even for large values.
void BrixToFileTime(double seconds, FILETIME& out);
void BrixToFileTime(const NDate& date, FILETIME& out);
void BrixToNDate(const FILETIME& fileTime, NDate& out);
void BrixToNDate(const SYSTEMTIME& systemTime, NDate& out, BrixSYSTEMTIMEMode mode);
void BrixToNTime(const SYSTEMTIME& systemTime, double& out, BrixSYSTEMTIMEMode mode);
void BrixToSystemTime(const NDate& date, SYSTEMTIME& out, const NString& zone);
void BrixToSystemTime(double seconds, SYSTEMTIME& out, const NString& zone);

// Proleptic Gregorian calendar arithmetic in UTC (no time zone involved). Out-of-range months, days and
// times are carried over as the calendar would.
int64_t BrixDaysFromCivil(int64_t year, int64_t month, int64_t day);
double BrixSecondsFromUTCFields(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                                double second);

// The ticks as a count of milliseconds wrapped the way GetTickCount wraps (modulo 0xFFFFFFFF).
DWORD BrixWrapTickCount(uint64_t milliseconds);

// A daylight-saving change: the UTC instant in FILETIME ticks and whether daylight time begins there.
struct BrixDaylightSavingTransition
{
    uint64_t ticks = 0;
    int IsDaylightSavingsTimeResult = 0; // 1: daylight time begins, 0: standard time begins
};

// The wall-clock instant, in ticks read as UTC, of a TIME_ZONE_INFORMATION date in the given year. A date
// with a year is absolute; year 0 means the wDay-th (5: last) wDayOfWeek of the month.
uint64_t ConvertRelativeToYear(const SYSTEMTIME& date, int year);

// The changes of the years before, of and after `year`, sorted by instant.
std::array<BrixDaylightSavingTransition, 6>
DaylightSavingTimeTransitionsAroundYear(const TIME_ZONE_INFORMATION& tzi, int year);

// The bias (StandardBias or DaylightBias) in effect at a UTC instant under those transitions.
bool BrixIsDaylightAt(const std::array<BrixDaylightSavingTransition, 6>& transitions, uint64_t ticks);
