// Control clocks, loops and speed.
#include <math.h>

#include "GrannyTestSupport.h"
#include "granny_control.h"

namespace control_tests
{

using ControlTest = granny_test::RuntimeFixture;

TEST_F(ControlTest, LocalClockWrapsWhileLoopsRemain)
{
    // Each case sets speed, loop count, starting loop index and raw local clock, then advances a
    // 1-second control to the advance time. It lists the expected raw clock, loop index, clamped
    // clock and loop state. In the last case, speed 2 for 0.7 gives 1.4, which is one whole loop,
    // so index 1 and local 0.4. In the second case, 2.5 stops in the last loop at index 1, with
    // raw 1.5 clamped to 1.
    struct
    {
        float speed;
        int loopCount, startIndex;
        float startLocal, advance;
        float local;
        int index;
        float clamped;
        int underflow, overflow;
    } cases[] = {
        {1, 0, 0, 0.0f, 2.5f, 0.5f, 2, 0.5f, 1, 1},   // endless
        {1, 2, 0, 0.0f, 2.5f, 1.5f, 1, 1.0f, 1, 0},   // last loop runs past the end
        {-1, 0, 1, 0.25f, 0.5f, 0.75f, 0, 0.75f, 1, 1}, // backwards into the previous loop
        {-1, 1, 0, 0.25f, 0.5f, -0.25f, 0, 0.0f, 0, 0}, // first loop runs before the start
        {2, 3, 0, 0.0f, 0.7f, 0.4f, 1, 0.4f, 1, 1},
    };
    for (const auto& c : cases)
    {
        // The control starts at clock 0 with a duration of 1.
        granny::control* control = granny::CreateControl(0.0f, 1.0f);
        ASSERT_NE(control, nullptr);
        granny::SetControlSpeed(*control, c.speed);
        granny::SetControlLoopCount(*control, c.loopCount);
        // LoopIndex is written directly before the raw local clock is set, so the backwards cases
        // can start inside loop 1.
        control->LoopIndex = c.startIndex;
        granny::SetControlRawLocalClock(*control, c.startLocal);
        granny::SetControlClock(*control, c.advance);
        EXPECT_NEAR(granny::GetControlRawLocalClock(*control), c.local, 1e-5f) << c.speed << " " << c.loopCount;
        EXPECT_EQ(control->LoopIndex, c.index);
        EXPECT_NEAR(granny::GetControlClampedLocalClock(*control), c.clamped, 1e-5f);
        int u = -1, o = -1;
        granny::GetControlLoopState(*control, u, o);
        EXPECT_EQ(u, c.underflow);
        EXPECT_EQ(o, c.overflow);
        // Forced clamping reports no neighbouring loops.
        granny::SetControlForceClampedLooping(*control, true);
        granny::GetControlLoopState(*control, u, o);
        EXPECT_EQ(u + o, 0);
        granny::FreeControl(control);
    }
}

TEST_F(ControlTest, ZeroDurationLeavesTheClockInsteadOfDividing)
{
    // Duration 0 with endless looping: the raw clock reaches 3 without wrapping, the loop index
    // stays 0 and the clamped clock is 0.
    granny::control* control = granny::CreateControl(0.0f, 0.0f);
    granny::SetControlLoopCount(*control, 0);
    granny::SetControlClock(*control, 3.0f);
    EXPECT_EQ(granny::GetControlRawLocalClock(*control), 3.0f);
    EXPECT_EQ(control->LoopIndex, 0);
    EXPECT_EQ(granny::GetControlClampedLocalClock(*control), 0.0f);
    granny::FreeControl(control);
}

TEST_F(ControlTest, SpeedChangesRescaleOnlyFlaggedClocks)
{
    // At clock 10 and speed 1, completion at 14 is 4 ahead. At speed 2 that distance becomes 2,
    // giving 12. Only the completion clock is flagged for recentring.
    granny::control* control = granny::CreateControl(10.0f, 1.0f);
    control->CompletionClock = 14.0f;
    control->EaseInStartClock = 12.0f;
    control->EaseInEndClock = 16.0f;
    control->Flags |= granny::ControlRecenterCompletion;
    granny::SetControlSpeed(*control, 2.0f);
    EXPECT_FLOAT_EQ(control->CompletionClock, 12.0f);
    EXPECT_FLOAT_EQ(control->EaseInStartClock, 12.0f); // no ease flags
    EXPECT_FLOAT_EQ(granny::GetControlSpeed(*control), 2.0f);
    EXPECT_EQ(CountOf(granny::WarningLogMessage), 0);

    // Speed 0 cannot divide: the distance is kept times the old speed, with a warning per clock.
    control->Flags |= granny::ControlRecenterEase | granny::ControlEaseIn;
    // With the old speed now 2, completion at 12 is 2 ahead, and 2 times 2 gives 14. Ease-in end
    // at 16 is 6 ahead, and 6 times 2 gives 22. Completion, ease-in start and ease-in end each log
    // a warning, three in all.
    granny::SetControlSpeed(*control, 0.0f);
    EXPECT_FLOAT_EQ(control->CompletionClock, 14.0f);
    EXPECT_FLOAT_EQ(control->EaseInEndClock, 22.0f);
    EXPECT_EQ(CountOf(granny::WarningLogMessage), 3);
    EXPECT_TRUE(Logged("Control speed of 0, cannot properly recompute local clock!"));
    EXPECT_EQ(granny::GetControlSpeed(*control), 0.0f);
    granny::FreeControl(control);
}

} // namespace control_tests
