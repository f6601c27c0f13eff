#include "granny_control.h"

#include "granny_fixed_allocator.h"

namespace granny
{

namespace
{
fixed_allocator Allocator = {int32(sizeof(control)), 0, {}};

// The single binding of a control, or null when it has none or several.
model_control_binding* SingleBinding(const control& control)
{
    model_control_binding* first = control.BindingSentinel.ControlNext;
    const model_control_binding* sentinel = &control.BindingSentinel;
    if (first == sentinel || first->ControlNext != sentinel)
        return nullptr;
    return first;
}

real32 EaseCurve(real32 u, const uint8* values)
{
    const real32 scale = 1.0f / 255.0f;
    real32 k0 = values[0] * scale, k1 = values[1] * scale, k2 = values[2] * scale, k3 = values[3] * scale;
    real32 v = 1.0f - u;
    return k0 * v * v * v + k1 * 3.0f * u * v * v + k2 * 3.0f * u * u * v + k3 * u * u * u;
}

real32 EaseParameter(real32 clock, real32 start, real32 end)
{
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
    control.PendingClockDelta += clock - control.CurrentClock;
    control.CurrentClock = clock;
}

void SetControlWeight(control& control, real32 weight)
{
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
