// One animation played on one or more model instances under one control: the builder that sets it up and the
// binding callbacks that blend it into local poses or build world poses directly.
#pragma once

#include "granny_animation_binding.h"
#include "granny_model_control_binding.h"

namespace granny
{

struct control;
struct track_mask;
struct mirror_specification;
struct model_instance;
struct skeleton;

// Below this share of the allowed error a track is replaced outright; above it, it is faded.
extern real32 Global_AllowedLODErrorFadingFactor;

void FindAllowedErrorNumbers(real32 allowedError, real32& errorEnd, real32& errorScaler);

// Root motion: 0 none, 1 loop translation, 2 root deltas taken out of the pose.
enum accumulation_mode
{
    NoAccumulation = 0,
    ConstantExtractionAccumulation = 1,
    VariableDeltaAccumulation = 2,
};

struct controlled_animation_builder_track
{
    animation_binding* Binding;
    animation_binding_identifier BindingID;
    model_instance* TargetInstance;
    int32 AccumulationMode;
    real32 LODErrorScale;
    const track_mask* TrackMask;
    const track_mask* ModelMask;
    const mirror_specification* MirrorSpecification;
};

struct controlled_animation_builder
{
    control* Control;
    real32 CurrentClock;
    const animation* Animation;
    int32 TrackGroupCount;
    controlled_animation_builder_track* TrackGroups;
};

// The binding state kept inside each model control binding.
struct controlled_animation
{
    animation_binding* Binding;
    int32 AccumulationMode;
    const track_mask* TrackMask;
    const track_mask* ModelMask;
    const mirror_specification* MirrorSpecification;
};

extern const model_control_callbacks ControlledAnimationCallbacks;

controlled_animation_builder* BeginControlledAnimation(real32 currentClock, const animation& animation);
void SetTrackGroupTarget(controlled_animation_builder& builder, int32 trackGroupIndex, model_instance& instance);
void SetTrackGroupBasisTransform(controlled_animation_builder& builder, int32 trackGroupIndex, const model& fromModel,
                                 const model& toModel);
void SetTrackGroupLOD(controlled_animation_builder& builder, int32 trackGroupIndex, bool copyValuesFromAnimation,
                      real32 scale);
// Frees the builder on every path.
control* EndControlledAnimation(controlled_animation_builder* builder);

// The controlled animation of a binding made by this builder; null for other bindings.
controlled_animation* GetControlledAnimation(model_control_binding& binding);

void AccumulateControlledAnimation(controlled_animation& state, const sample_context& context, real32 baseWeight,
                                   const skeleton& skeleton, int32 firstBone, int32 boneCount, local_pose& pose,
                                   real32 allowedError, const int32* sparseBoneArray);
void AccumulateMirroredAnimation(controlled_animation& state, const sample_context& context, real32 baseWeight,
                                 model_instance& instance, const skeleton& skeleton, int32 firstBone,
                                 int32 boneCount, local_pose& pose, real32 allowedError,
                                 const int32* sparseBoneArray);

} // namespace granny
