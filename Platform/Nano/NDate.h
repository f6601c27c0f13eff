#pragma once

#include "NString.h"
#include "NanoTypes.h"

#include <cstdint>
#include <optional>

// Zone names understood by NDate: "UTC" and "*default*" (the system zone, which follows TZ), or any
// Olson identifier such as "Europe/Paris".
inline constexpr const char* kNTimeZoneUTC = "UTC";
inline constexpr const char* kNTimeZoneDefault = "*default*";

// Gregorian calendar fields. Out-of-range fields are normalised when turned into a date
// (month 13 is January of the next year, day 0 the last day of the previous month, ...).
struct NGregorianDate
{
    int32_t year = 2001;
    int32_t month = 1; // 1 to 12
    int32_t day = 1;   // 1 to 31
    int32_t hour = 0;
    int32_t minute = 0;
    double second = 0.0; // with the fraction

    bool operator==(const NGregorianDate&) const = default;
};

// A moment in time: seconds since 2001-01-01 00:00:00 UTC.
class NDate
{
  public:
    // The current time.
    NDate();
    explicit NDate(NTime seconds) : mTime(seconds) {}
    NDate(const NGregorianDate& date, const NString& timeZone);

    NTime GetTime() const { return mTime; }
    void SetTime(NTime seconds) { mTime = seconds; }

    // Calendar fields in the named zone; setting them normalises out-of-range values. In a repeated hour
    // the earlier moment is chosen, in a skipped hour the later one.
    NGregorianDate GetDate(const NString& timeZone = kNTimeZoneDefault) const;
    void SetDate(const NGregorianDate& date, const NString& timeZone = kNTimeZoneDefault);

    // ISO day of the week: 1 Monday to 7 Sunday. Day of the year from 1. ISO week of the year.
    int32_t GetDayOfWeek(const NString& timeZone = kNTimeZoneDefault) const;
    int32_t GetDayOfYear(const NString& timeZone = kNTimeZoneDefault) const;
    int32_t GetWeekOfYear(const NString& timeZone = kNTimeZoneDefault) const;

    // Formats with a date pattern ("yyyy-MM-dd HH:mm:ss"); letters that are not pattern fields are kept
    // as text, so "yyyyMMddTHHmmss" gives "20240101T120000".
    NString GetString(const NString& pattern = "yyyy-MM-dd HH:mm:ss",
                      const NString& timeZone = kNTimeZoneDefault) const;

    // -1, 0 or 1.
    int Compare(const NDate& other) const;
    bool operator==(const NDate& other) const { return mTime == other.mTime; }
    bool operator<(const NDate& other) const { return mTime < other.mTime; }
    bool operator>(const NDate& other) const { return mTime > other.mTime; }

    NDate operator+(NInterval interval) const { return NDate(mTime + interval); }
    NDate operator-(NInterval interval) const { return NDate(mTime - interval); }
    NInterval operator-(const NDate& other) const { return mTime - other.mTime; }

  private:
    NTime mTime = 0.0;
};

// Facts about a time zone, by name (see NDate), at a given moment.
class NTimeZone
{
  public:
    // Whether the zone name is known.
    static bool IsValid(const NString& timeZone);

    // The Olson identifier behind a name ("*default*" gives the system zone's identifier).
    static NString GetIdentifier(const NString& timeZone = kNTimeZoneDefault);

    // Offset from UTC of standard time, of daylight saving time (0 outside it), and of both, in seconds.
    static NInterval GetStandardOffset(const NString& timeZone = kNTimeZoneDefault,
                                       const NDate& at = NDate());
    static NInterval GetDaylightOffset(const NString& timeZone = kNTimeZoneDefault,
                                       const NDate& at = NDate());
    static NInterval GetOffset(const NString& timeZone = kNTimeZoneDefault, const NDate& at = NDate());

    static bool IsDaylightTime(const NString& timeZone = kNTimeZoneDefault, const NDate& at = NDate());

    // The first change of offset strictly after `after`; none for zones without changes.
    static std::optional<NDate> GetNextTransition(const NString& timeZone, const NDate& after);

    // The zone's short localised name for standard or daylight time in the default locale.
    static NString GetShortName(bool daylight, const NString& timeZone = kNTimeZoneDefault);
};
