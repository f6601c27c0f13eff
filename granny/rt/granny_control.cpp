/*
 * Keeps the playback state of one animation control: a global clock, a local clock derived from it
 * through speed and looping, a weight, and optional ease-in and ease-out curves. The control also
 * heads a ring of model bindings through a sentinel it contains. Setting the global clock only
 * records a pending delta; the local clock is brought up to date when it is read, and that step
 * also advances the loop index. The effective weight is the weight times the ease curve at the
 * current clock. A weight change across zero relinks every binding on its model.
 */
#include "granny_control.h"

#include <math.h>

#include "granny_fixed_allocator.h"
#include "granny_log.h"

namespace granny
{

namespace
{
// Controls come from a fixed-size block allocator sized to one control.
fixed_allocator Allocator = {int32(sizeof(control)), 0, {}};

// The single binding of a control, or null when it has none or several.
model_control_binding* SingleBinding(const control& control)
{
    // The ring is circular through the sentinel: it is empty when the sentinel points to itself,
    // and holds one binding when the first binding points straight back to it.
    model_control_binding* first = control.BindingSentinel.ControlNext;
    const model_control_binding* sentinel = &control.BindingSentinel;
    if (first == sentinel || first->ControlNext != sentinel)
        return nullptr;
    return first;
}

// Evaluates a cubic Bezier over four byte weights mapped to 0..1. Example: values {0, 0, 255, 255}
// at u 0.5 give 3·0.25·0.5 + 0.125 = 0.5.
real32 EaseCurve(real32 u, const uint8* values)
{
    const real32 scale = 1.0f / 255.0f;
    real32 k0 = values[0] * scale, k1 = values[1] * scale, k2 = values[2] * scale, k3 = values[3] * scale;
    real32 v = 1.0f - u;
    return k0 * v * v * v + k1 * 3.0f * u * v * v + k2 * 3.0f * u * u * v + k3 * u * u * u;
}

// Loop numbers past the int range (huge clocks over tiny durations) stop at its ends.
int32 ClampToInt32(real64 value)
{
    // A NaN fails this comparison and maps to INT32_MIN.
    if (!(value > -2147483648.0))
        return INT32_MIN;
    return value < 2147483647.0 ? int32(value) : INT32_MAX;
}

real32 EaseParameter(real32 clock, real32 start, real32 end)
{
    // A zero-length ease acts as a step at its start clock.
    if (end == start)
        return clock < start ? 0.0f : 1.0f;
    real32 u = (clock - start) / (end - start);
    return u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
}
} // namespace

control* CreateControl(real32 currentClock, real32 localDuration)
{
    control* result = static_cast<control*>(AllocateFixed(Allocator));
    if (!result)
        return nullptr;
    *result = control{};
    InitializeSentinel(result->BindingSentinel);
    result->Flags = ControlActive;
    result->CurrentClock = currentClock;
    result->Speed = 1.0f;
    result->LocalDuration = localDuration;
    result->LoopCount = 1;
    result->Weight = 1.0f;
    // The default ease-in weights {0, 0, 255, 255} rise from 0 to 1, and the default ease-out
    // weights {255, 255, 0, 0} fall from 1 to 0.
    result->EaseInValues[2] = result->EaseInValues[3] = 255;
    result->EaseOutValues[0] = result->EaseOutValues[1] = 255;
    return result;
}

void FreeControl(control* control)
{
    if (!control)
        return;
    control->Flags &= ~(ControlActive | 0x2 | ControlKillOnceUnused);
    FreeControlRing(control->BindingSentinel);
    DeallocateFixed(Allocator, control);
}

bool FreeControlIfUnused(control* control)
{
    // A control is freed here only when it is marked to be killed once unused and its binding ring
    // is empty.
    if (!control || !(control->Flags & ControlKillOnceUnused) ||
        control->BindingSentinel.ControlNext != &control->BindingSentinel)
        return false;
    FreeControl(control);
    return true;
}

model_control_binding& GetControlBindingSentinel(const control& control)
{
    return const_cast<model_control_binding&>(control.BindingSentinel);
}

void SetControlClock(control& control, real32 clock)
{
    // The local clock is not touched here. The change waits in PendingClockDelta until
    // GetControlRawLocalClock applies it, scaled by the speed at that time.
    control.PendingClockDelta += clock - control.CurrentClock;
    control.CurrentClock = clock;
}

real32 GetControlRawLocalClock(control& control)
{
    // With no pending change, the stored local clock and loop index are already current.
    if (control.PendingClockDelta == 0.0f)
        return control.LocalClock;
    control.LocalClock += control.PendingClockDelta * control.Speed;
    real32 duration = control.LocalDuration;
    int32 index = control.LoopIndex;
    int32 count = control.LoopCount;
    // A zero or broken duration leaves the clock where it is instead of dividing by it.
    bool canWrap = duration > 0.0f;
    int32 next = index;
    if (canWrap && control.LocalClock < 0.0f)
    {
        // Moving back needs an earlier loop, or a count of 0, which loops without bound. The new
        // index is clamped to [0, LoopCount - 1], so on the first or last loop the clock stays
        // outside [0, duration].
        if (count == 0 || index > 0)
        {
            real64 n = real64(index) + trunc(real64(control.LocalClock) / duration) - 1.0;
            if (count != 0)
                n = n < 0.0 ? 0.0 : (n > count - 1 ? count - 1 : n);
            next = ClampToInt32(n);
        }
    }
    else if (canWrap && control.LocalClock >= duration)
    {
        if (count == 0 || index < count - 1)
        {
            // Example: duration 2, LoopIndex 0, LoopCount 3 and local clock 5 give n = 0 +
            // trunc(2.5) = 2. The loop index becomes 2 and the clock drops by 2·2 to 1.
            real64 n = real64(index) + trunc(real64(control.LocalClock) / duration);
            if (count != 0)
                n = n < 0.0 ? 0.0 : (n > count - 1 ? count - 1 : n);
            next = ClampToInt32(n);
        }
    }
    if (next != index)
    {
        // Each loop moved adds or removes one duration from the local clock.
        control.LocalClock -= duration * real32(real64(next) - real64(index));
        control.LoopIndex = next;
    }
    control.PendingClockDelta = 0.0f;
    return control.LocalClock;
}

void SetControlRawLocalClock(control& control, real32 localClock)
{
    // Setting the local clock directly discards any pending global change.
    control.PendingClockDelta = 0.0f;
    control.LocalClock = localClock;
}

real32 GetControlClampedLocalClock(control& control)
{
    // Clamping comes after looping, which matters on the last loop, where the raw clock may run
    // past the duration.
    real32 clock = GetControlRawLocalClock(control);
    if (clock < 0.0f)
        return 0.0f;
    return clock > control.LocalDuration ? control.LocalDuration : clock;
}

real32 GetControlLocalDuration(const control& control)
{
    return control.LocalDuration;
}

real32 GetControlSpeed(const control& control)
{
    return control.Speed;
}

void SetControlSpeed(control& control, real32 speed)
{
    real32 old = control.Speed;
    real32 now = control.CurrentClock;
    // Scheduled clocks are stretched around the current clock so they fall at the same local time
    // under the new speed. Example: with old speed 1 and new speed 2, an ease starting 4 ahead now
    // starts 2 ahead. For speed 0 the division becomes a multiplication by the old speed, and a
    // warning is logged.
    auto rescale = [&](real32& clock) {
        if (speed == 0.0f)
        {
            GrannyLog(WarningLogMessage, ControlLogMessage,
                      "Control speed of 0, cannot properly recompute local clock!\n");
            clock = now + (clock - now) * old;
        }
        else
            clock = now + (clock - now) * old / speed;
    };
    // The completion clock is rescaled only when both bits of ControlRecenterCompletion are set.
    if ((control.Flags & ControlRecenterCompletion) == ControlRecenterCompletion)
        rescale(control.CompletionClock);
    if (control.Flags & ControlRecenterEase)
    {
        if (control.Flags & ControlEaseIn)
        {
            rescale(control.EaseInStartClock);
            rescale(control.EaseInEndClock);
        }
        if (control.Flags & ControlEaseOut)
        {
            rescale(control.EaseOutStartClock);
            rescale(control.EaseOutEndClock);
        }
    }
    control.Speed = speed;
}

void SetControlLoopCount(control& control, int32 loopCount)
{
    control.LoopCount = loopCount;
}

void SetControlForceClampedLooping(control& control, bool clamped)
{
    if (clamped)
        control.Flags |= ControlForceClampedLooping;
    else
        control.Flags &= ~ControlForceClampedLooping;
}

void GetControlLoopState(control& control, int32& underflowLoop, int32& overflowLoop)
{
    // Bringing the clock up to date first keeps LoopIndex current.
    GetControlRawLocalClock(control);
    if (control.Flags & ControlForceClampedLooping)
        underflowLoop = overflowLoop = 0;
    else if (control.LoopCount == 0)
        underflowLoop = overflowLoop = 1;
    else
    {
        underflowLoop = control.LoopIndex > 0;
        overflowLoop = control.LoopIndex < control.LoopCount - 1;
    }
}

void SetControlWeight(control& control, real32 weight)
{
    // Bindings are relinked only when the weight moves between zero and nonzero, because only that
    // changes whether the control has any effect.
    bool changes = (control.Weight == 0.0f) != (weight == 0.0f);
    control.Weight = weight;
    if (!changes)
        return;
    bool active = (control.Flags & ControlActive) && weight != 0.0f;
    model_control_binding* sentinel = &control.BindingSentinel;
    for (model_control_binding* binding = sentinel->ControlNext; binding != sentinel; binding = binding->ControlNext)
        RelinkModelSideOfControlBinding(*binding, active);
}

bool ControlIsActive(const control& control)
{
    return (control.Flags & ControlActive) != 0;
}

bool ControlHasEffect(const control& control)
{
    return ControlIsActive(control) && control.Weight != 0.0f;
}

real32 GetControlEffectiveWeight(const control& control)
{
    if (!ControlIsActive(control))
        return 0.0f;
    return GetControlEaseCurveMultiplier(control) * control.Weight;
}

real32 GetControlEaseCurveMultiplier(const control& control)
{
    real32 clock = control.CurrentClock;
    bool easeIn = (control.Flags & ControlEaseIn) != 0;
    bool easeOut = (control.Flags & ControlEaseOut) != 0;
    // When the ease-in starts no earlier than the ease-out, the control fades out and then back
    // in. It follows the ease-out curve until its end, then a straight line from the ease-out's
    // last weight to the ease-in's first weight, then the ease-in curve, and finally holds 1.
    if (easeIn && easeOut && control.EaseInStartClock >= control.EaseOutStartClock)
    {
        if (clock <= control.EaseOutEndClock)
            return EaseCurve(EaseParameter(clock, control.EaseOutStartClock, control.EaseOutEndClock),
                             control.EaseOutValues);
        if (clock <= control.EaseInStartClock)
        {
            real32 w = (clock - control.EaseOutEndClock) / (control.EaseInStartClock - control.EaseOutEndClock);
            return (1.0f - w) * (control.EaseOutValues[3] / 255.0f) + w * (control.EaseInValues[0] / 255.0f);
        }
        if (clock <= control.EaseInEndClock)
            return EaseCurve(EaseParameter(clock, control.EaseInStartClock, control.EaseInEndClock),
                             control.EaseInValues);
        return 1.0f;
    }
    // Otherwise the multiplier starts at 1. The ease-out applies from its start clock on and holds
    // its last weight after its end. The ease-in overrides it at or before the ease-in end,
    // holding its first weight before its start.
    real32 multiplier = 1.0f;
    if (easeOut && clock >= control.EaseOutStartClock)
        multiplier =
            EaseCurve(EaseParameter(clock, control.EaseOutStartClock, control.EaseOutEndClock), control.EaseOutValues);
    if (easeIn && clock <= control.EaseInEndClock)
        multiplier =
            EaseCurve(EaseParameter(clock, control.EaseInStartClock, control.EaseInEndClock), control.EaseInValues);
    return multiplier;
}

bool ControlIsRetargeted(const control& control)
{
    // Retargeting and mirroring are reported only for a control with exactly one binding whose
    // callbacks answer the query.
    model_control_binding* binding = SingleBinding(control);
    return binding && binding->Callbacks && binding->Callbacks->ControlIsRebased &&
           binding->Callbacks->ControlIsRebased(*binding);
}

bool ControlIsMirrored(const control& control)
{
    model_control_binding* binding = SingleBinding(control);
    return binding && binding->Callbacks && binding->Callbacks->ControlIsMirrored &&
           binding->Callbacks->ControlIsMirrored(*binding);
}

} // namespace granny
