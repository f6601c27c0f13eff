/*
 * Creates, relinks and frees the pooled records that join one control to one model instance, and
 * passes sampling calls on to the binding's callback table. Each record sits in two circular
 * doubly linked rings at once: the control's ring through ControlPrev/ControlNext, and the
 * instance's ring through ModelPrev/ModelNext. Each ring is headed by a sentinel whose links point
 * to itself when the ring is empty. Active bindings go to the front of the model ring and inactive
 * ones to the back, so model-side order carries meaning. FreeControlRing and FreeModelRing release
 * every binding, unlinking each from both rings before it goes back to the pool.
 */
#include "granny_model_control_binding.h"

#include "granny_control.h"
#include "granny_fixed_allocator.h"
#include "granny_log.h"
#include "granny_model_instance.h"

namespace granny
{

namespace
{
// Pool of blocks sized for exactly one binding; the remaining fields start zeroed.
fixed_allocator ModelControlBindingAllocator = {int32(sizeof(model_control_binding)), 0, {}};

// After splicing out, the binding's model links point at itself, so unlinking it a second time
// only rewrites its own links.
void UnlinkModelSide(model_control_binding& binding)
{
    binding.ModelPrev->ModelNext = binding.ModelNext;
    binding.ModelNext->ModelPrev = binding.ModelPrev;
    binding.ModelPrev = binding.ModelNext = &binding;
}

void UnlinkControlSide(model_control_binding& binding)
{
    binding.ControlPrev->ControlNext = binding.ControlNext;
    binding.ControlNext->ControlPrev = binding.ControlPrev;
    binding.ControlPrev = binding.ControlNext = &binding;
}

// Inserts after the sentinel when atFront, otherwise after the last element, just before the
// sentinel. Example: with ring S,A,B, the front gives S,X,A,B and the back gives S,A,B,X.
void LinkModelSide(model_control_binding& binding, model_control_binding& sentinel, bool atFront)
{
    model_control_binding* before = atFront ? &sentinel : sentinel.ModelPrev;
    binding.ModelPrev = before;
    binding.ModelNext = before->ModelNext;
    before->ModelNext->ModelPrev = &binding;
    before->ModelNext = &binding;
}

// Both rings are unlinked before the cleanup callback runs. Unlinking from the control ring comes
// before FreeControlIfUnused, so the control's ring no longer holds this binding when that call
// looks at it.
void FreeBinding(model_control_binding* binding)
{
    UnlinkModelSide(*binding);
    UnlinkControlSide(*binding);
    if (binding->Callbacks && binding->Callbacks->CleanupBindingState)
        binding->Callbacks->CleanupBindingState(*binding);
    FreeControlIfUnused(binding->Control);
    DeallocateFixed(ModelControlBindingAllocator, binding);
}
} // namespace

// Both link pairs point back at the sentinel, which is the empty-ring state that every walk stops
// at.
void InitializeSentinel(model_control_binding& sentinel)
{
    sentinel.Control = nullptr;
    sentinel.ModelInstance = nullptr;
    sentinel.Callbacks = nullptr;
    sentinel.ControlPrev = sentinel.ControlNext = &sentinel;
    sentinel.ModelPrev = sentinel.ModelNext = &sentinel;
}

model_control_binding* CreateModelControlBinding(const model_control_callbacks& callbacks, control& control,
                                                 model_instance& instance, bool active, void* initData)
{
    model_control_binding* binding = static_cast<model_control_binding*>(AllocateFixed(ModelControlBindingAllocator));
    if (!binding)
        return nullptr;
    *binding = model_control_binding{};
    binding->Control = &control;
    binding->ModelInstance = &instance;
    binding->Callbacks = &callbacks;
    model_control_binding& controlSentinel = control.BindingSentinel;
    // Links the binding at the front of the control's ring, with the same splice that
    // LinkModelSide uses for the front.
    binding->ControlPrev = &controlSentinel;
    binding->ControlNext = controlSentinel.ControlNext;
    controlSentinel.ControlNext->ControlPrev = binding;
    controlSentinel.ControlNext = binding;
    LinkModelSide(*binding, GetModelBindingSentinel(instance), active);
    // InitializeBindingState is optional. If it returns false, the binding is unlinked from both
    // rings and returned to the pool without CleanupBindingState, and null is returned.
    if (callbacks.InitializeBindingState && !callbacks.InitializeBindingState(*binding, initData))
    {
        GrannyLog(ErrorLogMessage, ControlLogMessage, "CreateModelControlBinding: unable to initialize binding");
        UnlinkModelSide(*binding);
        UnlinkControlSide(*binding);
        DeallocateFixed(ModelControlBindingAllocator, binding);
        return nullptr;
    }
    return binding;
}

// Only the model side moves: the binding goes to the front of its instance's ring when active and
// to the back otherwise.
void RelinkModelSideOfControlBinding(model_control_binding& binding, bool active)
{
    UnlinkModelSide(binding);
    LinkModelSide(binding, GetModelBindingSentinel(*binding.ModelInstance), active);
}

void SampleModelControlBindingLODSparse(model_control_binding& binding, int32 firstBone, int32 boneCount,
                                        local_pose& pose, real32 allowedError, const int32* sparseBoneArray)
{
    // With no callback table, or no entry for this step, sampling leaves the pose untouched.
    if (binding.Callbacks && binding.Callbacks->AccumulateBindingState)
        binding.Callbacks->AccumulateBindingState(binding, firstBone, boneCount, pose, allowedError,
                                                  sparseBoneArray);
}

void BuildBindingDirect(model_control_binding& binding, int32 boneCount, const real32* offset4x4, world_pose& pose,
                        real32 allowedError)
{
    if (binding.Callbacks && binding.Callbacks->BuildBindingDirect)
        binding.Callbacks->BuildBindingDirect(binding, boneCount, offset4x4, pose, allowedError);
}

void FreeControlRing(model_control_binding& sentinel)
{
    // Each FreeBinding removes the sentinel's current successor from both rings, so the loop ends
    // once the ring is empty again.
    while (sentinel.ControlNext != &sentinel)
        FreeBinding(sentinel.ControlNext);
}

void FreeModelRing(model_control_binding& sentinel)
{
    while (sentinel.ModelNext != &sentinel)
        FreeBinding(sentinel.ModelNext);
}

} // namespace granny
