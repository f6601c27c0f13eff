// The flat interface the engine uses to reach the model runtime.
#pragma once

#include "granny_data_type_conversion.h"
#include "granny_file.h"
#include "granny_file_info.h"

// Each typedef is an alias that gives a granny type a flat granny_ name, so the C-linkage calls
// below and C++ code share the same types.
typedef granny::file_reader granny_file_reader;
typedef granny::file granny_file;
typedef granny::file_info granny_file_info;
typedef granny::data_type_definition granny_data_type_definition;
typedef granny::member_conversion_callback granny_member_conversion_callback;

extern "C" {

// This is only a declaration. Names in this block have C linkage, so they are not mangled or
// overloaded, and this object must be defined once under this exact name.
extern granny::data_type_definition* GrannyFileInfoType;

// The reader yields a granny_file; GrannyGetFileInfo reads from that file, and GrannyFreeFile
// takes the same pointer.
granny_file* GrannyReadEntireFileFromReader(granny_file_reader* reader);
granny_file_info* GrannyGetFileInfo(granny_file* file);
void GrannyFreeFile(granny_file* file);
int GrannyGetTotalObjectSize(const granny_data_type_definition* type);
// Source and destination each come with their own type definition, so one object can be converted
// between two layouts.
bool GrannyConvertSingleObject(const granny_data_type_definition* sourceType, const void* source,
                               const granny_data_type_definition* destType, void* dest,
                               granny_member_conversion_callback* callback);
// The tree must stay inside [data, data + bodySize) once rebased.
bool GrannyRebasePointers(const granny_data_type_definition* type, void* data, long long offset, bool rebaseStrings,
                          unsigned long long bodySize);
}

// Model instances, poses, controls and mesh bindings.
namespace granny
{
// Forward declarations are enough here because the calls below take these types only through
// pointers.
struct model_instance;
struct local_pose;
struct world_pose;
struct control;
struct controlled_animation_builder;
struct mesh_binding;
struct skeleton;
struct model;
struct mesh;
struct animation;
struct transform;
} // namespace granny

// Like the typedefs above, these are aliases, not new types.
typedef granny::model_instance granny_model_instance;
typedef granny::local_pose granny_local_pose;
typedef granny::world_pose granny_world_pose;
typedef granny::control granny_control;
typedef granny::controlled_animation_builder granny_controlled_animation_builder;
typedef granny::mesh_binding granny_mesh_binding;

extern "C" {

void GrannyBuildCompositeTransform4x4(const granny::transform* transform, float* composite4x4);
float GrannyFindAllowedLODError(float errorInPixels, int viewportHeightInPixels, float cameraFovY,
                                float distanceFromCamera);
// Each creating call here (Instantiate, New, Begin) has a matching Free or End that takes the
// pointer type it returns.
granny_model_instance* GrannyInstantiateModel(const granny::model* model);
void GrannyFreeModelInstance(granny_model_instance* instance);
const granny::skeleton* GrannyGetSourceSkeleton(const granny_model_instance* instance);
void GrannySetModelClock(const granny_model_instance* instance, float clock);
// Takes the same arguments as the next call, plus allowedError, a float of the same type that
// GrannyFindAllowedLODError returns.
void GrannySampleModelAnimationsAcceleratedLOD(granny_model_instance* instance, int boneCount, const float* offset4x4,
                                               granny_local_pose* localPose, granny_world_pose* worldPose,
                                               float allowedError);
void GrannySampleModelAnimationsAccelerated(granny_model_instance* instance, int boneCount, const float* offset4x4,
                                            granny_local_pose* localPose, granny_world_pose* worldPose);
// The group index comes back through an int pointer, the same int type that the SetTrackGroup
// calls take as trackGroupIndex.
bool GrannyFindTrackGroupForModel(const granny::animation* animation, const char* modelName, int* trackGroupIndex);
// Begin returns the builder that each SetTrackGroup call and End take; End returns the control
// that the SetControl calls and GrannyFreeControl take.
granny_controlled_animation_builder* GrannyBeginControlledAnimation(float currentClock,
                                                                    const granny::animation* animation);
void GrannySetTrackGroupTarget(granny_controlled_animation_builder* builder, int trackGroupIndex,
                               granny_model_instance* instance);
void GrannySetTrackGroupBasisTransform(granny_controlled_animation_builder* builder, int trackGroupIndex,
                                       const granny::model* fromModel, const granny::model* toModel);
void GrannySetTrackGroupLOD(granny_controlled_animation_builder* builder, int trackGroupIndex,
                            bool copyValuesFromAnimation, float scale);
granny_control* GrannyEndControlledAnimation(granny_controlled_animation_builder* builder);
void GrannyFreeControl(granny_control* control);
void GrannySetControlClock(granny_control* control, float clock);
void GrannySetControlWeight(granny_control* control, float weight);
void GrannySetControlLoopCount(granny_control* control, int loopCount);
void GrannySetControlSpeed(granny_control* control, float speed);
void GrannySetControlRawLocalClock(granny_control* control, float localClock);
void GrannySetControlForceClampedLooping(granny_control* control, bool clamped);
granny_local_pose* GrannyNewLocalPose(int boneCount);
void GrannyFreeLocalPose(granny_local_pose* pose);
granny_world_pose* GrannyNewWorldPoseNoComposite(int boneCount);
void GrannyFreeWorldPose(granny_world_pose* pose);
int GrannyGetWorldPoseBoneCount(const granny_world_pose* pose);
// Returns a writable float pointer even though the pose is passed as const.
float* GrannyGetWorldPose4x4(const granny_world_pose* pose, int boneIndex);
float* GrannyGetWorldPose4x4Array(const granny_world_pose* pose);
granny_mesh_binding* GrannyNewMeshBinding(const granny::mesh* mesh, const granny::skeleton* fromSkeleton,
                                          const granny::skeleton* toSkeleton);
void GrannyFreeMeshBinding(granny_mesh_binding* binding);
int GrannyGetMeshBindingBoneCount(const granny_mesh_binding* binding);
// The bone index array is returned read-only; GrannyGetMeshBindingBoneCount gives a count for the
// same binding.
const int* GrannyGetMeshBindingToBoneIndices(const granny_mesh_binding* binding);
}
