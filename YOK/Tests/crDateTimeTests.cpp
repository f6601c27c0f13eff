/*
 * Checks DateTime's ordering, its round trip through SYSTEMTIME, and the text
 * GetDateTimeTranslated builds, including fields that fall outside its month and year tables.
 */
#include "crDateTime.h"

#include <gtest/gtest.h>

namespace crDateTimeTests
{

// SYSTEMTIME's field order is year, month, day of week, day, hour, minute, second, milliseconds,
// so dow goes third; it defaults to 0.
YOK::DateTime Make(int y, int mo, int d, int h, int mi, int s, int ms = 0, int dow = 0)
{
    SYSTEMTIME t = {WORD(y), WORD(mo), WORD(dow), WORD(d), WORD(h), WORD(mi), WORD(s), WORD(ms)};
    return YOK::DateTime(t);
}

TEST(DateTime, OrderIgnoresTheDayOfWeek)
{
    EXPECT_TRUE(Make(2009, 12, 31, 23, 59, 59, 999) < Make(2010, 1, 1, 0, 0, 0));
    EXPECT_FALSE(Make(2010, 1, 1, 0, 0, 0) < Make(2009, 12, 31, 23, 59, 59, 999));
    EXPECT_FALSE(Make(2010, 1, 1, 0, 0, 0, 0, 3) < Make(2010, 1, 1, 0, 0, 0, 0, 5));
    EXPECT_FALSE(Make(2010, 1, 1, 0, 0, 0, 0, 5) < Make(2010, 1, 1, 0, 0, 0, 0, 3));
    SYSTEMTIME back = {};
    Make(2010, 3, 3, 14, 5, 9, 7, 3).ToSystemTime(back);
    EXPECT_EQ(back.wYear, 2010);
    EXPECT_EQ(back.wDayOfWeek, 3);
    EXPECT_EQ(back.wMilliseconds, 7);
    // Now reads the clock, so only a lower bound on the year can be checked.
    EXPECT_GE(YOK::DateTime(YOK::DateTime::Now).year, 2024);
}

TEST(DateTime, TextUsesTheTablesAndPlainDigitsOutsideThem)
{
    // Hours are printed in 24-hour form: 11 gets am, while 12, 14 and 24 get pm.
    struct Case
    {
        YOK::DateTime time;
        const char* text;
    } cases[] = {
        {Make(2010, 3, 3, 14, 5, 9), "03-Mar-2010 14:05:09 pm"},
        {Make(2000, 12, 31, 11, 0, 0), "31-Dec-2000 11:00:00 am"},
        {Make(2040, 1, 1, 12, 0, 0), "01-Jan-2040 12:00:00 pm"},
        // Outside the tables: plain numbers, no reads past them.
        {Make(1999, 0, 0, 0, 0, 0), "00-00-1999 00:00:00 am"},
        {Make(2041, 13, 32, 24, 61, 61), "32-13-2041 24:61:61 pm"},
        {Make(65535, 65535, 65535, 65535, 0, 0), "65535-65535-65535 65535:00:00 pm"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.time.GetDateTimeTranslated(), c.text);
}

} // namespace crDateTimeTests
