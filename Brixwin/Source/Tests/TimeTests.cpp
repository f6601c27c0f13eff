/*
 * Exercises the time layer: FILETIME and SYSTEMTIME conversions from 1601 to 2400, local and DOS
 * times in the process zone, TIME_ZONE_INFORMATION rules, the performance and tick clocks while
 * the application is paused, date and time text in a pinned locale, and multimedia timers.
 * ScopedTZ sets the zone through the TZ variable for the length of a test. Ticks count 100 ns
 * units from 1601, which Ticks() produces from fields, and many checks read a uint64_t tick count
 * as a FILETIME through reinterpret_cast. Expected values come from calendar facts that each test
 * works out.
 */
#include "System/CProcessUtilities.h"
#include "Time/CBrixTime.h"
#include "Time/CBrixTimer.h"

#include <NRandom.h>
#include <Testing/NMainLoopThread.h>

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace
{
// Sets TZ for the scope; the default zone follows TZ at once.
struct ScopedTZ
{
    // The previous TZ value and whether one existed, so the destructor restores an unset TZ as
    // unset rather than as empty.
    std::string old;
    bool had;
    explicit ScopedTZ(const char* zone)
    {
        const char* current = std::getenv("TZ");
        had = current != nullptr;
        old = had ? current : "";
        setenv("TZ", zone, 1);
        // tzset makes the C library re-read TZ.
        tzset();
    }
    ~ScopedTZ()
    {
        if (had)
            setenv("TZ", old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
};

// Builds a SYSTEMTIME with day of week 0. In time-zone rules with year 0 the same record means
// month, week number in wDay (5 meaning the last), Sunday, and hour.
SYSTEMTIME Fields(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second = 0, WORD ms = 0)
{
    SYSTEMTIME st{};
    st.wYear = year;
    st.wMonth = month;
    st.wDay = day;
    st.wHour = hour;
    st.wMinute = minute;
    st.wSecond = second;
    st.wMilliseconds = ms;
    return st;
}

// Converts the fields to 100 ns ticks since 1601. EXPECT_TRUE records a failure but still returns
// whatever ft holds.
uint64_t Ticks(const SYSTEMTIME& st)
{
    FILETIME ft{};
    EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
    return BrixToFileTimeTicks(ft);
}

// A zone one hour east with European rules (last Sunday of March 02:00, last Sunday of October 03:00).
TIME_ZONE_INFORMATION CentralEurope()
{
    // Local time is UTC minus Bias, and also minus DaylightBias in summer, so 12:00 UTC is 13:00
    // in winter and 14:00 in summer.
    TIME_ZONE_INFORMATION tzi{};
    tzi.Bias = -60;
    tzi.DaylightBias = -60;
    tzi.StandardDate = Fields(0, 10, 5, 3, 0);
    tzi.DaylightDate = Fields(0, 3, 5, 2, 0);
    return tzi;
}
} // namespace

TEST(FileTimes, KnownInstantsAndRoundingOfTheLastTick)
{
    // kBrixFileTimeTicksTo2001 is the tick count of 2001-01-01 00:00 UTC, as the decoded fields
    // below confirm.
    const FILETIME epoch2001 = BrixToFileTime(kBrixFileTimeTicksTo2001);
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&epoch2001, &st));
    EXPECT_EQ(st.wYear * 10000 + st.wMonth * 100 + st.wDay, 20010101);
    EXPECT_EQ(st.wDayOfWeek, 1); // Monday
    EXPECT_EQ(st.wHour + st.wMinute + st.wSecond + st.wMilliseconds, 0);
    EXPECT_EQ(Ticks(st), kBrixFileTimeTicksTo2001);

    // 9,999,999 ticks is 100 ns short of one second. The conversion truncates rather than
    // rounding, so it reads second 0 and 999 ms.
    const FILETIME last = BrixToFileTime(kBrixFileTimeTicksTo2001 + 9999999);
    ASSERT_TRUE(FileTimeToSystemTime(&last, &st));
    EXPECT_EQ(st.wSecond, 0);
    EXPECT_EQ(st.wMilliseconds, 999);

    // 116444736000000000 ticks is 1970-01-01 00:00 UTC, so the Unix time is 0.
    EXPECT_EQ(Brixwin::FileTimeToUnixTime(BrixToFileTime(116444736000000000ull)), 0);
    // The 64-bit count wraps modulo 4294967295 (2^32 - 1), so 4294967295 gives 0 and 4294967296
    // gives 1.
    EXPECT_EQ(BrixWrapTickCount(4294967295ull), 0u);
    EXPECT_EQ(BrixWrapTickCount(4294967296ull), 1u);

    SYSTEMTIME before1601 = Fields(1600, 12, 31, 23, 59);
    FILETIME ft{};
    // The day before the FILETIME epoch cannot be represented, so the call fails.
    EXPECT_FALSE(SystemTimeToFileTime(&before1601, &ft));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(FileTimeToSystemTime(nullptr, &st));

    FILETIME framework{};
    // A framework time of 1.5 seconds after 2001 becomes 15,000,000 ticks past that epoch.
    BrixToFileTime(1.5, framework);
    EXPECT_EQ(BrixToFileTimeTicks(framework), kBrixFileTimeTicksTo2001 + 15000000);
}

TEST(FileTimes, RoundTripAcross1601To2400)
{
    const uint64_t first = Ticks(Fields(1601, 1, 1, 0, 0));
    const uint64_t end = Ticks(Fields(2400, 12, 31, 23, 59, 59, 999));
    EXPECT_EQ(first, 0u);
    NRandom random(42);
    // Seeded, so the 20,000 instants are the same on every run.
    for (int i = 0; i < 20000; ++i)
    {
        // Millisecond-aligned instants spread over the whole range, plus the range's ends.
        uint64_t ticks = i == 0 ? first : i == 1 ? end : uint64_t(random.NextFloat64() * double(end - first));
        // Drops anything below a millisecond (10,000 ticks), because SYSTEMTIME keeps only
        // milliseconds and the round trip must be exact.
        ticks -= ticks % 10000;
        SYSTEMTIME st{};
        ASSERT_TRUE(FileTimeToSystemTime(reinterpret_cast<const FILETIME*>(&ticks), &st));
        ASSERT_GE(st.wYear, 1601);
        ASSERT_LE(st.wYear, 2400);
        ASSERT_EQ(Ticks(st), ticks) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
    }
    // Leap days: 1700 and 2100 have none, 2000 has one.
    SYSTEMTIME st{};
    // Noon on 28 February plus 24 hours gives 1 March (0301) in 2100 but 29 February (0229) in
    // 2000.
    uint64_t ticks = Ticks(Fields(2100, 2, 28, 12, 0)) + 24ull * 3600 * kBrixTicksPerSecond;
    FileTimeToSystemTime(reinterpret_cast<const FILETIME*>(&ticks), &st);
    EXPECT_EQ(st.wMonth * 100 + st.wDay, 301);
    ticks = Ticks(Fields(2000, 2, 28, 12, 0)) + 24ull * 3600 * kBrixTicksPerSecond;
    FileTimeToSystemTime(reinterpret_cast<const FILETIME*>(&ticks), &st);
    EXPECT_EQ(st.wMonth * 100 + st.wDay, 229);
}

TEST(FileTimes, LocalAndDosConversionsFollowTheDefaultZone)
{
    ScopedTZ zone("Europe/Berlin");
    const uint64_t summer = Ticks(Fields(2024, 7, 1, 10, 0));
    FILETIME local{}, back{};
    FILETIME utc = BrixToFileTime(summer);
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    // Berlin is UTC+2 in July, so the local ticks are two hours ahead, and converting back
    // restores the UTC value.
    EXPECT_EQ(BrixToFileTimeTicks(local), summer + 2ull * 3600 * kBrixTicksPerSecond);
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(BrixToFileTimeTicks(back), summer);

    // 23:00 UTC on 31 December 1979 is midnight on 1980-01-01 in Berlin (UTC+1 in winter), the
    // first instant DOS dates can hold.
    const FILETIME dos1980 = BrixToFileTime(Ticks(Fields(1979, 12, 31, 23, 0))); // 1980-01-01 00:00 local
    WORD date = 0xFFFF, time = 0xFFFF;
    ASSERT_TRUE(FileTimeToDosDateTime(&dos1980, &date, &time));
    // A DOS date packs (year - 1980) << 9 | month << 5 | day, so 0 | 1 << 5 | 1 = 0x21, and
    // midnight packs to a time of 0.
    EXPECT_EQ(date, 0x21);
    EXPECT_EQ(time, 0);
}

TEST(TimeZones, RelativeRulesPickTheRightDay)
{
    const SYSTEMTIME lastSundayOfOctober = Fields(0, 10, 5, 3, 0);
    SYSTEMTIME st{};
    // The last Sunday of October is the 27th in 2024 and the 26th in 2025. wDay 2 below selects
    // the second Sunday, 10 March 2024.
    uint64_t ticks = ConvertRelativeToYear(lastSundayOfOctober, 2024);
    FileTimeToSystemTime(reinterpret_cast<const FILETIME*>(&ticks), &st);
    EXPECT_EQ(st.wDay, 27);
    EXPECT_EQ(st.wHour, 3);
    ticks = ConvertRelativeToYear(lastSundayOfOctober, 2025);
    FileTimeToSystemTime(reinterpret_cast<const FILETIME*>(&ticks), &st);
    EXPECT_EQ(st.wDay, 26);
    SYSTEMTIME secondSundayOfMarch = Fields(0, 3, 2, 2, 0);
    ticks = ConvertRelativeToYear(secondSundayOfMarch, 2024);
    FileTimeToSystemTime(reinterpret_cast<const FILETIME*>(&ticks), &st);
    EXPECT_EQ(st.wDay, 10);
}

TEST(TimeZones, RecordConversionsAndTheRepeatedHour)
{
    const TIME_ZONE_INFORMATION tzi = CentralEurope();
    struct Case
    {
        SYSTEMTIME utc;
        WORD localHour;
    };
    // Daylight time starts at 02:00 local standard time, which is 01:00 UTC, and ends at 03:00
    // local daylight time, also 01:00 UTC. So 00:30 and 01:30 UTC on 27 October both read 02:30
    // local.
    const Case cases[] = {
        {Fields(2024, 1, 15, 12, 0), 13},
        {Fields(2024, 7, 15, 12, 0), 14},
        {Fields(2024, 3, 31, 0, 59), 1}, // just before daylight time begins at 01:00 UTC
        {Fields(2024, 3, 31, 1, 0), 3},
        {Fields(2024, 10, 27, 0, 30), 2}, // the repeated hour, first time (daylight)
        {Fields(2024, 10, 27, 1, 30), 2}, // and again in standard time
    };
    for (const Case& c : cases)
    {
        SYSTEMTIME local{};
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&tzi, &c.utc, &local));
        EXPECT_EQ(local.wHour, c.localHour) << c.utc.wMonth << "/" << c.utc.wDay << " " << c.utc.wHour;
    }
    // Reading the repeated hour back gives the earlier, daylight instant.
    SYSTEMTIME repeated = Fields(2024, 10, 27, 2, 30), utc{};
    ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(&tzi, &repeated, &utc));
    // Taken as daylight time (UTC+2), 02:30 local gives 00:30 UTC.
    EXPECT_EQ(utc.wHour, 0);
    EXPECT_EQ(utc.wMinute, 30);
    SYSTEMTIME winter = Fields(2024, 1, 15, 13, 0);
    ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(&tzi, &winter, &utc));
    EXPECT_EQ(utc.wHour, 12);

    TIME_ZONE_INFORMATION fixed{};
    fixed.Bias = 300; // no daylight saving: StandardDate month 0
    SYSTEMTIME noon = Fields(2024, 7, 1, 12, 0);
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&fixed, &noon, &utc));
    // A Bias of 300 puts local time 5 hours behind UTC all year, so 12:00 becomes 07:00.
    EXPECT_EQ(utc.wHour, 7);
    SetLastError(0);
    EXPECT_FALSE(TzSpecificLocalTimeToSystemTime(&tzi, nullptr, &utc));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(TimeZones, InformationOfTheSystemZone)
{
    struct Case
    {
        const char* zone;
        LONG bias;
        WORD daylightMonth, daylightHour, daylightFirstDay, daylightLastDay;
        WORD standardMonth, standardHour, standardFirstDay, standardLastDay;
    };
    // The returned record holds actual change dates, so wDay is a day of the month. It is checked
    // against the week in which each Sunday falls: 25 to 31 for the last, 8 to 14 for the second,
    // 1 to 7 for the first.
    const Case cases[] = {
        {"Europe/Paris", -60, 3, 2, 25, 31, 10, 3, 25, 31},
        {"America/New_York", 300, 3, 2, 8, 14, 11, 2, 1, 7},
    };
    for (const Case& c : cases)
    {
        ScopedTZ zone(c.zone);
        TIME_ZONE_INFORMATION tzi{};
        const DWORD id = GetTimeZoneInformation(&tzi);
        ASSERT_TRUE(id == TIME_ZONE_ID_STANDARD || id == TIME_ZONE_ID_DAYLIGHT) << c.zone;
        EXPECT_EQ(tzi.Bias, c.bias) << c.zone;
        EXPECT_EQ(tzi.StandardBias, 0);
        EXPECT_EQ(tzi.DaylightBias, -60);
        EXPECT_EQ(tzi.DaylightDate.wMonth, c.daylightMonth) << c.zone;
        EXPECT_EQ(tzi.DaylightDate.wHour, c.daylightHour) << c.zone;
        EXPECT_EQ(tzi.DaylightDate.wDayOfWeek, 0) << c.zone;
        EXPECT_GE(tzi.DaylightDate.wDay, c.daylightFirstDay) << c.zone;
        EXPECT_LE(tzi.DaylightDate.wDay, c.daylightLastDay) << c.zone;
        EXPECT_EQ(tzi.StandardDate.wMonth, c.standardMonth) << c.zone;
        EXPECT_EQ(tzi.StandardDate.wHour, c.standardHour) << c.zone;
        EXPECT_EQ(tzi.StandardDate.wDayOfWeek, 0) << c.zone;
        EXPECT_GE(tzi.StandardDate.wDay, c.standardFirstDay) << c.zone;
        EXPECT_LE(tzi.StandardDate.wDay, c.standardLastDay) << c.zone;
        EXPECT_NE(tzi.StandardName[0], 0);
        EXPECT_NE(tzi.DaylightName[0], 0);

        // The record's own rules agree with the zone around both of its changes.
        for (const SYSTEMTIME& change : {tzi.DaylightDate, tzi.StandardDate})
        {
            // Bias is in minutes (600,000,000 ticks each) and is added to shift the change instant
            // toward UTC. Shifts of plus or minus 1 or 3 hours (36,000,000,000 ticks each) then
            // probe both sides of the change.
            const uint64_t at = ConvertRelativeToYear(change, change.wYear);
            for (int64_t hours : {-3, -1, 1, 3})
            {
                const uint64_t ticks =
                    uint64_t(int64_t(at) + hours * 36000000000ll + int64_t(tzi.Bias) * 600000000ll);
                SYSTEMTIME utc{}, viaRecord{}, viaZone{};
                FileTimeToSystemTime(reinterpret_cast<const FILETIME*>(&ticks), &utc);
                ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&tzi, &utc, &viaRecord));
                // A null record means the process zone, so both paths must give the same hour.
                ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &viaZone));
                EXPECT_EQ(viaRecord.wHour, viaZone.wHour)
                    << c.zone << " " << utc.wMonth << "/" << utc.wDay << " " << utc.wHour;
            }
        }
    }
}

TEST(Clocks, PerformanceCounterStandsStillWhilePaused)
{
    LARGE_INTEGER frequency{}, a{}, b{}, c{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_GT(frequency.QuadPart, 0);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
    // While the application is paused the counter stands still; after unpausing it continues from
    // the value it stopped at.
    CProcessUtilities::PauseApplication();
    QueryPerformanceCounter(&a);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QueryPerformanceCounter(&b);
    CProcessUtilities::UnpauseApplication();
    QueryPerformanceCounter(&c);
    EXPECT_EQ(a.QuadPart, b.QuadPart);
    EXPECT_GE(c.QuadPart, b.QuadPart);
    EXPECT_LT(c.QuadPart - b.QuadPart, frequency.QuadPart / 100); // no jump by the paused 20 ms
    const ULONGLONG ticks = GetTickCount64();
    // GetTickCount wraps the 64-bit count modulo 0xFFFFFFFF, as BrixWrapTickCount showed; the 50
    // ms tolerance covers the time between the two reads.
    EXPECT_NEAR(double(GetTickCount()), double(ticks % 0xFFFFFFFFull), 50.0);
}

// The texts come from the framework's date-time formatter in the user's locale (pinned here to en_US) and
// keep the fields as given: the zone's offset is neither added nor taken off twice.
TEST(DateText, FormatsInTheLocaleStylesAndRefusesShortBuffers)
{
    const ScopedTZ zone("Europe/Berlin");
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale oldLocale = icu::Locale::getDefault();
    // Pins ICU's default locale to en_US so that the expected strings are fixed; the old locale is
    // restored at the end.
    icu::Locale::setDefault(icu::Locale("en_US"), status);

    const SYSTEMTIME st = Fields(2024, 3, 5, 14, 7, 9);
    // A null buffer with size 0 returns the length needed, terminator included: "3/5/24" plus NUL
    // is 7.
    const int length = GetDateFormatA(0, DATE_SHORTDATE, &st, nullptr, nullptr, 0);
    ASSERT_GT(length, 4);
    std::string text(size_t(length), '\0');
    EXPECT_EQ(GetDateFormatA(0, DATE_SHORTDATE, &st, nullptr, text.data(), length), length);
    EXPECT_EQ(text, std::string("3/5/24") + '\0');
    char longDate[64] = {};
    // The return counts the terminator, which is why it equals sizeof the literal: 13 characters +
    // 1 = 14.
    EXPECT_EQ(GetDateFormatA(0, 0, &st, nullptr, longDate, 64), int(sizeof "March 5, 2024"));
    EXPECT_STREQ(longDate, "March 5, 2024");

    char small[4] = {'x', 'x', 'x', 'x'};
    SetLastError(0);
    // 7 units do not fit in 4, so the call fails.
    EXPECT_EQ(GetDateFormatA(0, DATE_SHORTDATE, &st, nullptr, small, 4), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));

    WCHAR wide[64] = {};
    std::string narrow(64, '\0');
    // The narrow text is used only in the failure message of the wide check.
    GetTimeFormatA(0, 0, &st, nullptr, narrow.data(), 64);
    const int wideLength = GetTimeFormatW(0, 0, &st, nullptr, wide, 64);
    EXPECT_EQ(wideLength, int(std::char_traits<char16_t>::length(wide)) + 1);
    // Only the first seven units are compared; the rest of the text is not pinned.
    EXPECT_EQ(std::u16string(wide).substr(0, 7), u"2:07:09") << narrow;
    // A wide buffer that holds the text fits even when the narrow form needs more bytes.
    WCHAR exact[64] = {};
    EXPECT_EQ(GetTimeFormatW(0, 0, &st, nullptr, exact, wideLength), wideLength);
    char shortTime[32] = {};
    EXPECT_GT(GetTimeFormatA(0, TIME_NOSECONDS, &st, nullptr, shortTime, 32), 0);
    EXPECT_EQ(std::string(shortTime).substr(0, 4), "2:07");
    // TIME_NOSECONDS drops the seconds, so ":09" must not appear.
    EXPECT_EQ(std::string(shortTime).find(":09"), std::string::npos);

    // A date in summer time keeps its fields too.
    const SYSTEMTIME summer = Fields(2024, 7, 1, 23, 30, 0);
    char summerDate[32] = {};
    GetDateFormatA(0, DATE_SHORTDATE, &summer, nullptr, summerDate, 32);
    // 23:30 in July is kept as 11:30 PM; adding the two-hour summer offset would have rolled the
    // date to 7/2.
    EXPECT_STREQ(summerDate, "7/1/24");
    char summerTime[32] = {};
    GetTimeFormatA(0, TIME_NOSECONDS, &summer, nullptr, summerTime, 32);
    EXPECT_EQ(std::string(summerTime).substr(0, 5), "11:30");

    icu::Locale::setDefault(oldLocale, status);
}

TEST(MultimediaTimers, PeriodicTimerFiresUntilKilled)
{
    NMainLoopThread mainLoop;
    // Static because the callback is a captureless lambda converted to a function pointer, so it
    // cannot capture locals.
    static std::atomic<int> sFired{0};
    sFired = 0;
    const MMRESULT id = timeSetEvent(
        5, 0, [](UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) { sFired.fetch_add(int(user)); }, 1,
        TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    while (sFired.load() < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(timeKillEvent(id), MMRESULT(TIMERR_NOERROR));
    // Flush lets the main loop finish pending work before the count is sampled; after that, 30 ms
    // must add no firings.
    mainLoop.Flush();
    const int fired = sFired.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(sFired.load(), fired);
    // A killed ID is no longer known, so a second kill reports MMSYSERR_INVALPARAM.
    EXPECT_EQ(timeKillEvent(id), MMRESULT(MMSYSERR_INVALPARAM));
}

TEST(MultimediaTimers, OneShotSetsAnEventOnceAndRunsAfterAPause)
{
    NMainLoopThread mainLoop;
    // An auto-reset event that starts unset, so each successful wait consumes one signal.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // With TIME_CALLBACK_EVENT_SET the callback argument carries the event handle, which the timer
    // sets. Without TIME_PERIODIC the timer fires once.
    const MMRESULT id =
        timeSetEvent(0, 0, reinterpret_cast<LPTIMECALLBACK>(event), 0, TIME_CALLBACK_EVENT_SET);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    mainLoop.Flush();
    EXPECT_EQ(timeKillEvent(id), MMRESULT(MMSYSERR_INVALPARAM)); // it removed itself

    CProcessUtilities::PauseApplication();
    const MMRESULT paused =
        timeSetEvent(0, 0, reinterpret_cast<LPTIMECALLBACK>(event), 0, TIME_CALLBACK_EVENT_SET);
    EXPECT_EQ(WaitForSingleObject(event, 50), DWORD(WAIT_TIMEOUT)); // skipped while paused
    CProcessUtilities::UnpauseApplication();
    EXPECT_EQ(WaitForSingleObject(event, 1500), WAIT_OBJECT_0); // within a second of the resume
    mainLoop.Flush();
    EXPECT_EQ(timeKillEvent(paused), MMRESULT(MMSYSERR_INVALPARAM));
    CloseHandle(event);
}
