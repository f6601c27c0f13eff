// Root motion of controlled animations: spans across loop wraps, clamped and skipped spans, direction,
// weights and the periodic-loop helix.
#include <math.h>

#include "GrannyAnimFixture.h"
#include "GrannyTestSupport.h"
#include "granny_control.h"
#include "granny_controlled_animation.h"
#include "granny_model_instance.h"
#include "granny_periodic_loop.h"
#include "granny_track_group.h"

namespace root_motion_tests
{

using granny::real32;

// The fixture's "walk" on one instance: the root moves x 0 -> 2 over its 1-second loop under a constant
// quarter turn about z.
struct RootMotionPlayer
{
    // fixture owns the model and the animation; Play creates instance and control, and the
    // destructor frees them.
    granny_test::AnimFixture fixture;
    granny::model_instance* instance = nullptr;
    granny::control* control = nullptr;

    void Play(granny::int32 flags, granny::int32 loopCount)
    {
        // The flags are set on the track group before the instance and the control are built.
        fixture.group.AccumulationFlags = flags;
        instance = granny::InstantiateModel(fixture.model);
        granny::controlled_animation_builder* builder =
            granny::BeginControlledAnimation(0.0f, fixture.animation);
        granny::SetTrackGroupTarget(*builder, 0, *instance);
        control = granny::EndControlledAnimation(builder);
        // Loop count 0 lets the clock wrap repeatedly, as the wrap cases show; 1 plays the loop
        // once.
        granny::SetControlLoopCount(*control, loopCount);
    }
    // Motion of the last `elapsed` seconds up to raw local clock `clock`.
    real32 Motion(real32 clock, real32 elapsed, real32* translation, real32* rotation, bool inverse = false)
    {
        granny::SetControlRawLocalClock(*control, clock);
        // The control's only binding is the one after the sentinel of its binding ring.
        granny::model_control_binding& binding = *granny::GetControlBindingSentinel(*control).ControlNext;
        real32 weight = 0.0f;
        // The outputs start at zero, so what the callback leaves in them is the motion of this
        // span alone.
        for (int j = 0; j < 3; ++j)
            translation[j] = rotation[j] = 0.0f;
        binding.Callbacks->AccumulateLoopTransform(binding, elapsed, weight, translation, rotation, inverse);
        return weight;
    }
    ~RootMotionPlayer()
    {
        granny::FreeControl(control);
        granny::FreeModelInstance(instance);
    }
};

using RootMotionTest = granny_test::RuntimeFixture;

TEST_F(RootMotionTest, SampledRootDeltasAcrossLoopWrapsAndEnds)
{
    struct Case
    {
        const char* Name;
        granny::int32 LoopCount;
        real32 Clock, Elapsed, Speed;
        bool Inverse;
        // Weight is the weight the callback should report, and X is the expected x translation.
        real32 Weight, X;
    } cases[] = {
        {"inside the loop", 0, 0.5f, 0.2f, 1.0f, false, 1.0f, 0.4f},
        {"across the wrap: sample plus one whole loop", 0, 1.1f, 0.2f, 1.0f, false, 1.0f, 0.4f},
        {"across two wraps", 0, 2.1f, 1.2f, 1.0f, false, 1.0f, 2.4f},
        {"inverse", 0, 0.5f, 0.2f, 1.0f, true, 1.0f, -0.4f},
        {"backwards", 0, 0.3f, 0.2f, -1.0f, false, 1.0f, -0.4f},
        {"past the end of a single play", 1, 1.1f, 0.2f, 1.0f, false, 1.0f, 0.2f},
        {"entirely past the end", 1, 1.5f, 0.2f, 1.0f, false, 0.0f, 0.0f},
        {"before the start", 1, -0.5f, 0.2f, 1.0f, false, 0.0f, 0.0f},
    };
    // The root moves 2 per second. 0.2 s inside the loop gives 0.4. 0.9 to 1.1 gives (0.2 - 1.8) +
    // 2 = 0.4. 0.9 to 2.1 adds two loops for 2.4. Inverse and backwards give -0.4. A single play
    // stops at 1.0, keeping 0.2 of the 0.9 to 1.1 span. Spans wholly after the end or before the
    // start weigh 0.
    for (const Case& c : cases)
    {
        RootMotionPlayer player;
        player.Play(granny::AccumulationIsVDA, c.LoopCount);
        granny::SetControlSpeed(*player.control, c.Speed);
        real32 translation[3], rotation[3];
        EXPECT_FLOAT_EQ(player.Motion(c.Clock, c.Elapsed, translation, rotation, c.Inverse), c.Weight)
            << c.Name;
        EXPECT_NEAR(translation[0], c.X, 1e-4f) << c.Name;
        EXPECT_NEAR(translation[1], 0.0f, 1e-4f) << c.Name;
        // The constant orientation gives no turn and no sideways motion in any case.
        EXPECT_NEAR(rotation[2], 0.0f, 1e-4f) << c.Name;
    }
    EXPECT_EQ(s_Live, 0);
}

TEST_F(RootMotionTest, TinyWeightsAndNoModeAddNothing)
{
    for (granny::int32 flags : {granny::int32(granny::AccumulationIsVDA), granny::int32(0)})
    {
        RootMotionPlayer player;
        player.Play(flags, 0);
        // Weight 0.0005 with VDA, and no accumulation mode at full weight, both report weight 0
        // and no motion.
        if (flags)
            granny::SetControlWeight(*player.control, 0.0005f);
        real32 translation[3], rotation[3];
        EXPECT_EQ(player.Motion(0.5f, 0.2f, translation, rotation), 0.0f);
        EXPECT_EQ(translation[0], 0.0f);
    }
}

TEST_F(RootMotionTest, LoopTranslationAndPeriodicLoop)
{
    RootMotionPlayer player;
    player.fixture.group.LoopTranslation[0] = 3.0f;
    // Extracted mode takes the motion from LoopTranslation: 3 per 1-second loop, times 0.2 s and
    // weight 0.5, gives 0.3.
    player.Play(granny::AccumulationExtracted, 0);
    granny::SetControlWeight(*player.control, 0.5f);
    real32 translation[3], rotation[3];
    EXPECT_FLOAT_EQ(player.Motion(0.5f, 0.2f, translation, rotation), 0.5f);
    EXPECT_NEAR(translation[0], 3.0f * 0.2f * 0.5f, 1e-5f);

    // After the leading 1.0 come a turn of pi/2 and a rise of 2 per loop, then BasisX, BasisY and
    // Axis.
    granny::periodic_loop loop = {1.0f, 3.14159265f / 2, 2.0f, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    player.fixture.group.PeriodicLoop = &loop;
    EXPECT_FLOAT_EQ(player.Motion(1.0f, 1.0f, translation, rotation, true), 0.5f);
    // Inverse, weight 0.5: -(Axis * dZ + BasisX * (cos - 1) + BasisY * sin) / 2.
    EXPECT_NEAR(translation[0], 0.5f, 1e-5f);
    // Over one whole loop cos - 1 = -1 and sin = 1, so Axis*2 + BasisX*(-1) + BasisY*1 = (-1, 1,
    // 2). Inverted and halved this is (0.5, -0.5, -1), with a turn of -pi/4 about z.
    EXPECT_NEAR(translation[1], -0.5f, 1e-5f);
    EXPECT_NEAR(translation[2], -1.0f, 1e-5f);
    EXPECT_NEAR(rotation[2], -3.14159265f / 4, 1e-5f);

    // No turning: straight along the axis.
    granny::periodic_loop straight = {5.0f, 0.0f, 2.0f, {1, 0, 0}, {0, 1, 0}, {0, 0.6f, 0.8f}};
    // With no turn, the vector at 1.5 is just Axis times 2 times 1.5, which is (0, 1.8, 2.4), and
    // the log has no z rotation.
    real32 vector[3], log[3];
    granny::ComputePeriodicLoopVector(straight, 1.5f, vector);
    granny::ComputePeriodicLoopLog(straight, 1.5f, log);
    EXPECT_FLOAT_EQ(vector[0], 0.0f);
    EXPECT_FLOAT_EQ(vector[1], 0.6f * 2.0f * 1.5f);
    EXPECT_FLOAT_EQ(vector[2], 0.8f * 2.0f * 1.5f);
    EXPECT_EQ(log[2], 0.0f);
}

} // namespace root_motion_tests
