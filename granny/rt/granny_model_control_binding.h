// A binding ties one control to one model instance; it sits in the control's ring and in the model's ring.
#pragma once

#include "granny_types.h"

namespace granny
{

struct control;
struct model_instance;
struct local_pose;
struct world_pose;
struct model_control_binding;

// One table of function pointers that bindings share through their Callbacks field. The shown code
// tests InitializeBindingState, AccumulateBindingState, BuildBindingDirect and CleanupBindingState
// for null before calling them.
struct model_control_callbacks
{
    void* (*GetControlledAnimation)(model_control_binding& binding);
    void* (*GetControlledPose)(model_control_binding& binding);
    void* (*GetSPUControlledAnimation)(model_control_binding& binding);
    // Returning false makes CreateModelControlBinding drop the new binding and return null.
    bool (*InitializeBindingState)(model_control_binding& binding, void* initData);
    // Adds this binding's contribution for bones firstBone through firstBone+boneCount-1 into the
    // local pose.
    void (*AccumulateBindingState)(model_control_binding& binding, int32 firstBone, int32 boneCount,
                                   local_pose& pose, real32 allowedError, const int32* sparseBoneArray);
    // Writes the world pose straight from this binding, using the 4x4 offset matrix.
    void (*BuildBindingDirect)(model_control_binding& binding, int32 boneCount, const real32* offset4x4,
                               world_pose& pose, real32 allowedError);
    void (*AccumulateLoopTransform)(model_control_binding& binding, real32 secondsElapsed, real32& totalWeight,
                                    real32* resultTranslation, real32* resultRotation, bool inverse);
    void (*CleanupBindingState)(model_control_binding& binding);
    bool (*ControlIsRebased)(model_control_binding& binding);
    bool (*ControlIsMirrored)(model_control_binding& binding);
};

// Serves as a ring sentinel as well as a real binding. Sentinels have null Control, ModelInstance
// and Callbacks, and their links point to themselves while their ring is empty.
struct model_control_binding
{
    control* Control;
    // Neighbours in the control's ring. New bindings are linked at the front.
    model_control_binding* ControlPrev;
    model_control_binding* ControlNext;
    model_instance* ModelInstance;
    // Neighbours in the instance's ring. Active bindings come before inactive ones.
    model_control_binding* ModelPrev;
    model_control_binding* ModelNext;
    const model_control_callbacks* Callbacks;
    // Room for the callbacks' own state.
    alignas(16) uint8 BindingState[128];
};

void InitializeSentinel(model_control_binding& sentinel);
model_control_binding* CreateModelControlBinding(const model_control_callbacks& callbacks, control& control,
                                                 model_instance& instance, bool active, void* initData);
void RelinkModelSideOfControlBinding(model_control_binding& binding, bool active);
void SampleModelControlBindingLODSparse(model_control_binding& binding, int32 firstBone, int32 boneCount,
                                        local_pose& pose, real32 allowedError, const int32* sparseBoneArray);
void BuildBindingDirect(model_control_binding& binding, int32 boneCount, const real32* offset4x4, world_pose& pose,
                        real32 allowedError);
void FreeControlRing(model_control_binding& sentinel);
void FreeModelRing(model_control_binding& sentinel);

} // namespace granny
