/*
 * Checks that GetTime counts seconds from the 2001 reference named by the test, that HasReached
 * compares a time with now, and that the uptime and tick clocks advance at a nanosecond tick rate.
 */
#include "NTimeUtilities.h"

#include <gtest/gtest.h>

#include <ctime>

TEST(NTimeUtilities, AbsoluteTimeCountsFrom2001)
{
    // Shifts time() from its 1970 base to the 2001 base; two seconds of tolerance absorb the gap
    // between the two reads.
    const double expected = double(std::time(nullptr)) - 978307200.0;
    EXPECT_NEAR(NTimeUtilities::GetTime(), expected, 2.0);
    EXPECT_TRUE(NTimeUtilities::HasReached(NTimeUtilities::GetTime() - 1.0));
    EXPECT_FALSE(NTimeUtilities::HasReached(NTimeUtilities::GetTime() + 60.0));
}

TEST(NTimeUtilities, ClocksAdvance)
{
    const double up = NTimeUtilities::GetUpTime();
    const uint64_t ticks = NTimeUtilities::GetClockTime();
    EXPECT_GT(up, 0.0);
    EXPECT_EQ(NTimeUtilities::GetClockFrequency(), 1000000000u);

    timespec pause{0, 2000000};
    nanosleep(&pause, nullptr);
    // At 10^9 ticks per second, a 2 ms sleep is at least 2,000,000 ticks, and 1,500,000,000 ticks
    // are 1.5 seconds.
    EXPECT_GE(NTimeUtilities::GetClockTime() - ticks, 2000000u);
    EXPECT_GT(NTimeUtilities::GetUpTime(), up);
    EXPECT_DOUBLE_EQ(NTimeUtilities::ClockToSeconds(1500000000u), 1.5);
}
