/*
 * Plays animations through controls by keeping a controlled_animation in the state slot of each
 * model-control binding and answering that binding's callbacks. A builder holds one record per
 * track group. The caller targets groups at model instances, and EndControlledAnimation then
 * creates the control and one binding per targeted group and frees the builder. Each accumulate
 * pass samples the requested bones at the control's clamped local clock, applies level-of-detail
 * fallback, masks, root-motion removal and retargeting, and adds the result into a local pose.
 * Mirrored bindings sample the whole skeleton first so it can be mirrored, and a separate direct
 * path writes world matrices instead.
 */
#include "granny_controlled_animation.h"

#include <string.h>

#include "granny_control.h"
#include "granny_local_pose.h"
#include "granny_log.h"
#include "granny_memory.h"
#include "granny_mirror_specification.h"
#include "granny_model_instance.h"
#include "granny_retargeter.h"
#include "granny_skeleton.h"
#include "granny_track_group.h"
#include "granny_track_mask.h"
#include "granny_world_pose.h"

namespace granny
{

// The fraction of the allowed error at or below which a track uses only its LOD transform.
real32 Global_AllowedLODErrorFadingFactor = 0.8f;

// The state is stored in place inside each binding, so it must fit in that storage.
static_assert(sizeof(controlled_animation) <= sizeof(model_control_binding::BindingState),
              "controlled_animation fits the binding state");

// Splits the allowed error into a threshold and a blend scale. Example: allowed 1.0 gives errorEnd
// 0.8 and errorScaler 1 / 0.2 = 5. A track with LOD error 0.9 then gets the factor 5 · 0.1 = 0.5.
void FindAllowedErrorNumbers(real32 allowedError, real32& errorEnd, real32& errorScaler)
{
    // A zero, negative or NaN allowed error turns LOD off, except for tracks whose own error is at
    // most 0.
    if (!(allowedError > 0.0f))
    {
        errorEnd = 0.0f;
        errorScaler = 0.0f;
        return;
    }
    errorEnd = Global_AllowedLODErrorFadingFactor * allowedError;
    errorScaler = 1.0f / (allowedError - errorEnd);
}

namespace
{
// Weights at or below this value are treated as zero and skipped.
const real32 WeightEpsilon = 0.001f;

// Reinterprets the binding's state storage. This is meaningful only for bindings that use
// ControlledAnimationCallbacks.
controlled_animation& State(model_control_binding& binding)
{
    return *reinterpret_cast<controlled_animation*>(binding.BindingState);
}

bool CheckTrackGroup(const controlled_animation_builder& builder, int32 index)
{
    // Out-of-range group indices are logged and then ignored by the builder calls.
    if (index >= 0 && index < builder.TrackGroupCount)
        return true;
    GrannyLogParameterCheck(ControlledAnimationLogMessage);
    return false;
}

// The track's weight after both masks.
real32 MaskedWeight(const controlled_animation& state, const bound_transform_track& track, int32 bone)
{
    // The track mask is indexed by source track and the model mask by skeleton bone. A missing
    // mask counts as 1.
    real32 weight = 1.0f;
    if (state.TrackMask)
        weight *= GetTrackMaskBoneWeight(*state.TrackMask, track.SourceTrackIndex);
    if (state.ModelMask)
        weight *= GetTrackMaskBoneWeight(*state.ModelMask, bone);
    return weight;
}

void SampleWithLOD(const sample_context& context, const bound_transform_track& track, real32 allowedError,
                   real32 errorEnd, real32 errorScaler, transform& result)
{
    // Sampling has three tiers. At or below errorEnd, the constant LOD transform replaces
    // sampling. Up to allowedError, the sample is combined with the LOD transform by a factor that
    // runs from 1 at errorEnd to 0 at allowedError. Above allowedError, the plain sample is used.
    if (track.LODError <= errorEnd)
    {
        result = track.LODTransform;
        return;
    }
    SampleTrackUUULocal(context, track.SourceTrack, track, result);
    if (track.LODError <= allowedError)
        LinearBlendTransform(result, result, errorScaler * (allowedError - track.LODError), track.LODTransform);
}

// The root's motion is reported separately, so its position and orientation leave the pose.
void RemoveRootMotion(transform& t)
{
    t.Position[0] = t.Position[1] = t.Position[2] = 0.0f;
    t.Orientation[0] = t.Orientation[1] = t.Orientation[2] = 0.0f;
    t.Orientation[3] = 1.0f;
    // The flags are cleared as well, so the reset values are marked as absent.
    t.Flags &= ~uint32(HasPosition | HasOrientation);
}

void Rebase(const animation_binding& binding, int32 bone, transform& t)
{
    const retargeter* retargeter = binding.Retargeter;
    // Bones past the retargeter's own count are left as sampled.
    if (retargeter && bone < retargeter->BoneCount)
        RebasingTransform(t, t, retargeter->Transforms[bone]);
}

void MakeContext(control& control, const animation& animation, real32 clock, sample_context& context)
{
    context.LocalClock = clock;
    context.LocalDuration = GetControlLocalDuration(control);
    // The frame index is reset before SetContextFrameIndex derives it from the clock, the
    // animation's duration and its time step.
    context.FrameIndex = 0;
    SetContextFrameIndex(context, clock, animation.Duration, animation.TimeStep);
    GetControlLoopState(control, context.UnderflowLoop, context.OverflowLoop);
}

void* AnimationGetControlledAnimation(model_control_binding& binding)
{
    return &State(binding);
}

void* AnimationGetNothing(model_control_binding&)
{
    return nullptr;
}

bool AnimationInitializeBindingState(model_control_binding& binding, void* initData)
{
    controlled_animation& state = State(binding);
    // The state is zeroed first so that a failed init leaves Binding null, which the other
    // callbacks check.
    memset(static_cast<void*>(&state), 0, sizeof(state));
    const controlled_animation_builder_track* record = static_cast<const controlled_animation_builder_track*>(initData);
    if (!record)
        return false;
    // An explicit binding in the record is acquired directly; otherwise the binding is acquired by
    // its ID.
    animation_binding* acquired = record->Binding ? AcquireAnimationBinding(record->Binding)
                                                  : AcquireAnimationBindingFromID(record->BindingID);
    if (!acquired)
        return false;
    state.Binding = acquired;
    state.AccumulationMode = record->AccumulationMode;
    state.TrackMask = record->TrackMask;
    state.ModelMask = record->ModelMask;
    state.MirrorSpecification = record->MirrorSpecification;
    return true;
}

void AnimationAccumulateBindingState(model_control_binding& binding, int32 firstBone, int32 boneCount,
                                     local_pose& pose, real32 allowedError, const int32* sparseBoneArray)
{
    controlled_animation& state = State(binding);
    // Incomplete bindings contribute nothing instead of failing.
    if (!state.Binding || !state.Binding->ID.Animation || !binding.Control || !binding.ModelInstance)
        return;
    control& control = *binding.Control;
    real32 weight = GetControlEffectiveWeight(control);
    // The weight already includes the ease curve, so a fully eased-out control skips all sampling.
    if (weight <= WeightEpsilon)
        return;
    sample_context context;
    // Accumulation samples at the local clock clamped to [0, duration].
    MakeContext(control, *state.Binding->ID.Animation, GetControlClampedLocalClock(control), context);
    model_instance& instance = *binding.ModelInstance;
    if (state.MirrorSpecification)
        AccumulateMirroredAnimation(state, context, weight, instance, *instance.Skeleton, firstBone, boneCount, pose,
                                    allowedError, sparseBoneArray);
    else
        AccumulateControlledAnimation(state, context, weight, *instance.Skeleton, firstBone, boneCount, pose,
                                      allowedError, sparseBoneArray);
}

void AnimationBuildDirect(model_control_binding& binding, int32 boneCount, const real32* offset4x4,
                          world_pose& pose, real32 allowedError)
{
    // offset4x4 must be aligned to 16 bytes.
    GrannyCheck(offset4x4 && uintaddrx(offset4x4) % 16 == 0, ControlledAnimationLogMessage);
    controlled_animation& state = State(binding);
    if (!state.Binding || !binding.Control || !binding.ModelInstance)
        return;
    control& control = *binding.Control;
    real32 clock = GetControlRawLocalClock(control);
    real32 duration = GetControlLocalDuration(control);
    clock = clock < 0.0f ? 0.0f : (clock > duration ? duration : clock);
    sample_context context = {clock, duration, 0, 0, 0};
    GetControlLoopState(control, context.UnderflowLoop, context.OverflowLoop);
    const animation_binding& animationBinding = *state.Binding;
    if (const animation* animation = animationBinding.ID.Animation)
        SetContextFrameIndex(context, clock, animation->Duration, animation->TimeStep);

    const skeleton& skeleton = *binding.ModelInstance->Skeleton;
    // n is the smallest of the track bindings, the requested bones, the skeleton's bones and the
    // pose's bones, so every array below is indexed in range.
    int32 n = animationBinding.TrackBindingCount < boneCount ? animationBinding.TrackBindingCount : boneCount;
    if (n > skeleton.BonesCount)
        n = skeleton.BonesCount;
    if (n > pose.BoneCount)
        n = pose.BoneCount;
    real32 errorEnd, errorScaler;
    FindAllowedErrorNumbers(allowedError, errorEnd, errorScaler);
    // A bone whose parent index is not valid for it hangs off offset4x4 instead of a parent's
    // world matrix.
    auto parentOf = [&](int32 b) -> const real32* {
        int32 parent = skeleton.Bones[b].ParentIndex;
        return HasValidParent(parent, b) ? pose.WorldTransformBuffer[parent] : offset4x4;
    };
    int32 first = 0;
    // Under variable delta accumulation the root is sampled with its own sampler variant, and the
    // loop then starts at bone 1.
    if (n > 0 && state.AccumulationMode == VariableDeltaAccumulation && animationBinding.TrackBindings[0].SourceTrack)
    {
        bound_transform_track& root = animationBinding.TrackBindings[0];
        SampleTrackIIU(context, root.SourceTrack, root, skeleton.Bones[0].Transform, parentOf(0),
                       pose.WorldTransformBuffer[0]);
        first = 1;
    }
    for (int32 b = first; b < n; ++b)
    {
        bound_transform_track& track = animationBinding.TrackBindings[b];
        const bone& bone = skeleton.Bones[b];
        const real32* parent = parentOf(b);
        real32* out = pose.WorldTransformBuffer[b];
        // A bone masked below the epsilon by either mask gets its rest transform composed under
        // its parent, as does a track with no sampler.
        bool masked = (state.TrackMask && GetTrackMaskBoneWeight(*state.TrackMask, track.SourceTrackIndex) <
                                              WeightEpsilon) ||
                      (state.ModelMask && GetTrackMaskBoneWeight(*state.ModelMask, b) < WeightEpsilon);
        // The LOD tiers match SampleWithLOD: the time-0 value, a blend with it, or the track's own
        // sampler.
        if (masked)
            ComposeWorldMatrix(bone.Transform, parent, out);
        else if (track.LODError <= errorEnd)
            SampleTrackUUUAtTime0(context, track.SourceTrack, track, bone.Transform, parent, out);
        else if (track.LODError <= allowedError)
            SampleTrackUUUBlendWithTime0(context, track.SourceTrack, track, bone.Transform, parent, out,
                                         errorScaler * (allowedError - track.LODError));
        else if (track.Sampler)
            track.Sampler(context, track.SourceTrack, track, bone.Transform, parent, out);
        else
            ComposeWorldMatrix(bone.Transform, parent, out);
    }
    // Composites are rebuilt for bones 0 to n - 1, and only when the pose has a composite buffer.
    if (pose.CompositeTransformBuffer)
        BuildWorldPoseComposites(skeleton, 0, n, pose);
}

void AnimationCleanupBindingState(model_control_binding& binding)
{
    controlled_animation& state = State(binding);
    // Nulling the pointer makes the other callbacks treat the state as empty afterwards.
    ReleaseAnimationBinding(state.Binding);
    state.Binding = nullptr;
}

bool AnimationControlIsRebased(model_control_binding& binding)
{
    const controlled_animation& state = State(binding);
    // A binding counts as rebased when its animation binding carries a retargeter.
    return state.Binding && state.Binding->Retargeter;
}

bool AnimationControlIsMirrored(model_control_binding& binding)
{
    const controlled_animation& state = State(binding);
    return state.Binding && state.MirrorSpecification;
}
} // namespace

// This callback table is shared by every controlled-animation binding, and GetControlledAnimation
// recognises such bindings by its address. The seventh entry is left null.
const model_control_callbacks ControlledAnimationCallbacks = {
    &AnimationGetControlledAnimation,
    &AnimationGetNothing,
    &AnimationGetNothing,
    &AnimationInitializeBindingState,
    &AnimationAccumulateBindingState,
    &AnimationBuildDirect,
    nullptr,
    &AnimationCleanupBindingState,
    &AnimationControlIsRebased,
    &AnimationControlIsMirrored,
};

controlled_animation* GetControlledAnimation(model_control_binding& binding)
{
    // Bindings driven by other callbacks get null instead of a misread state.
    if (binding.Callbacks != &ControlledAnimationCallbacks)
        return nullptr;
    return &State(binding);
}

controlled_animation_builder* BeginControlledAnimation(real32 currentClock, const animation& animation)
{
    int32 count = animation.TrackGroupsCount;
    GrannyCheck(count >= 0 && (count == 0 || animation.TrackGroups), ControlledAnimationLogMessage, nullptr);
    // One temporary block holds the builder, padded to 16 bytes, followed by one record per track
    // group. EndControlledAnimation frees the block.
    uint64 header = AlignN(sizeof(controlled_animation_builder), 16);
    uint64 size = header + uint64(count) * sizeof(controlled_animation_builder_track);
    uint8* block = static_cast<uint8*>(GrannyAllocate(16, size, AllocationTemporary));
    if (!block)
        return nullptr;
    controlled_animation_builder* builder = reinterpret_cast<controlled_animation_builder*>(block);
    builder->Control = nullptr;
    builder->CurrentClock = currentClock;
    builder->Animation = &animation;
    builder->TrackGroupCount = count;
    builder->TrackGroups = reinterpret_cast<controlled_animation_builder_track*>(block + header);
    for (int32 i = 0; i < count; ++i)
    {
        controlled_animation_builder_track& record = builder->TrackGroups[i];
        record.Binding = nullptr;
        // Each record starts with its group's default binding ID and no target, so groups that are
        // never targeted are skipped at the end.
        MakeDefaultAnimationBindingID(record.BindingID, &animation, i);
        record.TargetInstance = nullptr;
        int32 flags = animation.TrackGroups[i] ? animation.TrackGroups[i]->AccumulationFlags : 0;
        // A group with both flags gets extracted accumulation. A missing group gets none.
        record.AccumulationMode = (flags & AccumulationExtracted) ? ConstantExtractionAccumulation
                                  : (flags & AccumulationIsVDA) ? VariableDeltaAccumulation
                                                                : NoAccumulation;
        // A negative scale means no LOD error values are copied.
        record.LODErrorScale = -1.0f;
        record.TrackMask = nullptr;
        record.ModelMask = nullptr;
        record.MirrorSpecification = nullptr;
    }
    return builder;
}

void SetTrackGroupTarget(controlled_animation_builder& builder, int32 trackGroupIndex, model_instance& instance)
{
    if (!CheckTrackGroup(builder, trackGroupIndex))
        return;
    controlled_animation_builder_track& record = builder.TrackGroups[trackGroupIndex];
    record.TargetInstance = &instance;
    // The binding ID records the instance's source model along with the target.
    record.BindingID.OnModel = GetSourceModel(instance);
}

void SetTrackGroupBasisTransform(controlled_animation_builder& builder, int32 trackGroupIndex, const model& fromModel,
                                 const model& toModel)
{
    if (!CheckTrackGroup(builder, trackGroupIndex))
        return;
    builder.TrackGroups[trackGroupIndex].BindingID.FromBasis = &fromModel;
    builder.TrackGroups[trackGroupIndex].BindingID.ToBasis = &toModel;
}

void SetTrackGroupLOD(controlled_animation_builder& builder, int32 trackGroupIndex, bool copyValuesFromAnimation,
                      real32 scale)
{
    if (!CheckTrackGroup(builder, trackGroupIndex))
        return;
    // The scale is kept only with copyValuesFromAnimation; otherwise -1 disables the copy in
    // EndControlledAnimation.
    builder.TrackGroups[trackGroupIndex].LODErrorScale = copyValuesFromAnimation ? scale : -1.0f;
}

control* EndControlledAnimation(controlled_animation_builder* builder)
{
    if (!builder)
        return nullptr;
    const animation& animation = *builder->Animation;
    // A control already set on the builder is reused. Otherwise one is created with the
    // animation's duration.
    control* control = builder->Control;
    if (!control)
    {
        control = CreateControl(builder->CurrentClock, animation.Duration);
        if (!control)
        {
            GrannyLog(ErrorLogMessage, ControlledAnimationLogMessage, "Unable to create control");
            GrannyDeallocate(builder);
            return nullptr;
        }
    }
    // Every failure path frees both the control and the builder.
    auto fail = [&]() -> granny::control* {
        GrannyLogParameterCheck(ControlledAnimationLogMessage);
        FreeControl(control);
        GrannyDeallocate(builder);
        return nullptr;
    };
    // Flag bit 1 applies the animation's default loop count, which must not be negative. Bit 2
    // forces clamped looping.
    if (animation.Flags & 1)
    {
        if (animation.DefaultLoopCount < 0)
            return fail();
        SetControlLoopCount(*control, animation.DefaultLoopCount);
    }
    if (animation.Flags & 2)
        SetControlForceClampedLooping(*control, true);
    real32 duration = GetControlLocalDuration(*control);
    // The control's duration must lie within [0, animation duration].
    if (duration < 0.0f || duration > animation.Duration)
        return fail();
    for (int32 i = 0; i < builder->TrackGroupCount; ++i)
    {
        controlled_animation_builder_track& record = builder->TrackGroups[i];
        if (!record.TargetInstance)
            continue;
        // The record is passed as init data to AnimationInitializeBindingState. A group whose
        // binding cannot be created is logged and skipped without failing the rest.
        model_control_binding* binding = CreateModelControlBinding(ControlledAnimationCallbacks, *control,
                                                                   *record.TargetInstance,
                                                                   ControlIsActive(*control), &record);
        if (!binding)
        {
            GrannyLog(ErrorLogMessage, ControlledAnimationLogMessage, "Unable to bind track group");
            continue;
        }
        // LOD error values are copied into the acquired animation binding, scaled by the record's
        // factor.
        if (record.LODErrorScale >= 0.0f && State(*binding).Binding)
            CopyLODErrorValuesFromAnimation(*State(*binding).Binding, record.LODErrorScale);
    }
    // The builder is freed on success too.
    GrannyDeallocate(builder);
    return control;
}

void AccumulateControlledAnimation(controlled_animation& state, const sample_context& context, real32 baseWeight,
                                   const skeleton& skeleton, int32 firstBone, int32 boneCount, local_pose& pose,
                                   real32 allowedError, const int32* sparseBoneArray)
{
    GrannyCheck(firstBone >= 0 && firstBone < skeleton.BonesCount, ControlledAnimationLogMessage);
    GrannyCheck(boneCount <= skeleton.BonesCount - firstBone, ControlledAnimationLogMessage);
    // Nothing is sampled when there is no binding, the weight is negligible, or the range is
    // empty.
    if (!state.Binding || baseWeight <= WeightEpsilon || boneCount < 1)
        return;
    const animation_binding& binding = *state.Binding;
    real32 errorEnd, errorScaler;
    FindAllowedErrorNumbers(allowedError, errorEnd, errorScaler);
    for (int32 i = firstBone; i < firstBone + boneCount; ++i)
    {
        // With sparseBoneArray, pose slot i is filled from skeleton bone sparseBoneArray[i].
        // Otherwise slot and bone are the same.
        int32 b = sparseBoneArray ? sparseBoneArray[i] : i;
        if (b < 0 || b >= binding.TrackBindingCount || b >= skeleton.BonesCount)
            continue;
        const bound_transform_track& track = binding.TrackBindings[b];
        if (!track.SourceTrack)
            continue;
        real32 weight = baseWeight * MaskedWeight(state, track, b);
        // The negated comparison also drops NaN weights.
        if (!(weight > WeightEpsilon))
            continue;
        transform t;
        SampleWithLOD(context, track, allowedError, errorEnd, errorScaler, t);
        // Root motion is stripped before rebasing, so the retargeter sees a root with no
        // translation or rotation.
        if (state.AccumulationMode == VariableDeltaAccumulation && b == 0)
            RemoveRootMotion(t);
        Rebase(binding, b, t);
        // The result goes to pose slot i and uses the track's own quaternion mode.
        AccumulateLocalTransform(pose, i, b, weight, skeleton, track.QuaternionMode, t);
    }
}

void AccumulateMirroredAnimation(controlled_animation& state, const sample_context& context, real32 baseWeight,
                                 model_instance& instance, const skeleton& skeleton, int32 firstBone,
                                 int32 boneCount, local_pose& pose, real32 allowedError,
                                 const int32* sparseBoneArray)
{
    GrannyCheck(instance.MirrorTransformBuffer && state.MirrorSpecification, ControlledAnimationLogMessage);
    GrannyCheck(firstBone >= 0 && firstBone < skeleton.BonesCount && boneCount <= skeleton.BonesCount - firstBone,
                ControlledAnimationLogMessage);
    if (!state.Binding || baseWeight <= WeightEpsilon)
        return;
    const animation_binding& binding = *state.Binding;
    // The buffer holds one transform per bone of the instance.
    int32 count = skeleton.BonesCount < instance.BoneCount ? skeleton.BonesCount : instance.BoneCount;
    if (count > binding.TrackBindingCount)
        count = binding.TrackBindingCount;
    real32 errorEnd, errorScaler;
    FindAllowedErrorNumbers(allowedError, errorEnd, errorScaler);
    transform* buffer = instance.MirrorTransformBuffer;
    // The first pass fills the buffer for every bone up to count, not just the requested range,
    // because the mirror pass reads the whole buffer together with the parent indices. Each bone
    // starts from its rest transform, so unsampled and masked bones still hold a value.
    for (int32 b = 0; b < count; ++b)
    {
        const bound_transform_track& track = binding.TrackBindings[b];
        buffer[b] = skeleton.Bones[b].Transform;
        if (track.SourceTrack && MaskedWeight(state, track, b) > WeightEpsilon)
            SampleWithLOD(context, track, allowedError, errorEnd, errorScaler, buffer[b]);
        if (state.AccumulationMode == VariableDeltaAccumulation && b == 0)
            RemoveRootMotion(buffer[b]);
    }
    // The strides let the mirror walk the transform buffer and the ParentIndex field inside each
    // bone record.
    MaskedMirrorPoseTransforms(state.MirrorSpecification, int32(sizeof(transform)), buffer, int32(sizeof(bone)),
                               &skeleton.Bones[0].ParentIndex, count, state.ModelMask);
    // The second pass accumulates only the requested range from the mirrored buffer. Bones at or
    // past count are skipped.
    for (int32 i = firstBone; i < firstBone + boneCount; ++i)
    {
        int32 b = sparseBoneArray ? sparseBoneArray[i] : i;
        if (b < 0 || b >= count)
            continue;
        real32 weight = baseWeight * MaskedWeight(state, binding.TrackBindings[b], b);
        if (!(weight > WeightEpsilon))
            continue;
        transform t = buffer[b];
        // Retargeting is applied after mirroring.
        Rebase(binding, b, t);
        // Mirrored transforms always use neighborhooded quaternion blending, regardless of the
        // track's own mode.
        AccumulateLocalTransform(pose, i, b, weight, skeleton, BlendQuaternionNeighborhooded, t);
    }
}

} // namespace granny
