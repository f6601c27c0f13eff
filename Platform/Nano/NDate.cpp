/*
 * Converts between NDate's seconds and ICU's milliseconds since 1970. It answers each calendar or
 * zone question by building a fresh ICU zone or Gregorian calendar from a zone name, so nothing is
 * kept between calls. CreateZone resolves names, reading TZ for the default, and falls back to
 * UTC. CreateCalendar adds proleptic, lenient and ISO-week settings, and CreateCalendarAt
 * positions the calendar at a whole second and hands back the fraction for GetDate to add again.
 * SetDate goes the other way through the same calendar setup.
 */
#include "NDate.h"

#include "NTimeUtilities.h"

#include <unicode/basictz.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/tztrans.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

namespace
{
UDate ToUDate(NTime seconds)
{
    // kNTimeSince1970 shifts NDate's epoch to the Unix epoch, and the sum is scaled to
    // milliseconds; FromUDate undoes both steps in reverse.
    return (seconds + kNTimeSince1970) * 1000.0;
}

NTime FromUDate(UDate milliseconds)
{
    return milliseconds / 1000.0 - kNTimeSince1970;
}

NString FromUnicode(const icu::UnicodeString& text)
{
    std::string utf8;
    text.toUTF8String(utf8);
    return NString(utf8.c_str());
}

bool IsUnknown(const icu::TimeZone& zone)
{
    return zone == icu::TimeZone::getUnknown();
}

// The zone for a name. Unknown names give UTC, so every query still has an answer; callers that care ask
// NTimeZone::IsValid first.
std::unique_ptr<icu::TimeZone> CreateZone(const NString& name, bool* known = nullptr)
{
    std::string id = name.GetUTF8();
    std::unique_ptr<icu::TimeZone> zone;
    if (id == kNTimeZoneDefault)
    {
        // Read TZ on every call rather than ICU's cached default, so a changed TZ takes effect at once.
        const char* tz = std::getenv("TZ");
        if (tz != nullptr && *tz != 0)
        {
            // A POSIX TZ value may put ':' before the zone name, as in ":Europe/Paris"; the colon
            // is dropped.
            std::string tzid = tz[0] == ':' ? tz + 1 : tz;
            zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(tzid)));
            // ICU gives its unknown zone rather than null for an unrecognised id, so that counts
            // as no zone and the host zone is detected instead.
            if (zone && IsUnknown(*zone))
                zone.reset();
        }
        if (!zone)
            zone.reset(icu::TimeZone::detectHostTimeZone());
    }
    else
    {
        zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
    }

    bool ok = zone && !IsUnknown(*zone);
    if (known != nullptr)
        *known = ok;
    if (!ok)
        zone.reset(icu::TimeZone::getGMT()->clone());
    return zone;
}

std::unique_ptr<icu::GregorianCalendar> CreateCalendar(const NString& timeZone)
{
    UErrorCode status = U_ZERO_ERROR;
    // The calendar adopts the released zone and deletes it itself.
    auto calendar = std::make_unique<icu::GregorianCalendar>(CreateZone(timeZone).release(), status);
    if (U_FAILURE(status))
        return nullptr;
    // Proleptic Gregorian: no switch to the Julian calendar for old dates.
    calendar->setGregorianChange(-INFINITY, status);
    // Lenient, so SetDate's out-of-range fields are normalised instead of failing.
    calendar->setLenient(true);
    // A repeated hour means its first (daylight-time) pass; a skipped hour is read after the change.
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    // Monday first and at least four days in week 1 give ISO 8601 week numbers.
    calendar->setFirstDayOfWeek(UCAL_MONDAY);
    calendar->setMinimalDaysInFirstWeek(4);
    return calendar;
}

// A calendar set to a date's whole second; `fraction` receives what was cut off.
std::unique_ptr<icu::GregorianCalendar> CreateCalendarAt(NTime seconds, const NString& timeZone,
                                                         double* fraction = nullptr)
{
    auto calendar = CreateCalendar(timeZone);
    if (!calendar)
        return nullptr;
    // floor rather than truncation keeps the fraction in [0, 1): for -1.25 the calendar gets -2
    // and the fraction is 0.75.
    double whole = std::floor(seconds);
    if (fraction != nullptr)
        *fraction = seconds - whole;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(ToUDate(whole), status);
    return U_SUCCESS(status) ? std::move(calendar) : nullptr;
}

int32_t GetField(const NDate& date, const NString& timeZone, UCalendarDateFields field)
{
    auto calendar = CreateCalendarAt(date.GetTime(), timeZone);
    if (!calendar)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    int32_t value = calendar->get(field, status);
    // Any failure, including a calendar that could not be built, reads as 0.
    return U_SUCCESS(status) ? value : 0;
}

// Quotes ASCII letters that are not date-pattern fields, so they are kept as text.
icu::UnicodeString PreparePattern(const NString& pattern)
{
    // The letters ICU defines as pattern fields; any other ASCII letter outside quotes gets
    // quoted.
    static constexpr std::string_view kFields = "GyYuUrQqMLlwWdDFgEecahHKkjJCmsSAzZOvVXxbB";
    std::string in = pattern.GetUTF8(), out;
    bool quoted = false;
    for (char c : in)
    {
        // A doubled '' escape toggles twice, leaving the quoting state as it was.
        if (c == '\'')
            quoted = !quoted;
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // For example, the T in "yyyyMMddTHHmmss" becomes "'T'", which ICU prints literally.
        if (!quoted && letter && kFields.find(c) == std::string_view::npos)
        {
            out += '\'';
            out += c;
            out += '\'';
        }
        else
        {
            out += c;
        }
    }
    return icu::UnicodeString::fromUTF8(out);
}
} // namespace

NDate::NDate()
{
    struct timespec now
    {
    };
    clock_gettime(CLOCK_REALTIME, &now);
    // Whole seconds and nanoseconds are converted separately so the large second count does not
    // swallow the sub-second part before the shift.
    mTime = double(now.tv_sec) - kNTimeSince1970 + double(now.tv_nsec) / 1e9;
}

NDate::NDate(const NGregorianDate& date, const NString& timeZone)
{
    SetDate(date, timeZone);
}

NGregorianDate NDate::GetDate(const NString& timeZone) const
{
    NGregorianDate result;
    double fraction = 0.0;
    auto calendar = CreateCalendarAt(mTime, timeZone, &fraction);
    if (!calendar)
        return result;
    UErrorCode status = U_ZERO_ERROR;
    int32_t era = calendar->get(UCAL_ERA, status);
    int32_t year = calendar->get(UCAL_YEAR, status);
    // ICU reports years before 1 as BC with positive numbers; 1 BC becomes year 0 and 2 BC year
    // -1, the inverse of SetDate.
    result.year = era == icu::GregorianCalendar::BC ? 1 - year : year;
    result.month = calendar->get(UCAL_MONTH, status) + 1;
    result.day = calendar->get(UCAL_DATE, status);
    result.hour = calendar->get(UCAL_HOUR_OF_DAY, status);
    result.minute = calendar->get(UCAL_MINUTE, status);
    result.second = calendar->get(UCAL_SECOND, status) + fraction;
    // status accumulates across the gets, so one failed field turns the whole result into the
    // default date.
    return U_SUCCESS(status) ? result : NGregorianDate{};
}

void NDate::SetDate(const NGregorianDate& date, const NString& timeZone)
{
    // A NaN or infinite second leaves mTime unchanged.
    if (!std::isfinite(date.second))
        return;
    auto calendar = CreateCalendar(timeZone);
    if (!calendar)
        return;
    // Whole days of the seconds go to the day field, so no field is asked to hold more than 32 bits.
    double wholeSecond = std::floor(date.second);
    const double fraction = date.second - wholeSecond;
    // For example, second 90061.5 gives fraction 0.5, days 1 and second 3661, which the lenient
    // calendar reads as 01:01:01 of the next day; second -1 gives days -1 and second 86399.
    const double days = std::floor(wholeSecond / 86400.0);
    wholeSecond -= days * 86400.0;
    // days is clamped before the int64 conversion so that conversion cannot overflow, and the sum
    // is clamped to the day field's int32 range.
    const int64_t day = std::clamp<int64_t>(int64_t(date.day) + int64_t(std::clamp(days, -1.0e10, 1.0e10)),
                                            INT32_MIN, INT32_MAX);
    // clear resets every field not set below, milliseconds included, so nothing carries over from
    // the calendar's initial time.
    calendar->clear();
    // Year 0 is 1 BC and -1 is 2 BC, matching GetDate.
    if (date.year <= 0)
    {
        calendar->set(UCAL_ERA, icu::GregorianCalendar::BC);
        calendar->set(UCAL_YEAR, 1 - date.year);
    }
    else
    {
        calendar->set(UCAL_ERA, icu::GregorianCalendar::AD);
        calendar->set(UCAL_YEAR, date.year);
    }
    calendar->set(UCAL_MONTH, date.month - 1);
    calendar->set(UCAL_DATE, int32_t(day));
    calendar->set(UCAL_HOUR_OF_DAY, date.hour);
    calendar->set(UCAL_MINUTE, date.minute);
    calendar->set(UCAL_SECOND, int32_t(wholeSecond));
    UErrorCode status = U_ZERO_ERROR;
    UDate when = calendar->getTime(status);
    if (U_SUCCESS(status))
        mTime = FromUDate(when) + fraction;
}

int32_t NDate::GetDayOfWeek(const NString& timeZone) const
{
    // ICU counts Sunday 1 to Saturday 7.
    int32_t day = GetField(*this, timeZone, UCAL_DAY_OF_WEEK);
    // Monday (2 in ICU) becomes 1, and Sunday (1) becomes 7.
    return day == UCAL_SUNDAY ? 7 : day - 1;
}

int32_t NDate::GetDayOfYear(const NString& timeZone) const
{
    return GetField(*this, timeZone, UCAL_DAY_OF_YEAR);
}

int32_t NDate::GetWeekOfYear(const NString& timeZone) const
{
    return GetField(*this, timeZone, UCAL_WEEK_OF_YEAR);
}

NString NDate::GetString(const NString& pattern, const NString& timeZone) const
{
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(PreparePattern(pattern), icu::Locale::getDefault(), status);
    if (U_FAILURE(status))
        return NString();
    auto calendar = CreateCalendar(timeZone);
    if (!calendar)
        return NString();
    // The format takes ownership of the calendar, so it renders in the named zone with the same
    // proleptic and week rules.
    format.adoptCalendar(calendar.release());
    icu::UnicodeString text;
    format.format(ToUDate(mTime), text);
    return FromUnicode(text);
}

int NDate::Compare(const NDate& other) const
{
    if (mTime < other.mTime)
        return -1;
    // With NaN on either side neither test holds, so the result is 0.
    return mTime > other.mTime ? 1 : 0;
}

bool NTimeZone::IsValid(const NString& timeZone)
{
    bool known = false;
    // Only the flag matters; the zone itself is discarded.
    CreateZone(timeZone, &known);
    return known;
}

NString NTimeZone::GetIdentifier(const NString& timeZone)
{
    icu::UnicodeString id;
    // CreateZone falls back to a UTC zone rather than returning null, so an unknown name gives
    // that fallback's identifier.
    CreateZone(timeZone)->getID(id);
    return FromUnicode(id);
}

NInterval NTimeZone::GetStandardOffset(const NString& timeZone, const NDate& at)
{
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // false means `at` is a UTC moment, not local wall time; raw and dst come back in
    // milliseconds.
    CreateZone(timeZone)->getOffset(ToUDate(at.GetTime()), false, raw, dst, status);
    return U_SUCCESS(status) ? raw / 1000.0 : 0.0;
}

NInterval NTimeZone::GetDaylightOffset(const NString& timeZone, const NDate& at)
{
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    CreateZone(timeZone)->getOffset(ToUDate(at.GetTime()), false, raw, dst, status);
    return U_SUCCESS(status) ? dst / 1000.0 : 0.0;
}

NInterval NTimeZone::GetOffset(const NString& timeZone, const NDate& at)
{
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    CreateZone(timeZone)->getOffset(ToUDate(at.GetTime()), false, raw, dst, status);
    return U_SUCCESS(status) ? (raw + dst) / 1000.0 : 0.0;
}

bool NTimeZone::IsDaylightTime(const NString& timeZone, const NDate& at)
{
    return GetDaylightOffset(timeZone, at) != 0.0;
}

std::optional<NDate> NTimeZone::GetNextTransition(const NString& timeZone, const NDate& after)
{
    auto zone = CreateZone(timeZone);
    // Only BasicTimeZone subclasses can list transitions; any other zone reports none.
    auto* basic = dynamic_cast<icu::BasicTimeZone*>(zone.get());
    if (basic == nullptr)
        return std::nullopt;
    icu::TimeZoneTransition transition;
    // false excludes a transition falling exactly at `after`.
    if (!basic->getNextTransition(ToUDate(after.GetTime()), false, transition))
        return std::nullopt;
    return NDate(FromUDate(transition.getTime()));
}

NString NTimeZone::GetShortName(bool daylight, const NString& timeZone)
{
    icu::UnicodeString name;
    CreateZone(timeZone)->getDisplayName(daylight, icu::TimeZone::SHORT, icu::Locale::getDefault(), name);
    return FromUnicode(name);
}
