// Windows clock, calendar, time-zone and date-text functions.

#include "Text/BrixCodePage.h"
#include "Time/CBrixTime.h"

#include "System/CDateTime.h"
#include "System/CProcessUtilities.h"

#include <NTimeUtilities.h>

#include <unicode/locid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace
{
// Built once and passed wherever the conversions take a zone name.
const NString kUTC(kNTimeZoneUTC);
const NString kDefaultZone(kNTimeZoneDefault);

// Goes through BrixToFileTime so large second counts still round to the nearest tick.
uint64_t SecondsToTicks(double seconds)
{
    FILETIME ft;
    BrixToFileTime(seconds, ft);
    return BrixToFileTimeTicks(ft);
}

// Seconds since 2001 of whole-second ticks.
double TicksToSeconds(uint64_t ticks)
{
    // The integer division drops any sub-second ticks; TicksToFields puts the milliseconds back
    // from the ticks. Example: 1.5 seconds past 2001 reads as 1.0.
    return double(int64_t(ticks / kBrixTicksPerSecond) -
                  int64_t(kBrixFileTimeTicksTo2001 / kBrixTicksPerSecond));
}

// The fields of a SYSTEMTIME read as UTC, as ticks (milliseconds included); nullopt before 1601.
std::optional<uint64_t> FieldsToTicks(const SYSTEMTIME& st)
{
    // Clearing the milliseconds keeps the seconds value whole, so the milliseconds can be added
    // back exactly as 10000-tick steps.
    SYSTEMTIME whole = st;
    whole.wMilliseconds = 0;
    double seconds = 0.0;
    BrixToNTime(whole, seconds, kBrixSYSTEMTIMEModeUTC);
    // The range is checked in floating point before any cast, so an instant before 1601 is
    // rejected instead of wrapping around.
    const double ticks = seconds * 1e7 + double(kBrixFileTimeTicksTo2001);
    if (ticks < 0.0 || ticks >= 18446744073709551615.0)
        return std::nullopt;
    return SecondsToTicks(seconds) + uint64_t(st.wMilliseconds) * 10000;
}

void TicksToFields(uint64_t ticks, SYSTEMTIME& st)
{
    // Ticks at or past 2001 and before it both work, since TicksToSeconds subtracts as signed
    // values.
    BrixToSystemTime(TicksToSeconds(ticks), st, kUTC);
    st.wMilliseconds = WORD((ticks / 10000) % 1000);
}

// The wall-clock fields just before a change, as the record's transition rule reads them (the standard
// date in daylight time, the daylight date in standard time).
SYSTEMTIME TransitionFields(const NDate& at)
{
    // The offset one second earlier is the one in force just before the change, which is what the
    // rule reads its time in.
    const double before = NTimeZone::GetOffset(kDefaultZone, NDate(at.GetTime() - 1.0));
    SYSTEMTIME st{};
    // Example: a change to standard time at 01:00 UTC with a daylight offset of +3600 reads as
    // 02:00.
    BrixToSystemTime(at.GetTime() + before, st, kUTC);
    st.wMilliseconds = 0;
    return st;
}

// Truncates to 31 UTF-16 units so the last element can hold the NUL.
bool CopyName(const NString& name, WCHAR (&out)[32])
{
    const std::u16string text = name.GetUTF16();
    // An empty conversion of a non-empty name counts as failure.
    if (text.empty() && !name.IsEmpty())
        return false;
    const size_t n = std::min<size_t>(text.size(), 31);
    std::memcpy(out, text.data(), n * sizeof(WCHAR));
    out[n] = 0;
    return true;
}

BOOL ReportSystemError(const std::system_error& error)
{
    // Codes from the system category are passed through as the last error; others become
    // ERROR_INTERNAL_ERROR.
    SetLastError(error.code().category() == std::system_category() ? DWORD(error.code().value())
                                                                   : ERROR_INTERNAL_ERROR);
    return FALSE;
}

// The date or time text of the framework's formatter in the user's locale, NUL included. CDateTime reads its
// seconds as local wall-clock time, so it is built from the fields read as UTC (built from the absolute
// instant, the zone's offset would be taken off twice).
NString FormatDateTime(const SYSTEMTIME* st, bool date, CFDateFormatterStyle style)
{
    // Without a record, the current instant is shifted by the default zone's offset so the
    // formatter reads it as local wall-clock time.
    NDate wallClock;
    if (st != nullptr)
        BrixToNDate(*st, wallClock, kBrixSYSTEMTIMEModeUTC);
    else
        wallClock.SetTime(wallClock.GetTime() + NTimeZone::GetOffset(kDefaultZone, wallClock));
    // The text follows the ICU default locale; the LCID and format arguments of the callers play
    // no part.
    const NString locale(icu::Locale::getDefault().getName());
    // Exactly one of date and time is shown: the requested style for that part, no style for the
    // other.
    return CDateTime(wallClock).GetTimeAsString(date, !date, date ? style : kCFDateFormatterNoStyle,
                                                date ? kCFDateFormatterNoStyle : style, locale);
}

// The text in the current multibyte encoding, NUL included; copied only when it fits.
int CopyDateTimeA(const NString& text, LPSTR buffer, int size)
{
    // The byte count includes the NUL, so it is the size the caller must provide.
    const NData bytes = text.GetData(GetBrixMultiByteEncoding(), true);
    const int length = int(bytes.GetSize());
    // A null buffer or a size of zero or less is a size query: only the length is returned.
    if (buffer != nullptr && size > 0)
    {
        // When the text does not fit, nothing is copied and 0 is returned with
        // ERROR_INSUFFICIENT_BUFFER.
        if (length > size)
        {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(buffer, bytes.GetData(), size_t(length));
    }
    return length;
}

// The wide text is judged by its own length: a text that needs more bytes than characters still fits.
int CopyDateTimeW(const NString& text, LPWSTR buffer, int size)
{
    // A size query returns this byte count, which can exceed the number of wide characters.
    const int length = CopyDateTimeA(text, nullptr, 0);
    if (size <= 0 || buffer == nullptr)
        return length;
    std::vector<char> narrow(size_t(length), 0);
    CopyDateTimeA(text, narrow.data(), length);
    // The first call only measures how many wide characters the text becomes.
    const int wide = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, narrow.data(), length, nullptr, 0);
    if (wide > size)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, narrow.data(), length, buffer, size);
}

CFDateFormatterStyle DateStyle(DWORD flags)
{
    // Any flags without DATE_SHORTDATE, including zero, give the long style.
    return (flags & DATE_SHORTDATE) != 0 ? kCFDateFormatterShortStyle : kCFDateFormatterLongStyle;
}

CFDateFormatterStyle TimeStyle(DWORD flags)
{
    // Without TIME_NOSECONDS the long style is used.
    return (flags & TIME_NOSECONDS) != 0 ? kCFDateFormatterShortStyle : kCFDateFormatterLongStyle;
}
} // namespace

namespace Brixwin
{
int64_t FileTimeToUnixTime(const FILETIME& fileTime)
{
    // Whole seconds by integer division, then moved to the 1970 epoch; example: 116444736000000000
    // ticks give 0.
    return int64_t(BrixToFileTimeTicks(fileTime) / kBrixTicksPerSecond) - kBrixSecondsFrom1601To1970;
}
} // namespace Brixwin

extern "C"
{
    DWORD WINAPI GetTickCount(void)
    {
        // Uptime in seconds divided by 0.001 gives milliseconds, which are then wrapped.
        return BrixWrapTickCount(uint64_t(NTimeUtilities::GetUpTime() / 0.001));
    }

    ULONGLONG WINAPI GetTickCount64(void)
    {
        // The same milliseconds without wrapping.
        return ULONGLONG(NTimeUtilities::GetUpTime() / 0.001);
    }

    BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency)
    {
        if (lpFrequency == nullptr)
            return FALSE;
        // Counter values from QueryPerformanceCounter are in these same units.
        lpFrequency->QuadPart = LONGLONG(NTimeUtilities::GetClockFrequency());
        return TRUE;
    }

    BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount)
    {
        if (lpPerformanceCount == nullptr)
            return FALSE;
        uint64_t counter = NTimeUtilities::GetClockTime();
        // The counter stands still while the application is paused and carries on from there afterwards.
        if (CProcessUtilities::ShouldPauseTimers())
            counter -= CProcessUtilities::GetPauseTotalTimeFromPerformanceCounter(counter);
        lpPerformanceCount->QuadPart = LONGLONG(counter);
        return TRUE;
    }

    UINT WINAPI GetCaretBlinkTime(void)
    {
        // A fixed blink time in milliseconds.
        return 560;
    }

    BOOL WINAPI GetSystemTimes(PFILETIME, PFILETIME, PFILETIME)
    {
        // Always fails without touching the outputs or setting a last error.
        return FALSE;
    }

    void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime)
    {
        if (lpSystemTime != nullptr)
            BrixToSystemTime(NTimeUtilities::GetTime(), *lpSystemTime, kUTC);
    }

    void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime)
    {
        if (lpSystemTime == nullptr)
            return;
        // Whole seconds only, so the milliseconds are always 0.
        const time_t now = time(nullptr);
        tm fields{};
        localtime_r(&now, &fields);
        // tm counts years from 1900 and months from 0; tm_wday already uses 0 for Sunday, as
        // SYSTEMTIME does.
        lpSystemTime->wYear = WORD(fields.tm_year + 1900);
        lpSystemTime->wMonth = WORD(fields.tm_mon + 1);
        lpSystemTime->wDayOfWeek = WORD(fields.tm_wday);
        lpSystemTime->wDay = WORD(fields.tm_mday);
        lpSystemTime->wHour = WORD(fields.tm_hour);
        lpSystemTime->wMinute = WORD(fields.tm_min);
        lpSystemTime->wSecond = WORD(fields.tm_sec);
        lpSystemTime->wMilliseconds = 0;
    }

    void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime)
    {
        if (lpSystemTimeAsFileTime != nullptr)
            BrixToFileTime(NTimeUtilities::GetTime(), *lpSystemTimeAsFileTime);
    }

    BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime)
    {
        if (lpFileTime == nullptr || lpSystemTime == nullptr)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // No range check: every 64-bit tick count has fields.
        TicksToFields(BrixToFileTimeTicks(*lpFileTime), *lpSystemTime);
        return TRUE;
    }

    BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime)
    {
        if (lpSystemTime == nullptr || lpFileTime == nullptr)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // A FILETIME cannot hold an instant before 1601; a wrapped value would be silently wrong.
        const std::optional<uint64_t> ticks = FieldsToTicks(*lpSystemTime);
        if (!ticks)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        *lpFileTime = BrixToFileTime(*ticks);
        return TRUE;
    }

    BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime)
    {
        if (lpFileTime == nullptr || lpLocalFileTime == nullptr)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        const uint64_t ticks = BrixToFileTimeTicks(*lpFileTime);
        NDate date;
        BrixToNDate(*lpFileTime, date);
        // The default zone's offset at that UTC instant, rounded to whole seconds and scaled to
        // ticks; an offset of -18000 subtracts 180000000000 ticks.
        const int64_t offset = int64_t(std::llround(NTimeZone::GetOffset(kDefaultZone, date))) * 10000000;
        *lpLocalFileTime = BrixToFileTime(uint64_t(int64_t(ticks) + offset));
        return TRUE;
    }

    BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime)
    {
        if (lpLocalFileTime == nullptr || lpFileTime == nullptr)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // The ticks are read as default-zone wall-clock fields; the sub-second ticks are kept
        // aside because the fields hold whole seconds here and are put back after conversion at
        // full tick precision.
        const uint64_t ticks = BrixToFileTimeTicks(*lpLocalFileTime);
        SYSTEMTIME fields;
        TicksToFields(ticks, fields);
        const uint64_t subSecond = ticks % kBrixTicksPerSecond;
        fields.wMilliseconds = 0;
        NDate local;
        BrixToNDate(fields, local, kBrixSYSTEMTIMEModeDefault);
        FILETIME out;
        BrixToFileTime(local, out);
        *lpFileTime = BrixToFileTime(BrixToFileTimeTicks(out) + subSecond);
        return TRUE;
    }

    LONG WINAPI CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2)
    {
        // A null argument compares as equal.
        if (lpFileTime1 == nullptr || lpFileTime2 == nullptr)
            return 0;
        const uint64_t a = BrixToFileTimeTicks(*lpFileTime1);
        const uint64_t b = BrixToFileTimeTicks(*lpFileTime2);
        return a < b ? -1 : (a > b ? 1 : 0);
    }

    BOOL WINAPI FileTimeToDosDateTime(const FILETIME* lpFileTime, LPWORD lpFatDate, LPWORD lpFatTime)
    {
        if (lpFileTime == nullptr)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        NDate date;
        BrixToNDate(*lpFileTime, date);
        // Fields are local to the default zone, as FAT times are.
        const NGregorianDate fields = date.GetDate(kDefaultZone);
        if (lpFatDate != nullptr)
            *lpFatDate = WORD(((fields.year - 1980) << 9) + (fields.month << 5) + fields.day);
        if (lpFatTime != nullptr)
            *lpFatTime = WORD((fields.hour << 11) + (fields.minute << 5) + int(fields.second) / 2);
        return TRUE;
    }

    BOOL WINAPI CoFileTimeToDosDateTime(const FILETIME* lpFileTime, LPWORD lpDosDate, LPWORD lpDosTime)
    {
        return FileTimeToDosDateTime(lpFileTime, lpDosDate, lpDosTime);
    }

    DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION tzi)
    {
        if (tzi == nullptr)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return TIME_ZONE_ID_INVALID;
        }
        // Zeroing leaves StandardDate.wMonth at 0 when no transitions are found, which
        // SystemTimeToTzSpecificLocalTime reads as a zone without daylight time.
        std::memset(tzi, 0, sizeof *tzi);
        const NDate now;
        // Bias is minus the standard offset in minutes: UTC+1 (3600 seconds) gives -60.
        tzi->Bias = LONG(-std::lround(NTimeZone::GetStandardOffset(kDefaultZone, now)) / 60);
        if (!CopyName(NTimeZone::GetShortName(false, kDefaultZone), tzi->StandardName) ||
            !CopyName(NTimeZone::GetShortName(true, kDefaultZone), tzi->DaylightName))
        {
            // A name that cannot be converted clears the whole record.
            std::memset(tzi, 0, sizeof *tzi);
            return TIME_ZONE_ID_UNKNOWN;
        }
        const bool daylightNow = NTimeZone::IsDaylightTime(kDefaultZone, now);
        // The next two changes after now cover one of each kind; which comes first depends on
        // whether daylight time is in force now.
        const std::optional<NDate> t1 = NTimeZone::GetNextTransition(kDefaultZone, now);
        const std::optional<NDate> t2 = t1 ? NTimeZone::GetNextTransition(kDefaultZone, *t1) : std::nullopt;
        if (t1 && t2)
        {
            const NDate& standardStart = daylightNow ? *t1 : *t2;
            const NDate& daylightStart = daylightNow ? *t2 : *t1;
            tzi->StandardDate = TransitionFields(standardStart);
            tzi->DaylightDate = TransitionFields(daylightStart);
            tzi->DaylightBias =
                LONG(-std::lround(NTimeZone::GetDaylightOffset(kDefaultZone, daylightStart)) / 60);
        }
        // Bias already holds the standard offset, so standard time adds nothing.
        tzi->StandardBias = 0;
        return daylightNow ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
    }

    DWORD WINAPI GetDynamicTimeZoneInformation(PDYNAMIC_TIME_ZONE_INFORMATION)
    {
        // Returns 0, TIME_ZONE_ID_UNKNOWN, and leaves the record untouched.
        return 0;
    }

    BOOL WINAPI SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* tzi,
                                                const SYSTEMTIME* lpUniversalTime, LPSYSTEMTIME lpLocalTime)
    {
        if (lpUniversalTime == nullptr || lpLocalTime == nullptr)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        try
        {
            // Without a record, the framework's default zone does the conversion.
            if (tzi == nullptr)
            {
                double seconds = 0.0;
                BrixToNTime(*lpUniversalTime, seconds, kBrixSYSTEMTIMEModeUTC);
                BrixToSystemTime(seconds, *lpLocalTime, kDefaultZone);
                return TRUE;
            }
            const std::optional<uint64_t> utc = FieldsToTicks(*lpUniversalTime);
            if (!utc)
            {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            // A StandardDate month of 0 means the record has no daylight rule, so standard bias
            // applies throughout.
            LONG bias = tzi->Bias + tzi->StandardBias;
            if (tzi->StandardDate.wMonth != 0)
            {
                // Changes of the years around the given one are included, since the instant may
                // lie near a year boundary.
                const auto transitions =
                    DaylightSavingTimeTransitionsAroundYear(*tzi, lpUniversalTime->wYear);
                bias =
                    tzi->Bias + (BrixIsDaylightAt(transitions, *utc) ? tzi->DaylightBias : tzi->StandardBias);
            }
            // Local time is UTC minus the bias: with Bias -60, 12:00 UTC becomes 13:00.
            TicksToFields(uint64_t(int64_t(*utc) - int64_t(bias) * kBrixTicksPerMinute), *lpLocalTime);
            return TRUE;
        }
        catch (const std::system_error& error)
        {
            // A std::system_error from the conversions becomes FALSE with a last error.
            return ReportSystemError(error);
        }
    }

    BOOL WINAPI TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* tzi,
                                                const SYSTEMTIME* lpLocalTime, LPSYSTEMTIME lpUniversalTime)
    {
        if (lpLocalTime == nullptr || lpUniversalTime == nullptr)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        try
        {
            if (tzi == nullptr)
            {
                double seconds = 0.0;
                BrixToNTime(*lpLocalTime, seconds, kBrixSYSTEMTIMEModeDefault);
                BrixToSystemTime(seconds, *lpUniversalTime, kUTC);
                return TRUE;
            }
            const std::optional<uint64_t> local = FieldsToTicks(*lpLocalTime);
            if (!local)
            {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            // Reading the local time as standard time, UTC is local plus the standard bias.
            const int64_t standard =
                int64_t(*local) + int64_t(tzi->Bias + tzi->StandardBias) * kBrixTicksPerMinute;
            int64_t utc = standard;
            if (tzi->StandardDate.wMonth != 0)
            {
                // In the hour a change to standard time repeats, and in the one a change to daylight time
                // skips, the daylight reading wins.
                const int64_t daylight =
                    int64_t(*local) + int64_t(tzi->Bias + tzi->DaylightBias) * kBrixTicksPerMinute;
                const auto transitions = DaylightSavingTimeTransitionsAroundYear(*tzi, lpLocalTime->wYear);
                // Testing both readings covers both ambiguous cases: in a repeated hour the
                // daylight reading lands before the change to standard time, and in a skipped hour
                // the standard reading lands after the change to daylight time.
                if (BrixIsDaylightAt(transitions, uint64_t(standard)) ||
                    BrixIsDaylightAt(transitions, uint64_t(daylight)))
                    utc = daylight;
            }
            // Without a daylight rule the standard reading stands.
            TicksToFields(uint64_t(utc), *lpUniversalTime);
            return TRUE;
        }
        catch (const std::system_error& error)
        {
            // A std::system_error from the conversions becomes FALSE with a last error.
            return ReportSystemError(error);
        }
    }

    int WINAPI GetDateFormatA(LCID, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCSTR, LPSTR lpDateStr,
                              int cchDate)
    {
        // The ANSI forms count bytes in the multibyte encoding.
        return CopyDateTimeA(FormatDateTime(lpDate, true, DateStyle(dwFlags)), lpDateStr, cchDate);
    }

    int WINAPI GetDateFormatW(LCID, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCWSTR, LPWSTR lpDateStr,
                              int cchDate)
    {
        // The wide forms count wide characters, except on a size query.
        return CopyDateTimeW(FormatDateTime(lpDate, true, DateStyle(dwFlags)), lpDateStr, cchDate);
    }

    int WINAPI GetTimeFormatA(LCID, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCSTR, LPSTR lpTimeStr,
                              int cchTime)
    {
        return CopyDateTimeA(FormatDateTime(lpTime, false, TimeStyle(dwFlags)), lpTimeStr, cchTime);
    }

    int WINAPI GetTimeFormatW(LCID, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCWSTR, LPWSTR lpTimeStr,
                              int cchTime)
    {
        return CopyDateTimeW(FormatDateTime(lpTime, false, TimeStyle(dwFlags)), lpTimeStr, cchTime);
    }
}
