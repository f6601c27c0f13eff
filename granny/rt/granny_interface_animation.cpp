// The flat functions over model instances, poses, controls and mesh bindings. Null objects are refused with the
// parameter error and a neutral result.
#include "granny.h"
#include "granny_control.h"
#include "granny_controlled_animation.h"
#include "granny_local_pose.h"
#include "granny_log.h"
#include "granny_math.h"
#include "granny_mesh_binding.h"
#include "granny_model_instance.h"
#include "granny_track_group.h"
#include "granny_world_pose.h"

using namespace granny;


extern "C" {

// Neither pointer may be null; on failure nothing is written to composite4x4.
void GrannyBuildCompositeTransform4x4(const transform* transform, float* composite4x4)
{
    GrannyCheck(transform && composite4x4, CLibraryLogMessage);
    BuildCompositeTransform4x4(*transform, composite4x4);
}

float GrannyFindAllowedLODError(float errorInPixels, int viewportHeightInPixels, float cameraFovY,
                                float distanceFromCamera)
{
    // Forwarded with no checks, so a zero height or distance is left to the callee.
    return FindAllowedLODError(errorInPixels, viewportHeightInPixels, cameraFovY, distanceFromCamera);
}

granny_model_instance* GrannyInstantiateModel(const model* model)
{
    // A null model returns null with the model-instance parameter error rather than being
    // dereferenced.
    GrannyCheck(model, ModelInstanceLogMessage, nullptr);
    return InstantiateModel(*model);
}

void GrannyFreeModelInstance(granny_model_instance* instance)
{
    // Passes the pointer through unchecked, so any handling of null is the callee's.
    FreeModelInstance(instance);
}

const skeleton* GrannyGetSourceSkeleton(const granny_model_instance* instance)
{
    GrannyCheck(instance, ModelInstanceLogMessage, nullptr);
    // Returns null for a null instance.
    return GetSourceSkeleton(*instance);
}

void GrannySetModelClock(const granny_model_instance* instance, float clock)
{
    GrannyCheck(instance, ModelInstanceLogMessage);
    // A null instance makes this call do nothing beyond the log.
    SetModelClock(*instance, clock);
}

void GrannySampleModelAnimationsAcceleratedLOD(granny_model_instance* instance, int boneCount, const float* offset4x4,
                                               granny_local_pose* localPose, granny_world_pose* worldPose,
                                               float allowedError)
{
    // Only the instance and both poses are checked; offset4x4 is forwarded as given, and on
    // failure neither pose is touched.
    GrannyCheck(instance && localPose && worldPose, ModelInstanceLogMessage);
    SampleModelAnimationsAcceleratedLOD(*instance, boneCount, offset4x4, *localPose, *worldPose, allowedError);
}

void GrannySampleModelAnimationsAccelerated(granny_model_instance* instance, int boneCount, const float* offset4x4,
                                            granny_local_pose* localPose, granny_world_pose* worldPose)
{
    GrannyCheck(instance && localPose && worldPose, ModelInstanceLogMessage);
    SampleModelAnimationsAccelerated(*instance, boneCount, offset4x4, *localPose, *worldPose);
}

bool GrannyFindTrackGroupForModel(const animation* animation, const char* modelName, int* trackGroupIndex)
{
    GrannyCheck(animation && modelName && trackGroupIndex, ControlledAnimationLogMessage, false);
    // Starts at -1 and is copied to the caller whatever the search returns; on a failed check the
    // out value is left alone and false is returned.
    int32 index = -1;
    bool found = FindTrackGroupForModel(*animation, modelName, index);
    *trackGroupIndex = index;
    return found;
}

granny_controlled_animation_builder* GrannyBeginControlledAnimation(float currentClock, const animation* animation)
{
    GrannyCheck(animation, ControlledAnimationLogMessage, nullptr);
    // The builder returned here is what the track-group setters below take and what
    // GrannyEndControlledAnimation is given.
    return BeginControlledAnimation(currentClock, *animation);
}

void GrannySetTrackGroupTarget(granny_controlled_animation_builder* builder, int trackGroupIndex,
                               granny_model_instance* instance)
{
    GrannyCheck(builder && instance, ControlledAnimationLogMessage);
    // trackGroupIndex is not range-checked here; only the pointers are.
    SetTrackGroupTarget(*builder, trackGroupIndex, *instance);
}

void GrannySetTrackGroupBasisTransform(granny_controlled_animation_builder* builder, int trackGroupIndex,
                                       const model* fromModel, const model* toModel)
{
    // Both models must be given, or the basis transform is not set.
    GrannyCheck(builder && fromModel && toModel, ControlledAnimationLogMessage);
    SetTrackGroupBasisTransform(*builder, trackGroupIndex, *fromModel, *toModel);
}

void GrannySetTrackGroupLOD(granny_controlled_animation_builder* builder, int trackGroupIndex,
                            bool copyValuesFromAnimation, float scale)
{
    GrannyCheck(builder, ControlledAnimationLogMessage);
    // Only the builder is checked; copyValuesFromAnimation and scale are forwarded unchanged.
    SetTrackGroupLOD(*builder, trackGroupIndex, copyValuesFromAnimation, scale);
}

granny_control* GrannyEndControlledAnimation(granny_controlled_animation_builder* builder)
{
    // Unlike the setters, the builder is passed on unchecked.
    return EndControlledAnimation(builder);
}

void GrannyFreeControl(granny_control* control)
{
    FreeControl(control);
}

void GrannySetControlClock(granny_control* control, float clock)
{
    // Each control setter below has the same shape: a null control logs the control-area error and
    // returns without effect.
    GrannyCheck(control, ControlLogMessage);
    SetControlClock(*control, clock);
}

void GrannySetControlWeight(granny_control* control, float weight)
{
    GrannyCheck(control, ControlLogMessage);
    SetControlWeight(*control, weight);
}

void GrannySetControlLoopCount(granny_control* control, int loopCount)
{
    GrannyCheck(control, ControlLogMessage);
    SetControlLoopCount(*control, loopCount);
}

void GrannySetControlSpeed(granny_control* control, float speed)
{
    GrannyCheck(control, ControlLogMessage);
    // speed is forwarded as given, zero or negative included.
    SetControlSpeed(*control, speed);
}

void GrannySetControlRawLocalClock(granny_control* control, float localClock)
{
    GrannyCheck(control, ControlLogMessage);
    SetControlRawLocalClock(*control, localClock);
}

void GrannySetControlForceClampedLooping(granny_control* control, bool clamped)
{
    GrannyCheck(control, ControlLogMessage);
    SetControlForceClampedLooping(*control, clamped);
}

granny_local_pose* GrannyNewLocalPose(int boneCount)
{
    // boneCount is not checked here; NewLocalPose itself returns null when its size check fails.
    return NewLocalPose(boneCount);
}

void GrannyFreeLocalPose(granny_local_pose* pose)
{
    FreeLocalPose(pose);
}

granny_world_pose* GrannyNewWorldPoseNoComposite(int boneCount)
{
    return NewWorldPoseNoComposite(boneCount);
}

void GrannyFreeWorldPose(granny_world_pose* pose)
{
    FreeWorldPose(pose);
}

int GrannyGetWorldPoseBoneCount(const granny_world_pose* pose)
{
    // A null pose counts as zero bones.
    GrannyCheck(pose, WorldPoseLogMessage, 0);
    return GetWorldPoseBoneCount(*pose);
}

float* GrannyGetWorldPose4x4(const granny_world_pose* pose, int boneIndex)
{
    GrannyCheck(pose, WorldPoseLogMessage, nullptr);
    // boneIndex is forwarded unchecked; a null pose gives a null matrix pointer.
    return GetWorldPose4x4(*pose, boneIndex);
}

float* GrannyGetWorldPose4x4Array(const granny_world_pose* pose)
{
    GrannyCheck(pose, WorldPoseLogMessage, nullptr);
    return GetWorldPose4x4Array(*pose);
}

granny_mesh_binding* GrannyNewMeshBinding(const mesh* mesh, const skeleton* fromSkeleton,
                                          const skeleton* toSkeleton)
{
    // All three objects must be non-null, or no binding is made and null is returned.
    GrannyCheck(mesh && fromSkeleton && toSkeleton, MeshBindingLogMessage, nullptr);
    return NewMeshBinding(*mesh, *fromSkeleton, *toSkeleton);
}

void GrannyFreeMeshBinding(granny_mesh_binding* binding)
{
    FreeMeshBinding(binding);
}

int GrannyGetMeshBindingBoneCount(const granny_mesh_binding* binding)
{
    GrannyCheck(binding, MeshBindingLogMessage, 0);
    // A null binding yields 0 bones here and a null index array below.
    return GetMeshBindingBoneCount(*binding);
}

const int* GrannyGetMeshBindingToBoneIndices(const granny_mesh_binding* binding)
{
    GrannyCheck(binding, MeshBindingLogMessage, nullptr);
    return GetMeshBindingToBoneIndices(*binding);
}
}
