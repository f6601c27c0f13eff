/*
 * Tests NDate and NTimeZone: times are seconds from 2001-01-01 UTC, turned into and out of
 * Gregorian fields in UTC, in named zones or in the zone TZ selects. NDateZone saves TZ before
 * each test and restores it afterwards, since SetZone changes the whole process environment. The
 * cases cover normalising fields, daylight-time changes, offsets, day and week numbers, pattern
 * formatting and comparison.
 */
#include "NDate.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace
{
// Sets TZ for one test and restores it afterwards.
class NDateZone : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        mHadTZ = tz != nullptr;
        if (mHadTZ)
            mOldTZ = tz;
    }
    void TearDown() override
    {
        if (mHadTZ)
            setenv("TZ", mOldTZ.c_str(), 1);
        else
            unsetenv("TZ");
    }
    static void SetZone(const char* zone) { setenv("TZ", zone, 1); }

    bool mHadTZ = false;
    std::string mOldTZ;
};

// 2024-10-27 01:00 UTC, when Paris returns to standard time.
constexpr NTime kParisEnd2024 = 751683600.0;
} // namespace

TEST(NDate, ReferenceDateAndFractionsInUTC)
{
    EXPECT_EQ(NDate(0.0).GetDate(kNTimeZoneUTC), (NGregorianDate{2001, 1, 1, 0, 0, 0.0}));
    // A negative time reaches back before 2001 with the fraction kept in the seconds.
    EXPECT_EQ(NDate(-0.5).GetDate(kNTimeZoneUTC), (NGregorianDate{2000, 12, 31, 23, 59, 59.5}));
    NDate date(NGregorianDate{2024, 10, 27, 1, 0, 0.25}, kNTimeZoneUTC);
    EXPECT_DOUBLE_EQ(date.GetTime(), kParisEnd2024 + 0.25);
    EXPECT_EQ(date.GetDayOfWeek(kNTimeZoneUTC), 7);       // a Sunday
    // Days of the week run from 1 for Monday to 7 for Sunday.
    EXPECT_EQ(NDate(0.0).GetDayOfWeek(kNTimeZoneUTC), 1); // 2001-01-01 was a Monday
    EXPECT_EQ(date.GetDayOfYear(kNTimeZoneUTC), 301);
    // 2021-01-03 is a Sunday in the last ISO week of 2020, so its week number is 53, not 1.
    EXPECT_EQ(NDate(NGregorianDate{2021, 1, 3}, kNTimeZoneUTC).GetWeekOfYear(kNTimeZoneUTC), 53); // ISO weeks
}

TEST(NDate, OutOfRangeFieldsAreNormalised)
{
    struct Case
    {
        NGregorianDate in, out;
    };
    // Each field out of range carries into the next larger one: month 13 becomes January of the
    // next year, day 0 the last day of the month before (29 in leap 2024), hour 24 the next
    // midnight, and negative minutes or seconds borrow backwards.
    const Case cases[] = {
        {{2024, 13, 1, 0, 0, 0}, {2025, 1, 1, 0, 0, 0}},
        {{2024, 3, 0, 0, 0, 0}, {2024, 2, 29, 0, 0, 0}},
        {{2023, 12, 31, 24, 0, 0}, {2024, 1, 1, 0, 0, 0}},
        {{2024, 1, 1, 0, -1, 0}, {2023, 12, 31, 23, 59, 0}},
        {{2024, 1, 1, 0, 0, 90.5}, {2024, 1, 1, 0, 1, 30.5}},
        {{2024, 1, 1, 0, 0, -0.5}, {2023, 12, 31, 23, 59, 59.5}},
        // Seconds far beyond 32 bits carry into the larger fields instead of wrapping.
        {{2001, 1, 1, 0, 0, 4294967296.0}, {2137, 2, 7, 6, 28, 16}},
        {{2001, 1, 1, 0, 0, 86400.0 * 36525}, {2101, 1, 2, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NDate(c.in, kNTimeZoneUTC).GetDate(kNTimeZoneUTC), c.out) << c.in.month << "/" << c.in.day;
    // A second that is not a number leaves the date as it was.
    NDate date(5.0);
    date.SetDate(NGregorianDate{2024, 1, 1, 0, 0, std::nan("")}, kNTimeZoneUTC);
    EXPECT_EQ(date.GetTime(), 5.0);
}

TEST_F(NDateZone, LastSundayOfOctoberRoundTripsInParis)
{
    SetZone("Europe/Paris");
    EXPECT_EQ(NTimeZone::GetIdentifier(), "Europe/Paris");
    for (NGregorianDate day : {NGregorianDate{2024, 10, 27}, NGregorianDate{2025, 10, 26}})
    {
        for (int32_t hour = 0; hour < 24; hour++)
        {
            NGregorianDate fields = day;
            fields.hour = hour;
            fields.minute = 30;
            fields.second = 15.5;
            NDate date(fields, kNTimeZoneDefault);
            // Every hour, the 02:xx hour that occurs twice among them, must give back the same
            // fields.
            EXPECT_EQ(date.GetDate(), fields) << hour;
            EXPECT_EQ(date.GetDayOfWeek(), 7);
        }
    }
    // The repeated hour gives the earlier, daylight-time moment.
    EXPECT_DOUBLE_EQ(NDate(NGregorianDate{2024, 10, 27, 2, 30, 0}, kNTimeZoneDefault).GetTime(),
                     kParisEnd2024 - 1800.0);
    // 00:59:59 and 01:00:00 UTC straddle the change: 02:59:59 CEST, then 02:00:00 CET.
    EXPECT_EQ(NDate(kParisEnd2024 - 1).GetDate(), (NGregorianDate{2024, 10, 27, 2, 59, 59}));
    EXPECT_EQ(NDate(kParisEnd2024).GetDate(), (NGregorianDate{2024, 10, 27, 2, 0, 0}));
}

TEST_F(NDateZone, OffsetsAndTransitionsFollowTZ)
{
    SetZone("Europe/Paris");
    // Both dates are midnight UTC, so they stay fixed while TZ changes below.
    NDate summer(NGregorianDate{2024, 6, 1}, kNTimeZoneUTC);
    NDate winter(NGregorianDate{2024, 12, 1}, kNTimeZoneUTC);
    EXPECT_EQ(NTimeZone::GetStandardOffset(kNTimeZoneDefault, summer), 3600.0);
    EXPECT_EQ(NTimeZone::GetDaylightOffset(kNTimeZoneDefault, summer), 3600.0);
    // The total offset is the standard hour plus the daylight hour: 3600 + 3600 = 7200 seconds.
    EXPECT_EQ(NTimeZone::GetOffset(kNTimeZoneDefault, summer), 7200.0);
    EXPECT_TRUE(NTimeZone::IsDaylightTime(kNTimeZoneDefault, summer));
    EXPECT_FALSE(NTimeZone::IsDaylightTime(kNTimeZoneDefault, winter));

    auto next = NTimeZone::GetNextTransition(kNTimeZoneDefault, summer);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->GetTime(), kParisEnd2024);
    auto after = NTimeZone::GetNextTransition(kNTimeZoneDefault, *next);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->GetDate(kNTimeZoneUTC), (NGregorianDate{2025, 3, 30, 1, 0, 0}));
    // UTC has no transitions, so there is no next one.
    EXPECT_FALSE(NTimeZone::GetNextTransition(kNTimeZoneUTC, summer).has_value());
    EXPECT_FALSE(NTimeZone::GetShortName(false).IsEmpty());
    EXPECT_FALSE(NTimeZone::GetShortName(true).IsEmpty());

    // Changing TZ takes effect at once.
    SetZone("America/New_York");
    EXPECT_EQ(NTimeZone::GetStandardOffset(kNTimeZoneDefault, winter), -18000.0);
    // New York is 18000 seconds, five hours, behind UTC in winter, so midnight UTC on 1 December
    // reads as 19:00 on 30 November.
    EXPECT_EQ(winter.GetDate(), (NGregorianDate{2024, 11, 30, 19, 0, 0}));
    EXPECT_EQ(NTimeZone::GetNextTransition(kNTimeZoneDefault, summer)->GetDate(),
              (NGregorianDate{2024, 11, 3, 1, 0, 0}));
    // Explicit zones do not depend on TZ.
    EXPECT_EQ(winter.GetDate("Asia/Tokyo"), (NGregorianDate{2024, 12, 1, 9, 0, 0}));
}

TEST(NDate, UnknownZonesAnswerAsUTC)
{
    EXPECT_FALSE(NTimeZone::IsValid("Not/AZone"));
    EXPECT_TRUE(NTimeZone::IsValid("Europe/Paris"));
    EXPECT_TRUE(NTimeZone::IsValid(kNTimeZoneUTC));
    EXPECT_EQ(NDate(0.0).GetDate("Not/AZone"), NDate(0.0).GetDate(kNTimeZoneUTC));
}

TEST(NDate, StringsFromPatterns)
{
    NDate date(NGregorianDate{2024, 1, 2, 3, 4, 5.678}, kNTimeZoneUTC);
    const std::pair<const char*, const char*> cases[] = {
        {"yyyyMMddTHHmmss", "20240102T030405"},
        {"yyyy-MM-dd HH:mm:ss.SSS", "2024-01-02 03:04:05.678"},
        {"'at' H 'o''clock'", "at 3 o'clock"},
    };
    for (auto [pattern, text] : cases)
        EXPECT_EQ(date.GetString(pattern, kNTimeZoneUTC), text) << pattern;
    // Tokyo is nine hours ahead, so 03:04 UTC formats as 12:04.
    EXPECT_EQ(date.GetString("HH:mm", "Asia/Tokyo"), "12:04");
}

TEST(NDate, ComparisonAndArithmetic)
{
    NDate a(10.0), b(11.5);
    EXPECT_EQ(a.Compare(b), -1);
    EXPECT_EQ(b.Compare(a), 1);
    EXPECT_EQ(a.Compare(NDate(10.0)), 0);
    EXPECT_EQ(b - a, 1.5);
    // Subtracting two dates gives an interval in seconds, and adding an interval moves a date by
    // it.
    EXPECT_EQ((a + 1.5), b);
    // "Now" is after 2020 and moves forward.
    NDate now;
    EXPECT_GT(now.GetTime(), 600000000.0);
    EXPECT_GE(NDate().GetTime(), now.GetTime());
}
