// Root motion of a controlled animation.
#include "granny_root_motion.h"

#include <math.h>

#include "granny_control.h"
#include "granny_curve.h"
#include "granny_file_info.h"
#include "granny_math.h"
#include "granny_periodic_loop.h"
#include "granny_track_sampler.h"

namespace granny
{

namespace
{

// Controls whose effective weight is at or below this contribute no root motion.
const real32 RootMotionWeightEpsilon = 0.001f;
// Durations at or below this are skipped, which keeps WrapTime from dividing by a near-zero loop
// length.
const real32 RootMotionDurationEpsilon = 0.00001f;

// Whole loops before `time` and the time within its loop, clamped to the loop.
int32 WrapTime(real32& time, real32 duration)
{
    // k is floor(time / duration). For example, time 2.5 with duration 1 gives k = 2 and time 0.5.
    // Time -0.25 gives int32(-0.25) = 0, minus 1, so k = -1 and time 0.75. An exact negative
    // multiple such as -1.0 gives k = -2 and time 1.0, the end of the loop.
    real32 loops = time / duration;
    int32 k;
    // NaN is the only value not equal to itself, so a NaN ratio counts as zero loops.
    if (!(loops == loops))
        k = 0;
    else if (loops >= 2147483520.0f)
        k = 2147483647;
    else if (loops <= -2147483520.0f)
        k = -2147483647;
    else
        k = int32(loops) - (loops < 0.0f ? 1 : 0);
    time -= real32(k) * duration;
    // The clamp absorbs float rounding and saturated k, keeping time within [0, duration].
    time = time < 0.0f ? 0.0f : (time > duration ? duration : time);
    return k;
}

void SampleRoot(const animation* animation, const transform_track* sourceTrack, real32 time, real32 duration,
                real32* position, real32* orientation)
{
    sample_context context = {time, duration, 0, 0, 0};
    // Without an animation the frame index fields stay zero.
    if (animation)
        SetContextFrameIndex(context, time, animation->Duration, animation->TimeStep);
    SampleTrackPOLocal(context, sourceTrack, position, orientation);
}

} // namespace

void AccumulateControlledAnimationMotionVectors(controlled_animation* state, real32 startTime, real32 endTime,
                                                real32 duration, real32 weight, bool inverse,
                                                const bound_transform_track*,
                                                const transform_track* sourceTrack, real32& totalWeight,
                                                real32* translation, real32* rotation)
{
    if (!state || !state->Binding)
        return;
    // In variable-delta mode the root track is sampled at both ends of the span, and the two
    // samples are differenced.
    if (state->AccumulationMode == VariableDeltaAccumulation)
    {
        if (!sourceTrack)
            return;
        const animation* animation = state->Binding->ID.Animation;
        // Both times are wrapped into a single loop; the loop numbers are kept so whole loops can
        // be added back.
        int32 startLoop = WrapTime(startTime, duration), endLoop = WrapTime(endTime, duration);
        real32 p0[3], q0[4], p1[3], q1[4];
        SampleRoot(animation, sourceTrack, endTime, duration, p1, q1);
        SampleRoot(animation, sourceTrack, startTime, duration, p0, q0);
        real32 dP[3], dR[3];
        for (int32 j = 0; j < 3; ++j)
            dP[j] = p1[j] - p0[j];
        // The rotation delta is expressed as an angular velocity vector from the start orientation
        // to the end orientation.
        QuaternionDifferenceToAngularVelocity(dR, q0, q1);
        // Each loop boundary crossed adds one whole-loop delta. For example, start 0.8 and end 1.2
        // with duration 1 wrap to 0.8 in loop 0 and 0.2 in loop 1. The sampled delta p(0.2) -
        // p(0.8) then gains one loop's total.
        if (startLoop != endLoop)
        {
            real32 loopPosition[3], loopRotation[3];
            ComputeTotalDeltasFromBinding(state->Binding, loopPosition, loopRotation);
            real32 loops = real32(endLoop) - real32(startLoop);
            for (int32 j = 0; j < 3; ++j)
            {
                dP[j] += loopPosition[j] * loops;
                dR[j] += loopRotation[j] * loops;
            }
        }
        if (inverse)
            for (int32 j = 0; j < 3; ++j)
            {
                dP[j] = -dP[j];
                dR[j] = -dR[j];
            }
        // A non-identity orientation curve rotates both deltas by its first knot.
        if (!CurveIsIdentity(sourceTrack->OrientationCurve))
        {
            real32 first[4];
            CurveExtractKnotValue(sourceTrack->OrientationCurve, 0, first, CurveIdentityOrientation);
            NormalQuaternionTransform3(dP, first);
            NormalQuaternionTransform3(dR, first);
        }
        // The translation is then rotated by the conjugate of the start orientation, so it is
        // expressed relative to the root's orientation at the start time.
        real32 conjugate[4] = {-q0[0], -q0[1], -q0[2], q0[3]};
        NormalQuaternionTransform3(dP, conjugate);
        for (int32 j = 0; j < 3; ++j)
        {
            rotation[j] += weight * dR[j];
            translation[j] += weight * dP[j];
        }
    }
    else if (state->AccumulationMode == ConstantExtractionAccumulation)
    {
        // In constant-extraction mode the inverse flag is folded into the sign of the weight.
        real32 s = inverse ? -weight : weight;
        const track_group* group = GetTrackGroup(state->Binding);
        if (!group)
            return;
        real32 span = endTime - startTime;
        // A periodic loop supplies both a translation and a rotation for the span. Without one,
        // only translation accrues, as a linear share of LoopTranslation. For example, span 0.5 of
        // duration 2 adds a quarter of it.
        if (group->PeriodicLoop)
        {
            real32 vector[3], log[3];
            ComputePeriodicLoopVector(*group->PeriodicLoop, span, vector);
            ComputePeriodicLoopLog(*group->PeriodicLoop, span, log);
            for (int32 j = 0; j < 3; ++j)
            {
                translation[j] += s * vector[j];
                rotation[j] += s * log[j];
            }
        }
        else
            for (int32 j = 0; j < 3; ++j)
                translation[j] += group->LoopTranslation[j] * span * s / duration;
    }
    else
        return;
    // The weight is counted only when a mode actually added motion. Every early return leaves
    // totalWeight unchanged.
    totalWeight += weight;
}

void AnimationAccumulateLoopTransform(model_control_binding& binding, real32 secondsElapsed,
                                      real32& totalWeight, real32* translation, real32* rotation,
                                      bool inverse)
{
    controlled_animation* state = GetControlledAnimation(binding);
    if (!state || !state->Binding || !binding.Control || state->AccumulationMode == NoAccumulation)
        return;
    control& control = *binding.Control;
    // This is the control's effective weight, which is both the threshold test and the blend
    // factor.
    real32 weight = GetControlEffectiveWeight(control);
    if (weight <= RootMotionWeightEpsilon || state->Binding->TrackBindingCount < 1 ||
        !state->Binding->TrackBindings[0].SourceTrack)
        return;
    real32 duration = GetControlLocalDuration(control);
    if (duration <= RootMotionDurationEpsilon)
        return;
    real32 clock = GetControlRawLocalClock(control);
    // The previous clock is reconstructed from speed and elapsed time. Negative speed, or a clock
    // that ran backwards, makes previous greater than clock.
    real32 previous = clock - control.Speed * secondsElapsed;
    real32 low = clock < previous ? clock : previous;
    real32 high = clock < previous ? previous : clock;
    bool backwards = clock < previous;
    int32 underflowLoop, overflowLoop;
    GetControlLoopState(control, underflowLoop, overflowLoop);
    // Without underflow looping, a span lying wholly before 0 adds nothing, and any other span is
    // clipped at 0.
    if (!underflowLoop)
    {
        if (high < 0.0f)
            return;
        low = low > 0.0f ? low : 0.0f;
    }
    // Without overflow looping, a span lying wholly past the duration adds nothing, and any other
    // span is clipped at the duration.
    if (!overflowLoop)
    {
        if (low > duration)
            return;
        high = high < duration ? high : duration;
    }
    // Track binding 0 is the root; the checks above ensure it exists and has a source track.
    const bound_transform_track& root = state->Binding->TrackBindings[0];
    // The motion is always measured from low to high, so backwards play flips the sign. Backwards
    // play together with an inverse request cancel out. For example, clock 0.2 with previous 0.6
    // samples 0.2 to 0.6 and negates the result.
    AccumulateControlledAnimationMotionVectors(state, low, high, duration, weight, inverse != backwards,
                                               &root, root.SourceTrack, totalWeight, translation, rotation);
}

} // namespace granny
