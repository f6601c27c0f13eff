// The playback state of one animation: clocks, speed, loops, weight and ease curves.
#pragma once

#include "granny_model_control_binding.h"

namespace granny
{

// These are the bits of control::Flags. Bit 0x2 has no name of its own; it forms part of
// ControlRecenterCompletion and is cleared by FreeControl.
enum control_flags
{
    ControlActive = 0x1,
    // FreeControlIfUnused frees a control only when this bit is set.
    ControlKillOnceUnused = 0x4,
    ControlEaseIn = 0x8,
    ControlEaseOut = 0x10,
    // Makes GetControlLoopState report no loop on either side.
    ControlForceClampedLooping = 0x20,
    // Both bits: the completion clock follows speed changes.
    ControlRecenterCompletion = 0x2 | 0x40,
    // When set, SetControlSpeed rescales the start and end clocks of each enabled ease.
    ControlRecenterEase = 0x80,
};

struct control
{
    // First member: a control and its sentinel share one address.
    model_control_binding BindingSentinel;
    int32 Flags;
    real32 CurrentClock;
    // The change of the global clock that has not yet been applied to LocalClock.
    real32 PendingClockDelta;
    real32 LocalClock;
    real32 Speed;
    real32 LocalDuration;
    // The current loop, kept within [0, LoopCount - 1]. A LoopCount of 0 means looping without
    // bound.
    int32 LoopIndex;
    int32 LoopCount;
    // A global clock that SetControlSpeed moves along with the ease clocks.
    real32 CompletionClock;
    real32 Weight;
    real32 EaseInStartClock;
    real32 EaseInEndClock;
    // The four weights of the cubic ease curve, where 0 to 255 maps to 0 to 1.
    uint8 EaseInValues[4];
    real32 EaseOutStartClock;
    real32 EaseOutEndClock;
    uint8 EaseOutValues[4];
};

control* CreateControl(real32 currentClock, real32 localDuration);
void FreeControl(control* control);
bool FreeControlIfUnused(control* control);
model_control_binding& GetControlBindingSentinel(const control& control);
void SetControlClock(control& control, real32 clock);
real32 GetControlRawLocalClock(control& control);
void SetControlRawLocalClock(control& control, real32 localClock);
real32 GetControlClampedLocalClock(control& control);
real32 GetControlLocalDuration(const control& control);
real32 GetControlSpeed(const control& control);
void SetControlSpeed(control& control, real32 speed);
void SetControlLoopCount(control& control, int32 loopCount);
void SetControlForceClampedLooping(control& control, bool clamped);
void GetControlLoopState(control& control, int32& underflowLoop, int32& overflowLoop);
void SetControlWeight(control& control, real32 weight);
bool ControlIsActive(const control& control);
bool ControlHasEffect(const control& control);
real32 GetControlEffectiveWeight(const control& control);
real32 GetControlEaseCurveMultiplier(const control& control);
bool ControlIsRetargeted(const control& control);
bool ControlIsMirrored(const control& control);

} // namespace granny
