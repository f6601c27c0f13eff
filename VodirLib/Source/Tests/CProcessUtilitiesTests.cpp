/*
 * Tests the application pause bookkeeping in CProcessUtilities: paused time measured against the
 * performance counter, and the blocking start and end callbacks. StartCallback and EndCallback log
 * into gCalls, with 1 for a start, 2 for an end with true and 3 for an end with false.
 * PauseFixture installs them before each test, then unpauses and removes them afterwards, so a
 * failed test leaves no pause or callback behind.
 */
#include "System/CProcessUtilities.h"

#include <NTimeUtilities.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<int> gCalls;

bool StartCallback()
{
    gCalls.push_back(1);
    return true;
}

void EndCallback(bool resumed)
{
    gCalls.push_back(resumed ? 2 : 3);
}

struct PauseFixture : ::testing::Test
{
    void SetUp() override
    {
        gCalls.clear();
        CProcessUtilities::SetBlockOnPauseStartAndEndEventCallbacks(StartCallback, EndCallback);
    }
    void TearDown() override
    {
        CProcessUtilities::UnpauseApplication();
        CProcessUtilities::SetBlockOnPauseStartAndEndEventCallbacks(nullptr, nullptr);
    }
};
} // namespace

TEST_F(PauseFixture, PausedTimeAccumulatesOnlyWhilePaused)
{
    const uint64_t before = CProcessUtilities::GetPauseTotalTimeFromPerformanceCounter(0);
    CProcessUtilities::PauseApplication();
    EXPECT_TRUE(CProcessUtilities::IsApplicationPaused());
    const uint64_t start = NTimeUtilities::GetClockTime();
    const uint64_t later = start + NTimeUtilities::GetClockFrequency();
    // A reading a second later counts a second more of pause: counter minus pause total stands still.
    EXPECT_EQ(later - CProcessUtilities::GetPauseTotalTimeFromPerformanceCounter(later),
              start - CProcessUtilities::GetPauseTotalTimeFromPerformanceCounter(start));

    // The second pause is not counted again; the single unpause ends it and runs the end callback
    // with true.
    CProcessUtilities::PauseApplication(); // already paused: no second start callback
    CProcessUtilities::UnpauseApplication();
    EXPECT_FALSE(CProcessUtilities::IsApplicationPaused());
    const uint64_t total = CProcessUtilities::GetPauseTotalTimeFromPerformanceCounter(0);
    EXPECT_GT(total, before);
    EXPECT_EQ(CProcessUtilities::GetPauseTotalTimeFromPerformanceCounter(later),
              total); // frozen once resumed
    EXPECT_EQ(gCalls, (std::vector<int>{1, 2}));
}

TEST_F(PauseFixture, SuppressorHoldsOffTheBlockingCallbacks)
{
    {
        CProcessUtilities::ApplicationPauseSuppressor suppressor;
        CProcessUtilities::PauseApplication();
        EXPECT_TRUE(CProcessUtilities::IsApplicationPaused());
        EXPECT_TRUE(gCalls.empty());
    }
    // The last suppressor leaving during a pause starts the blocking callback then.
    EXPECT_EQ(gCalls, (std::vector<int>{1}));
    {
        // Once this suppressor has gone, the unpause brings the log to 1, 2, 1, 2: another start
        // and end for the rest of the pause.
        CProcessUtilities::ApplicationPauseSuppressor suppressor; // releases the held threads
        EXPECT_EQ(gCalls, (std::vector<int>{1, 2}));
    }
    CProcessUtilities::UnpauseApplication();
    EXPECT_EQ(gCalls, (std::vector<int>{1, 2, 1, 2}));
}
