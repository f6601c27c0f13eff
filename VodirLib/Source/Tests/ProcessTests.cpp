/*
 * Tests the process shutdown path: terminators added with AddTerminator run oldest first when
 * Terminate is called, and then the process ends through an exit function. The fixture replaces
 * that exit function with one that throws ProcessEnded, so a test survives Terminate and can read
 * the status and fast flag; TearDown removes it and resets the shared process object. The death
 * tests clear the replacement inside the child to see the real exit. The last test checks which
 * activity flags the held-activity and background-task counters count.
 */
#include "Application/CVodirProcess.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace process_tests
{
// Carries what Terminate handed to the exit function, thrown out of the replacement so the test
// can inspect it.
struct ProcessEnded
{
    int status;
    bool fast;
};

class Process : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CVodirProcess::Get()->ResetForTesting();
        // Throwing instead of returning stops Terminate at the point where the process would end,
        // and unwinds back into the test.
        CVodirProcess::SetExitFunctionForTesting([](int status, bool fast) { throw ProcessEnded{status, fast}; });
    }
    void TearDown() override
    {
        CVodirProcess::SetExitFunctionForTesting(nullptr);
        CVodirProcess::Get()->ResetForTesting();
    }

    // Returns the caught status and mode; {-1, false} means Terminate came back without calling
    // the exit function.
    static ProcessEnded Terminate(int status)
    {
        try
        {
            CVodirProcess::Get()->Terminate(status);
        }
        catch (const ProcessEnded& ended)
        {
            return ended;
        }
        return ProcessEnded{-1, false};
    }
};

TEST_F(Process, TerminatorsRunOldestFirstThenTheProcessEnds)
{
    CVodirProcess* process = CVodirProcess::Get();
    std::vector<char> order;
    const uint64_t a = process->AddTerminator([&order] { order.push_back('A'); });
    const uint64_t b = process->AddTerminator([&order] { order.push_back('B'); });
    process->AddTerminator([&order] { order.push_back('C'); });
    // After ResetForTesting the IDs start at 1 and count up with each added terminator.
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    ProcessEnded ended = Terminate(3);
    EXPECT_EQ(order, (std::vector<char>{'A', 'B', 'C'}));
    EXPECT_EQ(ended.status, 3);
    EXPECT_FALSE(ended.fast);

    // The terminator list survives the first Terminate, because the exit threw, so B and C are
    // still there to run again.
    order.clear();
    process->RemoveTerminator(a);
    // An ID that was never handed out (99) is ignored rather than failing.
    process->RemoveTerminator(99);
    process->SetTerminateMode(kTerminateFast);
    EXPECT_TRUE(process->IsFastTerminate());
    ended = Terminate(0);
    EXPECT_EQ(order, (std::vector<char>{'B', 'C'}));
    EXPECT_TRUE(ended.fast);

    process->SetTerminateMode(KTerminateMode(7));
    EXPECT_FALSE(process->IsFastTerminate()) << "any mode other than 0 is normal";
}

TEST_F(Process, EmptyTerminatorRaisesBadFunctionCall)
{
    // A default-constructed Terminator is empty, so calling it throws std::bad_function_call,
    // which escapes Terminate before the exit function runs.
    CVodirProcess::Get()->AddTerminator(CVodirProcess::Terminator());
    EXPECT_THROW(CVodirProcess::Get()->Terminate(0), std::bad_function_call);
}

TEST_F(Process, TerminatorCallingTerminateAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style reruns the test in the child, and SetUp installs the throwing exit
    // again, so the child clears it; a terminator that calls Terminate again must then end the
    // process abnormally, with any output accepted.
    EXPECT_DEATH(
        {
            CVodirProcess::SetExitFunctionForTesting(nullptr);
            CVodirProcess::Get()->AddTerminator([] { CVodirProcess::Get()->Terminate(1); });
            CVodirProcess::Get()->Terminate(0);
        },
        "");
}

TEST_F(Process, FastModeEndsWithoutStaticDestructors)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A static destructor that writes to standard error shows whether destructors ran.
    EXPECT_EXIT(
        {
            CVodirProcess::SetExitFunctionForTesting(nullptr);
            static struct Witness
            {
                ~Witness() { fprintf(stderr, "static destructor ran\n"); }
            } witness;
            (void)witness;
            CVodirProcess::Get()->SetTerminateMode(kTerminateFast);
            CVodirProcess::Get()->Terminate(5);
        },
        ::testing::ExitedWithCode(5), "^$");
    // Without fast mode the exit with status 6 runs static destructors, so the witness text must
    // appear, while the fast run above must leave standard error empty.
    EXPECT_EXIT(
        {
            CVodirProcess::SetExitFunctionForTesting(nullptr);
            static struct Witness
            {
                ~Witness() { fprintf(stderr, "static destructor ran\n"); }
            } witness;
            (void)witness;
            CVodirProcess::Get()->Terminate(6);
        },
        ::testing::ExitedWithCode(6), "static destructor ran");
}

TEST(Activity, FlagsChooseWhatIsHeld)
{
    // Counts are read first and only their change is checked, since other code may already hold
    // activities.
    const uint32_t activities = CVodirProcess::GetHeldActivityCount();
    const uint32_t tasks = CVodirProcess::GetHeldBackgroundTaskCount();
    {
        // An empty reason is replaced by the default reason "CVodirProcess".
        StVodirActivity sleep(kActivityIdleSystemSleep, "");
        ASSERT_NE(sleep.GetHandle(), nullptr);
        EXPECT_EQ(sleep.GetHandle()->activityOptions, uint32_t(kActivityIdleSystemSleep));
        EXPECT_EQ(sleep.GetHandle()->reason, "CVodirProcess");
        EXPECT_FALSE(sleep.GetHandle()->backgroundTask);
        StVodirActivity task(kActivityBackgroundTask, "login");
        // Flags of 0 still give a handle but move neither counter; the sleep flag counts as an
        // activity and the task flag as a background task.
        StVodirActivity nothing(0, "idle");
        EXPECT_EQ(nothing.GetHandle()->activityOptions, 0u);
        EXPECT_EQ(CVodirProcess::GetHeldActivityCount(), activities + 1);
        EXPECT_EQ(CVodirProcess::GetHeldBackgroundTaskCount(), tasks + 1);
    }
    EXPECT_EQ(CVodirProcess::GetHeldActivityCount(), activities);
    EXPECT_EQ(CVodirProcess::GetHeldBackgroundTaskCount(), tasks);
    // FinishActivity must accept a null handle without effect.
    CVodirProcess::Get()->FinishActivity(nullptr);
}
} // namespace process_tests
